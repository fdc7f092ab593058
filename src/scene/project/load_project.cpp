/*
 * Opens a project file into the scene and makes it usable. Load reads the file, and Adopt then
 * upgrades, mends and checks the scene, looks for moved files and brings the active object up to
 * date; a damaged file may first pass through Recover. When a step fails, a new empty scene takes
 * the place of what was read, and the quiet flag decides whether the user sees a message or only
 * the log and the return value tell. CheckSceneClock stands apart and compares the scene's stored
 * id clock with the present one.
 */
#include <cmath>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/base/unique_id.h"
#include "core/os/clock.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/db/scene_check.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/scene_work.h"
#include "scene/items/shot_access.h"
#include "scene/items/user_interface.h"
#include "scene/project/file_references.h"
#include "scene/project/project.h"
#include "scene/project/project_hooks.h"
#include "scene/project/scene_file.h"
#include "scene/project/scene_presets.h"
#include "scene/project/upgrade.h"

namespace {

constexpr char kCaption[] = "Moravelle";
constexpr char kFailed[] = "Failed to load project file.";

// Set only at the end of Adopt, so an Adopt that returns early leaves the values of the project
// before.
LoadedProject lastLoaded;

// The links that everything else follows without looking.
void CheckStructure(const Scene& scene) {
  // With 3 objects, indices 0 to 2 pass, while -1 and 3 fail.
  const auto checkIndex = [&](const Address& at, SceneClass referred) {
    const int index = scene.Get<int>(at);
    SceneCheck(index >= 0 && index < scene.Count(referred), "reference to a missing item", at);
  };
  // The class tables come first because the checks below count and index into them.
  for (int kind = 0; kind < kSceneClassCount; ++kind)
    SceneCheck(scene.ProbeType(kind) == DT_NOD, "no class table", {kind});
  SceneCheck(scene.Count(OBJECT) > 0, "no camera");
  SceneCheck(scene.Count(BLIP) == scene.Count(SHOT) && scene.Count(SPLINK) == scene.Count(SPLINE) &&
                 scene.Count(CURVEKEY) == scene.Count(CURVE),
             "classes that go together differ in size");
  for (int tracker = 0; tracker < scene.Count(TRACKER); ++tracker) checkIndex({TRACKER, tracker, TRACKER_OBJ}, OBJECT);
  // At least one camera exists by now and each needs a valid shot, so a scene without shots fails
  // here as well.
  for (int object = 0; object < scene.Count(OBJECT); ++object) {
    checkIndex({OBJECT, object, OBJ_PARENT}, OBJECT);
    checkIndex({OBJECT, object, OBJ_SHOT}, SHOT);
    for (int i = 0; i < scene.Count(OBJECT, object, OBJ_TRACKERS); ++i)
      checkIndex({OBJECT, object, OBJ_TRACKERS, i}, TRACKER);
  }
}

class ProjectLoader {
 public:
  // Recording errors makes a load quiet even when the caller didn't pass the flag.
  ProjectLoader(MrvI& scene, int flags)
      : scene_(scene),
        fillOnly_(flags & kLoadFillOnly),
        quiet_((flags & kLoadQuietly) || UiState(scene).recordErrors) {}

  // Declining at the save question returns before anything is touched. Fail returns true only when
  // not quiet, so a quiet load that can't be read ends with false, while an interactive one goes
  // on to adopt the empty scene with an empty path.
  bool Load(const std::string& path) {
    if (!AskSaveChanges(scene_)) return false;
    if (const auto& close = GetProjectHooks().closeFloatingWindows; close && !fillOnly_) close(scene_);
    // The caches' workers read the scene.
    Shots(scene_).shotCaches.clear();
    // Held until Load returns, so it covers the upgrade and file remapping in Adopt too, not just
    // the read.
    const Scene::Unrecorded unrecorded(Db(scene_));

    // The read logs what went wrong; the user is told that the file didn't load.
    std::string cause;
    const Scene::LoadResult result = LoadSceneFile(Db(scene_), path, cause);
    if (result == Scene::LoadResult::Loaded) return Adopt(path);
    if (result == Scene::LoadResult::FailedCrc && !quiet_) return Recover(path);
    return Fail(kFailed) && Adopt({});
  }

 private:
  void Report(const std::string& text, const char* caption = kCaption) {
    if (!quiet_) {
      Windows(scene_).UserInterface().ShowMessage(text, caption, app::kIconWarning);
      return;
    }
    if (UiState(scene_).recordErrors) UiState(scene_).errorText += text;
    LogError(text);
  }

