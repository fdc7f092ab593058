#include "script/driver/run_script.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "engine/frames/shot_reload.h"
#include "scene/db/undo_history.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/user_interface.h"
#include "scene/project/path_tokens.h"
#include "scene/project/project.h"
#include "script/driver/driver_hooks.h"
#include "script/driver/launchers.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "script/objects/dialog_object.h"
#include "script/objects/scene_interp.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/widget.h"

namespace {

struct RunKind {
  int kind;
  const char* category;
  /// As breadcrumbs and undo names have it.
  const char* verb;
};
constexpr RunKind kTool{2, "Tools", "script"}, kImporter{1, "Importers", "import"}, kExporter{3, "Exporters", "export"};

/// Errors go to the caller's text when there is one, else to a message box.
void Report(MrvI& scene, const ScriptRunOptions& options, const std::string& text,
            const std::string& caption = "Moravelle") {
  if (options.result) {
    *options.result += text;
  } else if (!UiState(scene).batch) {
    Windows(scene).UserInterface().ShowMessage(text, caption, app::kIconWarning);
  } else {
    LogError(text);
  }
}

std::string ScriptOutputPath() {
  CreateDirectories(LogsFolder());
  return LogsFolder() + "/script_output.txt";
}

/// The installation's own scripts folder, against which relative script paths are taken.
std::string BuiltInScriptsFolder() { return BundleParentFolder() + "/scripts"; }

/// A relative path means a script of the installation. The same absolute path is then both checked and opened.
std::string ResolveScriptPath(const std::string& path) {
  if (path.empty() || std::filesystem::path(path).is_absolute()) return path;
  return BuiltInScriptsFolder() + "/" + path;
}

bool OpenOutput(TslInterp& interp, const std::string& path, const char* mode = "wb") {
  FILE* file = std::fopen(path.c_str(), mode);
  if (!file) return false;
  interp.outputStream = std::make_unique<OutputStream>(TslFile(file), path);
  return true;
}

/// Whether the AI rules let this script run; says why not.
bool PermittedForAI(MrvI& scene, const std::string& path, const ScriptRunOptions& options) {
  if (!UiState(scene).aiRequest || IsBuiltInScriptPath(path) || PrefBool(Pref::aiStartTessel)) return true;
  const std::string refusal =
      "Running non-built-in Tessel scripts from MCPs is disabled, initiate manually. Enable with Edit/Configure AIs.";
  ReportAIBlocked(refusal);
  if (options.result) *options.result += refusal;
  return false;
}

/// One undo step around a run: the scene's transaction and the preferences' together.
class RunTransaction {
 public:
  explicit RunTransaction(MrvI& scene) : scene_(scene) {
    Db(scene_).Begin();
    Prefs().Begin();
    startRecords_ = Db(scene_).History().pending.size();
    for (int shot = 0; shot < Db(scene_).CountOrZero(SHOT); ++shot) PushValidateShot(scene_, shot, false);
  }
  RunTransaction(const RunTransaction&) = delete;
  ~RunTransaction() {
    if (Db(scene_).IsHolding()) Close("ABORTED", false);
  }

  bool Changed() const {
    return Db(scene_).History().pending.size() > startRecords_ + size_t(Db(scene_).CountOrZero(SHOT));
  }

  void Close(const std::string& name, bool cancelUnchanged) {
    const bool changed = Changed();
    for (int shot = 0; shot < Db(scene_).CountOrZero(SHOT); ++shot) PushValidateShot(scene_, shot, true);
    if (cancelUnchanged && !changed) {
      Db(scene_).Cancel();
    } else {
      Db(scene_).Accept(name);
    }
    Prefs().Accept(name);
  }

