// The assistant's push button on a display, driven with the mouse and the keys.
#include "programs/lumessa/windows/push_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/controls.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "support/windows/window_driver.h"
#include "widgets/widget.h"

namespace lumessa {
namespace {

std::vector<int> codes;
bool destroyOnClick = false;

LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && lParam) {
    codes.push_back(HIWORD(wParam));
    if (destroyOnClick && HIWORD(wParam) == BN_CLICKED) DestroyWindow(reinterpret_cast<HWND>(lParam));
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class PushButtonTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterToolkitClasses();
    RegisterButtonClasses();
    codes.clear();
    destroyOnClick = false;
    host = drive::MakeHost(300, 200, HostProc);
  }
  HWND AddButton(const char* caption, DWORD style = 0) {
    return CreateWindowEx(0, kButtonClass, caption, WS_CHILD | WS_VISIBLE | style, 40, 40, 120, 40, host, ChildId(7));
  }
  HWND host = nullptr;
};

TEST_F(PushButtonTest, APressCountsOnlyWhenReleasedInsideAndEachButtonHasItsCode) {
  const HWND button = AddButton("Send", BS_DEFPUSHBUTTON);
  drive::Settle();
  // Pressed, moved out and let go: nothing. Moved back in before letting go: a click.
  drive::MouseDown(button, {20, 20});
  drive::MouseMove(button, {200, 20});
  drive::MouseUp(button, {200, 20});
  drive::Settle();
  EXPECT_TRUE(codes.empty());
  drive::MouseDown(button, {20, 20});
  drive::MouseMove(button, {200, 20});
  drive::MouseMove(button, {30, 20});
  drive::MouseUp(button, {30, 20});
  drive::Settle();
  EXPECT_EQ(codes, std::vector<int>{BN_CLICKED});
  codes.clear();
  drive::Click(button, {20, 20}, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(codes, std::vector<int>{1});
  codes.clear();
  // The second press of a double click tells the parent once more, with its own code; its release sends nothing.
  drive::DoubleClick(button, {20, 20});
  drive::Settle();
  EXPECT_EQ(codes, (std::vector<int>{BN_CLICKED, kButtonDoubleClicked}));
  codes.clear();
  SendMessage(button, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(codes, std::vector<int>{BN_CLICKED});
  EXPECT_EQ(SendMessage(button, WM_GETDLGCODE, VK_RETURN, 0), LRESULT(DLGC_BUTTON | DLGC_DEFPUSHBUTTON | 4));
  char text[4];
  EXPECT_EQ(SendMessage(button, WM_GETTEXT, 4, LPARAM(text)), 4);
  EXPECT_STREQ(text, "Sen");
  // A parent that destroys the button on its click leaves nothing of it to use.
  destroyOnClick = true;
  codes.clear();
  drive::Click(button, {20, 20});
  drive::Settle();
  EXPECT_EQ(codes, std::vector<int>{BN_CLICKED});
  EXPECT_FALSE(IsWindow(button));
}

TEST_F(PushButtonTest, TheFrameIsOneClosedLineAroundTheInteriorAndTheDefaultCaptionHasAShadow) {
  // A red frame, so that the line can be told from the grey around it.
  const COLORREF usualBox = PrefColor(UiColor::ButtonBox);
  SetPrefColor(UiColor::ButtonBox, RGB(255, 0, 0));
  const HWND plain = AddButton("");
  drive::Settle();
  const COLORREF interior = PrefColor(UiColor::ButtonInterior);
  // The edges are the frame's colour, one pixel in is the interior; the corners belong to the line too (smoothed,
  // they are mostly red), where a rounded box would leave them grey.
  const std::vector<COLORREF> edges = drive::PixelsAt(plain, {{60, 0}, {119, 20}, {60, 39}, {0, 20}});
  for (size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(edges[i], RGB(255, 0, 0)) << "edge " << i;
  const std::vector<COLORREF> corners = drive::PixelsAt(plain, {{0, 0}, {119, 0}, {119, 39}, {0, 39}});
  for (size_t i = 0; i < corners.size(); ++i) {
    EXPECT_GT(GetRValue(corners[i]), 150) << "corner " << i;
    EXPECT_LT(GetGValue(corners[i]), 60) << "corner " << i;
  }
  EXPECT_EQ(drive::PixelAt(plain, {1, 1}), interior);
  EXPECT_EQ(drive::PixelAt(plain, {118, 38}), interior);
  SetPrefColor(UiColor::ButtonBox, usualBox);
  // Hovered, the interior changes colour.
  drive::MouseMove(plain, {60, 20});
  EXPECT_TRUE(drive::WaitUntil([&] { return drive::PixelAt(plain, {5, 5}) == PrefColor(UiColor::ButtonHover); }));
  DestroyWindow(plain);
  const HWND send = AddButton("Send", BS_DEFPUSHBUTTON);
  drive::MouseMove(host, {280, 180});
  drive::Settle();
  drive::Screenshot(send, "lumessa_send_button");
  // The caption in the default-button colour, with a black copy one pixel down and right.
  std::vector<POINT> points;
  for (int y = 5; y < 35; ++y)
    for (int x = 30; x < 90; ++x) points.push_back({x, y});
  const std::vector<COLORREF> pixels = drive::PixelsAt(send, points);
  bool caption = false, shadow = false;
  for (size_t i = 0; i < points.size(); ++i) {
    caption = caption || pixels[i] == PrefColor(UiColor::ButtonDefault);
    // The shadow shows where the caption's pixel up and left of it is the caption.
    shadow = shadow || (pixels[i] == PrefColor(UiColor::ButtonDropShadow) && i > 61 &&
                        pixels[i - 61] == PrefColor(UiColor::ButtonDefault));
  }
  EXPECT_TRUE(caption);
  EXPECT_TRUE(shadow);
}

TEST_F(PushButtonTest, AFlyoutWindowHasNoBehaviourOfItsOwn) {
  const HWND flyout = CreateWindowEx(0, kFlyoutClass, "menu", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, host, ChildId(8));
  ASSERT_TRUE(flyout);
  drive::Click(flyout, {5, 5});
  drive::Settle();
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(GetWindowText(flyout), "menu");
}

}  // namespace
}  // namespace lumessa
