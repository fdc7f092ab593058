// "Coalesce Nearby Trackers (2-D + 3-D)": the settings for merging trackers whose tracks stay near another's solved
// position, an Examine that counts and selects the candidates, and the merge itself as one undo step.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Modal over `parent`, for `object`; a refused object gets its message instead. The remembered settings are kept
/// after a coalesce or a close by the title bar, not after Cancel. Returns the number of trackers merged away.
int RunCoalesceDialog(MrvI& scene, int object, HWND parent);

/// "Coalesce Closest in 3-D": opens the modeless dialog over the main window, or closes it when it is open.
void ToggleCoalesceClosestDialog(MrvI& scene);
