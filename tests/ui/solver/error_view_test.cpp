#include "ui/solver/error_view.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "core/image/easy_dib.h"
#include "core/os/assertion.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "scene/db/values.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "support/app/app_test.h"
#include "support/core/damaged_files.h"
#include "ui/solver/error_view_widget.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/time_bar.h"

namespace {

TEST(ErrorViewLayoutTest, TheBoxTakesEightyPixelsWhenTheyFitAndAThirdOtherwise) {
  EXPECT_EQ(ErrorPlotWidth(120, 20), 40);
  EXPECT_EQ(ErrorPlotWidth(80, 20), 0);
  EXPECT_EQ(ErrorPlotWidth(60, 20), 40);
  // At twice the scale the box is 160 pixels.
  EXPECT_EQ(ErrorPlotWidth(200, 40), 40);
  EXPECT_EQ(ErrorPlotWidth(150, 40), 100);
}

// The plot of four frames' peaks over four columns, a bar per column from the bottom, with the current frame's column
// marked on every third row.
TEST(ErrorViewPlotTest, EachColumnIsABarOfItsFramesPeak) {
  ErrorViewer viewer;
  viewer.valid = 1;
  viewer.firstFrame = 0, viewer.lastFrame = 3, viewer.frameCount = 4;
  viewer.peak = {0, 1, 2, 4};
  viewer.count = {1, 1, 1, 1};
  viewer.sumSq = {0, 0, 0, 0};
  viewer.plotMax = 4;
  viewer.showGeo = 1;  // one band colour throughout
  EasyDIB image;
  image.Create(4, 8);
  RenderErrorPlot(viewer, image, 9);  // the current frame is outside, so nothing is marked
  const uint32_t geo = PrefColor(UiColor::ErrVuGeo), back = PrefColor(UiColor::ErrVuBack);
  const auto pixel = [&](int x, int y) {
    const uint8_t* p = image.Row(y) + 3 * x;
    return uint32_t(p[2] | p[1] << 8 | p[0] << 16);
  };
  // Column c's bar is peak * 8 / 4 rows high: 0, 2, 4 and 8.
  const int bars[] = {0, 2, 4, 8};
  for (int x = 0; x < 4; ++x) {
    for (int row = 0; row < 8; ++row) EXPECT_EQ(pixel(x, 7 - row), row < bars[x] ? geo : back) << x << " " << row;
  }
}

// A bar whose top row is the good/poor boundary row: that row's colour is rounded to whole channel values before the
// top row mixes it with the background. rmsPoor 2.125 over 8 rows for 8 hpix: row 2 is good 1/8, poor 7/8, red
// 69/8 = 8.625, stored as 9; the bar of 2.625 leaves row 2 at 5/8 of that over a black background: 5.625, so 6.
// Mixing the unrounded 8.625 would give 5.39, so 5.
TEST(ErrorViewPlotTest, TheTopRowMixesTheBoundaryRowsRoundedColour) {
  const uint32_t saved[] = {PrefColor(UiColor::ErrVuGood), PrefColor(UiColor::ErrVuPoor), PrefColor(UiColor::ErrVuBad),
                            PrefColor(UiColor::ErrVuBack)};
  const double savedPoor = PrefDouble(Pref::rmsPoor);
  const double savedBad = PrefDouble(Pref::rmsBad);
  SetPrefColor(UiColor::ErrVuGood, 69);
  SetPrefColor(UiColor::ErrVuPoor, 0);
  SetPrefColor(UiColor::ErrVuBad, 0);
  SetPrefColor(UiColor::ErrVuBack, 0);
  SetPref(Pref::rmsPoor, 2.125);
  SetPref(Pref::rmsBad, 6);
  ErrorViewer viewer;
  viewer.valid = 1;
  viewer.firstFrame = 0, viewer.lastFrame = 0, viewer.frameCount = 1;
  viewer.peak = {2.625};
  viewer.count = {1};
  viewer.sumSq = {0};
  viewer.plotMax = 8;
  EasyDIB image;
  image.Create(1, 8);
  RenderErrorPlot(viewer, image, 9);
  const auto red = [&](int row) { return int(image.Row(7 - row)[2]); };
  EXPECT_EQ(red(0), 69);
  EXPECT_EQ(red(1), 69);
  EXPECT_EQ(red(2), 6);
  EXPECT_EQ(red(3), 0);
  SetPrefColor(UiColor::ErrVuGood, saved[0]);
  SetPrefColor(UiColor::ErrVuPoor, saved[1]);
  SetPrefColor(UiColor::ErrVuBad, saved[2]);
  SetPrefColor(UiColor::ErrVuBack, saved[3]);
  SetPref(Pref::rmsPoor, savedPoor);
  SetPref(Pref::rmsBad, savedBad);
}

TEST(ErrorViewBoxTest, TheBoxWritesItsNumberInTheFormOfItsMode) {
  struct Case {
    int objectError, geo, fom;
    const char* text;
  } cases[] = {
      {1, 0, 0, "3.120 HPIX"},
      {0, 0, 0, "3.120 hpix"},
      {0, 1, 0, "3.12 %"},
      {0, 0, 1, "3.1200"},
  };
  for (const Case& c : cases) {
    ErrorViewer viewer;
    viewer.showObjectError = c.objectError, viewer.showGeo = c.geo, viewer.showFom = c.fom;
    viewer.shown = 3.12;
    const ErrorBox box = DescribeErrorBox(&viewer, 0);
    EXPECT_EQ(box.text, c.text);
    EXPECT_TRUE(box.color.has_value());
  }
  // Nothing to show: an empty box on the background.
  ErrorViewer empty;
  EXPECT_TRUE(DescribeErrorBox(&empty, 0).text.empty());
  EXPECT_FALSE(DescribeErrorBox(nullptr, 0).color.has_value());
}

class ErrorViewTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(30);
  }
  /// A tracker tracked on frames first..last.
  int Tracked(int first, int last) {
    MrvI& s = scene();
    s.Begin();
    const int t = s.NewTracker(0);
    s.SetTkEnabled(t, first, true);
    if (last + 1 < 30) s.SetTkEnabled(t, last + 1, false);
    for (int f = first; f <= last; ++f) s.SetTkPos(t, f, TK_TRACKED | TK_ENABLED | TK_VALID, {0.1, 0.2}, false, 0.5);
    s.SetTkSelected(t, false);
    s.Accept("Tracker");
    return t;
  }
};

