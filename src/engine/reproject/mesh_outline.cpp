#include "engine/reproject/mesh_outline.h"

#include <algorithm>

#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/mrvi.h"

namespace {

double Turn(const MvPoint& o, const MvPoint& a, const MvPoint& b) { return Cross(a - o, b - o); }

/// Andrew's monotone chain, closed.
OutlinePolygon ConvexHull(std::vector<MvPoint> points) {
  std::sort(points.begin(), points.end(),
            [](const MvPoint& a, const MvPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return points;
  OutlinePolygon hull(2 * points.size());
  size_t k = 0;
  for (const MvPoint& p : points) {
    while (k >= 2 && Turn(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && Turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k);  // ends on its first point
  return hull;
}

int Side(double value) { return (value > 0) - (value < 0); }

bool OnSegment(const MvPoint& a, const MvPoint& b, const MvPoint& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

}  // namespace

std::vector<OutlinePolygon> TraceMeshOutlines(const MrvI& scene, int mesh, int frame, const Transform& cameraFromWorld,
                                              double near) {
  const Transform toCamera = Transform::Compose(GetScaledMeshTransform(scene, mesh, frame), cameraFromWorld);
  std::vector<MvPoint> projected;
  for (const Vector& vertex : scene.List<Vector>(MESH, mesh, MESH_VTX)) {
    const Vector p = TransformPoint(vertex, toCamera);
    if (p.z < -near) projected.push_back({p.x / p.z, p.y / p.z});
  }
  OutlinePolygon hull = ConvexHull(std::move(projected));
  if (hull.size() < 3) return {};
  return {std::move(hull)};
}

bool InsidePolygon(std::span<const MvPoint> polygon, const MvPoint& p) {
  int winding = 0;
  for (size_t i = 0; i + 1 < polygon.size(); ++i) {
    const MvPoint &a = polygon[i], &b = polygon[i + 1];
    const double side = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    if (a.y <= p.y && p.y < b.y && side > 0) ++winding;
    if (b.y <= p.y && p.y < a.y && side < 0) --winding;
  }
  return winding != 0;
}

bool SegmentsCross(const MvPoint& a, const MvPoint& b, const MvPoint& c, const MvPoint& d) {
  const int d1 = Side(Turn(c, d, a)), d2 = Side(Turn(c, d, b)), d3 = Side(Turn(a, b, c)), d4 = Side(Turn(a, b, d));
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  return (d1 == 0 && OnSegment(c, d, a)) || (d2 == 0 && OnSegment(c, d, b)) || (d3 == 0 && OnSegment(a, b, c)) ||
         (d4 == 0 && OnSegment(a, b, d));
}
