// Spinal editing: a dragged camera pose becomes a soft-locked seed key at the frame, and a refine around it lets the
// rest of the path follow while the solve stays as good.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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
  // A seed tracker moves the constrained solution, as a dragged camera does.
  scene.Put(1, TRACKER, 4, TRACKER_ISSEED);
  EXPECT_FALSE(SpinalBegin(scene, SpinalEdit::LensFov));
  EXPECT_EQ(LastLine(), "Constrain checkbox must be on");
  EXPECT_FALSE(SpinalEditing(scene));
}

// With no time to solve in, an update still writes the solution back and, when asked, brings the zero-weighted
// trackers up to date; a weight edit starts without a selection.
TEST_F(SpinalTest, AnUpdateWithoutSolvingStillWritesTheSolutionBack) {
  const double world = scene.Get<double>(OBJECT, 0, OBJ_WLDSZ);
  const int zwt = 5;
  const Vector truth = scene.GetTkSolved(zwt);
  SetSpinalMode(scene, SpinalMode::Solve);
  WriteSpinalSettings(scene, {.weight = 60, .dragSeconds = 0, .doneSeconds = 0, .updateAll = true});
  scene.Put(true, TRACKER, zwt, TRACKER_ISZWT);
  scene.SetTkSolved(zwt, truth + Vector(0.3, 0.3, 0.3) * world, TKSOLVE_STATIC);
  SelectThing(scene, nullptr);
  ASSERT_TRUE(SpinalBegin(scene, SpinalEdit::Weight));
  ASSERT_TRUE(SpinalUpdate(scene));
  ASSERT_NE(scene.GetTkSolveStatus(zwt), TKSOLVE_NONE);
  EXPECT_LT(Length(scene.GetTkSolved(zwt) - truth), 0.01 * world);
  ASSERT_TRUE(SpinalEnd(scene));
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

/// Locks the camera's position at `frame` alone to `target`, as a seed key.
void LockPositionAt(MrvI& scene, int frame, const Vector& target) {
  Transform pose;
  scene.GetObjSolveTransform(0, frame, pose);
  pose.t = target;
  scene.SetObjTransform(0, frame, {pose, KEY_KEYED}, PATH_SEED);
  scene.SetObjSoftLockKey(0, frame, SOFTLOCK_X | SOFTLOCK_Y | SOFTLOCK_Z, SOFTLOCK_X | SOFTLOCK_Y | SOFTLOCK_Z);
  scene.SetObjSoftLockKey(0, frame + 1, 0, SOFTLOCK_X | SOFTLOCK_Y | SOFTLOCK_Z);
}

/// The "fom" of status line 1.
double FigureOfMerit(const std::string& line, const std::string& name) {
  const std::string head = name + ": fom ";
  EXPECT_EQ(line.rfind(head, 0), 0u) << line;
  return std::atof(line.c_str() + head.size());
}

// Align mode moves the whole solution by the similarity that best meets the locked keys, the dragged one among them.
// Its figure of merit is the RMS of the remaining position residuals, in world sizes.
TEST_F(SpinalTest, AligningMeetsTheLocksBySimilarityAndReportsTheResidual) {
  SelectCamera();
  SetSpinalMode(scene, SpinalMode::Align);
  const double world = scene.Get<double>(OBJECT, 0, OBJ_WLDSZ);
  const std::vector<int> locked = {3, 8, 20, 25, 28};
  const int edited = 15, free = 11;
  std::vector<Vector> solved;
  for (const int frame : locked) solved.push_back(SolvedPosition(frame));
  const Vector editedStart = SolvedPosition(edited), freeStart = SolvedPosition(free);

  // 1. Targets that are an exact image of the path under x -> 1.2 * Rz(10 deg) x + (0.3, -0.2, 0.1) W: the dragged
  // frame goes there too, so the whole path, the unlocked frame with it, lands on the image and nothing is left over.
  const double c = std::cos(10 * kPi / 180), s = std::sin(10 * kPi / 180);
  const auto image = [&](const Vector& x) {
    return Vector(1.2 * (c * x.x - s * x.y), 1.2 * (s * x.x + c * x.y), 1.2 * x.z) + Vector(0.3, -0.2, 0.1) * world;
  };
  const int press = scene.SubStart();
  for (size_t k = 0; k < locked.size(); ++k) LockPositionAt(scene, locked[k], image(solved[k]));
  scene.SetFrame(edited);
  ASSERT_TRUE(SpinalBegin(scene, SpinalEdit::Position));
  Transform pose;
  scene.GetObjSolveTransform(0, edited, pose);
  pose.t = image(editedStart);
  scene.SetObjTransform(0, edited, {pose, KEY_KEYED}, PATH_SOLVED);
  ASSERT_TRUE(SpinalUpdate(scene));
  const std::string name = scene.GetObjName(0);
  EXPECT_NEAR(FigureOfMerit(LastLine(), name), 0, 1e-5);
  for (size_t k = 0; k < locked.size(); ++k)
    EXPECT_LT(Length(SolvedPosition(locked[k]) - image(solved[k])), 1e-4 * world) << locked[k];
  EXPECT_LT(Length(SolvedPosition(free) - image(freeStart)), 1e-4 * world);
  ASSERT_TRUE(SpinalEnd(scene));
  scene.SubCancel(press);

  // 2. Targets off the path by d * w along z, with w a unit vector orthogonal to 1, x, y and z of the locked frames:
  // no similarity reduces any residual, so the path stays and the residual is d / W * sqrt(1 / 18) over the 18
  // residuals of six locked frames (the dragged one stays where it is).
  std::vector<std::array<double, 5>> basis(4);
  for (size_t k = 0; k < locked.size(); ++k)
    basis[0][k] = 1, basis[1][k] = solved[k].x, basis[2][k] = solved[k].y, basis[3][k] = solved[k].z;
  for (size_t b = 0; b < basis.size(); ++b) {  // Gram-Schmidt: an orthonormal basis of what a similarity can change
    for (size_t a = 0; a < b; ++a) {
      double dot = 0;
      for (int k = 0; k < 5; ++k) dot += basis[b][k] * basis[a][k];
      for (int k = 0; k < 5; ++k) basis[b][k] -= dot * basis[a][k];
    }
    double norm = 0;
    for (int k = 0; k < 5; ++k) norm += basis[b][k] * basis[b][k];
    for (int k = 0; k < 5; ++k) basis[b][k] = norm > 0 ? basis[b][k] / std::sqrt(norm) : 0;
  }
  std::array<double, 5> w{};
  double norm = 0;
  for (int start = 0; start < 5; ++start) {  // the unit vector that keeps most of itself outside that basis
    std::array<double, 5> v{};
    v[start] = 1;
    for (const auto& e : basis) {
      double dot = 0;
      for (int k = 0; k < 5; ++k) dot += v[k] * e[k];
      for (int k = 0; k < 5; ++k) v[k] -= dot * e[k];
    }
    double n = 0;
    for (const double x : v) n += x * x;
    if (n > norm) norm = n, w = v;
  }
  ASSERT_GT(norm, 0.1);
  const double d = 0.02 * world;
  for (size_t k = 0; k < locked.size(); ++k)
    LockPositionAt(scene, locked[k], solved[k] + Vector(0, 0, d * w[k] / std::sqrt(norm)));
  ASSERT_TRUE(SpinalBegin(scene, SpinalEdit::Position));
  ASSERT_TRUE(SpinalUpdate(scene));
  EXPECT_NEAR(FigureOfMerit(LastLine(), name), d / world / std::sqrt(18.0), 1e-4 * d / world);
  EXPECT_LT(Length(SolvedPosition(free) - freeStart), 1e-3 * world);
  EXPECT_LT(Length(SolvedPosition(edited) - editedStart), 1e-3 * world);
  ASSERT_TRUE(SpinalEnd(scene));
}

// A turn of the camera in Align mode moves the whole path by the rigid motion that takes the frame's pose to the
// turned one, once something fixes where the camera stands (here its position held at that frame). The frame's own
// orientation locks leave the three translations free, so without such a hold nothing pins the solution down and
// the alignment leaves it as it is, with a figure of merit of 0.
TEST_F(SpinalTest, AnAlignedTurnCarriesThePathOnceThePositionIsHeld) {
  SelectCamera();
  SetSpinalMode(scene, SpinalMode::Align);
  const double world = scene.Get<double>(OBJECT, 0, OBJ_WLDSZ);
  const int frame = 15, other = 24;
  const std::string name = scene.GetObjName(0);
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "position held" : "nothing held");
    const int press = scene.SubStart();
    Transform start, otherStart;
    scene.GetObjSolveTransform(0, frame, start);
    scene.GetObjSolveTransform(0, other, otherStart);
    if (held) LockPositionAt(scene, frame, start.t);
    scene.SetFrame(frame);
    ASSERT_TRUE(SpinalBegin(scene, SpinalEdit::Orientation));
    // As a ring handle turns it: about the camera's own vertical axis, in place.
    Transform turned = Transform::Compose(RotationY(0.1), start);
    turned.t = start.t;
    scene.SetObjTransform(0, frame, {turned, KEY_KEYED}, PATH_SOLVED);
    ASSERT_TRUE(SpinalUpdate(scene));
    EXPECT_NEAR(FigureOfMerit(LastLine(), name), 0, 1e-6);
    Transform now, otherNow;
    scene.GetObjSolveTransform(0, frame, now);
    scene.GetObjSolveTransform(0, other, otherNow);
    // The world motion that takes the frame's old pose onto the turned one, or no motion at all.
    const Transform motion = held ? Transform::Compose(Transform::Invert(start), turned) : Transform{};
    const Transform expected = Transform::Compose(start, motion),
                    otherExpected = Transform::Compose(otherStart, motion);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LT(Length(now.row[k] - expected.row[k]), 1e-6) << k;
      EXPECT_LT(Length(otherNow.row[k] - otherExpected.row[k]), 1e-6) << k;
    }
    EXPECT_LT(Length(now.t - start.t), 1e-6 * world);
    EXPECT_LT(Length(otherNow.t - otherExpected.t), 1e-6 * world);
    if (held) {
      EXPECT_GT(Length(otherNow.t - otherStart.t), 0.01 * world);
    }
    ASSERT_TRUE(SpinalEnd(scene));
    scene.SubCancel(press);
  }
}

