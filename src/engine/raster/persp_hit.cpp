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

/// A mesh edge of zero length is tested at its one point; a drawn line of zero length never counts.
bool NearSegment(const MvPoint& p, const MvPoint& q, const MvPoint& m, double tolerance, double& along) {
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

}  // namespace

namespace {

/// The best of one share of the items: the nearest face or vertex found in it.
struct HitSlot {
  int index = -1;
  double depth = 1e10;
};

/// What one mesh test projects and marks: the mesh as the view sees it, and for each vertex 0 while it is on no face
/// seen, 1 once it is on a face turned to the eye, -1 while it is only on faces turned away. Workers meet on shared
/// vertices: a 1 always wins, whichever face comes first.
struct PVHitBuffer {
  PVHitBuffer(MrvI& scene, int mesh, int frame, Map3D& map) : seen(scene, mesh, frame, map), marks(seen.screen.size()) {
    for (auto& mark : marks) mark.store(0, std::memory_order_relaxed);
  }

  const ProjectedMesh seen;
  std::vector<std::atomic<signed char>> marks;
};

/// A pass over faces or vertices in shares of at least 1024 items, about `perWorker` shares a worker. Each share keeps
/// its nearest item in a slot of its own; the slots are walked in the items' order, so that of equal depths the lowest
/// face or vertex keeps the hit, however the shares fell to the workers.
class HitPass : public ParallelTask {
 public:
  HitPass(int count, int perWorker)
      : count_(count),
        chunk_(std::max(1024, ParallelChunk(count, perWorker))),
        slots_(std::max(1, (count + chunk_ - 1) / chunk_)) {}

  void Run(int first, int count, int) override {
    HitSlot& slot = slots_[std::min<size_t>(first / chunk_, slots_.size() - 1)];
    for (int i = first; i < first + count; ++i)
      if (const double depth = Depth(i); depth < slot.depth) slot = {i, depth};
  }

  HitSlot Nearest() {
    RunParallel(*this, count_, chunk_);
    HitSlot best;
    for (const HitSlot& slot : slots_)
      if (slot.index >= 0 && slot.depth < best.depth) best = slot;
    return best;
  }

 protected:
  /// INFINITY for an item that is not hit.
  virtual double Depth(int item) = 0;

 private:
  int count_, chunk_;
  std::vector<HitSlot> slots_;
};

/// The faces whose corners are visible; with culling, those turned away only mark their vertices.
class FacePass : public HitPass {
 public:
  FacePass(PVHitBuffer& buffer, bool cull, const MvPoint& mouse)
      : HitPass(int(buffer.seen.faces.size()), 8), buffer_(buffer), cull_(cull), mouse_(mouse) {}

 protected:
  /// The face's corners in the view, with their depths as z; false for a face that is not tested.
  bool Corners(int i, MvPoint (&at)[3], double (&depth)[3]) {
    const ProjectedMesh& seen = buffer_.seen;
    const Face& face = seen.faces[i];
    // A face that names a vertex the mesh lacks, as a damaged file or a script may leave one, is passed over.
    if (!FaceWithin(face, seen.screen.size())) return false;
    for (const int v : face.v)
      if (!seen.visible[v]) return false;
    if (cull_ && !seen.drawn[i]) {
      for (const int v : face.v) {
        signed char unseen = 0;
        buffer_.marks[v].compare_exchange_strong(unseen, -1, std::memory_order_relaxed);
      }
      return false;
    }
    for (int k = 0; k < 3; ++k) {
      buffer_.marks[face.v[k]].store(1, std::memory_order_relaxed);
      at[k] = {seen.screen[face.v[k]].x, seen.screen[face.v[k]].y};
      depth[k] = seen.screen[face.v[k]].z;
    }
    return true;
  }

  PVHitBuffer& buffer_;
  bool cull_;
  MvPoint mouse_;
};

/// Mode 0: the face under the mouse, at its depth there.
class ParallelPVHitFace final : public FacePass {
 public:
  using FacePass::FacePass;

 protected:
  double Depth(int i) override {
    MvPoint at[3];
    double depth[3], wa, wb, wc;
    if (!Corners(i, at, depth) || !InTriangle(at[0], at[1], at[2], mouse_, wa, wb, wc)) return INFINITY;
    return wa * depth[0] + wb * depth[1] + wc * depth[2];
  }
};

/// Modes 1 and 2: the nearest of a face's edges within the tolerance (the drawn ones, or all three).
class ParallelPVHitEdge final : public FacePass {
 public:
  ParallelPVHitEdge(PVHitBuffer& buffer, bool cull, const MvPoint& mouse, bool allEdges, double tolerance)
      : FacePass(buffer, cull, mouse), allEdges_(allEdges), tolerance_(tolerance) {}