TEST_F(ErrorViewTest, AnUnsolvedSceneCountsTrackersOnFramesTrackedWithTheNext) {
  Tracked(10, 20);
  Tracked(15, 16);
  const int far = Tracked(0, 29);
  scene().Begin();
  scene().Put(1, TRACKER, far, TRACKER_GOTFAR);
  scene().Accept("Far");
  ErrorViewer* v = GetErrorViewer(scene(), 0, 29);
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->showCount);
  EXPECT_EQ(v->trackerCount, 2);  // the far one doesn't count
  EXPECT_EQ(v->count[9], 0);
  EXPECT_EQ(v->count[10], 1);
  EXPECT_EQ(v->count[15], 2);
  EXPECT_EQ(v->count[16], 1);
  EXPECT_EQ(v->count[19], 1);
  EXPECT_EQ(v->count[20], 0);
  EXPECT_EQ(v->plotMax, 2);
  EXPECT_TRUE(std::isnan(v->ValueAt(10)));
  // Nothing changed: the same data.
  EXPECT_EQ(GetErrorViewer(scene(), 0, 29), v);
  // A save, then an edit, bring the change count back to what it was; the view is still computed afresh.
  scene().SetChangeCount(scene().ChangeCount() - 1);
  scene().Begin();
  scene().Put(0, TRACKER, far, TRACKER_GOTFAR);
  scene().Accept("Near");
  EXPECT_EQ(GetErrorViewer(scene(), 0, 29)->trackerCount, 3);
}

