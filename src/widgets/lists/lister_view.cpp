// How a list paints and takes the mouse and the keyboard.
#include <algorithm>

#include "widgets/cursors.h"
#include "widgets/lists/lister.h"
#include "widgets/paint/painter.h"

namespace {

constexpr int kTextIndent = 6;
constexpr int kReorderStepMs = 200;

}  // namespace

Color Lister::GetBackgroundColor() const {
  return ThemeColor(IsEnabled() ? UiColor::ListboxBackground : UiColor::UIBackground);
}

MvRect Lister::BarRect() const {
  const MvRect bar = RScroll::BarRect();
  return framed ? MvRect{bar.left, bar.top + 1, bar.right - 1, bar.bottom - 1} : bar;
}

Color Lister::BarColor(bool hovered) const { return hovered ? ThemeColor(UiColor::ScrollerBKG) : GetBackgroundColor(); }

Color Lister::ItemBackground(int row) const {
  if (items[row].background.IsSet()) return items[row].background;
  if (items[row].selected && !noSelection) return SelectionColor(GetBackgroundColor(), HasFocus());
  return Lighten(GetBackgroundColor(), row == hoverRow ? 10 : 0);
}

Color Lister::ItemTextColor(int row) const {
  if (items[row].textColor.IsSet()) return items[row].textColor;
  return ThemeColor(row == current ? UiColor::ListboxText : UiColor::UIText);
}

Color Lister::PrepareItemText(Painter& painter, int row) const {
  const Item& item = items[row];
  painter.SetFont(Font().OverriddenBy({item.fontFace, item.fontSize, item.fontWeight}));
  return ItemTextColor(row).Mixed(ItemBackground(row), items[row].enabled && IsEnabled() ? 0 : 0.5f);
}

void Lister::PaintItem(Painter& painter, int row, const MvRect& rect) {
  painter.Fill(rect, ItemBackground(row));
  painter.Text({rect.left + offset.x + kTextIndent, rect.top, rect.right, rect.bottom}, items[row].text,
               PrepareItemText(painter, row));
}

void Lister::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  const int right = MaxScrollPos() > 0 ? BarRect().left : client.right - 1;
  if (mouseMode_ != MouseMode::Panning) ClampOffset();
  painter.Fill(client, GetBackgroundColor());
  for (int row = offset.y / Unit(); row < Count() && row * Unit() - offset.y < client.bottom; ++row)
    PaintItem(painter, row, MvRect::FromSize(1, row * Unit() - offset.y, right - 1, Unit()));
  if (items.empty()) painter.Text(client, emptyText, UiColor::UIDisabledText, kTextWrapped | DT_CENTER | DT_VCENTER);
  if (framed) painter.Frame(client, Lighten(GetBackgroundColor(), 25));
  Paint(painter);
}

void Lister::ResizeEvent(SizeEvent&) {
  ClampOffset();
  if (current * Unit() >= offset.y) EnsureVisible(current);
}

WidgetToolTip Lister::GetToolTip(IPoint pos) {
  const int row = RowAt(pos.y);
  if (row >= 0) Emit(&UpdateTooltip, row);
  return IsValid(row) && !items[row].tooltip.empty() ? WidgetToolTip{items[row].tooltip} : toolTip;
}

void Lister::SetHoverRow(int row) {
  if (row != std::exchange(hoverRow, row)) Invalidate();
}

void Lister::MousePressEvent(MouseEvent& event) {
  if (mouseMode_ != MouseMode::Idle) return;
  event.accepted = true;
  const WidgetPtr alive(this);
  SetFocus();
  if (!alive) return;
  const int row = RowAt(event.pos.y);
  SetHoverRow(row);
  if (event.Right()) {
    Emit(&RightClicked, row);
  } else if (event.Middle()) {
    GrabMouse(CursorShape::Move);
    mouseMode_ = MouseMode::Panning;
    pressPoint_ = event.pos;
    savedOffset_ = offset;
  } else if (row >= 0 || !keepCurrentRow) {
    CaptureMouse();
    if (selectOnPress || reorderTimer_) ItemClicked(row, event);
  }
}

