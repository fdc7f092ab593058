#include "app/shell/application.h"

#include "core/base/build_time.h"
#include "core/os/check_build_date.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "app/shell/crash_recovery.h"
#include "app/shell/usage_analytics.h"
#include "app/shell/version_line.h"
#include "app/shell/window_classes.h"
#include "core/base/build_time.h"
#include "core/base/config.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/paths.h"
#include "core/image/cpu_features.h"
#include "core/image/half_buffers.h"
#include "core/image/resample_kernels.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/os/check_build_date.h"
#include "core/os/clock.h"
#include "core/os/system_info.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/input.h"
#include "core/platform/instance.h"
#include "core/prefs/apply_preferences.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "engine/autotrack/trails/peeling.h"
#include "engine/cameradb/camera_db.h"
#include "engine/color/color_map_manager.h"
#include "engine/formats/image_file.h"
#include "engine/geoh/geoh_track.h"
#include "engine/mesh/custom_meshes.h"
#include "engine/ml/nn_models.h"
#include "engine/ml/plugin_host.h"
#include "engine/planar/planar_run.h"
#include "engine/rawclient/frame_host_reader.h"
#include "engine/solve/solve_stats.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "scene/project/project.h"
#include "scene/project/project_hooks.h"
#include "scene/project/scene_presets.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "ui/export/folder_presets_widget.h"
#include "ui/gallery/test_main_window.h"
#include "ui/gallery/widget_test_panel.h"
#include "ui/gl/object_creator.h"
#include "ui/shot/writer_options_dialog.h"
#include "ui/window/features.h"
#include "ui/window/first_run.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/preferences_panel.h"
#include "ui/window/splash_pictures.h"
#include "ui/window/update_check.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "widgets/cursors.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/pref_pens.h"
#include "widgets/toolkit_classes.h"
#include "widgets/widget.h"

ShellHooks& GetShellHooks() {
  static ShellHooks hooks;
  return hooks;
}

namespace {

const TipTable kNNModelTexts{"Unknown line in neural net configuration"};

/// Whoever installed a model hears of each line of its configuration that was not understood.
void WarnOfNNModelLine(const std::string& text) {
  if (IsApplicationInitialised())
    MessageBox(nullptr, kNNModelTexts.Lookup(text), "Moravelle", MB_OK | MB_ICONEXCLAMATION);
  else
    LogError(text);
}

/// The workers that the "threads" preference asks for; zero for none.
int ThreadCountFromPreference(int choice, int processors) {
  switch (choice) {
    case THREAD_PREF_ENABLE: return processors;
    case THREAD_PREF_SINGLE: return 1;
    case THREAD_PREF_HALF: return processors / 2;
    case THREAD_PREF_MORE: return 3 * processors / 2;
    default: return 0;
  }
}

/// The scene interface takes these from the preferences when it is made, and the user may have changed them since.
void ShutdownFinalWrapup(const MrvI& scene) {
  PresetTransaction transaction;
  const WFPrefs prefs;
  prefs.SetInt(Pref::shadowena, (scene.view_flags & VIEW_SHADOWS) ? 1 : 0);
  prefs.SetInt(Pref::showtrails, (scene.view_flags & VIEW_TRAILS) ? 1 : 0);
  prefs.SetInt(Pref::trackerAppearanceFlags, scene.taffy_flags);
  prefs.SetInt(Pref::manyFloatingWindows, scene.float_panel);
  transaction.Accept("Final wrapup");
}

void LogFolders() {
  LogQuietText("Executable: " + BundlePath());
  LogQuietText("Binary dir: " + SupportFolder());
  LogQuietText("Library dir: " + BundleParentFolder());
  LogQuietText("Application dir: " + ApplicationFolder());
  LogQuietText("Logs dir: " + LogsFolder());
  LogQuietText("Caches dir: " + CachesFolder());
}

/// The folders, the log, the usage records and the crash reporter, which every run has from its start. A failure of
/// the folders or the log is a StartUpFolderError.
void StartRecords() {
  // Even the log's own allocation frees what it can and tries again.
  InstallAllocationRetry();
  try {
    SetUpAppFolders();
    Loggia::Install(std::make_unique<Loggia>());
  } catch (const std::exception& error) {
    throw StartUpFolderError(error);
  }
  LogFolders();
  UsageAnalytics::Instance().LogSessionStart();
  SetUpCrashReporter();
  UsageAnalytics::Instance().Start();
}

}  // namespace

StartUpFolderError::StartUpFolderError(const std::exception& cause) : std::runtime_error(cause.what()) {}

