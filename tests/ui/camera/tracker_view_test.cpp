#include "ui/camera/tracker_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "cam_view_fixture.h"
#include "core/os/assertion.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/planar_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_pose.h"
#include "engine/tracking/run_trackers.h"
#include "engine/tracking/track_step.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/core/scoped_pref.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"

namespace {

constexpr int kViewSize = 120;

class TrackerViewTest : public CamViewFixture {
 protected:
  /// A shot in the camera layout, one tracker selected in it, and a tracker view of the scene in a window of its own.
  void SetUp() override {
    CamViewFixture::SetUp();
    camView = &OpenView();
    scene().Begin();
    tracker = CreateTrackerAt(*camView, {0.1, -0.2});
    scene().Accept("Create Tracker");
    host = drive::MakeHost(200, 200);
    const HWND window = CreateWindowEx(0, kTrackerViewClass, "", WS_CHILD | WS_VISIBLE, 10, 10, kViewSize, kViewSize,
                                       host, nullptr, nullptr, nullptr);
    view = TrackerViewOfWindow(window);
    ASSERT_NE(view, nullptr);
    view->SetScene(&scene());
    drive::Settle();
  }

  MvPoint Position() const { return scene().GetTkUV(tracker, scene().CurrentFrame(), true); }
  std::string LastUndo() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }
  POINT Center() const { return {kViewSize / 2, kViewSize / 2}; }

  CamView* camView = nullptr;
  TrackerView* view = nullptr;
  HWND host = nullptr;
  int tracker = -1;
};

TEST_F(TrackerViewTest, DraggingTheImageMovesTheTrackerTheOtherWayInOneUndoStep) {
  drive::Screenshot(host, "tracker_view");
  const MvPoint before = Position();
  const MvPoint units = view->UnitsPerPixel(tracker);
  drive::Drag(view->window, Center(), {Center().x + 20, Center().y - 10});
  const MvPoint after = Position();
  EXPECT_NEAR(after.x, before.x - 20 * units.x, units.x / 2);
  EXPECT_NEAR(after.y, before.y + 10 * units.y, units.y / 2);
  EXPECT_EQ(LastUndo(), "Move Tracker");
  EXPECT_TRUE(scene().TkIsKeyed(tracker, scene().CurrentFrame()));
  scene().Undo();
  EXPECT_NEAR(Position().x, before.x, 1e-9);
  EXPECT_EQ(view->DragMode(), TrackerView::Drag::None);

  // With Control the tracker moves at a twentieth of the speed.
  drive::Drag(view->window, Center(), {Center().x + 40, Center().y}, drive::Button::Left, drive::kControl);
  EXPECT_NEAR(Position().x, before.x - 40 * 0.05 * units.x, units.x / 4);

  // The crash report has the press, the moves and the release in this view, with the drag under way while moving.
  char window[40];
  std::snprintf(window, sizeof window, "HWND 0x%p ", static_cast<void*>(view->window));
  const std::vector<std::string> crumbs = CrashBreadcrumbs();
  for (const std::string message : {"WM_LBUTTONDOWN ", "WM_MOUSEMOVE ", "WM_LBUTTONUP "})
    EXPECT_TRUE(std::ranges::any_of(crumbs, [&](const std::string& c) {
      return c.starts_with(message + window) &&
             (message != "WM_MOUSEMOVE " || c.find("dragging 0 ") == std::string::npos);
    })) << message;
}

// The move cursor shows over the offset "+" while that "+" is drawn: not once the tracker is done, when a press there
// moves nothing.
TEST_F(TrackerViewTest, TheOffsetPlusShowsTheMoveCursorOnlyOnATrackerThatIsNotDone) {
  const int frame = scene().CurrentFrame();
  const MvPoint units = view->UnitsPerPixel(tracker);
  scene().Begin();
  scene().SetTkOffsetActive(tracker, frame, true);
  scene().SetTkOffsetKey(tracker, frame, {20 * units.x, 0});
  scene().Accept("Offset");
  ASSERT_TRUE(scene().TkOffsetActive(tracker, frame));
  const POINT arm{Center().x + 20 + 6, Center().y}, away{Center().x - 30, Center().y - 30};
  for (const bool done : {false, true}) {
    SCOPED_TRACE(done);
    scene().Begin();
    scene().Put(int(done), TRACKER, tracker, TRACKER_DONE);
    scene().Accept("Done");
    drive::MouseMove(view->window, arm);
    drive::Screenshot(host, done ? "tracker_view_offset_done" : "tracker_view_offset");
    EXPECT_EQ(view->CursorAt(), done ? CursorShape::Arrow : CursorShape::Move);
    drive::MouseMove(view->window, away);
    EXPECT_EQ(view->CursorAt(), CursorShape::Arrow);
  }
}

