#pragma once

#include "core/platform/types.h"

/// Every widget's mouse messages pass through this first (the toolkit's filterMouse), and the views that have window
/// procedures of their own call it: it makes Alt-clicks a middle button for mice without one and, in the views,
/// click-on/click-off dragging, when the preferences ask for them, by changing the message. False drops the message.
bool FilterMouseMessage(HWND window, UINT& message, WPARAM& wParam, LPARAM lParam);
