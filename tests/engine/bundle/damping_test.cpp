/*
 * Drives the damping functions on a bare CrankModel with no solve behind it, checking the state
 * they leave after each call. ResetDamping starts with a step scale and lambda 0. Accepted and
 * rejected steps then move the scale, until too small a scale hands control to lambda. From there
 * the scale stays 1 and DampingForIteration supplies the damping.
 */
#include "engine/bundle/damping.h"

#include <gtest/gtest.h>

#include "engine/bundle/crank_model.h"

namespace {

TEST(Damping, ScaledStepsGrowAfterSixSuccessesAndShrinkOnFailures) {
  CrankModel model;
  model.stepScale = 0.9;
  model.lmLambda = 5;
  model.acceptRun = 4;
  ResetDamping(model);
  EXPECT_EQ(model.stepScale, 0.3);
  EXPECT_EQ(model.lmLambda, 0);
  EXPECT_FALSE(model.alwaysSvd);

  // 0.27 is just 0.9 of the scale 0.3, not above it, so these steps count towards a run instead of
  // raising the scale at once.
  for (int step = 1; step <= 5; ++step) DampAcceptedStep(model, -0.27);
  EXPECT_EQ(model.stepScale, 0.3) << "five successes are not yet a run";
  DampAcceptedStep(model, -0.27);
  EXPECT_EQ(model.stepScale, 0.6);
  EXPECT_EQ(model.acceptRun, 0);

  // A decrease above 0.9 of the scale takes it to 0.9 at once; a rejection ends the run.
  DampAcceptedStep(model, -0.55);
  EXPECT_EQ(model.stepScale, 0.9);
  EXPECT_TRUE(DampRejectedStep(model, 0.6));
  // A quarter of 0.9; the rejections below, with 0.5, halve the scale instead.
  EXPECT_EQ(model.stepScale, 0.225);
  EXPECT_EQ(model.acceptRun, 0);

  ResetDamping(model);
  EXPECT_TRUE(DampRejectedStep(model, 0.5));
  EXPECT_EQ(model.stepScale, 0.15);
  EXPECT_FALSE(model.computeLambda);
  EXPECT_TRUE(DampRejectedStep(model, 0.5));
  EXPECT_TRUE(model.computeLambda) << "0.075 is below the least scale";
  EXPECT_EQ(model.stepScale, 1);
  EXPECT_EQ(model.lmLambda, 0);
  EXPECT_EQ(DampingForIteration(model), 1e-6);
  EXPECT_FALSE(model.computeLambda);
  EXPECT_EQ(DampingForIteration(model), 1e-6);
}

TEST(Damping, LambdaRisesTenfoldToItsLimitAndFallsBySixthsOfADecade) {
  CrankModel model;
  ResetDamping(model);
  ASSERT_TRUE(StrengthenDamping(model));
  EXPECT_EQ(model.stepScale, 1);
  EXPECT_EQ(DampingForIteration(model), 1e-6);
  EXPECT_TRUE(DampRejectedStep(model, 0.1));
  EXPECT_DOUBLE_EQ(model.lmLambda, 1e-5);
  DampAcceptedStep(model, -0.1);
  EXPECT_DOUBLE_EQ(model.lmLambda, 1e-5 / 1.4677992676220697);
  for (int i = 0; i < 5; ++i) DampAcceptedStep(model, -0.1);
  // The divisor is the sixth root of ten, so six divisions turn 1e-5 back into 1e-6.
  EXPECT_NEAR(model.lmLambda, 1e-6, 1e-20) << "six successes undo one failure";
  EXPECT_EQ(model.stepScale, 1) << "the scale stays while damping";

  model.lmLambda = 30;
  // Ten times 30 would be 300, so the limit of 100 cuts it. Lambda still rose, hence true; at the
  // limit nothing can rise and the answer is false.
  EXPECT_TRUE(StrengthenDamping(model));
  EXPECT_EQ(model.lmLambda, 100);
  EXPECT_FALSE(StrengthenDamping(model));
  EXPECT_FALSE(DampRejectedStep(model, 0.1));
  EXPECT_EQ(model.lmLambda, 100);

  model.options.troubleMode = CrankOptions::TroubleMode::AlwaysSlow;
  ResetDamping(model);
  EXPECT_TRUE(model.alwaysSvd);
  EXPECT_EQ(model.lmLambda, 0);
}

}  // namespace
