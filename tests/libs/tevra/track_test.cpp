#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <random>
#include <tuple>
#include <vector>

#include "kyrrel/image/image_io.h"
#include "kyrrel/linalg/bit_array.h"
#include "rendered_plane.h"
#include "test_host.h"
#include "tevra/base/logger.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/track/image_track.h"
#include "tevra/track/track_levels.h"

namespace {

using namespace tevra_test;

/// A pixel homography from the engine's normalised motion for the frame size.
Kyr_Matrix33 PixelHomography(const Kyr_Matrix33& motion) {
  const Kyr_Matrix33 K{25, 0, kWidth / 2.0, 0, 25, kHeight / 2.0, 0, 0, 1};
  Kyr_Matrix33 H = kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(K, motion), kyr_mat33_invert_s(K));
  const double z = H.zz;
  for (double* e = &H.xx; e != &H.xx + 9; ++e) *e /= z;
  return H;
}

PtsdkTrackParams Params(int motionModel) {
  PtsdkTrackParams params{};
  params.channel = KYR_CHANNEL_ALL_COLOUR;
  params.pixelFraction = 0.9;
  params.maxRotation = 0.05;
  params.maxScaleChange = 0.05;
  params.searchHalfWidth = 24;
  params.searchHalfHeight = 24;
  params.motionModel = motionModel;
  return params;
}

// A colour region is tracked in its one channel of the largest variance over the region (green when it ties with
// either other, then blue over red), not the one of the strongest gradients. Each channel below holds one of two
// patterns of a level a: alternating columns (a variance of a^2 / 4 and no central difference anywhere) or a step
// at the region's middle (the same variance, gradient a / 2 on the two columns beside the step).
TEST(TevraTrack, AColourRegionIsTrackedInItsChannelOfLargestVariance) {
  enum Pattern { kFlat, kColumns, kStep };
  struct Channel {
    Pattern pattern;
    int level;
  };
  struct Case {
    Channel red, green, blue;
    float steepest;  // of the chosen channel's gradient magnitudes
  };
  constexpr int x0 = 16, y0 = 16, x1 = 48, y1 = 48;
  const Case cases[] = {
      {{kColumns, 40}, {kStep, 20}, {kFlat, 0}, 0.f},       // red: wider, though only green has gradients
      {{kColumns, 20}, {kStep, 20}, {kColumns, 20}, 10.f},  // all equal: green
      {{kColumns, 20}, {kColumns, 10}, {kStep, 20}, 10.f},  // red and blue equal above green: blue
      {{kStep, 30}, {kColumns, 10}, {kColumns, 20}, 15.f},  // red above blue
  };
  const Image mask = Box(x0, y0, x1, y1);
  for (const Case& c : cases) {
    Image image(
        kyr_image_form_gen(nullptr, KYR_FORMAT_RGB, KYR_UCHAR, kHeight, kWidth,
                           kyr_image_min_stride(KYR_FORMAT_RGB, KYR_UCHAR, kWidth, 4), 1, nullptr, 0, nullptr, 0),
        [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int k = 0; k < 3; ++k) {
          const Channel& channel = k == 0 ? c.red : k == 1 ? c.green : c.blue;
          const int on = channel.pattern == kColumns ? x % 2 : channel.pattern == kStep ? x >= (x0 + x1) / 2 : 0;
          kyr_image_row(image.get(), y)[3 * x + k] = static_cast<unsigned char>(100 + channel.level * on);
        }
    std::vector<float> magnitudes;
    ASSERT_TRUE(bRegionGradientMagnitudes(image.get(), mask.get(), {x0, y0, x1 - x0, y1 - y0}, nullptr, magnitudes));
    ASSERT_FALSE(magnitudes.empty());
    EXPECT_EQ(*std::max_element(magnitudes.begin(), magnitudes.end()), c.steepest) << c.steepest;
  }
}

// The host's job runner of the track's support record: each track is one job, whose own answer is the track's.
struct JobRuns {
  static inline int calls = 0;
  static inline const PtsdkTrackSupport* context = nullptr;
  static bool Run(const PtsdkTrackSupport* support, bool (*job)(void*), void* data) {
    ++calls, context = support;
    job(data);
    return true;
  }
  static bool Skip(const PtsdkTrackSupport*, bool (*)(void*), void*) { return true; }
};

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
  // The camera turned about its centre.
  const Kyr_Matrix33 turned = TurnedCamera(0.01, -0.012, 0.02);
  for (const Case& k : {Case{2, {1, 0, 7.3, 0, 1, -4.6, 0, 0, 1}, 0.05},
                        Case{3, {1.02 * c, -1.02 * s, 12.1, 1.02 * s, 1.02 * c, -9.2, 0, 0, 1}, 0.1},
                        Case{1, {1.01, 0.015, 3.2, -0.01, 0.995, 5.4, 4e-5, -3e-5, 1}, 0.2}, Case{5, turned, 0.05}}) {
    const Image to = Render(texture, kyr_mat33_invert_s(k.truth), 6);  // a lighting change as well
    PtsdkTrackImages images{from.get(), mask.get(), to.get(), nullptr};
    const PtsdkTrackParams params = Params(k.model);
    PtsdkTrackSupport support{kPtsdkScratchImages, scratch.pointers.data(), nullptr, JobRuns::Run};
    Kyr_Matrix33 motion;
    double shift[2] = {0, 0};
    const int calls = JobRuns::calls;
    ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, shift), PtsdkResult::Ok) << ptsdk_last_error();
    EXPECT_EQ(JobRuns::calls, calls + 1);
    EXPECT_EQ(JobRuns::context, &support);
    EXPECT_LT(CornerError(PixelHomography(motion), k.truth, 100, 70, 220, 170), k.tolerance) << k.model;
    double centreX, centreY;
    Apply(k.truth, 160, 120, centreX, centreY);
    EXPECT_NEAR(shift[0], centreX - 160, 0.5) << k.model;
    // A runner that reports success without running the job leaves the track undone, and so failed.
    support.runJob = JobRuns::Skip;
    EXPECT_EQ(ptsdk_track(&images, &params, &support, &motion, shift), PtsdkResult::TrackerFailure);
  }
  EXPECT_EQ(iTrackLiveCount(), 0);
}

