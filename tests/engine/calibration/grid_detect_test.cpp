#include "engine/calibration/grid_detect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"
#include "scene/project/project.h"
#include "support/core/grid_renderer.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;

const synth::GridLens kLens{.k2 = 0.03, .k3 = -0.006, .centreX = 0.06, .centreY = -0.04};

class GridDetect : public testing::Test {
 protected:
  void Open(const synth::GridTarget& target, const TempFolder& in) {
    LoadShippedConfig();
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, synth::WriteGridSequence(target, kLens, kWidth, kHeight, 1, in.Path())));
  }

  // Every node at least `margin` pixels inside the frame has one tracker within `tolerance` pixels of it. The corner
  // filter also answers, a few pixels inside the square, where the board's outer squares meet the surround: trackers
  // farther than 3 pixels from every node are those.
  void ExpectTrackersOnNodes(const synth::GridTarget& target, double tolerance, int width = kWidth,
                             int height = kHeight, const synth::GridLens& lens = kLens, int margin = 12) {
    const std::vector<int> trackers = scene.ObjTrackers(0);
    const auto nodes = synth::VisibleGridNodes(target, lens, width, height, margin);
    ASSERT_GT(nodes.size(), 40u);
    std::vector<int> hits(nodes.size(), 0);
    for (int tracker : trackers) {
      const MvPoint uv = scene.GetTkUV(tracker, 0);
      const double x = (uv.x + 1) / 2 * width, y = (uv.y + 1) / 2 * height;
      double nearestNode = 1e30;
      for (int j = -target.halfRows; j <= target.halfRows; ++j)
        for (int i = -target.halfColumns; i <= target.halfColumns; ++i) {
          const synth::Pixel p = synth::GridNodePixel(target, lens, width, height, i, j);
          nearestNode = std::min(nearestNode, std::hypot(p.x - x, p.y - y));
        }
      if (nearestNode > 3) continue;
      EXPECT_LT(nearestNode, tolerance) << "tracker " << tracker << " at " << x << ", " << y;
      for (size_t n = 0; n < nodes.size(); ++n) {
        const synth::Pixel p = synth::GridNodePixel(target, lens, width, height, nodes[n].first, nodes[n].second);
        if (std::hypot(p.x - x, p.y - y) < tolerance) ++hits[n];
      }
    }
    for (size_t n = 0; n < nodes.size(); ++n)
      EXPECT_EQ(hits[n], 1) << "node " << nodes[n].first << ", " << nodes[n].second;
  }

  TempFolder folder;
  ParallelServer server{3};
  MrvI scene;
};

// A board of 77 inner corners in view, and one of 435 whose squares are 18 pixels wide.
TEST_F(GridDetect, PutsOneTrackerOnEachCheckerboardCornerWithinAFifthOfAPixel) {
  for (const synth::GridTarget& target :
       {synth::GridTarget{.spacing = 0.16, .originX = 0.0237, .originY = 0.0191, .halfColumns = 6, .halfRows = 4},
        synth::GridTarget{.spacing = 0.1, .originX = 0.013, .originY = -0.04, .halfColumns = 15, .halfRows = 8}}) {
    const TempFolder own;
    Open(target, own);
    scene.Begin();
    EXPECT_EQ(CreateLensGridTrackers(scene, 0, 0, true), 1);
    scene.Accept("Create lens grid trackers");
    ExpectTrackersOnNodes(target, 0.2);
  }
}

TEST_F(GridDetect, PutsOneTrackerOnEachDotWithinAFifthOfAPixel) {
  const synth::GridTarget target{.checkerboard = false,
                                 .spacing = 0.14,
                                 .originX = -0.009,
                                 .originY = 0.004,
                                 .halfColumns = 7,
                                 .halfRows = 4,
                                 .dotRadius = 0.08};
  Open(target, folder);
  scene.Begin();
  CreateLensGridTrackers(scene, 0, 0, false);
  scene.Accept("Create lens grid trackers");
  ExpectTrackersOnNodes(target, 0.2);
}

