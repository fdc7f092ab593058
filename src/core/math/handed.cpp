/*
 * Converts between stored transforms and the positions and path angles of the user. The axis
 * setting picks a pair of matrices that act on positions only, while the form of the angles
 * depends on whether they are a camera's. HandedConverter fetches its pair once and uses it in
 * both directions.
 */
#include "core/math/handed.h"

#include "core/math/euler.h"

namespace {

constexpr Transform kYUpToZUp = Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
constexpr Transform kZUpToYUp = Transform::Transpose(kYUpToZUp);
// A mirror, where kYUpToZUp is a turn: (1, 2, 3) goes to (1, 3, 2) here and to (1, -3, 2) there.
constexpr Transform kSwapYZ = Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, 1, 0});

}  // namespace

void GetAxisModeConversion(Transform* toInternal, Transform* toUser, AxisMode mode) {
  const Transform conversion = mode == AxisMode::YUp ? kYUpToZUp : mode == AxisMode::YUpLeft ? kSwapYZ : Transform{};
  if (toInternal) *toInternal = conversion;
  if (toUser) *toUser = Transform::Transpose(conversion);
}

Transform PathAnglesToRotation(const Vector& tiltPanRoll, bool isCamera) {
  if (isCamera) return kYUpToZUp * AnglesToTransformZXY(tiltPanRoll);
  return AnglesToTransform({tiltPanRoll.x, tiltPanRoll.z, tiltPanRoll.y}, RotationOrder::YXZ);
}

// Both orders turn by roll first, and the first angle is the one that TransformToAngles leaves at
// 0 at the poles.
Vector RotationToPathAngles(const Transform& xf, bool isCamera) {
  if (isCamera) return TransformToAnglesZXY(kZUpToYUp * xf);
  const Vector angles = TransformToAnglesYXZ(xf);
  return {angles.x, angles.z, angles.y};
}

HandedConverter::HandedConverter(bool isCamera, int requested, AxisMode resolved)
    : resolved_(KnownAxisMode(static_cast<int>(resolved))), isCamera_(isCamera), requested_(requested) {
  GetAxisModeConversion(&toInternal_, &toUser_, resolved_);
}

void HandedConverter::ToTransform(Transform& xf, const Vector* position, const Vector* angles) const {
  // Must come before the rotation, whose assignment replaces all of `xf`, translation included.
  const Vector translation = position ? TransformPoint(*position, toInternal_) : xf.t;
  if (angles) xf = PathAnglesToRotation(*angles, isCamera_);
  xf.t = translation;
}

Transform HandedConverter::ToTransform(const Vector& position, const Vector& angles) const {
  Transform xf;
  ToTransform(xf, &position, &angles);
  return xf;
}

void HandedConverter::FromTransform(const Transform& xf, Vector* position, Vector* angles) const {
  if (position) *position = TransformPoint(xf.t, toUser_);
  if (angles) *angles = RotationToPathAngles(xf, isCamera_);
}
