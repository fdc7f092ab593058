// From tracks alone to a solution: the seeds, then the growth, against scenes whose truth is known.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/euler.h"
#include "engine/bundle/adjuster.h"
#include "engine/bundle/lens_partials.h"
#include "engine/bundle/stereo.h"
#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/grow.h"
#include "support/scene/synthetic_model.h"

namespace {

using FovMode = CrankLens::FovMode;

struct Truth {
  std::vector<Matrix3> rot;
  std::vector<Vector> pos;
  double focal;
};

Truth Remember(const CrankObject& camera) { return {camera.rot, camera.pos, camera.lens->focal}; }

// Leaves only the tracks: no solved frame, tracker or lens value.
void Forget(CrankObject& object) {
  CrankLens& lens = *object.lens;
  for (int f = 0; f < object.nframe; ++f) {
    object.SetValid(f, false);
    object.rot[f] = Matrix3::Identity();
    object.pos[f] = {};
    lens.lensValid[f] = 0;
    lens.focalAt[f] = 1;
  }
  lens.lensValidCount = 0;
  object.gauge = {};
  if (lens.fovMode != FovMode::Known) lens.focal = 1;
  for (const auto& tracker : object.trackers) {
    tracker->solved = false;
    tracker->pos = {};
  }
}

// Positions relative to frame 0's camera, in its axes and in units of the whole path; rotations relative to it.
struct Relative {
  std::vector<Vector> path;
  std::vector<Matrix3> turns;
};

Relative RelativeTo(const std::vector<Matrix3>& rot, const std::vector<Vector>& pos) {
  Relative r;
  const size_t last = pos.size() - 1;
  const double length = Length(rot[0] * (pos[last] - pos[0]));
  for (size_t f = 0; f < pos.size(); ++f) {
    r.path.push_back(rot[0] * (pos[f] - pos[0]) / length);
    r.turns.push_back(rot[f] * rot[0].Transposed());
  }
  return r;
}

// A fresh seed sits at the origin of a Z-up world, looking along +Y: its rows are the camera's axes in the world.
void ExpectSeedLooksAlongY(const CrankObject& camera) {
  const Matrix3 lookingAlongY{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
  int seeds = 0;
  for (int f = 0; f < camera.nframe; ++f) {
    if (!camera.ValidAt(f)) continue;
    ++seeds;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(camera.rot[f][i][j], lookingAlongY[i][j], 1e-12) << i << j;
    }
    EXPECT_LT(Length(camera.pos[f]), 1e-12);
  }
  EXPECT_EQ(seeds, 1);
}

double PixelsRms(CrankModel& model) { return ComputeSolveError(model, false) * SyntheticModel::kWidth / 2; }

// Its log marks where the solver asked for its lines to be shown at once.
class WatchedModel : public SyntheticModel {
 public:
  void FlushLog() override { log.append("(shown)\n"); }
};

// Two eyes whose right trackers are linked to the left ones, each pair seen throughout.
void MakeStereoPair(SyntheticModel& s, CrankObject& left, CrankObject& right, int trackers) {
  s.AddTrackers(left, trackers);
  s.AddTrackers(right, trackers);
  Transform offset;
  offset.t = {1, 0, 0};
  for (int f = 0; f < left.nframe; ++f) right.SetPose(f, left.GetPose(f) * offset);
  left.stereo = CrankObject::Eye::Left;
  right.stereo = CrankObject::Eye::Right;
  left.partner = right.object;
  right.partner = left.object;
  for (CrankObject* eye : {&left, &right}) {
    eye->mode = CrankObject::Mode::Stereo;
    eye->lens->fovMode = FovMode::Fixed;
  }
  for (int i = 0; i < trackers; ++i) {
    right.trackers[i]->pos = left.trackers[i]->pos;
    right.trackers[i]->linkTracker = left.trackers[i].get();
    right.trackers[i]->linkObject = left.object;
    right.trackers[i]->axisLock = CrankTracker::kAllAxes;
    left.trackers[i]->linkedBy = 1;
  }
}

struct Scene {
  const char* name;
  int frames, trackers;
  double noise;  ///< pixels
  bool forward, flat, zoom = false;
};

class SeedAndGrow : public testing::TestWithParam<Scene> {};

TEST_P(SeedAndGrow, RecoversTheSceneFromTracksAlone) {
  const Scene& scene = GetParam();
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(scene.frames);
  camera.lens->fovMode = FovMode::Fixed;
  if (scene.forward) {
    // Pushing in toward the points, with a slight drift.
    for (int f = 0; f < scene.frames; ++f) {
      const double t = f / (scene.frames - 1.0);
      camera.pos[f] = {0.3 * t, -26 + 10 * t, 1 + 0.2 * t};
      camera.SetAngles(f, {0.05 * t, 0.04 * t, 0.02 * t});
    }
  }
  if (scene.zoom) {
    camera.lens->fovMode = FovMode::Zoom;
    for (int f = 0; f < scene.frames; ++f) camera.lens->focalAt[f] = 1 + 0.02 * f;
  }
  s.AddTrackers(camera, scene.trackers);
  if (scene.flat) {
    for (const auto& tracker : camera.trackers) tracker->pos.z *= 0.05;
  }
  s.Observe(scene.noise);
  // The noise floor: the optimum that the adjuster reaches from the truth.
  ASSERT_TRUE(RunBundleAdjustment(s.model));
  const double floor = PixelsRms(s.model);
  const Truth truth = Remember(camera);
  const std::vector<double> zooms = camera.lens->focalAt;
  Forget(camera);

  EstimateSettings settings;
  ASSERT_TRUE(AutoEstimate(s.model, 0, settings)) << s.log;
  ExpectSeedLooksAlongY(camera);
  ASSERT_TRUE(GrowSolution(s.model, settings)) << s.log;
  EXPECT_EQ(camera.camValidCount, scene.frames);
  int solved = 0;
  for (const auto& tracker : camera.trackers) solved += tracker->solved;
  EXPECT_EQ(solved, scene.trackers);

  const double rms = PixelsRms(s.model);
  const double tolerance = scene.noise == 0 ? 1e-5 : 1e-3;
  EXPECT_LT(rms, scene.noise == 0 ? 1e-4 : floor * 1.001) << s.log;
  // Forward motion leaves a long, shallow valley along the focal value: the error meets the floor before it does.
  const double focalTolerance = (scene.noise == 0 ? 1e-5 : 0.02) * truth.focal;
  const Relative expected = RelativeTo(truth.rot, truth.pos), found = RelativeTo(camera.rot, camera.pos);
  for (int f = 0; f < scene.frames; ++f) {
    EXPECT_NEAR(camera.lens->FocalAt(f), truth.focal * zooms[f], focalTolerance) << "frame " << f;
    EXPECT_LT(Distance(found.path[f], expected.path[f]), tolerance) << "frame " << f;
    for (int k = 0; k < 3; ++k) EXPECT_LT(Distance(found.turns[f][k], expected.turns[f][k]), tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Estimate, SeedAndGrow,
    testing::Values(Scene{"Dolly", 20, 30, 0, false, false}, Scene{"DollyWithNoise", 20, 30, 0.3, false, false},
                    Scene{"Forward", 20, 30, 0, true, false}, Scene{"ForwardWithNoise", 20, 30, 0.3, true, false},
                    Scene{"NearlyFlat", 20, 30, 0, false, true}, Scene{"NearlyFlatWithNoise", 20, 30, 0.3, false, true},
                    Scene{"Zoom", 20, 30, 0, false, false, true}),
    [](const testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// A distortion value that an earlier solve left, and that this solve is to calculate, plays no part in the seed: the
// two views are undistorted without it. One that is not to be calculated is the lens's own and does.
TEST(Estimate, TheSeedSetsAsideTheDistortionThatIsToBeCalculated) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(8);
  CrankLens& lens = *camera.lens;
  lens.fovMode = FovMode::Fixed;
  s.AddTrackers(camera, 20);
  s.Observe();
  // What the search found: its best figure of merit and focal value. (The seed camera is then refined among the new
  // points with the lens as it stands.)
  const auto seed = [&](double leftOver, bool calculated) {
    Forget(camera);
    lens.classic.quadratic = leftOver;
    lens.calculate[kClassicQuadratic] = calculated;
    s.log.clear();
    EXPECT_TRUE(AutoEstimate(s.model, 0, {})) << s.log;
    const size_t fom = s.log.find("best fom");
    return std::pair{lens.focal, s.log.substr(fom, s.log.find('\n', fom) - fom)};
  };
  const auto truth = seed(0, false);
  EXPECT_EQ(seed(-0.1, true), truth);
  EXPECT_NE(seed(-0.1, false), truth);
}

// A tripod camera of fixed lens that pans, tilts and rolls, with 30 trackers.
CrankObject& AddPanningCamera(SyntheticModel& s) {
  CrankObject& camera = s.AddCamera(24);
  camera.lens->fovMode = FovMode::Fixed;
  camera.mode = CrankObject::Mode::Tripod;
  camera.tripod = true;
  for (int f = 0; f < camera.nframe; ++f) {
    const double t = f / (camera.nframe - 1.0) - 0.5;
    camera.pos[f] = {0, -20, 2};
    camera.SetAngles(f, {-0.1 + 0.05 * t, 0.6 * t, 0.1 * t});
  }
  s.AddTrackers(camera, 30);
  return camera;
}

// A panning camera that never moves: directions, turns and the field of view, with and without noise.
TEST(Estimate, TripodSeedRecoversThePan) {
  for (const double noise : {0.0, 0.3}) {
    SyntheticModel s;
    CrankObject& camera = AddPanningCamera(s);
    s.Observe(noise);
    ASSERT_TRUE(RunBundleAdjustment(s.model));
    const double floor = PixelsRms(s.model);
    const Truth truth = Remember(camera);
    Forget(camera);
    EstimateSettings settings;
    ASSERT_TRUE(EstimateTripod(s.model, 0, settings)) << s.log;
    ExpectSeedLooksAlongY(camera);
    ASSERT_TRUE(GrowSolution(s.model, settings)) << s.log;
    EXPECT_EQ(camera.camValidCount, camera.nframe);
    EXPECT_LT(PixelsRms(s.model), noise == 0 ? 1e-4 : floor * 1.001) << s.log;
    EXPECT_NEAR(camera.lens->focal, truth.focal, (noise == 0 ? 1e-5 : 0.01) * truth.focal);
    for (int f = 0; f < camera.nframe; ++f) {
      EXPECT_EQ(camera.pos[f], camera.pos[0]);
      const Matrix3 found = camera.rot[f] * camera.rot[0].Transposed();
      const Matrix3 expected = truth.rot[f] * truth.rot[0].Transposed();
      for (int k = 0; k < 3; ++k) EXPECT_LT(Distance(found[k], expected[k]), noise == 0 ? 1e-5 : 1e-3);
    }
  }
}

// A 360 camera on a tripod is seeded in the same Z-up world, and grows from there.
TEST(Estimate, SphericalTripodSeedSitsInAZUpWorld) {
  SyntheticModel s;
  CrankObject& camera = AddPanningCamera(s);
  camera.lens->vr360 = true;
  s.Observe(0);
  ASSERT_TRUE(RunBundleAdjustment(s.model));
  Forget(camera);
  EstimateSettings settings;
  ASSERT_TRUE(EstimateTripod(s.model, 0, settings)) << s.log;
  ExpectSeedLooksAlongY(camera);
  ASSERT_TRUE(GrowSolution(s.model, settings)) << s.log;
  EXPECT_EQ(camera.camValidCount, camera.nframe);
  EXPECT_LT(ComputeSolveError(s.model, false), 1e-6) << s.log;
}

// The tripod seed undistorts without the coefficients that the solve is to calculate, whatever the lens still holds
// for them from before, but with those that it keeps.
TEST(Estimate, TripodSeedLeavesOutTheDistortionBeingCalculated) {
  const auto seed = [](double quadratic, bool calculated) {
    SyntheticModel s;
    CrankObject& camera = AddPanningCamera(s);
    s.Observe();
    Forget(camera);
    ClassicValue(camera.lens->classic, kClassicQuadratic) = quadratic;
    camera.lens->calculate[kClassicQuadratic] = calculated;
    EstimateSettings settings;
    EXPECT_TRUE(EstimateTripod(s.model, 0, settings)) << s.log;
    std::vector<Vector> points;
    for (const auto& tracker : camera.trackers) points.push_back(tracker->pos);
    return points;
  };
  const std::vector<Vector> plain = seed(0, false);
  EXPECT_EQ(seed(0.2, true), plain);
  EXPECT_NE(seed(0.2, false), plain);
}

// A moving object seen by a solved camera is seeded and grown in the camera's view.
TEST(Estimate, MovingObjectIsSeededFromItsOwnTrackers) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(16);
  s.AddTrackers(camera, 20);
  CrankObject& mover = s.AddMover(camera);
  s.AddTrackers(mover, 24);
  for (const auto& t : mover.trackers) t->pos = t->pos * 0.2;
  s.Observe();
  for (int f = 0; f < mover.nframe; ++f) mover.SetValid(f, false);
  for (const auto& t : mover.trackers) t->solved = false;
  EstimateSettings settings;
  ASSERT_TRUE(AutoEstimate(s.model, 1, settings)) << s.log;
  ASSERT_TRUE(GrowSolution(s.model, settings)) << s.log;
  EXPECT_EQ(mover.camValidCount, mover.nframe);
  EXPECT_LT(PixelsRms(s.model), 1e-3) << s.log;
}

// The frames a seed starts from are shown at once: the search after them says nothing until it ends.
TEST(Estimate, TheStartingFramesAreShownBeforeTheSearch) {
  WatchedModel one;
  CrankObject& camera = one.AddCamera(12);
  one.AddTrackers(camera, 30);
  one.Observe();
  Forget(camera);
  ASSERT_TRUE(AutoEstimate(one.model, 0, {})) << one.log;
  EXPECT_TRUE(one.Logged("for starters\n(shown)\n")) << one.log;

  WatchedModel two;
  CrankObject& left = two.AddCamera(12);
  CrankObject& right = two.AddCamera(12);
  MakeStereoPair(two, left, right, 30);
  two.Observe();
  Forget(left);
  Forget(right);
  ASSERT_TRUE(StereoEstimate(two.model, 0, {})) << two.log;
  EXPECT_TRUE(two.Logged("for starters\n(shown)\n")) << two.log;
}

// Both seed frames automatic: the frame where most pairs are seen, links from either eye counted.
TEST(Estimate, TheStereoStartFrameCountsTheLinksOfBothEyes) {
  SyntheticModel s;
  CrankObject& left = s.AddCamera(12);
  CrankObject& right = s.AddCamera(12);
  MakeStereoPair(s, left, right, 30);
  // One more pair, linked only from the left eye and seen at frames 5 and 6: the right eye's scan misses it.
  CrankTracker &extraLeft = left.AddTracker(), &extraRight = right.AddTracker();
  extraLeft.pos = extraRight.pos = {1, 2, 0.5};
  extraLeft.linkTracker = &extraRight;
  extraLeft.linkObject = right.object;
  extraRight.linkedBy = 1;
  for (CrankTracker* t : {&extraLeft, &extraRight}) {
    t->obs[5].weight = t->obs[6].weight = 1;
    t->CountObservations();
  }
  s.Observe();
  Forget(left);
  Forget(right);
  ASSERT_FALSE(left.lens->rig.RightIsDominant());  // the pairs come from the right eye's links
  EstimateSettings settings;
  int stored = -1;
  settings.storeSeedFrames = [&](int, int start, int end) { stored = start == end ? start : -2; };
  ASSERT_TRUE(StereoEstimate(s.model, 0, settings)) << s.log;
  EXPECT_EQ(stored, left.lens->frames[5]);
}

// A 360 camera sees directions: the seed and the growth work on the sphere.
TEST(Estimate, SphericalSeedRecoversThePath) {
  for (const double noise : {0.0, 0.3}) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(16);
    camera.lens->vr360 = true;
    s.AddTrackers(camera, 40);
    s.Observe(noise);
    ASSERT_TRUE(RunBundleAdjustment(s.model));
    const double floor = ComputeSolveError(s.model, false);
    const Truth truth = Remember(camera);
    Forget(camera);
    EstimateSettings settings;
    ASSERT_TRUE(AutoEstimate(s.model, 0, settings)) << s.log;
    ExpectSeedLooksAlongY(camera);
    ASSERT_TRUE(GrowSolution(s.model, settings)) << s.log;
    EXPECT_EQ(camera.camValidCount, camera.nframe);
    EXPECT_LT(ComputeSolveError(s.model, false), noise == 0 ? 1e-6 : floor * 1.001) << s.log;
    const Relative expected = RelativeTo(truth.rot, truth.pos), found = RelativeTo(camera.rot, camera.pos);
    for (int f = 0; f < camera.nframe; ++f) {
      EXPECT_LT(Distance(found.path[f], expected.path[f]), noise == 0 ? 1e-4 : 1e-2) << f;
    }
  }
}

// Two eyes at one frame: the rig, the shared points and then both paths.
TEST(Estimate, StereoSeedRecoversTheRig) {
  for (const double noise : {0.0, 0.3}) {
    constexpr int kFrames = 12, kTrackers = 30;
    SyntheticModel s;
    CrankObject& left = s.AddCamera(kFrames);
    CrankObject& right = s.AddCamera(kFrames);
    s.AddTrackers(left, kTrackers);
    s.AddTrackers(right, kTrackers);
    Transform offset = AnglesToTransformXYZ({0.02, 0.05, -0.03});
    offset.t = {1, 0.1, -0.2};
    for (int f = 0; f < kFrames; ++f) right.SetPose(f, left.GetPose(f) * offset);
    left.stereo = CrankObject::Eye::Left;
    right.stereo = CrankObject::Eye::Right;
    left.partner = right.object;
    right.partner = left.object;
    for (CrankObject* eye : {&left, &right}) {
      eye->mode = CrankObject::Mode::Stereo;
      eye->lens->fovMode = FovMode::Fixed;
    }
    left.lens->rig.identiWeight = 1;
    for (int i = 0; i < kTrackers; ++i) {
      right.trackers[i]->pos = left.trackers[i]->pos;
      right.trackers[i]->linkTracker = left.trackers[i].get();
      right.trackers[i]->linkObject = left.object;
      right.trackers[i]->axisLock = CrankTracker::kAllAxes;
      left.trackers[i]->linkedBy = 1;
    }
    s.Observe(noise);
    ASSERT_TRUE(RunBundleAdjustment(s.model));
    const double floor = PixelsRms(s.model);
    const StereoRig::Values truth = CalcSolverStereoValues(left, right, 0);
    const double focal = left.lens->focal;
    Forget(left);
    Forget(right);

    EstimateSettings settings;
    ASSERT_TRUE(StereoEstimate(s.model, 0, settings)) << s.log;
    // The reference eye is the one at the origin.
    int seed = 0;
    while (seed < kFrames && !left.ValidAt(seed)) ++seed;
    ASSERT_LT(seed, kFrames);
    ExpectSeedLooksAlongY(Length(left.pos[seed]) < Length(right.pos[seed]) ? left : right);
    ASSERT_TRUE(GrowSolution(s.model, settings)) << s.log;
    EXPECT_EQ(left.camValidCount, kFrames);
    EXPECT_EQ(right.camValidCount, kFrames);
    EXPECT_LT(PixelsRms(s.model), noise == 0 ? 1e-4 : floor * 1.001) << s.log;
    EXPECT_NEAR(left.lens->focal, focal, noise == 0 ? 1e-5 : 0.02 * focal);
    const StereoRig::Values found = CalcSolverStereoValues(left, right, 0);
    for (int axis = StereoRig::kDirection; axis < StereoRig::kAxes; ++axis) {
      EXPECT_NEAR(found[axis], truth[axis], noise == 0 ? 1e-5 : 1e-2);
    }
  }
}

// A stereo search stopped by the user still seeds both eyes and their lenses at the start frame.
TEST(Estimate, AStoppedStereoSearchStillSeeds) {
  constexpr int kFrames = 12, kTrackers = 30;
  SyntheticModel s;
  CrankObject& left = s.AddCamera(kFrames);
  CrankObject& right = s.AddCamera(kFrames);
  MakeStereoPair(s, left, right, kTrackers);
  s.Observe();
  Forget(left);
  Forget(right);
  s.model.stop->store(CrankModel::kStopRequested);
  EXPECT_TRUE(StereoEstimate(s.model, 0, {})) << s.log;
  EXPECT_TRUE(s.Logged("Aborted estimation")) << s.log;
  for (const CrankObject* eye : {&left, &right}) {
    EXPECT_EQ(eye->camValidCount, 1) << s.log;
    EXPECT_EQ(eye->lens->lensValidCount, 1);
    EXPECT_TRUE(std::isfinite(eye->lens->focal));
  }
}

// A moving object seen by both eyes takes the rig of the solved cameras.
TEST(Estimate, StereoMovingObjectFollowsTheCameras) {
  constexpr int kFrames = 10, kTrackers = 24;
  SyntheticModel s;
  CrankObject& left = s.AddCamera(kFrames);
  CrankObject& right = s.AddCamera(kFrames);
  Transform offset = AnglesToTransformXYZ({0.02, 0.05, -0.03});
  offset.t = {1, 0.1, -0.2};
  for (int f = 0; f < kFrames; ++f) right.SetPose(f, left.GetPose(f) * offset);
  CrankObject& leftMover = s.AddMover(left);
  CrankObject& rightMover = s.AddMover(right);
  for (int f = 0; f < kFrames; ++f) rightMover.SetPose(f, leftMover.GetPose(f));
  const auto pair = [](CrankObject& a, CrankObject& b) {
    a.stereo = CrankObject::Eye::Left;
    b.stereo = CrankObject::Eye::Right;
    a.partner = b.object;
    b.partner = a.object;
  };
  pair(left, right);
  pair(leftMover, rightMover);
  s.AddTrackers(leftMover, kTrackers);
  s.AddTrackers(rightMover, kTrackers);
  for (int i = 0; i < kTrackers; ++i) {
    CrankTracker& t = *rightMover.trackers[i];
    t.pos = leftMover.trackers[i]->pos = leftMover.trackers[i]->pos * 0.3;
    t.linkTracker = leftMover.trackers[i].get();
    t.linkObject = leftMover.object;
    leftMover.trackers[i]->linkedBy = 1;
  }
  for (CrankObject* mover : {&leftMover, &rightMover}) mover->mode = CrankObject::Mode::Stereo;
  s.Observe();
  for (CrankObject* mover : {&leftMover, &rightMover}) {
    for (int f = 0; f < kFrames; ++f) mover->SetValid(f, false);
    for (const auto& t : mover->trackers) t->solved = false;
  }
  EstimateSettings settings;
  ASSERT_TRUE(StereoEstimate(s.model, leftMover.object, settings)) << s.log;
  ASSERT_TRUE(GrowSolution(s.model, settings)) << s.log;
  EXPECT_EQ(leftMover.camValidCount, kFrames);
  EXPECT_EQ(rightMover.camValidCount, kFrames);
  EXPECT_LT(PixelsRms(s.model), 1e-3) << s.log;
}

}  // namespace