TEST_F(TrackerViewTest, RightClickKeysATrackedFrameAndUnkeysAKeyedOne) {
  scene().Begin();
  scene().SetFrame(1);
  RunTrackerAtFrame(scene(), tracker, 1);
  scene().Accept("Track");
  ASSERT_TRUE(scene().GetTkStatus(tracker, 1) & TK_VALID);
  ASSERT_FALSE(scene().TkIsKeyed(tracker, 1));
  drive::Click(view->window, Center(), drive::Button::Right);
  EXPECT_TRUE(scene().TkIsKeyed(tracker, 1));
  EXPECT_EQ(LastUndo(), "Set Key");
  drive::Click(view->window, Center(), drive::Button::Right);
  EXPECT_FALSE(scene().TkIsKeyed(tracker, 1));
  EXPECT_EQ(LastUndo(), "Remove Key");
}

TEST_F(TrackerViewTest, WithTwoTrackersSelectedTheButtonsDoNothing) {
  scene().Begin();
  const int second = CreateTrackerAt(*camView, {-0.3, 0.2});
  scene().SetTkSelected(tracker);
  scene().Accept("Create Tracker");
  ASSERT_EQ(view->Tracker(), -1);
  const MvPoint before = Position();
  drive::Drag(view->window, Center(), {Center().x + 20, Center().y});
  drive::Click(view->window, Center(), drive::Button::Right);
  EXPECT_EQ(Position(), before);
  EXPECT_TRUE(scene().TkIsKeyed(second, scene().CurrentFrame()));
  EXPECT_EQ(LastUndo(), "Create Tracker");
}

TEST_F(TrackerViewTest, TheWheelStepsFramesAndTracksOnlyWithTrackModeOn) {
  // Track mode is on while a tracking panel is open.
  int& trackingPanels = state().trackWhilePlaying;
  trackingPanels = 0;
  const auto notch = [&](int direction) { drive::Wheel(view->window, Center(), direction); };
  notch(1);
  notch(1);
  EXPECT_EQ(scene().CurrentFrame(), 2);
  EXPECT_FALSE(scene().GetTkStatus(tracker, 1) & TK_VALID);
  notch(-1);
  EXPECT_EQ(scene().CurrentFrame(), 1);

  // Forward notches track while playing forward; a backward one only steps back.
  trackingPanels = 1;
  notch(1);
  notch(1);
  EXPECT_EQ(scene().CurrentFrame(), 3);
  EXPECT_TRUE(scene().GetTkStatus(tracker, 3) & TK_VALID);
  notch(-1);
  EXPECT_EQ(scene().CurrentFrame(), 2);
  EXPECT_EQ(LastUndo(), "Track Trackers");
  trackingPanels = 0;
}

TEST_F(TrackerViewTest, LosingTheFocusMidDragPutsTheTrackerBack) {
  const MvPoint before = Position();
  drive::MouseDown(view->window, Center());
  drive::MouseMove(view->window, {Center().x + 25, Center().y + 5});
  ASSERT_EQ(view->DragMode(), TrackerView::Drag::Move);
  ASSERT_NE(Position(), before);
  view->FocusOutEvent();
  EXPECT_EQ(Position(), before);
  EXPECT_EQ(view->DragMode(), TrackerView::Drag::None);
  drive::MouseUp(view->window, Center());
  EXPECT_EQ(LastUndo(), "Create Tracker");
}

