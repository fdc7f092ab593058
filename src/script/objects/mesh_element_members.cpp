// `Mesh` calls on single vertices and faces, on the selections, and on the whole mesh's geometry.
#include <algorithm>

#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_queries.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/mesh_things.h"
#include "script/objects/object_things.h"

namespace {

using Member = ThingMember<MrvMeshThing>;

MrvI& SceneOf(MrvMeshThing& mesh) { return *mesh.interp.scene; }
// A mesh without a vertex list counts as having none, so every vertex index is then refused. The
// count is taken at each call, and so follows vertices added or deleted earlier in the script.
int Vertices(MrvMeshThing& t) { return Db(SceneOf(t)).CountOrZero(MESH, t.first, MESH_VTX); }
int Faces(MrvMeshThing& t) { return Db(SceneOf(t)).CountOrZero(MESH, t.first, MESH_FACE); }

/// Argument 1 as a 0-based index below `count` (`extra` more to append), or nothing after reporting `what`.
std::optional<int> IndexArgument(const TslCall& call, int count, int extra, const char* what) {
  // Scripts count from 1. With a `count` of 8 and `extra` 0, the arguments 1 to 8 give 0 to 7 and
  // 9 is refused; with `extra` 1, 9 gives 8, the slot just past the end.
  const int index = call.Int(0) - 1;
  // The comma drops the value of the error call, which is wanted here just for its report. Callers
  // need only test the optional and return null, since the script has already been told.
  if (index < 0 || index >= count + extra) return call.Error(what), std::nullopt;
  return index;
}
// The setters of normals, texture coordinates and colors pass 1 for `extra`, so they also take the
// slot after the last vertex. The getters and SetVtxSelect take existing vertices alone.
std::optional<int> VertexArgument(MrvMeshThing& t, const TslCall& call, int extra = 0) {
  return IndexArgument(call, Vertices(t), extra, "vertex index out of range");
}
// The callers here leave `extra` at 0, so a face must exist before it can be read, changed or
// deleted.
std::optional<int> FaceArgument(MrvMeshThing& t, const TslCall& call, int extra = 0) {
  return IndexArgument(call, Faces(t), extra, "face index out of range");
}

/// Writes a per-vertex value. A write past the end of the list grows it with the list's default element; a mesh
/// without the list gets one, the vertices before this one given zeros.
template <class T>
void PutPerVertex(MrvMeshThing& t, int attribute, int vertex, const T& value) {
  Scene& db = Db(SceneOf(t));
  // The test comes before the first write, because that write creates the list. For vertex 3 of a
  // mesh without the list, slots 0, 1 and 2 get zeros here and slot 3 gets the value below; left
  // to itself, the growing list would fill the gap with its default element instead.
  if (!db.Has(MESH, t.first, attribute))
    for (int missing = 0; missing < vertex; ++missing) db.Put(T{}, MESH, t.first, attribute, missing);
  db.Put(value, MESH, t.first, attribute, vertex);
  // The lengths may be unchanged, so the drawing and ray entry built from the old values would otherwise stay.
  FlushMeshScratch(db, t.first);
}

/// A per-vertex value; past the end of the list, the list's default element; zeros when the mesh has no such list.
template <class T>
T GetPerVertex(MrvMeshThing& t, int attribute, int vertex) {
  const Scene& db = Db(SceneOf(t));
  // Callers have checked the vertex against the vertex count by now, so reading past the end means
  // that this list is shorter than the vertex list, not that the index was bad.
  return db.Has(MESH, t.first, attribute) ? db.Get<T>(MESH, t.first, attribute, vertex) : T{};
}

// When this comes back empty the callers stop: GetVtxNormal answers null and SetVtxNormal stores
// nothing.
std::optional<AxisMode> Axes(MrvMeshThing& t, const TslCall& call) { return ScriptAxisMode(t.interp, call.line); }

/// A whole-mesh operation without arguments or result.
template <void (*kOperation)(Scene&, int)>
TslPtr WholeMesh(MrvMeshThing& t, const TslCall& call) {
  // Arguments make the call an unknown member instead of being ignored.
  if (call.Count() != 0) return call.NoSuchMember();
  // The operation is a template argument, so each instance is a plain function that can stand in
  // the member table. It must have exactly the signature void(Scene&, int).
  kOperation(Db(SceneOf(t)), t.first);
  return nullptr;
}

void ClearList(Scene& scene, int mesh, int attribute) {
  // A list that is absent or already empty is left untouched. No flush follows as in PutPerVertex:
  // that one serves writes that may keep the lengths unchanged, while a clear shortens the list.
  if (scene.CountOrZero(MESH, mesh, attribute) > 0) scene.Clear(MESH, mesh, attribute);
}
// This and the next two fix the attribute, which leaves the two-parameter signature WholeMesh
// needs.
void ClearNormals(Scene& scene, int mesh) { ClearList(scene, mesh, MESH_NORMAL); }
void ClearTexCos(Scene& scene, int mesh) { ClearList(scene, mesh, MESH_TEXC); }
void ClearColors(Scene& scene, int mesh) { ClearList(scene, mesh, MESH_VTXCOLOR); }
// Gives WholeMesh a function of the exact type it takes; any result of the selection is dropped.
void SelectFromVertices(Scene& scene, int mesh) { SelectFacesFromVertices(scene, mesh); }

// Script names and their handlers. A handler answers NoSuchMember when the arguments don't fit the
// call, and null when it has no value to give or has reported an error. Setters check the argument
// count first, then the index, then the value, so a bad index is reported before a bad value.
const Member kElementMembers[] = {
    {"GetVtxNormal",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const std::optional<int> vertex = VertexArgument(t, call);
       // The axis mode is asked for only once the vertex is known to be good, so a bad index gives
       // one report, not two. `axes` is empty in both failing cases, and the one test below covers
       // them.
       const std::optional<AxisMode> axes = vertex ? Axes(t, call) : std::nullopt;
       if (!axes) return nullptr;
       // Normals are stored in the scene's own axes and turned into the script's on the way out.
       // SetVtxNormal applies the reverse conversion, and the two must stay a pair.
       return call.Result(VectorToScriptAxes(GetPerVertex<Vector>(t, MESH_NORMAL, *vertex), *axes));
     }},
    {"SetVtxNormal",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 2) return call.NoSuchMember();
       const std::optional<int> vertex = VertexArgument(t, call, 1);
       if (!vertex) return nullptr;
       // Both the value and the axis mode are settled before anything is written, so a failed call
       // leaves the mesh as it was.
       const std::optional<Vector> normal = AsVector(call[1]);
       if (!normal) return call.Error("trying to assign non-vector to vertex");
       if (const std::optional<AxisMode> axes = Axes(t, call))
         PutPerVertex(t, MESH_NORMAL, *vertex, VectorFromScriptAxes(*normal, *axes));
       return nullptr;
     }},
    {"GetVtxTexCo",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const std::optional<int> vertex = VertexArgument(t, call);
       // Texture coordinates pass through as stored; unlike normals they have no axis conversion.
       return vertex ? call.Result(GetPerVertex<MvPoint>(t, MESH_TEXC, *vertex)) : nullptr;
     }},
    {"SetVtxTexCo",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 2) return call.NoSuchMember();
       const std::optional<int> vertex = VertexArgument(t, call, 1);
       if (!vertex) return nullptr;
       const std::optional<MvPoint> uv = AsPoint(call[1]);
       if (!uv) return call.Error("trying to assign non-poitn to vertex");
       PutPerVertex(t, MESH_TEXC, *vertex, *uv);
       return nullptr;
     }},
    {"GetVtxColor",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const std::optional<int> vertex = VertexArgument(t, call);
       if (!vertex) return nullptr;
       // A color is one integer per vertex. A mesh without a color list answers 0.
       return call.Result(GetPerVertex<int>(t, MESH_VTXCOLOR, *vertex));
     }},
    {"SetVtxColor",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 2) return call.NoSuchMember();
       const std::optional<int> vertex = VertexArgument(t, call, 1);
       if (!vertex) return nullptr;
       const std::optional<double> color = NumberOf(call[1]);
       if (!color) return call.Error("trying to assign non-number to vertex color");
       PutPerVertex(t, MESH_VTXCOLOR, *vertex, TslInteger(*color));
       return nullptr;
     }},
    {"GetVtxSelect",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const std::optional<int> vertex = VertexArgument(t, call);
       // The stored flag is returned as it is, not reduced to 0 or 1.
       return vertex ? call.Result(Db(SceneOf(t)).Get<int>(MESH, t.first, MESH_VTXFLG, *vertex)) : nullptr;
     }},
    {"SetVtxSelect",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 2) return call.NoSuchMember();
       const std::optional<int> vertex = VertexArgument(t, call);
       if (!vertex) return nullptr;
       const std::optional<double> flag = NumberOf(call[1]);
       if (!flag) return call.Error("trying to assign non-number to vertex selection");
       // The number is made an integer first, and then anything but zero selects: 1, 2 and -1 all
       // do.
       SetVtxSelect(Db(SceneOf(t)), t.first, *vertex, TslInteger(*flag) != 0);
       return nullptr;
     }},
    {"GetFaceShow",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const std::optional<int> face = FaceArgument(t, call);
       // This is the face's whole flag field. SetFaceShow replaces the whole field too, so a
       // script that wants to change one bit must read the flags, alter the bit and write all of
       // them back.
       return face ? call.Result(Db(SceneOf(t)).Get<Face>(MESH, t.first, MESH_FACE, *face).flags) : nullptr;
     }},
    {"SetFaceShow",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 2) return call.NoSuchMember();
       const std::optional<int> face = FaceArgument(t, call);
       if (!face) return nullptr;
       const std::optional<double> flags = NumberOf(call[1]);
       if (!flags) return call.Error("trying to assign non-number to face flags");
       // A face is stored as one record, so it is read, changed and put back whole. Writing a
       // fresh Face with just the flags set would lose its corners.
       Face changed = Db(SceneOf(t)).Get<Face>(MESH, t.first, MESH_FACE, *face);
       changed.flags = TslInteger(*flags);
       Db(SceneOf(t)).Put(changed, MESH, t.first, MESH_FACE, *face);
       // The number of faces is unchanged, so anything built from the old flags has to be dropped
       // explicitly, as in PutPerVertex.
       FlushMeshScratch(Db(SceneOf(t)), t.first);
       return nullptr;
     }},
    {"GetFaceSelect",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const std::optional<int> face = FaceArgument(t, call);
       return face ? call.Result(Db(SceneOf(t)).Get<int>(MESH, t.first, MESH_FACEFLG, *face)) : nullptr;
     }},
    {"SetFaceSelect",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 2) return call.NoSuchMember();
       const std::optional<int> face = FaceArgument(t, call);
       if (!face) return nullptr;
       const std::optional<double> flag = NumberOf(call[1]);
       if (!flag) return call.Error("trying to assign non-number to face select");
       SetFaceSelect(Db(SceneOf(t)), t.first, *face, TslInteger(*flag) != 0);
       return nullptr;
     }},
    {"DeleteFace",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       // A face index out of range is reported and nothing is deleted.
       if (const std::optional<int> face = FaceArgument(t, call)) DeleteFace(Db(SceneOf(t)), t.first, *face);
       return nullptr;
     }},
    {"NSelectVtx",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // This is also the highest argument that SelectedVtx accepts.
       return call.Result(int(SelectedVertices(Db(SceneOf(t)), t.first).size()));
     }},
    {"NSelectFace",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       return call.Result(int(SelectedFaces(Db(SceneOf(t)), t.first).size()));
     }},
    {"SelectedVtx",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const std::span<const int> selected = SelectedVertices(Db(SceneOf(t)), t.first);
       // The argument is a place in the selection, not a vertex number, so it is checked against
       // the selection's size. If the selection holds the 0-based vertices 2 and 5 in that order,
       // argument 2 answers 6 and argument 3 is an error.
       const std::optional<int> at = IndexArgument(call, int(selected.size()), 0, "selected vtx index out of range");
       return at ? call.Result(selected[*at] + 1) : nullptr;
     }},
    {"SelectedFace",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const std::span<const int> selected = SelectedFaces(Db(SceneOf(t)), t.first);
       // Works as SelectedVtx does: a place in the selection goes in, a face number counted from 1
       // comes out.
       const std::optional<int> at = IndexArgument(call, int(selected.size()), 0, "selected face index out of range");
       return at ? call.Result(selected[*at] + 1) : nullptr;
     }},
    {"ClearMeshGeometry", WholeMesh<ClearMeshGeometry>},
    {"Regenerate",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       const int kind = Db(SceneOf(t)).Get<int>(MESH, t.first, MESH_TYPENO);
       // The stored number is checked before the cast to MeshKind. A mesh whose number names no
       // kind is left as it is, without a report.
       if (kind >= 0 && kind < kMeshKindCount) BuildPrimitiveMesh(Db(SceneOf(t)), t.first, MeshKind(kind), false);
       return nullptr;
     }},
    {"ClearVtxNormals", WholeMesh<ClearNormals>},
    {"ClearVtxTexCo", WholeMesh<ClearTexCos>},
    {"ClearVtxColor", WholeMesh<ClearColors>},
    {"ClearVtxSelect", WholeMesh<ClearVtxSelect>},
    {"ClearFaceSelect", WholeMesh<ClearFaceSelect>},
    {"SelectFacesFromVertices", WholeMesh<SelectFromVertices>},
    {"DeleteSelectedFaces", WholeMesh<DeleteSelectedFaces>},
    {"DeleteSelectedVertices", WholeMesh<DeleteSelectedVertices>},
    {"DeleteUnusedVertices", WholeMesh<DeleteUnusedVertices>},
    {"SubdivideEdges", WholeMesh<SubdivideEdges>},
    {"SubdivideFacets", WholeMesh<SubdivideFacets>},
    {"UpdateVtxs",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // Not a WholeMesh entry, because the windows have to be reached as well: the bounds are
       // recomputed first, then the cached drawing is dropped so that the moved vertices show.
       ComputeVtxBounds(Db(SceneOf(t)), t.first);
       Windows(SceneOf(t)).FlushGLCaches();
       return nullptr;
     }},
    {"UpdateTexCos", WholeMesh<ComputeTexCoBounds>},
    {"ApplyCameraMap",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       // The pointer stays null both for a wrong argument count and for an argument that isn't an
       // object, so one test refuses either.
       const auto* camera = call.Count() == 1 ? call[0].As<MrvObjThing>() : nullptr;
       if (!camera) return call.NoSuchMember();
       int object = camera->first;
       ApplyCameraMap(SceneOf(t), t.first, object, t.Frame());
       return nullptr;
     }},
};

}  // namespace

// The table is static, so the span stays valid for the whole run.
std::span<const ThingMember<MrvMeshThing>> MeshElementMembers() { return kElementMembers; }
