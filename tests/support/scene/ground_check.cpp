/*
 * Measures how far a solved scene's ground tilts from level and which side of it the camera keeps
 * to, and solves a scene again on three chosen trackers. The measurement fits a plane, drops the
 * trackers far from it, fits again, and takes camera heights along the final normal. Both entry
 * points read solved tracker positions, so a solve must have come first.
 */
#include "support/scene/ground_check.h"

#include <algorithm>
#include <cmath>

#include "core/math/matrix.h"
#include "engine/solve/solve_scene.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"

namespace {

/// The least-squares plane through the points: its centre and unit normal. False when it can't be found.
bool FitPlane(const std::vector<Vector>& points, Vector& centre, Vector& normal) {
  if (points.size() < 3) return false;
  centre = Vector();
  for (const Vector& p : points) centre += p / double(points.size());
  Matrix spread(3, 3);
  for (const Vector& p : points) {
    const Vector d = p - centre;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) spread(a, b) += d[a] * d[b];
  }
  Matrix values, vectors;
  if (!JacobiEigen(spread, values, vectors)) return false;
  // The points vary least along the eigenvector with the smallest eigenvalue, so that one is the
  // plane's normal. Its sign is arbitrary.
  int least = 0;
  for (int i = 1; i < 3; ++i)
    if (values[i] < values[least]) least = i;
  normal = Vector{vectors(0, least), vectors(1, least), vectors(2, least)};
  normal = normal / Length(normal);
  return true;
}

}  // namespace

GroundLie MeasureGround(MrvI& scene, const std::vector<int>& ground) {
  GroundLie lie;
  std::vector<Vector> points;
  for (const int t : ground) points.push_back(scene.GetTkSolved(t));
  Vector centre, normal;
  if (!FitPlane(points, centre, normal)) return lie;
  // Again without the trackers that a solve threw far off the plane, which would tilt it.
  std::vector<double> off;
  for (const Vector& p : points) off.push_back(std::abs(Dot(p - centre, normal)));
  std::vector<double> sorted = off;
  std::ranges::sort(sorted);
  // Three times the median distance: for 0.1, 0.2, 0.3, 0.4 and 9 the limit is 0.9, so the last
  // point is dropped. A mean would be pulled up by the very outlier it has to reject.
  const double limit = 3 * sorted[sorted.size() / 2];
  std::vector<Vector> near;
  for (size_t i = 0; i < points.size(); ++i)
    if (off[i] <= limit) near.push_back(points[i]);
  if (near.size() >= 3 && !FitPlane(near, centre, normal)) return lie;
  // The absolute value makes the angle independent of the normal's sign, and the cap keeps acos
  // from giving NaN when rounding lifts it above 1.
  lie.degrees = std::acos(std::min(1.0, std::abs(normal.z))) * 180 / kPi;
  if (normal.z < 0) normal = -normal;
  bool first = true;
  double above = 0;
  for (int frame = scene.GetShotStart(0); frame <= scene.GetShotEnd(0); ++frame) {
    const double height = Dot(scene.GetObjTransformValue(0, frame).t - centre, normal);
    lie.lowestCamera = first ? height : std::min(lie.lowestCamera, height);
    above += height;
    first = false;
  }
  lie.upright = above > 0;
  return lie;
}

bool SolveWithThreePoints(MrvI& scene, int origin, int axis, int plane, bool alongX) {
  for (const int t : scene.ObjTrackers(0)) {
    scene.Put(scene.Get<int>(TRACKER, t, TRACKER_AXLOCK) & ~TKLOCK_ANY, TRACKER, t, TRACKER_AXLOCK);
    scene.Put(-1, TRACKER, t, TRACKER_LINK);
  }
  // Read before any seed is written. A distance of 12 puts the axis tracker at (12, 0, 0) or (0,
  // 12, 0), which keeps the scene's size.
  const double d = Distance(scene.GetTkSolved(origin), scene.GetTkSolved(axis));
  scene.Put(Vector(), TRACKER, origin, TRACKER_SEED);
  scene.Put(TKLOCK_ANY, TRACKER, origin, TRACKER_AXLOCK);
  scene.Put(alongX ? Vector(d, 0, 0) : Vector(0, d, 0), TRACKER, axis, TRACKER_SEED);
  scene.Put(TKLOCK_XYZ, TRACKER, axis, TRACKER_AXLOCK);
  scene.Put(Vector(), TRACKER, plane, TRACKER_SEED);
  scene.Put(TKLOCK_Z | TKLOCK_ZERO, TRACKER, plane, TRACKER_AXLOCK);
  scene.Put(SOLVEMD_REFINE, OBJECT, 0, OBJ_SOLVEMD);
  return SolveScene(scene, SolveOptions{});
}