std::atomic<int> cancelAsked{0};
TEST(TevraTrack, ACancelFromTheStatusTableStopsAtTheNextCheck) {
  tevra_test::InitialiseEngine();
  cancelAsked = 0;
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
  ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PtsdkResult::Ok);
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
    ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PtsdkResult::Ok) << ptsdk_last_error();
    EXPECT_LT(CornerError(PixelHomography(motion), {1, 0, 0.5 * i, 0, 1, -0.25 * i, 0, 0, 1}, 120, 90, 200, 150), 0.1)
        << i;
    if (i == 0) threadsAfterFirst = threadedWorkerPoolStats().threads;
    EXPECT_EQ(threadedWorkerPoolStats().threads, threadsAfterFirst);
    EXPECT_EQ(Dlm::LogManager::instance().queuedCount(), 0u);
  }
  EXPECT_TRUE(Dlm::LogManager::instance().configured());
  EXPECT_LE(threadsAfterFirst, 64u);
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
  ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, shift), PtsdkResult::Ok);
  EXPECT_EQ(motion.xx, 1);
  EXPECT_EQ(shift[0], 0);
}

}  // namespace

namespace {

// Tracks the region of the box (100, 70)-(220, 170) from one image to the other with the engine initialised, the
// dump folder being set by the caller.
bool TrackWithDumps(const Image& from, const Image& to, PtsdkTrackParams params) {
  tevra_test::InitialiseEngine();
  const Image mask = Box(100, 70, 220, 170);
  Scratch scratch;
  PtsdkTrackImages images{from.get(), mask.get(), to.get(), nullptr};
  PtsdkTrackSupport support{kPtsdkScratchImages, scratch.pointers.data(), nullptr};
  Kyr_Matrix33 motion;
  return ptsdk_track(&images, &params, &support, &motion, nullptr) == PtsdkResult::Ok;
}

TEST(TevraTrack, TheDumpFolderReceivesFourImagesALevel) {
  // The engine's dumpers read their variables once, when a process first dumps.
  tevra_test::InFreshProcess([] {
    const std::string folder = std::getenv("HOME");
    const tevra_test::ScopedEnv dumping("TEVRA_CPU_TRACK_DUMP", folder);
    const Texture texture;
    const Image from = Render(texture, kyr_mat33_ident_s(), 0);
    const Image to = Render(texture, {1, 0, 2, 0, 1, 1, 0, 0, 1}, 0);
    PtsdkTrackParams params = Params(2);
    params.maxRotation = params.maxScaleChange = 0;  // a search without steps also shows its correlation
    ASSERT_TRUE(TrackWithDumps(from, to, params));
    for (const char* name :
         {"/ref_image_level_0-0.png", "/ref_mask_level_0-0.png", "/tgt_image_level_1-0.png", "/tgt_mask_level_1-0.png"})
      EXPECT_TRUE(std::ifstream(folder + name).good()) << name;
    // Each level holds the region's window (120 x 100 of the mask's box) and the search window (the region and the
    // borders of 24, 168 x 148), halved a level; the masks are binary images.
    const auto size = [&](const std::string& name) {
      const std::string path = folder + name;
      Kyr_Image* image = name.ends_with(".png")
                             ? kyr_read_png_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                             : kyr_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
      const std::pair<uint64_t, uint64_t> dims = image ? std::pair{image->width, image->height} : std::pair{0ul, 0ul};
      kyr_image_free_va(image, nullptr);
      return dims;
    };
    using Dims = std::pair<uint64_t, uint64_t>;
    EXPECT_EQ(size("/ref_image_level_0-0.png"), (Dims{120, 100}));
    EXPECT_EQ(size("/ref_mask_level_1-0.png"), (Dims{60, 50}));
    EXPECT_EQ(size("/tgt_image_level_0-0.png"), (Dims{168, 148}));
    // Unsmoothed 8-bit footage: level 0 is the image's own bytes, the region's window from (100, 70) and the search
    // window from (100 - 24, 70 - 24) of the target, written bottom row first.
    for (const auto& [name, source, x0, y0] : {std::tuple{"/ref_image_level_0-0.png", from.get(), 100, 70},
                                               std::tuple{"/tgt_image_level_0-0.png", to.get(), 76, 46}}) {
      const std::string path = folder + name;
      Kyr_Image* dumped = kyr_read_png_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
      ASSERT_TRUE(dumped) << name;
      EXPECT_EQ(dumped->type, static_cast<uint32_t>(KYR_UCHAR)) << name;
      int differing = 0;
      for (uint64_t y = 0; y < dumped->height; ++y)
        for (uint64_t x = 0; x < dumped->width; ++x)
          differing += kyr_image_row(dumped, dumped->height - 1 - y)[x] != kyr_image_row(source, y0 + y)[x0 + x];
      kyr_image_free_va(dumped, nullptr);
      EXPECT_EQ(differing, 0) << name;
    }
    EXPECT_EQ(size("/tgt_mask_level_1-0.png"), (Dims{84, 74}));
    // The search level's images; the correlation surface holds the match found.
    int level = -1;
    for (int k = 0; k < 4 && level < 0; ++k)
      if (std::ifstream(folder + "/opt_correlate_level_" + std::to_string(k) + "-0.tif").good()) level = k;
    ASSERT_GE(level, 0);
    // Each is placed on the frame, the masks as 8-bit values, and all go out as TIFF.
    for (const char* name : {"opt_ref_image_level.tif", "opt_ref_mask_level.tif", "opt_tgt_image_level.tif",
                             "opt_tgt_mask_level.tif", "opt_chamfer_level.tif"}) {
      std::string path = std::string(name);
      path.insert(path.size() - 4, "_" + std::to_string(level) + "-0");
      EXPECT_TRUE(std::ifstream(folder + "/" + path).good()) << path;
    }
    // The search's images lie in the reference image's frame at the search level: the region's mask from the
    // reference origin (100, 70) shifted by the level, on a canvas of the image's size at that level.
    {
      const std::string path = folder + "/opt_ref_mask_level_" + std::to_string(level) + "-0.tif";
      Kyr_Image* placed = kyr_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
      ASSERT_TRUE(placed);
      EXPECT_EQ(placed->type, static_cast<uint32_t>(KYR_UCHAR));
      EXPECT_EQ(placed->width, static_cast<uint64_t>(kWidth >> level));
      EXPECT_EQ(placed->height, static_cast<uint64_t>(kHeight >> level));
      // Rows are written bottom first: the first set pixel from the top is the last row read.
      int left = INT32_MAX, top = INT32_MAX;
      for (uint64_t y = 0; y < placed->height; ++y)
        for (uint64_t x = 0; x < placed->width; ++x)
          if (kyr_image_row(placed, y)[x] != 0)
            left = std::min<int>(left, x), top = std::min<int>(top, static_cast<int>(placed->height - 1 - y));
      kyr_image_free_va(placed, nullptr);
      EXPECT_NEAR(left, 100 >> level, 1);
      EXPECT_NEAR(top, 70 >> level, 1);
    }
    const std::string surfacePath = folder + "/opt_correlate_level_" + std::to_string(level) + "-0.tif";
    Kyr_Image* surface = kyr_read_tiff_image(surfacePath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(surface);
    float best = -2;
    for (uint64_t y = 0; y < surface->height; ++y)
      for (uint64_t x = 0; x < surface->width; ++x)
        best = std::max(best, reinterpret_cast<const float*>(kyr_image_row(surface, y))[x]);
    kyr_image_free_va(surface, nullptr);
    EXPECT_GT(best, 0.9f);
  });
}

// Smoothed, level 0 is the float image the 8-bit footage was smoothed into, and its levels go out as TIFF.
TEST(TevraTrack, SmoothedLevelsAreDumpedAsTheFloatImageTheyWereSmoothedInto) {
  tevra_test::InFreshProcess([] {
    const std::string folder = std::getenv("HOME");
    const tevra_test::ScopedEnv dumping("TEVRA_CPU_TRACK_DUMP", folder);
    const Texture texture;
    PtsdkTrackParams params = Params(2);
    params.smoothingSize = 1.5;
    ASSERT_TRUE(TrackWithDumps(Render(texture, kyr_mat33_ident_s(), 0), Render(texture, {1, 0, 2, 0, 1, 1, 0, 0, 1}, 0),
                               params));
    for (const char* name : {"/ref_image_level_0-0.tif", "/tgt_image_level_1-0.tif", "/ref_mask_level_0-0.png"})
      EXPECT_TRUE(std::ifstream(folder + name).good()) << name;
    EXPECT_FALSE(std::ifstream(folder + "/ref_image_level_0-0.png").good());
  });
}

}  // namespace

namespace {

tevra_test::Image Formed(uint32_t type, int width, int height) {
  return tevra_test::Image(
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, height, width,
                         kyr_image_min_stride(KYR_FORMAT_GREY, type, width, 4), 1, nullptr, 0, nullptr, 0),
      [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); });
}