TEST_F(ErrorViewTest, TheLastEnabledFrameCountsWhenTheNextIsTrackedButDisabled) {
  // Tracked on 10..25, enabled on 10..20 only; a second tracker on 0..5 keeps the view in count mode.
  Tracked(0, 5);
  const int t = Tracked(10, 25);
  scene().Begin();
  scene().SetTkEnabled(t, 21, false);
  scene().Accept("Disable");
  ErrorViewer* v = GetErrorViewer(scene(), 0, 29);
  ASSERT_TRUE(v && v->showCount);
  EXPECT_EQ(v->count[9], 0);
  EXPECT_EQ(v->count[19], 1);
  EXPECT_EQ(v->count[20], 1);  // 21 was tracked
  EXPECT_EQ(v->count[21], 0);  // outside the enabled span
}

TEST_F(ErrorViewTest, ASoleUnsolvedSelectedTrackerShowsItsFigureOfMerit) {
  const int t = Tracked(5, 8);
  Tracked(0, 29);
  scene().Begin();
  scene().SetTkSelected(t);
  scene().Accept("Select");
  ErrorViewer* v = GetErrorViewer(scene(), 0, 29);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->showFom);
  EXPECT_DOUBLE_EQ(v->ValueAt(6), 0.5);
  EXPECT_DOUBLE_EQ(v->ValueAt(9), 0);
  EXPECT_DOUBLE_EQ(v->shown, 0.5);
  const HWND strip = WindowState(scene()).errorViewWindow;
  ASSERT_TRUE(strip);
  InvalidateRect(strip, nullptr, true);
  drive::Settle();
  drive::Screenshot(strip, "error_view");
}

// Beside a solve, the box says the solve's error, which the Summary and Solver panels show, whatever trackers are
// selected (a solve selects those it set aside, whose worst error read as the solve's); the plot keeps showing the
// selected trackers, and the tooltips say which is which, in hpix.
TEST_F(ErrorViewTest, ASolvedObjectsBoxShowsTheSolvesErrorWhateverIsSelected) {
  const int t = Tracked(0, 29);
  Tracked(0, 29);
  scene().Begin();
  scene().SetTkSolved(t, {0, 10, 0}, TKSOLVE_STATIC);
  scene().SetTkSelected(t);
  scene().Put(HexKey(), OBJECT, 0, OBJ_PATHHIST, 3);
  scene().Put(0.589, OBJECT, 0, OBJ_SCNERR);
  scene().Accept("Solve");
  const ErrorViewer* v = GetErrorViewer(scene(), 0, 29);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->showObjectError);
  EXPECT_DOUBLE_EQ(v->shown, 0.589);
  const ErrorBox box = DescribeErrorBox(v, 0);
  EXPECT_EQ(box.text, "0.589 HPIX");
  EXPECT_NE(box.tip.find("The solve's error"), std::string::npos) << box.tip;
  EXPECT_NE(box.tip.find("horizontal pixels (hpix)"), std::string::npos) << box.tip;
  EXPECT_NE(ErrorPlotTip(v).find("the worst error of the selected trackers"), std::string::npos) << ErrorPlotTip(v);
  // Unsolved, the selected trackers' worst error is what there is, and the box says so.
  scene().Begin();
  scene().Put(0.0, OBJECT, 0, OBJ_SCNERR);
  scene().Accept("Unsolve");
  v = GetErrorViewer(scene(), 0, 29);
  EXPECT_DOUBLE_EQ(v->shown, v->maxPeak);
  EXPECT_NE(DescribeErrorBox(v, 0).tip.find("The worst error of the selected trackers"), std::string::npos);
}

