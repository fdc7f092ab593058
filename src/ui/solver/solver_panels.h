// The Solver panel of the control-panel host.
#pragma once

#include "core/platform/types.h"

class MrvI;

HWND CreateSolverPanel(MrvI& scene, HWND host);

/// The solver panel's check before an object leaves tripod mode; false when the user declines.
bool ConfirmLeaveTripod(MrvI& scene, int object);
