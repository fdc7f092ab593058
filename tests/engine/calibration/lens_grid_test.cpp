// The lens-grid analysis on rendered grids seen through a known lens: it finds the lens's radial terms and its
// off-centre optical centre, from a checkerboard and from a dot grid.
#include "engine/calibration/lens_grid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/base/parallel.h"
#include "engine/calibration/grid_detect.h"
#include "engine/calibration/grid_namer.h"
#include "engine/calibration/lens_grid.h"
#include "engine/frames/open_shot.h"
#include "engine/preprocess/prep_mapper.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/grid_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kWidth = 960, kHeight = 540;

class LensGrid : public testing::TestWithParam<bool> {
 protected:
  void Open(const synth::GridTarget& target, const synth::GridLens& lens) {
    LoadShippedConfig();
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, synth::WriteGridSequence(target, lens, kWidth, kHeight, 1, folder.Path())));
    scene.Begin();
    CreateLensGridTrackers(scene, 0, 0, target.checkerboard);
    ASSERT_GT(scene.ObjTrackers(0).size(), 60u);
  }

  TempFolder folder;
  ParallelServer server{3};
  MrvI scene;
};

TEST_P(LensGrid, RecoversTheRadialTermsAndTheOpticalCentre) {
  const bool checkerboard = GetParam();
  const synth::GridLens lens{.k2 = 0.05, .k3 = -0.012, .centreX = 0.07, .centreY = -0.045};
  const synth::GridTarget target{.checkerboard = checkerboard,
                                 .spacing = checkerboard ? 0.16 : 0.15,
                                 .originX = 0.0213,
                                 .originY = -0.0171,
                                 .halfColumns = 11,
                                 .halfRows = 6,
                                 .dotRadius = 0.13};
  Open(target, lens);
  LensGridAnalysis context(scene, {.object = 0, .frame = 0});
  LensGridResult result;
  ASSERT_TRUE(LensGridWorker(context, result)) << context.errorText;
  scene.Accept("Process Lens Grid");

  // The stored lens is rescaled to the padded image, which is 1 + m times the source.
  const double aspect = double(kWidth) / kHeight;
  const double m = std::max(std::abs(result.centreU), std::abs(result.centreV)), k = 1 + m;
  const FrameFit& fit = context.fits.front();
  EXPECT_NEAR(fit.n2 / (k * k), lens.k2, 0.01 * std::abs(lens.k2));
  EXPECT_NEAR(fit.n3 / (k * k * k), lens.k3, 0.01 * std::abs(lens.k3));
  EXPECT_NEAR((result.centreU - lens.centreX / aspect) * kWidth / 2, 0, 0.5);
  EXPECT_NEAR((result.centreV - lens.centreY) * kHeight / 2, 0, 0.5);
  EXPECT_LT(result.rmsPixels, 0.2);
  EXPECT_EQ(scene.Track(SHOT, 0, SHOT_PREDISTORT).Get(0), fit.n2);
  EXPECT_NEAR(scene.Get<double>(SHOT, 0, SHOT_PREPADR) - scene.Get<double>(SHOT, 0, SHOT_PREPADL), result.centreU,
              1e-12);
  EXPECT_EQ(scene.CountOrZero(OBJECT, 0, OBJ_CKLINE), 8);  // four check lines along the grid's edges
}

// The output plans of a barrel lens: two-pass grows the padded image until the whole source fits, to a width that is a
// multiple of 16; one-pass keeps the size and zooms in, the plate width shrinking as the stabilizer scale grows.
TEST_F(LensGrid, TheTwoPassOutputGrowsToAMultipleOf16) {
  const synth::GridTarget target{
      .checkerboard = true, .spacing = 0.16, .originX = 0.0213, .originY = -0.0171, .halfColumns = 11, .halfRows = 6};
  Open(target, {.k2 = 0.05});
  const double plate = scene.Get<double>(SHOT, 0, SHOT_PLATEW);
  LensGridAnalysis context(scene, {.object = 0, .workflow = 2, .frame = 0});
  LensGridResult result;
  ASSERT_TRUE(LensGridWorker(context, result)) << context.errorText;
  // Three workers take about four chunks of frames each.
  const int frames = int(context.fits.size());
  EXPECT_EQ(context.chunk, std::max(1, (frames + 11) / 12));
  EXPECT_EQ(result.width % 16, 0);
  EXPECT_GT(result.width, kWidth);
  EXPECT_EQ(result.width, scene.GetShotImageSize(0).width);
  const MvRectD outer = PrepMapper::ForShot(scene, 0, 0).SourceBorderInOutput().outer;
  for (const double edge : {outer.left, outer.top, -outer.right, -outer.bottom}) EXPECT_GE(edge, -1);
  EXPECT_EQ(scene.Get<double>(SHOT, 0, SHOT_PLATEW), plate);
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_GYRO_MODE) & 0x80, 0);
  scene.Cancel();
}

