// 2-D curves for scripts, in the curve's image coordinates as stored.
#include "script/objects/curve_things.h"

#include "engine/roto/curves.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/scene_db.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/flex_things.h"
#include "script/objects/object_things.h"

namespace {

using CurveAttribute = ThingAttribute<MrvCurveThing>;
using PointAttribute = ThingAttribute<MrvCurveCPThing>;
using CurveMember = ThingMember<MrvCurveThing>;

// Dereferences the interpreter's scene without a test, so call it only where a scene is known to
// exist.
MrvI& SceneOf(MrvWrapperThing& thing) { return *thing.interp.scene; }
// A call without arguments, built so that getters can wrap a plain number or point through
// TslCall::Result with the script line attached.
TslCall Reply(MrvWrapperThing& thing, int line) { return {thing.interp, {}, line}; }
// Reads take the script's frame as it stands: before frame 0 a curve is disabled and unkeyed. Writes and the
// spline take frame 0 there, as a key list has no earlier entry.
int FrameOf(MrvWrapperThing& thing) { return std::max(0, thing.Frame()); }

// Attributes that map straight onto a column of the CURVE table. GetAttribute and SetAttribute
// turn to them after kCurveAttributes has no entry of that name.
const KeyedAttribute kCurveValues[] = {
    {"nm", 0, CURVE_NAME},
    {"uniqueID", KA_READONLY, CURVE_RUID},
    {"isVisible", 0, CURVE_SHOW},
};

// Attributes that need code of their own: a getter and, where writing is allowed, a setter. A
// setter that returns false, or an entry without one, ends in SetAttribute's error.
const CurveAttribute kCurveAttributes[] = {
    {"obj",
     [](MrvCurveThing& t, int line) -> TslPtr {
       const int object = Db(SceneOf(t)).Get<int>(CURVE, t.first, CURVE_OBJ);
       // A negative index means that the curve has no object, which scripts read as null.
       return object < 0 ? nullptr : new MrvObjThing(t.interp, object, line);
     }},
    {"flex",
     [](MrvCurveThing& t, int line) -> TslPtr {
       const int flex = Db(SceneOf(t)).Get<int>(CURVE, t.first, CURVE_FLEX);
       return flex < 0 ? nullptr : new MrvFlexThing(t.interp, flex, line);
     },
     [](MrvCurveThing& t, const TslPtr& value) {
       const MrvFlexThing* flex = value.As<MrvFlexThing>();
       // As gives null both for a null value and for a value of another type. This test tells them
       // apart: null goes on and stores -1, which detaches the curve from its flex, while another
       // type is refused.
       if (value && !flex) return false;
       Db(SceneOf(t)).Put(flex ? flex->first : -1, CURVE, t.first, CURVE_FLEX);
       return true;
     }},
    {"isEnabled",
     [](MrvCurveThing& t, int line) {
       return Reply(t, line).Result(double(IsCurveEnabled(SceneOf(t), t.first, t.Frame())));
     },
     [](MrvCurveThing& t, const TslPtr& value) {
       const std::optional<double> on = NumberOf(value);
       if (!on) return false;
       // Any number but 0 enables the curve. The change is made at the clamped frame, so a write
       // at frame -2 lands on frame 0.
       SetCurveEnabled(SceneOf(t), t.first, FrameOf(t), *on != 0);
       return true;
     }},
    {"cp", [](MrvCurveThing& t, int line) -> TslPtr { return new MrvCurveCPListThing(t.interp, t.first, line); }},
    {"indexInCurve", [](MrvCurveThing& t, int line) { return Reply(t, line).Result(double(t.first + 1)); }},
    {"willDelete", [](MrvCurveThing& t, int line) { return Reply(t, line).Result(double(t.IsMarkedForDelete())); }},
};

const CurveMember kCurveMembers[] = {
    {"Pt",
     [](MrvCurveThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 1 || !call.Has(0)) return call.NoSuchMember();
       // The spline is built anew for each call, so a script that samples many points of a curve
       // pays for it each time.
       return call.Result(NewCurveSpline(SceneOf(t), t.first, FrameOf(t)).At(call.Number(0)));
     }},
    {"Clone",
     [](MrvCurveThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // Makes a second curve in the scene and wraps its index. The C++ method Clone() differs: it
       // makes another wrapper for the same curve.
       return new MrvCurveThing(t.interp, CloneCurve(SceneOf(t), t.first), call.line);
     }},
};

