/*
 * Gives scripts access to the phases of the scene: a list found by index or name, and a wrapper
 * per phase that reads, writes and calls on it. Wrappers hold just the zero-based index in the
 * PHASE table, so attribute access and calls check that the phase is live and then fetch a fresh
 * Phase object. Names resolve in stages: fixed names, user attributes, the phase's own parameters,
 * then the table of stored values. Parameters go through FindParam, which picks the number and
 * face, and then ReadParam or WriteParam, which act on the type found in the database. Deletion is
 * deferred through a set of indices held by the interpreter.
 */
#include "script/objects/phase_things.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/phases/phase.h"
#include "engine/phases/phase_factory.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/object_things.h"
#include "script/objects/tracker_thing.h"

namespace {

// Consulted last by both GetAttribute and SetAttribute, so a user attribute or parameter with one
// of these names hides the entry.
const KeyedAttribute kStoredValues[] = {
    {"nm", 0, A_PHASE_NAME},
    {"kind", 0, A_PHASE_KIND},
    {"uniqueID", KA_READONLY, A_PHASE_RUID},
    {"hasBeenRun", KA_READONLY, A_PHASE_DONE},
    {"position", 0, A_PHASE_POS},
    {"size", 0, A_PHASE_SIZE},
    {"color", 0, A_PHASE_COLOR},
    {"note", 0, A_PHASE_NOTE},
};

// A parameter chosen by a script name: its number and which of its three faces the name asks for.
struct ParamAccess {
  // Stays -1 when no parameter matches, which callers test before using the access.
  int n = -1;
  enum Face { Value, IsKeyed, KeyType } face = Value;
};

// Names depend on the axis mode, so a match holds only for the setting it was made with. An
// animated parameter called "weight" also answers to "weightIsKeyed" and "weightKeyType"; one that
// is not animated answers to its plain name alone. On a clash the lowest parameter number wins.
ParamAccess FindParam(const Phase& phase, std::string_view name, int axisMode) {
  for (int n = 0; n < phase.ParamCount(); ++n) {
    const std::string own = phase.ParamName(n, axisMode);
    if (own == name) return {n, ParamAccess::Value};
    if (!phase.IsParamAnimated(n)) continue;
    if (own + "IsKeyed" == name) return {n, ParamAccess::IsKeyed};
    if (own + "KeyType" == name) return {n, ParamAccess::KeyType};
  }
  return {};
}

// Parameters occupy consecutive attribute ids, so zero-based parameter 3 lives at A_PHASE_PARAM0 +
// 3.
Address ParamAddress(const Phase& phase, int n) { return Address(PHASE, phase.Number(), A_PHASE_PARAM0 + n); }

// Switches on the type stored in the database. The axis sign applies to tracks and doubles only;
// integers, strings and ids pass unchanged.
TslPtr ReadParam(const TslCall& reply, const Phase& phase, const ParamAccess& access) {
  MrvI& scene = phase.Scene();
  const int frame = reply.interp.Frame();
  const double sign = phase.ParamSign(access.n, reply.interp.AxisSetting());
  const Address at = ParamAddress(phase, access.n);
  switch (Db(scene).ProbeType(at)) {
    case DT_LIS: {
      GenKeyTrack track(Db(scene), at);
      const int key = track.FindKey(frame);
      if (access.face == ParamAccess::IsKeyed) return reply.Result(key >= 0 ? 1.0 : 0.0);
      // Without a key exactly at the current frame the type reads as -1.
      if (access.face == ParamAccess::KeyType) return reply.Result(key >= 0 ? double(track.GetKeyType(key)) : -1.0);
      return reply.Result(track.Get(frame) * sign);
    }
    case DT_INT: return reply.Result(double(Db(scene).Get<int>(at)));
    case DT_DBL: return reply.Result(Db(scene).Get<double>(at) * sign);
    case DT_STR: return reply.Result(Db(scene).GetS(at));
    // As decimal text: a 64-bit id does not survive the trip through a script number.
    case DT_RUID: return reply.Result(std::to_string(Db(scene).Get<Ruid>(at)));
    // GetAttribute returns this null as it is, without going on to the stored values.
    default: return nullptr;
  }
}

// Mirrors ReadParam. False means the value could not be used for the stored type, while a write
// that merely has nothing to do still returns true.
bool WriteParam(TslInterp& interp, Phase& phase, const ParamAccess& access, const TslPtr& value) {
  MrvI& scene = phase.Scene();
  const int frame = interp.Frame();
  const double sign = phase.ParamSign(access.n, interp.AxisSetting());
  const Address at = ParamAddress(phase, access.n);
  const std::optional<double> number = NumberOf(value);
  switch (Db(scene).ProbeType(at)) {
    case DT_LIS: {
      if (!number) return false;
      GenKeyTrack track(Db(scene), at);
      const int key = track.FindKey(frame);
      if (access.face == ParamAccess::IsKeyed) {
        if (*number != 0) {
          // Keys the value the track already has at this frame. It is read and written raw, so the
          // axis sign must not be applied here.
          track.SetKey(frame, track.Get(frame));
        } else if (key >= 0) {
          track.DeleteKeys(frame, 0);
        }
      } else if (access.face == ParamAccess::KeyType) {
        // The type belongs to a key, so without one at this frame the write is accepted but
        // changes nothing.
        if (key >= 0) track.SetKeyType(key, int(std::lround(*number)));
      } else {
        // The same factor is used for reading and writing: with a sign of -1, a script's 5 is
        // stored as -5 and reads back as 5.
        track.SetKey(frame, *number * sign);
      }
      return true;
    }
    case DT_INT:
      if (!number) return false;
      phase.SetParamInt(access.n, int(std::lround(*number)));
      return true;
    case DT_DBL:
      if (!number) return false;
      phase.SetParamDouble(access.n, *number * sign);
      return true;
    // A null value stores an empty string.
    case DT_STR: phase.SetParamString(access.n, value ? value->ToString() : ""); return true;
    case DT_RUID: {
      const std::string text = value ? value->ToString() : "";
      char* end = nullptr;
      const long long id = std::strtoll(text.c_str(), &end, 10);
      // Nothing was parsed, as with null or text that does not start with a number, so the stored
      // id is left alone.
      if (end == text.c_str()) return false;
      Db(scene).Put(Ruid(id), at);
      return true;
    }
    default: return false;
  }
}

// Rounds to the nearest integer, so 2.9999 selects 3 instead of being cut to 2. Scripts count from
// 1, and callers subtract one where a zero-based index is needed.
int ScriptIndex(const TslCall& call, int i) { return int(std::lround(call.Number(i))); }

// The arguments of each member, as TslCall::Matches reads them. A tracker is an object whose kind the member checks;
// SetInput's second argument may be anything, null included, which empties the input.
constexpr std::pair<std::string_view, std::string_view> kMemberArguments[] = {
    {"TkIsSelected", "o"},  {"TkSetSelected", "on"}, {"TkClearSelection", ""}, {"TkNSelected", ""},
    {"TkNthSelected", "n"}, {"NParam", ""},          {"ParamName", "n"},       {"ParamSign", "n"},
    {"NInput", ""},         {"Input", "n"},          {"SetInput", "n?"},       {"DeleteInput", "n"},
    {"Clone", ""},
};

/// Whether `name` is a member and the call's arguments are the ones it takes.
bool ArgumentsFit(std::string_view name, const TslCall& call) {
  // An unknown name and wrong arguments both give false, and FunEval answers both with
  // NoSuchMember.
  for (const auto& [member, arguments] : kMemberArguments) {
    if (member == name) return call.Matches(arguments);
  }
  return false;
}

}  // namespace

int MrvPhaseListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene ? Db(*scene).CountOrZero(PHASE) : 0;
}

TslPtr MrvPhaseListThing::LookupKey(std::string_view key, int atLine) {
  const MrvI* scene = Scene();
  // The scene test in the condition makes a missing scene yield null. With duplicate names the
  // lowest index wins.
  for (int phase = 0; scene && phase < Db(*scene).CountOrZero(PHASE); ++phase) {
    if (GetPhaseName(*scene, phase) == key) return new MrvPhaseThing(interp, phase, atLine);
  }
  return nullptr;
}

TslPtr MrvPhaseListThing::FunEval(std::string_view name, const TslCall& call) {
  TslPtr result;
  if (UserAttributeCall(name, PHASE, A_PHASE_UATTR, call, result)) return result;
  return call.NoSuchMember();
}

TslPtr MrvPhaseThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(PHASE)) return nullptr;
  MrvI& scene = *interp.scene;
  const TslCall reply{interp, {}, atLine};
  const std::unique_ptr<Phase> phase = GetPhase(scene, first);
  if (name == "kindName") return reply.Result(phase ? phase->KindName() : std::string());
  if (name == "rawKindName") {
    // Built from the stored kind alone, without binding to this record, whereas "kindName" asks
    // the phase bound to the scene. Either is empty when no phase object results.
    const std::unique_ptr<Phase> unbound = MakeUnboundPhase(GetPhaseKind(scene, first));
    return reply.Result(unbound ? unbound->KindName() : std::string());
  }
  if (name == "mainObj") {
    // The record's own object, also for a kind that makes no phase.
    const Ruid id = Db(scene).GetOr(Ruid{0}, PHASE, first, A_PHASE_OBJECT);
    // The link is a unique id, not an index, and zero means no object.
    const int obj = id ? SceneWide(scene).FindByUniqueId(OBJECT, id) : -1;
    return obj < 0 ? nullptr : new MrvObjThing(interp, obj, atLine);
  }
  if (name == "isRoot") return reply.Result(GetRootPhase(scene) == first ? 1.0 : 0.0);
  if (name == "isSel" || name == "isSelected") return reply.Result(IsPhaseSelected(scene, first) ? 1.0 : 0.0);
  if (name == "indexInPhase") return reply.Result(first + 1);
  if (name == "willDelete") return reply.Result(IsMarkedForDelete());
  if (TslPtr own = GetUserAttribute(interp, PHASE, first, A_PHASE_UATTR, name, atLine)) return own;
  if (phase) {
    if (const ParamAccess access = FindParam(*phase, name, interp.AxisSetting()); access.n >= 0)
      return ReadParam(reply, *phase, access);
  }
  return GetKeyedAttribute(interp, name, kStoredValues, atLine, PHASE, first);
}

