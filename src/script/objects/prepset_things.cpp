/*
 * Gives scripts one kind of object over two stores of preprocessor settings: the live ones in a
 * shot's row and the presets kept in rows of their own. `first` names the table and `second` the
 * row, and a live object and a stored one answer different attributes and verbs. A read or write
 * checks that the row exists, then tries the numbered lens names, the tables of hand-written
 * attributes and last the keyed parameters. Verbs are looked up in three tables and test their own
 * arguments. The list object finds a shot's presets and makes new ones. Whatever replaces the live
 * settings must first save them into the active preset, or the edits there are lost.
 */
#include "script/objects/prepset_things.h"
#include "script/objects/kurve_things.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "core/base/strings.h"
#include "engine/lens/cali_map.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_settings.h"
#include "engine/preprocess/prepsets.h"
#include "engine/preprocess/stabilizer.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/axis_values.h"
#include "script/objects/object_things.h"
#include "script/objects/shot_things.h"

namespace {

using Attribute = ThingAttribute<MrvPrepSetThing>;
using Member = ThingMember<MrvPrepSetThing>;

// Dereferences without a null test. Attribute reads, writes and verbs all pass through Exists()
// first, which refuses when there is no scene; a new entry point must do the same.
MrvI& SceneOf(MrvPrepSetThing& set) { return *set.interp.scene; }
// A call without arguments, made so that attribute getters can use the same Result() conversions
// as the verbs.
TslCall Reply(MrvPrepSetThing& set, int line) { return {set.interp, {}, line}; }

/// The preprocessor's parameters, under the same attribute numbers in a shot and in a stored preset.
constexpr KeyedAttribute kParameters[] = {
    {"subsample", 0, SHOT_PRESUB},
    {"color", KA_FIELD_FRAME, SHOT_PRECOLOR},
    {"hue", KA_FIELD_FRAME, SHOT_PREHUE},
    {"exposure", KA_FIELD_FRAME, SHOT_PREEXPOSE},
    {"levels", KA_FIELD_FRAME | KA_VECTOR, SHOT_PRELEVTRK},
    {"ROIcenter", KA_FIELD_FRAME | KA_POINT, SHOT_PREROICTR},
    {"ROIsize", KA_FIELD_FRAME | KA_POINT, SHOT_PREROISIZ},
    {"distort", KA_FIELD_FRAME, SHOT_PREDISTORT},
    {"quadratic", KA_FIELD_FRAME, SHOT_PREDISTORT},
    {"cubic", KA_FIELD_FRAME, SHOT_PRECUBIC},
    {"quartic", KA_FIELD_FRAME, SHOT_PREQUARTIC},
    {"vertScale", KA_FIELD_FRAME, SHOT_PREVSCALE},
    {"eccentricity", KA_FIELD_FRAME, SHOT_PREECCENTRICITY},
    {"scale", KA_FIELD_FRAME, SHOT_PRESCALE},
    {"apply", 0, SHOT_PREAPPLY},
    {"channel", 0, SHOT_PRECHAN},
    {"invert", 0, SHOT_PREINVERT},
    {"blur", KA_FIELD_FRAME, SHOT_PREBLUR},
    {"lumaBlur", KA_FIELD_FRAME, SHOT_PRELUMABLUR},
    {"chromaBlur", KA_FIELD_FRAME, SHOT_PRECHROMABLUR},
    {"padLeft", 0, SHOT_PREPADL},
    {"padTop", 0, SHOT_PREPADT},
    {"padRight", 0, SHOT_PREPADR},
    {"padBottom", 0, SHOT_PREPADB},
    {"stabilizeMode", 0, SHOT_GYRO_MODE},
    {"frequency", 0, SHOT_GYRO_FREQ},
    {"maxscale", 0, SHOT_GYRO_MAXSCL},
    {"adjustMotion", KA_POINT | KA_DEGREES, SHOT_GYRO_FIXMOT},
    {"adjustScale", 0, SHOT_GYRO_FIXSCL},
    {"adjustRotation", KA_DEGREES, SHOT_GYRO_FIXROT},
    {"fov", KA_DEGREES, SHOT_GYRO_FIXFOV},
    {"outHRes", 0, SHOT_GYRO_OUTHRES},
    {"outVRes", 0, SHOT_GYRO_OUTVRES},
    {"outAspect", 0, SHOT_GYRO_OUTASP},
    {"stabilizeActual", KA_VECTOR | KA_DEGREES, SHOT_GYRO_ACT, KA_FRAME},
    {"stabilizeReference", KA_VECTOR | KA_DEGREES, SHOT_GYRO_REF, KA_FRAME},
    {"hipass", KA_FIELD_FRAME, SHOT_PREHIPASS},
    {"interpolation", 0, SHOT_PREINTERP},
    {"lensPresetName", 0, SHOT_PRELENSNAME},
    {"colormapName", 0, SHOT_PRECOLORNAME},
    {"mirror", 0, SHOT_PREMIRROR},
    {"denoise", KA_FIELD_FRAME, SHOT_PREDENOISE},
    {"vrmode", 0, SHOT_VRMODE},
};

/// A stored preset's own value.
template <int kAttribute>
TslPtr GetStoredNumber(MrvPrepSetThing& t, int line) {
  // For a live object `second` is a shot's row, which would pick an unrelated preset here. The
  // null answer also lets GetAttribute go on to the keyed parameters.
  return t.IsLive() ? nullptr : Reply(t, line).Result(Db(SceneOf(t)).Get<int>(PREPSET, t.second, kAttribute));
}
// kSet is a template argument, so that each table entry is a plain function; it is called with the
// scene, the preset's row and a whole number.
template <auto kSet>
bool SetStoredNumber(MrvPrepSetThing& t, const TslPtr& value) {
  // A value that is no number gives false, and SetAttribute then offers the name to the keyed
  // parameters.
  const std::optional<double> number = NumberOf(value);
  if (t.IsLive() || !number) return false;
  kSet(SceneOf(t), t.second, TslInteger(*number));
  return true;
}
// The text twin of GetStoredNumber, with the same null answer for live settings.
template <int kAttribute>
TslPtr GetStoredText(MrvPrepSetThing& t, int line) {
  return t.IsLive() ? nullptr : Reply(t, line).Result(Db(SceneOf(t)).GetS(PREPSET, t.second, kAttribute));
}
template <auto kSet>
bool SetStoredText(MrvPrepSetThing& t, const TslPtr& value) {
  // Only null is refused; a value of any other type is stored as the text that its ToString()
  // gives.
  if (t.IsLive() || !value) return false;
  kSet(SceneOf(t), t.second, value->ToString());
  return true;
}

// Entries without a second function cannot be written through this table. "active" is one of them:
// making a preset active also has to copy settings, which is the work of the Activate verb.
const Attribute kOwnAttributes[] = {
    {"nm", GetStoredText<PREPSET_NAME>, SetStoredText<SetPrepSetName>},
    {"description", GetStoredText<PREPSET_DESCRIPTION>, SetStoredText<SetPrepSetDescription>},
    {"active", GetStoredNumber<PREPSET_ACTIVE>},
    {"affects", GetStoredNumber<PREPSET_AFFECTS>, SetStoredNumber<SetPrepSetAffects>},
    {"kind", GetStoredNumber<PREPSET_KIND>, SetStoredNumber<SetPrepSetKind>},
    {"isSelected", GetStoredNumber<PREPSET_SELECTED>, SetStoredNumber<SetPrepSetSelected>},
    {"uniqueID",
     [](MrvPrepSetThing& t, int line) {
       // Shots and presets keep their identifiers in different tables, so the row number must go
       // with the table that `first` names.
       const Ruid id = t.IsLive() ? Db(SceneOf(t)).Get<Ruid>(SHOT, t.second, SHOT_RUID)
                                  : Db(SceneOf(t)).Get<Ruid>(PREPSET, t.second, PREPSET_RUID);
       // Answered as text, which keeps every digit. A double holds whole numbers exactly only up
       // to 2^53, or 9007199254740992.
       return Reply(t, line).Result(std::to_string((long long)id));
     }},
    {"shot", [](MrvPrepSetThing& t, int line) -> TslPtr { return new MrvShotThing(t.interp, t.Shot(), line); },
     [](MrvPrepSetThing& t, const TslPtr& value) {
       // The cast gives null for a value that is not a shot object, and the write is then refused.
       const auto* shot = value.As<MrvShotThing>();
       if (!shot) return false;
       if (t.IsLive()) {
         // Live settings belong to their shot's row. Assigning that same shot is accepted and
         // changes nothing; any other shot raises an error.
         if (shot->first != t.second) t.Error("can't change the live preset's shot");
         return shot->first == t.second;
       }
       // Put takes the new value first, then the table, row and attribute.
       Db(SceneOf(t)).Put(shot->first, PREPSET, t.second, PREPSET_SHOT);
       return true;
     }},
    {"willDelete",
     [](MrvPrepSetThing& t, int line) -> TslPtr {
       return t.IsLive() ? nullptr : Reply(t, line).Result(t.IsMarkedForDelete() ? 1 : 0);
     },
     [](MrvPrepSetThing& t, const TslPtr& value) {
       const std::optional<double> flag = NumberOf(value);
       if (t.IsLive() || !flag) return false;
       // Only a mark is made: the row stays where it is for now, so script objects that hold row
       // numbers still point at the right rows. Being a set, it takes the same preset twice
       // without effect.
       std::set<int>& marked = t.interp.DeferredDeletes(TslDeleteKind::PrepSet);
       // insert and erase return different types, so both arms are cast to void to give the
       // conditional a single type.
       TslInteger(*flag) != 0 ? static_cast<void>(marked.insert(t.second)) : static_cast<void>(marked.erase(t.second));
       return true;
     }},
};

/// Writes the live settings into the shot's active preset, when it has one.
void KeepActive(MrvI& scene, int shot) {
  // Row 0 is a real preset, so "none" is a negative number, such as the -1 that Deactivate stores.
  if (const int active = GetActivePrepSet(scene, shot); active >= 0) CopyShotToPrepSet(scene, shot, active);
}

// Tests both conditions that a verb without arguments has: an empty argument list and the right
// kind of object. With kLive false the verb is for stored presets, with true for live settings; a
// mismatch is answered as if the verb did not exist.
template <bool kLive>
bool Fits(MrvPrepSetThing& t, const TslCall& call) {
  return call.Count() == 0 && t.IsLive() == kLive;
}

// WriteBack, Deactivate and Activate work on stored presets, Disconnect on either kind, and the
// rest on live settings, where `second` is the shot itself.
const Member kVerbs[] = {
    {"WriteBack",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<false>(t, call)) return call.NoSuchMember();
       // Copies the live settings into this preset whether or not it is the active one.
       CopyShotToPrepSet(SceneOf(t), t.Shot(), t.second);
       return nullptr;
     }},
    {"Deactivate",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<false>(t, call)) return call.NoSuchMember();
       // Drops the link without saving: live edits made since the last copy do not reach the
       // preset. The shot ends with no active preset, whichever of its presets the verb was called
       // on.
       SetActivePrepSet(SceneOf(t), t.Shot(), -1);
       return nullptr;
     }},
    {"Disconnect",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // Must come before the link is cut. Once the active preset is -1, KeepActive finds nowhere
       // to copy to and the live edits would stay out of the preset.
       KeepActive(SceneOf(t), t.Shot());
       SetActivePrepSet(SceneOf(t), t.Shot(), -1);
       return nullptr;
     }},
    {"Activate",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<false>(t, call)) return call.NoSuchMember();
       MrvI& scene = SceneOf(t);
       const int shot = t.Shot();
       // The order matters, because ApplyPrepSet replaces the live settings. With preset 2 active
       // and 5 being activated, the live settings go into 2, then 5 is applied to the shot, then 5
       // is recorded as active. Recording 5 earlier would make KeepActive write the old settings
       // into it. The aspect is updated last, from the settings that have just arrived.
       KeepActive(scene, shot);
       ApplyPrepSet(scene, shot, t.second);
       SetActivePrepSet(scene, shot, t.second);
       UpdatePrepAspect(scene, shot);
       return nullptr;
     }},
    {"ResetPreset",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<true>(t, call)) return call.NoSuchMember();
       ResetShotPreset(SceneOf(t), t.second);
       return nullptr;
     }},
    {"ResetStabilizer",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<true>(t, call)) return call.NoSuchMember();
       Shots(SceneOf(t)).ResetShotStabilizer(t.second);
       return nullptr;
     }},
    {"MakeStabilizeActual",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<true>(t, call)) return call.NoSuchMember();
       MakeStabilizeActual(SceneOf(t), t.second);
       return nullptr;
     }},
    {"MakeStabilizeReference",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<true>(t, call)) return call.NoSuchMember();
       MakeStabilizeReference(SceneOf(t), t.second);
       return nullptr;
     }},
    {"ClearActual",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<true>(t, call)) return call.NoSuchMember();
       // Clear is reached only when there are entries, so calling the verb again does nothing.
       // ClearReference follows the same pattern.
       if (Db(SceneOf(t)).CountOrZero(SHOT, t.second, SHOT_GYRO_ACT) > 0)
         Db(SceneOf(t)).Clear(SHOT, t.second, SHOT_GYRO_ACT);
       return nullptr;
     }},
    {"ClearReference",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<true>(t, call)) return call.NoSuchMember();
       if (Db(SceneOf(t)).CountOrZero(SHOT, t.second, SHOT_GYRO_REF) > 0)
         Db(SceneOf(t)).Clear(SHOT, t.second, SHOT_GYRO_REF);
       return nullptr;
     }},
    {"HasActual",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<true>(t, call)) return call.NoSuchMember();
       // The answer is the number of stored entries and not a plain yes or no, so a script should
       // compare it with 0 and not with 1. HasReference answers the same way.
       return call.Result(Db(SceneOf(t)).CountOrZero(SHOT, t.second, SHOT_GYRO_ACT));
     }},
    {"HasReference",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<true>(t, call)) return call.NoSuchMember();
       return call.Result(Db(SceneOf(t)).CountOrZero(SHOT, t.second, SHOT_GYRO_REF));
     }},
};

