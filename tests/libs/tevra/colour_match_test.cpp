#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../kyrrel/trace_capture.h"
#include "rendered_plane.h"
#include "test_host.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/sumo/sumo.h"
#include "tevra/track/constraint_points.h"
#include "tevra/track/correlation.h"
#include "tevra/track/homog_optimise.h"
#include "tevra/track/image_track.h"
#include "tevra/track/track_levels.h"

namespace {

using namespace tevra_test;

/// A 40 x 32 level of scale 1 at level-0 (2, 3), each plane a different smooth function, so that the channels'
/// gradients differ in size and direction; `colour` false keeps the grey plane only.
TrackImageLevel Target(bool colour) {
  TrackImageLevel level;
  level.width = 40, level.height = 32, level.x0 = 2, level.y0 = 3;
  const size_t n = static_cast<size_t>(level.width) * level.height;
  level.valid.assign(n, 1);
  level.colour.assign(colour ? 3 : 0, std::vector<float>(n));
  for (int y = 0; y < level.height; ++y)
    for (int x = 0; x < level.width; ++x) {
      const size_t i = static_cast<size_t>(y) * level.width + x;
      level.pixels.push_back(static_cast<float>(60 + 2.5 * x - 1.5 * y + 0.07 * x * y));
      if (!colour) continue;
      level.colour[0][i] = static_cast<float>(40 + 3 * x + 0.05 * x * x);
      level.colour[1][i] = static_cast<float>(90 - 2 * y + 0.11 * x * y);
      level.colour[2][i] = static_cast<float>(30 + 20 * std::sin(0.3 * x + 0.2 * y));
    }
  return level;
}

/// A region level of the motion kind through `toTarget`, its motion state at the identity (null when it can't be).
HomogRegionLevel AtIdentity(Sumo& sumo, int motion, const Kyr_Matrix33& toTarget) {
  HomogRegionLevel fit;
  fit.motion = motion;
  fit.toTarget = toTarget;
  Workspace workspace;
  SumoStateVector* state = pSumoStateVectorNew(sumo, nullptr, homogParameterCount(motion));
  if (state && bHomogMotionInit(sumo, workspace, state, motion, kyr_mat33_ident_s())) fit.motionState = state;
  return fit;
}

/// The h of an observation at the states' present parameters.
std::vector<double> Predict(const Sumo& sumo, const SumoObs& observation) {
  std::vector<double> h;
  SumoMatrix* none[2] = {nullptr, nullptr};
  EXPECT_TRUE(observation.function(sumo, observation, &h, none, nullptr));
  return h;
}

// Each pixel-match model's Jacobian rows, by the motion parameters and by the gain and offset, against central
// differences of its own prediction, for grey and colour levels. One pixel lands off the target: its values are its
// reference values and its rows are zero.
TEST(TevraColourMatch, EachModelsJacobianAgreesWithFiniteDifferences) {
  struct Case {
    int motion;
    bool colour;
    Kyr_Matrix33 start;  ///< the motion's start, in its own frame
  };
  const Case cases[] = {
      {HOMOG_MOTION_AFFINE, true, {1.03, 0.04, 0.1, -0.02, 0.97, -0.05, 0, 0, 1}},
      {HOMOG_MOTION_PROJECTIVE, true, {1.02, 0.03, 0.1, -0.01, 0.98, -0.05, 0.01, -0.02, 1}},
      {HOMOG_MOTION_TRANSLATION, true, {1, 0, 0.113, 0, 1, -0.064, 0, 0, 1}},
      {HOMOG_MOTION_ROTATION, true, kyr_mat33_ident_s()},
      {HOMOG_MOTION_AFFINE, false, {1.03, 0.04, 0.1, -0.02, 0.97, -0.05, 0, 0, 1}},
      {HOMOG_MOTION_TRANS_ROT_SCALE, false, {1.01, -0.03, 0.1, 0.03, 1.01, -0.05, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "motion " << c.motion << (c.colour ? " colour" : " grey"));
    const TrackImageLevel target = Target(c.colour);
    Sumo sumo;
    Workspace workspace;
    HomogRegionLevel fit;
    fit.motion = c.motion;
    // The motion's frame: the region's centred coordinates over 10 pixels, or for the rotation kind normalised
    // camera coordinates of a camera of focal length 30 centred on the target.
    fit.toTarget = c.motion == HOMOG_MOTION_ROTATION ? Kyr_Matrix33{30, 0, 22, 0, 30, 19, 0, 0, 1}
                                                     : Kyr_Matrix33{10, 0, 22, 0, 10, 19, 0, 0, 1};
    fit.motionState = pSumoStateVectorNew(sumo, nullptr, homogParameterCount(c.motion));
    ASSERT_TRUE(bHomogMotionInit(sumo, workspace, fit.motionState, c.motion, c.start));
    fit.lightState = pSumoStateVectorNew(sumo, pSumoBranchNewFromState(sumo, fit.motionState), 2);
    const double light[2] = {1.1, 3.0};
    ASSERT_TRUE(bSumoStateVectorInit(sumo, fit.lightState, light));
    const double frame = c.motion == HOMOG_MOTION_ROTATION ? 30 : 10;
    std::vector<HomogPixel> block;
    for (const auto& [x, y] : {std::pair{14.3, 11.7}, {25.6, 20.2}, {31.1, 9.4}, {9.8, 24.9}, {60.0, 19.0}}) {
      HomogPixel pixel{(x - 22) / frame, (y - 19) / frame, 77.f, 0, 0, {11.f, 22.f, 33.f}};
      block.push_back(pixel);
    }
    TrackRegionParams params;
    SumoObs* observation = createPixelObservation(sumo, fit, target, block, params);
    ASSERT_NE(observation, nullptr);
    EXPECT_EQ(observation->numericJacobian, c.motion == HOMOG_MOTION_ROTATION);
    const int channels = c.colour ? 3 : 1, rows = static_cast<int>(block.size()) * channels;
    ASSERT_EQ(static_cast<int>(observation->z.size()), rows);

    std::vector<double> h;
    SumoMatrix byMotion, byLight;
    SumoMatrix* jacobians[2] = {&byMotion, &byLight};
    ASSERT_TRUE(observation->function(sumo, *observation, &h, jacobians, nullptr));
    ASSERT_EQ(byMotion.rows, rows);
    ASSERT_EQ(byLight.cols, 2);
    // The last pixel lies off the target.
    for (int k = rows - channels; k < rows; ++k) {
      EXPECT_EQ(h[k], observation->z[k]);
      for (int j = 0; j < byMotion.cols; ++j) EXPECT_EQ(byMotion(k, j), 0);
      EXPECT_EQ(byLight(k, 0), 0);
      EXPECT_EQ(byLight(k, 1), 0);
    }
    for (auto [state, J, step] : {std::tuple{fit.motionState, &byMotion, 1e-3}, {fit.lightState, &byLight, 1e-2}}) {
      for (size_t j = 0; j < state->x.size(); ++j) {
        const double kept = state->x[j];
        state->x[j] = kept + step;
        const std::vector<double> up = Predict(sumo, *observation);
        state->x[j] = kept - step;
        const std::vector<double> down = Predict(sumo, *observation);
        state->x[j] = kept;
        // The prediction is formed in single precision: its rounding (about 1e-5 of values near 100) sets the floor.
        for (int k = 0; k < rows; ++k) {
          const double numeric = (up[k] - down[k]) / (2 * step);
          EXPECT_NEAR((*J)(k, static_cast<int>(j)), numeric, 1.5e-5 / step + 1e-3 * std::abs(numeric))
              << "parameter " << j << " row " << k;
        }
      }
    }
  }
}

// The grey plane 60 + 2.5 x - 1.5 y + 0.07 x y is bilinear, so its bilinear sample is the plane itself at the level
// position (u, v) = (qx - 2.5, qy - 3.5). A translation block at the identity through toTarget (10 ux + 22,
// 10 uy + 19) sends (-0.77, -0.73) to (14.3, 11.7), that is (u, v) = (11.8, 8.2): the sample is
// 60 + 29.5 - 12.3 + 0.07 x 11.8 x 8.2 = 83.9732 and its derivatives by the shifts are 10 (2.5 + 0.07 v) = 30.74 and
// 10 (-1.5 + 0.07 u) = -6.74. Alone, the motion predicts the sample itself; with the lighting (1.1, 3) it predicts
// 1.1 x 83.9732 + 3 and its motion row is scaled by the gain. A lighting state that is not two values, or a motion
// state that is not a warp, fails with code 1 under the evaluation's own name.
TEST(TevraColourMatch, ABlockObservesTheMotionAloneOrWithItsLighting) {
  const TrackImageLevel target = Target(false);
  Sumo sumo;
  HomogRegionLevel fit = AtIdentity(sumo, HOMOG_MOTION_TRANSLATION, {10, 0, 22, 0, 10, 19, 0, 0, 1});
  ASSERT_NE(fit.motionState, nullptr);
  const std::vector<HomogPixel> block{{-0.77, -0.73, 80.f, 0, 0, {}}};
  const auto evaluate = [&](const SumoObs& observation, std::vector<double>& h, SumoMatrix& byMotion,
                            SumoMatrix& byLight) {
    SumoMatrix* jacobians[2] = {&byMotion, &byLight};
    return observation.function(sumo, observation, &h, jacobians, nullptr);
  };

  SumoObs* alone = createPixelObservation(sumo, fit, target, block, TrackRegionParams{});
  ASSERT_NE(alone, nullptr);
  ASSERT_EQ(alone->states.size(), 1u);
  std::vector<double> h;
  SumoMatrix byMotion, byLight;
  ASSERT_TRUE(evaluate(*alone, h, byMotion, byLight));
  ASSERT_EQ(h.size(), 1u);
  EXPECT_NEAR(h[0], 83.9732, 2e-4);
  EXPECT_NEAR(byMotion(0, 0), 30.74, 1e-3);
  EXPECT_NEAR(byMotion(0, 1), -6.74, 1e-3);
  EXPECT_EQ(byLight.rows, 0);

  fit.lightState = pSumoStateVectorNew(sumo, pSumoBranchNewFromState(sumo, fit.motionState), 2);
  const double light[2] = {1.1, 3.0};
  ASSERT_TRUE(bSumoStateVectorInit(sumo, fit.lightState, light));
  SumoObs* lit = createPixelObservation(sumo, fit, target, block, TrackRegionParams{});
  ASSERT_NE(lit, nullptr);
  ASSERT_TRUE(evaluate(*lit, h, byMotion, byLight));
  EXPECT_NEAR(h[0], 1.1 * 83.9732 + 3, 3e-4);
  EXPECT_NEAR(byMotion(0, 0), 1.1 * 30.74, 1e-3);
  EXPECT_NEAR(byMotion(0, 1), 1.1 * -6.74, 1e-3);
  ASSERT_EQ(byLight.cols, 2);
  EXPECT_NEAR(byLight(0, 0), 83.9732, 2e-4);
  EXPECT_EQ(byLight(0, 1), 1);

  const TraceOn tracing;
  // Newest first.
  const auto names = [] {
    std::vector<std::string> kept;
    for (int n = 1; n <= kyr_err_get_error_count(); ++n) {
      const char* name = nullptr;
      int code = 0;
      kyr_err_get_error(n, &name, &code, nullptr, nullptr, nullptr, nullptr);
      kept.push_back(std::string(name) + " " + std::to_string(code));
    }
    kyr_err_flush_trace();
    return kept;
  };
  fit.lightState->x.push_back(0);
  EXPECT_FALSE(evaluate(*lit, h, byMotion, byLight));
  EXPECT_EQ(names(), std::vector<std::string>{"bPixelMatchTranslateH 1"});
  fit.lightState->x.pop_back();
  SumoStateVector* plain = pSumoStateVectorNew(sumo, nullptr, 2);
  const double shift[2] = {0.1, 0.2};
  ASSERT_TRUE(bSumoStateVectorInit(sumo, plain, shift));
  lit->states[0] = plain;
  EXPECT_FALSE(evaluate(*lit, h, byMotion, byLight));
  EXPECT_EQ(names(), (std::vector<std::string>{"bPixelMatchTranslateH 1", "bPixelMatchMatRead 1"}));
}

// A pixel that the start homography carries to infinity (w = 0) lies off the target like any other: it predicts
// its own value and pulls nowhere, and the block's other pixels are still matched.
TEST(TevraColourMatch, APixelCarriedToInfinityCountsAsOffTheTarget) {
  const TrackImageLevel target = Target(false);
  Sumo sumo;
  HomogRegionLevel fit = AtIdentity(sumo, HOMOG_MOTION_AFFINE, {10, 0, 22, 0, 10, 19, 0.1, 0, 1});  // w = 0.1 ux + 1
  ASSERT_NE(fit.motionState, nullptr);
  fit.lightState = pSumoStateVectorNew(sumo, pSumoBranchNewFromState(sumo, fit.motionState), 2);
  const double light[2] = {1, 0};
  ASSERT_TRUE(bSumoStateVectorInit(sumo, fit.lightState, light));
  const std::vector<HomogPixel> block{{-10, 0, 42.f, 0, 0, {}}, {0.1, 0.1, 50.f, 1, 0, {}}};
  SumoObs* observation = createPixelObservation(sumo, fit, target, block, TrackRegionParams{});
  ASSERT_NE(observation, nullptr);
  std::vector<double> h;
  SumoMatrix byMotion, byLight;
  SumoMatrix* jacobians[2] = {&byMotion, &byLight};
  ASSERT_TRUE(observation->function(sumo, *observation, &h, jacobians, nullptr));
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0], 42.0);
  for (int j = 0; j < byMotion.cols; ++j) EXPECT_EQ(byMotion(0, j), 0);
  EXPECT_EQ(byLight(0, 1), 0);
  EXPECT_NE(h[1], 50.0);
  EXPECT_EQ(byLight(1, 1), 1);
}

