#include "ui/perspective/perspect_pemv_buffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "core/base/parallel.h"
#include "core/math/vertex_streams.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/raster/map3d_persp.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"
#include "ui/perspective/perspect.h"

namespace {

// Vertices farther off the view than this many pixels are not taken as seen.
constexpr float kFarthestPixel = 30000;

/// A chunk of at least 1024 items, about `perWorker` a worker, a whole number of bytes of bits.
int BitChunk(int count, int perWorker) {
  const int threads = std::max(GetParallelThreadCount(), 1);
  const int chunk = std::max(1024, count / (threads * perWorker));
  return (chunk + 63) / 64 * 64;
}

/// Projects vertices into the view: camera position, pixel and depth w, and whether it is seen, 64 at a time split by
/// coordinate. Far-off city models are taken into the camera in double precision, everything else in single.
/// Ranges start at multiples of 64, so each block writes whole bytes of bits.
class ParallelPEMVVertex final : public ParallelTask {
 public:
  ParallelPEMVVertex(const PerspEye& eye, const PerspEye::ProjectionDiagonal& diagonal, const Transform& meshToCamera,
                     bool inDouble, std::span<const Vector> positions, PEMVBuffer& out)
      : positions_(positions), toCamera_(meshToCamera), inDouble_(inDouble), out_(out) {
    const PerspEye::PixelMapping pixels = eye.Pixels();
    scaleX = float(pixels.scaleX), scaleY = float(pixels.scaleY);
    offsetX = float(pixels.offsetX), offsetY = float(pixels.offsetY);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) toCameraF_[r][c] = float(toCamera_[r][c]);
    }
    projX = float(diagonal.x), projY = float(diagonal.y), projZ = float(diagonal.z);
    projXD = diagonal.x, projYD = diagonal.y;
    ortho = eye.orthographic;
    near = ortho ? 0 : float(eye.nearClip * std::abs(diagonal.z));
  }

  void Run(int first, int count, int) override {
    constexpr int kBlock = VertexStreams::kCapacity;
    for (int start = first; start < first + count; start += kBlock)
      RunBlock(start, std::min(kBlock, first + count - start));
  }

  /// The pixel mapping.
  float scaleX, scaleY, offsetX, offsetY;
  /// The diagonal of the view's projection, and its first two again in double.
  float projX, projY, projZ;
  double projXD, projYD;
  /// Depth beyond which a vertex is in front: the near-clip distance, or the eye's plane when orthographic.
  float near;
  bool ortho;

 private:
  void RunBlock(int start, int count) {
    std::array<bool, VertexStreams::kCapacity> seen{};
    if (inDouble_) {
      VertexStreams streams;
      streams.SetCount(count);
      TransformVertexBlock(streams, &positions_[start]);
      for (int k = 0; k < count; ++k) {
        const Vector c = toCamera_.row[0] * streams.x.Values()[k] + toCamera_.row[1] * streams.y.Values()[k] +
                         toCamera_.row[2] * streams.z.Values()[k] + toCamera_.t;
        seen[k] = Store(start + k, ToVector3f(c), ProjectDouble(c));
      }
    } else {
      FloatVertexStreams streams;
      streams.SetCount(count);
      LoadPointsToFloatSoA(streams, &positions_[start]);
      for (int k = 0; k < count; ++k) {
        const float x = streams.x.Values()[k], y = streams.y.Values()[k], z = streams.z.Values()[k];
        const auto axis = [&](int c) {
          return toCameraF_[0][c] * x + toCameraF_[1][c] * y + toCameraF_[2][c] * z + toCameraF_[3][c];
        };
        const Vector3f c{axis(0), axis(1), axis(2)};
        seen[k] = Store(start + k, c, ProjectFloat(c));
      }
    }
    // A byte for each eight vertices.
    for (int group = 0; group < count; group += 8) {
      uint8_t bits = 0;
      for (int k = group; k < std::min(group + 8, count); ++k) bits |= uint8_t(seen[k] << (k - group));
      out_.visible[size_t(start + group) / 8] = bits;
    }
  }

  /// Normalised x and y and the depth w, with whether the vertex lies in front.
  struct Normalised {
    double x, y, w;
    bool inFront;
  };
  Normalised ProjectDouble(const Vector& c) const {
    if (ortho) return {projXD * c.x, projYD * c.y, -c.z, near < -c.z};
    const double w = double(projZ) * c.z, r = 1 / (w == 0 ? 1 : w);
    return {projXD * c.x * r, projYD * c.y * r, w, near < w};
  }
  Normalised ProjectFloat(const Vector3f& c) const {
    if (ortho) return {projX * c.x, projY * c.y, -c.z, near < -c.z};
    const float w = projZ * c.z, r = 1 / (w == 0 ? 1 : w);
    return {projX * c.x * r, projY * c.y * r, w, near < w};
  }

  /// Whether the vertex is seen.
  bool Store(int i, const Vector3f& inCamera, const Normalised& n) {
    const float x = scaleX * float(n.x) + offsetX, y = scaleY * float(n.y) + offsetY;
    out_.cam[i] = inCamera;
    out_.proj[i] = {x, y, float(n.w)};
    return n.inFront && -kFarthestPixel <= y && y <= kFarthestPixel && std::abs(x) <= kFarthestPixel;
  }

  std::span<const Vector> positions_;
  Transform toCamera_;
  /// The rows and then the translation, in single precision.
  float toCameraF_[4][3];
  bool inDouble_;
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
  GMCacheMesh* const entry = GMCache::GetMesh(scene, mesh, frame);
  const std::span<const Vector> positions = entry ? entry->Positions() : std::span<const Vector>();
  const std::span<const Face> faces = entry ? Db(scene).List<Face>(MESH, mesh, MESH_FACE) : std::span<const Face>();
  const int n = int(positions.size()), k = int(faces.size());
  proj.assign(size_t(n), {});
  cam.assign(size_t(n), {});
  visible.assign((size_t(n) + 63) / 64 * 8, 0);
  front.assign((size_t(k) + 63) / 64 * 8, 0);

  ParallelPEMVVertex vertices(view.Eye(), view.GetViewMatrices().projection, map->ModelToCamera(),
                              PrefBool(Pref::citymodels), positions, *this);
  RunParallel(vertices, n, BitChunk(n, 4));
  if (verticesOnly) return;
  ParallelPEMVFace faceMarks(faces, Db(scene).Get<int>(MESH, mesh, MESH_NORI) != 0, *this);
  RunParallel(faceMarks, k, BitChunk(k, 8));
  ParallelPEMVFragl depth(faces, Db(scene).Get<int>(MESH, mesh, MESH_BACKF) == 0, *this);
  const int threads = std::max(GetParallelThreadCount(), 1);
  RunParallel(depth, k, std::max(1024, k / (threads * 4)));
  frags->Render();
}
