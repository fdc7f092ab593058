// Two-state sprites: one picture whose left half is one state and right half the other, coloured at load time.
#pragma once

#include <string>
#include <string_view>

#include "core/math/color.h"

/// A copy of a 32-bit bitmap file image (14-byte file header, 40-byte information header, pixel rows) whose colour
/// channels are replaced: `colorB` in the left half of every row, `colorA` in the right half, the alpha kept. With an
/// odd width the last column keeps the source's colour. A source of another depth is a fault of the build.
std::string TintAlphaBitmap(std::string_view bitmap, PackedColor colorA, PackedColor colorB);

/// The upper end of OpenGL's point-size range in the current context, in device pixels; 0 without a context.
double LargestGLPointSize();
