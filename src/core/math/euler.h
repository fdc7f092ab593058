// Euler angles. A triple is always (X angle, Y angle, Z angle), whatever the order of the axes.
// For the (tilt, pan, roll) of paths see handed.h.
#pragma once

#include "core/math/transform.h"

/// The axis a point is turned about first, second and last. The codes are stored; any other acts as YXZ.
enum class RotationOrder { XYZ = 0, XZY = 1, YXZ = 2, YZX = 3, ZXY = 4, ZYX = 5 };

/// The rotation of angles in radians, without translation.
Transform AnglesToTransform(const Vector& angles, RotationOrder order);
/// Radians; the middle axis' angle is within +-90 degrees. At exactly +-90 one outer angle is 0.
Vector TransformToAngles(const Transform& xf, RotationOrder order);
/// The triple equivalent to `angles` that lies nearest to `previous`. All in DEGREES.
Vector UnwrapAngles(const Vector& angles, const Vector& previous, RotationOrder order = RotationOrder::ZXY);

inline Transform AnglesToTransformXYZ(const Vector& angles) { return AnglesToTransform(angles, RotationOrder::XYZ); }
inline Transform AnglesToTransformZXY(const Vector& angles) { return AnglesToTransform(angles, RotationOrder::ZXY); }
inline Vector TransformToAnglesXYZ(const Transform& xf) { return TransformToAngles(xf, RotationOrder::XYZ); }
inline Vector TransformToAnglesZXY(const Transform& xf) { return TransformToAngles(xf, RotationOrder::ZXY); }
inline Vector TransformToAnglesZYX(const Transform& xf) { return TransformToAngles(xf, RotationOrder::ZYX); }
inline Vector TransformToAnglesYXZ(const Transform& xf) { return TransformToAngles(xf, RotationOrder::YXZ); }
inline Vector UnwrapAnglesXYZ(const Vector& angles, const Vector& previous) {
  return UnwrapAngles(angles, previous, RotationOrder::XYZ);
}
inline Vector UnwrapAnglesZYX(const Vector& angles, const Vector& previous) {
  return UnwrapAngles(angles, previous, RotationOrder::ZYX);
}
inline Vector UnwrapAnglesYXZ(const Vector& angles, const Vector& previous) {
  return UnwrapAngles(angles, previous, RotationOrder::YXZ);
}

/// `angle` moved by whole turns to lie nearest to `reference`; radians.
inline double NearestTurn(double angle, double reference) {
  return angle + 2 * kPi * std::nearbyint((reference - angle) / (2 * kPi));
}
