// The OpenCL tracker measured against the truth on the rendered plane of the planar tests: a textured rectangle
// seen through a known homography over a textured background, with a lighting drift between the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "borrowed_image.h"
#include "kyrrel/image/image_extract.h"
#include "kyrrel/image/image_io.h"
#include "kyrrel/linalg/bit_array.h"
#include "log_recorder.h"
#include "support/core/plane_renderer.h"
#include "test_host.h"
#include "tevra/base/settings.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/matte_keys.h"
#include "tevra/opencl/tracker/gpu_tracker.h"
#include "tevra/opencl/tracker/homography_refinement.h"
#include "tevra/opencl/tracker/level_conversions.h"
#include "tevra/ptsdk/ptsdk.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

using Image = std::unique_ptr<Kyr_Image, void (*)(Kyr_Image*)>;
using Matrix = std::array<double, 9>;

Image MakeImage(uint32_t format, uint32_t type) {
  return Image(kyr_image_form_gen(nullptr, format, type, kHeight, kWidth, kyr_image_min_stride(format, type, kWidth, 4),
                                  1, nullptr, 0, nullptr, 0),
               [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); });
}

Image Frame(const synth::PlaneFrame& frame) {
  const std::vector<uint8_t> rgb = synth::RenderPlane(frame, kWidth, kHeight);
  Image image = MakeImage(KYR_FORMAT_RGB, KYR_UCHAR);
  for (int y = 0; y < kHeight; ++y) std::copy_n(&rgb[y * kWidth * 3], kWidth * 3, kyr_image_row(image.get(), y));
  return image;
}

/// The homography that carries the unit square's corners (0,0), (1,0), (0,1), (1,1) onto four pixels.
Matrix SquareTo(const std::array<synth::Pixel, 4>& corners) {
  double a[8][9] = {};
  const double u[4] = {0, 1, 0, 1}, v[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    const double x = corners[i].x, y = corners[i].y;
    const double r0[9] = {u[i], v[i], 1, 0, 0, 0, -x * u[i], -x * v[i], x};
    const double r1[9] = {0, 0, 0, u[i], v[i], 1, -y * u[i], -y * v[i], y};
    std::copy_n(r0, 9, a[2 * i]), std::copy_n(r1, 9, a[2 * i + 1]);
  }
  for (int c = 0; c < 8; ++c) {
    int p = c;
    for (int r = c + 1; r < 8; ++r)
      if (std::abs(a[r][c]) > std::abs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    for (int r = 0; r < 8; ++r)
      if (r != c) {
        const double f = a[r][c] / a[c][c];
        for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
      }
  }
  Matrix h{};
  for (int i = 0; i < 8; ++i) h[i] = a[i][8] / a[i][i];
  h[8] = 1;
  return h;
}

std::array<double, 2> Map(const Matrix& h, double x, double y) {
  const double w = h[6] * x + h[7] * y + h[8];
  return {(h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w};
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix c{};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) c[r * 3 + j] += a[r * 3 + k] * b[k * 3 + j];
  return c;
}

Matrix Invert(const Matrix& m) {
  const Matrix adjugate{m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  const double determinant = m[0] * adjugate[0] + m[1] * adjugate[3] + m[2] * adjugate[6];
  Matrix inverse;
  for (int i = 0; i < 9; ++i) inverse[i] = adjugate[i] / determinant;
  return inverse;
}

/// The engine's normalised motion as a pixel homography of the frame: K M K^-1, K of ptsdk_make_camera.
Matrix PixelHomography(const Kyr_Matrix33& m) {
  const double f = 25;
  const Matrix k{f, 0, kWidth / 2.0, 0, f, kHeight / 2.0, 0, 0, 1};
  return Multiply(Multiply(k, {m.xx, m.xy, m.xz, m.yx, m.yy, m.yz, m.zx, m.zy, m.zz}), Invert(k));
}

struct Shot {
  Image from, to, matte;
  std::array<synth::Pixel, 4> region;  ///< the matte's corners in the reference frame, inside the plane
  Matrix truth;                        ///< reference pixels to target pixels
};

/// The plane tilts and slides a little between the frames, and the light grows by 5 levels; `roll` (radians) and
/// `zoom` turn and scale the second view about the frame's centre as well.
Shot PlaneShot(double roll = 0, double zoom = 1) {
  synth::PlaneFrame from, to;
  from.corners = synth::ProjectRectangle(400, kWidth, kHeight, 1.0, 3.0, 0.10, 0.05, 0.0, 0.0);
  to.corners = synth::ProjectRectangle(400, kWidth, kHeight, 1.0, 3.0, 0.13, 0.08, 0.035, -0.02);
  for (synth::Pixel& p : to.corners) {
    const double x = p.x - kWidth / 2.0, y = p.y - kHeight / 2.0;
    p = {kWidth / 2.0 + zoom * (std::cos(roll) * x - std::sin(roll) * y),
         kHeight / 2.0 + zoom * (std::sin(roll) * x + std::cos(roll) * y)};
  }
  to.lighting = 5;
  const Matrix planeToFrom = SquareTo(from.corners), planeToTo = SquareTo(to.corners);
  Shot shot{Frame(from), Frame(to), MakeImage(KYR_FORMAT_GREY, KYR_BOOL), {}, Multiply(planeToTo, Invert(planeToFrom))};
  for (int i = 0; i < 4; ++i) {
    const auto p = Map(planeToFrom, i % 2 ? 0.85 : 0.15, i / 2 ? 0.85 : 0.15);
    shot.region[i] = {p[0], p[1]};
  }
  // The matte: the pixels whose plane coordinates lie inside the region.
  const Matrix fromToPlane = Invert(planeToFrom);
  for (int y = 0; y < kHeight; ++y) {
    kyr_bit_array_fill(&shot.matte->bit_rows[y], 0);
    for (int x = 0; x < kWidth; ++x) {
      const auto q = Map(fromToPlane, x, y);
      if (q[0] > 0.15 && q[0] < 0.85 && q[1] > 0.15 && q[1] < 0.85)
        kyr_bit_array_fill_part(&shot.matte->bit_rows[y], x, 1, 1);
    }
  }
  return shot;
}

double WorstCornerError(const Matrix& found, const Shot& shot) {
  double worst = 0;
  for (const synth::Pixel& corner : shot.region) {
    const auto a = Map(found, corner.x, corner.y), b = Map(shot.truth, corner.x, corner.y);
    worst = std::max(worst, std::hypot(a[0] - b[0], a[1] - b[1]));
  }
  return worst;
}

/// A projective track of that share of the matte's pixels, searched 32 pixels either way.
MVT::SVTrackerParameters ProjectiveSearch(double pixelFraction) {
  MVT::SVTrackerParameters parameters;
  parameters.trackModel = GPU::kTrackProjective;
  parameters.pixelFraction = pixelFraction;
  parameters.horizontalSearchMargin = parameters.verticalSearchMargin = 32;
  return parameters;
}

PtsdkTrackParams Params(int motionModel) {
  PtsdkTrackParams params{};
  params.channel = KYR_CHANNEL_ALL_COLOUR;
  params.pixelFraction = 0.5;
  params.searchHalfWidth = params.searchHalfHeight = 32;
  params.motionModel = motionModel;
  return params;
}

TEST(TevraGpuTracker, TracksTheRenderedPlaneWithinHalfAPixelThroughTheEngine) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  tevra_test::InitialiseEngine();
  ASSERT_EQ(ptsdk_use_gpu_device(0), PtsdkResult::Ok) << ptsdk_last_error();
  const Shot shot = PlaneShot();
  std::vector<Image> scratch;
  std::vector<Kyr_Image*> pointers;
  for (int i = 0; i < kPtsdkScratchImages; ++i)
    scratch.push_back(MakeImage(KYR_FORMAT_GREY, KYR_UCHAR)), pointers.push_back(scratch.back().get());
  PtsdkTrackSupport support{kPtsdkScratchImages, pointers.data(), nullptr};
  PtsdkTrackImages images{shot.from.get(), shot.matte.get(), shot.to.get(), nullptr};
  for (int model : {1, 0}) {  // projective, then affine (which the plane's perspective bends a little)
    const PtsdkTrackParams params = Params(model);
    Kyr_Matrix33 motion;
    ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PtsdkResult::Ok) << ptsdk_last_error();
    const double error = WorstCornerError(PixelHomography(motion), shot);
    EXPECT_LT(error, model == 1 ? 0.5 : 1.5) << "model " << model;
    std::printf("corner error of model %d: %.3f px\n", model, error);
  }

  // A turn of 0.06 radians and 3 % of scale: the search tries turns and scales within the given ranges. (The
  // plane's texture repeats about every 18 pixels, so a search can only tell turns apart that move its corners by
  // less than that.)
  const Shot turned = PlaneShot(0.06, 1.03);
  PtsdkTrackImages turnedImages{turned.from.get(), turned.matte.get(), turned.to.get(), nullptr};
  PtsdkTrackParams params = Params(1);
  params.maxRotation = 0.2, params.maxScaleChange = 0.1;
  Kyr_Matrix33 motion;
  ASSERT_EQ(ptsdk_track(&turnedImages, &params, &support, &motion, nullptr), PtsdkResult::Ok) << ptsdk_last_error();
  const double error = WorstCornerError(PixelHomography(motion), turned);
  EXPECT_LT(error, 0.5);
  std::printf("corner error after a turn: %.3f px\n", error);
  ASSERT_EQ(ptsdk_use_cpu(0), PtsdkResult::Ok);
}

