// A one-pixel frame on the pixel grid, as FrameRect draws it.
#pragma once

#include "widgets/widget.h"

/// The frame just inside `rect`, in `color`; unset draws nothing.
void FrameSolid(HDC dc, const MvRect& rect, Color color);
