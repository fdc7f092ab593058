// The camera view's mouse: handles, dead zone, lassos, drags cancelled, right-button zoom, creating trackers, the
// keying eyedropper, scripts' picks and the C key.

#include "cam_view_window_fixture.h"
#include "core/base/log.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/menu.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "engine/autotrack/tools/add_many.h"
#include "engine/planar/planar_keys.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "ui/camera/cam_picking.h"
#include "widgets/controls/push_button.h"

namespace {

TEST_F(CamViewMouseTest, DraggingThePatternHandleResizesByThreeTenthsOfTheMovement) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  ASSERT_DOUBLE_EQ(view.scaleX, 1);
  const int frame = scene().CurrentFrame();
  const MvPoint before = scene().GetTkPatternSize(tracker, frame);
  const POINT handle = At(view.ToWindow(MvPoint{0.05, 0.1} + before) - MvPoint{0.5, 0.5});
  drive::Drag(view.hwnd, handle, {handle.x + 100, handle.y});
  const MvPoint after = scene().GetTkPatternSize(tracker, frame);
  // A hundred pixels are 2 * 100 / 960 in normalized units, of which three tenths go to the size.
  EXPECT_NEAR(after.x - before.x, 0.3 * 200 / 960, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
  EXPECT_EQ(TopUndo(), "Resize Tracker");

  // In another room the handles don't take the mouse.
  scene().primaryPanel = PANEL_LENS;
  const POINT moved = At(view.ToWindow(MvPoint{0.05, 0.1} + after) - MvPoint{0.5, 0.5});
  drive::Drag(view.hwnd, moved, {moved.x + 100, moved.y});
  EXPECT_NE(TopUndo(), "Resize Tracker");
  EXPECT_EQ(scene().GetTkPatternSize(tracker, frame), after);
}

TEST_F(CamViewMouseTest, DraggingAnEndOfAReferenceCrosshairMovesThatEnd) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const int frame = scene().CurrentFrame();
  const MvPoint center{0.05, 0.1};
  scene().Begin();
  scene().SetTkCrosshairKey(0, tracker, frame, {0.2, 0});
  scene().SetTkCrosshairKey(1, tracker, frame, {0, 0.25});
  scene().Accept("Crosshairs");
  scene().taffy_flags |= TAFFY_CROSSHAIRS;
  Repaint(view);
  // A hundred pixels are 2 * 100 / 960 in normalized units, of which three tenths go to the end.
  const double step = 0.3 * 200 / 960;
  struct Case {
    int point;
    MvPoint end;
    double change;
  } cases[] = {
      {0, {0.2, 0}, step},     // the + end of crosshair 0 follows the mouse
      {1, {0, -0.25}, -step},  // the - end of crosshair 1 does too, so its point moves the other way
  };
  for (const Case& c : cases) {
    const MvPoint before = scene().GetTkCrosshair(c.point, tracker, frame);
    const POINT handle = At(view.ToWindow(center + c.end) - MvPoint{0.5, 0.5});
    drive::Drag(view.hwnd, handle, {handle.x + 100, handle.y});
    const MvPoint after = scene().GetTkCrosshair(c.point, tracker, frame);
    EXPECT_NEAR(after.x - before.x, c.change, 1e-9) << c.point;
    EXPECT_NEAR(after.y, before.y, 1e-9) << c.point;
    EXPECT_EQ(TopUndo(), "Change crosshair");
    EXPECT_NEAR(scene().GetTkUV(tracker, frame).x, center.x, 1e-9);  // the tracker stays
  }
  // Hidden crosshairs offer no handles.
  scene().taffy_flags &= ~TAFFY_CROSSHAIRS;
  EXPECT_EQ(TrackerHandleAt(view, tracker, view.ToWindow(center + scene().GetTkCrosshair(0, tracker, frame))), 0);
}