/// One corner of the colour curves' range, from a point; the other corner stays.
bool SetCurveCorner(MrvPrepSetThing& t, const TslPtr& value, int first) {
  // Any value that cannot be read as a point is refused before the stored range is touched.
  const std::optional<MvPoint> corner = AsPoint(value);
  if (!t.IsLive() || !corner) return false;
  // The setter takes all four numbers at once, so the present range is read first and only one
  // pair is replaced. The array holds the minimum x and y, then the maximum x and y: `first` is 0
  // for kurveMin and 2 for kurveMax, which writes elements 2 and 3.
  std::array<double, 4> range = GetShotCurveRange(SceneOf(t), t.second);
  range[first] = corner->x, range[first + 1] = corner->y;
  SetShotCurveRange(SceneOf(t), t.second, range);
  return true;
}

// The preprocessor's lens, on the live settings. Parameters count from 1 for scripts.
constexpr int kMostLensParameters = 128;

/// Argument 1 as a 0-based lens parameter, or nothing.
std::optional<int> LensParameter(const TslCall& call) {
  // Scripts write 1 to 128 for 0 to 127 here: 128 becomes 127, while 0 and 129 give nothing.
  const int n = call.Int(0);
  return n >= 1 && n <= kMostLensParameters ? std::optional(n - 1) : std::nullopt;
}

