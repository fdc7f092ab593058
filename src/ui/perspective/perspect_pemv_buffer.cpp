#include "ui/perspective/perspect_pemv_buffer.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/base/parallel.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"
#include "ui/perspective/perspect.h"

namespace {

// Vertices farther off the view than this many pixels are not taken as seen.
constexpr double kFarthestPixel = 30000;

/// A chunk of at least 1024 items, about `perWorker` a worker, a whole number of bytes of bits.
int BitChunk(int count, int perWorker) {
  const int threads = std::max(GetParallelThreadCount(), 1);
  const int chunk = std::max(1024, count / (threads * perWorker));
  return (chunk + 63) / 64 * 64;
}

/// Projects vertices into the view: camera position, pixel and depth, and whether it is seen. A vertex is seen
/// beyond `nearest`, its distance in front of the eye: the near-clip distance of a perspective view, the camera plane
/// of an orthographic one.
class ParallelPEMVVertex final : public ParallelTask {
 public:
  ParallelPEMVVertex(const Map3D& map, double nearest, std::span<const Vector> positions, PEMVBuffer& out)
      : map_(map), nearest_(nearest), positions_(positions), out_(out) {}
  void Run(int first, int count, int) override {
    const Transform& toCamera = map_.ModelToCamera();
    for (int i = first; i < first + count; ++i) {
      const Vector& p = positions_[i];
      const Vector c = toCamera.row[0] * p.x + toCamera.row[1] * p.y + toCamera.row[2] * p.z + toCamera.t;
      const Projected seen = map_.ProjectFromCamera(c);
      const bool shown = seen.visible && nearest_ < -c.z && std::abs(seen.position.x) <= kFarthestPixel &&
                         std::abs(seen.position.y) <= kFarthestPixel;
      out_.cam[i] = ToVector3f(c);
      out_.proj[i] = {float(seen.position.x), float(seen.position.y), float(seen.depth)};
      if (shown) out_.visible[size_t(i) / 8] |= uint8_t(1u << (i % 8));
    }
  }

 private:
  const Map3D& map_;
  double nearest_;
  std::span<const Vector> positions_;
  PEMVBuffer& out_;
};

/// Marks the faces whose corners are all seen and which turn to the eye at the camera's origin.
class ParallelPEMVFace final : public ParallelTask {
 public:
  ParallelPEMVFace(std::span<const Face> faces, bool reversed, PEMVBuffer& out)
      : faces_(faces), reversed_(reversed), out_(out) {}
  void Run(int first, int count, int) override {
    for (int f = first; f < first + count; ++f) {
      const auto [a, b, c] = faces_[f].v;
      if (!out_.IsVisible(a) || !out_.IsVisible(b) || !out_.IsVisible(c)) continue;
      const Vector pa = ToVector(out_.cam[a]), pb = ToVector(out_.cam[b]), pc = ToVector(out_.cam[c]);
      Vector normal = Cross(pb - pa, pc - pa);
      if (reversed_) normal = normal * -1.0;
      const Vector centre = (pa + pb + pc) * 0.33333334;
      if (Dot(centre, normal) <= 0) out_.front[size_t(f) / 8] |= uint8_t(1u << (f % 8));
    }
  }

 private:
  std::span<const Face> faces_;
  bool reversed_;
  PEMVBuffer& out_;
};

/// Adds the faces to the depth: the front ones of a one-sided mesh, every seen one of a two-sided mesh.
class ParallelPEMVFragl final : public ParallelTask {
 public:
  ParallelPEMVFragl(std::span<const Face> faces, bool cull, PEMVBuffer& out) : faces_(faces), cull_(cull), out_(out) {}
  void Run(int first, int count, int worker) override {
    for (int f = first; f < first + count; ++f) {
      const auto [a, b, c] = faces_[f].v;
      const bool drawn = cull_ ? out_.IsFront(f) : out_.IsVisible(a) && out_.IsVisible(b) && out_.IsVisible(c);
      if (!drawn) continue;
      const auto corner = [&](int v) {
        const Vector3f& s = out_.proj[v];
        return FragPoint{int(std::lrint(s.x)), int(std::lrint(s.y)), s.z};
      };
      out_.frags->AddTriangle(corner(a), corner(b), corner(c), {uint32_t(f), FRAG_ZONLY, worker});
    }
  }

 private:
  std::span<const Face> faces_;
  bool cull_;
  PEMVBuffer& out_;
};

}  // namespace

void PEMVBuffer::Render(int mesh, int frame, bool verticesOnly) {
  MrvI& scene = view.scene;
  width = std::max(view.Eye().width, 1), height = std::max(view.Eye().height, 1);
  if (!frags) {
    frags = std::make_unique<FragBuffer>();
    frags->Clear(width, height);
  }
  const std::unique_ptr<Map3D> map = view.MakeMap();
  map->Setup(GetMeshTransform(scene, mesh, frame), frame);
  const std::span<const Vector> positions = GMCache::GetMesh(scene, mesh, frame)->Positions();
  const std::span<const Face> faces = Db(scene).List<Face>(MESH, mesh, MESH_FACE);
  const int n = int(positions.size()), k = int(faces.size());
  proj.assign(size_t(n), {});
  cam.assign(size_t(n), {});
  visible.assign((size_t(n) + 63) / 64 * 8, 0);
  front.assign((size_t(k) + 63) / 64 * 8, 0);

  ParallelPEMVVertex vertices(*map, view.Eye().orthographic ? 0 : view.Eye().nearClip, positions, *this);
  RunParallel(vertices, n, BitChunk(n, 4));
  if (verticesOnly) return;
  ParallelPEMVFace faceMarks(faces, Db(scene).Get<int>(MESH, mesh, MESH_NORI) != 0, *this);
  RunParallel(faceMarks, k, BitChunk(k, 8));
  ParallelPEMVFragl depth(faces, Db(scene).Get<int>(MESH, mesh, MESH_BACKF) == 0, *this);
  const int threads = std::max(GetParallelThreadCount(), 1);
  RunParallel(depth, k, std::max(1024, k / (threads * 4)));
  frags->Render();
}
