#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../kyrrel/trace_capture.h"
#include "rendered_plane.h"
#include "test_host.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/track/homog_optimise.h"
#include "tevra/track/homog_priors.h"
#include "tevra/track/image_track.h"
#include "tevra/track/track_levels.h"

namespace {

using namespace tevra_test;

// sigma 0.25, zh 1, a template of 4 x 8: a = (0.5/0.25)^2 = 4, bx = (1/4/0.25)^2 = 1, by = (1/8/0.25)^2 = 0.25.
TEST(TevraHomogPriors, TheSizePriorWeighsLinearEntriesAndShiftsByTheTemplatesSize) {
  const Kyr_Matrix33 P = kyr_mat33_ident_s();
  struct Case {
    int motion;
    std::vector<double> diagonal;
  } cases[] = {
      {HOMOG_MOTION_AFFINE, {4, 4, 1, 4, 4, 0.25}},
      {HOMOG_MOTION_TRANSLATION, {1, 0.25}},
      {HOMOG_MOTION_TRANS_ROT_SCALE, {4, 1, 4, 0.25}},
      {HOMOG_MOTION_TRANS_SCALE, {4, 1, 0.25}},
  };
  for (const Case& c : cases) {
    SumoMatrix W;
    ASSERT_TRUE(bHomogPriorInformation(c.motion, P, 0.25, 1, 4, 8, W)) << c.motion;
    const int n = static_cast<int>(c.diagonal.size());
    ASSERT_EQ(W.rows, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_DOUBLE_EQ(W(i, j), i == j ? c.diagonal[i] : 0) << c.motion;
  }
}

// The projective prior keeps the ratios of the unit-norm state to its last entry: x'Wx = (sum g^2) sum w_i
// (x_i - g_i x_8)^2, so the start homography's own state costs nothing at any scale.
TEST(TevraHomogPriors, TheProjectivePriorCostsTheRatiosDistanceFromTheStart) {
  const Kyr_Matrix33 P{2, 0.5, 3, -0.4, 1.6, 4, 0.02, -0.01, 2};
  const double sigma = 0.2, z = 1.5;
  const int width = 30, height = 20;
  SumoMatrix W;
  ASSERT_TRUE(bHomogPriorInformation(HOMOG_MOTION_PROJECTIVE, P, sigma, z, width, height, W));
  ASSERT_EQ(W.rows, 9);
  // g = P / 2; m = min(1 * 30 + 0.25 * 20, 0.2 * 30 + 0.8 * 20) = 22.
  const double g[9] = {1, 0.25, 1.5, -0.2, 0.8, 2, 0.01, -0.005, 1};
  const double a = 6.25, bx = std::pow(1.5 / 30 / 0.2, 2), by = std::pow(1.5 / 20 / 0.2, 2);
  const double d = std::pow(0.25 * 22 / 0.2 / 1.5, 2);
  const double w[8] = {a, a, bx, a, a, by, d, d};
  double norm = 0;
  for (double v : g) norm += v * v;
  const double x[9] = {0.3, -0.1, 0.5, 0.05, 0.4, 0.6, 0.002, 0.001, 0.35};
  double expected = 0, quadratic = 0, atStart = 0;
  for (int i = 0; i < 8; ++i) expected += w[i] * std::pow(x[i] - g[i] * x[8], 2);
  expected *= norm;
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) quadratic += x[i] * W(i, j) * x[j], atStart += 3 * g[i] * W(i, j) * 3 * g[j];
  EXPECT_NEAR(quadratic, expected, 1e-9 * expected);
  EXPECT_NEAR(atStart, 0, 1e-9);
}

TEST(TevraHomogPriors, AnEmptyTemplateAddsNothingAndBadInputsFail) {
  KyrTraceCapture trace;
  SumoMatrix W;
  EXPECT_TRUE(bHomogPriorInformation(HOMOG_MOTION_AFFINE, kyr_mat33_ident_s(), 0.1, 1, 0, 0, W));
  EXPECT_EQ(W.rows, 0);
  struct Case {
    int motion, width, height;
    Kyr_Matrix33 P;
    int code;
  } cases[] = {
      {HOMOG_MOTION_AFFINE, 0, 5, kyr_mat33_ident_s(), KYR_ERR_DIVISION_BY_ZERO},
      {HOMOG_MOTION_PROJECTIVE, 10, 10, {1, 0, 0, 0, 1, 0, 0.1, 0, 0}, KYR_ERR_DIVISION_BY_ZERO},
      {HOMOG_MOTION_ROTATION, 10, 10, kyr_mat33_ident_s(), KYR_ERR_ILLEGAL_TYPE},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(bHomogPriorInformation(c.motion, c.P, 0.1, 1, c.width, c.height, W)) << c.motion;
    EXPECT_EQ(trace.last_code(), c.code) << c.motion;
  }
}

TEST(TevraHomogPriors, ParametersFollowTheKindsStateOrder) {
  const Kyr_Matrix33 P{2, -1, 3, 1, 2, 4, 0, 0, 2};  // G = [1 -0.5 1.5; 0.5 1 2]
  struct Case {
    int motion;
    std::vector<double> expected;
  } cases[] = {
      {HOMOG_MOTION_AFFINE, {1, -0.5, 1.5, 0.5, 1, 2}},
      {HOMOG_MOTION_TRANSLATION, {1.5, 2}},
      {HOMOG_MOTION_TRANS_ROT_SCALE, {1, 1.5, 0.5, 2}},
      {HOMOG_MOTION_TRANS_SCALE, {1, 1.5, 2}},
  };
  for (const Case& c : cases) {
    double p[9];
    ASSERT_TRUE(homogPriorParameters(c.motion, P, p));
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_DOUBLE_EQ(p[i], c.expected[i]) << c.motion << " " << i;
  }
}

// A plane shifted by (4.3, -2.6) pixels, tracked from the identity without a search.
struct ShiftedPlane {
  Texture texture;
  Image from = Render(texture, kyr_mat33_ident_s(), 0);
  Image to = Render(texture, {1, 0, -4.3, 0, 1, 2.6, 0, 0, 1}, 0);
  Image mask = Box(90, 70, 200, 160);
  Kyr_Camera camera{};
  HaldenCallbackStruct callbacks = HaldenCallbacks(4);

