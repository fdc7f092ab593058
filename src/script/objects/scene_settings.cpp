// `Scene` attributes about the program, the machine, the time bar and the views' settings.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/base/folders.h"
#include "core/base/parallel.h"
#include "core/base/user_id.h"
#include "core/base/version.h"
#include "core/os/system_info.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "script/lang/interp.h"
#include "script/objects/mesh_things.h"
#include "script/objects/scene_interp.h"
#include "script/objects/scene_thing.h"
#include "script/objects/spline_things.h"

namespace {

using Attribute = ThingAttribute<MrvSceneThing>;

// Needs an interpreter with a scene. Attributes about the program and the machine don't call it,
// so they can be read without one.
MrvI& SceneOf(MrvSceneThing& thing) { return *thing.interp.scene; }
// Stands in for a call without arguments, so that an attribute can use Result to make its script
// value.
TslCall Reply(MrvSceneThing& thing, int line) { return {thing.interp, {}, line}; }

/// The build number: the last part of the version text.
int BuildNumber() {
  const std::string_view version = kVersionText;
  // "1.2.345" gives 345. Without a dot, rfind returns npos, and adding 1 wraps that to 0, so the
  // whole text is parsed.
  return std::atoi(std::string(version.substr(version.rfind('.') + 1)).c_str());
}

/// A flag or integer setting of the interface state, written rounded.
template <int InterfaceState::*kField>
TslPtr GetInterfaceInt(MrvSceneThing& t, int line) {
  return Reply(t, line).Result(UiState(SceneOf(t)).*kField);
}
template <int InterfaceState::*kField>
bool SetInterfaceInt(MrvSceneThing& t, const TslPtr& value) {
  const std::optional<double> number = NumberOf(value);
  // A value that isn't a number leaves the field as it was.
  if (!number) return false;
  UiState(SceneOf(t)).*kField = TslInteger(*number);
  return true;
}

std::string UserLoginName() {
  std::string name = GetUserName();
  // The environment is the fallback for a system call that gave no name.
  if (name.empty()) name = GetEnvironment("USER").value_or("");
  // A name over 255 bytes is given as empty text rather than cut, since a shortened name could be
  // taken for another user's.
  return name.size() <= 255 ? name : std::string();
}

// The clock for interpreters that aren't a SceneInterp. It is shared by all of them and starts at
// the first call of this function, not with a run, so the first read of "elapsed" gives nearly 0.
std::chrono::steady_clock::time_point& PlainRunStart() {
  static std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}
// Returns a reference, so the same function serves reading the time and restarting it.
std::chrono::steady_clock::time_point& RunStart(MrvSceneThing& t) {
  SceneInterp* run = AsSceneInterp(t.interp);
  return run ? run->runStart : PlainRunStart();
}

/// Names kept so that old scripts hear why they no longer work.
constexpr const char* kWithdrawn[] = {
    "exportMultiple has been withdrawn; this functionality is now controlled by presets. ",
    "exportMultiplePref has been withdrawn; this functionality is now controlled by presets. "};
template <int kWhich>
TslPtr WithdrawnGet(MrvSceneThing& t, int) {
  // The index picks the message that names the attribute used, and the error is also the result of
  // the read.
  return t.Error(kWithdrawn[kWhich]);
}
template <int kWhich>
bool WithdrawnSet(MrvSceneThing& t, const TslPtr&) {
  t.Error(kWithdrawn[kWhich]);
  // Nothing is stored; the script hears about it through the error just given.
  return true;
}

const Attribute kProgramAttributes[] = {
    {"OSbits", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(64); }},
    {"build", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(BuildNumber()); }},
    {"marketing", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(std::string(kReleaseName)); }},
    {"release", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(kVersionNumber); }},
    {"codePage", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(0); }},
    {"codeLanguage",
     [](MrvSceneThing& t, int line) -> TslPtr {
       const std::string language = GetPreferredLanguage();
       // No known language is null for the script, not empty text.
       if (language.empty()) return nullptr;
       return Reply(t, line).Result(language);
     }},
    {"threadsUse", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(GetParallelThreadCount()); }},
    {"threadsMax",
     [](MrvSceneThing& t, int line) {
       // hardware_concurrency may return 0 when the number isn't known, so the result is held to
       // at least 1.
       return Reply(t, line).Result(std::max(1, int(std::thread::hardware_concurrency())));
     }},
    {"executable", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(GetExecutablePath()); }},
    {"systemPath", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(BundleParentFolder()); }},
    {"userPath", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(ApplicationFolder()); }},
    {"logPath", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(LogsFolder()); }},
    {"userName", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(UserLoginName()); }},
    {"userID", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(std::to_string(GetUserId())); }},
    {"macaddr", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(GetMacAddress().value_or("")); }},
    {"elapsed",
     [](MrvSceneThing& t, int line) {
       // A duration of double counts in seconds with fractions, and the steady clock isn't moved
       // by changes to the system time.
       const std::chrono::duration<double> since = std::chrono::steady_clock::now() - RunStart(t);
       return Reply(t, line).Result(since.count());
     },
     [](MrvSceneThing& t, const TslPtr& value) {
       const std::optional<double> number = NumberOf(value);
       // A value that isn't a number is treated like a number other than 0: an error, and the
       // timer runs on.
       if (!number || *number != 0) {
         t.Error("Can only set the timer to zero");
         return true;
       }
       RunStart(t) = std::chrono::steady_clock::now();
       return true;
     }},
    {"exportMultiple", WithdrawnGet<0>, WithdrawnSet<0>},
    {"exportMultiplePref", WithdrawnGet<1>, WithdrawnSet<1>},
};