// While a background job writes the scene the strip reads nothing of it: only its background shows.
TEST_F(ErrorViewTest, WhileABackgroundJobWritesTheSceneOnlyTheBackgroundShows) {
  const COLORREF background = PrefColor(UiColor::UIBackground);
  const int t = Tracked(5, 8);
  scene().Begin();
  scene().SetTkSelected(t);
  scene().Accept("Select");
  const HWND strip = WindowState(scene()).errorViewWindow;
  ASSERT_TRUE(strip);
  LayoutMainWindow(scene());
  const RECT client = GetClientRect(strip);
  // The middle of the box at the right end, which shows the tracker's figure of merit in its colour.
  const POINT box{client.right - 4, client.bottom / 2};
  Redraw(strip);
  EXPECT_NE(drive::PixelAt(strip, box), background);
  state().sceneBusy = true;
  Redraw(strip);
  const COLORREF busy = drive::PixelAt(strip, box), plot = drive::PixelAt(strip, {2, client.bottom / 2});
  state().sceneBusy = false;
  EXPECT_EQ(busy, background);
  EXPECT_EQ(plot, background);
}

TEST_F(ErrorViewTest, TheStripIsLaidOutAtTheRightEndOfTheStatusLine) {
  MainWindowState& state = WindowState(scene());
  const HWND strip = state.errorViewWindow, main = MainWindowOf(scene());
  ASSERT_TRUE(strip && state.statusWindow);
  EXPECT_EQ(GetParent(strip), main);
  LayoutMainWindow(scene());
  EXPECT_TRUE(IsWindowVisible(strip));
  const auto clientRect = [main](HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(main, &a);
    ScreenToClient(main, &b);
    return RECT{a.x, a.y, b.x, b.y};
  };
  const RECT client = GetClientRect(main), error = clientRect(strip), status = clientRect(state.statusWindow);
  EXPECT_GT(error.right - error.left, 0);
  EXPECT_GT(error.bottom - error.top, 0);
  EXPECT_GE(error.left, client.left);
  EXPECT_LE(error.right, client.right);
  EXPECT_LE(error.bottom, client.bottom);
  EXPECT_GT(error.top, client.top + (client.bottom - client.top) / 2);  // along the bottom edge
  EXPECT_LE(status.right, error.left);                                  // beside the status line, not over it
  EXPECT_EQ(status.top, error.top);
}

// A press in the plot scrubs the frame, with reading ahead held back until the release.
TEST_F(ErrorViewTest, ScrubbingThePlotHoldsBackPrefetchUntilTheRelease) {
  Tracked(0, 29);
  const HWND strip = WindowState(scene()).errorViewWindow;
  ASSERT_TRUE(strip);
  LayoutMainWindow(scene());
  drive::Settle();
  const RECT client = GetClientRect(strip);
  const int& pauses = scene().Attached<PrefetchPauses>().prefetch_disable_count;
  scene().SetFrame(0);
  const POINT early{2, client.bottom / 2}, later{(client.right - client.left) / 3, client.bottom / 2};
  drive::MouseDown(strip, early);
  EXPECT_EQ(pauses, 1);
  drive::MouseMove(strip, later);
  const int scrubbed = scene().CurrentFrame();
  EXPECT_GT(scrubbed, 0);
  drive::MouseUp(strip, later);
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(scene().CurrentFrame(), scrubbed);
}

// A release that another window took leaves the scrub set; a move with the left button up then scrubs nothing.
TEST_F(ErrorViewTest, AMoveWithTheLeftButtonUpDoesNotScrub) {
  Tracked(0, 29);
  const MainWindowState& state = WindowState(scene());
  const HWND strip = state.errorViewWindow;
  ASSERT_TRUE(strip && state.statusWindow);
  LayoutMainWindow(scene());
  drive::Settle();
  const RECT client = GetClientRect(strip);
  const POINT early{2, client.bottom / 2}, later{(client.right - client.left) / 3, client.bottom / 2};
  drive::MouseDown(strip, early);
  const int pressed = scene().CurrentFrame();
  SetCapture(state.statusWindow);
  drive::MouseUp(strip, early);
  ReleaseCapture();
  EXPECT_EQ(scene().Attached<PrefetchPauses>().prefetch_disable_count, 1);  // the strip never saw the release
  drive::MouseMove(strip, later);
  EXPECT_EQ(scene().CurrentFrame(), pressed);
  EXPECT_NE(GetFocus(), strip);
  // The next click's press finds the scrub still set and starts none; its release ends it.
  drive::Click(strip, later);
  EXPECT_EQ(scene().CurrentFrame(), pressed);
  EXPECT_EQ(scene().Attached<PrefetchPauses>().prefetch_disable_count, 0);
}

