// The solver error strip: a bar plot of the error data over the shot, coloured good, poor or bad, with the current
// frame marked, and a box with the range's number. Pressing and dragging in the plot scrubs the current frame.
#pragma once

#include "core/platform/types.h"

class MrvI;

HWND CreateErrorView(MrvI& scene, HWND parent, const RECT& rect);
/// The widths of the plot part for a strip this wide: the box takes 80 pixels when they fit, else a third.
int ErrorPlotWidth(int width);
