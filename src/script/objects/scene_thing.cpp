// `Scene`: the scene's own settings, what the driver told the script about its run, and a few calls on the scene.
#include <chrono>

#include "core/base/log.h"
#include "core/base/version.h"
#include "core/platform/application.h"
#include "core/prefs/interface_language.h"
#include "engine/color/color_map_manager.h"
#include "engine/interchange/alembic_export.h"
#include "engine/interchange/fbx_export.h"
#include "engine/interchange/fbx_import.h"
#include "engine/interchange/usd_scene_import.h"
#include "engine/lens/lens_presets.h"
#include "engine/solve/solver_output.h"
#include "scene/db/undo_history.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/project/path_tokens.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/lang/json_values.h"
#include "script/lang/list.h"
#include "script/objects/april_things.h"
#include "script/objects/axis_values.h"
#include "script/objects/object_things.h"
#include "script/objects/scene_interp.h"
#include "script/objects/scene_thing.h"
#include "script/objects/shot_things.h"
#include "script/objects/xml_node_thing.h"

namespace {

using Attribute = ThingAttribute<MrvSceneThing>;
using Member = ThingMember<MrvSceneThing>;

// Dereferences the scene pointer without a test. The entries in `kSceneAttributes`, `kMembers` and
// `kScriptMembers` can rely on it because `GetAttribute`, `SetAttribute` and `FunEval` return
// early when `Scene()` is null, before those tables are searched.
MrvI& SceneOf(MrvSceneThing& thing) { return *thing.interp.scene; }
// Builds a call with no arguments, purely so that an attribute getter can use `Result` to turn a
// C++ value into a script value tied to the line that asked.
TslCall Reply(MrvSceneThing& thing, int line) { return {thing.interp, {}, line}; }
/// What the driver set; a plain interpreter has the defaults.
const SceneInterp& Run(MrvSceneThing& thing) {
  // Built once, on the first call, and shared by every plain interpreter after that, so the
  // returned reference stays valid. It is const: a setter can't change the run through `Run` and
  // has to ask `AsSceneInterp` for the writable one.
  static const SceneInterp kNoRun(nullptr, TslMode::Restricted);
  const SceneInterp* run = AsSceneInterp(thing.interp);
  return run ? *run : kNoRun;
}

// Each entry is a name, a getter and sometimes a setter; an entry without a setter is read-only,
// since `SetAttribute` then returns false. This table is searched before the scene is tested, and
// the getters here need nothing but the interpreter, so they also answer when there is no scene.
const Attribute kRunAttributes[] = {
    {"scriptFile", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(t.interp.ScriptPath()); }},
    {"importFile", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(Run(t).inputFileName); }},
    {"exportFile", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(Run(t).exportFile); },
     [](MrvSceneThing& t, const TslPtr& value) {
       // Anything that is not text is refused before either copy of the setting is touched.
       const std::optional<std::string> text = TextOf(value);
       if (!text) return false;
       // The name is kept twice: in the scene table and in the current run. The getter reads the
       // run's copy, so without the second write a script would read back the old name after
       // setting a new one.
       Db(SceneOf(t)).PutS(*text, SCENE, SCENE_EXPFIL);
       if (SceneInterp* run = AsSceneInterp(t.interp)) run->exportFile = *text;
       return true;
     }},
    {"exportType", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(Run(t).exporterName); },
     [](MrvSceneThing& t, const TslPtr& value) {
       const std::optional<std::string> text = TextOf(value);
       if (!text) return false;
       Db(SceneOf(t)).PutS(*text, SCENE, SCENE_EXPTYPE);
       // Keeps the run's copy in step with the table, as for `exportFile`, because the getter
       // reads `exporterName` from the run.
       if (SceneInterp* run = AsSceneInterp(t.interp)) run->exporterName = *text;
       return true;
     }},
    {"exportAgain",
     [](MrvSceneThing& t, int line) { return Reply(t, line).Result(Run(t).runMode == ExportMode::Again); }},
    {"exportSettings",
     [](MrvSceneThing& t, int line) { return Reply(t, line).Result(Run(t).runMode == ExportMode::Configure); }},
    {"multiExport", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(Run(t).multiExport); }},
    {"noDialogs", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(t.interp.noDialogs); },
     [](MrvSceneThing& t, const TslPtr& value) {
       const std::optional<double> flag = NumberOf(value);
       if (flag) t.interp.noDialogs = TslInteger(*flag);
       // A value that is not a number leaves the flag as it was and returns false.
       return bool(flag);
     }},
    {"recalcSplines", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(t.interp.recalcSplines); },
     [](MrvSceneThing& t, const TslPtr& value) {
       const std::optional<double> flag = NumberOf(value);
       // Compared with 0 after the conversion to an integer, so 2 or -1 turns the flag on just as
       // 1 does.
       if (flag) t.interp.recalcSplines = TslInteger(*flag) != 0;
       return bool(flag);
     }},
};

