#pragma once

// Whether the mouse is on a line, in screen pixels and within the "Line hit tolerance" preference.

#include "core/math/ipoint.h"
#include "core/math/rect.h"

bool PointNearSegment(IPoint a, IPoint b, IPoint point);
bool PointNearRectEdge(IPoint point, const MvRect& rect);
