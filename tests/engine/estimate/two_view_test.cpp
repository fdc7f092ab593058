// The two-view objective and the seeding from its points, held to projections worked out here with plain rotation
// matrices.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/two_view.h"
#include "support/scene/synthetic_model.h"

namespace {

using Rows = std::array<std::array<double, 3>, 3>;

// On column vectors the product applies b first and a second, which fixes the order of the turns
// built from it.
Rows Multiply(const Rows& a, const Rows& b) {
  Rows c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// Right-handed turns about the axes, acting on column vectors.
Rows TurnX(double a) { return {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}}; }
Rows TurnY(double a) { return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}}; }
Rows TurnZ(double a) { return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }

Vector Apply(const Rows& m, const Vector& v) {
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// The camera looks along -z, so -q.z is the depth, and image y grows downwards. With focal 1.6 and
// aspect 0.75, (0.4, 0.3, -5) lands at (0.128, -0.072).
MvPoint Project(const Vector& q, double focal, double aspect) {
  return {focal * q.x / -q.z, -focal * aspect * q.y / -q.z};
}

// Builds a problem with a known answer: the first camera is at the origin without rotation, the
// second is one unit away along the travel direction, and both see the same five points.
struct TwoViews {
  EstimConfig truth{
      .heading = 0.3, .elevation = -0.2, .rotX = 0.05, .rotY = -0.12, .rotZ = 0.08, .focal = 1.6, .zoom = 1.1};
  std::vector<Vector> points{{0.4, 0.3, -5}, {-1, 0.5, -6}, {0.7, -0.8, -4}, {-0.3, -0.2, -7}, {1.2, 0.9, -8}};
  EstimContext problem;

  explicit TwoViews(bool headingConvention) {
    const double h = truth.heading, e = truth.elevation, aspect = 0.75;
    // The convention chooses which axis the elevation raises: y when it is set, z when it is not.
    // Both forms have length 1, which fixes the scale of the scene.
    const Vector travel = headingConvention ? Vector{std::cos(h) * std::cos(e), std::sin(e), std::sin(h) * std::cos(e)}
                                            : Vector{std::cos(h) * std::cos(e), std::sin(h) * std::cos(e), std::sin(e)};
    // A point is rolled about z first, then turned about x, then about y. Another order would give
    // other angles for the same view.
    const Rows turn = Multiply(Multiply(TurnY(truth.rotY), TurnX(truth.rotX)), TurnZ(truth.rotZ));
    problem.zoom = true;
    problem.headingConvention = headingConvention;
    problem.aspect = aspect;
    for (size_t i = 0; i < points.size(); ++i) {
      problem.first.push_back(Project(points[i], truth.focal, aspect));
      // The second camera's position is taken off before the turn, since the turn is about that
      // camera. Its focal length is 1.6 * 1.1 = 1.76.
      problem.second.push_back(Project(Apply(turn, points[i] - travel), truth.focal * truth.zoom, aspect));
      problem.far.push_back(0);
      problem.trackers.push_back(static_cast<int>(i));
    }
  }
};

TEST(TwoViewObjective, TheTrueGeometryFitsExactlyAndTriangulatesThePoints) {
  for (const bool headingConvention : {true, false}) {
    TwoViews views(headingConvention);
    std::vector<Vector> found;
    EXPECT_LT(EvaluateConfig(views.problem, views.truth, found), 1e-12) << headingConvention;
    ASSERT_EQ(found.size(), views.points.size());
    // Two views alone leave the scale open. The points can be compared directly only because the
    // travel has length 1 here and in the objective.
    for (size_t i = 0; i < found.size(); ++i) EXPECT_LT(Distance(found[i], views.points[i]), 1e-9) << i;

    EstimConfig wrong = views.truth;
    wrong.rotY += 0.05;
    EXPECT_GT(EvaluateConfig(views.problem, wrong, found), 1e-3);
  }
}

// Rays that part towards the view meet behind A: the point is put 100 (u + v) away instead.
TEST(TwoViewObjective, APointBehindTheFirstCameraIsPushedFarOut) {
  EstimContext problem;
  problem.first = {{-0.1, 0.05}};
  problem.second = {{0.1, 0.05}};
  problem.far = {0};
  problem.trackers = {0};
  // The second camera is 1 to the right, yet the point also moves right in the image. The rays x =
  // -0.1 d and x = 1 + 0.1 d meet at depth d = -5, behind the view.
  EstimConfig backwards{.heading = 0, .elevation = 0, .focal = 1};
  std::vector<Vector> found;
  EvaluateConfig(problem, backwards, found);
  EXPECT_GT(Length(found[0]), 100);
}

TEST(AutomaticSearch, CandidateGridsFollowTheHintAndEffort) {
  struct Case {
    DirectionHint hint;
    bool sure, vr360;
    Range headings, elevations;
  };
  // The hint sets the centre of the headings: 0 for right, 90 for upwards, 180 for left. The sure
  // left case spans 180 - 48 to 180 + 48. Without a direction the headings stop at 340, as 360
  // would repeat 0.
  const Case cases[] = {
      {DirectionHint::Undirected, false, false, {0, 340, 20}, {-45, 45, 15}},
      {DirectionHint::Left, true, false, {132, 228, 12}, {-48, 48, 12}},
      {DirectionHint::Upwards, false, true, {42, 138, 12}, {-60, 60, 12}},
      {DirectionHint::Right, true, true, {-48, 48, 8}, {-60, 60, 10}},
  };
  for (const Case& c : cases) {
    Range headings, elevations;
    SearchRanges(c.hint, c.sure, c.vr360, headings, elevations);
    EXPECT_EQ(std::tie(headings.start, headings.end, headings.step),
              std::tie(c.headings.start, c.headings.end, c.headings.step));
    EXPECT_EQ(std::tie(elevations.start, elevations.end, elevations.step),
              std::tie(c.elevations.start, c.elevations.end, c.elevations.step));
  }
  Range headings, elevations;
  SearchRanges(DirectionHint::Undirected, false, false, headings, elevations);
  const auto grid = CandidateGrid(headings, elevations, {10, 15, 20, 30, 40, 50, 60, 80}, 1);
  // Headings 0 to 340 by 20 give 18, elevations -45 to 45 by 15 give 7, and there are 8 fields of
  // view: 1008 candidates.
  EXPECT_EQ(grid.size(), 18u * 7 * 8);
  // The field of view varies fastest, so the second candidate has 15 degrees, and its focal length
  // is the cotangent of half that angle.
  EXPECT_NEAR(grid[1].focal, 1 / std::tan(7.5 * kPi / 180), 1e-12);
}

// Every tracker here lies across the travel, so each may be set back; the cap is min(rint(n / 2), n - 12).
TEST(AutomaticSearch, AtMostTheCapOfTrackersIsSetBack) {
  // For 12 the cap is min(6, 0) = 0, for 20 it is min(10, 8) = 8, and for 40 it is min(20, 28) =
  // 20. At least 12 trackers thus remain as seeds.
  for (const auto& [count, reset] : {std::pair{12, 0}, {20, 8}, {40, 20}}) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(2);
    s.AddTrackers(camera, count);
    EstimContext problem;
    std::vector<Vector> points;
    for (int i = 0; i < count; ++i) {
      problem.trackers.push_back(i);
      points.push_back({0.01 * i, 1, -3});
    }
    SeedFromPoints(camera, problem, EstimConfig{.heading = 0, .elevation = 0}, points);
    int setBack = 0;
    for (const auto& tracker : camera.trackers) setBack += tracker->isSeed ? 0 : 1;
    EXPECT_EQ(setBack, reset) << count;
  }
}

}  // namespace
