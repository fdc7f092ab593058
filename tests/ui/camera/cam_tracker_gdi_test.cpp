// A tracker drawn through the device context: own-colour pens, the dead pen, large crosshairs and the dot.

#include "ui/camera/cam_tracker_gdi.h"
#include "cam_view_window_fixture.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_windows.h"
#include "ui/window/commands.h"

namespace {

class CamTrackerGdiTest : public CamViewTest {
 protected:
  /// The columns of the row `y` within `reach` of `x` that hold `colour`, nearest first.
  std::vector<int> Columns(const CamView& view, COLORREF colour, double x, int y, int reach = 3) {
    std::vector<int> found;
    for (int d = 0; d <= reach; ++d)
      for (const int column : {int(std::floor(x)) - d, int(std::floor(x)) + d})
        if (drive::PixelAt(view.hwnd, {column, y}) == colour &&
            std::find(found.begin(), found.end(), column) == found.end())
          found.push_back(column);
    return found;
  }
};

// The one cached pen follows each own colour: trackers of two colours drawn in turn each get a pen of their own.
TEST_F(CamTrackerGdiTest, TrackersOfTwoOwnColoursEachDrawInTheirOwn) {
  CamView& view = OpenShotInView(false);
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_TRACKERS) & ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_SEEDS | VIEW_POINTS);
  constexpr COLORREF kOther = 0x0000FFFF;
  const MvPoint left{-0.4, 0}, right{0.4, 0};
  const int first = AddTracker(view, left), second = AddTracker(view, right);
  scene().Begin();
  scene().SetTkColor(first, kMarkColor);
  scene().SetTkColor(second, kOther);
  scene().ClearTkSelection();
  scene().Accept("Colours");
  Repaint(view);
  const int frame = scene().CurrentFrame();
  for (const auto& [tracker, at, colour] : {std::tuple{first, left, kMarkColor}, {second, right, kOther}}) {
    const MvPoint half = scene().GetTkPatternSize(tracker, frame);
    const MvPoint edge = CanvasPixel(view.ToWindow(at - half));
    const int row = int(CanvasPixel(view.ToWindow(at)).y);
    EXPECT_FALSE(Columns(view, colour, edge.x, row).empty()) << tracker;
  }
}

// An active tracker of the shown object without a position on the frame keeps its search box, in the dead trackers'
// colour and thin; selected, it keeps the selected colour.
TEST_F(CamTrackerGdiTest, AnActiveTrackerWithoutAPositionShowsItsSearchBoxInTheDeadPen) {
  const ScopedPref thick(Pref::thicker, 3);
  CamView& view = OpenShotInView(false);
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_TRACKERS) & ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_SEEDS | VIEW_POINTS);
  const COLORREF before = PrefColor(UiColor::CamVuDeadTrackers);
  SetViewColor(UiColor::CamVuDeadTrackers, kMarkColor);
  const MvPoint uv{0.1, 0.1};
  const int tracker = AddTracker(view, uv);
  const int frame = scene().CurrentFrame();
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Deselect");
  scene().SetFrame(frame + 1);
  MvPoint at;
  ASSERT_FALSE(scene().GetTkPos(tracker, frame + 1, at) & TK_VALID);
  MvPoint guess;
  ASSERT_TRUE(CamSearchGuess(view, tracker, frame + 1, guess));
  Repaint(view);
  const MvPoint reach = scene().GetTkSearchSize(tracker, frame + 1) + scene().GetTkPatternSize(tracker, frame + 1);
  const MvPoint edge = CanvasPixel(view.ToWindow(guess - reach));
  const int row = int(CanvasPixel(view.ToWindow(guess)).y);
  const std::vector<int> dead = Columns(view, kMarkColor, edge.x, row);
  ASSERT_FALSE(dead.empty());
  EXPECT_EQ(dead.size(), 1u) << "thin";
  scene().Begin();
  scene().SetTkSelected(tracker);
  scene().Accept("Select");
  Repaint(view);
  EXPECT_TRUE(Columns(view, kMarkColor, edge.x, row).empty());
  EXPECT_FALSE(Columns(view, PrefColor(UiColor::CamVuSelectedTrackers), edge.x, row).empty());
  SetViewColor(UiColor::CamVuDeadTrackers, before);
}

// The search box of a tracker with an active offset and no position yet lies around the guess less the offset, drawn
// through OpenGL as through the device context.
class CamTrackerOffsetTest : public CamTrackerGdiTest, public testing::WithParamInterface<bool> {};

