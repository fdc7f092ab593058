// The settings kinds change what the solver is asked to do, not the scene.
#include <gtest/gtest.h>

#include "core/prefs/ids/solver_pref_ids.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_factory.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/time_shift.h"
#include "support/core/scoped_pref.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class SettingsPhasesTest : public SceneTest {
 protected:
  void SetUp() override { MakeSolvedScene(scene, {.frames = 100, .trackers = 6, .movingObject = true}); }
};

TEST_F(SettingsPhasesTest, IsolatingAnObjectDisablesTheOthers) {
  const int phase = CreatePhase(scene, kKindSolverMode);
  auto mode = GetPhase(scene, phase);
  mode->SetObject(1);
  mode->SetParamInt(0, SOLVEMD_REFINE);
  mode->SetParamInt(1, 1);
  EXPECT_EQ(mode->GetObjSolveMode(1), SOLVEMD_REFINE);
  EXPECT_EQ(mode->GetObjSolveMode(0), SOLVEMD_DISABLED);
  mode->SetParamInt(1, 2);  // restore all
  EXPECT_EQ(mode->GetObjSolveMode(1), scene.Get<int>(OBJECT, 1, OBJ_SOLVEMD));
  EXPECT_EQ(scene.Get<int>(OBJECT, 0, OBJ_SOLVEMD), GetPhase(scene, phase)->GetObjSolveMode(0));
}

// Shifting the shot's time moves a phase's frame numbers with the footage, never below frame 0, and the keys of its
// animated parameters; with one shot in the scene, also when the phase has no object.
TEST_F(SettingsPhasesTest, AShotsTimeShiftMovesThePhasesFramesAndKeys) {
  const int phase = CreatePhase(scene, kKindFrameRange);
  auto range = GetPhase(scene, phase);
  range->SetObject(-1);
  range->SetParamInt(0, 3);
  range->MakeParamAnimated(1, 50);
  range->SetParamKey(1, 10, 60);
  ASSERT_EQ(scene.Count(SHOT), 1);
  ShiftShotTime(scene, 0, 4);
  EXPECT_EQ(range->GetParamInt(0), 7);
  EXPECT_TRUE(range->ParamKeyAt(1, 14));
  EXPECT_FALSE(range->ParamKeyAt(1, 10));
  ShiftShotTime(scene, 0, -9);
  EXPECT_EQ(range->GetParamInt(0), 0);
  EXPECT_TRUE(range->ParamKeyAt(1, 5));
  EXPECT_TRUE(range->IsParamAnimated(1));
}

TEST_F(SettingsPhasesTest, ASolvePhaseStartsFromTheSceneAndAllowsItsSteps) {
  const ScopedPref autoplace(PREF_AUTOPLACE, 0);
  scene.Put(0, SCENE, SCENE_RUNTEXTURE);
  scene.Put(1, SCENE, SCENE_CONSTRAIN);
  auto solve = GetPhase(scene, CreatePhase(scene, kKindSolve));
  // Steps 1 to 9: ZWTs, mo-cap, lights, flexes, textures, autoplace, filter, optimising, post-align.
  for (int step = 1; step <= 9; ++step) EXPECT_EQ(solve->SolveOption(step), step != 5 && step != 6) << step;
  EXPECT_TRUE(solve->SolveOption(99));
  EXPECT_FALSE(solve->SolveOption(100));
  EXPECT_EQ(solve->GetSceneConstrain(), 1);
  solve->SetParamInt(2, 0);  // no ZWTs
  solve->SetParamInt(7, 0);  // no constraints
  EXPECT_FALSE(solve->SolveOption(1));
  EXPECT_EQ(solve->GetSceneConstrain(), 0);
  EXPECT_TRUE(solve->SolveOption(8));  // the optimisation itself always runs

  // Slow/sure holds for every object; a known lens reports its seed field of view as the solved one.
  solve->SetParamInt(9, 1);
  EXPECT_EQ(solve->GetObjEffort(0), 1);
  EXPECT_EQ(solve->GetObjEffort(1), 1);
  scene.Put(FOVKey{.fov = 1.234, .status = KEY_KEYED}, OBJECT, 0, OBJ_FOVHIST, 5);
  double solved = 0, seed = 0;
  solve->GetObjSeedFOV(0, 5, seed);
  ASSERT_NE(seed, 1.234);
  scene.Put(1, OBJECT, 0, OBJ_LENSMODE);
  solve->GetObjFOV(0, 5, solved);
  EXPECT_EQ(solved, 1.234);
  scene.Put(0, OBJECT, 0, OBJ_LENSMODE);
  solve->GetObjFOV(0, 5, solved);
  EXPECT_EQ(solved, seed);
}

