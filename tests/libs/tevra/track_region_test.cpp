#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "../kyrrel/trace_capture.h"
#include "kyrrel/linalg/bit_array.h"
#include "rendered_plane.h"
#include "test_host.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/track/image_track.h"
#include "tevra/track/track_levels.h"

namespace {

using namespace tevra_test;

Image SmallImage(int width, int height) {
  Image image(kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, height, width,
                                 kyr_image_min_stride(KYR_FORMAT_GREY, KYR_UCHAR, width, 4), 1, nullptr, 0, nullptr, 0),
              [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  kyr_image_fill_zero(image.get());
  return image;
}

/// A grey image of the test size whose pixel (x, y) is `value(x, y)` cut to a byte.
Image Pattern(const std::function<int(int, int)>& value) {
  Image image = SmallImage(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) kyr_image_row(image.get(), y)[x] = static_cast<unsigned char>(value(x, y) % 256);
  return image;
}

/// The ramp 3x + 2y (mod 256).
Image Ramp() {
  return Pattern([](int x, int y) { return 3 * x + 2 * y; });
}

/// The two levels of the region of `mask` in `from` searched for in `to`, with borders of 3 and smoothing `sigma`.
TrackLevels TwoLevels(const Kyr_Image* from, const Kyr_Image* mask, const Kyr_Image* to, double sigma = 0) {
  const HaldenCallbackStruct callbacks = HaldenCallbacks(1);
  TrackRegionParams params;
  params.borderRows = params.borderColumns = 3;
  params.smoothingSigma = sigma;
  TrackLevels levels;
  EXPECT_TRUE(bBuildTrackLevels(from, mask, to, nullptr, nullptr, nullptr, params, 2, &callbacks, levels));
  return levels;
}

/// An RGB image whose red runs x (mod 60), green 3x + 2y (mod 256) and blue stays 5.
Image ColourRamps() {
  Image colour(
      kyr_image_form_gen(nullptr, KYR_FORMAT_RGB, KYR_UCHAR, kHeight, kWidth,
                         kyr_image_min_stride(KYR_FORMAT_RGB, KYR_UCHAR, kWidth, 4), 1, nullptr, 0, nullptr, 0),
      [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = kyr_image_row(colour.get(), y) + 3 * x;
      p[0] = static_cast<unsigned char>(x % 60), p[1] = static_cast<unsigned char>((3 * x + 2 * y) % 256), p[2] = 5;
    }
  return colour;
}

// Bad arguments are refused with code 32, a search window that misses the target with code 23, each as the newest
// record of the trace.
TEST(TevraTrackRegion, BadArgumentsAndAMissedTargetAreRefusedWithTheirCodes) {
  KyrTraceCapture trace;
  Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image mask = Box(200, 150, 260, 200);
  Kyr_Camera camera{}, other{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  other = camera;
  other.zh = camera.zh + 1;
  EXPECT_EQ(pTrackNew(from.get(), &camera, from.get(), &other, 2, nullptr), nullptr);
  EXPECT_EQ(trace.last_code(), KYR_ERR_ILLEGAL_ARG);

  HaldenCallbackStruct callbacks = HaldenCallbacks(1);
  const Image small = SmallImage(40, 30);
  struct Case {
    const char* name;
    double rotationRange, scaleRange, smoothing;
    const Kyr_Image* target;
    int code;  // 0: accepted
  } cases[] = {
      {"rotation pi", M_PI, 0, 0, from.get(), 0},
      {"rotation above pi", std::nextafter(M_PI, 4.0), 0, 0, from.get(), KYR_ERR_ILLEGAL_ARG},
      {"negative rotation", -0.01, 0, 0, from.get(), KYR_ERR_ILLEGAL_ARG},
      {"negative scale", 0, -0.1, 0, from.get(), KYR_ERR_ILLEGAL_ARG},
      {"negative smoothing", 0, 0, -1, from.get(), KYR_ERR_ILLEGAL_ARG},
      {"window outside the target", 0, 0, 0, small.get(), KYR_ERR_NO_SUBIMAGE},
  };
  for (const Case& c : cases) {
    ImageTrack* track = pTrackNew(from.get(), &camera, c.target, &camera, 2, nullptr);
    ASSERT_TRUE(track);
    TrackRegionParams params;
    params.rotationRange = c.rotationRange, params.scaleRange = c.scaleRange, params.smoothingSigma = c.smoothing;
    params.borderRows = params.borderColumns = 4;
    trace.clear();
    ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
    EXPECT_EQ(region != nullptr, c.code == 0) << c.name;
    if (c.code) {
      EXPECT_EQ(trace.last().func, "pTrackRegion") << c.name;
      EXPECT_EQ(trace.last_code(), c.code) << c.name;
    }
    vTrackFree(track);
  }
}

// The search window is the region (60 x 50 about (230, 175)) with its borders of 4, at floor(centre) less half the
// region and the border; with rotations or scales to try the grown region is rounded to the nearest even size
// first. The window is kept as placed; clipped to the target it fails only when nothing is left of it.
TEST(TevraTrackRegion, TheSearchWindowIsTheRegionGrownAndItsBorders) {
  Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image mask = Box(200, 150, 260, 200);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(1);
  struct Case {
    double rotationRange, scaleRange;
    int x0, y0, width, height;
  };
  // Turned by 0.1: 60 cos + 50 sin = 64.69 rounds to 65, up to 66; 60 sin + 50 cos = 55.74 rounds to 56. Scaled by
  // 1.05: 63 and 52.5, which rounds to 53 and goes up to 54.
  for (const Case& c :
       {Case{0, 0, 196, 146, 68, 58}, Case{0.1, 0, 193, 143, 74, 64}, Case{0, 0.05, 194, 144, 72, 62}}) {
    TrackRegionParams params;
    params.rotationRange = c.rotationRange, params.scaleRange = c.scaleRange;
    params.borderRows = params.borderColumns = 4;
    TrackLevels levels;
    ASSERT_TRUE(bBuildTrackLevels(from.get(), mask.get(), from.get(), nullptr, nullptr, nullptr, params, 2, &callbacks,
                                  levels));
    const TrackSearchWindow& w = levels.searchWindow;
    EXPECT_EQ(w.x0, c.x0) << c.rotationRange << " " << c.scaleRange;
    EXPECT_EQ(w.y0, c.y0);
    EXPECT_EQ(w.width, c.width);
    EXPECT_EQ(w.height, c.height);
  }
  // A target that holds one column of the window (196) still takes it.
  const Image narrow = SmallImage(197, 300);
  TrackRegionParams params;
  params.borderRows = params.borderColumns = 4;
  TrackLevels levels;
  EXPECT_TRUE(bBuildTrackLevels(from.get(), mask.get(), narrow.get(), nullptr, nullptr, nullptr, params, 2, &callbacks,
                                levels));
  EXPECT_EQ(levels.searchWindow.x0, 196);
}

// Every level of the tracker's count is built, however small: the search window of 8 x 8 pixels (the box and no
// borders) halves to 4, 2, 1 and then to nothing, which the pixel matching sits out.
TEST(TevraTrackRegion, TheLevelsAreBuiltToTheTrackersCount) {
  Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image mask = Box(0, 0, 8, 8);
  const Image small = SmallImage(10, 10);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(1);
  TrackLevels levels;
  ASSERT_TRUE(bBuildTrackLevels(from.get(), mask.get(), small.get(), nullptr, nullptr, nullptr, TrackRegionParams{}, 6,
                                &callbacks, levels));
  ASSERT_EQ(levels.reference.size(), 6u);
  ASSERT_EQ(levels.target.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(levels.target[k].width, 8 >> k) << k;
}

// The region's level 0 holds the region's window of the reference: the channel of the largest variance (green here:
// red runs x, green 3x + 2y, blue stays 5) and the mask's bits, a hole in the mask an invalid pixel. Tracked in
// colour, the level keeps the red, green and blue planes beside it.
TEST(TevraTrackRegion, TheRegionsLevelIsItsWindowInTheChosenChannel) {
  const Image colour = ColourRamps();
  const Image mask = Box(10, 8, 20, 16);
  kyr_bit_array_fill_part(&mask->bit_rows[12], 14, 1, 0);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(1);
  for (const bool inColour : {false, true}) {
    TrackLevels levels;
    ASSERT_TRUE(bBuildTrackLevels(colour.get(), mask.get(), colour.get(), nullptr, nullptr, nullptr,
                                  TrackRegionParams{}, 1, &callbacks, levels, inColour));
    const TrackImageLevel& ref = levels.reference[0];
    ASSERT_EQ(ref.width, 10);
    ASSERT_EQ(ref.height, 8);
    EXPECT_EQ(ref.x0, 10);
    EXPECT_EQ(ref.y0, 8);
    ASSERT_EQ(ref.colour.size(), inColour ? 3u : 0u);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(ref.at(x, y), 3 * (10 + x) + 2 * (8 + y)) << x << ", " << y;
        EXPECT_EQ(ref.validAt(x, y), !(x == 4 && y == 4)) << x << ", " << y;
        if (!inColour) continue;
        EXPECT_EQ(ref.colourAt(0, x, y), 10 + x);
        EXPECT_EQ(ref.colourAt(1, x, y), 3 * (10 + x) + 2 * (8 + y));
        EXPECT_EQ(ref.colourAt(2, x, y), 5);
      }
  }
}

// A region defined in another image than the tracker's reference builds its own levels: tracked in colour they keep
// the red, green and blue planes beside the chosen channel (green, 3x + 2y), as the reference's levels do; reduced,
// the chosen channel alone. Smoothing is off, so the values are the image's own.
TEST(TevraTrackRegion, ARegionInAnotherImageKeepsItsColoursWhenTrackedInColour) {
  const Image colour = ColourRamps();
  const Image mask = Box(10, 8, 20, 16);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(1);
  for (const bool inColour : {false, true}) {
    TrackLevels levels;
    ASSERT_TRUE(
        bBuildRegionLevels(colour.get(), mask.get(), nullptr, TrackRegionParams{}, 2, &callbacks, levels, inColour));
    ASSERT_EQ(levels.region.size(), 2u);
    const TrackImageLevel& level = levels.region[0];
    ASSERT_EQ(level.width, 10);
    ASSERT_EQ(level.height, 8);
    ASSERT_EQ(level.colour.size(), inColour ? 3u : 0u) << inColour;
    EXPECT_EQ(levels.region[1].colour.size(), inColour ? 3u : 0u) << inColour;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(level.at(x, y), 3 * (10 + x) + 2 * (8 + y)) << x << ", " << y;
        if (!inColour) continue;
        EXPECT_EQ(level.colourAt(0, x, y), 10 + x);
        EXPECT_EQ(level.colourAt(1, x, y), 3 * (10 + x) + 2 * (8 + y));
        EXPECT_EQ(level.colourAt(2, x, y), 5);
      }
    // Level 1 is the 2 x 2 mean: red 10.5 + 2x at its pixel x.
    if (inColour) {
      EXPECT_FLOAT_EQ(levels.region[1].colourAt(0, 1, 1), 12.5f);
    }
  }
}

// A failure of the levels is recorded once under pTrackRegion (code 1), over the entry of the step that failed: a
// region whose mask holds no pixel, in the reference or in another region image, and a region mask of another size
// than its image. The reference is extracted first, then the region image, both before the search window is placed:
// when both fail the reference's failure is the one reported, and an empty region mask over a target that the search
// window misses reports the extraction, not the missed target (code 23 under pTrackRegion).
TEST(TevraTrackRegion, ALevelFailureIsRecordedOnceUnderTheRegion) {
  TraceOn kept;
  Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image other = Render(texture, kyr_mat33_ident_s(), 0);
  const Image mask = Box(200, 150, 260, 200), empty = Box(0, 0, 0, 0);
  const Image narrowMask(
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, 30, 40,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, 40, 4), 1, nullptr, 0, nullptr, 0),
      [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  for (int y = 0; y < 30; ++y) kyr_bit_array_fill(&narrowMask->bit_rows[y], 1);
  const Image small = SmallImage(40, 30);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(1);
  struct Case {
    const char* name;
    const Kyr_Image *referenceMask, *regionMask, *regionImage;
    const char* cause;
    int causeCode;
    const Kyr_Image* target;
  } cases[] = {
      {"empty reference mask", empty.get(), empty.get(), from.get(), "bBuildTrackLevels", KYR_ERR_NO_SUBIMAGE,
       from.get()},
      {"empty region mask", mask.get(), empty.get(), other.get(), "bBuildTrackLevels", KYR_ERR_NO_SUBIMAGE, from.get()},
      {"region mask of another size", mask.get(), narrowMask.get(), other.get(), "bBuildTrackLevels",
       KYR_ERR_BAD_IMAGE_FORMAT, from.get()},
      {"empty region mask, window outside the target", mask.get(), empty.get(), other.get(), "bBuildTrackLevels",
       KYR_ERR_NO_SUBIMAGE, small.get()},
      {"empty reference mask and a region mask of another size", empty.get(), narrowMask.get(), other.get(),
       "bBuildTrackLevels", KYR_ERR_NO_SUBIMAGE, from.get()},
  };
  for (const Case& c : cases) {
    ImageTrack* track = pTrackNew(from.get(), &camera, c.target, &camera, 2, nullptr);
    ASSERT_TRUE(track);
    TrackRegionParams params;
    params.borderRows = params.borderColumns = 4;
    kyr_err_flush_trace();
    EXPECT_EQ(pTrackRegion(track, c.referenceMask, c.regionMask, c.regionImage, &camera, nullptr, params,
                           kyr_mat33_ident_s(), &callbacks),
              nullptr)
        << c.name;
    // The trace, newest entry first.
    std::vector<std::pair<std::string, int>> report;
    for (int n = 1; n <= kyr_err_get_error_count(); ++n) {
      const char* name = nullptr;
      int code = 0;
      ASSERT_EQ(kyr_err_get_error(n, &name, &code, nullptr, nullptr, nullptr, nullptr), 0);
      report.emplace_back(name ? name : "", code);
    }
    ASSERT_GE(report.size(), 2u) << c.name;
    EXPECT_EQ(report.front(), (std::pair<std::string, int>("pTrackRegion", KYR_ERR_FAILED))) << c.name;
    EXPECT_EQ(std::count_if(report.begin(), report.end(), [](const auto& r) { return r.first == "pTrackRegion"; }), 1)
        << c.name;
    EXPECT_EQ(report.back(), (std::pair<std::string, int>(c.cause, c.causeCode))) << c.name;
    vTrackFree(track);
  }
}

// A tracker whose two images are one image builds one pyramid: its reference levels are the target's levels cut to
// the region's window. Over a ramp 3x + 2y a level-1 pixel is its four pixels' mean, 3 (c - 0.5) + 2 (r - 0.5) at its
// centre (c, r); with a border of 3 the search window starts at column 7 (the ramp is cut to bytes far outside it), so
// the region (columns 10 to 19) begins inside the target's level-1 pixel at column 9: the pixels holding a column or
// row outside the window are invalid.
TEST(TevraTrackRegion, OneImageSharesTheTargetsPyramid) {
  const Image ramp = Ramp();
  const Image mask = Box(10, 8, 20, 16);
  const TrackLevels levels = TwoLevels(ramp.get(), mask.get(), ramp.get());
  EXPECT_TRUE(levels.sharedPyramid);
  ASSERT_EQ(levels.reference.size(), 2u);
  const TrackImageLevel &fine = levels.reference[0], &coarse = levels.reference[1], &target = levels.target[1];
  EXPECT_EQ(fine.x0, 10);
  EXPECT_EQ(fine.width, 10);
  EXPECT_EQ(levels.target[0].x0, 7);
  EXPECT_EQ(coarse.x0, 9);
  EXPECT_EQ(coarse.y0, 7);
  ASSERT_EQ(coarse.width, 6);
  ASSERT_EQ(coarse.height, 5);
  for (int y = 0; y < coarse.height; ++y)
    for (int x = 0; x < coarse.width; ++x) {
      const double c = coarse.centreX(x), r = coarse.centreY(y);
      EXPECT_FLOAT_EQ(coarse.at(x, y), 3 * (c - 0.5) + 2 * (r - 0.5)) << x << ", " << y;
      EXPECT_EQ(coarse.at(x, y), target.at(x + 1, y + 1));
      EXPECT_EQ(coarse.validAt(x, y), x > 0 && x < 5 && y > 0 && y < 4) << x << ", " << y;
    }
  // The same pixels in another image are extracted and halved on their own: the region's level 1 starts at its
  // window.
  const Image copy = Ramp();
  const TrackLevels apart = TwoLevels(ramp.get(), mask.get(), copy.get());
  ASSERT_EQ(apart.reference.size(), 2u);
  EXPECT_FALSE(apart.sharedPyramid);
  EXPECT_EQ(apart.reference[1].x0, 10);
  EXPECT_EQ(apart.reference[1].width, 5);
}

// A search window that runs off the target's left edge is the whole window as placed, zero and not seen where it
// lies outside the target, and its coarser levels halve it from its own corner. The region (columns 0 to 9, rows 8 to
// 15) with a border of 3 places the window at column 5 - (5 + 3) = -3, 3 columns outside: over a ramp 3x + 2y the
// level-1 pixel 1 holds columns -1 and 0 (not seen), pixel 2 columns 1 and 2, 3 (c - 0.5) + 2 (r - 0.5) at its centre
// (c, r) = (2, r).
// A flat target stays flat up to the edge under smoothing: the pixels seen are smoothed with the target's own pixels,
// not with the zeros beyond the edge.
TEST(TevraTrackRegion, AClippedSearchWindowKeepsItsCornerAndItsPixels) {
  const Image from = Ramp(), to = Ramp();
  const Image mask = Box(0, 8, 10, 16);
  const TrackLevels levels = TwoLevels(from.get(), mask.get(), to.get());
  EXPECT_TRUE(levels.targetMasked);
  ASSERT_EQ(levels.target.size(), 2u);
  const TrackImageLevel &fine = levels.target[0], &coarse = levels.target[1];
  EXPECT_EQ(levels.searchWindow.x0, -3);
  EXPECT_EQ(fine.x0, -3);
  EXPECT_EQ(fine.y0, 5);
  ASSERT_EQ(fine.width, 16);
  ASSERT_EQ(fine.height, 14);
  for (int y = 0; y < fine.height; ++y)
    for (int x = 0; x < fine.width; ++x) {
      EXPECT_EQ(fine.validAt(x, y), x >= 3) << x << ", " << y;
      EXPECT_FLOAT_EQ(fine.at(x, y), x >= 3 ? 3 * (x - 3) + 2 * (y + 5) : 0) << x << ", " << y;
    }
  EXPECT_EQ(coarse.x0, -3);
  EXPECT_EQ(coarse.y0, 5);
  ASSERT_EQ(coarse.width, 8);
  for (int y = 0; y < coarse.height; ++y) {
    EXPECT_FALSE(coarse.validAt(0, y));
    EXPECT_FALSE(coarse.validAt(1, y));
    ASSERT_TRUE(coarse.validAt(2, y));
    EXPECT_FLOAT_EQ(coarse.at(2, y), 3 * 1.5 + 2 * (coarse.centreY(y) - 0.5)) << y;
  }

  const Image flat = Pattern([](int, int) { return 100; }), flatTarget = Pattern([](int, int) { return 100; });
  const TrackLevels smoothed = TwoLevels(flat.get(), mask.get(), flatTarget.get(), 1.5);
  ASSERT_FALSE(smoothed.target.empty());
  const TrackImageLevel& window = smoothed.target[0];
  ASSERT_EQ(window.x0, -3);
  for (int y = 0; y < window.height; ++y)
    for (int x = 3; x < window.width; ++x) EXPECT_NEAR(window.at(x, y), 100, 1e-3) << x << ", " << y;
}

// A region of a one-image tracker is searched for and matched on the shared levels and found where it is.
TEST(TevraTrackRegion, AOneImageTrackFindsTheRegionWhereItIs) {
  constexpr int x0 = 100, y0 = 70, x1 = 220, y1 = 170;
  Texture texture;
  const Image image = Render(texture, kyr_mat33_ident_s(), 0);
  const Image mask = Box(x0, y0, x1, y1);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  ImageTrack* track = pTrackNew(image.get(), &camera, image.get(), &camera, 3, nullptr);
  ASSERT_NE(track, nullptr);
  TrackRegionParams params;
  params.borderRows = params.borderColumns = 8;
  params.motionModel = HOMOG_MOTION_AFFINE;
  const Kyr_Matrix33 start = kyr_mat33_ident_s();
  ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, start, &callbacks);
  ASSERT_NE(region, nullptr);
  Kyr_Matrix33 H = start;
  ASSERT_TRUE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  EXPECT_EQ(iTrackRegionStatus(region), TRACK_REGION_OK);
  vTrackRegionGetHomography(region, &H);
  vTrackFree(track);
  EXPECT_LT(CornerError(H, kyr_mat33_ident_s(), x0, y0, x1, y1), 0.02);
}

// Between pTrackRegion and the end of the optimisation the region's homography is held in its working frame, from
// the region's window to the search window: a start motion moving the plane by (3, -2) pixels ((0.12, -0.08) in the
// camera's units of 25 pixels), for the region 60 x 50 at (200, 150) and its search window at (196, 146) (borders
// 4), is the shift (200 - 196 + 3, 150 - 146 - 2) = (7, 2) there. The fitted homography comes back to the images'
// pixels and the cameras' coordinates: the plane rendered moved by (3, -2) is found where it is.
TEST(TevraTrackRegion, TheHomographyIsHeldInTheWindowFrameUntilTheOptimisationEnds) {
  Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Kyr_Matrix33 moved{1, 0, 3, 0, 1, -2, 0, 0, 1}, back{1, 0, -3, 0, 1, 2, 0, 0, 1};
  const Image to = Render(texture, back, 0);
  const Image mask = Box(200, 150, 260, 200);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  const Kyr_Matrix33 start{1, 0, 0.12, 0, 1, -0.08, 0, 0, 1};
  for (const int motion : {HOMOG_MOTION_PROJECTIVE, HOMOG_MOTION_AFFINE, HOMOG_MOTION_TRANSLATION}) {
    ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
    ASSERT_NE(track, nullptr);
    TrackRegionParams params;
    params.borderRows = params.borderColumns = 4;
    params.searchRange = -1;
    params.motionModel = motion;
    ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, start, &callbacks);
    ASSERT_NE(region, nullptr) << motion;
    Kyr_Matrix33 H{}, M{};
    vTrackRegionGetHomography(region, &H);
    const double expected[9] = {1, 0, 7, 0, 1, 2, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR((&H.xx)[i] / H.zz, expected[i], 1e-12) << motion << " entry " << i;
    ASSERT_TRUE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    EXPECT_EQ(iTrackRegionStatus(region), TRACK_REGION_OK) << motion;
    vTrackRegionGetHomography(region, &H);
    vTrackRegionGetMotion(region, &M);
    EXPECT_LT(CornerError(H, moved, 200, 150, 260, 200), 0.02) << motion;
    EXPECT_NEAR(M.xz / M.zz, 0.12, 0.02 / 25) << motion;
    EXPECT_NEAR(M.yz / M.zz, -0.08, 0.02 / 25) << motion;
    vTrackFree(track);
  }
}

// A region defined in another image than the tracker's reference image: that image is the reference moved by
// (10, 6), with the region's mask moved alike, and the target the reference moved by (3, -2). The homography maps the
// region image onto the target, so the plane is found at p - (10, 6) + (3, -2) = p + (-7, -8), from a start at the
// identity that the search (borders 12) must leave.
TEST(TevraTrackRegion, ARegionDefinedInAnotherImageIsFoundFromThatImagesPixels) {
  Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image shifted = Render(texture, Kyr_Matrix33{1, 0, -10, 0, 1, -6, 0, 0, 1}, 0);
  const Image to = Render(texture, Kyr_Matrix33{1, 0, -3, 0, 1, 2, 0, 0, 1}, 0);
  const Image mask = Box(200, 150, 260, 200), regionMask = Box(210, 156, 270, 206);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 2, nullptr);
  ASSERT_NE(track, nullptr);
  TrackRegionParams params;
  params.borderRows = params.borderColumns = 12;
  params.motionModel = HOMOG_MOTION_AFFINE;
  ImageTrackRegion* region = pTrackRegion(track, mask.get(), regionMask.get(), shifted.get(), &camera, nullptr, params,
                                          kyr_mat33_ident_s(), &callbacks);
  ASSERT_NE(region, nullptr);
  ASSERT_TRUE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  EXPECT_EQ(iTrackRegionStatus(region), TRACK_REGION_OK);
  Kyr_Matrix33 H{}, M{};
  vTrackRegionGetHomography(region, &H);
  vTrackRegionGetMotion(region, &M);
  vTrackFree(track);
  EXPECT_LT(CornerError(H, Kyr_Matrix33{1, 0, -7, 0, 1, -8, 0, 0, 1}, 210, 156, 270, 206), 0.02);
  EXPECT_NEAR(M.xz, -7.0 / 25, 0.02 / 25);
  EXPECT_NEAR(M.yz, -8.0 / 25, 0.02 / 25);
}

}  // namespace
