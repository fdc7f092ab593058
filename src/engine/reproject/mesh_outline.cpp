/*
 * Finds which mesh edges form the silhouette a camera sees, then traces them into polygons in
 * projected coordinates. Edges are picked in camera space, clipped and projected, split wherever
 * two cross, and walked one outer contour at a time until no segment is left. The caller's
 * OutlineTracer carries the state between the steps: segments meet because equal points share one
 * index, and a segment is finished once its dropped flag is set. Splitting must be complete before
 * the walk, which expects segments to meet only at shared points and sizes its visited flags by
 * the final point count.
 */
#include "engine/reproject/mesh_outline.h"

#include <algorithm>
#include <cmath>

#include "core/os/assertion.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/reproject/segment_cache.h"
#include "engine/reproject/vertex_finder.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"

namespace {

double Turn(const MvPoint& o, const MvPoint& a, const MvPoint& b) { return Cross(a - o, b - o); }

// Reducing to -1, 0 or 1 keeps the products in SegmentsCross exact; two tiny doubles multiplied
// could underflow to zero.
int Side(double value) { return (value > 0) - (value < 0); }

// Compares with the segment's bounding box only, so it is right just for a point already known to
// be in line with a and b.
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
  VertexFinder welded;
  struct Record {
    Vector3f normal;
    int i, j;
  };
  std::vector<Record> records;
  const int count = int(camera.size());
  for (const Face& face : Db(scene).List<Face>(MESH, mesh, MESH_FACE)) {
    const int corners[3] = {face.v[0], face.v[1], face.v[2]};
    // The face list comes from the scene but the vertices from the drawn mesh, so each index is
    // checked against the latter's count.
    if (std::ranges::any_of(corners, [&](int v) { return v < 0 || v >= count; })) continue;
    const Vector n = FaceNormal(camera[corners[0]], camera[corners[1]], camera[corners[2]]);
    for (int edge = 0; edge < 3; ++edge) {
      // Bit 0 stands for the edge from corner 0 to 1, bit 1 for 1 to 2, bit 2 for 2 to 0. An edge
      // flagged on only one of its two faces leaves a single record and so counts as a border.
      if (!(face.flags & (1 << edge))) continue;
      const int i = welded.FindOrAdd(camera[corners[edge]]), j = welded.FindOrAdd(camera[corners[(edge + 1) % 3]]);
      // An edge whose corners weld to one place gets i == j. It may reach the outline, where
      // TraceOutlines skips it for its length.
      if (i <= j) {
        records.push_back({ToVector3f(n), i, j});
      } else {
        // Neighbouring faces of the same winding run along their shared edge in opposite
        // directions, so one of the two normals is stored negated. The facing test below depends
        // on this.
        records.push_back({ToVector3f(n * -1), j, i});
      }
    }
  }
  // Brings all records of one edge next to each other, which the grouping loop needs.
  std::ranges::stable_sort(records,
                           [](const Record& a, const Record& b) { return a.i != b.i ? a.i < b.i : a.j < b.j; });
  std::vector<Vector> places(size_t(welded.Count()));
  for (int row = 0; row < welded.Count(); ++row) places[size_t(row)] = welded.Position(row);
  welded.Free();
  MeshOutline outline;
  // -1 means unused, -2 used but not yet numbered, and zero or more is the index in the outline.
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
    // One record is an open border and three or more a non-manifold edge; both are outline from
    // any direction. Only a pair needs the facing test.
    bool outlineEdge = group != 2;
    if (group == 2) {
      // One face turned to the camera and the other away, or either seen edge-on.
      const Vector3f m = ToVector3f((places[records[first].i] + places[records[first].j]) * 0.5);
      // The camera is at the origin, so the edge's midpoint m is also the view direction to it,
      // and the sign tells which way a normal faces.
      const auto side = [&](const Vector3f& n) { return m.x * n.x + m.y * n.y + m.z * n.z; };
      const float d = side(records[first].normal), e = side(records[last].normal);
      // With one normal negated, equal signs mean opposite facing: true values 2 and -3 are stored
      // as 2 and 3, an outline edge, while 2 and 3 become 2 and -3, an inner one.
      outlineEdge = (d > 0 && e > 0) || (d < 0 && e < 0) || d == 0 || e == 0;
    }
    if (outlineEdge) {
      edges.push_back({records[first].i, records[first].j});
      keep(records[first].i), keep(records[first].j);
    }
    first = last + 1;
  }
  // Numbers are given in ascending order of place, so the smaller index of each edge stays first.
  for (size_t v = 0; v < places.size(); ++v) {
    if (renumbered[v] == -2) renumbered[v] = int(outline.vertices.size()), outline.vertices.push_back(places[v]);
  }
  for (const auto& [i, j] : edges) outline.edges.push_back({renumbered[i], renumbered[j]});
  return outline;
}

// The box is kept after the first call, so later changes to the points don't show in it. With no
// points it stays inverted, its minimum above its maximum.
const OutlinePolygon::Box& OutlinePolygon::Bounds() const {
  if (!boxValid_) {
    box_ = Box();
    for (const MvPoint& p : points) {
      box_.minX = std::min(box_.minX, p.x), box_.minY = std::min(box_.minY, p.y);
      box_.maxX = std::max(box_.maxX, p.x), box_.maxY = std::max(box_.maxY, p.y);
    }
    boxValid_ = true;
  }
  return box_;
}

