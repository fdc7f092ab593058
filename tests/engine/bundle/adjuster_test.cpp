#include "engine/bundle/adjuster.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>

#include <numbers>
#include <optional>

#include "core/base/parallel.h"
#include "core/math/euler.h"
#include "core/math/mat_view.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/frame_camera.h"
#include "engine/bundle/gauge.h"
#include "engine/bundle/step_work.h"
#include "engine/bundle/stereo.h"
#include "support/core/damaged_files.h"
#include "support/scene/synthetic_model.h"

#include "engine/bundle/bundle_scenarios.h"

namespace {

using namespace bundle_scenarios;

class EveryScenario : public testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    GetParam().build(s);
    s.Observe();
  }
  SyntheticModel s;
};

TEST_P(EveryScenario, ConvergesToExactObservations) {
  Disturb(s, 0.01);
  ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
  for (const auto& object : s.model.obj) EXPECT_LT(object->error, 1e-3) << s.log;
  EXPECT_LT(s.model.lastIterations, 60);
  EXPECT_FALSE(s.Logged("runaways") || s.Logged("Couldn't")) << s.log;
}

INSTANTIATE_TEST_SUITE_P(Adjuster, EveryScenario, testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return info.param.name; });

CrankObject& LongShot(SyntheticModel& s, double noise) {
  CrankObject& camera = s.AddCamera(120);
  camera.lens->fovMode = FovMode::Fixed;
  camera.lens->classic.quadratic = -0.03;
  camera.lens->calculate[kClassicQuadratic] = true;
  s.AddTrackers(camera, 150, 40);
  s.model.options.constrain = true;
  for (const int i : {20, 75, 130}) camera.trackers[i]->axisLock = CrankTracker::kAllAxes;
  s.Observe(noise);
  Disturb(s, 0.005);
  return camera;
}

TEST(Adjuster, RecoversThePeggedTruthByEveryFactorisation) {
  for (const int tileWidth : {48, 20, 0}) {
    SyntheticModel s;
    CrankObject& camera = LongShot(s, 0);
    s.model.options.tuning = BlockTuning(tileWidth);
    ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    EXPECT_EQ(s.model.system->blockSize, tileWidth);
    EXPECT_NEAR(camera.lens->focal, 1.8, 1e-5);
    EXPECT_NEAR(camera.lens->classic.quadratic, -0.03, 1e-6);
    for (const auto& t : camera.trackers) EXPECT_LT(Distance(t->pos, t->lockPos), 1e-3);
    EXPECT_TRUE(s.Logged("Beginning optimization: 1/0 objs, 120/0 frms, 150/0 pts active/remaining."));
    EXPECT_TRUE(s.Logged("RMS error 0.00 hpix (FOV 58.1 deg)"));
  }
}

TEST(Adjuster, ReachesTheNoiseFloorIdenticallyOnAnyNumberOfThreads) {
  SyntheticModel alone, shared;
  CrankObject &a = LongShot(alone, 0.3), &b = LongShot(shared, 0.3);
  ASSERT_TRUE(RunBundleAdjustment(alone.model));
  const ParallelServer server(4);
  ASSERT_TRUE(RunBundleAdjustment(shared.model));
  const double unknowns = 6 * 120 + 3 * 150;
  EXPECT_NEAR(a.error, 0.3 * std::sqrt(2 - unknowns / a.measurements), 0.01);
  EXPECT_EQ(a.pos, b.pos);
}

TEST(Adjuster, FollowsAGrowingSolutionThroughItsLayouts) {
  SyntheticModel s;
  CrankObject& camera = LongShot(s, 0);
  s.model.options.constrain = false;
  for (const int frames : {30, 50, 90, 120}) {
    for (int f = 0; f < camera.nframe; ++f) camera.SetValid(f, f < frames);
    for (const auto& t : camera.trackers) t->solved = t->firstFrame + 8 < frames;
    ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    EXPECT_LT(camera.error, 1e-3) << s.log;
  }
  EXPECT_FALSE(s.Logged("not a crisp")) << s.log;
  EXPECT_NEAR(camera.lens->focal, 1.8, 1e-5);
}

// A layout that the caller keeps serves its next call while nothing has joined or left the solution; a frame or a
// tracker that joins or leaves, or a caller that keeps nothing, has the next call lay it out afresh. A changed tile
// width shows which it was.
TEST(Adjuster, AKeptLayoutServesWhileNothingJoinsOrLeavesTheSolution) {
  struct Case {
    const char* name;
    bool keep;
    std::function<void(CrankObject&)> change;
    bool rebuilt;
  };
  const Case cases[] = {
      {"nothing changed", true, [](CrankObject&) {}, false},
      {"not kept", false, [](CrankObject&) {}, true},
      {"a frame joins", true, [](CrankObject& camera) { camera.SetValid(95, true); }, true},
      {"a tracker leaves", true, [](CrankObject& camera) { camera.trackers[3]->solved = false; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticModel s;
    CrankObject& camera = LongShot(s, 0);
    s.model.options.constrain = false;
    for (int f = 0; f < camera.nframe; ++f) camera.SetValid(f, f < 90);
    for (const auto& t : camera.trackers) t->solved = t->firstFrame + 8 < 90;
    s.model.options.tuning = BlockTuning(20);
    ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    ASSERT_EQ(s.model.system->blockSize, 20);
    s.model.layoutBuilt = c.keep;
    s.model.options.tuning = BlockTuning(0);
    c.change(camera);
    ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    EXPECT_EQ(s.model.system->blockSize, c.rebuilt ? 0 : 20);
    EXPECT_LT(camera.error, 1e-3) << s.log;
  }
}

// A narrow lens on a short dolly, each tracker seen for a short stretch of a long shot: every frame's pose is nearly
// a turn as much as a move, and the error has a long shallow valley. One pass comes within a percent of its floor,
// which a second pass, going on from there, reaches.
TEST(Adjuster, FollowsAShallowValleyNearlyToItsFloorInOnePass) {
  for (const auto& [life, disturbance] : {std::pair{60, 0.1}, std::pair{40, 0.05}}) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(200);
    camera.lens->fovMode = FovMode::Fixed;
    camera.lens->focal = 6;  // 19 degrees across
    camera.gaugeByFrame = true;
    s.AddTrackers(camera, 26, life);
    for (const auto& t : camera.trackers) t->pos = t->lockPos = t->pos * 0.3;  // in view of the narrow lens
    s.Observe(0.5);
    Disturb(s, disturbance);
    ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    const double reached = camera.error;
    ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    EXPECT_LE(camera.error, reached) << "life " << life;
    EXPECT_NEAR(camera.error, reached, 0.01 * reached) << "life " << life;
    EXPECT_LT(camera.error, 0.6) << "life " << life << ": the noise of 0.5 hpix is the floor";
  }
}

TEST(Adjuster, SucceedsWithNothingToSolve) {
  SyntheticModel s;
  EXPECT_TRUE(RunBundleAdjustment(s.model));
  s.AddCamera(3).lens->fovMode = FovMode::Fixed;
  EXPECT_TRUE(RunBundleAdjustment(s.model)) << s.log;
  EXPECT_EQ(s.model.acceptedSteps, 0);
}

TEST(Adjuster, FindsTheRollingShutter) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(40);
  s.AddTrackers(camera, 40);
  s.Observe();
  for (const auto& t : camera.trackers) t->CorrectRollingShutter(-0.5);
  camera.lens->calcRollingShutter = true;
  ASSERT_TRUE(RunBundleAdjustment(s.model));
  EXPECT_NEAR(camera.lens->rollingShutter, 0.5, 0.03);
}

