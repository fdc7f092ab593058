#include "engine/mesh/mesh_cache.h"

#include "core/base/parallel.h"
#include "core/base/unique_id.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_scratch.h"
#include "scene/items/scene_db.h"

namespace {

/// Fills an array that is still empty with make(0) to make(count - 1).
template <class T, class Make>
std::span<const T> BuildOnce(std::vector<T>& array, size_t count, const Make& make) {
  if (array.empty()) {
    array.resize(count);
    ParallelFor(
        int(count), [&](int i) { array[i] = make(i); }, std::max(4096, ParallelChunk(int(count), 4)));
  }
  return array;
}

}  // namespace

GMCacheMesh::GMCacheMesh(MrvI& scene, int mesh, int frame)
    : stamp(NewUniqueId()),
      scene_(scene),
      mesh_(mesh),
      frame_(IsMeshAnimated(scene, mesh) ? frame : -1),
      scale_(Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE)),
      reversed_(Db(scene).Get<bool>(MESH, mesh, MESH_NORI)) {}

bool GMCacheMesh::IsValidFor(int mesh, int frame) const {
  return mesh == mesh_ && frame_ == (IsMeshAnimated(scene_, mesh) ? frame : -1) &&
         scale_ == Db(scene_).Get<Vector>(MESH, mesh, MESH_SCALE) &&
         reversed_ == Db(scene_).Get<bool>(MESH, mesh, MESH_NORI);
}

std::span<const Vector> GMCacheMesh::Positions() {
  if (!positions_.empty()) return positions_;
  const std::span<const Vector> stored = Db(scene_).List<Vector>(MESH, mesh_, MESH_VTX);
  BuildOnce(positions_, stored.size(), [&](int i) { return ComponentProduct(stored[i], scale_); });
  if (IsAnimated() && !ReadVertexCache(scene_, mesh_, frame_, positions_))
    DeformMeshVertices(scene_, mesh_, frame_, positions_);
  return positions_;
}

std::span<const Vector3f> GMCacheMesh::PositionsF() {
  if (!positionsF_.empty()) return positionsF_;
  if (IsAnimated() && positions_.empty() && Db(scene_).TextAt({MESH, mesh_, MESH_VTXCACHE_FILE}).empty()) {
    // A bent mesh that is only drawn is posed in single precision, without its double-precision positions.
    const std::span<const Vector> stored = Db(scene_).List<Vector>(MESH, mesh_, MESH_VTX);
    BuildOnce(positionsF_, stored.size(), [&](int i) { return ToVector3f(ComponentProduct(stored[i], scale_)); });
    DeformMeshVertices(scene_, mesh_, frame_, std::span<Vector3f>(positionsF_));
    return positionsF_;
  }
  // A large cloud is drawn without ever holding its scaled positions in double precision.
  const std::span<const Vector> source = IsAnimated() ? Positions() : Db(scene_).List<Vector>(MESH, mesh_, MESH_VTX);
  const Vector scale = IsAnimated() ? Vector(1, 1, 1) : scale_;
  return BuildOnce(positionsF_, source.size(), [&](int i) { return ToVector3f(ComponentProduct(source[i], scale)); });
}

std::span<const Vector3f> GMCacheMesh::Normals() {
  if (!normals_.empty()) return normals_;
  const std::span<const Vector> stored = Db(scene_).List<Vector>(MESH, mesh_, MESH_NORMAL);
  const size_t count = Db(scene_).Count(MESH, mesh_, MESH_VTX);
  if (stored.size() == count && !IsAnimated()) {
    return BuildOnce(normals_, count, [&](int i) { return ToVector3f(Normalized(ScaleNormal(stored[i], scale_))); });
  }
  // A mesh posed only for drawing takes its normals from the single-precision positions.
  std::vector<Vector> drawn;
  if (IsAnimated() && positions_.empty() && !positionsF_.empty()) {
    drawn.reserve(positionsF_.size());
    for (const Vector3f& p : positionsF_) drawn.push_back(ToVector(p));
  }
  const std::vector<Vector> means = AverageFaceNormals(drawn.empty() ? Positions() : std::span<const Vector>(drawn),
                                                       Db(scene_).List<Face>(MESH, mesh_, MESH_FACE));
  return BuildOnce(normals_, count, [&](size_t i) {
    return ToVector3f(means[i] != Vector() ? means[i] * (reversed_ ? -1 : 1)
                      : i < stored.size()  ? stored[i]
                                           : Vector(0, 0, 1));
  });
}