// On the device the engine's own failures reach the caller as themselves: an image it cannot convert gives its
// message alone, and a region it cannot track gives the identity, as the processor's engine does.
TEST(TevraGpuTracker, TheEnginesFailuresPassOutWithTheirOwnMessage) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  tevra_test::InitialiseEngine();
  ASSERT_EQ(ptsdk_use_gpu_device(0), PtsdkResult::Ok) << ptsdk_last_error();
  std::vector<Image> scratch;
  std::vector<Kyr_Image*> pointers;
  for (int i = 0; i < kPtsdkScratchImages; ++i)
    scratch.push_back(MakeImage(KYR_FORMAT_GREY, KYR_UCHAR)), pointers.push_back(scratch.back().get());
  PtsdkTrackSupport support{kPtsdkScratchImages, pointers.data(), nullptr};
  const PtsdkTrackParams params = Params(0);
  const Shot shot = PlaneShot();
  // A frame wider than the device's images can be: OpenCL refuses it.
  constexpr uint64_t kWide = 1 << 17;
  auto wide = [](uint32_t type) {
    return Image(kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, 8, kWide,
                                    kyr_image_min_stride(KYR_FORMAT_GREY, type, kWide, 4), 1, nullptr, 0, nullptr, 0),
                 [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); });
  };
  const Image wideFrame = wide(KYR_UCHAR), wideMatte = wide(KYR_BOOL);
  kyr_image_fill_zero(wideFrame.get());
  for (int y = 0; y < 8; ++y) kyr_bit_array_fill(&wideMatte->bit_rows[y], 1);
  PtsdkTrackImages images{wideFrame.get(), wideMatte.get(), wideFrame.get(), nullptr};
  Kyr_Matrix33 motion;
  EXPECT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PtsdkResult::StdException);
  EXPECT_STREQ(ptsdk_last_error(), "OpenCL error");

  // A matte of one thin line is too thin to track on any level.
  const Image line = MakeImage(KYR_FORMAT_GREY, KYR_BOOL);
  for (int y = 0; y < kHeight; ++y) kyr_bit_array_fill(&line->bit_rows[y], 0);
  kyr_bit_array_fill_part(&line->bit_rows[kHeight / 2], 100, 40, 1);
  PtsdkTrackImages lost{shot.from.get(), line.get(), shot.to.get(), nullptr};
  ASSERT_EQ(ptsdk_track(&lost, &params, &support, &motion, nullptr), PtsdkResult::Ok) << ptsdk_last_error();
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&motion, identity, sizeof identity), 0);
  ASSERT_EQ(ptsdk_use_cpu(0), PtsdkResult::Ok);
}

TEST(TevraGpuTracker, TheEngineSearchesEveryRequestWhateverItsStartMotion) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  tevra_test::InitialiseEngine();
  ASSERT_EQ(ptsdk_use_gpu_device(0), PtsdkResult::Ok) << ptsdk_last_error();
  const Shot shot = PlaneShot();
  std::vector<Image> scratch;
  std::vector<Kyr_Image*> pointers;
  for (int i = 0; i < kPtsdkScratchImages; ++i)
    scratch.push_back(MakeImage(KYR_FORMAT_GREY, KYR_UCHAR)), pointers.push_back(scratch.back().get());
  PtsdkTrackSupport support{kPtsdkScratchImages, pointers.data(), nullptr};
  PtsdkTrackImages images{shot.from.get(), shot.matte.get(), shot.to.get(), nullptr};
  // A start motion far from the truth (nearly three times the size, turned) is not refined from: the request is
  // searched and finds the truth.
  PtsdkTrackParams params = Params(1);
  const Kyr_Matrix33 wrong{2.6, -1.5, 0.4, 1.5, 2.6, -0.3, 0, 0, 1};
  params.initialMotion = &wrong;
  Kyr_Matrix33 motion;
  ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PtsdkResult::Ok) << ptsdk_last_error();
  EXPECT_LT(WorstCornerError(PixelHomography(motion), shot), 0.5);
  // The host's images were held only while the request used them, and are still the host's.
  for (const Kyr_Image* image : {shot.from.get(), shot.matte.get(), shot.to.get()}) EXPECT_EQ(image->reserved[0], 0u);
  ASSERT_EQ(ptsdk_use_cpu(0), PtsdkResult::Ok);
}

TEST(TevraGpuTracker, NearlyEveryPixelWantedOfAnEightBitFrameIsTrackedOnBlockFeatures) {
  // The engine's dumpers read their variables once, when a process first dumps.
  tevra_test::InFreshProcess([] {
    // The dumps show which selection ran: block features compute no squared gradients.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tevra_block_features_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const tevra_test::ScopedEnv dumping("TEVRA_GPU_TRACK_DUMP", folder.string());
    Settings::setAllowUnsupportedGpuDevices(true, true);
    const Shot shot = PlaneShot();
    Kyr_Camera camera{};
    ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
    const MVT::SVTrackerParameters parameters = ProjectiveSearch(1.0);
    MVT::SVTrackerOutput output;
    const GPU::ITrackerPtr tracker = GPU::makeTracker(3, GPU::kTrackProjective);
    tracker->setFixedIllumination(0);
    ASSERT_TRUE(
        MVT::SingleViewTrackerGPU(tracker).track({Borrowed(shot.from.get()), Borrowed(shot.matte.get()), camera},
                                                 {Borrowed(shot.to.get()), {}, camera}, parameters, output));
    ASSERT_EQ(output.status, GPU::kTrackOk);
    const double error = WorstCornerError(PixelHomography(output.homography), shot);
    EXPECT_LT(error, 0.5);
    std::printf("corner error on block features: %.3f px\n", error);
    EXPECT_TRUE(std::filesystem::exists(folder / "reduced_xy_level_0-0.tif"));
    EXPECT_FALSE(std::filesystem::exists(folder / "ref_grad2_level_0-0.tif"));
    std::filesystem::remove_all(folder);
  });
}

// With every pixel wanted, each candidate of the search over turns and scales must use all of the region's pixels.
// Before, the region halved for the coarser level lost its last column or row, no candidate scored, and the track
// started from the first candidate at the corner of the search window: through red, the channel whose texture
// repeats every few coarse pixels, the refinement then settled on a wrong scale.
TEST(TevraGpuTracker, AFullPixelSearchOverTurnsAndScalesFindsThePlaneThroughEachChannel) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const Shot shot = PlaneShot();
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
  for (const int channel : {KYR_CHANNEL_RED, KYR_CHANNEL_GREEN, KYR_CHANNEL_BLUE, KYR_CHANNEL_ALL_COLOUR}) {
    MVT::SVTrackerParameters parameters = ProjectiveSearch(1.0);
    parameters.maxScale = 1.5, parameters.maxRotation = 0.01, parameters.channel = channel;
    MVT::SVTrackerOutput output;
    const GPU::ITrackerPtr tracker = GPU::makeTracker(3, GPU::kTrackProjective);
    ASSERT_TRUE(
        MVT::SingleViewTrackerGPU(tracker).track({Borrowed(shot.from.get()), Borrowed(shot.matte.get()), camera},
                                                 {Borrowed(shot.to.get()), {}, camera}, parameters, output));
    const double error =
        output.status == GPU::kTrackOk ? WorstCornerError(PixelHomography(output.homography), shot) : 1e9;
    EXPECT_LT(error, 0.5) << "channel " << channel;
  }
}