// The number as stored, without a range test; callers that go on to the lens tables ask
// KnownLensType first.
int LensType(MrvPrepSetThing& t) { return Shots(SceneOf(t)).GetShotLensType(t.second); }
/// Whether the lens tables know the shot's lens type. A damaged file can leave a number outside 1-12, which the
/// preprocessor reads as the Classic lens; what asks the tables about it is refused, so that the script hears of it.
bool KnownLensType(MrvPrepSetThing& t, int line) {
  // The error is raised in here, so a caller that gets false has only to return null.
  if (IsLensType(LensType(t))) return true;
  t.interp.RunTimeError(StringPrintf("The shot's lens type %d is not one of 1 to 12", LensType(t)), line);
  return false;
}

/// A positive flag keys the parameter at the frame with its value there; 0 takes that key away, and a negative flag
/// every key from the frame on.
void SetLensKeyed(MrvI& scene, int shot, int parameter, int frame, int flag) {
  // Reading the value at the frame and writing it back as a key leaves the parameter's value at
  // that frame as it was.
  if (flag > 0)
    return Shots(scene).SetShotAdvParmKey(parameter, shot, frame, Shots(scene).GetShotAdvParm(parameter, shot, frame));
  Shots(scene).DeleteShotAdvParmKeys(parameter, shot, frame, flag < 0 ? 4 : 0);
}

