// The assistant's push button, window class "Butt", drawn in the interface colours. It tracks hover and press
// itself and tells its parent of clicks with WM_COMMAND: code 0 (BN_CLICKED) for the left button, Return and
// BM_CLICK, 1 for the right button and 170 for a double click. Interface thread only.
#pragma once

#include "core/platform/types.h"

namespace lumessa {

inline constexpr char kButtonClass[] = "Butt";
/// A class with no behaviour of its own: a window of it passes every message to the default procedure.
inline constexpr char kFlyoutClass[] = "Flyout";

/// The code of the notification for a double click.
inline constexpr WORD kButtonDoubleClicked = 170;

/// Registers "Butt" (double clicks, no background brush) and "Flyout"; doing so again replaces the toolkit's
/// classes of those names.
void RegisterButtonClasses();

LRESULT ButtProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace lumessa
