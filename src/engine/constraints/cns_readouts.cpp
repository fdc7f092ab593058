/*
 * Appends short texts to the caller's string that tell how well trackers or child constraints fit
 * the shape stored by the last solve. Nothing is solved or written to the scene here: the
 * functions read the stored result vectors, whose meaning changes with the constraint's kind, so
 * each function suits only constraints whose results have the layout it reads. Tracker readouts
 * first ask for the solved position and append nothing without one. Readouts over child
 * constraints combine their errors into a root mean square.
 */
#include "engine/constraints/cns_readouts.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/base/strings.h"
#include "core/math/shape_pose.h"
#include "core/math/transform.h"
#include "engine/constraints/cns_description.h"
#include "engine/constraints/cns_draw.h"
#include "engine/constraints/cns_trace.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"

namespace cns_readout {
namespace {

constexpr double kDegrees = 57.29577951308232;

// The result vectors sit in consecutive attributes, so k is an offset from the first one.
Vector Result(const MrvI& scene, int constraint, int k) {
  return Db(scene).Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + k);
}

// Empty for a negative index or an unsolved tracker. Callers test this before ListPosition, so a
// negative number is never searched for in the list.
std::optional<Vector> SolvedPosition(const MrvI& scene, int tracker) {
  if (tracker < 0 || Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED) != 1) return std::nullopt;
  return Db(scene).Get<Vector>(TRACKER, tracker, TRACKER_SOLVE);
}

// The first place of the tracker in the constraint's list; -1 when it isn't there.
int ListPosition(const MrvI& scene, int constraint, int tracker) {
  const int n = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
  for (int i = 0; i < n; ++i) {
    if (AdvCns(scene).ConstraintTracker(constraint, i) == tracker) return i;
  }
  return -1;
}

// Holds only for kinds whose first two results are the pose inputs; others, such as lines and
// planes, keep different values there.
Transform StoredPose(const MrvI& scene, int constraint) {
  return PoseFromAngles(Result(scene, constraint, 0), Result(scene, constraint, 1));
}

// A point in the frame of the stored pose.
Vector Local(const Transform& pose, const Vector& p) {
  const Vector d = p - pose.t;
  // Dot products with the rows undo the rotation without a matrix inverse, which relies on the
  // rows being perpendicular unit axes.
  return {Dot(d, pose.row[0]), Dot(d, pose.row[1]), Dot(d, pose.row[2])};
}

// Corner i of a box or rectangle of `size`, centred on x and y with its base at z = 0.
Vector Corner(int i, const Vector& size) {
  // A size of (4, 2, 1) spans (-2, -1, 0) to (2, 1, 1).
  return ConstraintBlockCorner(i, {-size.x / 2, -size.y / 2, 0}, {size.x / 2, size.y / 2, size.z});
}

// The tracker's place in the list decides which corner it is measured against, so reordering the
// list changes the readout. On return, position is -1 if the tracker is unsolved or not listed;
// `at` is set only when position is 0 or more, so test position before using it.
void AppendCornerDistance(const MrvI& scene, int constraint, int tracker, int& position, Vector& at, std::string& out) {
  position = -1;
  const std::optional<Vector> p = SolvedPosition(scene, tracker);
  if (!p) return;
  position = ListPosition(scene, constraint, tracker);
  if (position < 0) return;
  at = *p;
  const Vector corner = TransformPoint(Corner(position, Result(scene, constraint, 2)), StoredPose(scene, constraint));
  out += StringPrintf("%.4lg wcu", Length(corner - *p));
}

// The result types that have a direction to compare; a point has none.
bool IsDirection(int type) { return type == RESTY_LINE || type == RESTY_PLANE || type == RESTY_SPACING; }

}  // namespace

void BoxCorner(const MrvI& scene, int constraint, int tracker, std::string& out) {
  int position;
  Vector at;
  AppendCornerDistance(scene, constraint, tracker, position, at, out);
}

