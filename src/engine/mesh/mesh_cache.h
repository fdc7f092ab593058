// A mesh as it is drawn at a frame, in flat arrays: for drawing, hit-testing and export. Positions have the mesh's
// scale and any deformation applied, but not its placement. One thread at a time; workers may read what is built.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/mesh/mesh_geometry.h"

class MrvI;
struct GMCacheVBO;

/// What an entry's positions are: held in double precision (the preference for city-sized models), bent by a GeoH
/// hierarchy, read from a vertex cache.
inline constexpr uint32_t GMC_DOUBLE = 1, GMC_DEFORMED = 2, GMC_VTXCACHE = 4;
/// What an entry has made current in OpenGL: positions, normals, texture coordinates, colours, a view's buffer.
inline constexpr int GMC_BIND_VTX = 1, GMC_BIND_NRM = 2, GMC_BIND_TEX = 4, GMC_BIND_CLR = 8, GMC_BIND_VBO = 0x10000;

/// Vertex numbers as OpenGL draws them: 16 bits each for a mesh of at most 65536 vertices, 32 for a larger one.
struct MeshIndices {
  std::span<const uint16_t> narrow;
  std::span<const uint32_t> wide;

  bool IsNarrow() const { return wide.empty(); }
  size_t size() const { return IsNarrow() ? narrow.size() : wide.size(); }
  bool empty() const { return size() == 0; }
  uint32_t operator[](size_t i) const { return IsNarrow() ? narrow[i] : wide[i]; }
  const void* data() const { return IsNarrow() ? static_cast<const void*>(narrow.data()) : wide.data(); }
};

/// Each array is built when it is first asked for.
class GMCacheMesh {
 public:
  GMCacheMesh(MrvI& scene, int mesh, int frame);
  GMCacheMesh(const GMCacheMesh&) = delete;
  /// An entry is never dropped while something of it is bound.
  ~GMCacheMesh();

  /// Prepares the entry for the mesh at the frame, without arrays.
  void Init(MrvI& scene, int mesh, int frame);

  /// Never repeats: copies of the arrays, such as a view's buffer objects, are good while it stays the same.
  int64_t stamp = 0;
  uint32_t flags = 0;
  /// The GMC_BIND bits of what is bound; `vbo` is the view's buffer that is, or null.
  int bound = 0;
  const GMCacheVBO* vbo = nullptr;

  /// Whether the positions change over time, so that the stored normals and bounds don't apply.
  bool IsAnimated() const { return frame_ >= 0; }
  bool IsValidFor(int mesh, int frame) const;
  int VertexCount() const { return vertexCount_; }

  /// Single precision loses far-off vertices, so geometry is done with these; a view draws them when GMC_DOUBLE is
  /// set, and PositionsF otherwise.
  std::span<const Vector> Positions();
  std::span<const Vector3f> PositionsF();
  /// The positions that a view draws, and the normals when asked.
  void LoadVertices(bool withNormals);
  Vector GetVertex(int vertex) { return Positions()[vertex]; }
  /// The stored normals, or the mean of each vertex's face normals.
  std::span<const Vector3f> Normals();
  /// Zeros when the mesh has none.
  std::span<const std::array<float, 2>> TexCos();
  /// Red, green, blue and an unused byte; empty when the mesh has none.
  std::span<const int> Colors();

  /// Three indices for each face.
  MeshIndices GetTriangles();
  /// Two indices for each shown edge of each face.
  MeshIndices GetEdges();
  /// Builds the face normals and centres.
  void ComputeFaceNormals();
  /// Of unit length, and reversed when the mesh says so.
  std::span<const Vector3f> FaceNormals();
  std::span<const Vector3f> FaceCentres();
  /// A bit for each face, 32 to a word: set where the face is turned towards an eye in the positions' coordinates, or
  /// the eye lies in its plane. Valid until the next call.
  std::span<const uint32_t> CheckFacing(const Vector& eye);
  MeshBounds GetBounds();

 private:
  friend class ParallelGMFaceNormal;
  friend class ParallelGMFaceCheck;

  MrvI* scene_ = nullptr;
  int mesh_ = -1, frame_ = -1, vertexCount_ = 0;
  Vector scale_;
  bool reversed_ = false;
  std::vector<Vector> positions_;
  std::vector<Vector3f> positionsF_, normals_, faceNormals_, faceCentres_;
  std::vector<std::array<float, 2>> texCos_;
  std::vector<int> colors_;
  std::vector<uint16_t> narrowTriangles_, narrowEdges_;
  std::vector<uint32_t> triangles_, edges_;
  std::vector<uint32_t> facing_;
  std::optional<MeshBounds> bounds_;
};

/// Whether face `face` is marked in CheckFacing's bits.
inline bool FaceIsFacing(std::span<const uint32_t> facing, size_t face) {
  return face / 32 < facing.size() && (facing[face / 32] >> (face % 32) & 1);
}

/// Entries hang on their meshes. This folder's edits, and undoing them, drop them as needed.
namespace GMCache {

/// Null for an index that is no mesh. Valid until the mesh changes or, if it is animated, another frame is asked for.
GMCacheMesh* GetMesh(MrvI& scene, int mesh, int frame);
void DropMesh(const Scene& scene, int mesh);
void DropAll(const Scene& scene);

}  // namespace GMCache
