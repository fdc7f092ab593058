// The straighten constraint's line: its first fit, the tracker that ties the point along it, and what a frozen line
// still asks of its trackers; and how the constraints on children (same spacing, parallel, perpendicular) share their
// weight and choose the child the others are compared with.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/crank_model.h"
#include "engine/constraints/cns_scenes.h"
#include "scene/project/project_hooks.h"

namespace {

using cns_scenes::AddConstraint;

void ExpectNear(const Vector& a, const Vector& b, double tolerance = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Counts the rows the trace hands over while a system is built.
int RowCount(CnsTrace& trace) {
  int count = 0;
  ConstraintRows rows([&](const ConstraintRows::Row&) { ++count; });
  trace.AddEquations(rows);
  return count;
}

TEST(Straighten, TwoTrackersGiveTheLineThroughBothFromTheFirstToTheSecond) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  // The line through (1, 2, 0) and (4, 6, 0): direction (0.6, 0.8, 0); by hand its nearest point to the origin is
  // (1, 2, 0) - (0.6, 0.8, 0) * 2.2 = (-0.32, 0.24, 0).
  CnsTrace& trace = AddConstraint(camera, "Straighten", {{1, 2, 0}, {4, 6, 0}});
  ActivateConstraints(s.model);
  ASSERT_TRUE(trace.active);
  ExpectNear(trace.geom[0], {0.6, 0.8, 0});
  ExpectNear(trace.geom[1], {-0.32, 0.24, 0});
  EXPECT_EQ(trace.ErrorText(), "0 wcu");
}

TEST(Straighten, CollinearTrackersInAnyOrderGiveOneLine) {
  const std::vector<Vector> points = cns_scenes::OnLine({-3, 1, 2}, {1, 2, -2}, 5);
  const Vector truth = Normalized(Vector{1, 2, -2});
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3, 4}, {4, 2, 0, 3, 1}, {2, 4, 1, 0, 3}}) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    std::vector<Vector> listed;
    for (int i : order) listed.push_back(points[size_t(i)]);
    CnsTrace& trace = AddConstraint(camera, "Straighten", listed);
    ActivateConstraints(s.model);
    ASSERT_TRUE(trace.active);
    EXPECT_NEAR(std::abs(Dot(trace.geom[0], truth)), 1, 1e-9);
    // The point lies on the line, nearest the origin.
    const Vector offset = trace.geom[1] - points[0];
    EXPECT_NEAR(Length(offset - trace.geom[0] * Dot(offset, trace.geom[0])), 0, 1e-9);
    EXPECT_NEAR(Dot(trace.geom[1], trace.geom[0]), 0, 1e-9);
  }
}

TEST(Straighten, TheFirstOfTheTrackersNearestTheMeanTiesThePointAndAFrozenLineOnlyHoldsItsTrackers) {
  // On the line at -3, 3, -1 and 1 along x: the mean is 0, and -1 and 1 are equally near it; -1 is listed first.
  for (const bool frozen : {false, true}) {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    CnsTrace& trace = AddConstraint(camera, "Straighten", {{-3, 5, 0}, {3, 5, 0}, {-1, 5, 0}, {1, 5, 0}}, {}, false,
                                    [&](CnsTraceSetup& setup) { setup.frozen = frozen; });
    ActivateConstraints(s.model);
    ASSERT_TRUE(trace.active);
    EXPECT_EQ(trace.AssignUnknowns(0), frozen ? 0 : 6);
    ExpectNear(trace.geom[1], {0, 5, 0});
    // Three rows a tracker; unless frozen, one holding the direction's length and one tying the point.
    EXPECT_EQ(RowCount(trace), 4 * 3 + (frozen ? 0 : 2));
    ExpectNear(trace.geom[1], {-1, 5, 0});
  }
}

TEST(Straighten, ATrackerThatLosesItsPositionChoosesTheTieAgain) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& trace = AddConstraint(camera, "Straighten", {{0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {10, 0, 0}});
  ActivateConstraints(s.model);
  RowCount(trace);
  // The mean is 3.75: the tracker at 3 ties the point.
  ExpectNear(trace.geom[1], {3, 0, 0});
  camera.trackers[3]->solved = false;
  ActivateConstraints(s.model);
  ASSERT_TRUE(trace.active);
  RowCount(trace);
  // Without the tracker at 10 the mean is 5/3: the tracker at 2 is nearest.
  ExpectNear(trace.geom[1], {2, 0, 0});
}