void RectangleCorner(const MrvI& scene, int constraint, int tracker, std::string& out) {
  int i;
  Vector at;
  AppendCornerDistance(scene, constraint, tracker, i, at, out);
  if (i < 0) return;
  // How far the corner's angle is from square: positive for wider than 90 degrees.
  const int n = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
  // Neighbours wrap around the list: with four trackers, the one at position 0 uses positions 1
  // and 3. If either is unsolved, the distance already appended stands alone.
  const std::optional<Vector> next = SolvedPosition(scene, AdvCns(scene).ConstraintTracker(constraint, (i + 1) % n));
  const std::optional<Vector> previous =
      SolvedPosition(scene, AdvCns(scene).ConstraintTracker(constraint, (i + n - 1) % n));
  if (!next || !previous) return;
  // Near a right angle the negated cosine is almost the deviation in radians. At 91 degrees the
  // cosine is -0.01745, which prints as 1.0000.
  const double c = Dot(Normalized(*next - at), Normalized(*previous - at));
  out += StringPrintf(" (%.4lf deg)", -c * kDegrees);
}

// Measures to the rim, not the disk, by combining the height off the plane with the radial gap.
// With radius 2 and a local point (5, 0, 4), the gap is 3 and the height 4, which gives 5.
void CircleDistance(const MrvI& scene, int constraint, int tracker, std::string& out) {
  const std::optional<Vector> p = SolvedPosition(scene, tracker);
  if (!p) return;
  const Vector l = Local(StoredPose(scene, constraint), *p);
  const double rho = std::hypot(l.x, l.y), radius = Result(scene, constraint, 2).x;
  out += StringPrintf("%.4lg wcu", std::sqrt(l.z * l.z + (rho - radius) * (rho - radius)));
}

// Only the distance from the axis counts. The position along it is ignored, so a tracker beyond
// either end of the cylinder can still read 0.
void CylinderDistance(const MrvI& scene, int constraint, int tracker, std::string& out) {
  const std::optional<Vector> p = SolvedPosition(scene, tracker);
  if (!p) return;
  const Vector l = Local(StoredPose(scene, constraint), *p);
  out += StringPrintf("%.4lg wcu", std::abs(std::hypot(l.x, l.y) - Result(scene, constraint, 2).x));
}

void SpacingPlace(const MrvI& scene, int constraint, int tracker, std::string& out) {
  const std::optional<Vector> p = SolvedPosition(scene, tracker);
  const int i = p ? ListPosition(scene, constraint, tracker) : -1;
  if (i < 0) return;
  // The first result is the step between neighbours and the second is the middle of the row, so
  // positions count from the centre. Four trackers get -1.5, -0.5, 0.5 and 1.5 steps.
  const double t = i - (Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS) - 1) / 2.0;
  const Vector place = Result(scene, constraint, 0) * t + Result(scene, constraint, 1);
  out += StringPrintf("%lg %s", Length(*p - place), "wcu");
}

void FarSpacingAngle(const MrvI& scene, int constraint, int tracker, std::string& out) {
  const std::optional<Vector> p = SolvedPosition(scene, tracker);
  const int i = p ? ListPosition(scene, constraint, tracker) : -1;
  if (i < 0) return;
  const int n = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
  // Runs from 0 at the first tracker to 1 at the last; a lone tracker gets 0 instead of a division
  // by zero.
  const double t = n > 1 ? double(i) / (n - 1) : 0;
  const double k = Result(scene, constraint, 2).x;
  // The expected direction blends the two end directions, with k weighting the first one. The
  // middle of three trackers has t = 0.5 and blends half of k times the first with half of the
  // second. Only the direction matters, hence the normalisation.
  const Vector place = Normalized(Result(scene, constraint, 0) * ((1 - t) * k) + Result(scene, constraint, 1) * t);
  out += StringPrintf("%lg %s", std::atan(Length(Cross(Normalized(*p), place))) * kDegrees, "degrees");
}

