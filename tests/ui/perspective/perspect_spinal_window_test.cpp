// Spinal editing from the mouse: the Spinal Editing Controls set to Align, a solved camera's position handle dragged
// in a perspective window, and the whole solution following the drag, with the alignment's figure of merit shown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/solve/spinal.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/scene/solved_scene.h"
#include "support/windows/floating_perspective.h"
#include "ui/perspective/perspect.h"
#include "ui/solver/spinal_dialog.h"
#include "ui/window/commands.h"

namespace {

constexpr int kFrame = 15;

class PerspectSpinalTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    scene().Begin();
    MakeSolvedScene(scene(), {.frames = 30, .trackers = 30});
    scene().Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
    scene().Put(1, SCENE, SCENE_CONSTRAIN);
    scene().Put(0, SCENE, SCENE_AUTO_PLACE);
    WriteSpinalSettings(scene(), {.weight = 60, .dragSeconds = 1, .doneSeconds = 1});
    SelectThing(scene(), MakeThing(scene(), THING_CAMERA, 0).get());
    scene().SetFrame(kFrame);
    // As a solve leaves it: every pose a key.
    for (int frame = 0; frame < 30; ++frame) {
      Transform pose;
      scene().GetObjSolveTransform(0, frame, pose);
      scene().SetObjTransform(0, frame, {pose, KEY_KEYED}, PATH_SOLVED);
      scene().SetObjSolvedFOV(0, frame, 0.9, KEY_KEYED);
    }
    scene().Accept("Scene");
    Send(IDM_LAUNCH_PERSP);
    window = PlaceFloatingPerspective(640, 400);
    ASSERT_TRUE(window);
    view = Perspect::Of(window);
    ASSERT_TRUE(view);
  }
  void TearDown() override {
    if (SpinalDialog()) ToggleSpinalDialog(scene());
    AppTest::TearDown();
  }

  /// Opens the Spinal Editing Controls and clicks its mode that many times on from Off (Align, then Solve).
  void ChooseSpinalMode(int clicks) {
    DoMenuCommand(scene(), IDM_LAUNCH_SPINAL);
    ASSERT_TRUE(SpinalDialog());
    const HWND mode = GetDlgItem(SpinalDialog(), IDC_SPINAL_ENABLE);
    ASSERT_TRUE(mode);
    for (int i = 0; i < clicks; ++i) drive::Click(mode);
    drive::Settle();
  }
  Vector Solved(int frame) {
    Transform xf;
    scene().GetObjSolveTransform(0, frame, xf);
    return xf.t;
  }
  /// A pixel on the handle, searched outward from the handles' centre.
  std::optional<POINT> Handle(ManipulatorComponent component, ManipulatorMode mode = ManipulatorMode::Position) {
    view->display.handles = mode;
    view->SetupView(view->Frame());
    drive::Settle();
    if (!view->PlaceManipulator()) return std::nullopt;
    const std::optional<MvPoint> centre = view->ToWindow(view->manipulator.Pivot().t);
    if (!centre) return std::nullopt;
    std::vector<POINT> found;
    for (int r = 0; r < 400; r += 4)
      for (int a = 0; a < 32; ++a) {
        const MvPoint p{std::round(centre->x + r * std::cos(a * kPi / 16)),
                        std::round(centre->y + r * std::sin(a * kPi / 16))};
        if (view->HandleAt(p) == component) found.push_back(POINT{int(p.x), int(p.y)});
      }
    if (found.empty()) return std::nullopt;
    return found[found.size() / 2];
  }

  HWND window = nullptr;
  Perspect* view = nullptr;
  const ScopedPref handleSize{Pref::manipulatorSize, 120};
};

TEST_F(PerspectSpinalTest, AnAlignedDragCarriesThePathAndShowsTheFigureOfMerit) {
  ChooseSpinalMode(1);
  ASSERT_EQ(GetSpinalMode(scene()), SpinalMode::Align);
  const Vector before = Solved(kFrame), other = Solved(kFrame + 8);
  const std::optional<POINT> at = Handle(ManipulatorComponent::PositionX);
  ASSERT_TRUE(at);
  drive::Drag(window, *at, {at->x + 60, at->y + 10});
  drive::Settle();
  const Vector moved = Solved(kFrame) - before;
  ASSERT_GT(Length(moved), 1e-3 * scene().Get<double>(OBJECT, 0, OBJ_WLDSZ));
  // Nothing else locks the solution, so it moves as one: another frame by the same amount.
  EXPECT_LT(Length(Solved(kFrame + 8) - other - moved), 1e-3 * Length(moved));
  const std::string line = GetDlgItemStr(SpinalDialog(), IDC_SPINAL_MSG1);
  EXPECT_EQ(line.rfind(scene().GetObjName(0) + ": fom ", 0), 0u) << line;
  drive::Screenshot(SpinalDialog(), "spinal_aligned");
  drive::Screenshot(window, "spinal_aligned_view");
}

