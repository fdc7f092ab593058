// Pins of a mesh and the pin fit (engine/mesh/pinata.h).
#include "engine/mesh/mesh_pins.h"

#include <algorithm>
#include <cmath>

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/pinata.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

int FindShotById(const MrvI& scene, Ruid id) {
  const Scene& db = Db(scene);
  // Zero is what SetPinShot stores for no shot, so it must never match one.
  if (id == 0) return -1;
  // Shots are kept in ascending order of their ids.
  int low = 0, high = db.Count(SHOT) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const Ruid here = db.Get<Ruid>(SHOT, mid, SHOT_RUID);
    if (here == id) return mid;
    if (here < id)
      low = mid + 1;
    else
      high = mid - 1;
  }
  // Reached only when the binary search misses. It still finds the shot if the ids are out of
  // order, at the cost of a full pass for an id that no longer exists.
  for (int shot = 0; shot < db.Count(SHOT); ++shot)
    if (db.Get<Ruid>(SHOT, shot, SHOT_RUID) == id) return shot;
  return -1;
}

}  // namespace

// Copies the input into a Pinata, runs it and translates its results. Nothing is returned when the
// lists are empty or differ in length, or when the fit itself fails.
std::optional<PinFit> FitPins(const PinFitInput& input) {
  if (input.points.empty() || input.points.size() != input.images.size()) return std::nullopt;
  // Written as a negated comparison so that a NaN depth is refused along with zero.
  if (!(std::abs(input.cameraFromMesh.t.z) > 0)) return std::nullopt;
  Pinata pinata;
  pinata.fitFlags = input.flags;
  pinata.shotAspect = input.aspect;
  pinata.pinMeshPoints = input.points;
  pinata.pinImagePoints = input.images;
  pinata.startXfm = input.cameraFromMesh;
  pinata.fitFov = input.fieldOfView;
  if (!pinata.Fit()) return std::nullopt;
  PinFit fit;
  fit.cameraFromMesh = pinata.resultXfm;
  fit.fittedFov = pinata.fovFitted;
  // `fitFov` is both the starting value and the result, so it is read back only when the fit says
  // that it fitted it.
  fit.fieldOfView = pinata.fovFitted ? pinata.fitFov : input.fieldOfView;
  fit.fittedScale = pinata.scaleFitted;
  fit.scale = {pinata.axisScaleX, pinata.axisScaleY, pinata.axisScaleZ};
  fit.uniformScale = pinata.uniformScale;
  // An objective of 0.0004 over 4 pins gives 0.01. The check for empty points keeps the divisor
  // above zero.
  fit.rmsError = std::sqrt(pinata.Objective() / double(input.points.size()));
  return fit;
}

// The camera looks along negative z, and points at or behind it have no image. With a field of
// view of 90 degrees, given in radians, focal is 1, so (1, 1, -2) at aspect 1.5 lands at (0.5,
// -0.75).
std::optional<MvPoint> ProjectPin(const Vector& cameraPoint, double fieldOfView, double aspect) {
  const double depth = -cameraPoint.z;
  if (!(depth > 0)) return std::nullopt;
  const double focal = 1 / std::tan(fieldOfView / 2);
  return MvPoint{cameraPoint.x * focal / depth, -cameraPoint.y * focal * aspect / depth};
}

// The mesh stores the shot's id rather than its index, so the pins stay with their shot when
// indices shift. Gives -1 when no shot is set or it is gone.
int GetPinShot(const MrvI& scene, int mesh) {
  return FindShotById(scene, Db(scene).Get<Ruid>(MESH, mesh, MESH_PIN_SHOT));
}

// Any index outside the shots, such as -1, clears the pin shot.
void SetPinShot(MrvI& scene, int mesh, int shot) {
  Db(scene).Put(shot >= 0 && shot < Db(scene).Count(SHOT) ? Db(scene).Get<Ruid>(SHOT, shot, SHOT_RUID) : Ruid{0}, MESH,
                mesh, MESH_PIN_SHOT);
}

// A camera is recognised as an object that is its own parent; the first one on the shot is taken.
int PinCamera(const MrvI& scene, int shot) {
  if (shot < 0) return -1;
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
    if (Db(scene).Get<int>(OBJECT, object, OBJ_SHOT) == shot &&
        Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == object)
      return object;
  return -1;
}

// A negative pin deletes all of them, and one past the end does nothing. The image list is checked
// separately, as it may be shorter than the list of points.
void DeletePins(MrvI& scene, int mesh, int pin) {
  Scene& db = Db(scene);
  const int count = db.CountOrZero(MESH, mesh, MESH_PIN_POINTS);
  if (pin >= 0) {
    if (pin >= count) return;
    db.Delete(1, MESH, mesh, MESH_PIN_POINTS, pin);
    if (pin < db.CountOrZero(MESH, mesh, MESH_PIN_UVS)) db.Delete(1, MESH, mesh, MESH_PIN_UVS, pin);
    return;
  }
  if (count == 0) return;
  db.Delete(count, MESH, mesh, MESH_PIN_POINTS, 0);
  if (const int uvs = db.CountOrZero(MESH, mesh, MESH_PIN_UVS)) db.Delete(uvs, MESH, mesh, MESH_PIN_UVS, 0);
}

