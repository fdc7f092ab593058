// What scripts see of a GeoH object: its transforms at `frame`, the seven joint parameters through their families of
// names, its vertex weights, and the calls that track, re-root and weight its hierarchy. Parameters count from 1;
// parameters 4 to 6 are angles, in degrees for scripts.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/geoh/geoh_track.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/axis_values.h"
#include "script/objects/mesh_things.h"
#include "script/objects/object_things.h"

namespace {

using Attribute = ThingAttribute<MrvObjThing>;
using Member = ThingMember<MrvObjThing>;
constexpr double kDegrees = 57.29577951308232;

MrvI& SceneOf(MrvObjThing& thing) { return *thing.interp.scene; }
// An empty call that carries only the interpreter and the line, so attribute getters can wrap
// their values through `Result` just as the member calls do.
TslCall Reply(MrvObjThing& thing, int line) { return {thing.interp, {}, line}; }
// A negative frame is taken as 0. Getters and setters both go through here, so a value written at
// frame -3 is read back at -3, both times from frame 0.
int FrameOf(MrvObjThing& thing) { return std::max(thing.Frame(), 0); }

// Takes the 0-based joint, so the scripts' parameters 4 to 6 arrive as 3 to 5. The range test
// relies on the three rotation joints being consecutive.
bool IsAngle(int joint) { return joint >= GEO_RX && joint <= GEO_RZ; }

// Turns a scene transform to the axes the script works in. The result is null when no axis mode
// can be had, so getters built on this can return null.
TslPtr ScriptTransform(MrvObjThing& t, const Transform& xf, int line) {
  const std::optional<AxisMode> mode = ScriptAxisMode(t.interp, line);
  return mode ? Reply(t, line).Result(TransformToScriptAxes(xf, *mode, false)) : nullptr;
}

// The reverse of `ScriptTransform`, for setters. The axis mode is asked for only once the value
// has proved to be a transform, and either failure gives nullopt, which the setters turn into
// false before they write anything. Setters get no line argument, hence `t.line`.
std::optional<Transform> SceneTransform(MrvObjThing& t, const TslPtr& value) {
  const std::optional<Transform> xf = AsTransform(value);
  const std::optional<AxisMode> mode = xf ? ScriptAxisMode(t.interp, t.line) : std::nullopt;
  if (!mode) return std::nullopt;
  return TransformFromScriptAxes(*xf, *mode, false);
}

/// The transform of the six lock values at the frame.
Transform LockTransform(MrvObjThing& t) {
  MrvI& scene = SceneOf(t);
  std::array<double, 6> values{};
  // Joints 0 to 5 make up the transform; the seventh parameter, joint 6, has no place in it and
  // can only be reached through the numbered names.
  for (int k = 0; k < 6; ++k) values[k] = GetGeoLockValue(scene, t.first, k, FrameOf(t));
  // The object's own rotation order is needed because the same three angles give a different
  // rotation in another order.
  return GeoValuesTransform(values, Objects(scene).GetGeoRotOrder(t.first));
}

/// Writes the lock values from a transform, then keys the frame.
template <bool kWorld, bool kAll>
bool SetActual(MrvObjThing& t, const TslPtr& value) {
  const std::optional<Transform> xf = SceneTransform(t, value);
  if (!xf) return false;
  MrvI& scene = SceneOf(t);
  // The two flags give the four setters in the table below: `kWorld` picks the world-space call,
  // and `kAll` is true for the "Actual" names and false for the "Partial" ones.
  if (kWorld) {
    SetGeoActualW(scene, t.first, FrameOf(t), *xf, kAll);
  } else {
    SetGeoActual(scene, t.first, FrameOf(t), *xf, kAll);
  }
  // This is the same flag that `geoKeyFrame` reads and writes, so setting any of the four
  // transforms also makes `geoKeyFrame` true at this frame.
  Objects(scene).SetGeoKeyFrame(t.first, FrameOf(t), true);
  return true;
}

// Getter for both `geoActualW` and `geoPartialW`: the two names read alike and differ only in what
// a write does.
TslPtr SolvedTransform(MrvObjThing& t, int line) {
  Transform xf;
  Objects(SceneOf(t)).GetObjSolveTransform(t.first, FrameOf(t), xf);
  return ScriptTransform(t, xf, line);
}

/// Whether the object's motion moves its parent at the frame, as 1 or 0; scripts know it by two names.
TslPtr AffectsParent(MrvObjThing& t, int line) {
  return Reply(t, line).Result(GetGeoAffectsParent(SceneOf(t), t.first, FrameOf(t)) ? 1 : 0);
}
bool SetAffectsParent(MrvObjThing& t, const TslPtr& value) {
  const std::optional<double> on = NumberOrTextOf(value);
  if (!on) return false;
  // Any number other than 0 turns it on, negative ones included.
  SetGeoAffectsParent(SceneOf(t), t.first, FrameOf(t), *on != 0);
  return true;
}

// Each entry is a name, a getter and, where scripts may assign, a setter that returns false when
// it can't use the value. The names here carry no parameter digit; names such as `geoPivot3` are
// taken apart by `ParseFamily` instead.
const Attribute kGeoHAttributes[] = {
    {"geoPivotW",
     [](MrvObjThing& t, int line) {
       return ScriptTransform(t, Objects(SceneOf(t)).GetGeoPivotW(t.first, FrameOf(t)), line);
     },
     [](MrvObjThing& t, const TslPtr& value) {
       const std::optional<Transform> xf = SceneTransform(t, value);
       if (!xf) return false;
       // The user's lock-children setting goes along with the write, so the same script line can
       // act differently on the children depending on the interface state.
       Objects(SceneOf(t)).SetGeoPivotW(t.first, FrameOf(t), *xf, UiState(SceneOf(t)).lock_children != 0);
       return true;
     }},
    {"geoPivot",
     [](MrvObjThing& t, int line) { return ScriptTransform(t, Objects(SceneOf(t)).GetGeoPivot(t.first), line); },
     [](MrvObjThing& t, const TslPtr& value) {
       const std::optional<Transform> xf = SceneTransform(t, value);
       if (!xf) return false;
       // Unlike `geoPivotW`, this pivot takes no frame: one value serves the whole animation.
       Objects(SceneOf(t)).SetGeoPivot(t.first, *xf);
       return true;
     }},
    {"geoActual", [](MrvObjThing& t, int line) { return ScriptTransform(t, LockTransform(t), line); },
     SetActual<false, true>},
    {"geoPartial", [](MrvObjThing& t, int line) { return ScriptTransform(t, LockTransform(t), line); },
     SetActual<false, false>},
    {"geoActualW", SolvedTransform, SetActual<true, true>},
    {"geoPartialW", SolvedTransform, SetActual<true, false>},
    {"isGeo",
     [](MrvObjThing& t, int line) {
       return Reply(t, line).Result(Objects(SceneOf(t)).GetObjSolveMode(t.first) == SOLVEMD_GEOH ? 1 : 0);
     }},
    {"geoKeyFrame",
     [](MrvObjThing& t, int line) {
       return Reply(t, line).Result(Objects(SceneOf(t)).IsGeoKeyFrame(t.first, FrameOf(t)));
     },
     [](MrvObjThing& t, const TslPtr& value) {
       const std::optional<double> on = NumberOrTextOf(value);
       if (!on) return false;
       Objects(SceneOf(t)).SetGeoKeyFrame(t.first, FrameOf(t), *on != 0);
       return true;
     }},
    {"geoAffectParent", AffectsParent, SetAffectsParent},
    {"geoAffectsParent", AffectsParent, SetAffectsParent},
    {"geoVertexWeightCount",
     [](MrvObjThing& t, int line) {
       // Counts weight rows, not vertices. An object can have vertices listed without weights, as
       // `SetVertexWeight` allows, and then this reads 0.
       return Reply(t, line).Result(Db(SceneOf(t)).CountOrZero(OBJECT, t.first, OBJ_GEO_WEIGHTS));
     }},
    {"geoDontTrackCount",
     [](MrvObjThing& t, int line) {
       return Reply(t, line).Result(Db(SceneOf(t)).CountOrZero(OBJECT, t.first, OBJ_GEO_DONT_TRACK));
     }},
    {"geoCOG",
     [](MrvObjThing& t, int line) -> TslPtr {
       MrvI& scene = SceneOf(t);
       const std::optional<AxisMode> mode = ScriptAxisMode(t.interp, line);
       if (!mode) return nullptr;
       int owner = t.first;
       const int mesh = GetGeoMesh(scene, owner);
       Vector centre;
       // With no mesh there is nothing to measure or to scale by, so the default vector is
       // returned rather than null.
       if (mesh >= 0) {
         const Vector c = GetGeoCOG(scene, t.first, FrameOf(t)), scale = Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE);
         // The centre is divided by the mesh scale axis by axis, and an axis with scale 0 is left
         // undivided. A centre of (4, 3, 5) with scale (2, 0, 1) gives (2, 3, 5).
         const auto divide = [](double v, double by) { return by == 0 ? v : v / by; };
         centre = {divide(c.x, scale.x), divide(c.y, scale.y), divide(c.z, scale.z)};
       }
       return Reply(t, line).Result(VectorToScriptAxes(centre, *mode));
     }},
};

