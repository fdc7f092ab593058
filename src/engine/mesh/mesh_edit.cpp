/*
 * Edits a mesh's selection, vertices, faces, links and painted strokes in the scene's lists. A
 * selection is held twice, as an ascending index list and as a flag for each element, and the two
 * must change together. Deleting several vertices goes through one numbering, from old index to
 * new index or -1, which is applied to the faces first and then to the per-vertex lists, the links
 * and the GeoH weights. TriangulateMesh and RemoveAndRepair take their input from the vertex
 * selection, so what is selected decides what they do.
 */
#include "engine/mesh/mesh_edit.h"

#include <array>
#include <cmath>
#include <cstring>
#include <numeric>

#include "core/os/assertion.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/db/node.h"

namespace {

struct Selection {
  int indices, flags;
};
constexpr Selection kVertices{MESH_SELVTX, MESH_VTXFLG}, kFaces{MESH_SELFACE, MESH_FACEFLG};

void Select(Scene& scene, int mesh, Selection selection, int index, bool select) {
  // The binary search relies on the list being sorted, and the insertion keeps it so: with 2, 5
  // and 9 selected, selecting 7 finds place 2 and gives 2, 5, 7, 9. Asking for the state that the
  // list already shows changes nothing, whatever the flag says.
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
    // An index outside the flags, or one whose flag is down already, is passed over; the flag list
    // is written back only if some flag changed.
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
  // The last index is the largest: 3 and 8 stretch 4 flags to 9. Flags raised earlier would stay
  // up, so ClearSelection must have run.
  if (flags.size() <= size_t(indices.back())) flags.resize(indices.back() + 1);
  for (const int index : indices) flags[index] = 1;
  PutMeshList(scene, mesh, selection.flags, flags);
  PutMeshList(scene, mesh, selection.indices, indices);
}

void ReplaceSelection(Scene& scene, int mesh, Selection selection, std::vector<int> indices) {
  // Makes the input what AddToClearedSelection expects: 5, -1, 2, 5 becomes 2, 5. Sorting comes
  // before unique, which removes only equal neighbours.
  std::erase_if(indices, [](int index) { return index < 0; });
  std::ranges::sort(indices);
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  ClearSelection(scene, mesh, selection);
  AddToClearedSelection(scene, mesh, selection, indices);
}

/// A vertex's new index, or -1 when it goes; also for one outside the map, which a damaged file may leave in a face or
/// link.
int Mapped(std::span<const int> newIndex, int vertex) {
  return vertex >= 0 && size_t(vertex) < newIndex.size() ? newIndex[vertex] : -1;
}

/// The vertices and the lists with an entry for each, decided before any of them changes. Original numbers that don't
/// have exactly one entry for each vertex belong to no vertex, and are left alone.
std::vector<int> ListsFollowingVertices(const Scene& scene, int mesh) {
  const int vertices = scene.Count(MESH, mesh, MESH_VTX);
  std::vector<int> lists{MESH_VTX};
  for (const int optional : {MESH_NORMAL, MESH_TEXC, MESH_VTXCOLOR})
    if (scene.Count(MESH, mesh, optional)) lists.push_back(optional);
  for (const int original : {MESH_ORIG_VTX, MESH_ORIG_NORMAL, MESH_ORIG_TEXC})
    if (vertices && scene.Count(MESH, mesh, original) == vertices) lists.push_back(original);
  return lists;
}

/// The new numbering for keeping the vertices marked in `keep`, in their order, and how many go.
int NewNumbering(const std::vector<bool>& keep, std::vector<int>& newIndex) {
  int kept = 0;
  // Keeping the first, third and fourth of four gives 0, -1, 1, 2 and returns 1. `newIndex` must
  // come in empty, as entries are appended.
  for (const bool stays : keep) newIndex.push_back(stays ? kept++ : -1);
  return int(keep.size()) - kept;
}

/// Renumbers the faces, and drops each that loses a corner.
void RenumberFaces(Scene& scene, int mesh, std::span<const int> newIndex) {
  if (scene.Count(MESH, mesh, MESH_FACE) == 0) return;
  std::vector<Face> faces;
  for (Face face : scene.List<Face>(MESH, mesh, MESH_FACE)) {
    for (int& vertex : face.v) vertex = Mapped(newIndex, vertex);
    // A corner that was outside the vertices maps to -1 as well, so a damaged face goes too.
    // Dropping faces shifts the numbers of later ones, which is why callers clear the face
    // selection first.
    if (!std::ranges::count(face.v, -1)) faces.push_back(face);
  }
  PutMeshList(scene, mesh, MESH_FACE, faces);
}

/// Makes every list with an entry for each vertex, the links and the GeoH weights follow the new numbering, in which
/// `removed` vertices go. The faces are done already.
void RenumberVertices(Scene& scene, int mesh, std::span<const int> newIndex, int removed) {
  const int n = int(newIndex.size());
  const std::vector<int> lists = ListsFollowingVertices(scene, mesh);

  // Rebuilding stays linear for large deletions; a few vertices are cheaper to take out one by one.
  if (int64_t(removed) * 10 >= n || int64_t(removed) * n > 99999) {
    for (const int attribute : lists) CompactVertexList(scene, mesh, attribute, n - removed, newIndex);
  } else {
    for (int vertex = n - 1; vertex >= 0; --vertex) {
      if (newIndex[vertex] >= 0) continue;
      for (const int attribute : lists)
        if (vertex < scene.Count(MESH, mesh, attribute)) scene.Delete(1, MESH, mesh, attribute, vertex);
    }
    FlushMeshScratch(scene, mesh);
  }
  RemapVertexLinks(scene, mesh, newIndex);
  if (const int host = scene.Get<int>(MESH, mesh, MESH_PARENT); host >= 0)
    RenumberGeoVertices(scene, host, mesh, newIndex);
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

void DropFaceSelection(Scene& scene, int mesh) {
  // Takes the flags out instead of lowering them. The number of faces limits how many go, so this
  // must run while the old face list is still in place.
  const int flags = std::min(scene.CountOrZero(MESH, mesh, MESH_FACE), scene.CountOrZero(MESH, mesh, MESH_FACEFLG));
  if (flags > 0) scene.Delete(flags, MESH, mesh, MESH_FACEFLG, 0);
  if (scene.CountOrZero(MESH, mesh, MESH_SELFACE)) scene.Clear(MESH, mesh, MESH_SELFACE);
}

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
    // The deleted face has left the list by now, and later ones move down by one: deleting face 4
    // turns 2, 4, 7 into 2, 6.
    for (int& index : selected) index -= index > face;
    PutMeshList(scene, mesh, MESH_SELFACE, selected);
  }
  FlushMeshScratch(scene, mesh);
}

