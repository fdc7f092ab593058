#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <random>
#include <vector>

#include "kyrrel/linalg/bit_array.h"
#include "test_host.h"
#include "tevra/base/logger.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/track/image_track.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

/// A smooth random texture, sampled bilinearly anywhere.
struct Texture {
  std::vector<float> values;
  int w = 64, h = 48;
  Texture() {
    std::mt19937 random(11);
    values.resize(w * h);
    for (float& v : values) v = static_cast<float>(random() % 200 + 28);
  }
  float at(double x, double y) const {  // x, y in image pixels; one cell is 5 pixels
    const double u = std::clamp(x / 5.0, 0.0, w - 1.001), v = std::clamp(y / 5.0, 0.0, h - 1.001);
    const int i = static_cast<int>(u), j = static_cast<int>(v);
    const double fx = u - i, fy = v - j;
    const auto p = [&](int a, int b) { return values[b * w + a]; };
    return static_cast<float>((p(i, j) * (1 - fx) + p(i + 1, j) * fx) * (1 - fy) +
                              (p(i, j + 1) * (1 - fx) + p(i + 1, j + 1) * fx) * fy);
  }
};

using Image = std::unique_ptr<Kyr_Image, void (*)(Kyr_Image*)>;
Image Make(uint32_t type) {
  return Image(kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, kHeight, kWidth,
                                  kyr_image_min_stride(KYR_FORMAT_GREY, type, kWidth, 4), 1, nullptr, 0, nullptr, 0),
               [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); });
}

/// The texture seen through `inverse` (target pixel to texture pixel), plus `lighting` grey levels.
Image Render(const Texture& texture, const Kyr_Matrix33& inverse, double lighting) {
  Image image = Make(KYR_UCHAR);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double sum = 0;
      for (int s = 0; s < 4; ++s) {
        const double px = x + 0.25 + 0.5 * (s % 2), py = y + 0.25 + 0.5 * (s / 2);
        const double w = inverse.zx * px + inverse.zy * py + inverse.zz;
        sum += texture.at((inverse.xx * px + inverse.xy * py + inverse.xz) / w,
                          (inverse.yx * px + inverse.yy * py + inverse.yz) / w);
      }
      kyr_image_row(image.get(), y)[x] = static_cast<unsigned char>(std::clamp(sum / 4 + lighting, 0.0, 255.0));
    }
  return image;
}

Image Box(int x0, int y0, int x1, int y1) {
  Image mask = Make(KYR_BOOL);
  for (int y = 0; y < kHeight; ++y) kyr_bit_array_fill(&mask->bit_rows[y], 0);
  for (int y = y0; y < y1; ++y) kyr_bit_array_fill_part(&mask->bit_rows[y], x0, x1 - x0, 1);
  return mask;
}

struct Scratch {
  std::vector<Image> images;
  std::vector<Kyr_Image*> pointers;
  Scratch() {
    for (int i = 0; i < kPtsdkScratchImages; ++i) {
      images.push_back(Make(KYR_UCHAR));
      pointers.push_back(images.back().get());
    }
  }
};

/// A pixel homography from the engine's normalised motion for the frame size.
Kyr_Matrix33 PixelHomography(const Kyr_Matrix33& motion) {
  const Kyr_Matrix33 K{25, 0, kWidth / 2.0, 0, 25, kHeight / 2.0, 0, 0, 1};
  Kyr_Matrix33 H = kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(K, motion), kyr_mat33_invert_s(K));
  const double z = H.zz;
  for (double* e = &H.xx; e != &H.xx + 9; ++e) *e /= z;
  return H;
}

double CornerError(const Kyr_Matrix33& found, const Kyr_Matrix33& truth, int x0, int y0, int x1, int y1) {
  double worst = 0;
  for (int c = 0; c < 4; ++c) {
    const double x = c % 2 ? x1 : x0, y = c / 2 ? y1 : y0;
    auto map = [&](const Kyr_Matrix33& H, double& qx, double& qy) {
      const double w = H.zx * x + H.zy * y + H.zz;
      qx = (H.xx * x + H.xy * y + H.xz) / w, qy = (H.yx * x + H.yy * y + H.yz) / w;
    };
    double ax, ay, bx, by;
    map(found, ax, ay), map(truth, bx, by);
    worst = std::max(worst, std::hypot(ax - bx, ay - by));
  }
  return worst;
}

PtsdkTrackParams Params(int motionModel) {
  PtsdkTrackParams params{};
  params.channel = 8;
  params.pixelFraction = 0.9;
  params.maxRotation = 0.05;
  params.maxScaleChange = 0.05;
  params.searchHalfWidth = 24;
  params.searchHalfHeight = 24;
  params.motionModel = motionModel;
  return params;
}

