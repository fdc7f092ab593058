#pragma once

#include "widgets/controls/push_button.h"

/// The column of icons from which the user picks a flyout button's state. It opens when made, and deletes itself.
class FlyoutMenu : public MenuWidget {
 public:
  explicit FlyoutMenu(PushButton* button);

  /// The rows with a margin above and below them.
  int ContentSize() const override { return Count() * rowHeight + 2 * topMargin; }
  void PaintEvent() override;
  void MouseWheelEvent(WheelEvent& event) override;
  /// Inside, the row under the press is highlighted; outside, the flyout closes without a choice.
  void MousePressEvent(MouseEvent& event) override;
  /// A left release inside takes the row under it, even the release of the opening press.
  void MouseReleaseEvent(MouseEvent& event) override;
  /// The highlight follows the pointer at once.
  void MouseMoveEvent(MouseEvent& event) override;
  /// Return takes the highlighted row, or none; Escape, Home, End, Up and Down act as in a menu; any other key
  /// repaints.
  void KeyPressEvent(KeyEvent& event) override;

  /// Above the first row, in pixels.
  int topMargin = 5;

 private:
  /// The row at a client point, the margins taken as the nearest row; -1 outside the menu.
  int FlyoutRowAt(IPoint pos) const;
  void Highlight(int row);
  /// Ends the flyout on that row (-1 none); the button clicks only when its current item changes.
  void Commit(int row);

  WidgetPtr<PushButton> button_;
};
