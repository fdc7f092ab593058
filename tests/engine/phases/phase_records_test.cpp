// The phase graph's records: names, selection, wiring, the root and the results of items that leave the scene.
#include <gtest/gtest.h>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/base_phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/delete_items.h"
#include "support/scene/test_scene.h"

namespace {

class PhaseRecordsTest : public SceneTest {
 protected:
  int Make() { return CreatePhase(scene, kKindSolverMode); }
  Ruid Id(int phase) { return GetPhaseUniqueId(scene, phase); }
};

TEST_F(PhaseRecordsTest, ANewPhaseIsNumberedAfterTheLastNumberedOne) {
  struct Case {
    std::vector<std::string> names;
    std::string expected;
  };
  for (const Case& c : {Case{{"Phase1", "Phase5", "Phase2"}, "Phase3"}, Case{{"Phase7", "PhaseX"}, "Phase1"},
                        Case{{"Phase4", "Phase"}, "Phase5"}}) {
    while (scene.CountOrZero(PHASE) > 0) DeletePhase(scene, 0);
    for (const std::string& name : c.names) SetPhaseName(scene, Make(), name);
    EXPECT_EQ(GetPhaseName(scene, Make()), c.expected) << c.names.front();
  }
  const int before = scene.CountOrZero(PHASE);
  EXPECT_EQ(CreatePhase(scene, 0), -1);
  EXPECT_EQ(CreatePhase(scene, kPhaseKindCount + 1), -1);
  EXPECT_EQ(scene.CountOrZero(PHASE), before);
}

TEST_F(PhaseRecordsTest, TheSelectionStaysAscendingAndTheRootLeavesWithItsPhase) {
  const int a = Make(), b = Make(), c = Make();
  for (const int phase : {c, a, b, a}) SetPhaseSelected(scene, phase, true);
  SetPhaseSelected(scene, a, false);
  SetPhaseSelected(scene, a, false);
  ASSERT_EQ(SelectedPhaseCount(scene), 2);
  EXPECT_EQ(GetSelectedPhase(scene, 0), b);
  EXPECT_EQ(GetSelectedPhase(scene, 1), c);

  SetRootPhase(scene, c);
  ConnectPhaseInput(scene, c, 0, Id(a));
  ConnectPhaseInput(scene, c, 1, Id(b));
  EXPECT_TRUE(FeedsRootPhase(scene, a));
  EXPECT_TRUE(FeedsRootPhase(scene, c));
  const int downstream = Make();
  ConnectPhaseInput(scene, downstream, 0, Id(c));
  EXPECT_FALSE(FeedsRootPhase(scene, downstream));

  SetPhaseDone(scene, c, true);
  const Ruid cId = Id(c), aId = Id(a);
  DeletePhase(scene, b);  // feeds input 1 of c
  const int cNow = FindPhase(scene, cId);
  EXPECT_EQ(PhaseInputCount(scene, cNow), 2);
  EXPECT_EQ(GetInputPhaseIndex(scene, cNow, 1), -1);
  EXPECT_FALSE(scene.GetOr(0, PHASE, cNow, A_PHASE_DONE));
  SetPhaseDone(scene, cNow, true);
  SetPhaseDone(scene, FindPhase(scene, aId), true);
  EXPECT_TRUE(IsPhaseDone(scene, cNow));  // an input of no phase is skipped
  DeletePhase(scene, cNow);
  EXPECT_EQ(scene.GetOr(Ruid{1}, SCENE, SCENE_ROOTPHASE), Ruid{0});
  EXPECT_EQ(GetRootPhase(scene), -1);
}

TEST_F(PhaseRecordsTest, InputsMoveDownAndCyclesAreFound) {
  const int p = Make(), a = Make(), b = Make(), c = Make();
  // A new phase has one unconnected input; these fill it and add two.
  for (int n = 0; const int input : {a, b, c}) ConnectPhaseInput(scene, p, n++, Id(input));
  RemovePhaseInput(scene, p, 0);
  ASSERT_EQ(PhaseInputCount(scene, p), 2);
  EXPECT_EQ(GetInputPhaseIndex(scene, p, 0), b);
  EXPECT_EQ(GetInputPhaseIndex(scene, p, 1), c);
  ConnectPhaseInput(scene, a, 0, Id(b));  // b feeds both p and a: no cycle
  EXPECT_FALSE(HasPhaseCycle(scene));
  ConnectPhaseInput(scene, b, 0, Id(p));
  EXPECT_TRUE(HasPhaseCycle(scene));
  EXPECT_FALSE(IsPhaseDone(scene, p));  // and no walk runs for ever
}

TEST_F(PhaseRecordsTest, BoxesThatTouchOverlapButAPhaseNeverMeetsItself) {
  const int a = Make();
  SetPhasePosition(scene, a, {0, 0});  // 2 by 1
  EXPECT_EQ(FindOverlappingPhase(scene, {2, 0}, {2, 1}, -1), a);
  EXPECT_EQ(FindOverlappingPhase(scene, {2.001, 0}, {2, 1}, -1), -1);
  EXPECT_EQ(FindOverlappingPhase(scene, {3, 2}, {-2, -1.5}, -1), a);  // a negative size spans backwards
  EXPECT_EQ(FindOverlappingPhase(scene, {0, 0}, {2, 1}, a), -1);
  EXPECT_EQ(FindOverlappingPhase(scene, {std::nan(""), 0}, {2, 1}, -1), -1);
}

TEST_F(PhaseRecordsTest, ADeletedTrackersResultsLeaveOnlyThePhasesThatFiledThem) {
  SetShotLength(0, 10);
  for (int i = 0; i < 5; ++i) AddTracker(0, {0.1 * i, 0.2}, 0, 9);
  const int filed = Make(), other = Make();
  auto phase = GetPhase(scene, filed);
  phase->SetTkError(3, 0.75);
  phase->SetTkError(4, 0.5);
  phase->SetParamTkSelected(3, true);
  phase->SetTkSelected(3, true);
  GetPhase(scene, other)->SetTkError(4, 0.25);
  const Ruid fourth = scene.GetTkUid(4);

  const int doomed[] = {3};
  DeleteTrackers(scene, doomed);
  // The fourth tracker is the third now, and its results moved with it in both phases.
  ASSERT_EQ(scene.GetTkUid(3), fourth);
  EXPECT_DOUBLE_EQ(GetPhase(scene, filed)->GetTkError(3), 0.5);
  EXPECT_DOUBLE_EQ(GetPhase(scene, other)->GetTkError(3), 0.25);
  EXPECT_EQ(scene.CountOrZero(PHASE, filed, A_PHASE_TKSEL), 0);
  EXPECT_EQ(GetPhase(scene, filed)->SelTkCount(), 0);
}

}  // namespace

namespace {

// The add-phase menu's catalogue: every kind once, by category and then name, rebuilt rather than added to.
TEST(PhaseKindCatalogueTest, EveryKindOnceByCategoryThenName) {
  BuildPhaseKindCatalogue();
  BuildPhaseKindCatalogue();
  const std::vector<PhaseKindEntry>& catalogue = PhaseKindCatalogue();
  ASSERT_EQ(catalogue.size(), 52u);
  for (size_t i = 1; i < catalogue.size(); ++i)
    EXPECT_LT(CompareKindEntries(catalogue[i - 1], catalogue[i]), 0) << catalogue[i].name;
  EXPECT_LT(CompareKindEntries({"Z", "Edit", 1}, {"A", "Solver", 2}), 0);
  EXPECT_GT(CompareKindEntries({"b", "Edit", 1}, {"B", "Edit", 2}), 0);  // by character code
  EXPECT_EQ(FindPhaseKind("Solve"), 1);
}

}  // namespace
