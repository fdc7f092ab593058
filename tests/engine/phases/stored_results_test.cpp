// A phase's stored results against hand-worked values, and the order in which a graph of phases runs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../phasekinds/phase_log_capture.h"
#include "core/math/vector.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/base_phase.h"
#include "engine/phases/phase_records.h"
#include "engine/phases/retrieve_solve.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "support/core/damaged_files.h"
#include "support/scene/scene_snapshot.h"
#include "support/scene/test_scene.h"

namespace {

std::string runLog;
void CaptureLog(MrvI&, std::string_view line) { (runLog += line) += '\n'; }

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class StoredResultsTest : public SceneTest {
 protected:
  void SetUp() override {
    SetShotLength(0, 20);
    runLog.clear();
  }
  int Make(int kind = kKindTrackerDistance) {
    const int number = CreatePhase(scene, kind);
    EXPECT_GE(number, 0);
    return number;
  }
  std::unique_ptr<BasePhase> Made(int number) {
    return std::unique_ptr<BasePhase>(dynamic_cast<BasePhase*>(GetPhase(scene, number).release()));
  }
  void Wire(int phase, int n, int source) { ConnectPhaseInput(scene, phase, n, GetPhaseUniqueId(scene, source)); }
  ScopedPhaseLog log{&CaptureLog};
};

TEST_F(StoredResultsTest, AStoredPanStaysContinuousWithTheFrameBefore) {
  const int number = Make();
  auto phase = Made(number);
  const bool camera = scene.IsCamera(0);
  HexKey first{.x = 1, .pan = Radians(179), .status = KEY_KEYED};
  HexKey second{.x = 2, .pan = Radians(-179), .status = KEY_KEYED};
  phase->SetObjTransform(0, 4, XfKey{.transform = HexToTransform(first, camera)}, PATH_SOLVED);
  phase->SetObjTransform(0, 5, XfKey{.transform = HexToTransform(second, camera)}, PATH_SOLVED);
  HexKey read;
  ASSERT_EQ(phase->GetObjHex(0, 5, read, PATH_SOLVED), KEY_KEYED);
  EXPECT_NEAR(Degrees(read.pan), 181, 1e-6);
  EXPECT_NEAR(read.x, 2, 1e-9);

  // An invalid transform stores an explicit empty key: the frame has no solved value here, whatever the input has.
  phase->SetObjTransform(0, 6, XfKey{.status = KEY_NONE}, PATH_SOLVED);
  EXPECT_EQ(phase->GetObjHex(0, 6, read, PATH_SOLVED), KEY_NONE);
  // The current path there falls back to the seed.
  EXPECT_EQ(phase->GetObjHex(0, 6, read, PATH_CURRENT), scene.GetObjHex(0, 6, PATH_SEED).status);
}

TEST_F(StoredResultsTest, SelectionWeightAndLinkAnswerFromThePhase) {
  const int a = AddTracker(0, {0.1, 0.1}, 0, 19);
  const int b = AddTracker(0, {0.2, 0.1}, 0, 19);
  scene.SetTkSelected(a, true);
  const int number = Make();
  auto phase = Made(number);
  EXPECT_EQ(phase->SelTkCount(), 1);  // the input's selection shows through
  phase->ClearTkSelection();
  EXPECT_EQ(phase->SelTkCount(), 0);
  phase->SetTkSelected(b, true);
  phase->SetTkSelected(b, true);
  phase->SetTkSelected(a, false);
  EXPECT_EQ(phase->SelTkCount(), 1);
  EXPECT_EQ(phase->SelTkAt(0), b);
  EXPECT_FALSE(phase->IsTkSelected(a));

  const double inputWeight = scene.GetTkWeight(a, 3);
  phase->SetTkWeightFactor(a, 0.5);
  EXPECT_DOUBLE_EQ(phase->GetTkWeight(a, 3), 0.5 * inputWeight);

  phase->SetTkLink(a, b);
  EXPECT_EQ(phase->GetTkLink(a), b);
  phase->SetTkLink(b, -1);
  EXPECT_EQ(phase->GetTkLink(b), -1);
}

TEST_F(StoredResultsTest, AResetAdvancedParameterHoldsTheModelsDefaultAtEveryFrame) {
  scene.Put(3, OBJECT, 0, OBJ_LENSTYPE);
  auto phase = Made(Make());
  phase->ResetObjAdvParm(20, 0);
  phase->ResetObjAdvParm(19, 0);
  for (const int frame : {0, 7, 19}) {
    EXPECT_DOUBLE_EQ(phase->GetObjAdvParm(20, 0, frame), 1.0);
    EXPECT_DOUBLE_EQ(phase->GetObjAdvParm(19, 0, frame), 0.0);
  }
  phase->SetObjAdvParmKey(19, 0, 7, 0.25);
  EXPECT_DOUBLE_EQ(phase->GetObjAdvParm(19, 0, 7), 0.25);
}

// A phase refills its own solved field of view by the spline runs of the scene's tracks: one natural spline through
// smooth keys, broken at a linear one.
TEST_F(StoredResultsTest, AStoredFieldOfViewIsRefilledAlongSplineRunsBrokenAtLinearKeys) {
  auto phase = Made(Make());
  for (const auto& [frame, fov] : {std::pair{0, 0.5}, {10, 0.7}, {19, 0.5}}) {
    phase->SetObjFOV(0, frame, KEY_KEYED, fov);
    phase->SetObjFOVStatus(0, frame, KEY_SMOOTH);
  }
  phase->InterpolateObjFOV(0);
  double fov = 0;
  EXPECT_EQ(phase->GetObjFOV(0, 5, fov), KEY_VALID);
  EXPECT_GT(fov, 0.6 + 1e-3) << "one curve through the three keys bulges above the straight line";
  EXPECT_EQ(phase->GetObjFOV(0, 10, fov), KEY_KEYED);
  EXPECT_DOUBLE_EQ(fov, 0.7);

  phase->SetObjFOVStatus(0, 10, KEY_LINEAR);
  phase->InterpolateObjFOV(0);
  phase->GetObjFOV(0, 5, fov);
  EXPECT_DOUBLE_EQ(fov, 0.6);
  for (const int frame : {1, 12, 18}) EXPECT_EQ(phase->GetObjFOV(0, frame, fov), KEY_VALID) << frame;
}

// Only a path that the phase holds itself is refilled, at every frame; a seed path is never the phase's to refill.
TEST_F(StoredResultsTest, OnlyThePhasesOwnSolvedPathIsRefilled) {
  auto phase = Made(Make());
  phase->InterpolateObjPath(0, false, false);
  EXPECT_EQ(Db(scene).ProbeType(Address(PHASE, phase->Number(), A_PHASE_OBJ_PATH, 0)), DT_NUL)
      << "no path is made from the input's";

  phase->SetObjHex(0, 2, HexKey{.x = 1, .status = KEY_KEYED}, PATH_SOLVED);
  phase->SetObjHex(0, 6, HexKey{.x = 3, .status = KEY_KEYED, .keyTypes = HexKey::kAllLinear}, PATH_SOLVED);
  phase->InterpolateObjPath(0, false, false);
  for (int frame = 0; frame < 20; ++frame)
    EXPECT_EQ(Db(scene).ProbeType(Address(PHASE, phase->Number(), A_PHASE_OBJ_PATH, 0, frame)), DT_HEXKEY) << frame;
  HexKey read;
  EXPECT_EQ(phase->GetObjHex(0, 4, read, PATH_SOLVED), KEY_VALID);
  EXPECT_DOUBLE_EQ(read.x, 2);
  phase->GetObjHex(0, 15, read, PATH_SOLVED);
  EXPECT_DOUBLE_EQ(read.x, 3);

  const damage::ChecksThrow checks;
  EXPECT_EQ(damage::FailedCheckText([&] { phase->InterpolateObjPath(0, true, false); }), "!do_seed");
}

TEST_F(StoredResultsTest, AnAnimatedParameterNeverLosesItsLastKey) {
  auto phase = Made(Make());
  const int n = phase->ParamCount();  // one past the kind's own
  phase->MakeParamAnimated(n, 4);
  EXPECT_TRUE(phase->ParamKeyAt(n, 0));
  EXPECT_FALSE(phase->ParamKeyAt(n, 1));
  EXPECT_DOUBLE_EQ(phase->GetParamAt(n, 13), 4);
  for (const auto& [frame, value] : {std::pair{0, 1.0}, {5, 2.0}, {9, 3.0}}) phase->SetParamKey(n, frame, value);
  phase->DeleteParamKeys(n, 7, 0);  // no key there
  EXPECT_TRUE(phase->ParamKeyAt(n, 9));
  phase->DeleteParamKeys(n, 5, 4);  // from frame 5 on
  EXPECT_TRUE(phase->ParamKeyAt(n, 0));
  EXPECT_FALSE(phase->ParamKeyAt(n, 5));
  EXPECT_FALSE(phase->ParamKeyAt(n, 9));
  phase->DeleteParamKeys(n, 0, 8);  // all: the track's own value comes back at frame 0
  EXPECT_TRUE(phase->ParamKeyAt(n, 0));
  EXPECT_DOUBLE_EQ(phase->GetParamAt(n, 0), 4);

  phase->SetParamInt(n + 1, 7);
  phase->SetParamInt(n + 2, 8);
  phase->DeleteParam(n + 1);
  EXPECT_EQ(phase->ParamCount(), n + 2);
  EXPECT_EQ(phase->GetParamInt(n + 1), 8);
  EXPECT_EQ(phase->ParamName(n + 5), "Param" + std::to_string(n + 5));
}

TEST_F(StoredResultsTest, AGraphRunsEachPhaseOnceAndStopsAtAFailingInput) {
  // A diamond: top reads left and right, both of which read shared.
  const int shared = Make(kKindSolverMode), left = Make(kKindSolverMode), right = Make(kKindSolverMode),
            top = Make(kKindSolverMode);
  Wire(left, 0, shared);
  Wire(right, 0, shared);
  Wire(top, 0, left);
  Wire(top, 1, right);
  ASSERT_TRUE(Made(top)->Run()) << runLog;
  EXPECT_EQ(Count(runLog, "Working on " + GetPhaseName(scene, shared) + "\n"), 1) << runLog;
  EXPECT_EQ(Count(runLog, "Working on "), 4) << runLog;
  EXPECT_TRUE(IsPhaseDone(scene, top));

  runLog.clear();
  ASSERT_TRUE(Made(top)->Run());
  EXPECT_EQ(runLog, "");  // up to date: nothing runs

  // A second input that fails: the first has run, this phase has not.
  const int good = Make(kKindSolverMode), bad = Make(kKindDropOnMesh), joined = Make(kKindSolverMode);
  Wire(joined, 0, good);
  Wire(joined, 1, bad);
  runLog.clear();
  EXPECT_FALSE(Made(joined)->Run());
  EXPECT_TRUE(IsPhaseDone(scene, good));
  EXPECT_FALSE(IsPhaseDone(scene, bad));
  EXPECT_FALSE(IsPhaseDone(scene, joined));
  EXPECT_EQ(Count(runLog, "Working on " + GetPhaseName(scene, joined) + "\n"), 0) << runLog;
}

// A stereo value retrieved between the scene's keys is a key of the list's own type; a key already there keeps its.
TEST_F(StoredResultsTest, RetrievedStereoKeysBetweenOthersTakeTheListsKeyType) {
  scene.SetStereoValueKey(0, 0, 0, 0.2);
  scene.SetStereoValueKey(0, 0, 10, 0.3);
  GenKeyTrack before = scene.Track(SHOT, 0, SHOT_STIOD_VAL);
  const int listType = before.GetKeyType(before.Count()), other = listType + 2;
  before.SetKeyType(0, other);
  before.SetKeyType(1, other);
  auto phase = Made(Make());
  phase->SetShotStereoValue(0, 0, 0.5);
  RetrievePhaseSolve(*phase);
  GenKeyTrack after = scene.Track(SHOT, 0, SHOT_STIOD_VAL);
  for (const int frame : {0, 5, 10}) {
    const int key = after.FindKey(frame);
    ASSERT_GE(key, 0) << frame;
    EXPECT_DOUBLE_EQ(after.Get(frame), 0.5) << frame;
    EXPECT_EQ(after.GetKeyType(key), frame % 10 == 0 ? other : listType) << frame;
  }
}

TEST_F(StoredResultsTest, RetrievingWritesOnlyWhatThePhaseChanged) {
  const int mine = AddTracker(0, {0.1, 0.1}, 0, 19), other = AddTracker(0, {0.3, 0.1}, 0, 19);
  for (const int frame : {10, 15}) scene.SetTkWeightKey(mine, frame, 2.0);
  scene.NewList(IndividKey{}, TRACKER, mine, TRACKER_INDPATH);
  for (int i = 0; i < 10; ++i) scene.Put(IndividKey{KEY_KEYED, float(i), 0, 0}, TRACKER, mine, TRACKER_INDPATH, i);
  scene.SetTkSelected(other, true);
  const int number = Make();
  {
    // Nothing stored: the phase presents the scene, and retrieving it changes nothing.
    const std::string before = Snapshot(scene);
    RetrievePhaseSolve(*Made(number));
    EXPECT_EQ(Snapshot(scene), before);
  }
  auto phase = Made(number);
  phase->SetShotRate(0, 0.0);
  phase->SetTkWeightFactor(mine, 0.5);
  phase->ClearTkIndiv(mine);
  for (int i = 0; i < 4; ++i) phase->SetTkIndivAt(mine, i, Vector(i, 1, 2), KEY_KEYED);
  phase->ClearTkSelection();
  phase->SetTkSelected(mine, true);
  RetrievePhaseSolve(*phase);

  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_RATE), 30.0);  // a rate of 0 means the default
  ASSERT_EQ(scene.CountOrZero(TRACKER, mine, TRACKER_INDPATH), 4);
  EXPECT_EQ(scene.Get<IndividKey>(TRACKER, mine, TRACKER_INDPATH, 3).x, 3.0f);
  EXPECT_EQ(scene.Get<IndividKey>(TRACKER, mine, TRACKER_INDPATH, 3).y, 1.0f);
  // Weights change at the scene's own keys and the first frame only.
  const auto keys = scene.List<GenKey>(TRACKER, mine, TRACKER_WEIGHT);
  std::vector<int> frames;
  for (const GenKey& key : keys) frames.push_back(key.frame);
  EXPECT_EQ(frames, (std::vector<int>{0, 10, 15}));
  EXPECT_DOUBLE_EQ(scene.GetTkWeight(mine, 10), 1.0);
  EXPECT_TRUE(scene.Get<int>(TRACKER, mine, TRACKER_ISSEL));
  EXPECT_FALSE(scene.Get<int>(TRACKER, other, TRACKER_ISSEL));
}

}  // namespace
