#include "engine/reproject/reproject_cache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/base/parallel.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"

namespace {

// A view this wide has no image plane (1.02 times half of about 176.5 degrees reaches a right angle): its half-angle
// stops here.
constexpr double kWidestHalfAngle = kPi / 2 * 0.999;
// A leaf holds this many triangles before it splits.
constexpr int kLeafTriangles = 6;
// Below this depth nodes stop splitting, so that many triangles with the same bounds can't split without end.
constexpr int kDeepestNode = 32;

struct Bounds {
  double x0, y0, x1, y1;
  bool Holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

MvPoint ImageOf(const Vector& p) { return p.z != 0 ? MvPoint{p.x / p.z, p.y / p.z} : MvPoint{}; }

template <class Triangle>
void SetImageBounds(Triangle& triangle, std::span<const MvPoint> image) {
  const MvPoint &ia = image[triangle.a], &ib = image[triangle.b], &ic = image[triangle.c];
  triangle.xmin = std::min({ia.x, ib.x, ic.x}), triangle.xmax = std::max({ia.x, ib.x, ic.x});
  triangle.ymin = std::min({ia.y, ib.y, ic.y}), triangle.ymax = std::max({ia.y, ib.y, ic.y});
}

/// Whether a triangle's image bounds lie wholly inside the view's rectangle, edges included.
template <class Triangle>
bool Inside(const std::array<double, 4>& view, const Triangle& t) {
  return t.xmin >= view[0] && t.ymin >= view[1] && t.xmax <= view[2] && t.ymax <= view[3];
}

/// Takes a mesh's vertices into the camera's coordinates and their image (or texture) points; each worker writes only
/// its own range.
class LinearZuveDarizVerts final : public ParallelTask {
 public:
  LinearZuveDarizVerts(std::span<const Vector> vertices, std::span<const std::array<float, 2>> texCos,
                       const Transform& toCamera, std::span<Vector> positions, std::span<MvPoint> image)
      : vertices_(vertices), texCos_(texCos), toCamera_(toCamera), positions_(positions), image_(image) {}

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      const Vector p = TransformPoint(vertices_[i], toCamera_);
      positions_[i] = p;
      image_[i] = !texCos_.empty() ? MvPoint{texCos_[i][0], texCos_[i][1]} : ImageOf(p);
    }
  }

 private:
  std::span<const Vector> vertices_;
  std::span<const std::array<float, 2>> texCos_;
  const Transform& toCamera_;
  std::span<Vector> positions_;
  std::span<MvPoint> image_;
};

}  // namespace

/// A quadtree over the triangles' image bounds. A triangle goes down into the quadrant that holds its bounds; one
/// that crosses a midline but covers less than half of the node across it goes into both quadrants on that side, and
/// a larger one stays at the node. A ray visits the nodes on the path to its point only.
struct LinearZuveDarizCache::Index {
  struct Node {
    Bounds bounds;
    std::array<int, 4> child{-1, -1, -1, -1};  ///< 0 low x low y, 1 high x, 2 high y, 3 both high
    std::vector<int> triangles;                ///< a leaf's, or those that stay at a split node
    bool split = false;
    int depth = 0;
  };
  std::vector<Node> nodes;

  void Insert(const std::vector<Triangle>& all, int t, int node) {
    if (!nodes[node].split) {
      if (int(nodes[node].triangles.size()) < kLeafTriangles || nodes[node].depth >= kDeepestNode) {
        nodes[node].triangles.push_back(t);
        return;
      }
      const std::vector<int> held = std::move(nodes[node].triangles);
      nodes[node].triangles.clear();
      nodes[node].split = true;
      for (const int h : held) Insert(all, h, node);
    }
    const Triangle& tri = all[t];
    const Bounds b = nodes[node].bounds;
    const double mx = (b.x0 + b.x1) / 2, my = (b.y0 + b.y1) / 2;
    // The share of the node's width and height that the triangle covers.
    const double rx = (std::min(tri.xmax, b.x1) - std::max(tri.xmin, b.x0)) / (b.x1 - b.x0);
    const double ry = (std::min(tri.ymax, b.y1) - std::max(tri.ymin, b.y0)) / (b.y1 - b.y0);
    const auto to = [&](int quadrant) { IntoQuadrant(all, t, node, quadrant); };
    if (tri.xmax < mx || tri.xmin > mx) {
      const int side = tri.xmax < mx ? 0 : 1;
      if (tri.ymax < my) return to(side);
      if (tri.ymin > my) return to(side + 2);
      if (ry < 0.5) return to(side), to(side + 2);
    } else {
      if (tri.ymax < my && rx < 0.5) return to(0), to(1);
      if (tri.ymin > my && rx < 0.5) return to(2), to(3);
    }
    nodes[node].triangles.push_back(t);
  }

