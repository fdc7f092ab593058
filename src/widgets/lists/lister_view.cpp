// How a list paints and takes the mouse and the keyboard.
#include <algorithm>

#include "widgets/cursors.h"
#include "widgets/lists/lister.h"
#include "widgets/paint/painter.h"

namespace {

constexpr int kTextIndent = 6;
constexpr int kReorderStepMs = 200;
// The scroll bar keeps its width at every scale.
constexpr int kBarWidth = 8;
// Rows keep their line breaks and wrap rather than end in an ellipsis.
constexpr UINT kItemTextFormat = DT_VCENTER | DT_NOPREFIX;

}  // namespace

Color Lister::GetBackgroundColor() const {
  return ThemeColor(IsEnabled() ? UiColor::ListboxBackground : UiColor::UIBackground);
}

// A framed bar keeps its left edge but gives up one pixel at the top, right and bottom, where the
// frame runs. In a client 200 wide it spans 192 to 200, or 192 to 199 when framed.
MvRect Lister::BarRect() const {
  const MvRect client = ClientRect();
  const MvRect bar{client.right - kBarWidth, client.top, client.right, client.bottom};
  return framed ? MvRect{bar.left, bar.top + 1, bar.right - 1, bar.bottom - 1} : bar;
}

Color Lister::BarColor(bool hovered) const {
  return ThemeColor(hovered ? UiColor::ScrollerBKG : UiColor::ListboxBackground);
}

// The first match wins: the item's own background, then the selection, then the hover. A selected
// row therefore looks the same under the pointer, and with noSelection a selected row is painted
// like any other.
Color Lister::ItemBackground(int row) const {
  if (items[row].background.IsSet()) return items[row].background;
  if (items[row].selected && !noSelection) return SelectionColor(GetBackgroundColor(), HasFocus());
  return Lighten(GetBackgroundColor(), row == hoverRow ? 10 : 0);
}

Color Lister::ItemTextColor(int row) const {
  if (items[row].textColor.IsSet()) return items[row].textColor;
  return ThemeColor(row == current ? UiColor::ListboxText : UiColor::UIText);
}

// Besides returning the ink this sets the painter's font for the row, so it has to run before the
// row's text is measured or drawn. The ink of a disabled item is mixed half and half with the
// background of that same row.
Color Lister::PrepareItemText(Painter& painter, int row) const {
  const Item& item = items[row];
  painter.SetFont(Font().OverriddenBy({item.fontFace, item.fontSize, item.fontWeight}));
  return ItemTextColor(row).Mixed(ItemBackground(row), item.enabled ? 0 : 0.5f);
}

// The fill covers the whole rect and only the text moves with offset.x, which panning keeps at
// zero or below.
void Lister::PaintItem(Painter& painter, int row, const MvRect& rect) {
  painter.Fill(rect, ItemBackground(row));
  painter.Text({rect.left + offset.x + kTextIndent, rect.top, rect.right, rect.bottom}, items[row].text,
               PrepareItemText(painter, row), kItemTextFormat);
}

void Lister::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  // Scrolling and paging may leave room under the last row, dragging even more; an offset beyond every row is stale,
  // as after the list was emptied and filled with fewer rows.
  if (offset.y < 0 || offset.y > LastRowTop()) ClampOffset();
  // The offset must be in range by now, because the first row is computed from it: with 20-pixel
  // rows, 50 starts at row 2, drawn from -10, while -40 would index row -2.
  painter.Fill(client, GetBackgroundColor());
  // The rows run under the scroll bar, which is painted over them.
  for (int row = offset.y / Unit(); row < Count() && row * Unit() - offset.y < client.bottom; ++row)
    PaintItem(painter, row,
              {client.left + 1, row * Unit() - offset.y, client.right - 1, (row + 1) * Unit() - offset.y});
  if (items.empty()) painter.Text(client, emptyText, UiColor::UIDisabledText, DT_CENTER | DT_VCENTER);
  if (framed) painter.Frame(client, Lighten(GetBackgroundColor(), 25));
  Paint(painter);
}

void Lister::ResizeEvent(SizeEvent&) {
  const int visible = VisibleSize();
  // Counts whole rows only. Past this line the content is taller than the view, so the limit below
  // is above zero.
  if (visible / Unit() >= Count()) return;  // all rows fit: the offset stays
  // A taller view pulls the rows down rather than leave a gap: 10 rows of 20 pixels at offset 100
  // go to 50 when the view grows to 150.
  offset.y = std::min(offset.y, Count() * Unit() - visible);
  // A shorter view must not cut off the current row: with row 4 current, offset 0 and 60 pixels
  // left, the offset becomes 100 - 60 = 40. A current row above the view stays where it is.
  if (IsValid(current)) offset.y += std::max(0, (current + 1) * Unit() - offset.y - visible);
}