TEST_F(TrackerViewTest, TheCameraViewsPopupFollowsADraggedTrackerAsItsModeSays) {
  DestroyWindow(host);
  const MvPoint at = camView->ToWindow(scene().GetTkUV(tracker, scene().CurrentFrame()));
  const POINT press{int(at.x), int(at.y)}, to{press.x + 30, press.y + 10};
  struct Case {
    int mode;
    bool shownOnDrag;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}}) {
    SCOPED_TRACE(c.mode);
    const ScopedPref mode(Pref::popupTkMd, c.mode);
    drive::MouseDown(camView->hwnd, press);
    // Only "On Click" shows it at the press itself.
    EXPECT_EQ(camView->popupView != nullptr, c.mode == 2);
    drive::MouseMove(camView->hwnd, to);
    drive::MouseMove(camView->hwnd, {to.x + 5, to.y});
    EXPECT_EQ(camView->popupView != nullptr, c.shownOnDrag);
    if (camView->popupView) {
      if (c.mode == 1) drive::Screenshot(nullptr, "tracker_popup");
      EXPECT_NE(TrackerViewOfWindow(camView->popupView), nullptr);
      RECT popup{}, frame{};
      GetWindowRect(camView->popupView, &popup);
      GetWindowRect(camView->hwnd, &frame);
      EXPECT_GE(popup.left, frame.left);
      EXPECT_GE(popup.top, frame.top);
    }
    drive::MouseUp(camView->hwnd, {to.x + 5, to.y});
    EXPECT_EQ(camView->popupView, nullptr);
    scene().Undo();
  }
}