// A one-image point's regions are gone through from the last to the first, each giving one observation on its
// motion and the point's state; a point that a region carries to infinity has no start, which fails with a division
// by zero under the start's name and one record of the build.
TEST(TevraColourMatch, AOneImagePointObservesItsRegionsLastFirstAndNeedsAFiniteStart) {
  Sumo sumo;
  Workspace workspace;
  std::vector<HomogRegionLevel> fits(2);
  for (HomogRegionLevel& fit : fits) {
    fit.motion = HOMOG_MOTION_TRANSLATION;
    fit.N = kyr_mat33_ident_s();
    fit.toTarget = kyr_mat33_ident_s();
    fit.motionState = pSumoStateVectorNew(sumo, nullptr, 2);
    ASSERT_TRUE(bHomogMotionInit(sumo, workspace, fit.motionState, fit.motion, kyr_mat33_ident_s()));
  }
  ImageTrackRegion* names[2] = {reinterpret_cast<ImageTrackRegion*>(&fits[0]),
                                reinterpret_cast<ImageTrackRegion*>(&fits[1])};
  TrackConstraintPoint point;
  point.regions = {names[0], names[1]};
  point.referenceX = -10, point.referenceY = 4;
  point.referenceMatrix = {1, 0, 1};
  const std::vector<ImageTrackRegion*> regions{names[0], names[1]};
  const std::vector<const HomogRegionLevel*> levels{&fits[0], &fits[1]};
  std::vector<SumoStateVector*> states;
  ASSERT_TRUE(bBuildConstraintPointObservations(sumo, {&point}, {}, regions, levels, 1, 1, states));
  ASSERT_EQ(sumo.observations.size(), 2u);
  EXPECT_EQ(sumo.observations[0]->states[0], fits[1].motionState);
  EXPECT_EQ(sumo.observations[1]->states[0], fits[0].motionState);
  ASSERT_TRUE(states[0]);
  EXPECT_DOUBLE_EQ(states[0]->x[0], -10);

  const TraceOn on;
  fits[0].toTarget = {1, 0, 0, 0, 1, 0, 0.1, 0, 1};  // w = 0.1 x + 1, 0 at the point
  EXPECT_FALSE(bBuildConstraintPointObservations(sumo, {&point}, {}, regions, levels, 1, 1, states));
  ASSERT_EQ(kyr_err_get_error_count(), 2);
  const char* name = nullptr;
  int code = 0;
  kyr_err_get_error(1, &name, &code, nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(name, "bBuildConstraintPointObservations");
  kyr_err_get_error(2, &name, &code, nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(name, "bConstraintPointInit");
  EXPECT_EQ(code, KYR_ERR_DIVISION_BY_ZERO);
}

// An angle constraint's arms are measured in pixels of the level. The points (0, 0), (2, 0) and (0, 2) (level-0
// pixels) each lie in a region of their own at the identity: the arms' squared length is 4. With a minimum of 1 the
// angle is taken at level 0 (s = 1): atan2(0 * 0 - 2 * 2, 2 * 0 + 0 * 2) = -pi/2, and by P1 (-0 / 4, 2 / 4). At level
// 2 (s = 4) the minimum is 16 squared level-0 pixels, so the arms are too short: h is the observed angle and every
// derivative is 0.
TEST(TevraColourMatch, AnAngleArmIsMeasuredInPixelsOfTheLevel) {
  struct Case {
    double scale, h, byEndX, byEndY;
  };
  for (const Case c : {Case{1, -M_PI / 2, 0, 0.5}, Case{4, 0.3, 0, 0}}) {
    Sumo sumo;
    Workspace workspace;
    std::vector<HomogRegionLevel> fits(3);
    std::vector<ImageTrackRegion*> regions;
    std::vector<const HomogRegionLevel*> levels;
    std::vector<TrackConstraintPoint> points(3);
    const double at[3][2] = {{0, 0}, {2, 0}, {0, 2}};
    for (int k = 0; k < 3; ++k) {
      HomogRegionLevel& fit = fits[k];
      fit.motion = HOMOG_MOTION_TRANSLATION;
      fit.N = kyr_mat33_ident_s();
      fit.toTarget = kyr_mat33_ident_s();
      fit.motionState = pSumoStateVectorNew(sumo, nullptr, 2);
      ASSERT_TRUE(bHomogMotionInit(sumo, workspace, fit.motionState, fit.motion, kyr_mat33_ident_s()));
      regions.push_back(reinterpret_cast<ImageTrackRegion*>(&fit));
      levels.push_back(&fit);
      points[k].regions = {regions.back()};
      points[k].referenceX = at[k][0], points[k].referenceY = at[k][1];
      points[k].referenceMatrix = {1, 0, 1};
    }
    TrackAngleConstraint angle;
    angle.points[0] = &points[0], angle.points[1] = &points[1], angle.points[2] = &points[2];
    angle.angle = 0.3, angle.information = 1;
    std::vector<SumoStateVector*> states;
    ASSERT_TRUE(bBuildConstraintPointObservations(sumo, {&points[0], &points[1], &points[2]}, {&angle}, regions, levels,
                                                  1, c.scale, states));
    const SumoObs& observation = *sumo.observations.back();
    ASSERT_EQ(observation.states.size(), 3u);
    std::vector<double> h;
    SumoMatrix byApex, byEnd, byOther;
    SumoMatrix* jacobians[3] = {&byApex, &byEnd, &byOther};
    ASSERT_TRUE(observation.function(sumo, observation, &h, jacobians, nullptr));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_NEAR(h[0], c.h, 1e-12) << c.scale;
    EXPECT_NEAR(byEnd(0, 0), c.byEndX, 1e-12) << c.scale;
    EXPECT_NEAR(byEnd(0, 1), c.byEndY, 1e-12) << c.scale;
    if (c.scale == 4) {
      for (const SumoMatrix* J : {&byApex, &byEnd, &byOther})
        for (int j = 0; j < 2; ++j) EXPECT_EQ((*J)(0, j), 0);
    }
  }
}

// A constraint observation the optimiser cannot make (its region's motion state is already eliminated) fails the
// build with one record of it after the optimiser's own.
TEST(TevraColourMatch, AFailedConstraintObservationRecordsTheBuildOnce) {
  for (const bool twoImages : {true, false}) {
    Sumo sumo;
    Workspace workspace;
    HomogRegionLevel fit;
    fit.motion = HOMOG_MOTION_TRANSLATION;
    fit.N = kyr_mat33_ident_s();
    fit.toTarget = kyr_mat33_ident_s();
    fit.motionState = pSumoStateVectorNew(sumo, nullptr, 2);
    ASSERT_TRUE(bHomogMotionInit(sumo, workspace, fit.motionState, fit.motion, kyr_mat33_ident_s()));
    fit.motionState->listed = true;
    ImageTrackRegion* name = reinterpret_cast<ImageTrackRegion*>(&fit);
    TrackConstraintPoint point;
    point.regions = {name};
    point.twoImages = twoImages;
    point.referenceMatrix = point.targetMatrix = {1, 0, 1};
    std::vector<SumoStateVector*> states;
    const TraceOn on;
    EXPECT_FALSE(bBuildConstraintPointObservations(sumo, {&point}, {}, {name}, {&fit}, 1, 1, states));
    std::vector<std::string> names;
    for (int i = 1; i <= kyr_err_get_error_count(); ++i) {
      const char* entry = nullptr;
      int code = 0;
      kyr_err_get_error(i, &entry, &code, nullptr, nullptr, nullptr, nullptr);
      names.push_back(std::string(entry) + " " + std::to_string(code));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"bBuildConstraintPointObservations 1", "pSumoObsF 1",
                                               "pSumoObsBuild " + std::to_string(KYR_ERR_MISMATCH)}))
        << twoImages;
  }
}

