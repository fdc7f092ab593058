// The graph editor's channel-list scroll bar, the strip that folds its tool buttons away, and the time scrub that
// keeps the frame in view.
#include <gtest/gtest.h>

#include "core/prefs/prefs.h"
#include "scene/items/scene_focus.h"
#include "ui/graph/graph_editor_window_fixture.h"

namespace {

TEST_F(GraphEditorWindowTest, TheListScrollThumbHasRoundEnds) {
  MrvI& s = scene();
  s.Begin();
  for (int t = 0; t < 60; ++t) s.SetTkEnabled(s.NewTracker(0), 0, true);
  s.Accept("Trackers");
  // The thumb is placed as the list paints.
  InvalidateRect(window);
  ASSERT_TRUE(drive::WaitUntil([&] { return editor->thumbRect[0] < editor->thumbRect[2]; }));
  const int left = editor->thumbRect[0], right = editor->thumbRect[2] - 1;
  const int top = editor->clientH - 1 - editor->thumbRect[3], bottom = editor->clientH - 1 - editor->thumbRect[1];
  drive::Screenshot(window, "graph_editor_scroll_thumb");
  const COLORREF middle = drive::PixelAt(window, {(left + right) / 2, (top + bottom) / 2});
  const COLORREF corner = drive::PixelAt(window, {left, top + 1});
  EXPECT_EQ(middle & 0xFFFFFF, PrefColor(UiColor::GrphEdScroll) & 0xFFFFFF);
  EXPECT_NE(corner & 0xFFFFFF, middle & 0xFFFFFF);

  // The thumb lights while the pointer is over it, and goes out when the pointer leaves it.
  const POINT inside{(left + right) / 2, (top + bottom) / 2};
  // A move takes where the cursor is, not the point the message carries (queued before the cursor moved on).
  POINT screen = inside;
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  SendMessage(window, WM_MOUSEMOVE, 0, MAKELPARAM(inside.x, bottom + 40));
  drive::Settle();
  EXPECT_EQ(editor->scrollHover, 1);
  EXPECT_EQ(drive::PixelAt(window, inside) & 0xFFFFFF, PrefColor(UiColor::GrphEdScrollHilt) & 0xFFFFFF);
  SendMove(0, {inside.x, bottom + 40});
  drive::Settle();
  EXPECT_EQ(editor->scrollHover, 0);
  EXPECT_EQ(drive::PixelAt(window, inside) & 0xFFFFFF, PrefColor(UiColor::GrphEdScroll) & 0xFFFFFF);

  // Where OpenGL draws points as large as the thumb is wide, the caps are round points of the thumb's colour; the
  // cap sprites, in the scroll knob's colour, are for drawing where it cannot.
  ASSERT_FALSE(editor->capIcons) << editor->maxPointSize;
  const std::uint32_t knob = PrefColor(UiColor::RiderUdaScrollKnob);
  SetPrefColor(UiColor::RiderUdaScrollKnob, 0x2040C0);
  InvalidateRect(window);
  drive::Settle();
  const int r = (right - left + 1) / 2;
  EXPECT_EQ(drive::PixelAt(window, {(left + right) / 2, top + r}) & 0xFFFFFF,
            PrefColor(UiColor::GrphEdScroll) & 0xFFFFFF);
  // With OpenGL's points no larger than 4 pixels, the 5-pixel thumb's caps are the sprites: the knob's colour, and
  // the highlight's under the pointer, while the body keeps the thumb's.
  editor->maxPointSize = 4;
  const std::uint32_t hilt = PrefColor(UiColor::RiderUdaScrollHilt);
  SetPrefColor(UiColor::RiderUdaScrollHilt, 0x30A010);
  MakeCapIcons(*editor);
  ASSERT_TRUE(editor->capIcons);
  InvalidateRect(window);
  drive::Settle();
  EXPECT_EQ(drive::PixelAt(window, {(left + right) / 2, top + r}) & 0xFFFFFF, 0x2040C0u);
  EXPECT_EQ(drive::PixelAt(window, inside) & 0xFFFFFF, PrefColor(UiColor::GrphEdScroll) & 0xFFFFFF);
  SendMove(0, inside);
  drive::Settle();
  EXPECT_EQ(drive::PixelAt(window, {(left + right) / 2, top + r}) & 0xFFFFFF, 0x30A010u);
  drive::Screenshot(window, "graph_editor_scroll_caps");
  SetPrefColor(UiColor::RiderUdaScrollKnob, knob);
  SetPrefColor(UiColor::RiderUdaScrollHilt, hilt);
  editor->capIcons.reset();
}

TEST_F(GraphEditorWindowTest, TheListScrollBarPagesCentresAndGoesBackToTheTop) {
  MrvI& s = scene();
  s.Begin();
  for (int t = 0; t < 150; ++t) s.SetTkEnabled(s.NewTracker(0), 0, true);
  s.Accept("Trackers");
  InvalidateRect(window);
  drive::Settle();
  const int rows = editor->MakeRoot()->endRow, height = editor->scrollRect.Height();
  const int visible = height / kRowHeight, lowest = -kRowHeight * (rows - visible);
  ASSERT_LT(lowest, -2 * visible * kRowHeight);
  const int x = (editor->scrollRect.left + editor->scrollRect.right) / 2;
  const auto send = [&](UINT message, int y) {
    SendMessage(window, message, 0, MAKELPARAM(x, y));
    drive::Settle();
  };
  const auto belowThumb = [&] { return editor->clientH - 1 - editor->thumbRect[1] + 2; };
  // Middle presses page down as left ones do, and never past the last row.
  send(WM_MBUTTONDOWN, belowThumb());
  EXPECT_EQ(editor->yOffset, -visible * kRowHeight);
  send(WM_LBUTTONDOWN, belowThumb());
  EXPECT_EQ(editor->yOffset, -2 * visible * kRowHeight);
  // The rows past the first page are not a whole number of pages, so the last page is cut short.
  ASSERT_NE((rows - visible) % visible, 0);
  for (int k = 0; k < rows / visible && editor->yOffset != lowest; ++k) send(WM_MBUTTONDOWN, belowThumb());
  EXPECT_EQ(editor->yOffset, lowest);
  ASSERT_EQ(editor->scrollRect.Height(), height);
  // A right press goes back to the top.
  send(WM_RBUTTONDOWN, height / 2);
  EXPECT_EQ(editor->yOffset, 0);
  // A double-click centres the list on the clicked place: the top and the bottom of the bar reach the list's ends.
  const struct {
    int y, least, most;
  } clicks[] = {{1, 0, 0},
                {height - 1, lowest, lowest},
                {height / 2, -rows * kRowHeight / 2 + visible * kRowHeight / 2 - kRowHeight,
                 -rows * kRowHeight / 2 + visible * kRowHeight / 2 + kRowHeight}};
  for (const auto& click : clicks) {
    editor->yOffset = -kRowHeight * 3;
    send(WM_LBUTTONDBLCLK, click.y);
    EXPECT_GE(editor->yOffset, click.least) << click.y;
    EXPECT_LE(editor->yOffset, click.most) << click.y;
    EXPECT_EQ(editor->dragMode, kDragNone) << click.y;
  }
}

// A left press shows both the tool buttons and the time bar, or the time bar only; a right press the time bar or
// nothing; the middle button folds nothing and pans time.
TEST_F(GraphEditorWindowTest, TheToolboxStripFoldsTheBottomAreaByTheLeftAndRightButtons) {
  ASSERT_EQ(editor->toolbox_mode, 2);
  const auto press = [&](UINT message) {
    const GlRect& box = editor->toolboxRect;
    const LPARAM at = MAKELPARAM((box.left + box.right) / 2, editor->clientH - 1 - (box.top + box.bottom) / 2);
    SendMessage(window, message, 0, at);
    drive::Settle();
    if (message == WM_MBUTTONDOWN) {
      // The middle button pans time instead.
      EXPECT_EQ(editor->dragMode, kDragTimePan);
      SendMessage(window, WM_MBUTTONUP, 0, at);
      drive::Settle();
    }
    return editor->toolbox_mode;
  };
  const struct {
    UINT message;
    int mode;
  } presses[] = {{WM_MBUTTONDOWN, 2}, {WM_LBUTTONDOWN, 1}, {WM_LBUTTONDBLCLK, 2}, {WM_RBUTTONDOWN, 0},
                 {WM_MBUTTONDOWN, 0}, {WM_RBUTTONDOWN, 1}, {WM_RBUTTONDOWN, 0},   {WM_LBUTTONDOWN, 2}};
  for (const auto& step : presses) EXPECT_EQ(press(step.message), step.mode) << step.message;
}

TEST_F(GraphEditorWindowTest, AControlMiddleScrubKeepsTheFrameItReachesInView) {
  // Ten frames across the canvas from frame 0; Control and Shift scrub half a frame a pixel.
  editor->timeScale = editor->canvasRect.Width() / 10.0;
  editor->timeOffset = 0;
  Focus(scene()).SetFrame(0);
  const int clientY = editor->clientH - 1 - (editor->canvasRect.top + editor->canvasRect.bottom) / 2;
  const POINT from{(editor->canvasRect.left + editor->canvasRect.right) / 2, clientY};
  const int keys = drive::kControl | drive::kShift;
  drive::MouseDown(window, from, drive::Button::Middle, keys);
  drive::MouseMove(window, {from.x + 40, from.y}, keys);
  drive::MouseUp(window, {from.x + 40, from.y}, drive::Button::Middle, keys);
  drive::Settle();
  ASSERT_EQ(Focus(scene()).CurrentFrame(), 20);
  EXPECT_GE(editor->FrameToX(20), editor->canvasRect.left);
  EXPECT_LE(editor->FrameToX(20), editor->canvasRect.right);
  EXPECT_EQ(editor->dragMode, kDragNone);
}

}  // namespace
