// Windows: classes, creation, placement, messages, timers and repainting.
//
// Everything runs on the main thread, except SendMessage, PostMessage, IsWindow,
// IsOnWindowThread and InvalidateRect. Every call accepts a null or dead handle and then answers 0.
// A window's rectangle is its client area with its menu bar and scroll bars; the title bar and
// border belong to the desktop and are not counted.
#pragma once

#include <climits>

#include "core/platform/messages.h"

inline constexpr DWORD WS_OVERLAPPED = 0, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_MINIMIZE = 0x20000000,
                       WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_CLIPSIBLINGS = 0x04000000,
                       WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000, WS_CAPTION = 0x00C00000,
                       WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000, WS_VSCROLL = 0x00200000,
                       WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000,
                       WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000, WS_MINIMIZEBOX = 0x00020000,
                       WS_MAXIMIZEBOX = 0x00010000, WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_EX_NOPARENTNOTIFY = 4, WS_EX_TOPMOST = 8, WS_EX_ACCEPTFILES = 0x10, WS_EX_TRANSPARENT = 0x20,
                       WS_EX_MDICHILD = 0x40, WS_EX_TOOLWINDOW = 0x80, WS_EX_CLIENTEDGE = 0x200,
                       WS_EX_CONTROLPARENT = 0x10000, WS_EX_APPWINDOW = 0x40000, WS_EX_NOACTIVATE = 0x08000000;
inline constexpr UINT CS_VREDRAW = 1, CS_HREDRAW = 2, CS_DBLCLKS = 8, CS_OWNDC = 0x20;
inline constexpr int CW_USEDEFAULT = INT_MIN;

// Classes. Names compare without regard to case.

struct tagWNDCLASS {
  UINT cbSize = 0;  ///< A size marker, never read; the built-in classes put 72 here.
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  /// The id, in pointer form, of the MenuTemplate that captioned top-level windows of the class get.
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = "";
};
using WNDCLASS = tagWNDCLASS;

bool RegisterClass(const WNDCLASS* description);
bool FindClass(HINSTANCE, TextArg name, WNDCLASS* description);
int GetClassName(HWND window, char* buffer, int size);
std::string GetClassNameStr(HWND window);

// Life cycle.

/// The `menu` argument that gives a child window its control id.
inline HMENU ChildId(int id) { return reinterpret_cast<HMENU>(INT_PTR(id)); }

HWND CreateWindowEx(DWORD exStyle, TextArg className, TextArg text, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU menu = nullptr, HINSTANCE instance = nullptr, void* parameter = nullptr);
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

// Messages.

/// From another thread, waits until the main thread has run the window procedure.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
template <class T>
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, T* pointer) {
  return SendMessage(window, message, wParam, reinterpret_cast<LPARAM>(pointer));
}
bool PostMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool IsOnWindowThread(HWND window);

/// Repeats until killed, also inside modal loops and menus. Without a procedure it sends WM_TIMER.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure = nullptr);
bool KillTimer(HWND window, UINT_PTR id);
void KillAllTimers(HWND window);

// Values of a window.

inline constexpr int GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_HWNDPARENT = -8, GWLP_ID = -12, GWL_ID = -12,
                     GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_USERDATA = -21, GWLP_CONTROLDATA = -22;

LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
/// These two know the id, the styles and the extra bytes. Setting a style sends WM_STYLECHANGED.
LONG GetWindowLong(HWND window, int index);
LONG SetWindowLong(HWND window, int index, LONG value);

void* GetProp(HWND window, TextArg name);
bool SetProp(HWND window, TextArg name, void* value);
void* RemoveProp(HWND window, TextArg name);
void RemoveAllProps(HWND window);

bool SetWindowText(HWND window, TextArg text);
int GetWindowText(HWND window, char* buffer, int size);
std::string GetWindowText(HWND window);
/// The text of the child `id`, or of the window itself when `id` is not positive.
std::string GetDlgItemStr(HWND window, int id);
void SetDlgItemStr(HWND window, int id, TextArg text);

// Hierarchy.

inline constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5;

HWND GetDesktopWindow();
HWND GetParent(HWND window);              ///< The parent, or a top-level window's owner.
HWND SetParent(HWND child, HWND parent);  ///< Moves a child window; answers the old parent.
HWND GetWindow(HWND window, UINT relation);
HWND GetTopWindow(HWND window);
HWND GetTopLevelWindow(HWND window);  ///< The top-level window that shows this one.
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);
bool IsChild(HWND parent, HWND window);
HWND WindowFromPoint(POINT screenPoint);

// Placement and state.

inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3, SW_SHOWMAXIMIZED = 3,
                     SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8,
                     SW_RESTORE = 9, SW_SHOWDEFAULT = 10;
inline constexpr UINT SWP_NOSIZE = 1, SWP_NOMOVE = 2, SWP_NOZORDER = 4, SWP_NOREDRAW = 8, SWP_NOACTIVATE = 0x10,
                      SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80, SWP_NOSENDCHANGING = 0x400,
                      SWP_FORCEMOVE = 0x10000, SWP_FORCESIZE = 0x20000;
inline constexpr HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);

bool ShowWindow(HWND window, int command);  ///< Answers whether it was visible before.
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint = true);
/// Keeps a top-level window above the ordinary ones, at the level of modal panels; nothing for a null window.
void SetWindowFloating(HWND window);
bool GetWindowRect(HWND window, RECT* screenRect);
bool GetClientRect(HWND window, RECT* rect);
RECT GetClientRect(HWND window);
RECT GetRectInParent(HWND window);  ///< In the coordinates that SetWindowPos takes.
bool ClientToScreen(HWND window, POINT* point);
bool ScreenToClient(HWND window, POINT* point);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
bool AdjustWindowRect(RECT* rect, DWORD style, bool hasMenu);
bool AdjustWindowRectEx(RECT* rect, DWORD style, bool hasMenu, DWORD exStyle);

bool IsWindowVisible(HWND window);
bool IsWindowEnabled(HWND window);
bool EnableWindow(HWND window, bool enable);  ///< Answers whether it was disabled before.
bool IsIconic(HWND window);
bool IsZoomed(HWND window);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);
HWND GetForegroundWindow();
bool SetForegroundWindow(HWND window);
void SetWindowModified(HWND window, bool modified);  ///< Marks the title.
void SetWindowMinSize(HWND window, int width, int height);
void RaiseToModalLevel(HWND window);
double GetWindowBackingScale(HWND window);  ///< Device pixels for each logical pixel.

/// Runs a nested loop in which only this window, and those shown after it, take input. It ends
/// at EndWindowModal or when the window is destroyed.
void RunWindowModal(HWND window);
/// Ends the loop of `window`; without one, the innermost loop.
void EndWindowModal(HWND window = nullptr);

// Repainting always covers the whole window with its children, and happens later, in the loop.

inline constexpr UINT RDW_INVALIDATE = 1, RDW_ERASE = 4, RDW_ALLCHILDREN = 0x80, RDW_UPDATENOW = 0x100;

bool InvalidateRect(HWND window, const RECT* = nullptr, bool erase = false);
bool RedrawWindow(HWND window, const RECT*, void* region, UINT flags);
bool UpdateWindow(HWND window);
/// Paints what is invalid at once, for feedback while the main thread is busy.
void PaintPendingNow(HWND window);

// Dropped files arrive as WM_DROPFILES, whose wParam is an HDROP holding one path.

void DragAcceptFiles(HWND window, bool accept);
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
std::string DragQueryFile(HDROP drop);
void DragFinish(HDROP drop);
HDROP MakeFileDrop(TextArg path);