TEST(Adjuster, DistancesSetTheScale) {
  for (const bool byPath : {false, true}) {
    SyntheticModel s;
    CrankObject& camera = Plain(s);
    CrankTracker &a = *camera.trackers[1], &b = *camera.trackers[2];
    s.model.options.constrain = true;
    if (byPath) {
      camera.distValue = camera.distWeight = std::vector(kFrames, 0.0);
      camera.distLock.resize(kFrames);
      camera.distLock[3] = true;
      camera.distValue[3] = 25;
    } else {
      Link(a, b, 0);
      a.linkDistance = 1.3 * Distance(a.pos, b.pos);
    }
    s.Observe();
    ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    EXPECT_NEAR(byPath ? Length(camera.pos[3]) : Distance(a.pos, b.pos), byPath ? 25 : a.linkDistance, 1e-4) << s.log;
    EXPECT_LT(camera.error, 1e-3);
  }
}

TEST(Adjuster, RunawaysAreDroppedOrMadeFar) {
  SyntheticModel s;
  CrankObject& camera = Plain(s);
  CrankTracker &distant = *camera.trackers[0], &behind = *camera.trackers[1];
  distant.pos = {0, 1e5, 0};
  behind.pos = {0, -40, 2};
  s.Observe();
  distant.pos.y = 400;
  ASSERT_TRUE(RunBundleAdjustment(s.model));
  EXPECT_TRUE(distant.far && distant.obs[0].weight == 0.25f && behind.dropped && !behind.solved);
  EXPECT_NEAR(Length(distant.pos), camera.worldSize, 1e-3);
  EXPECT_TRUE(s.Logged("2 runaways, "));
}

// The judging frame is the first established one that sees the tracker: a frame before it that is not established
// neither judges nor hides it; with no such frame at all it is not judged.
TEST(Adjuster, RunawaysAreJudgedOnTheirFirstEstablishedFrame) {
  for (const bool vr360 : {false, true}) {
    SyntheticModel s;
    CrankObject& camera = Plain(s);
    camera.lens->vr360 = vr360;
    s.Observe();
    CrankTracker& mirrored = *camera.trackers[0];
    const int first = std::max(mirrored.firstFrame, 0);
    ASSERT_TRUE(mirrored.SeenAt(first) && mirrored.SeenAt(first + 1));
    mirrored.pos = camera.pos[first + 1] * 2 - mirrored.pos;  // behind on the second frame that sees it
    camera.camValid[first] = 0;
    const auto scan = [&] { return vr360 ? ScanVRRunaways(s.model) : ScanRunaways(s.model); };
    CrankTracker unseen = mirrored;
    EXPECT_EQ(scan(), 1) << vr360;
    EXPECT_TRUE(mirrored.dropped && !mirrored.solved);
    mirrored = unseen;
    for (int f = 0; f < camera.nframe; ++f) camera.camValid[f] = camera.camValid[f] && !mirrored.SeenAt(f);
    EXPECT_EQ(scan(), 0) << vr360;
  }
}

// A camera that pans while it barely moves, and a tracker close in front of it whose observations on two frames are
// 480 pixels off: the adjustment fits them by carrying the point and the cameras onto each other until the point lies
// behind a camera that sees it, fitting every observation within a thousandth of a pixel. Seen only as directions
// from there, it becomes a far tracker along them, and the two frames' error shows.
TEST(Adjuster, APointCarriedThroughACameraThatSeesItIsMadeFarAlongItsSightings) {
  SyntheticModel s;
  CrankObject& camera = Plain(s);
  for (int f = 0; f < kFrames; ++f) {
    const double t = f / (kFrames - 1.0) - 0.5;
    camera.pos[f] = {0.01 * t, -20 + 0.003 * t, 2};
  }
  CrankTracker& stray = *camera.trackers[5];
  const Vector inCamera{0.2, 0, -2};
  stray.pos = camera.pos[6] + camera.rot[6].TransposedTimes(inCamera);
  s.Observe(0.3);
  stray.obs[4].x += 0.5f;
  stray.obs[9].y -= 0.5f;
  ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
  ASSERT_TRUE(stray.far && stray.solved) << stray.error * SyntheticModel::kWidth / 2 << " px";
  EXPECT_GT(stray.error * SyntheticModel::kWidth / 2, 50);
  EXPECT_LT(std::acos(Dot(Normalized(camera.rot[6] * stray.pos), Normalized(inCamera))), 0.03);
}

// Behind only a later camera: made far along the directions it is seen in where the object makes trackers far, else
// taken out as one behind its first camera is.
TEST(Adjuster, ARunawayBehindALaterCameraIsMadeFarWhereTrackersMayBe) {
  using FarMode = CrankObject::FarMode;
  for (const auto& [mode, locked, far] : {std::tuple{FarMode::Convert, false, true},
                                          {FarMode::Never, false, false},
                                          {FarMode::Disable, false, false},
                                          {FarMode::Convert, true, false}}) {
    SyntheticModel s;
    CrankObject& camera = Plain(s);
    camera.noFarConvert = mode;
    s.Observe();
    const int last = kFrames - 1;
    CrankTracker& runaway = *camera.trackers[0];
    runaway.pos = camera.pos[last] + camera.rot[last].TransposedTimes({0, 0, 0.5});
    if (locked) runaway.axisLock = CrankTracker::kAllAxes;
    ASSERT_LT((camera.rot[0] * (runaway.pos - camera.pos[0])).z, 0);
    EXPECT_EQ(ScanRunaways(s.model), 1);
    EXPECT_EQ(runaway.far && runaway.solved, far);
    EXPECT_EQ(runaway.dropped && !runaway.solved, !far);
    if (far) {
      EXPECT_NEAR(Length(runaway.pos), camera.worldSize, 1e-9);
      EXPECT_EQ(runaway.obs[0].weight, 0.25f);
    }
  }
}

TEST(Adjuster, EachRunawayScanTakesItsOwnLenses) {
  // A tracker mirrored through the camera's first position lies opposite to where it was seen, which is behind
  // either kind of lens; only the scan of that kind drops it.
  for (const bool vr360 : {false, true}) {
    SyntheticModel s;
    CrankObject& camera = Plain(s);
    camera.lens->vr360 = vr360;
    s.Observe();
    CrankTracker& mirrored = *camera.trackers[0];
    mirrored.pos = camera.pos[0] * 2 - mirrored.pos;
    EXPECT_EQ(ScanVRRunaways(s.model), vr360 ? 1 : 0) << vr360;
    EXPECT_EQ(ScanRunaways(s.model), vr360 ? 0 : 1) << vr360;
    EXPECT_TRUE(mirrored.dropped && !mirrored.solved);
  }
}

