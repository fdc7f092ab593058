#include "engine/geoh/geoh_family.h"

#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

bool ValidObject(const MrvI& scene, int object) { return object >= 0 && object < Db(scene).Count(OBJECT); }

}  // namespace

// Both walks stop after as many steps as there are objects, so that a damaged chain with a loop ends.
bool GeoHDescends(const MrvI& scene, int object, int ancestor) {
  int at = Objects(scene).GetGeoParent(object);
  for (int steps = 0; ValidObject(scene, at) && steps <= Db(scene).Count(OBJECT); ++steps) {
    if (at == ancestor) return true;
    at = Objects(scene).GetGeoParent(at);
  }
  return false;
}

bool UnderLiveSolve(const MrvI& scene, int object) {
  for (int at = object, steps = 0; ValidObject(scene, at) && steps <= Db(scene).Count(OBJECT); ++steps) {
    if (Db(scene).Get<int>(OBJECT, at, OBJ_GEO_LIVE_SOLVE)) return true;
    at = Objects(scene).GetGeoParent(at);
  }
  return false;
}