// Attributes of one control point, where `first` is the curve and `second` the point counted from
// 0. Callers check both with PointLive beforehand, as the entries do not.
const PointAttribute kPointAttributes[] = {
    {"curve", [](MrvCurveCPThing& t, int line) -> TslPtr { return new MrvCurveThing(t.interp, t.first, line); }},
    {"isKeyed",
     [](MrvCurveCPThing& t, int line) {
       return Reply(t, line).Result(double(IsCurveKeyed(SceneOf(t), t.first, t.second, t.Frame())));
     },
     [](MrvCurveCPThing& t, const TslPtr& value) {
       const std::optional<double> keyed = NumberOf(value);
       if (!keyed) return false;
       // Keys are made by writing "pt"; only clearing one does anything here.
       if (*keyed == 0)
         UnkeyCurvePoint(SceneOf(t), t.first, t.second, FrameOf(t));
       else
         InterpolateCurvePoint(SceneOf(t), t.first, t.second);
       return true;
     }},
    {"pt",
     [](MrvCurveCPThing& t, int line) {
       // Unlike isKeyed, this read clamps the frame: at frame -3 it gives the point as it is at
       // frame 0.
       return Reply(t, line).Result(GetCurvePoint(SceneOf(t), t.first, t.second, FrameOf(t)));
     },
     [](MrvCurveCPThing& t, const TslPtr& value) {
       const std::optional<MvPoint> p = AsPoint(value);
       if (!p) {
         // The error is reported here, so the setter returns true; false would make SetAttribute
         // add "No such attribute" to it.
         t.Error("trying to assign non-point to CP");
         return true;
       }
       SetCurvePointKey(SceneOf(t), t.first, t.second, FrameOf(t), *p, true);
       return true;
     }},
};

// Checked at every access and not just when the wrapper is made, as a script may hold a point
// while the curve changes. The scene comes first because counting the points dereferences it.
bool PointLive(MrvCurveCPThing& t) {
  if (!t.Scene() || !t.Live(CURVE)) return false;
  if (t.second >= 0 && t.second < CurvePointCount(*t.interp.scene, t.first)) return true;
  t.Error("object index out of range");
  return false;
}

// Finds the first curve of that name in index order, so of two curves with the same name the lower
// index wins. A negative `flex` searches every curve. No match gives null without an error.
TslPtr CurveByName(TslInterp& interp, std::string_view key, int flex, int line) {
  if (!interp.scene) return nullptr;
  for (int curve = 0; curve < CurveCount(*interp.scene); ++curve) {
    if (flex >= 0 && Db(*interp.scene).Get<int>(CURVE, curve, CURVE_FLEX) != flex) continue;
    if (Db(*interp.scene).TextAt({CURVE, curve, CURVE_NAME}) == key) return new MrvCurveThing(interp, curve, line);
  }
  return nullptr;
}

// Table indices of the flex's curves, collected afresh on each call. With flexes 2, -1, 2 stored
// for curves 0 to 2, flex 2 gives {0, 2}.
std::vector<int> CurvesOf(const MrvI& scene, int flex) {
  std::vector<int> curves;
  for (int curve = 0; curve < CurveCount(scene); ++curve) {
    if (Db(scene).Get<int>(CURVE, curve, CURVE_FLEX) == flex) curves.push_back(curve);
  }
  return curves;
}

}  // namespace

int MrvCurveListThing::ElementCount() { return Scene() ? CurveCount(*interp.scene) : 0; }

TslPtr MrvCurveListThing::Element(int index, int atLine) {
  // Scripts count from 1 and the table from 0: with three curves, 3 gives table index 2, while 0
  // and 4 are errors.
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  return new MrvCurveThing(interp, index - 1, atLine);
}

TslPtr MrvCurveListThing::LookupKey(std::string_view key, int atLine) { return CurveByName(interp, key, -1, atLine); }

TslPtr MrvCurveListThing::NewElement() {
  if (!Scene()) return nullptr;
  // With -1 for the flex, the new curve belongs to none.
  return new MrvCurveThing(interp, NewCurve(*interp.scene, -1), line);
}