TEST(Adjuster, FailuresStopTheSolveAndLeaveTheModelFinite) {
  const std::pair<const char*, std::function<void(CrankObject&)>> cases[] = {
      {"Infinity/NaN encountered(Y), stopping", [](CrankObject& c) { c.trackers[3]->obs[2].x = NAN; }},
      {"Infinity/NaN encountered", [](CrankObject& c) { c.trackers[3]->pos.y = NAN; }},
      {"Infinity/NaN encountered", [](CrankObject& c) { c.pos[4].x = NAN; }},
      {"Some active frames no longer have any trackers",
       [](CrankObject& c) {
         for (const auto& t : c.trackers) t->obs[5].weight = 0;
       }},
      {"exceeds 15.0 hpix error limit", [](CrankObject& c) { c.trackers[3]->obs[2].x += 0.8f; }},
      {"Reached the maximum iteration count",
       [](CrankObject& c) { c.model->options.stopOnIters = true, c.model->options.maxItersPerPass = 3; }},
      {"Optimization complete, 2 iterations (1↓)", [](CrankObject& c) { c.model->options.timeLimit = 1e-9; }},
      {"Optimization complete, 1 iterations (0↓)",
       [](CrankObject& c) { *c.model->stop = CrankModel::kStopRequested; }}};
  for (const auto& [message, spoil] : cases) {
    SyntheticModel s;
    CrankObject& camera = Plain(s);
    s.Observe();
    Disturb(s, 0.005);
    spoil(camera);
    // What starts out not finite can only be refused.
    const bool finite = std::ranges::all_of(camera.pos, [](const Vector& p) { return IsFinite(p); });
    EXPECT_FALSE(RunBundleAdjustment(s.model));
    EXPECT_TRUE(s.model.Stopped() && s.Logged(message)) << message << "\n" << s.log;
    for (const Vector& p : camera.pos) EXPECT_TRUE(IsFinite(p) || !finite);
  }
}

// Asks the adjustment to stop as soon as it reports its second iteration, as the solver's dialog would.
class StoppingModel : public SyntheticModel {
 public:
  void LogLine(std::string_view line) override {
    SyntheticModel::LogLine(line);
    if (line.starts_with("\r2 Iterations")) *model.stop = CrankModel::kStopRequested;
  }
};

TEST(Adjuster, AStopDuringTheIterationsEndsTheNextOneWithTheLastAcceptedState) {
  StoppingModel s;
  CrankObject& camera = LongShot(s, 0.3);
  Disturb(s, 0.02);
  UpdateActivity(s.model);
  const double before = ComputeSolveError(s.model, true);
  EXPECT_FALSE(RunBundleAdjustment(s.model));
  EXPECT_EQ(s.model.lastIterations, 3);
  EXPECT_TRUE(s.Logged("Optimization complete, 3 iterations")) << s.log;
  EXPECT_LE(ComputeSolveError(s.model, true), before);
  for (const Vector& p : camera.pos) EXPECT_TRUE(IsFinite(p));
  for (const auto& t : camera.trackers) EXPECT_TRUE(IsFinite(t->pos));
}

TEST(Gauge, CountsTheFreedomsThatConstraintsLeave) {
  const std::pair<std::array<int, 3>, int> cases[] = {
      {{0, 0, 0}, 7}, {{7, 0, 0}, 3}, {{7, 7, 0}, 2}, {{7, 7, 4}, 0}, {{4, 4, 4}, 7}};
  for (const auto& [locks, open] : cases) {
    SyntheticModel s;
    CrankObject& camera = Plain(s);
    s.model.options.constrain = true;
    for (int i = 0; i < 3; ++i) camera.trackers[i]->axisLock = locks[i];
    EXPECT_EQ(s.model.CheckDetermination(camera, kEveryFrame), open);
    camera.trackers[0]->solved = camera.trackers[1]->solved = false;
    EXPECT_EQ(s.model.CheckDetermination(camera, kSolvedFrames), 7);
  }
}

// Per-frame orientation locks hold a camera's turns when it stands alone; of a stereo pair checked together, only
// the second eye's count, so the first eye's alone leave them open.
TEST(Gauge, OfAPairOnlyTheSecondEyesOrientationLocksCount) {
  constexpr int kTurnLocks = 8 | 16 | 32;
  SyntheticModel alone;
  CrankObject& camera = Plain(alone);
  Peg(camera, 1);
  EXPECT_TRUE(alone.model.CheckDetermination(camera, kEveryFrame) & kFreeOrientation);
  camera.pathIsLocked.assign(kFrames, kTurnLocks);
  EXPECT_FALSE(alone.model.CheckDetermination(camera, kEveryFrame) & kFreeOrientation);

  SyntheticModel pair;
  CrankObject& left = StereoPair(pair, 0);
  CrankObject& right = *pair.model.obj[1];
  Peg(left, 1);
  left.pathIsLocked.assign(kFrames, kTurnLocks);
  EXPECT_TRUE(pair.model.CheckDetermination(left, kEveryFrame) & kFreeOrientation);
  right.pathIsLocked.assign(kFrames, kTurnLocks);
  EXPECT_FALSE(pair.model.CheckDetermination(left, kEveryFrame) & kFreeOrientation);
}

// A camera held at a distance from the origin on its frames has its scale fixed by that lock, so the gauge adds no
// temporary distance of its own against it.
TEST(Gauge, ADistanceLockFixesTheScale) {
  SyntheticModel s;
  CrankObject& camera = Plain(s);
  s.model.options.constrain = true;
  EXPECT_TRUE(s.model.CheckDetermination(camera, kEveryFrame) & kFreeScale);
  camera.distValue.assign(kFrames, 0);
  camera.distValue[3] = 12;
  EXPECT_FALSE(s.model.CheckDetermination(camera, kEveryFrame) & kFreeScale);
  s.model.options.constrain = false;
  EXPECT_TRUE(s.model.CheckDetermination(camera, kEveryFrame) & kFreeScale) << "a lock not in force fixes nothing";
}

TEST(Gauge, FollowsItsTrackersAndSaysWhyItCannotBeBuilt) {
  SyntheticModel s;
  CrankObject& camera = Plain(s);
  RefreshTemporaryConstraints(camera);
  EXPECT_EQ(camera.gauge.pinFlags, kAllFreedoms);
  DropTempConstraintsFor(camera, camera.gauge.holdB);
  EXPECT_EQ(camera.gauge.pinFlags, 0);
  EXPECT_EQ(camera.gauge.holdA, -1);
  RefreshTemporaryConstraints(camera);
  EXPECT_EQ(camera.gauge.pinFlags, kAllFreedoms);
  DropTempConstraintsFor(camera, camera.gauge.holdB);
  for (const auto& t : camera.trackers) t->far = true;
  RefreshTemporaryConstraints(camera);
  EXPECT_TRUE(s.Logged("all trackers are Far") && s.Logged("Couldn't create needed temporary constraints"));
}

