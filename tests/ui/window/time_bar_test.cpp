// The time bar keeps its zoom and its four saved playback ranges with the project: a reopened project shows the same
// frames across the bar and restores the same ranges.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/base/files.h"
#include "core/image/img_buffer.h"
#include "core/platform/gdi.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "engine/formats/movie_output.h"
#include "engine/formats/reader.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "scene/db/scene.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/playback_ranges.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "scene/project/project.h"
#include "support/app/app_test.h"
#include "support/windows/window_driver.h"
#include "ui/window/file_commands.h"
#include "ui/window/main_window.h"
#include "ui/window/time_bar.h"
#include "ui/window/time_scrub.h"
#include "widgets/paint/font.h"

namespace {

class TimeBarTest : public AppTest {
 protected:
  int BarWidth() const {
    RECT frame{};
    GetWindowRect(state().timeBarWindow, &frame);
    return frame.right - frame.left;
  }
  /// The bar's client x of a frame's left edge.
  LONG x(int frame) const { return LONG(std::lround(frame * state().timeBarPixelsPerFrame + state().timeBarOffset)); }
};

TEST_F(TimeBarTest, ZoomAndSavedRangesComeBackWithTheProject) {
  SetShotLength(400);
  ASSERT_NE(state().timeBarWindow, nullptr);
  const int width = BarWidth();
  ASSERT_GT(width, 100);
  // A range never saved ends past any shot.
  for (const int end : scene().Attached<SavedPlaybackRanges>().savedPlayEnd) EXPECT_EQ(end, 1000000000);
  // Frames 40 to 40 + width / 3 across the bar: 3 pixels a frame.
  state().timeBarPixelsPerFrame = 3;
  state().timeBarOffset = -120;
  scene().playStart = 25, scene().playEnd = 75;
  Send(IDM_TBAR_SAVE2);
  scene().playStart = 0, scene().playEnd = 399;
  scene().save_file = folder.Path() + "/zoomed.mvi";
  ASSERT_TRUE(SaveProject(scene(), SaveMode::Save));

  // Another zoom and no saved ranges, then the project again.
  SetTimeBarScale(scene());
  scene().Attached<SavedPlaybackRanges>() = SavedPlaybackRanges{};
  ASSERT_NE(state().timeBarPixelsPerFrame, 3);
  scene().SetChangeCount(0);
  ASSERT_TRUE(OpenProject(scene(), folder.Path() + "/zoomed.mvi"));
  drive::Settle();
  // The layout may give the bar another width; the same frames stay in view.
  const double scale = double(BarWidth()) / width;
  EXPECT_NEAR(state().timeBarPixelsPerFrame, 3 * scale, 1e-6);
  EXPECT_NEAR(state().timeBarOffset, -120 * scale, 1);
  Send(IDM_TBAR_RESTORE2);
  EXPECT_EQ(scene().playStart, 25);
  EXPECT_EQ(scene().playEnd, 75);
  // The range before the restore became the previous one.
  Send(IDM_TBAR_PBPRIOR);
  EXPECT_EQ(scene().playStart, 0);
  EXPECT_EQ(scene().playEnd, 399);
}

TEST_F(TimeBarTest, HidingAndShowingTheBarKeepsItsZoom) {
  SetShotLength(300);
  state().timeBarPixelsPerFrame = 2.5;
  state().timeBarOffset = -50;
  ShowTimeBar(scene(), false);
  ASSERT_EQ(state().timeBarWindow, nullptr);
  ShowTimeBar(scene(), true);
  ASSERT_NE(state().timeBarWindow, nullptr);
  drive::Settle();
  EXPECT_NEAR(state().timeBarOffset / state().timeBarPixelsPerFrame, -20, 0.5);
}

// The rescale gives the bar's width over the shot's frames: 200 pixels over 400 frames is half a pixel a frame, kept as
// it is. A bar of no width gives 1 pixel a frame rather than 0, so that "Set playback to visible" still finds frames
// at the bar's edges.
TEST_F(TimeBarTest, ARescaleOfABarWithNoWidthGivesOnePixelAFrame) {
  SetShotLength(400);
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  const RECT client = GetClientRect(bar);
  const auto rescale = [&](int width) {
    MoveWindow(bar, 0, 0, width, client.bottom, false);
    ASSERT_EQ(GetClientRect(bar).right, width);
    SetTimeBarScale(scene());
  };
  rescale(200);
  EXPECT_EQ(state().timeBarPixelsPerFrame, 0.5);
  EXPECT_EQ(state().timeBarOffset, 0);
  rescale(0);
  EXPECT_EQ(state().timeBarPixelsPerFrame, 1);
  EXPECT_EQ(state().timeBarOffset, 0);
  scene().playStart = 100, scene().playEnd = 200;
  Send(IDM_TBAR_SETPBVIS);
  // Frame 0 at both edges of the bar.
  EXPECT_EQ(scene().playStart, 0);
  EXPECT_EQ(scene().playEnd, 0);
  EXPECT_EQ(state().timeBarPixelsPerFrame, 1);
}

TEST_F(TimeBarTest, LosingTheFocusPutsBackTheFrameOfAClickAndTheOffsetOfAPan) {
  SetShotLength(100);
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  scene().SetFrame(10);
  RECT client = GetClientRect(bar);
  const POINT at{(client.right - client.left) * 3 / 4, (client.bottom - client.top) * 2 / 3};
  drive::MouseDown(bar, at);
  drive::Settle();
  ASSERT_NE(scene().CurrentFrame(), 10);
  // Reading ahead waits while the frame is dragged.
  EXPECT_EQ(scene().Attached<PrefetchPauses>().prefetch_disable_count, 1);
  SetFocus(mainWindow());
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame(), 10);
  EXPECT_EQ(scene().Attached<PrefetchPauses>().prefetch_disable_count, 0);
  drive::MouseUp(bar, at);
  drive::MouseDown(bar, at);
  drive::MouseUp(bar, at);
  drive::Settle();
  EXPECT_EQ(scene().Attached<PrefetchPauses>().prefetch_disable_count, 0);

