// "Tracker Cleanup": finds bad frames, far-ish, short-lived, high-error and unsolved trackers of the active object,
// and fixes them.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Modal over `parent`; the fixes, or else the settings and any selection, are one undo step.
void RunTrackerCleanup(MrvI& scene, HWND parent);
