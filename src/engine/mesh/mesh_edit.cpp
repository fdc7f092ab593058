#include "engine/mesh/mesh_edit.h"

#include <array>
#include <cmath>
#include <map>
#include <numeric>

#include "core/os/assertion.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_geometry.h"

namespace {

struct Selection {
  int indices, flags;
};
constexpr Selection kVertices{MESH_SELVTX, MESH_VTXFLG}, kFaces{MESH_SELFACE, MESH_FACEFLG};

void Select(Scene& scene, int mesh, Selection selection, int index, bool select) {
  const std::span<const int> selected = scene.List<int>(MESH, mesh, selection.indices);
  const int place = int(std::ranges::lower_bound(selected, index) - selected.begin());
  if (select == (place < int(selected.size()) && selected[place] == index)) return;
  scene.Put(select, MESH, mesh, selection.flags, index);
  if (select) {
    scene.Insert(1, MESH, mesh, selection.indices, place);
    scene.Put(index, MESH, mesh, selection.indices, place);
  } else {
    scene.Delete(1, MESH, mesh, selection.indices, place);
  }
}

template <class T>
std::vector<T> CopyOfList(const Scene& scene, int mesh, int attribute) {
  const std::span<const T> list = scene.List<T>(MESH, mesh, attribute);
  return {list.begin(), list.end()};
}

/// Lowers the flag of each listed element and empties the list. The flag list keeps its length.
void ClearSelection(Scene& scene, int mesh, Selection selection) {
  std::vector<int> flags = CopyOfList<int>(scene, mesh, selection.flags);
  bool lowered = false;
  for (const int index : scene.List<int>(MESH, mesh, selection.indices)) {
    if (index < 0 || size_t(index) >= flags.size() || !flags[index]) continue;
    flags[index] = 0;
    lowered = true;
  }
  if (lowered) PutMeshList(scene, mesh, selection.flags, flags);
  if (scene.Count(MESH, mesh, selection.indices)) scene.Clear(MESH, mesh, selection.indices);
}

/// Into an empty selection: `indices` ascending and distinct. The flag list grows only as far as it must.
void AddToClearedSelection(Scene& scene, int mesh, Selection selection, const std::vector<int>& indices) {
  if (indices.empty()) return;
  std::vector<int> flags = CopyOfList<int>(scene, mesh, selection.flags);
  if (flags.size() <= size_t(indices.back())) flags.resize(indices.back() + 1);
  for (const int index : indices) flags[index] = 1;
  PutMeshList(scene, mesh, selection.flags, flags);
  PutMeshList(scene, mesh, selection.indices, indices);
}

void ReplaceSelection(Scene& scene, int mesh, Selection selection, std::vector<int> indices) {
  std::erase_if(indices, [](int index) { return index < 0; });
  std::ranges::sort(indices);
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  ClearSelection(scene, mesh, selection);
  AddToClearedSelection(scene, mesh, selection, indices);
}

/// Renumbers the vertices of each record, and drops the records that lose one.
template <class T>
void Remap(std::vector<T>& records, std::span<const int> newIndex, std::span<int> (*verticesOf)(T&)) {
  for (T& record : records) {
    for (int& vertex : verticesOf(record)) vertex = size_t(vertex) < newIndex.size() ? newIndex[vertex] : -1;
  }
  std::erase_if(records, [&](T record) { return std::ranges::count(verticesOf(record), -1); });
}

template <class T>
void RemapLinks(Scene& scene, int mesh, int attribute, std::span<const int> newIndex,
                std::span<int> (*verticesOf)(T&)) {
  std::vector<T> links = CopyOfList<T>(scene, mesh, attribute);
  Remap(links, newIndex, verticesOf);
  PutMeshList(scene, mesh, attribute, links);
}

void KeepVertices(Scene& scene, int mesh, const std::vector<bool>& keep) {
  std::vector<int> newIndex;
  int kept = 0;
  for (const bool stays : keep) newIndex.push_back(stays ? kept++ : -1);
  if (kept == int(keep.size())) return;

  MeshGeometry geometry = GetMeshGeometry(scene, mesh);
  Remap<Face>(geometry.faces, newIndex, [](Face& face) { return std::span<int>(face.v); });
  MeshGeometry::ForEachList(geometry, [&](int attribute, auto& list) {
    if (attribute != MESH_FACE) std::erase_if(list, [&](const auto& entry) { return !keep[&entry - list.data()]; });
  });
  SetMeshGeometry(scene, mesh, geometry);
  RemapLinks<VertexTrackerLink>(scene, mesh, MESH_TRACKER_LINK, newIndex,
                                [](VertexTrackerLink& link) { return std::span<int>(&link.vertex, 1); });
  RemapLinks<TripleLink>(scene, mesh, MESH_TRILINK, newIndex,
                         [](TripleLink& link) { return std::span<int>(link.vertex); });
  if (const int host = scene.Get<int>(MESH, mesh, MESH_PARENT); host >= 0)
    RenumberGeoVertices(scene, host, mesh, newIndex);
}

/// Stores a mesh that has gained vertices, and adds these to the selection.
void StoreSubdivided(Scene& scene, int mesh, const MeshGeometry& geometry) {
  std::vector<int> selected = CopyOfList<int>(scene, mesh, MESH_SELVTX);
  const int oldVertices = scene.Count(MESH, mesh, MESH_VTX), oldFaces = scene.Count(MESH, mesh, MESH_FACE);
  for (int vertex = oldVertices; vertex < int(geometry.vertices.size()); ++vertex) selected.push_back(vertex);
  SetMeshGeometry(scene, mesh, geometry);
  if (const int host = scene.Get<int>(MESH, mesh, MESH_PARENT); host >= 0)
    KeepGeoVerticesAfterGrowth(scene, host, mesh, oldVertices, oldFaces);
  SetVtxSelection(scene, mesh, std::move(selected));
  SelectFacesFromVertices(scene, mesh);
}

}  // namespace