/// Where a camera with lens distortion sees each pixel of the undistorted frame: the undistorted position of
/// every distorted pixel.
std::vector<std::array<double, 2>> UndistortedPositions(const Kyr_Camera& camera) {
  std::vector<std::array<double, 2>> positions(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Kyr_Vector3 p{double(x), double(y), camera.zh};
      Kyr_Vector3 u{};
      int error = 0;
      EXPECT_TRUE(camera.point_remove_distortion(&camera, &p, &u, nullptr, &error));
      positions[y * kWidth + x] = {u.x * camera.zh / u.z, u.y * camera.zh / u.z};
    }
  return positions;
}

/// The frame as the lens shows it: each distorted pixel samples the undistorted frame bilinearly.
Image DistortedFrame(const Kyr_Image& frame, const std::vector<std::array<double, 2>>& positions) {
  Image out = MakeImage(KYR_FORMAT_RGB, KYR_UCHAR);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const auto [u, v] = positions[y * kWidth + x];
      const int x0 = std::clamp(int(std::floor(u)), 0, kWidth - 2), y0 = std::clamp(int(std::floor(v)), 0, kHeight - 2);
      const double a = std::clamp(u - x0, 0.0, 1.0), b = std::clamp(v - y0, 0.0, 1.0);
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int i, int j) { return double(kyr_image_row(&frame, j)[3 * i + c]); };
        const double value = (1 - a) * (1 - b) * at(x0, y0) + a * (1 - b) * at(x0 + 1, y0) +
                             (1 - a) * b * at(x0, y0 + 1) + a * b * at(x0 + 1, y0 + 1);
        kyr_image_row(out.get(), y)[3 * x + c] = uint8_t(std::lround(value));
      }
    }
  return out;
}

/// The matte as the lens shows it: each distorted pixel whose undistorted position rounds onto the matte.
Image DistortedMatte(const Kyr_Image& matte, const std::vector<std::array<double, 2>>& positions) {
  Image out = MakeImage(KYR_FORMAT_GREY, KYR_BOOL);
  for (int y = 0; y < kHeight; ++y) {
    kyr_bit_array_fill(&out->bit_rows[y], 0);
    for (int x = 0; x < kWidth; ++x) {
      const int u = int(std::lround(positions[y * kWidth + x][0])), v = int(std::lround(positions[y * kWidth + x][1]));
      if (u >= 0 && v >= 0 && u < kWidth && v < kHeight && kyr_bit_array_get(&matte.bit_rows[v], u))
        kyr_bit_array_fill_part(&out->bit_rows[y], x, 1, 1);
    }
  }
  return out;
}

/// The shot's frames and matte as a camera with a lens shows them.
struct LensFrames {
  Image from, to, matte;
};
LensFrames SeenThrough(const Shot& shot, const Kyr_Camera& lens) {
  const auto positions = UndistortedPositions(lens);
  return {DistortedFrame(*shot.from, positions), DistortedFrame(*shot.to, positions),
          DistortedMatte(*shot.matte, positions)};
}

/// The worst corner error of a projective track of the frames taken through `camera`; a lost track misses by far.
double LensTrackError(const GPU::ITrackerPtr& tracker, const LensFrames& frames, const Kyr_Camera& camera,
                      const Shot& shot) {
  const MVT::SVTrackerParameters parameters = ProjectiveSearch(0.5);
  MVT::SVTrackerOutput output;
  EXPECT_TRUE(
      MVT::SingleViewTrackerGPU(tracker).track({Borrowed(frames.from.get()), Borrowed(frames.matte.get()), camera},
                                               {Borrowed(frames.to.get()), {}, camera}, parameters, output));
  return output.status == GPU::kTrackOk ? WorstCornerError(PixelHomography(output.homography), shot) : 1e9;
}

TEST(TevraGpuTracker, ThePlaneSeenThroughALensIsTrackedWithTheLensRemoved) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const Shot shot = PlaneShot();
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
  Kyr_Camera lens{};
  // Strong barrel distortion: a third of the radius at the frame's corners, a few pixels at the region's.
  ASSERT_TRUE(
      kyr_camera_build_radial_distortion_1(&lens, camera.zh, camera.fx, camera.fy, camera.x0, camera.y0, -5e-3));
  const auto positions = UndistortedPositions(lens);
  const LensFrames frames = SeenThrough(shot, lens);
  const GPU::ITrackerPtr tracker = GPU::makeTracker(3, GPU::kTrackProjective);
  // The motion is that of the undistorted frames.
  const double error = LensTrackError(tracker, frames, lens, shot);
  EXPECT_LT(error, 0.5);
  std::printf("corner error through the lens: %.3f px\n", error);
  // The same frames taken as undistorted miss by more: the lens matters here.
  const double ignored = LensTrackError(tracker, frames, camera, shot);
  std::printf("corner error with the lens ignored: %.3f px\n", ignored);
  EXPECT_GT(ignored, 2 * error);

  // The same lens as an ST map: its direct map holds, for each undistorted pixel, where the lens shows it, as
  // fractions of the frame whose whole part is the pixel.
  Image direct = MakeImage(KYR_FORMAT_RGB, KYR_FLOAT), inverse = MakeImage(KYR_FORMAT_RGB, KYR_FLOAT);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Kyr_Vector3 u{double(x), double(y), lens.zh};
      Kyr_Vector3 d{};
      int code = 0;
      ASSERT_TRUE(lens.point_add_distortion(&lens, &u, &d, nullptr, &code));
      float* to = reinterpret_cast<float*>(kyr_image_row(direct.get(), y)) + 3 * x;
      to[0] = float((d.x * lens.zh / d.z + 0.5) / kWidth), to[1] = float((d.y * lens.zh / d.z + 0.5) / kHeight),
      to[2] = 0;
      float* back = reinterpret_cast<float*>(kyr_image_row(inverse.get(), y)) + 3 * x;
      const auto [bu, bv] = positions[y * kWidth + x];
      back[0] = float((bu + 0.5) / kWidth), back[1] = float((bv + 0.5) / kHeight), back[2] = 0;
    }
  Kyr_Camera stMap{};
  ASSERT_TRUE(kyr_camera_build_ST_map(&stMap, direct.get(), inverse.get(), camera.zh, camera.fx, camera.fy, camera.x0,
                                      camera.y0));
  const double mapped = LensTrackError(tracker, frames, stMap, shot);
  std::printf("corner error through the lens as an ST map: %.3f px\n", mapped);
  EXPECT_LT(mapped, 0.5);
}

/// A frame's green channel as a grey image.
Image Grey(const Kyr_Image& rgb) {
  Image grey = MakeImage(KYR_FORMAT_GREY, KYR_UCHAR);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) kyr_image_row(grey.get(), y)[x] = kyr_image_row(&rgb, y)[3 * x + 1];
  return grey;
}

Dlm::HashSHA1 DigestOf(const Kyr_Image& image) {
  return GPU::HashedImage(Dlm::KyrImagePtr(const_cast<Kyr_Image*>(&image), Dlm::KyrImage::dontDelete)).hash;
}

