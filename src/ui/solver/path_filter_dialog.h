// The Path Filtering Control: which of the working object's path channels and field of view are smoothed after a
// solve, the animated cut-off frequency and strength, and running the filter into the solved or the seed path.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Opens the floating dialog, or closes it when it is open.
void LaunchFiltering(MrvI& scene);
/// Null while it is closed.
HWND FilterDialog();
/// Re-reads every control from the scene at the current frame.
void RefreshFilterDlg(MrvI& scene, HWND dialog);

/// The OBJ_FILTCTL bit of a channel box; Y and Z exchange theirs outside axis convention 0.
int FilterChannelBit(int controlId, int axes);