  /// Tells of a mended fault that doesn't stop the load.
  void Warn(const std::string& text) {
    // Unlike Report, this leaves errorText alone, because the load still succeeds.
    if (quiet_) return LogError(text);
    Windows(scene_).UserInterface().ShowMessage(text, kCaption, app::kIconWarning);
  }

  // The scene is whole again before anything is shown, since windows repaint behind a message. An open told so goes
  // on with that empty scene and no project path.
  bool Fail(const std::string& text, const char* caption = kCaption) {
    NewScene(scene_);
    Report(text, caption);
    return !quiet_;
  }

  // Reached only when not quiet, so each Fail here returns true and the empty scene is adopted.
  bool Recover(const std::string& path) {
    NewScene(scene_);
    const int answer = Windows(scene_).UserInterface().ShowMessage(
        "File may be corrupted.\n\nAttempt to recover this file?", "Error", app::kYesNo | app::kIconWarning);
    if (answer != app::kAnswerYes) return Adopt({});
    const RecoveryCopy copy = MakeRecoveryCopy(path);
    if (copy.path.empty())
      return Fail("Failed to create recovery file:\n\n" + copy.error, "Recovery Failed") && Adopt({});
    Shots(scene_).shotCaches.clear();
    std::string cause;
    // The copy's path becomes the project path, so the scene is no longer tied to the damaged
    // file.
    if (LoadSceneFile(Db(scene_), copy.path, cause) == Scene::LoadResult::Loaded) return Adopt(copy.path);
    return Fail("Failed to load recovery file.", "Recovery Failed") && Adopt({});
  }

  /// The output files that the project names, as they stand once the moved-file guesses have been taken.
  void NoteSentOutputFiles() {
    std::vector<std::string>& sent = UiState(scene_).sentOutputFiles;
    sent.clear();
    for (int shot = 0; shot < Db(scene_).CountOrZero(SHOT); ++shot)
      for (const int attribute :
           {SHOT_RENDER_FILE, SHOT_PREVIEW_FILE, SHOT_UVMAP_FILE, SHOT_UNDISTORT_SEQUENCE, SHOT_REDISTORT_SEQUENCE})
        if (std::string file = Db(scene_).GetS(SHOT, shot, attribute); !file.empty()) sent.push_back(std::move(file));
  }

  bool Adopt(const std::string& path) {
    UiState(scene_).save_file = path;
    UiState(scene_).userProjectFile = UiState(scene_).aiRequest ? std::string() : path;
    Db(scene_).SetChangeCount(0);
    Focus(scene_).NotifySceneReplaced();
    // Read before the upgrade, so the later version tests and lastLoaded use what the file stored.
    const double version = StoredSceneVersion(Db(scene_));
    const int number = VersionNumber(version);
    const bool isLater = number > kSceneVersionNumber;
    const std::string laterText =
        StringPrintf("File is from a later version (%d) than your Moravelle (%d); it may not load correctly.", number,
                     kSceneVersionNumber);
    // A quiet open refuses such a file but leaves what it read in place, un-upgraded, under its path.
    if (isLater && quiet_) {
      Report(laterText);
      return false;
    }

    int changes = 0, droppedFaces = 0;
    try {
      const Scene::Distrust distrust;
      // An older file may hold what its version stored differently, which the upgrade converts.
      if (number == kSceneVersionNumber) MendMistypedValues(Db(scene_));
      changes = UpgradeScene(scene_, number, path);
      // Now that older values are converted, files of every accepted version can be compared with
      // a new item. This must precede the face check, which reads typed lists. Its count isn't
      // added to changes, so mending alone doesn't announce an upgrade.
      MendMistypedValues(Db(scene_));
      droppedFaces = DropFacesOutsideVertices(Db(scene_));
      CheckStructure(Db(scene_));
    } catch (const std::exception& error) {
      LogInfof("Scene load failed: %s", error.what());
      // For a file from a later version, the version is reported as the likelier cause.
      return Fail(isLater ? laterText : kFailed);
    }
    // Windows repaint behind the dialogs to come, so the active object must exist; its footage may still move.
    Focus(scene_).SyncActiveObject();
    if (isLater) Report(laterText);
    if (droppedFaces > 0)
      Warn(
          StringPrintf("%d mesh faces named vertices that their meshes don't have; they were left out.", droppedFaces));
    WarnOfManualChanges(scene_, number);
    // Cancelling here discards the scene that was just read.
    if (!RemapProjectFiles(scene_)) return Abandon();
    // Repaints during the dialogs may have cached footage under paths that have since been
    // replaced.
    Shots(scene_).shotCaches.clear();
    NoteSentOutputFiles();

    // The rescaling reads what the upgrade left alone, so a damaged file can still fail here.
    try {
      // The earlier Distrust ended with its try block, so this step needs its own.
      const Scene::Distrust distrust;
      if (number < kEdgeCoordinatesVersionNumber) UpdateImageCoordinates(scene_);
    } catch (const std::exception& error) {
      LogInfof("Scene load failed: %s", error.what());
      return Fail(kFailed);
    }
    if (changes > 0) SceneWide(scene_).ClearKeySels();
    if (const auto reload = InstalledSceneWork().reloadExternalMeshes) reload(scene_);
    if (!fillOnly_) LoadScenePresets(scene_);
    // Synchronized again, since files, image coordinates and presets may have changed since the
    // first time.
    Focus(scene_).SyncActiveObject();
    if (changes > 0) AnnounceUpgrade(number);
    lastLoaded = {version, SceneWide(scene_).GetSceneRuid()};
    UiState(scene_).lastOpenTime = std::chrono::steady_clock::now();
    return true;
  }

