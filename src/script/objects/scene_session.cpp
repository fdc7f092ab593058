// `Scene` attributes and calls about the working session around the scene: saved playback ranges, displays, the
// status line, rooms, the scene's XML clipboard and the calls that refresh the main window.
#include <cstdlib>

#include "core/base/strings.h"
#include "core/platform/application.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "engine/lens/lens_presets.h"
#include "engine/phases/phase_records.h"
#include "engine/preprocess/prepsets.h"
#include "engine/solve/solver_output.h"
#include "engine/tracking/run_trackers.h"
#include "scene/db/undo_history.h"
#include "scene/items/edited_note.h"
#include "scene/items/playback_ranges.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "scene/items/xml_clipboard.h"
#include "scene/project/path_tokens.h"
#include "scene/project/project.h"
#include "scene/project/upgrade.h"
#include "script/lang/interp.h"
#include "script/lang/json_values.h"
#include "script/lang/list.h"
#include "script/objects/phase_things.h"
#include "script/objects/scene_thing.h"
#include "script/objects/xml_node_thing.h"
#include "widgets/dialogs/prompt_for_text.h"
#include "widgets/widget.h"

namespace {

using Attribute = ThingAttribute<MrvSceneThing>;
using Member = ThingMember<MrvSceneThing>;

// Needs an interpreter with a scene, because the pointer is dereferenced without a test.
MrvI& SceneOf(MrvSceneThing& thing) { return *thing.interp.scene; }
// An attribute has no call of its own, so one without arguments is made up here to reach Result,
// which turns a C++ value into a script value for the given line.
TslCall Reply(MrvSceneThing& thing, int line) { return {thing.interp, {}, line}; }

// `kRange` counts from 0 while the script's names count from 1: "playStart1" is range 0 and
// "playEnd4" is range 3 with `kEnd` set.
template <int kRange, bool kEnd>
TslPtr GetSavedRange(MrvSceneThing& t, int line) {
  const SavedPlaybackRanges& ranges = Attached<SavedPlaybackRanges>(SceneOf(t));
  return Reply(t, line).Result((kEnd ? ranges.savedPlayEnd : ranges.savedPlayStart)[kRange]);
}
template <int kRange, bool kEnd>
bool SetSavedRange(MrvSceneThing& t, const TslPtr& value) {
  const std::optional<double> frame = NumberOf(value);
  // A value that isn't a number is refused and the saved range stays as it was.
  if (!frame) return false;
  SavedPlaybackRanges& ranges = Attached<SavedPlaybackRanges>(SceneOf(t));
  (kEnd ? ranges.savedPlayEnd : ranges.savedPlayStart)[kRange] = TslInteger(*frame);
  return true;
}

/// Display `kIndex`'s left and top, or its width and height; zero for a display that isn't there.
template <int kIndex, bool kSize>
TslPtr GetDisplay(MrvSceneThing& t, int line) {
  // The displays are asked for at each read, so a display plugged in or removed during a session
  // shows up at the next one.
  const std::vector<RECT> displays = GetDisplayRects();
  // With two displays, "mon3Size" asks for index 3 of 2 and gets 0, 0 instead of an error.
  if (kIndex >= int(displays.size())) return Reply(t, line).Result(MvPoint{0, 0});
  const RECT& display = displays[kIndex];
  return Reply(t, line).Result(kSize ? MvPoint{double(display.Width()), double(display.Height())}
                                     : MvPoint{double(display.left), double(display.top)});
}

TslPtr CountDisplays(MrvSceneThing& t, int line) { return Reply(t, line).Result(int(GetDisplayRects().size())); }

// The hooks are filled in by the application. Any of them may be empty, so test a hook before
// calling it.
const SceneAppHooks& App() { return SceneAppCalls(); }

// Entries with one function can be read but have no setter.
const Attribute kSessionAttributes[] = {
    {"playStart1", GetSavedRange<0, false>, SetSavedRange<0, false>},
    {"playStart2", GetSavedRange<1, false>, SetSavedRange<1, false>},
    {"playStart3", GetSavedRange<2, false>, SetSavedRange<2, false>},
    {"playStart4", GetSavedRange<3, false>, SetSavedRange<3, false>},
    {"playEnd1", GetSavedRange<0, true>, SetSavedRange<0, true>},
    {"playEnd2", GetSavedRange<1, true>, SetSavedRange<1, true>},
    {"playEnd3", GetSavedRange<2, true>, SetSavedRange<2, true>},
    {"playEnd4", GetSavedRange<3, true>, SetSavedRange<3, true>},
    {"nMonitor", CountDisplays},
    {"nMonitors", CountDisplays},
    {"mon0Position", GetDisplay<0, false>},
    {"mon1Position", GetDisplay<1, false>},
    {"mon2Position", GetDisplay<2, false>},
    {"mon3Position", GetDisplay<3, false>},
    {"mon0Size", GetDisplay<0, true>},
    {"mon1Size", GetDisplay<1, true>},
    {"mon2Size", GetDisplay<2, true>},
    {"mon3Size", GetDisplay<3, true>},
    {"ARGV", [](MrvSceneThing& t, int line) -> TslPtr { return new MrvARGVListThing(t.interp, line); }},
    {"statusLine",
     [](MrvSceneThing& t, int line) {
       // Without a hook the status line reads as empty text.
       return Reply(t, line).Result(App().statusLine ? App().statusLine(SceneOf(t)) : std::string());
     },
     [](MrvSceneThing& t, const TslPtr& value) {
       // Null clears the line, as it is passed on as empty text.
       if (App().setStatusLine) App().setStatusLine(SceneOf(t), value ? value->ToString() : std::string());
       return true;
     }},
    {"branchName",
     [](MrvSceneThing& t, int line) { return Reply(t, line).Result(Db(SceneOf(t)).History().branchName); },
     [](MrvSceneThing& t, const TslPtr& value) {
       Db(SceneOf(t)).History().branchName = value ? value->ToString() : std::string();
       return true;
     }},
    {"activeRoom",
     [](MrvSceneThing& t, int line) {
       // A room that the script has asked for is not open yet, so the request comes before the
       // window's current room; a script thus reads back what it has just written.
       const std::string& pending = t.interp.pendingRoom;
       // This also covers a missing hook: `pending` is then given even if it is empty.
       if (!pending.empty() || !App().currentRoom) return Reply(t, line).Result(pending);
       return Reply(t, line).Result(App().currentRoom(SceneOf(t)));
     },
     [](MrvSceneThing& t, const TslPtr& value) {
       // Null is accepted but changes nothing, so an earlier request stays pending.
       if (!value) return true;
       t.interp.pendingRoom = value->ToString();
       // A panel's interpreter has no end of run to wait for.
       if (t.interp.keepAlive && t.interp.afterClose) t.interp.afterClose(t.interp);
       return true;
     }},
    {"editNoteID",
     [](MrvSceneThing& t, int line) {
       // The id is given as text because a script number is a double, which holds integers exactly
       // only up to 2^53.
       return Reply(t, line).Result(std::to_string(Attached<EditedNote>(SceneOf(t)).id));
     },
     [](MrvSceneThing& t, const TslPtr& value) {
       if (!value) return false;
       MrvI& scene = SceneOf(t);
       // Parsing stops at the first character that isn't a digit, and text that doesn't begin with
       // a number gives 0.
       Attached<EditedNote>(scene).id = std::strtoll(value->ToString().c_str(), nullptr, 10);
       // An open notes editor turns to the note and comes to the front, once the script has handed the window back.
       const HWND main = AppMainWindow();
       // The id is stored in any case; the editor is opened only if the main window exists, a
       // notes editor is already open and the id belongs to a note in this scene. The message is
       // posted, not sent, so this setter returns before it is handled.
       if (main && App().noteEditorOpen && App().noteEditorOpen() && Db(scene).CountOrZero(NOTE) > 0 &&
           SceneWide(scene).FindByUniqueId(NOTE, Attached<EditedNote>(scene).id) >= 0)
         PostMessage(main, WM_COMMAND, IDM_LAUNCH_EDITNOTES, 0);
       return true;
     }},
    {"releaseAsWritten",
     [](MrvSceneThing& t, int line) {
       const LoadedProject& loaded = LastLoadedProject();
       // The version counts only if the project loaded last is the one this scene came from. An id
       // of 0 stands for no loaded project and must not match a scene whose own id is 0. In both
       // cases the script reads 0.
       const bool same = loaded.id != 0 && loaded.id == SceneWide(SceneOf(t)).GetSceneRuid();
       return Reply(t, line).Result(same ? VersionNumber(loaded.version) : 0);
     }},
    {"batchCancelFlag",
     [](MrvSceneThing& t, int line) { return Reply(t, line).Result(SolveState(SceneOf(t)).stop.load()); }},
    {"clipXML",
     [](MrvSceneThing& t, int line) -> TslPtr {
       return new MrvXMLNodeThing(t.interp, Attached<XmlClipboard>(SceneOf(t)).node, line);
     },
     [](MrvSceneThing& t, const TslPtr& value) {
       const auto* node = value.As<MrvXMLNodeThing>();
       // Null, a value of another type and a node thing without a node are all refused, so the
       // clipboard keeps its old node.
       if (!node || !node->node) return false;
       Attached<XmlClipboard>(SceneOf(t)).node = node->node;
       return true;
     }},
    {"rootPhase",
     [](MrvSceneThing& t, int line) -> TslPtr {
       const int root = GetRootPhase(SceneOf(t));
       // A negative index means that no root phase is set, which the script sees as null.
       return root < 0 ? nullptr : new MrvPhaseThing(t.interp, root, line);
     },
     [](MrvSceneThing& t, const TslPtr& value) {
       const auto* phase = value.As<MrvPhaseThing>();
       // Null is let through to clear the root with -1 below; a value that is something other than
       // a phase is refused.
       if (value && !phase) return false;
       SetRootPhase(SceneOf(t), phase ? phase->first : -1);
       return true;
     }},
};

/// Each path token as a list of "tag" and "description".
TslPtr TemplateTagList(const TslCall& call) {
  std::vector<TslPtr> tags;
  for (const PathToken& token : PathTokens()) {
    // The raw pointer is kept for adding the named entries, while the list of tags takes hold of
    // the object on the next line, before anything else is added.
    auto* tag = new ListThing(call.interp, call.line);
    tags.emplace_back(tag);
    tag->AddNamed("tag", call.Result(std::string(token.token)));
    tag->AddNamed("description", call.Result(std::string(token.description)));
  }
  return NewListFromChildren(call.interp, tags, call.line);
}

/// Tracks the selected trackers one frame on from the script's frame. The one argument is ignored.
TslPtr TrackSelected(MrvSceneThing& t, const TslCall& call, TrackDirection direction) {
  // The argument has to be there even though its value isn't used.
  if (!call.Matches("a")) return call.NoSuchMember();
  // The selection is copied out before tracking starts, so the run works from a fixed list.
  const std::vector<int> selected = Trackers(SceneOf(t)).SelectedTrackers();
  // A negative script frame is raised to 0, so frame -3 tracks from 0.
  return call.Result(RunTrackers(SceneOf(t), direction, std::max(t.interp.Frame(), 0), selected));
}

/// A call on the main window: nothing happens without one.
TslPtr WindowCall(MrvSceneThing& t, const TslCall& call, const std::function<void(MrvI&)>& hook) {
  if (call.Count() != 0) return call.NoSuchMember();
  if (hook) hook(SceneOf(t));
  return nullptr;
}

const Member kSessionMembers[] = {
    {"TemplateTags",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       return call.Count() == 0 ? TemplateTagList(call) : call.NoSuchMember();
     }},
    {"TemplateTagsJSON",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       std::string text;
       // The text is written from the same list that TemplateTags gives, so the two can't drift
       // apart.
       JSONwriteText(TemplateTagList(call), call.line, text);
       return call.Result(std::move(text));
     }},
    {"SaveDeferred",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       // The new setting is stored and the old one returned, so a script can put it back later.
       return call.Result(std::exchange(t.interp.saveAfterRun, call.Int(0)));
     }},
    {"ResetTimeBar", [](MrvSceneThing& t, const TslCall& call) { return WindowCall(t, call, App().resetTimeBar); }},
    {"FlashSelection", [](MrvSceneThing& t, const TslCall& call) { return WindowCall(t, call, App().flashSelection); }},
    {"ReloadPanels", [](MrvSceneThing& t, const TslCall& call) { return WindowCall(t, call, App().reloadPanels); }},
    {"FolderPref",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const int folder = call.Int(0);
       // Folders are numbered from 1 here: 1 becomes index 0, and PREF_FOLDER_COUNT itself is the
       // last number accepted.
       if (folder < 1 || folder > int(PREF_FOLDER_COUNT)) return call.Error("object index out of range");
       return call.Result(PrefFolder(PrefFolderIndex(folder - 1)));
     }},
    {"SetFolderPref",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("ns")) return call.NoSuchMember();
       const int folder = call.Int(0);
       // The same range as in FolderPref, checked before the preference is touched.
       if (folder < 1 || folder > int(PREF_FOLDER_COUNT)) return call.Error("object index out of range");
       SetPrefFolder(PrefFolderIndex(folder - 1), call.Text(1), "Set folder preference");
       return nullptr;
     }},
    {"UpdatePrepSetsFromFile",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("ns")) return call.NoSuchMember();
       return call.Result(LoadPrepSetsFromFile(SceneOf(t), -1, call.Int(0), call.Text(1)));
     }},
    {"LoadLens",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       // A file that can't be added ends in a run-time problem that names it; success gives null,
       // not a number.
       if (!LensPresets().AddFile(call.Text(0)))
         return call.interp.RunTimeProblem("Can't read the lens file " + call.Text(0), call.line);
       return nullptr;
     }},
    {"RunTrackersFwd",
     [](MrvSceneThing& t, const TslCall& call) { return TrackSelected(t, call, TrackDirection::Forward); }},
    {"RunTrackersBwd",
     [](MrvSceneThing& t, const TslCall& call) { return TrackSelected(t, call, TrackDirection::Backward); }},
    {"GetSimpleName",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("s|s")) return call.NoSuchMember();
       // A run that must not show messages gets null, the same answer as a cancelled prompt, so a
       // script needs just one test.
       if (t.interp.noDialogs >= TslInterp::kNoMessages) return nullptr;
       std::string text = call.Text(0);
       // `text` goes in as the first argument and comes back holding what was entered; the
       // optional second argument is handed to the prompt as well.
       const bool entered = call.Count() > 1 ? PromptForText(text, call.Text(1)) : PromptForText(text);
       return entered ? call.Result(std::move(text)) : nullptr;
     }},
    {"StartLLM",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // Without the hook the call does nothing and still gives null.
       if (const auto& start = App().startAI) start(SceneOf(t), t.interp);
       return nullptr;
     }},
    {"ScrollSolverViewToEnd",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       if (const auto& scroll = App().scrollSolverViews) scroll();
       return nullptr;
     }},
    {"AnalyticsEvent",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       // Three forms are taken: a name; a name with a keyed list; a name with one key and its
       // value. The count then tells them apart.
       if (!call.Matches("s") && !call.Matches("s?") && !call.Matches("sss")) return call.NoSuchMember();
       std::vector<std::pair<std::string, std::string>> properties;
       std::string name = call.Text(0), type = "Event";
       if (call.Count() == 3) properties.emplace_back(call.Text(1), call.Text(2));
       if (call.Count() == 2) {
         const auto* list = call[1].As<KeyedList>();
         // A list without a single named entry is refused, as is a value that is no keyed list.
         if (!list || !list->NameCount()) return call.Error("Must be a keyed list");
         for (int i = 0; i < list->Count(); ++i) {
           const TslPtr& value = list->Item(i);
           const std::string key = list->NameAt(i).value_or("");
           // In a partly named list, an entry without a name is called after its place counted
           // from 1, so the third becomes "tag3". A null value is recorded as empty text.
           properties.emplace_back(key.empty() ? StringPrintf("tag%d", i + 1) : key,
                                   value ? value->ToString() : std::string());
         }
         // The empty type marks the list form and keeps it out of the swap below.
         type.clear();
       }
       // A plain event is named by its type.
       if (type == "Event") std::swap(name, type);
       // Traced through: "open" alone is recorded with the name "Event" and the type "open", and
       // the form with a key and value adds one property to that. "open" with a list keeps "open"
       // as its name and has an empty type.
       if (const auto& record = App().usageRecord) record(name, properties, type);
       return nullptr;
     }},
    {"OpenInBrowser",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       // The desktop's opener is handed the location itself, never a command line.
       const HWND main = AppMainWindow();
       // EnableWindow tells whether the window was disabled before. It is switched on again below
       // only if it had been on, so a window that an open dialog has disabled stays that way.
       const bool wasDisabled = main && EnableWindow(main, false);
       ShellExecute(main, "open", "file:" + call.Text(0));
       if (main && !wasDisabled) EnableWindow(main, true);
       return nullptr;
     }},
};

}  // namespace

// One set of hooks for the whole program, created at the first call. The reference can be written
// through, which is how hooks get in, and a hook put in later is seen by the next script access
// because App() is asked at each use.
SceneAppHooks& SceneAppCalls() {
  static SceneAppHooks hooks;
  return hooks;
}

// Both spans point into static tables and stay valid for the life of the program.
std::span<const ThingAttribute<MrvSceneThing>> SceneSessionAttributes() { return kSessionAttributes; }
std::span<const ThingMember<MrvSceneThing>> SceneSessionMembers() { return kSessionMembers; }
