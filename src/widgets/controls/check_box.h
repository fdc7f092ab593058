#pragma once

#include "widgets/widget.h"

/// A check box or radio button, by its BS_ style. Window class "Chekr". Without listeners a click goes to the parent
/// as BN_CLICKED.
class CheckBox : public Widget {
 public:
  static void Toggled(bool /*checked*/) {}

  explicit CheckBox(Widget* parent) : CheckBox("", parent) {}
  CheckBox(std::string_view text, Widget* parent);
  explicit CheckBox(WindowRef ref);

  CheckBox* OnToggle(std::function<void(bool)> action);
  /// Neither of these notifies.
  CheckBox* SetChecked(bool on) { return SetState(on ? BST_CHECKED : BST_UNCHECKED), this; }
  void SetState(int newState);
  bool IsChecked() const { return state == BST_CHECKED; }
  void SetText(std::string_view text);

  /// Toggled stands for BN_CLICKED.
  int SignalCode(SignalKey signal) const override;
  IPoint SizeHint() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintEvent() override;
  void MouseReleaseEvent(MouseEvent& event) override;
  /// The box's rim takes a tint while hovered: only the box is repainted, and a radio button, which has no tint,
  /// not at all.
  void MouseEnterEvent() override { RepaintHoveredBox(); }
  void MouseLeaveEvent() override { RepaintHoveredBox(); }

  std::string caption;
  int state = BST_UNCHECKED;

 private:
  DWORD Type() const { return Style() & BS_TYPEMASK; }
  void RepaintHoveredBox();
  void UncheckGroup();
};

/// A click checks it. A ButtonGroup makes several exclude each other.
class RadioButton : public CheckBox {
 public:
  RadioButton(std::string_view text, Widget* parent);
};

/// Keeps one of its radio buttons checked. It must outlive clicks on them.
class ButtonGroup : public Signaller {
 public:
  static constexpr unsigned short kNoneChecked = 0xFFFF;
  /// A button was toggled; the index of the first checked one, or kNoneChecked.
  static void ButtonClicked(unsigned short /*index*/) {}

  /// The first button added starts checked; one added checked unchecks the others.
  RadioButton* AddButton(RadioButton* button);
  /// Checks that button and unchecks the one checked before; tells no one.
  void SetCheckedIndex(unsigned short index);
  /// kNoneChecked when none is.
  unsigned short CheckedIndex() const;

  std::vector<RadioButton*> buttons;

 private:
  void ButtonToggled(const RadioButton* toggled);
};
