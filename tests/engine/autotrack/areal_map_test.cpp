#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/image/img_buffer.h"
#include "engine/autotrack/blips/areal_map.h"
#include "engine/autotrack/trails/coarse_motion.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;

/// Grain that matches itself nowhere but at the same spot, so that a block's least difference is at its true shift.
uint8_t Grain(int x, int y, int lane) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(lane) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return uint8_t(h >> 24);
}

/// frame.0000.png and frame.0001.png, the second the first moved by (dx, dy) pixels; returns the first.
std::string WriteShiftedPair(const std::string& folder, int dx, int dy) {
  for (int frame = 0; frame < 2; ++frame) {
    const ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
    std::vector<uint8_t> row(3 * kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        for (int lane = 0; lane < 3; ++lane) row[3 * x + lane] = Grain(x - frame * dx, y - frame * dy, lane);
      image->PutRow8(0, y, kWidth, row.data());
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame.%04d.png", frame);
    if (!SaveImageFile(folder + name, *image)) return {};
  }
  return folder + "/frame.0000.png";
}

}  // namespace

// The coarse search covers the whole reach and each finer level refines it, so every cell whose patch stays in the
// frame finds the shift to the pixel.
TEST(ArealMap, FindsAWholeFramesShiftInEveryCellThatCanBeMeasured) {
  LoadShippedConfig();
  for (const auto& [dx, dy] : {std::pair{12, -7}, std::pair{-31, 18}, std::pair{0, 0}}) {
    const TempFolder folder;
    const std::string first = WriteShiftedPair(folder.Path(), dx, dy);
    ASSERT_FALSE(first.empty());
    MrvI scene;
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, first));
    ArealWorkspace workspace;
    const ArealMap map = ComputeArealMap(scene, {0, 0}, {0, 1}, workspace);
    ASSERT_GT(map.columns * map.rows, 0);
    int measured = 0;
    for (int cell = 0; cell < map.columns * map.rows; ++cell) {
      const ArealMap::Cell motion = map.cells[cell];
      if (motion.du == 0 && motion.dv == 0 && (dx != 0 || dy != 0)) continue;  // its patch leaves the frame
      ++measured;
      EXPECT_FLOAT_EQ(motion.du, float(2.0 * dx / kWidth)) << cell << " " << dx;
      EXPECT_FLOAT_EQ(motion.dv, float(2.0 * dy / kHeight)) << cell << " " << dy;
    }
    EXPECT_GE(measured, map.columns * map.rows / 2) << dx << " " << dy;
  }
}

// Workers on neighbouring frames ask for the same pyramid at once: all of them get the one built, the maps made from
// it are those made from pyramids of their own, and it is freed after its last map.
TEST(ArealMap, SharedPyramidsAreBuiltOnceAndGiveTheSameMaps) {
  LoadShippedConfig();
  const TempFolder folder;
  const std::string first = WriteShiftedPair(folder.Path(), 9, 4);
  ASSERT_FALSE(first.empty());
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, first));
  ArealWorkspace own;
  const ArealMap alone = ComputeArealMap(scene, {0, 0}, {0, 1}, own);
  ASSERT_GT(alone.columns * alone.rows, 0);

  constexpr int kWorkers = 6;
  ArealPyramidShare share(0, 0, {kWorkers + 1, 1});
  std::vector<const std::vector<RGBImage>*> handed(kWorkers);
  {
    std::vector<std::jthread> workers;
    for (int k = 0; k < kWorkers; ++k)
      workers.emplace_back([&, k] { handed[k] = share.Acquire(scene, {0, 0}, int(own.from.size())); });
  }
  for (const auto* pyramid : handed) EXPECT_EQ(pyramid, handed[0]);
  ASSERT_NE(handed[0], nullptr);
  EXPECT_EQ(share.Held(), 1);
  RGBImage frame;
  GetShotCache(scene, 0).GetRGBImage(0, std::nullopt, frame);
  EXPECT_EQ((*handed[0])[0].samples, frame.samples);

  EXPECT_EQ(share.Acquire(scene, {0, 2}, 1), nullptr) << "a frame outside the run";
  EXPECT_EQ(share.Acquire(scene, {1, 0}, 1), nullptr) << "another shot";
  EXPECT_EQ(share.Acquire(scene, {0, 0}, int(own.from.size()) + 1), nullptr) << "other levels";

  ArealWorkspace unused;
  const ArealMap shared = ComputeArealMap(scene, {0, 0}, {0, 1}, unused, &share);
  EXPECT_TRUE(unused.from.empty() && unused.to.empty()) << "both pyramids came from the share";
  ASSERT_EQ(shared.columns * shared.rows, alone.columns * alone.rows);
  for (int cell = 0; cell < alone.columns * alone.rows; ++cell) {
    EXPECT_EQ(shared.cells[cell].du, alone.cells[cell].du) << cell;
    EXPECT_EQ(shared.cells[cell].dv, alone.cells[cell].dv) << cell;
  }
  EXPECT_EQ(share.Held(), 2);
  share.Done(1);
  EXPECT_EQ(share.Held(), 1);
  for (int k = 0; k < kWorkers; ++k) share.Done(0);
  EXPECT_EQ(share.Held(), 1) << "one map is still to read it";
  share.Done(0);
  EXPECT_EQ(share.Held(), 0);
}