std::span<const int> SelectedVertices(const Scene& scene, int mesh) { return scene.List<int>(MESH, mesh, MESH_SELVTX); }

bool GetVtxSelect(const Scene& scene, int mesh, int vertex) { return scene.Get<bool>(MESH, mesh, MESH_VTXFLG, vertex); }

void SetVtxSelect(Scene& scene, int mesh, int vertex, bool select) { Select(scene, mesh, kVertices, vertex, select); }

void SetVtxSelection(Scene& scene, int mesh, std::vector<int> vertices) {
  ReplaceSelection(scene, mesh, kVertices, std::move(vertices));
}

std::span<const int> SelectedFaces(const Scene& scene, int mesh) { return scene.List<int>(MESH, mesh, MESH_SELFACE); }

bool GetFaceSelect(const Scene& scene, int mesh, int face) { return scene.Get<bool>(MESH, mesh, MESH_FACEFLG, face); }

void SetFaceSelect(Scene& scene, int mesh, int face, bool select) { Select(scene, mesh, kFaces, face, select); }

void SetFaceSelection(Scene& scene, int mesh, std::vector<int> faces) {
  ReplaceSelection(scene, mesh, kFaces, std::move(faces));
}

void ClearVtxSelect(Scene& scene, int mesh) { ClearSelection(scene, mesh, kVertices); }

void ClearFaceSelect(Scene& scene, int mesh) { ClearSelection(scene, mesh, kFaces); }

int SelectFacesFromVertices(Scene& scene, int mesh) {
  ClearFaceSelect(scene, mesh);
  const std::span<const Face> faces = scene.List<Face>(MESH, mesh, MESH_FACE);
  std::vector<int> selected;
  for (int i = 0; i < int(faces.size()); ++i) {
    if (std::ranges::all_of(faces[i].v, [&](int v) { return GetVtxSelect(scene, mesh, v); })) selected.push_back(i);
  }
  AddToClearedSelection(scene, mesh, kFaces, selected);
  return int(selected.size());
}

void DeleteFace(Scene& scene, int mesh, int face) {
  scene.Delete(1, MESH, mesh, MESH_FACE, face);
  if (face < scene.Count(MESH, mesh, MESH_FACEFLG)) scene.Delete(1, MESH, mesh, MESH_FACEFLG, face);
  std::vector<int> selected = CopyOfList<int>(scene, mesh, MESH_SELFACE);
  if (std::ranges::any_of(selected, [&](int index) { return index >= face; })) {
    std::erase(selected, face);
    for (int& index : selected) index -= index > face;
    PutMeshList(scene, mesh, MESH_SELFACE, selected);
  }
  FlushMeshScratch(scene, mesh);
}