// The colour models hold the affine, projective, translation and rotation kinds; a colour block of the similarity
// or translation-scale kind makes no observation (code 32).
TEST(TevraColourMatch, TheKindsWithoutAColourModelMakeNoObservation) {
  const TrackImageLevel target = Target(true);
  KyrTraceCapture trace;
  for (int motion : {HOMOG_MOTION_TRANS_ROT_SCALE, HOMOG_MOTION_TRANS_SCALE}) {
    trace.clear();
    Sumo sumo;
    HomogRegionLevel fit;
    fit.motion = motion;
    fit.toTarget = {10, 0, 22, 0, 10, 19, 0, 0, 1};
    fit.motionState = pSumoStateVectorNew(sumo, nullptr, homogParameterCount(motion));
    fit.lightState = pSumoStateVectorNew(sumo, pSumoBranchNewFromState(sumo, fit.motionState), 2);
    const std::vector<HomogPixel> block{{0.1, 0.2, 50.f, 0, 0, {1.f, 2.f, 3.f}}};
    EXPECT_EQ(createPixelObservation(sumo, fit, target, block, TrackRegionParams{}), nullptr) << motion;
    EXPECT_EQ(trace.last_code(), KYR_ERR_ILLEGAL_ARG);
    EXPECT_EQ(trace.last().func, "createPixelObservation");
  }
}

