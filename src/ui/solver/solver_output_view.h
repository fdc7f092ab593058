// The solver output views: the "Solver Output" pane and the floating solver output window, which show the solver's
// lines as they arrive and keep the last solve's text afterwards.
#pragma once

#include <vector>

#include "core/platform/types.h"

class MrvI;

/// The open solver output views, oldest first.
std::vector<HWND> SolverOutputViews();