TslPtr ActiveObject(MrvSceneThing& t, int line) {
  // Each read makes a new wrapper around the index that is active at that moment. A script that
  // keeps the result keeps that object, even if another one becomes active later.
  return new MrvObjThing(t.interp, Focus(SceneOf(t)).ActiveObject(), line);
}

/// Only an object is taken; the time bar then spans its shot.
bool SetActiveObject(MrvSceneThing& t, const TslPtr& value) {
  // The cast doubles as the type test: a value of another kind gives null, and the function
  // returns false with the focus unchanged.
  const MrvObjThing* object = value.As<MrvObjThing>();
  if (!object) return false;
  Focus(SceneOf(t)).SetActiveObject(object->first);
  // Has to follow `SetActiveObject`, because the hook fits the time bar to the active shot, which
  // would otherwise still be the previous one. The hook may be empty, and then the time bar is
  // left alone.
  if (const auto& reset = SceneAppCalls().resetTimeBar) reset(SceneOf(t));
  return true;
}

/// A playback frame kept within the active shot; a scene without that shot has no range to keep it in.
int FrameInActiveShot(MrvI& scene, int frame) {
  const int shot = Focus(scene).ActiveShot();
  // Valid shots run from 0 to the count less one: with 3 shots, 2 passes but 3 and -1 return the
  // frame untouched. The test must come before the shot's start and end are looked up.
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return frame;
  // For a shot from 10 to 50, frame 5 becomes 10, 70 becomes 50 and 30 stays. `std::clamp`
  // requires that the start is not above the end.
  return std::clamp(frame, Shots(scene).GetShotStart(shot), Shots(scene).GetShotEnd(shot));
}

