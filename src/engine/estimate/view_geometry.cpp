/*
 * Composes the map from the stored pose: a camera's position is subtracted before rotating, an
 * InCamera object's is added after.
 */
#include "engine/estimate/view_geometry.h"

FrameView ViewOf(const CrankObject& object, int frame) {
  using Kind = CrankObject::Kind;
  const Matrix3& rot = object.rot[frame];
  const Vector& pos = object.pos[frame];
  if (object.kind == Kind::Camera) return {rot, -(rot * pos)};
  if (object.kind == Kind::InCamera) return {rot, pos};
  const CrankObject& camera = object.Camera();
  return {camera.rot[frame] * rot, camera.rot[frame] * (pos - camera.pos[frame])};
}
