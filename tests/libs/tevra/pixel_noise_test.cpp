#include <gtest/gtest.h>

#include <cmath>

#include "rendered_plane.h"
#include "test_host.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/track/image_track.h"

namespace {

using namespace tevra_test;

const Kyr_Matrix33 kShift{1, 0, 3.4, 0, 1, -2.7, 0, 0, 1};
constexpr int x0 = 100, y0 = 70, x1 = 220, y1 = 170;

/// The region's corner error after tracking the plane shifted by kShift, a flat bright card covering the top-left
/// part of the region in the target.
double OccludedError(const TrackRegionParams& given, double* rmsResidual = nullptr) {
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  const Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  Image to = Render(texture, kyr_mat33_invert_s(kShift), 0);
  for (int y = 80; y < 102; ++y)
    for (int x = 110; x < 132; ++x) kyr_image_row(to.get(), y)[x] = 250;
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
  const Image mask = Box(x0, y0, x1, y1);
  TrackRegionParams params = given;
  params.motionModel = HOMOG_MOTION_TRANSLATION;
  params.borderRows = params.borderColumns = 12;
  ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
  EXPECT_TRUE(region && bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  Kyr_Matrix33 H = kyr_mat33_ident_s();
  if (region) vTrackRegionGetHomography(region, &H);
  double outliers = 0;
  if (region && rmsResidual) vTrackRegionGetResiduals(region, rmsResidual, &outliers);
  vTrackFree(track);
  return CornerError(H, kShift, x0, y0, x1, y1);
}

// The robust weighting of the region's blocks keeps the blocks under the card from pulling the track. Without it
// (a robust sigma of 0), or when no block reaches the threshold (a threshold or a pixel noise so large that every
// normalised residual stays under it), the blocks count fully and the card drags the region towards it.
TEST(TevraPixelNoise, TheRegionsNoiseAndRobustSettingsDecideHowFarAnOccluderPulls) {
  const TrackRegionParams defaults;
  EXPECT_EQ(defaults.pixelSigma, 4.0);
  EXPECT_EQ(defaults.robustSigma, 2.0);
  EXPECT_EQ(defaults.robustThreshold, 9.0);
  const double robust = OccludedError(defaults);
  EXPECT_LT(robust, 0.05);
  TrackRegionParams plain, loose, noisy;
  plain.robustSigma = 0;
  loose.robustThreshold = 1e6;
  noisy.pixelSigma = 1000;
  for (const auto& [params, name] : {std::pair{plain, "plain"}, {loose, "loose"}, {noisy, "noisy"}}) {
    const double error = OccludedError(params);
    EXPECT_GT(error, 3 * robust) << name;
  }
}

// The residual is given in the observations' own units, the matched values' differences over the pixel noise: the
// same plain fit with twice the noise reports half the residual.
TEST(TevraPixelNoise, TheResidualIsMeasuredInUnitsOfThePixelNoise) {
  TrackRegionParams narrow, wide;
  narrow.robustSigma = wide.robustSigma = 0;
  wide.pixelSigma = 2 * narrow.pixelSigma;
  double narrowResidual = 0, wideResidual = 0;
  OccludedError(narrow, &narrowResidual);
  OccludedError(wide, &wideResidual);
  ASSERT_GT(wideResidual, 0);
  EXPECT_NEAR(narrowResidual / wideResidual, 2, 0.02);
}

TEST(TevraPixelNoise, ARegionWithoutAPositivePixelSigmaIsRefused) {
  const HaldenCallbackStruct callbacks = HaldenCallbacks(1);
  const Texture texture;
  const Image image = Render(texture, kyr_mat33_ident_s(), 0);
  const Image mask = Box(x0, y0, x1, y1);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  ImageTrack* track = pTrackNew(image.get(), &camera, image.get(), &camera, 2, nullptr);
  for (double sigma : {0.0, -1.0, double(NAN)}) {
    TrackRegionParams params;
    params.pixelSigma = sigma;
    EXPECT_EQ(pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks), nullptr) << sigma;
  }
  vTrackFree(track);
}

}  // namespace
