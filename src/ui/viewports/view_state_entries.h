// Reading the entries of the view-state cache (ui/window/view_state.h), for its own operations.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/types.h"

class WFPreset;

/// "FloatingState": part of the main window, or a floating window that is closed or open.
inline constexpr int kDocked = 0, kFloatingClosed = 1, kFloatingOpen = 2;

/// The first whole-number value of that name, or `missing`.
int EntryInt(const WFPreset& entry, std::string_view name, int missing);
/// The first text value of that name, or empty.
std::string EntryText(const WFPreset& entry, std::string_view name);
/// The entry's "HWND" while that window lives, else null.
HWND LiveWindowOf(const WFPreset& entry);
