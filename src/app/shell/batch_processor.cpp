#include "app/shell/batch_processor.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/shell/application.h"
#include "app/shell/usage_analytics.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/os/file_system.h"
#include "core/os/process.h"
#include "core/os/system_info.h"
#include "core/platform/application.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "engine/autotrack/blips/find_blips.h"
#include "engine/autotrack/trails/linking.h"
#include "engine/autotrack/trails/peeling.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/save_sequence.h"
#include "engine/frames/shot_cache.h"
#include "engine/solve/solve_scene.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/user_interface.h"
#include "scene/project/path_tokens.h"
#include "scene/project/project.h"
#include "scene/project/project_hooks.h"
#include "script/driver/multi_export.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Elapsed(Clock::time_point since) {
  const double t = std::chrono::duration<double>(Clock::now() - since).count();
  if (t >= 3600)
    return StringPrintf("%lg:%02.0lf:%04.1lf hr:min:sec", std::floor(t / 3600), std::floor(std::fmod(t, 3600) / 60),
                        std::fmod(t, 60));
  if (t >= 60) return StringPrintf("%lg:%04.1lf min:sec", std::floor(t / 60), std::fmod(t, 60));
  return StringPrintf("%.1lf sec", t);
}

BatchMode ShotMode(MrvI& scene, int shot) { return BatchMode(Db(scene).Get<int>(SHOT, shot, SHOT_RENDER_READY)); }

bool IsShotIn(MrvI& scene, int shot, std::initializer_list<BatchMode> modes) {
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return false;
  return std::find(modes.begin(), modes.end(), ShotMode(scene, shot)) != modes.end();
}

bool AnyShotIn(MrvI& scene, std::initializer_list<BatchMode> modes) {
  for (int shot = 0; shot < Db(scene).Count(SHOT); ++shot)
    if (IsShotIn(scene, shot, modes)) return true;
  return false;
}

bool IsSolvable(MrvI& scene, int object) {
  const int mode = Objects(scene).GetObjSolveMode(object);
  return mode != SOLVEMD_DISABLED && mode != SOLVEMD_MOCAP;
}

/// The job asks for the shot to be tracked, and an object of it is solved.
bool IsToBeTracked(MrvI& scene, int shot) {
  if (!IsShotIn(scene, shot, {BatchMode::TrackSolveExport, BatchMode::Track})) return false;
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
    if (Objects(scene).GetObjShot(object) == shot && IsSolvable(scene, object)) return true;
  return false;
}

/// While a step of a job runs: the scene's shots keep at most six frames cached for each worker, and the job counts as
/// busy, which lets "Stop Now" stop it.
class BusyStep {
 public:
  BusyStep(MrvI& scene, std::atomic<bool>& busy, bool limitFrames) : scene_(scene), busy_(busy), limit_(limitFrames) {
    busy_ = true;
    if (limit_) LimitFrames(kFramesPerWorker * std::max(GetParallelThreadCount(), 1));
  }
  BusyStep(const BusyStep&) = delete;
  ~BusyStep() {
    if (limit_) LimitFrames(0);
    busy_ = false;
  }

 private:
  static constexpr int kFramesPerWorker = 6;

  void LimitFrames(int frames) {
    for (int shot = 0; shot < Db(scene_).Count(SHOT); ++shot) {
      if (FrameFetcher* fetcher = GetShotCache(scene_, shot).Fetcher()) fetcher->LimitCachedFrames(frames);
    }
  }

  MrvI& scene_;
  std::atomic<bool>& busy_;
  bool limit_;
};

}  // namespace

/// A frame operation of a job: stops when the batch is cancelled, tells the batch window how far it is, and puts its
/// error lines into the batch log.
class BatchProgress final : public Progress {
 public:
  /// Over `count` frames from `first`, shown in the window as it goes.
  BatchProgress(BatchRunner& runner, int first, int count)
      : runner_(runner), first_(first), count_(count), shown_(true) {
    runner_.progressFrame = first;
    runner_.progressPercent = 0;
    runner_.progress = true;
  }
  /// An operation whose frames the window doesn't show.
  explicit BatchProgress(BatchRunner& runner) : runner_(runner) {}
  BatchProgress(const BatchProgress&) = delete;
  ~BatchProgress() override {
    if (shown_) runner_.progress = false;
  }