int MrvFlexCurveListThing::ElementCount() {
  // Without a scene or a live flex the count is 0, so Element then reports any index as out of
  // range before it looks at the curves.
  return Scene() && Live(FLEX) ? int(CurvesOf(*interp.scene, first).size()) : 0;
}

TslPtr MrvFlexCurveListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  // `index` is a position among this flex's curves and must go through CurvesOf; it is not an
  // index into the CURVE table.
  return new MrvCurveThing(interp, CurvesOf(*interp.scene, first)[index - 1], atLine);
}

TslPtr MrvFlexCurveListThing::LookupKey(std::string_view key, int atLine) {
  return Live(FLEX) ? CurveByName(interp, key, first, atLine) : nullptr;
}

TslPtr MrvFlexCurveListThing::NewElement() {
  if (!Scene() || !Live(FLEX)) return nullptr;
  return new MrvCurveThing(interp, NewCurve(*interp.scene, first), line);
}

TslPtr MrvCurveThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(CURVE)) return nullptr;
  if (const CurveAttribute* entry = FindThingEntry<CurveAttribute>({kCurveAttributes}, name))
    return entry->get(*this, atLine);
  // A null from the column lookup counts as an unknown name and ends in the error below.
  if (TslPtr value = GetKeyedAttribute(interp, name, kCurveValues, atLine, CURVE, first)) return value;
  return interp.RunTimeError("No such attribute", atLine);
}

// Returns true on every path, failures included, because it reports its own errors.
bool MrvCurveThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!Live(CURVE)) return true;
  // A curve's name takes the text of any value, a list or a point as well as a number or a text.
  if (name == "nm" && value) {
    Db(SceneOf(*this)).PutS(value->ToString(), CURVE, first, CURVE_NAME);
    return true;
  }
  // A name found here does not go on to kCurveValues, even if its setter refuses the value. A null
  // "nm" does get there, as the branch above takes only non-null values.
  if (const CurveAttribute* entry = FindThingEntry<CurveAttribute>({kCurveAttributes}, name)) {
    if (entry->set && entry->set(*this, value)) return true;
  } else if (SetKeyedAttribute(interp, value, name, kCurveValues, CURVE, first)) {
    return true;
  }
  Error("No such attribute");
  return true;
}

TslPtr MrvCurveThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Live(CURVE)) return nullptr;
  return CallThingMember(*this, {std::span<const CurveMember>(kCurveMembers)}, name, call);
}

bool MrvCurveThing::MarkForDelete() {
  if (!Live(CURVE)) return false;
  // Only the index is noted in the interpreter; the curve stays in the table for now, so indices
  // held by other wrappers still fit. Marking twice changes nothing.
  interp.DeferredDeletes(TslDeleteKind::Curve).insert(first);
  return true;
}

// The mark belongs to the index and not to this wrapper, so every wrapper of the same curve gives
// the same answer.
bool MrvCurveThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::Curve).contains(first); }

int MrvCurveCPListThing::ElementCount() { return Scene() && Live(CURVE) ? CurvePointCount(*interp.scene, first) : 0; }

TslPtr MrvCurveCPListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  return new MrvCurveCPThing(interp, first, index - 1, atLine);
}

TslPtr MrvCurveCPListThing::NewElement() {
  if (!Scene() || !Live(CURVE)) return nullptr;
  // AddCurvePoint gives the index of the point it made, which is already counted from 0 as the
  // wrapper needs it.
  return new MrvCurveCPThing(interp, first, AddCurvePoint(*interp.scene, first), line);
}

TslPtr MrvCurveCPThing::GetAttribute(std::string_view name, int atLine) {
  if (!PointLive(*this)) return nullptr;
  if (const PointAttribute* entry = FindThingEntry<PointAttribute>({kPointAttributes}, name))
    return entry->get(*this, atLine);
  return interp.RunTimeError("No such attribute", atLine);
}

bool MrvCurveCPThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!PointLive(*this)) return true;
  const PointAttribute* entry = FindThingEntry<PointAttribute>({kPointAttributes}, name);
  // An unknown name, an entry without a setter such as "curve", and a refused value all end in the
  // same error.
  if (entry && entry->set && entry->set(*this, value)) return true;
  Error("No such attribute");
  return true;
}
