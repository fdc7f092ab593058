/*
 * Runs a drawn pop-up list from opening to its own destruction. Popup takes the focus and the
 * mouse capture, the mouse and key handlers move `hoverRow` or the scroll position, and Choose
 * ends the list with a row or with -1. Losing the focus or the capture while `open_` is set also
 * ends it. Choose destroys the window, so a handler must not use the object after calling it.
 */
#include "widgets/menus/menu_widget.h"

#include <algorithm>

#include "core/platform/application.h"
#include "widgets/cursors.h"
#include "widgets/paint/painter.h"

MenuWidget::MenuWidget(std::vector<MenuWidgetItem> entries, Widget* opener)
    : Widget(nullptr, nullptr, kFrameless, opener ? GetTopLevelWindow(opener->window) : nullptr),
      RScroll(this),
      items(std::move(entries)) {
  if (opener) scale = opener->scale, font = opener->font;
  rowHeight = Unit();
  doubleClicks = false;
  background = ThemeColor(UiColor::ButtonInterior);
}

void MenuWidget::Popup(const MvRect& screenRect) {
  // The old focus has to be read before SetFocus replaces it. `open_` is set last, so that focus
  // and capture messages during the setup do not close the list.
  previousFocus_ = GetFocus();
  openedAt_ = PointerScreenPos();
  SetBounds(screenRect);
  SetVisible(true);
  SetFocus();
  CaptureMouse();
  open_ = true;
}

void MenuWidget::Dismiss() {
  // Clearing `open_` first makes a second call do nothing and keeps WindowProc from taking the
  // capture loss caused by ReleaseMouse as a dismissal. The old focus is restored only if the list
  // still had it, so a window the user has switched to keeps it.
  if (!std::exchange(open_, false)) return;
  const bool focused = HasFocus();
  ReleaseMouse();
  SetVisible(false);
  if (focused) ::SetFocus(previousFocus_);
}

void MenuWidget::Choose(int row) {
  const HWND self = window;
  Dismiss();
  if (row >= 0 && row < Count() && items[row].enabled) Emit(&ItemSelected, row);
  DestroyWindow(self);
}

IPoint MenuWidget::SizeHint() {
  int width = 0;
  for (const MenuWidgetItem& item : items) {
    const int chip = item.color.IsSet() ? rowHeight : 0;
    width = std::max(width, TextMeasurer(font.OverriddenBy(item.font), window).Width(item.text) + chip);
  }
  return {width + rowHeight, ContentSize()};
}

MvRect MenuWidget::PlaceBesideButton(const Widget& button) {
  const MvRect box = button.ScreenRect(), work = WorkAreaAt({box.CenterX(), box.CenterY()});
  // The height is cut to whole rows: a work area of 1050 with rows of 20 allows 1040. The list
  // starts level with the button's top; if it would run off the bottom it ends at the button's
  // bottom instead, and if that passes the top it rests on the bottom of the work area.
  const int width = SizeHint().x,
            height = std::min(std::max(ContentSize(), rowHeight), work.Height() / rowHeight * rowHeight);
  int top = box.top;
  if (top + height > work.bottom) top = box.bottom - height;
  if (top < work.top) top = work.bottom - height;
  return MvRect::FromSize(box.right + width <= work.right ? box.right : box.left - width, top, width, height);
}

int MenuWidget::RowAt(IPoint pos) const {
  if (!Contains(pos) || (MaxScrollPos() > 0 && pos.x >= BarRect().left)) return -1;
  const int row = (pos.y + scrollTop) / rowHeight;
  return row < Count() ? row : -1;
}

int MenuWidget::Step(int row, int steps) const {
  const int direction = steps < 0 ? -1 : 1;
  // Only enabled rows use up a step, and running off the end keeps the last one reached. So
  // Step(-1, 1) finds the first enabled row and Step(-1, Count()) the last.
  for (int next = row + direction; steps != 0 && next >= 0 && next < Count(); next += direction)
    if (items[next].enabled) row = next, steps -= direction;
  return row;
}

void MenuWidget::ScrollToRow(int row) {
  // Scrolls no further than needed. With rows of 20 and 100 visible, row 7 moves the position from
  // 0 to 60; going back to row 1 moves it to 20.
  ScrollTo(std::min(std::max(scrollTop, (row + 1) * rowHeight - VisibleSize()), row * rowHeight));
}