// Equality is exact, with no tolerance. Points are only appended, so indices already given stay
// valid; only sortedIndex shifts. With (2, 0) and (1, 5) held, sortedIndex is {1, 0}; adding (1,
// 7) returns 2 and makes it {1, 2, 0}.
int OutlineTracer::AddPoint(double x, double y) {
  const auto before = [&](int index, const MvPoint& p) {
    const MvPoint& q = points[index];
    return q.x != p.x ? q.x < p.x : q.y < p.y;
  };
  const MvPoint p{x, y};
  const auto at = std::lower_bound(sortedIndex.begin(), sortedIndex.end(), p, before);
  if (at != sortedIndex.end() && points[*at].x == x && points[*at].y == y) return *at;
  const int index = int(points.size());
  points.push_back(p);
  sortedIndex.insert(at, index);
  return index;
}

void OutlineTracer::Free() { points = {}, sortedIndex = {}, visited = {}, segments = {}, dropped = {}, adjacency = {}; }

namespace {

int PointOf(int64_t end) { return int(end & 0xFFFFFFFF); }
int SegmentOf(int64_t end) { return int(end >> 32); }

/// The segments that meet at each point: the adjacency entries of the segments not dropped, ordered by point.
void BuildAdjacency(OutlineTracer& tracer) {
  tracer.adjacency.clear();
  for (size_t k = 0; k < tracer.segments.size(); ++k) {
    if (tracer.dropped[k]) continue;
    for (const int point : {tracer.segments[k].first, tracer.segments[k].second})
      tracer.adjacency.push_back(int64_t(k) << 32 | uint32_t(point));
  }
  // Plain integer order would group the entries by segment. WalkContour's binary search needs all
  // ends at one point side by side.
  std::ranges::sort(tracer.adjacency, [](int64_t a, int64_t b) {
    return PointOf(a) != PointOf(b) ? PointOf(a) < PointOf(b) : SegmentOf(a) < SegmentOf(b);
  });
}

/// Walks the outer contour from the point of greatest x, always taking the least turn, and marks what it used.
OutlinePolygon WalkContour(OutlineTracer& tracer) {
  const std::vector<MvPoint>& points = tracer.points;
  // The point of greatest x is sure to lie on the outer contour. At least one segment must be
  // left, or f stays -1 and is used as an index; the loop in TraceOutlines sees to that.
  int f = -1;
  double best = -1e10;
  for (size_t k = 0; k < tracer.segments.size(); ++k) {
    if (tracer.dropped[k]) continue;
    for (const int p : {tracer.segments[k].first, tracer.segments[k].second})
      if (points[p].x > best) best = points[p].x, f = p;
  }
  OutlinePolygon polygon;
  polygon.points.reserve(4);
  polygon.points.push_back(points[f]);
  tracer.visited[f] = 1;
  int previous = -1;
  // Turns are measured counter-clockwise from here. Nothing lies beyond the starting point towards
  // +x, so the first segment met from that direction is an outer one.
  double reference = 0;
  for (;;) {
    double least = 1e10, leastAngle = 0;
    int chosen = -1, next = -1;
    const auto first = std::ranges::lower_bound(tracer.adjacency, f, {}, PointOf);
    for (auto end = first; end != tracer.adjacency.end() && PointOf(*end) == f; ++end) {
      const int k = SegmentOf(*end);
      // The segment just walked is still in the adjacency list and would win with a turn of zero.
      if (k == previous) continue;
      const int q = tracer.segments[k].first == f ? tracer.segments[k].second : tracer.segments[k].first;
      const double angle = std::atan2(points[q].y - points[f].y, points[q].x - points[f].x);
      // Brings the turn into 0 to 2 pi: from a reference of 90 degrees, an angle of 0 becomes 360
      // - 90 = 270.
      const double turn = (angle < reference ? angle + 2 * kPi : angle) - reference;
      if (turn < least) least = turn, chosen = k, next = q, leastAngle = angle;
    }
    // At a dead end no other segment leaves the point, and the polygon stays open.
    if (chosen < 0 || least > 9e9) break;
    polygon.points.push_back(points[next]);
    tracer.dropped[chosen] = 1;
    if (tracer.visited[next]) break;
    tracer.visited[next] = 1;
    // The direction back along the segment just walked, kept within -pi to pi: 180 degrees gives
    // 0, and -90 gives 90.
    reference = leastAngle > 0 ? leastAngle - kPi : leastAngle + kPi;
    previous = chosen, f = next;
  }
  return polygon;
}

}  // namespace

