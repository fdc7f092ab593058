/*
 * Turns a mesh's stored lists into flat arrays, building an array when it is first asked for and
 * keeping it in a GMCacheMesh entry. GMCache::GetMesh is the way in: it hangs the entry on the
 * mesh's scratch and replaces it once frame, scale or normal reversal no longer match. Positions
 * carry the scale and the pose; face normals, centres and facing bits are worked out from them. An
 * empty array stands for one not built yet, so Init clears them all. Parallel tasks write separate
 * elements of arrays that the calling thread has sized beforehand.
 */
#include "engine/mesh/mesh_cache.h"

#include "core/base/parallel.h"
#include "core/base/unique_id.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_scratch.h"
#include "scene/items/scene_db.h"

namespace {

/// Fills an array that is still empty with make(0) to make(count - 1).
template <class T, class Make>
std::span<const T> BuildOnce(std::vector<T>& array, size_t count, const Make& make) {
  // Emptiness is the only sign that the array still has to be built; a later call returns it as it
  // stands, whatever `make` it passes. Workers call make(i) at the same time, so it may read
  // shared data but must not build any.
  if (array.empty()) {
    array.resize(count);
    ParallelFor(
        int(count), [&](int i) { array[i] = make(i); }, std::max(4096, ParallelChunk(int(count), 4)));
  }
  return array;
}

}  // namespace

GMCacheMesh::GMCacheMesh(MrvI& scene, int mesh, int frame) { Init(scene, mesh, frame); }

GMCacheMesh::~GMCacheMesh() { MV_ASSERT(!bound); }

void GMCacheMesh::Init(MrvI& scene, int mesh, int frame) {
  MV_ASSERT(!bound);
  const Scene& db = Db(scene);
  scene_ = &scene;
  mesh_ = mesh;
  stamp = NewUniqueId();
  flags = PrefBool(Pref::citymodels) ? GMC_DOUBLE : 0;
  if (!db.TextAt({MESH, mesh, MESH_VTXCACHE_FILE}).empty()) flags |= GMC_VTXCACHE;
  if (IsMeshDeformed(scene, mesh)) flags |= GMC_DEFORMED;
  // A mesh that neither bends nor reads a vertex cache gets -1, which lets one entry serve it at
  // every frame. IsAnimated goes by the sign.
  frame_ = flags & (GMC_DEFORMED | GMC_VTXCACHE) ? frame : -1;
  vertexCount_ = db.CountOrZero(MESH, mesh, MESH_VTX);
  scale_ = db.Get<Vector>(MESH, mesh, MESH_SCALE);
  reversed_ = db.Get<bool>(MESH, mesh, MESH_NORI);
  positions_.clear();
  positionsF_.clear();
  normals_.clear();
  faceNormals_.clear();
  faceCentres_.clear();
  texCos_.clear();
  colors_.clear();
  narrowTriangles_.clear();
  narrowEdges_.clear();
  triangles_.clear();
  edges_.clear();
  facing_.clear();
  bounds_.reset();
  vbo = nullptr;
}

bool GMCacheMesh::IsValidFor(int mesh, int frame) const {
  // Compares what is baked into the arrays. A still mesh built at frame 10 holds -1 and so also
  // fits frame 20; an animated one doesn't. Changed vertices or faces go unnoticed here, which is
  // why edits have to drop the entry.
  return mesh == mesh_ && frame_ == (IsMeshAnimated(*scene_, mesh) ? frame : -1) &&
         scale_ == Db(*scene_).Get<Vector>(MESH, mesh, MESH_SCALE) &&
         reversed_ == Db(*scene_).Get<bool>(MESH, mesh, MESH_NORI);
}

void GMCacheMesh::LoadVertices(bool withNormals) {
  if (flags & GMC_DOUBLE) {
    Positions();
  } else {
    PositionsF();
  }
  // After the positions, because Normals uses the single-precision ones only if they are there
  // already; asked first, it would build the double-precision ones for an animated mesh.
  if (withNormals) Normals();
}

