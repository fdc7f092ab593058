// "Coalesce Nearby Trackers (2-D + 3-D)": the settings for merging trackers whose tracks stay near another's solved
// position, an Examine that counts and selects the candidates, and the merge itself as one undo step.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The command: the dialog, modal over `parent`, for `object`; a refused object gets its message instead. The
/// remembered settings are kept after a coalesce or a close by the title bar, not after Cancel. Without a parent it
/// coalesces at once with the remembered settings and shows nothing, also when it is refused. Returns the number of
/// trackers merged away.
int CoalesceNearbyTrackers(MrvI& scene, int object, HWND parent);

/// "Coalesce Closest in 3-D": opens the modeless dialog over the main window, or closes it when it is open.
void ToggleCoalesceClosestDialog(MrvI& scene);