void FarLineAngle(const MrvI& scene, int constraint, int tracker, std::string& out) {
  const std::optional<Vector> p = SolvedPosition(scene, tracker);
  if (!p) return;
  // The first result is the normal of the plane that holds the far line and the origin, so this is
  // the sine of the angle off that plane. For normal (0, 0, 1) and a tracker at (100, 0, 1) it is
  // about 0.01, printed as 0.5729.
  const double off = std::abs(Dot(Result(scene, constraint, 0), Normalized(*p)));
  out += StringPrintf("%.4lf %s", std::atan(off) * kDegrees, "deg");
}

// The distance is signed and shows which side of the plane the tracker is on. For normal (0, 0, 1)
// and offset 2, a tracker at z = 5 reads 3 and one at z = 1 reads -1.
void PlaneDistance(const MrvI& scene, int constraint, int tracker, std::string& out) {
  const std::optional<Vector> p = SolvedPosition(scene, tracker);
  if (!p) return;
  out += StringPrintf("%lg %s", Dot(Result(scene, constraint, 0), *p) - Result(scene, constraint, 1).x, "wcu");
}

// Removes the part of the offset that runs along the line and measures the rest. For a line
// through the origin along z, a tracker at (3, 4, 9) reads 5.
void LineDistance(const MrvI& scene, int constraint, int tracker, std::string& out) {
  const std::optional<Vector> p = SolvedPosition(scene, tracker);
  if (!p) return;
  const Vector d = *p - Result(scene, constraint, 1), axis = Normalized(Result(scene, constraint, 0));
  out += StringPrintf("%lg %s", Length(d - axis * Dot(d, axis)), "wcu");
}

void MeshLinkDistance(const MrvI& scene, int constraint, int tracker, std::string& out) {
  const std::optional<Vector> p = SolvedPosition(scene, tracker);
  const int mesh = p ? AdvCns(scene).ConstraintMesh(constraint) : -1;
  if (mesh < 0) return;
  // One tracker is asked for, so element 0 is its answer; it is empty when the mesh has no link
  // for that tracker. The linked point is then scaled by the solved size before the pose is
  // applied, the same order in which the driven mesh is placed.
  const std::optional<Vector> link = GatherMeshLinks(scene, mesh, {tracker})[0];
  if (!link) return;
  const Vector place = TransformPoint(*link * Result(scene, constraint, 2).x, StoredPose(scene, constraint));
  out += StringPrintf("%.4lg wcu", Length(*p - place));
}

// Gives the root mean square distance from the solved point to its children, each measured
// according to its own result type. The tracker argument is not used, and nothing is appended
// unless the constraint itself solved to a point.
void PointDistances(const MrvI& scene, int constraint, int, std::string& out) {
  if (Db(scene).Get<int>(ADVCNS, constraint, ADVCNS_ISSOLVED) != RESTY_POINT) return;
  const Vector point = Result(scene, constraint, 0);
  double sum = 0;
  int count = 0;
  const int n = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_CHILDREN);
  for (int j = 0; j < n; ++j) {
    const int child = AdvCns(scene).ConstraintChild(constraint, j);
    if (child < 0) continue;
    const Vector a = Result(scene, child, 0), b = Result(scene, child, 1);
    switch (Db(scene).Get<int>(ADVCNS, child, ADVCNS_ISSOLVED)) {
      case RESTY_LINE:
      case RESTY_SPACING: {
        const Vector d = point - b, u = Normalized(a);
        sum += LengthSquared(d - u * Dot(d, u));
        break;
      }
      case RESTY_PLANE: {
        const double off = Dot(Normalized(a), point) - b.x;
        sum += off * off;
        break;
      }
      case RESTY_POINT: sum += LengthSquared(point - a); break;
      default: continue;
    }
    // Children without a usable result type leave through the continue above, so they do not water
    // down the mean.
    ++count;
  }
  if (count > 0) out += StringPrintf("%.3lf %s", std::sqrt(sum / count), "wcu");
}

