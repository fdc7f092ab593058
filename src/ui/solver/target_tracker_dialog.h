// The modal dialog that links the selected trackers to one target tracker (TRACKER_LINK), for a lock relative to it or
// a point shared with another object.
#pragma once

#include <string>

#include "core/platform/types.h"

class MrvI;

/// With fewer than two objects the tracker's name, otherwise "object/tracker".
std::string TrackerDisplayName(const MrvI& scene, int tracker);
INT_PTR TargetTrackerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
/// Returns IDOK after a change, IDCANCEL otherwise.
int RunTargetTrackerDialog(MrvI& scene, HWND owner);
/// The dialog's OK: links the selected trackers to the last tracker whose display name is `choice` ("None" or no match
/// unlinks). A target in another object makes the link an identical place at distance 0.
void SetTargetTracker(MrvI& scene, const std::string& choice);