 private:
  MrvI& scene_;
  size_t startRecords_ = 0;
};

void RefreshAfterRun(MrvI& scene) {
  Focus(scene).SyncActiveObject();
  Focus(scene).SetFrame(Focus(scene).CurrentFrame());
  if (Windows(scene).IsLightweight()) return;
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
  if (const auto& hooks = GetScriptDriverHooks(); hooks.updateTitle) hooks.updateTitle(scene);
}

/// What every kind of run shares. `prepare` hands the run's values to the interpreter once it has parsed; the
/// result says whether the evaluation ran to its end without an error.
struct RunSpec {
  const RunKind& kind;
  std::string path, title, menuPath;
  ScriptRunOptions options;
  std::function<void(SceneInterp&)> prepare = {};
  /// Once the script is open for reading, before the output is.
  std::function<void()> opened = {};
  /// Opens the output; false after reporting.
  std::function<bool(SceneInterp&)> openOutput;
  /// Once the output is open, before the script is parsed.
  std::function<void()> outputOpened = {};
  /// Set when the run got past the parse to the evaluation, whatever the evaluation then did: the runs that stop
  /// earlier report only what stopped them.
  bool* evaluated = nullptr;
  bool cancelUnchanged = false;
};

bool RunTessel(MrvI& scene, const RunSpec& spec, SceneInterp& interp) {
  const ScriptRunOptions& options = spec.options;
  if (options.result && !FileExists(spec.path)) {
    *options.result += "Script file doesn't exist";
    return false;
  }
  interp.silent = options.result != nullptr || UiState(scene).batch;
  if (!interp.OpenScript(spec.path)) {
    if (options.result) *options.result += interp.errorText;
    return false;
  }
  if (spec.opened) spec.opened();
  if (!spec.openOutput(interp)) return false;
  if (spec.outputOpened) spec.outputOpened();
  AddCrashBreadcrumb(std::string("run ") + spec.kind.verb + " " + spec.title);
  if (!interp.Parse()) {
    interp.DiscardOutputFiles();
    if (options.result) *options.result += interp.errorText;
    return false;
  }
  if (spec.evaluated) *spec.evaluated = true;

  RunTransaction transaction(scene);
  interp.scriptName = spec.title;
  interp.scriptCategory = spec.kind.category;
  interp.scriptKind = spec.kind.kind;
  interp.menuPath = spec.menuPath;
  interp.noDialogs = options.noDialogs;
  interp.afterClose = [&scene](TslInterp& run) { CarryOutRequests(scene, run); };
  if (spec.prepare) spec.prepare(interp);

  bool aborted = true;
  if (interp.rootProgram) {
    // A batch export runs with no one to watch it.
    const bool busy = !(spec.kind.kind == kExporter.kind && UiState(scene).batch);
    const HCURSOR previous = busy ? SetCursor(LoadCursor(nullptr, IDC_WAIT)) : nullptr;
    // Scene.elapsed counts from here, whatever came before the run.
    interp.runStart = std::chrono::steady_clock::now();
    interp.Run();
    ApplyDeferredDeletes(interp);
    if (busy) SetCursor(previous);
    // Output is flushed only now, and a write error is a failure of the run.
    interp.CloseFiles();
    aborted = interp.errorCount != 0;
  } else {
    interp.CloseFiles();
    aborted = spec.kind.kind == kExporter.kind;
  }
  // A caller that reads only the text must not take a run cancelled without an error for one that ended well.
  if (options.result)
    *options.result += aborted && interp.errorText.empty() ? "The script was cancelled" : interp.errorText;

  const std::string undoName = spec.kind.kind == kTool.kind       ? (aborted ? "ABORTED tool " : "Perform tool ")
                               : spec.kind.kind == kImporter.kind ? (aborted ? "ABORTED Import " : "Import ")
                                                                  : (aborted ? "ABORTED Export " : "Export ");
  transaction.Close(undoName + spec.title, spec.cancelUnchanged);
  RefreshAfterRun(scene);
  AddCrashBreadcrumb(std::string("done ") + spec.kind.verb + " " + spec.title);
  if (std::exchange(ScriptsToBeFetched(), false)) ReloadScriptLists(scene);
  return !aborted;
}

/// Identifies a version of a file, to tell whether a script wrote it itself.
struct FileStamp {
  bool exists = false;
  int64_t length = -1;
  std::filesystem::file_time_type written = {};
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  std::error_code error;
  FileStamp stamp;
  stamp.exists = std::filesystem::is_regular_file(path, error);
  if (stamp.exists) {
    stamp.length = int64_t(std::filesystem::file_size(path, error));
    stamp.written = std::filesystem::last_write_time(path, error);
  }
  return stamp;
}

/// Hands an assistant script to the assistant, which is started first when none is connected.
bool RunAssistantScript(MrvI& scene, const std::string& path, const ScriptRunOptions& options) {
  const auto& run = GetScriptDriverHooks().runAssistantScript;
  if (run && run(scene, path)) return true;
  // Nobody heard of the script, so it did not run: the caller is told so rather than left to take it for done.
  if (options.result) *options.result += "The assistant is not available";
  return false;
}

}  // namespace