// These entries may use `SceneOf` freely, because the table is searched only after the scene test.
// `activeObj` and `activeObject` are two names for the same pair of functions, so a change to
// either function affects both.
const Attribute kSceneAttributes[] = {
    {"colorMaps", [](MrvSceneThing& t, int line) -> TslPtr { return new MrvColorMapListThing(t.interp, line); }},
    {"lensPresets", [](MrvSceneThing& t, int line) -> TslPtr { return new MrvLensPresetListThing(t.interp, line); }},
    {"activeObj", ActiveObject, SetActiveObject},
    {"activeObject", ActiveObject, SetActiveObject},
    {"version", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(std::string(kVersionText)); }},
    {"platform", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(std::string("MACTEL")); }},
    {"sourceFile",
     [](MrvSceneThing& t, int line) {
       // The path may be null, and building a `std::string` from a null pointer is undefined, so a
       // script gets an empty text in that case.
       const char* path = Focus(SceneOf(t)).ProjectPath();
       return Reply(t, line).Result(std::string(path ? path : ""));
     },
     [](MrvSceneThing& t, const TslPtr& value) {
       // The next save goes there; nothing leaves it as it was.
       if (const std::optional<std::string> path = TextOf(value)) UiState(SceneOf(t)).save_file = *path;
       // Returns true for a value that is not text as well, so such a write is ignored quietly,
       // unlike the setters that return false for a wrong type.
       return true;
     }},
    {"playStart", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(UiState(SceneOf(t)).playStart); },
     [](MrvSceneThing& t, const TslPtr& value) {
       const std::optional<double> frame = NumberOf(value);
       if (!frame) return false;
       // The frame is fitted to the shot that is active at the time of the write; the stored value
       // is not adjusted here when another shot becomes active. Both ends of the range are fitted
       // separately, without comparing one with the other.
       UiState(SceneOf(t)).playStart = FrameInActiveShot(SceneOf(t), TslInteger(*frame));
       return true;
     }},
    {"playEnd", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(UiState(SceneOf(t)).playEnd); },
     [](MrvSceneThing& t, const TslPtr& value) {
       const std::optional<double> frame = NumberOf(value);
       if (!frame) return false;
       UiState(SceneOf(t)).playEnd = FrameInActiveShot(SceneOf(t), TslInteger(*frame));
       return true;
     }},
    {"batchRun", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(UiState(SceneOf(t)).batch); }},
    {"info", [](MrvSceneThing& t, int line) { return Reply(t, line).Result(SceneWide(SceneOf(t)).GetSceneInfo()); },
     [](MrvSceneThing& t, const TslPtr& value) {
       // The null test protects the `ToString` call below. Any other value is accepted and stored
       // as its text, so a number works here where `exportFile` would go by `TextOf`.
       if (!value) return false;
       SceneWide(SceneOf(t)).SetSceneInfo(value->ToString());
       return true;
     }},
};

/// The axis setting is checked: an out-of-range one would make every later conversion fail.
bool SetAxes(MrvSceneThing& t, const TslPtr& value) {
  const std::optional<double> mode = NumberOf(value);
  if (!mode) return false;
  // The test uses the converted integer, the same value that is stored below, so what was checked
  // and what is kept can't differ. 0, 1 and 2 pass; -1 and 3 are reported.
  if (TslInteger(*mode) < 0 || TslInteger(*mode) > 2) {
    t.Error("axisMode must be 0, 1 or 2");
    // True although nothing was stored: the error has already been reported with its own text,
    // while false is kept for a value that is not a number.
    return true;
  }
  Db(SceneOf(t)).Put(TslInteger(*mode), SCENE, SCENE_AXES);
  return true;
}

/// The scene root's plain values, by the attribute numbers of the scene table.
const KeyedAttribute kStoredValues[] = {
    {"uniqueID", KA_READONLY, 71},
    {"creatorID", KA_READONLY, 99},
    {"writerID", KA_READONLY, 100},
    {"onlySelected", 0, 1},
    {"axisMode", 0, 4},
    {"cameraViewType", 0, 7},
    {"constrain", 0, 11},
    {"editMeshIndex", 0, 12},
    {"perspNear", 0, 14},
    {"perspFar", 0, 15},
    {"perspTrackerSize", 0, 16},
    {"perspKeyMarkSize", 0, 17},
    {"perspCameraSize", 0, 18},
    {"perspObjectSize", 0, 19},
    {"perspLightSize", 0, 20},
    {"perspOrbit", 0, 21},
    {"perspMeshVertexSize", 0, 22},
    {"perspBigVertexSize", 0, 22},
    {"perspSmallVertexSize", 0, 108},
    {"perspInterOcular", 0, 60},
    {"perspVergeDistance", 0, 61},
    {"spinalLockWeight", 0, 23},
    {"spinalDragTime", 0, 24},
    {"spinalReleaseTime", 0, 25},
    {"spinalUpdateFlag", 0, 26},
    {"holdMode", 0, 27},
    {"holdAllTrackers", 0, 28},
    {"holdAllTransitions", 0, 29},
    {"holdMinimumLength", 0, 30},
    {"holdFarOverlap", 0, 31},
    {"holdCombineFar", 0, 32},
    {"holdFraction", 0, 33},
    {"ftuneAutomatic", 0, 54},
    {"ftuneKeySpacing", 0, 55},
    {"ftuneTrackerSize", 0, 56},
    {"ftuneTrackerAspect", 0, 57},
    {"ftuneUSearch", 0, 58},
    {"ftuneVSearch", 0, 59},
    {"runTextures", 0, 62},
    {"solverOutput", 0, 76},
    {"ambientColor", 0, 81},
    {"shadowColor", 0, 101},
    {"meshDeDupeMode", 0, 96},
    {"geoEffortReg", 0, 83},
    {"geoEffortFine", 0, 85},
    {"geoSlope", 0, 84},
    {"autoClean", 0, 94},
    {"autoPlace", 0, 95},
    {"cleanupBadF", 0, 86},
    {"cleanupHiErr", 0, 87},
    {"cleanupNetErr", 0, 88},
    {"cleanupShort", 0, 89},
    {"cleanupFarish", 0, 90},
    {"cleanupFixes", 0, 91},
    {"cleanupShowing", 0, 92},
    {"maxiters", 0, 102},
    {"stopOnIters", 0, 103},
    {"stopOnHPix", 0, 104},
    {"troubleMode", 0, 105},
    {"lastSavedFileName", 0, 106},
    {"keepWorldSize", 0, 109},
    {"JSONpresets", 0, 110},
    {"maskMLtemplate", 0, 112},
    {"maskMLwriteGarbage", 0, 113},
    {"batchOriginalSource", 0, 114},
    {"enableAdvancedConstraints", 0, 115},
    {"weightAdvancedConstraints", 0, 116},
    {"splinesChanged", 0, 39},
};

