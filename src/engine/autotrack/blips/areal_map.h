// Areal motion maps: how far the picture moved between two frames, on a coarse grid. Linking predicts with them.
#pragma once

#include <vector>

#include "engine/frames/shot_cache.h"
#include "scene/db/values.h"

struct ShotFrame {
  int shot = 0, frame = 0;
};

/// Each image with its halvings. One for each worker saves the allocations.
struct ArealWorkspace {
  std::vector<RGBImage> from, to;
};

/// Between two frames of a shot or the eyes of a stereo pair, by the nearest tracker or, without any, by matching
/// blocks. A cell that can't be measured holds no motion. The map is empty for a negative frame and when the motion
/// profile of `from` uses none. Only reads the scene.
ArealMap ComputeArealMap(MrvI& scene, ShotFrame from, ShotFrame to, ArealWorkspace& workspace);