void CarryOutRequests(MrvI& scene, TslInterp& run) {
  const ScriptDriverHooks& hooks = GetScriptDriverHooks();
  if (std::string room = std::exchange(run.pendingRoom, {}); !room.empty() && hooks.postRoomChange)
    hooks.postRoomChange(scene, room);
  if (std::exchange(run.saveAfterRun, 0) != 0 && hooks.postSave) hooks.postSave(scene);
}

bool RunTool(MrvI& scene, const std::string& path, const std::string& title, const std::string& menuPath,
             const ScriptRunOptions& options) {
  const std::string resolved = ResolveScriptPath(path);
  if (!PermittedForAI(scene, resolved, options)) return false;
  RecordScriptEvent("RunTool", {{"ToolName", title}});
  RunSpec spec{kTool, resolved, title, menuPath, options};
  spec.cancelUnchanged = true;
  spec.openOutput = [&](SceneInterp& interp) {
    if (OpenOutput(interp, ScriptOutputPath())) return true;
    if (options.result) *options.result += "Couldn't open output file :" + ScriptOutputPath();
    Windows(scene).UserInterface().ShowMessage("Couldn't open output file"_tr, ScriptOutputPath(), app::kIconWarning);
    return false;
  };
  auto interp = std::make_unique<SceneInterp>(&scene);
  interp->mayOutliveRun = true;
  const bool ran = RunTessel(scene, spec, *interp);
  if (interp->flowState == FLOW_CLOSE_APPLICATION || interp->flowState == FLOW_FORCE_CLOSE_APPLICATION) {
    if (interp->flowState == FLOW_FORCE_CLOSE_APPLICATION) Db(scene).SetChangeCount(0);
    if (const HWND main = AppMainWindow()) PostMessage(main, WM_CLOSE);
  }
  if (interp->keepAlive) {
    // A dialog of the script outlives the run; it owns the interpreter from now on.
    interp->CloseFiles();
    interp.release();
  }
  return ran;
}

bool RunImporter(MrvI& scene, int importer, std::string inputFile, const ScriptRunOptions& options) {
  if (importer < 0 || importer >= int(Scripts().importers.size())) return false;
  const ScriptEntry entry = Scripts().importers[importer];
  if (!PermittedForAI(scene, entry.path, options)) return false;
  RecordScriptEvent("RunImporter", {{"File", entry.title}});
  // The file imported last, by any importer, is offered first the next time.
  static std::string lastImport;
  if (inputFile.empty()) {
    const std::vector<std::string> chosen =
        GetOpenFileName({.owner = AppMainWindow(),
                         .title = "Select " + entry.title + " File Name",
                         .filters = entry.Filters(ScriptKind::Importer),
                         .path = lastImport,
                         .initialFolder = ResolvePrefFolder(scene, PREF_FOLDER_IMPORT)});
    if (chosen.empty()) return false;
    inputFile = chosen.front();
  }
  lastImport = inputFile;
  SceneInterp interp(&scene);
  FILE* input = std::fopen(inputFile.c_str(), "rb");
  if (!input) {
    if (options.result) {
      *options.result += "Couldn't open input file :" + inputFile;
    } else {
      Report(scene, options, "Couldn't open input"_tr, inputFile);
    }
    return false;
  }
  interp.inputFile = TslFile(input);
  RunSpec spec{kImporter, entry.path, entry.title, entry.menuPath, options};
  spec.prepare = [&](SceneInterp& run) { run.inputFileName = inputFile; };
  spec.openOutput = [&](SceneInterp& run) {
    if (OpenOutput(run, ScriptOutputPath())) return true;
    Report(scene, options,
           options.result ? "Couldn't open output file :" + ScriptOutputPath() : "Couldn't open output file"_tr,
           ScriptOutputPath());
    return false;
  };
  bool evaluated = false;
  spec.evaluated = &evaluated;
  const bool ran = RunTessel(scene, spec, interp);
  if (evaluated && !UiState(scene).batch)
    LogInfo(entry.title + (ran ? " Import Complete: " : " Import ABORTED: ") + inputFile);
  return ran;
}

