// Aligning a solution to fully locked trackers, held to a similarity built here from its Euler angles.
#include "engine/solve/pre_align.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/os/assertion.h"
#include "engine/bundle/crank_model.h"
#include "engine/bundle/solution_transform.h"
#include "support/scene/synthetic_model.h"

namespace {

// A turn about x by a, then y by b, then z by c, acting on row vectors.
Matrix3 Turn(double a, double b, double c) {
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
               sc = std::sin(c);
  Matrix3 m;
  m.row[0] = {cb * cc, cb * sc, -sb};
  m.row[1] = {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb};
  m.row[2] = {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb};
  return m;
}

Vector TimesRows(const Vector& v, const Matrix3& m) { return m.row[0] * v.x + m.row[1] * v.y + m.row[2] * v.z; }

struct Similarity {
  Matrix3 turn = Turn(0.4, -0.7, 2.1);
  double scale = 2.5;
  Vector shift{3, -1, 4};

  Vector Apply(const Vector& v) const { return TimesRows(v, turn) * scale + shift; }
};

TEST(AbsoluteOrientation, RecoversTheTurnScaleAndCentres) {
  const Similarity truth;
  const std::vector<Vector> source{{1, 2, 3}, {-2, 0.5, 1}, {0, -3, 2}, {4, 1, -1}, {0.5, 0.5, 0.5}};
  std::vector<Vector> target;
  for (const Vector& p : source) target.push_back(truth.Apply(p));
  Vector sourceCentre, targetCentre;
  Matrix3 turn;
  double scale = 0;
  ASSERT_TRUE(AbsoluteOrientation(source, target, sourceCentre, turn, &scale, targetCentre));
  EXPECT_NEAR(scale, truth.scale, 1e-12);
  for (int i = 0; i < 3; ++i) EXPECT_LT(Distance(turn.row[i], truth.turn.row[i]), 1e-12) << i;
  EXPECT_LT(Distance(sourceCentre, {0.7, 0.2, 1.1}), 1e-12);
  for (size_t i = 0; i < source.size(); ++i)
    EXPECT_LT(Distance(TimesRows(source[i] - sourceCentre, turn) * scale + targetCentre, target[i]), 1e-11) << i;

  // Without a scale asked for, the turn is the same.
  Matrix3 unscaled;
  ASSERT_TRUE(AbsoluteOrientation(source, target, sourceCentre, unscaled, nullptr, targetCentre));
  for (int i = 0; i < 3; ++i) EXPECT_LT(Distance(unscaled.row[i], truth.turn.row[i]), 1e-12) << i;
}

// A failed fit leaves the centres and scale the caller had: its fallback search runs about them.
TEST(AbsoluteOrientation, FailureLeavesTheOutputsAndBadCountsFireTheCheck) {
  const std::vector<Vector> source{{1, 2, 3}, {-2, 0.5, 1}, {0, -3, 2}};
  const std::vector<Vector> target{{1, 0, 0}, {0, std::nan(""), 0}, {0, 0, 1}};
  Vector sourceCentre{7, 8, 9}, targetCentre{-1, -2, -3};
  Matrix3 turn;
  double scale = 5;
  EXPECT_FALSE(AbsoluteOrientation(source, target, sourceCentre, turn, &scale, targetCentre));
  EXPECT_EQ(sourceCentre, (Vector{7, 8, 9}));
  EXPECT_EQ(targetCentre, (Vector{-1, -2, -3}));
  EXPECT_EQ(scale, 5);

  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  std::string text;
  try {
    AbsoluteOrientation(source, std::span(target).first(2), sourceCentre, turn, &scale, targetCentre);
  } catch (const std::runtime_error& error) {
    text = error.what();
  }
  SetAssertHandler(previous);
  EXPECT_TRUE(text.starts_with("np == reflst.Count() && np >= 3 \rFile ")) << text;
}

// Four trackers locked at an exact similarity image of their solved places: the whole solution is carried there.
TEST(PreAlign, FullyLockedTrackersCarryTheSolutionOntoTheirTargets) {
  SyntheticModel s;
  s.model.options.constrain = true;
  CrankObject& camera = s.AddCamera(6);
  s.AddTrackers(camera, 8);
  const Similarity truth;
  std::vector<Vector> trackersBefore, cameraBefore(camera.pos.begin(), camera.pos.end());
  for (const auto& t : camera.trackers) trackersBefore.push_back(t->pos);
  for (int i = 0; i < 4; ++i) {
    camera.trackers[i]->axisLock = CrankTracker::kAllAxes;
    camera.trackers[i]->lockPos = truth.Apply(camera.trackers[i]->pos);
  }
  ASSERT_TRUE(PreAlignObject(s.model, camera.object, kAlignFree));
  EXPECT_LT(s.model.preAlignError, 1e-6);
  for (size_t i = 0; i < camera.trackers.size(); ++i)
    EXPECT_LT(Distance(camera.trackers[i]->pos, truth.Apply(trackersBefore[i])), 1e-6) << i;
  for (int f = 0; f < camera.nframe; ++f) EXPECT_LT(Distance(camera.pos[f], truth.Apply(cameraBefore[f])), 1e-6) << f;
}

// A moving object locked in world, on every axis and angle, whose solve has its world path off by a similarity: the
// alignment carries the path onto its locks, and the error it reports is that of the path it leaves.
TEST(PreAlign, AMovingObjectLockedInWorldIsCarriedOntoItsLocks) {
  SyntheticModel s;
  s.model.options.constrain = true;
  CrankObject& camera = s.AddCamera(6);
  CrankObject& mover = s.AddMover(camera);
  s.AddTrackers(mover, 6);
  std::vector<Transform> truth;
  for (int f = 0; f < mover.nframe; ++f) truth.push_back(mover.GetPose(f));
  mover.kind = CrankObject::Kind::InWorld;
  mover.pathIsLocked.assign(mover.nframe, CrankObject::kPositionLocks | CrankObject::kAngleLocks);
  mover.pathLock.assign(mover.nframe, {});
  mover.rotateLock.assign(mover.nframe, {});
  for (int f = 0; f < mover.nframe; ++f) {
    mover.SetPose(f, truth[f]);
    mover.pathLock[f] = mover.pos[f];
    mover.rotateLock[f] = RotationToAngles(mover.rot[f], true);
  }
  // The solve's own gauge: its object space is the truth's turned, shifted and shrunk.
  const Similarity off;
  s.model.UpdateRelativeRotations(mover.object);
  const Matrix3 back = off.turn.Transposed();
  TransformObjectSolution(mover, back.AsRows(TimesRows(off.shift, back) * (-1 / off.scale)), 1 / off.scale);

  ASSERT_TRUE(PreAlignObject(s.model, mover.object, kAlignFree)) << s.log;
  s.model.UpdateWorldRotations(mover.object);
  EXPECT_LT(s.model.preAlignError, 1e-6);
  for (int f = 0; f < mover.nframe; ++f) {
    EXPECT_LT(Distance(mover.pos[f], mover.pathLock[f]), 1e-5) << f;
    EXPECT_LT(Distance(RotationToAngles(mover.rot[f], true), mover.rotateLock[f]), 1e-5) << f;
  }
}

// One tracker must end on the positive x side and another at the same place on the negative side: no aligned x
// satisfies both (but exactly 0), so the alignment fails and leaves the solution where it was.
TEST(PreAlign, PolarityHintsThatConflictLeaveTheSolutionAlone) {
  SyntheticModel s;
  s.model.options.constrain = true;
  CrankObject& camera = s.AddCamera(6);
  s.AddTrackers(camera, 8);
  camera.trackers[0]->axisLock = CrankTracker::kAllAxes;
  camera.trackers[0]->lockPos = {1, 2, 3};
  camera.trackers[2]->pos = camera.trackers[1]->pos;
  camera.trackers[1]->polar = 1;
  camera.trackers[2]->polar = 16;
  std::vector<Vector> before;
  for (const auto& t : camera.trackers) before.push_back(t->pos);
  EXPECT_FALSE(PreAlignObject(s.model, camera.object, kAlignFree));
  EXPECT_TRUE(s.Logged("Object0: *** Alignment failed, polarity hints probably conflict!")) << s.log;
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(camera.trackers[i]->pos, before[i]) << i;
  EXPECT_EQ(s.model.preAlignError, 0);
}

// Solved 0.5 apart where the rig says the eyes are 1 apart: the alignment doubles the pair's scale. With a varying
// distance only the flagged frames count, here the ones that say 2.
TEST(PreAlign, AKnownInterocularDistanceScalesAStereoPair) {
  for (const bool varying : {false, true}) {
    SCOPED_TRACE(varying ? "varying" : "known");
    SyntheticModel s;
    s.model.options.constrain = true;
    CrankObject& left = s.AddCamera(6);
    CrankObject& right = s.AddCamera(6);
    left.stereo = CrankObject::Eye::Left;
    right.stereo = CrankObject::Eye::Right;
    left.partner = right.object;
    right.partner = left.object;
    for (int f = 0; f < 6; ++f) right.pos[f] = left.pos[f] + Vector{0.5, 0, 0};
    StereoRig& rig = left.lens->rig;
    rig.mode[StereoRig::kDistance] = varying ? StereoRig::Mode::Varying : StereoRig::Mode::Known;
    rig.value[StereoRig::kDistance] = varying ? std::vector<double>{1, 2, 1, 2, 1, 2} : std::vector<double>(6, 1.0);
    rig.flags = {0, 1, 0, 1, 0, 1};
    ASSERT_TRUE(PreAlignObject(s.model, left.object, kAlignFree)) << s.log;
    for (int f = 0; f < 6; ++f) EXPECT_NEAR(Distance(left.pos[f], right.pos[f]), varying ? 2.0 : 1.0, 1e-5) << f;
  }
}

// A three-point set-up on a ground that the solution holds nearly upright, its normal turned a little below the old XY
// plane toward the camera: the two mirror solutions fit the locks alike, and the one kept has the camera above the
// ground, whichever trackers are clicked as the origin, the axis and the plane, and whichever axis is asked for.
TEST(PreAlign, AThreePointSetUpPutsTheCameraAboveItsPlane) {
  struct Order {
    int origin, axis, plane;
    bool alongX;
  };
  for (const Order order : {Order{0, 1, 2, true}, Order{1, 2, 0, true}, Order{2, 0, 1, false}, Order{0, 2, 1, false}}) {
    SCOPED_TRACE(order.origin * 100 + order.axis * 10 + order.plane);
    SyntheticModel s;
    s.model.options.constrain = true;
    CrankObject& camera = s.AddCamera(6);
    s.AddTrackers(camera, 8);
    const double tilt = 0.05;
    const Vector normal{0, -std::cos(tilt), -std::sin(tilt)}, u{1, 0, 0}, w = Cross(normal, u);
    const Vector ground[] = {u * 2 + w, u * -3 + w * 2, u - w * 3, u * 4 - w * 2};
    for (int i = 0; i < 4; ++i) camera.trackers[i]->pos = ground[i];
    CrankTracker &origin = *camera.trackers[order.origin], &axis = *camera.trackers[order.axis],
                 &plane = *camera.trackers[order.plane];
    origin.axisLock = CrankTracker::kAllAxes | CrankTracker::kLockedAtZero;
    origin.lockPos = {};
    const double d = Distance(axis.pos, origin.pos);
    axis.axisLock = CrankTracker::kAllAxes;
    axis.lockPos = order.alongX ? Vector{d, 0, 0} : Vector{0, d, 0};
    plane.axisLock = 4 | CrankTracker::kLockedAtZero;
    plane.lockPos = {};
    ASSERT_TRUE(PreAlignObject(s.model, camera.object, kAlignFree)) << s.log;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(camera.trackers[i]->pos.z, 0, 1e-4) << i;
    for (int f = 0; f < camera.nframe; ++f) EXPECT_GT(camera.pos[f].z, 10) << f;
  }
}

}  // namespace
