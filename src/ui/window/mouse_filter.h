#pragma once

#include "core/platform/types.h"

/// Views call this before handling a mouse message: it emulates the middle button and click-on/click-off dragging, as
/// the preferences ask, by changing the message. False when the message is to be dropped.
bool FilterMouseMessage(HWND window, UINT& message, WPARAM& wParam, LPARAM lParam);