std::span<const Vector> GMCacheMesh::Positions() {
  if (!positions_.empty()) return positions_;
  const std::span<const Vector> stored = Db(*scene_).List<Vector>(MESH, mesh_, MESH_VTX);
  // The scale goes in before the pose, because DeformMeshVertices moves positions that are already
  // scaled. It runs when the vertex cache gives nothing.
  BuildOnce(positions_, stored.size(), [&](int i) { return ComponentProduct(stored[i], scale_); });
  if (IsAnimated() && !ReadVertexCache(*scene_, mesh_, frame_, positions_))
    DeformMeshVertices(*scene_, mesh_, frame_, positions_);
  return positions_;
}

std::span<const Vector3f> GMCacheMesh::PositionsF() {
  if (!positionsF_.empty()) return positionsF_;
  if (IsAnimated() && positions_.empty()) {
    // A moving mesh that is only drawn is posed in single precision, without its double-precision positions: a bent
    // one by its bones, a cached one straight from its cache.
    const std::span<const Vector> stored = Db(*scene_).List<Vector>(MESH, mesh_, MESH_VTX);
    if (Db(*scene_).TextAt({MESH, mesh_, MESH_VTXCACHE_FILE}).empty()) {
      BuildOnce(positionsF_, stored.size(), [&](int i) { return ToVector3f(ComponentProduct(stored[i], scale_)); });
      DeformMeshVertices(*scene_, mesh_, frame_, std::span<Vector3f>(positionsF_));
      return positionsF_;
    }
    positionsF_.resize(stored.size());
    if (ReadVertexCache(*scene_, mesh_, frame_, std::span<Vector3f>(positionsF_))) return positionsF_;
    // BuildOnce below would otherwise take the array for a finished one and return it.
    positionsF_.clear();  // an unreadable cache: posed as Positions poses it
  }
  // A large cloud is drawn without ever holding its scaled positions in double precision.
  const std::span<const Vector> source = IsAnimated() ? Positions() : Db(*scene_).List<Vector>(MESH, mesh_, MESH_VTX);
  // Positions has applied the scale already; applying it again would turn a scale of 2 into 4.
  const Vector scale = IsAnimated() ? Vector(1, 1, 1) : scale_;
  return BuildOnce(positionsF_, source.size(), [&](int i) { return ToVector3f(ComponentProduct(source[i], scale)); });
}

std::span<const Vector3f> GMCacheMesh::Normals() {
  if (!normals_.empty()) return normals_;
  const std::span<const Vector> stored = Db(*scene_).List<Vector>(MESH, mesh_, MESH_NORMAL);
  const size_t count = Db(*scene_).Count(MESH, mesh_, MESH_VTX);
  if (stored.size() == count && !IsAnimated()) {
    return BuildOnce(normals_, count, [&](int i) { return ToVector3f(Normalized(ScaleNormal(stored[i], scale_))); });
  }
  // A mesh posed only for drawing takes its normals from the single-precision positions.
  std::vector<Vector> drawn;
  if (IsAnimated() && positions_.empty() && !positionsF_.empty()) {
    drawn.reserve(positionsF_.size());
    for (const Vector3f& p : positionsF_) drawn.push_back(ToVector(p));
  }
  // A vertex that faces use keeps their average, also where it comes to nothing; only one that no face uses takes its
  // stored normal, or +z.
  std::vector<int> faces;
  const std::vector<Vector> means = AverageFaceNormals(drawn.empty() ? Positions() : std::span<const Vector>(drawn),
                                                       Db(*scene_).List<Face>(MESH, mesh_, MESH_FACE), &faces);
  return BuildOnce(normals_, count, [&](size_t i) {
    return ToVector3f(faces[i] > 0 ? means[i] * (reversed_ ? -1 : 1) : i < stored.size() ? stored[i] : Vector(0, 0, 1));
  });
}

std::span<const std::array<float, 2>> GMCacheMesh::TexCos() {
  const std::span<const MvPoint> stored = Db(*scene_).List<MvPoint>(MESH, mesh_, MESH_TEXC);
  // Sized by the vertices, so that vertex numbers index it directly: with 8 vertices and 6 stored
  // pairs the last two get zeros, and surplus pairs are left out.
  return BuildOnce(texCos_, Db(*scene_).Count(MESH, mesh_, MESH_VTX), [&](size_t i) {
    return i < stored.size() ? std::array{float(stored[i].x), float(stored[i].y)} : std::array{0.f, 0.f};
  });
}

