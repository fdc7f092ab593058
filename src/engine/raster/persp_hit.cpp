#include "engine/raster/persp_hit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "core/base/parallel.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/raster/projected_mesh.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"

namespace {

// A vertex wins over the face or edge it lies on.
constexpr double kVertexDepthFactor = 0.99999;
// Beyond this many pixels outside the projected bounds a mesh is not tested.
constexpr double kBoundsMargin = 6;

/// The parameter along P->Q of the point nearest to m, clamped to the segment; 0 for a zero-length segment.
double NearestAlong(const MvPoint& p, const MvPoint& q, const MvPoint& m) {
  const MvPoint d = q - p;
  const double length2 = Dot(d, d);
  return length2 > 0 ? std::clamp(Dot(m - p, d) / length2, 0.0, 1.0) : 0.0;
}

bool NearSegment(const MvPoint& p, const MvPoint& q, const MvPoint& m, double tolerance, double& along) {
  if (p == q) return false;
  along = NearestAlong(p, q, m);
  const MvPoint off = m - (p + (q - p) * along);
  return Dot(off, off) < tolerance * tolerance;
}

/// Barycentric weights of m in the triangle, or false when it lies outside or the triangle is degenerate.
bool InTriangle(const MvPoint& a, const MvPoint& b, const MvPoint& c, const MvPoint& m, double& wa, double& wb,
                double& wc) {
  const double d = Cross(b - a, c - a);
  if (d == 0) return false;
  wb = Cross(m - a, c - a) / d;
  wc = Cross(b - a, m - a) / d;
  wa = 1 - wb - wc;
  return wa >= 0 && wa <= 1 && wb >= 0 && wb <= 1 && wc >= 0 && wc <= 1;
}

bool MayHitMesh(MrvI& scene, int mesh, int frame, Map3D& map, const MvPoint& mouse) {
  const MeshBounds box = GMCache::GetMesh(scene, mesh, frame)->GetBounds();
  if (box.IsEmpty()) return false;
  map.Setup(GetMeshTransform(scene, mesh, frame), frame);
  int behind = 0;
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (int i = 0; i < 8; ++i) {
    const Projected corner =
        map.Project({(i & 1 ? box.high : box.low).x, (i & 2 ? box.high : box.low).y, (i & 4 ? box.high : box.low).z});
    if (!corner.inFront) {
      ++behind;
      continue;
    }
    const IPoint pixel = corner.Pixel();
    x0 = std::min(x0, double(pixel.x)), x1 = std::max(x1, double(pixel.x));
    y0 = std::min(y0, double(pixel.y)), y1 = std::max(y1, double(pixel.y));
  }
  if (behind == 8) return false;
  if (behind > 0) return true;
  return !(mouse.x < x0 - kBoundsMargin || mouse.x >= x1 + kBoundsMargin || mouse.y < y0 - kBoundsMargin ||
           mouse.y >= y1 + kBoundsMargin);
}

MvPoint At(const Vector3f& p) { return {p.x, p.y}; }

}  // namespace

namespace {

/// The best of one share of the items: the nearest face or vertex found in it.
struct HitSlot {
  int index = -1;
  double depth = 1e10;
};

/// Workers' shares of a loop over `count` items: at least 1024 items each, about `perWorker` shares a worker.
int HitChunk(int count, int perWorker) { return std::max(1024, ParallelChunk(count, perWorker)); }

}  // namespace