// A tracker that is told what its images hold sends none that the device already holds: tracked back from the
// target to the reference, both images are on the device already (the reference was the last target, the target
// the last reference), and the track is the one a fresh tracker makes from both images, on the truth.
TEST(TevraGpuTracker, ImagesWhoseDigestsTheDeviceHoldsAreNotSentAgain) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const Shot shot = PlaneShot();
  const Image from = Grey(*shot.from), to = Grey(*shot.to);
  // The region as the target shows it: the target pixels that the truth's inverse carries onto the matte.
  const Matrix back = Invert(shot.truth);
  Image toMatte = MakeImage(KYR_FORMAT_GREY, KYR_BOOL);
  for (int y = 0; y < kHeight; ++y) {
    kyr_bit_array_fill(&toMatte->bit_rows[y], 0);
    for (int x = 0; x < kWidth; ++x) {
      const auto q = Map(back, x, y);
      const int u = int(std::lround(q[0])), v = int(std::lround(q[1]));
      if (u >= 0 && v >= 0 && u < kWidth && v < kHeight && kyr_bit_array_get(&shot.matte->bit_rows[v], u))
        kyr_bit_array_fill_part(&toMatte->bit_rows[y], x, 1, 1);
    }
  }
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
  const MVT::SVTrackerParameters parameters = ProjectiveSearch(0.5);
  const auto run = [&](const GPU::ITrackerPtr& tracker, const Kyr_Image& reference, const Kyr_Image& matte,
                       const Kyr_Image& target, const Dlm::HashSHA1& referenceDigest,
                       const Dlm::HashSHA1& targetDigest) {
    MVT::ImageTrackingData referenceView{Borrowed(&reference), Borrowed(&matte), camera},
        targetView{Borrowed(&target), {}, camera};
    referenceView.hash = referenceDigest, targetView.hash = targetDigest;
    MVT::SVTrackerOutput output;
    EXPECT_TRUE(MVT::SingleViewTrackerGPU(tracker).track(referenceView, targetView, parameters, output));
    EXPECT_EQ(output.status, GPU::kTrackOk);
    return output.homography;
  };
  const Dlm::HashSHA1 fromDigest = DigestOf(*from), toDigest = DigestOf(*to);
  // Digests name pixels: a copy of a frame has its digest, the other frame another.
  EXPECT_TRUE(DigestOf(*Grey(*shot.from)) == fromDigest);
  EXPECT_FALSE(fromDigest == toDigest);

  const GPU::ITrackerPtr tracker = GPU::makeTracker(3, GPU::kTrackProjective);
  const Kyr_Matrix33 forward = run(tracker, *from, *shot.matte, *to, fromDigest, toDigest);
  EXPECT_LT(WorstCornerError(PixelHomography(forward), shot), 0.5);
  const Kyr_Matrix33 backward = run(tracker, *to, *toMatte, *from, toDigest, fromDigest);
  const Kyr_Matrix33 fresh =
      run(GPU::makeTracker(3, GPU::kTrackProjective), *to, *toMatte, *from, Dlm::HashSHA1(), Dlm::HashSHA1());
  const double* b = &backward.xx;
  const double* f = &fresh.xx;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(b[i], f[i], 1e-9) << i;
  double worst = 0;
  for (const synth::Pixel& corner : shot.region) {
    const auto seen = Map(shot.truth, corner.x, corner.y);
    const auto found = Map(PixelHomography(backward), seen[0], seen[1]);
    worst = std::max(worst, std::hypot(found[0] - corner.x, found[1] - corner.y));
  }
  EXPECT_LT(worst, 0.5);

  // What the device holds is what is tracked: blank frames under the same digests are not sent, and give the same
  // track.
  Image blank = MakeImage(KYR_FORMAT_GREY, KYR_UCHAR);
  for (int y = 0; y < kHeight; ++y) std::fill_n(kyr_image_row(blank.get(), y), kWidth, uint8_t(0));
  const Kyr_Matrix33 again = run(tracker, *blank, *toMatte, *blank, toDigest, fromDigest);
  const double* a = &again.xx;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << i;

  // The same through a lens, whose images the device holds in float without the lens's distortion.
  ASSERT_TRUE(
      kyr_camera_build_radial_distortion_1(&camera, camera.zh, camera.fx, camera.fy, camera.x0, camera.y0, -1e-4));
  const Kyr_Matrix33 seen = run(tracker, *from, *shot.matte, *to, fromDigest, toDigest);
  const Kyr_Matrix33 held = run(tracker, *blank, *shot.matte, *blank, fromDigest, toDigest);
  const double* s = &seen.xx;
  const double* h = &held.xx;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(h[i], s[i], 1e-9) << i;
}

TEST(TevraGpuTracker, ThePlaneSeenInAPanoramaIsTrackedWithTheViewRemoved) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const Shot shot = PlaneShot();
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
  // The frames as a panorama of the same size shows them: a view of 144 degrees straight ahead, drawn about one
  // panorama pixel a view pixel at its centre and squeezed towards its edges.
  Kyr_Camera panorama{};
  ASSERT_TRUE(kyr_camera_build_equirectangular(&panorama, camera.zh, camera.fx, camera.fy, camera.x0, camera.y0, 0, 0,
                                               2 * std::atan(M_PI)));
  const LensFrames frames = SeenThrough(shot, panorama);
  const GPU::ITrackerPtr tracker = GPU::makeTracker(3, GPU::kTrackProjective);
  // The motion is that of the view's frames.
  const double error = LensTrackError(tracker, frames, panorama, shot);
  std::printf("corner error through the panorama: %.3f px\n", error);
  EXPECT_LT(error, 0.5);
  // Taken as a plain frame the panorama's curved plane cannot be followed by one homography.
  const double ignored = LensTrackError(tracker, frames, camera, shot);
  std::printf("corner error with the panorama taken as a frame: %.3f px\n", ignored);
  EXPECT_GT(ignored, 2 * error);
}

TEST(TevraGpuTracker, ReportsAThinMatteAndConvertsBetweenInternalAndImageCoordinates) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const GPU::ITrackerPtr tracker = GPU::makeTracker(2);
  EXPECT_FALSE(tracker->getDeviceName().empty());
  const Shot shot = PlaneShot();
  Image line = MakeImage(KYR_FORMAT_GREY, KYR_BOOL);
  for (int y = 0; y < kHeight; ++y) kyr_bit_array_fill(&line->bit_rows[y], 0);
  for (int y = 100; y < 103; ++y) kyr_bit_array_fill_part(&line->bit_rows[y], 40, 200, 1);
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
  MVT::SVTrackerParameters parameters;
  MVT::SVTrackerOutput output;
  ASSERT_TRUE(MVT::SingleViewTrackerGPU(tracker).track({Borrowed(shot.from.get()), Borrowed(line.get()), camera},
                                                       {Borrowed(shot.to.get()), {}, camera}, parameters, output));
  EXPECT_EQ(output.status, GPU::kMatteTooThin);
  // Thickness is the matted count over the window's longer side: a 1 x 4 window of 4 pixels is 1 thick, 600 pixels
  // in 12 x 50 are 12 thick. Levels by thickness, at each bound and below it.
  EXPECT_EQ(GPU::matteThickness(4, 4), 1);
  EXPECT_EQ(GPU::matteThickness(600, 50), 12);
  EXPECT_EQ(GPU::matteThickness(0, 0), 0);
  const std::pair<int, int> levels[] = {{0, 0},  {4, 0},   {5, 1},   {49, 1},  {50, 2},
                                        {99, 2}, {100, 3}, {199, 3}, {200, 4}, {5000, 4}};
  for (const auto& [thickness, count] : levels)
    EXPECT_EQ(GPU::pyramidLevelsForThickness(thickness), count) << thickness;

  const Kyr_Matrix33 image{1.01, 0.02, 3, -0.01, 0.99, -2, 1e-4, 2e-4, 1};
  const Kyr_Matrix33 back = GPU::internalToImage(GPU::imageToInternal(image, camera), camera);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((&back.xx)[i], (&image.xx)[i], 1e-12) << i;
  const Kyr_Matrix33 identity = GPU::internalToImage({1, 0, 0, 0, 1, 0, 0, 0, 1}, camera);
  EXPECT_EQ(identity.xz, 0);
  EXPECT_EQ(identity.xx, 1);

  // The second frame is 5 levels brighter: with free illumination the tracker finds the gain and offset that bring
  // it back (on the 0-1 scale of the smoothed levels).
  tracker->setFixedIllumination(0);
  tracker->setMinLevelSize(0);
  tracker->setTrackModel(GPU::kTrackProjective);
  ASSERT_TRUE(tracker->track(*shot.from, shot.matte.get(), *shot.to, nullptr, camera, 8));
  const auto light = tracker->getIllumination();
  EXPECT_NEAR(light[0], 1.0, 0.03);
  EXPECT_NEAR(light[0] * 0.5 + light[1], 0.5 - 5 / 255.0, 0.004);
  tracker->setTrackModel(7);
  EXPECT_THROW(tracker->track(*shot.from, shot.matte.get(), *shot.to, nullptr, camera, 8), GPU::Exception);
  // The model is the refinement's to refuse: a matte too thin to track is answered first.
  EXPECT_FALSE(tracker->track(*shot.from, line.get(), *shot.to, nullptr, camera, 8));
  EXPECT_EQ(tracker->getStatus(), GPU::kMatteTooThin);
}