// "Update ZWTs, lights, etc on drag": without it a drag leaves the zero-weighted trackers as they were, and the
// release brings them up to date; with it every update does.
TEST_F(SpinalTest, ZeroWeightedTrackersFollowEachUpdateOnlyWhenAsked) {
  SelectCamera();
  const double world = scene.Get<double>(OBJECT, 0, OBJ_WLDSZ);
  const int zwt = 5;
  const Vector truth = scene.GetTkSolved(zwt);
  const Vector wrong = truth + Vector(0.3, 0.3, 0.3) * world;
  for (const SpinalMode mode : {SpinalMode::Solve, SpinalMode::Align}) {
    for (const bool updateAll : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", update all " << updateAll);
      const int press = scene.SubStart();
      SetSpinalMode(scene, mode);
      WriteSpinalSettings(scene, {.weight = 60, .dragSeconds = 2, .doneSeconds = 0, .updateAll = updateAll});
      scene.Put(true, TRACKER, zwt, TRACKER_ISZWT);
      scene.SetTkSolved(zwt, wrong, TKSOLVE_STATIC);
      scene.SetFrame(10);
      ASSERT_TRUE(SpinalBegin(scene, SpinalEdit::Position));
      ASSERT_TRUE(SpinalUpdate(scene));
      const bool updated =
          scene.GetTkSolveStatus(zwt) != TKSOLVE_NONE && Length(scene.GetTkSolved(zwt) - truth) < 0.01 * world;
      EXPECT_EQ(updated, updateAll);
      ASSERT_TRUE(SpinalEnd(scene));
      ASSERT_NE(scene.GetTkSolveStatus(zwt), TKSOLVE_NONE);
      EXPECT_LT(Length(scene.GetTkSolved(zwt) - truth), 0.01 * world);
      scene.SubCancel(press);
    }
  }
}

