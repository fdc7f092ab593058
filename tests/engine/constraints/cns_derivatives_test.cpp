// Every kind's rows against central differences, in the units the adjuster gives its columns.
#include <gtest/gtest.h>

#include "engine/bundle/bundle_system.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/crank_model.h"
#include "engine/constraints/cns_equations.h"
#include "engine/constraints/cns_scenes.h"
#include "support/numeric/derivative_checker.h"
#include "support/scene/constraint_rows_residual.h"

namespace {

class KindRows : public testing::TestWithParam<cns_scenes::Scenario> {};

TEST_P(KindRows, AgreeWithCentralDifferences) {
  SyntheticModel s;
  const cns_scenes::Built built = cns_scenes::Build(s, GetParam());
  // Off the shape, so that no row sits at a turning point of its residual.
  for (const auto& t : built.camera->trackers) t->pos += s.RandomVector() * (t->far ? 0.5 : 0.05);
  s.Observe();
  ASSERT_GT(ActivateConstraints(s.model), 0);
  for (const CnsTrace* trace : built.traces) ASSERT_TRUE(trace->active) << trace->kindName;

  // A line chooses the tracker that ties its point at its first equations: settle that before the rows are looked at.
  ConstraintRows settle;
  for (CnsTrace* trace : built.traces) trace->AddEquations(settle);
  BundleSystem system(s.model);
  ASSERT_TRUE(system.BuildBundleLayout());
  SaveSolution(s.model);
  const ConstraintRowsResidual rows(s.model, system, FreeUnknowns(system, {}));
  ASSERT_GT(rows.ResidualCount(), 0);
  EXPECT_TRUE(DerivativesAgree(rows, {}, {.relativeTolerance = 1e-5, .absoluteTolerance = 1e-7}));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, KindRows, testing::ValuesIn(cns_scenes::All()), [](const auto& info) {
  std::string name = info.param.kind;
  std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return name;
});

TEST(KindRows, CoverEverySixteenKinds) {
  std::vector<std::string> covered;
  for (const auto& scenario : cns_scenes::All()) covered.push_back(scenario.kind);
  for (const AdvCnsDescription* kind : AllAdvCnsDescriptions())
    EXPECT_NE(std::ranges::find(covered, kind->Name()), covered.end()) << kind->Name();
}

}  // namespace

namespace {

// An equation that a kind forgets to commit is the kind's fault, and stops the program as a failed check.
TEST(CnsEqn, AnEquationMustBeCommittedBeforeItGoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ConstraintRows rows;
        CnsEqn eqn(rows, 2);
        eqn.AddDot({1, 2, 3}, {}, {1, 0, 0}, {});
      },
      "committed");
  EXPECT_DEATH(
      {
        ConstraintRows rows;
        CnsEqn3 eqn3(rows, 2);
        eqn3.AddPointPlusScaled({1, 2, 3}, {}, {1, 1, 1}, {}, -1);
      },
      "committed");
  ConstraintRows rows;
  CnsEqn eqn(rows, 2);
  eqn.AddDot({1, 2, 3}, {}, {1, 0, 0}, {});
  eqn.Commit();
  EXPECT_EQ(rows.sumSquares, 4);
  EXPECT_EQ(rows.sumWeights, 4);
  CnsEqn3 eqn3(rows, 1);
  eqn3.AddPointPlusScaled({1, 2, 3}, {}, {1, 1, 1}, {}, -1);
  eqn3.Commit();
  EXPECT_EQ(rows.sumSquares, 4 + 0 + 1 + 4);
}

// A direction along the first one would put the far end at an infinite distance: the constraint stays out, rather
// than taking an infinite spacing into the solve.
TEST(FarEvenlySpaced, AnInfiniteEstimateLeavesTheConstraintOut) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& trace = cns_scenes::AddConstraint(camera, "FarEvenlySpaced",
                                              {{0, 50, 0}, {0, 50, 0}, {10, 50, 2}, {20, 50, 4}}, {}, true);
  ActivateConstraints(s.model);
  EXPECT_FALSE(trace.active);
  EXPECT_FALSE(trace.InitialFit(false));
}

// With every tracker unsolved there is nothing to measure: the error of these kinds is not a number.
TEST(ConstraintErrors, WithoutUsableTrackersTheErrorIsNotANumber) {
  const struct {
    const char* kind;
    const char* text;
  } cases[] = {
      {"FlattenPlane", "nan wcu"},
      {"EvenlySpaced", "nan wcu"},
      {"Straighten", "nan wcu"},
      {"FarStraighten", "nan deg"},
      {"FarEvenlySpaced", "nan degrees"},
      {"Box", "nan wcu"},
      {"Circle", "nan wcu"},
      {"Cylinder", "nan wcu"},
      {"MeshLinked", "nan wcu"},
      {"DistanceRatio", "nan percent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    const bool far = std::string_view(c.kind).starts_with("Far");
    CnsTrace& trace =
        cns_scenes::AddConstraint(camera, c.kind, {{0, 50, 0}, {10, 50, 1}, {20, 50, 2}, {30, 50, 3}}, {}, far);
    for (const auto& t : camera.trackers) t->solved = false;
    ActivateConstraints(s.model);
    EXPECT_FALSE(trace.active);
    EXPECT_EQ(trace.ErrorText(), c.text);
  }
}

}  // namespace
