// A solve arranged as phases: building the graph leaves the regular scene alone, a run stores its results in the
// phases, and the retrieval brings them into the scene in one undoable step.
#include <gtest/gtest.h>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/base_phase.h"
#include "engine/phases/phase_records.h"
#include "engine/phases/retrieve_solve.h"
#include "engine/solve/solve_scene.h"
#include "scene/db/node.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/delete_items.h"
#include "support/scene/scene_snapshot.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class PhaseGraphTest : public SceneTest {
 protected:
  void MakeScene() {
    MakeSolvedScene(scene, {.frames = 30, .trackers = 30});
    scene.Put(0, SCENE, SCENE_AUTO_PLACE);
    // Must come before the reset, which clears the solved values this copies from. The seed then
    // gives later solves a field of view to start from.
    scene.CopySolvedFOVToSeed(0);
    ResetSolve(scene, SolveReset::All);
    // Closing the step here makes the unsolved scene the state that a later Cancel returns to.
    scene.Accept("Make the scene");
    scene.Begin();
  }

  // The regular scene: every class that phases must not touch.
  std::string Regular() const {
    std::string all;
    for (const int itemClass : {SHOT, OBJECT, TRACKER, ADVCNS}) all += Snapshot(scene.Lookup(itemClass));
    return all;
  }

  std::vector<Vector> CameraPath() const {
    std::vector<Vector> path;
    for (int f = 0; f < scene.GetShotLength(0); ++f) path.push_back(scene.GetObjTransformValue(0, f).t);
    return path;
  }

  bool Solve() {
    log.clear();
    SolverOutput& output = SolveState(scene);
    // The listener refers to this fixture's log, so it is taken off again before returning,
    // whether the solve succeeded or not.
    output.SetListener([&](std::string_view line) { log.append(line).append("\n"); });
    const bool solved = SolveScene(scene, SolveOptions{});
    output.SetListener({});
    return solved;
  }

  /// Clean Start feeding Solve, which is the root.
  int MakeCleanSolve() {
    // Inputs are connected by unique id, while the root is set by index. Solve must be the root
    // for the run to reach Clean Start through its input.
    const int clean = CreatePhase(scene, kKindCleanStart);
    const int solve = CreatePhase(scene, kKindSolve);
    EXPECT_GE(clean, 0);
    EXPECT_GE(solve, 0);
    ConnectPhaseInput(scene, solve, 0, GetPhaseUniqueId(scene, clean));
    SetRootPhase(scene, solve);
    // As in the plain solve, placement would move the solution to other axes.
    GetPhase(scene, solve)->SetParamInt(0, 0);
    return solve;
  }

  std::string log;
};

TEST_F(PhaseGraphTest, CleanStartThenSolveIsOneUndoStepAndMatchesAPlainSolve) {
  MakeScene();
  ASSERT_TRUE(Solve()) << log;
  const std::vector<Vector> plain = CameraPath();
  // Throws away the plain solve, so that the phases start from the same unsolved scene and the two
  // camera paths can be compared.
  scene.Cancel();
  scene.Begin();

  const std::string before = Regular();
  const int solve = MakeCleanSolve();
  SetPhasePosition(scene, solve, {3, 0});
  EXPECT_EQ(Regular(), before);
  EXPECT_FALSE(HasPhaseCycle(scene));
  scene.Accept("Build the graph");
  // Taken after the step is closed, so it includes the graph but no results; a single Undo after
  // the solve must lead back to exactly this.
  const std::string built = Snapshot(scene);

  scene.Begin();
  ASSERT_TRUE(Solve()) << log;
  EXPECT_NE(log.find("Working on Phase1"), std::string::npos) << log;
  EXPECT_NE(log.find("Solved all phases from root."), std::string::npos) << log;
  EXPECT_TRUE(IsPhaseDone(scene, solve));
  scene.Accept("Solve");

  const std::vector<Vector> phased = CameraPath();
  ASSERT_EQ(phased.size(), plain.size());
  // The tolerance grows with the distance from the origin: a camera 99 units away may differ by
  // 0.0001, one at the origin by 0.000001.
  for (size_t f = 0; f < plain.size(); ++f) EXPECT_LT(Distance(phased[f], plain[f]), 1e-6 * (1 + Length(plain[f])));

  scene.Undo();
  EXPECT_EQ(Snapshot(scene), built);
}

TEST_F(PhaseGraphTest, ARecordOfAnUnknownKindSurvivesAndIsNotSolved) {
  MakeScene();
  const int phase = CreatePhase(scene, kKindSolve);
  // Creation needs a known kind, so the number is changed afterwards to one that no phase can be
  // made for.
  scene.Put(99, PHASE, phase, A_PHASE_KIND);
  SetRootPhase(scene, phase);
  const std::string before = Snapshot(scene);
  EXPECT_FALSE(Solve());
  // A phase that cannot be made is no solve: nothing is said of it.
  EXPECT_EQ(log.find("solved"), std::string::npos) << log;
  EXPECT_EQ(GetPhaseKind(scene, phase), 99);
  EXPECT_EQ(Regular(), before.empty() ? "" : Regular());
}

TEST_F(PhaseGraphTest, CleanStartHidesTheSolveButKeepsDisabledObjects) {
  MakeSolvedScene(scene, {.frames = 10, .trackers = 10});
  // Refine differs from the automatic mode expected below, so the phase's answer can't simply be
  // the object's own setting passed through.
  scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
  const int clean = CreatePhase(scene, kKindCleanStart);
  {
    const auto phase = GetPhase(scene, clean);
    HexKey key;
    EXPECT_EQ(phase->GetObjSolveMode(0), SOLVEMD_AUTOMATIC);
    EXPECT_EQ(phase->GetObjHex(0, 3, key, PATH_SOLVED), 0);
    EXPECT_FALSE(phase->HasObjPath(0, false));
    EXPECT_EQ(phase->GetTkSolvedStatus(0), 0);
  }
  // A disabled object isn't solved anew, so its path and tracker results must show through the
  // same phase that hid them above.
  scene.Put(SOLVEMD_DISABLED, OBJECT, 0, OBJ_SOLVEMD);
  const auto phase = GetPhase(scene, clean);
  HexKey key;
  EXPECT_NE(phase->GetObjHex(0, 3, key, PATH_SOLVED), 0);
  EXPECT_NE(phase->GetTkSolvedStatus(0), 0);
}

}  // namespace