// With large offset marks a tracker whose offset is active is shown by its offset cross alone, arms 4 to 16 pixels
// long: only they are picked, and their handle reaches as far. The tracked centre is hit only strictly within the
// line tolerance.
TEST_F(CamViewMouseTest, LargeOffsetMarksPickOnlyTheLongerOffsetCross) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const int frame = scene().CurrentFrame();
  const ScopedPref tolerance(Pref::hitlineTOL, 4);
  // The reference crosshairs would cross the centre.
  scene().taffy_flags &= ~TAFFY_CROSSHAIRS;
  scene().Begin();
  scene().SetTkSizeAspectKey(tracker, frame, 0.1, 1);
  scene().Accept("Size");
  const MvPoint raw = scene().GetTkUV(tracker, frame), pattern = scene().GetTkPatternSize(tracker, frame);
  const MvPoint centre = CanvasPixel(view.ToWindow(raw));
  const MvPoint patternEdge = CanvasPixel(view.ToWindow(raw + MvPoint{pattern.x, 0}));
  // The box edge lies well clear of the centre's tolerance.
  ASSERT_GE(patternEdge.x - centre.x, 10);
  ASSERT_GE(CanvasPixel(view.ToWindow(raw + MvPoint{0, pattern.y})).y - centre.y, 10);
  const auto body = [&](const MvPoint& at) { return HitTracker(view, tracker, at) & kHitBody; };
  EXPECT_EQ(body(centre + MvPoint{3, 0}), kHitBody);
  EXPECT_EQ(body(centre + MvPoint{4, 0}), 0);
  EXPECT_EQ(body(centre + MvPoint{0, 4}), 0);

  scene().Begin();
  scene().SetTkOffsetKey(tracker, frame, {0.6, 0});
  scene().SetTkOffsetActive(tracker, frame, true);
  scene().Accept("Offset");
  ASSERT_TRUE(scene().TkOffsetActive(tracker, frame));
  const MvPoint shown = CanvasPixel(view.ToWindow(raw + MvPoint{0.6, 0}));
  // 0.6 of the half width of 480 pixels.
  ASSERT_NEAR(shown.x - centre.x, 288, 1);
  struct Case {
    bool large;
    MvPoint at;
    int body, handle;
  } cases[] = {
      {false, shown + MvPoint{14, 0}, 0, 0},  // six pixels past the short arm's end
      {false, patternEdge, kHitBody, 0},
      {false, shown + MvPoint{-6, 0}, kHitBody, kHandleOffset},
      {true, shown + MvPoint{14, 0}, kHitBody, kHandleOffset},
      {true, shown + MvPoint{-15, 0}, kHitBody, kHandleOffset},
      {true, shown + MvPoint{0, 16}, kHitBody, kHandleOffset},
      {true, shown + MvPoint{0, -10}, kHitBody, kHandleOffset},
      {true, shown + MvPoint{0, -24}, 0, 0},  // eight past the long arm's end
      {true, patternEdge, 0, 0},              // no pattern box is shown
      {true, centre, 0, 0},                   // nor the centre
  };
  for (const Case& c : cases) {
    UiState(scene()).largeCrosshairs = c.large;
    EXPECT_EQ(HitTracker(view, tracker, c.at) & kHitBody, c.body)
        << c.large << " " << c.at.x - shown.x << "," << c.at.y - shown.y;
    EXPECT_EQ(TrackerHandleAt(view, tracker, c.at) & kHandleOffset, c.handle)
        << c.large << " " << c.at.x - shown.x << "," << c.at.y - shown.y;
  }
  // Nor the search box.
  UiState(scene()).largeCrosshairs = true;
  MvPoint guess;
  ASSERT_TRUE(CamSearchGuess(view, tracker, frame, guess));
  // The search box stays round the tracked point, not the shown one.
  const MvPoint searchEdge = CanvasPixel(view.ToWindow(
      guess - scene().GetTkOffset(tracker, frame) + MvPoint{scene().GetTkSearchSize(tracker, frame).x + pattern.x, 0}));
  EXPECT_EQ(HitTracker(view, tracker, searchEdge), 0);
  UiState(scene()).largeCrosshairs = false;
  EXPECT_EQ(HitTracker(view, tracker, searchEdge) & kHitSearch, kHitSearch);
}

TEST_F(CamViewMouseTest, AClickWithinTheDeadZoneSelectsWithoutMoving) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const int frame = scene().CurrentFrame();
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Clear");
  const MvPoint key = scene().GetTkUV(tracker, frame);
  const POINT center = At(view.ToWindow(key) - MvPoint{0.5, 0.5});
  drive::Drag(view.hwnd, center, {center.x + 3, center.y - 3});
  EXPECT_TRUE(scene().IsTkSelected(tracker));
  EXPECT_EQ(TopUndo(), "Select Tracker");
  EXPECT_EQ(scene().GetTkUV(tracker, frame), key);
}

TEST_F(CamViewMouseTest, ALassoSelectsWhatItEnclosesAndTwoSamplesSelectNothing) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  scene().Begin();
  const int outside = CreateTrackerAt(view, {0.6, 0.1});
  scene().Accept("Create Tracker");
  const MvPoint inside = view.ToWindow({0.05, 0.1});
  // Two samples only: a click on empty image clears the selection.
  drive::Click(view.hwnd, At(inside + MvPoint{-120, -90}));
  EXPECT_TRUE(scene().SelectedTrackers().empty());
  EXPECT_EQ(TopUndo(), "Clear Selection");
  // A triangle round the first tracker.
  const POINT a = At(inside + MvPoint{-80, -60}), b = At(inside + MvPoint{80, -60}), c = At(inside + MvPoint{0, 90});
  // Moves within 4 pixels of the last sample, across and down, add no point.
  const auto near = [](POINT p, int dx, int dy) { return POINT{p.x + dx, p.y + dy}; };
  // A second view of the same object shows the lasso while it is drawn.
  OpenFloatingCamView(scene());
  drive::Settle();
  CamView* other = nullptr;
  for (CamView* listed : FindCamViews(scene()))
    if (listed != &view) other = listed;
  ASSERT_TRUE(other);
  ASSERT_EQ(other->objectIndex, view.objectIndex);
  const auto otherRow = [&] {
    Repaint(*other);
    const MvPoint from = other->ToWindow(view.FromWindow({double(a.x), double(a.y)}));
    const MvPoint to = other->ToWindow(view.FromWindow({double(b.x), double(b.y)}));
    std::vector<POINT> row;
    for (int x = int(from.x) + 2; x < int(to.x) - 2; ++x) row.push_back({x, LONG(std::lround(from.y - 0.5))});
    return drive::PixelsAt(other->hwnd, row);
  };
  const std::vector<COLORREF> before = otherRow();
  drive::MouseDown(view.hwnd, a);
  for (const POINT p : {near(a, 3, -4), b, near(b, -4, 4), near(b, -2, 1), c, a}) drive::MouseMove(view.hwnd, p, 0);
  EXPECT_EQ(DrawnLasso(scene()).size(), 4u);
  EXPECT_NE(otherRow(), before);
  drive::MouseUp(view.hwnd, a);
  EXPECT_TRUE(DrawnLasso(scene()).empty());
  EXPECT_EQ(otherRow(), before);
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{tracker});
  EXPECT_FALSE(scene().IsTkSelected(outside));
  EXPECT_EQ(TopUndo(), "Lasso Selection");
  EXPECT_EQ(LastLasso(scene()).size(), 4u);
  // Two samples are kept as the last outline too.
  drive::MouseDown(view.hwnd, a);
  drive::MouseMove(view.hwnd, b, 0);
  drive::MouseUp(view.hwnd, b);
  EXPECT_EQ(LastLasso(scene()).size(), 2u);
}

