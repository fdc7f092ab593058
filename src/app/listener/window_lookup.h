// Finding windows, controls and menu items by text or id, and reserving menu command ids for clients' own items.
// Main thread, except AllocateMenuIds.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/types.h"

/// The first visible, enabled pop-up from `first` along its siblings that `owner` owns (directly or further up).
HWND FindOwnedPopup(HWND first, HWND owner);
enum class MatchBy { WindowText = 0, ClassName = 1 };
/// Direct children first, then each child's descendants in order; letter case is ignored.
HWND FindDescendantByText(HWND parent, std::string_view text, MatchBy mode);
HWND FindDescendantById(HWND parent, int id);
/// Depth-first through submenus; 0 when nothing matches.
int FindMenuIdByText(HMENU menu, std::string_view text);
/// The first of `count` ids of 48000 to 49999 kept under `name`; the same name gets the same ids again. 0 when the
/// pool has no room. Any thread.
int AllocateMenuIds(std::string_view name, int count);

/// The class name of the window's widget, or else of the window.
std::string ControlClassName(HWND window);
/// A window or item text without ampersands, cut at the first tab.
std::string PlainLabel(std::string_view text);