/// The families, in the order names are tested.
enum class Family { LockedIsKeyed, LockIsKeyed, LockKeyType, Locked, Lock, ActualW, Actual, Min, Max, PivotW, Pivot };
// A name matches the first entry it starts with, so a longer prefix must stand before any shorter
// one it contains. Were `geoActual` ahead of `geoActualW`, `geoActualW2` would be read as
// parameter 2 of the wrong family.
constexpr std::pair<std::string_view, Family> kFamilies[] = {
    {"geoLockedIsKeyed", Family::LockedIsKeyed},
    {"geoLockIsKeyed", Family::LockIsKeyed},
    {"geoLockKeyType", Family::LockKeyType},
    {"geoLocked", Family::Locked},
    {"geoLock", Family::Lock},
    {"geoActualW", Family::ActualW},
    {"geoActual", Family::Actual},
    {"geoMin", Family::Min},
    {"geoMax", Family::Max},
    {"geoPivotW", Family::PivotW},
    {"geoPivot", Family::Pivot},
};

// Called only for families whose value is a plain number. The default therefore stands for `Lock`,
// because the other lock families are handled by their own cases before this is reached.
GeoParamKind KindOf(Family family) {
  switch (family) {
    case Family::ActualW: return GeoParamKind::World;
    case Family::Actual: return GeoParamKind::Joints;
    case Family::Min: return GeoParamKind::Minimums;
    case Family::Max: return GeoParamKind::Maximums;
    case Family::PivotW: return GeoParamKind::PivotWorld;
    case Family::Pivot: return GeoParamKind::PivotParent;
    default: return GeoParamKind::Locks;
  }
}

