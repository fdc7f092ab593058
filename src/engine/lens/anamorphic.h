// An anamorphic lens sees the horizontal and the vertical from points a small distance apart along its axis. An
// ordinary camera shows the same picture of geometry that has been "compensated": stretched vertically according to its
// depth.
#pragma once

#include "core/math/transform.h"

class MrvI;

/// Prepared for many points. An inactive one leaves them alone.
struct ADCompensation {
  bool active = false;
  double distance = 0;
  /// Negative; points nearer than this camera z stay as they are.
  double depthLimit = 0;
  Transform toCamera, fromCamera;

  Vector Compensate(const Vector& point) const;
  Vector Decompensate(const Vector& point) const;
};

/// For points that `worldFromPoints` takes into the world. An object stands for its camera. For a mesh's points see
/// SetupADCompensation in engine/mesh.
ADCompensation SetupADCompensationXform(const MrvI& scene, int camera, const Transform& worldFromPoints, int frame);

/// For one point: in the world when the object is a camera, else in the object's coordinates.
Vector ApplyADCompensation(const MrvI& scene, int object, const Vector& point, int frame);
Vector RemoveADCompensation(const MrvI& scene, int object, const Vector& point, int frame);
