#pragma once

#include "widgets/controls/push_button.h"

/// The column of icons from which the user picks a flyout button's state. It opens when made, and deletes itself.
class FlyoutMenu : public MenuWidget {
 public:
  explicit FlyoutMenu(PushButton* button);

  void PaintEvent() override;
  void MouseWheelEvent(WheelEvent& event) override;

 private:
  WidgetPtr<PushButton> button_;
};