TEST_F(LensGrid, TheOnePassOutputZoomsInUntilItShowsSourceOnly) {
  Open({.checkerboard = true, .spacing = 0.16, .originX = 0.0213, .originY = -0.0171, .halfColumns = 11, .halfRows = 6},
       {.k2 = 0.05});
  const double plate = scene.Get<double>(SHOT, 0, SHOT_PLATEW), scale = scene.GetShotStabScale(0, 0);
  LensGridAnalysis context(scene, {.object = 0, .workflow = 1, .frame = 0});
  LensGridResult result;
  ASSERT_TRUE(LensGridWorker(context, result)) << context.errorText;
  EXPECT_EQ(result.width, kWidth);
  const double zoom = scene.GetShotStabScale(0, 0) / scale;
  EXPECT_GT(zoom, 1);
  EXPECT_NEAR(scene.Get<double>(SHOT, 0, SHOT_PLATEW) * zoom, plate, 1e-9 * plate);
  EXPECT_NE(scene.Get<int>(SHOT, 0, SHOT_GYRO_MODE) & 0x80, 0);
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_GYRO_OUTHRES), kWidth);
  scene.Cancel();
}

TEST_F(LensGrid, APresetThatCannotBeWrittenFailsTheRun) {
  Open({.checkerboard = true, .spacing = 0.16, .originX = 0.0213, .originY = -0.0171, .halfColumns = 11, .halfRows = 6},
       {.k2 = 0.05});
  LensGridAnalysis context(scene, {.object = 0,
                                   .higherOrder = true,
                                   .writePreset = true,
                                   .frame = 0,
                                   .presetTitle = "Grid lens",
                                   .presetPath = folder.File("missing/folder/grid.lni")});
  LensGridResult result;
  EXPECT_FALSE(LensGridWorker(context, result));
  EXPECT_EQ(context.errorText, "The lens preset could not be written to " + folder.File("missing/folder/grid.lni"));
  scene.Cancel();
}

INSTANTIATE_TEST_SUITE_P(CheckerboardAndDots, LensGrid, testing::Bool());

// The trackers of a tracked and solved shot are scattered features, not a calibration target: the analysis refuses
// them before it fits anything, says what to do instead, and names no tracker.
class LensGridOfScene : public SceneTest {};

TEST_F(LensGridOfScene, ScatteredTrackersAreRefused) {
  scene.PutS("Camera01", OBJECT, 0, OBJ_NAME);
  uint32_t seed = 2027;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1 << 24) * 1.9 - 0.95;
  };
  std::vector<int> made;
  for (int k = 0; k < 80; ++k) made.push_back(AddTracker(0, {next(), next()}, 0, 0));
  for (int k = 0; k < 80; ++k) scene.SetTkName(made[size_t(k)], "Tracker" + std::to_string(k + 1));

  LensGridAnalysis context(scene, {.object = 0, .frame = 0});
  LensGridResult result;
  EXPECT_FALSE(LensGridWorker(context, result));
  EXPECT_THAT(context.errorText,
              testing::StartsWith("The 80 trackers of Camera01 valid at this frame do not form the grid of a "
                                  "calibration target, so the lens was left as it was."));
  EXPECT_THAT(context.errorText, testing::HasSubstr("Create Lens Grid Trackers"));
  EXPECT_TRUE(context.fits.empty());
  for (int k = 0; k < 80; ++k) EXPECT_EQ(scene.GetTkName(made[size_t(k)]), "Tracker" + std::to_string(k + 1));
}