// The popup opens while the press that dragged the tracker is still down: the camera view keeps the mouse, the tracker
// goes on following it after the popup is up, and the release puts it where the mouse let go, as one step.
TEST_F(TrackerViewTest, TheDragGoesOnInTheCameraViewOnceThePopupIsUp) {
  DestroyWindow(host);
  const ScopedPref mode(Pref::popupTkMd, 1), centred(Pref::popupTkPos, 0);
  const int frame = scene().CurrentFrame();
  const MvPoint at = camView->ToWindow(scene().GetTkUV(tracker, frame));
  const POINT press{int(std::lround(at.x)), int(std::lround(at.y))};
  const int steps = scene().UndoCount();
  drive::MouseDown(camView->hwnd, press);
  drive::MouseMove(camView->hwnd, {press.x + 10, press.y + 4});
  drive::MouseMove(camView->hwnd, {press.x + 20, press.y + 8});
  ASSERT_TRUE(camView->popupView);
  EXPECT_TRUE(GetWindowLong(camView->popupView, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetCapture(), camView->hwnd);
  drive::Screenshot(nullptr, "tracker_popup_mid_drag");
  // Further moves, one of them over the popup itself, still drag the tracker in the camera view.
  RECT popup{};
  GetWindowRect(camView->popupView, &popup);
  POINT over{(popup.left + popup.right) / 2, (popup.top + popup.bottom) / 2};
  ScreenToClient(camView->hwnd, &over);
  const MvPoint before = scene().GetTkUV(tracker, frame);
  drive::MouseMove(camView->hwnd, over);
  EXPECT_EQ(GetCapture(), camView->hwnd);
  const POINT release{press.x + 60, press.y + 30};
  drive::MouseMove(camView->hwnd, release);
  const MvPoint moved = scene().GetTkUV(tracker, frame);
  // The drag is a fine one, slower than the mouse, but it goes the mouse's way.
  EXPECT_GT(moved.x, before.x);
  EXPECT_NE(moved.y, before.y);
  drive::MouseUp(camView->hwnd, release);
  EXPECT_EQ(camView->popupView, nullptr);
  EXPECT_NE(GetCapture(), camView->hwnd);
  EXPECT_EQ(scene().GetTkUV(tracker, frame), moved);
  EXPECT_EQ(scene().UndoCount(), steps + 1);

  // The keyboard stays with the camera view too: with the popup up, Escape puts the tracker back and ends the drag.
  // With the tracker panel primary, as a user placing trackers has it, an activated popup would take the focus here.
  const MvPoint start = camView->ToWindow(moved);
  const POINT again{int(std::lround(start.x)), int(std::lround(start.y))};
  scene().primaryPanel = PANEL_TRACKER;
  drive::MouseDown(camView->hwnd, again);
  drive::MouseMove(camView->hwnd, {again.x + 30, again.y + 12});
  ASSERT_TRUE(camView->popupView);
  EXPECT_NE(GetFocus(), camView->popupView);
  EXPECT_FALSE(IsChild(camView->popupView, GetFocus()));
  ASSERT_NE(scene().GetTkUV(tracker, frame), moved);
  drive::Key(VK_ESCAPE);
  drive::MouseUp(camView->hwnd, {again.x + 30, again.y + 12});
  EXPECT_EQ(scene().GetTkUV(tracker, frame), moved);
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  EXPECT_FALSE(camView->tools.Holding());
}

// Centred on the tracked position, the popup moves to the offset point while the offset is dragged, and while the
// large crosshairs are on.
TEST_F(TrackerViewTest, ThePopupFollowsTheOffsetPointWhileTheOffsetIsDragged) {
  DestroyWindow(host);
  const int frame = scene().CurrentFrame();
  scene().Begin();
  scene().SetTkOffsetActive(tracker, frame, true);
  scene().SetTkOffsetKey(tracker, frame, {0.3, 0.2});
  scene().Accept("Offset");
  ASSERT_TRUE(scene().TkOffsetActive(tracker, frame));
  const ScopedPref mode(Pref::popupTkMd, 1), centred(Pref::popupTkPos, 0);
  camView->OpenPopupTrackerView(2);
  ASSERT_TRUE(camView->popupView);
  const auto centreOf = [&] {
    RECT popup{};
    GetWindowRect(camView->popupView, &popup);
    return POINT{(popup.left + popup.right) / 2, (popup.top + popup.bottom) / 2};
  };
  const auto screenOf = [&](bool withOffset) {
    MvPoint uv;
    scene().GetTkPos(tracker, frame, uv, nullptr, !withOffset);
    const MvPoint at = camView->ToWindow(uv);
    POINT p{int(std::lround(at.x)), int(std::lround(at.y))};
    ClientToScreen(camView->hwnd, &p);
    return p;
  };
  ASSERT_GT(std::abs(screenOf(true).x - screenOf(false).x), 20);
  // The reference crosshairs alone leave it on the tracked position.
  for (const auto& [followOffset, large, reference] :
       {std::tuple{false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}}) {
    SCOPED_TRACE(testing::Message() << followOffset << large << reference);
    scene().taffy_flags = reference ? scene().taffy_flags | TAFFY_CROSSHAIRS : scene().taffy_flags & ~TAFFY_CROSSHAIRS;
    scene().largeCrosshairs = large;
    scene().offsetDrag = followOffset;
    camView->PlacePopupView();
    const POINT wanted = screenOf(followOffset || large), shown = centreOf();
    EXPECT_LE(std::abs(shown.x - wanted.x), 1);
    EXPECT_LE(std::abs(shown.y - wanted.y), 1);
  }
  scene().offsetDrag = 0;
  scene().largeCrosshairs = false;
  scene().taffy_flags &= ~TAFFY_CROSSHAIRS;
  camView->ClosePopupView();

  // A press on the offset handle opens the popup at the offset point already; the release clears the flag.
  const ScopedPref atPress(Pref::popupTkMd, 2);
  scene().primaryPanel = PANEL_TRACKER;
  scene().Begin();
  scene().ClearTkSelection();
  scene().SetTkSelected(tracker);
  scene().Accept("Select");
  MvPoint raw;
  scene().GetTkPos(tracker, frame, raw, nullptr, true);
  const MvPoint cross = camView->ToWindow(raw + scene().GetTkOffset(tracker, frame));
  const POINT handle{int(std::lround(cross.x)) + 6, int(std::lround(cross.y))};
  ASSERT_TRUE(TrackerHandleAt(*camView, tracker, {double(handle.x), double(handle.y)}) & kHandleOffset);
  drive::MouseDown(camView->hwnd, handle);
  EXPECT_EQ(scene().dragState, 20);
  EXPECT_TRUE(scene().offsetDrag);
  ASSERT_TRUE(camView->popupView);
  const POINT wanted = screenOf(true), shown = centreOf();
  EXPECT_LE(std::abs(shown.x - wanted.x), 1);
  EXPECT_LE(std::abs(shown.y - wanted.y), 1);
  drive::MouseUp(camView->hwnd, handle);
  EXPECT_FALSE(scene().offsetDrag);
  EXPECT_EQ(scene().dragState, 0);
}

}  // namespace

