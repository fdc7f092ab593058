// Groovy on a rendered checkerboard: the grid trackers' names give their grid positions, each frame is fitted by a
// homography through the lens, and the lens that makes the grid project where it was tracked is the true one.
#include "engine/calibration/groovy.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/base/parallel.h"
#include "engine/calibration/grid_detect.h"
#include "engine/calibration/grid_namer.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/grid_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kWidth = 960, kHeight = 540;
constexpr double kAspect = double(kWidth) / kHeight;

TEST(Groovy, FitsTheLensThatProjectsTheGridWhereItWasTracked) {
  // The solver's terms are in half image widths, the renderer's in half heights.
  constexpr double kQuadratic = 0.06;
  const synth::GridLens lens{.k2 = kQuadratic / (kAspect * kAspect)};
  const synth::GridTarget target{
      .checkerboard = true, .spacing = 0.16, .originX = 0.0213, .originY = -0.0171, .halfColumns = 11, .halfRows = 6};
  LoadShippedConfig();
  TempFolder folder;
  ParallelServer server{3};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, synth::WriteGridSequence(target, lens, kWidth, kHeight, 1, folder.Path())));
  scene.Begin();
  CreateLensGridTrackers(scene, 0, 0, true);
  Groovy groovy(scene, 0);
  EXPECT_EQ(groovy.AssignTrackerNames(), "");
  groovy.ReadTrackers();
  EXPECT_TRUE(groovy.planar);
  EXPECT_EQ(groovy.frameCount, 1);
  groovy.doLens = 0;
  groovy.lens.fov = 60 * std::acos(-1) / 180;
  groovy.SetLensType(kLensLinear, kUseDistortion | kFitQuadratic);
  const double before = groovy.RMSError();
  groovy.UpdateLens();
  EXPECT_NEAR(groovy.lens.quadratic, kQuadratic, 0.01 * kQuadratic);
  EXPECT_LT(groovy.RMSError(), 0.1 * before);
  EXPECT_LT(groovy.FrameError(0) * kWidth / 2, 0.1);
  EXPECT_EQ(groovy.Error(), groovy.RMSError());
  std::vector<int> used{-7, -8};
  groovy.UsedTrackers(used);
  ASSERT_EQ(used.size(), groovy.records.size());
  EXPECT_EQ(used.front(), groovy.records.front().tracker);
  groovy.SetErrors();
  EXPECT_GT(scene.GetOr(-1.0, TRACKER, groovy.records.front().tracker, TRACKER_ERR), 0.0);
  scene.Cancel();
}

}  // namespace
