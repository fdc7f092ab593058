// A mesh's lists: vertices, triangles, and the optional lists that have one entry for each vertex.
//
// Everything in this folder works inside the caller's transaction, takes the mesh's index, and leaves checking element
// indices to the caller. Read the lists in place with scene.List<Vector>(MESH, mesh, MESH_VTX) and the like; after
// writing them directly, call FlushMeshScratch.
#pragma once

#include <algorithm>
#include <cfloat>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scene/db/scene.h"
#include "scene/items/attributes/mesh.h"

/// Face::flags with all three edges shown.
inline constexpr int kAllEdges = 7;
/// Vertex colours are 0xAABBGGRR.
inline constexpr int kOpaqueBlack = int(0xFF000000u);

/// Starts inside out, so that the first point sets it.
struct MeshBounds {
  Vector low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};

  void Add(const Vector& point) { low = ComponentMin(low, point), high = ComponentMax(high, point); }
  bool IsEmpty() const { return !(low.x <= high.x && low.y <= high.y && low.z <= high.z); }
};

/// Geometry outside a scene. Each list after `faces` is empty or has one entry for each vertex.
struct MeshGeometry {
  std::vector<Vector> vertices;
  std::vector<Face> faces;
  std::vector<Vector> normals;
  std::vector<MvPoint> texCos;
  std::vector<int> colors;
  /// The numbers that each vertex's position, normal and texture coordinate had in the file they came from.
  std::vector<int> originalVertices, originalNormals, originalTextures;

  /// Calls visit(attribute, list) for each list, in the order above.
  template <class Self, class Visit>
  static void ForEachList(Self& self, const Visit& visit) {
    visit(MESH_VTX, self.vertices);
    visit(MESH_FACE, self.faces);
    visit(MESH_NORMAL, self.normals);
    visit(MESH_TEXC, self.texCos);
    visit(MESH_VTXCOLOR, self.colors);
    visit(MESH_ORIG_VTX, self.originalVertices);
    visit(MESH_ORIG_NORMAL, self.originalNormals);
    visit(MESH_ORIG_TEXC, self.originalTextures);
  }

  bool FacesAreValid() const;
  /// Why the faces can't be stored: the first face with a corner outside the vertices, or nothing.
  std::optional<std::string> FaceError() const;
};

/// Whether each corner of a face names one of `vertices` vertices. Readers of faces skip a face that doesn't, as a
/// script or a damaged file may still leave one behind.
inline bool FaceWithin(const Face& face, size_t vertices) {
  return size_t(uint32_t(face.v[0])) < vertices && size_t(uint32_t(face.v[1])) < vertices &&
         size_t(uint32_t(face.v[2])) < vertices;
}

/// A mesh's faces without those that name a vertex it doesn't have, for a reader that needn't keep face numbers.
std::vector<Face> FacesWithinVertices(const Scene& scene, int mesh);

/// Replaces one of a mesh's lists, with one undo record.
void PutMeshListBytes(Scene& scene, int mesh, int attribute, const void* elements, int count);
template <class T>
void PutMeshList(Scene& scene, int mesh, int attribute, const std::vector<T>& elements) {
  PutMeshListBytes(scene, mesh, attribute, elements.data(), int(elements.size()));
}

/// A copy. A list of the wrong length is padded or cut; original numbers of the wrong length are left out.
MeshGeometry GetMeshGeometry(const Scene& scene, int mesh);
/// Replaces all geometry, empties the selections and recomputes the bounds.
void SetMeshGeometry(Scene& scene, int mesh, const MeshGeometry& geometry);
/// Keeps the recorded bounds, and the vertex flags' length with the selected vertices' flags lowered.
void ClearMeshGeometry(Scene& scene, int mesh);

/// Drops all that is cached about a mesh's geometry, now and whenever the open transaction is undone or redone.
void FlushMeshScratch(Scene& scene, int mesh);
/// Changes whenever the mesh's cached data must be rebuilt, and never repeats.
int64_t MeshGeometryStamp(const Scene& scene, int mesh);

void ComputeVtxBounds(Scene& scene, int mesh);
/// Of the unscaled vertices, as last computed.
MeshBounds GetMeshBounds(const Scene& scene, int mesh);
void ComputeTexCoBounds(Scene& scene, int mesh);
/// Stretches the texture coordinates to fill 0 to 1.
void CropTexCos(Scene& scene, int mesh);

/// Zero for a triangle without area.
inline Vector FaceNormal(const Vector& a, const Vector& b, const Vector& c) { return Normalized(Cross(b - a, c - a)); }
/// How a normal turns when its surface is scaled; not of unit length.
inline Vector ScaleNormal(const Vector& normal, const Vector& scale) {
  return ComponentProduct(normal, {scale.y * scale.z, scale.x * scale.z, scale.x * scale.y});
}
/// Undoes a scale; 0 for an axis that is scaled to nothing.
inline Vector Reciprocals(const Vector& s) { return {s.x ? 1 / s.x : 0, s.y ? 1 / s.y : 0, s.z ? 1 / s.z : 0}; }
/// For each vertex the mean of its faces' unit normals; with `faceCounts`, also how many faces use each vertex.
std::vector<Vector> AverageFaceNormals(std::span<const Vector> vertices, std::span<const Face> faces,
                                       std::vector<int>* faceCounts = nullptr);
void ComputeNormals(Scene& scene, int mesh);
/// A unit normal with the mesh's scale applied but not its placement; nothing when there are no stored normals and no
/// face uses the vertex.
std::optional<Vector> GetVertexNormal(const Scene& scene, int mesh, int vertex);

void ClearVtxNormals(Scene& scene, int mesh);
void ClearVtxTexCos(Scene& scene, int mesh);
void ClearVtxColors(Scene& scene, int mesh);
/// The stored colour of a vertex, 0xAABBGGRR; past the end of the list, its default element.
inline int GetVtxColor(const Scene& scene, int mesh, int vertex) {
  return scene.Get<int>(MESH, mesh, MESH_VTXCOLOR, vertex);
}

enum class MeshValueKind { Vertex, Normal, Texture };
/// Empty unless there is one for each vertex.
std::span<const int> OriginalNumbers(const Scene& scene, int mesh, MeshValueKind kind);
/// The largest original number, plus one.
int CountOriginalNumbers(const Scene& scene, int mesh, MeshValueKind kind);
void ClearOriginalNumbers(Scene& scene, int mesh, MeshValueKind kind);
void ClearOriginalNumbers(Scene& scene, int mesh);

// The same for each kind by name. A list is valid when it has one number for each vertex; the count is 0 otherwise.
bool HasOriginalVertexNumbers(const Scene& scene, int mesh);
bool HasOriginalNormalNumbers(const Scene& scene, int mesh);
bool HasOriginalTextureNumbers(const Scene& scene, int mesh);
/// Callers test that the list is valid first.
int OriginalVertex(const Scene& scene, int mesh, int vertex);
int OriginalNormal(const Scene& scene, int mesh, int vertex);
int OriginalTexture(const Scene& scene, int mesh, int vertex);
int CountOriginalVertices(const Scene& scene, int mesh);
int CountOriginalNormals(const Scene& scene, int mesh);
int CountOriginalTextures(const Scene& scene, int mesh);
void ClearOriginalVertexNumbers(Scene& scene, int mesh);
void ClearOriginalNormalNumbers(Scene& scene, int mesh);
void ClearOriginalTextureNumbers(Scene& scene, int mesh);
