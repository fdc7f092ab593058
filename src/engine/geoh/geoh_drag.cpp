/*
 * Turns a drag in a view into edits of a GeoH object's pivot, pose values or whole path. The
 * switches are read from the interface state, and the drag takes one of three branches by them,
 * the pivot coming first. The pivot and pose branches write their values and then track the object
 * at that frame, in that order, so that the solve sees the edit. Objects that IsGeoHDragged turns
 * down are left alone.
 */
#include "engine/geoh/geoh_drag.h"

#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_track.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_work.h"

namespace {

constexpr int kWholeScene = 2;

}  // namespace

GeoHDragSwitches GeoHDragSwitches::Of(const MrvI& scene) {
  const InterfaceState& uiState = UiState(scene);
  return {.editPivots = uiState.edit_pivots != 0,
          .lockChildren = uiState.lock_children != 0,
          .adjustRig = uiState.adjust_rig != 0,
          .moveWhole = uiState.affect_whole,
          .wholeMeshes = uiState.whole_affects_meshes != 0};
}

bool IsGeoHDragged(const MrvI& scene, int object) {
  // The range test comes first, so the solve mode is never asked for with an index outside the
  // table.
  return object >= 0 && object < Db(scene).Count(OBJECT) && Objects(scene).GetObjSolveMode(object) == SOLVEMD_GEOH;
}

void DragGeoHObject(MrvI& scene, int object, int frame, const Transform& change, const GeoHDragSwitches& switches) {
  ObjectAccess& objects = Objects(scene);
  if (!IsGeoHDragged(scene, object)) return;
  if (switches.editPivots) {
    objects.SetGeoPivotW(object, frame, change * objects.GetGeoPivotW(object, frame), switches.lockChildren);
    GeoHTrack(scene, object, frame, kGeoSceneDirection, true);
  } else if (switches.moveWhole != 0 && !switches.adjustRig) {
    // Moving the whole is engine/solve's, which lies above this folder; the scene's table reaches it.
    if (const auto transformWhole = InstalledSceneWork().transformWhole)
      transformWhole(scene, switches.moveWhole == kWholeScene ? -1 : object, frame, change, switches.wholeMeshes, 1);
  } else {
    // The displayed transform is read before the key and the lock values are written, so the
    // change applies to the pose as it was shown.
    Transform shown;
    objects.GetObjDisplayTransform(object, frame, shown);
    objects.SetGeoKeyFrame(object, frame, true);
    SetGeoActualW(scene, object, frame, change * shown, switches.adjustRig);
    GeoHTrack(scene, object, frame, kGeoSceneDirection, true);
  }
  GeoHEdited(scene, object);
}

void ScaleGeoHChildPivot(MrvI& scene, int child, int frame, double factor) {
  if (!IsGeoHDragged(scene, child)) return;
  Transform pivot = Objects(scene).GetGeoPivot(child);
  // Only the offset scales and the pivot's rotation stays: 2 doubles the distance, 0 puts the
  // child on its parent's joint.
  pivot.t *= factor;
  Objects(scene).SetGeoPivot(child, pivot);
  GeoHTrack(scene, child, frame, kGeoSceneDirection, true);
  GeoHEdited(scene, child);
}

void GeoHEdited(MrvI& scene, int object) {
  if (IsGeoHDragged(scene, object)) FlushDeformedMeshCaches(scene, GeoHRoot(scene, object));
}
