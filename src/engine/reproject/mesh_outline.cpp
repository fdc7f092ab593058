#include "engine/reproject/mesh_outline.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/reproject/segment_cache.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"

namespace {

double Turn(const MvPoint& o, const MvPoint& a, const MvPoint& b) { return Cross(a - o, b - o); }

int Side(double value) { return (value > 0) - (value < 0); }

bool OnSegment(const MvPoint& a, const MvPoint& b, const MvPoint& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

}  // namespace

MeshOutline MeshOutlineEdges(const MrvI& scene, const Transform& cameraFromWorld, int mesh, int frame) {
  // The mesh as it stands at the frame: scaled, and moved by its vertex cache or deformation. Filling the mesh's
  // drawing arrays changes nothing in the scene.
  GMCacheMesh* drawn = GMCache::GetMesh(const_cast<MrvI&>(scene), mesh, frame);
  if (!drawn) return {};
  const Transform toCamera = cameraFromWorld * GetMeshTransform(scene, mesh, frame);
  const std::span<const Vector> vertices = drawn->Positions();
  std::vector<Vector> camera;
  camera.reserve(vertices.size());
  for (const Vector& v : vertices) camera.push_back(TransformPoint(v, toCamera));
  // Vertices at one place are one vertex, so that seams of texture coordinates or normals don't look like borders.
  std::map<std::tuple<double, double, double>, int> welded;
  std::vector<Vector> places;
  const auto weld = [&](const Vector& p) {
    const auto [at, added] = welded.try_emplace({p.x, p.y, p.z}, int(places.size()));
    if (added) places.push_back(p);
    return at->second;
  };
  struct Record {
    Vector3f normal;
    int i, j;
  };
  std::vector<Record> records;
  const int count = int(camera.size());
  for (const Face& face : Db(scene).List<Face>(MESH, mesh, MESH_FACE)) {
    const int corners[3] = {face.v[0], face.v[1], face.v[2]};
    if (std::ranges::any_of(corners, [&](int v) { return v < 0 || v >= count; })) continue;
    const Vector n = FaceNormal(camera[corners[0]], camera[corners[1]], camera[corners[2]]);
    for (int edge = 0; edge < 3; ++edge) {
      if (!(face.flags & (1 << edge))) continue;
      const int i = weld(camera[corners[edge]]), j = weld(camera[corners[(edge + 1) % 3]]);
      if (i <= j) {
        records.push_back({ToVector3f(n), i, j});
      } else {
        records.push_back({ToVector3f(n * -1), j, i});
      }
    }
  }
  std::ranges::stable_sort(records,
                           [](const Record& a, const Record& b) { return a.i != b.i ? a.i < b.i : a.j < b.j; });
  MeshOutline outline;
  std::vector<int> renumbered(places.size(), -1);
  const auto keep = [&](int v) {
    if (renumbered[v] < 0) renumbered[v] = -2;
  };
  std::vector<std::pair<int, int>> edges;
  for (size_t first = 0; first < records.size();) {
    size_t last = first;
    while (last + 1 < records.size() && records[last + 1].i == records[first].i &&
           records[last + 1].j == records[first].j)
      ++last;
    const size_t group = last - first + 1;
    bool outlineEdge = group != 2;
    if (group == 2) {
      // One face turned to the camera and the other away, or either seen edge-on.
      const Vector3f m = ToVector3f((places[records[first].i] + places[records[first].j]) * 0.5);
      const auto side = [&](const Vector3f& n) { return m.x * n.x + m.y * n.y + m.z * n.z; };
      const float d = side(records[first].normal), e = side(records[last].normal);
      outlineEdge = (d > 0 && e > 0) || (d < 0 && e < 0) || d == 0 || e == 0;
    }
    if (outlineEdge) {
      edges.push_back({records[first].i, records[first].j});
      keep(records[first].i), keep(records[first].j);
    }
    first = last + 1;
  }
  for (size_t v = 0; v < places.size(); ++v) {
    if (renumbered[v] == -2) renumbered[v] = int(outline.vertices.size()), outline.vertices.push_back(places[v]);
  }
  for (const auto& [i, j] : edges) outline.edges.push_back({renumbered[i], renumbered[j]});
  return outline;
}

std::vector<OutlinePolygon> TraceOutlines(const MeshOutline& outline, double near) {
  std::vector<MvPoint> points;
  std::map<std::pair<double, double>, int> index;
  const auto addPoint = [&](const MvPoint& p) {
    const auto [at, added] = index.try_emplace({p.x, p.y}, int(points.size()));
    if (added) points.push_back(p);
    return at->second;
  };
  std::vector<std::pair<int, int>> segments;
  const double c = -near;
  for (const auto& [i, j] : outline.edges) {
    Vector p = outline.vertices[i], q = outline.vertices[j];
    if (Length(p - q) < 1e-9) continue;
    // Clip at the plane z = c; the camera looks along -z.
    if (p.z > c) {
      if (q.z >= c) continue;
      p = p + (q - p) * ((c - p.z) / (q.z - p.z));
    } else if (q.z > c) {
      if (p.z >= c) continue;
      q = p + (q - p) * ((c - p.z) / (q.z - p.z));
    }
    segments.push_back({addPoint({p.x / p.z, p.y / p.z}), addPoint({q.x / q.z, q.y / q.z})});
  }

  // Split where segments cross, so that the outline is a planar graph. Every segment goes to the cache once, in list
  // order, so that an index the cache gives names the segment of the list.
  double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
  for (const auto& [a, b] : segments) {
    for (const MvPoint& p : {points[a], points[b]})
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  SegmentCache cache(x0, y0, x1, y1);
  std::vector<uint8_t> dropped(segments.size(), 0);
  for (size_t s = 0; s < segments.size(); ++s) {
    const MvPoint start = points[segments[s].first], end = points[segments[s].second];
    double along = 0;
    const int hit = dropped[s] ? -1 : cache.FindCrossing(start, end, &along, true);
    if (hit < 0) {
      cache.Add(start, end, !dropped[s]);
      continue;
    }
    cache.Add(start, end, false);
    const int x = addPoint(start + (end - start) * along);
    const auto [hs, he] = segments[hit];
    const auto [ss, se] = segments[s];
    dropped[s] = dropped[hit] = 1;
    cache.Remove(hit);
    // A piece of no length, where the crossing is at an end, is kept in the list only to keep the numbering.
    for (const auto& piece : {std::pair(ss, x), std::pair(x, se), std::pair(hs, x), std::pair(x, he)})
      segments.push_back(piece), dropped.push_back(piece.first == piece.second);
  }
  std::vector<std::pair<int, int>> remaining;
  for (size_t s = 0; s < segments.size(); ++s) {
    if (!dropped[s]) remaining.push_back(segments[s]);
  }

  // Walk the outer contour of each piece, always taking the least turn.
  std::vector<OutlinePolygon> polygons;
  while (!remaining.empty()) {
    std::vector<std::vector<int>> around(points.size());
    for (size_t k = 0; k < remaining.size(); ++k) {
      around[remaining[k].first].push_back(int(k));
      around[remaining[k].second].push_back(int(k));
    }
    std::vector<uint8_t> visited(points.size(), 0), used(remaining.size(), 0);
    int f = -1;
    double best = -1e10;
    for (const auto& [a, b] : remaining) {
      if (points[a].x > best) best = points[a].x, f = a;
      if (points[b].x > best) best = points[b].x, f = b;
    }
    OutlinePolygon polygon{points[f]};
    visited[f] = 1;
    int previous = -1;
    double reference = 0;
    for (;;) {
      double least = 1e10, leastAngle = 0;
      int chosen = -1, next = -1;
      for (const int k : around[f]) {
        if (k == previous) continue;
        const int q = remaining[k].first == f ? remaining[k].second : remaining[k].first;
        const double angle = std::atan2(points[q].y - points[f].y, points[q].x - points[f].x);
        const double turn = (angle < reference ? angle + 2 * kPi : angle) - reference;
        if (turn < least) least = turn, chosen = k, next = q, leastAngle = angle;
      }
      if (chosen < 0 || least > 9e9) break;
      polygon.push_back(points[next]);
      used[chosen] = 1;
      if (visited[next]) break;
      visited[next] = 1;
      reference = leastAngle > 0 ? leastAngle - kPi : leastAngle + kPi;
      previous = chosen, f = next;
    }
    // What lies on or inside this contour is done.
    std::vector<std::pair<int, int>> left;
    for (size_t k = 0; k < remaining.size(); ++k) {
      const auto [a, b] = remaining[k];
      if (used[k] || visited[a] || visited[b]) continue;
      if (polygon.size() > 1 && InsidePolygon(polygon, points[a])) continue;
      left.push_back(remaining[k]);
    }
    polygons.push_back(std::move(polygon));
    remaining = std::move(left);
  }
  return polygons;
}

std::vector<OutlinePolygon> TraceMeshOutlines(const MrvI& scene, int mesh, int frame, const Transform& cameraFromWorld,
                                              double near) {
  return TraceOutlines(MeshOutlineEdges(scene, cameraFromWorld, mesh, frame), near);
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
