// Flexes for scripts. Points are in the script's axes, except what "Interpolate" gives.
#include "script/objects/flex_things.h"

#include <cmath>

#include "engine/roto/flexes.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/scene_db.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/curve_things.h"
#include "script/objects/object_things.h"

namespace {

using FlexAttribute = ThingAttribute<MrvFlexThing>;
using FlexMember = ThingMember<MrvFlexThing>;

// Dereferences the scene pointer without a test, so callers check Scene() or Live(FLEX) first.
// PointElement relies on PointCount for this, because a count of 0 rejects the index before the
// scene is used.
MrvI& SceneOf(MrvWrapperThing& thing) { return *thing.interp.scene; }
// Builds a call without arguments, just so that Result can wrap a plain C++ value as a script
// value tied to this run and line.
TslCall Reply(MrvWrapperThing& thing, int line) { return {thing.interp, {}, line}; }

// Attributes that map straight to one field of the flex's record; GetKeyedAttribute and
// SetKeyedAttribute serve them from this table. A name that needs code of its own belongs in
// kFlexAttributes, which is searched first and so wins if a name is in both. Writing a non-null
// "nm" never gets here, because SetAttribute handles it beforehand.
const KeyedAttribute kFlexValues[] = {
    {"nm", 0, FLEX_NAME},
    {"uniqueID", KA_READONLY, FLEX_RUID},
    {"isVisible", 0, FLEX_SHOW},
    {"err", KA_READONLY, FLEX_ERR},
    {"start", KA_VECTOR | KA_AXES, FLEX_START},
    {"startMode", 0, FLEX_START_MODE},
    {"ending", KA_VECTOR | KA_AXES, FLEX_END},
    {"endingMode", 0, FLEX_END_MODE},
    {"color", 0, FLEX_COLOR},
    {"isExported", 0, FLEX_EXPORTABLE},
    {"lock", 0, FLEX_LOCK},
};

// Attributes computed by code. An entry without a second function can be read but not written:
// SetAttribute finds the name here, sees no setter and reports "No such attribute" without trying
// kFlexValues.
const FlexAttribute kFlexAttributes[] = {
    {"obj",
     [](MrvFlexThing& t, int line) -> TslPtr {
       const int object = Db(SceneOf(t)).Get<int>(FLEX, t.first, FLEX_OBJ);
       // A negative index means that the flex is tied to no object, which the script sees as null.
       return object < 0 ? nullptr : new MrvObjThing(t.interp, object, line);
     },
     [](MrvFlexThing& t, const TslPtr& value) {
       const MrvObjThing* object = value.As<MrvObjThing>();
       // Null passes this test and is stored as -1, which detaches the flex. A value that is
       // neither null nor an object returns false, and SetAttribute turns that into its error.
       if (value && !object) return false;
       Db(SceneOf(t)).Put(object ? object->first : -1, FLEX, t.first, FLEX_OBJ);
       return true;
     }},
    {"curve", [](MrvFlexThing& t, int line) -> TslPtr { return new MrvFlexCurveListThing(t.interp, t.first, line); }},
    {"way", [](MrvFlexThing& t, int line) -> TslPtr { return new MrvFlexWayListThing(t.interp, t.first, line); }},
    {"seed", [](MrvFlexThing& t, int line) -> TslPtr { return new MrvFlexSeedListThing(t.interp, t.first, line); }},
    {"netcolor",
     [](MrvFlexThing& t, int line) { return Reply(t, line).Result(double(GetFlexNetColor(SceneOf(t), t.first))); }},
    {"indexInFlex", [](MrvFlexThing& t, int line) { return Reply(t, line).Result(double(t.first + 1)); }},
    {"willDelete", [](MrvFlexThing& t, int line) { return Reply(t, line).Result(double(t.IsMarkedForDelete())); }},
};

/// The flex's point spline at u, in the scene's own axes.
Vector PointAt(MrvFlexThing& t, double u) { return NewFlexPointSpline(SceneOf(t), t.first).At(u); }

const FlexMember kFlexMembers[] = {
    {"Pt",
     [](MrvFlexThing& t, const TslCall& call) -> TslPtr {
       // A wrong argument count or an absent argument is answered as an unknown member, the same
       // way as in the other entries of this table.
       if (call.Count() != 1 || !call.Has(0)) return call.NoSuchMember();
       const std::optional<AxisMode> mode = ScriptAxisMode(t.interp, call.line);
       if (!mode) return nullptr;
       // PointAt works in the scene's own axes, so the result must be converted before the script
       // sees it. "Interpolate" below takes the same sample and skips this step.
       return call.Result(VectorToScriptAxes(PointAt(t, call.Number(0)), *mode));
     }},
    {"Interpolate",
     [](MrvFlexThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 1 || !call.Has(0)) return call.NoSuchMember();
       return call.Result(PointAt(t, call.Number(0)));
     }},
    {"EquiSpace",
     [](MrvFlexThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 1 || !call.Has(0)) return call.NoSuchMember();
       // The script's number is turned into an integer here, whereas "EquiStep" passes its number
       // on as it is.
       EquiSpaceFlex(SceneOf(t), t.first, TslInteger(call.Number(0)));
       return nullptr;
     }},
    {"EquiStep",
     [](MrvFlexThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 1 || !call.Has(0)) return call.NoSuchMember();
       EquiStepFlex(SceneOf(t), t.first, call.Number(0));
       return nullptr;
     }},
    {"EquiLength",
     [](MrvFlexThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       return call.Result(FlexArcLength(SceneOf(t), t.first));
     }},
    {"Clone",
     [](MrvFlexThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // CloneFlex gives the index of the copy in the FLEX table, and the script gets a new object
       // for that index; `t` goes on naming the source flex.
       return new MrvFlexThing(t.interp, CloneFlex(SceneOf(t), t.first), call.line);
     }},
};

