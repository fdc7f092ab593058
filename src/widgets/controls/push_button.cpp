#include "widgets/controls/push_button.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "widgets/menus/flyout_menu.h"
#include "widgets/paint/bitmap.h"
#include "widgets/paint/dingbat.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/solid_frame.h"

namespace {

constexpr int kFirstRepeatMs = 1000, kRepeatMs = 166;
constexpr std::chrono::milliseconds kFlashTime(100);
constexpr float kDimmedIcon = 0.35f;
// The hover look brightens the icon's ink, the pressed look darkens it, as a face lights up or sinks in.
constexpr int kHoverIconLift = 24, kPressedIconLift = -40;

/// The ink and opacity of an icon in a look.
std::pair<Color, float> IconInk(PushButton::IconStrip strip) {
  const Color ink = ThemeColor(UiColor::ButtonEnabledText);
  switch (strip) {
    case PushButton::IconStrip::kHover: return {Lighten(ink, kHoverIconLift), 1};
    case PushButton::IconStrip::kPressed: return {Lighten(ink, kPressedIconLift), 1};
    case PushButton::IconStrip::kDimmed: return {ink, kDimmedIcon};
    case PushButton::IconStrip::kNormal: break;
  }
  return {ink, 1};
}

}  // namespace

PushButton::PushButton(std::string_view text, Widget* parent) : Widget(parent, "Butt"), caption(text) {
  SetDescription(text);
}

PushButton::PushButton(WindowRef ref) : Widget(ref), caption(TextArg(ref.text)) {}

PushButton* PushButton::OnClick(std::function<void()> action) {
  Connect(this, &Clicked, std::move(action));
  return this;
}

PushButton* PushButton::SetIcon(std::string_view name) {
  if (icon == name) return this;
  icon = name;
  gradient = false;
  Invalidate();
  return this;
}

PushButton* PushButton::SetIcons(std::initializer_list<const char*> names) {
  items.clear();
  for (const char* name : names) items.push_back({"", name});
  Invalidate();
  return items.empty() ? this : SetIcon(items[0].icon);
}

PushButton* PushButton::SetCheckIcons(std::string_view released, std::string_view pressed) {
  checkIcons[0] = released;
  checkIcons[1] = pressed;
  return SetIcon(released);
}

PushButton* PushButton::SetItems(const std::vector<std::string>& texts) {
  items.clear();
  for (const std::string& text : texts) AddItem(text);
  Invalidate();
  return this;
}

PushButton* PushButton::SetAutoRepeat(bool on) {
  if (on != bool(repeatTimer_)) repeatTimer_ = on ? std::make_unique<Timer>(window, [this] { RepeatTick(); }) : nullptr;
  return this;
}

PushButton* PushButton::SetFocusOnClick(bool on) {
  const DWORD others = GetWindowLong(window, GWL_EXSTYLE) & ~WS_EX_NOACTIVATE;
  SetWindowLong(window, GWL_EXSTYLE, LONG(others | (on ? 0 : WS_EX_NOACTIVATE)));
  return this;
}

void PushButton::SetText(std::string_view text) {
  if (caption == text) return;
  caption = text;
  SetDescription(text);
  Repaint();
}

void PushButton::SetChecked(int state) {
  if (state != std::exchange(checked, state)) Repaint();
}

void PushButton::SetCurrentItem(int index) {
  if (index != std::exchange(currentItem, index)) Repaint();
}

void PushButton::NotifiedToParent(int code) {
  if (code == kClicked && HasListeners(&Clicked)) EmitReported(kClicked, &Clicked);
}

void PushButton::Enable(bool enabled) {
  if (enabled != IsEnabled()) SetEnabled(enabled);
}

void PushButton::SetCheckedEnabled(int state, bool enabled) {
  SetChecked(state);
  Enable(enabled);
}

void PushButton::StepItems() {
  if (!items.empty()) currentItem = (currentItem + 1) % int(items.size());
  if (toggles) checked = !checked;
}

void PushButton::Click() {
  StepItems();
  hot_ = true;
  Invalidate();
  if (painted) {
    PaintPendingNow(window);
    std::this_thread::sleep_for(kFlashTime);
  }
  hot_ = false;
  Invalidate();
  Notify(kClicked, &Clicked);
}

void PushButton::RepeatTick() {
  repeatTimer_->Start(kRepeatMs);
  if (hot_) Notify(kClicked, &Clicked);
}

void PushButton::EndPress() {
  pressedButton_ = MouseButton::None;
  hot_ = suppressClick = false;
  if (repeatTimer_) repeatTimer_->Stop();
  Invalidate();
}

