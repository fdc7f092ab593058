/*
 * Checks how well a bundle of viewing rays fixes a tracker's 3D point: the place where the rays
 * come closest to meeting, its offset from the solved point and the spread along three axes. Each
 * check builds a context, runs CovaryCollect to add the rays into the context's sums, and then
 * asks CovaryResult for one tracker's report, so collecting has to come first. Contexts read
 * either a solved test scene or rays written out by hand, whose answers can be worked out on
 * paper.
 */
#include "engine/solve/covariance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/base/parallel.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

class CovarianceTest : public SceneTest {
 protected:
  CovarianceTest() { MakeSolvedScene(scene, {.frames = 30, .trackers = 3}); }
};

TEST_F(CovarianceTest, RaysThatMeetAtTheSolvedPointLeaveNoOffsetAndNoSpread) {
  // The context covers tracker 1 alone, so its report is at index 0: CovaryResult counts within
  // the context, not within the scene.
  CovarySceneContext context(scene, 1);
  CovaryCollect(context);
  CovaryReport report;
  ASSERT_TRUE(CovaryResult(context, 0, report));
  EXPECT_LT(Length(report.offset), 1e-6);
  EXPECT_LT(Length(report.stdDev), 1e-6);
  // A positive determinant means the axes form a right-handed frame, not a mirrored one.
  EXPECT_GT(report.axes.Determinant(), 0);
}

TEST_F(CovarianceTest, AMovedPointShowsItsOffsetAndSpread) {
  // Read before the move, because this is where the rays still meet afterwards. The offset runs
  // from the solved point to the optimum, so a shift of +0.5 in x reports -0.5.
  const Vector solved = scene.GetTkSolved(1);
  scene.SetTkSolved(1, solved + Vector{0.5, 0, 0}, TKSOLVE_STATIC);
  CovarySceneContext context(scene, 1);
  CovaryCollect(context);
  CovaryReport report;
  ASSERT_TRUE(CovaryResult(context, 0, report));
  EXPECT_NEAR(Distance(report.optimal, solved), 0, 1e-6);
  EXPECT_NEAR(Distance(report.offset, Vector{-0.5, 0, 0}), 0, 1e-6);
  // The deviations follow the report's own axes, best fixed first, so x and z here are not scene
  // directions.
  EXPECT_GT(report.stdDev.z, report.stdDev.x);
}

TEST_F(CovarianceTest, OneRayIsNoResult) {
  // Clears every frame but 0, which leaves a single ray; depth along it is then free.
  for (int f = 1; f < 30; ++f) scene.SetTkPos(2, f, 0, {});
  CovarySceneContext context(scene, 2);
  CovaryCollect(context);
  CovaryReport report;
  EXPECT_FALSE(CovaryResult(context, 0, report));
}

// Rays given by hand, one a frame and the same for every tracker.
class HandRays : public CovaryContext {
 public:
  struct Ray {
    Vector position, direction;
  };
  HandRays(std::vector<Ray> rays, std::vector<Vector> solved) : rays_(std::move(rays)), solved_(std::move(solved)) {}

  void MakeFrameSlots(int n) override { frames_.assign(n, -1); }
  int TrackerCount() const override { return static_cast<int>(solved_.size()); }
  Vector TrackerPosition(int k) const override { return solved_[k]; }
  int FirstFrame() const override { return 0; }
  int LastFrame() const override { return static_cast<int>(rays_.size()) - 1; }
  // Each slot remembers its own frame, so workers with different slots don't disturb each other.
  // TrackerRay indexes the rays by it, so a slot still at -1 must be set first.
  bool SetFrame(int slot, int frame) override {
    frames_[slot] = frame;
    return true;
  }
  bool TrackerRay(int slot, int, Vector& position, Vector& direction) override {
    position = rays_[frames_[slot]].position;
    direction = rays_[frames_[slot]].direction;
    return true;
  }

