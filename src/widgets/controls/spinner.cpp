#include "widgets/controls/spinner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/expression.h"
#include "core/base/frame_offset.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "widgets/controls/push_button.h"
#include "widgets/cursors.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/paint/dingbat.h"
#include "widgets/paint/painter.h"

namespace {

constexpr double kDegrees = 180 / std::numbers::pi;
constexpr int kDragThreshold = 5, kPixelsPerStep = 4;

double ModifierFactor() { return GetAsyncKeyState(VK_CONTROL) ? 0.05 : GetAsyncKeyState(VK_SHIFT) ? 10 : 1; }

std::string Printed(const char* format, int digits, double number) {
  char text[400];
  std::snprintf(text, sizeof text, format, digits, number);
  return text;
}

}  // namespace

// Made in code, a spinner has the plain widget class; "Spinner" windows are those of dialog templates.
Spinner::Spinner(Widget* parent) : Widget(parent, nullptr) {
  tabStop = true;
  doubleClicks = false;
}

Spinner::Spinner(WindowRef ref) : Widget(ref) {
  tabStop = !IsNarrow();
  doubleClicks = false;
}

Spinner* Spinner::Setup(Kind newKind, bool relative, double least, double initial, double most, double newStep) {
  MV_ASSERT(newKind >= eFloat && newKind <= ePercent);
  kind = newKind;
  if (kind == eInteger) decimals = 0;
  step = newStep;
  defaultValue = initial;
  relativeOption = relative;
  SetRange(least, most);
  SetValue(initial);
  return this;
}

Spinner* Spinner::SetDecimals(int count) {
  decimals = count;
  Invalidate();
  return this;
}

void Spinner::SetRange(double least, double most) {
  displayMinimum = minimum = least;
  displayMaximum = maximum = most;
  SetValue(value_);
  Invalidate();
}

void Spinner::SetValue(double newValue) {
  newValue = std::max(minimum, std::min(newValue, maximum));
  if (kind == eInteger || kind == eFrame) newValue = std::nearbyint(newValue);
  if (newValue == value_ && frameOffsetSeen_ == FrameNumberOffset) return;
  value_ = newValue + 0.0;  // no "-0"
  frameOffsetSeen_ = FrameNumberOffset;
  if (overlay_) overlay_->SetText(FormatValue());
  Invalidate();
}

void Spinner::SetBlank(bool isBlank) {
  if (std::exchange(blank, isBlank) != isBlank) Invalidate();
}

void Spinner::SetKeyed(bool isKeyed) {
  if (std::exchange(keyed, isKeyed) != isKeyed) Invalidate();
}

int Spinner::IntValue() const { return int(std::clamp<double>(std::nearbyint(value_), INT_MIN, INT_MAX)); }

double Spinner::Shown(double stored) const {
  return kind == eFrame     ? stored + FrameNumberOffset
         : kind == eAngle   ? stored * kDegrees
         : kind == ePercent ? stored * 100
                            : stored;
}

std::string Spinner::FormatValue() const { return Printed("%.*f", kind == eFrame ? 0 : decimals, Shown(value_)); }

template <typename... Params, typename... Args>
void Spinner::Report(WPARAM flags, void (*signal)(Params...), Args... arguments) {
  if (!Emit(signal, arguments...)) SendMessage(parentWindow, WM_SPINNER_NOTIFY, LOWORD(controlId) | flags, window);
}

void Spinner::Commit(double newValue, bool relative) {
  SetValue(newValue);
  relativeResult = relative;
  if (overlay_) overlay_->SetText(FormatValue());
  Report(kSpinStart | kSpinChange | kSpinCommit, &ValueChanged, value_, false);
}

void Spinner::Step(double delta) {
  const bool relative = blank && relativeOption;
  Commit(delta * ModifierFactor() + (relative ? 0 : value_), relative);
}