  bool Cancelled() const override { return runner_.cancel; }
  void SetFraction(double fraction) override {
    if (!shown_) return;
    runner_.progressPercent = float(100 * fraction);
    runner_.progressFrame = first_ + int(std::lrint(fraction * count_));
  }
  void LogLine(std::string_view line) override { runner_.Printf("%.*s", int(line.size()), line.data()); }

 private:
  BatchRunner& runner_;
  int first_ = 0, count_ = 0;
  bool shown_ = false;
};

std::optional<BatchFolders> ResolveBatchFolders(MrvI& scene) {
  BatchFolders folders{ResolvePrefFolder(scene, PREF_FOLDER_BATCHIN), ResolvePrefFolder(scene, PREF_FOLDER_BATCHOUT),
                       ResolvePrefFolder(scene, PREF_FOLDER_EXPORT)};
  if (folders.in.empty() || folders.out.empty() || folders.exports.empty()) return std::nullopt;
  // With one folder for both, a job that can't be opened would stay where it is taken from, and a result would be
  // written over its own job and deleted with it.
  std::error_code error;
  if (std::filesystem::equivalent(folders.in, folders.out, error)) return std::nullopt;
  return folders;
}

std::string BatchTimeStamp(const std::tm& time) {
  // English names whatever the locale says, so that the stamp keeps its 24 characters.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return StringPrintf("%s %s %2d %02d:%02d:%02d %04d", kDays[(time.tm_wday % 7 + 7) % 7],
                      kMonths[(time.tm_mon % 12 + 12) % 12], time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec,
                      time.tm_year + 1900);
}

std::string BatchLogLine(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string line = BatchTimeStamp(local) + ": " + std::string(text);
  if (line.size() > 4095) line.resize(4095);
  return line;
}

BatchRunner::BatchRunner(MrvI& scene, Log log) : scene_(scene), log_(std::move(log)) {
  // Nobody watches: no question may wait for an answer.
  UiState(scene_).batch = true;
}

void BatchRunner::Printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  char text[4096];
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  log_(text);
}

void BatchRunner::MoveAside(const std::string& input, const std::string& name, const std::string& reason) {
  const std::string aside = MakePath(folders_.out, SplitPath(name).name + "_failed", "mvi");
  Printf("FAILED processing %s: %s. The job was moved to %s", name.c_str(), reason.c_str(), aside.c_str());
  LogError("Batch job " + name + " failed: " + reason);
  MoveJobOut(input, aside, name);
}

void BatchRunner::MoveJobOut(const std::string& input, const std::string& to, const std::string& name) {
  // Batch Out may lie on another file system, where a rename can't reach: then the job is copied and deleted.
  if (MoveFile(input, to) || (CopyFile(input, to, false) && DeleteFile(input))) return;
  // A job left in Batch In would be taken again at once, for ever.
  Printf("Couldn't move %s out of the Batch In folder; it is passed over", name.c_str());
  passedOver_.insert(name);
}

bool BatchRunner::RunMaskML() {
  for (int layer = 0; layer < Db(scene_).CountOrZero(SPLINE); ++layer) {
    if (Db(scene_).GetS(SPLINE, layer, SPLINE_MLPARAMS).find("\"MaskML\"") == std::string::npos) continue;
    // The mask script is an optional part of the installation; without it the marked layers get no masks, and
    // the job says so rather than going on as if they had been made.
    const std::string script = MakePath(BundleParentFolder(), "scripts/Embedded/maskML.tsl");
    if (!FileExists(script)) {
      Printf("Mask ML: the mask script %s is not installed, so no masks were made for the marked roto layers",
             script.c_str());
      LogError("Batch Mask ML step skipped: " + script + " is not installed");
      return false;
    }
    if (!RunScriptFile(scene_, script)) Printf("Mask ML: the mask script %s did not complete", script.c_str());
    return true;
  }
  return false;
}

bool BatchRunner::Track() {
  bool wanted = false;
  for (int shot = 0; shot < Db(scene_).Count(SHOT); ++shot) wanted = wanted || IsToBeTracked(scene_, shot);
  if (!wanted) return true;
  Db(scene_).MondoBegin();
  const bool finished = TrackShots();
  Db(scene_).MondoAccept("Auto-Track");
  return finished;
}