TEST_P(CamTrackerOffsetTest, AnOffsetTrackerWithoutAPositionSearchesAroundTheGuessLessTheOffset) {
  const ScopedPref thin(Pref::thicker, 1);
  CamView& view = OpenShotInView(GetParam());
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_TRACKERS) & ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_SEEDS | VIEW_POINTS);
  const COLORREF before = PrefColor(UiColor::CamVuDeadTrackers);
  SetViewColor(UiColor::CamVuDeadTrackers, kMarkColor);
  const int tracker = AddTracker(view, {0.1, 0.1});
  const int frame = scene().CurrentFrame();
  const MvPoint offset{0.3, 0};
  scene().Begin();
  scene().ClearTkSelection();
  scene().SetTkOffsetKey(tracker, frame, offset);
  scene().SetTkOffsetActive(tracker, frame, true);
  scene().Accept("Offset");
  scene().SetFrame(frame + 1);
  MvPoint at, guess;
  ASSERT_FALSE(scene().GetTkPos(tracker, frame + 1, at) & TK_VALID);
  ASSERT_TRUE(scene().TkOffsetActive(tracker, frame + 1));
  ASSERT_TRUE(CamSearchGuess(view, tracker, frame + 1, guess));
  Repaint(view);
  const MvPoint reach = scene().GetTkSearchSize(tracker, frame + 1) + scene().GetTkPatternSize(tracker, frame + 1);
  const int row = int(CanvasPixel(view.ToWindow(guess - offset)).y);
  EXPECT_FALSE(Columns(view, kMarkColor, CanvasPixel(view.ToWindow(guess - offset - reach)).x, row).empty());
  EXPECT_TRUE(Columns(view, kMarkColor, CanvasPixel(view.ToWindow(guess - reach)).x, row).empty());
  SetViewColor(UiColor::CamVuDeadTrackers, before);
}

INSTANTIATE_TEST_SUITE_P(Canvas, CamTrackerOffsetTest, testing::Bool());

// A mark goes to the window point's nearest integer: a finished tracker shown as a dot at x + 0.75 ticks in column
// x + 1, not in the column whose pixel holds the point.
TEST_F(CamTrackerGdiTest, ADotGoesToTheNearestWholeWindowPoint) {
  const ScopedPref thin(Pref::thicker, 1);
  CamView& view = OpenShotInView(false);
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_TRACKERS) & ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_SEEDS | VIEW_POINTS);
  scene().taffy_flags |= TAFFY_ONLY_DOTS;
  const int frame = scene().CurrentFrame();
  const int row = view.clientHeight / 2;
  const int tracker = AddTracker(view, view.FromWindow({100.5, row + 0.25}));
  struct Case {
    double x;
    int column;
  };
  for (const Case& c : std::vector<Case>{{100.75, 101}, {103.25, 103}, {106.6, 107}}) {
    scene().Begin();
    scene().Put(0, TRACKER, tracker, TRACKER_DONE);  // a finished track refuses to move
    scene().SetTkColor(tracker, kMarkColor);
    scene().SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, view.FromWindow({c.x, row + 0.25}), true);
    scene().Put(1, TRACKER, tracker, TRACKER_DONE);
    scene().ClearTkSelection();
    scene().Accept("Place");
    Repaint(view);
    // The tick runs from the row above the point down to the point's row.
    EXPECT_EQ(Columns(view, kMarkColor, c.column, row, 2), std::vector<int>{c.column}) << c.x;
  }
  scene().taffy_flags &= ~TAFFY_ONLY_DOTS;
}

// An automatic tracker's diamond reaches the rounded window distance to its pattern corner: a centre at x + 0.4
// reaching 5.4 pixels puts its side corners at x - 5 and x + 5, where rounding the corner point would give 6 pixels;
// likewise up and down.
TEST_F(CamTrackerGdiTest, ADiamondReachesTheRoundedWindowDistanceToItsCorner) {
  const ScopedPref thin(Pref::thicker, 1);
  CamView& view = OpenShotInView(false);
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_TRACKERS) & ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_SEEDS | VIEW_POINTS);
  scene().taffy_flags &= ~(TAFFY_ONLY_DOTS | TAFFY_CENTRAL_DOT);
  const int row = view.clientHeight / 2;
  const MvPoint centre = view.FromWindow({100.4, row + 0.3}), corner = view.FromWindow({105.8, row + 5.7});
  const MvPoint reach{std::abs(corner.x - centre.x), std::abs(corner.y - centre.y)};
  const int frame = scene().CurrentFrame();
  const int tracker = AddTracker(view, centre);
  scene().Begin();
  scene().Put(0, TRACKER, tracker, TRACKER_BLIP);
  scene().SetTkColor(tracker, kMarkColor);
  scene().SetTkPatternSizeKey(tracker, frame, reach);
  scene().SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, centre, true);
  scene().ClearTkSelection();
  scene().Accept("Blip");
  Repaint(view);
  // One row in from the side corners, and one row in from the top and bottom corners.
  for (const int dy : {-1, 1}) EXPECT_EQ(Columns(view, kMarkColor, 100, row + dy, 6), (std::vector<int>{96, 104}));
  for (const int dy : {-4, 4}) EXPECT_EQ(Columns(view, kMarkColor, 100, row + dy, 6), (std::vector<int>{99, 101}));
  EXPECT_TRUE(Columns(view, kMarkColor, 100, row - 6, 6).empty());
}

