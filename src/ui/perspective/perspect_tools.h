// The perspective view's mouse tools (ui/gl/view_tool.h). Each tool is a class in its own file that defines its
// factory; the view's table (perspect_tool_table.cpp) lists one row for each, in the order in which a press asks them:
//
//   std::unique_ptr<PerspectTool> MakeLassoTrackersTool();   // beside the table
//   {"Lasso Trackers", MakeLassoTrackersTool},               // the row, where it should take presses
//
// A view has one active mouse mode, known by its name and variant (`Perspect::activeMode`); a mode's tool starts only
// while its mode is active (`Perspect::InMode`), so that the toolbar's mode buttons choose among the rows. Rows that
// belong to no mode (the manipulator's handles, the middle button's navigation) sit above the modes' rows.
//
// A tool reads the view through Perspect's public interface: `RayAtPixel` and `PixelToView` for rays and points under
// the mouse, `Pick` for what lies there, `Frame` for the frame the view acts at, `scene`. It opens its undo transaction
// at the press and accepts it at the release, so that a drag is one undo step and `Cancel` takes it back.
#pragma once

#include <memory>
#include <span>

#include "ui/gl/view_tool.h"

class Perspect;

using PerspectTool = ViewTool<Perspect>;
using PerspectToolRow = ToolRow<Perspect>;
using PerspectToolSet = ToolSet<Perspect>;

/// The perspective view's table, in the order in which a press asks the rows.
std::span<const PerspectToolRow> PerspectToolTable();