void Spinner::Enter(const std::string& text) {
  const ExpressionResult result = EvaluateExpression(text, Shown(value_), relativeOption);
  if (result.error && kind != eFrame) MessageBeep();
  if (result.error) return;
  double entered = result.sign < 0 ? -result.value : result.value;
  if (kind == eInteger || kind == eFrame) entered = std::nearbyint(entered);
  if (kind == eFrame && !result.sign) entered -= FrameNumberOffset;
  entered /= kind == eAngle ? kDegrees : kind == ePercent ? 100 : 1;
  if (entered != value_ || result.sign || blank) Commit(entered, result.sign != 0);
}

void Spinner::OnEditingFinished(const std::string& text, NativeTextEdit::eCompletionReason reason) {
  using enum NativeTextEdit::eCompletionReason;
  const WidgetPtr alive(this);
  // Merely passing through the field must not round the value to the digits shown.
  if (text != FormatValue()) Enter(text);
  if (!alive || (reason != Tab && reason != ShiftTab)) return;
  if (GetClassNameStr(parentWindow) != "DIALOG") return FocusNextSibling(reason == ShiftTab);
  SendMessage(parentWindow, WM_NEXTDLGCTL, reason == ShiftTab);
}

void Spinner::MakeInputOverlay() {
  if (IsNarrow() || !IsEnabled()) return Widget::SetFocus();
  if (!overlay_) {
    auto* edit = new NativeTextEdit(this);
    overlay_ = edit;
    edit->destroyOnFinish = true;
    // The field leaves the arrows showing at the sides. A spinner under four font sizes wide keeps half its width.
    edit->SetBounds(ClientRect().Inflated(-std::min(Font().size, Width() / 4), 0));
    Connect(edit, &NativeTextEdit::Increment, [this] { Step(step); });
    Connect(edit, &NativeTextEdit::Decrement, [this] { Step(-step); });
    Connect(
        edit, &NativeTextEdit::EditingFinished,
        [this](const std::string& text, NativeTextEdit::eCompletionReason reason) { OnEditingFinished(text, reason); });
  }
  overlay_->SetText(FormatValue());
  overlay_->SetFocus();
  if (overlay_) overlay_->SelectAll();
}

LRESULT Spinner::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return AnswerText(FormatValue(), message, wParam, lParam);
    // A dialog selects the text of the control that Tab has reached.
    case WM_GETDLGCODE: return DLGC_HASSETSEL;
    case EM_SETSEL:
    case kMsgSpinnerEdit: MakeInputOverlay(); return 0;
    case kMsgSpinnerEnter:
      if (wParam) Enter(Printed("%.*g", 12, *reinterpret_cast<const double*>(wParam)));
      return 0;
    case WM_CAPTURECHANGED:
      if (state_ != State::Idle && reinterpret_cast<HWND>(lParam) != window) Cancel();
      return 0;
    case WM_DESTROY:
      if (state_ != State::Idle) ShowCursor(true);
      [[fallthrough]];
    default: return Widget::WindowProc(message, wParam, lParam);
  }
}

void Spinner::MousePressEvent(MouseEvent& event) {
  event.accepted = true;
  if (event.Right()) {
    if (state_ != State::Idle) return Cancel();
    if (!HasFocus()) Widget::SetFocus();
    if (rightClickResets) return keyed ? Report(kSpinDeleteKey, &KeyRightClicked) : Commit(defaultValue, false);
    if (!Emit(&RightClicked)) SendMessage(parentWindow, kMsgSpinnerRightClick, controlId, window);
  } else if (event.Left()) {
    const int width = ClientRect().Width();
    // Each arrow keeps a zone however long the number is.
    const int text = std::min(TextMeasurer(Font(), window).Width(FormatValue()), width - Unit());
    CaptureMouse();
    // The base's focus: the spinner's own opens the typing field, which only a click on the number does.
    if (!HasFocus()) Widget::SetFocus();
    if (IsNarrow()) {
      state_ = event.pos.y < Height() / 2 ? State::Increment : State::Decrement;
    } else {
      state_ = event.pos.x < (width - text) / 2    ? State::Decrement
               : event.pos.x <= (width + text) / 2 ? State::Text
                                                   : State::Increment;
    }
    pressPoint_ = lastPoint_ = event.pos;
    dragValue_ = value_;
    dragPixels_ = 0;
    ShowCursor(false);
    Invalidate();
  }
}

