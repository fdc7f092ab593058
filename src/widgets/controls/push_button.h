#pragma once

#include "widgets/menus/menu_widget.h"
#include "widgets/timer.h"

/// A text or icon button; it can latch, step through states, repeat while held or open a flyout of its states. Window
/// class "Butt". A signal without listeners goes to the parent as WM_COMMAND with its Notification code.
///
///   Add<PushButton>("Solve"_tr)->OnClick([this] { Solve(); });
///   PushButton::Find(dialog, IDC_ENABLE)->SetIcons({"disabled", "enabled"});
class PushButton : public Widget {
 public:
  enum Notification { kClicked = 0, kRightClicked = 1, kPressed = 2, kDoubleClicked = 170 };
  static void Clicked() {}
  static void RightClicked() {}
  static void Pressed() {}
  static void DoubleClicked() {}

  /// One of the states that clicks step through.
  struct Item {
    std::string text;
    std::string icon = {};
  };

  explicit PushButton(Widget* parent) : PushButton("", parent) {}
  PushButton(std::string_view text, Widget* parent);
  explicit PushButton(WindowRef ref);
  static PushButton* Find(HWND window, int id = -1) { return Widget::Find<PushButton>(window, id); }

  PushButton* OnClick(std::function<void()> action);
  /// Shows a named icon (icon_table.cpp) in place of the caption. Icon buttons are flat.
  PushButton* SetIcon(std::string_view name);
  /// One state for each icon.
  PushButton* SetIcons(std::initializer_list<const char*> names);
  /// One state for each text.
  PushButton* SetItems(const std::vector<std::string>& texts);
  /// A latching button's icons when released and when pressed; the indeterminate state shows the first, dimmed.
  PushButton* SetCheckIcons(std::string_view released, std::string_view pressed);
  PushButton* SetToggles(bool on = true) { return toggles = on, this; }
  PushButton* SetAutoRepeat(bool on);
  /// Off, a click leaves the keyboard focus where it is.
  PushButton* SetFocusOnClick(bool on);
  void AddItem(std::string_view text) { items.push_back({std::string(text)}); }
  void SetText(std::string_view text);
  void SetChecked(int state);
  /// -1 is the indeterminate state.
  void SetCurrentItem(int index);
  void Enable(bool enabled);
  void SetCheckedEnabled(int state, bool enabled);
  /// Flashes the button and clicks it.
  void Click();

  /// The looks an icon is drawn in, one for each state a button shows.
  enum class IconStrip { kNormal, kHover, kPressed, kDimmed };

  virtual Color TextColor() const;
  virtual Color FrameColor() const;
  /// Dimmed while disabled; else pressed while a press is held inside, hover while the pointer is over the button,
  /// normal while a state is shown, and dimmed for the indeterminate state (no current item).
  virtual IconStrip CurrentIcon() const;

  IPoint SizeHint() override;
  FontSpec Font() const override;
  /// Sets the face colour, and makes the button latch.
  void SetBackgroundColor(Color color) override;
  Color GetBackgroundColor() const override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseDoubleClickEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;
  void MouseEnterEvent() override { Invalidate(); }
  void MouseLeaveEvent() override { Invalidate(); }
  /// BN_CLICKED, sent for a state set from outside (the command port steps a multi-caption button so), tells the
  /// listeners of Clicked.
  void NotifiedToParent(int code) override;

  std::string caption;
  std::string icon;
  std::string checkIcons[2];  ///< released, pressed; empty for one icon whatever the state
  std::vector<Item> items;
  int checked = 0;
  int currentItem = 0;
  int iconSize = 0;  ///< 0 follows the button's size
  TextAlign alignment = TextAlign::Center;
  bool toggles = false;
  bool italic = false;
  bool monster = false;  ///< the big green look
  bool flyout = false;   ///< a press lists the states' icons
  bool gradient = true;  ///< off for the flat look
  bool notifyPress = false;
  bool suppressClick = false;  ///< set by a listener of Pressed that has dealt with the press

 protected:
  /// The room at the right end that the caption leaves free.
  virtual int RightInset() const { return 0; }

 private:
  friend class FlyoutMenu;

  void StepItems();
  void RepeatTick();
  void EndPress();
  int IconSize() const;
  void PaintFace(Painter& painter, const MvRect& rect) const;
  void PaintCaption(Painter& painter, MvRect rect) const;

  MouseButton pressedButton_ = MouseButton::None;
  bool hot_ = false;  // pressed with the pointer inside
  std::unique_ptr<Timer> repeatTimer_;
};

/// A button that opens a list of actions beside itself.
class ActionButton : public PushButton {
 public:
  static void ItemSelected(int /*row*/) {}
  static void MenuOpening() {}

  using PushButton::PushButton;
  void CreateMenu();

  void PaintEvent() override;
  void MouseReleaseEvent(MouseEvent& event) override;

  std::vector<MenuWidgetItem> entries;

 protected:
  int RightInset() const override { return Unit(); }
};

/// A dialog's button: it looks like the default one when chosen, or while it has the keyboard focus.
class DialogButton : public PushButton {
 public:
  DialogButton(std::string_view text, Widget* parent) : PushButton(text, parent) { tabStop = true; }

  Color TextColor() const override;
  Color FrameColor() const override;
  void FocusInEvent() override { Invalidate(); }
  void FocusOutEvent() override { Invalidate(); }

  bool isDefault = false;

 private:
  bool LooksDefault() const { return IsEnabled() && (isDefault || HasFocus()); }
};