// A grid seen in perspective whose optical centre lies between columns 4 and 5, far right of the middle of a grid
// that runs from column -6 to 12: the search for the straight column walks from column -3 up past the mirror of
// its start to where the bow changes sign, and the first estimate puts the centre there, where the row's own fit
// (its inflection, moved by the perspective) would not. The error before the fit is kept.
TEST_F(LensGridOfScene, TheFirstEstimateFindsTheStraightColumnFarFromTheMiddle) {
  const double aspect = LensGridAnalysis(scene, {.object = 0, .frame = 0}).aspect, step = 0.09;
  for (int i = -6; i <= 12; ++i)
    for (int j = -4; j <= 4; ++j) {
      // From the optical centre: a pan's perspective, then barrel distortion.
      const double X = step * (i - 4.5), Y = step * (j - 0.5), w = 1 + 0.6 * X;
      const double x = X / w, y = Y / w, factor = 1 - 0.08 * (x * x + y * y);
      const int tracker = AddTracker(0, {0.05 + x * factor / aspect, y * factor}, 0, 0);
      scene.SetTkName(tracker, std::to_string(i) + "," + std::to_string(j));
    }
  LensGridAnalysis context(scene, {.object = 0, .frame = 0});
  const int centre = CollectGridTrackers(context);
  ASSERT_TRUE(LabelGrid(context, centre)) << context.errorText;
  ASSERT_EQ(context.minIJ.x, -6);
  ASSERT_EQ(context.maxIJ.x, 12);
  ASSERT_TRUE(SelectFrames(context)) << context.errorText;
  BuildObservations(context);
  FrameFit fit;
  fit.frame = context.frames.front();
  fit.rmsBefore = 0.25;
  EstimateFrame(context, fit);
  EXPECT_NEAR(fit.u0, 0.05 * aspect, 0.005);
  EXPECT_NEAR(fit.i0, 4.5, 0.05);
  EXPECT_EQ(fit.rmsBefore, 0.25);
}

// Three chosen frames of one grid, the centre row lost at the third: that frame has no first estimate and keeps
// cleared values, and the sharing averages the lens over the two frames that have one, then gives it to all three.
TEST_F(LensGridOfScene, AFrameWithoutAFirstEstimateDoesNotPullTheSharedLens) {
  scene.Put(2, SHOT, 0, SHOT_END);
  const double aspect = LensGridAnalysis(scene, {.object = 0, .frame = 0}).aspect, step = 0.09;
  for (int i = -6; i <= 6; ++i)
    for (int j = -4; j <= 4; ++j) {
      const double x = step * i, y = step * j, factor = 1 - 0.08 * (x * x + y * y);
      const int tracker = AddTracker(0, {0.05 + x * factor / aspect, y * factor}, 0, j == 0 ? 1 : 2);
      scene.SetTkName(tracker, std::to_string(i) + "," + std::to_string(j));
    }
  LensGridAnalysis context(scene, {.object = 0, .frame = 0});
  ASSERT_TRUE(LabelGrid(context, CollectGridTrackers(context))) << context.errorText;
  ASSERT_TRUE(SelectFrames(context)) << context.errorText;
  ASSERT_EQ(context.frames, (std::vector<int>{0, 1, 2}));
  BuildObservations(context);
  for (int f = 0; f < 3; ++f) {
    FrameFit fit;
    fit.index = f;
    fit.frame = context.frames[size_t(f)];
    EstimateFrame(context, fit);
    context.fits.push_back(fit);
  }
  const FrameFit good = context.fits[0];
  ASSERT_TRUE(good.estimated);
  ASSERT_GT(good.gu, 0);
  EXPECT_FALSE(context.fits[2].estimated);
  EXPECT_EQ(context.fits[2].gu, 0);

  ShareParameters(context, 127);
  for (const FrameFit& fit : context.fits) {
    EXPECT_DOUBLE_EQ(fit.u0, good.u0);
    EXPECT_DOUBLE_EQ(fit.v0, good.v0);
    EXPECT_DOUBLE_EQ(fit.gu, good.gu);
    EXPECT_DOUBLE_EQ(fit.gv, good.gv);
    EXPECT_DOUBLE_EQ(fit.n2, good.n2);
  }
}

