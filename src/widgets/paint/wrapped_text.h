// Text of several lines, in the font and colour that a device context has.
#pragma once

#include <string_view>
#include <vector>

#include "core/platform/types.h"

/// Splits at line ends, then between words so that no line is wider than `width` (0 for no limit). The lines point
/// into `text`.
std::vector<std::string_view> WrapTextLines(HDC dc, std::string_view text, int width);

/// Draws with the DT_ flags and returns the block's height. DT_CALCRECT instead sets `rect` to (0, 0, width, height).
/// Lines wrap at the rectangle's width unless it is 0, or DT_SINGLELINE or DT_END_ELLIPSIS is given.
int DrawWrappedText(HDC dc, std::string_view text, RECT& rect, UINT format);