  void IntoQuadrant(const std::vector<Triangle>& all, int t, int node, int quadrant) {
    if (const int child = nodes[node].child[quadrant]; child >= 0) return Insert(all, t, child);
    const Bounds b = nodes[node].bounds;
    const double mx = (b.x0 + b.x1) / 2, my = (b.y0 + b.y1) / 2;
    Node made;
    made.bounds = {quadrant & 1 ? mx : b.x0, quadrant & 2 ? my : b.y0, quadrant & 1 ? b.x1 : mx,
                   quadrant & 2 ? b.y1 : my};
    made.depth = nodes[node].depth + 1;
    made.triangles = {t};
    nodes.push_back(std::move(made));
    nodes[node].child[quadrant] = int(nodes.size()) - 1;
  }

  /// Calls visit(triangle) for the triangles of every node on the path to (x, y); false when it lies outside.
  template <class Visit>
  bool Walk(double x, double y, const Visit& visit) const {
    if (nodes.empty() || !nodes[0].bounds.Holds(x, y)) return false;
    for (int node = 0; node >= 0;) {
      const Node& n = nodes[node];
      for (const int t : n.triangles) visit(t);
      const double mx = (n.bounds.x0 + n.bounds.x1) / 2, my = (n.bounds.y0 + n.bounds.y1) / 2;
      node = n.child[(x >= mx ? 1 : 0) + (y >= my ? 2 : 0)];
    }
    return true;
  }
};

LinearZuveDarizCache::LinearZuveDarizCache(const MrvI& scene, int frame, const Transform& worldFromCamera, double fov,
                                           double aspect)
    : scene_(scene),
      frame_(frame),
      worldFromCamera_(worldFromCamera),
      cameraFromWorld_(Transform::Invert(worldFromCamera)),
      fov_(fov),
      aspect_(aspect > 0 ? aspect : 1),
      uvMode_(fov <= 0),
      index_(std::make_unique<Index>()) {}

LinearZuveDarizCache::~LinearZuveDarizCache() = default;

void LinearZuveDarizCache::AddMesh(int mesh) {
  if (Db(scene_).Get<int>(MESH, mesh, MESH_SHOW) == 0 || Db(scene_).CountOrZero(MESH, mesh, MESH_FACE) == 0) return;
  // A face turned away from the camera hides nothing, unless the mesh is two-sided; reversed normals turn it round.
  const bool twoSided = Db(scene_).Get<int>(MESH, mesh, MESH_BACKF) != 0;
  const double facing = Db(scene_).Get<int>(MESH, mesh, MESH_NORI) != 0 ? -1 : 1;
  // The mesh as it is drawn at the frame: a vertex cache or the host's GeoH rig moves its vertices, which carry the
  // mesh's scale already. Its texture coordinates are zeros when it has none.
  GMCacheMesh* drawn = GMCache::GetMesh(const_cast<MrvI&>(scene_), mesh, frame_);
  if (!drawn) return;
  const std::span<const Vector> vertices = drawn->Positions();
  const std::span<const std::array<float, 2>> texCos =
      uvMode_ ? drawn->TexCos() : std::span<const std::array<float, 2>>();
  if (uvMode_ && texCos.size() != vertices.size()) return;
  const Transform toCamera = cameraFromWorld_ * GetMeshTransform(scene_, mesh, frame_);
  const int base = int(positions_.size()), count = int(vertices.size());
  positions_.resize(positions_.size() + vertices.size());
  image_.resize(image_.size() + vertices.size());
  LinearZuveDarizVerts stage(vertices, texCos, toCamera, std::span(positions_).subspan(base),
                             std::span(image_).subspan(base));
  RunParallel(stage, count, std::max(1024, ParallelChunk(count, 4)));
  for (const Face& face : Db(scene_).List<Face>(MESH, mesh, MESH_FACE)) {
    const int a = face.v[0], b = face.v[1], c = face.v[2];
    if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
    Triangle triangle{base + a, base + b, base + c, mesh};
    const Vector &pa = positions_[triangle.a], &pb = positions_[triangle.b], &pc = positions_[triangle.c];
    triangle.normal = FaceNormal(pa, pb, pc);
    if (!twoSided && facing * Dot(triangle.normal, pa) > 0) continue;
    SetImageBounds(triangle, image_);
    // A texture map is read wherever its texels lie, so UV mode clips nothing; its lookups take only points in front.
    if (!uvMode_) {
      if (std::max({pa.z, pb.z, pc.z}) >= 0) ++clipCount_;
      if (!Inside(view_, triangle)) ++clipCount_;
    }
    triangles_.push_back(triangle);
  }
}

