/*
 * Takes the pose that FitMeshPins finds for a mesh on its pin frame and stores it where the pin
 * flags say: in the whole scene, in a host object, in the pin camera or in the mesh itself. RunPin
 * checks its indices and has a fit in hand before it moves anything, then places, and last writes
 * a fitted field of view and scale. A changed path or lens key is followed by a new interpolation,
 * and a GeoH host by GeoHTrack.
 */
#include "engine/solve/pin_mesh.h"

#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_track.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_pins.h"
#include "engine/solve/transform_applier.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"

namespace {

// Moving the whole scene never changes the field of view or the mesh's scale.
constexpr int kSceneClears = kPinFov | kPinWidth | kPinDepth | kPinHeight;
constexpr int kKeyed = 2;

// The key goes to the solved track when that has entries and to the seed track otherwise, and the
// interpolation is told the same choice. A lens that does not zoom has its key on the shot's first
// frame, whatever the pin frame is.
void KeyFieldOfView(MrvI& scene, int camera, int shot, int frame, double fov) {
  Scene& db = Db(scene);
  const int keyFrame =
      db.Get<int>(OBJECT, camera, OBJ_LENSMODE) == LENSMODE_ZOOMING ? frame : db.Get<int>(SHOT, shot, SHOT_START);
  const bool solved = db.CountOrZero(OBJECT, camera, OBJ_FOVHIST) > 0;
  const int track = solved ? OBJ_FOVHIST : OBJ_FOVSEED;
  FOVKey key = db.Get<FOVKey>(OBJECT, camera, track, keyFrame);
  key.fov = fov;
  key.status = kKeyed;
  db.Put(key, OBJECT, camera, track, keyFrame);
  Objects(scene).InterpolateObjFOV(camera, !solved, true);
}

void MoveHost(MrvI& scene, int host, int mesh, int frame, const Transform& meshWorld) {
  ObjectAccess& objects = Objects(scene);
  const Transform own = Db(scene).Get<Transform>(MESH, mesh, MESH_TRANSFORM);
  // The mesh hangs below its host, so its world pose is the host's pose times its own; multiplying
  // by the inverse of its own leaves the host pose that brings the mesh to meshWorld.
  const Transform worldFromHost = meshWorld * Transform::Invert(own);
  if (Db(scene).Get<int>(OBJECT, host, OBJ_SOLVEMD) != SOLVEMD_GEOH) {
    objects.SetObjTransform(host, frame, XfKey{worldFromHost}, PATH_DISPLAYED);
    objects.InterpolateObjPath(host, objects.UsesSeedPath(host, PATH_DISPLAYED), true);
    return;
  }
  const std::span<const int> keys = Db(scene).List<int>(OBJECT, host, OBJ_GEO_KEYFRAMES);
  // An object with no key, or with this frame as its only one, is placed as a whole.
  if (keys.empty() || (keys.size() == 1 && GetGeoKeyFrame(scene, host, 0) == frame))
    objects.SetGeoTransform(host, frame, worldFromHost);
  else
    // The pose goes to every joint or only the free ones, as the GeoH edit switch says.
    SetGeoActualW(scene, host, frame, worldFromHost, UiState(scene).adjust_rig != 0);
  objects.SetGeoKeyFrame(host, frame, true);
  GeoHTrack(scene, host, frame, -99, true);
}

}  // namespace

bool RunPin(MrvI& scene, int mesh) {
  Scene& db = Db(scene);
  ObjectAccess& objects = Objects(scene);
  if (mesh < 0 || mesh >= db.Count(MESH)) return false;
  const int shot = GetPinShot(scene, mesh), frame = db.Get<int>(MESH, mesh, MESH_PIN_FRAME);
  if (shot < 0 || frame < 0) return false;
  const int camera = PinCamera(scene, shot);
  if (camera < 0) return false;
  int flags = db.Get<int>(MESH, mesh, MESH_PIN_FLAGS);
  if ((flags & kPinScene) && (flags & kSceneClears)) {
    // Stored before the fit because FitMeshPins is handed only the scene and the mesh, and can see
    // the reduced flags nowhere else.
    flags &= ~kSceneClears;
    db.Put(flags, MESH, mesh, MESH_PIN_FLAGS);
  }
  const std::optional<PinFit> fit = FitMeshPins(scene, mesh);
  if (!fit) return false;

  Transform worldFromCamera;
  objects.GetObjTransform(camera, frame, worldFromCamera);
  const Transform meshWorld = GetMeshTransform(scene, mesh, frame);
  if (flags & kPinScene) {
    // The camera placement that shows the unmoved mesh as fitted; the scene moves by the change to it.
    const Transform wanted = meshWorld * Transform::Invert(fit->cameraFromMesh);
    Transform shown;
    objects.GetObjDisplayTransform(camera, frame, shown);
    TransformApplier(scene).Apply(camera, frame, wanted * Transform::Invert(shown), 0, false, 1);
  } else if (flags & kPinObject) {
    const int host = db.Get<int>(MESH, mesh, MESH_PARENT);
    // Without a valid host the camera moves instead, to where the unmoved mesh appears as fitted.
    if (host < 0 || host >= db.Count(OBJECT)) {
      const Transform wanted = meshWorld * Transform::Invert(fit->cameraFromMesh);
      objects.SetObjTransform(camera, frame, XfKey{wanted}, PATH_DISPLAYED);
      const bool seed =
          db.CountOrZero(OBJECT, camera, OBJ_PATHHIST) == 0 || objects.UsesSeedPath(camera, PATH_DISPLAYED);
      objects.InterpolateObjPath(camera, seed, true);
    } else {
      MoveHost(scene, host, mesh, frame, worldFromCamera * fit->cameraFromMesh);
    }
  } else {
    SetMeshTransform(scene, mesh, frame, worldFromCamera * fit->cameraFromMesh);
  }
  if (fit->fittedFov) KeyFieldOfView(scene, camera, shot, frame, fit->fieldOfView);
  if (!(flags & kPinScene) && fit->fittedScale) {
    if (db.Get<int>(MESH, mesh, MESH_LOCK)) {
      Windows(scene).WarnLocked();
    } else {
      // The fit is a factor on the present scale: (2, 1, 1) with a fitted (1, 1.5, 1) and a
      // uniform 2 becomes (4, 3, 2).
      const Vector s = db.Get<Vector>(MESH, mesh, MESH_SCALE), f = fit->scale * fit->uniformScale;
      db.Put(Vector(s.x * f.x, s.y * f.y, s.z * f.z), MESH, mesh, MESH_SCALE);
    }
  }
  return true;
}
