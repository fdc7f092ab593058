#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/image/cpu_features.h"
#include "core/image/img_buffer.h"
#include "engine/autotrack/blips/areal_map.h"
#include "engine/autotrack/trails/coarse_motion.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/attributes/shot.h"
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

/// Grain whose every 2 by 2 block of pixels averages to mid grey: a halved frame is flat, and only the full one shows
/// where it moved.
uint8_t FineGrain(int x, int y, int lane) {
  const int sign = ((x ^ y) & 1) ? -1 : 1;
  return uint8_t(128 + sign * (Grain(x >> 1, y >> 1, lane) >> 2));
}

/// frame.0000.png and frame.0001.png, the second the first moved by (dx, dy) pixels; returns the first.
std::string WriteShiftedPair(const std::string& folder, int dx, int dy, uint8_t (*grain)(int, int, int) = Grain) {
  for (int frame = 0; frame < 2; ++frame) {
    const ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
    std::vector<uint8_t> row(3 * kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        for (int lane = 0; lane < 3; ++lane) row[3 * x + lane] = grain(x - frame * dx, y - frame * dy, lane);
      image->PutRow8(0, y, kWidth, row.data());
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame.%04d.png", frame);
    if (!SaveImageFile(folder + name, *image)) return {};
  }
  return folder + "/frame.0000.png";
}

/// A new scene with the pair as its shot, inside a step that gives the shot's camera the motion profile.
bool OpenWithProfile(MrvI& scene, const std::string& first, const char* profile) {
  NewScene(scene);
  if (!OpenShot(scene, 0, first)) return false;
  scene.Begin();
  SetMotionProfile(scene, 0, FourCC(profile));
  return true;
}

}  // namespace

constexpr char kFixedGrid[] = "config 'mo2'\nccft 1\nmest 2\nschx 0.1\n";

// The fixed grid with a search range of 0.1: at 16:9 its step is (0.19, 0.364444...) and its first centre
// (-0.855, -0.728889...), whatever the size. At 640 x 360 every cell's 64 x 48 template lies inside the frame, and
// its 128 x 112 window, cut at the edges, still holds these shifts: the right column's, cut to 111 pixels, reaches
// 8 to the right only from the last of its 11 coarse offsets. So the coarse search and the refinements find each
// shift to the pixel in all 50 cells.
TEST(ArealMap, TheFixedGridFindsAWholeFramesShiftInEveryCell) {
  LoadShippedConfig(kFixedGrid);
  for (const auto& [dx, dy] : {std::pair{8, -8}, std::pair{-9, 5}, std::pair{0, 0}}) {
    const TempFolder folder;
    const std::string first = WriteShiftedPair(folder.Path(), dx, dy);
    ASSERT_FALSE(first.empty());
    MrvI scene;
    ASSERT_TRUE(OpenWithProfile(scene, first, "mo2"));
    ArealWorkspace workspace;
    ArealMap map;
    EXPECT_TRUE(ComputeArealMap(scene, 0, 1, 0, 0, &map, &workspace)) << dx << " " << dy;
    scene.Cancel();
    EXPECT_EQ(map.frame, 0);
    ASSERT_EQ(map.columns * map.rows, 50);
    EXPECT_FLOAT_EQ(map.stepU, 0.19f);
    EXPECT_FLOAT_EQ(map.stepV, float((2 - 0.1 * 16 / 9) / 5));
    EXPECT_FLOAT_EQ(map.originU, -0.855f);
    EXPECT_FLOAT_EQ(map.originV, float((2 - 0.1 * 16 / 9) / 10 + 0.05 * 16 / 9 - 1));
    for (int cell = 0; cell < 50; ++cell) {
      EXPECT_FLOAT_EQ(map.cells[cell].du, float(2.0 * dx / kWidth)) << cell << " " << dx;
      EXPECT_FLOAT_EQ(map.cells[cell].dv, float(2.0 * dy / kHeight)) << cell << " " << dy;
    }
    // Three levels: the lists hold this call's records, and the images are those of the two frames.
    EXPECT_EQ(workspace.templates.size(), 3u);
    EXPECT_EQ(workspace.windows.size(), 3u);
    EXPECT_EQ(workspace.imageB.width, kWidth);
  }
}

