// A shape track evaluated on every frame of a range: one placement and one control polygon a frame, interpolated
// from the track's keys with the keyframe rule of the spline kernels.
#pragma once

#include "neural/kit/roto/shapes.h"

#include <cstdint>
#include <vector>

namespace RotoPipeline {

struct DenseTrack {
  int32_t firstFrame = 0;
  int32_t numFrames = 0;
  std::vector<ObjectTransform> transforms;
  std::vector<std::vector<Vec2>> ctrlPts;
};

/// Fails with a runtime error when a motion channel's length differs from the motion keys'.
DenseTrack densifyTrack(const ShapeTrack& track, int32_t first, int32_t last);

}  // namespace RotoPipeline
