/*
 * Opens a column of icons at a button, highlights the row under the pointer and hands the picked
 * row back to the button. The inherited entries are blank and serve for counting; the icons are
 * read from the button at each paint. A left release inside or Return ends in Commit, a press
 * outside in Choose, and both destroy the window, so handlers return straight after them.
 */
#include "widgets/menus/flyout_menu.h"

#include <algorithm>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "widgets/paint/painter.h"

FlyoutMenu::FlyoutMenu(PushButton* button)
    : MenuWidget(std::vector<MenuWidgetItem>(button->items.size()), button), button_(button) {
  constexpr int kSideMargin = 5;
  rowHeight = button->Height();
  hoverRow = button->currentItem;
  const MvRect box = button->ScreenRect();
  // With "Mac Dropdowns" the current item opens over the button.
  const int top = PrefBool(Pref::macDrop) ? box.top - topMargin - button->currentItem * rowHeight
                                          : box.top + button->ClientRect().bottom + 1;
  // ContentSize multiplies by rowHeight, which must be set by now. When the current item opens
  // over the button, a button top of 300, rows of 24, a margin of 5 and item 2 give a top of 247,
  // and row 2 starts at 247 + 5 + 48 = 300.
  Popup({box.left - kSideMargin, top, box.right + kSideMargin, top + ContentSize()});
}

void FlyoutMenu::PaintEvent() {
  Painter painter(this);
  painter.Fill(ClientRect(), UiColor::UIBackground);
  if (hoverRow >= 0)
    painter.Fill({0, topMargin + hoverRow * rowHeight - 2, Width(), topMargin + (hoverRow + 1) * rowHeight + 2},
                 UiColor::ComboDropHighl);
  for (int row = 0; button_ && row < std::min(Count(), int(button_->items.size())); ++row) {
    const MvRect rect = MvRect::FromSize(0, topMargin + row * rowHeight, Width(), rowHeight);
    if (row == button_->currentItem) painter.RoundBox(rect.Inflated(-4, -1), Color::Unset(), UiColor::ButtonCheckedTop);
    const std::string& icon = button_->items[row].icon;
    painter.Icon(rect, icon.empty() ? button_->icon : icon, UiColor::ButtonEnabledText, button_->IconSize());
  }
  painter.Frame(ClientRect(), UiColor::ButtonBox);
}

int FlyoutMenu::FlyoutRowAt(IPoint pos) const {
  // An empty list must leave here, since clamp needs a low bound no greater than the high one.
  // With three rows of 24 and a margin of 5, y = 80 gives 75 / 24 = 3, clamped to row 2.
  if (!Contains(pos) || Count() == 0) return -1;
  return std::clamp((pos.y - topMargin) / rowHeight, 0, Count() - 1);
}

void FlyoutMenu::Highlight(int row) {
  if (row == hoverRow) return;
  hoverRow = row;
  Invalidate();
}

void FlyoutMenu::MousePressEvent(MouseEvent& event) {
  event.accepted = true;
  if (!Contains(event.pos)) return Choose(-1);
  if (event.Left()) Highlight(FlyoutRowAt(event.pos));
}

void FlyoutMenu::MouseMoveEvent(MouseEvent& event) {
  event.accepted = true;
  Highlight(FlyoutRowAt(event.pos));
}

void FlyoutMenu::MouseWheelEvent(WheelEvent& event) {
  // The remainder of a turn that moved no row is the process's, so that it carries over to the next flyout.
  static WheelSteps wheel;
  const int steps = wheel.Add(event.delta);
  if (Count() > 0) hoverRow = std::clamp(hoverRow - steps, 0, Count() - 1);
  event.accepted = true;
  Invalidate();
}

void FlyoutMenu::MouseReleaseEvent(MouseEvent& event) {
  event.accepted = true;
  pressed = false;
  if (event.Left() && Contains(event.pos)) Commit(FlyoutRowAt(event.pos));
}

void FlyoutMenu::KeyPressEvent(KeyEvent& event) {
  switch (event.key) {
    case VK_RETURN: return event.accepted = true, Commit(hoverRow);
    case VK_ESCAPE:
    case VK_HOME:
    case VK_END:
    case VK_UP:
    case VK_DOWN: return MenuWidget::KeyPressEvent(event);
    default: event.accepted = true, Invalidate();
  }
}

void FlyoutMenu::Commit(int row) {
  // The handle is copied because listeners of the click may destroy this object. Dismiss runs
  // before them, so they find the flyout hidden and the mouse released.
  const HWND self = window;
  Dismiss();
  if (PushButton* owner = button_.get(); owner && row != owner->currentItem) {
    owner->SetCurrentItem(row);
    owner->Notify(PushButton::kClicked, &PushButton::Clicked);
    owner->Repaint();
  }
  DestroyWindow(self);
}