// The ties to the first spacing share the weight among every child the constraint lists, active or not: with three
// children of which one is out of the solve, each of the one tie's rows weighs a half.
TEST(SameSpacing, TheWeightIsSharedAmongAllTheChildren) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  AddConstraint(camera, "EvenlySpaced", cns_scenes::OnLine({-4, -3, 0}, {2, 0.5, 0.5}, 4));
  AddConstraint(camera, "EvenlySpaced", cns_scenes::OnLine({-3, 3, 2}, {2, 0.5, 0.5}, 4));
  CnsTrace& idle = AddConstraint(camera, "EvenlySpaced", cns_scenes::OnLine({3, 1, 1}, {2, 0.5, 0.5}, 4));
  CnsTrace& same = AddConstraint(camera, "SameSpacing", {}, {0, 1, 2});
  for (CrankTracker* t : idle.trackerRecs) t->solved = false;
  for (const auto& t : camera.cnsTraces) static_cast<CnsTrace*>(t.get())->ResolveChildren();
  ActivateConstraints(s.model);
  ASSERT_TRUE(same.active);
  ASSERT_FALSE(idle.active);
  std::vector<double> weights;
  ConstraintRows rows([&](const ConstraintRows::Row& row) { weights.push_back(row.weight); });
  same.AddEquations(rows);
  EXPECT_EQ(weights, std::vector<double>(3, same.weight / 2));
}

// The ties compare the spacings in world units: with a world size of 10 the residuals are the plain differences of
// the steps, and each slope is 10, as a column's step moves the spacing by ten times itself.
TEST(SameSpacing, TheTiesAreInWorldUnitsWithSlopesThatMatchTheSteps) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  camera.worldSize = 10;
  CnsTrace& a = AddConstraint(camera, "EvenlySpaced", cns_scenes::OnLine({-4, -3, 0}, {2, 0.5, 0.5}, 4));
  CnsTrace& b = AddConstraint(camera, "EvenlySpaced", cns_scenes::OnLine({-3, 3, 2}, {2, 1.5, 0.5}, 4));
  CnsTrace& same = AddConstraint(camera, "SameSpacing", {}, {0, 1});
  for (const auto& t : camera.cnsTraces) static_cast<CnsTrace*>(t.get())->ResolveChildren();
  ActivateConstraints(s.model);
  ASSERT_TRUE(same.active);
  const int columns = a.AssignUnknowns(0);
  b.AssignUnknowns(columns);
  const Vector difference = a.geom[0] - b.geom[0];
  ASSERT_GT(Length(difference), 0.5);
  std::vector<std::pair<std::vector<BundleTerm>, double>> recorded;
  ConstraintRows rows([&](const ConstraintRows::Row& row) {
    recorded.push_back({std::vector<BundleTerm>(row.terms.begin(), row.terms.end()), row.residual});
  });
  same.AddEquations(rows);
  ASSERT_EQ(recorded.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(recorded[size_t(k)].second, -difference[k], 1e-12);
    for (const BundleTerm& term : recorded[size_t(k)].first) {
      const bool own = term.unknown.column == k || term.unknown.column == columns + k;
      EXPECT_EQ(term.slope, own ? (term.unknown.column == k ? 10 : -10) : 0);
    }
  }
  // A step of the first spacing's x column changes the first residual as its slope says.
  std::vector<double> step(size_t(2 * columns), 0);
  step[0] = 1e-3;
  a.ApplyUpdate(step);
  EXPECT_NEAR(a.geom[0].x - b.geom[0].x - difference.x, 10 * 1e-3, 1e-12);
  // In error mode the sum is the weighted square of the world-unit difference.
  ConstraintRows error;
  same.AddEquations(error);
  const Vector moved = a.geom[0] - b.geom[0];
  EXPECT_NEAR(error.sumSquares, same.weight * same.weight * Dot(moved, moved), 1e-9);
}

// With fewer than two active spacings there is no pair to compare: the text is the mean of nothing, not a number.
TEST(SameSpacing, WithoutAPairTheTextIsNotANumber) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  AddConstraint(camera, "EvenlySpaced", cns_scenes::OnLine({-4, -3, 0}, {2, 0.5, 0.5}, 4));
  CnsTrace& idle = AddConstraint(camera, "EvenlySpaced", cns_scenes::OnLine({3, 1, 1}, {2, 0.5, 0.5}, 4));
  CnsTrace& same = AddConstraint(camera, "SameSpacing", {}, {0, 1});
  for (CrankTracker* t : idle.trackerRecs) t->solved = false;
  for (const auto& t : camera.cnsTraces) static_cast<CnsTrace*>(t.get())->ResolveChildren();
  ActivateConstraints(s.model);
  ASSERT_FALSE(idle.active);
  EXPECT_EQ(same.ErrorText(), "nan wcu");
}

