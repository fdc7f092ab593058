#include "engine/geoh/geoh_family.h"

#include "scene/items/attributes/object.h"
#include "scene/items/mrvi.h"

namespace {

bool ValidObject(const MrvI& scene, int object) { return object >= 0 && object < scene.Count(OBJECT); }

}  // namespace

// Both walks stop after as many steps as there are objects, so that a damaged chain with a loop ends.
bool GeoHDescends(const MrvI& scene, int object, int ancestor) {
  int at = scene.GetGeoParent(object);
  for (int steps = 0; ValidObject(scene, at) && steps <= scene.Count(OBJECT); ++steps) {
    if (at == ancestor) return true;
    at = scene.GetGeoParent(at);
  }
  return false;
}

bool UnderLiveSolve(const MrvI& scene, int object) {
  for (int at = object, steps = 0; ValidObject(scene, at) && steps <= scene.Count(OBJECT); ++steps) {
    if (scene.Get<int>(OBJECT, at, OBJ_GEO_LIVE_SOLVE)) return true;
    at = scene.GetGeoParent(at);
  }
  return false;
}