TEST(Gauge, IsRebuiltWhenTheNeedsChangeOrWhenForced) {
  SyntheticModel s;
  CrankObject& camera = Plain(s);
  RefreshTemporaryConstraints(camera);
  ASSERT_EQ(camera.gauge.pinFlags, kAllFreedoms);
  // Moving the held tracker changes no need: an ordinary refresh keeps the held position, a forced one takes the
  // tracker where it is now.
  const Vector held = camera.gauge.holdAPos;
  for (const auto& t : camera.trackers) t->pos += Vector{0.5, 0, 0};
  RefreshTemporaryConstraints(camera);
  EXPECT_EQ(camera.gauge.holdAPos, held);
  RefreshTemporaryConstraints(camera, true);
  EXPECT_EQ(camera.gauge.pinFlags, kAllFreedoms);
  ASSERT_GE(camera.gauge.holdA, 0);
  EXPECT_EQ(camera.gauge.holdAPos, camera.trackers[camera.gauge.holdA]->pos);
  EXPECT_NE(camera.gauge.holdAPos, held);
  // Pegged trackers close every freedom: the set is cleared.
  Peg(camera);
  RefreshTemporaryConstraints(camera);
  EXPECT_EQ(camera.gauge.pinFlags, 0);
  EXPECT_EQ(camera.gauge.holdA, -1);
  EXPECT_EQ(camera.gauge.distPair[0], -1);
}

TEST(Gauge, IsLeftAloneInTheModesOutsideEverySolve) {
  for (const auto mode : {CrankObject::Mode::Disabled, CrankObject::Mode::Individual, CrankObject::Mode::GeoH}) {
    SyntheticModel s;
    CrankObject& camera = Plain(s);
    RefreshTemporaryConstraints(camera);
    ASSERT_EQ(camera.gauge.pinFlags, kAllFreedoms);
    const int held = camera.gauge.holdA;
    camera.mode = mode;
    camera.trackers[0]->axisLock = 7;  // the needs change, but the set stays
    for (const auto& t : camera.trackers) t->far = true;
    RefreshTemporaryConstraints(camera);
    EXPECT_EQ(camera.gauge.pinFlags, kAllFreedoms);
    EXPECT_EQ(camera.gauge.holdA, held);
    EXPECT_FALSE(s.Logged("Couldn't create needed temporary constraints"));
  }
}

}  // namespace

namespace {

// The eyes of a pair are matched frame by frame. A right eye with frames past its left's last (its shot skips or
// decimates fewer frames) has them laid out as its own, and solved from their own observations.
TEST(BundleLayout, ARightEyePastItsLeftsLastFrameIsSolvedThere) {
  SyntheticModel s;
  CrankObject& left = Plain(s);
  CrankObject& right = s.AddCamera(kFrames + 2);
  right.lens->fovMode = FovMode::Fixed;
  s.AddTrackers(right, kTrackers);
  Transform offset = AnglesToTransformXYZ({0.02, 0.05, -0.03});
  offset.t = {1, 0.1, -0.2};
  for (int f = 0; f < kFrames; ++f) right.SetPose(f, left.GetPose(f) * offset);
  Pair(left, right);
  left.lens->rig.identiWeight = 1;
  s.Observe();
  Disturb(s, 0.01);
  ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
  ASSERT_TRUE(left.stereoActive);
  EXPECT_GE(right.oBlk[kFrames + 1], 0);
  for (const auto& object : s.model.obj) EXPECT_LT(object->error, 1e-3) << s.log;
}

// Two fixed lenses of a stereo pair are matched by one row on their two solved fields of view; when one of them is
// not solved the row has nothing to move, though its mismatch still counts in the error.
TEST(BundleLayout, ALensTakesItsColumnsFieldOfViewSpecialKeysShutterThenDistortion) {
  SyntheticModel s;
  CrankLens& lens = *Plain(s).lens;
  lens.calcRollingShutter = true;
  lens.calculate[kClassicQuadratic] = lens.calculate[kClassicCenterU] = lens.calculate[kClassicCenterV] = true;
  lens.anaDistChannel = std::make_unique<SolveChannel>(Channel(lens, ChannelMode::AtKeys, 0.5));
  lens.ConnectChannels();
  s.Observe();
  BundleSystem system(s.model);
  ASSERT_TRUE(system.BuildBundleLayout());
  std::vector<int> keyColumns;
  for (const ChannelKey& key : lens.anaDistChannel->keys) keyColumns.push_back(key.column);
  EXPECT_EQ(lens.fovCol, 0);
  EXPECT_EQ(keyColumns, (std::vector{1, 2, 3}));
  EXPECT_EQ(lens.shutterCol, 4);
  EXPECT_EQ(lens.d2Col, 5);
  EXPECT_EQ(lens.uvctrCol, 6);  // u, then v
  EXPECT_EQ(lens.lCount, 8);
  EXPECT_EQ(lens.lFirst, system.colL);
}

// Taking each block out through its pseudo-inverse, a slice of blocks at a time on copies of matD, and taking it out
// tile by tile are two routes to one reduced system and one step; each gives the same bits on any number of workers.
// The camera's x position is locked on every frame, so each of its blocks is rank deficient.
TEST(Reduction, EveryRouteGivesOneReducedSystemAndOneStep) {
  struct Reduced {
    Matrix d;
    std::vector<double> s, x;
    int blockSize = 0;
  };
  const auto reduce = [](int movers, int tileWidth, int threads) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(kFrames);
    camera.lens->fovMode = FovMode::Fixed;
    camera.lens->calculate[kClassicQuadratic] = true;
    s.AddTrackers(camera, kTrackers);
    for (int k = 0; k < movers; ++k) s.AddTrackers(s.AddMover(camera), 6);
    LockPath(camera, 0, 1);
    s.Observe();
    s.Disturb(0.01);
    // One tiled row that every layout meets.
    s.model.options.tuning = BlockTuning(tileWidth, "(6) 1/1");
    std::optional<ParallelServer> server;
    if (threads > 0) server.emplace(threads);
    BundleSystem system(s.model);
    Reduced out;
    if (!system.BuildBundleLayout()) return out;
    system.Clear();
    system.ComputePartials();
    system.Damp(0.01);
    system.Reduce();
    out = {system.matD.ToDense(), system.matS, {}, system.blockSize};
    for (size_t i = 0; i < system.matY.size(); ++i) system.matY[i] = std::sin(i + 1.0);
    system.BackSubstitute();
    for (const FrameBlock& block : system.blocks)
      out.x.insert(out.x.end(), block.blkX.data, block.blkX.data + block.blkBnvar);
    for (int f = 0; f < kFrames; ++f) {
      const FrameBlock& block = system.blocks[camera.oBlk[f]];
      EXPECT_NEAR(block.blkX.data[camera.oCol[f] + 3], 0, 1e-12) << "a locked direction took a step";
    }
    return out;
  };
  const auto largest = [](const auto& values) {
    return std::ranges::max(values, {}, [](double v) { return std::abs(v); });
  };
  // Three moving objects make three slices of blocks; one makes one.
  for (const int movers : {3, 1}) {
    const Reduced tiled = reduce(movers, 20, 0), alone = reduce(movers, 0, 0), tiledShared = reduce(movers, 20, 4);
    ASSERT_EQ(tiled.blockSize, 20);
    EXPECT_EQ(tiledShared.x, tiled.x);
    EXPECT_EQ(tiledShared.s, tiled.s);
    for (const int threads : {0, 4}) {
      const Reduced whole = reduce(movers, 0, threads);
      ASSERT_EQ(whole.blockSize, 0);
      EXPECT_EQ(whole.x, alone.x);
      const double dScale = std::abs(largest(std::span(tiled.d.Data(), tiled.d.Count())));
      for (int i = 0; i < tiled.d.M(); ++i) {
        for (int j = 0; j <= i; ++j) ASSERT_NEAR(whole.d(i, j), tiled.d(i, j), 1e-9 * dScale) << i << "," << j;
      }
      for (size_t i = 0; i < tiled.s.size(); ++i)
        EXPECT_NEAR(whole.s[i], tiled.s[i], 1e-9 * std::abs(largest(tiled.s)));
      for (size_t i = 0; i < tiled.x.size(); ++i)
        EXPECT_NEAR(whole.x[i], tiled.x[i], 1e-9 * std::abs(largest(tiled.x)));
    }
  }
}