/// A live call on lens parameter n (argument 1) and perhaps a further number; any value but null is taken as a
/// number, a text by its leading digits.
template <class Body>
TslPtr LensParameterCall(MrvPrepSetThing& t, const TslCall& call, const char* signature, Body body) {
  // The signature has one letter for each argument, so "a" asks for one and "aa" for two.
  if (!t.IsLive() || !call.Matches(signature)) return call.NoSuchMember();
  const std::optional<int> parameter = LensParameter(call);
  // A parameter number outside 1 to 128 is not an error: the body is skipped and the script gets
  // null.
  return parameter ? body(*parameter) : nullptr;
}

const Member kLensVerbs[] = {
    {"LensCopyCameraDistortion",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       // The count is tested before the argument is fetched, so a call without arguments never
       // reaches call[0].
       const auto* camera = call.Count() == 1 ? call[0].As<MrvObjThing>() : nullptr;
       if (!t.IsLive() || !camera) return call.NoSuchMember();
       // Equal types alone are not enough: a camera and a shot that both hold type 20 pass this
       // test and are stopped by the next one.
       if (Objects(SceneOf(t)).GetObjAdvLensType(camera->first) != LensType(t))
         return call.Error("Camera and shot must have same type!");
       if (!KnownLensType(t, call.line)) return nullptr;
       ImportAdvancedLens(SceneOf(t), t.second, camera->first);
       return nullptr;
     }},
    {"LensResetParams",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<true>(t, call)) return call.NoSuchMember();
       if (!KnownLensType(t, call.line)) return nullptr;
       Shots(SceneOf(t)).ResetShotAdvParms(t.second);
       return nullptr;
     }},
    {"LensNParam",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!Fits<true>(t, call)) return call.NoSuchMember();
       return KnownLensType(t, call.line) ? call.Result(Shots(SceneOf(t)).CountShotAdvParms(t.second)) : nullptr;
     }},
    {"LensParam",
     [](MrvPrepSetThing& t, const TslCall& call) {
       return LensParameterCall(
           t, call, "a", [&](int p) { return call.Result(Shots(SceneOf(t)).GetShotAdvParm(p, t.second, t.Frame())); });
     }},
    {"LensSetParam",
     [](MrvPrepSetThing& t, const TslCall& call) {
       return LensParameterCall(t, call, "aa", [&](int p) -> TslPtr {
         // Writes a key at the script's frame, just as assigning to "lensparam" with a number
         // does.
         Shots(SceneOf(t)).SetShotAdvParmKey(p, t.second, t.Frame(), call.Number(1));
         return nullptr;
       });
     }},
    {"LensParamIsAnimated",
     [](MrvPrepSetThing& t, const TslCall& call) {
       return LensParameterCall(t, call, "a", [&](int p) {
         return call.Result(Shots(SceneOf(t)).IsShotAdvParmAnimated(p, t.second) ? 1 : 0);
       });
     }},
    {"LensParamNumKeys",
     [](MrvPrepSetThing& t, const TslCall& call) {
       return LensParameterCall(
           t, call, "a", [&](int p) { return call.Result(Shots(SceneOf(t)).CountShotAdvParmKeys(p, t.second)); });
     }},
    {"LensParamIsKeyed",
     [](MrvPrepSetThing& t, const TslCall& call) {
       return LensParameterCall(t, call, "a", [&](int p) {
         // The search answers a key's index, where 0 is a valid one and a negative number means no
         // key at this frame.
         return call.Result(Shots(SceneOf(t)).FindShotAdvParmKey(p, t.second, t.Frame()) >= 0 ? 1 : 0);
       });
     }},
    {"LensSetKeyed",
     [](MrvPrepSetThing& t, const TslCall& call) {
       return LensParameterCall(t, call, "aa", [&](int p) -> TslPtr {
         // Arguments count from 0, so Int(1) is the second one, the flag that SetLensKeyed
         // explains.
         SetLensKeyed(SceneOf(t), t.second, p, t.Frame(), call.Int(1));
         return nullptr;
       });
     }},
    {"LensRescale",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!t.IsLive() || !call.Matches("a")) return call.NoSuchMember();
       if (!KnownLensType(t, call.line)) return nullptr;
       Shots(SceneOf(t)).RescaleShotAdvParms(t.second, call.Number(0));
       return nullptr;
     }},
    {"LensParamName",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       if (!t.IsLive() || !call.Matches("a")) return call.NoSuchMember();
       if (!KnownLensType(t, call.line)) return nullptr;
       const int n = call.Int(0), type = LensType(t);
       // The limit here is the number of parameters of this lens type and not the general 128. It
       // is tested first, so that the name table is asked only about parameters that the type has.
       const char* name = n >= 1 && n <= LensParamCount(type) ? LensParamName(type, n - 1) : nullptr;
       // Unlike the verbs built on LensParameterCall, a bad number raises an error here.
       return name ? call.Result(std::string(name)) : call.Error("Bad parameter number");
     }},
    {"LensParamRescaleFactor",
     [](MrvPrepSetThing& t, const TslCall& call) {
       return LensParameterCall(t, call, "aa", [&](int p) -> TslPtr {
         // Runs after the parameter number has been accepted, so a call with a bad number is
         // answered with null before the lens type is looked at.
         if (!KnownLensType(t, call.line)) return nullptr;
         return call.Result(LensParamRescaleFactor(LensType(t), p, call.Number(1)));
       });
     }},
    {"LensParamDefault",
     [](MrvPrepSetThing& t, const TslCall& call) {
       return LensParameterCall(t, call, "a", [&](int p) {
         return KnownLensType(t, call.line) ? call.Result(LensParamDefault(LensType(t), p)) : nullptr;
       });
     }},
};