// A lock point dragged in Solve mode: its new seed position reaches the edit's model, and the refine takes the
// solution there.
TEST_F(SpinalTest, ADraggedLockPointPullsTheSolutionAlong) {
  const double world = scene.Get<double>(OBJECT, 0, OBJ_WLDSZ);
  const int tracker = 7;
  const Vector start = scene.GetTkSolved(tracker);
  scene.Put(start, TRACKER, tracker, TRACKER_SEED);
  scene.Put(TKLOCK_XYZ, TRACKER, tracker, TRACKER_AXLOCK);
  const ThingPtr thing = MakeThing(scene, THING_TRACKER, tracker);
  SelectThing(scene, thing.get());
  SetSpinalMode(scene, SpinalMode::Solve);
  WriteSpinalSettings(scene, {.weight = 60, .dragSeconds = 5, .doneSeconds = 0});
  ASSERT_TRUE(SpinalBegin(scene, SpinalEdit::Position));
  const Vector offset(0, 0, 0.05 * world);
  scene.Put(start + offset, TRACKER, tracker, TRACKER_SEED);
  ASSERT_TRUE(SpinalUpdate(scene));
  EXPECT_LT(Length(scene.GetTkSolved(tracker) - (start + offset)), 0.1 * Length(offset));
  ASSERT_TRUE(SpinalEnd(scene));
}

