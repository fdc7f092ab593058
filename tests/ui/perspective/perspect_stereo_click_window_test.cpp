// A stereo pair in the perspective view's own window: a click on a tracker of the other eye stands for its partner
// among the active camera's trackers.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/scene/solved_scene.h"
#include "support/windows/floating_perspective.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/window/main_window.h"

namespace {

constexpr int kWidth = 640, kHeight = 400, kFrames = 10;

class PerspectStereoClickTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetPref(Pref::perModeToggleMode, 0);
    MakeStereoPair();
    Send(IDM_LAUNCH_PERSP);
    window = PlaceFloatingPerspective(kWidth, kHeight);
    ASSERT_TRUE(window);
    view = Perspect::Of(window);
    ASSERT_TRUE(view);
    view->display.showGrid = false;
    view->display.handles = ManipulatorMode::None;
    view->FrameAll();
    Redraw();
  }

  /// The solved left camera 0 with its trackers, and camera 1 on the right eye's shot with a partner for each of the
  /// first three, a little to the side of it, and one of its own. The cameras themselves are hidden.
  void MakeStereoPair() {
    MrvI& s = scene();
    s.Begin();
    MakeSolvedScene(s, {.frames = kFrames, .trackers = 6});
    const int right = s.NewCamera(), shot = s.GetObjShot(right);
    s.SetShotFrameCount(shot, kFrames);
    s.SetShotStart(shot, s.GetShotStart(0));
    s.SetShotEnd(shot, s.GetShotEnd(0));
    s.Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
    s.Put(STEREO_RIGHT, SHOT, shot, SHOT_STEREO);
    for (const int camera : {0, right}) s.Put(0, OBJECT, camera, OBJ_SHOW);
    for (int left = 0; left < 3; ++left) {
      const int partner = s.NewTracker(right);
      s.SetTkSolved(partner, s.GetTkSolved(left) + Vector{1.5, 0, 0}, TKSOLVE_STATIC);
      s.Put(left, TRACKER, partner, TRACKER_LINK);
      s.Put(TKLOCK_ANY, TRACKER, partner, TRACKER_AXLOCK);
      partners.push_back(partner);
    }
    lone = s.NewTracker(right);
    s.SetTkSolved(lone, Vector{0, 0, 12}, TKSOLVE_STATIC);
    s.SetActiveObject(0);
    s.Accept("Stereo pair");
  }

  void Redraw() {
    scene().RedrawAll();
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
  }

  /// The middle of a tracker's mark, a V above its point.
  POINT WindowPointOf(int tracker) const {
    for (const PerspectMark& mark : PerspectTrackerMarks(*view, view->Frame())) {
      if (mark.tracker != tracker) continue;
      const std::optional<MvPoint> at = view->ToWindow((mark.triangle[0] + mark.triangle[1] + mark.triangle[2]) / 3);
      EXPECT_TRUE(at);
      return at ? POINT{int(std::lround(at->x)), int(std::lround(at->y))} : POINT{};
    }
    ADD_FAILURE() << "tracker " << tracker << " has no mark";
    return {};
  }

  HWND window = nullptr;
  Perspect* view = nullptr;
  std::vector<int> partners;
  int lone = -1;
};

TEST_F(PerspectStereoClickTest, AClickOnTheOtherEyesTrackerSelectsItsPartnerAndShiftTogglesIt) {
  ASSERT_EQ(scene().GetObjOpposite(0), 1);
  ASSERT_EQ(scene().GetTkOpposite(partners[1]), 1);
  const int steps = scene().UndoCount();

  drive::Click(window, WindowPointOf(partners[1]));
  drive::Settle();
  Redraw();
  drive::Screenshot(window, "perspect_select_from_opposite");
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{1});
  EXPECT_EQ(UndoName(), "Select from opposite");
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  // The active camera stays the active object.
  EXPECT_EQ(scene().ActiveObject(), 0);

  // Shift adds another partner's tracker, and takes it away again.
  drive::Click(window, WindowPointOf(partners[2]), drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_EQ(scene().SelectedTrackers(), (std::vector<int>{1, 2}));
  EXPECT_EQ(UndoName(), "Toggle (other) Selection");
  drive::Click(window, WindowPointOf(partners[2]), drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{1});
  EXPECT_EQ(scene().UndoCount(), steps + 3);
  scene().Undo();
  EXPECT_EQ(scene().SelectedTrackers(), (std::vector<int>{1, 2}));

  // A tracker of the other eye without a partner makes its camera the active object; into the partner shot the
  // playback range stays as it was.
  scene().playStart = 2, scene().playEnd = 6;
  const int playStart = scene().playStart, playEnd = scene().playEnd;
  drive::Click(window, WindowPointOf(lone));
  drive::Settle();
  EXPECT_EQ(UndoName(), "Switch and Select");
  EXPECT_EQ(scene().ActiveObject(), 1);
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{lone});
  EXPECT_EQ(scene().playStart, playStart);
  EXPECT_EQ(scene().playEnd, playEnd);
}

