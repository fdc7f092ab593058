/*
 * Runs the exporter stages stored under the scene's "Exporters" preset. RunMultiExport gathers the
 * uids of the enabled stages and hands them one by one to RunMultiExportItem, which works out the
 * output file, decides whether it may be written, applies the stage's exportable flags and runs
 * the exporter. The scene's export type and file are borrowed for the run and put back afterwards,
 * so an exit taken after they change has to restore them. Complaints travel through an optional
 * error string; without one they are shown to the user.
 */
#include "script/driver/multi_export.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"
#include "scene/project/path_tokens.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "widgets/widget.h"

namespace {

/// "Multi-export enabled" holds a whole number that is not 0.
bool IsEnabled(const WFPreset& preset) {
  // A missing or non-numeric value counts as disabled, and so does a fraction: 1 and -1 enable the
  // stage, 0 and 0.5 don't.
  const WFValue* value = preset.GetValue("Multi-export enabled");
  const std::optional<double> number = value ? value->AsDouble() : std::nullopt;
  return number && *number != 0 && std::floor(*number) == *number;
}

WFPreset* ExportersPreset() {
  WFPreset* current = PresetStore().Current(WFSRC_SCENE, true);
  if (!current) return nullptr;
  // Where there are several children of this type the last one is used; a negative index means
  // there is none, which the caller sees as null.
  const int exporters = current->FindLastChildOfType("Exporters");
  return exporters < 0 ? nullptr : &current->Child(exporters);
}

// Appends rather than assigns, so one stage can gather several complaints in the caller's string.
// With a null `errors` the text goes straight to a message window.
void Complain(MrvI& scene, std::string* errors, const std::string& text) {
  if (errors) {
    *errors += text;
  } else {
    Windows(scene).UserInterface().ShowMessage(text, "Moravelle", app::kIconWarning);
  }
}

/// Sets the exportable flag of every item of a class whose name attribute matches, or of all; the matches.
int SetClass(MrvI& scene, int sceneClass, int nameAttribute, int flagAttribute, const std::string* name, int value) {
  // Indices below the count may be vacant, hence the Has test before anything is read or written.
  // A null `name` matches every item present. Items sharing a name are all set and all counted,
  // which is how a caller learns that a name was ambiguous.
  Scene& db = Db(scene);
  int matches = 0;
  for (int item = 0; item < db.CountOrZero(sceneClass); ++item) {
    if (!db.Has(sceneClass, item) || (name && db.GetS(sceneClass, item, nameAttribute) != *name)) continue;
    db.Put(value, sceneClass, item, flagAttribute);
    ++matches;
  }
  return matches;
}

}  // namespace

// Looks in the user's folder preferences, from specific to general: the entry for this exporter,
// then the shared one, then the built-in template. An empty title skips the first. The result
// still holds its tokens; RunMultiExportItem expands it, and also compares it unexpanded with a
// stage's own template.
std::string DefaultMultiExportFile(const std::string& exporterTitle) {
  WFPreset* current = PresetStore().Current(WFSRC_USER, true);
  const int preferences = current ? current->FindChildByName("Preferences") : -1;
  WFPreset* folders = nullptr;
  if (preferences >= 0) {
    WFPreset& prefs = current->Child(preferences);
    const int folderIndex = prefs.FindChildByName("Folder Preferences");
    if (folderIndex >= 0) folders = &prefs.Child(folderIndex);
  }
  if (folders && folders->ValueCount() > 0) {
    if (!exporterTitle.empty()) {
      if (std::optional<std::string> own = folders->GetStringValue("Exporter: " + exporterTitle)) return *own;
    }
    if (std::optional<std::string> shared = folders->GetStringValue("Multi-Export Files")) return *shared;
  }
  return "<EXPORTS>/<SHOTNAME>";
}