// A pair of tracker tiles, the diagonal ones included, is in use after the reduction exactly when some frame's band
// reaches both of its tiles; the factorisation skips the others. With the last frames not taken part, the trackers
// seen only there have diagonal tiles that no band reaches, and the step is still solved.
TEST(Reduction, TilePairsThatNoBandReachesStayEmpty) {
  for (const bool lateFramesOut : {false, true}) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(120);
    camera.lens->fovMode = FovMode::Fixed;
    s.AddTrackers(camera, 150, 40);
    s.Observe();
    if (lateFramesOut)
      for (int f = 80; f < 120; ++f) camera.SetValid(f, false);
    s.model.options.tuning = BlockTuning(12, "(6) 1/1");
    BundleSystem system(s.model);
    ASSERT_TRUE(system.BuildBundleLayout());
    ASSERT_EQ(system.blockSize, 12);
    system.Clear();
    system.ComputePartials();
    system.Damp(0.01);
    system.Reduce();
    const TiledMatrix& d = system.matD;
    const int regular = d.nTile() - (system.tLcol > 0 ? 1 : 0);
    int empty = 0, emptyDiagonal = 0;
    for (int row = 0; row < regular; ++row) {
      for (int column = 0; column <= row; ++column) {
        const bool reached = std::ranges::any_of(system.blocks, [&](const FrameBlock& block) {
          const auto meets = [&](int tile) {
            return block.colBfirst < d.TileFirst(tile + 1) && d.TileFirst(tile) < block.colBtail;
          };
          return meets(row) && meets(column);
        });
        EXPECT_EQ(d.IsMarked(row, column), reached) << lateFramesOut << ": " << row << "," << column;
        empty += !reached;
        emptyDiagonal += !reached && row == column;
      }
    }
    EXPECT_GT(empty, 0);
    EXPECT_EQ(emptyDiagonal > 0, lateFramesOut);
    // The empty diagonal tiles still hold their trackers' sums and damping, and are solved with the rest.
    const Matrix dense = d.ToDense();
    std::vector<double> x = system.matS;
    ASSERT_EQ(FastCholeskySolve(system.matD, x, [] { return false; }), CholeskyResult::Solved) << lateFramesOut;
    for (int i = 0; i < dense.M(); ++i) {
      double product = 0;
      for (int j = 0; j < dense.N(); ++j) product += dense(i, j) * x[j];
      ASSERT_NEAR(product, system.matS[i], 1e-8 * (1 + std::abs(system.matS[i]))) << lateFramesOut << ": " << i;
    }
  }
}

// A frame's block is taken out over the trackers that its frame sees: the columns of its band that it does not see
// add nothing, and leaving them out gives the reduced system and the step of the whole bands to the bit, tiled or
// whole, on any number of workers. Long-lived trackers among short-lived ones widen the bands past what each frame
// sees; two of them are gone from the middle frames, so that some bands hold a gap. The tiled reduction takes its
// tile pairs a strip at a time, a column of tiles over many rows of them; each element still takes the blocks'
// products in block order, so strips of any height give the system and the tile marks of one pair at a time.
TEST(Reduction, TheTrackersAFrameSeesGiveTheSystemOfItsWholeBandToTheBit) {
  struct Reduced {
    std::vector<double> d, s, x;
    int blockSize = 0, narrowed = 0;
    std::vector<bool> marks;
  };
  const auto reduce = [](int tileWidth, int threads, bool wholeBands, int stripRows = 0) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(120);
    camera.lens->fovMode = FovMode::Fixed;
    camera.lens->calculate[kClassicQuadratic] = true;
    s.AddTrackers(camera, 30, 100);
    s.AddTrackers(camera, 120, 12);
    for (int k = 0; k < 2; ++k)
      for (int f = 50; f < 70; ++f) camera.trackers[k]->obs[f].weight = 0;
    for (const auto& t : camera.trackers) t->CountObservations();
    s.Observe(0.3);
    s.Disturb(0.01);
    s.model.options.tuning = BlockTuning(tileWidth, "(6) 1/1");
    std::optional<ParallelServer> server;
    if (threads > 0) server.emplace(threads);
    UseWholeBands(wholeBands);
    UseTileGroupRows(stripRows);
    BundleSystem system(s.model);
    Reduced out;
    if (system.BuildBundleLayout()) {
      system.Clear();
      system.ComputePartials();
      system.Damp(0.01);
      system.Reduce();
      const Matrix d = system.matD.ToDense();
      out = {{d.Data(), d.Data() + d.Count()}, system.matS, {}, system.blockSize};
      for (int row = 0; row < system.matD.nTile(); ++row)
        for (int column = 0; column <= row; ++column) out.marks.push_back(system.matD.IsMarked(row, column));
      for (size_t i = 0; i < system.matY.size(); ++i) system.matY[i] = std::sin(i + 1.0);
      system.BackSubstitute();
      for (const FrameBlock& block : system.blocks) {
        out.x.insert(out.x.end(), block.blkX.data, block.blkX.data + block.blkBnvar);
        out.narrowed += std::ssize(block.live) < block.BandWidth();
      }
    }
    UseWholeBands(false);
    UseTileGroupRows(0);
    return out;
  };
  const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  for (const bool wholeBands : {false, true}) {
    const Reduced pairs = reduce(12, 0, wholeBands, 1);
    ASSERT_GT(pairs.marks.size(), 500u);
    EXPECT_GT(std::ranges::count(pairs.marks, false), 0);
    for (const int stripRows : {3, 0}) {
      for (const int threads : {0, 4}) {
        const Reduced strips = reduce(12, threads, wholeBands, stripRows);
        EXPECT_TRUE(same(strips.d, pairs.d)) << stripRows << ", " << threads << ", " << wholeBands;
        EXPECT_TRUE(same(strips.s, pairs.s)) << stripRows << ", " << threads << ", " << wholeBands;
        EXPECT_TRUE(same(strips.x, pairs.x)) << stripRows << ", " << threads << ", " << wholeBands;
        EXPECT_EQ(strips.marks, pairs.marks) << stripRows << ", " << threads << ", " << wholeBands;
      }
    }
  }
  for (const int tileWidth : {12, 0}) {
    for (const int threads : {0, 4}) {
      // The plain kernels too, on one route.
      UsePlainKernels(tileWidth == 0 && threads == 0);
      const Reduced whole = reduce(tileWidth, threads, true), seen = reduce(tileWidth, threads, false);
      UsePlainKernels(false);
      ASSERT_EQ(seen.blockSize, tileWidth);
      EXPECT_EQ(whole.narrowed, 0);
      EXPECT_GT(seen.narrowed, 60) << tileWidth << ", " << threads;
      ASSERT_FALSE(seen.d.empty());
      EXPECT_TRUE(same(seen.d, whole.d)) << tileWidth << ", " << threads;
      EXPECT_TRUE(same(seen.s, whole.s)) << tileWidth << ", " << threads;
      EXPECT_TRUE(same(seen.x, whole.x)) << tileWidth << ", " << threads;
    }
  }
}