const Attribute kSettingAttributes[] = {
    {"startFrame", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(PrefInt(Pref::first1)); }},
    {"matchFrameNumbers",
     [](MrvSceneThing& t, int line) {
       // The read still works: the error is reported first and the preference is returned after
       // it.
       t.Error(
           "Obsolete Scene.matchFrameNumbers being used, script must be updated to use Shot.matchFrameNumbers "
           "instead!");
       return Reply(t, line).Result(PrefInt(Pref::matchFNO));
     }},
    {"playRate", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(UiState(SceneOf(t)).pbrate); },
     [](MrvSceneThing& t, const TslPtr& value) {
       const std::optional<double> rate = NumberOf(value);
       if (!rate) return false;
       // The rate is stored with its fraction, unlike the integer settings below, which are
       // rounded.
       UiState(SceneOf(t)).pbrate = *rate;
       // The buttons are refreshed after the new rate is stored, as they would otherwise show the
       // old one. Without a hook just the rate changes.
       if (const auto& update = SceneAppCalls().updatePlayButtons) update(SceneOf(t));
       return true;
     }},
    {"burnInWhen", GetInterfaceInt<&InterfaceState::burnin_when>, SetInterfaceInt<&InterfaceState::burnin_when>},
    {"burnInWhat", GetInterfaceInt<&InterfaceState::burnin_mode>, SetInterfaceInt<&InterfaceState::burnin_mode>},
    {"viewFlags", GetInterfaceInt<&InterfaceState::view_flags>, SetInterfaceInt<&InterfaceState::view_flags>},
    {"appearFlags", GetInterfaceInt<&InterfaceState::taffy_flags>, SetInterfaceInt<&InterfaceState::taffy_flags>},
    {"useAltColor",
     [](MrvSceneThing& t, int line) {
       // One bit of the field that "appearFlags" reads and writes as a whole, so a change through
       // either name shows in the other.
       return Reply(t, line).Result((UiState(SceneOf(t)).taffy_flags & TAFFY_ALT_COLORS) != 0);
     },
     [](MrvSceneThing& t, const TslPtr& value) {
       const std::optional<double> flag = NumberOf(value);
       if (!flag) return false;
       // The value is made an integer first, so 0.2 counts as 0 and clears the bit. The other bits
       // of the field are left alone.
       if (TslInteger(*flag) != 0)
         UiState(SceneOf(t)).taffy_flags |= TAFFY_ALT_COLORS;
       else
         UiState(SceneOf(t)).taffy_flags &= ~TAFFY_ALT_COLORS;
       return true;
     }},
    {"exportUnits",
     [](MrvSceneThing& t, int line) {
       return Reply(t, line).Result(std::string(SceneWide(SceneOf(t)).GetUnitsName()));
     },
     [](MrvSceneThing& t, const TslPtr& value) {
       const std::optional<std::string> text = TextOf(value);
       // SetUnitsByName both tries the name and applies it, so an unknown name ends here with an
       // error, as does a value that isn't text.
       if (!text || !SceneWide(SceneOf(t)).SetUnitsByName(*text)) {
         t.Error("Unknown/unsupported units setting string");
         return false;
       }
       return true;
     }},
    {"geoDirection",
     [](MrvSceneThing& t, int line) { return Reply(t, line).Result(SceneWide(SceneOf(t)).GetObjKeyMode()); },
     [](MrvSceneThing& t, const TslPtr& value) {
       const std::optional<double> mode = NumberOf(value);
       if (!mode) return false;
       // The number is made an integer but not checked against a range here.
       SceneWide(SceneOf(t)).SetObjKeyMode(TslInteger(*mode));
       return true;
     }},
    {"clipboard", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(GetClipboardData().value_or("")); },
     [](MrvSceneThing& t, const TslPtr& value) {
       // Null is refused with an error rather than taken as empty text, so what is on the
       // clipboard survives.
       if (!value) {
         t.Error("trying to put null on the clipboard");
         return false;
       }
       SetClipboardData(value->ToString());
       return true;
     }},
    {"selectedSpline",
     [](MrvSceneThing& t, int line) -> TslPtr {
       const int spline = Db(SceneOf(t)).Get<int>(SCENE, SCENE_SELSPLINE);
       // The stored index is checked against the current count, as it may be -1 or lie past the
       // last spline; both read as null.
       if (spline < 0 || spline >= Db(SceneOf(t)).CountOrZero(SPLINE)) return nullptr;
       return new MrvSplineThing(t.interp, spline, line);
     },
     [](MrvSceneThing& t, const TslPtr& value) {
       const MrvSplineThing* spline = value.As<MrvSplineThing>();
       // Null passes and is stored as -1 below, which the getter reads as no selection; another
       // type of value is refused.
       if (value && !spline) return false;
       Db(SceneOf(t)).Put(spline ? spline->first : -1, SCENE, SCENE_SELSPLINE);
       return true;
     }},
    {"editMesh",
     [](MrvSceneThing& t, int line) -> TslPtr {
       const int mesh = SceneWide(SceneOf(t)).GetMeshEdit();
       // A negative index means that no mesh is being edited.
       if (mesh < 0) return nullptr;
       return new MrvMeshThing(t.interp, mesh, line);
     },
     [](MrvSceneThing& t, const TslPtr& value) {
       const MrvMeshThing* mesh = value.As<MrvMeshThing>();
       // Null is passed on as -1.
       SceneWide(SceneOf(t)).SetMeshEdit(mesh ? mesh->first : -1);
       return true;
     }},
};

}  // namespace

// Two tables, two spans: both refer to static data, so they may be kept by the caller.
std::span<const ThingAttribute<MrvSceneThing>> SceneProgramAttributes() { return kProgramAttributes; }
std::span<const ThingAttribute<MrvSceneThing>> SceneSettingAttributes() { return kSettingAttributes; }