TEST_F(SettingsPhasesTest, AFrameRangeIsKeptInsideItsShot) {
  const int phase = CreatePhase(scene, kKindFrameRange);
  auto range = GetPhase(scene, phase);
  EXPECT_EQ(range->GetObject(), 0);
  struct Case {
    int start, end, wantedStart, wantedEnd;
  };
  for (const Case& c : {Case{-5, 10, 0, 10}, Case{150, 120, 99, 99}}) {
    range->SetParamInt(0, c.start);
    range->SetParamInt(1, c.end);
    range->ParamsChanged();
    EXPECT_EQ(range->GetShotStart(0), c.wantedStart);
    EXPECT_EQ(range->GetShotEnd(0), c.wantedEnd);
  }
  EXPECT_EQ(scene.GetShotEnd(0), 99);
}

TEST_F(SettingsPhasesTest, KnownAtTheSolvedInputTakesTheSolvedFieldOfViewAsSeed) {
  const int phase = CreatePhase(scene, kKindLensMode);
  auto lens = GetPhase(scene, phase);
  lens->SetParamInt(0, -1);
  double seed = 0, solved = 0;
  lens->GetObjSeedFOV(0, 5, seed);
  LeafPhase(scene).GetObjFOV(0, 5, solved);
  EXPECT_EQ(lens->GetObjLensMode(0), 0);
  EXPECT_EQ(seed, solved);
}

}  // namespace

namespace {

TEST_F(SettingsPhasesTest, PathLocksChangeOnlyTheCheckedAxesInsideTheRange) {
  const int phase = CreatePhase(scene, kKindPathLock);
  auto locks = GetPhase(scene, phase);
  locks->SetObject(0);
  locks->SetParamInt(9, 10);
  locks->SetParamInt(10, 20);
  EXPECT_EQ(locks->KindName(), "Add Path Locks");
  const LeafPhase regular(scene);
  EXPECT_EQ(locks->GetObjSoftLock(0, 10), regular.GetObjSoftLock(0, 10) | 7);
  EXPECT_EQ(locks->GetObjSoftLock(0, 9), regular.GetObjSoftLock(0, 9));
  locks->SetParamInt(0, 0);  // clear X and Y only
  locks->SetParamInt(3, 0);
  EXPECT_EQ(locks->GetObjSoftLock(0, 20) & 7, regular.GetObjSoftLock(0, 20) & 4);
  EXPECT_EQ(locks->KindName(), "Clear Path Locks");

  // With the Y axis up, the row labelled Y edits the scene's Z lock.
  for (const int kind : {kKindPathLock, kKindPathLockType}) {
    auto made = GetPhase(scene, CreatePhase(scene, kind));
    const auto yRow = [&](int axisMode) {
      for (const PhaseParamDesc& row : made->ParamTable(axisMode))
        if (row.label == "Y Axis") return row;
      return PhaseParamDesc{};
    };
    EXPECT_EQ(yRow(0).attribute, A_PHASE_PARAM0 + 2);
    EXPECT_EQ(yRow(1).attribute, A_PHASE_PARAM0 + 3);
    EXPECT_EQ(yRow(1).key, "zpos");
    EXPECT_EQ(made->ParamTable(2).size(), made->ParamTable(0).size());
  }

  const int hold = CreatePhase(scene, kKindHold);
  auto holds = GetPhase(scene, hold);
  holds->SetParamInt(1, 0);
  holds->SetParamInt(2, 5);
  EXPECT_TRUE(holds->GetObjSoftLock(0, 5) & 256);
  EXPECT_FALSE(holds->GetObjSoftLock(0, 6) & 256 && !(regular.GetObjSoftLock(0, 6) & 256));
  EXPECT_TRUE(holds->ObjAnySoftLock(0) & (256 << 12));

  const int type = CreatePhase(scene, kKindPathLockType);
  auto hard = GetPhase(scene, type);
  hard->SetParamInt(9, 0);
  hard->SetParamInt(10, 3);
  EXPECT_EQ(hard->GetObjSoftWeight(0, 0, 2), 0);
  EXPECT_EQ(hard->GetObjSoftWeight(4, 0, 2), regular.GetObjSoftWeight(4, 0, 2));
  EXPECT_EQ(hard->GetObjSoftWeight(0, 0, 50), regular.GetObjSoftWeight(0, 0, 50));
}

}  // namespace

