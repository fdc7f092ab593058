// The solver output views: the "Solver Output" pane and the floating solver output window, which show the solver's
// lines as they arrive and keep the last solve's text afterwards.
#pragma once

#include <string>
#include <vector>

#include "core/math/ipoint.h"
#include "core/platform/types.h"

class MrvI;

/// The open solver output views, oldest first.
std::vector<HWND> SolverOutputViews();
/// The lines that a view shows; none for a window that is no solver output view.
std::vector<std::string> SolverOutputLines(HWND view);
/// Where a view's text starts: its top-left corner from the window's, 0 or negative.
IPoint SolverOutputPan(HWND view);
/// The floating ones among them, oldest first.
std::vector<HWND> FloatingSolverOutputViews();
/// Every solver output view, docked or floating, shows the end of the text.
void ScrollSolverViewsToEnd();
/// Registers the window class "SolverOut"; again changes nothing.
void RegisterSolverOutputClass();
