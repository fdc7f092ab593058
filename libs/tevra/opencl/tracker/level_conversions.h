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

/// A level's width and height as one `int2` argument.
inline cl_int2 int2Of(LevelSize size) {
  cl_int2 value;
  value.s[0] = size.width, value.s[1] = size.height;
  return value;
}

}  // namespace GPU