bool BatchRunner::TrackShots() {
  // Blips are found and linked in both eyes of a stereo pair at once, so the second eye has nothing left to do.
  std::vector<bool> done(Db(scene_).Count(SHOT), false);
  for (int shot = 0; shot < Db(scene_).Count(SHOT); ++shot) {
    if (done[shot] || !IsToBeTracked(scene_, shot)) continue;
    const int first = Shots(scene_).GetShotStart(shot), last = Shots(scene_).GetShotEnd(shot);
    if (last < first) continue;
    if (Shots(scene_).IsStereoShot(shot)) {
      done[Shots(scene_).GetStereoLeft(shot)] = true;
      done[Shots(scene_).GetStereoRight(shot)] = true;
    }
    const Clock::time_point start = Clock::now();
    Printf("Processing frames...");
    {
      BatchProgress progressSink(*this, first, last - first + 1);
      FindBlips(scene_, shot, first, last, progressSink);
    }
    Printf("Completed %d frames, %s", last - first + 1, Elapsed(start).c_str());
    if (cancel) return false;
    Printf("Linking ...");
    {
      BatchProgress progressSink(*this);
      LinkShot(scene_, shot, first, last, progressSink);
    }
    if (cancel) return false;
  }
  // The linked trails become the trackers of each object that is solved.
  for (int object = 0; object < Db(scene_).Count(OBJECT); ++object) {
    if (!IsSolvable(scene_, object)) continue;
    if (cancel) return false;
    if (IsShotIn(scene_, Objects(scene_).GetObjShot(object), {BatchMode::TrackSolveExport, BatchMode::Track}))
      PeelTrackers(scene_, object);
  }
  return true;
}

void BatchRunner::Render() {
  const Clock::time_point start = Clock::now();
  for (int shot = 0; shot < Db(scene_).Count(SHOT); ++shot) {
    if (ShotMode(scene_, shot) != BatchMode::Render) continue;
    if (cancel) return;
    MovieOutputSettings settings = SaveSequenceSettingsOfShot(scene_, shot);
    settings.automatic = true;
    settings.openWhenDone = false;
    Printf("Starting write.");
    // A job is a project as it was queued: the render file that a sent one names is not the user's.
    if (const std::optional<std::string> refusal =
            SentOutputRefusal(scene_, settings.path, PREF_FOLDER_IMAGE, "render file", "Shot > Save Sequence")) {
      Printf("ERROR: %s", refusal->c_str());
      continue;
    }
    bool written = false;
    if (!settings.path.empty()) {
      const int first = Shots(scene_).GetShotStart(shot);
      BatchProgress progressSink(*this, first, Shots(scene_).GetShotEnd(shot) - first + 1);
      written = SaveSequenceUnattended(scene_, settings, progressSink);
    }
    if (cancel) {
      Printf("Sequence write cancelled");
      continue;
    }
    // A shot that wasn't written keeps its mark, so the result shows what is still to be rendered.
    if (settings.path.empty()) {
      Printf("ERROR: The shot %d has no file to render to; its sequence was not written.", shot + 1);
      continue;
    }
    if (!written) {
      Printf("ERROR: The sequence %s was not written.", settings.path.c_str());
      continue;
    }
    SceneTransaction transaction(Db(scene_));
    Db(scene_).Put(int(BatchMode::None), SHOT, shot, SHOT_RENDER_READY);
    transaction.Accept("Sequence written");
    Printf("\rWrote sequence to %s", settings.path.c_str());
  }
  Printf("Total time: %s", Elapsed(start).c_str());
}

void BatchRunner::Solve() {
  bool wanted = false;
  for (int object = 0; object < Db(scene_).Count(OBJECT); ++object) {
    if (IsSolvable(scene_, object) &&
        IsShotIn(scene_, Objects(scene_).GetObjShot(object), {BatchMode::TrackSolveExport, BatchMode::SolveExport}))
      wanted = true;
  }
  if (!wanted || cancel) return;
  Printf("Solving ...");
  {
    // The solver's own lines join the batch log while it runs.
    struct SolverLinesToLog {
      explicit SolverLinesToLog(BatchRunner& runner) : scene(runner.scene_) {
        SolveState(scene).SetListener([&runner](std::string_view line) { runner.log_(std::string(line)); });
      }
      ~SolverLinesToLog() { SolveState(scene).SetListener({}); }
      MrvI& scene;
    } solverLines(*this);
    // A solve that fails leaves what it reached, which is saved with the job like every other result; its last
    // line in the log says that the scene was not solved.
    SceneTransaction transaction(Db(scene_));
    SolveScene(scene_, {.phase = -1, .doneFlags = DoneFlagMode::ClearAll});
    transaction.Accept("Solve");
  }
  Printf("Done solving");
  if (!cancel) {
    const int tool = FindScriptByTitle(Scripts().menuScripts, "Post-Solve Script");
    if (tool >= 0) {
      const ScriptEntry& entry = Scripts().menuScripts[tool];
      RunTool(scene_, entry.path, entry.title, entry.menuPath);
    }
  }
}

