#pragma once

#include "core/platform/types.h"

/// Every widget's mouse messages pass through this first (the toolkit's filterMouse): in the views it makes
/// click-on/click-off dragging, when the preference asks for it, by changing the message. False drops the message.
bool FilterMouseMessage(HWND window, UINT& message, WPARAM& wParam, LPARAM lParam);