/// The lens preset that the live settings name; null for stored settings, an empty name or an unknown one.
CaliMapPtr NamedLensPreset(MrvPrepSetThing& t) {
  if (!t.IsLive()) return nullptr;
  const std::string name = Db(SceneOf(t)).GetS(SHOT, t.second, SHOT_PRELENSNAME);
  // An empty name means that no lens preset is chosen, so nothing is looked up.
  return name.empty() ? nullptr : AcquireImageMapCali(name);
}

/// A value of the named lens preset, 0 without one; nothing for stored settings.
template <class Read>
TslPtr LensPresetValue(MrvPrepSetThing& t, int line, Read read) {
  if (!t.IsLive()) return nullptr;
  const CaliMapPtr preset = NamedLensPreset(t);
  // The cast lets one function serve lengths, angles and flags alike; a true flag reaches the
  // script as 1.
  return Reply(t, line).Result(preset ? double(read(*preset)) : 0.0);
}

// These describe the live settings only. For a stored preset the getters answer null and the
// setters false, and the name then goes on to the keyed parameters.
const Attribute kLensAttributes[] = {
    {"lensNomFOV",
     [](MrvPrepSetThing& t, int line) {
       // From the nominal focal length across the nominal back plate, as a camera's `fl` converts.
       return LensPresetValue(t, line, [](const CaliMap& preset) {
         // Half the plate over the focal length is the tangent of half the angle. A plate of 36
         // with a focal length of 18 gives atan(1), 45 degrees, doubled to 90. A focal length of 0
         // or less gives 0 and is never divided by.
         return preset.nominalFocal > 0 ? Degrees(2 * std::atan(preset.nominalBackPlate / 2 / preset.nominalFocal)) : 0;
       });
     }},
    {"lensNomBPW",
     [](MrvPrepSetThing& t, int line) {
       return LensPresetValue(t, line, [](const CaliMap& preset) { return preset.nominalBackPlate; });
     }},
    {"inMillimeters",
     [](MrvPrepSetThing& t, int line) {
       return LensPresetValue(t, line, [](const CaliMap& preset) { return preset.inMillimetres; });
     }},
    {"isImageMap",
     [](MrvPrepSetThing& t, int line) {
       return LensPresetValue(t, line, [](const CaliMap& preset) { return preset.IsImageMap(); });
     }},
    {"stabilizeFinal",
     [](MrvPrepSetThing& t, int line) -> TslPtr {
       if (!t.IsLive()) return nullptr;
       // A negative script frame is treated as frame 0.
       const PrepMapper mapper = PrepMapper::ForShot(SceneOf(t), t.second, std::max(t.Frame(), 0));
       // The angles are worked out from the mapper's rotation on each read and are not stored, so
       // the attribute has no setter.
       const Vector angles = MatrixToPanTiltRoll(mapper.rotation);
       // Adding zero turns -0 into 0, which scripts print plainly.
       return Reply(t, line).Result(Vector{Degrees(angles.x) + 0.0, Degrees(angles.y) + 0.0, Degrees(angles.z) + 0.0});
     }},
    {"lenstype",
     [](MrvPrepSetThing& t, int line) -> TslPtr { return t.IsLive() ? Reply(t, line).Result(LensType(t)) : nullptr; },
     [](MrvPrepSetThing& t, const TslPtr& value) {
       const std::optional<double> type = NumberOf(value);
       // A type outside 1-12 is refused, so that the script hears of it.
       if (!t.IsLive() || !type || !IsLensType(TslInteger(*type))) return false;
       // Assigning the type that is already set counts as done, and neither way of changing it is
       // run.
       if (TslInteger(*type) == LensType(t)) return true;
       // changeShotLensType may be unset. When it is set it does the whole change; otherwise the
       // type is set directly.
       if (changeShotLensType)
         changeShotLensType(SceneOf(t), t.second, TslInteger(*type));
       else
         SetShotLensType(SceneOf(t), t.second, TslInteger(*type));
       return true;
     }},
    {"lenstypeName",
     [](MrvPrepSetThing& t, int line) -> TslPtr {
       if (!t.IsLive()) return nullptr;
       // As unsigned, a negative type becomes a very large number, so the lookup has only one end
       // of the range to guard. A type without a name reads as "Undefined" and raises no error,
       // unlike the attributes that call KnownLensType.
       const char* name = LensModelName(unsigned(LensType(t)));
       return Reply(t, line).Result(std::string(name ? name : "Undefined"));
     }},
    {"lensHasDistortion",
     [](MrvPrepSetThing& t, int line) -> TslPtr {
       if (!t.IsLive() || !KnownLensType(t, line)) return nullptr;
       return Reply(t, line).Result(Shots(SceneOf(t)).ShotLensHasDistortion(t.second) ? 1 : 0);
     }},
    {"lensAtDefaults",
     [](MrvPrepSetThing& t, int line) -> TslPtr {
       if (!t.IsLive() || !KnownLensType(t, line)) return nullptr;
       return Reply(t, line).Result(Shots(SceneOf(t)).ShotLensAtDefaults(t.second) ? 1 : 0);
     }},
    {"kurveMin",
     [](MrvPrepSetThing& t, int line) -> TslPtr {
       if (!t.IsLive()) return nullptr;
       const std::array<double, 4> range = GetShotCurveRange(SceneOf(t), t.second);
       return Reply(t, line).Result(MvPoint{range[0], range[1]});
     },
     [](MrvPrepSetThing& t, const TslPtr& value) { return SetCurveCorner(t, value, 0); }},
    {"kurveMax",
     [](MrvPrepSetThing& t, int line) -> TslPtr {
       if (!t.IsLive()) return nullptr;
       const std::array<double, 4> range = GetShotCurveRange(SceneOf(t), t.second);
       return Reply(t, line).Result(MvPoint{range[2], range[3]});
     },
     [](MrvPrepSetThing& t, const TslPtr& value) { return SetCurveCorner(t, value, 2); }},
    {"kurve",
     [](MrvPrepSetThing& t, int line) -> TslPtr {
       return t.IsLive() ? NewKurveList(t.interp, t.second, line) : nullptr;
     }},
    {"kurveMode",
     [](MrvPrepSetThing& t, int line) -> TslPtr {
       return t.IsLive() ? NewKurveList(t.interp, t.second, line) : nullptr;
     }},
    {"lensAnyAnimated",
     [](MrvPrepSetThing& t, int line) -> TslPtr {
       if (!t.IsLive() || !KnownLensType(t, line)) return nullptr;
       return Reply(t, line).Result(Shots(SceneOf(t)).ShotLensAnyAnimated(t.second) ? 1 : 0);
     }},
};