// The map is stored at frame A unless a record is given; other motion modes store nothing and empty a given record;
// a negative frame gives the empty map, stored at frame A only when that frame is not negative.
TEST(ArealMap, TheFixedGridStoresOrCopiesAsItsModeAndFramesSay) {
  const TempFolder folder;
  const std::string first = WriteShiftedPair(folder.Path(), 3, 2);
  ASSERT_FALSE(first.empty());
  ArealMap marked;
  marked.frame = 42;
  for (const int mode : {0, 1, 2, 4}) {
    SCOPED_TRACE(mode);
    LoadShippedConfig("config 'mode'\nccft 1\nmest " + std::to_string(mode) + "\nschx 0.1\n");
    MrvI scene;
    ASSERT_TRUE(OpenWithProfile(scene, first, "mode"));
    scene.Put(marked, SHOT, 0, SHOT_AREALMAP, 1);
    ArealMap record = marked;
    const bool found = ComputeArealMap(scene, 0, 1, 0, 0, &record);
    EXPECT_EQ(found, mode == 2);
    EXPECT_EQ(record.frame, mode == 2 ? 0 : -1);
    EXPECT_EQ(scene.Get<ArealMap>(SHOT, 0, SHOT_AREALMAP, 1).frame, 42) << "a record keeps the scene as it was";
    EXPECT_EQ(ComputeArealMap(scene, 0, 1, 0, 0), mode == 2);
    EXPECT_EQ(scene.Get<ArealMap>(SHOT, 0, SHOT_AREALMAP, 1).frame, mode == 2 ? 0 : 42);
    scene.Cancel();
  }
  LoadShippedConfig(kFixedGrid);
  MrvI scene;
  ASSERT_TRUE(OpenWithProfile(scene, first, "mo2"));
  scene.Put(marked, SHOT, 0, SHOT_AREALMAP, 1);
  EXPECT_FALSE(ComputeArealMap(scene, 0, 1, 0, -1));
  const ArealMap stored = scene.Get<ArealMap>(SHOT, 0, SHOT_AREALMAP, 1);
  EXPECT_EQ(stored.frame, -1);
  EXPECT_EQ(stored.columns, 10);
  EXPECT_EQ(stored.stepU, 0);
  scene.Put(marked, SHOT, 0, SHOT_AREALMAP, 0);
  EXPECT_FALSE(ComputeArealMap(scene, 0, -1, 0, 0));
  EXPECT_EQ(scene.Get<ArealMap>(SHOT, 0, SHOT_AREALMAP, 0).frame, 42) << "no frame -1 to store at";
  ArealMap record = marked;
  EXPECT_FALSE(ComputeArealMap(scene, 0, 1, 0, -1, &record));
  EXPECT_EQ(record.frame, -1);
  scene.Cancel();
}

// Without a search range no cell can be matched: the header is filled and every cell holds nothing. A tracker valid
// at only one of the frames is no guide; once it is valid at both, every cell takes its motion.
TEST(ArealMap, OneTrackerValidAtBothFramesGuidesEveryCell) {
  LoadShippedConfig("config 'mo2'\nccft 1\nmest 2\n");
  const TempFolder folder;
  const std::string first = WriteShiftedPair(folder.Path(), 5, 5);
  ASSERT_FALSE(first.empty());
  MrvI scene;
  ASSERT_TRUE(OpenWithProfile(scene, first, "mo2"));
  const int tracker = scene.NewTracker(0);
  scene.Put(1, TRACKER, tracker, TRACKER_SHOWN);
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkPos(tracker, 0, TK_TRACKED | TK_ENABLED | TK_VALID, {0.2, -0.1}, true);
  for (const bool validLater : {false, true}) {
    SCOPED_TRACE(validLater);
    scene.SetTkPos(tracker, 1, TK_TRACKED | TK_ENABLED | (validLater ? TK_VALID : 0), {0.25, 0.0}, true);
    ArealMap map;
    EXPECT_EQ(ComputeArealMap(scene, 0, 1, 0, 0, &map), validLater);
    EXPECT_FLOAT_EQ(map.stepU, 0.2f);
    EXPECT_FLOAT_EQ(map.originU, -0.9f);
    for (int cell = 0; cell < 50; ++cell) {
      EXPECT_NEAR(map.cells[cell].du, validLater ? 0.05 : 0, 1e-6) << cell;
      EXPECT_NEAR(map.cells[cell].dv, validLater ? 0.1 : 0, 1e-6) << cell;
    }
  }
  scene.Cancel();
}