  const int offset = state().timeBarOffset;
  drive::MouseDown(bar, at, drive::Button::Middle);
  drive::MouseMove(bar, {at.x - 40, at.y});
  drive::Settle();
  ASSERT_NE(state().timeBarOffset, offset);
  SetFocus(mainWindow());
  drive::Settle();
  EXPECT_EQ(state().timeBarOffset, offset);
  drive::MouseUp(bar, {at.x - 40, at.y}, drive::Button::Middle);
}

// The playback marks' hot spots lie over the numbers of the range's first and last frames: a press there takes hold of
// the mark and leaves the current frame, which follows the mark only once it is dragged; losing the focus in the drag
// puts back the mark alone.
TEST_F(TimeBarTest, APressOnAPlaybackMarkLeavesTheFrameUntilTheMarkIsDragged) {
  SetShotLength(85);
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(scene().playStart, 0);
  ASSERT_EQ(scene().playEnd, 84);
  const int top = 3;  // over the frame numbers, in the top third of the bar
  scene().SetFrame(30);
  drive::Click(bar, {x(0) + 6, top});
  EXPECT_EQ(scene().CurrentFrame(), 30);
  drive::Click(bar, {x(85) - 6, top});
  EXPECT_EQ(scene().CurrentFrame(), 30);
  EXPECT_EQ(scene().playStart, 0);
  EXPECT_EQ(scene().playEnd, 84);
  drive::Drag(bar, {x(0) + 6, top}, {x(10) + 6, top});
  EXPECT_EQ(scene().playStart, 10);
  EXPECT_EQ(scene().CurrentFrame(), 10);

  scene().SetFrame(40);
  drive::MouseDown(bar, {x(85) - 6, top});
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame(), 40);
  drive::MouseMove(bar, {x(70) - 6, top});
  drive::Settle();
  ASSERT_EQ(scene().playEnd, 69);
  EXPECT_EQ(scene().CurrentFrame(), 69);
  SetFocus(mainWindow());
  drive::Settle();
  EXPECT_EQ(scene().playEnd, 84);
  EXPECT_EQ(scene().CurrentFrame(), 69);
  drive::MouseUp(bar, {x(70) - 6, top});
}

// A Shift drag of a shot's edge pushes the playback range ahead of it; the range stays pushed when the edge goes back,
// and an edge that stood on the range's own end takes that end with it.
TEST_F(TimeBarTest, AShiftDragOfAShotEdgePushesThePlaybackRangeAlong) {
  SetShotLength(85);
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  const LONG y = GetClientRect(bar).bottom / 2;
  const int shot = scene().ActiveShot();
  const struct {
    int from, out, back;  // the edge's frame at the press, and the frames the drag reaches and comes back to
    int playStart, playEnd;
    int outStart, outEnd, backStart, backEnd, shotStart, shotEnd;
  } cases[] = {
      {0, 50, 20, 10, 30, 50, 50, 50, 50, 20, 84},  // the start, from before the range to past it and back
      {85, 41, 71, 10, 60, 10, 40, 10, 40, 0, 70},  // the end, from after the range into it and back
      {85, 41, 71, 10, 84, 10, 40, 10, 70, 0, 70},  // the end, which the range's end follows
  };
  for (const auto& c : cases) {
    scene().Begin();
    scene().SetShotStart(shot, 0);
    scene().SetShotEnd(shot, 84);
    scene().Accept("Shot");
    scene().playStart = c.playStart, scene().playEnd = c.playEnd;
    // The end's edge lies on the bar's right side: the press goes just inside it.
    drive::MouseDown(bar, {x(c.from) - (c.from > 0 ? 2 : 0), y}, drive::Button::Left, drive::kShift);
    drive::MouseMove(bar, {x(c.out) + 1, y}, drive::kShift);
    drive::Settle();
    EXPECT_EQ(scene().playStart, c.outStart) << c.from;
    EXPECT_EQ(scene().playEnd, c.outEnd) << c.from;
    drive::MouseMove(bar, {x(c.back) + 1, y}, drive::kShift);
    drive::MouseUp(bar, {x(c.back) + 1, y}, drive::Button::Left, drive::kShift);
    drive::Settle();
    EXPECT_EQ(scene().playStart, c.backStart) << c.from;
    EXPECT_EQ(scene().playEnd, c.backEnd) << c.from;
    EXPECT_EQ(scene().GetShotStart(shot), c.shotStart) << c.from;
    EXPECT_EQ(scene().GetShotEnd(shot), c.shotEnd) << c.from;
  }
}

