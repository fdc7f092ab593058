// The small drawing routines of a tracker drawn through a device context.
#pragma once

#include "core/platform/types.h"

/// A solid pen of that colour and width for the trackers that carry a colour of their own. One pen is kept, with its
/// pair: the same pair gives it again; another replaces it, and the kept one is deleted. The caller does not delete
/// it.
HPEN CachedColourPen(COLORREF colour, int width);
/// A tracker's dot, in the selected pen, at the nearest whole point to (x, y): a line to the pixel below, from the
/// pixel above when `big`, else from the point itself.
void DrawDotTick(HDC dc, int big, double x, double y);
