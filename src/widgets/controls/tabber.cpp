#include "widgets/controls/tabber.h"

#include <algorithm>
#include <cstdint>

#include "widgets/paint/painter.h"

namespace {
// Icons are drawn at this size at every scale.
constexpr int kIconSize = 16;
}  // namespace

int TabberBase::IconWidth() const {
  // The room an icon takes in a tab's width; this is not the drawn size, and differs from it at odd units.
  const int unit = Unit();
  return kIconSize + 2 * (unit / 4) - unit / 2;
}

void TabberBase::AddTab(TabItem tab) {
  tabs.push_back(std::move(tab));
  layoutValid = false;
  Invalidate();
}

void TabberBase::SetCurrent(int tab, bool notify) {
  current = tab;
  Invalidate();
  if (notify) NotifyCurrentChanged();
}

void TabberBase::LayOutTabs() {
  if (std::exchange(layoutValid, true)) return;
  const TextMeasurer measurer(Font(), window);
  const bool iconBeside = tabContent == Content::IconsAndText && iconPlacement == IconPlacement::Beside;
  int total = 0;
  for (TabItem& tab : tabs) {
    const bool iconOnly = tabContent == Content::Icons && tab.icon;
    tab.width =
        Unit() + (iconOnly ? 0 : measurer.Width(tab.text)) + (iconOnly || (iconBeside && tab.icon) ? IconWidth() : 0);
    total += tab.width;
  }
  stripOffset_ = centred ? std::max(Width() - total, 0) / 2 : 0;
  // Tabs keep their width: those past the right edge are cut off by the window, unless they share it.
  if (!shareWidth || Width() <= 0 || total <= Width()) return;
  int before = 0, right = 0;
  for (TabItem& tab : tabs) {
    before += tab.width;
    const int end = int(int64_t(before) * Width() / total);
    tab.width = end - right;
    right = end;
  }
}

MvRect TabberBase::TabRect(int tab) {
  LayOutTabs();
  if (size_t(tab) >= tabs.size()) return {};
  int left = stripOffset_;
  for (int i = 0; i < tab; ++i) left += tabs[i].width;
  return {left, 0, left + tabs[tab].width, ClientRect().bottom};
}

int TabberBase::TabAt(int x) {
  for (int tab = 0; tab < int(tabs.size()); ++tab) {
    if (const MvRect rect = TabRect(tab); x >= rect.left && x < rect.right) return tab;
  }
  return -1;
}

LRESULT TabberBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  TTipBase::HandleMessage(window, message, wParam, lParam);
  const auto* item = reinterpret_cast<const TCITEM*>(lParam);
  switch (message) {
    case TCM_GETITEMCOUNT: return LRESULT(tabs.size());
    case TCM_GETITEMA:
      if (wParam >= tabs.size() || !item || !(item->mask & TCIF_TEXT) || !item->pszText || item->cchTextMax < 1)
        return 0;
      AnswerText(tabs[wParam].text, WM_GETTEXT, item->cchTextMax, LPARAM(item->pszText));
      return 1;
    case TCM_INSERTITEMA: AddTab({item && item->pszText ? item->pszText : ""}); return 0;
    case TCM_GETCURSEL: return int16_t(current);  // a 16-bit number, so that 65535 reads as none
    case TCM_SETCURSEL: SetCurrent(int(wParam), lParam != 0); return 0;
    default: return Widget::WindowProc(message, wParam, lParam);
  }
}

void TabberBase::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  painter.Fill(client, UiColor::UIBackground);
  painter.Line({0, client.bottom - 1}, {client.right, client.bottom - 1}, UiColor::TabCtlBottomBar);
  for (int tab = 0; tab < int(tabs.size()); ++tab) {
    DrawTab(painter, tab, TabRect(tab));
    PaintLabel(painter, tab, TabRect(tab));
  }
}