/// Every name that begins with "lensparam": a parameter number, and perhaps "IsKeyed" or "Animated" after it.
struct LensParameterName {
  int parameter;  ///< from 0; outside 0..127 the name reads nothing and a write changes nothing
  std::string_view suffix;

  // Must hold before `parameter` is passed on to the shot, since parsing also accepts names such
  // as "lensparam0" and "lensparam500".
  bool Known() const { return parameter >= 0 && parameter < kMostLensParameters; }
};
// "lensparam12IsKeyed" gives parameter 11 with the suffix "IsKeyed". "lensparam" alone reads as
// number 0, so parameter -1, which is not known. Other text after the digits is ignored:
// "lensparam3xyz" is parameter 2 without a suffix.
std::optional<LensParameterName> ParseLensParameterName(std::string_view name) {
  constexpr std::string_view kStem = "lensparam";
  if (!name.starts_with(kStem)) return std::nullopt;
  // The number is the one the digits after the stem write (with a sign), 0 without any; a suffix counts only in a
  // name long enough to hold a number as well.
  const std::string rest(name.substr(kStem.size()));
  // strtol needs text that ends in a null, which a string_view does not promise, hence the copy.
  // The clamp comes before the cast to int, because a huge number could otherwise wrap round to a
  // valid one. Its limits keep bad numbers bad: anything above 128 becomes 129, so parameter 128,
  // one past the last.
  const long n = std::clamp(std::strtol(rest.c_str(), nullptr, 10), -1L, long(kMostLensParameters) + 1);
  std::string_view suffix;
  // The suffix refers to one of these literals and not to the name or the copy, so it stays valid
  // after the function returns. "lensparamIsKeyed" has 16 characters where 17 are needed, so it
  // gets no suffix.
  for (const std::string_view form : {std::string_view("IsKeyed"), std::string_view("Animated")})
    if (name.size() >= kStem.size() + 1 + form.size() && name.ends_with(form)) suffix = form;
  return LensParameterName{int(n) - 1, suffix};
}