LRESULT PushButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: SetText(MessageText(lParam)); return 0;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return AnswerText(caption, message, wParam, lParam);
    case WM_GETDLGCODE:
      return DLGC_BUTTON | (Style() & BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : 0) |
             (wParam == VK_RETURN ? DLGC_WANTMESSAGE : 0);
    case BM_CLICK: Click(); return 0;
    case WM_CAPTURECHANGED:
      if (pressedButton_ != MouseButton::None) EndPress();
      return 0;
    default: return Widget::WindowProc(message, wParam, lParam);
  }
}

void PushButton::MousePressEvent(MouseEvent& event) {
  if (pressedButton_ != MouseButton::None || event.Middle()) return;
  event.accepted = true;
  if (event.Left() && flyout) {
    if (!items.empty()) new FlyoutMenu(this);
    return;
  }
  CaptureMouse();
  pressedButton_ = event.button;
  hot_ = true;
  Invalidate();
  if (!event.Left()) return;
  if (repeatTimer_) repeatTimer_->Start(kFirstRepeatMs);
  if (notifyPress) Notify(kPressed, &Pressed);
}

void PushButton::MouseMoveEvent(MouseEvent& event) {
  if (pressedButton_ == MouseButton::None) return;
  event.accepted = true;
  if (hot_ != Contains(event.pos)) hot_ = !hot_, Invalidate();
}

void PushButton::MouseReleaseEvent(MouseEvent& event) {
  if (event.button != pressedButton_) return;
  event.accepted = true;
  const bool inside = hot_, suppressed = notifyPress && suppressClick;
  EndPress();
  ReleaseMouse();
  if (inside && event.Right()) {
    Notify(kRightClicked, &RightClicked);
  } else if (inside && !suppressed) {
    StepItems();
    Notify(kClicked, &Clicked);
  }
}

void PushButton::MouseDoubleClickEvent(MouseEvent& event) {
  const WidgetPtr alive(this);
  if (event.Left() && pressedButton_ == MouseButton::None) Notify(kDoubleClicked, &DoubleClicked);
  // Someone who steps through frames by clicking quickly must not lose every second click.
  if (alive && repeatTimer_) MousePressEvent(event);
}

void PushButton::KeyPressEvent(KeyEvent& event) {
  event.accepted = event.key == VK_RETURN;
  if (event.accepted) Click();
}

Color PushButton::TextColor() const {
  if (!IsEnabled()) return ThemeColor(UiColor::ButtonDisabledText);
  return ThemeColor(Style() & BS_DEFPUSHBUTTON ? UiColor::ButtonDefault : UiColor::ButtonEnabledText);
}

Color PushButton::FrameColor() const {
  return ThemeColor(IsEnabled() ? UiColor::ButtonBox : UiColor::ButtonDisabledBox);
}

void PushButton::SetBackgroundColor(Color color) {
  background = color;
  toggles = true;
  Invalidate();
}

Color PushButton::GetBackgroundColor() const {
  return background.IsSet() ? background : ThemeColor(UiColor::ButtonInterior);
}

FontSpec PushButton::Font() const {
  if (monster) return {PrefText(Pref::bigfontname), Scaled(PrefInt(Pref::bigfontsize)), FontSpec::kBold};
  return font.With((Style() & BS_DEFPUSHBUTTON ? FontSpec::kBold : 0) | (italic ? FontSpec::kItalic : 0));
}

/// The caption alone is measured, whatever the items or the icon; every button is one unit high.
IPoint PushButton::SizeHint() {
  const int width = TextMeasurer(Font(), window).Measure(caption).x;
  return {std::max(width + Unit() + RightInset(), 3 * Unit()), Unit()};
}

int PushButton::IconSize() const {
  if (iconSize) return iconSize;
  const int side = std::min(Width(), Height());
  return side >= 40 ? 32 : side >= 26 ? 20 : std::min(16, side);
}

void PushButton::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  PaintFace(painter, client);
  const bool hasItem = currentItem >= 0 && currentItem < int(items.size());
  const std::string& itemIcon = !items.empty()          ? items[hasItem ? currentItem : 0].icon
                                : checkIcons[0].empty() ? icon
                                                        : checkIcons[checked > 0 ? 1 : 0];
  const std::string& shown = itemIcon.empty() ? icon : itemIcon;
  if (shown.empty()) return PaintCaption(painter, client);
  const auto [ink, opacity] = IconInk(CurrentIcon());
  painter.Icon(client.Translated(0, hot_), shown, ink, IconSize(), opacity);
}

PushButton::IconStrip PushButton::CurrentIcon() const {
  if (!IsEnabled()) return IconStrip::kDimmed;
  if (hot_) return IconStrip::kPressed;
  if (hovering) return IconStrip::kHover;
  const bool indeterminate = items.empty() ? !checkIcons[0].empty() && checked < 0 : currentItem < 0;
  return indeterminate ? IconStrip::kDimmed : IconStrip::kNormal;
}

