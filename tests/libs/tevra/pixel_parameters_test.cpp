#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"
#include "refused_memory.h"
#include "test_host.h"
#include "tevra/track/homog_optimise.h"
#include "tevra/track/image_gradient.h"
#include "tevra/track/image_track.h"

namespace {

using Image = std::unique_ptr<Kyr_Image, void (*)(Kyr_Image*)>;

Image Make(uint32_t format, uint32_t type, int height, int width) {
  Image image(kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, 4), 1,
                                 nullptr, 0, nullptr, 0),
              [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  kyr_image_fill_zero(image.get());
  return image;
}

/// An 8-bit grey image of `size` square whose columns run 0, 0, a, a, 0, 0, ... with a = `amplitude(column)`: every
/// interior pixel's horizontal central difference is +-a, its vertical one 0.
Image Stripes(int size, const std::function<int(int)>& amplitude) {
  Image image = Make(KYR_FORMAT_GREY, KYR_UCHAR, size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      kyr_image_row(image.get(), y)[x] = static_cast<unsigned char>(x % 4 >= 2 ? amplitude(x) : 0);
  return image;
}

/// A binary image of `size` square with the rows [r0, r0 + h) and columns [c0, c0 + w) set.
Image Mask(int size, int r0, int c0, int h, int w) {
  Image mask = Make(KYR_FORMAT_GREY, KYR_BOOL, size, size);
  for (int y = r0; y < r0 + h; ++y) kyr_image_bit_fill_row(mask.get(), y, c0, w, 1);
  return mask;
}

struct Parameters {
  bool ok = false;
  double threshold = -1;
  int density = -1;
};

Parameters Compute(const Kyr_Image* image, const Kyr_Image* mask, int initialCode, double fraction,
                   uint32_t workers = 1) {
  const HaldenCallbackStruct callbacks = tevra_test::HaldenCallbacks(workers);
  Parameters p;
  p.ok = bTrackComputePixelParameters(image, mask, initialCode, &p.threshold, &p.density, nullptr, 0.1, 0.01, fraction,
                                      0.8, nullptr, &callbacks);
  return p;
}

TEST(TevraPixelParameters, DensityCodesStepToTheNextSparserGrid) {
  const uint32_t cases[][2] = {{1, 2}, {2, 4}, {3, 4}, {4, 9}, {5, 9}, {9, 16}, {15, 16}, {16, 25}, {24, 25}};
  for (const auto& c : cases) EXPECT_EQ(uiNextDensityCode(c[0]), c[1]) << c[0];
}

// A 7 x 7 gradient image whose interior is all strong: the selection counts, worked by hand, of each pattern.
TEST(TevraPixelParameters, TheSelectionFollowsTheDensityPatternTheMaskAndTheThreshold) {
  Image gradient = Make(KYR_FORMAT_GREY, KYR_UINT, 7, 7);
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 6; ++x) reinterpret_cast<uint32_t*>(kyr_image_row(gradient.get(), y))[x] = 1000;
  Image selected = Make(KYR_FORMAT_GREY, KYR_BOOL, 7, 7);
  const Kyr_ImageWindow whole{0, 0, 7, 7};
  // Interior rows and columns 1 to 5: all 25; the checkerboard (r + c even) 13; step 2 {2, 4}^2 = 4; step 3 {3}^2 = 1;
  // steps 4 and 5 one, step 6 none.
  const int cases[][2] = {{1, 25}, {2, 13}, {3, 25}, {4, 4}, {9, 1}, {16, 1}, {25, 1}, {36, 0}};
  for (const uint32_t workers : {1u, 4u}) {
    const HaldenCallbackStruct callbacks = tevra_test::HaldenCallbacks(workers);
    for (const auto& c : cases) {
      int32_t count = -1;
      ASSERT_TRUE(
          bComputeSelectedPixel(gradient.get(), nullptr, whole, selected.get(), c[0], 1000, &count, 0, &callbacks));
      EXPECT_EQ(count, c[1]) << "code " << c[0] << ", " << workers << " workers";
      EXPECT_EQ(kyr_image_get_pixel_count(selected.get(), 1, nullptr), c[1]);
    }
    int32_t count = -1;
    ASSERT_TRUE(bComputeSelectedPixel(gradient.get(), nullptr, whole, selected.get(), 1, 1001, &count, 0, &callbacks));
    EXPECT_EQ(count, 0);
  }
  // The mask is the input's, offset by the window: clearing input pixel (3, 4), gradient pixel (2, 3), drops one.
  Image mask = Mask(9, 0, 0, 9, 9);
  kyr_image_bit_fill_row(mask.get(), 3, 4, 1, 0);
  int32_t count = -1;
  ASSERT_TRUE(
      bComputeSelectedPixel(gradient.get(), mask.get(), {1, 1, 7, 7}, selected.get(), 1, 1000, &count, 0, nullptr));
  EXPECT_EQ(count, 24);
  EXPECT_EQ(kyr_bit_array_get(&selected->bit_rows[2], 3), 0);
  EXPECT_NE(kyr_bit_array_get(&selected->bit_rows[2], 2), 0);
}

// The worker on its own: the checkerboard is the grid flag clear with a step of 1 (row + column even, 13 of the 5 x 5
// interior of a 7 x 7 gradient); with the grid flag clear any other step is refused (code 32), as is a step below 1.
TEST(TevraPixelParameters, TheSelectionWorkerTakesTheCheckerboardOnlyAtStepOne) {
  const tevra_test::TraceOn trace;
  Image gradient = Make(KYR_FORMAT_GREY, KYR_UINT, 7, 7);
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 6; ++x) reinterpret_cast<uint32_t*>(kyr_image_row(gradient.get(), y))[x] = 1000;
  Image selected = Make(KYR_FORMAT_GREY, KYR_BOOL, 7, 7);
  const auto job = [&](int grid, int step) {
    SelectedPixelsJob j;
    j.gradient = gradient.get(), j.selected = selected.get(), j.grid = grid, j.step = step;
    j.integerThreshold = 1000, j.firstRow = 1, j.rowCount = 5, j.firstColumn = 1, j.columnCount = 5;
    return j;
  };
  const struct {
    int grid, step;
    bool accepted;
    int count;
  } cases[] = {{0, 1, true, 13}, {1, 1, true, 25}, {1, 2, true, 4},
               {0, 2, false, 0}, {0, 0, false, 0}, {1, 0, false, 0}};
  for (const auto& c : cases) {
    kyr_image_fill_zero(selected.get());
    kyr_err_flush_trace();
    SelectedPixelsJob j = job(c.grid, c.step);
    EXPECT_EQ(gbComputeSelectedPixels(&j) != 0, c.accepted) << "grid " << c.grid << " step " << c.step;
    EXPECT_EQ(j.selectedCount, c.count) << "grid " << c.grid << " step " << c.step;
    if (!c.accepted) {
      int code = 0;
      const char* name = nullptr;
      ASSERT_EQ(kyr_err_get_error(1, &name, &code, nullptr, nullptr, nullptr, nullptr), 0);
      EXPECT_STREQ(name, "gbComputeSelectedPixels");
      EXPECT_EQ(code, KYR_ERR_ILLEGAL_ARG);
    } else if (c.grid == 0) {
      for (int y = 1; y < 6; ++y)
        for (int x = 1; x < 6; ++x)
          EXPECT_EQ(kyr_bit_array_get(&selected->bit_rows[y], x) != 0, (x + y) % 2 == 0) << x << ", " << y;
    }
  }
}

