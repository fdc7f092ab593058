#include "engine/lens/anamorphic.h"

#include <algorithm>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

Vector Stretch(const ADCompensation& compensation, const Vector& point, bool undo) {
  if (!compensation.active) return point;
  Vector seen = TransformPoint(point, compensation.toCamera);
  if (seen.z > compensation.depthLimit) return point;
  // The solver sees the vertical from the point shifted by the distance (v = y / (distance - z)), so a point stretched
  // vertically by this factor looks the same through an ordinary camera.
  const double factor = seen.z / (seen.z - compensation.distance);
  seen.y *= undo ? 1 / factor : factor;
  return TransformPoint(seen, compensation.fromCamera);
}

// `distance` of `camera`, which must not be 0, for points that `worldFromPoints` takes into the world.
ADCompensation Prepare(const MrvI& scene, int camera, double distance, const Transform& worldFromPoints, int frame) {
  double near = Db(scene).Get<double>(SCENE, SCENE_PNEAR);
  if (near == 0) near = PrefDouble(Pref::relNearClip) * Objects(scene).GetObjWorldSize(camera);
  const Transform toCamera = Transform::Invert(Objects(scene).GetObjTransformValue(camera, frame)) * worldFromPoints;
  return {true, distance, -std::max(near, 3 * std::abs(distance)), toCamera, Transform::Invert(toCamera)};
}

// The distance is the object's own, normally a camera's: a moving object without one leaves its points alone.
ADCompensation ForObject(const MrvI& scene, int object, int frame) {
  const double distance = Objects(scene).GetObjAnaDist(object, frame);
  if (distance == 0) return {};
  const int camera = Objects(scene).GetObjCamera(object);
  return Prepare(scene, camera, distance,
                 camera == object ? Transform() : Objects(scene).GetObjTransformValue(object, frame), frame);
}

}  // namespace

Vector ADCompensation::Compensate(const Vector& point) const { return Stretch(*this, point, false); }

Vector ADCompensation::Decompensate(const Vector& point) const { return Stretch(*this, point, true); }

ADCompensation SetupADCompensationXform(const MrvI& scene, int camera, const Transform& worldFromPoints, int frame) {
  camera = Objects(scene).GetObjCamera(camera);
  const double distance = Objects(scene).GetObjAnaDist(camera, frame);
  return distance == 0 ? ADCompensation() : Prepare(scene, camera, distance, worldFromPoints, frame);
}

Vector ApplyADCompensation(const MrvI& scene, int object, const Vector& point, int frame) {
  return ForObject(scene, object, frame).Compensate(point);
}

Vector RemoveADCompensation(const MrvI& scene, int object, const Vector& point, int frame) {
  return ForObject(scene, object, frame).Decompensate(point);
}
