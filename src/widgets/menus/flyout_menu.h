#pragma once

#include "widgets/controls/push_button.h"

/// The column of icons from which the user picks a flyout button's state. It opens when made, and deletes itself.
class FlyoutMenu : public MenuWidget {
 public:
  explicit FlyoutMenu(PushButton* button);

  void PaintEvent() override;
  void MouseWheelEvent(WheelEvent& event) override;
  /// A left release inside takes the row under it, even the release of the opening press.
  void MouseReleaseEvent(MouseEvent& event) override;
  /// Return takes the highlighted row, or none.
  void KeyPressEvent(KeyEvent& event) override;

 private:
  /// Ends the flyout on that row (-1 none); the button clicks only when its current item changes.
  void Commit(int row);

  WidgetPtr<PushButton> button_;
};