// With Control the shot's frame count follows a drag of its end, past the footage and back inside it; each move
// starts again from the count at the press, and a drag without Control keeps the end inside the footage.
TEST_F(TimeBarTest, AControlShiftDragOfTheShotsEndSetsItsFrameCount) {
  SetShotLength(85);
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  const LONG y = GetClientRect(bar).bottom / 2;
  const int shot = scene().ActiveShot();
  const auto count = [&] { return scene().Get<int>(SHOT, shot, SHOT_FRAMECNT); };
  const int shift = drive::kShift, both = drive::kShift | drive::kControl;
  drive::MouseDown(bar, {x(85) - 2, y}, drive::Button::Left, shift);
  const struct {
    int to, keys, end, frames;  // the frame under the pointer, the keys held, and the shot's end and frame count
  } moves[] = {
      {101, both, 100, 101},  // past the footage: lengthened to the end + 1
      {41, both, 40, 41},     // inside it: cut back to the end + 1
      {61, shift, 60, 85},    // without Control: the count of the press, the end inside the footage
      {121, shift, 84, 85},  {71, both, 70, 71},
  };
  for (const auto& m : moves) {
    drive::MouseMove(bar, {x(m.to) + 1, y}, m.keys);
    drive::Settle();
    EXPECT_EQ(scene().GetShotEnd(shot), m.end) << m.to;
    EXPECT_EQ(count(), m.frames) << m.to;
  }
  drive::MouseUp(bar, {x(71) + 1, y}, drive::Button::Left, both);
  drive::Settle();
  EXPECT_EQ(scene().GetShotEnd(shot), 70);
  EXPECT_EQ(count(), 71);
}

// A right drag held at the zoom's limit changes neither zoom nor pan, and opens the bar's menu as a right click does.
TEST_F(TimeBarTest, ARightDragThatNeitherZoomsNorPansOpensTheMenu) {
  SetShotLength(85);
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  const RECT client = GetClientRect(bar);
  state().timeBarPixelsPerFrame = client.right;  // the closest zoom: one frame fills the bar
  state().timeBarOffset = 0;
  bool shown = false;
  drive::WhenModal([&shown] {
    shown = true;
    drive::Key(VK_ESCAPE);
  });
  drive::Drag(bar, {client.right / 2, 2}, {client.right / 2, client.bottom - 2}, drive::Button::Right);
  ASSERT_TRUE(drive::WaitUntil([&shown] { return shown; }, 5000));
  EXPECT_EQ(state().timeBarPixelsPerFrame, client.right);
  EXPECT_EQ(state().timeBarOffset, 0);
}

// A drag ends at the release of any button, by what it holds: a left release during an unmoved right press ends the
// zoom without the menu, and a right release during a frame drag ends the pause of reading ahead.
TEST_F(TimeBarTest, ADragEndsAtAnotherButtonsReleaseAndOnlyARightReleaseOpensTheMenu) {
  SetShotLength(85);
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  const RECT client = GetClientRect(bar);
  const POINT at{client.right / 2, client.bottom * 2 / 3};
  bool shown = false;
  drive::WhenModal([&shown] {
    shown = true;
    drive::Key(VK_ESCAPE);
  });
  drive::MouseDown(bar, at, drive::Button::Right);
  drive::MouseDown(bar, at, drive::Button::Left);
  drive::MouseUp(bar, at, drive::Button::Left);
  drive::MouseUp(bar, at, drive::Button::Right);
  drive::WaitUntil([&shown] { return shown; }, 500);
  EXPECT_FALSE(shown);
  drive::ForgetPendingWaits();

  drive::MouseDown(bar, at);
  drive::Settle();
  EXPECT_EQ(scene().Attached<PrefetchPauses>().prefetch_disable_count, 1);
  drive::MouseDown(bar, at, drive::Button::Right);
  drive::MouseUp(bar, at, drive::Button::Right);
  EXPECT_EQ(scene().Attached<PrefetchPauses>().prefetch_disable_count, 0);
  drive::MouseUp(bar, at);
  EXPECT_EQ(scene().Attached<PrefetchPauses>().prefetch_disable_count, 0);
}

// Zoom needs no shot: in a scene without one a right click still opens the bar's menu.
TEST_F(TimeBarTest, ARightClickOpensTheMenuAlsoWithoutAShot) {
  // A bar of its own over a scene that holds no shot.
  MrvI empty;
  NewScene(empty);
  Scene& db = Db(empty);
  db.Begin();
  db.Clear(SHOT);
  db.Accept("No shot");
  ASSERT_EQ(db.Count(SHOT), 0);
  const HWND bar = OpenTimeBar(empty, MainWindowOf(scene()), RECT{0, 20, 600, 60});
  ASSERT_NE(bar, nullptr);
  // The bar stands on the rectangle it is given, until the window's layout places it.
  RECT placed;
  GetWindowRect(bar, &placed);
  EXPECT_EQ(placed.right - placed.left, 600);
  EXPECT_EQ(placed.bottom - placed.top, 40);
  ShowWindow(bar, SW_SHOW);
  bool shown = false;
  drive::WhenModal([&shown] {
    shown = true;
    drive::Screenshot(nullptr, "time_bar_menu_without_shot");
    drive::Key(VK_ESCAPE);
  });
  drive::Click(bar, {300, 20}, drive::Button::Right);
  EXPECT_TRUE(drive::WaitUntil([&shown] { return shown; }, 5000));
  DestroyWindow(bar);
}

