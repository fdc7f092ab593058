#pragma once

#include <gtest/gtest.h>

#include "support/windows/window_driver.h"
#include "widgets/widget.h"

/// A visible top-level widget that records the notifications of its children.
class ToolkitTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    host = new Widget;
    host->SetGeometry({400, 300}, {40, 40});
    host->AddMessageHandler(WM_COMMAND, [this](WPARAM command, LPARAM) {
      codes.push_back(HIWORD(command));
      return true;
    });
    host->SetVisible(true);
    SetActiveWindow(host->window);
    // Until the display shows the host its repaints are put off, however long the loop runs; a loaded display may
    // take seconds to show it.
    ASSERT_TRUE(drive::WaitUntilExposed(host->window));
    drive::Settle();
  }

  template <typename T>
  T* At(const MvRect& bounds, T* widget) {
    widget->SetBounds(bounds);
    drive::Settle();
    return widget;
  }

  static POINT Row(int row, int x = 60) { return {x, row * 20 + 10}; }

  Widget* host = nullptr;
  std::vector<int> codes;
};

using Ints = std::vector<int>;
using Texts = std::vector<std::string>;