bool RunExporter(MrvI& scene, const ExportRequest& request, const ScriptRunOptions& options) {
  if (request.exporter < 0 || request.exporter >= int(Scripts().exporters.size())) return false;
  const ScriptEntry entry = Scripts().exporters[request.exporter];
  if (!PermittedForAI(scene, entry.path, options)) return false;
  RecordScriptEvent("Export", {{"ExportType", entry.title}});
  const auto start = std::chrono::steady_clock::now();

  const bool configureOnly = request.mode == ExportMode::Configure;
  const std::string target = configureOnly ? ScriptOutputPath() : request.outputFile;
  // An exporter writes what the scene holds, names included: for an AI client the target obeys the write permissions,
  // and a Tessel exporter writes only a file of its own kind.
  const std::string_view kind = !configureOnly && HasExtension(entry.path, "tsl") ? entry.extension : "";
  std::optional<std::string> refusal = UiState(scene).aiRequest ? AiWriteRefusal(target, kind) : std::nullopt;
  // Like the AI's saves, its exports stay in the project's folder.
  if (!refusal && !configureOnly) refusal = AiOutputRefusal(scene, target, "exports");
  if (refusal) {
    ReportAIBlocked(*refusal);
    Report(scene, options, *refusal, target);
    return false;
  }
  RunSpec spec{kExporter, entry.path, entry.title, entry.menuPath, options};
  // An exporter joins the recent ones once its script could be opened, and its file's name goes on the clipboard once
  // the output could be.
  spec.opened = [&] { AddToMRUPreset(Pref::recentExporters, entry.title); };
  spec.outputOpened = [&] {
    if (PrefBool(PREF_CLIP_EXPNAME) && !UiState(scene).batch) CopyTextToClipboard(request.outputFile);
  };
  bool evaluated = false;
  spec.evaluated = &evaluated;
  spec.prepare = [&](SceneInterp& run) {
    run.exportFile = request.outputFile;
    run.exporterName = entry.title;
    run.runMode = request.mode;
    run.multiExport = request.multiExport;
    run.presetUid = request.presetUid;
    const std::string* file = configureOnly ? nullptr : &request.outputFile;
    SetExporterPresetValues(run, kExporterSettingsPreset, entry.title, file);
    SetExporterPresetValues(run, kExporterRecentValues, entry.title, file);
  };
  const auto reportUnopened = [&] {
    Report(scene, options, options.result ? "Couldn't open output file: " + target : "Couldn't open output file"_tr,
           target);
  };

  bool ran = false;
  // The time the user spent in the exporter's settings is not the export's.
  double secondsInDialogs = 0;
  if (configureOnly) {
    SceneInterp interp(&scene);
    spec.openOutput = [&](SceneInterp& run) { return OpenOutput(run, target) || (reportUnopened(), false); };
    ran = RunTessel(scene, spec, interp);
    secondsInDialogs = interp.secondsInDialogs;
  } else {
    // The script writes beside the target, which it replaces only after a run that ended well. A script that wrote
    // the target itself, by name, leaves nothing in the stream, and its file stays.
    const FileStamp before = StampOf(target);
    bool invoked = false, opened = true, replace = false;
    const bool replaced = WriteFileSafely(
        target,
        [&](const std::string& temporary) {
          invoked = true;
          SceneInterp interp(&scene);
          spec.openOutput = [&](SceneInterp& run) { return (opened = OpenOutput(run, temporary)); };
          ran = RunTessel(scene, spec, interp);
          secondsInDialogs = interp.secondsInDialogs;
          if (!ran) return false;
          if (StampOf(target) == before) return replace = true;
          // The script wrote the target itself; blank lines around the code of a template don't replace that.
          const std::optional<std::string> written = ReadWholeFile(temporary);
          return replace = written && written->find_first_not_of(" \t\r\n") != std::string::npos;
        },
        ".exporting");
    if (!invoked || !opened) {
      // A target that can't be replaced (a folder, a protected file) or a folder that can't hold the new one.
      reportUnopened();
      ran = false;
    } else if (replace && !replaced) {
      Report(scene, options, "Couldn't write output file: " + target, target);
      ran = false;
    }
  }
  if (evaluated && !UiState(scene).batch) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - secondsInDialogs;
    char line[1024];
    if (configureOnly) {
      std::snprintf(line, sizeof line, "%s Export %s", entry.title.c_str(),
                    ran ? " --- Configured settings." : "ABORTED");
    } else {
      std::snprintf(line, sizeof line, "%s Export %s (%.1fs): %s", entry.title.c_str(), ran ? "Complete" : "ABORTED",
                    seconds, request.outputFile.c_str());
    }
    LogInfo(line);
  }
  return ran;
}