Application::Application(CommandLine commandLine) : commandLine_(std::move(commandLine)) {
  StartRecords();
  // The static tables, read by every worker, are built once before any worker exists.
  BuildLanczos2Tables();
  BuildLanczos3Tables();
  BuildResampleKernelTables();
  // Dialog units of 2 pixels across and 1.875 down.
  SetDialogBaseUnits(8, 15);
  if (IsApplicationInitialised()) CreateAppCursors();
  SetUpExrLibrary();
  HalfTo8Table();
  // Every window class, before anything that may make a window.
  if (IsApplicationInitialised()) RegisterWindowClasses();
  SetSolveStatsWriter([](std::string_view name, const SolveStatsProperties& properties) {
    UsageAnalytics::Instance().WriteRecord(name, properties);
  });
  SetUsageEventWriter([](std::string_view type, const UsageEventProperties& properties) {
    UsageAnalytics::Instance().WriteRecord("Event", properties, type);
  });
  SetCreationEventWriter([](std::string_view type, std::string_view meshType) {
    if (meshType.empty())
      LogUsageEvent(type);
    else
      LogUsageEvent(type, "MeshType", meshType);
  });
  SetPlanarAnalyticsWriter([](std::string_view name, const PlanarAnalyticsRecord& record) {
    UsageAnalytics::Instance().WriteRecord(name, record);
  });
  AutoTrackRecorder() = [](const AutoTrackStatistics& statistics) {
    UsageAnalytics::Instance().WriteRecord("AutoTrack", AutoTrackRecordProperties(statistics));
  };
  SetGeoHAnalyticsWriter([](std::string_view name, const GeoHAnalyticsRecord& record) {
    UsageAnalytics::Instance().WriteRecord(name, record);
  });
  SetTestUsageWriter([](const std::string& name, const UsageProperties& properties, const std::string& type) {
    UsageAnalytics::Instance().WriteRecord(name, properties, type);
  });
  // An error wholly inside the scripts that ship with the program is filed as a crash report would be.
  onSystemScriptError = [](const std::string& text) { SendCrashReportEvent("Tessel::ExecError", text); };
  WidgetTestOpener() = [] { new WidgetTestPanel; };
  PreferencesServices().folderEditor = [](Widget* parent, std::function<void(const std::string&)> changed) {
    auto* editor = parent->Add<FolderPresetsWidget>("");
    Connect(editor, &FolderPresetsWidget::Changed, std::move(changed));
    return PreferencesFolderEditor{editor, [editor](const std::string& path) {
                                     editor->pattern = path;
                                     editor->Refresh();
                                   }};
  };
  PreferencesServices().writerOptions = AskWriterOptions;
  GetProjectHooks().writeUsageRecord = [](const std::string& name, const ProjectHooks::Properties& properties) {
    UsageAnalytics::Instance().WriteRecord(name, properties);
  };
  ColorMapManager::Create();
  CreatePresetStore(MainDisplayTraits());
  LogQuietText("Preferences initialised");
  // A user folder without presets is a first run, a batch run's too. Settings brought over from an older installation
  // answer what the first-run panel would ask, and what is made below (the workers, the scene, the keys) starts from
  // them. Without a display nothing can be asked.
  if (IsApplicationInitialised() && PresetStore().IsFirstRun()) firstRunPanelDue_ = !ImportOlderSettings();
  // The agreement comes before anything is set up from the settings. A batch run without a display can't show it.
  if (IsApplicationInitialised() && !ConfirmEndUserAgreement()) {
    declined_ = true;
    return;
  }
  // The tuning values: motion profiles of automatic tracking, blip and solver settings.
  LoadGlobalConfig(SupportFolder());
  // Camera raw movies open through the frame hosts beside the program.
  InstallFrameHostReaders();
  RegisterFeatures();
  LoadNNModels(NNModelList(), {}, WarnOfNNModelLine);

  LogQuietText("Showing splash screen");
  const int processors = GetProcessorCount();
  LogQuietf("%d threads available", processors);
  if (const int threads = ThreadCountFromPreference(PrefInt(Pref::threads), processors); threads > 0)
    workers_ = std::make_unique<ParallelServer>(threads);

  scene_ = std::make_unique<MrvI>();
  SetAppScene(scene_.get());
  presets_ = std::make_unique<ScenePresetBinding>(*scene_);
  // The main window's kept settings and the assistant's place, also for a run that never opens a window.
  LoadFromVuCache(*scene_);
  LogQuietText("Constructed scene");
  LoadScriptsAndResources();
}

