#include <chrono>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/base/unique_id.h"
#include "core/base/user_id.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/os/clock.h"
#include "core/os/file_system.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_work.h"
#include "scene/items/user_interface.h"
#include "scene/project/path_tokens.h"
#include "scene/project/project.h"
#include "scene/project/project_hooks.h"
#include "scene/project/scene_presets.h"

namespace {

constexpr char kCaption[] = "Moravelle";

bool AskFileName(MrvI& scene) {
  const auto& choose = GetProjectHooks().chooseSaveFile;
  if (!choose) return false;
  SaveFileQuestion question = {"Moravelle Save File Name",
                               scene.save_file,
                               ResolvePrefFolder(scene, PREF_FOLDER_SCENE),
                               {{"Moravelle Files", "*.mvi"}}};
  if (const PathParts footage = SplitPath(scene.GetS(SHOT, 0, SHOT_NAME));
      scene.save_file.empty() && !footage.name.empty()) {
    question.proposal = (question.folder.empty() ? footage.drive + footage.folder : "") + footage.name + ".mvi";
  }
  const std::optional<std::string> chosen = choose(scene, question);
  if (chosen) scene.save_file = *chosen;
  return chosen.has_value();
}

bool SettleFileName(MrvI& scene, SaveMode mode) {
  if (mode == SaveMode::BatchSetUp || mode == SaveMode::BatchResult) {
    MV_ASSERT(!scene.save_file.empty());
    return true;
  }
  if (mode != SaveMode::Save || scene.save_file.empty()) return AskFileName(scene);
  const auto sinceVersion = std::chrono::steady_clock::now() - scene.lastOpenTime;
  if (PrefBool(Pref::autoinc) && sinceVersion >= std::chrono::minutes(PrefInt(Pref::autoincMin)))
    IncrementFileName(scene);
  return true;
}

void StampInterfaceState(MrvI& scene) {
  scene.PutS(scene.current_view_name, SCENE, SCENE_LIVEVIEW);
  scene.Put(scene.currentRoom, SCENE, SCENE_ROOM);
  scene.Put(scene.primaryPanel, SCENE, SCENE_PANEL);
  scene.Put(scene.playStart, SCENE, SCENE_ANIMS);
  scene.Put(scene.playEnd, SCENE, SCENE_ANIME);
  scene.Put(scene.CurrentFrame(), SCENE, SCENE_FRAME);
  scene.Put<Ruid>(GetUserId(), SCENE, SCENE_WRITER_ID);
  scene.Put(NewUniqueId(), SCENE, SCENE_ID_CLOCK);
  scene.PutS(scene.save_file, SCENE, SCENE_SAVED_PATH);
  if (const auto& saveWindows = GetProjectHooks().saveWindowStates) saveWindows(scene);
}

// A copy, so that the project is under its own name at every moment.
void BackUp(const std::string& path) {
  if (!FileExists(path)) return;
  WriteFileSafely(path + ".bac", [&](const std::string& temporary) { return CopyFile(path, temporary, false); });
}

std::optional<std::string> WriteWithRetries(const MrvI& scene) {
  constexpr int kAttempts = 3, kPauseMilliseconds = 200;
  for (int attempt = 1;; ++attempt) {
    auto error = scene.Save(scene.save_file);
    if (!error || attempt == kAttempts) return error;
    Sleep(kPauseMilliseconds);
  }
}

// "A" to "Z", then "AB", "BB": the least significant letter comes first.
std::string BranchLetters(int number) {
  std::string letters;
  do {
    letters += static_cast<char>('A' + number % 26);
  } while ((number /= 26) > 0);
  return letters;
}

std::string NextFreeVersion(const std::string& path) {
  const PathParts parts = SplitPathAtLastDot(path);
  const std::string stem = parts.drive + parts.folder + parts.name;
  std::string next = path;
  AdjustFrameNumber(next, 1);
  for (int branch = 0; next == path || FileLength(next) > 0; ++branch) {
    next = stem + '_' + BranchLetters(branch) + '1' + parts.extension;
  }
  return next;
}

// Walks back through the unbroken run of versions before `path`, and deletes the one that makes `limit` too many.
void DeleteSurplusVersion(const std::string& path, int limit) {
  const PathParts parts = SplitPathAtLastDot(path);
  const auto [prefix, digits] = SplitTrailingDigits(parts.name);
  const auto pathWith = [&](const std::string& number) {
    return parts.drive + parts.folder + prefix + number + parts.extension;
  };
  const int width = static_cast<int>(digits.size());
  bool padded = false;
  int found = 0;
  for (int version = ParseInt(digits).value_or(0) - 1; version >= 0; --version) {
    const std::string plain = version > 0 ? std::to_string(version) : "";
    padded = padded || (!FileExists(pathWith(plain)) && std::ssize(plain) < width);
    const std::string older = pathWith(padded ? StringPrintf("%0*d", width, version) : plain);
    if (!FileExists(older)) return;
    if (++found < limit) continue;
    if (!EqualsNoCase(older, path)) DeleteFile(older);
    return;
  }
}

}  // namespace