/// Every other row (0, 2, 4, ...) of a 720 x 486 frame of a smooth pattern moved down by `drop` frame rows.
tevra_test::Image Field(int drop) {
  tevra_test::Image field = Formed(KYR_UCHAR, 720, 243);
  for (int row = 0; row < 243; ++row)
    for (int x = 0; x < 720; ++x) {
      const double y = 2 * row - drop;
      kyr_image_row(field.get(), row)[x] = static_cast<unsigned char>(
          std::lround(128 + 50 * std::sin(x / 7.3) * std::cos(y / 5.1) + 40 * std::sin((x + 0.6 * y) / 11.7)));
    }
  return field;
}

tevra_test::Image FieldMask(bool on) {
  tevra_test::Image mask = Formed(KYR_BOOL, 720, 243);
  for (int row = 0; row < 243; ++row) kyr_bit_array_fill(&mask->bit_rows[row], 0);
  if (on)
    for (int row = 80; row < 160; ++row) kyr_bit_array_fill_part(&mask->bit_rows[row], 300, 120, 1);
  return mask;
}

// The CPU engine's failures, and a pair of video fields, which are tracked as frames of twice their height: the
// fields below are the even rows of frames 6 rows apart, so the doubled images are 720 x 486 and the motion found is
// 6 pixels down, (0, 6 / 25) in the normalised coordinates of the 720 x 486 camera.
TEST(TevraTrack, FieldsAreTrackedAtDoubleHeightAndFailuresKeepTheIdentity) {
  struct Case {
    const char* name;
    uint32_t fromType;  // of the reference image
    bool toMaskOn;      // the target's mask hides the whole region when off
    const char* error;  // null: tracked
  };
  const Case cases[] = {
      {"field pair", KYR_UCHAR, true, nullptr},
      {"a target that hides the region", KYR_UCHAR, false, "Failed to track region"},
      {"a reference the pixel parameters can't read", KYR_DOUBLE, true, "Failed to compute pixel parameters"},
  };
  tevra_test::InitialiseEngine();
  const Kyr_Matrix33 start{1, 0, 0.1, 0, 1, 0.2, 0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tevra_test::Image from = Field(0);
    if (c.fromType != KYR_UCHAR) from = Formed(c.fromType, 720, 243);
    const tevra_test::Image to = Field(6), fromMask = FieldMask(true), toMask = FieldMask(c.toMaskOn);
    tevra_test::Scratch scratch;
    PtsdkTrackImages images{from.get(), fromMask.get(), to.get(), toMask.get()};
    PtsdkTrackParams params = Params(2);
    params.fieldImages = true;
    if (c.error) params.initialMotion = &start;
    PtsdkTrackSupport support{kPtsdkScratchImages, scratch.pointers.data(), nullptr};
    Kyr_Matrix33 motion{};
    const PtsdkResult result = ptsdk_track(&images, &params, &support, &motion, nullptr);
    for (int i = 13; i <= 16; ++i) {
      EXPECT_EQ(scratch.pointers[i]->width, 720u) << i;
      EXPECT_EQ(scratch.pointers[i]->height, 486u) << i;
    }
    if (c.error) {
      EXPECT_EQ(result, PtsdkResult::TrackerFailure);
      EXPECT_STREQ(ptsdk_last_error(), c.error);
      EXPECT_EQ(motion.xz, 0);
      EXPECT_EQ(motion.yz, 0);
      continue;
    }
    ASSERT_EQ(result, PtsdkResult::Ok) << ptsdk_last_error();
    EXPECT_NEAR(motion.xz, 0, 0.004);
    EXPECT_NEAR(motion.yz, 6.0 / 25, 0.004);
    EXPECT_NEAR(motion.xx, 1, 1e-9);
  }
}

