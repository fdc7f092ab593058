#include "widgets/menus/flyout_menu.h"

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "widgets/paint/painter.h"

FlyoutMenu::FlyoutMenu(PushButton* button)
    : MenuWidget(std::vector<MenuWidgetItem>(button->items.size()), button), button_(button) {
  constexpr int kSideMargin = 5;
  rowHeight = button->Height();
  hoverRow = button->currentItem;
  const MvRect box = button->ScreenRect();
  const int top = PrefBool(Pref::macDrop) ? box.top - std::max(0, hoverRow) * rowHeight : box.bottom + 1;
  Popup({box.left - kSideMargin, top, box.right + kSideMargin, top + ContentSize()});
}

void FlyoutMenu::PaintEvent() {
  Painter painter(this);
  painter.Fill(ClientRect(), UiColor::UIBackground);
  for (int row = 0; button_ && row < std::min(Count(), int(button_->items.size())); ++row) {
    const MvRect rect = MvRect::FromSize(0, row * rowHeight, Width(), rowHeight);
    if (row == hoverRow) painter.Fill(rect, UiColor::ComboDropHighl);
    if (row == button_->currentItem) painter.RoundBox(rect.Inflated(-4, -1), Color::Unset(), UiColor::ButtonCheckedTop);
    const std::string& icon = button_->items[row].icon;
    painter.Icon(rect, icon.empty() ? button_->icon : icon, UiColor::ButtonEnabledText, button_->IconSize());
  }
  painter.Frame(ClientRect(), UiColor::ButtonBox);
}

void FlyoutMenu::MouseWheelEvent(WheelEvent& event) {
  hoverRow = Step(hoverRow, -wheel_.Add(event.delta));
  event.accepted = true;
  Invalidate();
}

void FlyoutMenu::MouseReleaseEvent(MouseEvent& event) {
  event.accepted = true;
  pressed = false;
  if (event.Left() && Contains(event.pos)) Commit(RowAt(event.pos));
}

void FlyoutMenu::KeyPressEvent(KeyEvent& event) {
  if (event.key != VK_RETURN) return MenuWidget::KeyPressEvent(event);
  event.accepted = true;
  Commit(hoverRow);
}

void FlyoutMenu::Commit(int row) {
  const HWND self = window;
  Dismiss();
  if (PushButton* owner = button_.get(); owner && row != owner->currentItem) {
    owner->SetCurrentItem(row);
    owner->Notify(PushButton::kClicked, &PushButton::Clicked);
    owner->Repaint();
  }
  DestroyWindow(self);
}