Application::~Application() {
  SetScriptStopPoll(nullptr);
  const bool interactive = interactive_;
  if (interactive) ShutDownInterface();
  if (scene_) {
    for (auto it = GetShellHooks().shutDown.rbegin(); it != GetShellHooks().shutDown.rend(); ++it) (*it)(*scene_);
  }
  // A batch run leaves the write-back, the preset save, the machine-learning cache and the usage records' closing
  // record to the interactive runs.
  if (interactive) {
    ShutdownFinalWrapup(*scene_);
    SavePresetsAtQuit(*scene_);
    MLCacheDirectory::deleteTempFiles();
  }
  // The shot caches go first, last first: their workers may still be reading a frame, and reading one looks at the
  // preferences. What the scene destroys after them reads neither the preset store nor the camera database (the
  // preference values it may still read are the factory ones once the store is gone), so both go before it.
  if (scene_)
    while (!scene_->shotCaches.empty()) scene_->shotCaches.pop_back();
  scene::CameraDBManager::Shutdown();
  // The scene's binding listens to the store.
  presets_.reset();
  DestroyPresetStore();
  SetAppScene(nullptr);
  // A moment for code on other threads that looked the scene up just before it went.
  Sleep(1);
  scene_.reset();
  workers_.reset();
  if (interactive) {
    ReleasePrefBrushes();
    ReleasePrefPens();
    // An empty name lets go of the sound kept for the next alert.
    PlaySound("");
    UsageAnalytics::Instance().Shutdown();
  }
  CloseCrashReporter();
}

void Application::LoadScriptsAndResources() {
  ShellHooks& hooks = GetShellHooks();
  try {
    if (hooks.loadScripts) hooks.loadScripts(*scene_, commandLine_);
    KeyboardMap::Instance().Load();
    LogQuietText("Read keys");
    for (const auto& [name, load] : hooks.loadResources) {
      load(*scene_);
      LogQuietText(name);
    }
    // The creation kinds of custom meshes are known from the start, not only once a perspective menu was made.
    RebuildCustomMeshList(*scene_);
    LogQuietText("Loaded scripts");
  } catch (const std::exception& error) {
    const std::string text = std::string("Error during script initialization: ") + error.what();
    scene_->UserInterface().ShowMessage(text, "Moravelle", app::kOk | app::kIconWarning | app::kTaskModal);
    LogError(text);
  }
}

void Application::RunFirstRun() {
  if (!firstRunPanelDue_) return;
  firstRunPanelDue_ = false;
  FirstRunPanel panel;
  Connect(&panel, &FirstRunPanel::prefMayHaveChanged, [] { ApplyPreferences(); });
  panel.Run();
  ApplyUploadConsent(false);
}

void Application::Greet() {
  ApplyUploadConsent(false);
  Connect(&PresetStore(), &WFPresetStore::Modified, [](const WFPresetStore::Modification& change) {
    if (change.kind == PresetChange::SourceReloaded) ApplyUploadConsent();
  });
  // Reports of earlier runs go once the user agreed, and only where the deployment says.
  if (std::string address = CrashReportAddress(); !address.empty())
    std::thread([address = std::move(address)] { UploadCrashReports(address); }).detach();
}

void Application::OpenMainWindow() {
  MrvI& scene = *scene_;
  // A script that holds the window stops at Escape.
  SetScriptStopPoll(EscapePressedWhileBusy);
  StartupWork work{commandLine_.startupScriptPath, commandLine_.runScriptPath, {}};
  // Work saved by a crash is offered only to a start that names no file; a start with a file leaves the record for a
  // later one (a batch run never comes here).
  if (commandLine_.file.empty()) commandLine_.file = TakeCrashRecoveryFile(AskToOpenRecoveryFile);
  scene.SetActiveObject(NewScene(scene), true);
  if (!commandLine_.file.empty()) {
    const std::string& file = commandLine_.file;
    // The extension of the file's own name: a dot in a folder's name is not one.
    std::string extension = SplitPath(file).extension;
    for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (extension == ".mvi") {
      LoadProject(scene, file);
    } else if (extension == ".lma" || extension == ".tsl" || extension == ".py") {
      work.scriptPath = file;
    } else if (extension == ".dxf" || extension == ".obj" || extension == ".mbm" || extension == ".xyz" ||
               extension == ".pts" || extension == ".fbx") {
      work.pendingMeshImport = file;
    } else {
      // Anything else is footage: a movie, or one image of a sequence, so that a shot named on the command line (the
      // start command names its sample shot) opens at once. Opening it says so when it can't be read.
      work.shotPath = file;
    }
  }
  scene.SyncActiveObject();
  // Started without a file, the program opens on its start screen, which the main window shows once it has read the
  // views the user left.
  work.fileGiven = !commandLine_.file.empty();
  LogQuietText("Showing main window");
  CreateMainWindow(scene, work);
  StartUpdateCheck(UpdateChecker::Instance(), scene);
  LogQuietText("Task queue initialised");
  interactive_ = true;
  if (GetShellHooks().startListeners) GetShellHooks().startListeners(scene, commandLine_.ListenerAddresses());
}