namespace {

TEST_F(TrackerViewTest, TheTrackerPanelsMonitorShowsTheSelectedTracker) {
  const HWND panel = OpenPanel(PANEL_TRACKER);
  ASSERT_TRUE(panel);
  TrackerView* monitor = TrackerViewOfWindow(GetDlgItem(panel, IDC_TRK_MONITOR));
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->Tracker(), tracker);
  drive::Screenshot(mainWindow(), "tracker_panel_monitor");
}

}  // namespace

namespace {

TEST_F(TrackerViewTest, TheCentreShowsThePixelUnderTheTracker) {
  const int frame = scene().CurrentFrame();
  RGBImage image;
  GetShotCache(scene(), 0).GetRGBImage(frame, std::nullopt, image);
  // Pixels of distinct colours, at their centres.
  for (const POINT pixel : {POINT{100, 60}, POINT{37, 121}, POINT{250, 20}}) {
    const MvPoint uv{(pixel.x + 0.5) / image.width * 2 - 1, (pixel.y + 0.5) / image.height * 2 - 1};
    scene().Begin();
    scene().SetTkKey(tracker, frame, uv, true);
    scene().SetTkPos(tracker, frame, TK_VALID, uv, true);
    scene().Accept("Place");
    RedrawWindow(view->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    const uint8_t* bgr = image.Row(pixel.y) + pixel.x * RGBImage::kLanes;
    // Just off the crosshair, still within the centre pixel's magnified block.
    const COLORREF shown = drive::PixelAt(view->window, {kViewSize / 2 + 1, kViewSize / 2 + 1});
    EXPECT_NEAR(int(GetRValue(shown)), bgr[2], 2) << pixel.x << "," << pixel.y;
    EXPECT_NEAR(int(GetGValue(shown)), bgr[1], 2);
    EXPECT_NEAR(int(GetBValue(shown)), bgr[0], 2);
  }
}

}  // namespace

namespace {

// While a background job writes the scene the view reads nothing of it, not even the selection: only its
// background shows.
TEST_F(TrackerViewTest, WhileABackgroundJobWritesTheSceneOnlyTheBackgroundShows) {
  constexpr COLORREF kGround = 0x406080;
  view->SetBackgroundColor(Color::FromPacked(kGround));
  const std::vector<POINT> probes{Center(), {kViewSize / 2 + 1, kViewSize / 2 + 1}, {2, 2}};
  Redraw(view->window);
  EXPECT_NE(drive::PixelAt(view->window, probes[1]), kGround) << "the tracker's patch";
  state().sceneBusy = true;
  Redraw(view->window);
  const std::vector<COLORREF> busy = drive::PixelsAt(view->window, probes);
  state().sceneBusy = false;
  EXPECT_EQ(busy, std::vector<COLORREF>(probes.size(), kGround));
}

TEST_F(TrackerViewTest, InASurveyShotADragEnablesTheTrackerAtItsFrameOnly) {
  MrvI& s = scene();
  s.Begin();
  s.Put(1, SHOT, s.GetTkShot(tracker), SHOT_IS_SURVEY);
  s.SetTkEnabled(tracker, 3, false);
  s.Accept("Survey");
  s.SetFrame(3);
  drive::Settle();
  ASSERT_FALSE(s.TkEnabled(tracker, 4));
  drive::Drag(view->window, Center(), {Center().x + 5, Center().y});
  EXPECT_EQ(LastUndo(), "Move Tracker");
  EXPECT_TRUE(s.TkEnabled(tracker, 3));
  EXPECT_FALSE(s.TkEnabled(tracker, 4));
}

TEST_F(TrackerViewTest, ADraggedCornerOfAThreeDPlanarStillOutlinesAPlane) {
  MrvI& s = scene();
  const int frame = s.CurrentFrame();
  const MvPoint square[4] = {{-0.4, -0.4}, {0.4, -0.4}, {-0.4, 0.4}, {0.4, 0.4}};
  s.Begin();
  s.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  s.Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  SetPlanarRefFrame(s, tracker, frame);
  for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, frame, square[k]);
  RunPlanarAtFrame(s, tracker, frame, nullptr);
  s.Accept("Make a planar");
  ASSERT_TRUE(s.IsPlanar3D(tracker));
  // The upper-left corner dragged just past the other diagonal would fold the outline over itself.
  drive::Drag(view->window, {4, 4}, {70, 70});
  drive::Settle();
  EXPECT_EQ(LastUndo(), "Move planar corner");
  // The keyed outline, corners taken round in order, turns the same way at every corner.
  std::array<MvPoint, 4> keys;
  for (int k = 0; k < 4; ++k) keys[k] = GetCornerKey(s, k, tracker, frame);
  const MvPoint loop[4] = {keys[0], keys[1], keys[3], keys[2]};
  int turns = 0;
  for (int i = 0; i < 4; ++i) {
    const MvPoint a = loop[i], b = loop[(i + 1) % 4], c = loop[(i + 2) % 4];
    turns += (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x) > 0 ? 1 : -1;
  }
  EXPECT_EQ(std::abs(turns), 4) << keys[0].x << ", " << keys[0].y;
  EXPECT_GT(std::hypot(keys[0].x - square[0].x, keys[0].y - square[0].y), 0.1);  // it moved as far as a plane allows
}

}  // namespace

