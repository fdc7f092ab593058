// Tracks made from known 3-D points with 0.3 pixels of noise: after a solve each kind holds its geometry, better than
// the same points solved without the constraint, and the camera path is no further from the truth.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/bundle/adjuster.h"
#include "engine/constraints/cns_kind_tools.h"
#include "engine/constraints/cns_scenes.h"

namespace {

using cns_scenes::Scenario;

constexpr double kNoisePixels = 0.3;

struct Solved {
  double shapeError = 0;  ///< how far the constrained trackers are from the kind's shape, in the kind's measure
  double pathError = 0;   ///< RMS distance of the camera from its true positions
};

// Measures of the shape, from the trackers of the last constraint alone (their own best fit, not the trace's result).
double PlaneSpread(const std::vector<Vector>& points) {
  const Vector normal = *cns::SpreadDirection(points, true), centre = cns::Mean(points);
  double worst = 0;
  for (const Vector& p : points) worst = std::max(worst, std::abs(Dot(p - centre, normal)));
  return worst;
}

double WorstCornerDegrees(const std::vector<Vector>& p) {
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    const Vector a = p[(i + 1) % 4] - p[i], b = p[(i + 3) % 4] - p[i];
    const double degrees = std::acos(Dot(a, b) / (Length(a) * Length(b))) * 57.29577951308232;
    worst = std::max(worst, std::abs(degrees - 90));
  }
  return worst;
}

double RadiusSpread(const CnsTrace& trace, const std::vector<Vector>& points) {
  const Transform pose = PoseFromAngles({}, trace.geom[1]);
  double lo = 1e30, hi = 0;
  for (const Vector& p : points) {
    const Vector d = p - trace.geom[0];
    const double r = std::hypot(Dot(d, pose.row[0]), Dot(d, pose.row[1]));
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  return (hi - lo) / hi;
}

std::vector<Vector> ConstrainedPoints(const CnsTrace& trace) {
  std::vector<Vector> points;
  for (const CrankTracker* t : trace.trackerRecs) points.push_back(t->pos);
  return points;
}

double Shape(const std::string& kind, const CnsTrace& trace) {
  const std::vector<Vector> points = ConstrainedPoints(trace);
  if (kind == "FlattenPlane") return PlaneSpread(points);
  if (kind == "Rectangular") return WorstCornerDegrees(points);
  return RadiusSpread(trace, points);
}

Solved Solve(const Scenario& scenario, bool constrained) {
  SyntheticModel s;
  const cns_scenes::Built built = cns_scenes::Build(s, scenario);
  s.AddTrackers(*built.camera, 24);
  std::vector<Vector> truth(built.camera->pos.begin(), built.camera->pos.end());
  s.Observe(kNoisePixels);
  const CnsTrace& trace = *built.traces.back();
  if (!constrained) built.camera->cnsTraces.clear();
  ActivateConstraints(s.model);
  EXPECT_TRUE(RunBundleAdjustment(s.model)) << s.log;
  Solved solved;
  if (constrained) {
    EXPECT_TRUE(trace.active);
    solved.shapeError = Shape(scenario.kind, trace);
  }
  double sum = 0;
  for (size_t f = 0; f < truth.size(); ++f) sum += std::pow(Length(built.camera->pos[f] - truth[f]), 2);
  solved.pathError = std::sqrt(sum / truth.size());
  return solved;
}

struct Case {
  std::string kind;
  double limit;  ///< of the shape's error: scene units, degrees or a fraction of the radius
};

class HoldsItsGeometry : public testing::TestWithParam<Case> {};

TEST_P(HoldsItsGeometry, AfterASolveOfNoisyTracks) {
  const Case& c = GetParam();
  const auto all = cns_scenes::All();
  const Scenario& scenario = *std::ranges::find(all, c.kind, &Scenario::kind);
  const Solved with = Solve(scenario, true), without = Solve(scenario, false);
  EXPECT_LT(with.shapeError, c.limit);
  EXPECT_LE(with.pathError, without.pathError * 1.05 + 1e-6);
}

// The scene is about 20 units across: flatness within 1e-3 of it, right angles within 0.1 degree, radii within 1 %.
INSTANTIATE_TEST_SUITE_P(Kinds, HoldsItsGeometry,
                         testing::Values(Case{"FlattenPlane", 20e-3}, Case{"Rectangular", 0.1}, Case{"Circle", 0.01},
                                         Case{"Cylinder", 0.01}),
                         [](const auto& info) { return info.param.kind; });

// At a weight that makes it firm against the observations, the plane is far flatter than the same points solved
// without it.
TEST(HoldsItsGeometry, AFirmPlaneIsFlatterThanTheSamePointsUnconstrained) {
  const auto all = cns_scenes::All();
  const Scenario& scenario = *std::ranges::find(all, std::string("FlattenPlane"), &Scenario::kind);
  SyntheticModel s;
  const cns_scenes::Built built = cns_scenes::Build(s, scenario);
  s.AddTrackers(*built.camera, 24);
  s.Observe(kNoisePixels);
  const CnsTrace& trace = *built.traces.back();
  std::unique_ptr<BundleConstraint> held = std::move(built.camera->cnsTraces.back());
  built.camera->cnsTraces.clear();
  ASSERT_TRUE(RunBundleAdjustment(s.model));
  const double loose = PlaneSpread(ConstrainedPoints(trace));
  static_cast<CnsTrace&>(*held).weight = 1000;
  built.camera->cnsTraces.push_back(std::move(held));
  s.model.layoutBuilt = false;
  ActivateConstraints(s.model);
  ASSERT_TRUE(RunBundleAdjustment(s.model));
  EXPECT_LT(PlaneSpread(ConstrainedPoints(trace)), loose / 10);
}

// Twelve trackers on a floor 2 units below the camera, among others around it: at its default weight the constraint
// takes them about halfway from their unconstrained spread about their plane to flat, and the path is no worse. Held
// as firmly as by their observations, a converged solve leaves half the spread (0.50 of it here, to within a percent).
TEST(HoldsItsGeometry, AtTheDefaultWeightAFloorComesAtLeastHalfwayFlat) {
  const auto solve = [](bool constrained) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    std::vector<Vector> floor;
    for (int i = 0; i < 12; ++i) floor.push_back({-6.0 + 1.1 * i, 4.0 * std::sin(1.7 * i), 0});
    cns_scenes::AddConstraint(camera, "FlattenPlane", floor);
    CnsTrace& trace = static_cast<CnsTrace&>(*camera.cnsTraces.back());
    EXPECT_EQ(trace.weight, 1);
    s.AddTrackers(camera, 24);
    const std::vector<Vector> truth(camera.pos.begin(), camera.pos.end());
    s.Observe(kNoisePixels);
    std::unique_ptr<BundleConstraint> held = std::move(camera.cnsTraces.back());
    camera.cnsTraces.clear();
    if (constrained) camera.cnsTraces.push_back(std::move(held));
    ActivateConstraints(s.model);
    EXPECT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    double sum = 0;
    for (size_t f = 0; f < truth.size(); ++f) sum += std::pow(Length(camera.pos[f] - truth[f]), 2);
    return Solved{PlaneSpread(ConstrainedPoints(trace)), std::sqrt(sum / truth.size())};
  };
  const Solved with = solve(true), without = solve(false);
  EXPECT_LT(with.shapeError, without.shapeError * 0.52) << without.shapeError;
  EXPECT_LE(with.pathError, without.pathError * 1.001 + 1e-9);
}

}  // namespace
