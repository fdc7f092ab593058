// Observations are stored in single precision, which sets how exactly a frame can be recovered.
// Placing one frame among solved trackers with no starting pose, and moving a fresh solution into other axes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/parallel.h"
#include "engine/bundle/sphere.h"
#include "engine/estimate/estimate_support.h"
#include "engine/estimate/frame_estimate.h"
#include "engine/estimate/resection.h"
#include "engine/estimate/tracker_estimate.h"
#include "support/scene/synthetic_model.h"

namespace {

using FovMode = CrankLens::FovMode;
constexpr int kFrames = 8, kFrame = 5;

struct Case {
  const char* name;
  bool tripod, vr360, flat, zoom;
};

class FirstPose : public testing::TestWithParam<Case> {};

TEST_P(FirstPose, FindsTheFrameFromItsTrackersAlone) {
  const Case& c = GetParam();
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  CrankLens& lens = *camera.lens;
  lens.vr360 = c.vr360;
  camera.tripod = c.tripod;
  if (c.zoom) {
    lens.fovMode = FovMode::Zoom;
    for (int f = 0; f < kFrames; ++f) lens.focalAt[f] = 1 + 0.05 * f;
  }
  s.AddTrackers(camera, 20);
  for (const auto& tracker : camera.trackers) {
    if (c.flat) tracker->pos.z = 0;
    if (c.tripod) {
      tracker->far = true;
      tracker->pos = Normalized(tracker->pos - camera.pos[kFrame]) * camera.worldSize;
    }
  }
  if (c.tripod) {
    for (int f = 0; f < kFrames; ++f) camera.pos[f] = {};
  }
  s.Observe();
  const Matrix3 rot = camera.rot[kFrame];
  const Vector pos = camera.pos[kFrame];
  const double zoom = lens.focalAt[kFrame];
  camera.SetValid(kFrame, false);
  camera.rot[kFrame] = Matrix3::Identity();
  camera.pos[kFrame] = {12, 3, -4};
  if (c.zoom) lens.focalAt[kFrame] = 1;

  // The three-point search finds it by itself, without the linear fallback.
  if (!c.tripod && !c.vr360) {
    EXPECT_TRUE(ResectFrame(s.model, 0, kFrame, c.zoom));
  }
  ASSERT_TRUE(EstimateFrame(s.model, 0, kFrame, -1, true)) << c.name;
  EXPECT_TRUE(camera.camValid[kFrame]);
  EXPECT_LT(FrameImageError(s.model, 0, kFrame), 1e-7);
  for (int k = 0; k < 3; ++k) EXPECT_LT(Distance(camera.rot[kFrame][k], rot[k]), 1e-7);
  EXPECT_LT(Distance(camera.pos[kFrame], pos), 1e-6);
  EXPECT_NEAR(lens.focalAt[kFrame], zoom, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(
    Estimate, FirstPose,
    testing::Values(Case{"Resection", false, false, false, false}, Case{"FlatScene", false, false, true, false},
                    Case{"WithZoom", false, false, false, true}, Case{"Tripod", true, false, false, false},
                    Case{"TripodWithZoom", true, false, false, true}, Case{"Sphere", false, true, false, false},
                    Case{"SphericalTripod", true, true, false, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A rotation stretched along axes of its own (M = R S, S symmetric and positive) has R as its nearest rotation.
TEST(Estimate, TheNearestRotationOfAMapOrNone) {
  const Matrix3 turn = Matrix3::Rz(0.7) * Matrix3::Rx(-0.4) * Matrix3::Ry(1.1),
                axes = Matrix3::Ry(0.3) * Matrix3::Rz(0.2);
  const Matrix3 stretch = axes * Matrix3{{{2, 0, 0}, {0, 3, 0}, {0, 0, 5}}} * axes.Transposed();
  const std::optional<Matrix3> nearest = NearestRotation(turn * stretch);
  ASSERT_TRUE(nearest);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR((*nearest)[i][j], turn[i][j], 1e-12) << i << j;
  }
}

// With noisy observations many starting centres end at nearly the same pose; the one kept, and so the pose found to
// the last bit, must not depend on how many workers shared the centres or which took which.
TEST(Estimate, ResectionFindsTheSamePoseOnTheWorkers) {
  for (const double noise : {0.0, 0.5}) {
    for (const bool zoom : {false, true}) {
      std::vector<std::pair<Vector, double>> found;
      for (const int workers : {0, 4, 3, 4, 7}) {
        std::unique_ptr<ParallelServer> server = workers ? std::make_unique<ParallelServer>(workers) : nullptr;
        SyntheticModel s;
        CrankObject& camera = s.AddCamera(kFrames);
        s.AddTrackers(camera, 12);
        s.Observe(noise);
        const Vector pos = camera.pos[kFrame];
        camera.SetValid(kFrame, false);
        camera.pos[kFrame] = {12, 3, -4};
        ASSERT_TRUE(ResectFrame(s.model, 0, kFrame, zoom)) << workers;
        EXPECT_LT(Distance(camera.pos[kFrame], pos), noise > 0 ? 0.2 : 1e-6) << workers;
        found.emplace_back(camera.pos[kFrame], camera.lens->focalAt[kFrame]);
      }
      for (const auto& [pos, focal] : found) {
        EXPECT_EQ(pos.x, found[0].first.x) << noise << zoom;
        EXPECT_EQ(pos.y, found[0].first.y) << noise << zoom;
        EXPECT_EQ(pos.z, found[0].first.z) << noise << zoom;
        EXPECT_EQ(focal, found[0].second) << noise << zoom;
      }
    }
  }
}

// The starting centres lie on a spiral from the horizon up: each step climbs 15 / 24 degrees and turns 15 degrees, both
// divided by the cosine of the elevation it starts from, which gives 94 directions below the pole.
TEST(Estimate, ResectionStartsOnASpiralOverTheUpperHemisphere) {
  const std::vector<Vector> directions = ResectionStartDirections();
  ASSERT_EQ(directions.size(), 94u);
  constexpr double kDegree = 3.141592653589793 / 180;
  const auto at = [&](double elevation, double azimuth) {
    return Vector{std::cos(elevation * kDegree) * std::cos(azimuth * kDegree),
                  std::cos(elevation * kDegree) * std::sin(azimuth * kDegree), std::sin(elevation * kDegree)};
  };
  // By hand: 0.625 = 15 / 24 and 15 = 360 / 24 from the horizon; the next pair divided by cos 0.625 degrees.
  const double stretch = 1 / std::cos(0.625 * kDegree);
  const Vector expected[3] = {at(0, 0), at(0.625, 15), at(0.625 * (1 + stretch), 15 * (1 + stretch))};
  for (int i = 0; i < 3; ++i) EXPECT_LT(Distance(directions[i], expected[i]), 1e-12) << i;
  for (const Vector& d : directions) {
    EXPECT_NEAR(Length(d), 1, 1e-12);
    EXPECT_GE(d.z, 0);
  }
}

// Three far directions in one plane leave the turn about that plane's normal open: no rotation is found.
TEST(Estimate, SphericalTripodFrameNeedsDirectionsOutOfOnePlane) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  camera.lens->vr360 = true;
  camera.tripod = true;
  s.AddTrackers(camera, 3);
  const Vector directions[] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    camera.trackers[i]->far = true;
    camera.trackers[i]->pos = Normalized(directions[i]) * camera.worldSize;
  }
  s.Observe();
  const Matrix3 before = camera.rot[kFrame];
  EXPECT_FALSE(VRTripodFrame(s.model, 0, kFrame));
  EXPECT_EQ(camera.rot[kFrame], before);
  camera.trackers[2]->pos = Normalized(Vector{1, 1, 1}) * camera.worldSize;
  s.Observe();
  camera.SetRotation(kFrame, Matrix3::Identity());
  ASSERT_TRUE(VRTripodFrame(s.model, 0, kFrame));
  EXPECT_EQ(camera.pos[kFrame], Vector{});
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(camera.rot[kFrame][i][j], before[i][j], 1e-6);
  }
}

// Six trackers of a noise-free frame give its projection, and the projection gives back the pose and focal factor.
TEST(Estimate, LinearResectionRecoversTheFrame) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  s.AddTrackers(camera, 6);
  s.Observe();
  Matrix projection;
  ASSERT_TRUE(ResectFromTrackers(camera, kFrame, projection));
  Matrix3 rotation;
  Vector position;
  const double focal = DecomposeProjection(camera, kFrame, projection, rotation, position);
  EXPECT_NEAR(focal, camera.lens->FocalAt(kFrame), 1e-4);
  EXPECT_LT(Distance(position, camera.pos[kFrame]), 1e-3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rotation[i][j], camera.rot[kFrame][i][j], 1e-4);
  }
  camera.trackers[0]->obs[kFrame].weight = 0;
  EXPECT_FALSE(ResectFromTrackers(camera, kFrame, projection)) << "five trackers are too few";
}

