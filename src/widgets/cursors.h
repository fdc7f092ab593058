// The application's cursors, and wrapping the pointer round the display during a drag.
#pragma once

#include <cstdint>
#include <vector>

#include "widgets/widget.h"

/// The ids of LoadAppCursor beside the standard IDC_ ones.
enum AppCursor {
  kCursorMove = 100,
  kCursorRotate = 101,
  kCursorScale = 102,
  kCursorZoom = 103,
  kCursorWand = 104,
  kCursorSplitCross = 105,
  kCursorAddPoint = 107,
  kCursorItemDrag = 109,
  kCursorPaneDrag = 110,
};

/// A cursor of the application and its alternate look (none so far).
struct AppCursorRow {
  int64_t id;
  HCURSOR cursor;
  HCURSOR alternate = nullptr;
};
/// The application's cursors, in the order they were added; for an id the first row counts.
std::vector<AppCursorRow>& AppCursorTable();

/// The table's cursor of that id, or its alternate when `alternate` is non-zero; else the system's cursor of the id,
/// whatever the flag. The table is made at the first request when start-up has not made it yet.
HCURSOR LoadAppCursor(int64_t id, int alternate = 0);
/// Makes every cursor of the application, with the desktop's arrow and wait cursors, once at start-up, and enters
/// them in the table.
void CreateAppCursors();

/// When the preference allows and `client` is near an edge of its display, moves the pointer to the opposite edge.
/// Returns the jump.
IPoint WrapCursorAtScreenEdge(HWND window, IPoint client);
/// The same for a mouse message's point; adds the jump to the drag's anchor. True when the pointer jumped.
bool WrapCursorForDrag(HWND window, LPARAM point, int* anchorX, int* anchorY);
/// The size of the display on which the pointer was last tested for wrapping.
IPoint WrapDisplaySize();

IPoint PointerScreenPos();
/// The point of a mouse message.
inline IPoint MessagePoint(LPARAM point) { return {int16_t(point & 0xFFFF), int16_t(point >> 16 & 0xFFFF)}; }
MvRect DisplayRectAt(IPoint screen);
/// The display less its task bars.
MvRect WorkAreaAt(IPoint screen);