// A member first checks its arguments, by pattern or by count, and most answer a mismatch with
// `NoSuchMember`. In the patterns "n" is a number, "s" a text, and what follows "|" may be left
// out. Returning null means that the call has no result.
const Member kMembers[] = {
    {"SetFrame",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       Focus(SceneOf(t)).SetFrame(call.Int(0));
       return nullptr;
     }},
    {"ClearSelection",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       Trackers(SceneOf(t)).ClearTkSelection();
       return nullptr;
     }},
    // Both act only inside the run's open change, and do nothing without one.
    {"SubStart",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       if (!Db(SceneOf(t)).IsHolding()) return nullptr;
       return call.Result(Db(SceneOf(t)).SubStart());
     }},
    // Back to the mark given, or to the last one when none is given or there is no such mark.
    {"SubCancel",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("|n")) return call.NoSuchMember();
       // Without this test `SubCancel` could be reached with no mark to go back to. The order
       // matters too: the history is looked at only once a change is known to be open.
       if (!Db(SceneOf(t)).IsHolding() || Db(SceneOf(t)).History().substarts.empty()) return nullptr;
       Db(SceneOf(t)).SubCancel(call.Count() == 1 ? call.Int(0) : -1);
       return nullptr;
     }},
    {"Shutdown",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       // Nothing is closed here; the call only records the request in the interpreter's flow
       // state. `Shutdown(0)` asks for an ordinary close and `Shutdown(1)`, or any other nonzero
       // number, for a forced one.
       t.interp.flowState = call.Number(0) != 0 ? FLOW_FORCE_CLOSE_APPLICATION : FLOW_CLOSE_APPLICATION;
       return nullptr;
     }},
    {"Redraw",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // A scene with lightweight windows skips the redraw, and the script sees no difference,
       // since the call has no result either way.
       if (!Windows(SceneOf(t)).IsLightweight()) Windows(SceneOf(t)).RedrawAll();
       return nullptr;
     }},
    {"Save",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       if (!MayWriteFile(call.interp, call.Text(0))) return call.Result(0);
       return call.Result(Db(SceneOf(t)).Save(call.Text(0)).has_value() ? 0 : 1);
     }},
    {"Beep",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       MessageBeep();
       return nullptr;
     }},
    {"PlaySound",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("a")) return call.NoSuchMember();
       PlaySound(call.Text(0));
       return nullptr;
     }},
    {"WriteTranslationTemplate",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       // Permission is asked before the file is touched. A refusal gives 0, the same as a failed
       // write, so 1 is the one answer that means the template was written.
       if (!MayWriteFile(call.interp, call.Text(0))) return call.Result(0);
       return call.Result(WriteTranslationTemplate(call.Text(0)) ? 1 : 0);
     }},
    {"ResolveFilenameTags",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       // A text template, then any value: a shot names the shot, anything else none.
       if (!call.Matches("s|?")) return call.NoSuchMember();
       // The cast gives null for a value that is not a shot, and the expansion then gets -1 for
       // "no shot". So a second argument of 5 has the same effect as leaving it out.
       const MrvShotThing* shot = call[1].As<MrvShotThing>();
       return call.Result(ExpandPathTokens(SceneOf(t), call.Text(0), shot ? shot->first : -1));
     }},
    {"DeletePendingNow",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       ApplyDeferredDeletes(t.interp);
       return nullptr;
     }},
    // The status line only, and not over a line that was logged a moment ago.
    {"ReportInfo",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       ShowStatus(call.Text(0));
       return nullptr;
     }},
    {"ReportLogged",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       LogInfo(call.Text(0));
       return nullptr;
     }},
    {"ReportUnforwarded",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       LogQuietText(call.Text(0));
       return nullptr;
     }},
    {"ReportError",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       LogError(call.Text(0));
       return nullptr;
     }},
    {"ReadXMLFile",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 1) return call.NoSuchMember();
       auto node = std::make_shared<XmlNode>();
       // On success the wrapper shares ownership of the node, which therefore outlives this
       // function. When reading fails the node is dropped here and the script gets null, which it
       // can test for.
       return node->ReadFile(call.Text(0)) ? new MrvXMLNodeThing(t.interp, node, call.line) : nullptr;
     }},
    {"EmptyXMLNode",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       return new MrvXMLNodeThing(t.interp, std::make_shared<XmlNode>(), call.line);
     }},
    {"AprilTagDetector",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       return new MrvAprilDetThing(t.interp, std::make_shared<AprilDetector>(call.Int(0)), call.line);
     }},
    {"ExportFBX",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       // Called without a file name, the FBX, ABC and USD calls answer 0 instead of
       // `NoSuchMember`, so a script sees a result and not an error about the member.
       if (call.Count() == 0) return call.Result(0);
       if (!MayWriteFile(call.interp, call.Text(0))) return call.Result(0);
       return call.Result(ExportFbx(SceneOf(t), call.Text(0), call.Text(1)) ? 1 : 0);
     }},
    {"ExportABC",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() == 0) return call.Result(0);
       if (!MayWriteFile(call.interp, call.Text(0))) return call.Result(0);
       // The exporter's own result is handed on as it is, not reduced to 1 or 0 as for
       // `ExportFBX`. The settings text is optional and becomes empty when it is left out.
       return call.Result(AbcExportScene(SceneOf(t), call.Text(0), call.Count() > 1 ? call.Text(1) : ""));
     }},
    {"ImportFBX",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() == 0) return call.Result(0);
       return call.Result(RunFbxImport(SceneOf(t), call.Text(0), call.Count() > 1 ? call.Text(1) : ""));
     }},
    {"ImportUSD",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() == 0) return call.Result(0);
       return call.Result(USDImport(SceneOf(t), call.Text(0), call.Count() > 1 ? call.Text(1) : ""));
     }},
};