std::span<const int> GMCacheMesh::Colors() {
  const std::span<const int> stored = Db(*scene_).List<int>(MESH, mesh_, MESH_VTXCOLOR);
  const size_t count = Db(*scene_).Count(MESH, mesh_, MESH_VTX);
  // No copy is made here: the span points into the scene's own list. A list of another length is
  // rebuilt, so 3 colours for 5 vertices are followed by two of kOpaqueBlack.
  if (stored.empty() || stored.size() == count) return stored;
  return BuildOnce(colors_, count, [&](size_t i) { return i < stored.size() ? stored[i] : kOpaqueBlack; });
}

namespace {

/// Up to this many vertices a mesh's indices take 16 bits.
constexpr int kMostNarrowVertices = 65536;

/// Three corners for each face, or two for each shown edge of each face.
template <class Index>
void FillIndices(std::vector<Index>& indices, std::span<const Face> faces, size_t vertices, bool edges) {
  // A face outside the vertices is drawn as nothing, at the first vertex; its edges are left out.
  for (const Face& face : faces) {
    // A face outside the vertices becomes 0, 0, 0, so triangle i still starts at index 3 * i and
    // its place gives the face number. The check also keeps the conversion to 16 bits from
    // wrapping.
    const bool within = FaceWithin(face, vertices);
    if (!edges) {
      for (const int v : face.v) indices.push_back(within ? Index(v) : Index(0));
      continue;
    }
    for (int i = 0; within && i < 3; ++i) {
      // Bit i of the flags shows the edge from corner i to the next, and corner 2 leads back to
      // corner 0. Flags 5 thus give v0-v1 and v2-v0.
      if (face.flags & 1 << i) indices.insert(indices.end(), {Index(face.v[i]), Index(face.v[(i + 1) % 3])});
    }
  }
}

}  // namespace

MeshIndices GMCacheMesh::GetTriangles() {
  const std::span<const Face> faces = Db(*scene_).List<Face>(MESH, mesh_, MESH_FACE);
  const size_t vertices = Db(*scene_).Count(MESH, mesh_, MESH_VTX);
  // Without vertices there is no vertex 0 for a bad face to collapse to. GetEdges leaves such
  // faces out and needs no test.
  if (vertices == 0) return {};
  if (vertices <= kMostNarrowVertices) {
    if (narrowTriangles_.empty()) FillIndices(narrowTriangles_, faces, vertices, false);
    return {narrowTriangles_, {}};
  }
  if (triangles_.empty()) FillIndices(triangles_, faces, vertices, false);
  return {{}, triangles_};
}

MeshIndices GMCacheMesh::GetEdges() {
  const std::span<const Face> faces = Db(*scene_).List<Face>(MESH, mesh_, MESH_FACE);
  const size_t vertices = Db(*scene_).Count(MESH, mesh_, MESH_VTX);
  if (vertices <= kMostNarrowVertices) {
    if (narrowEdges_.empty()) FillIndices(narrowEdges_, faces, vertices, true);
    return {narrowEdges_, {}};
  }
  if (edges_.empty()) FillIndices(edges_, faces, vertices, true);
  return {{}, edges_};
}

namespace {

/// About eight chunks a worker, of at least 1024 faces.
int FaceChunk(int faces) { return std::max(1024, faces / (ParallelSlotCount() * 8)); }

}  // namespace

/// The unit normals and the centres of a range of faces; each face writes only its own elements.
class ParallelGMFaceNormal final : public ParallelTask {
 public:
  // Positions is called while the task is being made, on the calling thread, so they are built
  // before a worker reads them.
  ParallelGMFaceNormal(GMCacheMesh& entry, std::span<const Face> faces, float sign)
      : entry_(entry), faces_(faces), sign_(sign), positions_(entry.Positions()) {}

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      // Such a face keeps the zero normal and centre that ComputeFaceNormals assigned, and
      // CheckFacing then marks it, since 0 <= 0.
      if (!FaceWithin(faces_[i], positions_.size())) continue;
      const Vector a = positions_[faces_[i].v[0]], b = positions_[faces_[i].v[1]], c = positions_[faces_[i].v[2]];
      entry_.faceNormals_[i] = ToVector3f(FaceNormal(a, b, c) * sign_);
      entry_.faceCentres_[i] = ToVector3f((a + b + c) / 3);
    }
  }

 private:
  GMCacheMesh& entry_;
  std::span<const Face> faces_;
  float sign_;
  std::span<const Vector> positions_;
};

