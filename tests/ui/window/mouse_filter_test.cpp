#include "ui/window/mouse_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/prefs/ids/interface_pref_ids.h"
#include "support/core/scoped_pref.h"
#include "support/windows/window_driver.h"
#include "widgets/controls/spinner.h"
#include "widgets/toolkit_host.h"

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

// A view with a window procedure of its own, as the camera view, the perspective view and the graph editor have.
std::vector<UINT> g_viewSaw;
LRESULT FilteringView(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message > WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
    if (!FilterMouseMessage(window, message, wParam, lParam)) return 0;
    g_viewSaw.push_back(message);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(MouseFilter, WithoutAMiddleButtonAltClicksInAViewOfItsOwnBecomeMiddleAndLeft) {
  const HWND view = drive::MakeHost(300, 200, FilteringView);
  struct Case {
    bool noMiddle;
    drive::Button button;
    int modifiers;
    std::vector<UINT> saw;
  };
  const Case cases[] = {
      {true, drive::Button::Left, drive::kAlt, {WM_MBUTTONDOWN, WM_MBUTTONUP}},
      {true, drive::Button::Right, drive::kAlt, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {true, drive::Button::Left, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {false, drive::Button::Left, drive::kAlt, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
  };
  for (const Case& c : cases) {
    const ScopedPref noMiddle(Pref::nomiddle, c.noMiddle);
    g_viewSaw.clear();
    drive::Click(view, {50, 50}, c.button, c.modifiers);
    EXPECT_EQ(g_viewSaw, c.saw) << c.noMiddle << " " << int(c.button) << " " << c.modifiers;
  }
  DestroyWindow(view);
}

TEST_F(MouseFilter, WidgetsTakeTheirMouseThroughTheFilterAMiddleDoubleClickToo) {
  struct Probe : Widget {
    using Widget::Widget;
    void MousePressEvent(MouseEvent& event) override { pressed.push_back(event.button); }
    std::vector<MouseButton> pressed;
  };
  auto& filter = TheToolkitHost().filterMouse;
  const auto saved = filter;
  filter = FilterViewMouse;
  Widget host;
  Probe* probe = host.Add<Probe>();
  probe->SetProperty("class", "Viewport");
  Probe* button = host.Add<Probe>();
  Spinner* spinner = host.Add<Spinner>();
  host.SetGeometry({300, 200}, {40, 40});
  probe->SetBounds({0, 0, 100, 100});
  button->SetBounds({0, 110, 100, 140});
  spinner->SetBounds({150, 0, 250, 30});
  host.SetVisible(true);
  SetActiveWindow(host.window);
  drive::Settle();
  {
    // A view and any other widget make the same buttons of Alt-clicks, each once: the filter doesn't turn a press
    // that the widget has turned already.
    const ScopedPref noMiddle(Pref::nomiddle, 1);
    for (Probe* widget : {probe, button}) {
      drive::Click(widget->window, {50, 15}, drive::Button::Left, drive::kAlt);
      drive::Click(widget->window, {50, 15}, drive::Button::Right, drive::kAlt);
      EXPECT_EQ(widget->pressed, (std::vector<MouseButton>{MouseButton::Middle, MouseButton::Left}));
    }
  }
  // In click-on mode a middle press holds the middle button down on a spinner; its double-click lets it go.
  const ScopedPref clickOn(Pref::clickon, 1);
  const auto middleHeld = [&] {
    UINT message = WM_MOUSEMOVE;
    WPARAM wParam = 0;
    FilterMouseMessage(spinner->window, message, wParam, 0);
    return (wParam & MK_MBUTTON) != 0;
  };
  SendMessage(spinner->window, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(5, 5));
  EXPECT_TRUE(middleHeld());
  SendMessage(spinner->window, WM_MBUTTONDBLCLK, MK_MBUTTON, MAKELPARAM(5, 5));
  EXPECT_FALSE(middleHeld());
  // A message for a plain widget lets every held button go.
  SendMessage(probe->window, WM_MOUSEMOVE, 0, 0);
  filter = saved;
}

}  // namespace