std::span<const std::array<float, 2>> GMCacheMesh::TexCos() {
  const std::span<const MvPoint> stored = Db(scene_).List<MvPoint>(MESH, mesh_, MESH_TEXC);
  return BuildOnce(texCos_, Db(scene_).Count(MESH, mesh_, MESH_VTX), [&](size_t i) {
    return i < stored.size() ? std::array{float(stored[i].x), float(stored[i].y)} : std::array{0.f, 0.f};
  });
}

std::span<const int> GMCacheMesh::Colors() {
  const std::span<const int> stored = Db(scene_).List<int>(MESH, mesh_, MESH_VTXCOLOR);
  const size_t count = Db(scene_).Count(MESH, mesh_, MESH_VTX);
  if (stored.empty() || stored.size() == count) return stored;
  return BuildOnce(colors_, count, [&](size_t i) { return i < stored.size() ? stored[i] : kOpaqueBlack; });
}

std::span<const uint32_t> GMCacheMesh::GetTriangles() {
  const std::span<const Face> faces = Db(scene_).List<Face>(MESH, mesh_, MESH_FACE);
  const size_t vertices = Db(scene_).Count(MESH, mesh_, MESH_VTX);
  if (vertices == 0) return {};
  // A face outside the vertices is drawn as nothing, at the first vertex.
  return BuildOnce(triangles_, faces.size() * 3, [&](int i) {
    const Face& face = faces[i / 3];
    return FaceWithin(face, vertices) ? uint32_t(face.v[i % 3]) : 0u;
  });
}

std::span<const uint32_t> GMCacheMesh::GetEdges() {
  if (!edges_.empty()) return edges_;
  const size_t vertices = Db(scene_).Count(MESH, mesh_, MESH_VTX);
  for (const Face& face : Db(scene_).List<Face>(MESH, mesh_, MESH_FACE)) {
    if (!FaceWithin(face, vertices)) continue;
    for (int i = 0; i < 3; ++i) {
      if (face.flags & 1 << i) edges_.insert(edges_.end(), {uint32_t(face.v[i]), uint32_t(face.v[(i + 1) % 3])});
    }
  }
  return edges_;
}

std::span<const Vector3f> GMCacheMesh::FaceNormals() {
  const std::span<const Face> faces = Db(scene_).List<Face>(MESH, mesh_, MESH_FACE);
  const std::span<const Vector> at = Positions();
  return BuildOnce(faceNormals_, faces.size(), [&](int i) {
    if (!FaceWithin(faces[i], at.size())) return Vector3f{};
    return ToVector3f(FaceNormal(at[faces[i].v[0]], at[faces[i].v[1]], at[faces[i].v[2]]) * (reversed_ ? -1 : 1));
  });
}

std::span<const Vector3f> GMCacheMesh::FaceCentres() {
  const std::span<const Face> faces = Db(scene_).List<Face>(MESH, mesh_, MESH_FACE);
  const std::span<const Vector> at = Positions();
  return BuildOnce(faceCentres_, faces.size(), [&](int i) {
    if (!FaceWithin(faces[i], at.size())) return Vector3f{};
    return ToVector3f((at[faces[i].v[0]] + at[faces[i].v[1]] + at[faces[i].v[2]]) / 3);
  });
}

std::span<const uint8_t> GMCacheMesh::CheckFacing(const Vector& eye) {
  const std::span<const Vector3f> normals = FaceNormals(), centres = FaceCentres();
  facing_.clear();
  return BuildOnce(facing_, normals.size(),
                   [&](int i) { return uint8_t(Dot(ToVector(centres[i]) - eye, ToVector(normals[i])) <= 0); });
}

MeshBounds GMCacheMesh::GetBounds() {
  if (bounds_) return *bounds_;
  bounds_.emplace();
  if (IsAnimated()) {
    for (const Vector& position : Positions()) bounds_->Add(position);
  } else if (const MeshBounds stored = GetMeshBounds(Db(scene_), mesh_); !stored.IsEmpty()) {
    bounds_->Add(ComponentProduct(stored.low, scale_));
    bounds_->Add(ComponentProduct(stored.high, scale_));
  }
  return *bounds_;
}

namespace GMCache {

GMCacheMesh* GetMesh(MrvI& scene, int mesh, int frame) {
  if (mesh < 0 || mesh >= Db(scene).Count(MESH)) return nullptr;
  std::unique_ptr<GMCacheMesh>& arrays = ScratchOfMesh(Db(scene), mesh).arrays;
  if (!arrays || !arrays->IsValidFor(mesh, frame)) arrays = std::make_unique<GMCacheMesh>(scene, mesh, frame);
  return arrays.get();
}

void DropMesh(const Scene& scene, int mesh) { DropMeshScratch(scene, mesh); }

void DropAll(const Scene& scene) {
  for (int mesh = 0; mesh < scene.CountOrZero(MESH); ++mesh) DropMesh(scene, mesh);
}

}  // namespace GMCache