// A release whose pause was already given back elsewhere is a fault of the program's own count: a fatal check.
TEST_F(ErrorViewTest, AReleaseThatWouldTakeThePauseCountBelowZeroIsAFatalCheck) {
  Tracked(0, 29);
  const HWND strip = WindowState(scene()).errorViewWindow;
  ASSERT_TRUE(strip);
  LayoutMainWindow(scene());
  drive::Settle();
  const RECT client = GetClientRect(strip);
  const POINT at{2, client.bottom / 2};
  drive::MouseDown(strip, at);
  scene().Attached<PrefetchPauses>().prefetch_disable_count = 0;
  EXPECT_DEATH(
      {
        SetAssertHandler(nullptr);
        drive::MouseUp(strip, at);
      },
      "count > 0");
  scene().Attached<PrefetchPauses>().prefetch_disable_count = 1;
  drive::MouseUp(strip, at);
  EXPECT_EQ(scene().Attached<PrefetchPauses>().prefetch_disable_count, 0);
}

// The strip keeps the frames it spans while the shot changes, until a right double-click takes the active shot's again.
TEST_F(ErrorViewTest, ARightDoubleClickSetsTheRangeToTheActiveShot) {
  Tracked(0, 29);
  const HWND strip = WindowState(scene()).errorViewWindow;
  ASSERT_TRUE(strip);
  LayoutMainWindow(scene());
  drive::Settle();
  const MainWindowState& state = WindowState(scene());
  const RECT client = GetClientRect(strip);
  const int plot = ErrorPlotWidth(client.right - client.left, 20);
  const POINT box{plot + 10, client.bottom / 2};
  // The shot was lengthened after the strip took its range.
  EXPECT_LT(state.errorViewLast, 29);
  drive::DoubleClick(strip, box, drive::Button::Right);
  ASSERT_EQ(state.errorViewFirst, 0);
  ASSERT_EQ(state.errorViewLast, 29);
  SetShotLength(60);
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(state.errorViewLast, 29);
  // Halfway along the plot: frame 15 of 0..29, then frame 30 of 0..59.
  const POINT halfway{plot / 2, client.bottom / 2};
  drive::Click(strip, halfway);
  EXPECT_EQ(scene().CurrentFrame(), 15);
  drive::DoubleClick(strip, box, drive::Button::Right);
  EXPECT_EQ(state.errorViewFirst, 0);
  EXPECT_EQ(state.errorViewLast, 59);
  drive::Click(strip, halfway);
  EXPECT_EQ(scene().CurrentFrame(), 30);
  drive::Screenshot(MainWindowOf(scene()), "error_strip_whole_shot");
}

// Losing the keyboard in the middle of a scrub abandons it: the frame goes back to where it was at the press.
TEST_F(ErrorViewTest, AScrubTakesTheKeyboardAndLosingItReturnsToTheFrameAtThePress) {
  Tracked(0, 29);
  const HWND strip = WindowState(scene()).errorViewWindow;
  ASSERT_TRUE(strip);
  LayoutMainWindow(scene());
  drive::Settle();
  const RECT client = GetClientRect(strip);
  scene().SetFrame(3);
  drive::MouseDown(strip, {2, client.bottom / 2});
  drive::MouseMove(strip, {(client.right - client.left) / 3, client.bottom / 2});
  EXPECT_EQ(GetFocus(), strip);
  EXPECT_NE(scene().CurrentFrame(), 3);
  SetFocus(MainWindowOf(scene()));
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame(), 3);
  EXPECT_EQ(scene().Attached<PrefetchPauses>().prefetch_disable_count, 0);
  drive::ReleaseHeldButtons();
}

