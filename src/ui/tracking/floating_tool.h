// The tracking tools that float over the main window: they hear its refreshes while they are open.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Enters the window into the main window's floating windows, once, and reports the dialog opened.
void JoinFloatingWindows(MrvI& scene, HWND window, int dialogId);
/// Reports the dialog closed and takes the window out again.
void LeaveFloatingWindows(MrvI& scene, HWND window, int dialogId);