TEST(TevraGpuTracker, ASearchWithNoFeaturesAtItsLevelLeavesTheStartAndItsLightingUnchanged) {
  // A 160 x 160 frame, all matted, is 160 thick: three levels. With a least level size of 50 the search runs on
  // level 1 (level 2 holds fewer than 50 x 50 pixels) and the lighting of its start is measured on level 0. The
  // target is 20 levels brighter. Stripes 60, 60, 180, 180, 180, 180, 60, 60 across x keep features on level 0,
  // but halve to stripes 60, 180, 180, 60 that keep none on level 1: the search has nothing to search with. A slow
  // wave keeps features on every level. Without an image term the refinement keeps the start's lighting, which is
  // then what the track reports.
  constexpr int n = 160;
  auto make = [](uint32_t type) {
    return Image(kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, n, n,
                                    kyr_image_min_stride(KYR_FORMAT_GREY, type, n, 4), 1, nullptr, 0, nullptr, 0),
                 [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); });
  };
  const auto stripes = [](int x, int) { return x % 8 >= 2 && x % 8 <= 5 ? 180.0 : 60.0; };
  const auto wave = [](int x, int y) { return 120 + 50 * std::sin(x / 6.0) * std::cos(y / 9.0); };
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(n, n, &camera), PtsdkResult::Ok);
  for (const bool noFeaturesAtTheSearchLevel : {true, false}) {
    const Image from = make(KYR_UCHAR), to = make(KYR_UCHAR), matte = make(KYR_BOOL);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const double v = noFeaturesAtTheSearchLevel ? stripes(x, y) : wave(x, y);
        kyr_image_row(from.get(), y)[x] = static_cast<uint8_t>(std::lround(v));
        kyr_image_row(to.get(), y)[x] = static_cast<uint8_t>(std::lround(v) + 20);
      }
      kyr_bit_array_fill(&matte->bit_rows[y], 1);
    }
    Settings::setAllowUnsupportedGpuDevices(true, true);
    const GPU::ITrackerPtr tracker = GPU::makeTracker(3, GPU::kTrackTranslation);
    tracker->setMinLevelSize(50);
    tracker->setPixelFraction(0.5);
    tracker->setSearchMargins(4, 4);
    tracker->setFixedIllumination(0);
    ASSERT_TRUE(tracker->track(*from, matte.get(), *to, nullptr, camera, 8)) << noFeaturesAtTheSearchLevel;
    const auto light = tracker->getIllumination();
    if (noFeaturesAtTheSearchLevel) {
      EXPECT_EQ(light[0], 1.0);
      EXPECT_EQ(light[1], 0.0);
    } else {
      // reference = a target + b on the 0-1 scale: a gain of 1 and an offset of -20 levels.
      EXPECT_NEAR(light[0], 1.0, 0.03);
      EXPECT_NEAR(light[0] * 0.5 + light[1], 0.5 - 20 / 255.0, 0.01);
    }
    const Kyr_Matrix33 m = tracker->getMotion();
    EXPECT_NEAR(m.xz, 0, 1e-6) << noFeaturesAtTheSearchLevel;
    EXPECT_NEAR(m.yz, 0, 1e-6) << noFeaturesAtTheSearchLevel;
  }
}

TEST(TevraGpuTracker, AFrameOfAFewPixelsIsTrackedLikeAnyOther) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const GPU::ITrackerPtr tracker = GPU::makeTracker(2);
  tracker->setMinLevelSize(0);
  tracker->setTrackModel(GPU::kTrackTranslation);
  // 7 x 6 pixels, all matted: 42 pixels over the longer side of 7 is 6 thick, one level.
  constexpr int w = 7, h = 6;
  auto make = [](uint32_t type) {
    return Image(kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, h, w,
                                    kyr_image_min_stride(KYR_FORMAT_GREY, type, w, 4), 1, nullptr, 0, nullptr, 0),
                 [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); });
  };
  const Image frame = make(KYR_UCHAR), matte = make(KYR_BOOL);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) kyr_image_row(frame.get(), y)[x] = static_cast<uint8_t>(40 + 20 * x + 7 * y * y);
    kyr_bit_array_fill(&matte->bit_rows[y], 1);
  }
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(w, h, &camera), PtsdkResult::Ok);
  bool tracked = false;
  EXPECT_NO_THROW(tracked = tracker->track(*frame, matte.get(), *frame, nullptr, camera, 8));
  EXPECT_NE(tracker->getStatus(), GPU::kMatteTooThin);
  if (tracked) {
    const Kyr_Matrix33 m = tracker->getMotion();
    EXPECT_NEAR(m.xz, 0, 0.05);
    EXPECT_NEAR(m.yz, 0, 0.05);
  }
}

TEST(TevraGpuTracker, ALinearCamerasMatteIsCountedOnceAndKeptWithTheMatte) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const GPU::ITrackerPtr tracker = GPU::makeTracker(2);
  tracker->setMinLevelSize(0);
  const Shot shot = PlaneShot();
  // 80 x 60 pixels from (100, 70): 4800 matted pixels in that window.
  Image square = MakeImage(KYR_FORMAT_GREY, KYR_BOOL);
  for (int y = 0; y < kHeight; ++y) kyr_bit_array_fill(&square->bit_rows[y], 0);
  for (int y = 70; y < 130; ++y) kyr_bit_array_fill_part(&square->bit_rows[y], 100, 80, 1);
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
  ASSERT_EQ(camera.type, KYR_LINEAR_CAMERA);
  ZT::GarbageMatte matte(Borrowed(square.get()));
  EXPECT_FALSE(matte.counted());
  tracker->track(*shot.from, matte, *shot.to, {}, camera, 8, {}, {});
  ASSERT_TRUE(matte.counted());
  EXPECT_EQ(matte.count, 4800);
  EXPECT_EQ(matte.window.c0, 100);
  EXPECT_EQ(matte.window.r0, 70);
  EXPECT_EQ(matte.window.width, 80u);
  EXPECT_EQ(matte.window.height, 60u);
  // A counted matte is not counted again: told that it holds 4 pixels in a 1 x 4 window, the tracker finds it 1
  // thick, however many pixels its mask sets.
  matte.count = 4, matte.window = {100, 70, 1, 4};
  EXPECT_FALSE(tracker->track(*shot.from, matte, *shot.to, {}, camera, 8, {}, {}));
  EXPECT_EQ(tracker->getStatus(), GPU::kMatteTooThin);
  EXPECT_EQ(matte.count, 4);
  matte.forgetCount();
  tracker->track(*shot.from, matte, *shot.to, {}, camera, 8, {}, {});
  EXPECT_EQ(matte.count, 4800);
  // Through a lens the count is the undistorted mask's, made each call, and the matte keeps none.
  Kyr_Camera lens = camera;
  lens.type = KYR_RADIAL_DISTORTION_1;
  ZT::GarbageMatte seen(Borrowed(square.get()));
  tracker->track(*shot.from, seen, *shot.to, {}, lens, 8, {}, {});
  EXPECT_FALSE(seen.counted());
}

TEST(TevraGpuTracker, EveryPixelTypeAndColourLayoutOfOnePictureTracksAlikeThroughALens) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const Shot shot = PlaneShot();
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
  Kyr_Camera lens{};
  ASSERT_TRUE(
      kyr_camera_build_radial_distortion_1(&lens, camera.zh, camera.fx, camera.fy, camera.x0, camera.y0, -1e-3));
  // The green of the rendered frames as 8-bit grey, as 16-bit grey (v * 257), as float grey (v / 255), and as
  // 16-bit RGBA whose green holds the 16-bit value and whose other channels hold noise: one picture each time.
  struct Views {
    Image from, to;
  };
  const auto convert = [](const Kyr_Image& rgb, uint32_t format, uint32_t type) {
    Image out = MakeImage(format, type);
    const int channels = format == KYR_FORMAT_RGBA ? 4 : 1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t v = kyr_image_row(&rgb, y)[3 * x + 1];
        uint8_t* row = kyr_image_row(out.get(), y);
        for (int c = 0; c < channels; ++c) {
          const int value = channels == 1 || c == 1 ? v : (x * 37 + y * 11 + c * 53) % 256;
          if (type == KYR_UCHAR) row[channels * x + c] = uint8_t(value);
          if (type == KYR_USHORT) reinterpret_cast<uint16_t*>(row)[channels * x + c] = uint16_t(value * 257);
          if (type == KYR_FLOAT) reinterpret_cast<float*>(row)[channels * x + c] = float(value / 255.0);
        }
      }
    return out;
  };
  const GPU::ITrackerPtr tracker = GPU::makeTracker(2, GPU::kTrackAffine);
  tracker->setMinLevelSize(0);
  tracker->setPixelFraction(0.5);
  const auto track = [&](uint32_t format, uint32_t type) {
    const Image from = convert(*shot.from, format, type), to = convert(*shot.to, format, type);
    EXPECT_TRUE(tracker->track(*from, shot.matte.get(), *to, nullptr, lens, KYR_CHANNEL_GREEN))
        << format << " " << type;
    return tracker->getMotion();
  };
  const Kyr_Matrix33 bytes = track(KYR_FORMAT_GREY, KYR_UCHAR);
  // The frames were rendered without the lens, so the motion found only nears the truth.
  EXPECT_LT(WorstCornerError(PixelHomography(tracker->getImageHomography(lens)), shot), 3.0);
  for (const auto& [format, type] : {std::pair{KYR_FORMAT_GREY, KYR_USHORT}, std::pair{KYR_FORMAT_GREY, KYR_FLOAT},
                                     std::pair{KYR_FORMAT_RGBA, KYR_USHORT}, std::pair{KYR_FORMAT_RGBA, KYR_UCHAR}}) {
    const Kyr_Matrix33 m = track(format, type);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR((&m.xx)[i], (&bytes.xx)[i], 1e-5) << format << " " << type << " " << i;
  }
  // Another layout is refused, not tracked as whatever the device last held.
  const Image greyAlpha = MakeImage(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR);
  try {
    tracker->track(*greyAlpha, shot.matte.get(), *greyAlpha, nullptr, camera, 8);
    ADD_FAILURE() << "grey with alpha was taken";
  } catch (const GPU::Exception& e) {
    EXPECT_EQ(e.message(), "Calculation error");
    EXPECT_NE(e.fullText().find("Unsupported image format"), std::string::npos) << e.fullText();
  }
}