void TraceOutlines(OutlineTracer& tracer, const MeshOutline& outline, std::vector<OutlinePolygon>& polygons,
                   double near) {
  tracer.points.clear(), tracer.sortedIndex.clear(), tracer.visited.clear();
  tracer.segments.clear(), tracer.dropped.clear(), tracer.adjacency.clear();
  std::vector<MvPoint>& points = tracer.points;
  std::vector<std::pair<int, int>>& segments = tracer.segments;
  std::vector<uint8_t>& dropped = tracer.dropped;
  const double c = -near;
  for (const auto& [i, j] : outline.edges) {
    Vector p = outline.vertices[i], q = outline.vertices[j];
    if (Length(p - q) < 1e-9) continue;
    // Clip at the plane z = c; the camera looks along -z.
    if (p.z > c) {
      // Nothing of the edge lies in front of the plane. Past this test p.z > c > q.z, so the
      // division below can't be by zero.
      if (q.z >= c) continue;
      // With near 0.1, p.z = 0.1 and q.z = -0.3 the factor is -0.2 / -0.4 = 0.5, which puts p at z
      // = -0.1.
      p = p + (q - p) * ((c - p.z) / (q.z - p.z));
    } else if (q.z > c) {
      if (p.z >= c) continue;
      q = p + (q - p) * ((c - p.z) / (q.z - p.z));
    }
    const int a = tracer.AddPoint(p.x / p.z, p.y / p.z);
    segments.push_back({a, tracer.AddPoint(q.x / q.z, q.y / q.z)});
  }
  dropped.assign(segments.size(), 0);

  // Split where segments cross, so that the outline is a planar graph. Every segment goes to the cache once, in list
  // order, so that an index the cache gives names the segment of the list.
  double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
  for (const auto& [a, b] : segments) {
    for (const MvPoint& p : {points[a], points[b]})
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  SegmentCache cache(x0, y0, x1, y1);
  // The list grows inside the loop, so pieces made by a split are tested in their turn and can be
  // split again.
  for (size_t s = 0; s < segments.size(); ++s) {
    // Copies, because AddPoint below may reallocate the points.
    const MvPoint start = points[segments[s].first], end = points[segments[s].second];
    double along = 0;
    const int hit = dropped[s] ? -1 : cache.FindCrossing(start, end, &along, true);
    if (hit < 0) {
      cache.Add(start, end, !dropped[s]);
      continue;
    }
    if (dropped[hit]) AssertFailed("!drop[hit]");
    cache.Add(start, end, false);
    const MvPoint crossing = start + (end - start) * along;
    const int x = tracer.AddPoint(crossing.x, crossing.y);
    // Also copied, since the pieces are appended to the same list.
    const auto [hs, he] = segments[hit];
    const auto [ss, se] = segments[s];
    // If segment 1 crosses segment 0 in a list of two, both are dropped and their four halves
    // become segments 2 to 5.
    dropped[s] = dropped[hit] = 1;
    cache.Remove(hit);
    // A piece of no length, where the crossing is at an end, is kept in the list only to keep the numbering.
    for (const auto& piece : {std::pair(ss, x), std::pair(x, se), std::pair(hs, x), std::pair(x, he)})
      segments.push_back(piece), dropped.push_back(piece.first == piece.second);
  }
  // The walk below needs only the split list.
  cache.Free();

  // Walk the outer contour of each piece; what lies on or inside it is then done.
  tracer.visited.assign(points.size(), 0);
  // Each round ends with fewer segments: the starting point is marked visited, so at least the
  // segments touching it are dropped.
  while (std::ranges::find(dropped, uint8_t(0)) != dropped.end()) {
    BuildAdjacency(tracer);
    OutlinePolygon polygon = WalkContour(tracer);
    for (size_t k = 0; k < segments.size(); ++k) {
      const auto [a, b] = segments[k];
      if (dropped[k]) continue;
      // One end is enough for the inside test, since after the split a segment can meet the
      // contour only at a shared point, which is marked visited.
      if (tracer.visited[a] || tracer.visited[b] ||
          (polygon.points.size() > 1 && InsidePolygon(polygon.points, points[a])))
        dropped[k] = 1;
    }
    polygons.push_back(std::move(polygon));
  }
}

std::vector<OutlinePolygon> TraceMeshOutlines(OutlineTracer& tracer, const MrvI& scene, int mesh, int frame,
                                              const Transform& cameraFromWorld, double near) {
  std::vector<OutlinePolygon> polygons;
  TraceOutlines(tracer, MeshOutlineEdges(scene, cameraFromWorld, mesh, frame), polygons, near);
  return polygons;
}

// Counts the edges that pass the point's height on one side of it, upward ones as +1 and downward
// ones as -1. The half-open height ranges count a corner at exactly that height once. For the
// square (0,0), (2,0), (2,2), (0,2), (0,0) and the point (1,1), only the edge at x = 2 counts,
// giving 1. Fewer than two points give false.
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
  // A proper crossing: each segment's ends lie strictly on opposite sides of the other's line.
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  // Touching and collinear cases, where some turn is zero. For (0,0)-(2,0) and (1,0)-(1,3), d3 is
  // zero and c lies within the first segment, so they meet.
  return (d1 == 0 && OnSegment(c, d, a)) || (d2 == 0 && OnSegment(c, d, b)) || (d3 == 0 && OnSegment(a, b, c)) ||
         (d4 == 0 && OnSegment(a, b, d));
}
