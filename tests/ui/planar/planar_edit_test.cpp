// The selected planar tracker's handles in the camera view of the real window: what lies under the mouse, and the
// drags and clicks that edit the tracker and its in-plane masks, each one named undo step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "../camera/cam_view_fixture.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/roto_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/prefs/prefs.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_mask_shapes.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_run.h"
#include "engine/raster/map3d.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_picking.h"
#include "ui/gl/view_canvas.h"
#include "ui/planar/planar_hit.h"
#include "ui/planar/planar_panel.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/toolkit_host.h"

namespace {

class PlanarEditTest : public CamViewFixture {
 protected:
  void SetUp() override {
    CamViewFixture::SetUp();
    OpenView();
    ASSERT_TRUE(OpenPanel(PANEL_PLANAR));
    drive::Settle();
    // The planar room lays out views of its own.
    view = FindCamViews(scene()).front();
    view->UpdateMapping();
    MrvI& s = scene();
    frame = view->Frame();
    s.Begin();
    tracker = s.NewTracker(view->objectIndex);
    s.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
    s.SetTkEnabled(tracker, frame, true);
    SetPlanarRefFrame(s, tracker, frame);
    for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, frame, kCorners[k]);
    RunPlanarAtFrame(s, tracker, frame, nullptr);
    s.ClearTkSelection();
    s.SetTkSelected(tracker);
    s.Accept("Make a planar");
    s.RedrawAll();
    drive::Settle();
    view->UpdateMapping();
  }

  POINT At(MvPoint uv) const {
    const MvPoint p = view->ToWindow(uv);
    return POINT{int(std::lround(p.x)), int(std::lround(p.y))};
  }
  MvPoint Window(MvPoint uv) const { return view->ToWindow(uv); }
  std::string LastStep() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  static constexpr MvPoint kCorners[4] = {{-0.4, -0.4}, {0.4, -0.4}, {-0.4, 0.4}, {0.4, 0.4}};
  CamView* view = nullptr;
  int tracker = -1, frame = 0;
};

TEST_F(PlanarEditTest, TheHitTestFindsTheDrawnParts) {
  int index = -1, shape = -1;
  struct Case {
    MvPoint at;
    PlanarHit hit;
    int index;
  };
  const MvPoint corner3 = Window(kCorners[3]);
  const Case cases[] = {
      {Window(kCorners[1]), PHIT_CORNER, 1},
      {Window({0.4, 0}), PHIT_BODY, -1},
      // With the planar panel up the cross is the reference point.
      {Window({0, 0}), PHIT_REFPOINT, -1},
      {corner3 + MvPoint{std::sqrt(32.0), std::sqrt(32.0)}, PHIT_ROTATE, 3},
      {Window({0.2, 0.2}) + MvPoint{3, 17}, PHIT_NONE, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hit);
    EXPECT_EQ(HitTestPlanarTracker(*view, c.at, tracker, frame, &index, &shape), c.hit);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(shape, -1);
    // The camera view's picking asks the same test, so a click or a selection tool finds the tracker there.
    EXPECT_EQ(TrackerAt(*view, c.at), c.hit == PHIT_NONE ? -1 : tracker);
  }
  // With two trackers selected there are no handles, but the outline still takes the mouse.
  scene().Begin();
  scene().SetTkSelected(scene().NewTracker(view->objectIndex));
  scene().Accept("Select another");
  EXPECT_EQ(HitTestPlanarTracker(*view, Window(kCorners[1]), tracker, frame, &index), PHIT_BODY);
}

TEST_F(PlanarEditTest, TheTipNamesThePartUnderThePointer) {
  const std::string name = scene().GetTkName(tracker);
  const MvPoint corner3 = Window(kCorners[3]);
  const struct {
    MvPoint at;
    std::string tip;
  } cases[] = {
      {Window(kCorners[1]), name + " Top Right"},
      {Window(kCorners[2]), name + " Bottom Left"},
      {Window({0, 0}), name + " Center Point"},
      {corner3 + MvPoint{std::sqrt(32.0), std::sqrt(32.0)}, name + " Rotation handle"},
      {Window({0.4, 0}), name},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_TRUE(view->TipAt(c.at, text)) << c.tip;
    EXPECT_EQ(text, c.tip);
  }
}

TEST_F(PlanarEditTest, TheSeedAndSolvedMarkersTakeTheMouse) {
  MrvI& s = scene();
  const MvPoint size = view->ImageSize();
  Map3DCamView map(s, view->objectIndex, {view->panX, view->panY}, size, {view->scaleX, view->scaleY});
  map.Setup();
  // Two points in front of the camera whose markers fall where nothing of the tracker is, nor within 12 pixels.
  const auto clear = [&](const MvPoint& at) {
    for (const double dx : {-12.0, 0.0, 12.0})
      for (const double dy : {-12.0, 0.0, 12.0})
        if (HitTestPlanarTracker(*view, at + MvPoint{dx, dy}, tracker, frame) != PHIT_NONE) return false;
    return true;
  };
  std::vector<std::pair<Vector, MvPoint>> free;
  for (const double z : {10.0, -10.0})
    for (const double x : {-3.0, -1.0, 1.0, 3.0})
      for (const double y : {-1.5, -0.5, 0.5, 1.5}) {
        const Projected p = map.Project(Vector(x, y, z));
        const bool apart =
            free.empty() || std::hypot(p.position.x - free[0].second.x, p.position.y - free[0].second.y) > 30;
        if (free.size() < 2 && p.visible && apart && clear(p.position)) free.push_back({Vector(x, y, z), p.position});
      }
  ASSERT_GE(free.size(), 2u);
  const auto [seedWorld, seedAt] = free[0];
  const auto [solvedWorld, solvedAt] = free[1];
  s.Begin();
  s.SetTkSeedWorld(tracker, frame, seedWorld);
  s.Put(1, TRACKER, tracker, TRACKER_ISSEED);
  s.SetTkSolved(tracker, solvedWorld, TKSOLVE_STATIC);
  s.Accept("Seed and solve");
  ASSERT_TRUE(s.GetTkSolvedWorld(tracker, frame));

  struct Case {
    int viewFlags;
    MvPoint at;
    PlanarHit hit;
  };
  const Case cases[] = {
      {VIEW_SEEDS, seedAt + MvPoint{3, 0}, PHIT_SEED},
      {VIEW_SEEDS, seedAt + MvPoint{0, -3}, PHIT_SEED},
      // The plus has no diagonals, and the seeds are hidden with their view option.
      {VIEW_SEEDS, seedAt + MvPoint{9, 9}, PHIT_NONE},
      {VIEW_POINTS, seedAt, PHIT_NONE},
      {VIEW_POINTS, solvedAt + MvPoint{3, 3}, PHIT_SOLVED},
      {VIEW_POINTS, solvedAt + MvPoint{-3, 3}, PHIT_SOLVED},
      {VIEW_POINTS, solvedAt + MvPoint{10, 0}, PHIT_NONE},
      {VIEW_SEEDS, solvedAt + MvPoint{3, 3}, PHIT_NONE},
  };
  const int flags = s.view_flags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hit);
    s.view_flags = (flags & ~(VIEW_SEEDS | VIEW_POINTS)) | c.viewFlags;
    int index = 0, shape = 0;
    EXPECT_EQ(HitTestPlanarTracker(*view, c.at, tracker, frame, &index, &shape), c.hit);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(shape, -1);
  }
  s.view_flags = flags;
}

TEST_F(PlanarEditTest, DraggingACornerIsOneUndoStepAndAClickIsNone) {
  // A 2-D planar: its corners go where they are put.
  scene().Begin();
  scene().Put(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  scene().Accept("2-D");
  const int undo = scene().UndoCount();
  drive::Click(view->hwnd, At(kCorners[3]));
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), undo);

  // The corner follows finely, by a quarter of the mouse's travel, and the pointer comes back over it.
  drive::Drag(view->hwnd, At(kCorners[3]), At({0.6, 0.8}));
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), undo + 1);
  EXPECT_EQ(LastStep(), "Move planar tracker corner");
  const MvPoint moved = GetCornerKey(scene(), 3, tracker, frame);
  EXPECT_NEAR(moved.x, 0.45, 0.01);
  EXPECT_NEAR(moved.y, 0.5, 0.01);
  POINT pointer;
  GetCursorPos(&pointer);
  ScreenToClient(view->hwnd, &pointer);
  EXPECT_NEAR(pointer.x, Window(moved).x, 1.5);
  EXPECT_NEAR(pointer.y, Window(moved).y, 1.5);
  EXPECT_EQ(GetCornerKey(scene(), 0, tracker, frame), kCorners[0]);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(GetCornerKey(scene(), 3, tracker, frame), kCorners[3]);
}

