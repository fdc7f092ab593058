// The GPU tracker's level sizes and windows as the image library and the kernels' arguments take them.
#pragma once

#include <CL/cl.h>

#include <algorithm>
#include <cstdint>

#include "kyrrel/image/image.h"
#include "tevra/opencl/tracker/level_types.h"

namespace GPU {

/// A level window as an image window; a negative extent is an empty one.
inline Kyr_ImageWindow kyrWindowOf(const Window& w) {
  return {w.c0, w.r0, static_cast<uint32_t>(std::max(w.width, 0)), static_cast<uint32_t>(std::max(w.height, 0))};
}

/// The whole of a level as an image window.
inline Kyr_ImageWindow wholeWindowOf(LevelSize size) { return kyrWindowOf(Window{0, 0, size.width, size.height}); }

/// The window of the next coarser level that holds every pixel a halving makes from `w` (a coarse pixel comes from
/// fine columns 2x and 2x + 1): from the halved start to the halved last pixel. `w` starts at or after (0, 0).
inline Kyr_ImageWindow halvedWindow(const Kyr_ImageWindow& w) {
  if (w.width == 0 || w.height == 0) return {w.c0 / 2, w.r0 / 2, 0, 0};
  const int c0 = w.c0 / 2, r0 = w.r0 / 2;
  const int c1 = (w.c0 + static_cast<int>(w.width) - 1) / 2, r1 = (w.r0 + static_cast<int>(w.height) - 1) / 2;
  return {c0, r0, static_cast<uint32_t>(c1 - c0 + 1), static_cast<uint32_t>(r1 - r0 + 1)};
}

/// A level window carried to the next coarser level, of size `next`: its start halved, its extent halved rounding
/// up and then less one where it would pass the level's edge.
inline Window coarserLevelWindow(const Window& w, LevelSize next) {
  Window coarse{w.c0 >> 1, w.r0 >> 1, (w.width + 1) / 2, (w.height + 1) / 2};
  if (coarse.c0 + coarse.width > next.width) --coarse.width;
  if (coarse.r0 + coarse.height > next.height) --coarse.height;
  return coarse;
}

/// The displacements the correlation search tries on one axis at `level`: the margin there each way and no move,
/// but no more than the level's search window leaves the reference window room for; at least one.
inline int correlationExtent(int margin, int level, int searchExtent, int referenceExtent) {
  const int wanted = static_cast<int>(((static_cast<unsigned>(margin) >> level) * 2) | 1);
  return std::max(1, std::min(wanted, searchExtent - referenceExtent + 1));
}

/// A level's width and height as one `int2` argument.
inline cl_int2 int2Of(LevelSize size) {
  cl_int2 value;
  value.s[0] = size.width, value.s[1] = size.height;
  return value;
}

}  // namespace GPU
