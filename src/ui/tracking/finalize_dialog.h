// "Finalize Trackers": smooths the selected trackers' paths, fills their short gaps and locks them, with a preview on
// the scene while the settings change. The work is the engine's ApplyFinalize; the dialog edits its options.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Modal over `parent`. OK keeps the result as the undo step "Finalize Trackers"; any other ending leaves the scene,
/// the object's finalize settings included, as it was. Returns whether it was kept.
bool FinalizeTrackers(MrvI& scene, HWND parent);

/// Whether each change of a setting recomputes the result at once. Lives as long as the program; OK turns it on.
bool& FinalizeLiveUpdate();
