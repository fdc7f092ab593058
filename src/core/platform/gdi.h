// Device contexts, drawing objects, primitives, text and bitmaps. Main thread only.
//
// A window's context draws while that window handles WM_PAINT; at other times it only measures.
// A memory context draws into the bitmap selected into it.
#pragma once

#include <vector>

#include "core/os/mac_object.h"
#include "core/platform/types.h"

// Contexts.

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;  ///< Always the whole client area.
  BOOL fRestore;
};

HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
bool EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND, HDC dc);
HDC CreateCompatibleDC(HDC dc);
int DeleteDC(HDC dc);
double GetDCScale(HDC dc);  ///< Device pixels for each logical pixel.

inline constexpr int TRANSPARENT = 1, OPAQUE = 2;
inline constexpr UINT TA_LEFT = 0, TA_TOP = 0, TA_RIGHT = 2, TA_CENTER = 4, TA_BOTTOM = 8, TA_ABOVE = 0x10;

int SetBkMode(HDC dc, int mode);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
UINT SetTextAlign(HDC dc, UINT alignment);
UINT GetTextAlign(HDC dc);
/// Pen widths then count in device pixels.
bool SetDevicePixelPens(HDC dc, bool devicePixels);
/// These two select the context's own brush or pen when a stock one is selected.
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
COLORREF GetDCPenColor(HDC dc);
/// Limits drawing to a rectangle; null lifts the limit.
void SetClipRect(HDC dc, const RECT* rect);
/// Multiplies the opacity of all that follows, 0 to 1.
void SetDCOpacity(HDC dc, double opacity);

// Objects. Deleting a selected object is safe: the context keeps what it needs.

inline constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
                     NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, ANSI_FIXED_FONT = 11, SYSTEM_FONT = 13,
                     DEFAULT_GUI_FONT = 17, DC_BRUSH = 18, DC_PEN = 19;
inline constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2;
inline constexpr int FW_NORMAL = 400, FW_BOLD = 700;

/// The height is in logical pixels. A face that is not installed gives the interface font, or the
/// fixed-width font when its name suggests one ("Monospace").
struct LOGFONT {
  LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily;
  char lfFaceName[32];
};

HGDIOBJ GetStockObject(int index);
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
HFONT CreateFontIndirect(const LOGFONT* description);
HFONT CreateFont(TextArg face, int height, bool bold = false, bool italic = false);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
bool DeleteObject(HGDIOBJ object);
/// Fills a LOGFONT or a BITMAP.
int GetObject(HGDIOBJ object, int size, void* buffer);
/// Called for each font family with a LOGFONT that holds only the family's name (at most 31 bytes); the metrics are
/// null and the type 0. What it answers is ignored.
using FONTENUMPROC = int (*)(const LOGFONT* font, const void* metrics, DWORD type, LPARAM parameter);
/// Calls the procedure for every installed font family, in the font system's order; the name is ignored. Answers 0.
int EnumFontFamilies(HDC dc, const char* name, FONTENUMPROC procedure, LPARAM parameter);

// Primitives. Lines include both end points. For fractional coordinates see vector_path.h.

bool MoveToEx(HDC dc, int x, int y, POINT* previous = nullptr);
bool LineTo(HDC dc, int x, int y);
bool Polyline(HDC dc, const POINT* points, int count);
/// Fills with the brush, then strokes with the pen without adding a closing edge.
bool Polygon(HDC dc, const POINT* points, int count);
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
bool Ellipse(HDC dc, int left, int top, int right, int bottom);
bool FillRect(HDC dc, const RECT* rect, HBRUSH brush);
bool FillSolidRect(HDC dc, const RECT& rect, COLORREF color);
/// A frame one device pixel wide.
bool FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
/// A rounded box with a one-pixel border inside `rect`; CLR_INVALID leaves a part out.
void DrawRoundBox(HDC dc, const RECT& rect, double radius, COLORREF fill, COLORREF border = CLR_INVALID);
/// A rounded box shaded from top to bottom.
void FillGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom, double radius = 0);
inline constexpr UINT ETO_OPAQUE = 2;
/// Fills the rectangle with the background colour; draws no text.
bool ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* = nullptr, int = 0,
                const int* = nullptr);

// Text, in UTF-8. A negative length runs to the terminating zero.

inline constexpr UINT DT_LEFT = 0, DT_TOP = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8,
                      DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_CALCRECT = 0x400,
                      DT_NOPREFIX = 0x800;
/// Condenses a line that is too wide for the rectangle, and ends it in an ellipsis if it must.
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;

bool TextOut(HDC dc, int x, int y, const char* text, int length);
bool TextOut(HDC dc, int x, int y, TextArg text);
/// Lines end at '\r' and never wrap. Answers the height of one line. DT_CALCRECT sets the rectangle
/// to (0, 0, widest line, that height).
int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format);
int DrawText(HDC dc, TextArg text, RECT rect, UINT format);
/// The size of one line; the height is the font's even when the text is empty.
SIZE MeasureText(HDC dc, TextArg text);
SIZE MeasureText(HFONT font, TextArg text);

// Bitmaps. The store is red, green, blue, alpha bytes (not premultiplied) with the picture's bottom
// row first, and the source y of every blit counts rows of the store.

struct BITMAP {
  LONG bmType, bmWidth, bmHeight, bmWidthBytes;
  WORD bmPlanes, bmBitsPixel;
  void* bmBits;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth, biHeight;  ///< A negative height: the rows run top-down.
  WORD biPlanes, biBitCount;
  DWORD biCompression, biSizeImage;
  LONG biXPelsPerMeter, biYPelsPerMeter;
  DWORD biClrUsed, biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct BLENDFUNCTION {
  BYTE BlendOp = 0, BlendFlags = 0, SourceConstantAlpha = 255, AlphaFormat = 1;
};

inline constexpr DWORD SRCCOPY = 0xCC0020;
/// Bit counts that DrawDibDraw shows without converting: red-green-blue and blue-green-red-unused.
inline constexpr WORD kDibRgb24 = 25, kDibBgrx32 = 33;

/// `rows` (may be null) have 1, 24 (blue first) or 32 (red first) bits a pixel, padded to 4 bytes.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* rows);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
void ConvertToBitmapPixels(HBITMAP bitmap, const void* rows, const RGBQUAD* colorTable);
/// Attaches a copy of the picture at twice the size (null: a transparent one) for displays of scale
/// 2. A memory context then draws into that one.
bool SetBitmapHiResBits(HBITMAP bitmap, const void* pixels);
bool BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD operation = SRCCOPY);
bool AlphaBlend(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, BLENDFUNCTION blend = {});
/// A context for DrawDibDraw, which keeps the bitmap that it converts rows into between calls of one size.
HANDLE DrawDibOpen();
/// Answers 1; null does nothing.
int DrawDibClose(HANDLE drawDib);
/// Draws rows from memory, scaled without smoothing. A colour table follows `header` when needed. False for a handle
/// that is not one of DrawDibOpen's.
bool DrawDibDraw(HANDLE drawDib, HDC dc, int x, int y, int width, int height, const BITMAPINFOHEADER* header,
                 const void* rows, int sourceX, int sourceY, int sourceWidth, int sourceHeight);