namespace {

RGBImage Filled(int width, int height, const std::function<uint8_t(int x, int y, int lane)>& value) {
  RGBImage image;
  image.Resize({0, 0, width, height});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int lane = 0; lane < 3; ++lane) image.Row(y)[3 * x + lane] = value(x, y, lane);
  return image;
}

}  // namespace

// A cut keeps its record's larger buffer and pads rows to 16 pixels; a halving takes the rounded-down mean of each
// 2 x 2 block and drops an odd last row or column.
TEST(ArealMap, PatchesAreCutAndHalvedIntoPaddedRows) {
  const RGBImage image = Filled(41, 9, Grain);
  RGBImage patch;
  CopyRGBRect(image, 0, 0, 40, 9, patch);
  const uint8_t* buffer = patch.samples.data();
  CopyRGBRect(image, 3, 2, 17, 5, patch);
  EXPECT_EQ(patch.samples.data(), buffer);
  EXPECT_EQ(patch.stride, 32);
  EXPECT_EQ(patch.rect, (ImgRect{0, 0, 17, 5}));
  for (int y = 0; y < 5; ++y)
    for (int i = 0; i < 3 * 17; ++i) ASSERT_EQ(patch.Row(y)[i], image.Row(y + 2)[9 + i]) << y << " " << i;
  RGBImage half;
  HalveRGBImage(patch, half);
  ASSERT_EQ(half.width, 8);
  ASSERT_EQ(half.height, 2);
  EXPECT_EQ(half.stride, 16);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      for (int lane = 0; lane < 3; ++lane) {
        const auto at = [&](int dx, int dy) { return Grain(3 + 2 * x + dx, 2 + 2 * y + dy, lane); };
        ASSERT_EQ(half.Row(y)[3 * x + lane], (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) >> 2) << x << " " << y;
      }
}