bool RunScriptFile(MrvI& scene, const std::string& path, const ScriptRunOptions& options) {
  const std::string resolved = ResolveScriptPath(path);
  const std::string extension = GetExtension(resolved, true);
  if (extension == ".lma") {
    RecordScriptEvent("LumessaScript", {{"FileName", SplitPathAtLastDot(FileNameOf(resolved)).name}});
    return RunAssistantScript(scene, resolved, options);
  }
  if (extension == ".py") return RunPythonScript(scene, resolved, options.result);
  const ScriptHeader header = ReadScriptHeader(resolved);
  if (header.kind != ScriptKind::Tool && header.kind != ScriptKind::None) {
    if (options.result) *options.result += "Bad script type for RunScriptFile";
    // Chosen by the user, a file that can't be read gets a box that says so.
    if (!options.result && header.kind == ScriptKind::Unreadable)
      Report(scene, options, "Can't open source file", resolved);
    return false;
  }
  return RunTool(scene, resolved, header.title, "Run Script", options);
}

bool SyntaxCheckScript(const std::string& path, std::string& result) {
  RecordScriptEvent("TesselSyntaxCheck");
  std::string resolved = ResolveScriptPath(path);
  // Only a script is read: the first error of any other file would tell its contents to whoever asked. A link named
  // like a script may lead to any file, so it is the file at the link's end that must be one, and that is read.
  std::error_code missing;
  const std::filesystem::path target = std::filesystem::canonical(resolved, missing);
  if (!missing) resolved = target.string();
  if (!HasExtension(resolved, "tsl")) {
    result = "Only Tessel scripts (.tsl) can be checked";
    return false;
  }
  TslInterp interp(nullptr, TslMode::Restricted);
  interp.silent = true;
  ReadScriptHeader(resolved, &result);
  if (!interp.OpenScript(resolved)) {
    result += "Can't fully open the source file";
    return false;
  }
  if (!interp.Parse() || !interp.rootProgram) {
    result += interp.errorText;
    return false;
  }
  return true;
}