TEST(TevraGpuTracker, TheDumpFolderReceivesTheLevelsOfEachTrack) {
  // The engine's dumpers read their variables once, when a process first dumps.
  tevra_test::InFreshProcess([] {
    const std::string folder = std::getenv("HOME");
    const tevra_test::ScopedEnv dumping("TEVRA_GPU_TRACK_DUMP", folder),
        inputs("TEVRA_DUMP_TRACKING_INPUT_IMAGES", folder);
    Settings::setAllowUnsupportedGpuDevices(true, true);
    const GPU::ITrackerPtr tracker = GPU::makeTracker(2);
    tracker->setMinLevelSize(0);
    tracker->setPixelFraction(0.5);  // features by squared gradients, which are dumped too
    // The chosen features of each level are dumped while the tracker's log takes debug lines.
    const tevra_test::RecordedLog log(*Dlm::Logger::getLogger("GPUTracker"), Dlm::Debug);
    const Shot shot = PlaneShot();
    Kyr_Camera camera{};
    ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
    for (int frame = 0; frame < 2; ++frame)
      ASSERT_TRUE(tracker->track(*shot.from, shot.matte.get(), *shot.to, nullptr, camera, 8));
    // The single-view tracker dumps what each request brings.
    MVT::SVTrackerParameters parameters;
    MVT::SVTrackerOutput output;
    ASSERT_TRUE(
        MVT::SingleViewTrackerGPU(tracker).track({Borrowed(shot.from.get()), Borrowed(shot.matte.get()), camera},
                                                 {Borrowed(shot.to.get()), {}, camera}, parameters, output));
    EXPECT_EQ(MVT::trackingInputDumpName("fromImage", *shot.from), "input-fromImage - (320x240). stride = 960");
    for (const auto& [name, image] : {std::pair{"fromImage", shot.from.get()}, std::pair{"fromMask", shot.matte.get()},
                                      std::pair{"toImage", shot.to.get()}})
      EXPECT_TRUE(std::ifstream(folder + "/" + MVT::trackingInputDumpName(name, *image) + ".png").good()) << name;
    // 8-bit levels are written as PNG, the others as TIFF.
    // Each track is frame 0 of its dumps.
    for (const char* name : {"/ref_image_level_0-0.png", "/tgt_mask_level_1-0.png", "/ref_grad2_level_1-0.tif",
                             "/tgt_smooth_level_0-0.tif", "/reduced_xy_level_0-0.tif", "/reduced_v_level_1-0.tif",
                             "/point_xy_level_0-0.tif", "/point_v_level_1-0.tif"})
      EXPECT_TRUE(std::ifstream(folder + name).good()) << name;
    EXPECT_FALSE(std::ifstream(folder + "/ref_image_level_2-0.png").good());
    EXPECT_FALSE(std::ifstream(folder + "/ref_grad2_level_1-1.tif").good());
    // A float frame below black has features of negative value: their dump writes them as 0, so that it opens
    // as an image.
    const auto belowBlack = [](const Kyr_Image& frame) {
      Image image = MakeImage(KYR_FORMAT_RGB, KYR_FLOAT);
      for (int y = 0; y < kHeight; ++y)
        for (int i = 0; i < kWidth * 3; ++i)
          reinterpret_cast<float*>(kyr_image_row(image.get(), y))[i] = kyr_image_row(&frame, y)[i] / 255.0f - 0.5f;
      return image;
    };
    const Image fromFloat = belowBlack(*shot.from), toFloat = belowBlack(*shot.to);
    ASSERT_TRUE(tracker->track(*fromFloat, shot.matte.get(), *toFloat, nullptr, camera, 8));
    const Image values(
        kyr_read_tiff_image((folder + "/reduced_v_level_0-0.tif").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
        [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); });
    ASSERT_TRUE(values && values->type == KYR_FLOAT);
    const float* samples = reinterpret_cast<const float*>(kyr_image_row(values.get(), 0));
    const auto [least, most] = std::minmax_element(samples, samples + values->width);
    EXPECT_EQ(*least, 0.0f);
    EXPECT_GT(*most, 0.0f);
    int counter = 12;
    EXPECT_EQ(GPU::gpuTrackDumpName("reduced_xy_level", &counter, 1, true), "reduced_xy_level_drift_1-2");
    EXPECT_EQ(GPU::gpuTrackDumpName("ref_image_level", &counter, 0, false), "ref_image_level_0-12");
  });
}

/// A prior for the single-view tracker: a pixel homography of the frame in the engine's normalised coordinates,
/// a focal length of 25 pixels (see PixelHomography).
Kyr_Matrix33 EnginePrior(const Matrix& pixels) {
  const Matrix k{25, 0, kWidth / 2.0, 0, 25, kHeight / 2.0, 0, 0, 1};
  const Matrix m = Multiply(Multiply(Invert(k), pixels), k);
  return {m[0] / m[8], m[1] / m[8], m[2] / m[8], m[3] / m[8], m[4] / m[8], m[5] / m[8], m[6] / m[8], m[7] / m[8], 1};
}

// The search window is carried down the levels as the matte's window is, so that near the frame's edge the
// correlation tries only the displacements the coarser level has room for: a frame 103 wide, a matte window from
// column 40, 60 wide, and margins of 64 search 22 displacements at level 1, not 23.
TEST(TevraGpuTracker, TheSearchWindowIsHalvedLevelByLevelWithinTheFrame) {
  const GPU::LevelSize level1{51, 40};
  const GPU::Window search{0, 0, 103, 80}, matte{40, 10, 60, 50};
  const GPU::Window search1 = GPU::coarserLevelWindow(search, level1), matte1 = GPU::coarserLevelWindow(matte, level1);
  EXPECT_EQ(search1.c0, 0);
  EXPECT_EQ(search1.width, 51);  // 52 halved rounding up, less the column past the level's edge
  EXPECT_EQ(search1.height, 40);
  EXPECT_EQ(matte1.c0, 20);
  EXPECT_EQ(matte1.width, 30);
  EXPECT_EQ(GPU::correlationExtent(64, 1, search1.width, matte1.width), 22);
  // Away from the edges the margin decides: 32 each way at level 1.
  EXPECT_EQ(GPU::correlationExtent(64, 1, 200, 30), 65);
  EXPECT_EQ(GPU::correlationExtent(64, 1, 20, 30), 1);
}