TEST(TevraPixelParameters, GradientSquaresOfAStepEdgeAndTheSixteenBitCeiling) {
  // 8-bit: a vertical edge from 0 to 100 between columns 2 and 3; the two columns beside it see (100)^2.
  Image step = Make(KYR_FORMAT_GREY, KYR_UCHAR, 5, 6);
  for (int y = 0; y < 5; ++y)
    for (int x = 3; x < 6; ++x) kyr_image_row(step.get(), y)[x] = 100;
  Image gradient = Make(KYR_FORMAT_GREY, KYR_UINT, 5, 6);
  GradientRowsJob job;
  job.source = step.get(), job.gradient = gradient.get(), job.firstRow = 1, job.rowCount = 3, job.columnCount = 4;
  ASSERT_TRUE(gbComputeGradientSquares(&job));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const uint32_t want = y >= 1 && y <= 3 && (x == 2 || x == 3) ? 10000 : 0;
      EXPECT_EQ(reinterpret_cast<const uint32_t*>(kyr_image_row(gradient.get(), y))[x], want) << y << ", " << x;
    }
  // 16-bit: a corner where both differences are the full range would need 2 x 65535^2; it is held at the ceiling.
  Image corner = Make(KYR_FORMAT_GREY, KYR_USHORT, 3, 3);
  reinterpret_cast<uint16_t*>(kyr_image_row(corner.get(), 1))[2] = 65535;
  reinterpret_cast<uint16_t*>(kyr_image_row(corner.get(), 2))[1] = 65535;
  Image wide = Make(KYR_FORMAT_GREY, KYR_UINT, 3, 3);
  GradientRowsJob cornerJob;
  cornerJob.source = corner.get(), cornerJob.gradient = wide.get(), cornerJob.rowCount = 1, cornerJob.columnCount = 1;
  ASSERT_TRUE(gbComputeGradientSquares(&cornerJob));
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(kyr_image_row(wide.get(), 1))[1], 4294967295u);
  // A float RGB input: one value a channel.
  Image colour = Make(KYR_FORMAT_RGB, KYR_FLOAT, 3, 3);
  reinterpret_cast<float*>(kyr_image_row(colour.get(), 1))[2 * 3 + 1] = 0.5f;  // green, right neighbour
  Image colourGradient = Make(KYR_FORMAT_RGB, KYR_FLOAT, 3, 3);
  GradientRowsJob colourJob;
  colourJob.source = colour.get(), colourJob.gradient = colourGradient.get(), colourJob.rowCount = 1,
  colourJob.columnCount = 1;
  ASSERT_TRUE(gbComputeGradientSquares(&colourJob));
  const float* centre = reinterpret_cast<const float*>(kyr_image_row(colourGradient.get(), 1)) + 3;
  EXPECT_FLOAT_EQ(centre[0], 0);
  EXPECT_FLOAT_EQ(centre[1], 0.25f);
  EXPECT_FLOAT_EQ(centre[2], 0);
}

