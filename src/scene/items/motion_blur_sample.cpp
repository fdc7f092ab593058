/*
 * Places an object, and sets its field of view, part of the way to the neighbouring frame for a
 * motion-blur sample. SubFrameNeighbour uses the sign of the offset to pick that frame, and the
 * samplers then blend by its size alone. Without a usable neighbour the frame's own value stands.
 */
#include "scene/items/motion_blur_sample.h"

#include <cmath>

#include "core/math/euler.h"
#include "scene/items/mrvi.h"

std::optional<int> SubFrameNeighbour(const MrvI& scene, int shot, int frame, double subFrame) {
  if (subFrame == 0 || shot < 0 || shot >= scene.Count(SHOT)) return std::nullopt;
  if (subFrame > 0 && frame < scene.GetShotEnd(shot)) return frame + 1;
  if (subFrame < 0 && frame > scene.GetShotStart(shot)) return frame - 1;
  return std::nullopt;
}

Transform InterpolatePlacement(const Transform& from, const Transform& to, double part) {
  const auto rotationOf = [](const Transform& t) { return Transform::FromRows(t.row[0], t.row[1], t.row[2]); };
  // The transpose of a rotation is its inverse, so `turn` leads from `from` to `to`: a part of 0
  // gives `from`, and 1 gives `to`.
  const Transform turn = Transform::Transpose(rotationOf(from)) * rotationOf(to);
  Transform result = rotationOf(from) * AnglesToTransformXYZ(TransformToAnglesXYZ(turn) * part);
  result.t = from.t + (to.t - from.t) * part;
  return result;
}

int SampledObjectTransform(const MrvI& scene, int object, int frame, double subFrame, Transform& worldFromObject) {
  const int status = scene.GetObjTransform(object, frame, worldFromObject);
  const std::optional<int> neighbour = SubFrameNeighbour(scene, scene.GetObjShot(object), frame, subFrame);
  Transform next;
  if (neighbour && scene.GetObjTransform(object, *neighbour, next) != KEY_NONE)
    worldFromObject = InterpolatePlacement(worldFromObject, next, std::abs(subFrame));
  return status;
}

int SampledObjectFov(const MrvI& scene, int object, int frame, double subFrame, double& fov) {
  const FOVKey key = scene.GetObjFOVKey(object, frame);
  fov = key.fov;
  const std::optional<int> neighbour = SubFrameNeighbour(scene, scene.GetObjShot(object), frame, subFrame);
  // With 40 here, 44 at the next frame and an offset of 0.25, the result is 41.
  if (neighbour)
    if (const FOVKey next = scene.GetObjFOVKey(object, *neighbour); next.status != KEY_NONE)
      fov += (next.fov - fov) * std::abs(subFrame);
  return key.status;
}