TEST_F(CamViewMouseTest, ALassoTakesBothLoopsOfAFigureEightAndWithControlTheSolvedPointsInside) {
  CamView& view = OpenShotInView(false);
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  scene().Begin();
  scene().SetObjTransform(camera, frame, {Transform()}, PATH_SOLVED);
  scene().Accept("Still camera");
  const int left = AddTracker(view, {-0.6, 0}), right = AddTracker(view, {0.1, 0});
  const int between = AddTracker(view, {-0.2, 0.25}), hidden = AddTracker(view, {-0.6, 0.05});
  // Tracked outside the outline, solved where the camera sees the middle of the image, inside the right loop.
  const int solved = AddTracker(view, {0.1, 0.25});
  scene().Begin();
  scene().Put(0, TRACKER, hidden, TRACKER_SHOWN);
  scene().SetTkSolved(solved, {0, 0, -10}, TKSOLVE_STATIC);
  scene().Accept("Set up");
  // Two loops that cross at (-0.2, 0): winding +1 in one and -1 in the other.
  const std::vector<MvPoint> figureEight{{-0.8, -0.3}, {0.4, 0.3}, {0.4, -0.3}, {-0.8, 0.3}};
  for (const auto& [control, expected] :
       {std::pair{false, std::vector<int>{left, right}}, std::pair{true, std::vector<int>{left, right, solved}}}) {
    SCOPED_TRACE(control ? "Control lasso" : "plain lasso");
    scene().Begin();
    scene().ClearTkSelection();
    view.LassoSelectTrackers(CamViewMap(view), figureEight, control);
    EXPECT_EQ(scene().SelectedTrackers(), expected);
    EXPECT_FALSE(scene().IsTkSelected(between));
    scene().Cancel();
  }
}

// A tracker not tracked on the frame shown may have its solved point over another feature: a pick takes the tracker
// tracked there first, and a pick that wants only what the image shows (the three-point set-up's) takes no other.
TEST_F(CamViewMouseTest, APickPrefersTheTrackerTrackedOnTheFrameShown) {
  CamView& view = OpenShotInView(false);
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  scene().Begin();
  scene().SetObjTransform(camera, frame, {Transform()}, PATH_SOLVED);
  scene().Accept("Still camera");
  // Made first, so that it comes first in the object's list: tracked elsewhere, its solved point lies at the middle.
  const int hidden = AddTracker(view, {0.5, 0.4});
  scene().Begin();
  scene().SetTkPos(hidden, frame, 0, {});
  scene().SetTkSolved(hidden, {0, 0, -10}, TKSOLVE_STATIC);
  scene().Accept("Hidden here");
  scene().view_flags |= VIEW_POINTS | VIEW_TRACKERS;
  Repaint(view);
  const MvPoint middle = view.ToWindow({0, 0});
  EXPECT_EQ(TrackerAt(view, middle), hidden);
  EXPECT_EQ(TrackerAt(view, middle, PickTrackers::TrackedOnly), -1);
  const int shown = AddTracker(view, {0, 0});
  // Neither is selected, as neither was where the user met this.
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Select none");
  Repaint(view);
  EXPECT_EQ(TrackerAt(view, middle), shown);
  EXPECT_EQ(TrackerAt(view, middle, PickTrackers::TrackedOnly), shown);
}

TEST_F(CamViewMouseTest, TwoOrFivePointsBecomeTheRectangleTheySpanWhenTheModeOrTheSettingSaysSo) {
  const std::vector<MvPoint> two{{-0.5, -0.5}, {0.5, 0.5}};
  const std::vector<MvPoint> twoAsRectangle{{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}};
  const std::vector<MvPoint> five{{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}, {0.2, 0.9}};
  const std::vector<MvPoint> fiveAsRectangle{{-0.5, -0.5}, {-0.5, 0.9}, {0.2, 0.9}, {0.2, -0.5}};
  const std::vector<MvPoint> three{{0, 0}, {0.1, 0.3}, {0.4, 0.1}};
  struct Case {
    int mode, setting;
    bool rectangle;
  };
  for (const Case c : {Case{-1, 1, true}, Case{-1, 0, false}, Case{0, 1, false}, Case{1, 0, true}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", setting " << c.setting);
    UiState(scene()).rectangular_lasso = c.setting;
    std::vector<MvPoint> points = two;
    MakeLassoRectangle(scene(), points, c.mode);
    EXPECT_EQ(points, c.rectangle ? twoAsRectangle : two);
    points = five;
    MakeLassoRectangle(scene(), points, c.mode);
    EXPECT_EQ(points, c.rectangle ? fiveAsRectangle : five);
    // Three points are a free lasso, which stays as it is.
    points = three;
    MakeLassoRectangle(scene(), points, c.mode);
    EXPECT_EQ(points, three);
  }
  UiState(scene()).rectangular_lasso = 0;
}

}  // namespace

namespace {

TEST_F(CamViewMouseTest, EscapeOrARightClickDuringADragPutsTheTrackerBack) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const int frame = scene().CurrentFrame();
  const MvPoint key = scene().GetTkUV(tracker, frame);
  const std::string before = TopUndo();
  const POINT center = At(view.ToWindow(key) - MvPoint{0.5, 0.5});
  for (const bool escape : {true, false}) {
    drive::MouseDown(view.hwnd, center);
    drive::MouseMove(view.hwnd, {center.x + 40, center.y + 20}, 0);
    EXPECT_NE(scene().GetTkUV(tracker, frame), key);
    escape ? drive::Key(VK_ESCAPE) : drive::Click(view.hwnd, {center.x + 40, center.y + 20}, drive::Button::Right);
    drive::MouseUp(view.hwnd, {center.x + 40, center.y + 20});
    EXPECT_EQ(scene().GetTkUV(tracker, frame), key) << (escape ? "Escape" : "right click");
    EXPECT_EQ(TopUndo(), before);
    EXPECT_FALSE(view.tools.Holding());
  }
}