namespace {

// Which frames are locked: the hold and path lock kinds summarise their own words over the shot, the lock type kind
// passes on its input's summary, which stops at the last stored word. A mode a kind doesn't have names nothing.
TEST_F(SettingsPhasesTest, OnlyTheKindsThatChangeLockWordsSummariseThem) {
  const int frames = 100, stored = 50;
  for (int frame = 0; frame < stored; ++frame) scene.Put(1, OBJECT, 0, OBJ_AXIS_LOCK, frame);
  ASSERT_EQ(scene.Count(OBJECT, 0, OBJ_AXIS_LOCK), stored);
  const LeafPhase regular(scene);
  ASSERT_EQ(regular.ObjAnySoftLock(0), 1) << "X locked throughout the stored words";

  auto type = GetPhase(scene, CreatePhase(scene, kKindPathLockType));
  type->SetObject(0);
  EXPECT_EQ(type->ObjAnySoftLock(0), regular.ObjAnySoftLock(0));

  auto locks = GetPhase(scene, CreatePhase(scene, kKindPathLock));
  locks->SetObject(0);
  locks->SetParamInt(0, 1);  // add Y over every frame
  for (const int axis : {1, 2, 3}) locks->SetParamInt(axis, axis == 2);
  locks->SetParamInt(9, 0);
  locks->SetParamInt(10, frames - 1);
  // Past the stored words only the added Y is on: X varies over the shot, Y doesn't.
  EXPECT_EQ(locks->ObjAnySoftLock(0), 3 | 1 << 12);

  locks->SetParamInt(0, 7);
  type->SetParamInt(0, 7);
  EXPECT_EQ(locks->KindName(), "");
  EXPECT_EQ(type->KindName(), "");
  EXPECT_EQ(MakeUnboundPhase(kKindPathLock)->KindName(), "Add/Clear Path Locks");
  EXPECT_EQ(MakeUnboundPhase(kKindPathLockType)->KindName(), "Path Lock Type");
}

TEST_F(SettingsPhasesTest, DistortionModesChooseTheValueAndWhetherItIsCalculated) {
  const int phase = CreatePhase(scene, kKindSetDistortion);
  auto distort = GetPhase(scene, phase);
  const LeafPhase regular(scene);
  distort->SetParamDouble(1, 0.02);
  struct Case {
    int mode;
    bool own, calculated;
  };
  for (const Case& c : {Case{4, false, false}, Case{2, false, true}, Case{3, true, true}, Case{1, true, false}}) {
    distort->SetParamInt(0, c.mode);
    EXPECT_EQ(distort->GetObjDistortion(0), c.own ? 0.02 : regular.GetObjDistortion(0)) << c.mode;
    EXPECT_EQ((distort->GetObjLensCalc(0) & 1) != 0, c.calculated) << c.mode;
  }
  const int anamorphic = CreatePhase(scene, kKindSetAnamorphic);
  auto squash = GetPhase(scene, anamorphic);
  squash->SetParamInt(6, 2);
  EXPECT_EQ(squash->GetObjLensCalc(0) & 0x100, 0);
}

}  // namespace