TEST(TevraGpuTracker, DriftModeNeedsThePriorToKeepTheMatteInsideTheTarget) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const GPU::ITrackerPtr tracker = GPU::makeTracker(3);
  const Shot shot = PlaneShot();
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
  // The share of the matte that a prior shifting it right by dx keeps on the matte.
  auto keptBy = [&](int dx) {
    int all = 0, kept = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (kyr_bit_array_get(&shot.matte->bit_rows[y], x))
          ++all, kept += x + dx < kWidth && kyr_bit_array_get(&shot.matte->bit_rows[y], x + dx);
    return static_cast<double>(kept) / all;
  };
  MVT::SVTrackerParameters parameters;
  parameters.usePrior = true;
  MVT::SVTrackerOutput output;
  auto trackFrom = [&](const Matrix& pixels) {
    const Kyr_Matrix33 prior = EnginePrior(pixels);
    parameters.priorHomography = &prior;
    output = {};
    output.gain = 7;
    EXPECT_TRUE(
        MVT::SingleViewTrackerGPU(tracker).track({Borrowed(shot.from.get()), Borrowed(shot.matte.get()), camera},
                                                 {Borrowed(shot.to.get()), {}, camera}, parameters, output));
  };
  auto trackWithShift = [&](int dx) { trackFrom({1, 0, static_cast<double>(dx), 0, 1, 0, 0, 0, 1}); };
  int most = 0;
  while (keptBy(most + 1) >= 0.79) ++most;
  trackWithShift(most + 1);  // less than 80 % stays on the matte
  EXPECT_EQ(output.status, GPU::kDriftOutside);
  EXPECT_EQ(output.homography.xz, 0);  // a failed track reports the identity
  EXPECT_EQ(output.gain, 1);
  int share85 = 0;
  while (keptBy(share85 + 1) >= 0.85) ++share85;
  trackWithShift(share85);
  EXPECT_NE(output.status, GPU::kDriftOutside);
  trackFrom(shot.truth);  // a drift refinement from the true relation holds it
  EXPECT_EQ(output.status, GPU::kTrackOk);
  EXPECT_LT(WorstCornerError(PixelHomography(output.homography), shot), 0.5);
  // From a prior that is off by a few pixels or a small turn about the frame's centre, it finds the relation again.
  const double c = std::cos(0.03), sn = std::sin(0.03);
  const double cx = kWidth / 2.0, cy = kHeight / 2.0;
  for (const Matrix& off : {Matrix{1, 0, 3, 0, 1, -2, 0, 0, 1},
                            Matrix{c, -sn, cx - c * cx + sn * cy, sn, c, cy - sn * cx - c * cy, 0, 0, 1}}) {
    trackFrom(Multiply(off, shot.truth));
    EXPECT_EQ(output.status, GPU::kTrackOk);
    EXPECT_LT(WorstCornerError(PixelHomography(output.homography), shot), 0.1);
  }

  Kyr_Camera equirect = camera;
  equirect.type = KYR_EQUIRECTANGULAR_CAMERA;
  tracker->setDriftMode(1);
  EXPECT_FALSE(tracker->track(*shot.from, shot.matte.get(), *shot.to, nullptr, equirect, 8));
  EXPECT_EQ(tracker->getStatus(), GPU::kTrackLost);
  // A matte the tracker cannot read is refused before the refusal of the frame.
  Image wide = MakeImage(KYR_FORMAT_GREY, KYR_USHORT);
  try {
    tracker->track(*shot.from, wide.get(), *shot.to, nullptr, equirect, 8);
    ADD_FAILURE() << "a 16-bit matte was taken";
  } catch (const GPU::Exception& e) {
    EXPECT_EQ(e.message(), "Track matte is not supported");
  }
  // The refusal is given in the host's language, asked for in the context "Tracker"; its detail stays as it is.
  std::string askedContext;
  Translation::setHook([&](std::string_view context, std::string_view text) {
    askedContext = context;
    return text == "Track matte is not supported" ? std::string("Spurmatte nicht unterst\u00fctzt") : std::string(text);
  });
  try {
    tracker->track(*shot.from, wide.get(), *shot.to, nullptr, equirect, 8);
    ADD_FAILURE() << "a 16-bit matte was taken";
  } catch (const GPU::Exception& e) {
    EXPECT_EQ(e.message(), "Spurmatte nicht unterst\u00fctzt");
    EXPECT_EQ(e.context(), "Track matte must be KYR_UCHAR/KYR_BOOL");
  }
  Translation::setHook(nullptr);
  EXPECT_EQ(askedContext, "Tracker");
  EXPECT_EQ(Translation::translated("Tracker", "Track matte is not supported"), "Track matte is not supported");
}

/// The two numbers after `field` in a decomposition line, as "(a, b)" or "(a)".
std::array<double, 2> Figures(const std::string& line, const std::string& field) {
  std::array<double, 2> out{NAN, NAN};
  const size_t at = line.find(field);
  if (at != std::string::npos) std::sscanf(line.c_str() + at + field.size(), " (%lf, %lf", &out[0], &out[1]);
  return out;
}

TEST(TevraGpuTracker, ADriftRefinementLogsEachStepWithTheMotionItReached) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const GPU::ITrackerPtr tracker = GPU::makeTracker(3);
  const Shot shot = PlaneShot();
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
  tevra_test::RecordedLog log(*Dlm::Logger::getLogger("GPUTracker"), Dlm::Debug);
  MVT::SVTrackerParameters parameters;
  parameters.trackModel = GPU::kTrackAffine;
  parameters.pixelFraction = 0.5;
  MVT::SVTrackerOutput output;
  // A track that searches logs only the motion it ends with.
  ASSERT_TRUE(MVT::SingleViewTrackerGPU(tracker).track({Borrowed(shot.from.get()), Borrowed(shot.matte.get()), camera},
                                                       {Borrowed(shot.to.get()), {}, camera}, parameters, output));
  ASSERT_EQ(output.status, GPU::kTrackOk);
  EXPECT_TRUE(log.recorder.containing("match-").empty());
  EXPECT_EQ(log.recorder.containing(": trackCommon = ").size(), 1u);

  // A drift refinement from the true relation logs every evaluation of every level, then each level's result.
  log.recorder.lines.clear();
  const Kyr_Matrix33 prior = EnginePrior(shot.truth);
  parameters.usePrior = true;
  parameters.priorHomography = &prior;
  ASSERT_TRUE(MVT::SingleViewTrackerGPU(tracker).track({Borrowed(shot.from.get()), Borrowed(shot.matte.get()), camera},
                                                       {Borrowed(shot.to.get()), {}, camera}, parameters, output));
  ASSERT_EQ(output.status, GPU::kTrackOk);
  const std::vector<std::string> steps = log.recorder.containing("match-improve Level=");
  ASSERT_FALSE(steps.empty());
  for (const std::string& step : steps) {
    EXPECT_NE(step.find(" = \n translation: ("), std::string::npos) << step;
    EXPECT_NE(step.find("\n rotation:    ("), std::string::npos) << step;
  }
  // Every level refined opens with its first evaluation, ends on a step that says it finished, and logs its result;
  // the finest is always among them.
  EXPECT_FALSE(log.recorder.containing("match-improve Level=0 (i=0)").empty());
  EXPECT_FALSE(log.recorder.containing(", finish = 1, lambda = ").empty());
  for (int level = 0; level < 4; ++level) {
    const std::string prefix = "match-improve Level=" + std::to_string(level) + " ";
    const bool refined = !log.recorder.containing(prefix).empty();
    EXPECT_EQ(refined, !log.recorder.containing(prefix + "(i=0), ").empty()) << level;
    EXPECT_EQ(log.recorder.count(": trackCommon-level: " + std::to_string(level) + " = "), refined ? 1u : 0u) << level;
  }
  // The last line is the result, in the image pixels the engine gets.
  const std::vector<std::string> result = log.recorder.containing(": trackCommon = ");
  ASSERT_EQ(result.size(), 1u);
  const auto translation = Figures(result[0], "translation:");
  EXPECT_NEAR(translation[0], output.homography.xz / output.homography.zz, 1e-4);
  EXPECT_NEAR(translation[1], output.homography.yz / output.homography.zz, 1e-4);
  EXPECT_TRUE(log.recorder.containing("drift input 2").empty());  // no blend asked for

  // A projective track first refines the coarsest level with the affine model, then every level: two refinements.
  // A projective drift refinement refines its known relation once, with the projective model alone.
  parameters.trackModel = GPU::kTrackProjective;
  for (const bool drift : {false, true}) {
    log.recorder.lines.clear();
    parameters.usePrior = drift;
    ASSERT_TRUE(
        MVT::SingleViewTrackerGPU(tracker).track({Borrowed(shot.from.get()), Borrowed(shot.matte.get()), camera},
                                                 {Borrowed(shot.to.get()), {}, camera}, parameters, output));
    EXPECT_EQ(output.status, GPU::kTrackOk) << drift;
    EXPECT_EQ(log.recorder.containing(": trackCommon = ").size(), drift ? 1u : 2u) << drift;
  }
}

