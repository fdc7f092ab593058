#include "ui/window/mouse_filter.h"

#include <gtest/gtest.h>

#include "core/prefs/ids/interface_pref_ids.h"
#include "support/core/scoped_pref.h"
#include "support/windows/window_driver.h"
#include "widgets/controls/spinner.h"

namespace {

using MouseFilter = WindowTest;

TEST_F(MouseFilter, ClickOnDraggingServesSpinnersMadeInCodeButNotPlainWidgets) {
  const ScopedPref clickOn(Pref::clickon, 1);
  Widget host;
  Spinner* spinner = host.Add<Spinner>();
  Widget* plain = host.Add<Widget>();
  const auto passes = [](HWND window, UINT message) {
    WPARAM wParam = 0;
    return FilterMouseMessage(window, message, wParam, 0);
  };
  // In this mode a real release doesn't end a drag on a spinner; elsewhere it goes through, and ends any hold.
  EXPECT_FALSE(passes(spinner->window, WM_LBUTTONUP));
  EXPECT_TRUE(passes(plain->window, WM_LBUTTONUP));
}

}  // namespace
