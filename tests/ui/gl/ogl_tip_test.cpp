// The hover tips of OpenGL views: the rest before a tip is asked for, the tremor it forgives, and what hides it.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/platform/window.h"
#include "support/windows/window_driver.h"
#include "ui/gl/ogl_tip.h"
#include "widgets/tooltip.h"

namespace {

/// Answers its text everywhere and counts the questions.
class RecordingTip final : public OGLTip {
 public:
  std::optional<std::string> TipText(HWND, IPoint point) override {
    ++asked;
    askedAt = point;
    return text;
  }
  void RedrawTip() override {}

  // Tests reset this to nullopt to answer that there is nothing to tell at the point.
  std::optional<std::string> text = "Tracker01";
  int asked = 0;
  IPoint askedAt{};
};

// The tip that ViewProc hands its messages to. It stays null except in the last test, which points
// it at a local of its own.
RecordingTip* routed = nullptr;

/// A view that passes its messages to the tip first, as the OpenGL views do.
LRESULT ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  OGLTip::TTipHandler(routed, window, message, wParam, lParam);
  return DefWindowProc(window, message, wParam, lParam);
}

// Packs a client position as mouse messages carry it, y in the high word and x in the low: At(52,
// 41) is 0x00290034. The mask on x keeps a negative x from setting the bits of y.
LPARAM At(int x, int y) { return LPARAM((y & 0xFFFF) << 16 | (x & 0xFFFF)); }

// Drives the tip by hand: Send calls the handler directly, so ticks cost no real time. The
// position in a move message and the real cursor are separate inputs, and a test that rests the
// pointer has to set both.
class OGLTipTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    view = drive::MakeHost(300, 200);
  }
  void TearDown() override {
    // A failed ASSERT leaves the last test before its own reset, and the pointer would then name a
    // destroyed local.
    routed = nullptr;
    WindowTest::TearDown();
  }

  void PutCursor(int x, int y) {
    POINT screen{x, y};
    ClientToScreen(view, &screen);
    SetCursorPos(screen.x, screen.y);
  }
  void Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    OGLTip::TTipHandler(&tip, view, message, wParam, lParam);
  }
  void Move(int x, int y, WPARAM buttons = 0) { Send(WM_MOUSEMOVE, buttons, At(x, y)); }
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) Send(WM_TIMER, OGLTip::kTimerId);
  }
  /// Rests the pointer at (x, y) until the tip shows.
  void Show(int x, int y) {
    PutCursor(x, y);
    Move(x, y);
    Ticks(OGLTip::kRestTicks);
    // A fatal failure here returns from Show only; the calling test runs on.
    ASSERT_EQ(tip.TipState(), OGLTip::State::Showing);
  }

  HWND view = nullptr;
  RecordingTip tip;
};

TEST_F(OGLTipTest, TheTextIsAskedForOnTheEighthTickOfRestAndShownThere) {
  // Two pixels right of and one below the move that follows, so that askedAt tells which of the
  // two places was passed on.
  PutCursor(52, 41);
  Move(50, 40);
  Send(WM_TIMER, OGLTip::kTimerId + 1);  // another timer of the view counts for nothing
  Ticks(OGLTip::kRestTicks - 1);
  EXPECT_EQ(tip.asked, 0);
  EXPECT_EQ(tip.TipState(), OGLTip::State::Waiting);
  Ticks(1);
  EXPECT_EQ(tip.asked, 1);
  EXPECT_EQ(tip.askedAt, (IPoint{52, 41})) << "the cursor's own place, within the slack of the move";
  EXPECT_EQ(tip.TipState(), OGLTip::State::Showing);
  EXPECT_EQ(tip.ShownText(), "Tracker01");
  ASSERT_NE(tip.ShownWidget(), nullptr);
  EXPECT_EQ(GetParent(tip.ShownWidget()->window), view);

  Ticks(20);
  EXPECT_EQ(tip.asked, 1) << "a shown tip is not asked again";
  EXPECT_EQ(tip.TipState(), OGLTip::State::Showing);
}