TEST_F(PlanarEditTest, TheBodyMovesTheTrackerAndShiftRightDeletesTheReferencePoint) {
  drive::Drag(view->hwnd, At({0.4, 0}), At({0.5, 0.1}));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Move planar tracker");
  EXPECT_NEAR(GetCornerKey(scene(), 0, tracker, frame).x, -0.3, 0.02);

  drive::Drag(view->hwnd, At({0.1, 0.1}), At({0.2, 0.1}));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Move planar reference point");
  EXPECT_GT(scene().GetPlanarRefPoint(tracker).x, 0.55);

  const MvPoint cross = GetPlanarCorners(scene(), tracker, frame).PlanePoint(scene().GetPlanarRefPoint(tracker));
  drive::Click(view->hwnd, At(cross), drive::Button::Right, drive::kShift);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Reset planar center point");
  EXPECT_EQ(scene().GetPlanarRefPoint(tracker), (MvPoint{0.5, 0.5}));
}

// A note lying on the selected planar doesn't take the press from it: the planar's handles come first.
TEST_F(PlanarEditTest, ANoteOverThePlanarLeavesThePressToThePlanar) {
  MrvI& s = scene();
  s.Begin();
  const int note = s.AddNote();
  s.PutS("On the plane", NOTE, note, NOTE_TEXT);
  s.SetNotePos(note, {0.3, 0});
  s.Accept("Add note");
  s.RedrawAll();
  drive::Settle();
  POINT inside{-1, -1};
  for (int dy = -20; dy <= 20 && inside.x < 0; dy += 2)
    for (int dx = -40; dx <= 40 && inside.x < 0; dx += 2) {
      const POINT p{At({0.3, 0}).x + dx, At({0.3, 0}).y + dy};
      const MvPoint w{double(p.x), double(p.y)};
      if (NoteAt(*view, w, frame) == note && HitTestPlanarTracker(*view, w, tracker, frame) == PHIT_BODY) inside = p;
    }
  ASSERT_GE(inside.x, 0);
  const MvPoint notePos = s.GetNotePos(note);
  drive::Drag(view->hwnd, inside, {inside.x + 20, inside.y + 10});
  drive::Settle();
  EXPECT_EQ(LastStep(), "Move planar tracker");
  EXPECT_EQ(s.GetNotePos(note), notePos);
}