// Returning true for a phase that is no longer live drops the write silently.
bool MrvPhaseThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!Live(PHASE)) return true;
  MrvI& scene = *interp.scene;
  const std::optional<double> number = NumberOf(value);
  if (name == "isRoot") {
    if (number && *number != 0) {
      SetRootPhase(scene, first);
    } else if (GetRootPhase(scene) == first) {
      // Writing zero or a non-number clears the root only if this phase holds it, so another
      // phase's root status is untouched.
      SetRootPhase(scene, -1);
    }
    return true;
  }
  if (name == "isSel") {
    const long on = number ? std::lround(*number) : 0;
    // Exactly 1 makes this the sole selected phase; another nonzero value such as 2 adds it to the
    // selection, and 0 removes it. "isSelected" never clears the others.
    if (on == 1) ClearPhaseSelection(scene);
    SetPhaseSelected(scene, first, on != 0);
    return true;
  }
  if (name == "isSelected") {
    SetPhaseSelected(scene, first, number && *number != 0);
    return true;
  }
  const std::unique_ptr<Phase> phase = GetPhase(scene, first);
  if (name == "mainObj") {
    const MrvObjThing* obj = value.As<MrvObjThing>();
    // Null or anything that is not an object stores the zero id, which reads back as no main
    // object.
    Db(scene).Put(obj ? Objects(scene).GetObjUniqueId(obj->first) : Ruid{0}, PHASE, first, A_PHASE_OBJECT);
    return true;
  }
  if (name == "hasBeenRun") {
    // Scripts can only reset the flag. Other values are ignored yet reported as handled, so they
    // never reach the read-only table entry.
    if (number && *number == 0) SetPhaseDone(scene, first, false);
    return true;
  }
  if (name == "willDelete") {
    if (number && *number != 0) {
      MarkForDelete();
    } else {
      // Withdraws a pending deletion; erasing an index that was not marked does nothing.
      interp.DeferredDeletes(TslDeleteKind::Phase).erase(first);
    }
    return true;
  }
  if (SetUserAttribute(interp, PHASE, first, A_PHASE_UATTR, name, value)) return true;
  if (phase) {
    if (const ParamAccess access = FindParam(*phase, name, interp.AxisSetting()); access.n >= 0)
      return WriteParam(interp, *phase, access, value);
  }
  return SetKeyedAttribute(interp, value, name, kStoredValues, PHASE, first);
}

