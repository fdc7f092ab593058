/*
 * Mouse and key input is driven into real windows, and the scroll positions, pixels and cursor
 * jumps that result are checked. Scrolled offers its messages to RScroll first and holds the
 * position that RScroll reads and writes, so a test acts through the driver and then reads the
 * widget's fields. Tests that read window pixels let the message loop settle first, since a
 * repaint may still be pending. The last test moves the real cursor and checks how it wraps at the
 * display's edges.
 */
#include "core/platform/application.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "support/core/scoped_pref.h"
#include "toolkit_fixture.h"
#include "widgets/controls/scroll.h"
#include "widgets/cursors.h"
#include "widgets/paint/font.h"
#include "widgets/paint/painter.h"

namespace {

// A list-like owner: `visible` units shown of `content`, with a 12 x 200 bar at the left of its client area, so
// that one track pixel is (content - 1) / 200 units while the thumb is longer than 19 pixels.
class Scrolled : public Widget, public RScroll {
 public:
  explicit Scrolled(Widget* parent) : Widget(parent), RScroll(this) {}

  int ScrollPos() const override { return position; }
  int VisibleSize() const override { return visible; }
  int ContentSize() const override { return content; }
  // Stores the value as given, without a range check, so the limits that the tests see come from
  // RScroll.
  void SetScrollPos(int newPosition) override { position = newPosition; }
  MvRect BarRect() const override { return {0, 0, 12, 200}; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The bar has first call on a message; what it declines goes to Widget, which is how a press
    // reaches MousePressEvent.
    return HandleScrollMessage(message, wParam, lParam) ? 0 : Widget::WindowProc(message, wParam, lParam);
  }
  void MousePressEvent(MouseEvent&) override { ++ownPresses; }
  void PaintEvent() override {
    Painter painter(this);
    painter.Fill(ClientRect(), GetBackgroundColor());
    Paint(painter);
  }

