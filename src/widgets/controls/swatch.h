#pragma once

#include "widgets/widget.h"

/// Shows a colour, its background colour, and opens the colour chooser on a click. Window class "Swatch". Without
/// listeners the parent gets WM_COMMAND with a Notification code.
class Swatch : public Widget {
 public:
  enum Notification { kColorChanged = 0, kRightClicked = 1 };
  static void ColorChanged(const Color&) {}
  static void RightClicked() {}

  explicit Swatch(Widget* parent) : Widget(parent, "Swatch") {}
  explicit Swatch(WindowRef ref) : Widget(ref), id(GetWindowLong(window, GWL_ID)) {}
  static Swatch* Find(HWND window, int id = -1) { return Widget::Find<Swatch>(window, id); }

  IPoint SizeHint() override { return {Unit(), Unit()}; }
  void SetBackgroundColor(Color color) override;
  Color GetBackgroundColor() const override { return color_; }
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseEnterEvent() override { Invalidate(); }
  void MouseLeaveEvent() override { Invalidate(); }
  /// Opens the colour chooser, as a click does; a new colour is shown and notified.
  void Choose();

  bool readOnly = false;
  /// The id of the WM_COMMAND that tells the parent when nothing listens: the control id of a swatch made from a
  /// template, -1 for one made in code.
  int id = -1;

 private:
  /// The signal to its listeners, or WM_COMMAND to the parent: wParam the id, plus 0x10000 for a right click.
  template <typename... Params, typename... Args>
  void Tell(int code, void (*signal)(Params...), Args&&... args) {
    if (!HasListeners(signal))
      return void(SendMessage(parentWindow, WM_COMMAND, WPARAM(id + (code << 16)), LPARAM(window)));
    EmitReported(code, signal, std::forward<Args>(args)...);
  }

  Color color_ = Color::FromPacked(PackColor(128, 128, 224));
  bool pressed_ = false;
};

/// The chosen colour, or `initial` when the user cancels; opaque either way.
Color PickColor(HWND owner, Color initial);
/// The program's 16 custom colours of the colour chooser, which every swatch and PickColor show and keep; for other
/// callers of ChooseColor.
COLORREF* ApplicationCustomColors();