// A Shift drag of the shot's start runs inside a whole-tree transaction, as a step of it; with an ordinary
// transaction left open the press is refused, since a second one cannot start.
TEST_F(TimeBarTest, AShiftDragOfAShotEdgeNestsInAWholeTreeTransaction) {
  SetShotLength(85);
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  const LONG y = GetClientRect(bar).bottom / 2;
  const int shot = scene().ActiveShot();
  ASSERT_EQ(scene().GetShotStart(shot), 0);
  Scene& db = Db(scene());
  db.MondoBegin();
  drive::Drag(bar, {x(0), y}, {x(20) + 1, y}, drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_EQ(scene().GetShotStart(shot), 20);
  EXPECT_TRUE(db.IsMondoHolding());
  db.MondoCancel();
  EXPECT_EQ(scene().GetShotStart(shot), 0);

  db.Begin();
  drive::Drag(bar, {x(0), y}, {x(30) + 1, y}, drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_EQ(scene().GetShotStart(shot), 0);
  db.Cancel();
}

TEST_F(TimeBarTest, TheWheelStepsTheFrameAndWithShiftZoomsAboutThePointer) {
  SetShotLength(100);
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  scene().SetFrame(20);
  const RECT client = GetClientRect(bar);
  const POINT at{(client.right - client.left) / 2, (client.bottom - client.top) / 2};
  // A wheel event carries one notch at most.
  const auto turn = [&](int notches, int modifiers = 0) {
    for (int n = 0; n < std::abs(notches); ++n) drive::Wheel(bar, at, notches > 0 ? 1 : -1, modifiers);
    drive::Settle();
  };
  turn(3);
  EXPECT_EQ(scene().CurrentFrame(), 23);
  turn(-5);
  EXPECT_EQ(scene().CurrentFrame(), 18);
  // Two notches with Shift double the scale; the frame under the pointer stays under it.
  const double before = state().timeBarPixelsPerFrame;
  const int under = int(std::floor((at.x - state().timeBarOffset) / before));
  turn(2, drive::kShift);
  EXPECT_NEAR(state().timeBarPixelsPerFrame, std::min(40.0, before * 2), 1e-9);
  EXPECT_EQ(int(std::floor((at.x - state().timeBarOffset) / state().timeBarPixelsPerFrame)), under);
  EXPECT_EQ(scene().CurrentFrame(), 18);
}

// The handlers go by where the pointer is, not by the position an event carries: a move queued before the pointer
// wrapped at the screen's edge is stale by the time it is handled.
TEST_F(TimeBarTest, ThePressAndTheDragGoByThePointerNotTheEvent) {
  SetShotLength(100);
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  auto* timeBar = dynamic_cast<TimeBar*>(Widget::FromWindow(bar));
  ASSERT_NE(timeBar, nullptr);
  const RECT client = GetClientRect(bar);
  const POINT from{client.right / 4, client.bottom * 2 / 3}, pointer{client.right / 2, client.bottom * 2 / 3};
  const auto placePointer = [bar](POINT at) {
    ClientToScreen(bar, &at);
    SetCursorPos(at.x, at.y);
  };
  const auto stale = [&](MouseButton button) {
    Widget::MouseEvent event;
    event.button = button;
    event.pos = {from.x, from.y};
    return event;
  };

  scene().SetFrame(0);
  placePointer(pointer);
  Widget::MouseEvent press = stale(MouseButton::Left);
  timeBar->MousePressEvent(press);
  EXPECT_EQ(scene().CurrentFrame(), timeBar->FrameAt(pointer.x));
  timeBar->MouseReleaseEvent(press);

  const int offset = state().timeBarOffset;
  placePointer(from);
  Widget::MouseEvent pan = stale(MouseButton::Middle);
  timeBar->MousePressEvent(pan);
  placePointer(pointer);
  Widget::MouseEvent move = stale(MouseButton::None);
  timeBar->MouseMoveEvent(move);
  EXPECT_EQ(state().timeBarOffset, offset + pointer.x - from.x);
  timeBar->MouseReleaseEvent(pan);
  drive::Settle();
}

// A frame's pixel is the nearest whole one, a half going to the even neighbour, as the bar paints it: at 2.5 pixels a
// frame every other frame's edge lies on a half. The handlers place frames by that pixel.
TEST_F(TimeBarTest, FramesOnAHalfPixelGoToTheEvenOne) {
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  const RECT client = GetClientRect(bar);
  const POINT middle{client.right / 2, client.bottom / 2};

  // The wheel scrolls a frame that steps off the left edge back onto it: frame 1 at -2.5 lies at -2, two pixels out.
  SetShotLength(100);
  state().timeBarPixelsPerFrame = 2.5, state().timeBarOffset = -5;
  scene().SetFrame(2);
  drive::Wheel(bar, middle, -1);
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame(), 1);
  EXPECT_EQ(state().timeBarOffset, -3);

  // Shift and the wheel at the widest zoom of 16 frames (2.5 pixels each) centre the cell under the pointer: frame 41
  // spans 102.5 (102) to 105, whose middle 103 is already under a pointer at 103.
  SetShotLength(16);
  state().timeBarPixelsPerFrame = 2.5, state().timeBarOffset = 0;
  drive::Wheel(bar, {103, middle.y}, -1, drive::kShift);
  drive::Settle();
  EXPECT_EQ(state().timeBarPixelsPerFrame, 2.5);
  EXPECT_EQ(state().timeBarOffset, 0);

  // A narrower bar keeps the frame at its left edge: half the width halves the offset, 2.5 going to 2 and -2.5 to -2,
  // 3.5 to 4.
  auto* timeBar = dynamic_cast<TimeBar*>(Widget::FromWindow(bar));
  ASSERT_NE(timeBar, nullptr);
  for (const auto& [offset, halved] : {std::pair{5, 2}, {-5, -2}, {7, 4}}) {
    state().timeBarPixelsPerFrame = 2.5, state().timeBarOffset = offset;
    Widget::SizeEvent resize;
    resize.oldSize = {1000, 40}, resize.size = {500, 40};
    timeBar->ResizeEvent(resize);
    EXPECT_EQ(state().timeBarOffset, halved) << offset;
    EXPECT_EQ(state().timeBarPixelsPerFrame, 1.25) << offset;
  }
}

// The offset the bar takes up from its view state is the nearest whole pixel, a half going to the even neighbour.
TEST_F(TimeBarTest, TheOffsetTakenFromTheViewStateRoundsAHalfToEven) {
  const HWND bar = state().timeBarWindow;
  auto* timeBar = dynamic_cast<TimeBar*>(bar ? Widget::FromWindow(bar) : nullptr);
  ASSERT_NE(timeBar, nullptr);
  const auto widen = [&](int width) {
    timeBar->SetGeometry({width, timeBar->Height()}, Widget::kKeep);
    ASSERT_EQ(BarWidth(), width);
  };
  // Nothing saved: frames 1 to 400 across 1000 pixels are 2.5 pixels each, and frame 1 at -2.5 puts the offset at -2.
  SetShotLength(401);
  scene().Begin();
  scene().SetShotStart(scene().ActiveShot(), 1);
  scene().SetShotEnd(scene().ActiveShot(), 400);
  scene().Accept("frames 1 to 400");
  widen(1000);
  timeBar->LoadViewState();
  EXPECT_EQ(state().timeBarPixelsPerFrame, 2.5);
  EXPECT_EQ(state().timeBarOffset, -2);

  // Kept at 4 pixels a frame from -5 in 1024 pixels (z = 1/256, o = -1.25), taken up in 512: 2 pixels a frame from
  // -2.5, which is -2.
  widen(1024);
  state().timeBarPixelsPerFrame = 4, state().timeBarOffset = -5;
  timeBar->SaveViewState();
  widen(512);
  timeBar->LoadViewState();
  EXPECT_EQ(state().timeBarPixelsPerFrame, 2);
  EXPECT_EQ(state().timeBarOffset, -2);
}

TEST_F(TimeBarTest, ZoomingToThePlaybackRangeRoundsAHalfPixelToEven) {
  const HWND bar = state().timeBarWindow;
  auto* timeBar = dynamic_cast<TimeBar*>(bar ? Widget::FromWindow(bar) : nullptr);
  ASSERT_NE(timeBar, nullptr);
  SetShotLength(410);
  timeBar->SetGeometry({1000, timeBar->Height()}, Widget::kKeep);
  ASSERT_EQ(BarWidth(), 1000);
  // Frames 1 to 400 across 1000 pixels: 2.5 a frame, frame 1 at -2.5, which is -2; frames 3 to 402 put it at -7.5, -8.
  const struct { int start, end, offset; } cases[] = {{1, 400, -2}, {3, 402, -8}};
  for (const auto& c : cases) {
    scene().playStart = c.start, scene().playEnd = c.end;
    ZoomTimeBarToPlayback(scene());
    EXPECT_EQ(state().timeBarPixelsPerFrame, 2.5) << c.start;
    EXPECT_EQ(state().timeBarOffset, c.offset) << c.start;
  }
}

// A field-rate shot counts twice its footage's frames, and both zooms stop at that count: the wheel at 40 pixels for
// the whole shot, the right drag at the whole shot across a fortieth of the bar.
TEST_F(TimeBarTest, TheZoomLimitsCountTheFieldsOfAFieldRateShot) {
  SetShotLength(100);
  scene().Begin();
  scene().Put(INTERLACE_EVEN, SHOT, scene().ActiveShot(), SHOT_INTLC);
  scene().Accept("Fields");
  const HWND bar = state().timeBarWindow;
  ASSERT_NE(bar, nullptr);
  const RECT client = GetClientRect(bar);
  const POINT at{client.right / 2, client.bottom / 2};
  state().timeBarPixelsPerFrame = 0.4;
  for (int notch = 0; notch < 2; ++notch) drive::Wheel(bar, at, -1, drive::kShift);
  drive::Settle();
  EXPECT_DOUBLE_EQ(state().timeBarPixelsPerFrame, 40.0 / 200);
  // The limit holds at each whole notch: a part of a notch leaves a zoom below it as it is. The second half turns the
  // wheel back, so that no part of a notch is left over for the next turn.
  auto* timeBar = dynamic_cast<TimeBar*>(Widget::FromWindow(bar));
  ASSERT_TRUE(timeBar);
  state().timeBarPixelsPerFrame = 0.1;
  for (const int delta : {60, -60}) {
    Widget::WheelEvent half;
    half.delta = delta;
    half.modifiers = Widget::InputEvent::kShift;
    timeBar->MouseWheelEvent(half);
    EXPECT_DOUBLE_EQ(state().timeBarPixelsPerFrame, 0.1) << delta;
  }

  // A drag up by three times the scaled 100 pixels would take the scale to a third: the limit holds it at half.
  const int width = BarWidth();
  state().timeBarPixelsPerFrame = width / (100 * 40.0);
  const int rise = 3 * Widget::FromWindow(bar)->Scaled(100);
  POINT top{at.x, at.y};
  ClientToScreen(bar, &top);
  ASSERT_GT(top.y, rise + 10) << "the drag must stay on the screen";
  // Held at a limit, the drag would leave the zoom as it was and open the menu instead.
  drive::WhenModal([] { drive::Key(VK_ESCAPE); });
  drive::Drag(bar, at, {at.x, at.y - rise}, drive::Button::Right);
  drive::Settle();
  drive::ForgetPendingWaits();
  EXPECT_DOUBLE_EQ(state().timeBarPixelsPerFrame, width / (200 * 40.0));
}

}  // namespace