TEST(StereoFieldOfView, TwoFixedLensesAreMatchedOnlyWhenBothAreSolved) {
  for (const bool bothSolved : {true, false}) {
    SyntheticModel s;
    CrankObject& left = StereoPair(s, 0);
    StereoRig& rig = left.lens->rig;
    rig.mode.fill(RigMode::AsIs);
    rig.distanceHolds.clear();
    rig.vergenceHolds.clear();
    CrankLens& right = *left.Partner()->lens;
    if (!bothSolved) right.fovMode = FovMode::Known;
    right.focal = left.lens->focal * 1.1;
    UpdateActivity(s.model);
    BundleSystem system(s.model);
    ASSERT_TRUE(system.BuildBundleLayout());
    std::vector<int> termCounts;
    std::vector<double> residuals;
    ConstraintRows rows([&](const ConstraintRows::Row& row) {
      termCounts.push_back(static_cast<int>(row.terms.size()));
      residuals.push_back(row.residual * row.weight);
    });
    AddStereoConstraints(s.model, rows);
    const double mismatch = right.FocalAt(0) - left.lens->FocalAt(0);
    ASSERT_EQ(termCounts.size(), 1u) << bothSolved;
    EXPECT_EQ(termCounts[0], bothSolved ? 2 : 0);
    EXPECT_NEAR(residuals[0], mismatch, 1e-12);
    EXPECT_NEAR(rows.sumSquares, mismatch * mismatch, 1e-12);
  }
}

namespace {

/// The normal equations as they stand: the reduced system's matrix and gradient, every block and its coupling.
std::vector<double> NormalEquationsOf(const BundleSystem& system) {
  std::vector<double> all = system.matS;
  for (int r = 0; r < system.tBcol; ++r)
    for (int c = 0; c <= r; ++c) all.push_back(system.matD[r][c]);
  for (const FrameBlock& block : system.blocks) {
    for (int r = 0; r < block.blkBnvar; ++r) {
      for (int c = 0; c < block.blkBnvar; ++c) all.push_back(block.blkA[r][c]);
      for (int c = 0; c < block.coupling.cols; ++c) all.push_back(block.coupling[r][c]);
    }
  }
  return all;
}

/// The normal equations of the observations and the stereo rows. With `oneByOne` each stereo row is added to the
/// system as it is made, in the pass's own order.
std::vector<double> StereoNormalEquations(SyntheticModel& s, bool oneByOne) {
  BundleSystem system(s.model);
  EXPECT_TRUE(system.BuildBundleLayout());
  system.Clear();
  system.ComputePartials();
  if (oneByOne) {
    ConstraintRows rows([&](const ConstraintRows::Row& row) { system.AddRow(row.terms, row.residual, row.weight); });
    AddStereoConstraints(s.model, rows);
  } else {
    ConstraintRows rows(&system);
    AddStereoConstraints(s.model, rows);
  }
  return NormalEquationsOf(system);
}

}  // namespace

// The observations are summed a slice of frame blocks at a time, on the workers or on this thread, and the slices
// folded in their order: the threaded pass and the serial one build the same equations to the last bit.
TEST(PartialsPass, TheThreadedAndTheSerialPassBuildTheSameEquations) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(60);
  camera.lens->fovMode = FovMode::Fixed;
  camera.lens->calculate[kClassicQuadratic] = true;
  s.AddTrackers(camera, 40);
  for (int k = 0; k < 2; ++k) s.AddTrackers(s.AddMover(camera), 6);
  s.Observe();
  s.Disturb(0.01);
  const auto build = [&](bool serial) {
    BundleSystem system(s.model);
    EXPECT_TRUE(system.BuildBundleLayout());
    system.Clear();
    serial ? system.ComputePartialsSerial() : system.ComputePartials();
    return NormalEquationsOf(system);
  };
  const std::vector<double> serial = build(true);
  EXPECT_EQ(build(false), serial) << "without workers";
  const ParallelServer server(4);
  EXPECT_EQ(build(false), serial) << "on four workers";
  EXPECT_EQ(build(true), serial);
}

// The per-frame rows are built a block of frames at a time on the workers, and what they add to the reduced system
// is added afterwards in block order: the equations are those of adding each row as it is made, and those built
// without workers to the last bit.
TEST(StereoPass, BuildsTheSameEquationsOnAnyNumberOfWorkers) {
  for (const Scenario& scenario : Scenarios()) {
    if (!scenario.name.starts_with("stereo")) continue;
    SCOPED_TRACE(scenario.name);
    SyntheticModel s;
    scenario.build(s);
    UpdateActivity(s.model);
    const std::vector<double> serial = StereoNormalEquations(s, true), alone = StereoNormalEquations(s, false);
    ASSERT_EQ(alone.size(), serial.size());
    for (size_t i = 0; i < serial.size(); ++i) ASSERT_NEAR(alone[i], serial[i], 1e-12 * (1 + std::abs(serial[i]))) << i;
    const ParallelServer server(4);
    EXPECT_EQ(StereoNormalEquations(s, false), alone);
  }
}

// An angle of the rig held at a value is held at the turn of that value nearest the rig's angle: a lock-to roll one
// whole turn away gives the same rows, where the plain difference would pull the rig round by 2 pi.
TEST(StereoPass, AnAngleIsHeldAtItsNearestTurn) {
  SyntheticModel s;
  CrankObject& left = StereoPair(s, 0);
  StereoRig& rig = left.lens->rig;
  ASSERT_EQ(rig.mode[StereoRig::kRoll], RigMode::Known);
  UpdateActivity(s.model);
  BundleSystem system(s.model);
  ASSERT_TRUE(system.BuildBundleLayout());
  const auto residuals = [&](double shift) {
    for (double& roll : rig.value[StereoRig::kRoll]) roll += shift;
    std::vector<double> all;
    ConstraintRows rows([&](const ConstraintRows::Row& row) { all.push_back(row.residual * row.weight); });
    AddStereoConstraints(s.model, rows);
    for (double& roll : rig.value[StereoRig::kRoll]) roll -= shift;
    return all;
  };
  const std::vector<double> held = residuals(0), turned = residuals(2 * std::numbers::pi), moved = residuals(0.1);
  ASSERT_EQ(turned.size(), held.size());
  for (size_t i = 0; i < held.size(); ++i) EXPECT_NEAR(turned[i], held[i], 1e-9) << i;
  EXPECT_NE(moved, held);
}