// The lens panel's field of view changed at a frame of a zooming camera, with a hard lock: the edit's model takes
// the new value as its lock there, and the refine keeps it.
TEST_F(SpinalTest, AFieldOfViewEditOfAZoomHoldsAtTheFrame) {
  scene.Put(LENSMODE_ZOOMING, OBJECT, 0, OBJ_LENSMODE);
  SetSpinalMode(scene, SpinalMode::Solve);
  WriteSpinalSettings(scene, {.weight = 0, .dragSeconds = 5, .doneSeconds = 0});
  scene.SetFrame(10);
  ASSERT_TRUE(SpinalBegin(scene, SpinalEdit::LensFov));
  const double fov = scene.GetObjSolvedFOV(0, 10) * 1.05;
  scene.SetObjSolvedFOV(0, 10, fov, KEY_KEYED);
  ASSERT_TRUE(SpinalUpdate(scene));
  EXPECT_DOUBLE_EQ(scene.GetObjSeedFOV(0, 10), fov);
  EXPECT_NEAR(scene.GetObjSolvedFOV(0, 10), fov, 1e-4 * fov);
  ASSERT_TRUE(SpinalEnd(scene));
}

// The weight spinner turned to a hard lock while the zooming camera's field of view is locked at the frame: the edit's
// model takes the new weight for that lock too, so the refine keeps the locked value, which it had let go while the
// lock weighed 1 (a thousandth of the nominal weight).
TEST_F(SpinalTest, AWeightEditReachesTheFieldOfViewLock) {
  scene.Put(LENSMODE_ZOOMING, OBJECT, 0, OBJ_LENSMODE);
  const double solved = scene.GetObjSolvedFOV(0, 10), locked = solved * 1.05;
  scene.SetObjSolvedFOV(0, 10, locked, KEY_KEYED);
  scene.SetObjSoftLockKey(0, 10, SOFTLOCK_FOV, SOFTLOCK_FOV);
  scene.SetObjSoftLockKey(0, 11, 0, SOFTLOCK_FOV);
  SelectCamera();
  SetSpinalMode(scene, SpinalMode::Solve);
  scene.SetFrame(10);
  const auto refined = [&](double weight) {
    const int press = scene.SubStart();
    WriteSpinalSettings(scene, {.weight = 1, .dragSeconds = 5, .doneSeconds = 0});
    EXPECT_TRUE(SpinalBegin(scene, SpinalEdit::Weight));
    WriteSpinalSettings(scene, {.weight = weight, .dragSeconds = 5, .doneSeconds = 0});
    EXPECT_TRUE(SpinalUpdate(scene));
    EXPECT_EQ(scene.GetObjSoftWeight(6, 0, 10), weight);
    const double fov = scene.GetObjSolvedFOV(0, 10);
    EXPECT_TRUE(SpinalCancel(scene));
    scene.SubCancel(press);
    return fov;
  };
  EXPECT_LT(std::abs(refined(1) - solved), 0.2 * (locked - solved));
  EXPECT_NEAR(refined(0), locked, 1e-4 * locked);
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