// Resection is what finds the focal factor, so the frame's prior one must not move what it finds, even through a
// lens whose distortion scales with the focal factor: the observations are undistorted at a focal factor of 1.
TEST(Estimate, LinearResectionIgnoresTheFramesPriorFocalFactor) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  CrankLens& lens = *camera.lens;
  lens.classic.quadratic = -0.08;
  lens.classic.zoomingDistortion = true;
  s.AddTrackers(camera, 12);
  s.Observe();
  const auto resect = [&](double prior) {
    lens.focalAt[kFrame] = prior;
    Matrix projection;
    EXPECT_TRUE(ResectFromTrackers(camera, kFrame, projection));
    Matrix3 rotation;
    Vector position;
    const double focal = DecomposeProjection(camera, kFrame, projection, rotation, position);
    return std::pair{focal, position};
  };
  const auto [focal, position] = resect(1);
  for (const double prior : {0.6, 2.5}) {
    const auto [otherFocal, otherPosition] = resect(prior);
    EXPECT_EQ(otherFocal, focal) << prior;
    EXPECT_EQ(otherPosition, position) << prior;
  }
}

// The 360 position search shares its starts out among the workers, each with an optimiser of its own; the lowest fit
// wins however they were shared, and on the calling thread when there are no workers.
TEST(Estimate, TheSphericalPoseSearchFindsOneFrameOnAnyNumberOfWorkers) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  camera.lens->vr360 = true;
  s.AddTrackers(camera, 8);
  s.Observe();
  const Matrix3 rot = camera.rot[kFrame];
  const Vector pos = camera.pos[kFrame];
  const auto search = [&] {
    camera.SetRotation(kFrame, Matrix3::Identity());
    camera.pos[kFrame] = {};
    EXPECT_TRUE(EstimateVRFramePose(s.model, 0, kFrame));
    return std::pair{camera.rot[kFrame], camera.pos[kFrame]};
  };
  const auto alone = search();
  EXPECT_LT(Distance(alone.second, pos), 1e-6);
  for (int k = 0; k < 3; ++k) EXPECT_LT(Distance(alone.first[k], rot[k]), 1e-7);
  ParallelServer workers(4);
  const auto shared = search();
  EXPECT_EQ(shared.second, alone.second);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(shared.first[k], alone.first[k]);
}

