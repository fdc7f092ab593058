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
#include "scene/items/tracker_access.h"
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
  ASSERT_EQ(groovy.trackerCount, int(groovy.trackers.size()));
  int columnZero = 0;
  for (const GroovyTracker& t : groovy.trackers) {
    // Every named crossing, column 0 among them, has the grid position of its name; the trackers that the corner
    // filter put where the board meets its surround get no grid name and are unusable.
    EXPECT_EQ(t.owner, &groovy);
    if (t.name.starts_with("Tracker")) {
      EXPECT_TRUE(t.unusable) << t.name;
      continue;
    }
    EXPECT_FALSE(t.unusable) << t.name;
    EXPECT_EQ(t.name, "Grid" + std::to_string(int(t.gridX)) + "x" + std::to_string(int(t.gridY)));
    EXPECT_EQ(t.gridZ, 0);
    columnZero += t.gridX == 0;
  }
  EXPECT_GT(columnZero, 0);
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
  ASSERT_EQ(used.size(), groovy.trackers.size());
  EXPECT_EQ(used.front(), groovy.trackers.front().tracker);
  groovy.SetErrors();
  EXPECT_GT(scene.GetOr(-1.0, TRACKER, groovy.trackers.front().tracker, TRACKER_ERR), 0.0);
  // Asking for more trackers than the frame has cuts it from the solve, but "FrameErr" still fits it, and the same
  // way however often the fits run.
  const double fitted = groovy.FrameError(0);
  EXPECT_GT(fitted, 0);
  groovy.mintrackers = groovy.trackerCount + 1;
  groovy.ReadTrackers();
  EXPECT_EQ(groovy.frameCount, 0);
  EXPECT_EQ(groovy.Error(), 0);
  EXPECT_EQ(groovy.FrameError(0), fitted);
  EXPECT_EQ(groovy.FrameError(1), 0);
  scene.Cancel();
}

TEST(Groovy, GridNamesReadAsDecimalColumnAndRow) {
  LoadShippedConfig();
  MrvI scene;
  NewScene(scene);
  scene.Begin();
  struct Case {
    const char* name;
    bool read;
    double column, row;
  } const cases[] = {
      {"Grid0x-5", true, 0, -5},  {"Grid-0x3", true, 0, 3},  {"Grid+1.5x-2.25 spare", true, 1.5, -2.25},
      {"Grid12x7b", true, 12, 7}, {"Grid 2x 3", true, 2, 3}, {"Grid0x1p3", true, 0, 1},
      {"Grid3", false, 0, 0},     {"Gridx3", false, 0, 0},   {"grid1x2", false, 0, 0},
      {"Grid1y2", false, 0, 0},
  };
  for (const auto& c : cases) scene.SetTkName(Trackers(scene).NewTracker(0), c.name);
  Groovy groovy(scene, 0);
  groovy.ReadTrackers();
  ASSERT_EQ(groovy.trackerCount, int(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const GroovyTracker& t = groovy.trackers[i];
    EXPECT_EQ(t.name, cases[i].name);
    // Never tracked, so unusable either way; an unread name leaves the grid position at 0.
    EXPECT_TRUE(t.unusable) << t.name;
    EXPECT_EQ(t.gridX, cases[i].column) << t.name;
    EXPECT_EQ(t.gridY, cases[i].row) << t.name;
  }
  scene.Cancel();
}

}  // namespace