bool PerspHitMesh(MrvI& scene, int mesh, int frame, Map3D& map, int mode, bool vertices, double vertexRadius,
                  double tolerance, const MvPoint& mouse, PerspHit& hit) {
  if (!MayHitMesh(scene, mesh, frame, map, mouse)) return hit.Hit();
  const ProjectedMesh seen(scene, mesh, frame, map);
  const bool cull = !Db(scene).Get<bool>(MESH, mesh, MESH_BACKF);
  // 0: on no face seen yet, 1: on a face turned to the eye, -1: only on faces turned away. Workers meet on shared
  // vertices: a 1 always wins, whichever face comes first.
  std::vector<std::atomic<signed char>> marks(seen.screen.size());
  for (auto& mark : marks) mark.store(0, std::memory_order_relaxed);
  const auto faceDepth = [&](size_t i) -> double {
    const Face& face = seen.faces[i];
    // A face that names a vertex the mesh lacks, as a damaged file or a script may leave one, is passed over.
    if (!FaceWithin(face, seen.screen.size())) return INFINITY;
    const auto [a, b, c] = face.v;
    if (!seen.visible[a] || !seen.visible[b] || !seen.visible[c]) return INFINITY;
    if (cull && !seen.drawn[i]) {
      for (const int v : face.v) {
        signed char unseen = 0;
        marks[v].compare_exchange_strong(unseen, -1, std::memory_order_relaxed);
      }
      return INFINITY;
    }
    for (const int v : face.v) marks[v].store(1, std::memory_order_relaxed);
    const MvPoint pa = At(seen.screen[a]), pb = At(seen.screen[b]), pc = At(seen.screen[c]);
    const double za = seen.screen[a].z, zb = seen.screen[b].z, zc = seen.screen[c].z;
    double depth = INFINITY;
    if (mode == kPerspHitFaces) {
      double wa, wb, wc;
      if (InTriangle(pa, pb, pc, mouse, wa, wb, wc)) depth = wa * za + wb * zb + wc * zc;
    } else {
      const MvPoint ends[3][2] = {{pa, pb}, {pb, pc}, {pc, pa}};
      const double depths[3][2] = {{za, zb}, {zb, zc}, {zc, za}};
      for (int edge = 0; edge < 3; ++edge) {
        if (mode == kPerspHitDrawnEdges && !(face.flags & (1 << edge))) continue;
        double along;
        if (NearSegment(ends[edge][0], ends[edge][1], mouse, tolerance, along))
          depth = std::min(depth, depths[edge][0] + along * (depths[edge][1] - depths[edge][0]));
      }
    }
    return depth;
  };
  // One slot a share, walked in the items' order: of equal depths the lowest face or vertex keeps the hit, however
  // the shares fell to the workers.
  const auto nearest = [](int count, const auto& depthOf) {
    const int chunk = HitChunk(count, 8);
    std::vector<HitSlot> slots(std::max(1, (count + chunk - 1) / chunk));
    ParallelForRanges(
        count,
        [&](int first, int items, int) {
          HitSlot& slot = slots[std::min<size_t>(first / chunk, slots.size() - 1)];
          for (int i = first; i < first + items; ++i)
            if (const double depth = depthOf(i); depth < slot.depth) slot = {i, depth};
        },
        chunk);
    HitSlot best;
    for (const HitSlot& slot : slots)
      if (slot.index >= 0 && slot.depth < best.depth) best = slot;
    return best;
  };
  if (const HitSlot face = nearest(int(seen.faces.size()), faceDepth); face.index >= 0 && face.depth < hit.depth)
    hit = {4, mesh, face.index, face.depth, 0};
  if (vertices) {
    const auto vertexDepth = [&](int v) -> double {
      if (!seen.visible[v] || marks[v].load(std::memory_order_relaxed) == -1) return INFINITY;
      const MvPoint off = At(seen.screen[v]) - mouse;
      if (Dot(off, off) > vertexRadius * vertexRadius) return INFINITY;
      return kVertexDepthFactor * seen.screen[v].z;
    };
    if (const HitSlot vertex = nearest(int(seen.screen.size()), vertexDepth);
        vertex.index >= 0 && vertex.depth < hit.depth)
      hit = {-2, mesh, vertex.index, vertex.depth, 0};
  }
  return hit.Hit();
}

bool PerspHitPrims(const Map3D& map, PrimMode mode, std::span<const Vector> points, int kind, int item, int index,
                   int extra, double lineDepthFactor, double tolerance, const MvPoint& mouse, PerspHit& hit,
                   std::span<const int> ids) {
  std::vector<Projected> seen(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    seen[i] = map.Project(points[i]);
    seen[i].visible = seen[i].visible && map.BeyondNearClip(seen[i].depth);
  }
  const auto keep = [&](size_t first, double depth) {
    if (depth >= hit.depth) return;
    hit = {kind, ids.empty() ? item : ids[std::min(first, ids.size() - 1)], index, depth, extra};
  };
  const auto line = [&](size_t p, size_t q) {
    if (!seen[p].visible || !seen[q].visible) return;
    const MvPoint a = seen[p].position, b = seen[q].position;
    if (mouse.x < std::min(a.x, b.x) - tolerance || mouse.x > std::max(a.x, b.x) + tolerance ||
        mouse.y < std::min(a.y, b.y) - tolerance || mouse.y > std::max(a.y, b.y) + tolerance)
      return;
    double along;
    if (NearSegment(a, b, mouse, tolerance, along))
      keep(p, (seen[p].depth + along * (seen[q].depth - seen[p].depth)) * lineDepthFactor);
  };
  const auto triangle = [&](size_t p, size_t q, size_t r) {
    if (!seen[p].visible || !seen[q].visible || !seen[r].visible) return;
    double wa, wb, wc;
    if (InTriangle(seen[p].position, seen[q].position, seen[r].position, mouse, wa, wb, wc))
      keep(p, wa * seen[p].depth + wb * seen[q].depth + wc * seen[r].depth);
  };
  const size_t n = points.size();
  switch (mode) {
    case PrimMode::Points:
      for (size_t i = 0; i < n; ++i) {
        const MvPoint off = seen[i].position - mouse;
        if (seen[i].visible && std::abs(off.x) < tolerance && std::abs(off.y) < tolerance) keep(i, seen[i].depth);
      }
      break;
    case PrimMode::Lines:
      for (size_t i = 0; i + 1 < n; i += 2) line(i, i + 1);
      break;
    case PrimMode::LineLoop:
      for (size_t i = 0; i < n && n > 1; ++i) line(i, (i + 1) % n);
      break;
    case PrimMode::LineStrip:
      for (size_t i = 0; i + 1 < n; ++i) line(i, i + 1);
      break;
    case PrimMode::Triangles:
      for (size_t i = 0; i + 2 < n; i += 3) triangle(i, i + 1, i + 2);
      break;
    case PrimMode::Quads:
      for (size_t i = 0; i + 3 < n; i += 4) {
        triangle(i, i + 1, i + 2);
        triangle(i, i + 2, i + 3);
      }
      break;
  }
  return hit.Hit();
}
