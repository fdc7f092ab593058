// The host side of the GPU refinement: the homography prior, the damping and Cholesky solve, and the measures of
// a found motion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

#include "kyrrel/linalg/kyr_err.h"
#include "log_recorder.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/tracker/gpu_tracker.h"
#include "tevra/opencl/tracker/homography_refinement.h"
#include "tevra/stabilise/homography_root.h"

namespace {

constexpr Kyr_Matrix33 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(TevraGpuRefinement, ThePriorWeighsEachModelsParametersByTheLevelsSize) {
  const Kyr_Matrix33 h{1.01, -0.02, 0.05, 0.03, 0.99, -0.04, 1e-3, 2e-3, 1.0};
  // These sizes give wx = (80/16)^2 = 25 and wy = (80/12)^2 = 44.4, so the horizontal shift is
  // weighed by b and the vertical one by a.
  const double a = 120, b = 160, zh = 80, s = 0.1;
  const double wLin = 25, wx = std::pow(zh / (b * s), 2), wy = std::pow(zh / (a * s), 2);
  struct Case {
    int model;
    std::vector<double> start, weights;
  };
  // Affine parameters run down the matrix's columns: xx, yx, xy, yy, then the shift. The smaller
  // models start from means of the matrix: scale (1.01 + 0.99)/2 = 1 and rotation (0.03 + 0.02)/2
  // = 0.025.
  const Case cases[] = {
      {GPU::kTrackAffine, {1.01, 0.03, -0.02, 0.99, 0.05, -0.04}, {wLin, wLin, wLin, wLin, wx, wy}},
      {GPU::kTrackTranslation, {0.05, -0.04}, {wx, wy}},
      {GPU::kTrackTranslationRotationScale, {1.0, 0.025, 0.05, -0.04}, {wLin, wLin, wx, wy}},
      {GPU::kTrackTranslationScale, {1.0, 0.05, -0.04}, {wLin, wx, wy}},
  };
  for (const Case& c : cases) {
    GPU::HomographyPrior prior;
    const int n = GPU::motionParameterCount(c.model);
    ASSERT_TRUE(GPU::computeJacobianHomographyObs(c.model, a, b, zh, h, std::vector<double>(n, 1.0), s, prior));
    ASSERT_EQ(prior.start.size(), c.start.size()) << c.model;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(prior.start[i], c.start[i], 1e-12) << c.model << " " << i;
      EXPECT_NEAR(prior.weights[i], c.weights[i], 1e-9) << c.model << " " << i;
      // With a Jacobian of ones the information equals the weights.
      EXPECT_EQ(prior.information[i], prior.weights[i]);
    }
    // A Jacobian of another size is refused.
    EXPECT_FALSE(GPU::computeJacobianHomographyObs(c.model, a, b, zh, h, std::vector<double>(n + 1, 1.0), s, prior));
  }
  GPU::HomographyPrior projective;
  ASSERT_TRUE(GPU::computeJacobianHomographyObs(GPU::kTrackProjective, a, b, zh, h, std::vector<double>(9, 1.0), s,
                                                projective));
  // The smaller of the two extents, with the entries taken by absolute value: min(123.6, 164) x
  // 0.03125 = 3.8625, so the weight is about 14.92. Index 2 is the first perspective entry, since
  // the order runs down the columns.
  const double k = 0.25 / (s * zh) * std::min(b * 0.03 + a * 0.99, b * 1.01 + a * 0.02);
  EXPECT_NEAR(projective.weights[2], k * k, 1e-12);
  EXPECT_NEAR(projective.cross[0], -wLin * 1.01, 1e-12);
  EXPECT_EQ(projective.cross[8], projective.weights[8]);
  EXPECT_EQ(projective.crossInformation[3], projective.cross[3]);
  // An unknown model throws, unlike a Jacobian of the wrong size, which only returns false.
  EXPECT_THROW(GPU::computeJacobianHomographyObs(7, a, b, zh, h, {}, s, projective), GPU::Exception);

