// The application's cursors, and wrapping the pointer round the display during a drag.
#pragma once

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

/// The application's cursor of that id, else the system's.
HCURSOR LoadAppCursor(int id);
/// Makes every cursor of the application, and the wait cursor, once at start-up: LoadAppCursor then only hands them
/// out.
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
