// A mesh as it is drawn at a frame, in flat arrays: for drawing, hit-testing and export. Positions have the mesh's
// scale and any deformation applied, but not its placement. One thread at a time; workers may read what is built.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/mesh/mesh_geometry.h"

class MrvI;

/// Each array is built when it is first asked for.
class GMCacheMesh {
 public:
  GMCacheMesh(MrvI& scene, int mesh, int frame);

  /// Never repeats: copies of the arrays, such as a view's buffer objects, are good while it stays the same.
  const int64_t stamp;

  /// Whether the positions change over time, so that the stored normals and bounds don't apply.
  bool IsAnimated() const { return frame_ >= 0; }
  bool IsValidFor(int mesh, int frame) const;

  /// Single precision loses far-off vertices, so geometry is done with these; a view draws them when the preference
  /// for city-sized models is on, and PositionsF otherwise.
  std::span<const Vector> Positions();
  std::span<const Vector3f> PositionsF();
  Vector GetVertex(int vertex) { return Positions()[vertex]; }
  /// The stored normals, or the mean of each vertex's face normals.
  std::span<const Vector3f> Normals();
  /// Zeros when the mesh has none.
  std::span<const std::array<float, 2>> TexCos();
  /// Red, green, blue and an unused byte; empty when the mesh has none.
  std::span<const int> Colors();

  /// Three indices for each face.
  std::span<const uint32_t> GetTriangles();
  /// Two indices for each shown edge of each face.
  std::span<const uint32_t> GetEdges();
  /// Of unit length, and reversed when the mesh says so.
  std::span<const Vector3f> FaceNormals();
  std::span<const Vector3f> FaceCentres();
  /// For each face, whether it is turned towards an eye in the positions' coordinates. Valid until the next call.
  std::span<const uint8_t> CheckFacing(const Vector& eye);
  MeshBounds GetBounds();

 private:
  MrvI& scene_;
  const int mesh_, frame_;
  const Vector scale_;
  const bool reversed_;
  std::vector<Vector> positions_;
  std::vector<Vector3f> positionsF_, normals_, faceNormals_, faceCentres_;
  std::vector<std::array<float, 2>> texCos_;
  std::vector<int> colors_;
  std::vector<uint32_t> triangles_, edges_;
  std::vector<uint8_t> facing_;
  std::optional<MeshBounds> bounds_;
};

/// Entries hang on their meshes. This folder's edits, and undoing them, drop them as needed.
namespace GMCache {

/// Null for an index that is no mesh. Valid until the mesh changes or, if it is animated, another frame is asked for.
GMCacheMesh* GetMesh(MrvI& scene, int mesh, int frame);
void DropMesh(const Scene& scene, int mesh);
void DropAll(const Scene& scene);

}  // namespace GMCache
