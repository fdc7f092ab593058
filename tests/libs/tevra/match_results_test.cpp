#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "kyrrel/linalg/bit_array.h"
#include "log_recorder.h"
#include "rendered_plane.h"
#include "test_host.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/track/image_track.h"

namespace {

using namespace tevra_test;
using Pixels = std::set<std::pair<int, int>>;  // (column, row)

// A grey square of 100 on 50, [40, 64) x [40, 64) in the reference and one pixel right in the target, tracked by
// translation from the identity at one level, without smoothing, at gradient threshold 10. The half central
// differences are 25 on the two columns and rows either side of each edge and 0 elsewhere (corners included), so
// the selection must take exactly those pixels.
struct SquarePair {
  Image from = Make(KYR_UCHAR), to = Make(KYR_UCHAR), mask = Box(28, 28, 76, 76);
  Kyr_Camera camera{};
  HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  ImageTrack* track = nullptr;
  ImageTrackRegion* region = nullptr;

  explicit SquarePair(bool flat = false, unsigned minPixels = 0, double maxOutlierFraction = 0, double focalScale = 1) {
    Paint(from.get(), flat ? 0 : 40);
    Paint(to.get(), flat ? 0 : 41);
    ptsdk_make_camera(kWidth, kHeight, &camera);
    camera.fx *= focalScale, camera.fy *= focalScale;
    track = pTrackNew(from.get(), &camera, to.get(), &camera, 1, nullptr);
    TrackRegionParams params;
    params.motionModel = HOMOG_MOTION_TRANSLATION;
    params.searchRange = -1;
    params.borderRows = params.borderColumns = 8;
    params.gradientThreshold = 10;
    params.densityCode = 1;
    params.smoothingPasses = 0;
    params.minPixels = minPixels;
    params.maxOutlierFraction = maxOutlierFraction;
    region = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
  }
  ~SquarePair() { vTrackFree(track); }

  static void Paint(Kyr_Image* image, int left) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        kyr_image_row(image, y)[x] = left > 0 && x >= left && x < left + 24 && y >= 40 && y < 64 ? 100 : 50;
  }

  Pixels Used() const {
    Pixels used;
    const Kyr_Image* map = pTrackRegionUsedPixels(region);
    if (!map) return used;
    for (uint32_t row = 0; row < map->height; ++row)
      for (uint32_t column = 0; column < map->width; ++column)
        if (kyr_bit_array_get(&map->bit_rows[row], column))
          used.emplace(map->offset_x + static_cast<int>(column), map->offset_y + static_cast<int>(row));
    return used;
  }
};

Pixels SquareEdges() {
  Pixels edges;
  for (int along = 40; along < 64; ++along)
    for (int across : {39, 40, 63, 64}) edges.emplace(across, along), edges.emplace(along, across);
  return edges;
}

TEST(TevraMatchResults, TheUsedPixelMapHoldsThePixelsTheSelectionTakes) {
  SquarePair pair;
  ASSERT_TRUE(pair.region);
  ASSERT_TRUE(bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  ASSERT_EQ(iTrackRegionStatus(pair.region), TRACK_REGION_OK);
  Kyr_Matrix33 H;
  vTrackRegionGetHomography(pair.region, &H);
  EXPECT_NEAR(H.xz, 1, 0.02);
  EXPECT_NEAR(H.yz, 0, 0.02);

  const Kyr_Image* map = pTrackRegionUsedPixels(pair.region);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->type, static_cast<uint32_t>(KYR_BOOL));
  EXPECT_EQ(pair.Used(), SquareEdges());
  EXPECT_EQ(SquareEdges().size(), 188u);

  double rms = -1, outliers = -1;
  vTrackRegionGetResiduals(pair.region, &rms, &outliers);
  EXPECT_LT(rms, 1.0);
  EXPECT_EQ(outliers, 0.0);
  // Two translation parameters, symmetric and positive definite.
  double information[81];
  ASSERT_EQ(iTrackRegionMotionInformation(pair.region, information), 2);
  EXPECT_DOUBLE_EQ(information[1], information[2]);
  EXPECT_GT(information[0], 0);
  EXPECT_GT(information[0] * information[3] - information[1] * information[2], 0);
}

// The motion information is over the motion in the cameras' normalised coordinates, where a pixel shift is the
// shift over the focal length: the same pixels seen through a camera of twice the focal length give four times the
// information per normalised unit, in both directions alike.
TEST(TevraMatchResults, TheMotionInformationIsOverTheNormalisedMotion) {
  double information[2][81];
  for (int k = 0; k < 2; ++k) {
    SquarePair pair(false, 0, 0, k == 0 ? 1 : 2);
    ASSERT_TRUE(pair.region);
    ASSERT_TRUE(
        bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    ASSERT_EQ(iTrackRegionMotionInformation(pair.region, information[k]), 2);
  }
  EXPECT_NEAR(information[1][0] / information[0][0], 4, 1e-6);
  EXPECT_NEAR(information[1][3] / information[0][3], 4, 1e-6);
}

TEST(TevraMatchResults, TooFewMatchedPixelsEndTheRegionWithStatusFive) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  struct Case {
    bool flat;
    unsigned minPixels;
    int status;
  };
  // 188 pixels are matched: a minimum of 188 is not passed, 187 is; a flat patch has none to match.
  for (const Case& c : {Case{false, 187, TRACK_REGION_OK}, Case{false, 188, TRACK_REGION_TOO_FEW_PIXELS},
                        Case{true, 0, TRACK_REGION_TOO_FEW_PIXELS}}) {
    SCOPED_TRACE(testing::Message() << c.flat << " " << c.minPixels);
    SquarePair pair(c.flat, c.minPixels);
    ASSERT_TRUE(pair.region);
    ASSERT_TRUE(
        bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    EXPECT_EQ(iTrackRegionStatus(pair.region), c.status);
    double rms = 0, outliers = 0;
    vTrackRegionGetResiduals(pair.region, &rms, &outliers);
    EXPECT_EQ(rms == kLargest, c.status != TRACK_REGION_OK);
    EXPECT_EQ(outliers == kLargest, c.flat);
    EXPECT_EQ(pair.Used().size(), c.flat ? 0u : 188u);
  }
}

TEST(TevraMatchResults, TheVerboseLogFollowsEveryIterationAndTheLevelsEnd) {
  SquarePair pair;
  ASSERT_TRUE(pair.region);
  RecordedLog log(*Dlm::Logger::getLogger("CPUTracker"), Dlm::Debug);
  ASSERT_TRUE(bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  const auto steps = log.recorder.containing("Level=0 (i=");
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().find("0: match-"), 0u) << steps.front();
  EXPECT_NE(steps.front().find("Level=0 (i=0), finish = "), std::string::npos) << steps.front();
  EXPECT_NE(steps.front().find("\n translation: ("), std::string::npos) << steps.front();
  // The last step is the one that finished the level, and the level's end names it.
  EXPECT_NE(steps.back().find("finish = 1"), std::string::npos) << steps.back();
  const std::string last = std::to_string(steps.size() - 1);
  EXPECT_EQ(log.recorder.count("match-final Level=0 (" + last + ")"), 1u);

  SquarePair quiet;
  vTrackSetVerboseLog(quiet.track, 0);
  RecordedLog none(*Dlm::Logger::getLogger("CPUTracker"), Dlm::Debug);
  ASSERT_TRUE(
      bTrackRegionOptimise(quiet.track, 10, &quiet.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  EXPECT_EQ(none.recorder.count("match-"), 0u);
}

}  // namespace
