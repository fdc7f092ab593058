#include "engine/solve/covariance.h"

#include <gtest/gtest.h>

#include "scene/items/attributes/tracker.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class CovarianceTest : public SceneTest {
 protected:
  CovarianceTest() { MakeSolvedScene(scene, {.frames = 30, .trackers = 3}); }
};

TEST_F(CovarianceTest, RaysThatMeetAtTheSolvedPointLeaveNoOffsetAndNoSpread) {
  CovarySceneContext context(scene, 1);
  CovaryCollect(context);
  CovaryReport report;
  ASSERT_TRUE(CovaryResult(context, 0, report));
  EXPECT_LT(Length(report.offset), 1e-6);
  EXPECT_LT(Length(report.stdDev), 1e-6);
  EXPECT_GT(report.axes.Determinant(), 0);
}

TEST_F(CovarianceTest, AMovedPointShowsItsOffsetAndSpread) {
  const Vector solved = scene.GetTkSolved(1);
  scene.SetTkSolved(1, solved + Vector{0.5, 0, 0}, TKSOLVE_STATIC);
  CovarySceneContext context(scene, 1);
  CovaryCollect(context);
  CovaryReport report;
  ASSERT_TRUE(CovaryResult(context, 0, report));
  EXPECT_NEAR(Distance(report.optimal, solved), 0, 1e-6);
  EXPECT_NEAR(Distance(report.offset, Vector{-0.5, 0, 0}), 0, 1e-6);
  EXPECT_GT(report.stdDev.z, report.stdDev.x);
}

TEST_F(CovarianceTest, OneRayIsNoResult) {
  for (int f = 1; f < 30; ++f) scene.SetTkPos(2, f, 0, {});
  CovarySceneContext context(scene, 2);
  CovaryCollect(context);
  CovaryReport report;
  EXPECT_FALSE(CovaryResult(context, 0, report));
}

}  // namespace
