// Roto splines and their vertices. Positions go to scripts with u divided by the shot's aspect, so that both run
// from -1 to 1 across the image.
#include "script/objects/spline_things.h"

#include <cmath>

#include "engine/roto/roto_layers.h"
#include "engine/roto/splines.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/object_things.h"
#include "script/objects/shot_things.h"

namespace {

using SplineAttribute = ThingAttribute<MrvSplineThing>;
using VertexAttribute = ThingAttribute<MrvSplineVtxThing>;
using SplineMember = ThingMember<MrvSplineThing>;

// A call with no arguments, built so that attribute getters can turn C++ values into script values
// through Result.
TslCall Reply(MrvWrapperThing& thing, int line) { return {thing.interp, {}, line}; }
MrvI& SceneOf(MrvWrapperThing& thing) { return *thing.interp.scene; }
// The enable state is read at the script's frame as it stands: before frame 0 a spline is disabled and unkeyed.
// Vertex keys are read and written at frame 0 there, as a key list has no earlier entry.
int FrameOf(MrvWrapperThing& thing) { return std::max(0, thing.Frame()); }

/// A done spline refuses edits with the locked warning; the script's write changes nothing and the script goes on.
bool Refused(MrvWrapperThing& t, int spline) { return Windows(SceneOf(t)).RefusesEdit({SPLINE, spline, SPLINE_LOCK}); }

MvPoint ToScript(MrvWrapperThing& t, int spline, MvPoint p) {
  p.x /= GetSplineAspect(SceneOf(t), spline);
  return p;
}
MvPoint FromScript(MrvWrapperThing& t, int spline, MvPoint p) {
  p.x *= GetSplineAspect(SceneOf(t), spline);
  return p;
}

// Attributes that need no code of their own. They are looked up last, after kSplineAttributes and
// the user attributes.
const KeyedAttribute kSplineValues[] = {
    {"nm", 0, SPLINE_NAME},
    {"uniqueID", KA_READONLY, SPLINE_UID},
    {"show", 0, SPLINE_SHOW},
    {"invert", 0, SPLINE_INVERT},
    {"ignore", 0, SPLINE_IGNORE},
    {"isDone", 0, SPLINE_LOCK},
    {"color", 0, SPLINE_COLOR},
    {"layerType", 0, SPLINE_KIND},
    {"alphaFile", 0, SPLINE_IMAGEFILE},
    {"minAlpha", 0, SPLINE_LEVEL_LOW},
    {"maxAlpha", 0, SPLINE_LEVEL_HIGH},
    {"layerInfo", 0, SPLINE_MLPARAMS},
};

/// The last enable key at or before the frame, or exactly at it; nothing when there is none.
std::optional<EnableKey> EnableKeyAt(MrvSplineThing& t, int frame, bool exactly) {
  // The scan relies on keys in rising frame order. With keys at 0, 10 and 20, frame 15 finds the
  // key at 10, or nothing if the match must be exact; frame 10 finds that key either way.
  const MrvI& scene = SceneOf(t);
  const int count = Db(scene).CountOrZero(SPLINE, t.first, SPLINE_ENA);
  std::optional<EnableKey> found;
  for (int i = 0; i < count; ++i) {
    const EnableKey key = Db(scene).Get<EnableKey>(SPLINE, t.first, SPLINE_ENA, i);
    if (key.Frame() > frame) break;
    if (!exactly || key.Frame() == frame) found = key;
  }
  return found;
}

// A setter that returns false has not taken the value, and SetAttribute then offers it to the user
// attributes and kSplineValues. An entry without a setter, such as vtx, goes the same way.
const SplineAttribute kSplineAttributes[] = {
    {"shot",
     [](MrvSplineThing& t, int line) -> TslPtr {
       return new MrvShotThing(t.interp, Db(SceneOf(t)).Get<int>(SPLINE, t.first, SPLINE_SHOT), line);
     },
     [](MrvSplineThing& t, const TslPtr& value) {
       const MrvShotThing* shot = value.As<MrvShotThing>();
       if (!shot) return false;
       MoveSplineToShot(SceneOf(t), t.first, shot->first);
       // The object link is dropped with the move; -1 stands for no object, which the obj getter
       // reports as null.
       SetSplineObject(SceneOf(t), t.first, -1);
       return true;
     }},
    {"obj",
     [](MrvSplineThing& t, int line) -> TslPtr {
       const int object = Db(SceneOf(t)).Get<int>(SPLINE, t.first, SPLINE_OBJ);
       return object < 0 ? nullptr : new MrvObjThing(t.interp, object, line);
     },
     [](MrvSplineThing& t, const TslPtr& value) {
       const MrvObjThing* object = value.As<MrvObjThing>();
       // A value that is not an object detaches the spline instead of being rejected.
       SetSplineObject(SceneOf(t), t.first, object ? object->first : -1);
       return true;
     }},
    {"vtx", [](MrvSplineThing& t, int line) -> TslPtr { return new MrvSplineVtxListThing(t.interp, t.first, line); }},
    {"isEnabled",
     [](MrvSplineThing& t, int line) {
       // The frame is not clamped here, so at frame -5 a key at frame 0 is still in the future and
       // the spline reads as disabled.
       const std::optional<EnableKey> key = EnableKeyAt(t, t.Frame(), false);
       return Reply(t, line).Result(key && key->IsOn());
     },
     [](MrvSplineThing& t, const TslPtr& value) {
       const std::optional<double> on = NumberOf(value);
       if (!on) return false;
       // The write is clamped: a script at frame -5 sets the key at frame 0.
       SetSplineEnable(SceneOf(t), t.first, FrameOf(t), *on != 0);
       return true;
     }},
    {"isEnableKeyed",
     [](MrvSplineThing& t, int line) { return Reply(t, line).Result(EnableKeyAt(t, t.Frame(), true).has_value()); },
     [](MrvSplineThing& t, const TslPtr& value) {
       const std::optional<double> keyed = NumberOf(value);
       if (!keyed) return false;
       // Zero deletes the key at this frame and a negative number deletes them all. A positive
       // number is accepted without adding a key; keys are made by setting isEnabled.
       if (*keyed <= 0) DeleteSplineEnableKeys(SceneOf(t), t.first, FrameOf(t), *keyed < 0 ? kDeleteAllKeys : 0);
       return true;
     }},
    {"willDelete", [](MrvSplineThing& t, int line) { return Reply(t, line).Result(t.IsMarkedForDelete()); },
     [](MrvSplineThing& t, const TslPtr& value) {
       const std::optional<double> mark = NumberOf(value);
       if (!mark) return false;
       // Marking only enters the spline in the deferred set, so writing 0 before that set is
       // processed takes the mark back.
       if (*mark != 0)
         t.MarkForDelete();
       else
         t.interp.DeferredDeletes(TslDeleteKind::Spline).erase(t.first);
       return true;
     }},
};

const SplineMember kSplineMembers[] = {
    {"Clone",
     [](MrvSplineThing& t, const TslCall& call) -> TslPtr {
       // A wrong argument count gets the same answer as an unknown name.
       if (call.Count() != 0) return call.NoSuchMember();
       return new MrvSplineThing(t.interp, CloneSpline(SceneOf(t), t.first), call.line);
     }},
    {"PerimeterUV",
     [](MrvSplineThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       // Whole turns are dropped, so positions wrap round the outline: 1.25 and 0.25 give the same
       // point, and -0.25 becomes 0.75.
       const double fraction = call.Number(0) - std::floor(call.Number(0));
       const scene::Spline shape(SceneOf(t), t.first, FrameOf(t), 0.001);
       if (shape.Outline().empty()) return nullptr;
       // The share of the perimeter is first turned into a vertex parameter, because points are
       // evaluated by vertex parameter and not by length.
       return call.Result(ToScript(t, t.first, shape.PointAtVertexParameter(shape.ParameterAtPerimeter(fraction))));
     }},
    {"CPFracUV",
     [](MrvSplineThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const scene::Spline shape(SceneOf(t), t.first, FrameOf(t), 0.001);
       if (shape.Outline().empty()) return nullptr;
       // The script's number is one less than the shape's parameter: 0.5 evaluates at 1.5. Unlike
       // PerimeterUV, nothing is wrapped here before the call.
       return call.Result(ToScript(t, t.first, shape.PointAtVertexParameter(call.Number(0) + 1)));
     }},
};

// A vertex wrapper stores a plain index, which can go stale when vertices are deleted, so each
// entry point checks it again. The spline is tested first, since the count is read from it. With
// four vertices, indexes 0 to 3 pass.
bool VertexLive(MrvSplineVtxThing& t) {
  if (!t.Live(SPLINE)) return false;
  if (t.second >= 0 && t.second < SplineVertexCount(SceneOf(t), t.first)) return true;
  t.Error("spline vertex index out of range");
  return false;
}

// Shared by the four position attributes; the NoCalc names read exactly as their counterparts do
// and differ only when written.
TslPtr GetVertexPosition(MrvSplineVtxThing& t, int line, bool raw) {
  return Reply(t, line).Result(ToScript(t, t.first, GetSplineVertex(SceneOf(t), t.first, t.second, FrameOf(t), raw)));
}

// The flags are template parameters so that each variant is a plain function that fits the
// attribute table. It returns true on every path: a value that is no point has already raised its
// own error, and a refused edit counts as handled.
template <bool kRaw, bool kRecalc>
bool SetVertexPosition(MrvSplineVtxThing& t, const TslPtr& value) {
  const std::optional<MvPoint> p = AsPoint(value);
  if (!p) {
    t.Error("No such attribute");
    return true;
  }
  if (Refused(t, t.first)) return true;
  // The aspect is applied only after the value and the lock have been checked, and the scene
  // receives its own u scale.
  SetSplineVertex(SceneOf(t), t.first, t.second, FrameOf(t), FromScript(t, t.first, *p), kRecalc, kRaw);
  return true;
}

// As with positions, kRecalc false leaves the track alone, so a script can change many keys and
// then call ReCalc once.
template <bool kRecalc>
bool SetVertexKeyed(MrvSplineVtxThing& t, const TslPtr& value) {
  const std::optional<double> keyed = NumberOf(value);
  if (!keyed) return false;
  if (Refused(t, t.first)) return true;
  MrvI& scene = SceneOf(t);
  const int frame = FrameOf(t);
  if (*keyed != 0) {
    // Writing the vertex's present raw position back at this frame makes a key there without
    // choosing a new place for it. Both the read and the write are raw and in scene units, so no
    // aspect conversion is needed. Recalculation is off here because it follows below for both
    // branches.
    SetSplineVertex(scene, t.first, t.second, frame, GetSplineVertex(scene, t.first, t.second, frame, true), false,
                    true);
  } else {
    UnkeyVertex(scene, t.first, t.second, frame, false);
  }
  if (kRecalc) RecalcVertexTrack(scene, t.first, t.second);
  return true;
}

// The getters can use the stored index directly, since GetAttribute and SetAttribute run
// VertexLive before they reach this table.
const VertexAttribute kVertexAttributes[] = {
    {"spline", [](MrvSplineVtxThing& t, int line) -> TslPtr { return new MrvSplineThing(t.interp, t.first, line); }},
    {"isCorner",
     [](MrvSplineVtxThing& t, int line) {
       return Reply(t, line).Result(IsSplineCorner(SceneOf(t), t.first, t.second));
     },
     [](MrvSplineVtxThing& t, const TslPtr& value) {
       const std::optional<double> corner = NumberOf(value);
       if (corner) SetSplineCorner(SceneOf(t), t.first, t.second, *corner != 0);
       return bool(corner);
     }},
    {"isSelected",
     [](MrvSplineVtxThing& t, int line) {
       return Reply(t, line).Result(IsVertexSelected(SceneOf(t), t.first, t.second));
     },
     [](MrvSplineVtxThing& t, const TslPtr& value) {
       const std::optional<double> selected = NumberOf(value);
       if (selected) SetVertexSelected(SceneOf(t), t.first, t.second, *selected != 0);
       return bool(selected);
     }},
    {"isKeyed",
     [](MrvSplineVtxThing& t, int line) {
       return Reply(t, line).Result(IsVertexKeyed(SceneOf(t), t.first, t.second, FrameOf(t)));
     },
     SetVertexKeyed<true>},
    {"isKeyedNoCalc",
     [](MrvSplineVtxThing& t, int line) {
       return Reply(t, line).Result(IsVertexKeyed(SceneOf(t), t.first, t.second, FrameOf(t)));
     },
     SetVertexKeyed<false>},
    {"uv", [](MrvSplineVtxThing& t, int line) { return GetVertexPosition(t, line, false); },
     SetVertexPosition<false, true>},
    {"uvNoCalc", [](MrvSplineVtxThing& t, int line) { return GetVertexPosition(t, line, false); },
     SetVertexPosition<false, false>},
    {"uvRaw", [](MrvSplineVtxThing& t, int line) { return GetVertexPosition(t, line, true); },
     SetVertexPosition<true, true>},
    {"uvRawNoCalc", [](MrvSplineVtxThing& t, int line) { return GetVertexPosition(t, line, true); },
     SetVertexPosition<true, false>},
};

}  // namespace