WidgetToolTip Lister::GetToolTip(IPoint pos) {
  const int row = RowAt(pos.y);
  // Listeners may fill in the tooltip now, or change the items, which is why the row is checked
  // again before it is read.
  if (row >= 0) Emit(&UpdateTooltip, row);
  return IsValid(row) && !items[row].tooltip.empty() ? WidgetToolTip{items[row].tooltip} : toolTip;
}

void Lister::SetHoverRow(int row) {
  if (row != std::exchange(hoverRow, row)) Invalidate();
}

// Only an idle list takes a press, so a second button cannot disturb a drag. The right button
// reports its row even when that is -1, the middle one starts panning, and the left one acts at
// once or leaves the click to MouseReleaseEvent.
void Lister::MousePressEvent(MouseEvent& event) {
  if (mouseMode_ != MouseMode::Idle) return;
  event.accepted = true;
  const WidgetPtr alive(this);
  SetFocus();
  // Taking the focus can run handlers that destroy the list, so no member may be touched before
  // this test.
  if (!alive) return;
  const int row = RowAt(event.pos.y);
  SetHoverRow(row);
  if (event.Right()) {
    Emit(&RightClicked, row);
  } else if (event.Middle()) {
    GrabMouse(CursorShape::Move);
    mouseMode_ = MouseMode::Panning;
    // MouseMoveEvent works out the offset from this point and the saved offset, not from the
    // previous move.
    pressPoint_ = event.pos;
    savedOffset_ = offset;
  } else if (row >= 0 || !keepCurrentRow) {
    CaptureMouse();
    // A reorderable list has to select on the press, since DragSelection moves the current row. In
    // other cases selectOnPress decides.
    if (selectOnPress || reorderTimer_) ItemClicked(row, event);
  }
}

void Lister::MouseMoveEvent(MouseEvent& event) {
  event.accepted = mouseMode_ != MouseMode::Idle;
  if (mouseMode_ == MouseMode::Idle) return SetHoverRow(RowAt(event.pos.y));
  if (mouseMode_ == MouseMode::Selecting) return DragSelection(event.pos.y);
  // The rows follow the pointer, as far as leaving only the last one at the top.
  const IPoint travel = event.pos - pressPoint_;
  // Dragging down by 30 turns an offset.y of 100 into 70, while offset.x is added to the text
  // position and so takes the travel with its own sign.
  offset = {std::min(0, savedOffset_.x + travel.x), std::clamp(savedOffset_.y - travel.y, 0, LastRowTop())};
  // Shifting the press point by the cursor's jump keeps the travel continuous when the pointer
  // wraps to the other side of the screen.
  pressPoint_ = pressPoint_ + WrapCursorAtScreenEdge(window, event.pos);
  Invalidate();
}

// Without a reorder timer the selection follows the pointer. With one, the current row itself
// moves, and beyond the view's edges the timer takes over the stepping.
void Lister::DragSelection(int y) {
  if (!IsValid(current)) return;
  // With offset.y 40, y 25 and 20-pixel rows this is 65 / 20 = 3. The valid current row ensures
  // that there is at least one row to clamp to.
  const int target = std::clamp((offset.y + y) / Unit(), 0, Count() - 1);
  if (target == current) return;
  if (!reorderTimer_) return SelectAndNotify(target);
  if (y < 0 || y >= VisibleSize()) return reorderTimer_->Start(kReorderStepMs);
  reorderTimer_->Stop();
  // Has to be read before MoveCurrentTo selects the target row.
  const int from = current;
  MoveCurrentTo(target);
  Emit(&Swapped, from, target);
}

// The items are swapped before the selection, so that the selection lands on the dragged item at
// its new row. The hover goes along with it.
void Lister::MoveCurrentTo(int row) {
  SwapItems(current, row);
  SelectSingle(hoverRow = row);
  EnsureVisible(row);
  Invalidate();
}

// Asks for the pointer's position itself, because a pointer held still outside the view sends no
// moves. Each tick goes one row up or down. With the pointer back inside, or at either end of the
// list, nothing is swapped.
void Lister::OnReorderTimer() {
  const int y = PointerPos().y, from = current, to = from + (y < 0 ? -1 : y >= VisibleSize() ? 1 : 0);
  if (to != from && IsValid(from) && IsValid(to)) {
    MoveCurrentTo(to);
    Emit(&Swapped, std::min(from, to), std::max(from, to));
  }
  Invalidate();
}