BatchOutcome BatchRunner::ProcessJob(const std::string& name) {
  const Clock::time_point started = Clock::now();
  Printf("Starting to process %s", name.c_str());
  const std::string input = MakePath(folders_.in, name);
  std::string output = MakePath(folders_.out, name);

  // What the last job left is in its own files already.
  Db(scene_).SetChangeCount(0);
  UiState(scene_).recordErrors = true;
  UiState(scene_).errorText.clear();
  busy = true;
  const bool loaded = LoadProject(scene_, input, kLoadQuietly) && UiState(scene_).errorText.empty();
  UiState(scene_).recordErrors = false;
  if (!loaded) busy = false;
  if (!loaded) {
    Printf("Couldn't open %s, likely missing files", name.c_str());
    UsageAnalytics::Instance().LogEvent("BatcherError", "Message", "Open failed, likely missing files");
    // An earlier run's result of the same name in Batch Out is kept: the unreadable job goes beside it.
    MoveJobOut(input, FileExists(output) ? MakePath(folders_.out, SplitPath(name).name + "_failed", "mvi") : output,
               name);
    return BatchOutcome::Failed;
  }
  const bool clockSound = CheckSceneClock(scene_);
  busy = false;
  if (!clockSound) {
    MoveAside(input, name, "the scene was saved under a clock far ahead of this one");
    return BatchOutcome::Failed;
  }
  Focus(scene_).SyncActiveObject();
  const int animStart = Db(scene_).Get<int>(SCENE, SCENE_ANIMS);
  UiState(scene_).playStart = animStart >= 0 ? animStart : 0;
  UiState(scene_).playEnd = animStart >= 0 ? Db(scene_).Get<int>(SCENE, SCENE_ANIME) : 9;

  const bool sequence = AnyShotIn(scene_, {BatchMode::Render});
  const std::string source = Db(scene_).GetS(SCENE, SCENE_BATCH_SOURCE);
  // Written beside the submitted scene, the job carries that scene's name while it runs, for its exporters and
  // scripts; written to BatchOut, the result's.
  std::string jobFile = output;
  if (PrefInt(Pref::batchOutMode) == 0 && !source.empty()) {
    const PathParts parts = SplitPath(source);
    output = MakePath(parts.folder, parts.name + "_batched", parts.extension);
    jobFile = source;
  }
  UiState(scene_).save_file = jobFile;
  const PathParts outputParts = SplitPath(output);
  const std::string temporary = MakePath(outputParts.folder, outputParts.name, "tmp");
  const std::string backup = MakePath(outputParts.folder, outputParts.name, "bac");

  AnalyticsProperties usage;
  AnalyticsAddString(usage, "BatchType", sequence ? "Sequence" : "Solve");
  if (sequence) {
    const BusyStep step(scene_, busy, true);
    Render();
  } else {
    const BusyStep step(scene_, busy, true);
    AnalyticsAddString(usage, "MaskMLInvoked", RunMaskML() ? "yes" : "no");
    if (Track()) Solve();
  }
  if (cancel) return BatchOutcome::Cancelled;

  int exported = -1;
  if (AnyShotIn(scene_, {BatchMode::TrackSolveExport, BatchMode::SolveExport})) {
    std::string errors;
    const BusyStep step(scene_, busy, false);
    exported = RunMultiExport(scene_, &errors);
    if (!errors.empty())
      log_(errors);
    else
      Printf("Multi-Exported %d files", exported);
  }

  {
    SceneTransaction transaction(Db(scene_));
    Db(scene_).PutS("", SCENE, SCENE_BATCH_SOURCE);
    transaction.Accept("Clear the 'original' MVI filename");
  }
  UiState(scene_).save_file = temporary;
  const bool saved = SaveProject(scene_, SaveMode::BatchResult);
  UiState(scene_).save_file = jobFile;
  if (!saved) {
    DeleteFile(temporary);
    MoveAside(input, name, "the result could not be saved");
    return BatchOutcome::Failed;
  }
  if (GetFileAttributes(output) != INVALID_FILE_ATTRIBUTES) MoveFile(output, backup);
  if (!MoveFile(temporary, output)) {
    MoveAside(input, name, "the result could not be put in place");
    return BatchOutcome::Failed;
  }
  Db(scene_).SetChangeCount(0);
  // The result is in its file: the job's undo history would only hold memory through the rest of the run.
  Db(scene_).FlushUndo();
  DeleteFile(input);
  Printf("Finished processing %s, %s", name.c_str(), Elapsed(started).c_str());
  AnalyticsAddInt(usage, "Export", exported < 0 ? 0 : std::max(exported, 1));
  AnalyticsAddNumber(usage, "ElapsedSec", "%.10g", std::chrono::duration<double>(Clock::now() - started).count());
  UsageAnalytics::Instance().WriteRecord("BatcherFile", usage);
  AnalyticsFreeProperties(usage);
  return BatchOutcome::Done;
}