  // Drift mode keeps the motion far closer to its start and damps additively.
  const GPU::RefinementConstants drift = GPU::refinementConstants(true), normal = GPU::refinementConstants(false);
  EXPECT_EQ(drift.priorScale, 0.01);
  EXPECT_FALSE(drift.multiplicativeDamping);
  EXPECT_EQ(normal.startingLambda, 1.0);
  EXPECT_EQ(drift.maximumAcceptedSteps, 15);
}

TEST(TevraGpuRefinement, TheResidualIsWeightedInPlaceWithTheProjectiveCrossTerms) {
  // A zero residual costs nothing and must stay zero after the weighting.
  Dlm::Vector zero(3, 0.0);
  EXPECT_EQ(GPU::homographyResidual(GPU::kTrackTranslationScale, zero, {1, 2, 3}, {}), 0.0);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(zero[i], 0.0);
  Dlm::Vector r(2, 1.0);
  r[1] = -2;
  // The return value is the sum of w r^2, here 19, while the vector itself becomes w r. A caller
  // that still needs the plain residual has to copy it first.
  EXPECT_EQ(GPU::homographyResidual(GPU::kTrackTranslation, r, {3, 4}, {}), 3 * 1 + 4 * 4);
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], -8);
  Dlm::Vector p(9, 1.0);
  const std::vector<double> w(9, 2.0), c(9, 0.5);
  // Each term: w r^2 + 2 c d r with d = r[8] = 1.
  EXPECT_EQ(GPU::homographyResidual(GPU::kTrackProjective, p, w, c), 9 * (2 + 1));
  // The weighted entry includes its cross term: 2 x 1 + 0.5 x 1.
  EXPECT_EQ(p[0], 2.5);
  Dlm::Vector shorter(1, 1.0);
  EXPECT_THROW(GPU::homographyResidual(GPU::kTrackTranslation, shorter, {1, 2}, {}), GPU::Exception);
  // The refusals are shown in the host's language, through the "Tracker" context.
  Translation::setHook(
      [](std::string_view context, std::string_view text) { return std::string(context) + ":" + std::string(text); });
  // Returns an empty string if nothing is thrown, so a missing refusal fails the comparison
  // instead of passing unseen.
  const auto messageOf = [](const auto& call) -> std::string {
    try {
      call();
    } catch (const GPU::Exception& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(messageOf([&] {
              GPU::homographyResidual(GPU::kTrackTranslation, shorter, {1, 2}, {});
            }),
            "Tracker:Calculation error");
  EXPECT_EQ(messageOf([] {
              GPU::homographyParameters(-7, {1, 0, 0, 0, 1, 0, 0, 0, 1});
            }),
            "Tracker:Wrong tracking mode");
  // The hook is shared by the whole process, so it is cleared before other tests read messages.
  Translation::setHook({});
}

TEST(TevraGpuRefinement, DampedSystemsAreSolvedByCholeskyAndIndefiniteOnesRefused) {
  // Symmetric and positive definite, stored row by row, as the Cholesky solve requires.
  const std::vector<double> a{4, 1, 0, 1, 3, 1, 0, 1, 2};
  std::vector<double> damped;
  // Multiplicative damping scales the diagonal by 1.5, so 4, 3, 2 become 6, 4.5, 3. The additive
  // form below adds 0.5 to each, giving 3.5 in the middle. The other entries stay as they are.
  ASSERT_TRUE(GPU::incrementDiagonal(a, 3, 0.5, true, damped));
  EXPECT_EQ(damped, (std::vector<double>{6, 1, 0, 1, 4.5, 1, 0, 1, 3}));
  ASSERT_TRUE(GPU::incrementDiagonal(a, 3, 0.5, false, damped));
  EXPECT_EQ(damped[4], 3.5);
  // The given order must match the matrix: nine values are not a 2 x 2 system.
  EXPECT_FALSE(GPU::incrementDiagonal(a, 2, 0.5, true, damped));

  std::vector<float> x;
  int code = -1;
  ASSERT_TRUE(GPU::kyrSolveLinearSystem(a, {1, 2, 3}, x, code));
  // The solution is checked by multiplying back. It is returned in float, hence the wider
  // tolerance.
  for (int i = 0; i < 3; ++i) {
    double row = 0;
    for (int j = 0; j < 3; ++j) row += a[i * 3 + j] * x[j];
    EXPECT_NEAR(row, i + 1.0, 1e-5);
  }
  // Symmetric but indefinite: after the first pivot the second is 1 - 2 x 2 = -3, which has no
  // real root.
  EXPECT_FALSE(GPU::kyrSolveLinearSystem({1, 2, 2, 1}, {1, 1}, x, code));
  EXPECT_EQ(code, KYR_ERR_NOT_POS_DEF);
  EXPECT_FALSE(GPU::kyrSolveLinearSystem(a, {1, 2}, x, code));
}

TEST(TevraGpuRefinement, MotionMeasuresCompareTheWindowsCorners) {
  const Kyr_ImageWindow window{40, 30, 80, 60}, level{0, 0, 200, 150};
  EXPECT_EQ(GPU::homographyDifference(kIdentity, kIdentity, window, level, 100), 0.0);
  EXPECT_EQ(GPU::maxMotionBetweenHomography(kIdentity, kIdentity, window, level, 100), (std::array<double, 2>{0, 0}));
  // A shift of 3 pixels right and 6 down (0.03 and 0.06 of zh) over a window 60 high.
  const Kyr_Matrix33 shift{1, 0, 0.03, 0, 1, 0.06, 0, 0, 1};
  // The corner movement, about 6.71 pixels, is divided by the window's height, so the measure is a
  // fraction of the window: about 0.112.
  EXPECT_NEAR(GPU::homographyDifference(kIdentity, shift, window, level, 100), std::hypot(3, 6) / 60, 1e-12);
  // A start that maps the window to one point leaves no vertical side: the change is infinite, so the track is lost.
  const Kyr_Matrix33 collapse{0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(GPU::homographyDifference(collapse, kIdentity, window, level, 100),
            std::numeric_limits<double>::infinity());
  // Even an unchanged motion counts as infinite when the start is collapsed, so the result is
  // never 0/0.
  EXPECT_EQ(GPU::homographyDifference(collapse, collapse, window, level, 100), std::numeric_limits<double>::infinity());
  const auto moved = GPU::maxMotionBetweenHomography(kIdentity, shift, window, level, 100);
  // These are pixels per axis and, unlike the difference above, are not divided by the window's
  // size.
  EXPECT_NEAR(moved[0], 3, 1e-12);
  EXPECT_NEAR(moved[1], 6, 1e-12);
}

TEST(TevraGpuRefinement, TheDriftBlendMovesAllButTheTranslationTowardsTheIdentity) {
  HomographyDecomposition shape;
  shape.translation[0] = 0.3, shape.translation[1] = -0.2, shape.rotation = 0.2, shape.scale = 1.21;
  shape.shear[0] = 0.04, shape.shear[1] = 1.1, shape.perspective[0] = 0.02, shape.perspective[1] = -0.01;
  Kyr_Matrix33 prior;
  composeHomography(shape, prior, 0);
  // Walks the nine entries through a pointer to the first, which needs them to lie one after
  // another in the struct. A common factor does not change the homography.
  for (double& e : std::span(&prior.xx, 9)) e *= 2;  // the prior is normalised first
  ASSERT_TRUE(GPU::blendTowardsIdentity(prior, 0.5));
  HomographyDecomposition blended;
  ASSERT_TRUE(decomposeHomography(prior, blended, 0));
  // The translation is kept in full; the other parts go half way to their identity values.
  EXPECT_NEAR(blended.translation[0], 0.3, 1e-12);
  EXPECT_NEAR(blended.translation[1], -0.2, 1e-12);
  EXPECT_NEAR(blended.rotation, 0.1, 1e-12);
  EXPECT_NEAR(blended.scale, 1.1, 1e-12);  // geometrically: 1.21^0.5
  EXPECT_NEAR(blended.shear[0], 0.02, 1e-12);
  // This shear entry is 1 in the identity, not 0, and is blended linearly: 1 + 0.1 x 0.5. A
  // geometric blend would give about 1.0488.
  EXPECT_NEAR(blended.shear[1], 1.05, 1e-12);
  EXPECT_NEAR(blended.perspective[0], 0.01, 1e-12);
  EXPECT_NEAR(blended.perspective[1], -0.005, 1e-12);
  // A prior that cannot be split stays as it was.
  Kyr_Matrix33 singular{0, 0, 1, 0, 0, 1, 0, 0, 1};
  EXPECT_FALSE(GPU::blendTowardsIdentity(singular, 0.5));
  // The refusal must come before anything is written to the matrix.
  EXPECT_EQ(singular.xz, 1);
}

TEST(TevraGpuRefinement, TheDecompositionLogGivesTheMotionInImagePixels) {
  // The label prints finish as 0 or 1 and numbers in their short form, so 1e15 appears as 1e+15.
  EXPECT_EQ(GPU::refinementStepLabel(true, 2, 3, false, 0.001, 12.5, 0.25),
            "match-improve Level=2 (i=3), finish = 0, lambda = 0.001, sumErrNew = 12.5, dResidualImprovement = 0.25");
  EXPECT_EQ(GPU::refinementStepLabel(false, 0, 1, true, 1e15, 3, 0),
            "match-Not-improve Level=0 (i=1), finish = 1, lambda = 1e+15, sumErrNew = 3, dResidualImprovement = 0");

  // A camera whose focal length is half its zh: image translations are twice the internal ones.
  Kyr_Camera camera{};
  ASSERT_TRUE(kyr_camera_build_linear(&camera, 100, 50, 50, 160, 120));
  HomographyDecomposition shape;
  shape.translation[0] = 4, shape.translation[1] = -1.5, shape.rotation = 0.125, shape.scale = 1.5;
  Kyr_Matrix33 image;
  composeHomography(shape, image, 0);
  const Kyr_Matrix33 internal = GPU::imageToInternal(image, camera);
  // The image shift of 4 pixels becomes 2, as the focal length over zh is one half.
  EXPECT_NEAR(internal.xz, 2, 1e-12);
  {
    // Nothing is made while debug messages are off.
    tevra_test::RecordedLog quiet(*Dlm::Logger::getLogger("GPUTracker"), Dlm::Info);
    EXPECT_FALSE(GPU::refinementLogEnabled());
    GPU::logHomographyDecomposition("trackCommon", internal, camera, 7);
    EXPECT_TRUE(quiet.recorder.lines.empty());
  }
  // The quiet recorder's scope has ended by now, so only this one listens to the logger.
  tevra_test::RecordedLog log(*Dlm::Logger::getLogger("GPUTracker"), Dlm::Debug);
  EXPECT_TRUE(GPU::refinementLogEnabled());
  GPU::logHomographyDecomposition("trackCommon", internal, camera, 7);
  // The whole decomposition is one message with line breaks inside. The count is asserted first
  // because the next lines index into the list.
  ASSERT_EQ(log.recorder.lines.size(), 1u);
  EXPECT_EQ(log.recorder.lines[0].first, Dlm::Debug);
  // The translation is back in image pixels, (4, -1.5), though the matrix passed in is the
  // internal one. The shear was left at its default, which prints as (0, 1).
  EXPECT_EQ(log.recorder.lines[0].second,
            "7: trackCommon = \n translation: (4, -1.5)\n scale:       (1.5)\n rotation:    (0.125)\n shear:       "
            "(0, 1)\n");
}

}  // namespace
