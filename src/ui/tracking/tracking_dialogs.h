// The tracking tools that run as dialogs: clean-up, adding many trackers, and the automatic tracker's settings.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// "Tracker Cleanup": finds bad frames, short-lived, high-error and far trackers, and fixes them. Modal.
void RunTrackerCleanup(MrvI& scene, HWND parent);
/// "Add Many Trackers": supervised trackers picked from the blips of the shot. Modal; false when cancelled.
bool RunAddManyTrackers(MrvI& scene, HWND parent);