TEST(Estimate, FrameEstimationFailsWithoutEnoughTrackers) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  s.AddTrackers(camera, 2);
  s.Observe();
  camera.SetValid(kFrame, false);
  EXPECT_FALSE(EstimateFrame(s.model, 0, kFrame, -1, true));
  EXPECT_FALSE(camera.camValid[kFrame]);
}

TEST(Estimate, TrackersAreTriangulatedFromTheSolvedFrames) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  s.AddTrackers(camera, 4);
  camera.trackers[1]->far = true;
  camera.trackers[1]->pos = Normalized(camera.trackers[1]->pos - camera.pos[0]) * camera.worldSize;
  camera.trackers[2]->axisLock = 2;
  s.Observe();
  std::vector<Vector> truth;
  for (const auto& tracker : camera.trackers) {
    truth.push_back(tracker->pos);
    tracker->solved = false;
    tracker->pos = {};
  }
  camera.trackers[2]->lockPos = truth[2];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(EstimateTracker(s.model, 0, i));
    EXPECT_LT(Distance(camera.trackers[i]->pos, truth[i]), 1e-6) << i;
  }
  // Seen from one frame only, a near tracker can't be placed.
  for (int f = 1; f < kFrames; ++f) camera.trackers[3]->obs[f].weight = 0;
  EXPECT_FALSE(EstimateTracker(s.model, 0, 3));
  EXPECT_FALSE(camera.trackers[3]->solved);
}