// A 22 x 22 image, every interior pixel with a horizontal difference of a (squared threshold at t: floor((255 t)^2)),
// N = 484 pixels, coverage limit floor(484 x 0.8) = 387.
TEST(TevraPixelParameters, TheThresholdIsLoweredUntilTheSelectionCoversTheRegion) {
  // All strong: the first threshold selects all 400 interior pixels, more than 0.5 N = 242 over a 400-pixel box.
  const Image strong = Stripes(22, [](int) { return 255; });
  Parameters p = Compute(strong.get(), nullptr, 1, 0.5);
  ASSERT_TRUE(p.ok);
  EXPECT_DOUBLE_EQ(p.threshold, 0.1);
  EXPECT_EQ(p.density, 1);  // the checkerboard keeps 200, not more than 242
  // With a target of floor(0.3 N) = 145 the checkerboard (200 over the same box) is kept; step 2 (100) is not.
  p = Compute(strong.get(), nullptr, 1, 0.3);
  EXPECT_DOUBLE_EQ(p.threshold, 0.1);
  EXPECT_EQ(p.density, 2);

  // Strong (255) in columns 1 to 12, weak (20, squared 400) in 13 to 20. Down to t = 0.08 (416) only the strong
  // columns are selected, a box of 20 x 12 = 240 pixels under the limit; t = 0.07 (318) takes them all.
  const Image halves = Stripes(22, [](int x) { return x < 12 ? 255 : 20; });
  p = Compute(halves.get(), nullptr, 1, 0.5);
  EXPECT_NEAR(p.threshold, 0.07, 1e-12);
  EXPECT_EQ(p.density, 1);
  // Several workers select the same pixels.
  const Parameters three = Compute(halves.get(), nullptr, 1, 0.5, 3);
  EXPECT_EQ(three.threshold, p.threshold);
  EXPECT_EQ(three.density, p.density);

  // A tight cluster of strong pixels never covers the region: no threshold from 0.1 to 0.01 stops the search. Only
  // the last attempt, about 1e-17, whose square is 0 in 8 bits and so takes every pixel of the pattern, does.
  const Image cluster = Stripes(22, [](int x) { return x < 6 ? 255 : 0; });
  p = Compute(cluster.get(), nullptr, 2, 0.05);
  ASSERT_TRUE(p.ok);
  EXPECT_GT(p.threshold, 0);
  EXPECT_LT(p.threshold, 1e-15);
  EXPECT_EQ(p.density, 2);  // step 2 keeps a 19 x 19 box, under the limit
  // When not even that selection passes, threshold 0 and the initial code: step 2 keeps 100 pixels, not more than
  // the 242 asked for.
  const Image flat = Make(KYR_FORMAT_GREY, KYR_UCHAR, 22, 22);
  p = Compute(flat.get(), nullptr, 4, 0.5);
  EXPECT_EQ(p.threshold, 0);
  EXPECT_EQ(p.density, 4);
}

