/*
 * Draws the application's cursors from vector paths, finds them by id or shape, and carries the
 * pointer round the display during a drag. Lookups run from CursorForShape to LoadAppCursor, which
 * fills the shared table on first use and falls back to LoadCursor for an id without a row.
 * Wrapping runs from WrapCursorForDrag to WrapCursorAtScreenEdge, which also leaves the tested
 * display's size for WrapDisplaySize.
 */
#include "widgets/cursors.h"

#include "core/platform/application.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"

namespace {

constexpr int kWrapMargin = 24;

// Written only while the wrapcursor preference is on, and zero until the first test.
IPoint wrapDisplaySize;

/// Path data on a 24 x 24 grid. The arrow and the wait cursor are the desktop's.
struct CursorDrawing {
  int id;
  // On the same grid as the paths: the item drag's {3, 3} is the tip of its arrow.
  IPoint hotSpot;
  const char* strokes;
  const char* fills = "";
};

constexpr CursorDrawing kCursors[] = {
    {kCursorMove, {12, 12}, "M12 4V20 M4 12H20", "M12 1 16 6H8Z M12 23 16 18H8Z M1 12 6 8V16Z M23 12 18 8V16Z"},
    {kCursorRotate, {12, 12}, "M20 13A8 8 0 1 1 17 6", "M21 2V10H13Z O12 12 1.5"},
    {kCursorScale, {20, 4}, "M3 11H13V21H3Z M13 11 18 6", "M21 3V10L14 3Z"},
    {kCursorZoom, {10, 10}, "O10 10 7 M15 15 22 22 M7 10H13 M10 7V13"},
    {kCursorWand, {16, 8}, "M3 21 13 11 M16 2V4 M20 8H22 M16 12V14 M10 8H12 M19 5 20.5 3.5", "O16 8 1.5"},
    {kCursorSplitCross, {12, 12}, "M10 2V8 M14 2V8 M10 16V22 M14 16V22 M2 10H8 M2 14H8 M16 10H22 M16 14H22"},
    {kCursorAddPoint, {12, 12}, "M2 21C5 10 17 15 22 5 M18 15V23 M14 19H22", "O12 12.5 2"},
    {kCursorItemDrag, {3, 3}, "M9 17H22V22H9Z", "M3 3V16L7 12.5H13Z"},
    {kCursorPaneDrag, {21, 3}, "M7 7V3H21V15H17 M3 8H17V21H3Z M10 8V21 M3 14.5H17"},
    {IDC_CROSS, {12, 12}, "M12 2V22 M2 12H22"},
    {IDC_SIZENS, {12, 12}, "M12 5V19", "M12 1 16 6H8Z M12 23 16 18H8Z"},
    {IDC_SIZEWE, {12, 12}, "M5 12H19", "M1 12 6 8V16Z M23 12 18 8V16Z"},
    {IDC_UPARROW, {12, 12}, "M12 6V22", "M12 1 17 7H7Z"},
    {IDC_SIZENWSE, {12, 12}, "M7 7 17 17", "M3 3H10L3 10Z M21 21H14L21 14Z"},
    {IDC_SIZENESW, {12, 12}, "M17 7 7 17", "M21 3V10L14 3Z M3 21V14L10 21Z"},
};

MvRect QueryRect(void (*query)(POINT, RECT*), IPoint screen) {
  // Zeroed first, so a query that writes nothing yields an empty rectangle.
  RECT rect{};
  query({screen.x, screen.y}, &rect);
  return ToMvRect(rect);
}

}  // namespace

std::vector<AppCursorRow>& AppCursorTable() {
  static std::vector<AppCursorRow> table;
  return table;
}