namespace {

// A square planar tracker, flat, at this frame and (moved right by 0.1) the next; both tracked.
TEST_F(TrackerViewTest, DraggingThePlanarCentreMovesItsTrackAtEveryFrame) {
  MrvI& s = scene();
  const int frame = s.CurrentFrame();
  s.Begin();
  s.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  SetPlanarRefFrame(s, tracker, frame);
  for (const int f : {frame, frame + 1}) {
    const double dx = f == frame ? 0 : 0.1;
    const MvPoint square[4] = {{-0.3 + dx, -0.3}, {0.3 + dx, -0.3}, {-0.3 + dx, 0.3}, {0.3 + dx, 0.3}};
    for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, f, square[k]);
    RunPlanarAtFrame(s, tracker, f, nullptr);
  }
  s.Accept("Make a planar");
  drive::Drag(view->window, Center(), {Center().x + 30, Center().y - 12});
  drive::Settle();
  EXPECT_EQ(LastUndo(), "Change nominal center");
  const MvPoint st = s.GetPlanarRefPoint(tracker);
  // 30 and 12 of the view's 120 pixels, at a third of the pointer's travel.
  EXPECT_NEAR(st.x, 0.5 + 30.0 / 120 / 3, 1e-3);
  EXPECT_NEAR(st.y, 0.5 - 12.0 / 120 / 3, 1e-3);
  // On the square the plane point (s, t) lies at -0.3 + 0.6 s, -0.3 + 0.6 t.
  for (const int f : {frame, frame + 1}) {
    MvPoint at;
    ASSERT_TRUE(s.GetTkPos(tracker, f, at, nullptr, true) & TK_VALID) << f;
    EXPECT_NEAR(at.x, -0.3 + 0.6 * st.x + (f == frame ? 0 : 0.1), 1e-5) << f;
    EXPECT_NEAR(at.y, -0.3 + 0.6 * st.y, 1e-5) << f;
  }
}