namespace {

TEST_F(SettingsPhasesTest, SolverSeedingChangesOnlyItsObjectsSeedingOptions) {
  scene.SetActiveObject(0, true);
  const int upstream = CreatePhase(scene, kKindSolverSeeding);
  auto given = GetPhase(scene, upstream);
  given->SetParamInt(2, 2);  // the end frame given here
  given->SetParamInt(4, 42);
  given->SetParamInt(10, 1);
  const int number = CreatePhase(scene, kKindSolverSeeding);
  ConnectPhaseInput(scene, number, 0, GetPhaseUniqueId(scene, upstream));
  auto seeding = GetPhase(scene, number);
  const LeafPhase regular(scene);
  EXPECT_EQ(seeding->GetObjEffort(0), 1);  // unchanged: the input's
  EXPECT_EQ(seeding->GetObjEndFrame(0), 42);
  seeding->SetParamInt(10, 0);
  EXPECT_EQ(seeding->GetObjEffort(0), 0);

  seeding->SetParamInt(1, 2);  // the start given here
  seeding->SetParamInt(3, 17);
  EXPECT_EQ(seeding->GetObjStartFrame(0), 17);
  EXPECT_EQ(seeding->GetObjAutoBegin(0), 0);
  seeding->SetParamInt(1, 1);
  EXPECT_EQ(seeding->GetObjAutoBegin(0), 1);
  EXPECT_EQ(seeding->GetObjStartFrame(0), regular.GetObjStartFrame(0));

  seeding->SetParamInt(2, 3);  // the end from the input
  EXPECT_EQ(seeding->GetObjAutoEnd(0), 0);
  EXPECT_EQ(seeding->GetObjEndFrame(0), 42);
  seeding->SetParamInt(2, 4);  // the end from the object itself
  EXPECT_EQ(seeding->GetObjEndFrame(0), scene.Get<int>(OBJECT, 0, OBJ_ENDF));

  scene.Put(1, OBJECT, 0, OBJ_NO_FAR_CONVERT);
  seeding->SetParamInt(9, -2);
  EXPECT_EQ(seeding->GetObjNoFarConvert(0), 1);
  seeding->SetParamInt(9, 2);
  EXPECT_EQ(seeding->GetObjNoFarConvert(0), 2);
  seeding->SetParamInt(5, 0);
  seeding->SetParamDouble(6, 0.25);
  EXPECT_EQ(seeding->GetObjWeight(0), 0.25);
  // The moving object is answered by the input.
  EXPECT_EQ(seeding->GetObjWeight(1), regular.GetObjWeight(1));
  EXPECT_EQ(seeding->GetObjNoFarConvert(1), regular.GetObjNoFarConvert(1));
  EXPECT_EQ(seeding->GetObjEffort(1), regular.GetObjEffort(1));

  // On an interlaced shot the seed frames may run to twice its frames.
  scene.Put(1, SHOT, 0, SHOT_INTLC);
  seeding->SetParamInt(3, 250);
  seeding->SetParamInt(4, 300);
  seeding->ParamsChanged();
  EXPECT_EQ(seeding->GetParamInt(3), 199);
  EXPECT_EQ(seeding->GetParamInt(4), 199);
  seeding->SetParamInt(3, -5);
  seeding->ParamsChanged();
  EXPECT_EQ(seeding->GetParamInt(3), 0);
}

}  // namespace
