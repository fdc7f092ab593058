// Spinal editing: a dragged camera pose becomes a soft-locked seed key at the frame, and a refine around it lets the
// rest of the path follow while the solve stays as good.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "engine/solve/solve_scene.h"
#include "engine/solve/spinal.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/things/thing.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class SpinalTest : public SceneTest {
 protected:
  SpinalTest() {
    MakeSolvedScene(scene, {.frames = 30, .trackers = 30});
    AddNoise(0.3);
    scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
    scene.Put(1, SCENE, SCENE_CONSTRAIN);
    // Nothing else fixes where the solution stands, so a drag may carry it whole.
    scene.Put(0, SCENE, SCENE_AUTO_PLACE);
    WriteSpinalSettings(scene, {.weight = 60, .dragSeconds = 5, .doneSeconds = 5});
    EXPECT_TRUE(SolveScene(scene, SolveOptions{}));
    SpinalDisplayHooks().showLine = [](MrvI&, int line, const std::string& text) {
      if (line == 1) LastLine() = text;
    };
  }
  ~SpinalTest() override { SpinalDisplayHooks() = {}; }

  static std::string& LastLine() {
    static std::string line;
    return line;
  }

  void AddNoise(double pixels) {
    std::mt19937 random(11);
    std::normal_distribution<double> normal(0, pixels * 2 / scene.GetShotRawWidth(0));
    for (int t = 0; t < scene.Count(TRACKER); ++t)
      for (int frame = scene.GetShotStart(0); frame <= scene.GetShotEnd(0); ++frame) {
        MvPoint uv;
        const int status = scene.GetTkPos(t, frame, uv);
        if (!(status & TK_VALID)) continue;
        uv.x += normal(random);
        uv.y += normal(random);
        scene.SetTkPos(t, frame, status, uv);
      }
  }

  void SelectCamera() {
    const ThingPtr camera = MakeThing(scene, THING_CAMERA, 0);
    SelectThing(scene, camera.get());
  }

  Vector SolvedPosition(int frame) {
    Transform pose;
    scene.GetObjSolveTransform(0, frame, pose);
    return pose.t;
  }

  /// The RMS distance in pixels between where the solved trackers project and where they were tracked.
  void Drag(int frame, const Vector& offset);

  double Error() {
    double sum = 0;
    int count = 0;
    const double width = scene.GetShotRawWidth(0);
    for (int t = 0; t < scene.Count(TRACKER); ++t) {
      if (scene.GetTkSolveStatus(t) != TKSOLVE_STATIC) continue;
      for (int frame = scene.GetShotStart(0); frame <= scene.GetShotEnd(0); ++frame) {
        const auto seen = scene.GetTkValidUV(t, frame);
        const auto projected = scene.ProjectToImage(0, frame, scene.GetTkSolved(t));
        if (!seen || !projected) continue;
        const double dx = (projected->x - seen->x) * width / 2, dy = (projected->y - seen->y) * width / 2;
        sum += dx * dx + dy * dy;
        ++count;
      }
    }
    return count ? std::sqrt(sum / count) : 1e9;
  }
};

TEST_F(SpinalTest, ALockWeightOfSixtyIsAWeightOfOne) {
  EXPECT_DOUBLE_EQ(SpinalSolverWeight(60), 1);
  EXPECT_NEAR(SpinalSolverWeight(40), 0.1, 1e-12);
  EXPECT_EQ(SpinalSolverWeight(0), 0);
}

TEST_F(SpinalTest, StartsAreRefusedWithTheirReasons) {
  SelectCamera();
  EXPECT_FALSE(SpinalBegin(scene, SpinalEdit::Position));  // spinal editing is off
  SetSpinalMode(scene, SpinalMode::Solve);
  scene.Put(SOLVEMD_AUTOMATIC, OBJECT, 0, OBJ_SOLVEMD);
  EXPECT_FALSE(SpinalBegin(scene, SpinalEdit::Position));
  EXPECT_EQ(LastLine(), "Solver must be Refine or Disable");
  scene.Put(SOLVEMD_MOCAP, OBJECT, 0, OBJ_SOLVEMD);
  scene.Put(0, SCENE, SCENE_CONSTRAIN);
  EXPECT_FALSE(SpinalBegin(scene, SpinalEdit::Position));
  EXPECT_EQ(LastLine(), "Constrain checkbox must be on");
  scene.Put(LENSMODE_FIXED, OBJECT, 0, OBJ_LENSMODE);
  EXPECT_FALSE(SpinalBegin(scene, SpinalEdit::LensFov));
  EXPECT_EQ(LastLine(), "Not effective in this lens mode");
  const ThingPtr tracker = MakeThing(scene, THING_TRACKER, 4);
  SelectThing(scene, tracker.get());
  EXPECT_FALSE(SpinalBegin(scene, SpinalEdit::Position));
  EXPECT_EQ(LastLine(), "Tracker must be seed or Lock Point");
  EXPECT_FALSE(SpinalEditing(scene));
}