  bool Abandon() {
    NewScene(scene_);
    if (const auto& configure = GetProjectHooks().configureUI) configure(scene_);
    return false;
  }

  void AnnounceUpgrade(int number) {
    // The numbers can be equal although changes were made, when a current file merely lacked some
    // attributes; naming two versions would then make no sense.
    const std::string text = number == kSceneVersionNumber
                                 ? "File updated to current version, please re-save."
                                 : StringPrintf("File version updated from %d to current (%d), please re-save.", number,
                                                kSceneVersionNumber);
    if (quiet_ || !PrefBool(Pref::notifyUpd)) return LogInfo(text);
    Windows(scene_).UserInterface().ShowMessage(
        text + " (See the Save/Export section of the preferences to disable this popup.)", kCaption,
        app::kIconInformation);
  }

  MrvI& scene_;
  bool fillOnly_, quiet_;
};

std::string DurationText(double seconds) {
  // Ordered from longest to shortest, as the first unit that fits wins: 90000 seconds gives "1.0
  // days", 5400 gives "1.5 hours", and 1800 falls through to "30.0 minutes".
  constexpr std::pair<double, const char*> kUnits[] = {{604800, "weeks"}, {86400, "days"}, {3600, "hours"}};
  for (const auto& [length, name] : kUnits) {
    if (seconds >= length) return StringPrintf("%.1f %s", seconds / length, name);
  }
  return StringPrintf("%.1f minutes", seconds / 60);
}

}  // namespace

bool LoadProject(MrvI& scene, const std::string& path, int flags) {
  // The path may be the scene's own, which loading changes.
  return ProjectLoader(scene, flags).Load(std::string(path));
}

const LoadedProject& LastLoadedProject() { return lastLoaded; }

// A fresh unique id serves as the clock reading. A scene without a stored clock falls back to that
// same reading and passes. The function itself doesn't quit: false leaves that to the caller.
bool CheckSceneClock(MrvI& scene) {
  constexpr double kTicksPerSecond = 1e7, kLongestWait = 60;
  const Ruid now = NewUniqueId(), saved = Db(scene).GetOr(now, SCENE, SCENE_ID_CLOCK);
  if (saved <= now) return true;
  // The test above guarantees that saved is the larger, so the difference is positive: 25,000,000
  // ticks make 2.5 seconds.
  const double ahead = static_cast<double>(saved - now) / kTicksPerSecond;
  if (ahead <= kLongestWait) {
    LogInfof("Resynchronizing clocks, please wait for %.1f seconds", ahead);
    // Blocks the calling thread, for at most a minute. Rounding up to whole milliseconds keeps the
    // wait from ending short of the stored clock.
    Sleep(static_cast<uint32_t>(std::ceil(ahead * 1000)));
    return true;
  }
  const std::string text = "Unsynchronized clocks, can not open this file successfully for another " +
                           DurationText(ahead) + ". Moravelle must quit.";
  if (UiState(scene).batch) {
    LogError(text);
  } else {
    Windows(scene).UserInterface().ShowMessage(text, kCaption, app::kIconStop);
  }
  return false;
}
