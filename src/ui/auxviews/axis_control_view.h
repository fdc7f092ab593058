// The constrained-points view (the "axisctl" pane and Window > Floating Constrained Points): every tracker of the
// active object that carries a 3-D constraint (axis locks, a target tracker or distance, sign constraints, a seed
// position) as a row of a six-column table: the locked axes, the tracker, what it is locked to, the distance, its
// solved position and how far the solve misses the constraint.
#pragma once

#include "core/platform/types.h"

class MrvI;
struct PaneRequest;

inline constexpr char kAxisControlClass[] = "AxisCtl";

/// Window > Floating Constrained Points: a new floating view, at its last placement or centred, and its window. With
/// "Only one floating (other)" on while one is open, closes every open one instead and gives null.
HWND OpenConstrainedPointsView(MrvI& scene);
HWND CreateAxisControlPane(const PaneRequest& request);