// A rig whose left camera is a tripod holds its angles and its holds by the cameras' turns alone: no row reaches the
// right camera's position, though that camera's position is solved.
TEST(StereoPass, ATripodRigHoldsItsCamerasByTheirTurns) {
  for (const bool tripod : {false, true}) {
    SyntheticModel s;
    CrankObject& left = StereoPair(s, 0);
    const CrankObject& right = *left.Partner();
    left.tripod = tripod;
    UpdateActivity(s.model);
    BundleSystem system(s.model);
    ASSERT_TRUE(system.BuildBundleLayout());
    const auto isPosition = [&](const BundleUnknown& u) {
      for (int f = 0; f < kFrames; ++f) {
        for (int k = 3; k < 6; ++k) {
          const BundleUnknown position = PoseUnknown(right, f, k);
          if (position.Exists() && position.block == u.block && position.column == u.column) return true;
        }
      }
      return false;
    };
    int turning = 0, moving = 0;
    ConstraintRows rows([&](const ConstraintRows::Row& row) {
      if (std::ranges::any_of(row.terms, [&](const BundleTerm& t) { return t.slope != 0 && isPosition(t.unknown); })) {
        ++moving;
      } else if (!row.terms.empty()) {
        ++turning;
      }
    });
    AddStereoConstraints(s.model, rows);
    EXPECT_GT(turning, 0) << tripod;
    EXPECT_EQ(moving > 0, !tripod);
  }
}

// Two moving objects placed in the world are matched by their own world places: at the same place they add no
// residual and no error, though their cameras stand apart.
TEST(StereoPass, ObjectsInTheWorldAreMatchedWhereTheyStand) {
  SyntheticModel s;
  CrankObject& left = StereoPair(s, 2);
  CrankObject &leftMover = Mover(s, left), &rightMover = Mover(s, *left.Partner());
  Pair(leftMover, rightMover);
  for (CrankObject* mover : {&leftMover, &rightMover}) mover->kind = CrankObject::Kind::InWorld;
  for (int f = 0; f < kFrames; ++f) {
    leftMover.pos[f] = rightMover.pos[f] = {1, -2, 0.5 + 0.1 * f};
    rightMover.rot[f] = leftMover.rot[f];
  }
  ASSERT_GT(Length(left.pos[0] - left.Partner()->pos[0]), 0.5);
  UpdateActivity(s.model);
  BundleSystem system(s.model);
  ASSERT_TRUE(system.BuildBundleLayout());
  double error = 0, weights = 0;
  StereoObjectError(s.model, leftMover, error, weights);
  EXPECT_GT(weights, 0);
  EXPECT_NEAR(error, 0, 1e-24);
}

// Measuring, each left eye's rows go to its pair or object error and the fields of view to their own: together they
// are what the rows themselves weigh.
TEST(StereoPass, ItsErrorsAddUpTheWeightedRows) {
  for (const Scenario& scenario : Scenarios()) {
    if (!scenario.name.starts_with("stereo")) continue;
    SCOPED_TRACE(scenario.name);
    SyntheticModel s;
    scenario.build(s);
    Disturb(s, 0.01);
    UpdateActivity(s.model);
    BundleSystem system(s.model);
    ASSERT_TRUE(system.BuildBundleLayout());
    double recorded = 0, recordedWeights = 0;
    ConstraintRows rows([&](const ConstraintRows::Row& row) {
      recorded += row.weight * row.weight * row.residual * row.residual;
      recordedWeights += row.weight * row.weight;
    });
    AddStereoConstraints(s.model, rows);
    double error = 0, weights = 0;
    StereoFOVError(s.model, error, weights);
    int eyes = 0;
    for (const auto& object : s.model.obj) {
      if (object->stereo != CrankObject::Eye::Left || !object->stereoActive) continue;
      ++eyes;
      (object->IsCamera() ? StereoPairError : StereoObjectError)(s.model, *object, error, weights);
    }
    EXPECT_EQ(eyes, scenario.name == "stereoMovers" ? 2 : 1);
    EXPECT_GT(error, 0);
    EXPECT_NEAR(error, recorded, 1e-12 * recorded);
    EXPECT_NEAR(weights, recordedWeights, 1e-12 * recordedWeights);
    double total = 0, totalWeights = 0;
    AddStereoErrors(s.model, total, totalWeights);
    EXPECT_EQ(total, error);
    EXPECT_EQ(totalWeights, weights);
  }
}

// Each object's own rows measured alone add up to those of all objects built at once, which reach the system, and the
// answer is their RMS; the gauge's rows count toward neither.
TEST(ObjectConstraints, MeasuredOneByOneTheyAddUpToAllOfThemBuilt) {
  for (const Scenario& scenario : Scenarios()) {
    if (scenario.name != "linksAndDistances" && scenario.name != "geometricConstraint") continue;
    SCOPED_TRACE(scenario.name);
    SyntheticModel s;
    scenario.build(s);
    Disturb(s, 0.01);
    UpdateActivity(s.model);
    s.model.system = std::make_unique<BundleSystem>(s.model);
    ASSERT_TRUE(s.model.system->BuildBundleLayout());
    s.model.system->Clear();
    double all = 0, allWeights = 0;
    const double rms = AddObjectConstraints(s.model, -1, &all, &allWeights);
    ASSERT_GT(allWeights, 0);
    EXPECT_DOUBLE_EQ(rms, std::sqrt(all / allWeights));
    EXPECT_TRUE(std::ranges::any_of(s.model.system->matS, [](double v) { return v != 0; }));
    double each = 0, eachWeights = 0;
    for (int object = 0; object < int(s.model.obj.size()); ++object)
      AddObjectConstraints(s.model, object, &each, &eachWeights);
    EXPECT_NEAR(each, all, 1e-12 * all);
    EXPECT_EQ(eachWeights, allWeights);
  }
}

// A rig held at one offset: every shared frame gives the same six values, so the averages, the holds and the base
// distance are those values, again on a second pass; without a shared frame the pair is not active.
TEST(StereoAverages, AreTheMeansOverTheFramesBothEyesShare) {
  SyntheticModel s;
  CrankObject& left = StereoPair(s, 0);
  CrankObject& right = *left.Partner();
  UpdateActivity(s.model);
  const StereoRig::Values truth = CalcSolverStereoValues(left, right, 0);
  StereoRig& rig = left.lens->rig;
  for (int pass = 0; pass < 2; ++pass) {
    UpdateStereoAverages(left);
    ASSERT_TRUE(left.stereoActive);
    for (int k = 0; k < StereoRig::kAxes; ++k) EXPECT_NEAR(rig.averages[k], truth[k], 1e-12) << k;
    EXPECT_NEAR(rig.iodScale, truth[StereoRig::kDistance], 1e-12);
    ASSERT_EQ(rig.distanceHolds.size(), 1u);
    EXPECT_EQ(rig.distanceHolds[0].count, 5);
    EXPECT_NEAR(rig.distanceHolds[0].value, truth[StereoRig::kDistance], 1e-12);
    EXPECT_NEAR(rig.vergenceHolds[0].value, truth[StereoRig::kVergence], 1e-12);
  }
  // With no axis fixed and no hold there is nothing to average: the pair only becomes active.
  rig.mode.fill(StereoRig::Mode::Known);
  rig.distanceHolds.clear();
  rig.vergenceHolds.clear();
  rig.averages = {};
  rig.iodScale = 7;
  UpdateStereoAverages(left);
  EXPECT_TRUE(left.stereoActive);
  EXPECT_EQ(rig.averages, StereoRig::Values{});
  EXPECT_EQ(rig.iodScale, 7);
  for (int f = 0; f < right.nframe; ++f) right.SetValid(f, false);
  UpdateStereoAverages(left);
  EXPECT_FALSE(left.stereoActive);
}

}  // namespace