TEST_F(CamViewMouseTest, DraggingWithTheRightButtonZoomsAndAClickOpensTheMenu) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const double zoom = view.zoom;
  const POINT from{300, 250};
  drive::MouseDown(view.hwnd, from, drive::Button::Right);
  for (int y = from.y - 20; y >= from.y - 240; y -= 20) drive::MouseMove(view.hwnd, {from.x, y}, 0);
  drive::MouseUp(view.hwnd, {from.x, from.y - 240}, drive::Button::Right);
  // 240 pixels up double the zoom.
  EXPECT_NEAR(view.zoom, zoom * 2, 1e-9);
  bool menu = false;
  drive::WhenModal([&] {
    menu = true;
    drive::Screenshot(nullptr, "camera_view_menu");
    drive::Key(VK_ESCAPE);
  });
  drive::Click(view.hwnd, from, drive::Button::Right);
  drive::Settle();
  EXPECT_TRUE(menu);
  EXPECT_NEAR(view.zoom, zoom * 2, 1e-9);
}

// For a mouse without a middle button an Alt-drag with the left button pans the view as the middle button does.
TEST_F(CamViewMouseTest, WithoutAMiddleButtonAnAltDragPans) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const ScopedPref noMiddle(Pref::nomiddle, 1);
  const MvPoint before = view.ToWindow({0, 0});
  drive::Drag(view.hwnd, {100, 100}, {130, 90}, drive::Button::Left, drive::kAlt);
  Repaint(view);
  drive::Screenshot(view.hwnd, "camera_view_alt_pan");
  const MvPoint after = view.ToWindow({0, 0});
  EXPECT_NEAR(after.x - before.x, 30, 1);
  EXPECT_NEAR(after.y - before.y, -10, 1);
}

}  // namespace

namespace {

// "Create Trackers" opens the tracker panel when it is closed and arms its create button; a click then places a
// tracker, and the command again disarms it. The item is checked by the panel's button alone.
TEST_F(CamViewMouseTest, InCreateModeAClickOnEmptyImagePlacesATracker) {
  int tracker = -1;
  OneTrackerAtScaleOne(tracker);
  ASSERT_FALSE(WindowState(scene()).panelWindows[PANEL_TRACKER]);
  const auto createState = [&] {
    const HMENU menu = FindCamViews(scene()).front()->BuildContextMenu();
    MENUITEMINFO info{.fMask = MIIM_STATE};
    EXPECT_TRUE(GetMenuItemInfo(FindMenuWithItem(menu, IDM_TRK_CREATE), UINT(IDM_TRK_CREATE), false, &info));
    DestroyMenu(menu);
    return info.fState & (MFS_GRAYED | MFS_CHECKED);
  };
  scene().create_trk_mode = 1;
  EXPECT_EQ(createState(), 0u) << "without the panel";
  scene().create_trk_mode = 0;
  // The room that opens may make the views anew.
  const auto create = [&]() -> CamView& {
    FindCamViews(scene()).front()->OnCommand(IDM_TRK_CREATE, 0);
    drive::Settle();
    return *FindCamViews(scene()).front();
  };
  CamView* view = &create();
  ASSERT_TRUE(WindowState(scene()).panelWindows[PANEL_TRACKER]);
  const PushButton* button = PushButton::Find(WindowState(scene()).panelWindows[PANEL_TRACKER], IDC_TRK_CREATE);
  ASSERT_TRUE(button);
  EXPECT_GT(button->checked, 0);
  EXPECT_TRUE(scene().create_trk_mode);
  EXPECT_EQ(createState(), UINT(MFS_CHECKED));
  view->ZoomPreset(3);
  view->UpdateMapping();
  const int before = scene().Count(TRACKER);
  const MvPoint at = view->ToWindow({-0.5, -0.4});
  drive::Click(view->hwnd, At(at));
  EXPECT_EQ(scene().Count(TRACKER), before + 1);
  EXPECT_EQ(TopUndo(), "Create Tracker");
  const MvPoint placed = scene().GetTkUV(scene().Count(TRACKER) - 1, scene().CurrentFrame());
  EXPECT_NEAR(placed.x, -0.5, 2.0 / view->imageWidth);
  EXPECT_NEAR(placed.y, -0.4, 2.0 / view->imageHeight);
  view = &create();
  EXPECT_FALSE(scene().create_trk_mode);
  EXPECT_EQ(createState(), 0u);

  // A Tevra tracker placed by a drag takes its whole shape along. With nothing selected the panel arms the default
  // kind.
  const ScopedPref tevra(Pref::defaultTrackerType, TKTYPE_TEVRA);
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Deselect");
  // A deselect in the window repaints the views and refreshes the panels, which then show no kind.
  scene().RedrawAll();
  view = &create();
  const POINT from = At(view->ToWindow({0.3, 0.2}));
  drive::Drag(view->hwnd, from, {from.x + 80, from.y + 40});
  const int planar = scene().Count(TRACKER) - 1, frame = scene().CurrentFrame();
  ASSERT_EQ(scene().GetTkType(planar), TKTYPE_TEVRA);
  const MvPoint position = scene().GetTkUV(planar, frame);
  EXPECT_GT(position.x, 0.3);
  MvPoint middle;
  for (int corner = 0; corner < 4; ++corner) middle = middle + GetCornerKey(scene(), corner, planar, frame) * 0.25;
  EXPECT_NEAR(middle.x, position.x, 1e-6);
  EXPECT_NEAR(middle.y, position.y, 1e-6);
  create();
}

// Tracker items of the menu go to the scene's commands with the panel closed too; the view's "Reset Zoom" shows the
// image at zoom 1 from the window's top left.
TEST_F(CamViewMouseTest, MenuCommandsReachTheTrackersWithoutThePanelAndResetZoomGoesToTheTopLeft) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  ASSERT_FALSE(WindowState(scene()).panelWindows[PANEL_TRACKER]);
  ASSERT_FALSE(scene().IsTkZWT(tracker));
  view.OnCommand(IDM_TRK_ZWT, 0);
  EXPECT_TRUE(scene().IsTkZWT(tracker));
  const bool backward = scene().IsTkBackward(tracker);
  view.OnCommand(IDM_TRK_BACKWARDS, 0);
  EXPECT_NE(scene().IsTkBackward(tracker), backward);
  view.ZoomAt(360, 140, 90);
  view.OnCommand(IDM_CAM_RESETZOOM, 0);
  EXPECT_EQ(view.zoom, 1);
  EXPECT_EQ(view.panX, 0);
  EXPECT_EQ(view.panY, 0);
}