void LinearZuveDarizCache::SetUpView() {
  clipCount_ = 0;
  if (uvMode_) {
    view_ = {-1, -1, 1, 1};
    return;
  }
  const double b = std::tan(std::min(fov_ * 0.5 * 1.02, kWidestHalfAngle)), a = b / aspect_;
  const double cb = 1 / std::sqrt(b * b + 1), ca = 1 / std::sqrt(a * a + 1);
  sidePlanes_ = {Vector{cb, 0, -b * cb}, Vector{-cb, 0, -b * cb}, Vector{0, ca, -a * ca}, Vector{0, -ca, -a * ca}};
  view_ = {-b, -a, b, a};
}

void LinearZuveDarizCache::Prepare(std::span<const int> meshes) {
  SetUpView();
  for (const int mesh : meshes) AddMesh(mesh);
  if (clipCount_ != 0) ClipToView();
  Index& index = *index_;
  Bounds all{1e30, 1e30, -1e30, -1e30};
  for (const Triangle& t : triangles_)
    all = {std::min(all.x0, t.xmin), std::min(all.y0, t.ymin), std::max(all.x1, t.xmax), std::max(all.y1, t.ymax)};
  if (!(all.x0 < all.x1 && all.y0 < all.y1)) all = {-1, -1, 1, 1};
  index.nodes.push_back({all});
  for (int t = 0; t < int(triangles_.size()); ++t) index.Insert(triangles_, t, 0);
}

/// What one worker's clipping adds: the points where the view's planes cut triangles, and the pieces inside. A piece's
/// corner below zero is cut point -1 - corner of the same output.
struct LinearViewClipOutput {
  struct Piece {
    std::array<int, 3> v;
    int mesh;
  };
  std::vector<Vector> positions;
  std::vector<MvPoint> image;
  std::vector<Piece> triangles;
};

/// Marks each triangle that reaches behind the camera or out of the view, and puts its pieces inside the view into
/// the worker's own output.
class LinearViewClipTask final : public ParallelTask {
 public:
  LinearViewClipTask(const LinearZuveDarizCache& cache, std::span<uint8_t> marks,
                     std::span<LinearViewClipOutput> outputs)
      : cache_(cache), marks_(marks), outputs_(outputs) {}

  void Run(int first, int count, int worker) override {
    const auto& view = cache_.view_;
    for (int t = first; t < first + count; ++t) {
      const LinearZuveDarizCache::Triangle& triangle = cache_.triangles_[t];
      const std::array<int, 3> corners{triangle.a, triangle.b, triangle.c};
      const bool behind = std::ranges::any_of(corners, [&](int v) { return cache_.positions_[v].z >= 0; });
      if (!behind) {
        const bool overlaps = view[0] <= view[2] && view[1] <= view[3] && triangle.xmin <= triangle.xmax &&
                              triangle.ymin <= triangle.ymax && triangle.xmin <= view[2] && triangle.xmax >= view[0] &&
                              triangle.ymin <= view[3] && triangle.ymax >= view[1];
        if (!overlaps) {
          marks_[t] = 1;
          continue;
        }
        if (std::ranges::all_of(corners, [&](int v) {
              const MvPoint& at = cache_.image_[v];
              return at.x >= view[0] && at.x <= view[2] && at.y >= view[1] && at.y <= view[3];
            }))
          continue;
      }
      Clip(triangle, outputs_[worker]);
      marks_[t] = 1;
    }
  }