// The bar's picture, read back pixel by pixel at 10 pixels a frame from frame 0 at the left edge. The colours are set
// apart so that each layer is told by its own.
class TimeBarPaintTest : public TimeBarTest {
 protected:
  static constexpr int kFrameWidth = 10;
  void SetUp() override {
    TimeBarTest::SetUp();
    SetShotLength(100);
    bar = state().timeBarWindow;
    ASSERT_NE(bar, nullptr);
    for (const auto& [color, value] : kColors) SetPrefColor(color, value);
    state().timeBarPixelsPerFrame = kFrameWidth;
    state().timeBarOffset = 0;
    scene().SetFrame(90);
    const RECT client = GetClientRect(bar);
    bottom = client.bottom;
  }
  /// At the middle of the frame's cell, `up` pixels above the bottom edge.
  POINT At(int frame, int up) const { return {frame * kFrameWidth + kFrameWidth / 2, bottom - up}; }
  COLORREF Pixel(int frame, int up) {
    Redraw(bar);
    return drive::PixelAt(bar, At(frame, up));
  }

  static constexpr std::pair<UiColor, PackedColor> kColors[] = {
      {UiColor::TimebarOK, PackColor(10, 200, 30)},        {UiColor::TrackerAtEdge, PackColor(250, 120, 250)},
      {UiColor::TimebarTrackerKey, PackColor(0, 0, 0)},    {UiColor::TimebarUncachedFrms, PackColor(140, 80, 80)},
      {UiColor::TimebarCountBad, PackColor(120, 0, 5)},    {UiColor::LifetimeHoldRgn, PackColor(220, 0, 220)},
      {UiColor::TimebarStartMarker, PackColor(0, 250, 0)}, {UiColor::TimebarObjectKey, PackColor(0, 0, 90)}};
  /// A shot of that many images, 10 × 6 but for those that `larger` picks, which are 20 × 12.
  void OpenImageList(int frames, const std::function<bool(int)>& larger) {
    std::string list;
    for (int frame = 0; frame < frames; ++frame) {
      const bool odd = larger(frame);
      const ImgPtr image = ImgBuffer::Create(odd ? 20 : 10, odd ? 12 : 6, kDepth8);
      const std::string path = folder.Path() + "/f" + std::to_string(frame) + ".png";
      ASSERT_TRUE(SaveImageFile(path, *image));
      list += path + "\n";
    }
    const std::string listPath = folder.Path() + "/frames.ifl";
    ASSERT_TRUE(WriteWholeFile(listPath, list));
    drive::MessageBoxAnswerer agree([](const std::string&) { return std::string("Yes"); });
    ASSERT_TRUE(OpenShot(scene(), 0, listPath));
    scene().SyncActiveObject();
  }