  ShiftedPlane() { ptsdk_make_camera(kWidth, kHeight, &camera); }

  /// The tracked pixel shift of a translation region.
  std::pair<double, double> Track(double sigma, std::vector<double> information = {}, double startX = 0) {
    ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
    TrackRegionParams params;
    params.motionModel = HOMOG_MOTION_TRANSLATION;
    params.searchRange = -1;
    params.borderRows = params.borderColumns = 12;
    params.priorSigma = sigma;
    params.priorInformation = std::move(information);
    // The start in normalised coordinates: a pixel shift over the focal length.
    const Kyr_Matrix33 start{1, 0, startX / camera.fx, 0, 1, 0, 0, 0, 1};
    ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, start, &callbacks);
    EXPECT_TRUE(region &&
                bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    Kyr_Matrix33 H{};
    if (region) {
      EXPECT_EQ(iTrackRegionStatus(region), TRACK_REGION_OK);
      vTrackRegionGetHomography(region, &H);
    }
    vTrackFree(track);
    return {H.xz, H.yz};
  }
};

TEST(TevraHomogPriors, TheSizePriorHoldsARegionAtEachLevelsStart) {
  ShiftedPlane plane;
  const auto [freeX, freeY] = plane.Track(0);
  EXPECT_NEAR(freeX, 4.3, 0.05);
  EXPECT_NEAR(freeY, -2.6, 0.05);
  const auto [weakX, weakY] = plane.Track(0.1);
  EXPECT_NEAR(weakX, 4.3, 0.05);
  EXPECT_NEAR(weakY, -2.6, 0.05);
  const auto [heldX, heldY] = plane.Track(1e-7);
  EXPECT_NEAR(heldX, 0, 0.05);
  EXPECT_NEAR(heldY, 0, 0.05);
}

// Information on the normalised x shift alone pins that shift at its start and leaves y to the images.
TEST(TevraHomogPriors, AnInformationPriorHoldsOnlyTheParametersItKnows) {
  KyrTraceCapture trace;
  ShiftedPlane plane;
  const auto [freeX, freeY] = plane.Track(0, {}, 4.0);
  EXPECT_NEAR(freeX, 4.3, 0.05);
  const auto [x, y] = plane.Track(0, {1e14, 0, 0, 0}, 4.0);
  EXPECT_NEAR(x, 4.0, 0.02);
  EXPECT_NEAR(y, -2.6, 0.1);
  // A matrix of the wrong size for the kind is refused.
  ImageTrack* track = pTrackNew(plane.from.get(), &plane.camera, plane.to.get(), &plane.camera, 3, nullptr);
  TrackRegionParams params;
  params.motionModel = HOMOG_MOTION_TRANSLATION;
  params.priorInformation = {1, 0, 0};
  EXPECT_EQ(pTrackRegion(track, plane.mask.get(), nullptr, params, kyr_mat33_ident_s(), &plane.callbacks), nullptr);
  EXPECT_EQ(trace.last_code(), KYR_ERR_ILLEGAL_ARG);
  vTrackFree(track);
}

// A crop of `size` pixels whose top-left corner is at (x0, y0), valid only inside [inner0, inner0 + innerSize) on
// both axes, holding a smooth texture moved by (dx, dy).
TrackImageLevel TexturedCrop(int x0, int size, int inner0, int innerSize, double dx, double dy) {
  TrackImageLevel level;
  level.width = level.height = size;
  level.x0 = level.y0 = x0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double u = x0 + x + 0.5 - dx, v = x0 + y + 0.5 - dy;
      const bool inside =
          x0 + x >= inner0 && x0 + x < inner0 + innerSize && x0 + y >= inner0 && x0 + y < inner0 + innerSize;
      level.pixels.push_back(static_cast<float>(120 + 60 * std::sin(0.21 * u) * std::cos(0.17 * v)));
      level.valid.push_back(inside ? 1 : 0);
    }
  return level;
}