// Under the tracker panel (only an engine planar is edited outside the planar panels) a drag that starts on the
// reference cross moves the tracker; with Shift it moves the point.
TEST_F(PlanarEditTest, UnderTheTrackerPanelTheCrossTakesTheBodyUnlessShiftIsDown) {
  ASSERT_TRUE(OpenPanel(PANEL_TRACKER));
  scene().Begin();
  scene().Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  scene().Accept("Engine planar");
  drive::Settle();
  view = FindCamViews(scene()).front();
  view->UpdateMapping();
  const MvPoint ref = scene().GetPlanarRefPoint(tracker);
  const MvPoint corner = GetCornerKey(scene(), 0, tracker, frame);
  const MvPoint cross = GetPlanarCorners(scene(), tracker, frame).PlanePoint(ref);
  const POINT on = At(cross);
  const POINT onArm{on.x + 3, on.y};
  drive::Drag(view->hwnd, onArm, POINT{onArm.x + 30, onArm.y});
  drive::Settle();
  drive::Screenshot(view->hwnd, "planar-cross-under-tracker-panel");
  EXPECT_EQ(LastStep(), "Move planar tracker");
  EXPECT_GT(GetCornerKey(scene(), 0, tracker, frame).x, corner.x);
  EXPECT_EQ(scene().GetPlanarRefPoint(tracker), ref);

  const POINT moved = At(GetPlanarCorners(scene(), tracker, frame).PlanePoint(ref));
  const POINT onMovedArm{moved.x + 3, moved.y};
  drive::Drag(view->hwnd, onMovedArm, POINT{onMovedArm.x + 30, onMovedArm.y}, drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Move planar reference point");
  EXPECT_GT(scene().GetPlanarRefPoint(tracker).x, ref.x);
}

/// Where plane point (u, v) of a 2-D planar is seen: its image is bilinear between the corners (0 top-left,
/// 1 top-right, 2 bottom-left, 3 bottom-right).
MvPoint SeenThrough(const std::array<MvPoint, 4>& c, const MvPoint& uv) {
  return (c[0] * (1 - uv.x) + c[1] * uv.x) * (1 - uv.y) + (c[2] * (1 - uv.x) + c[3] * uv.x) * uv.y;
}

// Every step of a drag carries the tracker's 2-D track along, at every frame: the track is the image of the
// reference point through the corners of that frame.
TEST_F(PlanarEditTest, EachStepOfADragCarriesTheTwoDTrackAlong) {
  MrvI& s = scene();
  s.Begin();
  s.Put(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  s.SetPlanarRefPoint(tracker, {0.75, 0.75});
  for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, frame + 1, kCorners[k] + MvPoint{0.1, 0});
  RunPlanarAtFrame(s, tracker, frame + 1, nullptr);
  s.Accept("Off-centre reference");
  s.RedrawAll();
  drive::Settle();
  const auto expectTrackFollows = [&](int at) {
    SCOPED_TRACE(at);
    const MvPoint ref = s.GetPlanarRefPoint(tracker);
    std::array<MvPoint, 4> c;
    for (int k = 0; k < 4; ++k) c[k] = GetCornerKey(s, k, tracker, at);
    const MvPoint want = SeenThrough(c, ref);
    MvPoint tracked;
    ASSERT_NE(s.GetTkPos(tracker, at, tracked, nullptr, true) & 4, 0);
    EXPECT_NEAR(tracked.x, want.x, 1e-6);
    EXPECT_NEAR(tracked.y, want.y, 1e-6);
    EXPECT_NEAR(s.GetTkKeyAt(tracker, at, true).x, want.x, 1e-6);
  };
  const POINT corner3 = At(kCorners[3]);
  const POINT turn{corner3.x + int(std::lround(std::sqrt(32.0))), corner3.y + int(std::lround(std::sqrt(32.0)))};
  struct Case {
    const char* step;
    POINT from, to;
    int modifiers;
  };
  const Case cases[] = {
      {"Move planar tracker", At({0.4, 0}), At({0.5, 0.1}), 0},
      {"Move planar tracker corner", corner3, At({0.6, 0.8}), 0},
      {"Rescale planar tracker", corner3, At({0.5, 0.6}), drive::kShift},
      {"Rotate planar tracker", turn, POINT{turn.x - 30, turn.y + 20}, 0},
      {"Move planar reference point", At({0.2, 0.2}), At({0.3, 0.1}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const MvPoint before = GetCornerKey(s, 3, tracker, frame);
    const MvPoint refBefore = s.GetPlanarRefPoint(tracker);
    drive::MouseDown(view->hwnd, c.from, drive::Button::Left, c.modifiers);
    for (int step = 1; step <= 3; ++step)
      drive::MouseMove(view->hwnd,
                       {c.from.x + (c.to.x - c.from.x) * step / 3, c.from.y + (c.to.y - c.from.y) * step / 3},
                       c.modifiers);
    drive::Settle();
    // Half way through the drag something moved, and the track is already where the reference point is seen.
    EXPECT_TRUE(GetCornerKey(s, 3, tracker, frame) != before || s.GetPlanarRefPoint(tracker) != refBefore);
    expectTrackFollows(frame);
    expectTrackFollows(frame + 1);
    if (c.modifiers) drive::Screenshot(mainWindow(), "planar_rescale_step");
    drive::MouseUp(view->hwnd, c.to, drive::Button::Left, c.modifiers);
    drive::Settle();
    EXPECT_EQ(LastStep(), c.step);
    expectTrackFollows(frame);
    expectTrackFollows(frame + 1);
    Send(IDM_EDIT_UNDO);
    drive::Settle();
  }
}

// The planar panel installs the planar overlay, and the Options panel renews it only while the planar panel is open:
// the mouse edits a planar tracker while that overlay is installed, and the view's own tools have it otherwise.
TEST_F(PlanarEditTest, TheMouseEditsPlanarsWhileThePlanarPanelsOverlayIsInstalled) {
  const auto dragBody = [&] {
    const int undo = scene().UndoCount();
    const double before = GetCornerKey(scene(), 0, tracker, frame).x;
    view->UpdateMapping();
    drive::Drag(view->hwnd, At({0.4, 0}), At({0.5, 0.1}));
    drive::Settle();
    const bool moved = scene().UndoCount() == undo + 1 && LastStep() == "Move planar tracker" &&
                       std::abs(GetCornerKey(scene(), 0, tracker, frame).x - before - 0.1) < 0.02;
    if (scene().UndoCount() > undo) Send(IDM_EDIT_UNDO);
    drive::Settle();
    return moved;
  };
  const HWND planar = PlanarPanelWindow(scene());
  ASSERT_TRUE(planar);
  ASSERT_TRUE(PlanarOptionsWindow(scene()));
  EXPECT_TRUE(PlanarOverlayInstalled(scene()));
  EXPECT_TRUE(WindowState(scene()).planarPanelOpen);
  EXPECT_EQ(PlanarOverlayPanel(scene()), planar);
  EXPECT_TRUE(dragBody());

  // The Options panel goes while the planar panel stays: the overlay stays.
  DestroyWindow(PlanarOptionsWindow(scene()));
  drive::Settle();
  EXPECT_FALSE(PlanarOptionsWindow(scene()));
  EXPECT_TRUE(PlanarOverlayInstalled(scene()));
  EXPECT_TRUE(dragBody());

  // The Options panel alone installs none, nor does it when it becomes the current panel again.
  SetPanel(scene(), PANEL_PLANAR_OPTIONS, -1);
  drive::Settle();
  ASSERT_TRUE(PlanarOptionsWindow(scene()));
  EXPECT_FALSE(PlanarPanelWindow(scene()));
  EXPECT_FALSE(PlanarOverlayInstalled(scene()));
  SendMessage(PlanarOptionsWindow(scene()), kMsgPanelActivated, 0, 0);
  EXPECT_FALSE(PlanarOverlayInstalled(scene()));
  EXPECT_FALSE(dragBody());
  // Nor is an engine-kind tracker edited without the overlay while a planar panel is the primary panel.
  scene().Begin();
  scene().Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  scene().Accept("Engine planar");
  EXPECT_FALSE(dragBody());
  scene().Begin();
  scene().Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  scene().Accept("Planar");

  // Both panels again, twice: panels that go after their successors came take only their own overlay.
  for (int twice = 0; twice < 2; ++twice) SetPanel(scene(), PANEL_PLANAR, PANEL_PLANAR_OPTIONS);
  drive::Settle();
  EXPECT_EQ(PlanarOverlayPanel(scene()), PlanarPanelWindow(scene()));
  EXPECT_TRUE(dragBody());
  EXPECT_TRUE(WindowState(scene()).planarPanelOpen);
  SetPanel(scene(), PANEL_TRACKER, -1);
  drive::Settle();
  EXPECT_FALSE(PlanarOverlayInstalled(scene()));
  EXPECT_FALSE(WindowState(scene()).planarPanelOpen);
  // Outside the planar panels an engine-kind tracker is edited in the view, another planar is not.
  EXPECT_FALSE(dragBody());
  scene().Begin();
  scene().Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  scene().Accept("Engine planar");
  view = FindCamViews(scene()).front();
  EXPECT_TRUE(dragBody());
}

// Opening the Options panel and each of its commands are heard on the command port, a command before and after it
// runs; the keyboard manager offers the last command.
TEST_F(PlanarEditTest, TheOptionsPanelReportsItsOpeningAndEachCommand) {
  std::vector<std::pair<int, UIEventType>> heard;
  auto& report = TheToolkitHost().uiEvent;
  const auto before = report;
  report = [&](int id, HWND window, UIEventType type, const std::string& text) {
    if (window == PlanarOptionsWindow(scene()) || type == UIEventType::DialogOpened) heard.emplace_back(id, type);
    if (before) before(id, window, type, text);
  };
  SetPanel(scene(), PANEL_PLANAR, PANEL_PLANAR_OPTIONS);
  drive::Settle();
  EXPECT_NE(std::find(heard.begin(), heard.end(), std::pair{IDD_PLANAR_PANEL, UIEventType::DialogOpened}), heard.end());
  EXPECT_NE(std::find(heard.begin(), heard.end(), std::pair{IDD_PLANAR2ND_PANEL, UIEventType::DialogOpened}),
            heard.end());
  // Alone, the Options panel shows all its buttons in the window.
  SetPanel(scene(), PANEL_PLANAR_OPTIONS, -1);
  drive::Settle();
  const HWND options = PlanarOptionsWindow(scene());
  ASSERT_TRUE(options);
  heard.clear();
  drive::Click(GetDlgItem(options, IDC_ROTO_CIR));
  drive::Settle();
  drive::Screenshot(mainWindow(), "planar_options_circle");
  report = before;
  EXPECT_EQ(LastStep(), "Create circular in-plane mask");
  const std::vector<std::pair<int, UIEventType>> expected = {{IDC_ROTO_CIR, UIEventType::Started},
                                                             {IDC_ROTO_CIR, UIEventType::Done}};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(LastCommandId(), IDC_ROTO_CIR);
}

TEST_F(PlanarEditTest, ClicksMakeAnInPlaneMaskThatTheHitTestFinds) {
  SetPlanarMaskCreateArmed(true);
  const int undo = scene().UndoCount();
  // The first click lies off the planar's grid and pyramid lines, which it would drag; the later ones place points
  // anywhere.
  const MvPoint points[] = {{-0.16, -0.32}, {0.2, -0.2}, {0.0, 0.2}};
  EXPECT_EQ(HitTestPlanarTracker(*view, Window(points[0]), tracker, frame, nullptr, nullptr), PHIT_NONE);
  for (const MvPoint& p : points) {
    drive::MouseMove(view->hwnd, At(p));
    drive::Click(view->hwnd, At(p));
    EXPECT_FALSE(IsCursorShown());  // hidden while the shape is made
  }
  drive::MouseMove(view->hwnd, At({0.3, 0.3}));
  drive::Click(view->hwnd, At({0.3, 0.3}), drive::Button::Right);
  drive::Settle();
  EXPECT_TRUE(IsCursorShown());
  EXPECT_EQ(scene().UndoCount(), undo + 1);
  EXPECT_EQ(LastStep(), "Create in-plane mask");
  ASSERT_EQ(MaskPointCount(scene(), tracker), 3);
  EXPECT_EQ(GetMaskPointFlags(scene(), tracker, 0), PLANAR_MASK_START | PLANAR_MASK_CORNER);
  EXPECT_NEAR(GetMaskPoint(scene(), tracker, 1).x, 0.75, 0.02);
  EXPECT_FALSE(PlanarMaskCreateArmed());

  int index = -1, shape = -1;
  EXPECT_EQ(HitTestPlanarTracker(*view, Window(points[1]), tracker, frame, &index, &shape), PHIT_MASK_POINT);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(shape, 0);
  EXPECT_EQ(HitTestPlanarTracker(*view, Window({0.02, -0.26}), tracker, frame, &index, &shape), PHIT_MASK_EDGE);
  EXPECT_EQ(index, 0);  // the piece from the first point to the second
  // The tip counts shapes and their points from 1.
  const std::string name = scene().GetTkName(tracker);
  std::string tip;
  EXPECT_TRUE(view->TipAt(Window(points[1]), tip));
  EXPECT_EQ(tip, name + " Spline 1 CP #2");
  EXPECT_TRUE(view->TipAt(Window({0.02, -0.26}), tip));
  EXPECT_EQ(tip, name + " Spline 1");

  // A double click makes a point smooth.
  drive::DoubleClick(view->hwnd, At(points[2]));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Change in-plane mask handle type");
  EXPECT_EQ(GetMaskPointFlags(scene(), tracker, 2), 0);

  // Shift with the right button on a point of a three-point shape deletes the shape.
  drive::Click(view->hwnd, At(points[1]), drive::Button::Right, drive::kShift);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Delete planar in-plane mask point");
  EXPECT_EQ(MaskPointCount(scene(), tracker), 0);
}

// Every point of an exclusion shape keeps the exclusion bit; only the first is the shape's start.
TEST_F(PlanarEditTest, AnExclusionShapesPointsAllCarryItsPolarity) {
  SetPlanarMaskCreateArmed(true);
  SetPlanarMaskHoleArmed(true);
  for (const MvPoint& p : {MvPoint{-0.16, -0.32}, MvPoint{0.2, -0.2}, MvPoint{0.0, 0.2}}) {
    drive::MouseMove(view->hwnd, At(p));
    drive::Click(view->hwnd, At(p));
  }
  drive::Click(view->hwnd, At({0.3, 0.3}), drive::Button::Right);
  drive::Settle();
  SetPlanarMaskHoleArmed(false);
  ASSERT_EQ(MaskPointCount(scene(), tracker), 3);
  EXPECT_EQ(GetMaskPointFlags(scene(), tracker, 0), PLANAR_MASK_START | PLANAR_MASK_HOLE | PLANAR_MASK_CORNER);
  for (const int point : {1, 2})
    EXPECT_EQ(GetMaskPointFlags(scene(), tracker, point), PLANAR_MASK_HOLE | PLANAR_MASK_CORNER);
}

// The Options panel's mask buttons act on the current planar's own edited shape, and show its polarity.
TEST_F(PlanarEditTest, TheMaskButtonsFollowTheCurrentPlanarsOwnShape) {
  const HWND options = PlanarOptionsWindow(scene());
  ASSERT_TRUE(options);
  const auto refreshed = [&] {
    scene().RedrawAll();
    drive::Settle();
  };
  const HWND polarity = GetDlgItem(options, IDC_ROTO_POLAR), remove = GetDlgItem(options, IDC_ROTO_DEL);
  refreshed();
  EXPECT_FALSE(IsWindowEnabled(polarity));  // no shape to turn
  scene().Begin();
  const MvPoint square[4] = {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.6}, {0.2, 0.6}};
  for (int i = 0; i < 4; ++i) {
    SetMaskPoint(scene(), tracker, i, square[i]);
    SetMaskPointFlags(scene(), tracker, i, PLANAR_MASK_CORNER | (i == 0 ? PLANAR_MASK_START | PLANAR_MASK_HOLE : 0));
  }
  SetEditedMaskShape(scene(), tracker, 0);
  scene().Accept("Shape");
  refreshed();
  EXPECT_TRUE(IsWindowEnabled(polarity));
  EXPECT_EQ(PushButton::Find(options, IDC_ROTO_POLAR)->checked, 1);
  EXPECT_TRUE(PlanarMaskHoleArmed());

  // Another planar current: the shape is not its own.
  scene().Begin();
  const int other = scene().NewTracker(view->objectIndex);
  scene().Put(TKTYPE_PLANAR, TRACKER, other, TRACKER_TYPE);
  scene().SetTkEnabled(other, frame, true);
  SetPlanarRefFrame(scene(), other, frame);
  for (int k = 0; k < 4; ++k) SetCornerKey(scene(), k, other, frame, kCorners[k] * 0.5);
  RunPlanarAtFrame(scene(), other, frame, nullptr);
  scene().ClearTkSelection();
  scene().SetTkSelected(other);
  scene().Accept("Other");
  refreshed();
  EXPECT_FALSE(IsWindowEnabled(polarity));
  EXPECT_FALSE(IsWindowEnabled(remove));
  EXPECT_FALSE(PlanarMaskHoleArmed());
}

// With either "Create" down, a press on the selected planar's handles still drags them; only elsewhere does it create.
TEST_F(PlanarEditTest, TheCreateSwitchesLeaveTheSelectedPlanarsHandlesToTheirDrags) {
  const int trackers = scene().Count(TRACKER);
  for (const bool mask : {false, true}) {
    SCOPED_TRACE(mask ? "mask" : "planar");
    (mask ? SetPlanarMaskCreateArmed : SetPlanarCreateArmed)(true);
    const double before = GetCornerKey(scene(), 0, tracker, frame).x;
    drive::Drag(view->hwnd, At({0.4, 0}), At({0.5, 0.1}));
    drive::Settle();
    EXPECT_EQ(LastStep(), "Move planar tracker");
    EXPECT_NEAR(GetCornerKey(scene(), 0, tracker, frame).x - before, 0.1, 0.02);
    EXPECT_EQ(scene().Count(TRACKER), trackers);
    EXPECT_EQ(MaskPointCount(scene(), tracker), 0);
    EXPECT_TRUE(mask ? PlanarMaskCreateArmed() : PlanarCreateArmed());
    (mask ? SetPlanarMaskCreateArmed : SetPlanarCreateArmed)(false);
    Send(IDM_EDIT_UNDO);
    drive::Settle();
  }
}

/// Four clicks at the given points, with C held when asked.
void ClickCorners(CamView& view, const std::array<POINT, 4>& points, bool holdC) {
  if (holdC) drive::HoldKey('C', true);
  for (const POINT& p : points) {
    drive::MouseMove(view.hwnd, p);
    drive::Click(view.hwnd, p);
  }
  if (holdC) drive::HoldKey('C', false);
  drive::Settle();
}

// With the planar panels up C makes a planar with nothing selected; on a survey shot it is enabled at its frame
// only. The pointer is hidden from the first click to the last.
TEST_F(PlanarEditTest, WithThePlanarPanelsUpCMakesAPlanarWithNothingSelected) {
  scene().Begin();
  scene().ClearTkSelection();
  scene().Put(1, SHOT, view->shotIndex, SHOT_IS_SURVEY);
  scene().Accept("Survey");
  const int trackers = scene().Count(TRACKER);
  drive::HoldKey('C', true);
  const MvPoint corners[] = {{-0.3, -0.3}, {0.3, -0.3}, {0.3, 0.3}, {-0.3, 0.3}};
  for (int click = 0; click < 4; ++click) {
    drive::MouseMove(view->hwnd, At(corners[click]));
    drive::Click(view->hwnd, At(corners[click]));
    if (click < 3) {
      EXPECT_FALSE(IsCursorShown()) << click;
    }
    if (click == 2) drive::Screenshot(mainWindow(), "planar_c_creation");
  }
  drive::HoldKey('C', false);
  drive::Settle();
  ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
  EXPECT_EQ(LastStep(), "Create planar tracker");
  const int made = scene().SelectedTrackers().at(0);
  EXPECT_EQ(scene().Get<int>(TRACKER, made, TRACKER_TYPE), TKTYPE_PLANAR);
  EXPECT_TRUE(scene().TkEnabled(made, frame));
  EXPECT_FALSE(scene().TkEnabled(made, frame + 1));
  EXPECT_TRUE(IsCursorShown());
}

// Four clicks on one spot make no tracker, and "Create" stays down for the next try.
TEST_F(PlanarEditTest, ACreationThatCameToNothingKeepsCreateDown) {
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Select");
  const int trackers = scene().Count(TRACKER);
  SetPlanarCreateArmed(true);
  const POINT spot = At({0.6, 0.6});
  ClickCorners(*view, {spot, spot, spot, spot}, false);
  EXPECT_EQ(scene().Count(TRACKER), trackers);
  EXPECT_TRUE(PlanarCreateArmed());
  SetPlanarCreateArmed(false);
}

// The planar panel's motion-type box gives a new planar its motion only when nothing is selected.
TEST_F(PlanarEditTest, ThePanelsMotionTypeIsReadOnlyWithNothingSelected) {
  const HWND panel = PlanarPanelWindow(scene());
  ASSERT_TRUE(panel);
  scene().Begin();
  const int ordinary = scene().NewTracker(view->objectIndex);
  scene().ClearTkSelection();
  scene().SetTkSelected(ordinary);
  scene().Accept("Ordinary");
  drive::Settle();
  Boxer* motion = Boxer::Find(panel, IDC_PLN_MOTYPE);
  ASSERT_TRUE(motion);
  motion->SetEnabled(true);
  motion->SetCurrentIndex(3);  // "2D TRS"
  SetPlanarCreateArmed(true);
  ClickCorners(*view, {At({-0.3, -0.3}), At({0.3, -0.3}), At({0.3, 0.3}), At({-0.3, 0.3})}, false);
  const int made = scene().SelectedTrackers().at(0);
  ASSERT_NE(made, ordinary);
  EXPECT_EQ(scene().Get<int>(TRACKER, made, TRACKER_PLANAR_MOTION), PLANAR_3D);  // a new planar's own
}

}  // namespace

namespace {

// With the tracker panel open, C makes what the panel makes, not a planar like the selected one.
TEST_F(PlanarEditTest, WithTheTrackerPanelOpenHoldingCMakesAnOrdinaryTracker) {
  const HWND panel = OpenPanel(PANEL_TRACKER);
  ASSERT_TRUE(panel);
  drive::Settle();
  // The panel set to make pattern trackers.
  PushButton::Find(panel, IDC_TRK_TYPE)->currentItem = TKTYPE_MATCH;
  view = FindCamViews(scene()).front();
  view->UpdateMapping();
  ASSERT_EQ(scene().SelectedTrackers(), std::vector<int>{tracker});
  const int trackers = scene().Count(TRACKER);
  drive::HoldKey('C', true);
  drive::MouseMove(view->hwnd, At({0.5, 0.5}));
  drive::Click(view->hwnd, At({0.5, 0.5}));
  drive::HoldKey('C', false);
  drive::Settle();
  EXPECT_EQ(scene().Count(TRACKER), trackers + 1);
  EXPECT_EQ(LastStep(), "Create Tracker");
}

TEST_F(PlanarEditTest, HoldingCOverTheViewMakesAPlanarLikeTheSelectedOne) {
  scene().Begin();
  scene().Put(PLANAR_3D | PLANAR_ZOOM, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  scene().Put(0x2040c0, TRACKER, tracker, TRACKER_COLOR);
  scene().Accept("Zoom");
  // The new planar takes the motion type the panel's box shows for the selected one.
  scene().RedrawAll();
  drive::Settle();
  const int trackers = scene().Count(TRACKER);
  // Over the selected planar's own body: C takes the press before the handles do.
  const MvPoint corners[] = {{-0.3, -0.3}, {0.3, -0.3}, {0.3, 0.3}, {-0.3, 0.3}};
  drive::HoldKey('C', true);
  for (const MvPoint& p : corners) {
    drive::MouseMove(view->hwnd, At(p));
    drive::Click(view->hwnd, At(p));
  }
  drive::HoldKey('C', false);
  drive::Settle();
  ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
  EXPECT_EQ(LastStep(), "Create planar tracker");
  const int made = scene().SelectedTrackers().at(0);
  EXPECT_NE(made, tracker);
  EXPECT_EQ(scene().Get<int>(TRACKER, made, TRACKER_PLANAR_MOTION), PLANAR_3D | PLANAR_ZOOM);
  EXPECT_EQ(scene().GetOr(0, TRACKER, made, TRACKER_COLOR), 0x2040c0);

  // A colour the views give trackers anyway is not copied.
  scene().Begin();
  scene().Put(int(PrefColor(UiColor::CamVuTrackers)), TRACKER, made, TRACKER_COLOR);
  scene().Accept("Default colour");
  ClickCorners(*view, {At({-0.2, -0.2}), At({0.2, -0.2}), At({0.2, 0.2}), At({-0.2, 0.2})}, true);
  const int next = scene().SelectedTrackers().at(0);
  ASSERT_NE(next, made);
  EXPECT_EQ(scene().GetOr(0, TRACKER, next, TRACKER_COLOR), int(kDefaultItemColor));
}

// C wins over the Options panel's in-plane mask "Create": off the planar's handles it starts a new planar, which on a
// tripod shot wants to be far, even when it copies the selected planar's settings.
TEST_F(PlanarEditTest, CWithTheMaskCreateDownMakesAFarPlanarOnATripodShot) {
  scene().Begin();
  scene().Put(SOLVEMD_TRIPOD, OBJECT, view->objectIndex, OBJ_SOLVEMD);
  scene().Accept("Tripod");
  SetPlanarMaskCreateArmed(true);
  const int trackers = scene().Count(TRACKER);
  const MvPoint first{-0.16, -0.32};
  ASSERT_EQ(HitTestPlanarTracker(*view, Window(first), tracker, frame, nullptr, nullptr), PHIT_NONE);
  ClickCorners(*view, {At(first), At({0.3, -0.3}), At({0.3, 0.3}), At({-0.3, 0.3})}, true);
  SetPlanarMaskCreateArmed(false);
  drive::Screenshot(mainWindow(), "planar_c_over_mask_create");
  EXPECT_EQ(MaskPointCount(scene(), tracker), 0);
  ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
  EXPECT_EQ(LastStep(), "Create planar tracker");
  const int made = scene().SelectedTrackers().at(0);
  EXPECT_EQ(scene().GetOr(0, TRACKER, made, TRACKER_WANTFAR), 1);
  EXPECT_EQ(scene().GetOr(0, TRACKER, tracker, TRACKER_WANTFAR), 0);
}

}  // namespace

namespace {

TEST_F(PlanarEditTest, AThreeDPlanarShowsItsPyramid) {
  MrvI& s = scene();
  s.Begin();
  s.Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  // A plane leaning back: its top edge is shorter.
  const MvPoint leaning[4] = {{-0.25, -0.3}, {0.25, -0.3}, {-0.4, 0.3}, {0.4, 0.3}};
  for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, frame, leaning[k]);
  RunPlanarAtFrame(s, tracker, frame, nullptr);
  s.Accept("Lean");
  s.taffy_flags &= ~TAFFY_PLANAR_PYRAMIDS;
  EXPECT_FALSE(PlanarPyramid(*view, tracker, frame));
  s.taffy_flags |= TAFFY_PLANAR_PYRAMIDS;
  s.RedrawAll();
  drive::Settle();
  const auto pyramid = PlanarPyramid(*view, tracker, frame);
  ASSERT_TRUE(pyramid);
  // The apex stands out of the plane, towards the camera: above the centre on screen for a plane leaning back.
  EXPECT_LT(pyramid->apex.y, pyramid->base[0].y - 5);
  EXPECT_EQ(HitTestPlanarTracker(*view, pyramid->apex, tracker, frame), PHIT_APEX);
  EXPECT_EQ(HitTestPlanarTracker(*view, (pyramid->apex + pyramid->base[1]) / 2, tracker, frame), PHIT_BODY);
  drive::Screenshot(mainWindow(), "planar_pyramid");

  // Dragging the apex sideways turns the plane: the corners are keyed anew and the apex follows.
  const POINT from{int(std::lround(pyramid->apex.x)), int(std::lround(pyramid->apex.y))};
  const POINT to{from.x + 30, from.y};
  drive::Drag(view->hwnd, from, to);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Move planar apex");
  EXPECT_NE(GetCornerKey(s, 0, tracker, frame), leaning[0]);
  const auto turned = PlanarPyramid(*view, tracker, frame);
  ASSERT_TRUE(turned);
  EXPECT_GT(turned->apex.x, pyramid->apex.x + 10);

  // A corner dragged inside the others stops where the outline is still a plane's.
  const MvPoint inside{-0.1, -0.1};
  drive::Drag(view->hwnd, At(GetPlanarCorners(s, tracker, frame).ImagePositions()[3]), At(inside));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Move planar tracker corner");
  const MvPoint placed = GetCornerKey(s, 3, tracker, frame);
  EXPECT_GT(std::hypot(placed.x - inside.x, placed.y - inside.y), 0.01);
}

/// Keeps the ends of every line segment drawn, in canvas pixels.
class SegmentRecorder final : public ViewCanvas {
 public:
  explicit SegmentRecorder(IPoint size) : ViewCanvas(size, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  std::vector<MvPoint> ends;

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color>) override {
    if (batch == Batch::Lines) ends.insert(ends.end(), points.begin(), points.end());
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
};

double DistanceToLine(const MvPoint& p, const MvPoint& a, const MvPoint& b) {
  const MvPoint d = b - a;
  return std::abs(d.x * (p.y - a.y) - d.y * (p.x - a.x)) / std::hypot(d.x, d.y);
}

/// Where the lines a0 a1 and b0 b1 cross.
MvPoint Crossing(const MvPoint& a0, const MvPoint& a1, const MvPoint& b0, const MvPoint& b1) {
  const MvPoint r = a1 - a0, q = b1 - b0;
  const double t = ((b0.x - a0.x) * q.y - (b0.y - a0.y) * q.x) / (r.x * q.y - r.y * q.x);
  return a0 + r * t;
}

// The planar engine keeps a 3-D plane's corners as image positions of weight 1. A rectangle's centre lines, seen in
// perspective, cross where its diagonals do; on a floor seen steeply the corners' mean lies far below that.
TEST_F(PlanarEditTest, TheCentreLinesOfAThreeDPlaneCrossWhereItsDiagonalsDo) {
  MrvI& s = scene();
  s.Begin();
  s.Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  s.Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  const MvPoint floor[4] = {{-0.3, -0.35}, {0.2, -0.3}, {-0.75, 0.55}, {0.7, 0.45}};
  for (int k = 0; k < 4; ++k)
    s.Put(Vector{floor[k].x, floor[k].y, 1}, TRACKER, tracker, TRACKER_PLANAR_CORNERS + k, frame);
  s.Put(1, TRACKER, tracker, TRACKER_PLANAR_GRID_U);
  s.Put(1, TRACKER, tracker, TRACKER_PLANAR_GRID_V);
  s.Accept("Floor");
  s.RedrawAll();
  drive::Settle();
  drive::Screenshot(mainWindow(), "planar_centre_lines");

  const std::array<MvPoint, 4> p = PlanarCornersOnScreen(*view, tracker, frame);
  const MvPoint centre = Crossing(p[0], p[3], p[1], p[2]);
  ASSERT_GT(std::abs(((p[0] + p[1] + p[2] + p[3]) / 4).y - centre.y), 10);  // the mean is far off the centre

  RECT client{};
  GetClientRect(view->hwnd, &client);
  SegmentRecorder canvas({client.right, client.bottom});
  DrawPlanarTracker(canvas, *view, tracker, {.own = true}, 1);
  canvas.Flush();
  // The grid's lines reach from an edge to the opposite one, away from the corners.
  const auto onEdge = [&](const MvPoint& end, int a, int b) {
    return DistanceToLine(end, p[a], p[b]) < 1.5 && std::hypot(end.x - p[a].x, end.y - p[a].y) > 20 &&
           std::hypot(end.x - p[b].x, end.y - p[b].y) > 20;
  };
  int centreLines = 0;
  std::array<MvPoint, 2> across{};
  for (size_t i = 0; i + 1 < canvas.ends.size(); i += 2) {
    const MvPoint from = canvas.ends[i], to = canvas.ends[i + 1];
    if (!((onEdge(from, 0, 1) && onEdge(to, 2, 3)) || (onEdge(from, 0, 2) && onEdge(to, 1, 3)))) continue;
    ++centreLines;
    if (onEdge(from, 0, 2)) across = {from, to};
    EXPECT_LT(DistanceToLine(centre, from, to), 1)
        << "from " << from.x << ", " << from.y << " to " << to.x << ", " << to.y;
  }
  EXPECT_EQ(centreLines, 2);
  // The mouse finds the line across where it is drawn, a quarter of the way along, and not beside it.
  const MvPoint onLine = across[0] + (across[1] - across[0]) * 0.25;
  EXPECT_EQ(HitTestPlanarTracker(*view, onLine, tracker, frame), PHIT_BODY);
  EXPECT_EQ(HitTestPlanarTracker(*view, onLine + MvPoint{0, 12}, tracker, frame), PHIT_NONE);
}

TEST_F(PlanarEditTest, ACornerOfAKnownAspectPlanarKeepsThatAspect) {
  MrvI& s = scene();
  const double aspect = s.GetShotAspect(view->shotIndex);
  // Keyed at a plane 1.2 wide for each unit of height, while its pattern is known to be 1.6.
  const std::array<MvPoint, 4> seen = PlanarCornersFromPose({0, 0, 0.3, 0.4, 0.1, 0.5, 1.2, std::tan(0.35)}, aspect);
  s.Begin();
  s.Put(PLANAR_3D | PLANAR_KNOWN_ASPECT, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, frame, seen[k]);
  s.SetTkAspectKey(tracker, frame, 1.6);
  RunPlanarAtFrame(s, tracker, frame, nullptr);
  s.Accept("Known aspect");
  s.RedrawAll();
  drive::Settle();

  const MvPoint from = GetPlanarCorners(s, tracker, frame).ImagePositions()[3];
  drive::Drag(view->hwnd, At(from), At(from + MvPoint{0.03, 0.02}));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Move planar tracker corner");
  std::array<MvPoint, 4> keys;
  for (int k = 0; k < 4; ++k) keys[k] = GetCornerKey(s, k, tracker, frame);
  const auto pose = PlanarPoseFromCorners(keys, aspect);
  ASSERT_TRUE(pose);
  EXPECT_NEAR(pose->aspect, 1.6, 1e-3);

  // Turning the plane by its apex reaches the known aspect too.
  s.Begin();
  for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, frame, seen[k]);
  RunPlanarAtFrame(s, tracker, frame, nullptr);
  s.Accept("Keyed again");
  s.taffy_flags |= TAFFY_PLANAR_PYRAMIDS;
  s.RedrawAll();
  drive::Settle();
  const auto pyramid = PlanarPyramid(*view, tracker, frame);
  ASSERT_TRUE(pyramid);
  const POINT apex{int(std::lround(pyramid->apex.x)), int(std::lround(pyramid->apex.y))};
  drive::Drag(view->hwnd, apex, POINT{apex.x + 12, apex.y});
  drive::Settle();
  EXPECT_EQ(LastStep(), "Move planar apex");
  for (int k = 0; k < 4; ++k) keys[k] = GetCornerKey(s, k, tracker, frame);
  const auto turned = PlanarPoseFromCorners(keys, aspect);
  ASSERT_TRUE(turned);
  EXPECT_NEAR(turned->aspect, 1.6, 1e-3);
}

TEST_F(PlanarEditTest, AThreeDPlanarRollsAndScalesAboutItsOwnCentre) {
  MrvI& s = scene();
  const double aspect = s.GetShotAspect(view->shotIndex);
  const PlanarPose start{0.05, 0.02, 0.3, 0.35, 0.1, 0.5, 1.2, std::tan(0.4)};
  const std::array<MvPoint, 4> seen = PlanarCornersFromPose(start, aspect);
  s.Begin();
  s.Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, frame, seen[k]);
  RunPlanarAtFrame(s, tracker, frame, nullptr);
  s.Accept("Tilted");
  s.RedrawAll();
  drive::Settle();
  const auto keyedPose = [&] {
    std::array<MvPoint, 4> keys;
    for (int k = 0; k < 4; ++k) keys[k] = GetCornerKey(s, k, tracker, frame);
    return PlanarPoseFromCorners(keys, aspect);
  };

  // Turning by a rotation handle rolls the plane about the camera's axis: its tilt, size and view stay.
  std::array<MvPoint, 4> onScreen;
  for (int k = 0; k < 4; ++k) onScreen[k] = Window(GetPlanarCorners(s, tracker, frame).ImagePositions()[k]);
  const MvPoint handle = PlanarRotationHandle(onScreen.data(), 1);
  const POINT from{int(std::lround(handle.x)), int(std::lround(handle.y))};
  ASSERT_EQ(HitTestPlanarTracker(*view, MvPoint{double(from.x), double(from.y)}, tracker, frame), PHIT_ROTATE);
  drive::Drag(view->hwnd, from, POINT{from.x + 10, from.y + 40});
  drive::Settle();
  EXPECT_EQ(LastStep(), "Rotate planar tracker");
  drive::Screenshot(mainWindow(), "planar_rolled");
  const auto rolled = keyedPose();
  ASSERT_TRUE(rolled);
  EXPECT_GT(std::abs(rolled->az - start.az), 0.05);
  EXPECT_NEAR(rolled->ax, start.ax, 1e-6);
  EXPECT_NEAR(rolled->ay, start.ay, 1e-6);
  EXPECT_NEAR(rolled->height, start.height, 1e-6);
  EXPECT_NEAR(rolled->aspect, start.aspect, 1e-6);
  EXPECT_NEAR(rolled->tanHalfFov, start.tanHalfFov, 1e-6);
  EXPECT_NEAR(rolled->cx, start.cx, 1e-6);
  EXPECT_NEAR(rolled->cy, start.cy, 1e-6);

  // Shift on a corner scales the whole plane at its depth: only its size changes.
  const MvPoint corner = Window(GetPlanarCorners(s, tracker, frame).ImagePositions()[3]);
  const POINT at{int(std::lround(corner.x)), int(std::lround(corner.y))};
  drive::Drag(view->hwnd, at, POINT{at.x + 30, at.y + 30}, drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Rescale planar tracker");
  const auto scaled = keyedPose();
  ASSERT_TRUE(scaled);
  EXPECT_GT(scaled->height, rolled->height * 1.05);
  EXPECT_NEAR(scaled->az, rolled->az, 1e-6);
  EXPECT_NEAR(scaled->ax, rolled->ax, 1e-6);
  EXPECT_NEAR(scaled->aspect, rolled->aspect, 1e-6);
  EXPECT_NEAR(scaled->tanHalfFov, rolled->tanHalfFov, 1e-6);

  // Shift let go during the drag sizes the plane's height and width apart, still at its place and tilt.
  const MvPoint next = Window(GetPlanarCorners(s, tracker, frame).ImagePositions()[3]);
  const POINT press{int(std::lround(next.x)), int(std::lround(next.y))};
  drive::MouseDown(view->hwnd, press, drive::Button::Left, drive::kShift);
  drive::MouseMove(view->hwnd, POINT{press.x + 12, press.y + 12}, drive::kShift);
  drive::MouseMove(view->hwnd, POINT{press.x + 40, press.y + 10});
  drive::MouseUp(view->hwnd, POINT{press.x + 40, press.y + 10});
  drive::Settle();
  EXPECT_EQ(LastStep(), "Rescale planar tracker");
  const auto sized = keyedPose();
  ASSERT_TRUE(sized);
  EXPECT_GT(std::abs(sized->aspect - scaled->aspect), 0.01);
  for (const auto& [now, before] : {std::pair{sized->ax, scaled->ax},
                                    {sized->ay, scaled->ay},
                                    {sized->az, scaled->az},
                                    {sized->cx, scaled->cx},
                                    {sized->cy, scaled->cy},
                                    {sized->tanHalfFov, scaled->tanHalfFov}})
    EXPECT_NEAR(now, before, 1e-6);
}

/// The camera layout with nothing but a planar tracker, selected, and no panel up.
class PlanarRoomTest : public CamViewFixture {};

TEST_F(PlanarRoomTest, CWithNoPanelUpMakesAPlanarAndThenEntersThePlanarRoom) {
  CamView* view = &OpenView();
  MrvI& s = scene();
  const int frame = view->Frame();
  s.Begin();
  const int tracker = s.NewTracker(view->objectIndex);
  s.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  s.SetTkEnabled(tracker, frame, true);
  SetPlanarRefFrame(s, tracker, frame);
  const MvPoint corners[4] = {{-0.4, -0.4}, {0.4, -0.4}, {-0.4, 0.4}, {0.4, 0.4}};
  for (int k = 0; k < 4; ++k) SetCornerKey(s, k, tracker, frame, corners[k]);
  s.ClearTkSelection();
  s.SetTkSelected(tracker);
  s.Accept("Make a planar");
  s.RedrawAll();
  drive::Settle();
  ASSERT_FALSE(PlanarPanelWindow(s));
  ASSERT_FALSE(WindowState(s).panelWindows[PANEL_TRACKER]);
  const int planarRoom = RoomManager(&s).FindRoomByPanel(PANEL_PLANAR);
  ASSERT_GE(planarRoom, 0);
  ASSERT_NE(s.currentRoom, planarRoom);

  const int trackers = s.Count(TRACKER);
  const auto at = [&](MvPoint uv) {
    const MvPoint p = view->ToWindow(uv);
    return POINT{int(std::lround(p.x)), int(std::lround(p.y))};
  };
  drive::HoldKey('C', true);
  for (const MvPoint& p : {MvPoint{-0.3, -0.3}, MvPoint{0.3, -0.3}, MvPoint{0.3, 0.3}, MvPoint{-0.3, 0.3}}) {
    drive::MouseMove(view->hwnd, at(p));
    drive::Click(view->hwnd, at(p));
    // The panel comes with the first press; the room, which rebuilds this view, only after the last release.
    EXPECT_TRUE(PlanarPanelWindow(s));
  }
  drive::HoldKey('C', false);
  drive::Settle();
  EXPECT_EQ(s.Count(TRACKER), trackers + 1);
  std::string step;
  s.UndoName(step);
  EXPECT_EQ(step, "Create planar tracker");
  EXPECT_EQ(s.currentRoom, planarRoom);
  EXPECT_TRUE(PlanarPanelWindow(s));
  drive::Screenshot(mainWindow(), "planar_room_after_c");
}

// With no room holding the planar panel, C opens nothing and so makes no planar with the new-tracker defaults.
TEST_F(PlanarRoomTest, CMakesNoPlanarWhenNoRoomHoldsThePlanarPanel) {
  CamView* view = &OpenView();
  MrvI& s = scene();
  // A selected planar makes C over the view a planar creation.
  s.Begin();
  const int tracker = s.NewTracker(view->objectIndex);
  s.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  s.ClearTkSelection();
  s.SetTkSelected(tracker);
  s.Accept("Make a planar");
  drive::Settle();
  const int planarRoom = RoomManager(&s).FindRoomByPanel(PANEL_PLANAR);
  ASSERT_GE(planarRoom, 0);
  RoomSpec room = RoomManager(&s).GetRoom(planarRoom);
  room.panel_id = -1;
  RoomManager(&s).UpdateRoom(planarRoom, room);
  ASSERT_LT(RoomManager(&s).FindRoomByPanel(PANEL_PLANAR), 0);
  ASSERT_FALSE(PlanarPanelWindow(s));
  ASSERT_FALSE(WindowState(s).panelWindows[PANEL_TRACKER]);

  const int trackers = s.Count(TRACKER);
  const MvPoint p = view->ToWindow({0, 0});
  const POINT at{int(std::lround(p.x)), int(std::lround(p.y))};
  drive::HoldKey('C', true);
  drive::MouseMove(view->hwnd, at);
  drive::Click(view->hwnd, at);
  drive::HoldKey('C', false);
  drive::Settle();
  EXPECT_EQ(s.Count(TRACKER), trackers);
  EXPECT_FALSE(PlanarPanelWindow(s));
  room.panel_id = PANEL_PLANAR;
  RoomManager(&s).UpdateRoom(planarRoom, room);
}

}  // namespace

TEST_F(PlanarEditTest, AnOwnColourDrawsTheOutline) {
  MrvI& s = scene();
  const POINT edge = At({0.4, 0.1});
  const COLORREF before = drive::PixelAt(view->hwnd, edge);
  s.Begin();
  s.ClearTkSelection();
  s.Put(0xff00ff, TRACKER, tracker, TRACKER_COLOR);
  s.Accept("Colour");
  s.RedrawAll();
  drive::Settle();
  EXPECT_EQ(drive::PixelAt(view->hwnd, edge), COLORREF{0xff00ff}) << std::hex << before;
}

namespace {

// The reference cross reaches 10 / (W zx) frame units each way: 5 pixels across at any zoom. It moves the point
// while the planar panel or its options panel is the current one, or with Shift; under any other panel, or none, a
// press there takes the body. A 3-D corner of z 0 is taken at its raw position.
TEST_F(PlanarEditTest, TheCrossAndTheCornersAreHitWhereTheyAreDrawn) {
  const MvPoint centre = Window({0, 0});
  const double beyond = 5 + PlanarHitRadius() + 2;
  EXPECT_EQ(HitTestPlanarTracker(*view, centre + MvPoint{beyond, 0}, tracker, frame), PHIT_NONE);
  EXPECT_EQ(HitTestPlanarTracker(*view, centre + MvPoint{4, 0}, tracker, frame), PHIT_REFPOINT);
  const int panel = UiState(scene()).primaryPanel;
  const struct {
    int panel;
    bool shift;
    PlanarHit hit;
  } crossCases[] = {
      {PANEL_PLANAR, false, PHIT_REFPOINT}, {PANEL_PLANAR_OPTIONS, false, PHIT_REFPOINT},
      {PANEL_TRACKER, false, PHIT_BODY},    {PANEL_TRACKER, true, PHIT_REFPOINT},
      {PANEL_NONE, false, PHIT_BODY},       {PANEL_NONE, true, PHIT_REFPOINT},
  };
  for (const auto& c : crossCases) {
    UiState(scene()).primaryPanel = c.panel;
    EXPECT_EQ(HitTestPlanarTracker(*view, centre + MvPoint{4, 0}, tracker, frame, nullptr, nullptr, c.shift), c.hit)
        << "panel " << c.panel << " shift " << c.shift;
  }
  // Handles show only with a planar panel current.
  UiState(scene()).primaryPanel = PANEL_TRACKER;
  EXPECT_EQ(HitTestPlanarTracker(*view, Window(kCorners[1]), tracker, frame), PHIT_BODY);
  UiState(scene()).primaryPanel = panel;

  scene().Begin();
  scene().Put(PLANAR_3D, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  for (int k = 0; k < 4; ++k)
    scene().Put(Vector{kCorners[k].x, kCorners[k].y, k == 1 ? 0.0 : 1.0}, TRACKER, tracker, TRACKER_PLANAR_CORNERS + k,
                frame);
  scene().Accept("Corner at z 0");
  int index = -1;
  EXPECT_EQ(HitTestPlanarTracker(*view, Window(kCorners[1]), tracker, frame, &index), PHIT_CORNER);
  EXPECT_EQ(index, 1);
}

}  // namespace

namespace {

// A drag holds the mouse for the view: a release outside the view still ends it as one step, and the mouse is free
// again afterwards.
TEST_F(PlanarEditTest, ADragHoldsTheMouseUntilItsRelease) {
  const RECT client = GetClientRect(view->hwnd);
  const POINT outside{client.right + 40, client.bottom / 2};
  const double before = GetCornerKey(scene(), 0, tracker, frame).x;
  drive::MouseDown(view->hwnd, At({0.4, 0}));
  EXPECT_EQ(GetCapture(), view->hwnd);
  drive::MouseMove(view->hwnd, At({0.5, 0}));
  drive::MouseMove(view->hwnd, outside);
  drive::MouseUp(view->hwnd, outside);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Move planar tracker");
  EXPECT_FALSE(scene().IsHolding());
  EXPECT_GT(GetCornerKey(scene(), 0, tracker, frame).x, before + 0.2);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(IsCursorShown());

  // Another window taking the mouse mid-drag takes the drag back.
  const int undo = scene().UndoCount();
  drive::MouseDown(view->hwnd, At({0.4, 0.1}));
  drive::MouseMove(view->hwnd, At({0.6, 0.2}));
  ASSERT_EQ(GetCapture(), view->hwnd);
  SetCapture(mainWindow());
  ReleaseCapture();
  drive::MouseUp(view->hwnd, At({0.6, 0.2}));
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), undo);
  EXPECT_FALSE(scene().IsHolding());
  EXPECT_TRUE(IsCursorShown());
}

// The four clicks of a creation hold the mouse throughout: between clicks the corner follows the mouse outside the
// view, and losing the mouse before the last click takes the whole creation back.
TEST_F(PlanarEditTest, ACreationHoldsTheMouseAndLosingItTakesTheCreationBack) {
  const int trackers = scene().Count(TRACKER), undo = scene().UndoCount();
  const RECT client = GetClientRect(view->hwnd);
  drive::HoldKey('C', true);
  drive::MouseMove(view->hwnd, At({-0.3, -0.3}));
  drive::Click(view->hwnd, At({-0.3, -0.3}));
  drive::HoldKey('C', false);
  EXPECT_EQ(GetCapture(), view->hwnd);
  ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
  const int made = scene().SelectedTrackers().at(0);
  // Corner 1 follows a pointer beyond the view's right edge.
  const POINT outside{client.right + 40, At({0, -0.3}).y};
  drive::MouseMove(view->hwnd, outside);
  drive::Settle();
  EXPECT_NEAR(GetCornerKey(scene(), 1, made, frame).x, view->FromWindow({double(outside.x), double(outside.y)}).x,
              1e-6);
  EXPECT_GT(GetCornerKey(scene(), 1, made, frame).x, 1);
  drive::MouseMove(view->hwnd, At({0.3, -0.3}));
  drive::Click(view->hwnd, At({0.3, -0.3}));
  EXPECT_EQ(GetCapture(), view->hwnd);
  SetCapture(mainWindow());
  ReleaseCapture();
  drive::Settle();
  EXPECT_EQ(scene().Count(TRACKER), trackers);
  EXPECT_EQ(scene().UndoCount(), undo);
  EXPECT_FALSE(scene().IsHolding());
  EXPECT_TRUE(IsCursorShown());

  // A whole creation lets go of the mouse at its last click.
  ClickCorners(*view, {At({-0.3, -0.3}), At({0.3, -0.3}), At({0.3, 0.3}), At({-0.3, 0.3})}, true);
  EXPECT_EQ(scene().Count(TRACKER), trackers + 1);
  EXPECT_EQ(LastStep(), "Create planar tracker");
  EXPECT_EQ(GetCapture(), nullptr);
}

// A right click between the clicks of a creation takes the whole creation back, also over the corner that follows the
// mouse (the new tracker's own handle) and with Shift, which over a handle of a planar that is not being made would
// delete its keys; where nothing lies under it, no zoom starts instead.
TEST_F(PlanarEditTest, ARightClickBetweenTheClicksTakesTheCreationBack) {
  struct Case {
    const char* name;
    int modifiers;
    bool overCorner;
  };
  for (const Case& c : {Case{"over the corner", 0, true}, Case{"with Shift over the corner", drive::kShift, true},
                        Case{"elsewhere", 0, false}}) {
    SCOPED_TRACE(c.name);
    const int trackers = scene().Count(TRACKER), undo = scene().UndoCount();
    drive::HoldKey('C', true);
    drive::MouseMove(view->hwnd, At({-0.3, -0.3}));
    drive::Click(view->hwnd, At({-0.3, -0.3}));
    drive::HoldKey('C', false);
    drive::MouseMove(view->hwnd, At({0.3, -0.3}));
    drive::Click(view->hwnd, At({0.3, -0.3}));
    // Corner 3 now follows the mouse.
    const POINT at = c.overCorner ? At({0.3, 0.3}) : At({0.8, -0.8});
    drive::MouseMove(view->hwnd, at);
    drive::Settle();
    ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
    const int made = scene().SelectedTrackers().at(0);
    if (c.overCorner) {
      ASSERT_EQ(HitTestPlanarTracker(*view, Window({0.3, 0.3}), made, frame, nullptr, nullptr), PHIT_CORNER);
    }
    if (c.overCorner && !c.modifiers) drive::Screenshot(mainWindow(), "planar_creation_before_right_click");
    drive::MouseDown(view->hwnd, at, drive::Button::Right, c.modifiers);
    drive::Settle();
    if (c.overCorner && !c.modifiers) drive::Screenshot(mainWindow(), "planar_creation_right_click");
    EXPECT_EQ(scene().Count(TRACKER), trackers);
    EXPECT_EQ(scene().UndoCount(), undo);
    EXPECT_FALSE(scene().IsHolding());
    EXPECT_TRUE(IsCursorShown());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(view->tools.Holding()) << view->tools.HolderName();
    drive::MouseUp(view->hwnd, at, drive::Button::Right, c.modifiers);
    drive::Settle();
    // The next C click starts a new creation, not a continuation of the old one.
    ClickCorners(*view, {At({-0.3, -0.3}), At({0.3, -0.3}), At({0.3, 0.3}), At({-0.3, 0.3})}, true);
    EXPECT_EQ(scene().Count(TRACKER), trackers + 1);
    EXPECT_EQ(LastStep(), "Create planar tracker");
    EXPECT_EQ(scene().UndoCount(), undo + 1);
    Send(IDM_EDIT_UNDO);
    drive::Settle();
    scene().Begin();
    scene().ClearTkSelection();
    scene().SetTkSelected(tracker);
    scene().Accept("Select");
  }
}

// An in-plane mask shape holds the mouse from its first point; losing it ends the shape as the right button does:
// kept with three clicked points, taken back with fewer.
TEST_F(PlanarEditTest, AMaskShapeHoldsTheMouseAndLosingItEndsTheShape) {
  const MvPoint points[] = {{-0.16, -0.32}, {0.2, -0.2}, {0.0, 0.2}};
  ASSERT_EQ(HitTestPlanarTracker(*view, Window(points[0]), tracker, frame, nullptr, nullptr), PHIT_NONE);
  for (const int clicks : {2, 3}) {
    SCOPED_TRACE(clicks);
    SetPlanarMaskCreateArmed(true);
    const int undo = scene().UndoCount();
    for (int i = 0; i < clicks; ++i) {
      drive::MouseMove(view->hwnd, At(points[i]));
      drive::Click(view->hwnd, At(points[i]));
      EXPECT_EQ(GetCapture(), view->hwnd);
    }
    drive::MouseMove(view->hwnd, At({0.3, 0.3}));
    SetCapture(mainWindow());
    ReleaseCapture();
    drive::Settle();
    EXPECT_FALSE(scene().IsHolding());
    EXPECT_TRUE(IsCursorShown());
    if (clicks < 3) {
      EXPECT_EQ(scene().UndoCount(), undo);
      EXPECT_EQ(MaskPointCount(scene(), tracker), 0);
      EXPECT_TRUE(PlanarMaskCreateArmed());
    } else {
      EXPECT_EQ(LastStep(), "Create in-plane mask");
      EXPECT_EQ(MaskPointCount(scene(), tracker), 3);
      EXPECT_FALSE(PlanarMaskCreateArmed());
    }
  }
  SetPlanarMaskCreateArmed(false);
}

// A new planar made while an engine-kind tracker is selected takes the motion type, detail and lighting that the
// panel's boxes show (the boxes leave engine-kind trackers out and keep the last choice), not the engine tracker's.
TEST_F(PlanarEditTest, ANewPlanarTakesThePanelsChoicesOverTheSelectedEngineTrackers) {
  const HWND panel = PlanarPanelWindow(scene());
  ASSERT_TRUE(panel);
  // The choices are made with nothing selected, then the engine tracker is selected.
  scene().Begin();
  scene().Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  scene().Put(1, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  scene().Put(0, TRACKER, tracker, TRACKER_PLANAR_DETAIL);
  scene().Put(0, TRACKER, tracker, TRACKER_PLANAR_LIGHTING);
  scene().ClearTkSelection();
  scene().Accept("Engine planar");
  scene().RedrawAll();
  drive::Settle();
  Boxer::Find(panel, IDC_PLN_MOTYPE)->SetCurrentIndex(3);  // "2D TRS"
  Boxer::Find(panel, IDC_PLN_DETAILBOX)->SetCurrentIndex(2);
  Boxer::Find(panel, IDC_PLN_LIGHTBOX)->SetCurrentIndex(1);
  drive::Settle();
  scene().Begin();
  scene().SetTkSelected(tracker);
  scene().Accept("Select");
  scene().RedrawAll();
  drive::Settle();
  ASSERT_EQ(Boxer::Find(panel, IDC_PLN_MOTYPE)->current, 3);
  ASSERT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_PLANAR_MOTION), 1);
  const int trackers = scene().Count(TRACKER);
  ClickCorners(*view, {At({-0.2, -0.6}), At({0.2, -0.6}), At({0.2, -0.5}), At({-0.2, -0.5})}, true);
  ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
  const int made = scene().SelectedTrackers().at(0);
  ASSERT_NE(made, tracker);
  EXPECT_EQ(scene().Get<int>(TRACKER, made, TRACKER_TYPE), TKTYPE_PLANAR);
  EXPECT_EQ(scene().Get<int>(TRACKER, made, TRACKER_PLANAR_MOTION), 6);  // "2D TRS"
  EXPECT_EQ(scene().Get<int>(TRACKER, made, TRACKER_PLANAR_DETAIL), 2);
  EXPECT_EQ(scene().Get<int>(TRACKER, made, TRACKER_PLANAR_LIGHTING), 1);
  EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_PLANAR_DETAIL), 0);
  // Its aspect range is a new tracker's own, not the planar preference's.
  EXPECT_EQ(scene().Get<double>(TRACKER, made, TRACKER_PLANAR_ASPECT_RANGE), 0.015);
}

}  // namespace

