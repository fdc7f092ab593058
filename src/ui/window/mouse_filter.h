#pragma once

#include "core/platform/types.h"

/// The views' mouse filter, called by the views that have window procedures of their own and, through
/// `FilterViewMouse`, for the views the toolkit runs: it makes Alt-clicks a middle button for mice without one and
/// click-on/click-off dragging, when the preferences ask for them, by changing the message. False drops the message.
bool FilterMouseMessage(HWND window, UINT& message, WPARAM& wParam, LPARAM lParam);

/// The toolkit's filterMouse, called after the widget base has made its middle button of an Alt-click: the tracker
/// tile view, the viewports, the colour-curve editor and the spinners take click-on/click-off dragging from it; every
/// other widget (buttons, lists, edits, the time bar) gets its messages unchanged.
bool FilterViewMouse(HWND window, UINT& message, WPARAM& wParam, LPARAM lParam);