/// The family and 0-based joint of a name; a read needs the final digit 1 to 7, a write takes 1 without one. A write
/// to `geoLocked` without the digit is no lock state but goes on to the later families, where `geoLock` takes it.
std::optional<std::pair<Family, int>> ParseFamily(std::string_view name, bool write) {
  for (const auto& [prefix, family] : kFamilies) {
    if (!name.starts_with(prefix)) continue;
    // A bare prefix has no digit of its own, so `last` becomes a null character and fails the
    // range test below. `geoMin3` gives '3' and so joint 2.
    const char last = name.size() > prefix.size() ? name.back() : '\0';
    if (last >= '1' && last <= '7') return std::pair{family, last - '1'};
    if (!write) return std::nullopt;
    if (family == Family::Locked) continue;
    // A write without a digit goes to parameter 1: assigning to `geoMax` sets the maximum of joint
    // 0.
    return std::pair{family, 0};
  }
  return std::nullopt;
}

}  // namespace

// The table has static storage, so the returned span stays valid for the life of the program.
std::span<const Attribute> ObjectGeoHAttributes() { return kGeoHAttributes; }

// Returns false and leaves `result` alone when the name is not in a family or lacks its digit; a
// true return means `result` has been set.
bool GetGeoHParameter(MrvObjThing& t, std::string_view name, int line, TslPtr& result) {
  const std::optional<std::pair<Family, int>> parsed = ParseFamily(name, false);
  if (!parsed) return false;
  const auto [family, joint] = *parsed;
  MrvI& scene = SceneOf(t);
  const int frame = FrameOf(t);
  const TslCall reply = Reply(t, line);
  switch (family) {
    // The find calls give a key index, negative for none, and index 0 is a real key; hence the
    // test for `>= 0`.
    case Family::LockedIsKeyed: result = reply.Result(FindGeoLockedKey(scene, joint, t.first, frame) >= 0); break;
    case Family::LockIsKeyed: result = reply.Result(FindGeoLockKey(scene, joint, t.first, frame) >= 0); break;
    case Family::LockKeyType: {
      // Each joint's lock keys sit in a field of their own, found by adding the joint to the first
      // one, so these seven fields must stay consecutive and in joint order.
      GenKeyTrack track = TrackAt(scene, OBJECT, t.first, OBJ_GEO_LOCK + joint);
      const int key = track.FindKey(frame);
      // 0 is the answer when no key lies at this frame.
      result = reply.Result(key < 0 ? 0 : track.GetKeyType(key));
      break;
    }
    case Family::Locked: result = reply.Result(IsGeoParamLocked(scene, t.first, joint, frame)); break;
    default: {
      GeoParams values{};
      GetGeoParams(scene, KindOf(family), t.first, frame, values);
      // All the parameters are fetched and one is picked. The angle conversion applies to
      // minimums, maximums and pivots as well as locks: 0.5 at joint 4 reads as about 28.65, while
      // at joint 2 it stays 0.5.
      result = reply.Result(values[joint] * (IsAngle(joint) ? kDegrees : 1));
      break;
    }
  }
  return true;
}

