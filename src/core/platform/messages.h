// Message numbers and their records.
#pragma once

#include "core/platform/types.h"

inline constexpr UINT WM_NULL = 0, WM_CREATE = 0x01, WM_DESTROY = 0x02, WM_MOVE = 0x03, WM_SIZE = 0x05,
                      WM_ACTIVATE = 0x06, WM_SETFOCUS = 0x07, WM_KILLFOCUS = 0x08, WM_ENABLE = 0x0A, WM_SETTEXT = 0x0C,
                      WM_GETTEXT = 0x0D, WM_GETTEXTLENGTH = 0x0E, WM_PAINT = 0x0F, WM_CLOSE = 0x10, WM_QUERYOPEN = 0x13,
                      WM_ERASEBKGND = 0x14, WM_ENDSESSION = 0x16, WM_SHOWWINDOW = 0x18, WM_CANCELMODE = 0x1F,
                      WM_SETCURSOR = 0x20, WM_CHILDACTIVATE = 0x22, WM_GETMINMAXINFO = 0x24, WM_NEXTDLGCTL = 0x28,
                      WM_SETFONT = 0x30, WM_GETFONT = 0x31, WM_WINDOWPOSCHANGING = 0x46, WM_WINDOWPOSCHANGED = 0x47,
                      WM_NOTIFY = 0x4E, WM_STYLECHANGED = 0x7D, WM_NCCREATE = 0x81, WM_NCDESTROY = 0x82,
                      WM_NCCALCSIZE = 0x83, WM_NCHITTEST = 0x84, WM_NCPAINT = 0x85, WM_NCACTIVATE = 0x86,
                      WM_GETDLGCODE = 0x87;

/// The keyboard produces WM_KEYDOWN only (lParam is 1 for an auto-repeat); see CurrentKeyText.
inline constexpr UINT WM_KEYDOWN = 0x100, WM_KEYUP = 0x101, WM_CHAR = 0x102, WM_SYSKEYDOWN = 0x104, WM_SYSKEYUP = 0x105,
                      WM_SYSCHAR = 0x106;

inline constexpr UINT WM_INITDIALOG = 0x110, WM_COMMAND = 0x111, WM_TIMER = 0x113, WM_HSCROLL = 0x114,
                      WM_VSCROLL = 0x115, WM_INITMENU = 0x116, WM_INITMENUPOPUP = 0x117, WM_CTLCOLORMSGBOX = 0x132,
                      WM_CTLCOLOREDIT = 0x133, WM_CTLCOLORLISTBOX = 0x134, WM_CTLCOLORBTN = 0x135,
                      WM_CTLCOLORDLG = 0x136, WM_CTLCOLORSTATIC = 0x138;

/// lParam holds client coordinates, except for the wheel: screen coordinates, 120 a notch.
inline constexpr UINT WM_MOUSEMOVE = 0x200, WM_LBUTTONDOWN = 0x201, WM_LBUTTONUP = 0x202, WM_LBUTTONDBLCLK = 0x203,
                      WM_RBUTTONDOWN = 0x204, WM_RBUTTONUP = 0x205, WM_RBUTTONDBLCLK = 0x206, WM_MBUTTONDOWN = 0x207,
                      WM_MBUTTONUP = 0x208, WM_MBUTTONDBLCLK = 0x209, WM_MOUSEWHEEL = 0x20A;

inline constexpr UINT WM_PARENTNOTIFY = 0x210, WM_SIZING = 0x214, WM_CAPTURECHANGED = 0x215, WM_DROPFILES = 0x233,
                      WM_MOUSELEAVE = 0x2A3, WM_USER = 0x400, DM_GETDEFID = 0x400;

inline constexpr UINT MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 0x10;
inline constexpr int WHEEL_DELTA = 120;
inline constexpr UINT SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
inline constexpr UINT WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
inline constexpr int HTTRANSPARENT = -1, HTCLIENT = 1, DC_HASDEFID = 0x534B;

/// Answers to WM_GETDLGCODE.
inline constexpr int DLGC_WANTARROWS = 1, DLGC_WANTTAB = 2, DLGC_WANTALLKEYS = 4, DLGC_WANTMESSAGE = 4,
                     DLGC_HASSETSEL = 8, DLGC_DEFPUSHBUTTON = 0x10, DLGC_UNDEFPUSHBUTTON = 0x20,
                     DLGC_RADIOBUTTON = 0x40, DLGC_WANTCHARS = 0x80, DLGC_STATIC = 0x100, DLGC_BUTTON = 0x2000,
                     DLGC_NATIVEKEYS = 0x10000;

inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

struct CREATESTRUCT {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  DWORD style;
  const char* lpszName;  ///< Never null.
  const char* lpszClass;
  DWORD dwExStyle;
};

struct WINDOWPOS {
  HWND hwnd, hwndInsertAfter;
  int x, y, cx, cy;
  UINT flags;
};

/// What WM_NCCALCSIZE with wParam TRUE carries: the new window rectangle, to be turned into the new client rectangle,
/// the old window rectangle and the old client rectangle, and the placement being made.
struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos;
};

struct STYLESTRUCT {
  DWORD styleOld, styleNew;
};

/// The tracking sizes arrive as (-1, -1), no limit.
struct MINMAXINFO {
  POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  int code;
};

inline constexpr int TTN_GETDISPINFO = -520, TCN_SELCHANGE = -551;
inline constexpr UINT TTF_IDISHWND = 1;

struct NMTTDISPINFO {
  NMHDR hdr;
  const char* lpszText;
  char szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;  ///< The parent may store the detail text here, as a const char*.
};