TEST_F(PerspectStereoClickTest, CommandPairsTheSelectedTrackerWithTheOtherEyesAndTheDeleteModeDeletes) {
  scene().Begin();
  scene().ClearTkSelection();
  scene().SetTkSelected(4, true);
  scene().Accept("Select");
  const int steps = scene().UndoCount();
  // Command on a tracker of the other eye links the two.
  drive::Click(window, WindowPointOf(lone), drive::Button::Left, drive::kAlt);
  drive::Settle();
  EXPECT_EQ(UndoName(), "Set linked tracker");
  EXPECT_EQ(scene().GetTkOpposite(lone), 4);
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  // Command on a tracker of the same eye, or on nothing, has nothing to pair and changes nothing.
  drive::Click(window, WindowPointOf(5), drive::Button::Left, drive::kAlt);
  drive::Click(window, {5, 5}, drive::Button::Left, drive::kAlt);
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{4});

  // In the delete mode a click on one of the active camera's trackers deletes it.
  const int trackers = scene().Count(TRACKER);
  const POINT five = WindowPointOf(5);
  scene().delete_trk_mode = true;
  drive::Click(window, five);
  drive::Settle();
  scene().delete_trk_mode = false;
  EXPECT_EQ(UndoName(), "Delete tracker");
  EXPECT_EQ(scene().Count(TRACKER), trackers - 1);
}

TEST_F(PerspectStereoClickTest, PartnersOfTheSelectionAndFlashingTrackersTakeTheirOwnMarkColours) {
  const auto colorOf = [&](int tracker) -> PackedColor {
    for (const PerspectMark& mark : PerspectTrackerMarks(*view, view->Frame()))
      if (mark.tracker == tracker && !mark.seed) return mark.color;
    ADD_FAILURE() << "tracker " << tracker << " has no mark";
    return 0;
  };
  const PackedColor plain = colorOf(partners[0]);
  scene().Begin();
  scene().SetTkSelected(1);
  scene().Accept("Select");
  EXPECT_EQ(colorOf(partners[1]), PrefColor(UiColor::PerspOppositeSel));
  EXPECT_EQ(colorOf(partners[0]), plain);
  EXPECT_EQ(colorOf(1), PrefColor(UiColor::View3DSelectedTrackers));
  // A flashing tracker shows the flash's phase over every other colour, the selection's too.
  MainWindowState& state = WindowState(scene());
  state.flashTrackers = {1, lone};
  for (const int phase : {1, 0}) {
    state.flashState = phase;
    const PackedColor flash = PrefColor(phase ? UiColor::FlashOn : UiColor::FlashOff);
    EXPECT_EQ(colorOf(lone), flash);
    EXPECT_EQ(colorOf(1), flash);
  }
  state.flashState = -1;
  state.flashTrackers.clear();
  EXPECT_EQ(colorOf(partners[1]), PrefColor(UiColor::PerspOppositeSel));
}

// A second for the other eye, made with a click in the view locked to that eye: the copy starts as "Zort", and the
// pair is named from the two names, the left eye's a "Tracker" name giving way to the right's.
TEST_F(PerspectStereoClickTest, AStereoSecondMadeWithAClickNamesThePairFromTheSourceAndZort) {
  struct Case {
    const char* source;
    const char* left;
    const char* right;
  };
  for (const Case& c : {Case{"Tracker5", "ZortL", "ZortR"}, Case{"Corner", "CornerL", "ZortR"}}) {
    SCOPED_TRACE(c.source);
    scene().Begin();
    scene().ClearTkSelection();
    scene().SetTkSelected(4, true);
    scene().SetTkName(4, c.source);
    scene().Accept("Name");
    ASSERT_LT(scene().GetTkOpposite(4), 0);
    view->LockView(1);
    view->OnCommand(IDM_PERSP_ADDSTER);
    const int copy = scene().Count(TRACKER);
    drive::Click(window, {kWidth / 2, kHeight / 2});
    drive::Settle();
    ASSERT_EQ(UndoName(), "Add Stereo 2nd");
    ASSERT_EQ(scene().Count(TRACKER), copy + 1);
    EXPECT_EQ(scene().GetTkObject(copy), 1);
    EXPECT_EQ(scene().GetTkOpposite(4), copy);
    EXPECT_EQ(scene().GetTkName(4), c.left);
    EXPECT_EQ(scene().GetTkName(copy), c.right);
    scene().Undo();
    ASSERT_EQ(scene().Count(TRACKER), copy);
  }
}

}  // namespace