Color MenuWidget::ItemBackgroundColor(int row) const {
  return row == hoverRow && items[row].enabled ? ThemeColor(UiColor::ComboDropHighl) : GetBackgroundColor();
}

LRESULT MenuWidget::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HandleScrollMessage(message, wParam, lParam)) return 0;
  // Capture messages also come when the list takes the capture again, hence the HasCapture test.
  // The message goes no further after Choose, as the object may be gone.
  if (open_ && (message == WM_KILLFOCUS || (message == WM_CAPTURECHANGED && !HasCapture()))) {
    previousFocus_ = message == WM_KILLFOCUS ? GetFocus() : previousFocus_;
    Choose(-1);
    return 0;
  }
  return Widget::WindowProc(message, wParam, lParam);
}

void MenuWidget::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  painter.Fill(client, GetBackgroundColor());
  const int right = MaxScrollPos() > 0 ? BarRect().left : client.right, margin = rowHeight / 2;
  for (int row = scrollTop / rowHeight; row < Count() && row * rowHeight - scrollTop < client.bottom; ++row) {
    const MenuWidgetItem& item = items[row];
    MvRect rect = MvRect::FromSize(0, row * rowHeight - scrollTop, right, rowHeight);
    painter.Fill(rect, ItemBackgroundColor(row));
    if (item.current)
      painter.RoundBox(MvRect::FromSize(margin / 2 - 1, rect.CenterY() - 2, 4, 4), UiColor::CheckboxMark);
    if (item.color.IsSet()) {
      const MvRect chip =
          MvRect{right - rowHeight, rect.top, right, rect.bottom}.Inflated(-rowHeight / 5, -rowHeight / 5);
      painter.RoundBox(chip, item.color, UiColor::ButtonBox);
      rect.right -= rowHeight;
    }
    rect.left += margin;
    painter.SetFont(font.OverriddenBy(item.font));
    painter.Text(rect, item.text, item.enabled ? UiColor::ButtonEnabledText : UiColor::ButtonDisabledText);
  }
  Paint(painter);
  painter.Frame(client, Lighten(GetBackgroundColor(), 30));
}

void MenuWidget::MousePressEvent(MouseEvent& event) {
  event.accepted = true;
  if (!Contains(event.pos)) return Choose(-1);
  pressed = event.Left();
  hoverRow = RowAt(event.pos);
  Invalidate();
}

void MenuWidget::MouseMoveEvent(MouseEvent& event) {
  const IPoint travel = event.screenPos - openedAt_;
  // Stays set once the pointer has travelled more than a quarter row: with rows of 20, 3 + 3
  // pixels count and 3 + 2 do not.
  pointerMoved_ |= std::abs(travel.x) + std::abs(travel.y) > rowHeight / 4;
  if (const int row = RowAt(event.pos); row != hoverRow && pointerMoved_) hoverRow = row, Invalidate();
  event.accepted = true;
}

void MenuWidget::MouseReleaseEvent(MouseEvent& event) {
  event.accepted = true;
  // The release of the click that opened the list chooses nothing, even when the list lies under the pointer.
  const bool deliberate = std::exchange(pressed, false) || pointerMoved_;
  if (const int row = RowAt(event.pos); event.Left() && deliberate && row >= 0 && items[row].enabled) Choose(row);
}

void MenuWidget::MouseWheelEvent(WheelEvent& event) {
  ScrollTo(scrollTop - wheel_.Add(event.delta) * rowHeight);
  hoverRow = RowAt(event.pos);
  event.accepted = true;
}

void MenuWidget::KeyPressEvent(KeyEvent& event) {
  event.accepted = true;
  switch (event.key) {
    case VK_RETURN: return Choose(hoverRow);
    case VK_ESCAPE: return Choose(-1);
    case VK_PRIOR: return ScrollTo(scrollTop - VisibleSize());
    case VK_NEXT: return ScrollTo(scrollTop + VisibleSize());
    case VK_HOME: hoverRow = Step(-1, 1); break;
    case VK_END: hoverRow = Step(-1, Count()); break;
    case VK_UP:
    case VK_DOWN:
      // While the pointer is over the list the arrow keys only beep, and the highlight stays with
      // the mouse.
      if (Contains(PointerPos())) return void(MessageBeep());
      hoverRow = Step(hoverRow, event.key == VK_UP ? -1 : 1);
      break;
    default: return;
  }
  ScrollToRow(hoverRow);
}
