// A phase with a record stores what it computes and lets everything else show through from its input; values of a
// damaged file are errors of the run, never a stop of the program.
#include <gtest/gtest.h>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/base_phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "support/scene/test_scene.h"

namespace {

class BasePhaseTest : public SceneTest {
 protected:
  void SetUp() override {
    SetShotLength(0, 20);
    number = CreatePhase(scene, kKindTrackerDistance);  // overrides no path or frame query
    ASSERT_GE(number, 0);
  }
  std::unique_ptr<BasePhase> Made() {
    return std::unique_ptr<BasePhase>(dynamic_cast<BasePhase*>(GetPhase(scene, number).release()));
  }
  int number = -1;
};

TEST_F(BasePhaseTest, StoredValuesHideTheInputOnlyWhereTheyAreStored) {
  auto phase = Made();
  HexKey key{.x = 1, .y = 2, .z = 3, .status = KEY_KEYED};
  phase->SetObjHex(0, 3, key, PATH_SOLVED);
  HexKey read;
  EXPECT_EQ(phase->GetObjHex(0, 3, read, PATH_SOLVED), KEY_KEYED);
  EXPECT_EQ(read.y, 2);
  EXPECT_EQ(phase->GetObjHex(0, 4, read, PATH_SOLVED), scene.GetObjHex(0, 4, PATH_SOLVED).status);
  EXPECT_TRUE(phase->HasObjPath(0, false));
  EXPECT_FALSE(LeafPhase(scene).HasObjPath(0, false));
  phase->ClearObjPath(0);
  EXPECT_FALSE(Made()->HasObjPath(0, false));

  phase->ClearTkSelection();
  EXPECT_EQ(phase->SelTkCount(), 0);
}

TEST_F(BasePhaseTest, ResultsFiledForAnotherItemAreAnErrorNotAStop) {
  auto phase = Made();
  phase->SetObjStartFrame(0, 5);
  // As a damaged file would have it: the entries at index 0 belong to an object that is not there.
  scene.Put(Ruid{12345}, PHASE, number, A_PHASE_OBJ_RUID, 0);
  phase->SetObjStartFrame(0, 7);
  EXPECT_EQ(phase->GetObjStartFrame(0), 5);
  EXPECT_NE(phase->DamageReport().find("belong to another item"), std::string::npos);
}

TEST_F(BasePhaseTest, ALensModelOutOfRangeReadsAsNoDistortion) {
  auto phase = Made();
  scene.Put(99, OBJECT, 0, OBJ_LENSTYPE);
  const LensParams lens = phase->GetObjLensParams(0, 0);
  EXPECT_EQ(lens.quadratic, 0);
  EXPECT_NE(phase->DamageReport().find("lens model 99"), std::string::npos);
  phase->SetObjHex(0, 0, HexKey{}, PATH_SEED);  // not stored, and no stop either
  EXPECT_FALSE(Made()->HasObjPath(0, false));
}

TEST_F(BasePhaseTest, ACycleOfInputsIsRefusedByTheRun) {
  const int other = CreatePhase(scene, kKindCleanStart);
  ConnectPhaseInput(scene, number, 0, GetPhaseUniqueId(scene, other));
  ConnectPhaseInput(scene, other, 0, GetPhaseUniqueId(scene, number));
  EXPECT_TRUE(HasPhaseCycle(scene));
  EXPECT_FALSE(Made()->Run());
  EXPECT_FALSE(IsPhaseDone(scene, number));
}

}  // namespace
