// Sizes, windows and cameras of the GPU tracker's pyramid levels, as its kernel families take them.
#pragma once

#include <cstddef>

namespace GPU {

struct LevelSize {
  int width = 0, height = 0;
  size_t pixels() const { return static_cast<size_t>(width) * height; }
};

/// A window of a level: first column and row, width and height.
struct Window {
  int c0 = 0, r0 = 0, width = 0, height = 0;
};

/// Camera of the internal coordinates: principal point (cx, cy) in full-resolution pixels and zh.
struct InternalCamera {
  float cx = 0, cy = 0, zh = 1;
};

}  // namespace GPU