TEST(TevraPixelParameters, EmptyMasksAndUnsupportedInputs) {
  const tevra_test::TraceOn trace;
  const Image image = Stripes(22, [](int) { return 255; });
  const Image empty = Make(KYR_FORMAT_GREY, KYR_BOOL, 22, 22);
  Parameters p = Compute(image.get(), empty.get(), 1, 0.5);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.threshold, 0);
  EXPECT_EQ(p.density, 2);
  // The coverage is measured over the mask's window: a 20 x 20 box (limit 320) whose 324 interior pixels are all
  // strong stops at once.
  const Image box = Mask(22, 1, 1, 20, 20);
  p = Compute(image.get(), box.get(), 1, 0.5);
  EXPECT_DOUBLE_EQ(p.threshold, 0.1);

  const Image signedInput = Make(KYR_FORMAT_GREY, KYR_SHORT, 22, 22);
  p = Compute(signedInput.get(), nullptr, 1, 0.5);
  EXPECT_FALSE(p.ok);
  int code = 0;
  kyr_err_get_error(kyr_err_get_error_count(), nullptr, &code, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(code, KYR_ERR_BAD_TYPE);

  // A format the gradient can't read (grey with alpha) is refused by the gradient worker, and the join reports it;
  // a window under 3 x 3 never starts the worker and keeps the empty region's answer.
  const Image greyAlpha = Make(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 22, 22);
  const Image greyGradient = Make(KYR_FORMAT_GREY, KYR_UINT, 22, 22);
  GradientRowsJob job;
  job.source = greyAlpha.get(), job.gradient = greyGradient.get(), job.rowCount = 1, job.columnCount = 1;
  kyr_err_flush_trace();
  EXPECT_FALSE(gbComputeGradientSquares(&job));
  const char* function = nullptr;
  kyr_err_get_error(1, &function, &code, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::string(function) + " " + std::to_string(code), "gbComputeGradientSquares 2");
  kyr_err_flush_trace();
  p = Compute(greyAlpha.get(), nullptr, 1, 0.5);
  EXPECT_FALSE(p.ok);
  const char* message = nullptr;
  kyr_err_get_error(1, &function, &code, nullptr, nullptr, &message, nullptr);
  EXPECT_EQ(std::string(function) + " " + std::to_string(code) + " " + message,
            "bTrackComputePixelParameters 1 Failed to complete one or more thread workers");
  const Image narrow = Make(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 22, 2);
  p = Compute(narrow.get(), nullptr, 1, 0.5);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.threshold, 0);
  EXPECT_EQ(p.density, 2);
}