void BatchRunner::RunQueue(bool untilEmpty) {
  Printf("Started scanning.");
  const std::optional<BatchFolders> folders = ResolveBatchFolders(scene_);
  if (!folders) {
    // Said, or the run would end after "Started scanning." with no word of why.
    Printf("Couldn't find or make the batch folders.");
    LogError("The batch processor couldn't find or make the Batch In, Batch Out or Exports folder.");
  } else {
    folders_ = *folders;
  }
  while (folders && !stopAfterCurrent && !cancel) {
    const std::vector<FolderEntry> jobs = ListFolder(folders_.in, "*.mvi");
    const FolderEntry* job = nullptr;
    for (const FolderEntry& entry : jobs)
      if (!entry.isFolder && !passedOver_.contains(entry.name)) {
        job = &entry;
        break;
      }
    if (!job) {
      if (untilEmpty) break;
      for (int waited = 0; waited < 50 && !stopAfterCurrent && !cancel; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (ProcessJob(job->name) == BatchOutcome::Cancelled) break;
  }
  if (stopAfterCurrent || cancel) Printf("Stopped scanning.");
}

void RunBatchProcessor(MrvI& scene) {
  // The batch processor starts from an empty scene: unsaved work is offered for saving first.
  if (!AskSaveChanges(scene)) return;
  UsageAnalytics::Instance().LogEvent("BatcherStartup");
  struct LogShutdown {
    ~LogShutdown() { UsageAnalytics::Instance().LogEvent("BatcherShutdown"); }
  } logShutdown;
  UiState(scene).batch = true;
  // Changes go on being recorded through the run, since the steps of a job take back their trials through their
  // transactions (a solve's lens trial, the preset of a sequence); each job's history goes once its result is saved.
  Db(scene).FlushUndo();
  Focus(scene).SetActiveObject(NewScene(scene), true);
  if (IsApplicationInitialised()) return RunBatchWindow(scene);
  // Without a display, the jobs that are queued are taken and the run ends.
  const auto print = [](const std::string& text) {
    const std::string line = BatchLogLine(text);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    LogQuietText(text);
  };
  BatchRunner runner(scene, print);
  // The files that a job's project can't find are logged with the rest.
  GetProjectHooks().printBatchLine = [&print](MrvI&, const std::string& line) { print(line); };
  runner.RunQueue(true);
  GetProjectHooks().printBatchLine = {};
}

bool StartBatchProcessor() { return StartProgram({GetExecutablePath(), "-b"}); }

namespace {

/// Asked once: the answer becomes the preference. False when the user cancels.
bool AskWhereResultsGo(MrvI& scene) {
  const int answer = Windows(scene).UserInterface().ShowMessage(
      "Would you like the output file stored back into this scene's original folder (Yes), or into the BatchOut "
      "folder (No)? BatchOut's location is set by a preference. If saved to the original folder, '_batched' will be "
      "appended to the filename.",
      "Moravelle", app::kYesNoCancel | app::kIconQuestion | app::kTaskModal);
  if (answer != app::kAnswerYes && answer != app::kAnswerNo) return false;
  const bool original = answer == app::kAnswerYes;
  SetPref(Pref::batchOutMode, original ? 0 : 1, "Change batch out preference");
  UsageAnalytics::Instance().LogEvent("SetBatchOutPreference", "OutMode", original ? "OrigScene" : "BatchOut");
  if (std::string error; !PresetStore().SaveSource(WFSRC_USER, error)) LogError(error);
  return true;
}

/// The current shot, or both of its stereo pair: for a render, as the user says. None when the user cancels.
std::optional<std::vector<int>> ShotsToMark(MrvI& scene, BatchMode mode) {
  const int shot = Focus(scene).ActiveShot();
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return std::vector<int>{};
  if (!Shots(scene).IsStereoShot(shot)) return std::vector<int>{shot};
  const std::vector<int> both = {Shots(scene).GetStereoLeft(shot), Shots(scene).GetStereoRight(shot)};
  if (mode != BatchMode::Render) return both;
  switch (Windows(scene).UserInterface().ShowMessage("Output left and right sequences?"_tr, "Moravelle",
                                                     app::kYesNoCancel | app::kIconQuestion)) {
    case app::kAnswerYes: return both;
    case app::kAnswerNo: return std::vector<int>{shot};
    default: return std::nullopt;
  }
}

}  // namespace

SubmitResult SubmitToBatch(MrvI& scene, BatchMode mode) {
  Scene& db = Db(scene);
  InterfaceState& uiState = UiState(scene);
  // A submission needs only the queue: a Batch Out or Exports folder that can't be made is the processor's to report.
  const std::string queue = ResolvePrefFolder(scene, PREF_FOLDER_BATCHIN);
  if (queue.empty()) return SubmitResult::NoQueue;
  if (PrefInt(Pref::batchOutMode) < 0 && !AskWhereResultsGo(scene)) return SubmitResult::Cancelled;
  std::string source, name;
  if (!uiState.save_file.empty()) {
    source = uiState.save_file;
    name = SplitPath(source).name;
  } else if (db.Count(SHOT) > 0) {
    const PathParts parts = SplitPath(Shots(scene).GetShotName(0));
    name = parts.name;
    source = MakePath(parts.folder, parts.name, "mvi");
  }
  if (name.empty()) return SubmitResult::Failed;
  const std::string job = MakePath(queue, name, "mvi"), temporary = MakePath(queue, name, "tmp");
  if (FileExists(job) && Windows(scene).UserInterface().ShowMessage(
                             StringPrintf("Batch job %s already exists, overwrite?", name.c_str()), "Moravelle",
                             app::kOkCancel | app::kIconStop | app::kTaskModal) != app::kAnswerOk)
    return SubmitResult::Cancelled;
  const std::optional<std::vector<int>> marked = ShotsToMark(scene, mode);
  if (!marked) return SubmitResult::Cancelled;
  {
    SceneTransaction transaction(db);
    db.PutS(source, SCENE, SCENE_BATCH_SOURCE);
    for (const int shot : *marked) db.Put(int(mode), SHOT, shot, SHOT_RENDER_READY);
    const bool exports = mode == BatchMode::TrackSolveExport || mode == BatchMode::SolveExport;
    if (exports && SceneWide(scene).GetExportType().empty())
      SceneWide(scene).SetExportType(PrefText(Pref::defaultExport));
    transaction.Accept(mode == BatchMode::Render ? "Mark ready for render" : "Set batch processing mode");
  }
  // The user queues these renders here: a render file that is the user's stays so for the batch run, which opens the
  // job as a project and has no dialog to ask in; a sent project's file is still refused there.
  if (mode == BatchMode::Render)
    for (const int shot : *marked)
      if (const std::string file = db.GetS(SHOT, shot, SHOT_RENDER_FILE);
          !file.empty() && IsUsersOwnOutput(scene, file, PREF_FOLDER_IMAGE))
        RememberChosenExportFile(file);
  const std::string saved = uiState.save_file;
  const bool untitled = saved.empty();
  uiState.save_file = temporary;
  const bool ok = SaveProject(scene, SaveMode::BatchSetUp);
  uiState.save_file = saved;
  if (!ok || !MoveFile(temporary, job)) return SubmitResult::Failed;
  if (untitled) db.SetChangeCount(0);
  return SubmitResult::Submitted;
}

namespace {

const bool kRegistered = [] {
  GetShellHooks().runBatchProcessor = RunBatchProcessor;
  return true;
}();

}  // namespace
