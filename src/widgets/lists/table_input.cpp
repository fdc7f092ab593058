// How a table takes the mouse and the keyboard.
#include <algorithm>

#include "widgets/cursors.h"
#include "widgets/lists/table_widget.h"
#include "widgets/toolkit_host.h"

// Takes x in widget coordinates: with scroll.x at -50, a column at 100 that is 80 wide covers 50
// to 129. Space to the right of the last column gives -1, although CellRect stretches that column
// over it.
int TableWidgetBase::ColumnAt(int x) const {
  for (int i = 0; i < int(columns.size()); ++i)
    if (const int inside = x - scroll.x - columns[i].x; inside >= 0 && inside < columns[i].width) return i;
  return -1;
}

// With a header of 20, 20-pixel rows and scroll.y at -30, y 35 is row 45 / 20 = 2. The division
// rounds towards zero, so a point in the header could come out as row 0; the test against
// HeaderHeight rules that out.
int TableWidgetBase::RowAt(IPoint pos) const {
  const int row = (pos.y - HeaderHeight() - scroll.y) / Unit();
  return pos.x < BarRect().left && pos.y > HeaderHeight() && IsValid(row) ? row : -1;
}

// A partly visible row counts: 100 visible pixels at scroll.y -30 with 20-pixel rows give row 6.
// An empty table gives -1, which ends the painting loop before it starts.
int TableWidgetBase::LastVisibleRow() const { return std::min((VisibleSize() - scroll.y) / Unit(), RowCount() - 1); }

// Looks at the left edges from the second column on, so the last column's right side cannot be
// dragged. The catch reaches two scaled pixels to either side.
int TableWidgetBase::BorderAt(int x) const {
  for (int i = 1; i < int(columns.size()); ++i)
    if (std::abs(columns[i].x + scroll.x - x) <= Scaled(2)) return i - 1;
  return -1;
}

void TableWidgetBase::ClampScroll() {
  const int contentRight = columns.empty() ? 0 : columns.back().x + columns.back().width;
  // The furthest scroll puts the content's right end at the scroll bar: content ending at 420 with
  // the bar at 300 allows -120. Narrower content allows only 0.
  scroll = {std::clamp(scroll.x, std::min(0, BarRect().left - contentRight), 0),
            std::clamp(scroll.y, -MaxScrollPos(), 0)};
  Invalidate();
}

void TableWidgetBase::ScrollToRow(int row) {
  // Scrolls no further than needed. With 20-pixel rows and 100 visible, row 7 moves position 0 to
  // 160 - 100 = 60. The outer min comes last, so the row's top wins in a view lower than one row.
  if (IsValid(row)) ScrollTo(std::min(std::max(ScrollPos(), (row + 1) * Unit() - VisibleSize()), row * Unit()));
}

void TableWidgetBase::SetHotRow(int row) {
  if (row != std::exchange(hotRow_, row)) Invalidate();
}

void TableWidgetBase::SelectRange(int from, int to) {
  ClearSelection();
  for (int row = std::min(from, to); row <= std::max(from, to); ++row) SetSelected(row, true);
  Invalidate();
}

// A row that is already selected leaves the selection alone, so the action can apply to all the
// selected rows.
void TableWidgetBase::SelectForAction(int row) {
  if (row >= 0 && selectionMode != SelectionMode::None && !IsSelected(row)) SelectRange(row, row);
}

// The caret follows every click that counts. Shift selects from the anchor and leaves the anchor
// in place, so a further Shift click spans from the same row. Control toggles one row and makes it
// the anchor. Shift wins over Control.
void TableWidgetBase::ClickRow(int row, const MouseEvent& event) {
  if (row < 0 || selectionMode == SelectionMode::None) return;
  const bool multiple = selectionMode == SelectionMode::Multiple;
  caretRow = row;
  if (multiple && event.Shift() && IsValid(anchorRow)) return SelectRange(anchorRow, row);
  anchorRow = row;
  if (!multiple || !event.Control()) return SelectRange(row, row);
  SetSelected(row, !IsSelected(row));
  Invalidate();
}

LRESULT TableWidgetBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HandleScrollMessage(message, wParam, lParam)) return 0;
  const bool traced =
      (message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP) || (message == WM_KEYDOWN && wParam == VK_ESCAPE);
  // The drag state goes out as its number, so renumbering DragState changes what the trace
  // receives.
  if (const auto& trace = TheToolkitHost().traceMouse; trace && traced) trace(message, window, int(drag_));
  return Widget::WindowProc(message, wParam, lParam);
}

CursorShape TableWidgetBase::CursorAt() {
  const IPoint pos = PointerPos();
  // Borders respond at any height, not just in the header, as they do in MousePressEvent.
  return Contains(pos) && BorderAt(pos.x) >= 0 ? CursorShape::SizeWE : CursorShape::Default;
}