int MrvShotSplineListThing::ElementCount() {
  const MrvI* scene = Scene();
  // Without a scene or a live shot the list is empty, which makes Element reject every index
  // before it touches the scene.
  return scene && Live(SHOT) ? Db(*scene).CountOrZero(SHOT, first, SHOT_SPLINES) : 0;
}

TslPtr MrvShotSplineListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("spline index out of range", atLine);
  // Scripts count from 1 and the scene from 0, so element 1 is spline 0 of the shot.
  return new MrvSplineThing(interp, Shots(*interp.scene).GetShotSpline(first, index - 1), atLine);
}

TslPtr MrvShotSplineListThing::NewElement() {
  if (!Scene() || !Live(SHOT)) return nullptr;
  // The spline is created in the scene at once, and the wrapper refers to it by index.
  return new MrvSplineThing(interp, NewSpline(*interp.scene, first, {}), line);
}

TslPtr MrvShotSplineListThing::FunEval(std::string_view name, const TslCall& call) {
  TslPtr result;
  // The return value, not the result, tells whether the name was a user attribute call.
  if (UserAttributeCall(name, SPLINE, SPLINE_UATTR, call, result)) return result;
  return call.NoSuchMember();
}

// The order decides who wins when names clash: a user attribute called color hides the keyed one,
// but one called shot is never reached.
TslPtr MrvSplineThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(SPLINE)) return nullptr;
  if (const SplineAttribute* entry = FindThingEntry<SplineAttribute>({kSplineAttributes}, name))
    return entry->get(*this, atLine);
  if (TslPtr own = GetUserAttribute(interp, SPLINE, first, SPLINE_UATTR, name, atLine)) return own;
  return GetKeyedAttribute(interp, name, kSplineValues, atLine, SPLINE, first);
}