// The direction is held at unit length by a row of its own, |d|^2 - 1 at the constraint's weight, whose slopes are
// 2d in full: it steers the step along the direction, which the trackers' rows leave free.
TEST(Straighten, TheDirectionsLengthIsARowOfItsOwnAtTheWeight) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& trace = AddConstraint(camera, "Straighten", {{-3, 5, 0}, {3, 5, 0}, {-1, 5, 0}, {1, 5, 0}});
  ActivateConstraints(s.model);
  ASSERT_TRUE(trace.active);
  ASSERT_EQ(trace.AssignUnknowns(0), 6);
  trace.geom[0] = trace.geom[0] * 2;
  const Vector d = trace.geom[0];
  int found = 0;
  ConstraintRows rows([&](const ConstraintRows::Row& row) {
    bool ownDirectionOnly = !row.terms.empty();
    for (const BundleTerm& term : row.terms) ownDirectionOnly &= term.unknown.column >= 0 && term.unknown.column < 3;
    if (!ownDirectionOnly || row.terms.size() != 3 || row.weight != trace.weight) return;
    ++found;
    EXPECT_FALSE(row.hold);
    EXPECT_TRUE(row.steering);
    EXPECT_NEAR(row.residual, -(Dot(d, d) - 1), 1e-12);
    for (const BundleTerm& term : row.terms) EXPECT_NEAR(term.slope, 2 * d[term.unknown.column], 1e-12);
  });
  trace.AddEquations(rows);
  EXPECT_EQ(found, 1);
  // In error mode the row adds W^2 (|d|^2 - 1)^2 to the sum and W^2 to the count.
  ConstraintRows error, without;
  trace.AddEquations(error);
  trace.frozen = true;
  trace.AddEquations(without);
  const double w2 = trace.weight * trace.weight;
  EXPECT_GE(error.sumWeights - without.sumWeights, w2);
  EXPECT_GE(error.sumSquares - without.sumSquares, w2 * 9 - 1e-9);
}

// A zero point chosen with fewer than two usable trackers is recorded for analysis, and the solve waits a second.
TEST(Straighten, ChoosingTheZeroPointFromOneTrackerWritesItsRecord) {
  std::vector<std::pair<std::string, ProjectHooks::Properties>> records;
  auto saved = std::exchange(GetProjectHooks().writeUsageRecord,
                             [&](const std::string& name, const ProjectHooks::Properties& properties) {
                               records.push_back({name, properties});
                             });
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& trace = AddConstraint(camera, "Straighten", {{0, 0, 0}, {2, 0, 0}, {5, 0, 0}});
  ActivateConstraints(s.model);
  ASSERT_TRUE(trace.active);
  RowCount(trace);
  EXPECT_TRUE(records.empty());
  // Two trackers lose their positions while the constraint is still in the solve.
  camera.trackers[0]->solved = false;
  camera.trackers[2]->solved = false;
  trace.validTrackerCount = 1;
  const auto start = std::chrono::steady_clock::now();
  RowCount(trace);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  GetProjectHooks().writeUsageRecord = std::move(saved);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].first, "StraightenZPfail");
  const ProjectHooks::Properties expected = {{"ntrk", "3"},
                                             {"vc", "1"},
                                             {"active", "1"},
                                             {"usableTrackerCount", std::to_string(trace.usableTrackerCount)},
                                             {"validTrackerCount", "1"},
                                             {"previouslySolved", std::to_string(trace.previouslySolved)},
                                             {"zeroPtIdx", "1"},
                                             {"zeroValidCount", "3"},
                                             {"save_zeroPtIdx", "-1"},
                                             {"save_zeroValidCount", "-1"}};
  EXPECT_EQ(records[0].second, expected);
  EXPECT_GE(waited, 0.95);
  // The one usable tracker then ties the point.
  ExpectNear(trace.geom[1], {2, 0, 0});
}