TEST_F(OGLTipTest, ATremorOfFourPixelsIsForgivenAndOneOfFiveIsNot) {
  // Waiting: a move within the slack keeps counting; one beyond it starts the wait again.
  PutCursor(100, 100);
  Move(100, 100);
  Ticks(5);
  // The slack counts for each axis by itself: (4, -4) is about 5.7 pixels away in a straight line
  // and is still forgiven. Had it restarted the wait, the three ticks below would not reach eight.
  Move(104, 96);
  Ticks(3);
  EXPECT_EQ(tip.asked, 1);
  tip.text.reset();
  // Far past the slack, so the shown tip goes. Without this, the move back to (100, 100) would
  // fall within the slack of the tip already shown there and start no new wait.
  Move(200, 100);

  tip.text = "Mesh";
  tip.asked = 0;
  PutCursor(100, 100);
  Move(100, 100);
  Ticks(5);
  PutCursor(105, 100);
  Move(105, 100);
  // Five old ticks and three new ones would make eight if the count had survived the move.
  Ticks(3);
  EXPECT_EQ(tip.asked, 0);
  Ticks(5);
  EXPECT_EQ(tip.asked, 1);

  // Showing: the anchor is where the tip was asked for.
  Show(60, 60);
  Move(64, 56);
  EXPECT_EQ(tip.TipState(), OGLTip::State::Showing);
  // Five pixels down from the anchor (60, 60). Unlike a button or a key, a move that hides the tip
  // starts the next wait at once.
  Move(60, 65);
  EXPECT_EQ(tip.TipState(), OGLTip::State::Waiting) << "hidden, and waiting from the new place";
  EXPECT_EQ(tip.ShownWidget(), nullptr);
  EXPECT_FALSE(tip.ShownText());
}

TEST_F(OGLTipTest, ACursorThatLeftBeforeTheEighthTickOrWhileShownEndsTheTip) {
  PutCursor(150, 20);
  // The move sets the anchor at (20, 20) while the cursor is 130 pixels away, so the rest ends
  // without a question.
  Move(20, 20);
  Ticks(OGLTip::kRestTicks);
  EXPECT_EQ(tip.asked, 0);
  EXPECT_EQ(tip.TipState(), OGLTip::State::Idle);

  Show(20, 20);
  PutCursor(24, 16);
  Ticks(1);
  EXPECT_EQ(tip.TipState(), OGLTip::State::Showing);
  // No move message tells of this step; the tick itself compares the cursor with the anchor. It
  // leaves the tip idle, not waiting.
  PutCursor(25, 20);
  Ticks(1);
  EXPECT_EQ(tip.TipState(), OGLTip::State::Idle);
  EXPECT_EQ(tip.ShownWidget(), nullptr);
}

TEST_F(OGLTipTest, ButtonsAndKeysEndAWaitOrATipButDoubleClicksDoNot) {
  for (const UINT message :
       {WM_KEYDOWN, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP}) {
    Show(30, 30);
    Send(message);
    EXPECT_EQ(tip.TipState(), OGLTip::State::Idle) << message;
    EXPECT_EQ(tip.ShownWidget(), nullptr) << message;
    Move(80, 80);
    Send(message);
    Ticks(OGLTip::kRestTicks);
    EXPECT_EQ(tip.TipState(), OGLTip::State::Idle) << message << ": the wait ended";
  }
  for (const UINT message : {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK}) {
    Show(30, 30);
    Send(message);
    EXPECT_EQ(tip.TipState(), OGLTip::State::Showing) << message;
    // Ends the tip through the handler alone, while the view lives on. A tip still shown at (30,
    // 30) would let the next Show pass without a new wait.
    Send(WM_DESTROY);
  }
}

TEST_F(OGLTipTest, MovingWithAButtonHeldHidesAndStartsNoWait) {
  for (const WPARAM button : {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON}) {
    Show(30, 30);
    Move(90, 90, button);
    EXPECT_EQ(tip.TipState(), OGLTip::State::Idle);
    Send(WM_LBUTTONUP);
    // Twice the rest, so a wait begun by the release would have had time to ask.
    Ticks(OGLTip::kRestTicks * 2);
    EXPECT_EQ(tip.TipState(), OGLTip::State::Idle) << "a release alone starts no wait";
  }
  // Modifiers and buttons share wParam, so the handler has to pick out the button bits.
  Move(90, 90, MK_SHIFT);
  EXPECT_EQ(tip.TipState(), OGLTip::State::Waiting) << "a modifier is no button";
}