bool SetGeoHParameter(MrvObjThing& t, std::string_view name, const TslPtr& value) {
  const std::optional<std::pair<Family, int>> parsed = ParseFamily(name, true);
  const std::optional<double> number = NumberOrTextOf(value);
  // Name and value are both checked before any edit, so a false return means nothing was changed.
  if (!parsed || !number) return false;
  const auto [family, joint] = *parsed;
  MrvI& scene = SceneOf(t);
  // `k` is the whole-number form for key and switch families; the plain values in the default case
  // use the unrounded `*number`.
  const int frame = FrameOf(t), k = TslInteger(*number);
  switch (family) {
    case Family::LockedIsKeyed:
      // 1 or more makes a key, 0 deletes the one at this frame, and a negative number deletes from
      // this frame onward. `LockIsKeyed` follows the same scheme.
      if (k >= 1) {
        // Writes back the state already in force, so keying does not change whether the parameter
        // is locked.
        SetGeoParamLocked(scene, t.first, joint, frame, IsGeoParamLocked(scene, t.first, joint, frame));
      } else {
        DeleteGeoLockedKeys(scene, joint, t.first, frame, k < 0 ? kDeleteKeysOnward : 0);
      }
      return true;
    case Family::LockIsKeyed:
      if (k >= 1) {
        // Keys the value the lock already has at this frame, so the motion here keeps its current
        // value.
        Objects(scene).SetGeoLockKey(t.first, joint, frame, GetGeoLockValue(scene, t.first, joint, frame));
      } else {
        DeleteGeoLockKeys(scene, joint, t.first, frame, k < 0 ? kDeleteKeysOnward : 0);
      }
      return true;
    case Family::LockKeyType: {
      // The name was recognised, so a refused edit still returns true; false is kept for names or
      // values that can't be used.
      if (Windows(scene).RefusesEdit({OBJECT, t.first, OBJ_GEO_DONE})) return true;
      GenKeyTrack track = TrackAt(scene, OBJECT, t.first, OBJ_GEO_LOCK + joint);
      // Changes the type of a key exactly at this frame and never creates one; without such a key
      // the assignment does nothing.
      if (const int key = track.FindKey(frame); key >= 0) track.SetKeyType(key, k);
      return true;
    }
    case Family::Locked: SetGeoParamLocked(scene, t.first, joint, frame, k != 0); return true;
    default:
      // Angles go back from degrees here, the inverse of the read: 90 written to `geoMin5` is
      // passed on as about 1.5708.
      SetGeoParam(scene, KindOf(family), joint, t.first, frame, UiState(scene).lock_children != 0,
                  *number / (IsAngle(joint) ? kDegrees : 1));
      return true;
  }
}

