// The console window: one scrolling list of the assistant's diagnostic output (`ConsolePrintf`). Output printed while
// it is closed is dropped. Main thread only.
#pragma once

#include "core/platform/types.h"

namespace lumessa {

inline constexpr int IDD_CONSOLE = 102;
inline constexpr int IDC_CONSOLE_LIST = 1002;
/// The console keeps the newest lines up to this many.
inline constexpr int kConsoleMostLines = 10000;

/// Opens the console window unless it is open; answers it.
HWND OpenConsoleWindow();
/// The console window while it is open, else null.
HWND ConsoleWindow();

INT_PTR ConsoleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace lumessa
