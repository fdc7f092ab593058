/*
 * Moves a mesh's geometry between the scene's attribute lists and a MeshGeometry held in memory,
 * and derives boxes, texture ranges and normals from those lists. Whole lists are written through
 * PutMeshListBytes, which also flushes the mesh's scratch data unless the list is a selection or
 * flag list. That scratch carries a stamp and the list lengths it was made for, so a change of
 * length renews it without a flush, while a change of values alone needs one. SetMeshGeometry
 * refuses faces that name absent vertices, yet the functions that read stored faces to compute
 * normals test them again. The boxes and ranges are stored values, correct only as of their last
 * computation.
 */
#include "engine/mesh/mesh_geometry.h"

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/base/unique_id.h"
#include "core/image/kernels.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_scratch.h"
#include "scene/db/node.h"

#include <limits>

namespace {

// Relies on the three original-number attributes standing in the same order as the values of
// MeshValueKind, starting at MESH_ORIG_VTX.
int OriginalAttribute(MeshValueKind kind) { return MESH_ORIG_VTX + int(kind); }

// Lists that are already empty are not written again, because PutMeshListBytes returns early for
// them.
void ClearLists(Scene& scene, int mesh, std::initializer_list<int> attributes) {
  for (const int attribute : attributes) PutMeshListBytes(scene, mesh, attribute, nullptr, 0);
}

}  // namespace

bool MeshGeometry::FacesAreValid() const {
  return std::ranges::all_of(faces, [&](const Face& face) { return FaceWithin(face, vertices.size()); });
}

// Reports the first bad index only, counting from 1 as a user would: index 5 in the first face of
// a mesh with 5 vertices reads "face 1 names vertex 6 of a mesh of 5 vertices".
std::optional<std::string> MeshGeometry::FaceError() const {
  for (size_t i = 0; i < faces.size(); ++i)
    for (const int vertex : faces[i].v)
      if (vertex < 0 || size_t(vertex) >= vertices.size())
        return StringPrintf("face %zu names vertex %d of a mesh of %zu vertices", i + 1, vertex + 1, vertices.size());
  return std::nullopt;
}

// Finds the scratch or makes a new one, even for a const scene. The reference must not be kept
// across a change to the mesh, since a later call may drop the scratch and build another.
MeshScratch& ScratchOfMesh(const Scene& scene, int mesh) {
  const Address at(MESH, mesh);
  std::array<int, 7> counts;
  std::ranges::transform(
      std::array{MESH_VTX, MESH_FACE, MESH_NORMAL, MESH_TEXC, MESH_ORIG_VTX, MESH_ORIG_NORMAL, MESH_ORIG_TEXC},
      counts.begin(), [&](int attribute) { return scene.CountOrZero(at, attribute); });
  auto* scratch = static_cast<MeshScratch*>(scene.FindScratch(MeshScratch::kKind, at));
  // Equal lengths are taken to mean unchanged lists. Moving a vertex keeps all seven counts, so
  // code that changes values in place has to flush the scratch itself.
  if (scratch && scratch->counts == counts) return *scratch;
  DropMeshScratch(scene, mesh);
  scratch = static_cast<MeshScratch*>(scene.AddScratch(std::make_unique<MeshScratch>(), at));
  scratch->counts = counts;
  // A fresh id for each rebuilt scratch lets a holder of an older stamp see that its derived data
  // is out of date.
  scratch->stamp = NewUniqueId();
  return *scratch;
}

int64_t MeshGeometryStamp(const Scene& scene, int mesh) { return ScratchOfMesh(scene, mesh).stamp; }

// Replaces the whole list by a new node rather than editing the old one. Element type, default and
// element length are carried over from the old list, so a default set by SetListDefault outlives
// the replacement.
void PutMeshListBytes(Scene& scene, int mesh, int attribute, const void* elements, int count) {
  const auto& old = static_cast<const ListHdr&>(*scene.Lookup(MESH, mesh, attribute));
  if (count == 0 && old.Count() == 0) return;
  auto list = std::make_unique<ListHdr>(old.Elem_Type(), old.Default().data(), old.Elem_Len());
  if (count) list->Append(elements, count);
  scene.PutNode(std::move(list), {MESH, mesh, attribute});
  // Selection and flag lists lie between these two attributes. They don't alter the geometry, so
  // selecting keeps the scratch and its stamp.
  if (attribute < MESH_SELVTX || attribute > MESH_FACEFLG) FlushMeshScratch(scene, mesh);
}