// Two cameras on lenses of their own see one point, each on part of the shot: the pair is placed from the rays of
// both, and the linked-to tracker's locks hold its axes.
TEST(Estimate, LinkedPairIsPlacedFromBothCameras) {
  SyntheticModel s;
  CrankObject& left = s.AddCamera(kFrames);
  CrankObject& right = s.AddCamera(kFrames);
  right.lens->focal = 1.2;
  for (int f = 0; f < kFrames; ++f) right.pos[f] = right.pos[f] + Vector{0.6, 0, 0.1};
  CrankTracker& t = left.AddTracker();
  CrankTracker& l = right.AddTracker();
  const Vector truth{1.5, 2, -0.5};
  t.pos = l.pos = truth;
  for (int f = 0; f < kFrames; ++f) (f < 3 ? t : l).obs[f].weight = 1;
  t.CountObservations();
  l.CountObservations();
  t.linkTracker = &l;
  t.linkObject = 1;
  s.Observe();
  t.pos = l.pos = {};
  t.solved = l.solved = false;
  ASSERT_TRUE(EstimateLinkedTracker(s.model, 0, t, 1, l));
  EXPECT_TRUE(t.solved && l.solved);
  EXPECT_LT(Distance(t.pos, truth), 1e-5);
  EXPECT_EQ(t.pos, l.pos);

  s.model.options.constrain = true;
  l.axisLock = 3;
  l.lockPos = {4, 5, 6};
  ASSERT_TRUE(EstimateLinkedTracker(s.model, 0, t, 1, l));
  EXPECT_EQ(t.pos.x, 4);
  EXPECT_EQ(t.pos.y, 5);
  EXPECT_NE(t.pos.z, 6);

  // Far by the first tracker alone: both take the mean direction, at the world size.
  s.model.options.constrain = false;
  t.far = true;
  ASSERT_TRUE(EstimateLinkedTracker(s.model, 0, t, 1, l));
  EXPECT_NEAR(Length(l.pos), left.worldSize, 1e-9);
  l.dropped = true;
  t.pos = {};
  EXPECT_FALSE(EstimateLinkedTracker(s.model, 0, t, 1, l));
  EXPECT_EQ(t.pos, Vector{});
}