// Three straight lines; the first is out of the solve. Parallel lines compare the third with the second at half the
// weight, as when all three are in; perpendicular lines compare nothing while their first child is out.
TEST(ChildRelations, TheReferenceChildAndTheWeightFollowTheKind) {
  for (const bool perpendicular : {false, true}) {
    SCOPED_TRACE(perpendicular);
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    CnsTrace& out = AddConstraint(camera, "Straighten", cns_scenes::OnLine({-4, -3, 0}, {2, 0.5, 0.5}, 4));
    AddConstraint(camera, "Straighten", cns_scenes::OnLine({-3, 3, 2}, {2, 0.5, 0.5}, 4));
    AddConstraint(camera, "Straighten", cns_scenes::OnLine({3, 1, 1}, {2, 0.5, 0.5}, 4));
    CnsTrace& relation = AddConstraint(camera, perpendicular ? "Perpendicular" : "Parallel", {}, {0, 1, 2});
    for (CrankTracker* t : out.trackerRecs) t->solved = false;
    for (const auto& t : camera.cnsTraces) static_cast<CnsTrace*>(t.get())->ResolveChildren();
    ActivateConstraints(s.model);
    ASSERT_FALSE(out.active);
    // The perpendicular kind does not fit without its first child, though two others are in.
    ASSERT_EQ(relation.active, !perpendicular);
    std::vector<double> weights;
    ConstraintRows rows([&](const ConstraintRows::Row& row) { weights.push_back(row.weight); });
    relation.AddEquations(rows);
    if (perpendicular) {
      EXPECT_TRUE(weights.empty());
      EXPECT_EQ(relation.ErrorText(), "");
    } else {
      EXPECT_EQ(weights, std::vector<double>(3, relation.weight / 2));
      EXPECT_EQ(relation.ErrorText(), "0.000 degrees");
    }
  }
}

// A line is parallel to a plane when it lies across the plane's normal, and perpendicular to it when it lies along
// the normal; two planes are parallel or perpendicular as their normals are. Pairs of one class are held by the
// difference of their directions (three rows) for parallel and by their dot product (one row) for perpendicular,
// mixed pairs the other way round; each relation that holds reads 0 degrees.
TEST(ChildRelations, LinesAndPlanesAreRelatedByTheirClasses) {
  const std::vector<Vector> alongX = cns_scenes::OnLine({-3, 1, 2}, {2, 0, 0}, 4);
  const std::vector<Vector> alongZ = cns_scenes::OnLine({1, -2, -3}, {0, 0, 2}, 4);
  const std::vector<Vector> floor = {{-2, -1, 0}, {2, -1, 0}, {0, 3, 0}, {3, 2, 0}, {-3, 1, 0}};
  const std::vector<Vector> wall = {{0, -2, -1}, {0, 2, -1}, {0, 0, 3}, {0, 3, 2}, {0, -3, 1}};
  const struct {
    const char* kind;
    bool firstIsPlane, secondIsPlane;
    const std::vector<Vector>&first, &second;
    size_t rows;
    const char* error;
  } cases[] = {
      {"Parallel", false, true, alongX, floor, 1, "0.000 degrees"},
      {"Parallel", true, false, floor, alongZ, 1, "90.000 degrees"},
      {"Parallel", true, true, floor, wall, 3, "90.000 degrees"},
      {"Perpendicular", false, true, alongZ, floor, 3, "0.000 degrees"},
      {"Perpendicular", true, true, floor, wall, 1, "0.000 degrees"},
      {"Perpendicular", false, false, alongX, alongX, 1, "90.000 degrees"},
      {"Perpendicular", false, true, alongX, floor, 3, "90.000 degrees"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.firstIsPlane) + std::to_string(c.secondIsPlane));
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    AddConstraint(camera, c.firstIsPlane ? "FlattenPlane" : "Straighten", c.first);
    AddConstraint(camera, c.secondIsPlane ? "FlattenPlane" : "Straighten", c.second);
    CnsTrace& relation = AddConstraint(camera, c.kind, {}, {0, 1});
    for (const auto& t : camera.cnsTraces) static_cast<CnsTrace*>(t.get())->ResolveChildren();
    ActivateConstraints(s.model);
    ASSERT_TRUE(relation.active);
    std::vector<double> weights;
    ConstraintRows rows([&](const ConstraintRows::Row& row) { weights.push_back(row.weight); });
    relation.AddEquations(rows);
    EXPECT_EQ(weights.size(), c.rows);
    EXPECT_EQ(relation.ErrorText(), c.error);
  }
}