constexpr int kCamViewEdgesType = 5;

TEST_F(CamViewMouseTest, TheKeyingPanelShowsItsMaskAndItsEyedropperPicksTheKeyColour) {
  CamView& view = OpenShotInView(false, 480, 270, 4);
  view.ZoomPreset(3);
  ToggleGreenScreenPanel(scene());
  drive::Settle();
  const HWND panel = GreenScreenPanel();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(scene().Get<int>(SHOT, 0, SHOT_SCNENA));
  const auto command = [&](int id) {
    SendMessage(panel, WM_COMMAND, id, 0);
    Repaint(view);
  };
  // Show mask: the image becomes white on black (but for the blend of neighbours where the image is filtered).
  command(IDC_GSCN_MASK);
  ASSERT_TRUE(GreenScreenMaskShown());
  int samples = 0, black = 0, white = 0;
  for (int y = view.visTop + 3; y < view.visBottom - 3; y += 11)
    for (int x = view.visLeft + 3; x < view.visRight - 3; x += 13, ++samples) {
      const COLORREF pixel = drive::PixelAt(view.hwnd, {x, y});
      black += pixel == 0;
      white += pixel == 0xFFFFFF;
    }
  drive::Screenshot(mainWindow(), "camera_view_keying_mask");
  EXPECT_GT(black, samples / 10);
  EXPECT_GT(white, samples / 10);
  EXPECT_GT(black + white, samples * 9 / 10);
  // The mask stands in for any display type; without it another type keeps its own picture.
  std::vector<POINT> points;
  for (int y = view.visTop + 3; y < view.visBottom - 3; y += 17)
    for (int x = view.visLeft + 3; x < view.visRight - 3; x += 19) points.push_back({x, y});
  const std::vector<COLORREF> mask = drive::PixelsAt(view.hwnd, points);
  scene().Begin();
  scene().Put(kCamViewEdgesType, SCENE, SCENE_CAMVUTYPE);
  scene().Accept("Camera view type");
  Repaint(view);
  EXPECT_EQ(drive::PixelsAt(view.hwnd, points), mask);
  command(IDC_GSCN_MASK);
  EXPECT_FALSE(GreenScreenMaskShown());
  EXPECT_NE(drive::PixelsAt(view.hwnd, points), mask);
  scene().Begin();
  scene().Put(0, SCENE, SCENE_CAMVUTYPE);
  scene().Accept("Camera view type");
  Repaint(view);

  // The eyedropper: one click sets the key from the colour there, in one undo step, and turns itself off.
  command(IDC_GSCN_EYEDROP);
  ASSERT_TRUE(GreenScreenEyedropperOn());
  const MvPoint uv{0.3, -0.2};
  const ImgPtr image = GetShotCache(scene(), 0).GetImage(scene().CurrentFrame());
  const auto sampled = SampleImageAt(*image, uv.x, uv.y);
  ASSERT_TRUE(sampled);
  const int trackers = scene().Count(TRACKER);
  drive::Click(view.hwnd, At(view.ToWindow(uv)));
  EXPECT_EQ(TopUndo(), "Set screen matte color");
  EXPECT_FALSE(GreenScreenEyedropperOn());
  EXPECT_EQ(scene().Count(TRACKER), trackers);
  const GreenScreenKey key(scene(), 0, GreenScreenKey::kRange8);
  EXPECT_TRUE(key.IsKeyed(float((*sampled)[0] * 255), float((*sampled)[1] * 255), float((*sampled)[2] * 255)));
  DestroyWindow(panel);
  drive::Settle();
}

}  // namespace