  HWND bar = nullptr;
  int bottom = 0;
};

TEST_F(TimeBarPaintTest, TheRowShowsTheSelectedTrackersStatesAndKeys) {
  scene().Begin();
  const int tracker = scene().NewTracker(scene().ActiveObject());
  scene().SetTkPos(tracker, 5, TK_VALID, {0.1, 0.1}, true);
  scene().SetTkPos(tracker, 6, TK_VALID | TK_DOUBTFUL, {0.1, 0.1}, true);
  scene().SetTkPos(tracker, 7, TK_VALID | TK_KEYED, {0.1, 0.1}, true);
  scene().SetTkEnabled(tracker, 5, true);
  scene().SetTkEnabled(tracker, 9, false);
  scene().SetTkSelected(tracker);
  scene().Accept("tracker");
  scene().primaryPanel = PANEL_TRACKER;
  EXPECT_EQ(Pixel(5, 4), PackColor(10, 200, 30));
  EXPECT_EQ(Pixel(6, 4), PackColor(250, 120, 250));
  EXPECT_EQ(Pixel(7, 4), PackColor(0, 0, 0)) << "a black key colour still draws its mark";
  // Above the row, and with no tracker state, the background shows: no footage, so nothing is cached.
  EXPECT_EQ(Pixel(5, 12), PackColor(140, 80, 80));
  EXPECT_EQ(Pixel(8, 4), PackColor(148, 202, 255)) << "enabled, without a position";
  EXPECT_EQ(Pixel(9, 4), PackColor(140, 80, 80));
  // The roto panel has its own row.
  scene().primaryPanel = PANEL_ROTO;
  EXPECT_EQ(Pixel(5, 4), PackColor(140, 80, 80));
}

TEST_F(TimeBarPaintTest, HoldRegionsSolverFramesCountsAndObjectKeysAreShown) {
  const int camera = scene().ActiveObject();
  scene().Begin();
  scene().SetObjSoftLockKey(camera, 20, SOFTLOCK_HOLD, SOFTLOCK_HOLD);
  scene().SetObjSoftLockKey(camera, 30, 0, SOFTLOCK_HOLD);
  scene().Put(42, OBJECT, camera, OBJ_STARTF);
  scene().Put(0, OBJECT, camera, OBJ_AUTOBEG);
  scene().Accept("set up");
  const auto top = [&](int frame) {
    Redraw(bar);
    return drive::PixelAt(bar, {frame * kFrameWidth + 3, 0});
  };
  EXPECT_EQ(top(25), PackColor(220, 0, 220));
  EXPECT_NE(top(35), PackColor(220, 0, 220));

  scene().primaryPanel = PANEL_SOLVER;
  Redraw(bar);
  EXPECT_EQ(drive::PixelAt(bar, {42 * kFrameWidth, bottom - 12}), PackColor(0, 250, 0));
  scene().primaryPanel = PANEL_TRACKER;
  Redraw(bar);
  EXPECT_NE(drive::PixelAt(bar, {42 * kFrameWidth, bottom - 12}), PackColor(0, 250, 0));

  // Without trackers every frame lacks them.
  scene().timeBarBackground = 1;
  EXPECT_EQ(Pixel(12, 12), PackColor(120, 0, 5));
  scene().timeBarBackground = 0;

  // A selected camera shows its keys.
  Transform pose;
  scene().Begin();
  scene().SetObjTransform(camera, 14, XfKey{pose, KEY_KEYED}, PATH_SEED);
  SelectThing(scene(), MakeThing(scene(), THING_CAMERA, camera).get());
  scene().Accept("key");
  EXPECT_EQ(Pixel(14, 3), PackColor(0, 0, 90));
  EXPECT_NE(Pixel(13, 3), PackColor(0, 0, 90));
}

