// The starting cylinder is found from the points alone, whatever way its axis lies, and is described from its first
// point: the axis point at that point's foot, the point itself on the frame's negative x side.
#include "engine/constraints/cylinder_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/math/shape_pose.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/crank_model.h"
#include "engine/constraints/cns_scenes.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/constraint.h"
#include "support/scene/test_scene.h"

namespace {

struct Truth {
  Vector point, axis;  ///< axis of unit length
  double radius;
};

/// Points around and along the cylinder, not evenly, with the first at `Truth::point` + 1.5 along the axis.
std::vector<Vector> OnCylinder(const Truth& truth) {
  const Vector u =
      Length(Cross(truth.axis, {0, 0, 1})) > 0.1 ? Cross(truth.axis, {0, 0, 1}) : Cross(truth.axis, {1, 0, 0});
  const Vector a = u * (1 / Length(u)), b = Cross(truth.axis, a);
  std::vector<Vector> points;
  for (int i = 0; i < 9; ++i) {
    const double angle = 0.37 + 0.61 * i, along = 1.5 - 0.45 * i * (i % 3);
    points.push_back(truth.point + truth.axis * along + (a * std::cos(angle) + b * std::sin(angle)) * truth.radius);
  }
  return points;
}

TEST(CylinderSearch, FindsTheCylinderFromItsFirstPoint) {
  // Upright, tilted, and lying down (an axis on the seeded hemisphere's equator).
  for (const Truth& truth : {Truth{{1, 2, 3}, {0, 0, 1}, 2.0}, Truth{{-4, 0.5, 1}, {0.6, 0, 0.8}, 0.7},
                             Truth{{0, 3, -2}, {0.8, -0.6, 0}, 5.0}}) {
    const std::vector<Vector> points = OnCylinder(truth);
    const CylinderEstimate found = SearchCylinder(points);
    const Transform frame = PoseFromAngles({}, found.angles);
    const Vector d = frame.row[2];
    EXPECT_GT(std::abs(Dot(d, truth.axis)), 1 - 1e-8) << truth.radius;
    EXPECT_NEAR(found.radius, truth.radius, 1e-4 * truth.radius);
    // The axis point is the first point's foot on the true axis.
    const Vector foot = truth.point + truth.axis * Dot(points[0] - truth.point, truth.axis);
    EXPECT_LT(Length(found.point - foot), 1e-4 * truth.radius) << truth.radius;
    EXPECT_NEAR(Dot(points[0] - found.point, frame.row[0]), -truth.radius, 1e-4 * truth.radius);
    EXPECT_NEAR(Dot(points[0] - found.point, frame.row[1]), 0, 1e-6);
  }
}

TEST(CylinderSearch, AFrameNeedsAReferenceOffTheAxis) {
  EXPECT_FALSE(CylinderFrameAngles({0, 0, 1}, {1, 1, 0}, {1, 1, 5}));
  const std::optional<Vector> angles = CylinderFrameAngles({0, 0, 1}, {0, 0, 0}, {2, 0, 1});
  ASSERT_TRUE(angles);
  const Transform frame = PoseFromAngles({}, *angles);
  EXPECT_NEAR(frame.row[0].x, -1, 1e-12);
  EXPECT_NEAR(frame.row[2].z, 1, 1e-12);
}

// The first usable tracker is the reference: when it drops out, the next step describes the same cylinder from the
// next one, and one equation holds that tracker at the frame's zero angle and axial origin.
TEST(CylinderSearch, TheReferenceMovesToTheNextUsableTracker) {
  const Truth truth{{1, 2, 3}, {0, 0.6, 0.8}, 1.5};
  const std::vector<Vector> points = OnCylinder(truth);
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& trace = cns_scenes::AddConstraint(camera, "Cylinder", points);
  ActivateConstraints(s.model);
  ASSERT_TRUE(trace.active);
  const auto rowCount = [&] {
    int count = 0;
    ConstraintRows rows([&](const ConstraintRows::Row&) { ++count; });
    trace.AddEquations(rows);
    return count;
  };
  const int rows = rowCount();
  trace.trackerRecs[0]->solved = false;
  const double radius = trace.geom[2].x;
  EXPECT_EQ(rowCount(), rows - 3) << "one tracker fewer on the surface";
  const Transform frame = PoseFromAngles({}, trace.geom[1]);
  EXPECT_NEAR(Dot(points[1] - trace.geom[0], frame.row[2]), 0, 1e-9);
  EXPECT_NEAR(Dot(points[1] - trace.geom[0], frame.row[1]), 0, 1e-9);
  EXPECT_NEAR(Dot(points[1] - trace.geom[0], frame.row[0]), -radius, 1e-4 * radius);
  EXPECT_EQ(trace.geom[2].x, radius);
}

// The last step of a solve moves the trackers after the cylinder, so the stored extent is measured from where they
// ended; with none usable then, the extent is the one from before.
class CylinderResultsTest : public SceneTest {};

TEST_F(CylinderResultsTest, TheStoredExtentIsThatOfTheTrackersFinalPlaces) {
  const Truth truth{{1, 2, 3}, {0, 0.6, 0.8}, 1.5};
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& trace = cns_scenes::AddConstraint(camera, "Cylinder", OnCylinder(truth));
  ActivateConstraints(s.model);
  ASSERT_TRUE(trace.active);
  scene.NewNodeTab(ADVCNS, trace.cnsIndex);
  LeafPhase leaf(scene);
  const auto storedExtent = [&] {
    trace.StoreResults(leaf, Transform{});
    return scene.Get<Vector>(ADVCNS, trace.cnsIndex, ADVCNS_RESULT + 3);
  };

  const Vector d = PoseFromAngles({}, trace.geom[1]).row[2];
  for (CrankTracker* t : trace.trackerRecs) t->pos = t->pos + d * 2;
  trace.trackerRecs[4]->pos = trace.trackerRecs[4]->pos + d * 5;
  double lo = 1e30, hi = -1e30;
  for (const CrankTracker* t : trace.trackerRecs) {
    lo = std::min(lo, Dot(t->pos - trace.geom[0], d));
    hi = std::max(hi, Dot(t->pos - trace.geom[0], d));
  }
  const Vector extent = storedExtent();
  EXPECT_NEAR(extent.x, lo, 1e-9);
  EXPECT_NEAR(extent.y, hi, 1e-9);
  EXPECT_EQ(extent.z, 0);

  for (CrankTracker* t : trace.trackerRecs) t->solved = false;
  EXPECT_EQ(storedExtent(), extent);
}

}  // namespace