TEST_F(OGLTipTest, NoTextLeavesTheTipIdleUntilTheNextMove) {
  tip.text.reset();
  PutCursor(40, 40);
  Move(40, 40);
  // An empty answer ends the wait: the other two rests' worth of ticks don't ask again.
  Ticks(OGLTip::kRestTicks * 3);
  EXPECT_EQ(tip.asked, 1);
  EXPECT_EQ(tip.TipState(), OGLTip::State::Idle);
  EXPECT_EQ(tip.ShownWidget(), nullptr);
  // The same place will do, as the slack holds back no move once the tip is idle.
  Move(40, 40);
  Ticks(OGLTip::kRestTicks);
  EXPECT_EQ(tip.asked, 2);
}

TEST_F(OGLTipTest, AShortcutKeyPressedElsewhereHidesTheTipOnTheNextTickButShiftAndControlDoNot) {
  const HWND elsewhere = drive::MakeHost(100, 100);
  Show(30, 30);
  drive::Key(VK_SHIFT);
  drive::Key(VK_CONTROL);
  drive::Settle();
  Ticks(1);
  EXPECT_EQ(tip.TipState(), OGLTip::State::Showing);
  // The tip is sent no WM_KEYDOWN here, so only its tick can find out about the key; until then it
  // stays up.
  drive::Key('A');
  drive::Settle();
  EXPECT_EQ(tip.TipState(), OGLTip::State::Showing) << "the key went to " << elsewhere;
  Ticks(1);
  EXPECT_EQ(tip.TipState(), OGLTip::State::Idle);
}

TEST_F(OGLTipTest, ATipWindowThatGoesByItselfLeavesTheTextForTheNextHide) {
  Show(30, 30);
  // The tip has to notice that its widget is gone, or the next hide would work on a deleted one.
  // State and text stay until that hide.
  delete tip.ShownWidget();
  EXPECT_EQ(tip.ShownWidget(), nullptr);
  EXPECT_EQ(tip.TipState(), OGLTip::State::Showing);
  EXPECT_EQ(tip.ShownText(), "Tracker01");
  Move(200, 150);
  EXPECT_FALSE(tip.ShownText());
  EXPECT_EQ(tip.TipState(), OGLTip::State::Waiting);
}

TEST_F(OGLTipTest, AViewThatPassesItsMessagesGetsTipsFromItsOwnTimerUntilItIsDestroyed) {
  RecordingTip live;
  routed = &live;
  const HWND window = drive::MakeHost(300, 200, ViewProc);
  OGLTip::TTipHandler(&live, window, WM_CREATE, 0, 0);  // made after its window, as some views make it
  PutCursor(70, 70);
  drive::MouseMove(window, {70, 70});
  const auto rested = std::chrono::steady_clock::now();
  ASSERT_TRUE(drive::WaitUntil([&] { return live.asked > 0; }, 5000));
  // Real timer messages drive this test, so the time is only bounded: no sooner than 600 ms, and
  // within the 5 seconds waited above.
  EXPECT_GE(std::chrono::steady_clock::now() - rested, std::chrono::milliseconds(600));
  ASSERT_NE(live.ShownWidget(), nullptr);
  // Copied while the tip is up, as ShownWidget is null once it is hidden.
  const HWND shown = live.ShownWidget()->window;

  PutCursor(200, 150);
  EXPECT_TRUE(drive::WaitUntil([&] { return live.TipState() != OGLTip::State::Showing; }, 1000))
      << "a tick finds the cursor gone";
  drive::MouseMove(window, {90, 80});
  PutCursor(90, 80);
  ASSERT_TRUE(drive::WaitUntil([&] { return live.ShownWidget() != nullptr; }, 5000));
  // WM_DESTROY is delivered before DestroyWindow returns, so the checks below need no waiting.
  DestroyWindow(window);
  EXPECT_EQ(live.TipState(), OGLTip::State::Idle);
  EXPECT_FALSE(IsWindow(shown));
  routed = nullptr;
}

}  // namespace