TEST_F(ErrorViewTest, CountModeThresholdsFollowTheCamerasSolvingMode) {
  Tracked(0, 5);
  struct Case {
    int mode, poor, good;
  };
  for (const Case& c : {Case{SOLVEMD_TRIPOD, 2, 3}, Case{SOLVEMD_SEED_POINTS, 4, 6}, Case{SOLVEMD_MOCAP, 0, 1},
                        Case{SOLVEMD_GEOH, 0, 0}}) {
    SCOPED_TRACE(c.mode);
    scene().Begin();
    scene().Put(c.mode, OBJECT, 0, OBJ_SOLVEMD);
    scene().Accept("Solving mode");
    const ErrorViewer* v = GetErrorViewer(scene(), 0, 29);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->poorCount, c.poor);
    EXPECT_EQ(v->goodCount, c.good);
  }
  // Lens mode 2 wants one more tracker in the automatic modes.
  scene().Begin();
  scene().Put(SOLVEMD_AUTOMATIC, OBJECT, 0, OBJ_SOLVEMD);
  scene().Put(2, OBJECT, 0, OBJ_LENSMODE);
  scene().Accept("Lens mode");
  EXPECT_EQ(GetErrorViewer(scene(), 0, 29)->goodCount, 7);
  // A solving mode past the known ones is a failed check.
  scene().Begin();
  scene().Put(SOLVEMD_GEOH + 1, OBJECT, 0, OBJ_SOLVEMD);
  scene().Accept("Unknown mode");
  const damage::ChecksThrow checksThrow;
  EXPECT_EQ(damage::FailedCheckText([&] { GetErrorViewer(scene(), 0, 29); }), "0");
}

// A solved path with entries, even none of them a solved key, measures the object's error.
TEST_F(ErrorViewTest, AnObjectWhosePathHasEntriesShowsItsError) {
  Tracked(0, 29);
  Tracked(5, 20);
  ASSERT_TRUE(GetErrorViewer(scene(), 0, 29)->showCount);
  scene().Begin();
  scene().Put(HexKey(), OBJECT, 0, OBJ_PATHHIST, 3);
  scene().Accept("Path entry");
  const ErrorViewer* v = GetErrorViewer(scene(), 0, 29);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->showCount);
  EXPECT_TRUE(v->showObjectError);
}

// A GeoH object shows its per-frame values when it is the selection, whatever the active object.
TEST_F(ErrorViewTest, ASelectedGeoHObjectShowsItsOwnValues) {
  Tracked(0, 29);
  scene().Begin();
  const int geoh = scene().NewGeoHObject(0, 0);
  SelectThing(scene(), MakeThing(scene(), THING_OBJECT, geoh).get());
  scene().Accept("GeoH");
  scene().SetActiveObject(0);
  const ErrorViewer* v = GetErrorViewer(scene(), 0, 29);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->showGeo);
  EXPECT_EQ(v->geoObject, geoh);
}

// Spread over the parallel server, each worker counting into its own buffer, the counts are those of every tracker.
TEST_F(ErrorViewTest, TheParallelServerCountsEveryTrackerOnce) {
  std::vector<int> expected(30, 0);
  for (int i = 0; i < 40; ++i) {
    const int first = i % 25;
    Tracked(first, first + 4);
    for (int f = first; f < first + 4; ++f) ++expected[size_t(f)];
  }
  const ParallelServer server(4);
  const ErrorViewer* v = GetErrorViewer(scene(), 0, 29);
  ASSERT_TRUE(v && v->showCount);
  EXPECT_EQ(v->count, expected);
}

}  // namespace