bool ExportWithExporter(MrvI& scene, const std::optional<std::string>& title, std::string* result) {
  Scene& db = Db(scene);
  const ExportMode mode = title ? ExportMode::Normal : ExportMode::Again;
  std::string name = title.value_or(db.GetS(SCENE, SCENE_EXPTYPE));
  if (name.empty()) name = PrefText(PREF_DEFEXPORT);
  const int exporter = FindScriptByTitle(Scripts().exporters, name);
  if (exporter < 0) {
    if (!UiState(scene).batch && !name.empty() && CompareNoCase(name, "None") != 0) {
      const std::string text = "Unknown kind of export? Do you need to run the 'File/Find new scripts' menu item?";
      if (result) {
        *result += text;
      } else {
        Windows(scene).UserInterface().ShowMessage(text, name, app::kIconWarning);
      }
    }
    return false;
  }
  const ScriptEntry& entry = Scripts().exporters[exporter];
  std::string file = db.GetS(SCENE, SCENE_EXPFIL);
  // The "Exports" folder preference is a template, such as <MRVDOCS>/ExportOut.
  std::string exports = PrefFolder(PREF_FOLDER_EXPORT);
  ResolveFolderPath(scene, exports);
  // The stored file is whoever saved the project's choice. It is written to unasked, and its folder offered, only
  // when the user chose it on this machine (or it lies in the user's "Exports" folder) and it has the exporter's
  // extension.
  const bool ours = !file.empty() && HasExtension(file, entry.extension) &&
                    (IsChosenExportFile(file) || (!exports.empty() && LiesWithin(file, exports)));
  if (title || !ours) {
    // The name a user gave another kind's export (a 2-D tracks file) is no name for this one: the scene's is offered.
    const bool sameKind = entry.title == db.GetS(SCENE, SCENE_EXPTYPE);
    std::string stem = sameKind ? file : std::string();
    if (stem.empty())
      stem = Focus(scene).ProjectPath() ? Focus(scene).ProjectPath()
             : db.CountOrZero(SHOT)     ? Shots(scene).GetShotName(0)
                                        : "";
    stem = stem.empty() ? "untitled" : SplitPathAtLastDot(FileNameOf(stem)).name;
    const std::string folder = ours ? FolderOf(file) : std::string();
    file = (folder.empty() ? "" : folder + (folder.ends_with('/') ? "" : "/")) + stem + entry.extension;
    if (UiState(scene).batch && (Focus(scene).ProjectPath() || !ours)) {
      file = MakePath(exports, stem, entry.extension);
    } else if (!UiState(scene).batch) {
      // Where the user exported this scene last, else the "Exports" folder.
      const std::optional<std::string> chosen = GetSaveFileName({.owner = AppMainWindow(),
                                                                 .title = "Export File Name",
                                                                 .filters = entry.Filters(ScriptKind::Exporter),
                                                                 .path = file,
                                                                 .initialFolder = exports});
      if (!chosen) return false;
      file = HasExtension(*chosen, entry.extension) ? *chosen : *chosen + entry.extension;
      RememberChosenExportFile(file);
    }
    if (const std::string folderOfFile = FolderOf(file); !folderOfFile.empty()) CreateDirectories(folderOfFile);
  }
  if (entry.title != db.GetS(SCENE, SCENE_EXPTYPE) || file != db.GetS(SCENE, SCENE_EXPFIL)) {
    // What the scene remembers of its last export is undone like any change, but doesn't ask to be saved.
    db.Begin();
    const Scene::ViewState exportRecord(db);
    db.PutS(entry.title, SCENE, SCENE_EXPTYPE);
    db.PutS(file, SCENE, SCENE_EXPFIL);
    db.Accept("Set Export File Name");
  }
  ScriptRunOptions options;
  options.result = result;
  return RunExporter(scene, {.exporter = exporter, .outputFile = file, .mode = mode}, options);
}

void SetExporterPresetValues(TslInterp& interp, int which, const std::string& title, const std::string* outputFile) {
  WFPreset* preset = which == kExporterSettingsPreset ? interp.FindDialogPreset(WFSRC_SCENE, false)
                                                      : ScriptRecentValues(interp, false);
  if (!preset) return;
  if (!preset->GetValue("Exporter name")) preset->SetStringValue("Exporter name", title);
  if (outputFile) preset->SetStringValue("Export File Name", *outputFile);
  if (!preset->GetValue("Multi-export enabled")) preset->SetIntValue("Multi-export enabled", 0);
}

void RunListedTool(MrvI& scene, int tool) {
  if (tool < 0 || tool >= int(Scripts().menuScripts.size())) return;
  const ScriptEntry entry = Scripts().menuScripts[tool];
  AddToMRUPreset(Pref::recentScripts, entry.path);
  if (entry.extension == ".lma") {
    RunAssistantScript(scene, entry.path, {});
  } else if (entry.extension == ".py") {
    RunPythonScript(scene, entry.path);
  } else {
    RunTool(scene, entry.path, entry.title, entry.menuPath);
  }
}

bool RunToolByTitle(MrvI& scene, std::string_view title) {
  const int tool = FindScriptByTitle(Scripts().menuScripts, title);
  if (tool < 0) return false;
  if (const auto& post = GetScriptDriverHooks().postTool) {
    post(scene, tool);
  } else {
    RunListedTool(scene, tool);
  }
  return true;
}

void RunScriptFromPreference(MrvI& scene, PrefId preference) {
  const std::string text = PrefText(preference);
  if (text.empty()) return;
  if (text.ends_with(".py") || text.ends_with(".tsl") || text.ends_with(".lma")) {
    RunScriptFile(scene, text);
  } else {
    RunToolByTitle(scene, text);
  }
}