/// Sets the facing bits of a range of faces. Ranges start at multiples of 64 faces, so that no two share a word.
class ParallelGMFaceCheck final : public ParallelTask {
 public:
  ParallelGMFaceCheck(GMCacheMesh& entry, const Vector3f& eye) : entry_(entry), eye_(eye) {}

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      const Vector3f& centre = entry_.faceCentres_[i];
      const Vector3f& normal = entry_.faceNormals_[i];
      // With the eye at (0, 0, 10), a centre at the origin and the normal (0, 0, 1) this is -10,
      // so the face is marked. Face 37 has bit 5 of word 1.
      const float towards =
          (centre.x - eye_.x) * normal.x + (centre.y - eye_.y) * normal.y + (centre.z - eye_.z) * normal.z;
      if (towards <= 0) entry_.facing_[size_t(i) / 32] |= 1u << (i % 32);
    }
  }

 private:
  GMCacheMesh& entry_;
  Vector3f eye_;
};

void GMCacheMesh::ComputeFaceNormals() {
  if (!faceNormals_.empty()) return;
  const std::span<const Face> faces = Db(*scene_).List<Face>(MESH, mesh_, MESH_FACE);
  faceNormals_.assign(faces.size(), Vector3f{});
  faceCentres_.assign(faces.size(), Vector3f{});
  ParallelGMFaceNormal task(*this, faces, reversed_ ? -1.0f : 1.0f);
  RunParallel(task, int(faces.size()), FaceChunk(int(faces.size())));
}

std::span<const Vector3f> GMCacheMesh::FaceNormals() {
  ComputeFaceNormals();
  return faceNormals_;
}

std::span<const Vector3f> GMCacheMesh::FaceCentres() {
  ComputeFaceNormals();
  return faceCentres_;
}

std::span<const uint32_t> GMCacheMesh::CheckFacing(const Vector& eye) {
  ComputeFaceNormals();
  const int faces = int(faceNormals_.size());
  // Rounded up to whole words, 4 for 100 faces, and zeroed at each call, because the task raises
  // bits but never lowers one.
  facing_.assign((size_t(faces) + 31) / 32, 0);
  ParallelGMFaceCheck task(*this, ToVector3f(eye));
  // Rounds the chunk up to a multiple of 64, so 15,625 becomes 15,680. Otherwise two workers could
  // update the same word and lose each other's bits.
  RunParallel(task, faces, (FaceChunk(faces) + 63) / 64 * 64);
  return facing_;
}

MeshBounds GMCacheMesh::GetBounds() {
  if (bounds_) return *bounds_;
  bounds_.emplace();
  if (IsAnimated()) {
    for (const Vector& position : Positions()) bounds_->Add(position);
  } else if (const MeshBounds stored = GetMeshBounds(Db(*scene_), mesh_); !stored.IsEmpty()) {
    // Both corners are added as points, so a negative scale may swap them: -1 and 3 at scale -2
    // give 2 and -6, and the box runs from -6 to 2.
    bounds_->Add(ComponentProduct(stored.low, scale_));
    bounds_->Add(ComponentProduct(stored.high, scale_));
  }
  return *bounds_;
}

namespace GMCache {

GMCacheMesh* GetMesh(MrvI& scene, int mesh, int frame) {
  if (mesh < 0 || mesh >= Db(scene).Count(MESH)) return nullptr;
  std::unique_ptr<GMCacheMesh>& arrays = ScratchOfMesh(Db(scene), mesh).arrays;
  // Replacing the entry destroys the old one. Pointers and spans taken from it die here, and its
  // destructor asserts that nothing of it is bound.
  if (!arrays || !arrays->IsValidFor(mesh, frame)) arrays = std::make_unique<GMCacheMesh>(scene, mesh, frame);
  return arrays.get();
}

void DropMesh(const Scene& scene, int mesh) { DropMeshScratch(scene, mesh); }

void DropAll(const Scene& scene) {
  for (int mesh = 0; mesh < scene.CountOrZero(MESH); ++mesh) DropMesh(scene, mesh);
}

}  // namespace GMCache