void Lister::MouseReleaseEvent(MouseEvent& event) {
  event.accepted = true;
  if (reorderTimer_) reorderTimer_->Stop();
  // A middle release that ends no panning must not reset the mode of a drag made with another
  // button.
  if (event.Middle() && mouseMode_ != MouseMode::Panning) return;
  if (event.Right()) {
    if (std::exchange(mouseMode_, MouseMode::Idle) != MouseMode::Idle) Invalidate();
    return ReleaseMouse();
  }
  const int row = RowAt(event.pos.y);
  // Must be worked out before ReleaseMouse, after which HasCapture no longer holds. Press and
  // release have to be on the same row, so sliding to another row cancels the click. Lists that
  // already acted on the press are left out.
  const bool click = event.Left() && HasCapture() && mouseMode_ == MouseMode::Idle && !selectOnPress &&
                     !reorderTimer_ && row == RowAt(event.pressPos.y);
  const WidgetPtr alive(this);
  ReleaseMouse();
  if (click) ItemClicked(row, event);
  // ItemClicked may have destroyed the list. The mode is reset last, so that whatever the click
  // set does not outlast the button.
  if (alive) mouseMode_ = MouseMode::Idle;
}

void Lister::MouseDoubleClickEvent(MouseEvent& event) {
  // Without listeners the parent gets a command wherever the click fell, but listeners hear only
  // of clicks on a row.
  if (noSelection || mouseMode_ != MouseMode::Idle || !event.Left()) return;
  event.accepted = true;
  if (!HasListeners(&DoubleClicked)) return SendCommand(kDoubleClicked);
  if (const int row = RowAt(event.pos.y); row >= 0) Emit(&DoubleClicked, row);
}

void Lister::MouseWheelEvent(WheelEvent& event) {
  event.accepted = MaxScrollPos() > 0;
  ScrollByWheel(event.delta);
}

void Lister::ScrollByWheel(int delta) {
  static WheelSteps wheel;
  // While panning, the offset is computed from the saved one, so the next move would undo a wheel
  // step.
  if (mouseMode_ != MouseMode::Idle) return;
  ScrollTo(offset.y - wheel.Add(delta) * Unit());
  // The rows have moved under a pointer that stayed still, so the hovered row is looked up again.
  hoverRow = RowAt(PointerPos().y);
}

// Returns whether the key was used. While several rows or none are selected in a multi-selection
// list, the arrow keys only bring the current row into view.
bool Lister::MoveByKey(int key) {
  const bool single = !multiSelection || SelectedRows().size() == 1;
  // The last page starts where it is still full: 10 rows at 4 per page give row 6, and a list
  // shorter than a page gives 0.
  const int rowsPerPage = VisibleSize() / Unit(), lastPageTop = std::max(0, Count() - rowsPerPage);
  // A list without selection marks the row now at the top.
  const auto markTop = [&](int row) {
    if (single && noSelection) SelectSingle(row);
  };
  switch (key) {
    case VK_ESCAPE:
      // With nothing to deselect, Escape is reported as unused and stays available to others.
      if (!multiSelection || SelectedRows().empty()) return false;
      SelectAndNotify(-1);
      return true;
    case VK_PRIOR:
      offset.y = std::max(0, offset.y - rowsPerPage * Unit());
      markTop(offset.y / Unit());
      return true;
    case VK_NEXT:
      offset.y = std::min(lastPageTop * Unit(), offset.y + rowsPerPage * Unit());
      markTop(offset.y / Unit());
      return true;
    case VK_END:
      offset = {0, lastPageTop * Unit()};
      markTop(lastPageTop);
      return true;
    case VK_HOME:
      offset = {0, 0};
      markTop(0);
      return true;
    case VK_UP:
      if (single && IsValid(current)) SelectAndNotify(std::max(0, current - 1));
      EnsureVisible(current);
      return true;
    case VK_DOWN:
      // Without a current row the selection starts at row 0. At the last row it stays there.
      if (single && Count() > 0) SelectAndNotify(IsValid(current) ? std::min(current + 1, Count() - 1) : 0);
      EnsureVisible(current);
      return true;
    default: return false;
  }
}

void Lister::KeyPressEvent(KeyEvent& event) {
  if (mouseMode_ != MouseMode::Idle) return;
  if (event.key == VK_BACK || event.key == VK_DELETE) {
    event.accepted = true;
    // The command goes out only when Emit returns false. With noSelection the key is still
    // accepted but does nothing.
    if (!noSelection && !Emit(&RequestDeletion, CurrentEntry())) SendCommand(kDeletionRequested);
    return;
  }
  const WidgetPtr alive(this);
  event.accepted = MoveByKey(event.key);
  if (alive) Invalidate();
}