TEST(TevraPixelParameters, WorkerJobsThatFindNoMemoryFailAsOutOfMemory) {
#ifndef TEVRA_TEST_REFUSES_MEMORY
  GTEST_SKIP() << "the sanitizers keep their own operator new";
#else
  const tevra_test::TraceOn trace;
  const auto records = [] {
    std::vector<std::string> out;
    for (int n = 1; n <= kyr_err_get_error_count(); ++n) {
      const char* function = nullptr;
      int code = 0;
      kyr_err_get_error(n, &function, &code, nullptr, nullptr, nullptr, nullptr);
      out.push_back(std::string(function) + " " + std::to_string(code));
    }
    return out;
  };
  const Image image = Stripes(22, [](int) { return 255; });
  // Three workers' gradient jobs are refused: the computation fails with code 5 under its own name.
  kyr_err_flush_trace();
  const size_t gradientJobs = 3 * sizeof(GradientRowsJob);
  tevra_test::refusedMemory = {false, gradientJobs, gradientJobs};
  Parameters p = Compute(image.get(), nullptr, 1, 0.5, 3);
  tevra_test::refusedMemory = {};
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(records(), (std::vector<std::string>{"bTrackComputePixelParameters 5"}));

  // The selection's jobs refused the same way.
  const Image gradient = Make(KYR_FORMAT_GREY, KYR_UINT, 22, 22);
  const Image selected = Make(KYR_FORMAT_GREY, KYR_BOOL, 22, 22);
  const HaldenCallbackStruct callbacks = tevra_test::HaldenCallbacks(3);
  const Kyr_ImageWindow window{0, 0, 22, 22};
  int32_t count = -1;
  kyr_err_flush_trace();
  const size_t selectionJobs = 3 * sizeof(SelectedPixelsJob);
  tevra_test::refusedMemory = {false, selectionJobs, selectionJobs};
  const Kyr_Bool chosen =
      bComputeSelectedPixel(gradient.get(), nullptr, window, selected.get(), 1, 0, &count, 0, &callbacks);
  tevra_test::refusedMemory = {};
  EXPECT_FALSE(chosen);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(records(), (std::vector<std::string>{"bComputeSelectedPixel 5"}));

  // With the memory back both run.
  kyr_err_flush_trace();
  p = Compute(image.get(), nullptr, 1, 0.5, 3);
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(bComputeSelectedPixel(gradient.get(), nullptr, window, selected.get(), 1, 0, &count, 0, &callbacks));
  EXPECT_EQ(count, 400);
#endif
}

}  // namespace

namespace {

/// A 12 x 12 level whose grey rises by 10 a column up to column 6 and is flat after it, in level-0 pixels.
struct RampLevel {
  TrackImageLevel ref;
  RampLevel() {
    ref.width = ref.height = 12;
    ref.pixels.resize(144);
    ref.valid.assign(144, 1);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) ref.pixels[y * 12 + x] = static_cast<float>(10 * std::min(x, 6));
  }
  void Invalidate(int x, int y) { ref.valid[y * 12 + x] = 0; }
  size_t Count(double threshold, int density, int level, int blockSize, size_t* blocks = nullptr) const {
    TrackRegionParams params;
    params.gradientThreshold = threshold;
    params.densityCode = density;
    size_t count = 0;
    const auto selected = selectPixelBlocks(kyr_mat33_ident_s(), ref, params, level, blockSize);
    for (const auto& block : selected) count += block.size();
    if (blocks) *blocks = selected.size();
    return count;
  }
};

