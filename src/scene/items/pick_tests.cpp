/*
 * Decides whether a point is close to a segment by first rejecting what lies outside the segment's
 * padded bounding box, then measuring the distance to the nearest point on it. The rectangle test
 * runs this on its sides in turn and stops at the first hit.
 */
#include "scene/items/pick_tests.h"

#include <algorithm>

#include "core/math/vector.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"

namespace {

// In double, because projected ends may lie anywhere in the range of int.
MvPoint Widened(IPoint point) { return {static_cast<double>(point.x), static_cast<double>(point.y)}; }

}  // namespace

bool PointNearSegment(IPoint a, IPoint b, IPoint point) {
  const double tolerance = PrefInt(Pref::hitlineTOL);
  const MvPoint along = Widened(b) - Widened(a), offset = Widened(point) - Widened(a);
  for (int axis = 0; axis < 2; ++axis) {
    if (offset[axis] < std::min(along[axis], 0.0) - tolerance || offset[axis] > std::max(along[axis], 0.0) + tolerance)
      return false;
  }
  // For an axis-parallel segment the padded box is the whole test. A zero-length one also leaves
  // here, before the division by its squared length.
  if (along.x == 0 || along.y == 0) return true;
  const double nearest = std::clamp(Dot(offset, along) / LengthSquared(along), 0.0, 1.0);
  return LengthSquared(offset - along * nearest) < tolerance * tolerance;
}

bool PointNearRectEdge(IPoint point, const MvRect& rect) {
  const IPoint corners[] = {
      {rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}};
  for (int i = 0; i < 4; ++i) {
    if (PointNearSegment(corners[i], corners[(i + 1) % 4], point)) return true;
  }
  return false;
}