// Tries the name against every naming scheme in turn instead of stopping at the first hit, and
// adds up the matches. With an object called "Mesh" that has a tracker "A", and a mesh also called
// "A", "Mesh.A" sets both and returns 2.
int SetExportableByName(MrvI& scene, const std::string& name, int value) {
  Scene& db = Db(scene);
  int count = 0;
  // Objects, and all the trackers of one.
  if (name == "All Cameras" || name == "All Objects") {
    // The two names split the objects between them: "All Objects" leaves the cameras' flags alone.
    const bool cameras = name == "All Cameras";
    for (int object = 0; object < db.CountOrZero(OBJECT); ++object) {
      if (db.Has(OBJECT, object) && Objects(scene).IsCamera(object) == cameras)
        db.Put(value, OBJECT, object, OBJ_EXPORTABLE);
    }
    // A whole class counts as one even if it is empty, so it is never reported as an unknown name.
    count = 1;
  } else {
    count += SetClass(scene, OBJECT, OBJ_NAME, OBJ_EXPORTABLE, &name, value);
  }
  for (int object = 0; object < db.CountOrZero(OBJECT); ++object) {
    if (!db.Has(OBJECT, object)) continue;
    // Testing the object's full name plus a dot, instead of splitting at the first dot, lets
    // object names contain dots themselves. For "Camera01.Tracker5" the prefix is "Camera01." and
    // the rest "Tracker5".
    const std::string prefix = Objects(scene).GetObjName(object) + ".";
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    bool matched = rest == "All Trackers";
    for (int tracker : Trackers(scene).ObjTrackers(object)) {
      if (rest == "All Trackers" || Trackers(scene).GetTkName(tracker) == rest) {
        db.Put(value, TRACKER, tracker, TRACKER_EXPORTABLE);
        // Single trackers add one per match; for "All Trackers" this adds 0 and `matched` adds one
        // per object after the loop.
        count += rest != "All Trackers";
      }
    }
    count += matched;
  }
  const struct {
    const char* all;
    const char* prefix;
    int sceneClass, nameAttribute, flagAttribute;
  } classes[] = {
      {"All Meshes", "Mesh.", MESH, MESH_NAME, MESH_EXPORTABLE},
      {"All Lights", "Light.", LITE, LITE_NAME, LITE_EXPORTABLE},
      {"All Helpers", "Helper.", EXTRA, EXTRA_NAME, EXTRA_EXPORTABLE},
      {"All Flexes", "Flex.", FLEX, FLEX_NAME, FLEX_EXPORTABLE},
  };
  for (const auto& kind : classes) {
    if (name == kind.all) {
      SetClass(scene, kind.sceneClass, kind.nameAttribute, kind.flagAttribute, nullptr, value);
      ++count;
    } else if (name.starts_with(kind.prefix)) {
      // "Light.Sun" loses the six characters of "Light." and leaves "Sun" to compare with the
      // lights' names.
      const std::string item = name.substr(std::string_view(kind.prefix).size());
      count += SetClass(scene, kind.sceneClass, kind.nameAttribute, kind.flagAttribute, &item, value);
    }
  }
  if (name == "All Trackers") {
    SetClass(scene, TRACKER, TRACKER_NAME, TRACKER_EXPORTABLE, nullptr, value);
    ++count;
  }
  return count;
}

std::string ApplyExportableSettings(MrvI& scene, const WFPreset& settings) {
  std::string messages;
  for (const WFValue& value : settings.Values()) {
    // Values of another type are passed over without a complaint.
    const std::optional<double> number = value.Type() == WFVT_dbl ? value.AsDouble() : std::nullopt;
    if (!number) continue;
    // The flags are already set when the count is judged, so an ambiguous name draws a message but
    // still changes every match.
    const int count = SetExportableByName(scene, value.name, RoundPresetNumber(*number));
    if (count == 0) messages += "Nothing named " + value.name + "!\r";
    if (count >= 2) messages += "Multiple objects named " + value.name + "!\r";
  }
  return messages;
}