// A grid of 4 by 2 cells with no search across: spacing (2 - margin) / count and the first centre half a cell in.
// With trackers to go by, each cell takes the motion of the nearest one (by its earlier position) and no image is
// matched, however far that tracker is.
TEST(ArealMap, AConfiguredGridTakesItsMotionFromTheNearestTracker) {
  LoadShippedConfig("config 'grd4'\nccft 1\nmest 3\nxgrd 4\nygrd 2\nrefx 0.065\nrefy 0.1\nschx 0\nschy 0.5\n");
  const TempFolder folder;
  const std::string first = WriteShiftedPair(folder.Path(), 9, 4);
  ASSERT_FALSE(first.empty());
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, first));
  scene.Begin();
  SetMotionProfile(scene, 0, FourCC("grd4"));
  ArealWorkspace workspace;
  ArealMap map = ComputeArealMap(scene, {0, 0}, {0, 1}, workspace);
  ASSERT_EQ(map.columns, 4);
  ASSERT_EQ(map.rows, 2);
  EXPECT_EQ(map.frame, 0);
  EXPECT_FLOAT_EQ(map.stepU, 0.5f);
  EXPECT_FLOAT_EQ(map.stepV, 0.75f);
  EXPECT_FLOAT_EQ(map.originU, -0.75f);
  EXPECT_FLOAT_EQ(map.originV, -0.375f);
  EXPECT_FLOAT_EQ(map.scaleU, 2.0f);
  for (int cell = 0; cell < 8; ++cell)  // no search range across: nothing can be measured
    EXPECT_TRUE(map.cells[cell].du == 0 && map.cells[cell].dv == 0) << cell;

  const auto addTracker = [&](MvPoint before, MvPoint after) {
    const int tracker = scene.NewTracker(0);
    scene.Put(1, TRACKER, tracker, TRACKER_SHOWN);
    scene.SetTkEnabled(tracker, 0, true);
    scene.SetTkPos(tracker, 0, TK_TRACKED | TK_ENABLED | TK_VALID, before, true);
    scene.SetTkPos(tracker, 1, TK_TRACKED | TK_ENABLED | TK_VALID, after, true);
  };
  addTracker({-0.9, 0.9}, {-0.8, 0.85});  // bottom left, far from every cell of the top row
  addTracker({0.7, -0.4}, {0.7, -0.3});   // near the top row's right end
  ArealWorkspace unused;
  map = ComputeArealMap(scene, {0, 0}, {0, 1}, unused);
  scene.Cancel();
  EXPECT_TRUE(unused.from.empty() && unused.to.empty()) << "no image was read";
  // Distances across are scaled by the shot's aspect (16:9), worked out by hand for each cell centre.
  constexpr MvPoint a{0.1, -0.05}, b{0, 0.1};
  const MvPoint expected[8] = {a, b, b, b, a, a, b, b};
  for (int cell = 0; cell < 8; ++cell) {
    EXPECT_NEAR(map.cells[cell].du, expected[cell].x, 1e-6) << cell;
    EXPECT_NEAR(map.cells[cell].dv, expected[cell].y, 1e-6) << cell;
  }
}