namespace {

// The main view area's camera views are listed before the floating ones, whichever was made first.
TEST_F(CamViewTest, TheMainAreasCameraViewComesBeforeAFloatingOne) {
  OpenShotInView(false);
  OpenFloatingCamView(scene());
  drive::Settle();
  ConfigureUI(scene());  // the main area's view is made again, after the floating one
  drive::Settle();
  const std::vector<CamView*> views = FindCamViews(scene());
  ASSERT_GE(views.size(), 2u);
  EXPECT_FALSE(views.front()->floating);
  EXPECT_TRUE(views.back()->floating);
}

// Without the scene's own near clip, the view's is a share of the world size of the shown object's parent.
TEST_F(CamViewTest, TheNearClipFollowsTheShownObjectsParent) {
  CamView& view = OpenShotInView(false);
  scene().Begin();
  const int parent = scene().NewObject(), child = scene().NewObject();
  scene().Put(parent, OBJECT, child, OBJ_PARENT);
  scene().Put(0.0, SCENE, SCENE_PNEAR);
  scene().Put(7.0, OBJECT, parent, OBJ_WLDSZ);
  scene().Put(100.0, OBJECT, 0, OBJ_WLDSZ);
  scene().Accept("Objects");
  view.objectIndex = child;
  EXPECT_DOUBLE_EQ(view.NearClip(), PrefDouble(Pref::relNearClip) * 7);
}

TEST_F(CamViewMouseTest, AScriptsPickTakesTheLeftButtonUntilItsFunctionSaysItIsDone) {
  CamView& view = OpenShotInView(false, 480, 270, 4);
  view.ZoomPreset(3);
  Repaint(view);
  ScriptCameraState& state = ScriptCamera(scene());
  std::vector<ScriptPickResult> picks;
  int cancels = 0, wanted = 1;
  const auto ask = [&](ScriptPickKind kind) {
    state.pick = std::make_shared<ScriptPick>(ScriptPick{kind, nullptr,
                                                         [&](const ScriptPickResult& result) {
                                                           picks.push_back(result);
                                                           return --wanted > 0;
                                                         },
                                                         [&] { ++cancels; }});
  };
  const int trackers = scene().Count(TRACKER);
  // A rectangle dragged from lower right to upper left arrives least corner first.
  ask(ScriptPickKind::Rectangle);
  drive::Drag(view.hwnd, At(view.ToWindow({0.4, 0.3})), At(view.ToWindow({-0.2, -0.1})));
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_NEAR(picks[0].first.x, -0.2, 0.01);
  EXPECT_NEAR(picks[0].first.y, -0.1, 0.01);
  EXPECT_NEAR(picks[0].second.x, 0.4, 0.01);
  EXPECT_NEAR(picks[0].second.y, 0.3, 0.01);
  EXPECT_FALSE(state.pick);
  EXPECT_FALSE(view.tools.Holding());

  // A point pick whose function asks for more keeps picking; a right click then ends it as cancelled.
  picks.clear();
  wanted = 3;
  ask(ScriptPickKind::Point);
  drive::Click(view.hwnd, At(view.ToWindow({0.1, 0.2})));
  drive::Click(view.hwnd, At(view.ToWindow({-0.3, 0.0})));
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_NEAR(picks[1].first.x, -0.3, 0.01);
  EXPECT_TRUE(state.pick);
  // While the button is held the move cursor shows, and the one before comes back after.
  const auto shownCursor = [] {
    const HCURSOR shown = SetCursor(nullptr);
    SetCursor(shown);
    return shown;
  };
  const HCURSOR before = LoadAppCursor(IDC_ARROW);
  SetCursor(before);
  SendMessage(view.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 120));
  EXPECT_EQ(shownCursor(), LoadAppCursor(kCursorMove));
  SendMessage(view.hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(200, 120));
  EXPECT_EQ(shownCursor(), before);
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(state.pick);
  EXPECT_FALSE(view.tools.Holding());
  SendMessage(view.hwnd, WM_RBUTTONUP, 0, MAKELPARAM(200, 120));

  // A graphic pick names the group under the click and ignores a miss.
  picks.clear();
  wanted = 1;
  ScriptGraphics& graphics = scene().Attached<ScriptGraphics>();
  graphics.AddGroup("tool", "road", 0xFFFFFF);
  graphics.AddGroupLine("tool", "road", {-0.5, 0.25}, {0.5, 0.25});
  ask(ScriptPickKind::Graphic);
  drive::Click(view.hwnd, At(view.ToWindow({0, -0.6})));
  EXPECT_TRUE(picks.empty());
  drive::Click(view.hwnd, At(view.ToWindow({0, 0.25})));
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].group, "road");
  EXPECT_FALSE(state.pick);
  EXPECT_EQ(scene().Count(TRACKER), trackers);
  graphics.RemoveGroup("tool", "road");
}

// A rectangle pick hides the cursor for its drag; the cursor comes back however the drag ends, also when the script
// has ended or replaced its pick meanwhile (its panel closed, PickCancel, a new Pick).
TEST_F(CamViewMouseTest, TheCursorComesBackAfterARectanglePickEndedDuringItsDrag) {
  CamView& view = OpenShotInView(false, 480, 270, 4);
  view.ZoomPreset(3);
  Repaint(view);
  ScriptCameraState& state = ScriptCamera(scene());
  const auto ask = [&](ScriptPickKind kind) {
    state.pick =
        std::make_shared<ScriptPick>(ScriptPick{kind, nullptr, [](const ScriptPickResult&) { return false; }, [] {}});
  };
  enum class Meanwhile { Nothing, Cancelled, Replaced };
  for (const Meanwhile meanwhile : {Meanwhile::Nothing, Meanwhile::Cancelled, Meanwhile::Replaced}) {
    for (const bool rightClick : {false, true}) {
      SCOPED_TRACE(int(meanwhile) * 2 + rightClick);
      ask(ScriptPickKind::Rectangle);
      SendMessage(view.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 120));
      SendMessage(view.hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(230, 140));
      EXPECT_FALSE(IsCursorShown());
      // The outline is the scene's drawn lasso, which every view of the object draws.
      EXPECT_EQ(DrawnLasso(scene()).size(), 4u);
      EXPECT_EQ(DrawnLassoObject(scene()), view.objectIndex);
      if (meanwhile == Meanwhile::Cancelled) state.CancelPick();
      if (meanwhile == Meanwhile::Replaced) ask(ScriptPickKind::Point);
      if (rightClick) {
        SendMessage(view.hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(230, 140));
        SendMessage(view.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(230, 140));
        SendMessage(view.hwnd, WM_RBUTTONUP, 0, MAKELPARAM(230, 140));
      } else {
        SendMessage(view.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(230, 140));
      }
      EXPECT_TRUE(IsCursorShown());
      EXPECT_FALSE(view.tools.Holding());
      EXPECT_TRUE(DrawnLasso(scene()).empty());
      state.pick.reset();
      ShowCursor(true);
    }
  }
}

}  // namespace

