// The solver error strip: a bar plot of the error data over the shot, coloured good, poor or bad, with the current
// frame marked, and a box with the range's number. Pressing and dragging in the plot scrubs the current frame.
#pragma once

#include <optional>
#include <string>

#include "core/platform/types.h"
#include "core/prefs/ui_colors.h"

class EasyDIB;
class ErrorViewer;
class MrvI;

HWND CreateErrorView(MrvI& scene, HWND parent, const RECT& rect);
/// The width of the plot part for a strip this wide: the box takes four units (80 pixels at scale 1) when they fit,
/// else a third.
int ErrorPlotWidth(int width, int unit);
/// The bar plot of the viewer's data over the image's columns, bars from the bottom edge, with the current frame's
/// column marked on every third row.
void RenderErrorPlot(const ErrorViewer& viewer, EasyDIB& image, int currentFrame);

/// What the box at the right end of the strip shows: its number with its unit and the colour behind it (none: the
/// interface background).
struct ErrorBox {
  std::string text;
  std::optional<UiColor> color;
  std::string tip;  ///< what the number is, for the box's tooltip
};
/// The tooltip of the plot part for the viewer's data.
std::string ErrorPlotTip(const ErrorViewer* viewer);
/// The box for the viewer's data at the current frame; an empty box without data or with nothing to show.
ErrorBox DescribeErrorBox(const ErrorViewer* viewer, int frame);