bool MrvSplineThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  // A write to a dead spline is reported as handled, so no later lookup is tried.
  if (!Live(SPLINE)) return true;
  if (const SplineAttribute* entry = FindThingEntry<SplineAttribute>({kSplineAttributes}, name)) {
    if (entry->set && entry->set(*this, value)) return true;
  }
  if (SetUserAttribute(interp, SPLINE, first, SPLINE_UATTR, name, value)) return true;
  return SetKeyedAttribute(interp, value, name, kSplineValues, SPLINE, first);
}

TslPtr MrvSplineThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Live(SPLINE)) return nullptr;
  return CallThingMember(*this, {std::span<const SplineMember>(kSplineMembers)}, name, call);
}

bool MrvSplineThing::MarkForDelete() {
  if (!Live(SPLINE)) return false;
  // Only the index is recorded, and the spline stays usable until the deferred deletes are carried
  // out. Vertices differ: they are deleted immediately.
  interp.DeferredDeletes(TslDeleteKind::Spline).insert(first);
  return true;
}

bool MrvSplineThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::Spline).contains(first); }

int MrvSplineVtxListThing::ElementCount() {
  return Scene() && Live(SPLINE) ? SplineVertexCount(*interp.scene, first) : 0;
}

TslPtr MrvSplineVtxListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("spline vertex index out of range", atLine);
  return new MrvSplineVtxThing(interp, first, index - 1, atLine);
}