namespace {

// Moving an engine-kind tracker's key bends the frames tracked after it onto the key, and the 2-D track is then made
// again from those frames' corners: at every frame it is the reference point seen through that frame's corners.
TEST_F(PlanarEditTest, AMovedEngineKeyBendsTheTrackedFramesAndTheTrackFollowsThem) {
  MrvI& s = scene();
  const MvPoint ref{0.75, 0.75};
  s.Begin();
  s.Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  s.Put(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  s.SetPlanarRefPoint(tracker, ref);
  // Two frames tracked after the key, where the plane stood still: each step is the identity.
  PlanarQuad still;
  for (int k = 0; k < 4; ++k) still.corner[k] = Vector(kCorners[k].x, kCorners[k].y, 1);
  const std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (const int f : {frame + 1, frame + 2}) {
    s.SetTkEnabled(tracker, f, true);
    PutPlanarCorners(s, tracker, f, still);
    s.SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID, SeenThrough(std::to_array(kCorners), {0.5, 0.5}), false,
               0.9);
    s.PutArray(DT_DBL, identity, TRACKER, tracker, TRACKER_HOMOGRAPHY, f);
  }
  s.Accept("Tracked engine planar");
  s.RedrawAll();
  drive::Settle();

  drive::Drag(view->hwnd, At({0.4, 0}), At({0.5, 0.1}));
  drive::Settle();
  ASSERT_EQ(LastStep(), "Move planar tracker");
  std::array<MvPoint, 4> moved;
  for (int k = 0; k < 4; ++k) moved[k] = GetCornerKey(s, k, tracker, frame);
  ASSERT_NEAR(moved[0].x, -0.3, 0.02);
  for (const int f : {frame, frame + 1, frame + 2}) {
    SCOPED_TRACE(f);
    const std::array<MvPoint, 4> corners = GetPlanarCorners(s, tracker, f).ImagePositions();
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(corners[k].x, moved[k].x, 1e-6);
      EXPECT_NEAR(corners[k].y, moved[k].y, 1e-6);
    }
    const MvPoint want = SeenThrough(moved, ref);
    MvPoint tracked;
    ASSERT_NE(s.GetTkPos(tracker, f, tracked, nullptr, true) & TK_VALID, 0);
    EXPECT_NEAR(tracked.x, want.x, 1e-6);
    EXPECT_NEAR(tracked.y, want.y, 1e-6);
  }
}

}  // namespace
