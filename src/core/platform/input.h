// Keyboard, focus, mouse capture and cursors.
#pragma once

#include "core/platform/types.h"

/// Letters and digits are their upper-case ASCII codes. VK_MENU is the Alt key, the third modifier
/// of mouse gestures; VK_OPTION is the Super key.
inline constexpr int VK_LBUTTON = 1, VK_CANCEL = 3, VK_BACK = 8, VK_TAB = 9, VK_CLEAR = 12, VK_RETURN = 13,
                     VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18, VK_PAUSE = 19, VK_CAPITAL = 20, VK_ESCAPE = 27,
                     VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38,
                     VK_RIGHT = 39, VK_DOWN = 40, VK_SELECT = 41, VK_OPTION = 42, VK_EXECUTE = 43, VK_SNAPSHOT = 44,
                     VK_INSERT = 45, VK_DELETE = 46, VK_HELP = 47, VK_NUMPAD0 = 96, VK_MULTIPLY = 106, VK_ADD = 107,
                     VK_SEPARATOR = 108, VK_SUBTRACT = 109, VK_DECIMAL = 110, VK_DIVIDE = 111, VK_F1 = 112, VK_F2 = 113,
                     VK_F3 = 114, VK_F4 = 115, VK_F5 = 116, VK_F6 = 117, VK_F7 = 118, VK_F8 = 119, VK_F9 = 120,
                     VK_F10 = 121, VK_F11 = 122, VK_F12 = 123, VK_NUMLOCK = 144, VK_SCROLL = 145, VK_OEM_1 = 186,
                     VK_OEM_PLUS = 187, VK_OEM_COMMA = 188, VK_OEM_MINUS = 189, VK_OEM_PERIOD = 190, VK_OEM_2 = 191,
                     VK_OEM_3 = 192, VK_OEM_4 = 219, VK_OEM_5 = 220, VK_OEM_6 = 221, VK_OEM_7 = 222;
/// The desktop's modifier for shortcuts such as copy, paste, undo and save.
inline constexpr int VK_COMMAND = VK_CONTROL;

/// Negative (top bit set) when the modifier was down in the current event; 0 for other keys.
short GetKeyState(int key);
/// Negative while the key is down now; VK_LBUTTON asks after the left mouse button.
short GetAsyncKeyState(int key);
inline bool IsKeyDown(int modifier) { return GetKeyState(modifier) != 0; }
/// The UTF-8 text that the WM_KEYDOWN being handled would type; empty for other keys.
std::string CurrentKeyText();
/// How many keys other than modifiers have been pressed so far.
int KeyPressCount();
/// Seconds since the user last pressed a key or a button, turned the wheel or moved the pointer in a window of the
/// program; very many before the first.
double SecondsSinceLastInput();
/// The name of a key, such as "Page Up"; null when it has none.
const char* KeyNameOf(int key);

/// For work that holds the main thread: handles what is pending, leaving out every mouse and key event, and says
/// whether Escape was pressed among them. False on other threads.
bool EscapePressedWhileBusy();

/// Every WM_KEYDOWN is first offered to this hook, which consumes it by answering true.
void SetKeyShortcutHook(bool (*hook)(HWND, UINT message, WPARAM, LPARAM));

/// A click gives a window the focus, unless it or its top-level window has WS_EX_NOACTIVATE.
HWND GetFocus();
HWND SetFocus(HWND window);
void ForgetFocus(HWND window);

HWND GetCapture();
HWND SetCapture(HWND window);
bool ReleaseCapture();
bool IsNaturalScrolling();

inline constexpr int IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515, IDC_UPARROW = 32516,
                     IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643, IDC_SIZEWE = 32644, IDC_SIZENS = 32645,
                     IDC_SIZEALL = 32646, IDC_NO = 32648, IDC_HAND = 32649, IDC_HELP = 32651;

/// The desktop's cursor for any of the ids above; null for others. Cursors are never freed.
HCURSOR LoadCursor(HINSTANCE, int id);
HCURSOR SetCursor(HCURSOR cursor);
int ShowCursor(bool show);
/// False while ShowCursor(false) has hidden the pointer.
bool IsCursorShown();
bool GetCursorPos(POINT* screenPoint);
/// Moves the pointer without producing a mouse message.
bool SetCursorPos(int x, int y);

struct ICONINFO {
  int xHotspot = 0, yHotspot = 0;
  HBITMAP hbmColor = nullptr;
};
/// A cursor from a 32-bit bitmap; null for a bitmap without pixels. `hiResPixels` (copied) is the same picture at
/// twice the size, bottom row first as a bitmap's; the hot spot then counts in its pixels.
HCURSOR CreateIconIndirect(const ICONINFO* icon, const void* hiResPixels = nullptr);
/// A cursor from SVG path data on a 24 x 24 grid: white lines with a dark rim, sharp at any scale.
HCURSOR CreatePathCursor(TextArg strokes, TextArg fills, int hotX, int hotY);