// Two rows bowed opposite ways on parabolas, y = -h + c x^2 through row -1 and y = h - c x^2 through row 1, in the
// analysis's units: row -1 runs one column farther forward (to column 3) than row 1 and than backward (to -2). The
// walk out from column 0 moves the forward end first, so row -1's chord runs from column 3 to column -2 and row 1's
// from 2 to -2: the first bow is 6 c a^2 / sqrt(1 + (c a)^2) and the crossing lies past the middle. A line whose
// first backward step has no tracker has no bow.
TEST_F(LensGridOfScene, TheWalkAlongALineMovesItsForwardEndFirst) {
  const double aspect = LensGridAnalysis(scene, {.object = 0, .frame = 0}).aspect;
  constexpr double a = 0.1, c = 1, h = 0.1;
  const auto put = [&](int i, int j, double y) {
    const int tracker = AddTracker(0, {a * i / aspect, y}, 0, 0);
    scene.SetTkName(tracker, std::to_string(i) + "," + std::to_string(j));
  };
  for (int i = -2; i <= 3; ++i) {
    const double x = a * i;
    put(i, -1, -h + c * x * x);
    put(i, 0, 0);
    if (i <= 2) put(i, 1, h - c * x * x);
  }
  // Tracker positions are stored in single precision.
  LensGridAnalysis context(scene, {.object = 0, .frame = 0});
  ASSERT_TRUE(LabelGrid(context, CollectGridTrackers(context))) << context.errorText;

  const double farther = 6 * c * a * a / std::sqrt(1 + c * a * c * a), even = 4 * c * a * a;
  const std::optional<double> lower = LineBow(context, {0, -1}, {1, 0}, 0), upper = LineBow(context, {0, 1}, {1, 0}, 0);
  ASSERT_TRUE(lower && upper);
  EXPECT_NEAR(*lower, farther, 1e-6);
  EXPECT_NEAR(*upper, -even, 1e-6);
  EXPECT_FALSE(LineBow(context, {-2, -1}, {1, 0}, 0));

  MvPoint grid, image;
  ASSERT_TRUE(StraightLineCrossing(context, {0, -1}, {0, 1}, {1, 0}, grid, image, 0));
  const double t = farther / (farther + even);
  EXPECT_NEAR(grid.x, 0, 1e-6);
  EXPECT_NEAR(grid.y, -1 + 2 * t, 1e-6);
  EXPECT_NEAR(image.y, -h + 2 * h * t, 1e-6);
  EXPECT_FALSE(StraightLineCrossing(context, {-2, -1}, {-2, 1}, {1, 0}, grid, image, 0));
}

// Where the preprocessed source lies in the output: with a tenth of the size padded on each side and nothing else,
// the source spans 1 / 1.2 of the output each way, both the region it covers and its whole extent. A shot that
// doesn't exist answers an empty box, and an interlace mode that no footage has reads as progressive.
TEST_F(LensGridOfScene, TheExtentOfThePreprocessedSourceInTheOutput) {
  for (const int side : {SHOT_PREPADL, SHOT_PREPADT, SHOT_PREPADR, SHOT_PREPADB}) scene.Put(0.1, SHOT, 0, side);
  LensGridAnalysis context(scene, {.object = 0, .frame = 0});
  const double edge = 1 / 1.2;
  for (const PreprocessedExtentKind which : {kExtentCovered, kExtentWhole}) {
    const MvRectD box = PreprocessedExtent(context, 0, 0, which);
    EXPECT_NEAR(box.left, -edge, 1e-9) << which;
    EXPECT_NEAR(box.right, edge, 1e-9) << which;
    EXPECT_NEAR(box.top, -edge, 1e-9) << which;
    EXPECT_NEAR(box.bottom, edge, 1e-9) << which;
  }
  const MvRectD none = PreprocessedExtent(context, 5, 0, kExtentWhole);
  EXPECT_EQ((std::array{none.left, none.top, none.right, none.bottom}), (std::array{0.0, 0.0, 0.0, 0.0}));

  const MvRectD progressive = PreprocessedExtent(context, 0, 1, kExtentWhole);
  scene.Put(9, SHOT, 0, SHOT_INTLC);
  const MvRectD unknown = PreprocessedExtent(context, 0, 1, kExtentWhole);
  EXPECT_EQ(unknown.left, progressive.left);
  EXPECT_EQ(unknown.bottom, progressive.bottom);
}

}  // namespace