void Spinner::MouseMoveEvent(MouseEvent& event) {
  if (state_ == State::Dragging) return Drag(event.pos);
  if (state_ == State::Idle ||
      std::abs(event.pos.x - pressPoint_.x) + std::abs(event.pos.y - pressPoint_.y) < kDragThreshold)
    return;
  state_ = State::Dragging;
  Invalidate();
  Report(kSpinStart, &Pressed);
}

void Spinner::Drag(IPoint at) {
  const int dx = at.x - lastPoint_.x, dy = at.y - lastPoint_.y;
  const IPoint display = WrapDisplaySize();
  const bool wrapped =
      PrefBool(Pref::wrapcursor) && display.x > 0 && (std::abs(dx) > display.x / 8 || std::abs(dy) > display.y / 8);
  const int stepsBefore = dragPixels_ / kPixelsPerStep;
  if (!wrapped) dragPixels_ += dx - dy;
  const int steps = dragPixels_ / kPixelsPerStep;
  lastPoint_ = at;
  WrapCursorAtScreenEdge(window, at);

  relativeResult = blank && relativeOption;
  if (!relativeResult && steps == stepsBefore) return;
  // Only the new steps take the present modifier's size, so that pressing one makes no jump.
  dragValue_ += (steps - stepsBefore) * step * ModifierFactor();
  SetValue(relativeResult ? steps * step * ModifierFactor() : dragValue_);
  Report(kSpinChange, &ValueChanged, value_, true);
}

void Spinner::EndPress() {
  state_ = State::Idle;
  ShowCursor(true);
  ReleaseMouse();
  Invalidate();
}

bool Spinner::CenterPointer() { return SetCursorPos(ScreenRect().CenterX(), ScreenRect().CenterY()); }

void Spinner::MouseReleaseEvent(MouseEvent& event) {
  const State ended = state_;
  event.accepted = true;
  if (!event.Left() || ended == State::Idle) return;
  EndPress();
  if (ended == State::Text) {
    PostMessage(window, kMsgSpinnerEdit);
  } else if (ended == State::Dragging) {
    const WidgetPtr alive(this);
    Report(kSpinCommit, &Released);
    // The pointer was hidden while it wrapped; it comes back over the spinner. A warp can be refused once while the
    // window system is still busy with the release.
    if (alive && !CenterPointer()) CenterPointer();
  } else {
    Step(ended == State::Increment ? step : -step);
  }
}

void Spinner::Cancel() {
  const bool dragged = state_ == State::Dragging;
  EndPress();
  CenterPointer();
  if (dragged) Report(kSpinCancel, &Cancelled);
}

void Spinner::KeyPressEvent(KeyEvent& event) {
  event.accepted = event.key == VK_ESCAPE && state_ != State::Idle;
  if (event.accepted) Cancel();
}