  // With these defaults the position runs from 0 to 900 (content - visible). ownPresses counts the
  // presses that the bar did not take.
  int position = 0, visible = 100, content = 1000, ownPresses = 0;
};

using ScrollTest = ToolkitTest;

TEST_F(ScrollTest, PagesAndDragsByTheTrackScale) {
  auto* list = At({0, 0, 40, 220}, host->Add<Scrolled>());
  // Thumb 0..20 (round(200/999 x 99)); a page keeps one unit of overlap.
  drive::Click(list->window, {6, 100});
  EXPECT_EQ(list->position, 99);
  // At position 99 the thumb starts near pixel 20, so a click at 5 is above it and pages back by
  // 99.
  drive::Click(list->window, {6, 5});
  EXPECT_EQ(list->position, 0);
  // 18 pixels at 999/200 units a pixel.
  drive::Drag(list->window, {6, 10}, {6, 28});
  EXPECT_EQ(list->position, 90);
  EXPECT_EQ(GetCapture(), nullptr);
  drive::Drag(list->window, {6, 25}, {6, 400});
  // The press at 25 is on the thumb, which starts near pixel 18. The 375 pixels would carry the
  // position far past the end, so it stops at 1000 - 100.
  EXPECT_EQ(list->position, 900);
  EXPECT_EQ(list->ownPresses, 0);
}

TEST_F(ScrollTest, AShortThumbIsTwentyPixelsAndScalesByTheRestOfTheTrack) {
  auto* list = At({0, 0, 40, 220}, host->Add<Scrolled>());
  list->content = 10000;
  // Thumb 0..19; the other 180 pixels carry the 9900 units of travel.
  drive::Drag(list->window, {6, 5}, {6, 15});
  // 10 pixels at 9900/180 = 55 units each.
  EXPECT_EQ(list->position, 550);
  drive::Click(list->window, {6, 150});
  // The thumb now starts at 550/55 = pixel 10, so 150 is below it and the click adds a page of 99.
  EXPECT_EQ(list->position, 649);
}

TEST_F(ScrollTest, LosingTheCaptureTakesTheDragBack) {
  auto* list = At({0, 0, 40, 220}, host->Add<Scrolled>());
  list->position = 300;
  // Position 300 puts the thumb's top near pixel 60, so 65 grabs it. The 30 pixels that follow are
  // worth 149.85 units, hence 450.
  drive::MouseDown(list->window, {6, 65});
  drive::MouseMove(list->window, {6, 95});
  EXPECT_EQ(list->position, 450);
  ReleaseCapture();
  drive::Settle();
  EXPECT_EQ(list->position, 300);
  // The drag ended with the capture, so this late release must not bring 450 back.
  drive::MouseUp(list->window, {6, 95});
  EXPECT_EQ(list->position, 300);
}

TEST_F(ScrollTest, ADoubleClickCentresTheThumb) {
  auto* list = At({0, 0, 40, 220}, host->Add<Scrolled>());
  drive::DoubleClick(list->window, {6, 150});
  // round(999/200 x (150 - 20/2))
  EXPECT_EQ(list->position, 699);
}

TEST_F(ScrollTest, ClicksPassThroughWhenAllIsVisible) {
  auto* list = At({0, 0, 40, 220}, host->Add<Scrolled>());
  // Content equal to the visible size leaves nothing to scroll, so the click on the bar (x 6) and
  // the one beside it (x 30) both count as the widget's own.
  list->content = 100;
  drive::Click(list->window, {6, 150});
  drive::Click(list->window, {30, 150});
  EXPECT_EQ(list->position, 0);
  EXPECT_EQ(list->ownPresses, 2);
}

TEST_F(ScrollTest, AnIdleThinBarIsHoveredOnlyOverItsNarrowedThumb) {
  auto* list = At({0, 0, 40, 220}, host->Add<Scrolled>());
  // Samples column 1 at the thumb's height and on the bare track below it. Equal colours mean that
  // the thumb does not reach that column.
  const auto edgeOfThumb = [&] {
    drive::Settle();
    return drive::PixelsAt(list->window, {{1, 10}, {1, 100}});
  };
  drive::MouseMove(list->window, {1, 10});
  auto pixels = edgeOfThumb();
  EXPECT_EQ(pixels[0], pixels[1]);  // the idle thumb is two pixels in from each side
  drive::MouseMove(list->window, {6, 10});
  pixels = edgeOfThumb();
  EXPECT_NE(pixels[0], pixels[1]);  // hovered, it takes the bar's whole width
  // The same column that did not start the hover keeps it now, because the widened thumb covers
  // it.
  drive::MouseMove(list->window, {1, 12});
  pixels = edgeOfThumb();
  EXPECT_NE(pixels[0], pixels[1]);
  drive::MouseMove(list->window, {30, 100});
}

// The thumb's ends are discs: the track shows at the corners of the idle thumb, 8 pixels wide between its sides.
TEST_F(ScrollTest, RoundEndsLeaveTheThumbsCornersToTheTrack) {
  auto* list = At({0, 0, 40, 220}, host->Add<Scrolled>());
  // Keeps the pointer off the bar, so the thumb is drawn idle and narrowed.
  drive::MouseMove(list->window, {30, 100});
  const COLORREF track = list->GetBackgroundColor().Packed(), knob = ThemeColor(UiColor::ScrollerKnob).Packed();
  for (const bool round : {true, false}) {
    const ScopedPref ends(Pref::roundScroll, round);
    list->Invalidate();
    drive::Settle();
    // In order: the thumb's corner, which depends on the preference, its middle, and the column
    // beside it.
    EXPECT_EQ(drive::PixelsAt(list->window, {{2, 0}, {6, 10}, {1, 10}}),
              (std::vector<COLORREF>{round ? track : knob, knob, track}))
        << round;
  }
}

TEST(ScrollCapTest, IsADiscOfHalfTheWidth) {
  for (const bool highlighted : {false, true}) {
    ScrollCap cap(highlighted);
    cap.Render(12, 12);
    const std::vector<uint8_t> pixels = cap.Rasterize(1);
    // Four bytes a pixel with alpha last: row 6, column 6 is at (6 x 12 + 6) x 4 + 3 = 315.
    const auto alpha = [&](int row, int column) { return pixels[size_t(row * 12 + column) * 4 + 3]; };
    EXPECT_EQ(alpha(6, 6), 255);
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_GT(alpha(6, 0), 240);  // the disc reaches the middle of each edge
    const Color ink = ThemeColor(highlighted ? UiColor::ScrollerHighlKnob : UiColor::ScrollerKnob);
    EXPECT_EQ(pixels[size_t(6 * 12 + 6) * 4], uint8_t(std::lround(255 * ink.r)));
  }
}

// A scrolled label shows whole lines only: the line that the scrolling moved half above the top is left out, and the
// next one shows whole below it. While all of its text fits, its keys go on to the window it is in.
TEST_F(ScrollTest, AScrollableLabelShowsWholeLinesAndLeavesItsKeysWhenItsTextFits) {
  std::vector<int> passedOn;
  host->AddMessageHandler(WM_KEYDOWN, [&](WPARAM key, LPARAM) {
    passedOn.push_back(int(key));
    return true;
  });
  auto* label = At({0, 0, 200, 60}, host->Add<ScrollableLabel>("Wgy"));
  for (const int key : {VK_NEXT, VK_END, VK_DOWN}) SendMessage(label->window, WM_KEYDOWN, key, 0);
  EXPECT_EQ(passedOn, (std::vector<int>{VK_NEXT, VK_END, VK_DOWN}));

  label->SetText("Wgy\rWgy\rWgy\rWgy\rWgy\rWgy\rWgy\rWgy");
  const int line = TextMeasurer(label->Font(), label->window).Measure("Wgy").y;
  // The half-line scroll below needs this much room, or the rows examined would not hold what the
  // test expects.
  ASSERT_GT(label->MaxScrollPos(), line);
  SendMessage(label->window, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(passedOn.size(), 3u) << "taken once there is more than shows";
  label->ScrollTo(line / 2);
  drive::Settle();
  const auto inkInRows = [&](int from, int to) {
    std::vector<POINT> points;
    for (int y = from; y < to; ++y)
      for (int x = 0; x < 60; ++x) points.push_back({x, y});
    // Column 120 stands for the background, so it must stay clear of the text; only columns 0 to
    // 59 are searched for ink.
    const COLORREF background = drive::PixelAt(label->window, {120, from});
    const std::vector<COLORREF> pixels = drive::PixelsAt(label->window, points);
    return std::ranges::count_if(pixels, [&](COLORREF pixel) { return pixel != background; });
  };
  // With a line of 15 pixels, 15 / 2 is 7: rows 0 to 7 belong to the cut line and stay blank, and
  // the next line fills rows 8 to 22.
  EXPECT_EQ(inkInRows(0, line - line / 2), 0);
  EXPECT_GT(inkInRows(line - line / 2, 2 * line - line / 2), 0);
}

TEST_F(ScrollTest, BarReportsEveryPosition) {
  auto* bar = At({0, 0, 12, 200}, host->Add<ScrollBar>());
  bar->contentSize = 400;
  std::vector<int> values;
  Connect(bar, &ScrollBar::valueChanged, [&](int value) { values.push_back(value); });
  drive::Click(bar->window, {6, 190});
  bar->SetScrollPos(199);
  // Setting the position that the click already reached is reported again, so listeners must
  // expect repeats.
  EXPECT_EQ(values, (Ints{199, 199}));
}

using CursorWrapTest = ToolkitTest;

TEST_F(CursorWrapTest, JumpsAcrossTheDisplayWithinTwentyFourPixelsOfAnEdge) {
  const ScopedPref wrap(Pref::wrapcursor, 1);
  POINT middle = drive::CenterOf(host->window);
  ClientToScreen(host->window, &middle);
  RECT display;
  GetDisplayRectAtPoint(middle, &display);
  const int width = display.right - display.left, height = display.bottom - display.top;
  // The wrap functions take client coordinates, while the cases are written in screen ones.
  const auto at = [&](int screenX, int screenY) {
    POINT point{screenX, screenY};
    ScreenToClient(host->window, &point);
    return IPoint{point.x, point.y};
  };
  struct Case {
    IPoint screen, jump;
  };
  // A jump is the display's size less 48, so it lands outside the opposite strip and cannot bounce
  // back: 23 from the left of a 1920-pixel display goes to 1895, 25 from the right. A distance of
  // 24 no longer jumps, and a corner jumps on both axes.
  const Case cases[] = {
      {{display.left + 23, middle.y}, {width - 48, 0}},
      {{display.left + 24, middle.y}, {0, 0}},
      {{display.right - 23, middle.y}, {48 - width, 0}},
      {{middle.x, display.top + 10}, {0, height - 48}},
      {{display.left + 1, display.bottom - 1}, {width - 48, 48 - height}},
  };
  for (const Case& c : cases) {
    SetCursorPos(c.screen.x, c.screen.y);
    EXPECT_EQ(WrapCursorAtScreenEdge(host->window, at(c.screen.x, c.screen.y)), c.jump) << c.screen.x;
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ((IPoint{cursor.x, cursor.y}), c.screen + c.jump);
  }
  EXPECT_EQ(WrapDisplaySize(), (IPoint{width, height}));

  const IPoint edge = at(display.left + 3, middle.y);
  int anchorX = 100, anchorY = 50;
  EXPECT_TRUE(WrapCursorForDrag(host->window, MAKELPARAM(edge.x, edge.y), &anchorX, &anchorY));
  // The anchor moves by the cursor's own jump, so the distance dragged so far is unchanged.
  EXPECT_EQ(anchorX, 100 + width - 48);
  EXPECT_EQ(anchorY, 50);

  // Destroyed before the outer ScopedPref on the same preference, as locals end in reverse order.
  const ScopedPref off(Pref::wrapcursor, 0);
  EXPECT_EQ(WrapCursorAtScreenEdge(host->window, edge), IPoint{});
  EXPECT_FALSE(WrapCursorForDrag(host->window, MAKELPARAM(edge.x, edge.y), &anchorX, nullptr));
  EXPECT_EQ(anchorX, 100 + width - 48);
}

}  // namespace
