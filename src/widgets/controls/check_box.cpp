#include "widgets/controls/check_box.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/os/assertion.h"
#include "widgets/paint/dingbat.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/tick.h"

namespace {

constexpr int kBoxSide = 17, kCaptionGap = 6;

/// The box within the client area.
MvRect BoxRect(const CheckBox& widget) {
  const MvRect client = widget.ClientRect();
  const int side = std::min(client.Height(), kBoxSide);
  return MvRect::FromSize(widget.Style() & BS_LEFTTEXT ? client.right - side : 0,
                          client.top + (client.Height() + 1) / 2 - side / 2, side, side);
}

/// The round glyph of the radio types: a rim, the interior and, when checked, a dot; disabled, one flat disc.
class RadioDot final : public Dingbat {
 public:
  enum Kind { kUnchecked, kChecked, kDisabled };

  explicit RadioDot(Kind kind) : kind_(kind) {}

  void Build() override {
    const double outer = (width - 1) * 0.5 + 0.4;
    outer2_ = outer * outer;
    inner2_ = (outer - 1) * (outer - 1);
    // The checked dot keeps its radius whatever the size; the other kinds have none.
    const double dot = kind_ == kChecked ? std::nearbyint(3.5) : outer - 2;
    dot2_ = dot > 0 ? dot * dot : dot;
  }
  int HitTest(double x, double y) const override {
    const double q = x * x + y * y;
    if (kind_ == kChecked && q < dot2_) return 2;
    return q < inner2_ ? 1 : q < outer2_ ? 0 : -1;
  }
  std::vector<Color> Colors() const override {
    if (kind_ == kDisabled) return std::vector<Color>(3, ThemeColor(UiColor::RadioDisabled));
    return {ThemeColor(UiColor::RadioRim), ThemeColor(UiColor::RadioInterior), ThemeColor(UiColor::RadioDot)};
  }

 private:
  Kind kind_;
  double outer2_ = 0, dot2_ = 0, inner2_ = 0;
};

/// One glyph of each kind, shared by every radio button.
void PaintRadioDot(Painter& painter, const MvRect& box, bool checked, bool enabled) {
  static RadioDot glyphs[] = {RadioDot(RadioDot::kUnchecked), RadioDot(RadioDot::kChecked),
                              RadioDot(RadioDot::kDisabled)};
  glyphs[!enabled ? RadioDot::kDisabled : checked ? RadioDot::kChecked : RadioDot::kUnchecked].Draw(painter, box);
}

}  // namespace

CheckBox::CheckBox(std::string_view text, Widget* parent) : Widget(parent, "Chekr"), caption(text) {
  SetDescription(text);
  ChangeStyle(BS_TYPEMASK, BS_CHECKBOX);
}

CheckBox::CheckBox(WindowRef ref) : Widget(ref), caption(TextArg(ref.text)) {}

CheckBox* CheckBox::OnToggle(std::function<void(bool)> action) {
  Connect(this, &Toggled, std::move(action));
  return this;
}

void CheckBox::SetState(int newState) {
  if (newState != BST_CHECKED && newState != BST_INDETERMINATE) newState = BST_UNCHECKED;
  if (newState != std::exchange(state, newState)) Invalidate();
}

void CheckBox::SetText(std::string_view text) {
  caption = text;
  SetDescription(text);
  Invalidate();
}

int CheckBox::SignalCode(SignalKey signal) const { return signal == KeyOfSignal(&Toggled) ? BN_CLICKED : -1; }

IPoint CheckBox::SizeHint() { return {TextMeasurer(Font(), window).Width(caption) + Unit() + Unit() / 2, Unit()}; }

LRESULT CheckBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: SetText(MessageText(lParam)); return 0;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return AnswerText(caption, message, wParam, lParam);
    case BM_GETCHECK: return state;
    case BM_SETCHECK: SetState(int(wParam)); return 0;
    case BM_CLICK: return SendMessage(window, WM_LBUTTONUP), 0;
    default: return Widget::WindowProc(message, wParam, lParam);
  }
}

void CheckBox::MouseReleaseEvent(MouseEvent& event) {
  if (!event.Left() || !IsEnabled()) return;
  event.accepted = true;
  switch (Type()) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX: SetChecked(state == BST_UNCHECKED); break;
    case BS_AUTO3STATE: SetState(state + 1); break;
    case BS_AUTORADIOBUTTON: UncheckGroup(); [[fallthrough]];
    case BS_RADIOBUTTON: SetChecked(true); break;
    default:
      // The push-button, group-box and owner-drawn types are no check boxes; the higher ones change nothing.
      if (Type() < BS_AUTORADIOBUTTON || Type() == BS_OWNERDRAW) AssertFailed("style == -1");
  }
  Notify(SignalCode(KeyOfSignal(&Toggled)), &Toggled, IsChecked());
}

