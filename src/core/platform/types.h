// Handles and plain records of the Win32-style window interface. Include this alone where a
// header only stores a handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned;
using LONG = std::int32_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using COLORREF = std::uint32_t;  ///< 0x00BBGGRR

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/// A window handle is a serial number that is never reused, so a stale one is always harmless.
using HWND = struct _tagHWND*;
using HMENU = struct _tagHMENU*;
using HINSTANCE = struct _tagHINSTANCE*;  ///< Never interpreted: pass null.
using HDROP = struct _tagHDROP*;
using HDC = struct DeviceContext*;
using HCURSOR = struct MacCursor*;
using HICON = void*;
using HGDIOBJ = struct MacGDIObject*;
using HBITMAP = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HPEN = HGDIOBJ;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

/// Coordinates are logical pixels, y downwards. At display scale 2 each covers 2 x 2 device pixels.
struct POINT {
  LONG x, y;
  bool operator==(const POINT&) const = default;
};

struct SIZE {
  LONG cx, cy;
  bool operator==(const SIZE&) const = default;
};

/// The right and bottom edges are excluded.
struct RECT {
  LONG left, top, right, bottom;
  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  bool operator==(const RECT&) const = default;
};

/// A text argument: a C string (null is the empty text), a std::string or a std::string_view.
struct TextArg : std::string_view {
  constexpr TextArg() : std::string_view("") {}
  constexpr TextArg(const char* text) : std::string_view(text ? text : "") {}
  constexpr TextArg(std::string_view text) : std::string_view(text) {}
  TextArg(const std::string& text) : std::string_view(text) {}
};

constexpr WORD LOWORD(std::uintptr_t value) { return WORD(value); }
constexpr WORD HIWORD(std::uintptr_t value) { return WORD(value >> 16); }
constexpr LONG MAKELONG(int low, int high) { return LONG(DWORD(WORD(low)) | DWORD(WORD(high)) << 16); }
constexpr WPARAM MAKEWPARAM(int low, int high) { return DWORD(MAKELONG(low, high)); }
constexpr LPARAM MAKELPARAM(int low, int high) { return MAKELONG(low, high); }
constexpr int GET_X_LPARAM(LPARAM value) { return std::int16_t(value); }
constexpr int GET_Y_LPARAM(LPARAM value) { return std::int16_t(value >> 16); }
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM value) { return std::int16_t(value >> 16); }

constexpr COLORREF RGB(int r, int g, int b) { return COLORREF(BYTE(r) | BYTE(g) << 8 | BYTE(b) << 16); }
constexpr BYTE GetRValue(COLORREF color) { return BYTE(color); }
constexpr BYTE GetGValue(COLORREF color) { return BYTE(color >> 8); }
constexpr BYTE GetBValue(COLORREF color) { return BYTE(color >> 16); }
/// The error answer of colour getters; given to a pen or brush, transparent.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

constexpr bool PtInRect(const RECT* r, POINT p) {
  return p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
constexpr bool IsRectEmpty(const RECT* r) { return r->Width() <= 0 || r->Height() <= 0; }
constexpr void OffsetRect(RECT* r, int dx, int dy) { *r = {r->left + dx, r->top + dy, r->right + dx, r->bottom + dy}; }
constexpr void InflateRect(RECT* r, int dx, int dy) { *r = {r->left - dx, r->top - dy, r->right + dx, r->bottom + dy}; }