namespace {

/// The mesh the object's hierarchy works on.
int BaseMesh(MrvObjThing& t) {
  int owner = t.first;
  return GetGeoMesh(SceneOf(t), owner);
}

// Adds a vertex to the object, changes its weight or removes it. Vertices and weights are parallel
// tables, row n of one belonging to row n of the other, so every insert and delete must hit both
// at the same position. The weight table may also be empty, and then only the vertex table is
// edited.
TslPtr SetVertexWeight(MrvObjThing& t, const TslCall& call) {
  if (call.Count() < 2 || !call[0] || !call[1] || !NumberOf(call[0]) || !NumberOf(call[1])) return call.NoSuchMember();
  MrvI& scene = SceneOf(t);
  // Scripts count vertices from 1 and the table from 0, so a script's 0 becomes -1 and is turned
  // away below.
  const int vertex = call.Int(0) - 1;
  const float weight = float(std::clamp(call.Number(1), 0.0, 1.0));
  const Address vertices{OBJECT, t.first, OBJ_GEO_VERTICES}, weights{OBJECT, t.first, OBJ_GEO_WEIGHTS};
  int insertAt = 0;
  // Gives the vertex's row, or a negative number if it is not listed; `insertAt` is then the row
  // that keeps the numbers sorted.
  const int position = FindGeoVertex(scene, t.first, vertex, &insertAt);
  // Taken before any edit, since the inserts and deletes below would change the count.
  const bool weighted = Db(scene).CountOrZero(weights) > 0;
  // The table is sorted vertex numbers from 0: a number below 0 would break its order. A done object's tables are
  // locked against every edit, with the locked warning.
  if (vertex < 0 || Windows(scene).RefusesEdit({OBJECT, t.first, OBJ_GEO_DONE})) return nullptr;
  // Weight 0 means not a member, so the rows are removed rather than stored as zero. Negative
  // weights end up here too, having been clamped to 0.
  if (weight == 0) {
    if (position >= 0) {
      Db(scene).Delete(1, vertices, position);
      if (weighted) Db(scene).Delete(1, weights, position);
    }
    return nullptr;
  }
  const int at = position >= 0 ? position : insertAt;
  // With vertices 2, 5 and 9 listed, a script's vertex 8 is number 7: it is not found, `insertAt`
  // is 2, and a row opens there to give 2, 5, 7, 9. A vertex already listed keeps its row and only
  // has its values rewritten.
  if (position < 0) {
    Db(scene).Insert(1, vertices, at);
    if (weighted) Db(scene).Insert(1, weights, at);
  }
  Db(scene).Put(vertex, vertices, at);
  // While there is no weight table, the number is stored only for row 0 and only when a third
  // argument is passed, whatever its value. Otherwise the vertex is listed but its weight is not
  // kept.
  if (weighted || (at == 0 && call.Count() > 2)) Db(scene).Put(weight, weights, at);
  return nullptr;
}

const Member kGeoHMembers[] = {
    {"GeoHTrack",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       return call.Result(GeoHTrack(SceneOf(t), t.first, FrameOf(t), kGeoSceneDirection, t.interp.recalcSplines));
     }},
    {"GeoUpdateTotalError",
     [](MrvObjThing& t, const TslCall&) -> TslPtr {
       UpdateGeoTotalError(SceneOf(t), t.first);
       return nullptr;
     }},
    {"GeoReadVertexWeights",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (call.Count()) return call.NoSuchMember();
       const char* failure = ReadGeoVertexWeights(SceneOf(t), t.first);
       // An empty string tells the script the read succeeded; anything else is the reason it
       // failed.
       return call.Result(std::string(failure ? failure : ""));
     }},
    {"GeoExpandWeights",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       ExpandGeoWeights(SceneOf(t), t.first, call.Number(0));
       return nullptr;
     }},
    {"GeoVertexWeight",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       return call.Result(GeoVertexWeight(SceneOf(t), t.first, call.Int(0) - 1));
     }},
    {"GeoSetVertexWeight", SetVertexWeight},
    {"GeoClearVertices",
     [](MrvObjThing& t, const TslCall&) -> TslPtr {
       // The vertex list is rebuilt only if a mesh comes back; with a negative number the call
       // leaves everything as it was.
       if (const int mesh = GetGeoConfirmMesh(SceneOf(t), t.first); mesh >= 0)
         SetGeoVertices(SceneOf(t), t.first, mesh);
       return nullptr;
     }},
    {"GeoUpdatedVertices",
     [](MrvObjThing& t, const TslCall&) -> TslPtr {
       ClearGeoVertices(SceneOf(t), t.first);
       ClearGeoFaces(SceneOf(t), t.first);
       return nullptr;
     }},
    {"Unwrap",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("snn")) return call.NoSuchMember();
       // Permission is asked before the file is touched. A refusal gives 0, the same answer as a
       // failed write, so scripts can't tell the two apart by the result.
       if (!MayWriteFile(call.interp, call.Text(0))) return call.Result(0);
       return call.Result(WriteGeoWeightMap(SceneOf(t), BaseMesh(t), call.Text(0), call.Int(1), call.Int(2)) ? 1 : 0);
     }},
    {"GeoAutoWeight",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       // Weights the whole hierarchy's mesh, not just this object's vertices, and does nothing if
       // there is no mesh.
       if (const int mesh = BaseMesh(t); mesh >= 0) AutoWeightGeoVertices(SceneOf(t), mesh, call.Int(0));
       return nullptr;
     }},
    {"GeoMakeRoot",
     [](MrvObjThing& t, const TslCall& call) -> TslPtr { return call.Result(GeoMakeRoot(SceneOf(t), t.first)); }},
};