namespace {

// Held during a press, C opens the tracker room: its panels at once, so that the drag places the new tracker in the
// view that has the press, and the room's layout and time bar once the drag ends.
TEST_F(CamViewMouseTest, TheCKeyCreatesATrackerThenAppliesTheTrackerRoomsLayout) {
  int tracker = -1;
  OneTrackerAtScaleOne(tracker);
  RoomManager::ChangeRoomById(scene(), PANEL_SUMMARY);
  // A layout and time bar of the user's own, which the tracker room's replace.
  ShowViewLayout(scene(), "Quad");
  ShowTimeBar(scene(), false);
  drive::Settle();
  ASSERT_EQ(WindowState(scene()).panelWindows[PANEL_TRACKER], nullptr);
  ASSERT_FALSE(FindCamViews(scene()).empty());
  RoomManager rooms(&scene());
  const RoomSpec room = rooms.GetRoom(rooms.FindRoomByPanel(PANEL_TRACKER));
  CamView& view = *FindCamViews(scene()).front();
  const int trackers = scene().Count(TRACKER);
  SetFocus(view.hwnd);
  drive::HoldKey('C', true);
  const POINT from = At(view.ToWindow({-0.3, 0.2}));
  drive::Drag(view.hwnd, from, {from.x + 12, from.y + 7});
  drive::HoldKey('C', false);
  drive::Settle();
  EXPECT_EQ(scene().Count(TRACKER), trackers + 1);
  std::string step;
  ASSERT_TRUE(scene().UndoName(step));
  EXPECT_EQ(step, "Create Tracker");
  EXPECT_NE(WindowState(scene()).panelWindows[PANEL_TRACKER], nullptr);
  ASSERT_FALSE(room.viewconfig.empty());
  EXPECT_EQ(scene().current_view_name, room.viewconfig);
  EXPECT_EQ(WindowState(scene()).timeBarWindow != nullptr, !(room.flags & kRoomHidesTimeBar));
  EXPECT_EQ(scene().currentRoom, rooms.FindRoomByPanel(PANEL_TRACKER));
}

TEST_F(CamViewMouseTest, TheTrackerRoomOpensUnderAPressWithoutAStepOrANewView) {
  int tracker = -1;
  OneTrackerAtScaleOne(tracker);
  RoomManager::ChangeRoomById(scene(), PANEL_SUMMARY);
  drive::Settle();
  // That room lays the views out anew.
  ASSERT_FALSE(FindCamViews(scene()).empty());
  CamView& view = *FindCamViews(scene()).front();
  const int steps = scene().UndoCount();
  // As the C key opens it: only the room's panels, so the view that has the press stays.
  RoomManager::ChangeRoomById(scene(), PANEL_TRACKER, true);
  drive::Settle();
  EXPECT_NE(WindowState(scene()).panelWindows[PANEL_TRACKER], nullptr);
  EXPECT_EQ(FindCamViews(scene()).front(), &view);
  EXPECT_EQ(scene().UndoCount(), steps);
}

}  // namespace

namespace {

// "Show Meshes" toggles the meshes' display bit and is checked by it; "Lighting-invariant" is checked from the shot
// the view shows, and greyed in a view that shows none.
TEST_F(CamViewMouseTest, ShowMeshesAndLightingInvariantFollowTheViewsOwnState) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const auto state = [&](int id) {
    const HMENU menu = view.BuildContextMenu();
    MENUITEMINFO info{.fMask = MIIM_STATE};
    EXPECT_TRUE(GetMenuItemInfo(FindMenuWithItem(menu, id), UINT(id), false, &info)) << id;
    DestroyMenu(menu);
    return info.fState;
  };
  scene().view_flags &= ~VIEW_MESHES;
  EXPECT_EQ(state(IDM_VIEW_SHOWSEL) & (MFS_GRAYED | MFS_CHECKED), 0u);
  drive::WhenModal([&] {
    if (!drive::ChooseMenuItem(nullptr, {"View", "Show Meshes"})) drive::Key(VK_ESCAPE);
  });
  drive::Click(view.hwnd, POINT{300, 250}, drive::Button::Right);
  drive::Settle();
  EXPECT_NE(scene().view_flags & VIEW_MESHES, 0);
  EXPECT_NE(state(IDM_VIEW_SHOWSEL) & MFS_CHECKED, 0u);

  scene().Begin();
  scene().Put(1, SHOT, view.shotIndex, SHOT_LI_TRACKING);
  scene().Accept("Lighting-invariant");
  EXPECT_EQ(state(IDM_TRACK_LITRACKING) & (MFS_GRAYED | MFS_CHECKED), MFS_CHECKED);
  const int shown = view.shotIndex;
  view.shotIndex = -1;
  EXPECT_EQ(state(IDM_TRACK_LITRACKING) & (MFS_GRAYED | MFS_CHECKED), MFS_GRAYED);
  view.shotIndex = shown;
}