// The block search with and without AVX2: the template's own place wins inside the range; of equal sums the first
// in row order wins, on the range's border; the runner-up is the place the best displaced, or the next best after
// it; no offsets, or negative counts, search nothing.
TEST(ArealMap, TheBlockSearchFindsTheFirstLeastSum) {
  const RGBImage window = Filled(40, 10, Grain);
  RGBImage templ;
  CopyRGBRect(window, 5, 3, 16, 2, templ);
  // A flat template over a flat row with a few brighter pixels: the sums at offsets 0, 1, 2 are 30, 6 and 15.
  const RGBImage flat = Filled(16, 1, [](int, int, int) { return uint8_t(100); });
  const RGBImage bumps =
      Filled(18, 1, [](int x, int, int) { return uint8_t(100 + (x == 0) * 10 + (x == 16) * 2 + (x == 17) * 3); });
  // Every fourth column repeats, and so does every row.
  const RGBImage periodic = Filled(40, 4, [](int x, int, int lane) { return Grain(x % 4, 0, lane); });
  RGBImage periodicTemplate;
  CopyRGBRect(periodic, 1, 0, 16, 2, periodicTemplate);
  for (const bool avx2 : {true, false}) {
    SCOPED_TRACE(avx2);
    HideCpuFeatures(avx2 ? 0u : uint32_t(CpuFeatures::AVX2));
    IPoint best{-9, -9}, second;
    int least = -1;
    EXPECT_EQ(SearchBlockSAD(templ, window, {0, 0}, {20, 6}, best, &least), kBlockInside);
    EXPECT_EQ(best, (IPoint{5, 3}));
    EXPECT_EQ(least, 0);
    EXPECT_EQ(SearchBlockSAD(templ, window, {4, 2}, {3, 3}, best), kBlockInside);
    EXPECT_EQ(best, (IPoint{5, 3}));
    EXPECT_EQ(SearchBlockSAD(templ, window, {5, 1}, {3, 3}, best), kBlockOnBorder);

    EXPECT_EQ(SearchBlockSAD(flat, bumps, {0, 0}, {3, 1}, best, &least, &second), kBlockOnBorder);
    EXPECT_EQ(best, (IPoint{1, 0}));
    EXPECT_EQ(least, 6);
    EXPECT_EQ(second, (IPoint{2, 0}));

    EXPECT_EQ(SearchBlockSAD(periodicTemplate, periodic, {0, 0}, {20, 2}, best, &least, &second), kBlockOnBorder);
    EXPECT_EQ(best, (IPoint{1, 0}));
    EXPECT_EQ(least, 0);
    EXPECT_EQ(second, (IPoint{5, 0}));

    best = {-9, -9};
    second = {-9, -9};
    EXPECT_EQ(SearchBlockSAD(templ, window, {2, 3}, {0, 4}, best, nullptr, &second), kBlockNotSearched);
    EXPECT_EQ(second, (IPoint{1, 2}));
    EXPECT_EQ(SearchBlockSAD(templ, window, {2, 3}, {-1, 4}, best, nullptr, &second), kBlockNotSearched);
    EXPECT_EQ(best, (IPoint{-9, -9}));
    EXPECT_EQ(second, (IPoint{1, 2}));
  }
  HideCpuFeatures(0);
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
  ArealMap alone;
  ComputeArealMap(scene, 0, 1, 0, 0, &alone, &own);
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
  ArealMap shared;
  ComputeArealMap(scene, 0, 1, 0, 0, &shared, &unused, &share);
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
// Its blocks are as wide as the patches, which stay where they are across and find the motion down. With trackers
// to go by, each cell takes the motion of the nearest one (by its earlier position) and no image is matched, however
// far that tracker is.
TEST(ArealMap, AConfiguredGridTakesItsMotionFromTheNearestTracker) {
  LoadShippedConfig("config 'grd4'\nccft 1\nmest 3\nxgrd 4\nygrd 2\nrefx 0.065\nrefy 0.1\nschx 0\nschy 0.5\n");
  const TempFolder folder;
  const std::string first = WriteShiftedPair(folder.Path(), 0, 4);
  ASSERT_FALSE(first.empty());
  MrvI scene;
  ASSERT_TRUE(OpenWithProfile(scene, first, "grd4"));
  ArealWorkspace workspace;
  ArealMap map;
  EXPECT_TRUE(BuildArealGridMap(scene, 0, 1, 0, 0, &map, &workspace));
  ASSERT_EQ(map.columns, 4);
  ASSERT_EQ(map.rows, 2);
  EXPECT_EQ(map.frame, 0);
  EXPECT_FLOAT_EQ(map.stepU, 0.5f);
  EXPECT_FLOAT_EQ(map.stepV, 0.75f);
  EXPECT_FLOAT_EQ(map.originU, -0.75f);
  EXPECT_FLOAT_EQ(map.originV, -0.375f);
  EXPECT_FLOAT_EQ(map.scaleU, 2.0f);
  for (int cell = 0; cell < 8; ++cell) {
    EXPECT_EQ(map.cells[cell].du, 0) << cell;
    EXPECT_FLOAT_EQ(map.cells[cell].dv, float(2.0 * 4 / kHeight)) << cell;
  }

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
  EXPECT_TRUE(BuildArealGridMap(scene, 0, 1, 0, 0, &map, &unused));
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

// Guides at the same place are equally near every cell; the first listed wins, and the list goes by object and then
// by each object's own tracker list, not by tracker index.
TEST(ArealMap, EquallyNearGuidesGoByObjectOrder) {
  LoadShippedConfig("config 'grd4'\nccft 1\nmest 3\nxgrd 4\nygrd 2\nrefx 0.065\nrefy 0.1\nschx 0\nschy 0.5\n");
  const TempFolder folder;
  const std::string first = WriteShiftedPair(folder.Path(), 0, 4);
  ASSERT_FALSE(first.empty());
  MrvI scene;
  ASSERT_TRUE(OpenWithProfile(scene, first, "grd4"));
  const int moving = scene.NewObject();
  ASSERT_EQ(scene.GetObjShot(moving), 0);
  const auto addTracker = [&](int object, MvPoint after) {
    const int tracker = scene.NewTracker(object);
    scene.Put(1, TRACKER, tracker, TRACKER_SHOWN);
    scene.SetTkEnabled(tracker, 0, true);
    scene.SetTkPos(tracker, 0, TK_TRACKED | TK_ENABLED | TK_VALID, {0.2, 0.1}, true);
    scene.SetTkPos(tracker, 1, TK_TRACKED | TK_ENABLED | TK_VALID, after, true);
    return tracker;
  };
  const int onMoving = addTracker(moving, {0.2, 0.4});
  EXPECT_LT(onMoving, addTracker(0, {0.3, 0.1}));
  ArealWorkspace workspace;
  ArealMap map;
  EXPECT_TRUE(BuildArealGridMap(scene, 0, 1, 0, 0, &map, &workspace));
  scene.Cancel();
  for (int cell = 0; cell < 8; ++cell) {
    EXPECT_NEAR(map.cells[cell].du, 0.1, 1e-6) << cell;
    EXPECT_NEAR(map.cells[cell].dv, 0, 1e-6) << cell;
  }
}

// Halving the frame wipes out its detail, so only a search over every place of the block finds a motion of 20 by 10
// pixels. By hand for 640 x 360: patches 48 x 36 about the pixel centres x 80, 240, 400, 560 and y 112, 247; blocks
// 208 x 224 about the same centres, the outer ones cut to the frame, each holding its patch's true place.
TEST(ArealMap, AConfiguredGridSearchesEveryPlaceOfItsBlocks) {
  LoadShippedConfig("config 'grd4'\nccft 1\nmest 3\nxgrd 4\nygrd 2\nrefx 0.065\nrefy 0.1\nschx 0.25\nschy 0.5\n");
  const TempFolder folder;
  const std::string first = WriteShiftedPair(folder.Path(), 20, 10, FineGrain);
  ASSERT_FALSE(first.empty());
  MrvI scene;
  ASSERT_TRUE(OpenWithProfile(scene, first, "grd4"));
  ArealMap map;
  ArealWorkspace workspace;
  EXPECT_TRUE(BuildArealGridMap(scene, 0, 1, 0, 0, &map, &workspace));
  for (int cell = 0; cell < 8; ++cell) {
    EXPECT_FLOAT_EQ(map.cells[cell].du, float(2.0 * 20 / kWidth)) << cell;
    EXPECT_FLOAT_EQ(map.cells[cell].dv, float(2.0 * 10 / kHeight)) << cell;
  }
  // Blip detection reaches the same map through the shot's motion profile.
  ArealMap viaProfile;
  EXPECT_TRUE(ComputeArealMap(scene, 0, 1, 0, 0, &viaProfile, &workspace));
  for (int cell = 0; cell < 8; ++cell) EXPECT_EQ(viaProfile.cells[cell].du, map.cells[cell].du) << cell;
  scene.Cancel();
}

// A grid with no columns measures nothing and so all of it; a patch that reaches the frame's edge is not measured.
// A negative frame gives the empty map, stored at the later frame when no map is asked for.
TEST(ArealMap, AConfiguredGridSaysWhetherItMeasuredEveryCell) {
  struct Case {
    const char* grid;
    int columns;
    bool measured;
  };
  const Case cases[] = {
      {"xgrd 0\nygrd 5\nrefx 0.1\nrefy 0.1\n", 0, true},
      {"xgrd 1\nygrd 1\nrefx 1\nrefy 0.5\n", 1, false},   // 640 wide from pixel 0: it touches the right edge
      {"xgrd 1\nygrd 1\nrefx 0.9\nrefy 0.5\n", 1, true},  // 576 wide from pixel 32
  };
  const TempFolder folder;
  const std::string first = WriteShiftedPair(folder.Path(), 0, 0);
  ASSERT_FALSE(first.empty());
  for (const Case& c : cases) {
    LoadShippedConfig(std::string("config 'grdx'\nccft 1\nmest 3\n") + c.grid);
    MrvI scene;
    ASSERT_TRUE(OpenWithProfile(scene, first, "grdx"));
    ArealMap map;
    EXPECT_EQ(BuildArealGridMap(scene, 0, 1, 0, 0, &map), c.measured) << c.grid;
    scene.Cancel();
    EXPECT_EQ(map.frame, 0) << c.grid;
    EXPECT_EQ(map.columns, c.columns) << c.grid;
    EXPECT_EQ(map.cells[0].du, 0) << c.grid;
    EXPECT_EQ(map.cells[0].dv, 0) << c.grid;
  }
  MrvI scene;
  ASSERT_TRUE(OpenWithProfile(scene, first, "grdx"));
  ArealMap map;
  map.frame = 7;
  EXPECT_FALSE(BuildArealGridMap(scene, 0, 1, 0, -1, &map));
  EXPECT_EQ(map.frame, -1);
  EXPECT_EQ(map.columns, 10);
  EXPECT_EQ(map.rows, 5);
  BuildArealGridMap(scene, 0, 1, 0, 0);
  EXPECT_EQ(scene.Get<ArealMap>(SHOT, 0, SHOT_AREALMAP, 1).frame, 0);
  EXPECT_FALSE(BuildArealGridMap(scene, 0, 1, 0, -1));
  EXPECT_EQ(scene.Get<ArealMap>(SHOT, 0, SHOT_AREALMAP, 1).frame, -1);
  scene.Cancel();
}

namespace {

using PairPixel = std::function<uint8_t(int x, int y, int lane, int frame)>;

/// frame.0000.png and frame.0001.png of the function; returns the first.
std::string WritePair(const std::string& folder, const PairPixel& pixel) {
  for (int frame = 0; frame < 2; ++frame) {
    const ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
    std::vector<uint8_t> row(3 * kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        for (int lane = 0; lane < 3; ++lane) row[3 * x + lane] = pixel(x, y, lane, frame);
      image->PutRow8(0, y, kWidth, row.data());
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame.%04d.png", frame);
    if (!SaveImageFile(folder + name, *image)) return {};
  }
  return folder + "/frame.0000.png";
}

using PairBytes = std::array<std::vector<uint8_t>, 2>;

PairBytes BytesOf(const PairPixel& pixel) {
  PairBytes frames;
  for (int frame = 0; frame < 2; ++frame) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int lane = 0; lane < 3; ++lane) frames[frame].push_back(pixel(x, y, lane, frame));
  }
  return frames;
}

/// A cell's motion found by trying every place of its block in row order, the first least sum winning, with the
/// grid below: 4 by 3 cells, patches of 48 by `patchY` pixels, blocks of 112 by 112 cut to the frame.
std::optional<MvPoint> PlainCellMotion(const PairBytes& frames, int cell, int patchY) {
  constexpr int kColumns = 4, kPatchX = 48, kBlock = 112;
  constexpr double kMarginX = 0.1, kMarginY = 0.2;
  const auto at = [&](int frame, int x, int y) { return &frames[frame][size_t(3 * (y * kWidth + x))]; };
  const double stepX = (2 - kMarginX) / kColumns, stepY = (2 - kMarginY) / 3;
  // The first centre is summed as the map sums it, so that a centre that falls on half a pixel rounds as the map's.
  const double x = (stepX + kMarginX) / 2 - 1 + cell % kColumns * stepX;
  const double y = (stepY + kMarginY) / 2 - 1 + cell / kColumns * stepY;
  const int middleX = int(std::lrint((x + 1) / 2 * kWidth - 0.5)),
            middleY = int(std::lrint((y + 1) / 2 * kHeight - 0.5));
  const int originX = middleX - kPatchX / 2, originY = middleY - patchY / 2;
  if (originX < 0 || originY < 0 || originX + kPatchX >= kWidth || originY + patchY >= kHeight) return {};
  const auto span = [](int centre, int extent) {
    int start = centre - kBlock / 2, length = kBlock;
    if (start < 0) length += start, start = 0;
    return std::pair{start, std::min(length, extent - start)};
  };
  const auto [blockX, blockWidth] = span(middleX, kWidth);
  const auto [blockY, blockHeight] = span(middleY, kHeight);
  if (blockWidth < kPatchX || blockHeight < patchY) return {};
  long least = -1;
  int bestX = 0, bestY = 0;
  for (int py = blockY; py + patchY <= blockY + blockHeight; ++py) {
    for (int px = blockX; px + kPatchX <= blockX + blockWidth; ++px) {
      long sum = 0;
      for (int r = 0; r < patchY; ++r) {
        const uint8_t *a = at(0, originX, originY + r), *b = at(1, px, py + r);
        for (int i = 0; i < 3 * kPatchX; ++i) sum += std::abs(a[i] - b[i]);
      }
      if (least < 0 || sum < least) least = sum, bestX = px, bestY = py;
    }
  }
  return MvPoint{2.0 * (bestX - originX) / kWidth, 2.0 * (bestY - originY) / kHeight};
}

}  // namespace

// The exhaustive search passes over places by bounds on their sums; its map must be the one that trying every place
// gives, ties to the earliest place included: on a flat pair every place ties, on a pattern that repeats every few
// pixels the period's places tie, and on blotches, or on grain that moved (alike, or apart in bands of cells), with
// grain that differs between the frames no place matches exactly. With and without the wide vector instructions, and
// with patches 36 rows high, whose quarters are as high as each other, and 35.
TEST(ArealMap, AConfiguredGridFindsWhatTryingEveryPlaceFinds) {
  const std::pair<const char*, PairPixel> pairs[] = {
      {"flat", [](int, int, int, int) { return uint8_t(90); }},
      {"periodic", [](int x, int y, int lane, int frame) { return Grain((x + 2 * frame) % 5, (y + frame) % 3, lane); }},
      {"blotches",
       [](int x, int y, int lane, int frame) {
         const double u = x - 9.0 * frame, v = y + 6.0 * frame;
         const double shade = 120 + 70 * std::sin(u * 0.09 + lane) * std::cos(v * 0.05) + 30 * std::sin(u * v * 1e-4);
         return uint8_t(std::clamp(shade + (Grain(x, y, lane + 3 * frame) >> 4), 0.0, 255.0));
       }},
      {"shifted grain",
       [](int x, int y, int lane, int frame) {
         return uint8_t(Grain(x + 7 * frame, y - 5 * frame, lane) / 2 + (Grain(x, y, lane + 3 * frame) >> 3));
       }},
      // Neighbouring cells that move apart, so that a cell's search starting from its neighbour's move starts far
      // from its own.
      {"bands moving apart",
       [](int x, int y, int lane, int frame) {
         const int move = (x / 160) % 2 == 0 ? 11 : -13, lift = (y / 120) % 2 == 0 ? 4 : -6;
         return uint8_t(Grain(x + move * frame, y + lift * frame, lane) / 2 + (Grain(x, y, lane + 3 * frame) >> 4));
       }},
  };
  for (const auto& [name, pixel] : pairs) {
    for (const int patchY : {36, 35}) {
      SCOPED_TRACE(name);
      SCOPED_TRACE(patchY);
      LoadShippedConfig("config 'grd5'\nccft 1\nmest 3\nxgrd 4\nygrd 3\nrefx 0.075\nrefy " +
                        std::to_string(patchY / double(kHeight)) + "\nschx 0.1\nschy 0.2\n");
      const TempFolder folder;
      const std::string first = WritePair(folder.Path(), pixel);
      ASSERT_FALSE(first.empty());
      MrvI scene;
      ASSERT_TRUE(OpenWithProfile(scene, first, "grd5"));
      const PairBytes bytes = BytesOf(pixel);
      for (const bool avx2 : {true, false}) {
        SCOPED_TRACE(avx2);
        HideCpuFeatures(avx2 ? 0u : uint32_t(CpuFeatures::AVX2));
        ArealMap map;
        ArealWorkspace workspace;
        BuildArealGridMap(scene, 0, 1, 0, 0, &map, &workspace);
        for (int cell = 0; cell < 12; ++cell) {
          const std::optional<MvPoint> plain = PlainCellMotion(bytes, cell, patchY);
          EXPECT_EQ(map.cells[cell].du, plain ? float(plain->x) : 0.0f) << cell;
          EXPECT_EQ(map.cells[cell].dv, plain ? float(plain->y) : 0.0f) << cell;
        }
      }
      HideCpuFeatures(0);
      scene.Cancel();
    }
  }
}
