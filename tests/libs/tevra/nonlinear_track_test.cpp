#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "rendered_plane.h"
#include "test_host.h"
#include "tevra/track/image_track.h"
#include "tevra/track/track_levels.h"

namespace {

using namespace tevra_test;

// A plane textured in undistorted pixels, moved by (4.3, -2.6) there, and filmed through a nonlinear camera. Each
// camera's map from its image pixels to undistorted pixels is worked out here from the model's own definition.
constexpr double kShiftX = 4.3, kShiftY = -2.6;

// Radial distortion, one term: distorted radius = r (1 + K1 r^2) in normalised units (focal 100, centre 160, 120).
constexpr double kK1 = 0.05, kFocal = 100;
void UndistortRadial(double x, double y, double& ux, double& uy) {
  const double dx = (x - 160) / kFocal, dy = (y - 120) / kFocal, rd = std::hypot(dx, dy);
  double r = rd;  // Newton on r (1 + K1 r^2) = rd
  for (int i = 0; i < 30; ++i) r -= (r * (1 + kK1 * r * r) - rd) / (1 + 3 * kK1 * r * r);
  const double s = rd > 0 ? r / rd : 1;
  ux = 160 + kFocal * dx * s, uy = 120 + kFocal * dy * s;
}

// Equirectangular panorama of 320 x 240 pixels: longitude 2 pi (x - 160) / 320, latitude pi (y - 120) / 240; the
// view looks along longitude 0 with a field of 90 degrees, so its focal length is 160 view pixels.
void UndistortEquirect(double x, double y, double& ux, double& uy) {
  const double lambda = 2 * M_PI * (x - 160) / 320, phi = M_PI * (y - 120) / 240;
  const double dx = std::sin(lambda) * std::cos(phi), dy = std::sin(phi), dz = std::cos(lambda) * std::cos(phi);
  ux = 160 + 160 * dx / dz, uy = 120 + 160 * dy / dz;
}

using Undistort = std::function<void(double, double, double&, double&)>;

/// The texture moved by `shift` in undistorted pixels, seen through the camera.
Image RenderThrough(const Texture& texture, const Undistort& undistort, double shiftX, double shiftY) {
  Image image = Make(KYR_UCHAR);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double sum = 0;
      for (int s = 0; s < 4; ++s) {
        double ux, uy;
        undistort(x + 0.25 + 0.5 * (s % 2), y + 0.25 + 0.5 * (s / 2), ux, uy);
        sum += texture.at(ux - shiftX, uy - shiftY);
      }
      kyr_image_row(image.get(), y)[x] = static_cast<unsigned char>(std::clamp(sum / 4, 0.0, 255.0));
    }
  return image;
}

TEST(TevraNonlinearTrack, HandWorkedPointsOfEachModel) {
  Kyr_Camera radial{}, equirect{};
  ASSERT_TRUE(kyr_camera_build_radial_distortion_1(&radial, 1, kFocal, kFocal, 160, 120, kK1));
  ASSERT_TRUE(kyr_camera_build_equirectangular(&equirect, 1, 160, 160, 160, 120, 0, 0, M_PI / 2));
  // Undistorted (260, 120) is r = 1, distorted to 1.05: pixel 265. Panorama (200, 120) is 45 degrees right, view
  // pixel 160 + 160 tan 45 = 320; (160, 180) is 45 degrees down, 280.
  struct Case {
    const Kyr_Camera* camera;
    double x, y, ux, uy;
  } cases[] = {{&radial, 265, 120, 260, 120}, {&equirect, 200, 120, 320, 120}, {&equirect, 160, 180, 160, 280}};
  for (const Case& c : cases) {
    const Kyr_Vector3 p{c.x, c.y, 1};
    Kyr_Vector3 pu{};
    ASSERT_TRUE(c.camera->point_remove_distortion(c.camera, &p, &pu, nullptr, nullptr));
    EXPECT_NEAR(pu.x / pu.z, c.ux, 1e-9);
    EXPECT_NEAR(pu.y / pu.z, c.uy, 1e-9);
  }
}