// Two parallel lines leave the point free along them: the fit takes the point of least norm between them, and the
// rows of three listed lines, one out of the solve, each weigh a third.
TEST(IntersectsAtPoint, ParallelLinesGiveThePointOfLeastNormAndEveryListedChildSharesTheWeight) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  AddConstraint(camera, "Straighten", cns_scenes::OnLine({-3, 0, 0}, {1, 0, 0}, 4));
  AddConstraint(camera, "Straighten", cns_scenes::OnLine({-2, 2, 0}, {1, 0, 0}, 4));
  CnsTrace& out = AddConstraint(camera, "Straighten", cns_scenes::OnLine({0, 0, 5}, {0, 1, 0}, 4));
  CnsTrace& point = AddConstraint(camera, "IntersectsAtPoint", {}, {0, 1, 2});
  for (CrankTracker* t : out.trackerRecs) t->solved = false;
  for (const auto& t : camera.cnsTraces) static_cast<CnsTrace*>(t.get())->ResolveChildren();
  ActivateConstraints(s.model);
  ASSERT_TRUE(point.active);
  ExpectNear(point.geom[0], {0, 1, 0});
  std::vector<double> weights;
  ConstraintRows rows([&](const ConstraintRows::Row& row) { weights.push_back(row.weight); });
  point.AddEquations(rows);
  EXPECT_EQ(weights, std::vector<double>(6, point.weight / 3));
}

// With none of its children in the solve the point has nothing to meet: its error is not a number.
TEST(IntersectsAtPoint, WithNoActiveChildItsErrorIsNotANumber) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& line = AddConstraint(camera, "Straighten", cns_scenes::OnLine({-3, 0, 0}, {1, 0, 0}, 4));
  CnsTrace& point = AddConstraint(camera, "IntersectsAtPoint", {}, {0});
  for (CrankTracker* t : line.trackerRecs) t->solved = false;
  for (const auto& t : camera.cnsTraces) static_cast<CnsTrace*>(t.get())->ResolveChildren();
  ActivateConstraints(s.model);
  ASSERT_FALSE(line.active);
  EXPECT_FALSE(point.active);
  EXPECT_EQ(point.ErrorText(), "nan wcu");
}

// An evenly spaced row with its third member untracked: the first guess steps the first usable tracker's distance to
// the last over the three places between them, along them, and puts the trackers' mean on the row. By hand: step
// 3.3 / 3 = 1.1 along x, places -1.5, -0.5 and 1.5 about the middle, mean 4.3 / 3 at mean place -1/6, so the
// centre is 4.3 / 3 + 1.1 / 6.
TEST(EvenlySpaced, TheFirstGuessStepsFromTheFirstUsableTrackerToTheLast) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& row = AddConstraint(camera, "EvenlySpaced", {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}, {3.3, 2, 0}});
  row.trackerRecs[2]->solved = false;
  ActivateConstraints(s.model);
  ASSERT_TRUE(row.active);
  ExpectNear(row.geom[0], {1.1, 0, 0});
  ExpectNear(row.geom[1], {4.3 / 3 + 1.1 / 6, 2, 0});
}

// Far directions a fifth up from the plane about the camera, in four ways round: the plane's status is the angle
// whose tangent is their sine's root mean square, 0.2 / sqrt(1.04), in degrees.
TEST(FarStraighten, TheStatusIsTheAngleOfTheMeanSquareSine) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& plane =
      AddConstraint(camera, "FarStraighten", {{1, 0, 0.2}, {0, 1, 0.2}, {-1, 0, 0.2}, {0, -1, 0.2}}, {}, true);
  ActivateConstraints(s.model);
  ASSERT_TRUE(plane.active);
  EXPECT_NEAR(std::abs(plane.geom[0].z), 1, 1e-9);
  EXPECT_EQ(plane.ErrorText(), "11.0958 deg");
}