// On a colour level a pixel's gradient measure along an axis is the largest of the channels' squared differences,
// a central one counting half. Red steps by 10 every 4 columns: the two columns beside a step measure
// 0.5 x 10^2 = 50, which reaches the squared threshold 36 (a quarter, 25, would not). Green steps by 8 and blue by 4
// every 4 rows: their largest, 0.5 x 8^2 = 32, stays under it (their sum, 40, would not).
TEST(TevraColourMatch, AColourPixelIsChosenByItsChannelsLargestSquaredDifference) {
  TrackImageLevel level;
  level.width = level.height = 40;
  const size_t n = 40 * 40;
  level.pixels.assign(n, 100.f);
  level.valid.assign(n, 1);
  level.colour.assign(3, std::vector<float>(n));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const size_t i = static_cast<size_t>(y) * 40 + x;
      level.colour[0][i] = 10.f * (x / 4 % 2), level.colour[1][i] = 8.f * (y / 4 % 2);
      level.colour[2][i] = 4.f * (y / 4 % 2);
    }
  TrackRegionParams params;
  params.gradientThreshold = 6;
  size_t count = 0;
  for (const auto& block : selectPixelBlocks(kyr_mat33_ident_s(), level, params, 0, 8))
    for (const HomogPixel& pixel : block) {
      ++count;
      EXPECT_TRUE(pixel.column % 4 == 3 || pixel.column % 4 == 0) << pixel.column;
      EXPECT_EQ(pixel.colour[0], 10.f * (pixel.column / 4 % 2));
      EXPECT_EQ(pixel.colour[1], 8.f * (pixel.row / 4 % 2));
    }
  EXPECT_EQ(count, 18u * 40u);  // nine steps, two columns each, every row
}