/// "lensType" and "lensTypeName" are the same as their lower-case forms.
std::string_view LensSpelling(std::string_view name) {
  // Used only for the hand-written tables; the keyed parameters are searched with the name as the
  // script wrote it.
  return name == "lensType" ? "lenstype" : name == "lensTypeName" ? "lenstypeName" : name;
}

/// A rectangle as scripts see it: a list of the points "min" and "max".
TslPtr RectangleList(const TslCall& call, const MvRectD& rect) {
  auto* list = new ListThing(call.interp, call.line);
  // The new list goes to its owning pointer at once. The raw pointer is kept only to call
  // AddNamed, and `held` is what the caller receives.
  const TslPtr held = list;
  list->AddNamed("min", call.Result(MvPoint{rect.left, rect.top}));
  list->AddNamed("max", call.Result(MvPoint{rect.right, rect.bottom}));
  return held;
}

/// Where the camera image's border falls in the corrected image at the script's frame.
template <class Answer>
TslPtr BorderCall(MrvPrepSetThing& t, const TslCall& call, Answer answer) {
  if (!Fits<true>(t, call)) return call.NoSuchMember();
  const PrepMapper mapper = PrepMapper::ForShot(SceneOf(t), t.second, std::max(t.Frame(), 0));
  // The border does not outlast this statement, so `answer` must copy what it needs out of it, as
  // the three verbs below do.
  return answer(mapper.SourceBorderInOutput());
}

const Member kGeometryVerbs[] = {
    {"FilledInner",
     [](MrvPrepSetThing& t, const TslCall& call) {
       return BorderCall(t, call, [&](const PrepMapper::Border& border) { return RectangleList(call, border.inner); });
     }},
    {"FilledOuter",
     [](MrvPrepSetThing& t, const TslCall& call) {
       return BorderCall(t, call, [&](const PrepMapper::Border& border) { return RectangleList(call, border.outer); });
     }},
    {"FilledScale",
     [](MrvPrepSetThing& t, const TslCall& call) {
       return BorderCall(t, call, [&](const PrepMapper::Border& border) { return call.Result(border.zoom); });
     }},
    {"WarpPt",
     [](MrvPrepSetThing& t, const TslCall& call) -> TslPtr {
       // "np" asks for a number and then a point.
       if (!t.IsLive() || !call.Matches("np")) return call.NoSuchMember();
       const PrepMapper mapper = PrepMapper::ForShot(SceneOf(t), t.second, std::max(t.Frame(), 0));
       const std::optional<MvPoint> mapped = mapper.MapPoint(call.Int(0), call.PointAt(1));
       // A point that the mapper cannot map gives null and not an error.
       return mapped ? call.Result(*mapped) : nullptr;
     }},
};

/// The shot's stored presets, in table order.
std::vector<int> PresetsOf(const MrvI& scene, int shot) { return ShotPrepSets(scene, shot); }

}  // namespace

int MrvShotPrepListThing::ElementCount() {
  const MrvI* scene = Scene();
  // In this class `first` is the shot. Without a scene or a live shot the list counts as empty, so
  // a loop over it simply does not run.
  return scene && Live(SHOT) ? int(PresetsOf(*scene, first).size()) : 0;
}

TslPtr MrvShotPrepListThing::Element(int index, int atLine) {
  if (!Scene() || !Live(SHOT)) return nullptr;
  const std::vector<int> presets = PresetsOf(*interp.scene, first);
  // Scripts count from 1: with three presets, index 3 reads element 2, while 0 and 4 raise the
  // error. The new object keeps the preset's table row and not its position in the list.
  if (index < 1 || index > int(presets.size())) return interp.RunTimeError("object index out of range", atLine);
  return new MrvPrepSetThing(interp, PREPSET, presets[index - 1], atLine);
}

TslPtr MrvShotPrepListThing::LookupKey(std::string_view key, int atLine) {
  if (!Scene() || !Live(SHOT)) return nullptr;
  const int preset = FindPrepSetByName(*interp.scene, first, key);
  // An unknown name gives null without an error, unlike an index out of range.
  return preset < 0 ? nullptr : new MrvPrepSetThing(interp, PREPSET, preset, atLine);
}