TEST_F(TrackerViewTest, ADraggedCornerRedrawsThePlanesGrid) {
  MrvI& s = scene();
  const int frame = s.CurrentFrame();
  const ScopedPref spacing(Pref::plnminlinespace, 10);
  const ScopedPref most(Pref::plnmaxlines, 100);
  s.Begin();
  s.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  SetPlanarRefFrame(s, tracker, frame);
  const MvPoint square[4] = {{-0.3, -0.3}, {0.3, -0.3}, {-0.3, 0.3}, {0.3, 0.3}};
  for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, frame, square[k]);
  RunPlanarAtFrame(s, tracker, frame, nullptr);
  s.Put(-1, TRACKER, tracker, TRACKER_PLANAR_GRID_U);
  s.Put(-1, TRACKER, tracker, TRACKER_PLANAR_GRID_V);
  s.Accept("Make a planar");
  drive::Drag(view->window, {4, 4}, {24, 30});
  drive::Settle();
  EXPECT_EQ(LastUndo(), "Move planar corner");
  // Lines one per 10 pixels of the mean length of the two opposite sides, less one.
  const ShotImageSize size = GetShotCache(s, 0).GetImageSize();
  MvPoint pixel[4];
  for (int k = 0; k < 4; ++k) {
    const MvPoint key = GetCornerKey(s, k, tracker, frame);
    pixel[k] = {std::rint((key.x + 1) / 2 * size.width - 0.5), std::rint((key.y + 1) / 2 * size.height - 0.5)};
  }
  ASSERT_GT(std::hypot(pixel[0].x - (0.35 * size.width - 0.5), pixel[0].y - (0.35 * size.height - 0.5)), 2);
  const auto length = [&](int a, int b) { return std::hypot(pixel[a].x - pixel[b].x, pixel[a].y - pixel[b].y); };
  EXPECT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_PLANAR_GRID_U), int((length(0, 1) + length(2, 3)) / 2 / 10) - 1);
  EXPECT_EQ(s.Get<int>(TRACKER, tracker, TRACKER_PLANAR_GRID_V), int((length(0, 2) + length(1, 3)) / 2 / 10) - 1);
}

TEST_F(TrackerViewTest, APlanarTrackerWithoutAPositionHereShowsOnlyTheFill) {
  MrvI& s = scene();
  s.Begin();
  s.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  s.Accept("Planar");
  const int frame = s.CurrentFrame() + 3;
  s.SetFrame(frame);
  drive::Settle();
  MvPoint where;
  ASSERT_FALSE(s.GetTkPos(tracker, frame, where, nullptr, true) & TK_VALID);
  Redraw(view->window);
  for (const POINT probe : {Center(), POINT{3, 3}, POINT{kViewSize - 4, kViewSize / 3}}) {
    const COLORREF shown = drive::PixelAt(view->window, probe);
    EXPECT_NEAR(int(GetRValue(shown)), 192, 1) << probe.x << "," << probe.y;
    EXPECT_NEAR(int(GetGValue(shown)), 128, 1);
    EXPECT_NEAR(int(GetBValue(shown)), 128, 1);
  }
}

}  // namespace

namespace {

// A planar tracker's view is its plane rectified to the view by the planar step: the middle of the view is the frame
// at the middle of the quad.
TEST_F(TrackerViewTest, APlanarTrackersViewIsItsPlaneRectified) {
  MrvI& s = scene();
  const int frame = s.CurrentFrame();
  const MvPoint square[4] = {{-0.3, -0.3}, {0.3, -0.3}, {-0.3, 0.3}, {0.3, 0.3}};
  s.Begin();
  s.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  SetPlanarRefFrame(s, tracker, frame);
  for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, frame, square[k]);
  RunPlanarAtFrame(s, tracker, frame, nullptr);
  s.Accept("Make a planar");
  Redraw(view->window);
  RGBImage image;
  GetShotCache(s, 0).GetRGBImage(frame, std::nullopt, image);
  // A view pixel (x, y) stands for the plane point (x / (W - 1), y / (H - 1)); one a quarter in from the corner, off
  // the centre's "+".
  for (const POINT probe : {POINT{30, 30}, POINT{89, 40}}) {
    const MvPoint at{square[0].x + 0.6 * probe.x / (kViewSize - 1), square[0].y + 0.6 * probe.y / (kViewSize - 1)};
    const int px = int(std::floor((at.x + 1) / 2 * image.width)), py = int(std::floor((at.y + 1) / 2 * image.height));
    const uint8_t* bgr = image.Row(py) + px * RGBImage::kLanes;
    const COLORREF shown = drive::PixelAt(view->window, probe);
    EXPECT_NEAR(int(GetRValue(shown)), bgr[2], 24) << probe.x << "," << probe.y;
    EXPECT_NEAR(int(GetGValue(shown)), bgr[1], 24) << probe.x << "," << probe.y;
    EXPECT_NEAR(int(GetBValue(shown)), bgr[0], 24) << probe.x << "," << probe.y;
  }
}

}  // namespace
