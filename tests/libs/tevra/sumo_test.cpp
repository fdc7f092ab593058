#include <gtest/gtest.h>

#include <cmath>

#include "test_host.h"
#include "tevra/sumo/sumo.h"

namespace {

/// r = (a (x0 - p), b (x1 - q)): a bowl with its minimum at (p, q).
SumoObs Target(int state, int component, double target, double weight) {
  SumoObs obs;
  obs.size = 1;
  obs.states = {state};
  obs.evaluate = [=](const Sumo& s, double* r, double* const* J) {
    r[0] = weight * (s.states[state].x[component] - target);
    if (J[0]) {
      J[0][0] = J[0][1] = 0;
      J[0][component] = weight;
    }
    return true;
  };
  return obs;
}

/// The Rosenbrock valley as two residuals, 10 (y - x^2) and 1 - x; minimum at (1, 1).
SumoObs Rosenbrock(int state) {
  SumoObs obs;
  obs.size = 2;
  obs.states = {state};
  obs.evaluate = [=](const Sumo& s, double* r, double* const* J) {
    const double x = s.states[state].x[0], y = s.states[state].x[1];
    r[0] = 10 * (y - x * x), r[1] = 1 - x;
    if (J[0]) J[0][0] = -20 * x, J[0][1] = 10, J[0][2] = -1, J[0][3] = 0;
    return true;
  };
  return obs;
}

TEST(TevraSumo, FindsKnownMinimaSerialAndOnWorkers) {
  for (uint32_t pieces : {1u, 4u}) {
    const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(pieces);
    Sumo sumo;
    sumo.callbacks = pieces > 1 ? &host : nullptr;
    const int a = iSumoAddState(sumo, {-1.2, 1.0});
    iSumoAddObservation(sumo, Rosenbrock(a));
    // A second state with many observations of a line fit, y = 2x + 1.
    const int b = iSumoAddState(sumo, {0, 0});
    for (int i = 0; i < 40; ++i) {
      SumoObs obs;
      obs.size = 1;
      obs.states = {b};
      const double x = i * 0.25, y = 2 * x + 1;
      obs.evaluate = [=](const Sumo& s, double* r, double* const* J) {
        r[0] = s.states[b].x[0] * x + s.states[b].x[1] - y;
        if (J[0]) J[0][0] = x, J[0][1] = 1;
        return true;
      };
      iSumoAddObservation(sumo, std::move(obs));
    }
    SumoOptimiseOptions options;
    options.maxIterations = 200;
    SumoOptimiseResult result;
    ASSERT_TRUE(bSumoOptimise(sumo, options, &result));
    EXPECT_NEAR(sumo.states[a].x[0], 1, 1e-6) << pieces;
    EXPECT_NEAR(sumo.states[a].x[1], 1, 1e-6) << pieces;
    EXPECT_NEAR(sumo.states[b].x[0], 2, 1e-9) << pieces;
    EXPECT_NEAR(sumo.states[b].x[1], 1, 1e-9) << pieces;
    EXPECT_LT(result.finalCost, 1e-12);
  }
}

TEST(TevraSumo, ASingularStepIsRefusedUntilDampingMakesItSolvable) {
  // Only x0 is observed: the undamped information is singular in x1.
  Sumo sumo;
  const int s = iSumoAddState(sumo, {5, 3});
  iSumoAddObservation(sumo, Target(s, 0, 2, 1));
  int accepted = 7;
  double improvement = -1;
  ASSERT_TRUE(bSumoLevMarqIteration(sumo, SUMO_DAMP_MULTIPLICATIVE, 0, &accepted, &improvement));
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(sumo.states[s].x, (std::vector<double>{5, 3}));
  ASSERT_TRUE(bSumoLevMarqIteration(sumo, SUMO_DAMP_ADDITIVE, 1e-9, &accepted, &improvement));
  EXPECT_EQ(accepted, 1);
  EXPECT_NEAR(sumo.states[s].x[0], 2, 1e-6);
  EXPECT_EQ(sumo.states[s].x[1], 3);
  EXPECT_NEAR(improvement, 9, 1e-5);  // the cost is the squared residual
}

TEST(TevraSumo, AStepThatSavesNothingIsUndoneAndTheRunStalls) {
  // Already at the minimum: every step leaves the cost as it is.
  Sumo sumo;
  const int s = iSumoAddState(sumo, {2, 0});
  iSumoAddObservation(sumo, Target(s, 0, 2, 1));
  iSumoAddObservation(sumo, Target(s, 1, 0, 1));
  int accepted = 1;
  double improvement = 1;
  ASSERT_TRUE(bSumoLevMarqIteration(sumo, SUMO_DAMP_MULTIPLICATIVE, 0.1, &accepted, &improvement));
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(improvement, 0);
  SumoOptimiseOptions options;
  options.maxIterations = 100;
  SumoOptimiseResult result;
  ASSERT_TRUE(bSumoOptimise(sumo, options, &result));
  EXPECT_TRUE(result.stalled);
  EXPECT_EQ(result.keptSteps, 0);
  EXPECT_LT(result.iterations, 100);
}

TEST(TevraSumo, StepLimitsAndBoundsHoldTheParameters) {
  Sumo sumo;
  const int s = iSumoAddState(sumo, {1, 0});
  sumo.states[s].stepLimit = {0.5, 0.5};
  sumo.states[s].upper = {10, 0.25};
  iSumoAddObservation(sumo, Target(s, 0, -1, 1));
  iSumoAddObservation(sumo, Target(s, 1, 3, 1));
  int accepted = 0;
  ASSERT_TRUE(bSumoLevMarqIteration(sumo, SUMO_DAMP_MULTIPLICATIVE, 0, &accepted, nullptr));
  ASSERT_EQ(accepted, 1);
  EXPECT_DOUBLE_EQ(sumo.states[s].x[0], 0.5);   // a step of -2 limited to -0.5
  EXPECT_DOUBLE_EQ(sumo.states[s].x[1], 0.25);  // a parameter near 0 is not limited, but the bound holds
  SumoOptimiseOptions options;
  ASSERT_TRUE(bSumoOptimise(sumo, options, nullptr));
  EXPECT_NEAR(sumo.states[s].x[0], -1, 1e-9);
  EXPECT_DOUBLE_EQ(sumo.states[s].x[1], 0.25);  // the constrained minimum
}

TEST(TevraSumo, RobustCostsDownWeightOutliersAndACovarianceFollows) {
  Sumo sumo;
  const int s = iSumoAddState(sumo, {0, 0});
  for (int i = 0; i < 20; ++i) {
    SumoObs obs = Target(s, 0, i == 0 ? 100.0 : 1.0, 1);
    obs.robustThreshold = 4;
    iSumoAddObservation(sumo, std::move(obs));
  }
  iSumoAddObservation(sumo, Target(s, 1, 0, 1));
  ASSERT_TRUE(bSumoOptimise(sumo, SumoOptimiseOptions{}, nullptr));
  EXPECT_NEAR(sumo.states[s].x[0], 1, 0.3);  // a plain mean would be near 6
  const std::vector<double> covariance = sumoCovariance(sumo);
  ASSERT_EQ(covariance.size(), 4u);
  EXPECT_GT(covariance[0], 0);
  EXPECT_NEAR(covariance[3], 1, 1e-9);
}

TEST(TevraSumo, AnObservationThatCannotBeEvaluatedFailsTheIteration) {
  Sumo sumo;
  const int s = iSumoAddState(sumo, {0, 0});
  SumoObs obs;
  obs.size = 1;
  obs.states = {s};
  obs.evaluate = [](const Sumo&, double*, double* const*) { return false; };
  iSumoAddObservation(sumo, std::move(obs));
  EXPECT_FALSE(bSumoLevMarqIteration(sumo, SUMO_DAMP_MULTIPLICATIVE, 0.1, nullptr, nullptr));
  EXPECT_EQ(dSumoComputeResidual(sumo), kSumoFailedCost);
}

}  // namespace