TslPtr MrvShotPrepListThing::NewElement() {
  if (!Scene() || !Live(SHOT)) return nullptr;
  MrvI& scene = *interp.scene;
  // Has to run before the new preset becomes active, so that unsaved live edits go to the preset
  // they belong to. The new one then gets its own copy of the live settings, which do not change
  // themselves.
  KeepActive(scene, first);
  const int preset = NewPrepSet(scene, first, "ChangeMyName!");
  CopyShotToPrepSet(scene, first, preset);
  SetActivePrepSet(scene, first, preset);
  return new MrvPrepSetThing(interp, PREPSET, preset, line);
}

// Everything that tells live from stored rests on this: `first` is the table, SHOT or PREPSET, and
// `second` the row in it.
bool MrvPrepSetThing::IsLive() const { return first == SHOT; }

// A script can keep an object after its row has been deleted, so each use asks again. The row must
// lie within the table before Has() is asked about it. A missing row raises an error, but a
// missing scene gives a silent false.
bool MrvPrepSetThing::Exists() const {
  const MrvI* scene = Scene();
  if (!scene) return false;
  if (second >= 0 && second < Db(*scene).CountOrZero(first) && Db(*scene).Has(first, second)) return true;
  Error("MrvPrepSet refers to an item that no longer exists");
  return false;
}

// Needs a scene and an existing row, so call it only after Exists().
int MrvPrepSetThing::Shot() const {
  return IsLive() ? second : Db(*interp.scene).Get<int>(PREPSET, second, PREPSET_SHOT);
}

TslPtr MrvPrepSetThing::GetAttribute(std::string_view name, int atLine) {
  if (!Exists()) return nullptr;
  if (const std::optional<LensParameterName> lens = IsLive() ? ParseLensParameterName(name) : std::nullopt) {
    // The name has the lens form, so a number out of range ends the search here and no other table
    // is tried.
    if (!lens->Known()) return nullptr;
    const MrvI& scene = *interp.scene;
    const TslCall reply{interp, {}, atLine};
    if (lens->suffix == "IsKeyed")
      return reply.Result(Shots(scene).FindShotAdvParmKey(lens->parameter, second, Frame()) >= 0);
    if (lens->suffix == "Animated") return reply.Result(Shots(scene).IsShotAdvParmAnimated(lens->parameter, second));
    return reply.Result(Shots(scene).GetShotAdvParm(lens->parameter, second, Frame()));
  }
  if (const Attribute* entry = FindThingEntry<Attribute>({kOwnAttributes, kLensAttributes}, LensSpelling(name))) {
    // A null answer means that the entry does not apply to this kind of object, and the keyed
    // parameters are tried next.
    if (TslPtr value = entry->get(*this, atLine)) return value;
  }
  return GetKeyedAttribute(interp, name, kParameters, atLine, first, second);
}

bool MrvPrepSetThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  // True means that the write has been dealt with: for a missing row Exists() has already raised
  // the error.
  if (!Exists()) return true;
  if (const std::optional<LensParameterName> lens = IsLive() ? ParseLensParameterName(name) : std::nullopt) {
    if (!lens->Known()) return true;
    const std::optional<double> number = NumberOf(value);
    // Whether a parameter is animated follows from its keys, so that form can only be read.
    if (!number || lens->suffix == "Animated") return false;
    MrvI& scene = *interp.scene;
    if (lens->suffix.empty()) {
      Shots(scene).SetShotAdvParmKey(lens->parameter, second, Frame(), *number);
    } else {
      // Only "IsKeyed" gets this far, and the value is then a flag and not a parameter value: 1
      // sets a key at the frame, 0 removes it, and -1 removes the keys from the frame on.
      SetLensKeyed(scene, second, lens->parameter, Frame(), TslInteger(*number));
    }
    return true;
  }
  if (const Attribute* entry = FindThingEntry<Attribute>({kOwnAttributes, kLensAttributes}, LensSpelling(name));
      entry && entry->set) {
    // A setter that answers false leaves the name to the keyed parameters, just as a null does
    // when reading.
    if (entry->set(*this, value)) return true;
  }
  return SetKeyedAttribute(interp, value, name, kParameters, first, second);
}

TslPtr MrvPrepSetThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Exists()) return nullptr;
  return CallThingMember(
      *this,
      {std::span<const Member>(kVerbs), std::span<const Member>(kLensVerbs), std::span<const Member>(kGeometryVerbs)},
      name, call);
}

bool MrvPrepSetThing::MarkForDelete() {
  // Live settings are part of the shot and cannot be deleted by themselves. They are turned away
  // first, before Exists() could raise an error.
  if (IsLive() || !Exists()) return false;
  interp.DeferredDeletes(TslDeleteKind::PrepSet).insert(second);
  return true;
}

bool MrvPrepSetThing::IsMarkedForDelete() {
  // Looks only for the row number among the marks and does not ask whether the row still exists.
  return !IsLive() && interp.DeferredDeletes(TslDeleteKind::PrepSet).contains(second);
}