// The handle squares of a reference crosshair point grow by one pixel when the point has a key on the frame.
TEST_F(CamTrackerGdiTest, AKeyedCrosshairPointsHandleIsOnePixelLarger) {
  OpenShotInView(false);
  const auto shown = [&]() -> CamView& { return *FindCamViews(scene()).front(); };
  // Handles show for the selected tracker while the tracker panel is open, which makes the view anew.
  Action(scene(), IDC_TB_TRACKER);
  drive::Settle();
  ASSERT_TRUE(WindowState(scene()).panelWindows[PANEL_TRACKER]);
  scene().view_flags = (scene().view_flags | VIEW_TRACKERS) & ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_SEEDS | VIEW_POINTS);
  scene().taffy_flags |= TAFFY_CROSSHAIRS;
  const COLORREF before = PrefColor(UiColor::CamVuSelectedTrackers);
  SetViewColor(UiColor::CamVuSelectedTrackers, kMarkColor);
  const int frame = scene().CurrentFrame();
  const MvPoint at{-0.5, 0}, reach{0.8, 0};
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().Put(-1, TRACKER, tracker, TRACKER_BLIP);
  scene().SetTkPatternSizeKey(tracker, frame, {0.05, 0.05});
  scene().SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, at, true);
  scene().SetTkEnabled(tracker, frame, true);
  scene().SetTkCrosshairKey(0, tracker, frame, reach);
  scene().ClearTkSelection();
  scene().SetTkSelected(tracker);
  scene().Accept("Crosshair");
  ASSERT_TRUE(scene().TkCrosshairKeyedAt(0, tracker, frame));
  CamView& view = shown();
  Repaint(view);
  const int h = PrefInt(Pref::handleSize);
  const MvPoint end = view.ToWindow(at + reach);
  const int x = int(std::nearbyint(end.x)), y = int(std::nearbyint(end.y));
  // The square of half-size h + 1 fills columns and rows x - h - 2 to x + h.
  EXPECT_EQ(drive::PixelAt(view.hwnd, {x + h, y + h}), kMarkColor);
  EXPECT_EQ(drive::PixelAt(view.hwnd, {x - h - 2, y - h - 2}), kMarkColor);
  EXPECT_NE(drive::PixelAt(view.hwnd, {x + h + 1, y + h + 1}), kMarkColor);
  EXPECT_NE(drive::PixelAt(view.hwnd, {x - h - 3, y - h - 3}), kMarkColor);
  scene().taffy_flags &= ~TAFFY_CROSSHAIRS;
  SetViewColor(UiColor::CamVuSelectedTrackers, before);
}

// Large crosshairs show a tracker with an active offset by its offset crosshair alone, its arms reaching 16 pixels.
class CamLargeCrosshairTest : public CamTrackerGdiTest, public testing::WithParamInterface<bool> {};

TEST_P(CamLargeCrosshairTest, AnOffsetTrackerShowsOnlyItsLongerCrosshair) {
  CamView& view = OpenShotInView(GetParam());
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_TRACKERS) & ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_SEEDS | VIEW_POINTS);
  const MvPoint uv{-0.2, 0.1}, offset{0.4, 0};
  const int tracker = AddTracker(view, uv);
  const int frame = scene().CurrentFrame();
  scene().Begin();
  scene().SetTkColor(tracker, kMarkColor);
  scene().SetTkOffsetActive(tracker, frame, true);
  scene().SetTkOffsetKey(tracker, frame, offset);
  scene().ClearTkSelection();
  scene().Accept("Offset");
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  const MvPoint half = scene().GetTkPatternSize(tracker, frame);
  const MvPoint edge = CanvasPixel(view.ToWindow(uv - half));
  const int row = int(CanvasPixel(view.ToWindow(uv)).y);
  const MvPoint cross = CanvasPixel(view.ToWindow(uv + offset));
  const auto marked = [&](int dx) {
    return drive::PixelAt(view.hwnd, {int(cross.x) + dx, int(cross.y)}) == kMarkColor;
  };
  for (const bool large : {false, true}) {
    UiState(scene()).largeCrosshairs = large;
    Repaint(view);
    EXPECT_EQ(Columns(view, kMarkColor, edge.x, row, 1).empty(), large) << "the pattern box, large " << large;
    EXPECT_TRUE(marked(6)) << large;
    EXPECT_EQ(marked(14), large);
    EXPECT_EQ(marked(-14), large);
  }
  UiState(scene()).largeCrosshairs = false;
}

INSTANTIATE_TEST_SUITE_P(Painters, CamLargeCrosshairTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "OpenGL" : "DeviceContext"; });

}  // namespace