/// One keyed list for each script of a kind: name, extension (not for tools), file, submenu and source.
TslPtr ListScripts(MrvSceneThing& t, const TslCall& call, int kind) {
  // `kind` uses the numbering of `ScriptFolderHooks::list`: 1 importers, 2 tools, 3 exporters.
  const auto& list = SceneScriptFolderHooks().list;
  std::vector<TslPtr> entries;
  // An empty hook counts as a folder without scripts, so the result is an empty list and not an
  // error. The temporary vector lives until the loop ends, so `script` may safely refer into it.
  for (const ScriptListing& script : list ? list(kind) : std::vector<ScriptListing>{}) {
    auto* entry = new ListThing(t.interp, call.line);
    entry->AddNamed("name", call.Result(script.title));
    // For a tool the key is absent, not empty, so a script that handles all three kinds can't
    // count on finding it.
    if (kind != 2) entry->AddNamed("extension", call.Result(script.extension));
    entry->AddNamed("file", call.Result(script.path));
    // Drops only the final separator: "A|B|" becomes "A|B" and "A|" becomes "A". An empty path
    // fails the `ends_with` test and stays empty, so the subtraction is never made on a size of 0.
    const std::string submenu =
        script.menuPath.ends_with('|') ? script.menuPath.substr(0, script.menuPath.size() - 1) : script.menuPath;
    entry->AddNamed("submenu", call.Result(submenu));
    entry->AddNamed("source", call.Result(script.status));
    entries.push_back(entry);
  }
  return NewListFromChildren(t.interp, entries, call.line);
}