void CreateAppCursors() {
  std::vector<AppCursorRow>& table = AppCursorTable();
  // Only an empty table is filled, which makes repeated calls harmless; rows entered before the
  // first call would keep these out.
  if (!table.empty()) return;
  // The order of the table; the desktop's arrow and wait cursors are in it too.
  constexpr int kIds[] = {IDC_ARROW,     IDC_WAIT,        kCursorSplitCross, IDC_SIZEALL, kCursorMove,
                          kCursorRotate, kCursorScale,    IDC_CROSS,         kCursorWand, kCursorAddPoint,
                          kCursorZoom,   IDC_SIZENS,      IDC_SIZEWE,        IDC_UPARROW, IDC_SIZENWSE,
                          IDC_SIZENESW,  kCursorPaneDrag, kCursorItemDrag};
  // One handle per drawing, so that IDC_SIZEALL and kCursorMove share a single cursor instead of
  // drawing it twice.
  HCURSOR made[std::size(kCursors)] = {};
  const auto make = [&](int id) {
    // The four-way arrow is the move cursor.
    if (id == IDC_SIZEALL) id = kCursorMove;
    for (size_t i = 0; i < std::size(kCursors); ++i) {
      const CursorDrawing& drawing = kCursors[i];
      if (drawing.id != id) continue;
      if (!made[i]) made[i] = CreatePathCursor(drawing.strokes, drawing.fills, drawing.hotSpot.x, drawing.hotSpot.y);
      return made[i];
    }
    // Ids without a drawing end here, which among kIds are the arrow and the wait cursor.
    return LoadCursor(nullptr, id);
  };
  for (const int id : kIds) table.push_back({id, make(id)});
}

HCURSOR LoadAppCursor(int64_t id, int alternate) {
  if (AppCursorTable().empty()) CreateAppCursors();
  for (const AppCursorRow& row : AppCursorTable())
    if (row.id == id) return alternate ? row.alternate : row.cursor;
  return LoadCursor(nullptr, int(id));
}

HCURSOR Widget::CursorForShape(CursorShape shape) {
  // Must follow the order of CursorShape from Arrow on, as the shape's offset from Arrow is the
  // index.
  static constexpr int kIds[] = {IDC_ARROW,    kCursorMove,     IDC_SIZEWE,     IDC_SIZENS,        IDC_SIZENWSE,
                                 IDC_SIZENESW, IDC_IBEAM,       IDC_UPARROW,    kCursorSplitCross, kCursorZoom,
                                 IDC_CROSS,    kCursorItemDrag, kCursorPaneDrag};
  // A shape before Arrow gives a negative difference, which turns into a huge size_t and so fails
  // the range test below, giving null.
  const size_t index = int(shape) - int(CursorShape::Arrow);
  return index < std::size(kIds) ? LoadAppCursor(kIds[index]) : nullptr;
}

IPoint WrapCursorAtScreenEdge(HWND window, IPoint client) {
  if (!PrefBool(Pref::wrapcursor)) return {};
  POINT screen{client.x, client.y};
  ClientToScreen(window, &screen);
  const MvRect display = DisplayRectAt({screen.x, screen.y});
  wrapDisplaySize = {display.Width(), display.Height()};
  const auto wrap = [](int at, int low, int high) {
    // Twice the margin is taken off so that the pointer lands outside the opposite margin and
    // doesn't jump straight back. On a display from 0 to 1920 the span is 1872: 10 goes to 1882,
    // still below 1896, and 1900 goes to 28.
    const int span = high - low - 2 * kWrapMargin;
    return at < low + kWrapMargin ? span : at > high - kWrapMargin ? -span : 0;
  };
  const IPoint jump{wrap(screen.x, display.left, display.right), wrap(screen.y, display.top, display.bottom)};
  if (jump != IPoint{}) SetCursorPos(screen.x + jump.x, screen.y + jump.y);
  return jump;
}

bool WrapCursorForDrag(HWND window, LPARAM point, int* anchorX, int* anchorY) {
  const IPoint jump = WrapCursorAtScreenEdge(window, MessagePoint(point));
  // Moving the anchor along keeps the dragged distance: pointer 1900 and anchor 1800 become 28 and
  // -72, still 100 apart. A null anchor leaves that axis out.
  if (anchorX) *anchorX += jump.x;
  if (anchorY) *anchorY += jump.y;
  return jump != IPoint{};
}

IPoint WrapDisplaySize() { return wrapDisplaySize; }

IPoint PointerScreenPos() {
  POINT point{};
  GetCursorPos(&point);
  return {point.x, point.y};
}

MvRect DisplayRectAt(IPoint screen) { return QueryRect(GetDisplayRectAtPoint, screen); }
MvRect WorkAreaAt(IPoint screen) { return QueryRect(GetWorkAreaAtPoint, screen); }