TEST(TevraTrack, FindsAKnownMotionOfAPlaneForEachMotionKind) {
  tevra_test::InitialiseEngine();
  const Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image mask = Box(100, 70, 220, 170);
  Scratch scratch;
  struct Case {
    int model;
    Kyr_Matrix33 truth;
    double tolerance;
  };
  const double c = std::cos(0.03), s = std::sin(0.03);
  for (const Case& k : {Case{2, {1, 0, 7.3, 0, 1, -4.6, 0, 0, 1}, 0.05},
                        Case{3, {1.02 * c, -1.02 * s, 12.1, 1.02 * s, 1.02 * c, -9.2, 0, 0, 1}, 0.1},
                        Case{1, {1.01, 0.015, 3.2, -0.01, 0.995, 5.4, 4e-5, -3e-5, 1}, 0.2}}) {
    const Image to = Render(texture, kyr_mat33_invert_s(k.truth), 6);  // a lighting change as well
    PtsdkTrackImages images{from.get(), mask.get(), to.get(), nullptr};
    const PtsdkTrackParams params = Params(k.model);
    PtsdkTrackSupport support{kPtsdkScratchImages, scratch.pointers.data(), nullptr};
    Kyr_Matrix33 motion;
    double shift[2] = {0, 0};
    ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, shift), PTSDK_OK) << ptsdk_last_error();
    EXPECT_LT(CornerError(PixelHomography(motion), k.truth, 100, 70, 220, 170), k.tolerance) << k.model;
    EXPECT_NEAR(shift[0], k.truth.xx * 160 + k.truth.xy * 120 + k.truth.xz - 160, 0.5) << k.model;
  }
  EXPECT_EQ(iTrackLiveCount(), 0);
}

std::atomic<int> cancelAsked{0};
TEST(TevraTrack, ACancelFromTheStatusTableStopsAtTheNextCheck) {
  tevra_test::InitialiseEngine();
  const Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image to = Render(texture, {1, 0, -5, 0, 1, -3, 0, 0, 1}, 0);
  const Image mask = Box(100, 70, 220, 170);
  Scratch scratch;
  const PtsdkStatusCallbacks status{[](int32_t) {},
                                    [] {
                                      ++cancelAsked;
                                      return true;
                                    }};
  PtsdkTrackImages images{from.get(), mask.get(), to.get(), nullptr};
  const PtsdkTrackParams params = Params(2);
  PtsdkTrackSupport support{kPtsdkScratchImages, scratch.pointers.data(), &status};
  Kyr_Matrix33 motion{};
  ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PTSDK_OK);
  EXPECT_EQ(motion.xz, 0);
  EXPECT_EQ(motion.xx, 1);
  EXPECT_EQ(cancelAsked.load(), 1);
  EXPECT_EQ(iTrackLiveCount(), 0);
}

TEST(TevraTrack, RepeatedTracksKeepThreadsAndLogFlat) {
  tevra_test::InitialiseEngine();
  const Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image mask = Box(120, 90, 200, 150);
  Scratch scratch;
  PtsdkTrackParams params = Params(2);
  params.maxRotation = params.maxScaleChange = 0;
  params.smoothingSize = 1.0;
  uint32_t threadsAfterFirst = 0;
  for (int i = 0; i < 12; ++i) {
    const Image to = Render(texture, {1, 0, -0.5 * i, 0, 1, 0.25 * i, 0, 0, 1}, 0);
    PtsdkTrackImages images{from.get(), mask.get(), to.get(), nullptr};
    PtsdkTrackSupport support{kPtsdkScratchImages, scratch.pointers.data(), nullptr};
    Kyr_Matrix33 motion;
    ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PTSDK_OK) << ptsdk_last_error();
    EXPECT_LT(CornerError(PixelHomography(motion), {1, 0, 0.5 * i, 0, 1, -0.25 * i, 0, 0, 1}, 120, 90, 200, 150), 0.1)
        << i;
    if (i == 0) threadsAfterFirst = threadedWorkerPoolStats().threads;
    EXPECT_EQ(threadedWorkerPoolStats().threads, threadsAfterFirst);
    EXPECT_EQ(Dlm::LogManager::instance().queuedCount(), 0u);
  }
  EXPECT_TRUE(Dlm::LogManager::instance().configured());
  EXPECT_LE(threadsAfterFirst, uiThreadedWorkerPoolCap(nullptr) > 0 ? 64u : 0u);
}

TEST(TevraTrack, AnEmptyRegionIsNoMotionAndNoTracker) {
  tevra_test::InitialiseEngine();
  const Image image = Make(KYR_UCHAR);
  const Image mask = Box(0, 0, 0, 0);
  Scratch scratch;
  PtsdkTrackImages images{image.get(), mask.get(), image.get(), nullptr};
  const PtsdkTrackParams params = Params(2);
  PtsdkTrackSupport support{kPtsdkScratchImages, scratch.pointers.data(), nullptr};
  Kyr_Matrix33 motion{};
  double shift[2] = {5, 5};
  ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, shift), PTSDK_OK);
  EXPECT_EQ(motion.xx, 1);
  EXPECT_EQ(shift[0], 0);
}

}  // namespace

namespace {

TEST(TevraTrack, TheDumpFolderReceivesFourImagesALevel) {
  const std::string folder = std::getenv("HOME");
  setenv("TEVRA_CPU_TRACK_DUMP", folder.c_str(), 1);
  tevra_test::InitialiseEngine();
  const Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image to = Render(texture, {1, 0, 2, 0, 1, 1, 0, 0, 1}, 0);
  const Image mask = Box(100, 70, 220, 170);
  Scratch scratch;
  PtsdkTrackImages images{from.get(), mask.get(), to.get(), nullptr};
  const PtsdkTrackParams params = Params(2);
  PtsdkTrackSupport support{kPtsdkScratchImages, scratch.pointers.data(), nullptr};
  Kyr_Matrix33 motion;
  ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PTSDK_OK);
  for (const char* name :
       {"/ref_image_level_0-0.tif", "/ref_mask_level_0-0.png", "/tgt_image_level_1-0.tif", "/tgt_mask_level_1-0.png"})
    EXPECT_TRUE(std::ifstream(folder + name).good()) << name;
}

}  // namespace