/// The points of a flex's list; `attribute` is FLEX_WAY or FLEX_SEED.
int PointCount(MrvWrapperThing& t, int attribute) {
  // Without a scene or a live flex the count is 0, so a stale list object looks empty and reading
  // any index from it ends in the range error.
  return t.Scene() && t.Live(FLEX) ? Db(*t.interp.scene).CountOrZero(FLEX, t.first, attribute) : 0;
}

TslPtr PointElement(MrvWrapperThing& t, int attribute, int index, int line) {
  // Script indices run from 1 to the count, and the database is read at index - 1. With three
  // points, 1 to 3 are valid and read places 0 to 2.
  if (index < 1 || index > PointCount(t, attribute)) return t.interp.RunTimeError("object index out of range", line);
  const std::optional<AxisMode> mode = ScriptAxisMode(t.interp, line);
  if (!mode) return nullptr;
  return Reply(t, line).Result(
      VectorToScriptAxes(Db(SceneOf(t)).Get<Vector>(FLEX, t.first, attribute, index - 1), *mode));
}

/// A locked flex keeps its seed points: the write gives the locked warning, changes nothing and still succeeds.
bool SetPointElement(MrvWrapperThing& t, int attribute, int index, const TslPtr& value) {
  // A write to a flex that is gone is dropped silently and counts as handled.
  if (!t.Scene() || !t.Live(FLEX)) return true;
  // One place past the end is accepted, so a script can append by assignment: with three points,
  // index 4 writes place 3, while index 5 is an error. The error is reported here, and the true
  // after the comma marks the assignment as handled.
  if (index < 1 || index > PointCount(t, attribute) + 1) return t.Error("object index out of range"), true;
  const std::optional<Vector> point = AsVector(value);
  if (!point) return t.Error("trying to assign non-vector to vertex"), true;
  const std::optional<AxisMode> mode = ScriptAxisMode(t.interp, t.line);
  if (!mode) return true;
  // The reverse of the conversion in PointElement. Both must use the script's axis mode, or a
  // point read and written back would move.
  const Vector stored = VectorFromScriptAxes(*point, *mode);
  MrvI& scene = SceneOf(t);
  // Seed points go through SetFlexSeedPoint, which applies the lock. Writing them with Put, as is
  // done for the solved points below, would bypass it.
  if (attribute == FLEX_SEED) {
    SetFlexSeedPoint(scene, t.first, index - 1, stored);
    return true;
  }
  // The list may not exist yet for this flex, so it is created with a zero vector as its sample
  // element before the first point is put in.
  if (!Db(scene).Has(FLEX, t.first, attribute)) Db(scene).NewList(Vector{}, FLEX, t.first, attribute);
  Db(scene).Put(stored, FLEX, t.first, attribute, index - 1);
  return true;
}

TslPtr PointListMember(MrvWrapperThing& t, int attribute, std::string_view name, const TslCall& call) {
  // "Clear" without arguments is the one member that the two point lists share; on a missing scene
  // or flex it does nothing and reports nothing.
  if (name != "Clear" || call.Count() != 0) return call.NoSuchMember();
  if (t.Scene() && t.Live(FLEX)) Db(SceneOf(t)).Clear(FLEX, t.first, attribute);
  return nullptr;
}

}  // namespace

int MrvFlexListThing::ElementCount() { return Scene() ? FlexCount(*interp.scene) : 0; }

// The index is checked against the current number of flexes, then shifted from the script's
// 1-based count to the table's 0-based one.
TslPtr MrvFlexListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  return new MrvFlexThing(interp, index - 1, atLine);
}