// A rectangle's status measures the trackers against the fitted rectangle and against being a rectangle at all: an
// exact one shows zeros; a trapezoid whose parallel sides are 2 and 1 is 100 % off in Trap.
TEST(Rectangular, TheStatusGivesTheCornersAnglesDiagonalsAndSides) {
  {
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    CnsTrace& exact = AddConstraint(camera, "Rectangular", {{0, 0, 0}, {3, 0, 0}, {3, 2, 0}, {0, 2, 0}});
    ActivateConstraints(s.model);
    ASSERT_TRUE(exact.active);
    EXPECT_NEAR(exact.geom[2].x, 3, 1e-12);
    EXPECT_NEAR(exact.geom[2].y, 2, 1e-12);
    EXPECT_EQ(exact.ErrorText(), "RMS: 0 wcu. (0.0000 deg; Diag: 0.000%, Trap: 0.000%)");
  }
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  // Sides 0-1 of length 2 and 3-2 of length 1, parallel; the diagonals are equal by symmetry.
  CnsTrace& trapezoid = AddConstraint(camera, "Rectangular", {{-1, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {-0.5, 1, 0}});
  ActivateConstraints(s.model);
  ASSERT_TRUE(trapezoid.active);
  const std::string text = trapezoid.ErrorText();
  EXPECT_NE(text.find("Diag: 0.000%, Trap: 100.000%)"), std::string::npos) << text;
  EXPECT_EQ(text.find("(0.0000 deg"), std::string::npos) << text;
}

// The starting angles read the width direction as the sides give it, also where four trackers off one plane leave it
// off the plane's normal; trackers listed across the rectangle cancel it, and the angles then come from the normal.
TEST(Rectangular, TheFitTakesTheWidthDirectionAsTheSidesGiveIt) {
  // In the pose's own frame the plane of least spread is z = 0 and the sides give a width direction with some z.
  const Transform pose = cns_scenes::Tilted({1, 2, 3});
  const std::vector<Vector> local = {{-1, -1, 0.2}, {1, -1, -0.2}, {2, 1, 0.1}, {-2, 1, -0.1}};
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
  CnsTrace& twisted = AddConstraint(camera, "Rectangular", cns_scenes::Transformed(local, pose));
  ActivateConstraints(s.model);
  ASSERT_TRUE(twisted.active);
  const Vector u = Normalized(TransformDirection({6, 0, -0.2}, pose)), across = TransformDirection({0, 4, 0}, pose);
  Vector n = pose.row[2];
  if (Dot(Cross(n, u), across) < 0) n = -n;
  const Vector y = Cross(n, u);
  const double h = std::sqrt(u.y * u.y + y.y * y.y);
  EXPECT_NEAR(twisted.geom[1].x, std::atan2(-n.y, h), 1e-9);
  EXPECT_NEAR(twisted.geom[1].y, std::atan2(n.x, n.z), 1e-9);
  EXPECT_NEAR(twisted.geom[1].z, std::atan2(u.y, y.y), 1e-9);

  CnsTrace& crossed = AddConstraint(camera, "Rectangular", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  ActivateConstraints(s.model);
  ASSERT_TRUE(crossed.active);
  EXPECT_NEAR(Length(crossed.geom[0] - Vector{0.5, 0.5, 0}), 0, 1e-12);
  EXPECT_NEAR(Length(crossed.geom[1]), 0, 1e-12);
  EXPECT_NEAR(crossed.geom[2].x, 1, 1e-12);
  EXPECT_NEAR(crossed.geom[2].y, std::sqrt(2.0), 1e-12);
}

}  // namespace

namespace {

// A direction kept at unit length adds its row |v|^2 - 1 at the constraint's weight to the solve error unless the
// constraint is frozen: its weight squared to the weight sum and nothing to the squares, the direction being unit.
// A frozen plane or far spacing also drops its two pins, at weight 1.
TEST(UnitDirections, EachAddsItsLengthRowToTheErrorUnlessFrozen) {
  std::vector<Vector> plane;
  for (int i = 0; i < 8; ++i) plane.push_back({-5.0 + 1.5 * i, 3.0 * std::sin(i), 0.1 * i});
  const struct {
    const char* kind;
    std::vector<Vector> points;
    bool far;
    int directions, pins;
  } cases[] = {
      {"FlattenPlane", plane, false, 1, 2},
      {"FarStraighten", cns_scenes::OnLine({-30, 60, 10}, {12, 4, 3}, 5), true, 1, 0},
      {"FarEvenlySpaced", cns_scenes::OnLine({-30, 60, 10}, {15, 5, 3}, 5), true, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(cns_scenes::kFrames);
    CnsTrace& trace = AddConstraint(camera, c.kind, c.points, {}, c.far);
    ActivateConstraints(s.model);
    ASSERT_TRUE(trace.active);
    trace.weight = 3;
    ConstraintRows free;
    trace.AddEquations(free);
    trace.frozen = true;
    ConstraintRows held;
    trace.AddEquations(held);
    EXPECT_NEAR(free.sumWeights - held.sumWeights, c.directions * 9.0 + c.pins, 1e-9);
    EXPECT_NEAR(free.sumSquares, held.sumSquares, 1e-12);
  }
}

}  // namespace