 private:
  struct Corner {
    Vector p;
    int ref;
  };
  using Piece = std::array<Corner, 3>;

  /// Against each side plane in turn; the corners keep their order, so the pieces keep the triangle's winding.
  void Clip(const LinearZuveDarizCache::Triangle& triangle, LinearViewClipOutput& out) const {
    const auto corner = [&](int v) { return Corner{cache_.positions_[v], v}; };
    std::vector<Piece> pieces{{corner(triangle.a), corner(triangle.b), corner(triangle.c)}}, next;
    for (const Vector& plane : cache_.sidePlanes_) {
      next.clear();
      for (const Piece& piece : pieces) CutByPlane(piece, plane, out, next);
      std::swap(pieces, next);
    }
    for (const Piece& piece : pieces)
      out.triangles.push_back({{piece[0].ref, piece[1].ref, piece[2].ref}, triangle.mesh});
  }

  static void CutByPlane(const Piece& piece, const Vector& plane, LinearViewClipOutput& out, std::vector<Piece>& kept) {
    double s[3];
    int insideMask = 0;
    for (int i = 0; i < 3; ++i) {
      s[i] = Dot(plane, piece[i].p);
      if (s[i] > 0) insideMask |= 1 << i;
    }
    if (insideMask == 0) return;
    if (insideMask == 7) return kept.push_back(piece);
    // The point where the plane cuts the edge from corner i to corner j, a new vertex of the output.
    const auto cut = [&](int i, int j) {
      const Vector p = piece[i].p, q = piece[j].p;
      const Vector at = p + (q - p) * (-s[i] / Dot(plane, q - p));
      out.positions.push_back(at);
      out.image.push_back(ImageOf(at));
      return Corner{at, -int(out.positions.size())};
    };
    const Corner &k = piece[0], &l = piece[1], &m = piece[2];
    switch (insideMask) {
      case 1: return kept.push_back({k, cut(0, 1), cut(2, 0)});
      case 2: return kept.push_back({cut(0, 1), l, cut(1, 2)});
      case 4: return kept.push_back({cut(2, 0), cut(1, 2), m});
      case 3: {
        const Corner lm = cut(1, 2), mk = cut(2, 0);
        kept.push_back({k, lm, mk});
        return kept.push_back({k, l, lm});
      }
      case 5: {
        const Corner kl = cut(0, 1), lm = cut(1, 2);
        kept.push_back({kl, lm, m});
        return kept.push_back({k, kl, m});
      }
      default: {
        const Corner kl = cut(0, 1), mk = cut(2, 0);
        kept.push_back({kl, l, mk});
        return kept.push_back({mk, l, m});
      }
    }
  }

  const LinearZuveDarizCache& cache_;
  std::span<uint8_t> marks_;
  std::span<LinearViewClipOutput> outputs_;
};

void LinearZuveDarizCache::ClipToView() {
  const int count = int(triangles_.size());
  std::vector<uint8_t> marks(size_t(count), 0);
  std::vector<LinearViewClipOutput> outputs(size_t(std::max(ParallelSlotCount(), 1)));
  LinearViewClipTask task(*this, marks, outputs);
  RunParallel(task, count, std::max(256, ParallelChunk(count, 4)));
  int kept = 0;
  for (int t = 0; t < count; ++t) {
    if (!marks[size_t(t)]) triangles_[size_t(kept++)] = triangles_[size_t(t)];
  }
  triangles_.resize(size_t(kept));
  for (const LinearViewClipOutput& out : outputs) {
    const int base = int(positions_.size());
    positions_.insert(positions_.end(), out.positions.begin(), out.positions.end());
    image_.insert(image_.end(), out.image.begin(), out.image.end());
    const auto vertex = [&](int ref) { return ref >= 0 ? ref : base - ref - 1; };
    for (const LinearViewClipOutput::Piece& piece : out.triangles) {
      Triangle triangle{vertex(piece.v[0]), vertex(piece.v[1]), vertex(piece.v[2]), piece.mesh};
      triangle.normal = FaceNormal(positions_[triangle.a], positions_[triangle.b], positions_[triangle.c]);
      SetImageBounds(triangle, image_);
      triangles_.push_back(triangle);
    }
  }
}