// The blend is read once a process: the variable is set before a fresh process first reads it.
TEST(TevraGpuTracker, TheDriftBlendStartsFromThePriorsTranslationAlone) {
  const tevra_test::ScopedEnv blend("TEVRA_TRACK_FIX_BLEND", "1");
  tevra_test::InFreshProcess([] {
    ASSERT_EQ(GPU::trackFixBlend(), 1);
    {
      // A later change of the variable is not seen.
      const tevra_test::ScopedEnv changed("TEVRA_TRACK_FIX_BLEND", "0");
      ASSERT_EQ(GPU::trackFixBlend(), 1);
    }
    Settings::setAllowUnsupportedGpuDevices(true, true);
    const GPU::ITrackerPtr tracker = GPU::makeTracker(3);
    const Shot shot = PlaneShot(0.05, 1.02);
    Kyr_Camera camera{};
    ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
    tevra_test::RecordedLog log(*Dlm::Logger::getLogger("GPUTracker"), Dlm::Debug);
    const Kyr_Matrix33 prior = EnginePrior(shot.truth);
    MVT::SVTrackerParameters parameters;
    parameters.usePrior = true;
    parameters.priorHomography = &prior;
    MVT::SVTrackerOutput output;
    ASSERT_TRUE(
        MVT::SingleViewTrackerGPU(tracker).track({Borrowed(shot.from.get()), Borrowed(shot.matte.get()), camera},
                                                 {Borrowed(shot.to.get()), {}, camera}, parameters, output));
    const std::vector<std::string> input = log.recorder.containing(": drift input 2 = ");
    ASSERT_EQ(input.size(), 1u);
    // The turn and scaling of the prior are gone; its translation stays.
    EXPECT_NEAR(Figures(input[0], "rotation:")[0], 0, 1e-6) << input[0];
    EXPECT_NEAR(Figures(input[0], "scale:")[0], 1, 1e-6) << input[0];
    EXPECT_NEAR(Figures(input[0], "shear:")[0], 0, 1e-6) << input[0];
    EXPECT_NEAR(Figures(input[0], "translation:")[0], prior.xz, 1e-4 * std::abs(prior.xz));
    EXPECT_NEAR(Figures(input[0], "translation:")[1], prior.yz, 1e-4 * std::abs(prior.yz));
  });
}

TEST(TevraGpuTracker, TheSingleViewTrackerConvertsImagesTheTrackerDoesNotTake) {
  struct Case {
    uint32_t format, type, preparedFormat, preparedType;
  };
  for (const Case& c : {Case{KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, KYR_FORMAT_GREY, KYR_UCHAR},
                        Case{KYR_FORMAT_RGB, KYR_FLOAT, KYR_FORMAT_RGB, KYR_FLOAT},
                        Case{KYR_FORMAT_RGBA, KYR_USHORT, KYR_FORMAT_RGBA, KYR_USHORT},
                        Case{KYR_FORMAT_GREY, KYR_UINT, KYR_FORMAT_GREY, KYR_UCHAR},
                        Case{KYR_FORMAT_RGB, KYR_UINT, KYR_FORMAT_RGB, KYR_UCHAR},
                        Case{KYR_FORMAT_GREY, KYR_INT, KYR_FORMAT_GREY, KYR_UCHAR}}) {
    const Image image = MakeImage(c.format, c.type);
    MVT::ImageTrackingData view{Borrowed(image.get()), {}, {}};
    const bool changes = c.format != c.preparedFormat || c.type != c.preparedType;
    EXPECT_EQ(MVT::prepareTrackingImage(view), changes) << c.format << " " << c.type;
    EXPECT_EQ(view.image.get() == image.get(), !changes);
    EXPECT_EQ(view.image->format, c.preparedFormat);
    EXPECT_EQ(view.image->type, c.preparedType);
    EXPECT_EQ(view.image->width, image->width);
    EXPECT_EQ(view.image->height, image->height);
  }

  // The vision library converts colour of signed integers into nothing but signed integers, and has no grey of a
  // BGR image: a clear failure rather than a wrong picture.
  const Image signedColour = MakeImage(KYR_FORMAT_RGB, KYR_INT);
  MVT::ImageTrackingData signedView{Borrowed(signedColour.get()), {}, {}};
  EXPECT_THROW(MVT::prepareTrackingImage(signedView), GPU::Exception);
  const Image bgr = MakeImage(KYR_FORMAT_BGR, KYR_UCHAR);
  MVT::ImageTrackingData unconvertible{Borrowed(bgr.get()), {}, {}};
  EXPECT_THROW(MVT::prepareTrackingImage(unconvertible), GPU::Exception);

  // Grey with alpha is tracked through its grey: as the grey image itself.
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const Shot shot = PlaneShot();
  const auto greyAlpha = [](const Kyr_Image& rgb) {
    Image out = MakeImage(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        kyr_image_row(out.get(), y)[2 * x] = kyr_image_row(&rgb, y)[3 * x + 1],
                                        kyr_image_row(out.get(), y)[2 * x + 1] = 99;
    return out;
  };
  const auto grey = [](const Kyr_Image& rgb) {
    Image out = MakeImage(KYR_FORMAT_GREY, KYR_UCHAR);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) kyr_image_row(out.get(), y)[x] = kyr_image_row(&rgb, y)[3 * x + 1];
    return out;
  };
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(kWidth, kHeight, &camera), PtsdkResult::Ok);
  MVT::SVTrackerParameters parameters;
  parameters.pixelFraction = 0.5;
  parameters.horizontalSearchMargin = parameters.verticalSearchMargin = 32;
  MVT::SVTrackerOutput plain, converted;
  const GPU::ITrackerPtr tracker = GPU::makeTracker(3);
  const Image from = grey(*shot.from), to = grey(*shot.to), fromAlpha = greyAlpha(*shot.from),
              toAlpha = greyAlpha(*shot.to);
  ASSERT_TRUE(MVT::SingleViewTrackerGPU(tracker).track({Borrowed(from.get()), Borrowed(shot.matte.get()), camera},
                                                       {Borrowed(to.get()), {}, camera}, parameters, plain));
  ASSERT_TRUE(MVT::SingleViewTrackerGPU(tracker).track({Borrowed(fromAlpha.get()), Borrowed(shot.matte.get()), camera},
                                                       {Borrowed(toAlpha.get()), {}, camera}, parameters, converted));
  ASSERT_EQ(plain.status, GPU::kTrackOk);
  EXPECT_EQ(converted.status, GPU::kTrackOk);
  for (int i = 0; i < 9; ++i) EXPECT_EQ((&converted.homography.xx)[i], (&plain.homography.xx)[i]) << i;
  EXPECT_LT(WorstCornerError(PixelHomography(plain.homography), shot), 0.5);
}

TEST(TevraGpuTracker, TheSingleViewTrackerTurnsTrackerFailuresIntoAnOperationFailureAskingForTheLog) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const GPU::ITrackerPtr tracker = GPU::makeTracker(1, GPU::kTrackAffine);
  Image from = MakeImage(KYR_FORMAT_GREY, KYR_UCHAR), matte = MakeImage(KYR_FORMAT_GREY, KYR_BOOL);
  Image smaller(
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, kHeight / 2, kWidth / 2,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_UCHAR, kWidth / 2, 4), 1, nullptr, 0, nullptr, 0),
      [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); });
  Kyr_Camera camera{};
  kyr_camera_build_linear(&camera, 160, 160, 160, 160, 120);
  MVT::SVTrackerParameters params;
  MVT::SVTrackerOutput output;
  try {
    MVT::SingleViewTrackerGPU(tracker).track({Borrowed(from.get()), Borrowed(matte.get()), camera},
                                             {Borrowed(smaller.get()), {}, camera}, params, output);
    ADD_FAILURE() << "a target of another size was tracked";
  } catch (const ZT_OperationFailed& failure) {
    EXPECT_EQ(failure.message(), "GPU Tracking error.\nPlease send the error log to the product support.");
    EXPECT_EQ(failure.context().rfind("GPU Tracking error: ", 0), 0u) << failure.context();
    EXPECT_EQ(failure.file(), "MVT/SingleViewTrackerGPU");
  }
}

}  // namespace