TEST(Estimate, EquirectangularTrackersMeetTheirRays) {
  // The centre of the image looks ahead, half way right looks along +X, the bottom edge straight down.
  EXPECT_LT(Distance(VRDirection({0, 0}), Vector{0, 0, -1}), 1e-12);
  EXPECT_LT(Distance(VRDirection({0.5, 0}), Vector{1, 0, 0}), 1e-12);
  EXPECT_LT(Distance(VRDirection({0, 1}), Vector{0, -1, 0}), 1e-12);

  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  camera.lens->vr360 = true;
  s.AddTrackers(camera, 3);
  // Behind the first camera, which a 360 lens sees too.
  camera.trackers[0]->pos = camera.pos[0] + Vector{0.3, -6, 1};
  s.Observe();
  std::vector<Vector> truth;
  for (const auto& t : camera.trackers) truth.push_back(std::exchange(t->pos, Vector{})), t->solved = false;
  ASSERT_TRUE(EstimateTracker(s.model, 0, 0));
  EXPECT_LT(Distance(camera.trackers[0]->pos, truth[0]), 1e-4);

  // A single observation gives two rows, too few.
  for (int f = 1; f < kFrames; ++f) camera.trackers[1]->obs[f].weight = 0;
  EXPECT_FALSE(EstimateTracker(s.model, 0, 1));
  EXPECT_EQ(camera.trackers[1]->pos, Vector{});
  // From a camera that never moved every ray meets at the camera: nothing lies in front of it.
  for (int f = 1; f < kFrames; ++f) {
    camera.pos[f] = camera.pos[0];
    camera.trackers[2]->obs[f] = camera.trackers[2]->obs[0];
  }
  EXPECT_FALSE(EstimateTracker(s.model, 0, 2));
  EXPECT_FALSE(camera.trackers[2]->solved);
}

// A point that triangulates behind a camera, or far beyond the spread of the cameras that saw it, is refused.
TEST(Estimate, TrackersBehindOrFarBeyondTheCamerasAreRefused) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  s.AddTrackers(camera, 2);
  camera.worldSize = 1;
  for (int f = 0; f < kFrames; ++f) {
    camera.pos[f] = camera.pos[0] + Vector{f / (kFrames - 1.0), 0, 0};
    camera.SetRotation(f, camera.rot[0]);
  }
  CrankTracker& behind = *camera.trackers[0];
  CrankTracker& distant = *camera.trackers[1];
  behind.pos = camera.pos[0] + camera.rot[0].TransposedTimes(Vector{0.2, 0.1, 5});
  distant.pos = camera.pos[0] + camera.rot[0].TransposedTimes(Vector{0.5, 0.2, -12});
  s.Observe();
  for (CrankTracker* t : {&behind, &distant}) {
    t->solved = false;
    t->pos = {};
    EXPECT_FALSE(EstimateTracker(s.model, 0, t == &behind ? 0 : 1));
    EXPECT_FALSE(t->solved);
    EXPECT_EQ(t->pos, Vector{});
  }
  // Nearer, the same point is placed.
  const Vector truth = camera.pos[0] + camera.rot[0].TransposedTimes(Vector{0.5, 0.2, -8});
  distant.pos = truth;
  s.Observe();
  distant.solved = false;
  ASSERT_TRUE(EstimateTracker(s.model, 0, 1));
  EXPECT_LT(Distance(distant.pos, truth), 1e-4);
  // The locked axis takes its lock before the test: a Y lock 20 units off the path refuses the point, a near one
  // places it there.
  s.model.options.constrain = true;
  distant.axisLock = 2;
  for (const auto& [lockY, placed] : {std::pair{camera.pos[0].y + 20, false}, std::pair{truth.y + 0.5, true}}) {
    distant.lockPos = {0, lockY, 0};
    distant.solved = false;
    distant.pos = {};
    EXPECT_EQ(EstimateTracker(s.model, 0, 1), placed) << lockY;
    if (!placed) continue;
    EXPECT_EQ(distant.pos.y, lockY);
    EXPECT_LT(std::hypot(distant.pos.x - truth.x, distant.pos.z - truth.z), 1e-4);
  }
}

