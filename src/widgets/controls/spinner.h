#pragma once

#include "widgets/controls/editor.h"

class Painter;

/// To the parent when nobody listens: wParam is the control id with kSpin flags, lParam the window.
inline constexpr UINT WM_SPINNER_NOTIFY = 1906;
inline constexpr WPARAM kSpinStart = 0x10000, kSpinChange = 0x20000, kSpinCommit = 0x40000, kSpinCancel = 0x80000,
                        kSpinDeleteKey = 0x100000;
inline constexpr UINT kMsgSpinnerEdit = 1907;        ///< opens the typing field
inline constexpr UINT kMsgSpinnerEnter = 1908;       ///< wParam points to a double, entered as if typed
inline constexpr UINT kMsgSpinnerRightClick = 1909;  ///< to the parent; wParam is the control id

/// The numeric field: arrows step it, dragging runs it, a click on the number types an expression and a right click
/// resets it. Window class "Spinner".
///
///   Spinner::Find(dialog, IDC_SIZE)->Setup(Spinner::eInteger, false, 1, 10, 100, 1);
class Spinner : public Widget {
 public:
  /// Frames show with the frame-number offset, angles (radians) as degrees and fractions as percentages.
  enum Kind { eFloat, eInteger, eFrame, eReal, eAngle, ePercent };

  static void Pressed() {}
  static void ValueChanged(double /*value*/, bool /*dragging*/) {}
  static void Released() {}
  /// The dragged value stays; the owner restores it.
  static void Cancelled() {}
  static void KeyRightClicked() {}
  static void RightClicked() {}

  explicit Spinner(Widget* parent);
  explicit Spinner(WindowRef ref);
  static Spinner* Find(HWND window, int id = -1) { return Widget::Find<Spinner>(window, id); }

  /// With `relative`, a blank spinner gives amounts to add, and so does a typed text ending in a sign.
  Spinner* Setup(Kind newKind, bool relative, double least, double initial, double most, double newStep);
  Spinner* SetDecimals(int count);
  /// These do not notify.
  void SetValue(double newValue);
  void SetRange(double least, double most);
  void SetBlank(bool isBlank);
  void SetKeyed(bool isKeyed);
  double Value() const { return value_; }
  int IntValue() const;
  std::string FormatValue() const;
  void MakeInputOverlay();
  /// The user is typing a value or dragging it: an owner that shows its data here leaves the value alone meanwhile.
  bool IsEditing() const { return overlay_ || state_ == State::Dragging; }
  /// As a click on an arrow.
  void Step(double delta);

  IPoint SizeHint() override { return {3 * Unit(), Unit()}; }
  void SetFocus() override { MakeInputOverlay(); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;
  CursorShape CursorAt() override { return hoverCursor; }

  Kind kind = eFloat;
  double minimum = 0, maximum = 1e10, step = 1, defaultValue = 0;
  double displayMinimum = 0, displayMaximum = 1e10;  ///< values outside show in the over-range colour
  int decimals = 3;
  bool relativeOption = false;
  bool relativeResult = false;  ///< the last change was an amount to add
  bool rightClickResets = true;
  bool keyed = false;  ///< has an animation key: a right click asks the owner
  bool blank = false;
  CursorShape hoverCursor = CursorShape::Default;  ///< under the pointer, as the owner sets it

 private:
  enum class State { Idle, Increment, Decrement, Dragging, Text };

  bool IsNarrow() const { return ClientRect().Width() < 20; }
  double Shown(double stored) const;
  template <typename... Params, typename... Args>
  void Report(WPARAM flags, void (*signal)(Params...), Args... arguments);
  void Commit(double newValue, bool relative);
  void Enter(const std::string& text);
  /// The typing field is done: a changed text is entered, and Tab or Shift-Tab moves the focus on.
  void OnEditingFinished(const std::string& text, NativeTextEdit::eCompletionReason reason);
  void Drag(IPoint at);
  void EndPress();
  void Cancel();
  bool CenterPointer();
  void PaintNarrow(Painter& painter);

  State state_ = State::Idle;
  double value_ = 0, dragValue_ = 0;
  int dragPixels_ = 0, frameOffsetSeen_ = 0;
  IPoint pressPoint_, lastPoint_;
  WidgetPtr<NativeTextEdit> overlay_;
};

/// A sensor size: a number, and a button that converts it between millimetres and inches.
class SensorSizeWidget : public Widget {
 public:
  enum eUnits { eInches, eMillimetres };
  static void ValueChanged(double) {}
  static void UnitsChanged(eUnits) {}

  explicit SensorSizeWidget(Widget* parent);
  IPoint SizeHint() override { return {0, Unit()}; }

  Spinner* spinner;
  PushButton* unitButton;
};

/// The longest start of the text that fits with "..." after it, or the whole text when that fits.
std::string ElideText(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& measure);
