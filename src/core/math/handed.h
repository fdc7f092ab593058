// Axis settings and the (tilt, pan, roll) angles of paths. Everything is stored right-handed with Z up; the
// axis setting changes only how positions are shown, typed and imported. The forms that take a scene and read its
// own setting for -1 are in scene/items/scene_axes.h.
#pragma once

#include "core/math/transform.h"

/// The stored values of SCENE_AXES.
enum class AxisMode { ZUp = 0, YUp = 1, YUpLeft = 2 };
/// A requested setting that stands for the scene's own.
inline constexpr int kSceneAxes = -1;

/// The setting a stored value stands for: an unknown one (from a damaged file) acts as Z up.
inline AxisMode KnownAxisMode(int value) {
  return value == 1 || value == 2 ? static_cast<AxisMode>(value) : AxisMode::ZUp;
}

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
  explicit HandedConverter(bool isCamera, AxisMode mode = AxisMode::ZUp)
      : HandedConverter(isCamera, static_cast<int>(mode), mode) {}
  /// `resolved` is what `requested` (kSceneAxes for the scene's own) came to.
  HandedConverter(bool isCamera, int requested, AxisMode resolved);

  /// A null position leaves the translation of `xf` as it is, null angles its rotation.
  void ToTransform(Transform& xf, const Vector* position, const Vector* angles) const;
  Transform ToTransform(const Vector& position, const Vector& angles) const;
  void FromTransform(const Transform& xf, Vector* position, Vector* angles) const;

  const Transform& ToInternal() const { return toInternal_; }
  const Transform& ToUser() const { return toUser_; }
  AxisMode Setting() const { return resolved_; }
  int RequestedSetting() const { return requested_; }

 private:
  AxisMode resolved_;
  bool isCamera_;
  int requested_;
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