void PushButton::PaintFace(Painter& painter, const MvRect& rect) const {
  using enum UiColor;
  const bool hover = hovering && IsEnabled();
  if (!gradient) {
    // The flat look has no frame; a face of pure black is not painted, and the parent shows through.
    const Widget* parent = GetParent();
    painter.Fill(rect, parent ? parent->GetBackgroundColor() : ThemeColor(UIBackground));
    // Without overlay cells under the icons, the checked and hover faces are what show those states.
    const Color face = background.IsSet() ? background
                       : checked > 0      ? ThemeColor(ButtonCheckedTop)
                       : hovering         ? ThemeColor(ButtonHover)
                                          : GetBackgroundColor();
    if ((face.Packed() & 0xFFFFFF) != 0) painter.Fill(rect, face);
    // A latched button of a colour of its own keeps that colour as a rim around the latched face.
    if (background.IsSet() && checked > 0) painter.Fill(rect.Inflated(-2, -2), ThemeColor(ButtonCheckedTop));
    return;
  }
  const double middleAt = IsEnabled() ? 0.5 : 0.3;
  if (monster) {
    const UiColor middle = hot_ ? ButtonMonsterPushed : hover ? ButtonMonsterHover : ButtonMonsterInterior;
    PaintButtonGradient(painter, rect, ButtonTop, middle, ButtonBottom, middleAt);
  } else if (checked > 0) {
    PaintButtonGradient(painter, rect, ButtonCheckedTop, ButtonCheckedMiddle, ButtonCheckedBottom, middleAt);
  } else {
    const Color middle = hot_ ? ThemeColor(ButtonPushed) : hover ? ThemeColor(ButtonHover) : GetBackgroundColor();
    PaintButtonGradient(painter, rect, ButtonTop, middle, ButtonBottom, middleAt);
  }
  FrameSolid(painter.dc, rect, monster ? ThemeColor(ButtonMonsterHover) : FrameColor());
}

void PushButton::PaintCaption(Painter& painter, MvRect rect) const {
  std::string_view text = caption;
  if (!items.empty())
    text = currentItem >= 0 && currentItem < int(items.size()) ? std::string_view(items[currentItem].text) : "?";
  // The caption sits a pixel above the middle, and moves down and away from the pressing button.
  rect = hot_ ? rect.Translated(pressedButton_ == MouseButton::Right ? -1 : 1, 1) : rect.Translated(0, -1);
  if (Style() & BS_MULTILINE) return painter.Text(rect, text, TextColor(), kTextWrapped | DT_VCENTER | DT_CENTER);
  if (alignment == TextAlign::Left) rect.left += rect.Height() / 2;
  // A caption too long for the button is cut at its edge, not shortened with an ellipsis.
  const UINT format = (kTextLeft & ~DT_END_ELLIPSIS) | AlignFlag(alignment);
  if (const int shadow = monster ? 2 : Style() & BS_DEFPUSHBUTTON ? 1 : 0)
    painter.Text(rect.Translated(shadow, shadow), text, UiColor::ButtonDropShadow, format);
  painter.Text(rect, text, TextColor(), format);
}

void ActionButton::PaintEvent() {
  PushButton::PaintEvent();
  // Shared by every action button, each keeping its picture until the size or the colour changes.
  static RightArrow enabledChevron(UiColor::ComboDropArrow), disabledChevron(UiColor::ComboDropDisab);
  RightArrow& chevron = IsEnabled() ? enabledChevron : disabledChevron;
  Painter painter(this);
  // Two thirds of the height, centred in a square as tall as the button at its right end.
  const MvRect client = ClientRect();
  const int h = client.Height(), side = 2 * h / 3;
  chevron.Draw(painter, MvRect::FromSize(client.right - h / 2 - h / 3, h / 2 - h / 3, side, side));
}

void ActionButton::MouseReleaseEvent(MouseEvent& event) {
  const WidgetPtr alive(this);
  PushButton::MouseReleaseEvent(event);
  if (alive && event.accepted && event.Left() && Contains(event.pos)) CreateMenu();
}

void ActionButton::CreateMenu() {
  const WidgetPtr button(this);
  Emit(&MenuOpening);
  if (!button) return;
  auto* menu = new MenuWidget(entries, this);
  Connect(menu, &MenuWidget::ItemSelected, [button](int row) {
    if (button) button->Emit(&ItemSelected, row);
  });
  menu->Popup(menu->PlaceBesideButton(*this));
}

Color DialogButton::TextColor() const {
  return LooksDefault() ? ThemeColor(UiColor::ButtonDefault) : PushButton::TextColor();
}

Color DialogButton::FrameColor() const {
  return PushButton::FrameColor().Mixed(ThemeColor(UiColor::ButtonEnabledText), LooksDefault() ? 0.25f : 0);
}
