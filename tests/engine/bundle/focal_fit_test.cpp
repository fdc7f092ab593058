// The focal length's share of the error, read from an adjustment's last equations, against solves held to other
// focal lengths.
#include "engine/bundle/focal_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "core/base/parallel.h"
#include "engine/bundle/adjuster.h"
#include "engine/bundle/bundle_system.h"
#include "support/scene/synthetic_model.h"

namespace {

using FovMode = CrankLens::FovMode;

CrankObject& Shot(SyntheticModel& s, int tileWidth) {
  CrankObject& camera = s.AddCamera(120);
  camera.lens->fovMode = FovMode::Fixed;
  s.AddTrackers(camera, 150, 40);
  s.model.options.tuning = BlockTuning(tileWidth);
  s.Observe(0.3);
  return camera;
}

// The rise of the error held k times the solved focal length, with everything else solved again, against what the
// free solve's equations foresaw, on each way of factoring them and on any number of threads.
TEST(FocalFit, TheLastEquationsForeseeTheErrorOfALensHeldLongerOrShorter) {
  for (const int tileWidth : {48, 0}) {
    for (const int threads : {0, 4}) {
      SCOPED_TRACE(testing::Message() << "tiles " << tileWidth << ", threads " << threads);
      std::optional<ParallelServer> server;
      if (threads) server.emplace(threads);
      SyntheticModel s;
      CrankObject& camera = Shot(s, tileWidth);
      ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
      EXPECT_EQ(s.model.system->blockSize, tileWidth);
      const double rise = camera.lens->focalRise, solved = camera.lens->focal;
      ASSERT_GT(rise, 0);
      const double free = ComputeSolveError(s.model, true);
      for (const double k : {1.03, 1 / 1.03}) {
        camera.lens->fovMode = FovMode::Known;
        camera.lens->focal = k * solved;
        ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
        const double held = ComputeSolveError(s.model, true);
        const double measured = held * held / (free * free) - 1;
        const double scale = std::log(k) / std::numbers::ln2;
        const double foreseen = ((1 + rise) * (1 + rise) - 1) * scale * scale;
        EXPECT_NEAR(measured / foreseen, 1, 0.15) << measured << " against " << foreseen;
        camera.lens->fovMode = FovMode::Fixed;
        camera.lens->focal = solved;
        ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
      }
    }
  }
}

// A camera that travels without turning leaves the focal length free: with the scene stretched across the view, a lens
// of any length sees the same. The adjustment crawls along that freedom under damping, which hides it from the
// damped equations; the same equations undamped show it.
TEST(FocalFit, UndampedEquationsShowAFocalLengthThatDampingHid) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(40);
  camera.lens->fovMode = FovMode::Fixed;
  for (int f = 0; f < 40; ++f) {
    const double t = f / 39.0 - 0.5;
    camera.pos[f] = {2 * t, -20 + 8 * t, 2};
    camera.SetAngles(f, {-0.1, 0, 0});
  }
  s.AddTrackers(camera, 40);
  s.Observe(0.3);
  ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
  ASSERT_GT(*s.model.system->factorDamping, 0);
  const double damped = camera.lens->focalRise;
  MeasureFocalFitsUndamped(s.model);
  EXPECT_EQ(*s.model.system->factorDamping, 0);
  EXPECT_LT(camera.lens->focalRise, 0.01) << "damped " << damped;
  EXPECT_GT(damped, 10 * camera.lens->focalRise);
}

// Without a factor of the last equations (a solve stopped before one, or one factored by the singular value
// decomposition) nothing is said of the focal length.
TEST(FocalFit, EquationsWithoutAFactorSayNothing) {
  SyntheticModel s;
  CrankObject& camera = Shot(s, 48);
  s.model.options.troubleMode = CrankOptions::TroubleMode::AlwaysSlow;
  ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
  EXPECT_EQ(camera.lens->focalRise, -1);
}

}  // namespace