// Squared half central differences of 10 (one-sided at the border and beside an invalid pixel) reach the squared
// threshold 100; column 6's (5^2) does not: 6 columns of 12 rows.
TEST(TevraPixelBlocks, TheGradientMeasureTheMaskAndTheDensityPatternChooseThePixels) {
  RampLevel ramp;
  size_t blocks = 0;
  EXPECT_EQ(ramp.Count(10, 1, 0, 4, &blocks), 72u);
  EXPECT_EQ(blocks, 6u);  // block columns 0 (x 0-3) and 1 (x 4-5), three block rows
  // An invalid pixel is not taken, and its neighbours fall back to one-sided differences, still 10.
  ramp.Invalidate(3, 5);
  EXPECT_EQ(ramp.Count(10, 1, 0, 4), 71u);
  // A pixel with no valid neighbour along a row has no measure: with (1, 8) and (3, 8) invalid, (0, 8) and (2, 8)
  // have none, and row 8 keeps only columns 4 and 5.
  ramp.Invalidate(1, 8);
  ramp.Invalidate(3, 8);
  EXPECT_EQ(ramp.Count(10, 1, 0, 4), 67u);
  // Threshold 0 takes every valid pixel of the pattern, measure or not: 141 of 144; the checkerboard the 71 whose
  // x + y is even ((3, 5) is one); code 10 at level 1 is 5, step 2, a checkerboard too; at level 0 step 3, 16 pixels.
  EXPECT_EQ(ramp.Count(0, 1, 0, 4), 141u);
  EXPECT_EQ(ramp.Count(0, 2, 0, 4), 71u);
  EXPECT_EQ(ramp.Count(0, 10, 1, 4), 71u);
  EXPECT_EQ(ramp.Count(0, 10, 0, 4), 16u);
  // A level with few strong pixels keeps only those: the checkerboard of the 72 strong ones is 36, and column 6's
  // weaker measures are not taken in to make up a number.
  EXPECT_EQ(RampLevel().Count(10, 2, 0, 4), 36u);
  // The positions are pixel centres carried into the motion's frame (here the identity).
  TrackRegionParams params;
  const auto selected = selectPixelBlocks(kyr_mat33_ident_s(), ramp.ref, params, 0, 12);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_DOUBLE_EQ(selected[0][0].ux, 0.5);
  EXPECT_DOUBLE_EQ(selected[0][0].uy, 0.5);
  // A level a pixel wide has no blocks.
  TrackImageLevel narrow;
  narrow.width = 1, narrow.height = 12;
  narrow.pixels.assign(12, 5.f);
  narrow.valid.assign(12, 1);
  EXPECT_TRUE(selectPixelBlocks(kyr_mat33_ident_s(), narrow, params, 0, 4).empty());
}