bool RunMultiExportItem(MrvI& scene, int64_t presetUid, ExportMode mode, std::string* errors) {
  Scene& db = Db(scene);
  const WFPreset* preset = PresetStore().FindByUid(presetUid);
  if (!preset) return false;
  // A stage without an "Exporter name" is taken to be named after its exporter.
  const std::string title = preset->GetStringValue("Exporter name").value_or(preset->Name());
  const int exporter = FindScriptByTitle(Scripts().exporters, title);
  if (exporter < 0) {
    Complain(scene, errors, "Couldn't locate exporter " + title + ", ignored. ");
    return false;
  }
  // Read before the first change, since both fields are overwritten below.
  const std::string oldType = db.GetS(SCENE, SCENE_EXPTYPE), oldFile = db.GetS(SCENE, SCENE_EXPFIL);
  // The exporter's title goes in before the file is worked out: an "<EXPORTER>" in the template names this exporter.
  // What the scene remembers of its exports, here and below, is undone as usual but leaves nothing to save.
  db.Begin();
  std::optional<Scene::ViewState> exportRecord(db);
  db.PutS(title, SCENE, SCENE_EXPTYPE);
  std::string file, spec;
  bool ours = false;  // the user's own template gave the file
  if (std::optional<std::string> tagged = preset->GetStringValue("Tagged Export File"); tagged && !tagged->empty()) {
    spec = *tagged;
    file = ExpandPathTokens(scene, *tagged, Focus(scene).ActiveShot());
  } else if (std::optional<std::string> plain = preset->GetStringValue("Export File Name"); plain && !plain->empty()) {
    spec = *plain;
    file = *plain;
  } else {
    file = ExpandPathTokens(scene, DefaultMultiExportFile(title), Focus(scene).ActiveShot());
    ours = true;
  }
  const ScriptEntry& entry = Scripts().exporters[exporter];
  // Done before the ownership test, so the path judged there carries the extension it would be
  // written with.
  file = ReplaceExtension(file, entry.extension);
  exportRecord.reset();
  db.Accept("Set Export File Name");
  // Puts back the type alone: the exits that use it come before SCENE_EXPFIL is touched.
  const auto restoreType = [&] {
    db.Begin();
    const Scene::ViewState restored(db);
    db.PutS(oldType, SCENE, SCENE_EXPTYPE);
    db.Accept("Restore Export File Name");
  };
  // A stage's file from the project's presets is whoever saved the project's choice. It is the user's when the user
  // set it on this machine (typed, browsed or by the user's script: remembered as chosen), chose the file here, when it
  // is the user's own default template, or when it lies in the user's "Exports" folder. Otherwise the user is asked;
  // a batch run puts it into that folder; where no chooser can reach the user (a command-port client's command) it
  // is refused with the reason. Configuring a stage writes nothing.
  std::string exports = PrefFolder(PREF_FOLDER_EXPORT);
  ResolveFolderPath(scene, exports);
  // Both forms are checked, the preset's raw text and the expanded path, because either may be the
  // one remembered as chosen.
  const bool usersOwn = ours || mode == ExportMode::Configure || IsChosenExportFile(spec) || IsChosenExportFile(file) ||
                        spec == DefaultMultiExportFile(title) || (!exports.empty() && LiesWithin(file, exports));
  if (!usersOwn) {
    if (UiState(scene).batch) {
      // Keeps just the file name, dropping whatever folder the project gave.
      file = MakePath(exports, FileNameOf(file));
    } else if (!IsApplicationInitialised() || ChoosersGoToCaller()) {
      Complain(scene, errors,
               "The export file " + file +
                   " is the one the project named when it was opened, not one chosen on this machine, so it is not "
                   "written unasked: choose it as the stage's Destination in File > Multi-Export" +
                   (exports.empty() ? std::string() : ", or write into " + exports) + ". ");
      restoreType();
      return false;
    } else {
      const std::optional<std::string> chosen = GetSaveFileName({.owner = AppMainWindow(),
                                                                 .title = "Export File Name",
                                                                 .filters = entry.Filters(ScriptKind::Exporter),
                                                                 .path = FileNameOf(file),
                                                                 .initialFolder = exports});
      if (!chosen) {
        restoreType();
        return false;
      }
      // The extension is appended, not replaced: if it were ".abc", a typed "shot.v2" would become
      // "shot.v2.abc" and keep its ".v2".
      file = HasExtension(*chosen, entry.extension) ? *chosen : *chosen + entry.extension;
      // A later stage or run that comes out at this same path then passes the test above without
      // asking.
      RememberChosenExportFile(file);
    }
  }
  // A bare file name has no folder to create.
  if (const std::string folder = FolderOf(file); !folder.empty()) CreateDirectories(folder);
  db.Begin();
  exportRecord.emplace(db);
  db.PutS(file, SCENE, SCENE_EXPFIL);
  exportRecord.reset();
  db.Accept("Set Export File Name");
  // Searches from the end and stops at the first hit, even if that child is empty.
  for (int child = preset->ChildCount() - 1; child >= 0; --child) {
    const WFPreset& settings = preset->Child(child);
    // The overrides are the last child of that type; older stages named it so.
    if (settings.Type() != "ExportableSettings" && settings.Name() != "ExportableSettings") continue;
    if (settings.ValueCount() > 0) {
      db.Begin();
      const std::string messages = ApplyExportableSettings(scene, settings);
      db.Accept("Update exportable flags");
      if (!messages.empty()) Complain(scene, errors, messages);
    }
    break;
  }
  ScriptRunOptions options;
  // Kept apart from `errors` so that complaints gathered earlier stay in front of the exporter's
  // own.
  std::string runErrors;
  if (errors) options.result = &runErrors;
  const bool ran = RunExporter(
      scene, {.exporter = exporter, .outputFile = file, .mode = mode, .presetUid = presetUid, .multiExport = true},
      options);
  if (errors) *errors += runErrors;
  // Reached whether or not the exporter succeeded. The exportable flags set by the overrides are
  // not put back here.
  db.Begin();
  exportRecord.emplace(db);
  db.PutS(oldType, SCENE, SCENE_EXPTYPE);
  db.PutS(oldFile, SCENE, SCENE_EXPFIL);
  exportRecord.reset();
  db.Accept("Restore Export File Name");
  return ran;
}