// The region is cut in undistorted pixels: its window is the bounding box of the mask's mapped corners, grown to
// even sides, and its pixels are the undistorted image.
TEST(TevraNonlinearTrack, TheRegionIsCutInUndistortedPixels) {
  Kyr_Camera camera{};
  ASSERT_TRUE(kyr_camera_build_radial_distortion_1(&camera, 1, kFocal, kFocal, 160, 120, kK1));
  Texture texture;
  const Image image = RenderThrough(texture, UndistortRadial, 0, 0);
  const Image mask = Box(200, 150, 281, 221);
  TrackRegionParams params;
  TrackLevels levels;
  HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  ASSERT_TRUE(bBuildTrackLevels(image.get(), mask.get(), image.get(), nullptr, &camera, &camera, params, 1, &callbacks,
                                levels));
  double minX = 1e10, minY = 1e10, maxX = -1e10, maxY = -1e10;
  for (const auto& [x, y] : {std::pair{200.5, 150.5}, {200.5, 220.5}, {280.5, 150.5}, {280.5, 220.5}}) {
    double ux, uy;
    UndistortRadial(x, y, ux, uy);
    minX = std::min(minX, ux), maxX = std::max(maxX, ux), minY = std::min(minY, uy), maxY = std::max(maxY, uy);
  }
  const TrackImageLevel& ref = levels.reference[0];
  const int c0 = static_cast<int>(minX), r0 = static_cast<int>(minY);
  const int width = static_cast<int>(maxX) - c0 + 1, height = static_cast<int>(maxY) - r0 + 1;
  // The level is the region's window alone.
  EXPECT_EQ(ref.x0, c0);
  EXPECT_EQ(ref.y0, r0);
  EXPECT_EQ(ref.width, width + width % 2);
  EXPECT_EQ(ref.height, height + height % 2);
  // A pixel well inside holds the image at its distorted position, r (1 + K1 r^2), sampled bilinearly.
  const auto pixel = [&](int x, int y) { return static_cast<double>(kyr_image_row(image.get(), y)[x]); };
  for (const auto& [x, y] : {std::pair{20, 20}, {40, 30}, {60, 45}}) {
    ASSERT_TRUE(ref.validAt(x, y));
    const double u = (ref.centreX(x) - 160) / kFocal, v = (ref.centreY(y) - 120) / kFocal;
    const double g = 1 + kK1 * (u * u + v * v);
    const double sx = 160 + kFocal * u * g - 0.5, sy = 120 + kFocal * v * g - 0.5;
    const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
    const double fx = sx - ix, fy = sy - iy;
    const double expected = (pixel(ix, iy) * (1 - fx) + pixel(ix + 1, iy) * fx) * (1 - fy) +
                            (pixel(ix, iy + 1) * (1 - fx) + pixel(ix + 1, iy + 1) * fx) * fy;
    // Written through the pixel conversion, trunc(v × 256) of the normalised value: below e × 256 / 255, within 1.
    EXPECT_NEAR(ref.at(x, y), expected, 1.0) << x << ", " << y;
  }
}

// One image seen through one lens camera builds one pyramid: the region's levels are the target's cut to the region's
// window, valid where the reference mask lands in undistorted pixels. They hold what a region extracted apart (from a
// copy of the image) holds: the same valid pixels and, inside, the same undistorted values.
TEST(TevraNonlinearTrack, OneImageThroughALensSharesTheTargetsPyramid) {
  Kyr_Camera camera{};
  ASSERT_TRUE(kyr_camera_build_radial_distortion_1(&camera, 1, kFocal, kFocal, 160, 120, kK1));
  Texture texture;
  const Image image = RenderThrough(texture, UndistortRadial, 0, 0);
  const Image copy = RenderThrough(texture, UndistortRadial, 0, 0);
  const Image mask = Box(200, 150, 281, 221);
  TrackRegionParams params;
  params.borderRows = params.borderColumns = 6;
  HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  TrackLevels shared, apart;
  ASSERT_TRUE(bBuildTrackLevels(image.get(), mask.get(), image.get(), nullptr, &camera, &camera, params, 2, &callbacks,
                                shared));
  ASSERT_TRUE(
      bBuildTrackLevels(image.get(), mask.get(), copy.get(), nullptr, &camera, &camera, params, 2, &callbacks, apart));
  EXPECT_TRUE(shared.sharedPyramid);
  EXPECT_FALSE(apart.sharedPyramid);
  const TrackImageLevel &a = shared.reference[0], &b = apart.reference[0];
  ASSERT_EQ(a.x0, b.x0);
  ASSERT_EQ(a.y0, b.y0);
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  EXPECT_EQ(a.valid, b.valid);
  int inside = 0;
  for (int y = 4; y + 4 < a.height; ++y)
    for (int x = 4; x + 4 < a.width; ++x)
      if (a.validAt(x, y)) {
        ++inside;
        EXPECT_NEAR(a.at(x, y), b.at(x, y), 1e-3) << x << ", " << y;
      }
  EXPECT_GT(inside, a.width * a.height / 2);
}