// The size prior measures the region's own template, not the crop it is cut in: padding the reference crop with
// pixels outside the region (a multiple of the block size, so that the blocks stay the same) changes nothing.
TEST(TevraHomogPriors, TheSizePriorMeasuresTheRegionNotItsPaddedCrop) {
  double shift[2][2] = {};
  for (int padded = 0; padded < 2; ++padded) {
    TrackLevels levels;
    const int pad = padded ? 8 : 0;
    levels.reference = {TexturedCrop(100 - pad, 40 + 2 * pad, 100, 40, 0, 0)};
    levels.target = {TexturedCrop(80, 80, 80, 80, 1.3, -0.7)};
    levels.centreX = levels.centreY = 120;
    levels.halfSize = 20;
    levels.regionWidth = levels.regionHeight = 40;
    levels.referenceCalibration = levels.targetCalibration = kyr_mat33_ident_s();
    TrackRegionParams params;
    params.motionModel = HOMOG_MOTION_TRANSLATION;
    params.smoothingPasses = 0;
    params.robustSigma = 0;
    params.priorSigma = 0.0003;
    Kyr_Matrix33 H = kyr_mat33_ident_s();
    HomogOptimiseResult result;
    ASSERT_TRUE(bTrackHomogOptimise(levels, params, {.levelCount = 1, .iterations = 10}, nullptr, H, result));
    shift[padded][0] = H.xz, shift[padded][1] = H.yz;
  }
  // The prior holds the region back from the full shift, by the same amount either way.
  EXPECT_LT(std::abs(shift[0][0]), 1.1);
  EXPECT_NEAR(shift[1][0], shift[0][0], 1e-9);
  EXPECT_NEAR(shift[1][1], shift[0][1], 1e-9);
}

}  // namespace
