// `Mesh` calls on the second numberings of a mesh's vertices: the distinct positions, normals and texture
// coordinates, the numbers of the file the mesh was read from, and the loops of vertices that share a position.
// Every list a script sees counts from 1, with 0 for "none".
#include <cmath>

#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_topology.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/mesh_things.h"

namespace {

using Member = ThingMember<MrvMeshThing>;

MrvI& SceneOf(MrvMeshThing& mesh) { return *mesh.interp.scene; }

/// Stored 0-based numbers, -1 for none, as the script's list; null for an empty one.
TslPtr NumberList(const TslCall& call, std::span<const int> numbers, bool nullWhenEmpty = true) {
  // RepeatedVertexLoops passes false for `nullWhenEmpty` and so gets a list without elements; the
  // maps leave it true and answer null.
  if (numbers.empty() && nullWhenEmpty) return nullptr;
  // The numbers are copied before they are shifted, because the stored ones must stay 0-based.
  // Stored 0, -1 and 4 become 1, 0 and 5, so one addition handles "none" as well.
  std::vector<int> shown(numbers.begin(), numbers.end());
  for (int& number : shown) ++number;
  return NewIntListThing(call.interp, std::move(shown), call.line);
}

VertexNumbering UniqueNumbering(MrvMeshThing& t, MeshValueKind kind) {
  MeshUniqueMaps maps;
  // Without the last argument that RebuildVertexMaps passes, maps built earlier may be used again.
  GetUniqueMaps(Db(SceneOf(t)), t.first, maps);
  return maps[kind];
}

VertexNumbering OriginalNumbering(MrvMeshThing& t, MeshValueKind kind) {
  MeshOriginalNumbers numbers;
  // As with the unique maps, numbers gathered earlier may be used again; RebuildOriginalMaps
  // forces new ones.
  GetOriginalNumbers(Db(SceneOf(t)), t.first, numbers);
  return numbers[kind];
}

template <MeshValueKind kKind>
TslPtr ToUniqueMap(MrvMeshThing& t, const TslCall& call) {
  if (call.Count() != 0) return call.NoSuchMember();
  const VertexNumbering map = UniqueNumbering(t, kKind);
  // Emptiness is judged by `from`, not by the list that is returned: when there are no distinct
  // values of this kind the answer is null, even if `to` has entries.
  return map.from.empty() ? nullptr : NumberList(call, map.to);
}

template <MeshValueKind kKind>
TslPtr FromUniqueMap(MrvMeshThing& t, const TslCall& call) {
  if (call.Count() != 0) return call.NoSuchMember();
  return NumberList(call, UniqueNumbering(t, kKind).from);
}

template <MeshValueKind kKind>
TslPtr ToOriginalMap(MrvMeshThing& t, const TslCall& call) {
  if (call.Count() != 0) return call.NoSuchMember();
  // Unlike ToUniqueMap, this looks only at the list it returns to decide between a list and null.
  return NumberList(call, OriginalNumbering(t, kKind).to);
}

template <MeshValueKind kKind>
TslPtr FromOriginalMap(MrvMeshThing& t, const TslCall& call) {
  if (call.Count() != 0) return call.NoSuchMember();
  return NumberList(call, OriginalNumbering(t, kKind).from);
}

// The attribute that SetOriginal writes. It must name the same kind of number that OpsOf reads and
// clears.
int OriginalAttribute(MeshValueKind kind) {
  switch (kind) {
    case MeshValueKind::Normal: return MESH_ORIG_NORMAL;
    case MeshValueKind::Texture: return MESH_ORIG_TEXC;
    default: return MESH_ORIG_VTX;
  }
}

/// The mesh operations on one kind of original numbers.
struct OriginalOps {
  bool (*has)(const Scene&, int);
  // Takes the scene, the mesh and the 0-based vertex, and gives a 0-based number, or -1 for none.
  int (*number)(const Scene&, int, int);
  void (*clear)(Scene&, int);
};

// The default case stands for vertices here and in OriginalAttribute. A new kind needs a case in
// both, or it would quietly be treated as a vertex number.
constexpr OriginalOps OpsOf(MeshValueKind kind) {
  switch (kind) {
    case MeshValueKind::Normal: return {HasOriginalNormalNumbers, OriginalNormal, ClearOriginalNormalNumbers};
    case MeshValueKind::Texture: return {HasOriginalTextureNumbers, OriginalTexture, ClearOriginalTextureNumbers};
    default: return {HasOriginalVertexNumbers, OriginalVertex, ClearOriginalVertexNumbers};
  }
}

/// The 0-based vertex of argument 1 when the mesh has that kind of original numbers and the vertex exists.
template <MeshValueKind kKind>
std::optional<int> OriginalSlot(MrvMeshThing& t, const TslCall& call) {
  const int vertex = call.Int(0) - 1;
  const bool present = OpsOf(kKind).has(Db(SceneOf(t)), t.first);
  // Nothing is reported on failure, unlike the vertex checks of the other mesh calls: GetOriginal
  // turns it into -1 and SetOriginal into no action.
  if (!present || vertex < 0 || vertex >= Db(SceneOf(t)).CountOrZero(MESH, t.first, MESH_VTX)) return std::nullopt;
  return vertex;
}

template <MeshValueKind kKind>
TslPtr GetOriginal(MrvMeshThing& t, const TslCall& call) {
  if (call.Count() != 1 || !call.Has(0)) return call.NoSuchMember();
  const std::optional<int> vertex = OriginalSlot<kKind>(t, call);
  // Three answers are possible. A stored 6 gives 7, a stored -1 gives 0 for "none", and -1 means
  // that the vertex doesn't exist or the mesh has no numbers of this kind.
  return call.Result(vertex ? OpsOf(kKind).number(Db(SceneOf(t)), t.first, *vertex) + 1 : -1);
}

template <MeshValueKind kKind>
TslPtr SetOriginal(MrvMeshThing& t, const TslCall& call) {
  if (call.Count() != 2 || !call.Has(0) || !call.Has(1)) return call.NoSuchMember();
  // A mesh without numbers of this kind is left alone, so this call changes existing numbers but
  // can't start a set of them.
  if (const std::optional<int> vertex = OriginalSlot<kKind>(t, call)) {
    // The script's number is rounded to the nearest integer and then made 0-based: 7 is stored as
    // 6, 2.6 as 2, and 0 as -1, which is "none".
    Db(SceneOf(t)).Put(int(std::lround(call.Number(1))) - 1, MESH, t.first, OriginalAttribute(kKind), *vertex);
    // The count is unchanged, so the maps built from the old number would otherwise stay.
    FlushMeshScratch(Db(SceneOf(t)), t.first);
  }
  return nullptr;
}

/// Builds the unique maps and the loops of vertices that share a position afresh, from the mesh as it now is.
TslPtr RebuildVertexMaps(MrvMeshThing& t, const TslCall& call) {
  if (call.Count() != 0) return call.NoSuchMember();
  MeshUniqueMaps maps;
  // The last argument forces the rebuild. The local `maps` is just the place the call needs for
  // its results, and is thrown away.
  GetUniqueMaps(Db(SceneOf(t)), t.first, maps, true);
  // The loops are wanted only as kept by the mesh, so no outputs are asked for and null is passed
  // for all three.
  GetRepeatedVertices(Db(SceneOf(t)), t.first, true, nullptr, nullptr, nullptr);
  return nullptr;
}

TslPtr RebuildOriginalMaps(MrvMeshThing& t, const TslCall& call) {
  if (call.Count() != 0) return call.NoSuchMember();
  MeshOriginalNumbers numbers;
  // The same forced rebuild for the original numbers, which UpdateVertexMaps doesn't ask for.
  GetOriginalNumbers(Db(SceneOf(t)), t.first, numbers, true);
  return nullptr;
}

template <MeshValueKind kKind>
TslPtr ClearOriginal(MrvMeshThing& t, const TslCall& call) {
  if (call.Count() != 0) return call.NoSuchMember();
  // Clears one kind of number through its own operation.
  OpsOf(kKind).clear(Db(SceneOf(t)), t.first);
  return nullptr;
}

// Short names for the template arguments in the table below.
constexpr MeshValueKind kVertex = MeshValueKind::Vertex, kNormal = MeshValueKind::Normal,
                        kTexture = MeshValueKind::Texture;

// Most entries are one template instantiated per kind. The script name and the kind beside it are
// matched by hand, and nothing would catch a wrong pair. "Quads" is handled by a function from
// outside this namespace that has the same signature.
const Member kMapMembers[] = {
    {"RepeatedVertexLoops",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // Passing false gives a mesh without repeated vertices an empty list, so a script can walk
       // the result without testing for null.
       return NumberList(call, RepeatedVertexLoops(Db(SceneOf(t)), t.first), false);
     }},
    {"ToUniqueVertexMap", ToUniqueMap<kVertex>},
    {"ToUniqueNormalMap", ToUniqueMap<kNormal>},
    {"ToUniqueTextureMap", ToUniqueMap<kTexture>},
    {"FromUniqueVertexMap", FromUniqueMap<kVertex>},
    {"FromUniqueNormalMap", FromUniqueMap<kNormal>},
    {"FromUniqueTextureMap", FromUniqueMap<kTexture>},
    {"UpdateVertexMaps", RebuildVertexMaps},
    {"ClearOriginalNumbers",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       ClearOriginalNumbers(Db(SceneOf(t)), t.first);
       return nullptr;
     }},
    {"ClearOriginalVertexNumbers", ClearOriginal<kVertex>},
    {"ClearOriginalNormalNumbers", ClearOriginal<kNormal>},
    {"ClearOriginalTextureNumbers", ClearOriginal<kTexture>},
    {"OriginalVertex", GetOriginal<kVertex>},
    {"SetOriginalVertex", SetOriginal<kVertex>},
    {"OriginalNormal", GetOriginal<kNormal>},
    {"SetOriginalNormal", SetOriginal<kNormal>},
    {"OriginalTexture", GetOriginal<kTexture>},
    {"SetOriginalTexture", SetOriginal<kTexture>},
    {"ToOriginalVertexMap", ToOriginalMap<kVertex>},
    {"ToOriginalNormalMap", ToOriginalMap<kNormal>},
    {"ToOriginalTextureMap", ToOriginalMap<kTexture>},
    {"FromOriginalVertexMap", FromOriginalMap<kVertex>},
    {"FromOriginalNormalMap", FromOriginalMap<kNormal>},
    {"FromOriginalTextureMap", FromOriginalMap<kTexture>},
    {"UpdateOriginalMaps", RebuildOriginalMaps},
    {"Quads", NewMeshQuadList},
};

}  // namespace

// The span refers to the static table and stays valid for the whole run.
std::span<const ThingMember<MrvMeshThing>> MeshMapMembers() { return kMapMembers; }