TslPtr MrvFlexListThing::LookupKey(std::string_view key, int atLine) {
  if (!Scene()) return nullptr;
  // Searches in table order, so when several flexes have the same name the one with the lowest
  // index is returned. An unknown name gives null and no error.
  for (int flex = 0; flex < FlexCount(*interp.scene); ++flex) {
    if (Db(*interp.scene).TextAt({FLEX, flex, FLEX_NAME}) == key) return new MrvFlexThing(interp, flex, atLine);
  }
  return nullptr;
}

TslPtr MrvFlexListThing::NewElement() {
  if (!Scene()) return nullptr;
  // NewFlex adds the record to the scene and gives its index, which is what the new object holds.
  return new MrvFlexThing(interp, NewFlex(*interp.scene), line);
}

TslPtr MrvFlexThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(FLEX)) return nullptr;
  if (const FlexAttribute* entry = FindThingEntry<FlexAttribute>({kFlexAttributes}, name))
    return entry->get(*this, atLine);
  // A null result is taken to mean that the table has no such name, and control falls through to
  // the error.
  if (TslPtr value = GetKeyedAttribute(interp, name, kFlexValues, atLine, FLEX, first)) return value;
  return interp.RunTimeError("No such attribute", atLine);
}

bool MrvFlexThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  // Assigning to a flex that is gone is ignored without an error, just as GetAttribute reads null
  // from one.
  if (!Live(FLEX)) return true;
  // A flex's name takes the text of any value, a list or a point as well as a number or a text.
  if (name == "nm" && value) {
    Db(SceneOf(*this)).PutS(value->ToString(), FLEX, first, FLEX_NAME);
    return true;
  }
  if (const FlexAttribute* entry = FindThingEntry<FlexAttribute>({kFlexAttributes}, name)) {
    // When the name is found but the setter is missing or refuses the value, control drops to the
    // shared error below. The keyed table is not tried, since it hangs on the else branch.
    if (entry->set && entry->set(*this, value)) return true;
  } else if (SetKeyedAttribute(interp, value, name, kFlexValues, FLEX, first)) {
    return true;
  }
  Error("No such attribute");
  return true;
}

TslPtr MrvFlexThing::FunEval(std::string_view name, const TslCall& call) {
  // Members reach the scene through SceneOf, so a dead flex has to be turned away before the
  // lookup.
  if (!Live(FLEX)) return nullptr;
  return CallThingMember(*this, {std::span<const FlexMember>(kFlexMembers)}, name, call);
}

bool MrvFlexThing::MarkForDelete() {
  if (!Live(FLEX)) return false;
  // Only notes the index in the run's set of pending deletes. The flex stays in the table, so
  // indices held by other script objects do not shift at this point.
  interp.DeferredDeletes(TslDeleteKind::Flex).insert(first);
  return true;
}

bool MrvFlexThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::Flex).contains(first); }

// The solved and the seed list share the helpers above and differ in the attribute they pass:
// FLEX_WAY here, FLEX_SEED in the class below.
int MrvFlexWayListThing::ElementCount() { return PointCount(*this, FLEX_WAY); }
TslPtr MrvFlexWayListThing::Element(int index, int atLine) { return PointElement(*this, FLEX_WAY, index, atLine); }
bool MrvFlexWayListThing::SetElement(int index, const TslPtr& value, TslRef&) {
  return SetPointElement(*this, FLEX_WAY, index, value);
}
TslPtr MrvFlexWayListThing::FunEval(std::string_view name, const TslCall& call) {
  return PointListMember(*this, FLEX_WAY, name, call);
}

int MrvFlexSeedListThing::ElementCount() { return PointCount(*this, FLEX_SEED); }
TslPtr MrvFlexSeedListThing::Element(int index, int atLine) { return PointElement(*this, FLEX_SEED, index, atLine); }
bool MrvFlexSeedListThing::SetElement(int index, const TslPtr& value, TslRef&) {
  return SetPointElement(*this, FLEX_SEED, index, value);
}
TslPtr MrvFlexSeedListThing::NewElement() {
  if (!Scene() || !Live(FLEX)) return nullptr;
  // Taken before the write, so it is the 0-based place of the new point: with three points, the
  // zero vector goes to place 3 and 3 is returned.
  const int count = PointCount(*this, FLEX_SEED);
  // A locked flex refuses the point with the locked warning; the script still gets the position it asked for.
  SetFlexSeedPoint(*interp.scene, first, count, {});
  return NewDoubleThing(interp, count, line);
}
TslPtr MrvFlexSeedListThing::FunEval(std::string_view name, const TslCall& call) {
  return PointListMember(*this, FLEX_SEED, name, call);
}