void DeleteVertex(Scene& scene, int mesh, int vertex) {
  const int vertices = scene.Count(MESH, mesh, MESH_VTX);
  // Which lists follow the vertices is decided before any of them shrinks.
  std::vector<int> lists{MESH_VTX};
  for (const int optional : {MESH_NORMAL, MESH_TEXC, MESH_VTXCOLOR})
    if (scene.Count(MESH, mesh, optional)) lists.push_back(optional);
  for (const int original : {MESH_ORIG_VTX, MESH_ORIG_NORMAL, MESH_ORIG_TEXC})
    if (vertices && scene.Count(MESH, mesh, original) == vertices) lists.push_back(original);
  for (const int list : lists)
    if (vertex < scene.Count(MESH, mesh, list)) scene.Delete(1, MESH, mesh, list, vertex);
  FlushMeshScratch(scene, mesh);
}

void DeleteSelectedFaces(Scene& scene, int mesh) {
  if (SelectedFaces(scene, mesh).empty()) return;
  std::vector<Face> faces = CopyOfList<Face>(scene, mesh, MESH_FACE);
  std::erase_if(faces, [&](const Face& face) { return GetFaceSelect(scene, mesh, int(&face - faces.data())); });
  ClearFaceSelect(scene, mesh);
  PutMeshList(scene, mesh, MESH_FACE, faces);
}

void DeleteSelectedVertices(Scene& scene, int mesh) {
  std::vector<bool> keep(scene.Count(MESH, mesh, MESH_VTX));
  for (int vertex = 0; vertex < int(keep.size()); ++vertex) keep[vertex] = !GetVtxSelect(scene, mesh, vertex);
  KeepVertices(scene, mesh, keep);
}

void DeleteUnusedVertices(Scene& scene, int mesh) {
  ClearVtxSelect(scene, mesh);
  ClearFaceSelect(scene, mesh);
  std::vector<bool> used(scene.Count(MESH, mesh, MESH_VTX));
  for (const Face& face : scene.List<Face>(MESH, mesh, MESH_FACE)) {
    if (!FaceWithin(face, used.size())) continue;
    for (const int vertex : face.v) used[vertex] = true;
  }
  KeepVertices(scene, mesh, used);
}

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
    int color = 0;
    for (const int shift : {0, 8, 16}) {
      color |= (std::lrint(mix([&](int i) { return geometry.colors[i] >> shift & 255; })) & 255) << shift;
    }
    geometry.colors.push_back(color);
  }
  // The file that the mesh came from has no number for the new vertex.
  geometry.originalVertices = geometry.originalNormals = geometry.originalTextures = {};
  return int(geometry.vertices.size()) - 1;
}

void SubdivideFacets(Scene& scene, int mesh) {
  MeshGeometry geometry = GetMeshGeometry(scene, mesh);
  for (const int face : SelectedFaces(scene, mesh)) {
    const auto [p, q, r] = geometry.faces[face].v;
    const int centre = AddMixedVertex(geometry, std::array{p, q, r}, std::array{1 / 3.0, 1 / 3.0, 1 / 3.0});
    geometry.faces[face] = {kAllEdges, {p, q, centre}};
    geometry.faces.insert(geometry.faces.end(), {{kAllEdges, {q, r, centre}}, {kAllEdges, {r, p, centre}}});
  }
  StoreSubdivided(scene, mesh, geometry);
}

void SubdivideEdges(Scene& scene, int mesh) {
  MeshGeometry geometry = GetMeshGeometry(scene, mesh);
  std::map<std::pair<int, int>, int> midpoints;
  const auto midpoint = [&](int a, int b) {
    if (!GetVtxSelect(scene, mesh, a) || !GetVtxSelect(scene, mesh, b)) return -1;
    const auto [entry, added] = midpoints.try_emplace(std::minmax(a, b));
    if (added) entry->second = AddMixedVertex(geometry, std::array{a, b}, std::array{0.5, 0.5});
    return entry->second;
  };
  for (size_t face = 0, count = geometry.faces.size(); face < count; ++face) {
    const int flags = geometry.faces[face].flags;
    const auto [p, q, r] = geometry.faces[face].v;
    const int pq = midpoint(p, q), qr = midpoint(q, r), rp = midpoint(r, p);
    const auto split = [&](const Face& first, std::initializer_list<Face> others) {
      geometry.faces[face] = first;
      geometry.faces.insert(geometry.faces.end(), others);
    };
    // A split in two hides its new inner edge.
    if (pq >= 0 && qr >= 0) {
      split({flags, {p, pq, rp}}, {{flags, {pq, q, qr}}, {flags, {rp, qr, r}}, {flags, {qr, rp, pq}}});
    } else if (pq >= 0) {
      split({flags & ~2, {p, pq, r}}, {{flags & ~4, {pq, q, r}}});
    } else if (rp >= 0) {
      split({flags & ~1, {rp, q, r}}, {{flags & ~2, {p, q, rp}}});
    } else if (qr >= 0) {
      split({flags & ~4, {p, q, qr}}, {{flags & ~1, {p, qr, r}}});
    }
  }
  StoreSubdivided(scene, mesh, geometry);
}