// The kind and the output form are template arguments, so that each combination is a plain
// function with the signature that the member table expects, with no need for a wrapper per entry.
template <int kKind, bool kJson>
TslPtr ScriptsOfKind(MrvSceneThing& t, const TslCall& call) {
  if (call.Count() != 0) return call.NoSuchMember();
  // Both forms start from this one list, so a field added in `ListScripts` reaches the JSON text
  // as well.
  const TslPtr list = ListScripts(t, call, kKind);
  if (!kJson) return list;
  std::string text;
  JSONwriteText(list, call.line, text);
  return call.Result(text);
}

// The hooks are looked up at each call, so they may be filled in after this table is built. An
// empty one has its own fallback: the lists come out empty, `FindNewScripts` does nothing,
// `IsScriptIgnored` gives false, and the other two answer through `NotAvailable`.
const Member kScriptMembers[] = {
    {"Importers", ScriptsOfKind<1, false>},
    {"Tools", ScriptsOfKind<2, false>},
    {"Exporters", ScriptsOfKind<3, false>},
    {"ImportersJSON", ScriptsOfKind<1, true>},
    {"ToolsJSON", ScriptsOfKind<2, true>},
    {"ExportersJSON", ScriptsOfKind<3, true>},
    {"FindNewScripts",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // This only requests the reading, which the hook carries out once the run has ended. A
       // script should not expect a list taken later in the same run to show new files because of
       // this call.
       if (const auto& findNew = SceneScriptFolderHooks().findNew) findNew();
       return nullptr;
     }},
    {"CancellableCall",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       // The arguments are not checked here; the whole call is passed on, so the hook has to
       // validate it.
       const auto& run = SceneScriptFolderHooks().cancellableCall;
       if (!run) return NotAvailable(call, "Cancellable calls");
       return run(call);
     }},
    {"TidyUpScripts",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const auto& tidyUp = SceneScriptFolderHooks().tidyUp;
       if (!tidyUp) return NotAvailable(call, "Tidying up the script folders");
       return call.Result(tidyUp(call.Int(0)));
     }},
    {"IsScriptIgnored",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       const auto& isIgnored = SceneScriptFolderHooks().isIgnored;
       // The left side guards the call, since invoking an empty `std::function` throws. Without
       // the hook no script counts as ignored.
       return call.Result(isIgnored && isIgnored(call.Text(0)));
     }},
};

}  // namespace

// One set of hooks for the whole process, made on first use and handed out by mutable reference so
// that the driver can fill it in. Being local to the function, it is ready even for a caller that
// runs during static initialisation.
ScriptFolderHooks& SceneScriptFolderHooks() {
  static ScriptFolderHooks hooks;
  return hooks;
}