bool SaveProject(MrvI& scene, SaveMode mode) {
  if (!SettleFileName(scene, mode)) return false;
  // A project holds names that anyone can set: for an AI client it is a project file, under the write permissions.
  if (scene.aiRequest) {
    const std::optional<std::string> refusal = !HasExtension(scene.save_file, "mvi")
                                                   ? "MCPs may save projects only as .mvi files."
                                                   : AiWriteRefusal(scene.save_file);
    if (refusal) {
      LogError(*refusal);
      if (scene.recordErrors) scene.errorText += *refusal;
      return false;
    }
  }
  std::optional<std::string> error;
  {
    // Never accepted: what is stamped here exists in the file only.
    const SceneTransaction stamps(scene);
    scene.StampTime(false);
    if (mode != SaveMode::BatchResult) {
      StampInterfaceState(scene);
      const auto deDupe = InstalledSceneWork().deDupeMeshesForSave;
      if (deDupe && !deDupe(scene)) return false;
      if (PrefBool(Pref::savebackup) && !scene.batch) BackUp(scene.save_file);
    }
    SaveScenePresets(scene);
    error = WriteWithRetries(scene);
  }
  if (!error && (mode == SaveMode::Save || mode == SaveMode::SaveAs)) scene.SetChangeCount(0);
  if (error && !scene.batch) {
    const std::string text =
        "File could not be written(3x), please re-save!\rFile name or path may have non-ASCII characters.\rOr possible "
        "network problem: turn off auto-save?\rError: " +
        *error;
    // A command from outside gets the failure as its answer: a box would wait for a user who isn't there.
    if (scene.recordErrors)
      scene.errorText += text;
    else
      scene.UserInterface().ShowMessage(text, kCaption, app::kIconWarning);
  }
  return !error;
}

void IncrementFileName(MrvI& scene) {
  if (scene.save_file.empty()) return;
  DropMRUFile(scene.save_file);
  scene.save_file = NextFreeVersion(scene.save_file);
  const int limit = PrefInt(Pref::limitCnt);
  if (PrefBool(Pref::limitEna) && limit >= 2) DeleteSurplusVersion(scene.save_file, limit);
  scene.lastOpenTime = std::chrono::steady_clock::now();
}

bool AskSaveChanges(MrvI& scene) {
  constexpr int kAutoSaveWithoutAsking = 1;
  if (scene.ChangeCount() == 0) return true;
  if (PrefInt(Pref::autosaveEnable) == kAutoSaveWithoutAsking && PrefInt(Pref::autosave) > 0 &&
      !scene.save_file.empty()) {
    return SaveProject(scene);
  }
  // A client of the command port is told, rather than a box left waiting on the screen.
  if (scene.recordErrors) {
    scene.errorText += "Scene changed, save file?"_tr;
    return false;
  }
  const int answer = scene.UserInterface().ShowMessage("Scene changed, save file?"_tr, kCaption,
                                                       app::kYesNoCancel | app::kIconQuestion);
  if (answer == app::kAnswerNo) scene.SetChangeCount(0);
  return answer == app::kAnswerNo || (answer == app::kAnswerYes && SaveProject(scene));
}