TEST_F(PerspectSpinalTest, ASolvedDragTakesThePathAlongAndReportsTheRefine) {
  ChooseSpinalMode(2);
  ASSERT_EQ(GetSpinalMode(scene()), SpinalMode::Solve);
  const Vector before = Solved(kFrame), other = Solved(kFrame + 8);
  const std::optional<POINT> at = Handle(ManipulatorComponent::PositionX);
  ASSERT_TRUE(at);
  drive::Drag(window, *at, {at->x + 60, at->y + 10});
  drive::Settle();
  const Vector moved = Solved(kFrame) - before;
  ASSERT_GT(Length(moved), 1e-3 * scene().Get<double>(OBJECT, 0, OBJ_WLDSZ));
  EXPECT_LT(Length(Solved(kFrame + 8) - other - moved), 0.1 * Length(moved));
  int iterations = 0;
  char outcome[16] = {};
  const std::string line = GetDlgItemStr(SpinalDialog(), IDC_SPINAL_MSG1);
  ASSERT_EQ(std::sscanf(line.c_str(), "%d iterations, %15s", &iterations, outcome), 2) << line;
  EXPECT_GT(iterations, 0);
  EXPECT_EQ(GetDlgItemStr(SpinalDialog(), IDC_SPINAL_MSG2).rfind(scene().GetObjName(0) + ": ", 0), 0u);
  drive::Screenshot(SpinalDialog(), "spinal_solved");
}

// A ring handle's turn in Align mode, with the camera's position held at the frame, carries the rest of the path
// along by the same rigid motion: the frame turns and the other frames move about it.
TEST_F(PerspectSpinalTest, AnAlignedRingTurnCarriesThePathOnceThePositionIsHeld) {
  Transform start;
  scene().GetObjSolveTransform(0, kFrame, start);
  scene().Begin();
  scene().SetObjTransform(0, kFrame, {start, KEY_KEYED}, PATH_SEED);
  scene().SetObjSoftLockKey(0, kFrame, SOFTLOCK_X | SOFTLOCK_Y | SOFTLOCK_Z, SOFTLOCK_X | SOFTLOCK_Y | SOFTLOCK_Z);
  scene().SetObjSoftLockKey(0, kFrame + 1, 0, SOFTLOCK_X | SOFTLOCK_Y | SOFTLOCK_Z);
  scene().Accept("Hold");
  ChooseSpinalMode(1);
  ASSERT_EQ(GetSpinalMode(scene()), SpinalMode::Align);
  const std::optional<POINT> at = Handle(ManipulatorComponent::RotationY, ManipulatorMode::Rotation);
  ASSERT_TRUE(at);
  const Vector other = Solved(kFrame + 8);
  drive::Drag(window, *at, {at->x + 50, at->y + 30});
  drive::Settle();
  Transform after;
  scene().GetObjSolveTransform(0, kFrame, after);
  EXPECT_GT(Length(after.row[0] - start.row[0]) + Length(after.row[2] - start.row[2]), 1e-3);
  EXPECT_LT(Length(after.t - start.t), 1e-6 * scene().Get<double>(OBJECT, 0, OBJ_WLDSZ));
  // Rigid: the other frame keeps its distance from the turned one, and is carried off its old place.
  EXPECT_NEAR(Length(Solved(kFrame + 8) - after.t), Length(other - start.t), 1e-6 * Length(other - start.t));
  EXPECT_GT(Length(Solved(kFrame + 8) - other), 1e-3 * scene().Get<double>(OBJECT, 0, OBJ_WLDSZ));
  const std::string line = GetDlgItemStr(SpinalDialog(), IDC_SPINAL_MSG1);
  EXPECT_EQ(line.rfind(scene().GetObjName(0) + ": fom ", 0), 0u) << line;
  drive::Screenshot(window, "spinal_aligned_ring");
  drive::Screenshot(SpinalDialog(), "spinal_aligned_ring_dialog");
}

// A click-centred turn of the solved camera is an orientation edit like a ring's: the solve carries the rest of the
// solution along with the frame's turned pose, and reports its refine.
TEST_F(PerspectSpinalTest, AClickCentredTurnCarriesTheSolutionAlong) {
  ChooseSpinalMode(2);
  ASSERT_EQ(GetSpinalMode(scene()), SpinalMode::Solve);
  UiState(scene()).click_centered_rotation = 1;
  view->display.handles = ManipulatorMode::Rotation;
  view->SetupView(view->Frame());
  drive::Settle();
  ASSERT_TRUE(view->PlaceManipulator());
  const Vector other = Solved(kFrame + 8);
  Transform before;
  scene().GetObjTransform(0, kFrame, before);
  drive::Drag(window, {200, 150}, {280, 170});
  drive::Settle();
  Transform after;
  scene().GetObjTransform(0, kFrame, after);
  EXPECT_GT(Length(after.row[0] - before.row[0]), 1e-3);
  EXPECT_GT(Length(Solved(kFrame + 8) - other), 1e-3 * scene().Get<double>(OBJECT, 0, OBJ_WLDSZ));
  const std::string line = GetDlgItemStr(SpinalDialog(), IDC_SPINAL_MSG1);
  int iterations = 0;
  char outcome[16] = {};
  ASSERT_EQ(std::sscanf(line.c_str(), "%d iterations, %15s", &iterations, outcome), 2) << line;
  EXPECT_GT(iterations, 0);
  drive::Screenshot(window, "spinal_click_centred");
}

}  // namespace