TEST_F(CamViewMouseTest, AnItemChosenFromTheRightClickMenuRunsOnce) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const POINT at{300, 250};
  const auto choose = [&](std::vector<std::string> labels) {
    bool chosen = false;
    drive::WhenModal([&] {
      chosen = drive::ChooseMenuItem(nullptr, labels);
      if (!chosen) drive::Key(VK_ESCAPE);
    });
    drive::Click(view.hwnd, at, drive::Button::Right);
    drive::Settle();
    return chosen;
  };
  // Toggles of the scene, one of the view's own toolbars, and a flag of the selected tracker. The chosen item is
  // delivered as a menu's command, through the menu command hook.
  static std::vector<int> delivered;
  delivered.clear();
  SetMenuCommandHook([](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_COMMAND) delivered.push_back(LOWORD(wParam));
    return SendMessage(window, message, wParam, lParam);
  });
  const bool shown = IsCommandChecked(scene(), IDM_VIEW_TRACKERS);
  ASSERT_TRUE(choose({"View", "Show Trackers"}));
  SetMenuCommandHook(nullptr);
  EXPECT_NE(IsCommandChecked(scene(), IDM_VIEW_TRACKERS), shown);
  EXPECT_EQ(delivered, std::vector<int>{IDM_VIEW_TRACKERS});
  const int locked = scene().should_lock;
  ASSERT_TRUE(choose({"View", "Lock Selection"}));
  EXPECT_NE(scene().should_lock, locked);
  ASSERT_TRUE(view.toolbars);
  ASSERT_TRUE(view.toolbars->set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/camtool14.xml", "Cam"));
  ASSERT_TRUE(view.toolbars->set.bars[0].visible);
  const std::string bar = view.toolbars->set.bars[0].name;
  ASSERT_TRUE(choose({"Toolbars", bar}));
  EXPECT_FALSE(view.toolbars->set.bars[0].visible);
  scene().Begin();
  scene().ClearTkSelection();
  scene().SetTkSelected(tracker);
  scene().Accept("Select");
  const int seed = scene().Get<int>(TRACKER, tracker, TRACKER_ISSEED);
  ASSERT_TRUE(choose({"Attributes", "Seed"}));
  EXPECT_NE(scene().Get<int>(TRACKER, tracker, TRACKER_ISSEED), seed);
  EXPECT_EQ(TopUndo(), "Seed tracker");
}

}  // namespace

namespace {

// Each drag names its kind in the scene's drag state as it stands, and every drag step past its dead zone shows the
// position read-out.
TEST_F(CamViewMouseTest, DragStepsShowTheReadoutAndTheDragStateNamesTheirKind) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const int frame = scene().CurrentFrame();
  const int& state = UiState(scene()).dragState;
  // A log of its own, in which nothing was written a moment ago to hold the status line.
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  std::string shown;
  SetStatusLineSink([&](const std::string& text) { shown = text; });
  const auto send = [&](UINT message, WPARAM keys, POINT at) {
    SendMessage(view.hwnd, message, keys, MAKELPARAM(at.x, at.y));
  };

  // The body: inside the dead zone nothing shows; past it the read-out follows each step.
  const POINT center = At(view.ToWindow(scene().GetTkUV(tracker, frame)) - MvPoint{0.5, 0.5});
  send(WM_LBUTTONDOWN, MK_LBUTTON, center);
  EXPECT_EQ(state, 3);
  shown.clear();
  send(WM_MOUSEMOVE, MK_LBUTTON, {center.x + 3, center.y});
  EXPECT_EQ(shown, "");
  send(WM_MOUSEMOVE, MK_LBUTTON, {center.x + 30, center.y});
  EXPECT_EQ(shown.find("X: "), 0u) << shown;
  send(WM_LBUTTONUP, 0, {center.x + 30, center.y});
  EXPECT_EQ(state, 0);

  // The pattern box's handle is kind 10, and its steps show the read-out from the first.
  const MvPoint key = scene().GetTkUV(tracker, frame);
  const POINT handle = At(view.ToWindow(key + scene().GetTkPatternSize(tracker, frame)) - MvPoint{0.5, 0.5});
  send(WM_LBUTTONDOWN, MK_LBUTTON, handle);
  EXPECT_EQ(state, 10);
  shown.clear();
  send(WM_MOUSEMOVE, MK_LBUTTON, {handle.x + 2, handle.y});
  EXPECT_EQ(shown.find("X: "), 0u) << shown;
  send(WM_LBUTTONUP, 0, {handle.x + 2, handle.y});
  EXPECT_EQ(state, 0);

  // A lasso is 8 until Control is held at a sample of three points or more, then 88: not for a wiggle between
  // samples, nor at the second point.
  const POINT empty = At(view.ToWindow({-0.5, -0.4}));
  send(WM_LBUTTONDOWN, MK_LBUTTON, empty);
  EXPECT_EQ(state, 8);
  send(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, {empty.x + 2, empty.y});
  EXPECT_EQ(state, 8);
  send(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, {empty.x + 10, empty.y});
  EXPECT_EQ(state, 8);
  send(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, {empty.x + 20, empty.y + 10});
  EXPECT_EQ(state, 88);
  send(WM_LBUTTONUP, 0, {empty.x + 20, empty.y + 10});
  EXPECT_EQ(state, 0);
  SetStatusLineSink(nullptr);
  Loggia::Install(nullptr);
}

// In create mode a press first goes to what lies under it: with Z held the selected tracker is keyed at the click
// rather than a new one made.
TEST_F(CamViewMouseTest, InCreateModeZKeysTheSelectedTrackerInsteadOfCreating) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  scene().Begin();
  scene().ClearTkSelection();
  scene().SetTkSelected(tracker);
  scene().Accept("Select");
  scene().create_trk_mode = 1;
  const int before = scene().Count(TRACKER), frame = scene().CurrentFrame();
  const POINT at = At(view.ToWindow({-0.5, -0.4}));
  drive::HoldKey('Z', true);
  drive::Click(view.hwnd, at);
  drive::HoldKey('Z', false);
  scene().create_trk_mode = 0;
  EXPECT_EQ(scene().Count(TRACKER), before);
  const MvPoint keyed = scene().GetTkUV(tracker, frame);
  EXPECT_NEAR(keyed.x, -0.5, 2.0 / view.imageWidth);
  EXPECT_NEAR(keyed.y, -0.4, 2.0 / view.imageHeight);
}

}  // namespace