/// Red, green and blue of the plane at a plane position.
using Colours = std::function<void(double x, double y, double (&rgb)[3])>;

/// The plane seen through `inverse` (image pixel to plane pixel) as an 8-bit RGB image, four samples a pixel.
Image RenderColour(const Colours& colours, const Kyr_Matrix33& inverse) {
  Image image(kyr_image_form_gen(nullptr, KYR_FORMAT_RGB, KYR_UCHAR, kHeight, kWidth,
                                 kyr_image_min_stride(KYR_FORMAT_RGB, KYR_UCHAR, kWidth, 4), 1, nullptr, 0, nullptr, 0),
              [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double sum[3] = {0, 0, 0};
      for (int s = 0; s < 4; ++s) {
        double px, py, rgb[3];
        Apply(inverse, x + 0.25 + 0.5 * (s % 2), y + 0.25 + 0.5 * (s / 2), px, py);
        colours(px, py, rgb);
        for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
      }
      for (int c = 0; c < 3; ++c)
        kyr_image_row(image.get(), y)[3 * x + c] = static_cast<unsigned char>(std::clamp(sum[c] / 4, 0.0, 255.0));
    }
  return image;
}

/// A tracker from `from` to `to` with one region over the box (100, 70)-(220, 170) and the tracker's active-channel
/// switch as given.
ImageTrack* BoxTracker(const Image& from, const Image& to, const TrackRegionParams& params, int activeChannel,
                       const HaldenCallbackStruct& callbacks, ImageTrackRegion*& region) {
  const Image mask = Box(100, 70, 220, 170);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
  vTrackSetActiveChannel(track, activeChannel);
  region = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
  return track;
}

/// The parameters of a region of the motion kind with the search border given.
TrackRegionParams Searching(int motion, int border) {
  TrackRegionParams params;
  params.motionModel = motion;
  params.borderRows = params.borderColumns = border;
  return params;
}

/// The corner error of a region tracked from the plane seen straight to the plane seen through `truth`, with the
/// tracker's active-channel switch as given.
double TrackedError(const Colours& colours, const Kyr_Matrix33& truth, int motion, int activeChannel) {
  constexpr int x0 = 100, y0 = 70, x1 = 220, y1 = 170;
  const HaldenCallbackStruct callbacks = HaldenCallbacks(4);
  const Image from = RenderColour(colours, kyr_mat33_ident_s());
  const Image to = RenderColour(colours, kyr_mat33_invert_s(truth));
  const Image mask = Box(x0, y0, x1, y1);
  TrackRegionParams params = Searching(motion, 12);
  double threshold = 0;
  int density = 1;
  EXPECT_TRUE(bTrackComputePixelParameters(from.get(), mask.get(), 2, &threshold, &density, nullptr, 0.1, 0.01, 0.9,
                                           0.8, nullptr, &callbacks));
  params.gradientThreshold = threshold * 255;
  params.densityCode = density;
  ImageTrackRegion* region = nullptr;
  ImageTrack* track = BoxTracker(from, to, params, activeChannel, callbacks, region);
  EXPECT_NE(region, nullptr);
  Kyr_Matrix33 H = kyr_mat33_ident_s();
  if (region && bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor) &&
      iTrackRegionStatus(region) == TRACK_REGION_OK)
    vTrackRegionGetHomography(region, &H);
  vTrackFree(track);
  return CornerError(H, truth, x0, y0, x1, y1);
}