 protected:
  double Depth(int i) override {
    MvPoint at[3];
    double depth[3], nearest = INFINITY;
    if (!Corners(i, at, depth)) return INFINITY;
    for (int edge = 0; edge < 3; ++edge) {
      if (!allEdges_ && !(buffer_.seen.faces[i].flags & (1 << edge))) continue;
      const int p = edge, q = (edge + 1) % 3;
      double along;
      if (NearSegment(at[p], at[q], mouse_, tolerance_, along))
        nearest = std::min(nearest, depth[p] + along * (depth[q] - depth[p]));
    }
    return nearest;
  }

 private:
  bool allEdges_;
  double tolerance_;
};

/// The vertices within the radius that are not only on faces turned away, a little nearer than their depth.
class ParallelPVHitVtx final : public HitPass {
 public:
  ParallelPVHitVtx(const PVHitBuffer& buffer, double radius, const MvPoint& mouse)
      : HitPass(int(buffer.seen.screen.size()), 8), buffer_(buffer), radius_(radius), mouse_(mouse) {}

 protected:
  double Depth(int v) override {
    const ProjectedMesh& seen = buffer_.seen;
    if (!seen.visible[v] || buffer_.marks[v].load(std::memory_order_relaxed) == -1) return INFINITY;
    const MvPoint off = MvPoint{seen.screen[v].x, seen.screen[v].y} - mouse_;
    if (Dot(off, off) > radius_ * radius_) return INFINITY;
    return kVertexDepthFactor * seen.screen[v].z;
  }

 private:
  const PVHitBuffer& buffer_;
  double radius_;
  MvPoint mouse_;
};

}  // namespace

bool PerspHitMesh(MrvI& scene, int mesh, int frame, Map3D& map, int mode, bool vertices, double vertexRadius,
                  double tolerance, const MvPoint& mouse, PerspHit& hit) {
  if (!MayHitMesh(scene, mesh, frame, map, mouse)) return hit.Hit();
  PVHitBuffer buffer(scene, mesh, frame, map);
  const bool cull = !Db(scene).Get<bool>(MESH, mesh, MESH_BACKF);
  const HitSlot face = mode == kPerspHitFaces
                           ? ParallelPVHitFace(buffer, cull, mouse).Nearest()
                           : ParallelPVHitEdge(buffer, cull, mouse, mode == kPerspHitAllEdges, tolerance).Nearest();
  if (face.index >= 0 && face.depth < hit.depth) hit = {4, mesh, face.index, face.depth, 0};
  if (vertices) {
    if (const HitSlot vertex = ParallelPVHitVtx(buffer, vertexRadius, mouse).Nearest();
        vertex.index >= 0 && vertex.depth < hit.depth)
      hit = {-2, mesh, vertex.index, vertex.depth, 0};
  }
  return hit.Hit();
}

void PickContext::Keep(size_t first, double depth) const {
  if (depth >= hit.depth) return;
  hit = {kind, ids.empty() ? item : ids[std::min(first, ids.size() - 1)], index, depth, extra};
}

void PickTriangle(const PickContext& context, size_t a, size_t b, size_t c) {
  const std::span<const Projected> seen = context.seen;
  if (!seen[a].visible || !seen[b].visible || !seen[c].visible) return;
  double wa, wb, wc;
  if (InTriangle(seen[a].position, seen[b].position, seen[c].position, context.mouse, wa, wb, wc))
    context.Keep(a, wa * seen[a].depth + wb * seen[b].depth + wc * seen[c].depth);
}

bool PerspHitPrims(const Map3D& map, PrimMode mode, std::span<const Vector> points, int kind, int item, int index,
                   int extra, double lineDepthFactor, double tolerance, const MvPoint& mouse, PerspHit& hit,
                   std::span<const int> ids) {
  std::vector<Projected> seen(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    seen[i] = map.Project(points[i]);
    // Beyond the near limit and no further off the window than any drawn vertex may lie.
    seen[i].visible = seen[i].visible && map.BeyondNearClip(seen[i].depth) &&
                      std::abs(seen[i].position.x) <= kFarthestPixel && std::abs(seen[i].position.y) <= kFarthestPixel;
  }
  const PickContext context{seen, mouse, hit, kind, item, index, extra, ids};
  const auto keep = [&](size_t first, double depth) { context.Keep(first, depth); };
  const auto line = [&](size_t p, size_t q) {
    if (!seen[p].visible || !seen[q].visible) return;
    const MvPoint a = seen[p].position, b = seen[q].position;
    if (mouse.x < std::min(a.x, b.x) - tolerance || mouse.x > std::max(a.x, b.x) + tolerance ||
        mouse.y < std::min(a.y, b.y) - tolerance || mouse.y > std::max(a.y, b.y) + tolerance)
      return;
    double along;
    if (a != b && NearSegment(a, b, mouse, tolerance, along))
      keep(p, (seen[p].depth + along * (seen[q].depth - seen[p].depth)) * lineDepthFactor);
  };
  const auto triangle = [&](size_t p, size_t q, size_t r) { PickTriangle(context, p, q, r); };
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