void Spinner::PaintEvent() {
  Painter painter(this);
  if (IsNarrow()) return PaintNarrow(painter);
  const MvRect rect = ClientRect();
  const int w = rect.Width(), h = rect.Height();
  const bool enabled = IsEnabled();
  const std::string text = blank ? "" : FormatValue();
  painter.Fill(rect, UiColor::SpinnerBackground);
  if (enabled) {
    // One glyph of each colour, so that each keeps its rendering.
    static LeftArrow leftIdle(UiColor::ComboDropArrow), leftActive(UiColor::SpinnerActive);
    static RightArrow rightIdle(UiColor::ComboDropArrow), rightActive(UiColor::SpinnerActive);
    const bool dragging = state_ == State::Dragging;
    const int size = 2 * h / 3, top = h / 2 - h / 3;
    (dragging || state_ == State::Decrement ? leftActive : leftIdle)
        .Draw(painter, MvRect::FromSize(0, top, size, size));
    (dragging || state_ == State::Increment ? rightActive : rightIdle)
        .Draw(painter, MvRect::FromSize(w - 2 * (h / 3), top, size, size));
  }
  if (!blank) {
    const bool over = value_ < displayMinimum || value_ > displayMaximum;
    const UiColor ink = over ? (enabled ? UiColor::SpinnerOverrange : UiColor::SpinnerOvrrngDisabled)
                             : (enabled ? UiColor::UIText : UiColor::UIDisabledText);
    const IPoint extent = painter.TextSize(text);
    painter.Text(MvRect::FromSize((w - extent.x) / 2, (h - extent.y) / 2 + 1, extent.x, extent.y), text, ink);
  }
  painter.Frame(rect, UiColor::SpinnerOutline);
  if (enabled && keyed && !blank) painter.Line({(w - h) / 2, h - 1}, {(w + h) / 2, h - 1}, UiColor::SpinnerKey);
}

void Spinner::PaintNarrow(Painter& painter) {
  MvRect rect = ClientRect();
  painter.Fill(rect, UiColor::UIBackground);
  if (!IsEnabled()) return;
  if (rect.right % 2 == 0) --rect.right;
  const UiColor ink = keyed ? UiColor::SpinnerKey : UiColor::UIText;
  // On a display of double density the strokes are two pixels thick, one more down and to the left.
  const int f = doubleDensity ? 1 : 0;
  const int middle = rect.bottom / 2, x = (rect.left + rect.right + f) / 2;
  const int upper = (rect.top + middle + f) / 2, lower = (middle + rect.bottom + f) / 2;
  for (int thick = 0; thick <= f; ++thick) {
    painter.Line({x - 3 - f, lower + thick}, {x + 3, lower + thick}, ink);
    painter.Line({x - 3 - f, upper + thick}, {x + 3, upper + thick}, ink);
    painter.Line({x - thick, upper - 3}, {x - thick, upper + 3 + f}, ink);
  }
  if (!keyed && state_ == State::Increment) rect.bottom = middle;
  if (!keyed && state_ == State::Decrement) rect.top = middle;
  if (keyed || state_ != State::Idle) painter.Frame(rect, ink);
}

SensorSizeWidget::SensorSizeWidget(Widget* parent)
    : Widget(parent), spinner(Add<Spinner>()), unitButton(Add<PushButton>()) {
  constexpr double kMillimetresPerInch = 25.4;
  RelativeLayout* row = InstallRelativeLayout(this);
  row->spacing = Unit() / 4;
  spinner->Setup(Spinner::eFloat, false, 0.01, 24.892, 5000, 0.001);
  unitButton->SetItems({"mm", "in"});
  unitButton->SetFixedSize({2 * Unit(), Unit()});
  row->Append(unitButton, RelativeLayout::Position::TopRight);
  row->Add(spinner, RelativeLayout::Side::LeftOf, RelativeLayout::Stretch::Horizontal);
  Connect(spinner, &Spinner::ValueChanged, [this](double value, bool) { Emit(&ValueChanged, value); });
  Connect(unitButton, &PushButton::Clicked, [this] {
    const bool inches = unitButton->currentItem == 1;
    spinner->SetValue(inches ? spinner->Value() / kMillimetresPerInch : spinner->Value() * kMillimetresPerInch);
    Emit(&UnitsChanged, inches ? eInches : eMillimetres);
  });
}

std::string ElideText(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& measure) {
  constexpr size_t kLongestElided = 32768;
  if (text.empty() || text.size() > kLongestElided || measure(text) <= maxWidth) return text;
  std::string shortest = text;
  for (size_t length = text.size() - 1; length > 0; --length) {
    if ((text[length] & 0xC0) == 0x80) continue;  // inside a UTF-8 sequence
    shortest = text.substr(0, length) + "...";
    if (measure(shortest) <= maxWidth) break;
  }
  return shortest;
}