// A frame of a courtyard, whose features are scattered, gets its trackers as a target does, with either detector:
// nothing is asked or refused before Process Lens Grid.
TEST_F(GridDetect, ScatteredFeaturesGetTrackersWithoutAWord) {
  class Recorder : public app::IUserInterface {
   public:
    int ShowMessage(std::string_view text, std::string_view, int, const std::any&) override {
      messages.emplace_back(text);
      return app::kAnswerOk;
    }
    bool RemapMissingFiles(std::vector<RemapRequest>&, const std::string&) override { return true; }
    std::vector<std::string> messages;
  };
  LoadShippedConfig();
  NewScene(scene);
  const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = 1, .seed = 3});
  ASSERT_TRUE(OpenShot(scene, 0, shot.WriteSequence(folder.Path())));
  const auto recorder = std::make_shared<Recorder>();
  scene.ExchangeUserInterface(recorder);
  for (const bool checkerboard : {true, false}) {
    const size_t before = scene.ObjTrackers(0).size();
    scene.Begin();
    EXPECT_EQ(CreateLensGridTrackers(scene, 0, 0, checkerboard), 1) << checkerboard;
    scene.Accept("Create lens grid trackers");
    EXPECT_GT(scene.ObjTrackers(0).size(), before + 10) << checkerboard;
  }
  EXPECT_TRUE(recorder->messages.empty()) << recorder->messages[0];
}

TEST(CheckeredCorners, DarkensCornersAndLeavesAnImageWithoutContrastWhite) {
  const synth::GridTarget target{.checkerboard = true, .spacing = 0.3, .halfColumns = 3, .halfRows = 2};
  const synth::GridLens flat{};
  const std::vector<uint8_t> grey = synth::RenderGrid(target, flat, 320, 180);
  ImgPtr image = ImgBuffer::CreateMono(320, 180, kDepth8);
  for (int y = 0; y < 180; ++y) image->PutMonoRow8(0, y, 320, &grey[size_t(y) * 320]);
  const ImgPtr response = CheckeredCorners(*image, 4.0, 320.0 / 180);
  ASSERT_EQ(response->Width(), 320);
  float at[1];
  const synth::Pixel corner = synth::GridNodePixel(target, flat, 320, 180, 1, 0);
  response->GetRowLuma(int(corner.x), int(corner.y), 1, at);
  EXPECT_LT(at[0], 0.2f);
  response->GetRowLuma(int(corner.x) + 20, int(corner.y) + 20, 1, at);  // inside a square
  EXPECT_GT(at[0], 0.9f);

  std::vector<uint8_t> flatGrey(320, 128);
  for (int y = 0; y < 180; ++y) image->PutMonoRow8(0, y, 320, flatGrey.data());
  const ImgPtr none = CheckeredCorners(*image, 4.0, 320.0 / 180);
  for (int y : {0, 90, 179}) {
    none->GetRowLuma(160, y, 1, at);
    EXPECT_EQ(at[0], 1.0f);
  }
}

TEST(MergeGridCandidates, CollapsesNearDetectionsIntoTheFirstAtTheirMean) {
  std::vector<GridCandidate> candidates{
      {.u = 0.0f, .v = 0.0f}, {.u = 0.01f, .v = 0.005f}, {.u = 0.5f, .v = 0.006f}, {.u = 0.0f, .v = 0.5f}};
  int removed = 0;
  MergeGridCandidates(candidates, 0.02, 0.02, [&](GridCandidate&, const GridCandidate&) { ++removed; });
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(removed, 1);
  EXPECT_FLOAT_EQ(candidates[0].u, 0.005f);
  EXPECT_FLOAT_EQ(candidates[0].v, 0.0025f);
  EXPECT_EQ(candidates[0].mergeCount, 2);
  EXPECT_EQ(candidates[1].mergeCount, 1);
}