TslPtr MrvSplineVtxListThing::NewElement() {
  if (!Scene() || !Live(SPLINE)) return nullptr;
  const int vertex = AddSplineVertex(*interp.scene, first);
  // A negative index means no vertex was added, so the script gets null instead of a wrapper with
  // a bad index.
  if (vertex < 0) return nullptr;
  return new MrvSplineVtxThing(interp, first, vertex, line);
}

TslPtr MrvSplineVtxThing::GetAttribute(std::string_view name, int atLine) {
  if (!VertexLive(*this)) return nullptr;
  if (const VertexAttribute* entry = FindThingEntry<VertexAttribute>({kVertexAttributes}, name))
    return entry->get(*this, atLine);
  // Reading an unknown name gives null without an error, while writing one reports it.
  return nullptr;
}

bool MrvSplineVtxThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!VertexLive(*this)) return true;
  const VertexAttribute* entry = FindThingEntry<VertexAttribute>({kVertexAttributes}, name);
  // A setter's false, for instance when isCorner is given something that is not a number, goes
  // back to the caller as it is. A read-only entry such as spline falls through to the error.
  if (entry && entry->set) return entry->set(*this, value);
  Error("No such attribute");
  return true;
}

TslPtr MrvSplineVtxThing::FunEval(std::string_view name, const TslCall& call) {
  if (!VertexLive(*this)) return nullptr;
  if (name == "ReCalc" && call.Count() == 0) {
    // Brings the track up to date after writes through the NoCalc attributes.
    RecalcVertexTrack(*interp.scene, first, second);
    return nullptr;
  }
  if (name == "Kill" && call.Count() == 0) {
    MarkForDelete();
    return nullptr;
  }
  return call.NoSuchMember();
}

bool MrvSplineVtxThing::MarkForDelete() {
  if (!VertexLive(*this)) return false;
  // The deletion happens now, so this wrapper and others on the same spline keep their old
  // indexes, and VertexLive tests those against the new count on next use.
  DeleteSplineVertex(*interp.scene, first, second);
  return true;
}
