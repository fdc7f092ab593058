#include "engine/reproject/reproject_cache.h"

#include <algorithm>
#include <cmath>

#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/mrvi.h"

namespace {

constexpr int kCells = 64;
// Triangles that reach this close to the camera's plane have no usable image bounds; they are tested by every ray.
constexpr double kNearPlane = 1e-6;

}  // namespace

/// A grid over the view rectangle; a triangle is listed in every cell its bounds touch, cells at the border also
/// holding what lies beyond it.
struct LinearZuveDarizCache::Index {
  double x0 = -1, y0 = -1, x1 = 1, y1 = 1;
  std::vector<std::vector<int>> cells = std::vector<std::vector<int>>(kCells * kCells);
  std::vector<int> everywhere;

  int Column(double x) const { return std::clamp(int((x - x0) / (x1 - x0) * kCells), 0, kCells - 1); }
  int Row(double y) const { return std::clamp(int((y - y0) / (y1 - y0) * kCells), 0, kCells - 1); }
  const std::vector<int>& At(double x, double y) const { return cells[Row(y) * kCells + Column(x)]; }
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
      index_(std::make_unique<Index>()) {
  if (!uvMode_) {
    const double b = std::tan(fov_ / 2), a = b / aspect_;
    index_->x0 = -b, index_->x1 = b, index_->y0 = -a, index_->y1 = a;
  } else {
    index_->x0 = 0, index_->x1 = 1, index_->y0 = 0, index_->y1 = 1;
  }
}

LinearZuveDarizCache::~LinearZuveDarizCache() = default;

void LinearZuveDarizCache::AddMesh(int mesh) {
  if (scene_.Get<int>(MESH, mesh, MESH_SHOW) == 0 || scene_.CountOrZero(MESH, mesh, MESH_FACE) == 0) return;
  // A face turned away from the camera hides nothing, unless the mesh is two-sided; reversed normals turn it round.
  const bool twoSided = scene_.Get<int>(MESH, mesh, MESH_BACKF) != 0;
  const double facing = scene_.Get<int>(MESH, mesh, MESH_NORI) != 0 ? -1 : 1;
  const std::span<const Vector> vertices = scene_.List<Vector>(MESH, mesh, MESH_VTX);
  const std::span<const MvPoint> texCos = scene_.List<MvPoint>(MESH, mesh, MESH_TEXC);
  if (uvMode_ && texCos.size() != vertices.size()) return;
  const Transform toCamera = cameraFromWorld_ * GetScaledMeshTransform(scene_, mesh, frame_);
  const int base = int(positions_.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    const Vector p = TransformPoint(vertices[i], toCamera);
    positions_.push_back(p);
    image_.push_back(uvMode_ ? texCos[i] : p.z != 0 ? MvPoint{p.x / p.z, p.y / p.z} : MvPoint{});
  }
  const int count = int(vertices.size());
  for (const Face& face : scene_.List<Face>(MESH, mesh, MESH_FACE)) {
    const int a = face.v[0], b = face.v[1], c = face.v[2];
    if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
    Triangle triangle{base + a, base + b, base + c, mesh};
    const Vector &pa = positions_[triangle.a], &pb = positions_[triangle.b], &pc = positions_[triangle.c];
    triangle.normal = FaceNormal(pa, pb, pc);
    if (!twoSided && facing * Dot(triangle.normal, pa) > 0) continue;
    if (!uvMode_) {
      const double nearest = std::max({pa.z, pb.z, pc.z});
      if (std::min({pa.z, pb.z, pc.z}) >= 0) continue;  // wholly behind
      if (nearest > -kNearPlane) {
        triangle.xmin = -1e30, triangle.ymin = -1e30, triangle.xmax = 1e30, triangle.ymax = 1e30;
        triangles_.push_back(triangle);
        continue;
      }
    }
    const MvPoint &ia = image_[triangle.a], &ib = image_[triangle.b], &ic = image_[triangle.c];
    triangle.xmin = std::min({ia.x, ib.x, ic.x}), triangle.xmax = std::max({ia.x, ib.x, ic.x});
    triangle.ymin = std::min({ia.y, ib.y, ic.y}), triangle.ymax = std::max({ia.y, ib.y, ic.y});
    triangles_.push_back(triangle);
  }
}

void LinearZuveDarizCache::Prepare(std::span<const int> meshes) {
  for (const int mesh : meshes) AddMesh(mesh);
  Index& index = *index_;
  for (int t = 0; t < int(triangles_.size()); ++t) {
    const Triangle& triangle = triangles_[t];
    if (triangle.xmin <= -1e29) {
      index.everywhere.push_back(t);
      continue;
    }
    const int c0 = index.Column(triangle.xmin), c1 = index.Column(triangle.xmax);
    const int r0 = index.Row(triangle.ymin), r1 = index.Row(triangle.ymax);
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) index.cells[r * kCells + c].push_back(t);
    }
  }
}

bool LinearZuveDarizCache::Lookup(const Vector& point, CacheHit& hit) const {
  const Index& index = *index_;
  hit.mesh = -1;
  if (uvMode_) {
    // Where layers of the mesh share a texel, the one nearest the camera in front of it carries it.
    double nearest = 1e10;
    for (const int t : index.At(point.x, point.y)) {
      const Triangle& triangle = triangles_[t];
      if (point.x < triangle.xmin || point.x > triangle.xmax || point.y < triangle.ymin || point.y > triangle.ymax)
        continue;
      const MvPoint &a = image_[triangle.a], &b = image_[triangle.b], &c = image_[triangle.c];
      const double d = Cross(b - a, c - a);
      if (d == 0) continue;
      const MvPoint q{point.x - a.x, point.y - a.y};
      const double beta = Cross(q, c - a) / d, gamma = Cross(b - a, q) / d;
      if (beta < 0 || gamma < 0 || beta + gamma > 1) continue;
      const Vector &pa = positions_[triangle.a], &pb = positions_[triangle.b], &pc = positions_[triangle.c];
      const Vector surface = pa + (pb - pa) * beta + (pc - pa) * gamma;
      if (!(surface.z < 0) || Length(surface) >= nearest) continue;
      nearest = Length(surface);
      hit = {surface, triangle.mesh};
    }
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
  for (const int t : index.At(at.x, at.y)) test(t);
  for (const int t : index.everywhere) test(t);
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