// True when the two stored directions should be at right angles. Planes are represented by their
// normals, which swaps the relation when a plane meets a line: a line parallel to a plane is at 90
// degrees to its normal, while a line perpendicular to it runs along the normal.
bool RelatedByDot(bool perpendicular, bool sameClass) { return perpendicular == sameClass; }

// The angle is in radians from 0 to pi. Where the directions should align, opposite ones count as
// aligned too, so 178 degrees is an error of 2.
double DirectionError(double angle, bool perpendicular, bool sameClass) {
  return RelatedByDot(perpendicular, sameClass) ? angle - 1.5707963267948966
                                                : std::min(angle, 3.141592653589793 - angle);
}

// Compares child x with the children it must agree with. Nothing is appended when x has no solved
// direction or no partner has one.
void DirectionAngles(const MrvI& scene, int constraint, int x, bool perpendicular, std::string& out) {
  const int n = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_CHILDREN);
  if (x < 0 || !IsDirection(Db(scene).Get<int>(ADVCNS, x, ADVCNS_ISSOLVED))) return;
  // A perpendicular constraint relates its first child to each later one; a parallel one relates them all.
  const bool first = n > 0 && AdvCns(scene).ConstraintChild(constraint, 0) == x;
  std::vector<int> others;
  for (int j = 0; j < n; ++j) {
    const int y = AdvCns(scene).ConstraintChild(constraint, j);
    // In a perpendicular constraint, a later child is checked against the first child only, while
    // the first is checked against all the others.
    if (y == x || (perpendicular && !first && j != 0)) continue;
    if (y >= 0 && IsDirection(Db(scene).Get<int>(ADVCNS, y, ADVCNS_ISSOLVED))) others.push_back(y);
  }
  if (others.empty()) return;
  // A child's direction at unit length: a shape's normal (its pose's third axis), else its first result.
  const Vector e = Normalized(ConstraintDirection(scene, x, 2));
  const bool plane = Db(scene).Get<int>(ADVCNS, x, ADVCNS_ISSOLVED) == RESTY_PLANE;
  double sum = 0;
  for (const int y : others) {
    const Vector f = Normalized(ConstraintDirection(scene, y, 2));
    const bool same = plane == (Db(scene).Get<int>(ADVCNS, y, ADVCNS_ISSOLVED) == RESTY_PLANE);
    // atan2 of the cross and dot products stays accurate near 0 and 180 degrees, where an arc
    // cosine loses precision.
    const double angle = DirectionError(std::atan2(Length(Cross(e, f)), Dot(e, f)), perpendicular, same);
    sum += angle * angle;
  }
  // Errors of 3 and 4 degrees combine to about 3.536.
  out += StringPrintf("%.3lf %s", std::sqrt(sum / others.size()) * kDegrees, "degrees");
}

void SpacingDifferences(const MrvI& scene, int constraint, int d, std::string& out) {
  if (d < 0 || Db(scene).Get<int>(ADVCNS, d, ADVCNS_ISSOLVED) != RESTY_SPACING) return;
  const Vector b = Result(scene, d, 0);
  double sum = 0;
  int count = 0;
  const int n = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_CHILDREN);
  for (int j = 0; j < n; ++j) {
    const int y = AdvCns(scene).ConstraintChild(constraint, j);
    if (y < 0 || Db(scene).Get<int>(ADVCNS, y, ADVCNS_ISSOLVED) != RESTY_SPACING) continue;
    const Vector v = Result(scene, y, 0);
    // A spacing's step may point either way along its line, so an opposed step is flipped before
    // subtracting. Steps (1, 0, 0) and (-1.1, 0, 0) therefore differ by 0.1, not 2.1.
    sum += LengthSquared(b - v * (Dot(v, b) < 0 ? -1.0 : 1.0));
    ++count;
  }
  if (count > 0) out += StringPrintf("%.lg %s", std::sqrt(sum / count), "wcu");
}

}  // namespace cns_readout