namespace {

/// A plain scene, observed exactly, and its bundle system laid out.
class PlainLayout : public testing::Test {
 protected:
  void SetUp() override {
    Plain(s);
    s.Observe();
    ASSERT_TRUE(system.BuildBundleLayout());
  }
  SyntheticModel s;
  BundleSystem system{s.model};
};

// A row on two trackers lands on both diagonals, below the diagonal between them and on both right-hand sides;
// columns it cannot have stop at their checks.
TEST_F(PlainLayout, AConstraintRowAddsItsNormalEquationsAndChecksItsColumns) {
  ASSERT_GE(system.colL, 6);
  const auto at = [&](int row, int column) { return system.matD[row][column]; };
  const double before[] = {at(0, 0), at(4, 4), at(4, 0), at(4, 1)};
  const double rhs[] = {system.matS[0], system.matS[4]};
  AddConstraintRow(system, 0, {2, 0, 0}, 3, {0, -1, 0}, 0.5);
  EXPECT_EQ(at(0, 0) - before[0], 4);
  EXPECT_EQ(at(4, 4) - before[1], 1);
  EXPECT_EQ(at(4, 0) - before[2], -2);  // the second tracker's y by the first's x
  EXPECT_EQ(at(4, 1) - before[3], 0);
  EXPECT_EQ(system.matS[0] - rhs[0], 1);
  EXPECT_EQ(system.matS[4] - rhs[1], -0.5);

  const damage::ChecksThrow checksThrow;
  const int order = system.matD.Order();
  const std::pair<const char*, std::function<void()>> misuses[] = {
      {"col1 >= 0", [&] { AddConstraintRow(system, -1, {}, -1, {}, 0); }},
      {"col1 + symm.M() <= matD.M()", [&] { AddConstraintRow(system, order - 2, {}, -1, {}, 0); }},
      {"col1 != col2", [&] { AddConstraintRow(system, 3, {}, 3, {}, 0); }},
  };
  for (const auto& [check, misuse] : misuses) EXPECT_EQ(damage::FailedCheckText(misuse), check);
}

// A constraint kind's row on groups of three columns lands where the tracker row of the same slopes does; three rows
// that share their groups land as three such rows, one after the other; and on a tiled system a group that would run
// from the trackers' columns into the lens's stops at its check.
TEST_F(PlainLayout, AConstraintKindsRowsLandAsRowsOfTheirGroups) {
  ASSERT_GE(system.colL, 9);
  const int cells[][2] = {{0, 0}, {4, 4}, {4, 0}, {4, 1}, {8, 1}, {8, 4}, {6, 3}};
  const auto snapshot = [&] {
    std::vector<double> values;
    for (const auto& [row, column] : cells) values.push_back(system.matD[row][column]);
    for (int c = 0; c < 9; ++c) values.push_back(system.matS[c]);
    return values;
  };
  const auto change = [&](const std::vector<double>& before) {
    std::vector<double> after = snapshot();
    for (size_t i = 0; i < after.size(); ++i) after[i] -= before[i];
    return after;
  };

  std::vector<double> before = snapshot();
  AddConstraintGradient(system, std::vector{0, 3}, std::vector<Vector>{{2, 0, 0}, {0, -1, 0}}, 0.5);
  const std::vector<double> gradient = change(before);
  EXPECT_EQ(gradient[0], 4);
  EXPECT_EQ(gradient[1], 1);
  EXPECT_EQ(gradient[2], -2);  // below the diagonal, at the larger column
  EXPECT_EQ(gradient[7 + 0], 1);
  EXPECT_EQ(gradient[7 + 4], -0.5);

  const std::vector<int> cols{0, 3, 6};
  const std::vector<Vector> jacs{{1, 2, 0}, {0, 1, 0}, {3, 0, 1}, {0, 0, 2}, {1, 1, 1},
                                 {2, 0, 0}, {0, 1, 0}, {1, 0, 1}, {0, 2, 0}};
  const double res[] = {0.25, -1, 2};
  before = snapshot();
  AddConstraintBlock(system, cols, jacs, res);
  const std::vector<double> block = change(before);
  before = snapshot();
  for (int i = 0; i < 3; ++i) {
    AddConstraintGradient(system, cols, std::vector{jacs[i], jacs[3 + i], jacs[6 + i]}, res[i]);
  }
  EXPECT_EQ(block, change(before));
  EXPECT_NE(block[6], 0);  // the third group's first column by the second's first

  const damage::ChecksThrow checksThrow;
  system.blockSize = std::max(system.blockSize, 48);
  const int straddling = system.colL - 2;
  ASSERT_LE(straddling + 3, system.matD.Order());
  EXPECT_EQ(damage::FailedCheckText([&] {
              AddConstraintGradient(system, std::vector{0, straddling}, std::vector<Vector>(2), 0);
            }),
            "r1 < colL && c1 < colL");
}

}  // namespace

namespace {

// The left eye's lens ties the fields of view when the pair can be compared on a frame: two fixed lenses always, a
// zooming one on its valid frames, two zooming ones on a frame valid for both; never without a weight.
TEST(StereoActivity, TheFieldOfViewTieNeedsAFrameBothEyesCanBeComparedOn) {
  SyntheticModel s;
  CrankObject& left = StereoPair(s, 0);
  CrankLens &one = *left.lens, &other = *left.Partner()->lens;
  const auto tie = [&] {
    UpdateActivity(s.model);
    EXPECT_FALSE(other.identiTie);  // only the left eye's lens carries it
    return one.identiTie;
  };
  EXPECT_TRUE(tie());
  one.fovMode = FovMode::Zoom;
  EXPECT_TRUE(tie());
  other.fovMode = FovMode::Zoom;
  EXPECT_TRUE(tie());
  // Frames of one eye valid only where the other's are not.
  for (int f = 0; f < one.frameCount; ++f) (f % 2 ? one : other).lensValid[f] = 0;
  EXPECT_FALSE(tie());
  one.rig.identiWeight = 0;
  other.fovMode = one.fovMode = FovMode::Fixed;
  EXPECT_FALSE(tie());
}

}  // namespace

namespace {

// Letting go of a layout leaves the reduced matrix without rows or tiles until the next layout sizes it again, all
// zeros. A tiled layout cuts it into tiles; an untiled one (block size 0) leaves it without any. Either way its rows
// start on a page.
TEST_F(PlainLayout, ReleasingTheWorkLeavesNoTilesAndTheNextLayoutStartsFromZeros) {
  for (const int width : {12, 0}) {
    SCOPED_TRACE(width);
    s.model.options.tuning = BlockTuning(width, "(6) 1/1");
    ASSERT_TRUE(system.BuildBundleLayout());
    TiledMatrix& d = system.matD;
    EXPECT_EQ(system.blockSize, width);
    EXPECT_EQ(d.nTile() > 0, width > 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.Whole().data) % 4096, 0u);
    d[d.Order() - 1][0] = 5;
    d.Mark(d.TileOf(d.Order() - 1), 0);
    system.ReleaseBundleWork();
    EXPECT_EQ(d.nTile(), 0);
    EXPECT_EQ(d.Order(), 0);
    EXPECT_TRUE(system.blocks.empty());
    ASSERT_TRUE(system.BuildBundleLayout());
    EXPECT_EQ(d[d.Order() - 1][0], 0);
  }
}

}  // namespace