// Looks in the run's attributes first, then needs a scene, then tries two special names and the
// scene tables, and leaves the rest to the stored values. `axisMode` is also in `kStoredValues`,
// but the test by name below catches it first, as it does `solverOutput`.
TslPtr MrvSceneThing::GetAttribute(std::string_view name, int atLine) {
  if (const Attribute* entry = FindThingEntry<Attribute>({kRunAttributes}, name)) return entry->get(*this, atLine);
  if (!Scene()) return nullptr;
  if (name == "axisMode") return Reply(*this, atLine).Result(Db(*interp.scene).Get<int>(SCENE, SCENE_AXES));
  // The solve thread appends to it while a script may read it; a write goes through the table like the others.
  if (name == "solverOutput") return Reply(*this, atLine).Result(SolveState(*interp.scene).OutputText());
  if (const Attribute* entry =
          FindThingEntry<Attribute>({kSceneAttributes, SceneProgramAttributes(), SceneSettingAttributes(),
                                     SceneRecentAttributes(), SceneSessionAttributes(), SceneUserAttributes()},
                                    name))
    return entry->get(*this, atLine);
  return GetKeyedAttribute(interp, name, kStoredValues, atLine, SCENE, -1);
}

// Follows the same order as `GetAttribute`, so a name resolves alike for reading and writing. The
// exception is `solverOutput`, which has no special case here and is written through
// `kStoredValues`.
bool MrvSceneThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (const Attribute* entry = FindThingEntry<Attribute>({kRunAttributes}, name))
    return entry->set && entry->set(*this, value);
  // Without a scene a write is accepted and dropped: returning true keeps it from being treated as
  // a refused value.
  if (!Scene()) return true;
  // Has to come before the fallback at the end, which would find `axisMode` in `kStoredValues` and
  // bypass the range check in `SetAxes`.
  if (name == "axisMode") return SetAxes(*this, value);
  if (const Attribute* entry =
          FindThingEntry<Attribute>({kSceneAttributes, SceneProgramAttributes(), SceneSettingAttributes(),
                                     SceneRecentAttributes(), SceneSessionAttributes(), SceneUserAttributes()},
                                    name))
    return entry->set && entry->set(*this, value);
  return SetKeyedAttribute(interp, value, name, kStoredValues, SCENE, -1);
}

// The scene test covers every member, so even calls that use no scene, such as `Beep` or
// `ReportInfo`, do nothing and give null without one.
TslPtr MrvSceneThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Scene()) return nullptr;
  return CallThingMember(*this,
                         {std::span<const Member>(kMembers), std::span<const Member>(kScriptMembers), SceneAppMembers(),
                          SceneSessionMembers(), SceneFileMembers(), SceneUserMembers()},
                         name, call);
}

std::vector<std::string> MrvARGVListThing::Names() const { return SceneAppCalls().scriptArguments; }

// The manager's Instance throws "ColorMapManager not initialised" before it is made.
std::vector<std::string> MrvColorMapListThing::Names() const {
  std::vector<std::string> maps;
  ColorMapManager& manager = ColorMapManager::Instance();
  // Keeps the manager's order, so its entry 0 is what a script reads as element 1.
  for (int i = 0; i < manager.Count(); ++i) maps.push_back(manager.NameAt(i));
  return maps;
}

std::vector<std::string> MrvLensPresetListThing::Names() const {
  std::vector<std::string> names;
  const LensPresetList& presets = LensPresets();
  for (int i = 0; i < presets.Count(); ++i) names.push_back(presets.GetName(i));
  return names;
}

// Gathers all the names just to count them, and `Element` gathers them again. A loop over a long
// list therefore repeats that work at each step, in exchange for never showing outdated names.
int MrvNameListThing::ElementCount() { return int(Names().size()); }

TslPtr MrvNameListThing::Element(int index, int atLine) {
  const std::vector<std::string> all = Names();
  // Script indexes start at 1: with 3 names, 3 gives `all[2]`, while 0 and 4 raise the error, as
  // any index does on an empty list. The test uses the names just gathered, because the list may
  // have changed since the script asked for its length.
  if (index < 1 || index > int(all.size())) return interp.RunTimeError("object index out of range", atLine);
  return NewStringThing(interp, all[index - 1], atLine);
}
