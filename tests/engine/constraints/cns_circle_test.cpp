// The circle constraint's own fit and its reference tracker: the first usable tracker of the list lies on the
// negative side of the circle's local x axis, when fitted and after the reference changes between solves.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/crank_model.h"
#include "engine/constraints/cns_scenes.h"

namespace {

using cns_scenes::AddConstraint;

// The point in the circle's frame: (along local x, along local y, along the axis), from the centre.
Vector Local(const CnsTrace& circle, const Vector& p) {
  const Transform pose = PoseFromAngles({}, circle.geom[1]);
  const Vector d = p - circle.geom[0];
  return {Dot(d, pose.row[0]), Dot(d, pose.row[1]), Dot(d, pose.row[2])};
}

// A circle of radius 3 about (1, -2, 0.5), tilted, with the points at these angles (degrees) about its axis.
struct OnTiltedCircle {
  static constexpr double kRadius = 3;
  static Transform Pose() { return cns_scenes::Tilted({1, -2, 0.5}); }
  static std::vector<Vector> At(std::initializer_list<double> degrees) {
    std::vector<Vector> points;
    for (const double a : degrees) {
      const double r = a * 3.141592653589793 / 180;
      points.push_back(TransformPoint({kRadius * std::cos(r), kRadius * std::sin(r), 0}, Pose()));
    }
    return points;
  }
};

// The reference lies on the negative local x side of `from`, a point of the axis region: the centroid of the usable
// trackers when fitted, the centre after the reference changed.
void ExpectReferenceOnNegativeX(const CnsTrace& circle, const CrankTracker& reference, const Vector& from) {
  const Transform pose = PoseFromAngles({}, circle.geom[1]);
  const Vector d = reference.pos - from;
  EXPECT_NEAR(Dot(d, pose.row[1]), 0, 1e-9);
  EXPECT_LT(Dot(d, pose.row[0]), 0);
}

// Three points give their circumcircle, a repeated point adds a zero chord and nothing else, and an unusable first
// tracker hands the reference to the next one.
TEST(CircleFit, FindsTheCircleWithItsReferenceOnTheNegativeXSide) {
  struct Case {
    const char* name;
    std::vector<Vector> points;
    int unusable;  ///< list position made unusable, or -1
  };
  const std::vector<Vector> spread = OnTiltedCircle::At({10, 70, 100, 200, 300});
  std::vector<Vector> repeated = OnTiltedCircle::At({20, 140, 260});
  repeated.insert(repeated.begin() + 1, repeated[1]);
  const Case cases[] = {
      {"three points", OnTiltedCircle::At({15, 100, 230}), -1},
      {"five uneven points", spread, -1},
      {"a repeated point", repeated, -1},
      {"the first one unusable", spread, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    CnsTrace& circle = AddConstraint(camera, "Circle", c.points);
    if (c.unusable >= 0) circle.trackerRecs[size_t(c.unusable)]->solved = false;
    ASSERT_TRUE(circle.InitialFit(false));

    const Vector centre = OnTiltedCircle::Pose().t, axis = OnTiltedCircle::Pose().row[2];
    EXPECT_NEAR(Length(circle.geom[0] - centre), 0, 1e-9);
    EXPECT_NEAR(circle.geom[2].x, OnTiltedCircle::kRadius, 1e-9);
    EXPECT_NEAR(std::abs(Dot(PoseFromAngles({}, circle.geom[1]).row[2], axis)), 1, 1e-12);
    EXPECT_EQ(circle.geom[3], Vector{});
    Vector centroid;
    int usable = 0;
    for (const CrankTracker* t : circle.ValidTrackers()) centroid += t->pos, ++usable;
    ExpectReferenceOnNegativeX(circle, *circle.trackerRecs[size_t(c.unusable + 1)], centroid * (1.0 / usable));
  }
}

TEST(CircleFit, FailsOnPointsAlongOneLine) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& circle = AddConstraint(camera, "Circle", cns_scenes::OnLine({-2, 1, 0}, {1, 0.5, 0.2}, 5));
  EXPECT_FALSE(circle.InitialFit(false));
}

// When the first tracker stops being usable between solves, the next equations turn the circle about its axis so that
// the new first usable tracker is the reference; the axis, centre and radius stay. A restored solution restores the
// reference with it, so that the circle does not turn again when the tracker comes back.
TEST(CircleReference, MovesToTheNewFirstUsableTrackerAndIsRestoredWithTheSolution) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& circle = AddConstraint(camera, "Circle", OnTiltedCircle::At({10, 70, 100, 200, 300}));
  ASSERT_TRUE(circle.InitialFit(false));
  const std::array<Vector, 4> fitted = circle.geom;
  circle.SaveGeometry();

  circle.trackerRecs[0]->solved = false;
  ConstraintRows measure;
  circle.AddEquations(measure);
  ExpectReferenceOnNegativeX(circle, *circle.trackerRecs[1], circle.geom[0]);
  EXPECT_NEAR(Local(circle, circle.trackerRecs[1]->pos).x, -OnTiltedCircle::kRadius, 1e-9);
  EXPECT_EQ(circle.geom[0], fitted[0]);
  EXPECT_EQ(circle.geom[2], fitted[2]);
  EXPECT_NEAR(Dot(PoseFromAngles({}, circle.geom[1]).row[2], PoseFromAngles({}, fitted[1]).row[2]), 1, 1e-12);

  circle.RestoreGeometry();
  circle.trackerRecs[0]->solved = true;
  circle.AddEquations(measure);
  EXPECT_EQ(circle.geom, fitted);
}

// Beyond a three-row equation per usable tracker, a circle that is solved holds its reference tracker on its local
// x-z plane (weight w) and its unused size components at 0 (weight 1); a frozen one adds neither.
TEST(CircleReference, AFrozenCircleAddsOnlyTheTrackersEquations) {
  for (const bool frozen : {false, true}) {
    SCOPED_TRACE(frozen ? "frozen" : "solved");
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    const std::vector<Vector> points = OnTiltedCircle::At({10, 70, 100, 200, 300});
    CnsTrace& circle =
        AddConstraint(camera, "Circle", points, {}, false, [&](CnsTraceSetup& setup) { setup.frozen = frozen; });
    ASSERT_TRUE(circle.InitialFit(false));
    ConstraintRows measure;
    circle.AddEquations(measure);
    const double w2 = circle.PerTrackerWeight() * circle.PerTrackerWeight();
    EXPECT_NEAR(measure.sumWeights, 3 * w2 * double(points.size()) + (frozen ? 0 : w2 + 2), 1e-9 * measure.sumWeights);
  }
}

}  // namespace
