#include "engine/geoh/geoh_drag.h"

#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_track.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_work.h"

namespace {

constexpr int kWholeScene = 2;

}  // namespace

GeoHDragSwitches GeoHDragSwitches::Of(const MrvI& scene) {
  return {.editPivots = scene.edit_pivots != 0,
          .lockChildren = scene.lock_children != 0,
          .adjustRig = scene.adjust_rig != 0,
          .moveWhole = scene.affect_whole,
          .wholeMeshes = scene.whole_affects_meshes != 0};
}

bool IsGeoHDragged(const MrvI& scene, int object) {
  return object >= 0 && object < scene.Count(OBJECT) && scene.GetObjSolveMode(object) == SOLVEMD_GEOH;
}

void DragGeoHObject(MrvI& scene, int object, int frame, const Transform& change, const GeoHDragSwitches& switches) {
  if (!IsGeoHDragged(scene, object)) return;
  if (switches.editPivots) {
    scene.SetGeoPivotW(object, frame, change * scene.GetGeoPivotW(object, frame), switches.lockChildren);
    GeoHTrack(scene, object, frame, kGeoSceneDirection, true);
  } else if (switches.moveWhole != 0 && !switches.adjustRig) {
    // Moving the whole is engine/solve's, which lies above this folder; the scene's table reaches it.
    if (const auto transformWhole = InstalledSceneWork().transformWhole)
      transformWhole(scene, switches.moveWhole == kWholeScene ? -1 : object, frame, change, switches.wholeMeshes, 1);
  } else {
    Transform shown;
    scene.GetObjDisplayTransform(object, frame, shown);
    scene.SetGeoKeyFrame(object, frame, true);
    SetGeoActualW(scene, object, frame, change * shown, switches.adjustRig);
    GeoHTrack(scene, object, frame, kGeoSceneDirection, true);
  }
  GeoHEdited(scene, object);
}

void ScaleGeoHChildPivot(MrvI& scene, int child, int frame, double factor) {
  if (!IsGeoHDragged(scene, child)) return;
  Transform pivot = scene.GetGeoPivot(child);
  pivot.t *= factor;
  scene.SetGeoPivot(child, pivot);
  GeoHTrack(scene, child, frame, kGeoSceneDirection, true);
  GeoHEdited(scene, child);
}

void GeoHEdited(MrvI& scene, int object) {
  if (IsGeoHDragged(scene, object)) FlushDeformedMeshCaches(scene, GeoHRoot(scene, object));
}
