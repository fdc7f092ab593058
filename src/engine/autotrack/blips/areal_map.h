// Areal motion maps: how far the picture moved between two frames, on a coarse grid. Linking predicts with them.
#pragma once

#include <algorithm>
#include <mutex>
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

/// The pyramids that workers on a run of frames leave for each other: one built for the later frame of a pair serves
/// as the earlier frame of the next pair, so that each frame's is built once. Holds a few, the latest frames; thread
/// safe. Use one for a single run over frames that don't change meanwhile.
class ArealPyramidShelf {
 public:
  explicit ArealPyramidShelf(int capacity) : capacity_(std::max(capacity, 1)) {}

  /// Swaps the frame's pyramid of that many levels into `pyramid`, if one was left; false if none.
  bool Take(ShotFrame frame, int levels, std::vector<RGBImage>& pyramid);
  /// Swaps `pyramid` onto the shelf for the frame, and a spare one, possibly empty, back into it.
  void Leave(ShotFrame frame, std::vector<RGBImage>& pyramid);

 private:
  struct Entry {
    ShotFrame frame;
    std::vector<RGBImage> pyramid;
  };
  std::mutex mutex_;
  const size_t capacity_;
  std::vector<Entry> entries_;
  std::vector<std::vector<RGBImage>> spares_;
};

/// Between two frames of a shot or the eyes of a stereo pair, by the nearest tracker or, without any, by matching
/// blocks. A cell that can't be measured holds no motion. The map is empty for a negative frame and when the motion
/// profile of `from` uses none. Only reads the scene. A shelf, when given, is asked for `from` and given `to`.
ArealMap ComputeArealMap(MrvI& scene, ShotFrame from, ShotFrame to, ArealWorkspace& workspace,
                         ArealPyramidShelf* shelf = nullptr);