// Colour planes rendered through known motions are tracked in all three colours to their truth. The split plane's
// red varies only across and its green only down: any one channel sees the motion along one axis only, so the
// region tracked in its channel of the largest variance misses the other, while the colour models see both.
TEST(TevraColourMatch, AColourRegionOfKnownMotionIsTrackedInAllThreeColours) {
  const Texture texture;
  const Colours split = [&](double x, double y, double(&rgb)[3]) {
    rgb[0] = texture.at(x, 37), rgb[1] = 0.8 * texture.at(53, y) + 20, rgb[2] = 120;
  };
  const Colours mixed = [&](double x, double y, double(&rgb)[3]) {
    rgb[0] = texture.at(x, y), rgb[1] = texture.at(0.8 * y + 17, 0.9 * x + 5), rgb[2] = 255 - texture.at(y + 3, x);
  };
  const Kyr_Matrix33 shift{1, 0, 3.3, 0, 1, -2.6, 0, 0, 1};
  const double c = std::cos(0.02), s = std::sin(0.02);
  const Kyr_Matrix33 turned = TurnedCamera(0.012, -0.01, 0.015);  // the camera turned about its centre
  struct Case {
    const char* name;
    const Colours* colours;
    int motion;
    Kyr_Matrix33 truth;
    double tolerance;
  } cases[] = {
      {"split translation", &split, HOMOG_MOTION_TRANSLATION, shift, 0.05},
      {"mixed affine",
       &mixed,
       HOMOG_MOTION_AFFINE,
       {1.01 * c, -1.02 * s, 4.1, 1.01 * s, 0.99 * c, -2.2, 0, 0, 1},
       0.03},
      {"mixed projective",
       &mixed,
       HOMOG_MOTION_PROJECTIVE,
       {1.01, 0.015, 3.2, -0.01, 0.995, 5.4, 4e-5, -3e-5, 1},
       0.05},
      {"mixed rotation", &mixed, HOMOG_MOTION_ROTATION, turned, 0.05},
  };
  for (const Case& k : cases) {
    EXPECT_LT(TrackedError(*k.colours, k.truth, k.motion, 0), k.tolerance) << k.name;
  }
  EXPECT_GT(TrackedError(split, shift, HOMOG_MOTION_TRANSLATION, 1), 1.0);
  EXPECT_EQ(iTrackLiveCount(), 0);
}