int RunMultiExport(MrvI& scene, std::string* result) {
  WFPreset* exporters = ExportersPreset();
  if (!exporters) return 0;
  const auto start = std::chrono::steady_clock::now();
  // Paired with DialogAccept below under the same batch test; a return added between them would
  // leave the dialog step open.
  if (!UiState(scene).batch) Db(scene).DialogStart();
  // Uids are collected first because a running exporter may alter the presets. Each one is looked
  // up and tested again just before its turn, so a stage removed or disabled meanwhile is skipped.
  std::vector<int64_t> enabled;
  for (int child = 0; child < exporters->ChildCount(); ++child) {
    if (IsEnabled(exporters->Child(child))) enabled.push_back(exporters->Child(child).Uid());
  }
  int count = 0;
  std::string names;
  for (int64_t uid : enabled) {
    const WFPreset* preset = PresetStore().FindByUid(uid);
    if (!preset || !IsEnabled(*preset)) continue;
    const std::string name = preset->Name();
    std::string errors;
    if (RunMultiExportItem(scene, uid, ExportMode::Again, result ? &errors : nullptr)) {
      names += name + "; ";
      ++count;
    }
    if (result && !errors.empty()) *result += "Export " + name + " failed: " + errors + "\n";
  }
  if (!UiState(scene).batch) {
    Db(scene).DialogAccept("Multi-export");
    if (!Windows(scene).IsLightweight()) Windows(scene).RedrawAll();
    char line[256];
    // The buffer takes just the count and the time; the names are joined on afterwards, so a long
    // list isn't cut at its size.
    std::snprintf(line, sizeof line, "Ran %d exporters (%.1lf sec): ", count,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    LogInfo(line + names);
  }
  return count;
}