void TriangulateMesh(Scene& scene, int mesh, const Transform& viewFromMesh) {
  std::vector<int> chosen = CopyOfList<int>(scene, mesh, MESH_SELVTX);
  std::vector<Face> faces;
  if (chosen.empty()) {
    chosen.resize(scene.Count(MESH, mesh, MESH_VTX));
    std::iota(chosen.begin(), chosen.end(), 0);
    ClearFaceSelect(scene, mesh);
  } else {
    // A damaged file's selection may name vertices the mesh lacks or whose flags say they are not selected.
    std::erase_if(chosen, [&](int vertex) {
      return vertex < 0 || vertex >= scene.Count(MESH, mesh, MESH_VTX) || !GetVtxSelect(scene, mesh, vertex);
    });
    faces = CopyOfList<Face>(scene, mesh, MESH_FACE);
  }
  const Vector scale = scene.Get<Vector>(MESH, mesh, MESH_SCALE);
  std::vector<MvPoint> points;
  for (const int vertex : chosen) {
    const Vector seen =
        TransformPoint(ComponentProduct(scene.Get<Vector>(MESH, mesh, MESH_VTX, vertex), scale), viewFromMesh);
    points.push_back({seen.x, seen.y});
  }
  for (const auto& [a, b, c] : DelaunayTriangles(points))
    faces.push_back({kAllEdges, {chosen[a], chosen[b], chosen[c]}});
  PutMeshList(scene, mesh, MESH_FACE, faces);
}

void RemoveAndRepair(Scene& scene, int mesh, const Transform& viewFromMesh) {
  const auto isSelected = [&](int vertex) { return GetVtxSelect(scene, mesh, vertex); };
  const std::span<const Face> faces = scene.List<Face>(MESH, mesh, MESH_FACE);
  std::vector<int> touched, removed, ring;
  for (int i = 0; i < int(faces.size()); ++i) {
    if (std::ranges::none_of(faces[i].v, isSelected)) continue;
    touched.push_back(i);
    for (const int vertex : faces[i].v) (isSelected(vertex) ? removed : ring).push_back(vertex);
  }
  SetFaceSelection(scene, mesh, touched);
  DeleteSelectedFaces(scene, mesh);
  SetVtxSelection(scene, mesh, ring);
  if (!ring.empty()) TriangulateMesh(scene, mesh, viewFromMesh);
  SetVtxSelection(scene, mesh, removed);
}

void DeleteAllStrokes(Scene& scene, int mesh) {
  scene.Clear(MESH, mesh, MESH_STROKEPOS);
  scene.Clear(MESH, mesh, MESH_STROKEHDR);
}

void DeleteStroke(Scene& scene, int mesh, int stroke) {
  const Address headers(MESH, mesh, MESH_STROKEHDR);
  const auto deleted = scene.Get<StrokeHeader>(headers, stroke);
  if (deleted.count) scene.Delete(deleted.count, MESH, mesh, MESH_STROKEPOS, deleted.start);
  scene.Delete(1, headers, stroke);
  for (int later = stroke; later < scene.Count(headers); ++later) {
    auto header = scene.Get<StrokeHeader>(headers, later);
    header.start -= deleted.count;
    scene.Put(header, headers, later);
  }
}

int AddStrokePoint(Scene& scene, int mesh, const MvPoint& point) {
  const int stroke = scene.Count(MESH, mesh, MESH_STROKEHDR) - 1;
  MV_ASSERT(stroke >= 0);
  auto header = scene.Get<StrokeHeader>(MESH, mesh, MESH_STROKEHDR, stroke);
  const int index = scene.Append(point, MESH, mesh, MESH_STROKEPOS);
  MV_ASSERT(header.start + header.count == index);
  ++header.count;
  scene.Put(header, MESH, mesh, MESH_STROKEHDR, stroke);
  return stroke;
}
