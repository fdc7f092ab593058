// The "At-Hold Tracker Prep." tool, a floating window over the main one.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// For the active object: says why not when it is no camera or has no hold regions; else opens the tool, or closes
/// it when it is open.
void ToggleHoldTool(MrvI& scene);
/// Null while closed.
HWND HoldTool();