// A GeoH object's row is filled over the frames its solved path keys; a key of the seed path alone fills nothing, with
// or without a solution elsewhere.
TEST_F(TimeBarPaintTest, AGeoHObjectsRowShowsOnlyItsSolvedKeys) {
  const COLORREF solved = PackColor(30, 160, 200);
  SetPrefColor(UiColor::TimebarGeoHSolved, solved);
  const int camera = scene().ActiveObject();
  Transform pose;
  scene().Begin();
  scene().Put(SOLVEMD_GEOH, OBJECT, camera, OBJ_SOLVEMD);
  scene().SetObjTransform(camera, 14, XfKey{pose, KEY_KEYED}, PATH_SEED);
  SelectThing(scene(), MakeThing(scene(), THING_CAMERA, camera).get());
  scene().Accept("seed key");
  EXPECT_NE(Pixel(14, 3), solved) << "no solution";
  scene().Begin();
  scene().SetObjTransform(camera, 20, XfKey{pose, KEY_KEYED}, PATH_SOLVED);
  scene().SetObjTransform(camera, 21, XfKey{pose, KEY_KEYED}, PATH_SOLVED);
  scene().Accept("solved keys");
  EXPECT_EQ(Pixel(20, 3), solved);
  EXPECT_EQ(Pixel(21, 3), solved);
  EXPECT_NE(Pixel(14, 3), solved) << "a solution elsewhere";
  EXPECT_NE(Pixel(19, 3), solved);
}

