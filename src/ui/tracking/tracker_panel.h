// The Tracker panel: creating, tracking and keying supervised trackers, and the settings of the selected ones.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateTrackerPanel(MrvI& scene, HWND host);
/// Brings every control up to date from the selection and the current frame.
void UpdateTrackerPanel(MrvI& scene, HWND panel);
