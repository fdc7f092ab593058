// How a frame of an object sees a point of the object's own coordinates: the camera-space point is
// A * X + c, whatever kind of object it is.
#pragma once

#include "engine/bundle/crank_object.h"

struct FrameView {
  Matrix3 cameraFromObject;
  Vector offset;

  Vector ToCamera(const Vector& x) const { return cameraFromObject * x + offset; }
  /// Where the camera sits, in the object's coordinates.
  Vector Centre() const { return -cameraFromObject.TransposedTimes(offset); }
};

/// From the stored pose of a frame; an InWorld object needs its camera's pose on that frame.
FrameView ViewOf(const CrankObject& object, int frame);