// A density code of -1 at the level fails the fit; -2 samples every pixel at level 0 and is -1 at level 1, which a
// fit over two levels meets first.
TEST(TevraPixelBlocks, ADensityCodeOfMinusOneAtTheLevelIsRefused) {
  const tevra_test::TraceOn trace;
  TrackLevels levels;
  levels.centreX = levels.centreY = 6;
  levels.halfSize = 6;
  levels.reference = {RampLevel().ref, RampLevel().ref};
  levels.reference[1].scale = 2;
  levels.target = levels.reference;
  for (const auto& [density, levelCount, ok] :
       {std::tuple{-1, 1, false}, {-2, 1, true}, {-2, 2, false}, {1, 2, true}}) {
    TrackRegionParams params;
    params.densityCode = density;
    params.motionModel = HOMOG_MOTION_TRANSLATION;
    params.smoothingPasses = 0;
    Kyr_Matrix33 H = kyr_mat33_ident_s();
    HomogOptimiseResult result;
    EXPECT_EQ(bTrackHomogOptimise(levels, params, {.levelCount = levelCount, .iterations = 2}, nullptr, H, result) != 0,
              ok)
        << density << " over " << levelCount << " levels";
  }
  // A finest level at or past the level count refines nothing, so not even a refused code fails.
  TrackRegionParams params;
  params.densityCode = -1;
  params.motionModel = HOMOG_MOTION_TRANSLATION;
  Kyr_Matrix33 H{1, 0, 2, 0, 1, 3, 0, 0, 1};
  HomogOptimiseResult result;
  EXPECT_TRUE(bTrackHomogOptimise(levels, params, {.levelCount = 2, .finestLevel = 2}, nullptr, H, result));
  EXPECT_EQ(H.xz, 2);
  EXPECT_EQ(result.levelsRun, 0);
  // Nor is a region looked at: one with a kind of no parameters, or with no levels, is refused only when a level
  // is to be matched.
  TrackLevels none;
  for (const auto& [motion, regionLevels] : {std::pair{99, &levels}, {HOMOG_MOTION_TRANSLATION, &none}}) {
    TrackRegionParams region;
    region.motionModel = motion;
    std::vector<HomogRegionFit> regions(1);
    regions[0].levels = regionLevels;
    regions[0].params = &region;
    regions[0].homography = kyr_mat33_ident_s();
    kyr_err_flush_trace();
    EXPECT_TRUE(bTrackHomogOptimiseJoint(regions, {}, {}, 0, {.levelCount = 2, .finestLevel = 2}, nullptr)) << motion;
    EXPECT_EQ(kyr_err_get_error_count(), 0) << motion;
    EXPECT_FALSE(bTrackHomogOptimiseJoint(regions, {}, {}, 0, {.levelCount = 2, .finestLevel = 1}, nullptr)) << motion;
    int code = 0;
    kyr_err_get_error(1, nullptr, &code, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(code, KYR_ERR_ILLEGAL_ARG) << motion;
  }
}

// A level whose block grid cannot be had fails the fit after clearing the trace: code 5 "observation array" with
// the bytes of the grid's coordinates, 3 x 3 blocks of 4 x 4 points of two floats (1152) for a 12 x 12 level.
TEST(TevraPixelBlocks, ABlockGridThatFindsNoMemoryFailsTheFit) {
#ifndef TEVRA_TEST_REFUSES_MEMORY
  GTEST_SKIP() << "the sanitizers keep their own operator new";
#else
  const tevra_test::TraceOn trace;
  TrackLevels levels;
  levels.centreX = levels.centreY = 6;
  levels.halfSize = 6;
  levels.reference = {RampLevel().ref};
  levels.target = levels.reference;
  TrackRegionParams params;
  params.motionModel = HOMOG_MOTION_TRANSLATION;
  params.smoothingPasses = 0;
  params.blockSize = 4;
  Kyr_Matrix33 H = kyr_mat33_ident_s();
  HomogOptimiseResult result;
  KYR_ERR("earlier", KYR_ERR_FAILED, "elsewhere", "", 0);
  const size_t grid = 9 * sizeof(std::vector<HomogPixel>);
  tevra_test::refusedMemory = {false, grid, grid};
  const Kyr_Bool fitted = bTrackHomogOptimise(levels, params, {.levelCount = 1, .iterations = 2}, nullptr, H, result);
  tevra_test::refusedMemory = {};
  EXPECT_FALSE(fitted);
  std::vector<std::string> records;
  for (int n = 1; n <= kyr_err_get_error_count(); ++n) {
    const char *function = nullptr, *message = nullptr;
    int code = 0, number = 0;
    kyr_err_get_error(n, &function, &code, nullptr, nullptr, &message, &number);
    records.push_back(std::string(function) + " " + std::to_string(code) + " " + message + " " +
                      std::to_string(number));
  }
  EXPECT_EQ(records, (std::vector<std::string>{"bTrackHomogOptimise 1  0", "bMatchImages 1  0",
                                               "bBuildPixelObservations 5 observation array 1152"}));
  // With the memory back the same fit runs.
  EXPECT_TRUE(bTrackHomogOptimise(levels, params, {.levelCount = 1, .iterations = 2}, nullptr, H, result));
#endif
}

}  // namespace