void CheckBox::RepaintHoveredBox() {
  if (Type() == BS_RADIOBUTTON || Type() == BS_AUTORADIOBUTTON) return;
  Repaint(BoxRect(*this));
}

void CheckBox::UncheckGroup() {
  const auto neighbour = [](const CheckBox* from, UINT direction) {
    CheckBox* box = Find<CheckBox>(GetWindow(from->window, direction));
    return box && box->Type() == BS_AUTORADIOBUTTON ? box : nullptr;
  };
  // Only a checked neighbour is cleared: one left indeterminate stays so.
  const auto uncheck = [](CheckBox* box) {
    if (box->state == BST_CHECKED) box->SetState(BST_UNCHECKED);
  };
  for (CheckBox* box = this; !(box->Style() & WS_GROUP) && (box = neighbour(box, GW_HWNDPREV));) uncheck(box);
  for (CheckBox* box = this; (box = neighbour(box, GW_HWNDNEXT)) && !(box->Style() & WS_GROUP);) uncheck(box);
}

void CheckBox::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect(), box = BoxRect(*this);
  const bool enabled = IsEnabled();
  const Color behind = GetBackgroundColor(), ink = ThemeColor(enabled ? UiColor::UIText : UiColor::UIDisabledText);
  painter.Fill(client, behind);
  // A caption too long for its room is cut at the edge.
  constexpr UINT kCaption = kTextLeft & ~DT_END_ELLIPSIS;
  if (Style() & BS_LEFTTEXT) {
    painter.Text({0, 0, box.left - kCaptionGap, client.bottom}, caption, ink, kCaption | DT_RIGHT);
  } else {
    painter.Text({box.right + kCaptionGap, 0, client.right, client.bottom}, caption, ink, kCaption);
  }
  if (Type() == BS_RADIOBUTTON || Type() == BS_AUTORADIOBUTTON)
    return PaintRadioDot(painter, box, IsChecked(), enabled);

  painter.Fill(box, Lighten(behind, -5));
  if (state == BST_CHECKED || state == BST_INDETERMINATE) {
    const int kind = state == BST_INDETERMINATE ? Tick::kIndeterminate : enabled ? Tick::kEnabled : Tick::kDisabled;
    Tick::OfKind(kind).Draw(painter, box);
  }
  const Color rim = background.IsSet() ? behind.Mixed(ink, 0.25f) : ThemeColor(UiColor::CheckboxOffRim);
  painter.Frame(box, Lighten(rim, enabled && hovering ? 25 : 0));
}

RadioButton::RadioButton(std::string_view text, Widget* parent) : CheckBox(text, parent) {
  ChangeStyle(BS_TYPEMASK, BS_RADIOBUTTON);
}

RadioButton* ButtonGroup::AddButton(RadioButton* button) {
  // A null button would leave the group nothing to check or uncheck.
  if (!button || std::ranges::count(buttons, button)) return button;
  if (buttons.empty()) {
    button->SetChecked(true);
  } else if (button->IsChecked()) {
    // They are drawn again when they are next painted.
    for (RadioButton* other : buttons) other->state = BST_UNCHECKED;
  }
  buttons.push_back(button);
  button->OnToggle([this, button](bool) { ButtonToggled(button); });
  return button;
}

/// The toggled button stays as the toggle left it.
void ButtonGroup::ButtonToggled(const RadioButton* toggled) {
  for (RadioButton* other : buttons) {
    if (other == toggled) continue;
    other->state = BST_UNCHECKED;
    other->Repaint();
  }
  Emit(&ButtonClicked, CheckedIndex());
}

void ButtonGroup::SetCheckedIndex(unsigned short index) {
  if (index >= buttons.size()) return;
  const unsigned short checked = CheckedIndex();
  if (checked == index) return;
  if (checked != kNoneChecked) {
    buttons[checked]->state = BST_UNCHECKED;
    buttons[checked]->Repaint();
  }
  buttons[index]->state = BST_CHECKED;
  buttons[index]->Repaint();
}

unsigned short ButtonGroup::CheckedIndex() const {
  const auto found = std::ranges::find_if(buttons, &RadioButton::IsChecked);
  return found == buttons.end() ? kNoneChecked : static_cast<unsigned short>(found - buttons.begin());
}
