// The camera view's mouse tools (ui/gl/view_tool.h). Each tool is a class in its own file that defines its factory;
// the view's table (cam_tool_table.cpp) lists one row for each, in the order in which a press asks them:
//
//   std::unique_ptr<CamTool> MakePlanarCornerTool();     // beside the table
//   {"Planar corners", MakePlanarCornerTool},            // the row, where it should take presses
//
// A tool reads the view through CamView's public interface: `FromWindow` and `ToWindow` for normalized image points,
// `Frame`, `objectIndex`, `shotIndex`, `scene`, `hwnd`. It opens its undo transaction at the press and accepts it at
// the release, so that a drag is one undo step and `Cancel` takes it back.
#pragma once

#include <memory>
#include <span>

#include "ui/gl/view_tool.h"

class CamView;

using CamTool = ViewTool<CamView>;
using CamToolRow = ToolRow<CamView>;
using CamToolSet = ToolSet<CamView>;

/// The camera view's table, in the order in which a press asks the rows.
std::span<const CamToolRow> CamToolTable();

/// Whether a key is down now: a letter held during a click picks a tool (C creates a tracker).
bool KeyHeld(int virtualKey);
