// What the Tracker panel's command handlers and its refresh of the controls share.
#pragma once

#include "core/platform/types.h"

/// The colour attribute value that stands for the preference's default.
inline constexpr int kDefaultColor = 0x818283;

/// Shows a latching button's pressed state.
void ShowTrackerButtonState(HWND panel, int id, int state);
