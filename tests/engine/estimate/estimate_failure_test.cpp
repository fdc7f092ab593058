// What the seeds say when the tracks can't support a solution, and that nothing they leave is NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/grow.h"
#include "support/scene/synthetic_model.h"

namespace {

using FovMode = CrankLens::FovMode;

// Takes away the solved state but leaves the camera poses, tracker positions and observations as
// they are. The tests call it after Observe, so the tracks still come from the known geometry
// while the estimator sees no valid frame, no valid lens frame and no solved tracker.
void Unsolve(CrankObject& object) {
  for (int f = 0; f < object.nframe; ++f) {
    object.SetValid(f, false);
    object.lens->lensValid[f] = 0;
  }
  // The flags above are written directly, so their count has to be reset with them.
  object.lens->lensValidCount = 0;
  object.lens->focal = 1;
  for (const auto& tracker : object.trackers) tracker->solved = false;
}

bool EverythingFinite(const CrankModel& model) {
  for (const auto& object : model.obj) {
    if (!std::isfinite(object->lens->focal)) return false;
    for (int f = 0; f < object->nframe; ++f) {
      if (!IsFinite(object->pos[f]) || !IsFinite(object->rot[f][0]) || !IsFinite(object->rot[f][2])) return false;
      if (!std::isfinite(object->lens->focalAt[f])) return false;
    }
    for (const auto& tracker : object->trackers) {
      // The position of an unsolved tracker is not looked at; only those marked solved must be
      // finite.
      if (tracker->solved && !IsFinite(tracker->pos)) return false;
    }
  }
  return true;
}

// One refusal: `tripod` picks the estimator that is called, `vr360` also takes the weight from
// every observation, and `message` is text the log must contain.
struct Case {
  const char* name;
  int trackers;
  bool tripod, vr360;
  const char* message;
};

class SeedRefusal : public testing::TestWithParam<Case> {};

TEST_P(SeedRefusal, SaysWhyAndSeedsNothing) {
  const Case& c = GetParam();
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(12);
  camera.lens->fovMode = FovMode::Fixed;
  camera.lens->vr360 = c.vr360;
  s.AddTrackers(camera, c.trackers);
  if (c.vr360) {
    for (const auto& tracker : camera.trackers) {
      // With zero weights the 20 trackers exist but have no usable data, which sets this case
      // apart from having no trackers at all.
      for (auto& o : tracker->obs) o.weight = 0;
    }
  }
  s.Observe();
  Unsolve(camera);
  const EstimateSettings settings;
  EXPECT_FALSE(c.tripod ? EstimateTripod(s.model, 0, settings) : AutoEstimate(s.model, 0, settings));
  EXPECT_TRUE(s.Logged(c.message)) << s.log;
  // Unsolve left no valid frames, so a count above zero would mean that a refused seed had still
  // marked one.
  EXPECT_EQ(camera.camValidCount, 0);
  EXPECT_EQ(camera.lens->lensValidCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Estimate, SeedRefusal,
    testing::Values(Case{"NoTrackers", 0, false, false,
                         "Object0: No trackers, please fix or set its solving mode to Disabled"},
                    Case{"TooFewTrackers", 5, false, false, "Object0: Can't locate satisfactory initial frames"},
                    Case{"TripodWithoutTrackers", 0, true, false, "Object0: No trackers, please fix"},
                    Case{"TooFewForATripod", 3, true, false, "Object0: Can't locate satisfactory starting frames"},
                    Case{"SphereWithoutData", 20, true, true, "Object0: No valid trackers? Can't solve."}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Estimate, ConstraintsGetTheirAdvice) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(12);
  // Four trackers are fewer than the five already refused above, so the estimate fails and the
  // advice for constrained solves is logged.
  s.AddTrackers(camera, 4);
  s.Observe();
  Unsolve(camera);
  s.model.options.constrain = true;
  EXPECT_FALSE(AutoEstimate(s.model, 0, {}));
  EXPECT_TRUE(s.Logged("Object0: Probably your constraints can not be satisfied")) << s.log;
  EXPECT_TRUE(s.Logged("Object0: solve, turn Constraints on, and refine.")) << s.log;
}

// A search stopped by the user still seeds the object and its lens, says so, and leaves the solve to stop.
TEST(Estimate, AStoppedSearchStillSeeds) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(12);
  camera.lens->fovMode = FovMode::Fixed;
  s.AddTrackers(camera, 30);
  s.Observe();
  Unsolve(camera);
  // The stop is requested before the estimate starts, so the search never runs without it.
  s.model.stop->store(CrankModel::kStopRequested);
  EXPECT_TRUE(AutoEstimate(s.model, 0, {}));
  EXPECT_TRUE(s.Logged("Object0: Aborted estimation")) << s.log;
  EXPECT_FALSE(s.Logged("Completed point estimation")) << s.log;
  // Only one of the 12 frames is seeded.
  EXPECT_EQ(camera.camValidCount, 1);
  EXPECT_EQ(camera.lens->lensValidCount, 1);
  EXPECT_TRUE(std::ranges::any_of(camera.trackers, [](const auto& t) { return t->solved; }));
  EXPECT_TRUE(EverythingFinite(s.model)) << s.log;
}

// Tracks that are not numbers, or a camera that only turns, end in a finite model.
TEST(Estimate, BadTracksLeaveNothingThatIsNotANumber) {
  for (const bool noParallax : {false, true}) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(16);
    camera.lens->fovMode = FovMode::Fixed;
    if (noParallax) {
      // With one position for all frames, the rays to a tracker coincide and give no depth. It is
      // set before Observe so that the tracks are made from it.
      for (int f = 0; f < camera.nframe; ++f) camera.pos[f] = {0, -20, 2};
    }
    s.AddTrackers(camera, 30);
    s.Observe();
    if (!noParallax) {
      // Ten trackers are not numbers anywhere, and one more on a single frame only.
      for (int i = 0; i < 10; ++i) {
        // Written after Observe, so that the bad values replace finished observations.
        for (auto& o : camera.trackers[i]->obs) o.x = std::numeric_limits<float>::quiet_NaN();
      }
      camera.trackers[10]->obs[7].y = std::numeric_limits<float>::quiet_NaN();
    }
    Unsolve(camera);
    const EstimateSettings settings;
    // Without parallax the seed may succeed or be refused; either way the model must end finite,
    // so the result is not asserted.
    if (AutoEstimate(s.model, 0, settings)) GrowSolution(s.model, settings);
    EXPECT_TRUE(EverythingFinite(s.model)) << s.log;
    EXPECT_FALSE(s.Logged("nan")) << s.log;
    if (!noParallax) {
      // Trackers 11 to 29 are untouched, and these 19 must be enough to solve all 16 frames.
      EXPECT_EQ(camera.camValidCount, camera.nframe) << s.log;
      // Fifteen of its 16 observations are good, so the single bad one must not cost the tracker
      // its place.
      EXPECT_TRUE(camera.trackers[10]->solved);
    }
  }
}

}  // namespace
