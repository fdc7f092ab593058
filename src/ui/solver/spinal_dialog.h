// The Spinal Editing Controls: the spinal mode, lock weight, drag and release times, the update-all box, a final
// solve, and storing or restoring those settings as preferences. Its status lines show the spinal engine's messages.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Opens the floating dialog, or closes it (turning spinal editing off) when it is open.
void ToggleSpinalDialog(MrvI& scene);
/// Null while it is closed.
HWND SpinalDialog();
/// Sets the controls from the scene and the mode.
void SpinalDlgRefresh(MrvI& scene, HWND dialog);