// The order is kept, but after a dropped face the positions no longer match the stored face
// numbers.
std::vector<Face> FacesWithinVertices(const Scene& scene, int mesh) {
  const std::span<const Face> stored = scene.List<Face>(MESH, mesh, MESH_FACE);
  const size_t vertices = scene.CountOrZero(MESH, mesh, MESH_VTX);
  std::vector<Face> faces;
  faces.reserve(stored.size());
  std::ranges::copy_if(stored, std::back_inserter(faces), [&](const Face& face) { return FaceWithin(face, vertices); });
  return faces;
}

// Brings the per-vertex lists to the vertex count: with 4 vertices and 3 normals, the fourth
// normal is the list's default. Original numbers have no meaningful filler, so a list of them with
// another length is left out whole. Faces are copied as stored, unchecked.
MeshGeometry GetMeshGeometry(const Scene& scene, int mesh) {
  MeshGeometry geometry;
  const size_t count = scene.Count(MESH, mesh, MESH_VTX);
  MeshGeometry::ForEachList(geometry, [&]<class T>(int attribute, std::vector<T>& list) {
    const std::span<const T> stored = scene.List<T>(MESH, mesh, attribute);
    if (stored.empty() || (attribute >= MESH_ORIG_VTX && stored.size() != count)) return;
    list.assign(stored.begin(), stored.end());
    if (attribute != MESH_FACE) list.resize(count, scene.GetListDefault<T>(MESH, mesh, attribute));
  });
  return geometry;
}

void SetMeshGeometry(Scene& scene, int mesh, const MeshGeometry& geometry) {
  // Each road in refuses faces outside the vertices with its own message; none gets past this.
  if (const std::optional<std::string> error = geometry.FaceError()) {
    LogErrorf("Mesh faces refused: %s", error->c_str());
    MeshGeometry kept = geometry;
    std::erase_if(kept.faces, [&](const Face& face) { return !FaceWithin(face, kept.vertices.size()); });
    // The copy has only faces within its vertices, so this second call passes the test and the
    // recursion ends there.
    return SetMeshGeometry(scene, mesh, kept);
  }
  // Selected indices and flags refer to the elements about to be replaced, so they go before the
  // new lists arrive.
  ClearLists(scene, mesh, {MESH_SELVTX, MESH_VTXFLG, MESH_SELFACE, MESH_FACEFLG});
  MeshGeometry::ForEachList(geometry,
                            [&](int attribute, const auto& list) { PutMeshList(scene, mesh, attribute, list); });
  // Without vertices the former box stays; a caller that wants the inverted one calls
  // ComputeVtxBounds itself.
  if (!geometry.vertices.empty()) ComputeVtxBounds(scene, mesh);
  ComputeTexCoBounds(scene, mesh);
}

// The vertex box is not touched here. The face selection must go while the old faces are still
// stored, because their number decides how many flags are taken out.
void ClearMeshGeometry(Scene& scene, int mesh) {
  // The selections go as the editing commands let them go: the vertex flags keep their length, lowered where vertices
  // were selected, and only as many face flags go as there were faces.
  DropFaceSelection(scene, mesh);
  ClearVtxSelect(scene, mesh);
  const MeshGeometry empty;
  MeshGeometry::ForEachList(empty, [&](int attribute, const auto& list) { PutMeshList(scene, mesh, attribute, list); });
  ComputeTexCoBounds(scene, mesh);
}

// Reads the vertices as one run of doubles, which the size assertion permits. Vertices (0, 0, 0)
// and (2, -1, 3) give low (0, -1, 0) and high (2, 0, 3).
void ComputeVtxBounds(Scene& scene, int mesh) {
  static_assert(sizeof(Vector) == 3 * sizeof(double));
  const std::span<const Vector> vertices = scene.List<Vector>(MESH, mesh, MESH_VTX);
  // Without vertices the box is inverted from the largest single-precision value, as files and scripts expect it.
  constexpr double kFar = std::numeric_limits<float>::max();
  const std::array<double, 6> bounds = vertices.empty() ? std::array<double, 6>{kFar, kFar, kFar, -kFar, -kFar, -kFar}
                                                        : BoundsOfDouble3(&vertices[0].x, int(vertices.size()));
  scene.Put(Vector{bounds[0], bounds[1], bounds[2]}, MESH, mesh, MESH_BBLO);
  scene.Put(Vector{bounds[3], bounds[4], bounds[5]}, MESH, mesh, MESH_BBHI);
  FlushMeshScratch(scene, mesh);
}

MeshBounds GetMeshBounds(const Scene& scene, int mesh) {
  return {scene.Get<Vector>(MESH, mesh, MESH_BBLO), scene.Get<Vector>(MESH, mesh, MESH_BBHI)};
}