// The correlation search of a colour region correlates all three colours: the split plane moved by (8, -12) is
// found at once, where its channel of the largest variance sees only one of the two moves.
TEST(TevraColourMatch, TheSearchOfAColourRegionCorrelatesAllThreeColours) {
  const Texture texture;
  const Colours split = [&](double x, double y, double(&rgb)[3]) {
    rgb[0] = texture.at(x, 37), rgb[1] = 0.8 * texture.at(53, y) + 20, rgb[2] = 120;
  };
  const Image from = RenderColour(split, kyr_mat33_ident_s());
  const Image to = RenderColour(split, {1, 0, -8, 0, 1, 12, 0, 0, 1});
  const Image mask = Box(100, 70, 220, 170);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  for (bool colour : {true, false}) {
    TrackRegionParams params;
    params.borderRows = params.borderColumns = 16;
    TrackLevels levels;
    ASSERT_TRUE(bBuildTrackLevels(from.get(), mask.get(), to.get(), nullptr, nullptr, nullptr, params, 3, &callbacks,
                                  levels, colour));
    ASSERT_EQ(levels.reference[0].hasColour(), colour);
    Kyr_Matrix33 H = kyr_mat33_ident_s();
    double score = 0;
    int level = 0;
    bool stepped = false;
    SearchOffset offset;
    ASSERT_TRUE(bSearchRegion(levels, params, &callbacks, {}, H, score, offset, level, stepped));
    const bool found = std::abs(H.xz - 8) < 1e-9 && std::abs(H.yz + 12) < 1e-9;
    EXPECT_EQ(found, colour) << "shift " << H.xz << ", " << H.yz << " at level " << level;
    // The found offset is the shift itself, in level-0 pixels.
    if (colour) {
      EXPECT_TRUE(offset.x == 8 && offset.y == -12) << offset.x << ", " << offset.y;
    }
  }
}