bool LinearZuveDarizCache::Lookup(const Vector& point, CacheHit& hit) const {
  const Index& index = *index_;
  hit.mesh = -1;
  if (uvMode_) {
    // Where layers of the mesh share a texel, the one nearest the camera in front of it carries it.
    double nearest = 1e10;
    index.Walk(point.x, point.y, [&](int t) {
      const Triangle& triangle = triangles_[t];
      if (point.x < triangle.xmin || point.x > triangle.xmax || point.y < triangle.ymin || point.y > triangle.ymax)
        return;
      const MvPoint &a = image_[triangle.a], &b = image_[triangle.b], &c = image_[triangle.c];
      const double d = Cross(b - a, c - a);
      if (d == 0) return;
      const MvPoint q{point.x - a.x, point.y - a.y};
      const double beta = Cross(q, c - a) / d, gamma = Cross(b - a, q) / d;
      if (beta < 0 || gamma < 0 || beta + gamma > 1) return;
      const Vector &pa = positions_[triangle.a], &pb = positions_[triangle.b], &pc = positions_[triangle.c];
      const Vector surface = pa + (pb - pa) * beta + (pc - pa) * gamma;
      if (!(surface.z < 0) || Length(surface) >= nearest) return;
      nearest = Length(surface);
      hit = {surface, triangle.mesh};
    });
    return nearest < 1e10;
  }
  if (!(point.z < 0)) return false;
  const MvPoint at{point.x / point.z, point.y / point.z};
  const Vector direction = Normalized(point);
  double nearest = 1e300;
  const auto test = [&](int t) {
    const Triangle& triangle = triangles_[t];
    if (at.x < triangle.xmin || at.x > triangle.xmax || at.y < triangle.ymin || at.y > triangle.ymax) return;
    const Vector &pa = positions_[triangle.a], &pb = positions_[triangle.b], &pc = positions_[triangle.c];
    // The ray from the camera's centre against the triangle (Moller and Trumbore).
    const Vector e1 = pb - pa, e2 = pc - pa, p = Cross(direction, e2);
    const double det = Dot(e1, p);
    if (std::abs(det) < 1e-300) return;
    const Vector s = pa * -1;
    const double u = Dot(s, p) / det;
    if (u < 0 || u > 1) return;
    const Vector q = Cross(s, e1);
    const double v = Dot(direction, q) / det;
    if (v < 0 || u + v > 1) return;
    const double distance = Dot(e2, q) / det;
    if (distance > 0 && distance < nearest) nearest = distance, hit = {direction * distance, triangle.mesh};
  };
  index.Walk(at.x, at.y, test);
  return nearest < 1e300;
}

// The cube of six faces.

VRZuveDarizCache::VRZuveDarizCache(const MrvI& scene, int frame, const Transform& worldFromCamera) {
  constexpr double kFaceFov = 1.5882496193148399;  // 91 degrees, so that neighbouring faces overlap
  const Vector angles[6] = {{0, 0, 0},           {0, kPi / 2, 0}, {0, kPi, 0},
                            {0, 3 * kPi / 2, 0}, {kPi / 2, 0, 0}, {-kPi / 2, 0, 0}};
  for (int face = 0; face < 6; ++face) {
    const double x = angles[face].x, y = angles[face].y, z = angles[face].z;
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
                 sz = std::sin(z);
    rotations_[face] =
        Transform::FromRows({cy * cz, cy * sz, -sy}, {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy},
                            {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy});
    faces_.push_back(
        std::make_unique<LinearZuveDarizCache>(scene, frame, worldFromCamera * rotations_[face], kFaceFov, 1));
  }
}

void VRZuveDarizCache::Prepare(std::span<const int> meshes) {
  for (const auto& face : faces_) face->Prepare(meshes);
}

bool VRZuveDarizCache::Lookup(const Vector& point, CacheHit& hit) const {
  hit.mesh = -1;
  // The face that looks most nearly along the ray.
  int best = 0;
  double along = -1e300;
  Vector local[6];
  for (int face = 0; face < 6; ++face) {
    local[face] = UnrotateDirection(point, rotations_[face]);
    if (-local[face].z > along) along = -local[face].z, best = face;
  }
  CacheHit faceHit;
  if (!faces_[best]->Lookup(local[best], faceHit)) return false;
  hit = {TransformDirection(faceHit.point, rotations_[best]), faceHit.mesh};
  return true;
}