// Borrows the three-dimensional box with z held at 0. Without texture coordinates the stored range
// stays as it was.
void ComputeTexCoBounds(Scene& scene, int mesh) {
  MeshBounds bounds;
  for (const MvPoint& uv : scene.List<MvPoint>(MESH, mesh, MESH_TEXC)) bounds.Add({uv.x, uv.y, 0});
  if (bounds.IsEmpty()) return;
  scene.Put(MvPoint{bounds.low.x, bounds.low.y}, MESH, mesh, MESH_UVLO);
  scene.Put(MvPoint{bounds.high.x, bounds.high.y}, MESH, mesh, MESH_UVHI);
  FlushMeshScratch(scene, mesh);
}

// Stretches the coordinates to fill 0 to 1 on each axis: with u running from 2 to 6, a u of 3
// becomes (3 - 2) / 4 = 0.25. The range is computed afresh first, since a stale one would scale
// wrongly.
void CropTexCos(Scene& scene, int mesh) {
  ComputeTexCoBounds(scene, mesh);
  const auto low = scene.Get<MvPoint>(MESH, mesh, MESH_UVLO), size = scene.Get<MvPoint>(MESH, mesh, MESH_UVHI) - low;
  std::vector<MvPoint> cropped;
  // An axis on which all coordinates agree has no scale to fill; its coordinates become 0.
  for (const MvPoint& uv : scene.List<MvPoint>(MESH, mesh, MESH_TEXC)) {
    cropped.push_back({size.x ? (uv.x - low.x) / size.x : 0, size.y ? (uv.y - low.y) / size.y : 0});
  }
  PutMeshList(scene, mesh, MESH_TEXC, cropped);
  // Without coordinates the range is left inside out.
  MvPoint newLow{1e10, 1e10}, newHigh{-1e10, -1e10};
  // Measured again instead of assumed to be 0 to 1, because an axis without extent ends as 0 to 0.
  for (const MvPoint& uv : cropped) {
    newLow = {std::min(newLow.x, uv.x), std::min(newLow.y, uv.y)};
    newHigh = {std::max(newHigh.x, uv.x), std::max(newHigh.y, uv.y)};
  }
  scene.Put(newLow, MESH, mesh, MESH_UVLO);
  scene.Put(newHigh, MESH, mesh, MESH_UVHI);
  FlushMeshScratch(scene, mesh);
}

// The mean is not brought back to unit length: face normals (0, 0, 1) and (1, 0, 0) give (0.5, 0,
// 0.5). If given, `faceCounts` is overwritten with the number of face corners at each vertex.
std::vector<Vector> AverageFaceNormals(std::span<const Vector> vertices, std::span<const Face> faces,
                                       std::vector<int>* faceCounts) {
  std::vector<Vector> normals(vertices.size());
  std::vector<int> local;
  std::vector<int>& counts = faceCounts ? *faceCounts : local;
  counts.assign(vertices.size(), 0);
  for (const Face& face : faces) {
    if (!FaceWithin(face, vertices.size())) continue;
    const Vector normal = FaceNormal(vertices[face.v[0]], vertices[face.v[1]], vertices[face.v[2]]);
    for (const int vertex : face.v) normals[vertex] += normal, ++counts[vertex];
  }
  // A vertex that no face uses is divided by 1 instead of 0 and keeps a zero normal.
  for (size_t i = 0; i < normals.size(); ++i) normals[i] /= std::max(counts[i], 1);
  return normals;
}

void ComputeNormals(Scene& scene, int mesh) {
  if (scene.Count(MESH, mesh, MESH_VTX) == 0) return;
  PutMeshList(scene, mesh, MESH_NORMAL,
              AverageFaceNormals(scene.List<Vector>(MESH, mesh, MESH_VTX), scene.List<Face>(MESH, mesh, MESH_FACE)));
  // The rebuilt list grows with (1, 0, 0), not with the (0, 0, 1) of a new mesh's list.
  scene.SetListDefault(Vector(1, 0, 0), MESH, mesh, MESH_NORMAL);
  // The original numbers belonged to the normals just replaced.
  ClearOriginalNumbers(scene, mesh, MeshValueKind::Normal);
}

