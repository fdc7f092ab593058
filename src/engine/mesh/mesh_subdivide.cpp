// Subdividing faces and edges. New vertices mix the positions, normals, texture coordinates and colours of the
// vertices they come from, and are selected.

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_edit.h"

namespace {

/// Stores a mesh that has gained vertices at its end, and adds these to the vertex selection. The original numbers
/// are left as they were: they have no entry for a new vertex.
void StoreSubdivided(Scene& scene, int mesh, const MeshGeometry& geometry) {
  const std::span<const int> before = SelectedVertices(scene, mesh);
  std::vector<int> selected(before.begin(), before.end());
  const int oldVertices = scene.Count(MESH, mesh, MESH_VTX), oldFaces = scene.Count(MESH, mesh, MESH_FACE);
  for (int vertex = oldVertices; vertex < int(geometry.vertices.size()); ++vertex) selected.push_back(vertex);
  PutMeshList(scene, mesh, MESH_VTX, geometry.vertices);
  PutMeshList(scene, mesh, MESH_FACE, geometry.faces);
  if (!geometry.normals.empty()) PutMeshList(scene, mesh, MESH_NORMAL, geometry.normals);
  if (!geometry.texCos.empty()) PutMeshList(scene, mesh, MESH_TEXC, geometry.texCos);
  if (!geometry.colors.empty()) PutMeshList(scene, mesh, MESH_VTXCOLOR, geometry.colors);
  if (const int host = scene.Get<int>(MESH, mesh, MESH_PARENT); host >= 0)
    KeepGeoVerticesAfterGrowth(scene, host, mesh, oldVertices, oldFaces);
  SetVtxSelection(scene, mesh, std::move(selected));
  SelectFacesFromVertices(scene, mesh);
}

/// The working state of splitting edges: the mesh as it grows, which vertices were selected when it began, and the
/// midpoint of each edge split so far, so that faces sharing an edge share its midpoint.
class MeshEdgeSplitter {
 public:
  MeshEdgeSplitter(const Scene& scene, int mesh)
      : geometry_(GetMeshGeometry(scene, mesh)), startFaces_(int(geometry_.faces.size())) {
    selected_.resize(geometry_.vertices.size());
    for (size_t vertex = 0; vertex < selected_.size(); ++vertex)
      selected_[vertex] = GetVtxSelect(scene, mesh, int(vertex));
  }

  int StartFaces() const { return startFaces_; }
  Face FaceAt(int index) const { return geometry_.faces[index]; }
  const MeshGeometry& Geometry() const { return geometry_; }

  /// The midpoint of edge a-b, made on the first request.
  int MidpointVertex(int a, int b) {
    const Edge key{std::min(a, b), std::max(a, b), -1};
    const auto place = std::ranges::lower_bound(edges_, key, EdgeBefore);
    if (place != edges_.end() && place->low == key.low && place->high == key.high) return place->midpoint;
    const int midpoint = AddMixedVertex(geometry_, std::array{key.low, key.high}, std::array{0.5, 0.5});
    edges_.insert(place, {key.low, key.high, midpoint});
    selected_.push_back(0);
    return midpoint;
  }

  /// Splits a face at the midpoints of its edges whose ends were both selected. A split in two hides its new inner
  /// edge; a split in four keeps the face's flags on all four.
  void SplitFace(int index, Face face) {
    const int flags = face.flags;
    const auto [p, q, r] = face.v;
    if (!FaceWithin(face, selected_.size())) return;
    const bool sp = selected_[p], sq = selected_[q], sr = selected_[r];
    const auto split = [&](const Face& first, std::initializer_list<Face> others) {
      geometry_.faces[index] = first;
      geometry_.faces.insert(geometry_.faces.end(), others);
    };
    if (sp && sq && sr) {
      const int pq = MidpointVertex(p, q), qr = MidpointVertex(q, r), rp = MidpointVertex(r, p);
      split({flags, {p, pq, rp}}, {{flags, {pq, q, qr}}, {flags, {rp, qr, r}}, {flags, {qr, rp, pq}}});
    } else if (sp && sq) {
      const int pq = MidpointVertex(p, q);
      split({flags & ~2, {p, pq, r}}, {{flags & ~4, {pq, q, r}}});
    } else if (sp && sr) {
      const int rp = MidpointVertex(r, p);
      split({flags & ~1, {rp, q, r}}, {{flags & ~2, {p, q, rp}}});
    } else if (sq && sr) {
      const int qr = MidpointVertex(q, r);
      split({flags & ~4, {p, q, qr}}, {{flags & ~1, {p, qr, r}}});
    }
  }

 private:
  struct Edge {
    int low, high, midpoint;
  };
  static bool EdgeBefore(const Edge& a, const Edge& b) { return std::tie(a.low, a.high) < std::tie(b.low, b.high); }

  MeshGeometry geometry_;
  const int startFaces_;
  std::vector<uint8_t> selected_;
  /// Sorted by their ends.
  std::vector<Edge> edges_;
};

}  // namespace

int AddMixedVertex(MeshGeometry& geometry, std::span<const int> vertices, std::span<const double> weights) {
  const auto mix = [&](const auto& valueOf) {
    decltype(valueOf(0) * 1.0) sum{};
    for (size_t i = 0; i < vertices.size(); ++i) sum += valueOf(vertices[i]) * weights[i];
    return sum;
  };
  geometry.vertices.push_back(mix([&](int i) { return geometry.vertices[i]; }));
  if (!geometry.normals.empty())
    geometry.normals.push_back(Normalized(mix([&](int i) { return geometry.normals[i]; })));
  if (!geometry.texCos.empty()) geometry.texCos.push_back(mix([&](int i) { return geometry.texCos[i]; }));
  if (!geometry.colors.empty()) {
    // Red, green and blue round to the nearest, halves to even; the fourth byte is 0.
    int color = 0;
    for (const int shift : {0, 8, 16}) {
      color |= (std::lrint(mix([&](int i) { return geometry.colors[i] >> shift & 255; })) & 255) << shift;
    }
    geometry.colors.push_back(color);
  }
  return int(geometry.vertices.size()) - 1;
}

void SubdivideFacets(Scene& scene, int mesh) {
  MeshGeometry geometry = GetMeshGeometry(scene, mesh);
  for (const int face : SelectedFaces(scene, mesh)) {
    // A selection read from a damaged file may name a face the mesh lacks, or a face a vertex it lacks.
    if (face < 0 || size_t(face) >= geometry.faces.size() ||
        !FaceWithin(geometry.faces[face], geometry.vertices.size()))
      continue;
    const auto [p, q, r] = geometry.faces[face].v;
    const int centre = AddMixedVertex(geometry, std::array{p, q, r}, std::array{1 / 3.0, 1 / 3.0, 1 / 3.0});
    geometry.faces[face] = {kAllEdges, {p, q, centre}};
    geometry.faces.insert(geometry.faces.end(), {{kAllEdges, {q, r, centre}}, {kAllEdges, {r, p, centre}}});
  }
  StoreSubdivided(scene, mesh, geometry);
}

void SubdivideEdges(Scene& scene, int mesh) {
  MeshEdgeSplitter splitter(scene, mesh);
  // Faces added by splits are not split again.
  for (int face = 0; face < splitter.StartFaces(); ++face) splitter.SplitFace(face, splitter.FaceAt(face));
  StoreSubdivided(scene, mesh, splitter.Geometry());
}