void TabberBase::PaintLabel(Painter& painter, int index, const MvRect& rect) {
  const TabItem& tab = tabs[index];
  const int margin = Unit() / 4;
  const bool showIcon = tab.icon && tabContent != Content::Text;
  const bool stacked = tabContent == Content::IconsAndText && iconPlacement == IconPlacement::Above;
  const bool beside = showIcon && tabContent == Content::IconsAndText && !stacked;
  if (showIcon) {
    // Above the text the icon is centred; otherwise it sits in the lower left, a margin further in without text.
    const int x =
        stacked ? rect.CenterX() - kIconSize / 2 : rect.left + margin + (tabContent == Content::Icons ? margin : 0);
    const int y = stacked ? rect.top + margin : rect.bottom - margin - kIconSize;
    painter.DrawImage(tab.icon, MvRect::FromSize(x, y, kIconSize, kIconSize));
  }
  if (showIcon && tabContent == Content::Icons) return;
  MvRect text = rect;
  if (beside) text.left += 2 * margin + kIconSize;
  // With icons above, every label sits in the strip's lower band, also that of a tab without an icon.
  if (tabContent != Content::Text && iconPlacement == IconPlacement::Above) text.top = rect.bottom - Unit() - margin;
  const UINT format = beside ? kTextLeft : kTextCenter;
  painter.SetFont(Font().With(tab.marked ? FontSpec::kBold : 0));
  if (tab.marked) painter.Text(text.Translated(Scaled(1), Scaled(1)), tab.text, UiColor::ButtonDropShadow, format);
  painter.Text(text, tab.text,
               tab.dimmed         ? UiColor::UIDisabledText
               : index == current ? UiColor::TabCtlSelText
                                  : UiColor::TabCtlUnselText,
               format);
}

void TabberBase::DrawTab(Painter& painter, int tab, const MvRect& rect) {
  if (tab == current) {
    PaintButtonGradient(painter, rect, UiColor::ButtonTop, UiColor::ButtonInterior, UiColor::UIBackground, 0.3);
  } else if (hovering && tab == hovered) {
    painter.Fill({rect.left + 1, rect.top, rect.right - 1, rect.bottom - 1}, UiColor::ButtonInterior);
  }
  if (tab != current && !tabs[tab].marked) return;
  painter.Line({rect.left, rect.bottom}, {rect.left, rect.top}, UiColor::TabCtlBottomBar);
  painter.Line({rect.left, rect.top}, {rect.right - 1, rect.top}, UiColor::TabCtlBottomBar);
  painter.Line({rect.right - 1, rect.top}, {rect.right - 1, rect.bottom}, UiColor::TabCtlBottomBar);
}

void TabberBase::EndPress() {
  if (!std::exchange(pressed_, false)) return;
  hovered = -1;
  ReleaseMouse();
  Invalidate();
}

void TabberBase::MousePressEvent(MouseEvent& event) {
  if (event.Right() && pressed_) return EndPress();
  const int under = TabAt(event.pos.x);
  if (event.Right()) {
    hovered = under;
    Emit(&RightClicked, hovered, event.pos);
  } else if (event.Left()) {
    SetFocus();
    // A press beside the tabs does nothing more.
    if (under < 0) return;
    hovered = under;
    pressed_ = true;
    CaptureMouse();
  }
}

void TabberBase::MouseReleaseEvent(MouseEvent& event) {
  // The hovered tab follows the pointer while no press holds it, so a release over a tab activates it wherever the
  // press was made.
  if (event.Left()) {
    if (!Contains(event.pos)) {
      Invalidate();
    } else if (size_t(hovered) < tabs.size() && hovered != current) {
      current = hovered;
      TabActivated(event);
    }
  }
  EndPress();
}

void TabberBase::MouseMoveEvent(MouseEvent& event) {
  const int under = TabAt(event.pos.x);
  if (under == hovered || (pressed_ && under < 0)) return;
  Invalidate();
  if (pressed_ && reorderable) return DragTab(under, event.pos.x);
  hovered = under;
  if (pressed_) SetCurrent(under, true);
}

void TabberBase::DragTab(int target, int x) {
  const int dragged = hovered;
  if (size_t(dragged) >= tabs.size()) return;
  // The swap waits until the pointer lies a tab's width into the target, so that the tabs don't swap back at once.
  // That width is the current tab's, which is the dragged one whenever the drag began on the current tab.
  const int width = size_t(current) < tabs.size() ? tabs[current].width : 0;
  if (target < dragged ? x >= TabRect(target).left + width : x <= TabRect(target).right - width) return;
  std::swap(tabs[target], tabs[dragged]);
  hovered = target;
  current = current == dragged ? target : current == target ? dragged : current;
  Emit(&Swapped, target, dragged);
}

void TabberBase::TabActivated(MouseEvent&) {
  Invalidate();
  NotifyCurrentChanged();
}

void TabberBase::NotifyCurrentChanged() {
  const NMHDR header{window, UINT_PTR(controlId), TCN_SELCHANGE};
  if (!Emit(&CurrentChanged, current)) SendMessage(parentWindow, WM_NOTIFY, controlId, &header);
}

bool TabberBase::TipAt(HWND, IPoint point, std::string& text) {
  const int tab = TabAt(point.x);
  if (tab < 0) return false;
  const bool detailed = !tabs[tab].detail.empty() && (GetAsyncKeyState(VK_SHIFT) || GetAsyncKeyState(VK_CONTROL));
  text = detailed ? tabs[tab].detail : tabs[tab].tooltip;
  return !text.empty();
}