void Application::SavePresetsAtQuit(MrvI& scene) {
  // Every source with a file of its own that may be changed; the scene's was saved with the scene. A failure, most
  // often a full disk, loses this session's changes of that file while the previous one stays whole: the user is told
  // which and why, also when the log can't be written any more.
  WFPresetStore& store = PresetStore();
  std::string failures;
  for (int source = 0; source < store.NSource(); ++source) {
    const std::string file = store.SourceFile(source);
    if (store.Source(source)->IsLocked() || file == kScenePresetMarker) continue;
    std::string error;
    errno = 0;
    if (store.SaveSource(source, error)) continue;
    const int cause = errno;
    failures += "\n" + file + ": " + error + (cause ? std::string(" ") + std::strerror(cause) + "." : "");
  }
  if (failures.empty()) return;
  const std::string text =
      "The preferences could not be saved, and the changes made to them since Moravelle started "
      "are lost; the files keep the preferences from before:" +
      failures;
  LogError(text);
  FlushLog();
  std::fprintf(stderr, "%s\n", text.c_str());
  Windows(scene).UserInterface().ShowMessage(text, "Moravelle", app::kOk | app::kIconWarning);
}

void Application::ShutDownInterface() {
  interactive_ = false;
  DestroyMainWindow(*scene_);
}

namespace {

[[noreturn]] void EndAsFailedCheck(const std::exception& error) {
  const std::string text = std::string("Unhandled exception (") + error.what() + ")";
  LogError(text);
  AssertFailed(text);
}

}  // namespace

DisplayTraits MainDisplayTraits() {
  DisplayTraits display;
  if (const int width = GetSystemMetrics(SM_CXSCREEN); width > 0) display.width = width;
  return display;
}

void RunGuardingExceptions(const std::function<void()>& steps) {
  try {
    steps();
  } catch (const std::exception& error) {
    EndAsFailedCheck(error);
  }
}

int CoreMain(HINSTANCE instance, HINSTANCE /*previous*/, const std::vector<RString>& arguments, int /*showCommand*/) {
  SetCheckBuildDate(std::string(BuildDateText()) + " " + BuildTimeText());
  CommandLine commandLine = ParseCommandLine(std::vector<std::string>(arguments.begin(), arguments.end()));
  // "-decode_modes" stands in for the movie decode preference for the whole run.
  if (commandLine.decodeModesOverride >= 0) SetDecodeModesOverride(commandLine.decodeModesOverride);
  // Asked without a display too, so before the platform starts.
  if (commandLine.showVersion) {
    // Printed once the run is recorded, before any window class exists; the folders not being usable doesn't stop it.
    try {
      StartRecords();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
    }
    std::fputs(VersionLine().c_str(), stdout);
    std::fflush(stdout);
    return 0;
  }
  const bool batch = commandLine.batchMode;
  // The batch window wants a display; without one a batch run works through the queue and ends.
  const bool display = getenv("DISPLAY") || getenv("WAYLAND_DISPLAY");
  // A start without a file opens on the start screen, whose own picture and logo are made meanwhile.
  if (!batch && display && commandLine.file.empty()) PrepareStartScreenPictures();
  if ((!batch || display) && InitApplication() != 0 && !batch) return 1;
  SetAppInstance(instance);
  // Our image loops are built for AVX: without it, say so rather than stop on the first of them.
  if (!HasCpuFeature(CpuFeatures::AVX)) {
    constexpr char kNoAvx[] =
        "Sorry, this CPU cannot execute the AVX instructions used by Moravelle. Moravelle must exit. ";
    if (IsApplicationInitialised())
      MessageBox(nullptr, kNoAvx, "Moravelle", MB_ICONHAND | MB_TASKMODAL);
    else
      std::fprintf(stderr, "%s\n", kNoAvx);
    return 0;
  }
  if (IsApplicationInitialised()) SetUpToolkit();
  std::unique_ptr<Application> application;
  try {
    application = std::make_unique<Application>(std::move(commandLine));
  } catch (const StartUpFolderError& error) {
    const std::string text = std::string("Failed to set up Moravelle configuration directories:\n\n") + error.what();
    if (batch)
      std::fprintf(stderr, "%s\n", text.c_str());
    else
      MessageBox(nullptr, text, "Moravelle", MB_ICONHAND | MB_TASKMODAL);
    return 1;
  } catch (const std::exception& error) {
    // Past the folders and the log, an exception is the program's own fault.
    EndAsFailedCheck(error);
  }
  if (!application || application->Declined()) return 0;
  application->RunFirstRun();
  if (batch) {
    if (GetShellHooks().runBatchProcessor) GetShellHooks().runBatchProcessor(application->Scene());
    return 0;
  }
  application->Greet();
  RunGuardingExceptions([&] {
    application->OpenMainWindow();
    LogQuietText("Starting main event loop");
    RunMessageLoop();
    for (const auto& ended : GetShellHooks().eventLoopEnded) ended();
    application.reset();
    ShutDownApplication();
  });
  return 0;
}