void DeleteVertex(Scene& scene, int mesh, int vertex) {
  // Only the per-vertex lists follow. Faces, links, GeoH weights and the selection keep their
  // numbers, so bringing those in line is up to the caller. The lists are chosen once, before a
  // deletion changes the vertex count they are compared with.
  for (const int list : ListsFollowingVertices(scene, mesh))
    if (vertex < scene.Count(MESH, mesh, list)) scene.Delete(1, MESH, mesh, list, vertex);
  FlushMeshScratch(scene, mesh);
}

void DeleteSelectedFaces(Scene& scene, int mesh) {
  if (SelectedFaces(scene, mesh).empty()) return;
  std::vector<Face> faces = CopyOfList<Face>(scene, mesh, MESH_FACE);
  // The face's address gives its index, which works because erase_if tests an element in its
  // original place before moving it down. The flags must still be there, so the selection is
  // dropped afterwards.
  std::erase_if(faces, [&](const Face& face) { return GetFaceSelect(scene, mesh, int(&face - faces.data())); });
  DropFaceSelection(scene, mesh);
  PutMeshList(scene, mesh, MESH_FACE, faces);
}

void DeleteSelectedVertices(Scene& scene, int mesh) {
  std::vector<bool> keep(scene.Count(MESH, mesh, MESH_VTX));
  for (int vertex = 0; vertex < int(keep.size()); ++vertex) keep[vertex] = !GetVtxSelect(scene, mesh, vertex);
  std::vector<int> newIndex;
  const int removed = NewNumbering(keep, newIndex);
  if (removed == 0) return;
  // The vertex flags are not among the lists that follow the vertices; lowered, they need no
  // renumbering. With nothing selected the function has returned above, and the face selection
  // stays.
  ClearVtxSelect(scene, mesh);
  ClearFaceSelect(scene, mesh);
  RenumberFaces(scene, mesh, newIndex);
  RenumberVertices(scene, mesh, newIndex, removed);
}

void DeleteUnusedVertices(Scene& scene, int mesh) {
  ClearVtxSelect(scene, mesh);
  ClearFaceSelect(scene, mesh);
  std::vector<bool> used(scene.Count(MESH, mesh, MESH_VTX));
  for (const Face& face : scene.List<Face>(MESH, mesh, MESH_FACE)) {
    // A face with a corner outside the vertices counts as using none, and its numbers would run
    // past `used`. RenumberFaces drops it if some vertex goes.
    if (!FaceWithin(face, used.size())) continue;
    for (const int vertex : face.v) used[vertex] = true;
  }
  std::vector<int> newIndex;
  const int removed = NewNumbering(used, newIndex);
  if (removed == 0) return;
  RenumberFaces(scene, mesh, newIndex);
  RenumberVertices(scene, mesh, newIndex, removed);
}