// The index just past the last point becomes the new pin's number, and both halves are written
// there so that they stay paired.
int AddPin(MrvI& scene, int mesh, const Vector& meshPoint, const MvPoint& image) {
  const int index = Db(scene).CountOrZero(MESH, mesh, MESH_PIN_POINTS);
  Db(scene).Put(meshPoint, MESH, mesh, MESH_PIN_POINTS, index);
  Db(scene).Put(image, MESH, mesh, MESH_PIN_UVS, index);
  return index;
}

// Moves each pin's image to where its mesh point now projects, leaving the mesh as it is. Without
// a shot, a valid frame, a camera or complete pins nothing changes.
void NullPinErrors(MrvI& scene, int mesh) {
  Scene& db = Db(scene);
  const int shot = GetPinShot(scene, mesh), frame = db.Get<int>(MESH, mesh, MESH_PIN_FRAME);
  const int camera = PinCamera(scene, shot);
  const int pins = std::min(db.CountOrZero(MESH, mesh, MESH_PIN_POINTS), db.CountOrZero(MESH, mesh, MESH_PIN_UVS));
  if (shot < 0 || frame < 0 || camera < 0 || pins == 0) return;
  const double focal = 1 / std::tan(Objects(scene).GetObjFOV(camera, frame) / 2);
  const double aspect = db.Get<double>(SHOT, shot, SHOT_ASPECT);
  const double squeeze = Objects(scene).GetObjAnaDist(camera, frame);
  Transform worldFromCamera;
  Objects(scene).GetObjTransform(camera, frame, worldFromCamera);
  // Read from right to left: mesh to world, then world to camera. The mesh's scale isn't part of
  // it, so the loop applies it to each point first.
  const Transform cameraFromMesh = Transform::Invert(worldFromCamera) * GetMeshTransform(scene, mesh, frame);
  const Vector scale = db.Get<Vector>(MESH, mesh, MESH_SCALE);
  for (int pin = 0; pin < pins; ++pin) {
    const Vector v = db.Get<Vector>(MESH, mesh, MESH_PIN_POINTS, pin);
    const Vector p = TransformPoint({v.x * scale.x, v.y * scale.y, v.z * scale.z}, cameraFromMesh);
    const double depth = -p.z;
    // A pin behind the camera keeps its old image.
    if (!(depth > 0) || !(depth + squeeze > 0)) continue;
    // Only y divides by the depth plus `squeeze`. With focal and aspect 1, depth 4 and squeeze 1,
    // a camera-space y of 2 gives -0.4 instead of -0.5; with squeeze 0 this agrees with
    // ProjectPin.
    db.Put(MvPoint{p.x * focal / depth, -p.y * focal * aspect / (depth + squeeze)}, MESH, mesh, MESH_PIN_UVS, pin);
  }
}

// Collects the fit's input from the scene and only returns the result; applying it to the mesh is
// left to the caller.
std::optional<PinFit> FitMeshPins(const MrvI& scene, int mesh) {
  const Scene& db = Db(scene);
  const int shot = GetPinShot(scene, mesh), frame = db.Get<int>(MESH, mesh, MESH_PIN_FRAME);
  const int camera = PinCamera(scene, shot);
  // A pin shot without a camera of its own has nothing to fit against.
  if (shot < 0 || frame < 0 || camera < 0) return std::nullopt;
  PinFitInput input;
  input.flags = db.Get<int>(MESH, mesh, MESH_PIN_FLAGS);
  input.aspect = db.Get<double>(SHOT, shot, SHOT_ASPECT);
  input.fieldOfView = Objects(scene).GetObjFOV(camera, frame);
  Transform worldFromCamera;
  Objects(scene).GetObjTransform(camera, frame, worldFromCamera);
  input.cameraFromMesh = Transform::Invert(worldFromCamera) * GetMeshTransform(scene, mesh, frame);
  const Vector scale = db.Get<Vector>(MESH, mesh, MESH_SCALE);
  // A pin needs both a point and an image, so the shorter list decides. With no pins the lists
  // stay empty and FitPins gives nothing.
  const int pins = std::min(db.CountOrZero(MESH, mesh, MESH_PIN_POINTS), db.CountOrZero(MESH, mesh, MESH_PIN_UVS));
  for (int pin = 0; pin < pins; ++pin) {
    const Vector v = db.Get<Vector>(MESH, mesh, MESH_PIN_POINTS, pin);
    input.points.push_back({v.x * scale.x, v.y * scale.y, v.z * scale.z});
    input.images.push_back(db.Get<MvPoint>(MESH, mesh, MESH_PIN_UVS, pin));
  }
  return FitPins(input);
}