using MeshMember = ThingMember<MrvMeshThing>;

const MeshMember kMeshGeoHMembers[] = {
    {"GeoHReplace",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       // Needs exactly two arguments, the first another mesh; `As` gives null for other kinds of
       // thing, which ends as an unknown member rather than a partial replace.
       const MrvMeshThing* other = call.Count() == 2 ? call[0].As<MrvMeshThing>() : nullptr;
       if (!other || !NumberOf(call[1])) return call.NoSuchMember();
       GeoHReplace(*m.interp.scene, m.first, other->first, call.Number(1));
       return nullptr;
     }},
    {"CheckGeoHWeights",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       if (call.Count()) return call.NoSuchMember();
       return call.Result(NormalizeGeoWeights(*m.interp.scene, m.first, false));
     }},
    {"GeoVertexWeights",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       MrvI& scene = *m.interp.scene;
       auto* list = new ListThing(m.interp, call.line);
       // `held` owns the new list from here on, so it is kept alive while being filled and
       // released if the loop is left early; `list` is only the typed way in for `AddNamed`.
       const TslPtr held = list;
       // One entry per object with a share in the vertex, named after that object and holding its
       // weight. A vertex without shares gives an empty list, not null.
       for (const GeoBoneWeight& share : GetGeoVertexWeights(scene, m.first, call.Int(0) - 1))
         list->AddNamed(Objects(scene).GetObjName(share.object), call.Result(share.weight));
       return held;
     }},
};

}  // namespace

std::span<const Member> ObjectGeoHMembers() { return kGeoHMembers; }
std::span<const MeshMember> MeshGeoHMembers() { return kMeshGeoHMembers; }