// A region the optimiser cannot match (a colour region of a kind without a colour model) makes the whole optimisation
// fail, with the driver's record on top, instead of answering success with the region merely marked.
TEST(TevraColourMatch, AFailedOptimisationReachesTheCallerAsAFailure) {
  const Texture texture;
  const Colours mixed = [&](double x, double y, double(&rgb)[3]) {
    rgb[0] = texture.at(x, y), rgb[1] = texture.at(0.8 * y + 17, 0.9 * x + 5), rgb[2] = 255 - texture.at(y + 3, x);
  };
  const Image from = RenderColour(mixed, kyr_mat33_ident_s());
  const Image to = RenderColour(mixed, {1, 0, -2, 0, 1, 1, 0, 0, 1});
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  ImageTrackRegion* region = nullptr;
  ImageTrack* track = BoxTracker(from, to, Searching(HOMOG_MOTION_TRANS_ROT_SCALE, 8), 0, callbacks, region);
  ASSERT_NE(region, nullptr);
  {
    KyrTraceCapture trace;
    EXPECT_FALSE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    EXPECT_EQ(trace.last().func, "bTrackOptimise");
    EXPECT_EQ(trace.last_code(), KYR_ERR_FAILED);
    EXPECT_EQ(trace.last().file, "halden/track/image_track");
  }
  // The whole trace, newest record first. The observations are built by one job of the worker pool, whose failure
  // the wait reports afresh; the build step, the level and the level loop each add their record on the way out.
  ImageTrackRegion* again = nullptr;
  ImageTrack* traced = BoxTracker(from, to, Searching(HOMOG_MOTION_TRANS_ROT_SCALE, 8), 0, callbacks, again);
  ASSERT_NE(again, nullptr);
  const TraceOn on;
  EXPECT_FALSE(bTrackRegionOptimise(traced, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  vTrackFree(traced);
  std::vector<std::string> names;
  for (int n = 1; n <= kyr_err_get_error_count(); ++n) {
    const char* name = nullptr;
    kyr_err_get_error(n, &name, nullptr, nullptr, nullptr, nullptr, nullptr);
    names.push_back(name ? name : "");
  }
  const std::vector<std::string> expected{"bTrackOptimise", "bTrackHomogOptimise", "bMatchImages",
                                          "bSumoBuildPixelObservations",
                                          "Kyr_Bool gbThreadedWorkerPoolWaitUntilCompleted(ThreadedWorkerHandle)"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(iTrackRegionStatus(region), TRACK_REGION_FAILED);
  vTrackFree(track);
}

std::atomic<int> hostCorrelations{0};
std::atomic<double> hostThreshold{0};

Kyr_Image* HostCorrelation(const HaldenCallbackStruct* callbacks, const Kyr_Image* templ, const Kyr_Image* templMask,
                           const Kyr_Image* search, const Kyr_Image* searchMask, Kyr_Image* result, double threshold,
                           double weight, ProgressCounter* progress) {
  ++hostCorrelations;
  hostThreshold = threshold;
  return pgiTrackImageCorrelate2D_q(callbacks, templ, templMask, search, searchMask, result, threshold, weight,
                                    progress);
}

Kyr_Image* FailingCorrelation(const HaldenCallbackStruct*, const Kyr_Image*, const Kyr_Image*, const Kyr_Image*,
                              const Kyr_Image*, Kyr_Image*, double, double, ProgressCounter*) {
  ++hostCorrelations;
  return nullptr;
}

// The region search correlates through the host's correlation when it brings one, with the region's gradient
// threshold: once for a search without rotation and scale steps, finding the plane moved by (8, -12); a correlation
// that fails fails the tracking.
TEST(TevraColourMatch, TheRegionSearchCorrelatesThroughTheHostsCorrelation) {
  const Texture texture;
  const Colours plane = [&](double x, double y, double(&rgb)[3]) { rgb[0] = rgb[1] = rgb[2] = texture.at(x, y); };
  const Image from = RenderColour(plane, kyr_mat33_ident_s());
  const Image to = RenderColour(plane, {1, 0, -8, 0, 1, 12, 0, 0, 1});
  for (bool failing : {false, true}) {
    HaldenCallbackStruct callbacks = HaldenCallbacks(2);
    callbacks.correlateTemplate = failing ? FailingCorrelation : HostCorrelation;
    hostCorrelations = 0;
    ImageTrackRegion* region = nullptr;
    TrackRegionParams params = Searching(HOMOG_MOTION_TRANSLATION, 16);
    params.gradientThreshold = 2;
    ImageTrack* track = BoxTracker(from, to, params, 1, callbacks, region);
    ASSERT_NE(region, nullptr);
    KyrTraceCapture trace;
    EXPECT_EQ(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor) != 0,
              !failing);
    EXPECT_EQ(hostCorrelations.load(), 1);
    if (failing) {
      EXPECT_EQ(trace.last().func, "bTrackOptimise");
      EXPECT_EQ(iTrackRegionStatus(region), TRACK_REGION_FAILED);
    } else {
      EXPECT_EQ(hostThreshold.load(), 2);  // the region's gradient threshold, in grey levels
      ASSERT_EQ(iTrackRegionStatus(region), TRACK_REGION_OK);
      Kyr_Matrix33 H;
      vTrackRegionGetHomography(region, &H);
      EXPECT_NEAR(H.xz, 8, 0.05);
      EXPECT_NEAR(H.yz, -12, 0.05);
    }
    vTrackFree(track);
  }
}

}  // namespace
