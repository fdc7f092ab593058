#include "support/scene/ground_check.h"

#include <cmath>

#include "core/math/matrix.h"
#include "engine/solve/solve_scene.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"

GroundLie MeasureGround(MrvI& scene, const std::vector<int>& ground) {
  GroundLie lie;
  if (ground.size() < 3) return lie;
  Vector centre;
  for (const int t : ground) centre += scene.GetTkSolved(t) / double(ground.size());
  Matrix spread(3, 3);
  for (const int t : ground) {
    const Vector d = scene.GetTkSolved(t) - centre;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) spread(a, b) += d[a] * d[b];
  }
  Matrix values, vectors;
  if (!JacobiEigen(spread, values, vectors)) return lie;
  int least = 0;
  for (int i = 1; i < 3; ++i)
    if (values[i] < values[least]) least = i;
  Vector normal{vectors(0, least), vectors(1, least), vectors(2, least)};
  normal = normal / Length(normal);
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
