// Axis settings and the (tilt, pan, roll) angles of paths. Everything is stored right-handed with Z up; the
// axis setting changes only how positions are shown, typed and imported. Callers that want the scene's own
// setting read it from the scene and pass it in.
#pragma once

#include "core/math/transform.h"

/// The stored values of SCENE_AXES.
enum class AxisMode { ZUp = 0, YUp = 1, YUpLeft = 2 };

/// Fills the outputs that are not null. Y up takes the user's (x, y, z) to (x, -z, y), left-handed to (x, z, y).
/// An unknown mode (from a damaged file) acts as Z up.
void GetAxisModeConversion(Transform* toInternal, Transform* toUser, AxisMode mode);

/// The rotation of angles (x = tilt, y = pan, z = roll; radians). An object's is Ry(roll) Rx(tilt) Rz(pan).
/// A camera's is Rz(roll) Rx(tilt) Ry(pan) Rx(90): with zero angles it looks along +Y with +Z up.
Transform PathAnglesToRotation(const Vector& tiltPanRoll, bool isCamera);
/// The inverse: tilt within +-90 degrees, and roll 0 at the poles. Continuity is the caller's job.
Vector RotationToPathAngles(const Transform& xf, bool isCamera);

/// Turns a position in the user's axes and path angles into a Transform, and back.
class HandedConverter {
 public:
  explicit HandedConverter(bool isCamera, AxisMode mode = AxisMode::ZUp);

  /// A null position leaves the translation of `xf` as it is, null angles its rotation.
  void ToTransform(Transform& xf, const Vector* position, const Vector* angles) const;
  Transform ToTransform(const Vector& position, const Vector& angles) const;
  void FromTransform(const Transform& xf, Vector* position, Vector* angles) const;

  const Transform& ToInternal() const { return toInternal_; }
  const Transform& ToUser() const { return toUser_; }

 private:
  bool isCamera_;
  Transform toInternal_, toUser_;
};

inline Transform HandedToTransform(bool isCamera, const Vector& position, const Vector& angles,
                                   AxisMode mode = AxisMode::ZUp) {
  return HandedConverter(isCamera, mode).ToTransform(position, angles);
}
inline void HandedFromTransform(const Transform& xf, bool isCamera, Vector* position, Vector* angles,
                                AxisMode mode = AxisMode::ZUp) {
  HandedConverter(isCamera, mode).FromTransform(xf, position, angles);
}