// A mask spanning 7 x 5 pixels gives a region of 8 x 6; against the image's right and bottom edges the odd sides stay.
TEST(TevraNonlinearTrack, TheRegionWindowHasEvenSidesWhereTheImageLeavesRoom) {
  Texture texture;
  const Image image = Render(texture, kyr_mat33_ident_s(), 0);
  HaldenCallbackStruct callbacks = HaldenCallbacks(1);
  struct Case {
    int x0, y0, width, height;
  } cases[] = {{100, 80, 8, 6}, {kWidth - 7, kHeight - 5, 7, 5}};
  for (const Case& c : cases) {
    const Image mask = Box(c.x0, c.y0, c.x0 + 7, c.y0 + 5);
    TrackLevels levels;
    ASSERT_TRUE(bBuildTrackLevels(image.get(), mask.get(), image.get(), nullptr, nullptr, nullptr, TrackRegionParams{},
                                  1, &callbacks, levels));
    EXPECT_EQ(levels.reference[0].width, c.width) << c.x0;
    EXPECT_EQ(levels.reference[0].height, c.height) << c.x0;
    EXPECT_DOUBLE_EQ(levels.centreX, c.x0 + c.width / 2.0) << c.x0;
  }
}

struct Model {
  const char* name;
  std::function<bool(Kyr_Camera*)> build;
  Undistort undistort;
  int x0, y0, x1, y1;  // the mask
};

// The region's homography acts on undistorted pixels, so the plane's shift there is found whatever the lens.
TEST(TevraNonlinearTrack, APlaneShiftedInUndistortedPixelsIsFoundThroughEachModel) {
  const Model models[] = {
      {"radial",
       [](Kyr_Camera* c) { return kyr_camera_build_radial_distortion_1(c, 1, kFocal, kFocal, 160, 120, kK1) != 0; },
       UndistortRadial, 200, 150, 280, 220},
      {"equirectangular",
       [](Kyr_Camera* c) { return kyr_camera_build_equirectangular(c, 1, 160, 160, 160, 120, 0, 0, M_PI / 2) != 0; },
       UndistortEquirect, 140, 100, 180, 140},
  };
  Texture texture;
  HaldenCallbackStruct callbacks = HaldenCallbacks(4);
  for (const Model& model : models) {
    Kyr_Camera camera{};
    ASSERT_TRUE(model.build(&camera)) << model.name;
    const Image from = RenderThrough(texture, model.undistort, 0, 0);
    const Image to = RenderThrough(texture, model.undistort, kShiftX, kShiftY);
    const Image mask = Box(model.x0, model.y0, model.x1, model.y1);
    ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
    ASSERT_TRUE(track);
    TrackRegionParams params;
    params.motionModel = HOMOG_MOTION_TRANSLATION;
    params.borderRows = params.borderColumns = 12;
    ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
    ASSERT_TRUE(region) << model.name;
    ASSERT_TRUE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    ASSERT_EQ(iTrackRegionStatus(region), TRACK_REGION_OK) << model.name;
    Kyr_Matrix33 H;
    vTrackRegionGetHomography(region, &H);
    EXPECT_NEAR(H.xz, kShiftX, 0.1) << model.name;
    EXPECT_NEAR(H.yz, kShiftY, 0.1) << model.name;
    vTrackFree(track);
  }
}

}  // namespace