TEST_F(SpinalTest, TheLocksAreKeyedAtTheFrameAlone) {
  SelectCamera();
  SetSpinalMode(scene, SpinalMode::Solve);
  WriteSpinalSettings(scene, {.weight = 60, .dragSeconds = 0, .doneSeconds = 0});
  scene.SetFrame(12);
  ASSERT_TRUE(SpinalBegin(scene, SpinalEdit::Position));
  EXPECT_EQ(scene.GetObjSoftLocked(0, 12) & 7, SOFTLOCK_X | SOFTLOCK_Y | SOFTLOCK_Z);
  EXPECT_EQ(scene.GetObjSoftLocked(0, 13) & 7, 0);
  EXPECT_EQ(scene.GetObjSoftLocked(0, 11) & 7, 0);
  EXPECT_EQ(scene.GetObjSoftWeight(0, 0, 12), 60);
  EXPECT_EQ(scene.GetObjPathKeyType(0, 12, PATH_SEED), KEY_KEYED);
  EXPECT_TRUE(SpinalEnd(scene));
  EXPECT_FALSE(SpinalEditing(scene));
}

/// Drags camera 0 at `frame` by `offset` in three steps between a begin and an end, as the views do: each move takes
/// the last one back and applies the whole motion from the press.
void SpinalTest::Drag(int frame, const Vector& offset) {
  scene.SetFrame(frame);
  Transform pose;
  scene.GetObjSolveTransform(0, frame, pose);
  const Vector start = pose.t;
  const int press = scene.SubStart();
  ASSERT_TRUE(SpinalBegin(scene, SpinalEdit::Position));
  for (int step = 1; step <= 3; ++step) {
    scene.SubCancel(press);
    pose.t = start + offset * (step / 3.0);
    scene.SetObjTransform(0, frame, {pose, KEY_KEYED}, PATH_SOLVED);
    ASSERT_TRUE(SpinalUpdate(scene));
  }
  ASSERT_TRUE(SpinalEnd(scene));
}

TEST_F(SpinalTest, AligningCarriesTheWholePathAndKeepsTheError) {
  const double before = Error();
  ASSERT_GT(before, 0.05);
  SelectCamera();
  SetSpinalMode(scene, SpinalMode::Align);
  const int frame = 15;
  const Vector start = SolvedPosition(frame), neighbour = SolvedPosition(frame + 3);
  const Vector offset = Vector(0, 0, 0.05 * scene.Get<double>(OBJECT, 0, OBJ_WLDSZ));
  Drag(frame, offset);
  EXPECT_LT(Length(SolvedPosition(frame) - (start + offset)), 1e-6 * Length(offset));
  EXPECT_LT(Length(SolvedPosition(frame + 3) - (neighbour + offset)), 1e-6 * Length(offset));
  EXPECT_LT(Error(), 1.1 * before);
}

TEST_F(SpinalTest, SolvingFollowsTheDragAndKeepsTheError) {
  const double before = Error();
  SelectCamera();
  SetSpinalMode(scene, SpinalMode::Solve);
  const int frame = 15;
  const Vector start = SolvedPosition(frame), neighbour = SolvedPosition(frame + 3);
  const Vector offset = Vector(0, 0, 0.05 * scene.Get<double>(OBJECT, 0, OBJ_WLDSZ));
  Drag(frame, offset);
  EXPECT_LT(Length(SolvedPosition(frame) - (start + offset)), 0.1 * Length(offset));
  EXPECT_LT(Length(SolvedPosition(frame + 3) - (neighbour + offset)), 0.1 * Length(offset));
  EXPECT_LT(Error(), 1.1 * before);
  EXPECT_EQ(scene.GetObjSoftLocked(0, frame) & 7, 7);
  // The release's refine reports how far it got.
  int iterations = 0;
  char outcome[16] = {};
  ASSERT_EQ(std::sscanf(LastLine().c_str(), "%d iterations, %15s", &iterations, outcome), 2) << LastLine();
  EXPECT_GT(iterations, 0);
  EXPECT_TRUE(std::string(outcome) == "done" || std::string(outcome) == "partial") << LastLine();
}

}  // namespace
