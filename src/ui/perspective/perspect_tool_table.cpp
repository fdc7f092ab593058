// The perspective view's tool table. A press asks the rows in this order and goes to the first that may start there:
// the manipulator's handles before anything behind them, the right button's scrub, 2-D zoom and menu, then the rows
// of the mouse modes, and last the click that selects what lies under it.

#include <array>

#include "ui/perspective/perspect.h"

std::unique_ptr<PerspectTool> MakeManipulatorTool();
std::unique_ptr<PerspectTool> MakeManipulatorPanelTool();
std::unique_ptr<PerspectTool> MakeScrubTool();
std::unique_ptr<PerspectTool> MakeZoom2DTool();
std::unique_ptr<PerspectTool> MakeClickSelectTool();

namespace {

const auto kRows = std::to_array<PerspectToolRow>({
    // Handles of the selection.
    {"Manipulator", MakeManipulatorTool},
    {"Manipulator panel", MakeManipulatorPanelTool},
    // The right button: with Control it scrubs time; a drag zooms in 2-D, a click opens the menu.
    {"Scrub", MakeScrubTool},
    {"Zoom 2D", MakeZoom2DTool},
    // Where no mode took the press.
    {"Click selection", MakeClickSelectTool},
});

}  // namespace

std::span<const PerspectToolRow> PerspectToolTable() { return kRows; }