void Lister::MouseMoveEvent(MouseEvent& event) {
  event.accepted = mouseMode_ != MouseMode::Idle;
  if (mouseMode_ == MouseMode::Idle) return SetHoverRow(RowAt(event.pos.y));
  if (mouseMode_ == MouseMode::Selecting) return DragSelection(event.pos.y);
  const IPoint travel = event.pos - pressPoint_;
  offset = {std::min(0, savedOffset_.x + travel.x), std::clamp(savedOffset_.y - travel.y, 0, MaxScrollPos())};
  pressPoint_ = pressPoint_ + WrapCursorAtScreenEdge(window, event.pos);
  Invalidate();
}

void Lister::DragSelection(int y) {
  if (!IsValid(current)) return;
  const int target = std::clamp((offset.y + y) / Unit(), 0, Count() - 1);
  if (target == current) return;
  if (!reorderTimer_) return SelectAndNotify(target);
  if (y < 0 || y >= VisibleSize()) return reorderTimer_->Start(kReorderStepMs);
  reorderTimer_->Stop();
  const int from = current;
  SwapCurrentWith(target);
  Emit(&Swapped, from, target);
}

void Lister::SwapCurrentWith(int row) {
  std::swap(items[current], items[row]);
  SelectSingle(hoverRow = row);
  EnsureVisible(row);
}

void Lister::OnReorderTimer() {
  const int y = PointerPos().y, from = current, to = from + (y < 0 ? -1 : y >= VisibleSize() ? 1 : 0);
  if (to == from || !IsValid(from) || !IsValid(to)) return;
  SwapCurrentWith(to);
  Emit(&Swapped, std::min(from, to), std::max(from, to));
}

void Lister::MouseReleaseEvent(MouseEvent& event) {
  event.accepted = true;
  if (reorderTimer_) reorderTimer_->Stop();
  if (event.Middle() && mouseMode_ != MouseMode::Panning) return;
  const int row = RowAt(event.pos.y);
  const bool click = event.Left() && HasCapture() && mouseMode_ == MouseMode::Idle && !selectOnPress &&
                     !reorderTimer_ && row == RowAt(event.pressPos.y);
  const WidgetPtr alive(this);
  ReleaseMouse();
  if (click) ItemClicked(row, event);
  if (alive) mouseMode_ = MouseMode::Idle;
}

void Lister::MouseDoubleClickEvent(MouseEvent& event) {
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
  if (mouseMode_ != MouseMode::Idle) return;
  ScrollTo(offset.y - wheel.Add(delta) * Unit());
  hoverRow = RowAt(PointerPos().y);
}

void Lister::ScrollByKey(int key) {
  const int page = VisibleSize() / Unit() * Unit();
  if (key == VK_HOME || key == VK_END) offset.x = 0;
  ScrollTo(key == VK_HOME ? 0 : key == VK_END ? MaxScrollPos() : offset.y + (key == VK_PRIOR ? -page : page));
}

void Lister::KeyPressEvent(KeyEvent& event) {
  if (mouseMode_ != MouseMode::Idle) return;
  const size_t selected = multiSelection ? SelectedRows().size() : 1;
  event.accepted = true;
  switch (event.key) {
    case VK_BACK:
    case VK_DELETE:
      if (noSelection) return;
      if (!Emit(&RequestDeletion, CurrentEntry())) SendCommand(kDeletionRequested);
      return;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
      ScrollByKey(event.key);
      if (selected <= 1 && noSelection) SelectSingle(offset.y / Unit());
      return;
    case VK_UP:
    case VK_DOWN:
      if (const int row = current + (event.key == VK_UP ? -1 : 1); selected <= 1 && IsValid(row)) SelectAndNotify(row);
      return;
    case VK_ESCAPE:
      if (multiSelection && selected > 0) return SelectAndNotify(-1);
      [[fallthrough]];
    default: event.accepted = false;
  }
}