/// The first row and column of ink when `text` is written in `font` with its cell's top left corner at (0, 0).
IPoint InkCorner(const FontSpec& font, const std::string& text) {
  constexpr int kSide = 64;
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateBitmap(kSide, kSide, 1, 32, nullptr);
  const HGDIOBJ was = SelectObject(dc, bitmap);
  const RECT all{0, 0, kSide, kSide};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(dc, FontCache::Find(font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  TextOut(dc, 0, 0, text);
  SelectObject(dc, was);
  DeleteDC(dc);
  BITMAP bits{};
  GetObject(bitmap, sizeof bits, &bits);
  const auto* rgba = static_cast<const BYTE*>(bits.bmBits);
  IPoint corner{kSide, kSide};
  // The bitmap's rows are stored bottom up.
  for (int y = 0; rgba && y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (rgba[((kSide - 1 - y) * kSide + x) * 4] != 255) corner = {std::min(corner.x, x), std::min(corner.y, y)};
  DeleteObject(bitmap);
  return corner;
}

// Each step's label is written from the top edge, 2 pixels right of its tick, uncut: at 10 pixels a frame the label
// "5" of the tick at 50 shows its ink where the font puts it for a cell whose corner is at (52, 0).
TEST_F(TimeBarPaintTest, TickLabelsHangFromTheTopEdge) {
  const COLORREF background = PackColor(140, 80, 80);
  Redraw(bar);
  drive::Screenshot(bar, "time_bar_labels");
  IPoint corner{1000, 1000};
  for (int y = 0; y < bottom / 2; ++y)
    for (int x = 51; x < 60; ++x)
      if (drive::PixelAt(bar, {x, y}) != background) corner = {std::min(corner.x, x), std::min(corner.y, y)};
  const IPoint expected = InkCorner(Widget::FromWindow(bar)->Font(), "5");
  ASSERT_LT(expected.y, 64);
  EXPECT_EQ(corner.x, 52 + expected.x);
  EXPECT_EQ(corner.y, expected.y);
}

// While a background job writes the scene the bar reads nothing of it: only its background shows.
TEST_F(TimeBarPaintTest, WhileABackgroundJobWritesTheSceneOnlyTheBackgroundShows) {
  const COLORREF background = PrefColor(UiColor::TimebarOffEnd);
  const int camera = scene().ActiveObject();
  scene().Begin();
  scene().SetObjSoftLockKey(camera, 20, SOFTLOCK_HOLD, SOFTLOCK_HOLD);
  scene().Put(42, OBJECT, camera, OBJ_STARTF);
  scene().Put(0, OBJECT, camera, OBJ_AUTOBEG);
  scene().Accept("set up");
  scene().primaryPanel = PANEL_SOLVER;
  const POINT marker{42 * kFrameWidth, bottom - 12}, hold{25 * kFrameWidth + 3, 0};
  Redraw(bar);
  EXPECT_EQ(drive::PixelAt(bar, marker), PackColor(0, 250, 0));
  EXPECT_EQ(drive::PixelAt(bar, hold), PackColor(220, 0, 220));
  state().sceneBusy = true;
  Redraw(bar);
  const COLORREF busyMarker = drive::PixelAt(bar, marker), busyHold = drive::PixelAt(bar, hold),
                 busyRow = drive::PixelAt(bar, At(5, 12));
  state().sceneBusy = false;
  for (const COLORREF pixel : {busyMarker, busyHold, busyRow}) EXPECT_EQ(pixel, background);
  Redraw(bar);
  EXPECT_EQ(drive::PixelAt(bar, marker), PackColor(0, 250, 0));
}

namespace {

// An image list whose third and fifth images are of another size: at one frame a step, those frames get the orange
// mark along the top.
TEST_F(TimeBarPaintTest, FramesOfAnotherSizeAreMarkedAlongTheTop) {
  OpenImageList(6, [](int frame) { return frame == 2 || frame == 4; });
  // The list learns an image's size as it reads it.
  const ShotCache* cache = FindShotCache(scene(), 0);
  ASSERT_TRUE(cache && cache->GetReader());
  for (int frame = 0; frame < 6; ++frame) ASSERT_TRUE(cache->GetReader()->GetFrame(frame, {}));
  state().timeBarPixelsPerFrame = 60;
  state().timeBarOffset = 0;
  scene().SetFrame(5);
  Redraw(bar);
  const std::vector<COLORREF> top = drive::PixelsAt(bar, {{2 * 60 + 30, 2}, {3 * 60 + 30, 2}, {4 * 60 + 30, 2}});
  EXPECT_EQ(top[0], PackColor(255, 102, 0));
  EXPECT_NE(top[1], PackColor(255, 102, 0));
  EXPECT_EQ(top[2], PackColor(255, 102, 0));
}

TEST_F(TimeBarPaintTest, TheBackgroundShowsWhichFramesAreInMemory) {
  OpenImageList(6, [](int) { return false; });
  SetPrefColor(UiColor::TimebarCachedFrms, PackColor(20, 60, 200));
  scene().SetFrame(5);
  const ShotCache& cache = GetShotCache(scene(), 0);
  ASSERT_TRUE(cache.GetImage(1) && cache.GetImage(3));
  // Reading ahead, which the paints below let run, would change what is in memory between a look and its check.
  ++scene().Attached<PrefetchPauses>().prefetch_disable_count;
  // Frame 5 is under the current frame's marker.
  for (int frame = 0; frame < 5; ++frame) {
    const COLORREF shown = Pixel(frame, 12);
    EXPECT_EQ(shown, cache.IsFrameCached(frame) ? PackColor(20, 60, 200) : PackColor(140, 80, 80)) << frame;
  }
  --scene().Attached<PrefetchPauses>().prefetch_disable_count;
  EXPECT_TRUE(cache.IsFrameCached(1) && cache.IsFrameCached(3));
}

}  // namespace

namespace {

class ScrubTest : public AppTest {};

// A change of Shift or Control starts the scrub again from the frame it has reached, and a cancel comes back to that
// frame, not to the frame of the press. Ending or cancelling lets the mouse go, also when no scrub had begun.
TEST_F(ScrubTest, ACancelReturnsToTheFrameOfTheLastModifierChange) {
  SetShotLength(100);
  const HWND window = state().timeBarWindow;
  ASSERT_TRUE(window);
  scene().SetFrame(20);
  TimeScrub scrub;
  scrub.BeginScrub(scene(), window, scene().GetWorkingObject(), 0, {100, 5});
  EXPECT_EQ(GetCapture(), window);
  scrub.ScrubTo(0, {150, 5});  // a tenth of a frame for each pixel
  EXPECT_EQ(scene().CurrentFrame(), 25);
  scrub.ScrubTo(MK_SHIFT, {150, 5});
  scrub.ScrubTo(MK_SHIFT, {170, 5});  // half a frame for each pixel, from 25
  EXPECT_EQ(scene().CurrentFrame(), 35);
  scrub.CancelScrub();
  EXPECT_EQ(scene().CurrentFrame(), 25);
  EXPECT_FALSE(scrub.IsScrubbing());
  EXPECT_EQ(GetCapture(), nullptr);

  for (const bool cancel : {false, true}) {
    SetCapture(window);
    TimeScrub idle;
    cancel ? idle.CancelScrub() : idle.EndScrub();
    EXPECT_EQ(GetCapture(), nullptr) << cancel;
    EXPECT_EQ(scene().CurrentFrame(), 25) << cancel;
  }
}

// The view's frame is read before the mouse is captured, and a cancel shows its frame while the scrub still runs,
// ending it only after the view has refreshed.
TEST_F(ScrubTest, ACancelRefreshesTheViewBeforeTheScrubEnds) {
  SetShotLength(100);
  const HWND window = state().timeBarWindow;
  ASSERT_TRUE(window);
  scene().SetFrame(20);
  struct Recording : TimeScrub {
    HWND window = nullptr;
    std::vector<bool> capturedAtRead, scrubbingAtRefresh;
    int CurrentFrame() const override {
      const_cast<Recording*>(this)->capturedAtRead.push_back(GetCapture() == window);
      return TimeScrub::CurrentFrame();
    }
    void FrameChanged() override {
      scrubbingAtRefresh.push_back(IsScrubbing());
      TimeScrub::FrameChanged();
    }
  } scrub;
  scrub.window = window;
  scrub.BeginScrub(scene(), window, scene().GetWorkingObject(), 0, {100, 5});
  EXPECT_EQ(scrub.capturedAtRead, std::vector<bool>{false});
  scrub.ScrubTo(0, {150, 5});
  scrub.CancelScrub();
  EXPECT_EQ(scene().CurrentFrame(), 20);
  EXPECT_EQ(scrub.scrubbingAtRefresh, (std::vector<bool>{true, true}));
  EXPECT_FALSE(scrub.IsScrubbing());
}

}  // namespace