// The order of the tests matters: a border comes before the cells and the header, so a press near
// it resizes and neither selects nor sorts. A press during a drag only takes the focus.
void TableWidgetBase::MousePressEvent(MouseEvent& event) {
  SetFocus();
  if (drag_ != DragState::None || event.Right()) return;
  pressPos_ = event.pos;
  if (event.Middle()) {
    savedScroll_ = scroll;
    drag_ = DragState::Panning;
    GrabMouse(CursorShape::Move);
  } else if (resizeColumn_ = BorderAt(event.pos.x); resizeColumn_ >= 0) {
    savedWidth_ = columns[resizeColumn_].width;
    drag_ = DragState::Resizing;
    GrabMouse(CursorShape::SizeWE);
  } else if (event.pos.y >= HeaderHeight()) {
    ClickRow(RowAt(event.pos), event);
  } else if (const int column = ColumnAt(event.pos.x); column >= 0 && columns[column].sortable) {
    Sort(column);
  }
}

void TableWidgetBase::MouseMoveEvent(MouseEvent& event) {
  const IPoint travel = event.pos - pressPos_;
  if (drag_ == DragState::Resizing) {
    // Always computed from the width at the press, so running into the minimum loses nothing: from
    // 100 with a minimum of 60, a travel of -70 gives 60, and coming back to -20 gives 80.
    columns[resizeColumn_].width = std::max(columns[resizeColumn_].minWidth, savedWidth_ + travel.x);
    PlaceColumns();
    Invalidate();
  } else if (drag_ == DragState::Panning) {
    scroll = savedScroll_ + travel;
    ClampScroll();
    pressPos_ = pressPos_ + WrapCursorAtScreenEdge(window, event.pos);
  } else {
    SetHotRow(RowAt(event.pos));
  }
}

// Only the button that began a drag ends it. A right click selects its row before the signal, so
// listeners find it selected.
void TableWidgetBase::MouseReleaseEvent(MouseEvent& event) {
  if ((event.Left() && drag_ == DragState::Resizing) || (event.Middle() && drag_ == DragState::Panning)) {
    drag_ = DragState::None;
    ReleaseMouse();
  } else if (event.Right() && drag_ == DragState::None) {
    SelectForAction(RowAt(event.pos));
    Emit(&RightClicked, ColumnAt(event.pos.x), RowAt(event.pos));
  }
}

void TableWidgetBase::MouseDoubleClickEvent(MouseEvent& event) {
  if (!event.Left()) return;
  SelectForAction(RowAt(event.pos));
  Emit(&DoubleClicked, ColumnAt(event.pos.x), RowAt(event.pos));
}

void TableWidgetBase::MouseWheelEvent(WheelEvent& event) {
  event.accepted = MaxScrollPos() > 0;
  ScrollTo(ScrollPos() - wheel_.Add(event.delta) * Unit());
}

// Losing the focus cancels a drag and puts back the width or scroll from before it. The columns
// are placed again because their positions follow from the widths.
void TableWidgetBase::FocusOutEvent() {
  if (drag_ == DragState::Resizing) columns[resizeColumn_].width = savedWidth_;
  if (drag_ == DragState::Panning) scroll = savedScroll_;
  if (std::exchange(drag_, DragState::None) != DragState::None) ReleaseMouse();
  PlaceColumns();
  Invalidate();
}

void TableWidgetBase::MoveCaret(const KeyEvent& event) {
  // The keys move an existing selection only: until a row has been clicked or the caret's row is
  // otherwise selected, nothing happens.
  if (selectionMode == SelectionMode::None || !IsValid(caretRow) || !IsSelected(caretRow)) return;
  const bool up = event.key == VK_UP || event.key == VK_PRIOR || event.key == VK_HOME;
  const int distance = event.key == VK_UP || event.key == VK_DOWN    ? 1
                       : event.key == VK_HOME || event.key == VK_END ? RowCount()
                                                                     : VisibleSize() / Unit();
  // Home and End step by the full row count and rely on the clamp: End from row 3 of 10 aims at 13
  // and lands on 9.
  const int row = std::clamp(caretRow + (up ? -distance : distance), 0, RowCount() - 1);
  if (row == std::exchange(caretRow, row)) return;
  // Without Shift the anchor joins the caret and the range is one row. With Shift it stays, so
  // moving from row 2 to 5 selects 2 to 5.
  if (selectionMode != SelectionMode::Multiple || !event.Shift() || !IsValid(anchorRow)) anchorRow = row;
  SelectRange(anchorRow, row);
  ScrollToRow(row);
}

void TableWidgetBase::KeyPressEvent(KeyEvent& event) {
  event.accepted = true;
  // VK_PRIOR, VK_NEXT, VK_END and VK_HOME have consecutive codes. These keys stay accepted even
  // when the caret cannot move.
  if ((event.key >= VK_PRIOR && event.key <= VK_HOME) || event.key == VK_UP || event.key == VK_DOWN)
    return MoveCaret(event);
  if (event.key == VK_BACK || event.key == VK_DELETE) return void(Emit(&RequestDeletion));
  // Escape is taken only during a drag that holds the mouse. Otherwise it stays unaccepted, as do
  // the remaining keys.
  event.accepted = event.key == VK_ESCAPE && drag_ != DragState::None && HasCapture();
  if (event.accepted) ReleaseMouse();
}