// After tracking the candidates are no longer in order of v: two pairs that converged, each pair's later candidate
// above its earlier one, and one alone between them. Each pair collapses, and the earlier candidate keeps its tracker.
TEST(MergeGridCandidates, AfterTrackingTheFirstCandidateOfEachFeatureStays) {
  std::vector<GridCandidate> candidates{{.trackerId = 1, .u = 0.2f, .v = 0.301f},
                                        {.trackerId = 2, .u = 0.6f, .v = 0.0f},
                                        {.trackerId = 3, .u = 0.2f, .v = 0.3f},
                                        {.trackerId = 4, .u = -0.4f, .v = 0.502f},
                                        {.trackerId = 5, .u = -0.4f, .v = 0.5f}};
  std::vector<int64_t> removed;
  MergeTrackedCandidates(candidates, 0.01, 0.01, [&](const GridCandidate& gone) { removed.push_back(gone.trackerId); });
  std::vector<int64_t> kept;
  for (const GridCandidate& c : candidates) kept.push_back(c.trackerId);
  EXPECT_EQ(kept, (std::vector<int64_t>{2, 1, 4}));
  EXPECT_EQ(removed, (std::vector<int64_t>{3, 5}));
  EXPECT_EQ(candidates[1].mergeCount, 2);
}

// A dark dot three pixels across on a bright ground, in a frame 320 pixels wide: the ring that measures a feature's
// contrast is as wide as the feature's margins and reads the dot's own shallow slope, so the dot is too faint to be a
// candidate; a ring that reached the ground would find it.
TEST(GridCandidates, TheContrastRingIsAsWideAsTheFeaturesMargins) {
  constexpr int kSmallW = 320, kSmallH = 180;
  BWImage grey;
  grey.width = kSmallW;
  grey.height = kSmallH;
  grey.stride = (kSmallW + 7) & ~7;
  grey.values.assign(size_t(grey.stride) * (kSmallH + 1), 0);
  for (int y = 0; y < kSmallH; ++y)
    for (int x = 0; x < kSmallW; ++x) {
      const double r = std::hypot(x - 160, y - 90);
      grey.Row(y)[x] = uint16_t(r < 3 ? 20000 + 40 * r : 40000);
    }
  EXPECT_TRUE(FindGridCandidates(grey, 1.0).empty());
}

// A strip as wide as a 1920-pixel frame, whose first column of corners lies 13 pixels from the left edge: nearer than
// the smoothing reaches, so it gets no tracker, while the columns farther in get theirs.
TEST_F(GridDetect, NoCornerIsSoughtNearerTheEdgeThanTheSmoothingReaches) {
  constexpr int kWide = 1920, kLow = 216;
  const synth::GridTarget target{.spacing = 0.426, .originX = -0.249, .originY = 0.1, .halfColumns = 22, .halfRows = 2};
  LoadShippedConfig();
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, synth::WriteGridSequence(target, {}, kWide, kLow, 1, folder.Path())));
  const synth::Pixel nearEdge = synth::GridNodePixel(target, {}, kWide, kLow, -20, 0);
  ASSERT_LT(nearEdge.x, 14);
  scene.Begin();
  CreateLensGridTrackers(scene, 0, 0, true);
  scene.Accept("Create lens grid trackers");
  for (int tracker : scene.ObjTrackers(0))
    EXPECT_GT((scene.GetTkUV(tracker, 0).x + 1) / 2 * kWide, 16) << "tracker " << tracker;
  ExpectTrackersOnNodes(target, 0.2, kWide, kLow, {}, 20);
}

// The rows are shared among the workers, each with its own scratch rows and its own largest response: the image is
// the same, to the bit, whatever the number of workers.
TEST(CheckeredCorners, GivesTheSameResponseWithWorkersAsWithout) {
  const synth::GridTarget target{
      .checkerboard = true, .spacing = 0.2, .originX = 0.03, .halfColumns = 4, .halfRows = 3};
  const std::vector<uint8_t> grey = synth::RenderGrid(target, kLens, 320, 180);
  ImgPtr image = ImgBuffer::CreateMono(320, 180, kDepth8);
  for (int y = 0; y < 180; ++y) image->PutMonoRow8(0, y, 320, &grey[size_t(y) * 320]);
  const ImgPtr alone = CheckeredCorners(*image, 4.0, 320.0 / 180);
  ImgPtr shared;
  {
    ParallelServer server{3};
    shared = CheckeredCorners(*image, 4.0, 320.0 / 180);
  }
  std::vector<float> a(320), b(320);
  for (int y = 0; y < 180; ++y) {
    alone->GetRowLuma(0, y, 320, a.data());
    shared->GetRowLuma(0, y, 320, b.data());
    ASSERT_EQ(a, b) << "row " << y;
  }
}
}  // namespace
