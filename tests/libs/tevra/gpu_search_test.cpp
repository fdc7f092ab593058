// The GPU tracker's search over turns and scales, measured against the truth: a region of an irregular texture
// turned, scaled and moved further than the refinement alone would follow.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "borrowed_image.h"
#include "rendered_plane.h"
#include "tevra/base/settings.h"
#include "tevra/opencl/tracker/gpu_tracker.h"
#include "tevra/ptsdk/ptsdk.h"

namespace {

using tevra_test::kHeight;
using tevra_test::kWidth;

Kyr_Matrix33 Multiply(const Kyr_Matrix33& a, const Kyr_Matrix33& b) {
  const double* x = &a.xx;
  const double* y = &b.xx;
  Kyr_Matrix33 c{};
  double* z = &c.xx;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) z[r * 3 + j] += x[r * 3 + k] * y[k * 3 + j];
  return c;
}

/// The turn by `angle` and scaling by `factor` about (cx, cy), then a move by (dx, dy).
Kyr_Matrix33 Similarity(double angle, double factor, double cx, double cy, double dx, double dy) {
  const double c = factor * std::cos(angle), s = factor * std::sin(angle);
  return {c, -s, cx - (c * cx - s * cy) + dx, s, c, cy - (s * cx + c * cy) + dy, 0, 0, 1};
}

/// A normalised motion of the camera as a homography of its pixels: K M K^-1.
Kyr_Matrix33 Pixels(const Kyr_Matrix33& m, const Kyr_Camera& camera) {
  const Kyr_Matrix33 k{camera.fx, 0, camera.x0, 0, camera.fy, camera.y0, 0, 0, 1};
  const Kyr_Matrix33 inverse{
      1 / camera.fx, 0, -camera.x0 / camera.fx, 0, 1 / camera.fy, -camera.y0 / camera.fy, 0, 0, 1};
  return Multiply(Multiply(k, m), inverse);
}

TEST(TevraGpuSearch, ATurnedAndScaledRegionIsFoundWithinItsRanges) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const tevra_test::Texture texture;
  const Kyr_Matrix33 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The target is the reference turned by 0.35 radians, scaled by 10 % about the region's centre and moved.
  const Kyr_Matrix33 truth = Similarity(0.35, 1.1, 160, 120, 5, -4);
  // The texture seen in the target at pixel p is the reference's at truth^-1 p.
  const double c = std::cos(0.35) / 1.1, s = std::sin(0.35) / 1.1;
  const double tx = truth.xz, ty = truth.yz;
  const Kyr_Matrix33 inverse{c, s, -(c * tx + s * ty), -s, c, -(-s * tx + c * ty), 0, 0, 1};
  const tevra_test::Image from = tevra_test::Render(texture, identity, 0), to = tevra_test::Render(texture, inverse, 0);
  const tevra_test::Image matte = tevra_test::Box(110, 75, 210, 165);
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);

  MVT::SVTrackerParameters parameters;
  parameters.trackModel = GPU::kTrackAffine;
  parameters.pixelFraction = 0.5;
  parameters.horizontalSearchMargin = parameters.verticalSearchMargin = 32;
  const auto track = [&](double maxRotation, double maxScale) {
    parameters.maxRotation = maxRotation, parameters.maxScale = maxScale;
    MVT::SVTrackerOutput output;
    const GPU::ITrackerPtr tracker = GPU::makeTracker(3);
    EXPECT_TRUE(MVT::SingleViewTrackerGPU(tracker).track({Borrowed(from.get()), Borrowed(matte.get()), camera},
                                                         {Borrowed(to.get()), {}, camera}, parameters, output));
    return output.status == GPU::kTrackOk
               ? tevra_test::CornerError(Pixels(output.homography, camera), truth, 110, 75, 210, 165)
               : 1e9;
  };
  const double searched = track(0.4, 12);
  EXPECT_LT(searched, 0.5);
  std::printf("corner error after a search over turns and scales: %.3f px\n", searched);
  // Without the ranges the search only moves the region, and the refinement does not follow the turn.
  const double moved = track(0, 0);
  EXPECT_GT(moved, 1.0);
  std::printf("corner error after a search over moves only: %.3f px\n", moved);
}

}  // namespace