void CompactVertexList(Scene& scene, int mesh, int attribute, int newCount, std::span<const int> newIndex) {
  const auto& old = static_cast<const ListHdr&>(*scene.Lookup(MESH, mesh, attribute));
  auto list = std::make_unique<ListHdr>(old.Elem_Type(), old.Default().data(), old.Elem_Len());
  list->Grow(newCount);
  for (int vertex = 0; vertex < int(newIndex.size()); ++vertex) {
    const int to = newIndex[vertex];
    if (to < 0) continue;
    MV_ASSERT(to < newCount);
    // Copies raw bytes, whatever the element type. A vertex beyond the end of a short list gets
    // the default. With the numbering 0, -1, 1 element 2 moves to place 1.
    std::memcpy(list->Elem(to), vertex < old.Count() ? old.Elem(vertex) : old.Default().data(), old.Elem_Len());
  }
  scene.PutNode(std::move(list), {MESH, mesh, attribute});
  FlushMeshScratch(scene, mesh);
}

void RemapVertexLinks(Scene& scene, int mesh, std::span<const int> newIndex) {
  // From the last so that deleting leaves the links still to do where they were. The numbering keeps the vertices'
  // order, so links sorted by vertex stay sorted.
  const Address links(MESH, mesh, MESH_TRACKER_LINK), triangles(MESH, mesh, MESH_TRILINK);
  for (int i = scene.Count(links) - 1; i >= 0; --i) {
    auto link = scene.Get<VertexTrackerLink>(links, i);
    const int to = Mapped(newIndex, link.vertex);
    if (to < 0) {
      scene.Delete(1, links, i);
    } else if (to != link.vertex) {
      link.vertex = to;
      scene.Put(link, links, i);
    }
  }
  for (int i = scene.Count(triangles) - 1; i >= 0; --i) {
    auto link = scene.Get<TripleLink>(triangles, i);
    TripleLink mapped = link;
    for (int& vertex : mapped.vertex) vertex = Mapped(newIndex, vertex);
    // One lost corner takes the whole link. A link whose numbers stay the same isn't written.
    if (std::ranges::count(mapped.vertex, -1)) {
      scene.Delete(1, triangles, i);
    } else if (!std::ranges::equal(mapped.vertex, link.vertex)) {
      scene.Put(mapped, triangles, i);
    }
  }
  FlushMeshScratch(scene, mesh);
}

void TriangulateMesh(Scene& scene, int mesh, const Transform& viewFromMesh) {
  std::vector<int> chosen = CopyOfList<int>(scene, mesh, MESH_SELVTX);
  std::vector<Face> faces;
  // Without a selection the mesh is triangulated afresh and its old faces go, so their selection
  // is dropped first. With one, the old faces stay in front, where their flags still fit, and new
  // ones are added behind.
  if (chosen.empty()) {
    chosen.resize(scene.Count(MESH, mesh, MESH_VTX));
    std::iota(chosen.begin(), chosen.end(), 0);
    DropFaceSelection(scene, mesh);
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
  // The corners are places in `points`, so they go back through `chosen`: with 4, 7 and 9 chosen,
  // triangle 0, 1, 2 becomes 4, 7, 9. Depth in the view plays no part.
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
    // With 8 selected, face 3, 8, 9 puts 8 in `removed` and 3 and 9 in `ring`. Neighbouring faces
    // add the same vertex repeatedly; SetVtxSelection drops the duplicates.
    for (const int vertex : faces[i].v) (isSelected(vertex) ? removed : ring).push_back(vertex);
  }
  SetFaceSelection(scene, mesh, touched);
  DeleteSelectedFaces(scene, mesh);
  SetVtxSelection(scene, mesh, ring);
  // An empty ring would mean an empty selection, which TriangulateMesh takes as all vertices.
  if (!ring.empty()) TriangulateMesh(scene, mesh, viewFromMesh);
  // The vertices are still in the mesh and end up selected, which leaves deleting them to the
  // caller. A selected vertex that no face used is not among them and ends up unselected.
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
  // The next stroke now has the deleted one's number, so the loop starts there. Strokes with start
  // and count (0, 3), (3, 4), (7, 2) become (0, 3), (3, 2) when the second goes.
  for (int later = stroke; later < scene.Count(headers); ++later) {
    auto header = scene.Get<StrokeHeader>(headers, later);
    header.start -= deleted.count;
    scene.Put(header, headers, later);
  }
}

int AddStrokePoint(Scene& scene, int mesh, const MvPoint& point) {
  // The painting modes always open a stroke before they add to it, and strokes cover the points in order.
  const int sidx = scene.Count(MESH, mesh, MESH_STROKEHDR) - 1;
  MV_ASSERT(sidx >= 0);
  const int pidx = scene.Append(point, MESH, mesh, MESH_STROKEPOS);
  auto skh = scene.Get<StrokeHeader>(MESH, mesh, MESH_STROKEHDR, sidx);
  // The last stroke must have ended where the point list did: start 7 and count 2 put the new
  // point at 9. The count grows only after this test.
  MV_ASSERT(skh.start + skh.count == pidx);
  ++skh.count;
  scene.Put(skh, MESH, mesh, MESH_STROKEHDR, sidx);
  return sidx;
}