 private:
  std::vector<Ray> rays_;
  std::vector<Vector> solved_;
  std::vector<int> frames_;
};

// Two rays along z through (+-1, 0, 0) and two along x through (0, +-1, 0) all pass 1 from the origin. The
// information matrix is diag(2, 4, 2); from a solved point at (0, 0, 0.5) the squared distances sum to 4.5, so the
// variance is 4.5 / 2 / 4 and the covariance 0.5625 diag(1/2, 1/4, 1/2): y is the best fixed axis.
TEST(Covariance, HandWorkedRaysGiveTheirSpreadAlongTheirAxes) {
  const std::vector<HandRays::Ray> rays{
      {{1, 0, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}}};
  for (const int trackers : {1, 3}) {
    HandRays context(rays, std::vector<Vector>(trackers, Vector{0, 0, 0.5}));
    CovaryCollect(context);
    for (int k = 0; k < trackers; ++k) {
      CovaryReport report;
      ASSERT_TRUE(CovaryResult(context, k, report));
      EXPECT_LT(Length(report.optimal), 1e-12);
      EXPECT_LT(Distance(report.offset, Vector{0, 0, -0.5}), 1e-12);
      // Squared distances from (0, 0, 0.5) are 1 for each ray along z and 1.25 for each along x: 2
      // + 2.5 = 4.5.
      const double variance = 4.5 * 0.5 / 4;
      EXPECT_NEAR(report.stdDev.x, std::sqrt(variance / 4), 1e-12);
      EXPECT_NEAR(report.stdDev.y, std::sqrt(variance / 2), 1e-12);
      EXPECT_NEAR(report.stdDev.z, std::sqrt(variance / 2), 1e-12);
      // An axis may point either way, so only its size along y is compared.
      EXPECT_NEAR(std::abs(report.axes.row[0].y), 1, 1e-12);
      EXPECT_GT(report.axes.Determinant(), 0);
    }
  }
}

// Frames spread over workers, each with its own slot and sums, add up to what one thread gathers.
TEST(Covariance, WorkersGatherTheSameSumsAsOneThread) {
  std::vector<HandRays::Ray> rays;
  for (int f = 0; f < 100; ++f) {
    const double a = f * 0.07;
    rays.push_back(
        {{10 * std::cos(a), 10 * std::sin(a), 0.1 * f}, Normalized(Vector{-std::cos(a), -std::sin(a), 0.2})});
  }
  const auto gather = [&](int trackers) {
    HandRays context(rays, std::vector<Vector>(trackers, Vector{0.5, 0, 1}));
    CovaryCollect(context);
    return context.sums;
  };
  // Gathered before the server below exists, so these are the single-threaded reference sums.
  const std::vector<CovarySums> alone = gather(1), several = gather(20);
  const ParallelServer server(4);
  for (const std::vector<CovarySums>* expected : {&alone, &several}) {
    const std::vector<CovarySums> spread = gather(static_cast<int>(expected->size()));
    ASSERT_EQ(spread.size(), expected->size());
    for (size_t k = 0; k < spread.size(); ++k) {
      EXPECT_EQ(spread[k].rays, 100);
      // Adding in another order changes the rounding, hence tolerances instead of equality.
      EXPECT_NEAR(spread[k].sumPMP, (*expected)[k].sumPMP, 1e-9 * (*expected)[k].sumPMP);
      for (int i = 0; i < 9; ++i) EXPECT_NEAR(spread[k].info[i], (*expected)[k].info[i], 1e-9);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(spread[k].rhs[i], (*expected)[k].rhs[i], 1e-9);
    }
  }
}

TEST(Covariance, ParallelRaysFixNoPoint) {
  // Three rays rule out a failure by count: their information matrix is diag(3, 3, 0), which
  // leaves z undetermined.
  HandRays context({{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}}}, {Vector{}});
  CovaryCollect(context);
  CovaryReport report;
  EXPECT_FALSE(CovaryResult(context, 0, report));
}

}  // namespace