TslPtr MrvPhaseThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Live(PHASE)) return nullptr;
  if (!ArgumentsFit(name, call)) return call.NoSuchMember();
  MrvI& scene = *interp.scene;
  const std::unique_ptr<Phase> phase = GetPhase(scene, first);
  // The argument pattern accepts any object, so this is null for one that is not a tracker, and
  // the members needing a tracker check for that.
  const MrvTrkThing* tracker = call[0].As<MrvTrkThing>();
  if (name == "TkIsSelected") {
    if (!phase || !tracker) return call.NoSuchMember();
    return call.Result(phase->IsParamTkSelected(tracker->first) ? 1.0 : 0.0);
  }
  if (name == "TkSetSelected") {
    if (!phase || !tracker) return call.NoSuchMember();
    phase->SetParamTkSelected(tracker->first, call.Number(1) != 0);
    return nullptr;
  }
  if (name == "TkClearSelection") {
    if (phase) phase->ClearParamTkSel();
    return nullptr;
  }
  if (name == "TkNSelected") return call.Result(phase ? double(phase->ParamTkSelCount()) : 0.0);
  if (name == "TkNthSelected") {
    const int n = ScriptIndex(call, 0);
    // Without a phase object the script still gets a tracker wrapper, with index -1, not null.
    return new MrvTrkThing(interp, phase ? phase->ParamTkSelAt(n - 1) : -1, call.line);
  }
  if (name == "NParam") return call.Result(phase ? double(phase->ParamCount()) : -1.0);
  if (name == "ParamName" || name == "ParamSign") {
    const int i = ScriptIndex(call, 0);
    // For three parameters, 1 to 3 are valid and map to 0 to 2. Outside that the name is empty and
    // the sign 0.
    const bool inRange = phase && i >= 1 && i <= phase->ParamCount();
    const int axisMode = interp.AxisSetting();
    if (name == "ParamName") return call.Result(inRange ? phase->ParamName(i - 1, axisMode) : std::string());
    return call.Result(inRange ? double(phase->ParamSign(i - 1, axisMode)) : 0.0);
  }
  if (name == "NInput") return call.Result(double(PhaseInputCount(scene, first)));
  if (name == "Input") {
    const int input = GetInputPhaseIndex(scene, first, ScriptIndex(call, 0) - 1);
    return input < 0 ? nullptr : new MrvPhaseThing(interp, input, call.line);
  }
  if (name == "SetInput") {
    // Missing inputs before the requested one are filled with empty ones first. With one input
    // present, SetInput(3, p) gives i = 2, so slot 1 is added empty and p goes to slot 2.
    const int i = ScriptIndex(call, 0) - 1;
    if (i < 0) return nullptr;
    const MrvPhaseThing* source = call[1].As<MrvPhaseThing>();
    while (PhaseInputCount(scene, first) < i) ConnectPhaseInput(scene, first, PhaseInputCount(scene, first), 0);
    // A source that is null or not a phase connects the zero id, leaving the input in place but
    // empty; DeleteInput removes it.
    ConnectPhaseInput(scene, first, i, source ? GetPhaseUniqueId(scene, source->first) : Ruid{0});
    return nullptr;
  }
  if (name == "DeleteInput") {
    RemovePhaseInput(scene, first, ScriptIndex(call, 0) - 1);
    return nullptr;
  }
  if (name == "Clone") return new MrvPhaseThing(interp, DuplicatePhase(scene, first), call.line);
  return call.NoSuchMember();
}

bool MrvPhaseThing::MarkForDelete() {
  if (!Live(PHASE)) return false;
  // Records the index only; the phase stays in the scene for now. Marking twice has no further
  // effect.
  interp.DeferredDeletes(TslDeleteKind::Phase).insert(first);
  return true;
}

bool MrvPhaseThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::Phase).contains(first); }

TslPtr NewPhaseFromScript(const TslCall& call) {
  MrvI* scene = call.interp.scene;
  if (!scene) return nullptr;
  int kind = -1;
  if (call.Matches("n")) {
    kind = call.Int(0);
  } else if (call.Matches("s")) {
    kind = FindPhaseKind(call.Text(0));
  } else {
    return call.NoSuchMember();
  }
  // A kind that is out of range or cannot be created gives null, while arguments of the wrong type
  // are answered with NoSuchMember.
  const int phase = kind >= 0 && kind <= kPhaseKindCount ? CreatePhase(*scene, kind) : -1;
  return phase < 0 ? nullptr : new MrvPhaseThing(call.interp, phase, call.line);
}