// Stored normals win; otherwise the normals of the faces around the vertex are summed, at the cost
// of a pass over all faces for each call. Nothing is returned when there are no stored normals and
// no valid face uses the vertex.
std::optional<Vector> GetVertexNormal(const Scene& scene, int mesh, int vertex) {
  std::optional<Vector> normal;
  if (scene.Count(MESH, mesh, MESH_NORMAL)) {
    normal = scene.Get<Vector>(MESH, mesh, MESH_NORMAL, vertex);
  } else {
    const std::span<const Vector> at = scene.List<Vector>(MESH, mesh, MESH_VTX);
    for (const Face& face : scene.List<Face>(MESH, mesh, MESH_FACE)) {
      if (!std::ranges::count(face.v, vertex) || !FaceWithin(face, at.size())) continue;
      normal = normal.value_or(Vector()) + FaceNormal(at[face.v[0]], at[face.v[1]], at[face.v[2]]);
    }
  }
  // Normalizing comes last because scaling changes the length; it also makes dividing the sum by
  // the number of faces needless.
  if (normal) normal = Normalized(ScaleNormal(*normal, scene.Get<Vector>(MESH, mesh, MESH_SCALE)));
  return normal;
}

void ClearVtxNormals(Scene& scene, int mesh) { ClearLists(scene, mesh, {MESH_NORMAL, MESH_ORIG_NORMAL}); }

void ClearVtxTexCos(Scene& scene, int mesh) { ClearLists(scene, mesh, {MESH_TEXC, MESH_ORIG_TEXC}); }

void ClearVtxColors(Scene& scene, int mesh) { ClearLists(scene, mesh, {MESH_VTXCOLOR}); }

// All or nothing: a list whose length differs from the vertex count can't be matched to the
// vertices and counts as absent.
std::span<const int> OriginalNumbers(const Scene& scene, int mesh, MeshValueKind kind) {
  const std::span<const int> numbers = scene.List<int>(MESH, mesh, OriginalAttribute(kind));
  return int(numbers.size()) == scene.Count(MESH, mesh, MESH_VTX) ? numbers : std::span<const int>();
}

// One more than the largest number, not the number of distinct ones: 4, 0, 2 gives 5. No numbers
// give 0, and the cap keeps the addition from overflowing.
int CountOriginalNumbers(const Scene& scene, int mesh, MeshValueKind kind) {
  int largest = -1;
  for (const int number : OriginalNumbers(scene, mesh, kind)) largest = std::max(largest, number);
  return std::min(largest, INT32_MAX - 1) + 1;
}

void ClearOriginalNumbers(Scene& scene, int mesh, MeshValueKind kind) {
  ClearLists(scene, mesh, {OriginalAttribute(kind)});
}

void ClearOriginalNumbers(Scene& scene, int mesh) {
  ClearLists(scene, mesh, {MESH_ORIG_VTX, MESH_ORIG_NORMAL, MESH_ORIG_TEXC});
}

bool HasOriginalVertexNumbers(const Scene& scene, int mesh) {
  return !OriginalNumbers(scene, mesh, MeshValueKind::Vertex).empty();
}
bool HasOriginalNormalNumbers(const Scene& scene, int mesh) {
  return !OriginalNumbers(scene, mesh, MeshValueKind::Normal).empty();
}
bool HasOriginalTextureNumbers(const Scene& scene, int mesh) {
  return !OriginalNumbers(scene, mesh, MeshValueKind::Texture).empty();
}

// Reads the entry without the length test of OriginalNumbers, as do the two below; the matching
// Has function tells whether the list fits the present vertices.
int OriginalVertex(const Scene& scene, int mesh, int vertex) {
  return scene.Get<int>(MESH, mesh, MESH_ORIG_VTX, vertex);
}
int OriginalNormal(const Scene& scene, int mesh, int vertex) {
  return scene.Get<int>(MESH, mesh, MESH_ORIG_NORMAL, vertex);
}
int OriginalTexture(const Scene& scene, int mesh, int vertex) {
  return scene.Get<int>(MESH, mesh, MESH_ORIG_TEXC, vertex);
}

int CountOriginalVertices(const Scene& scene, int mesh) {
  return CountOriginalNumbers(scene, mesh, MeshValueKind::Vertex);
}
int CountOriginalNormals(const Scene& scene, int mesh) {
  return CountOriginalNumbers(scene, mesh, MeshValueKind::Normal);
}
int CountOriginalTextures(const Scene& scene, int mesh) {
  return CountOriginalNumbers(scene, mesh, MeshValueKind::Texture);
}

void ClearOriginalVertexNumbers(Scene& scene, int mesh) { ClearOriginalNumbers(scene, mesh, MeshValueKind::Vertex); }
void ClearOriginalNormalNumbers(Scene& scene, int mesh) { ClearOriginalNumbers(scene, mesh, MeshValueKind::Normal); }
void ClearOriginalTextureNumbers(Scene& scene, int mesh) { ClearOriginalNumbers(scene, mesh, MeshValueKind::Texture); }