// A lock holds a tracker only while locks are in force. With Constrain off the solve's coordinates are its own, and a
// fully locked tracker is placed by its rays, wherever an earlier placement left its lock; with Constrain on it sits
// at its lock.
TEST(Estimate, LocksPlaceTrackersOnlyWhileInForce) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  s.AddTrackers(camera, 4);
  s.Observe();
  CrankTracker& locked = *camera.trackers[0];
  const Vector truth = locked.pos;
  locked.axisLock = CrankTracker::kAllAxes;
  locked.lockPos = truth + Vector{40, -25, 60};
  locked.solved = false;
  ASSERT_TRUE(EstimateTracker(s.model, 0, 0));
  EXPECT_LT(Distance(locked.pos, truth), 1e-6);

  s.model.options.constrain = true;
  locked.solved = false;
  ASSERT_TRUE(EstimateTracker(s.model, 0, 0));
  EXPECT_EQ(locked.pos, locked.lockPos);
}

TEST(Estimate, RebasingKeepsWhatTheFrameSees) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  s.AddTrackers(camera, 12);
  s.Observe();
  const double before = FrameImageError(s.model, 0, kFrame);
  TurnFrameAxes(s.model, 0, kFrame);
  EXPECT_LT(FrameImageError(s.model, 0, kFrame), before + 1e-12);
  ASSERT_TRUE(RebaseAtFrame(s.model, 0, kFrame));
  EXPECT_LT(FrameImageError(s.model, 0, kFrame), 1e-7);
  EXPECT_EQ(camera.pos[kFrame], Vector{});
  // The camera's axes are snapped to the world's.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(std::abs(camera.rot[kFrame][i][j]) == 1 || camera.rot[kFrame][i][j] == 0, true);
  }
  // A quarter turn of the seed frame: five units in front of an unturned camera end up along +Y.
  SyntheticModel t;
  CrankObject& seed = t.AddCamera(2);
  CrankTracker& ahead = seed.AddTracker();
  ahead.solved = true;
  ahead.pos = {0, 0, -5};
  seed.rot[0] = Matrix3::Identity();
  seed.pos[0] = {};
  CrankTracker& unsolved = seed.AddTracker();
  unsolved.pos = {1, 2, 3};
  TurnFrameAxes(t.model, 0, 0);
  EXPECT_LT(Distance(ahead.pos, Vector{0, 5, 0}), 1e-12);
  EXPECT_EQ(unsolved.pos, (Vector{1, 2, 3}));
  // Four quarter turns are a whole one.
  for (int k = 0; k < 3; ++k) TurnFrameAxes(t.model, 0, 0);
  EXPECT_LT(Distance(ahead.pos, Vector{0, 0, -5}), 1e-12);
  t.model.obj[0]->UpdateRelativeRotations(0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(seed.rot[0][i][j], i == j, 1e-12);
  }
}

// A seed frame turned 45 degrees from every axis snaps to no rotation: it keeps its own exactly, and the scene is only
// moved to its camera, far trackers not at all, so that the frame sees what it saw.
TEST(Estimate, RebasingAFrameFarFromTheAxesKeepsItsTurn) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  s.AddTrackers(camera, 12);
  camera.SetAngles(kFrame, {0, Radians(45), 0});
  const Transform pose = camera.GetPose(kFrame);
  CrankTracker& far = camera.AddTracker();
  far.solved = far.far = true;
  far.pos = (pose.row[0] * 0.1 - pose.row[2]) * camera.worldSize;
  far.obs[kFrame].weight = 1;
  far.CountObservations();
  s.Observe();
  const Matrix3 turn = camera.rot[kFrame];
  const Vector centre = camera.pos[kFrame], near = camera.trackers[0]->pos, away = far.pos;
  ASSERT_TRUE(RebaseAtFrame(s.model, 0, kFrame));
  EXPECT_LT(FrameImageError(s.model, 0, kFrame), 1e-7);
  EXPECT_EQ(camera.pos[kFrame], Vector{});
  for (int i = 0; i < 3; ++i) EXPECT_LT(Distance(camera.rot[kFrame].row[i], turn.row[i]), 1e-6) << i;
  EXPECT_LT(Distance(camera.trackers[0]->pos, near - centre), 1e-4);
  EXPECT_LT(Distance(far.pos, away), 1e-6 * camera.worldSize);
}

}  // namespace
