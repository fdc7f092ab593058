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

  IPoint SizeHint() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintEvent() override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseEnterEvent() override { Invalidate(); }
  void MouseLeaveEvent() override { Invalidate(); }

  std::string caption;
  int state = BST_UNCHECKED;

 private:
  DWORD Type() const { return Style() & BS_TYPEMASK; }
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
  static void ButtonClicked(int /*index*/) {}

  /// The first button added starts checked.
  RadioButton* AddButton(RadioButton* button);
  void SetCheckedIndex(int index);
  /// -1 when none is.
  int CheckedIndex() const;

  std::vector<RadioButton*> buttons;

 private:
  void CheckOnly(const RadioButton* chosen);
};