TEST(TevraTrack, ATrackBeforeTheEngineIsInitialisedHasNoThreadServices) {
  tevra_test::InFreshProcess([] {
    const tevra_test::Image from = Field(0), mask = FieldMask(true);
    tevra_test::Scratch scratch;
    PtsdkTrackImages images{from.get(), mask.get(), from.get(), nullptr};
    const PtsdkTrackParams params = Params(2);
    PtsdkTrackSupport support{kPtsdkScratchImages, scratch.pointers.data(), nullptr};
    Kyr_Matrix33 motion{};
    EXPECT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PtsdkResult::TrackerFailure);
    EXPECT_STREQ(ptsdk_last_error(), "Invalid semaphore pool/suite");
  });
}

}  // namespace

namespace {

// The host's scratch images are the region's working images and keep what it left in them. The region is the box
// 120 x 100 at (100, 70): 12000 pixels over its longer side 120 make 3 levels. Without rotation or scale the search
// window is the box and 24 pixels each side, 168 x 148 at (76, 46); the target's window image holds the target's
// values there before smoothing. The reference's is the box, 120 x 100, so its second level (scratch 8) is 60 x 50;
// the target's second level (scratch 7) is 84 x 74. The third levels are in 10 and 11; 9 and 12 are not used.
TEST(TevraTrack, TheScratchImagesHoldTheRegionsWorkingImagesAfterwards) {
  tevra_test::InitialiseEngine();
  const Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image to = Render(texture, {1, 0, 2, 0, 1, 1, 0, 0, 1}, 0);
  const Image mask = Box(100, 70, 220, 170);
  Scratch scratch;
  PtsdkTrackImages images{from.get(), mask.get(), to.get(), nullptr};
  PtsdkTrackParams params = Params(2);
  params.maxRotation = params.maxScaleChange = 0;
  params.smoothingSize = 1;
  PtsdkTrackSupport support{kPtsdkScratchImages, scratch.pointers.data(), nullptr};
  Kyr_Matrix33 motion;
  ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PtsdkResult::Ok) << ptsdk_last_error();
  Kyr_Image* const* s = scratch.pointers.data();
  const auto floatGrey = [](const Kyr_Image* image, uint64_t width, uint64_t height) {
    return image->format == KYR_FORMAT_GREY && image->type == KYR_FLOAT && image->width == width &&
           image->height == height;
  };
  ASSERT_TRUE(floatGrey(s[3], 168, 148)) << s[3]->width << " x " << s[3]->height;
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{167, 147}, std::pair{84, 74}})
    EXPECT_EQ(reinterpret_cast<const float*>(kyr_image_row(s[3], y))[x], kyr_image_row(to.get(), 46 + y)[76 + x]);
  EXPECT_TRUE(floatGrey(s[4], 168, 148));  // the smoothed window
  EXPECT_TRUE(floatGrey(s[5], 120, 100));  // the smoothed reference
  EXPECT_TRUE(floatGrey(s[7], 84, 74)) << s[7]->width << " x " << s[7]->height;
  EXPECT_TRUE(floatGrey(s[8], 60, 50)) << s[8]->width << " x " << s[8]->height;
  EXPECT_TRUE(floatGrey(s[10], 42, 37)) << s[10]->width << " x " << s[10]->height;
  EXPECT_TRUE(floatGrey(s[11], 30, 25)) << s[11]->width << " x " << s[11]->height;
  // The search's correlation surface: a score and a coverage for each shift. The region's size floor(sqrt(12000)) =
  // 109 halved once (54) still passes the search range 40, twice (27) not: the search runs at level 1, in steps of 2
  // pixels, 24 / 2 = 12 each way, 25 in all.
  EXPECT_EQ(s[1]->format, KYR_FORMAT_VFIELD2D);
  EXPECT_EQ(s[1]->width, 25u);
  EXPECT_EQ(s[2]->type, KYR_FLOAT);  // the warped template
  for (const int unused : {9, 12}) {
    EXPECT_EQ(s[unused]->type, KYR_UCHAR) << unused;
    EXPECT_EQ(s[unused]->width, static_cast<uint64_t>(kWidth)) << unused;
  }
}

}  // namespace
