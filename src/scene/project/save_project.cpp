/*
 * Saves the project, chooses and increments its file name, and decides which output files may be
 * written. SaveProject settles the name, checks it when an AI client asked, backs up the existing
 * file, then stamps the interface state and writes the scene inside one transaction. These steps
 * share save_file in the InterfaceState: the name helpers change it and the later steps read it,
 * so the name has to be final before the checks and the stamping. The output checks stand apart
 * from saving; they give a text when a write must not happen.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>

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
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/scene_work.h"
#include "scene/items/user_interface.h"
#include "scene/project/path_tokens.h"
#include "scene/project/project.h"
#include "scene/project/project_hooks.h"
#include "scene/project/scene_presets.h"

namespace {

constexpr char kCaption[] = "Moravelle";

// Returns false both when the dialog is cancelled and when no dialog is installed; save_file then
// keeps its value and the save ends.
bool AskFileName(MrvI& scene) {
  const auto& choose = GetProjectHooks().chooseSaveFile;
  if (!choose) return false;
  SaveFileQuestion question = {"Moravelle Save File Name",
                               UiState(scene).save_file,
                               ResolvePrefFolder(scene, PREF_FOLDER_SCENE),
                               {{"Moravelle Files", "*.mvi"}}};
  // An unnamed project is offered the name of shot 0's footage. With a preferred scene folder the
  // proposal is the bare name, because the question carries that folder separately; without one it
  // takes the footage's own drive and folder, so footage named a01 in /shots/ gives
  // /shots/a01.mvi.
  if (const PathParts footage = SplitPath(Db(scene).GetS(SHOT, 0, SHOT_NAME));
      UiState(scene).save_file.empty() && !footage.name.empty()) {
    question.proposal = (question.folder.empty() ? footage.drive + footage.folder : "") + footage.name + ".mvi";
  }
  const std::optional<std::string> chosen = choose(scene, question);
  if (chosen) UiState(scene).save_file = *chosen;
  return chosen.has_value();
}

// False means that there is no name to save under. The two batch modes use the name they find and
// never open the dialog. Plain Save asks only while the project is unnamed, and the other modes
// ask each time.
bool SettleFileName(MrvI& scene, SaveMode mode) {
  if (mode == SaveMode::BatchSetUp || mode == SaveMode::BatchResult) {
    if (UiState(scene).save_file.empty()) AssertFailed("save_file.Len()");
    return true;
  }
  if (mode != SaveMode::Save || UiState(scene).save_file.empty()) return AskFileName(scene);
  const auto sinceVersion = std::chrono::steady_clock::now() - UiState(scene).lastOpenTime;
  // IncrementFileName resets lastOpenTime, so the wait starts anew with each version: with
  // autoincMin at 10, a save 12 minutes after that time gets a new name, and one 3 minutes later
  // keeps it.
  if (PrefBool(Pref::autoinc) && sinceVersion >= std::chrono::minutes(PrefInt(Pref::autoincMin)))
    IncrementFileName(scene);
  return true;
}

// Belongs inside the transaction that SaveProject abandons, and after the name is settled:
// SCENE_SAVED_PATH records save_file as it stands, including a name that was just incremented.
void StampInterfaceState(MrvI& scene) {
  Scene& db = Db(scene);
  InterfaceState& uiState = UiState(scene);
  db.PutS(uiState.current_view_name, SCENE, SCENE_LIVEVIEW);
  db.Put(uiState.currentRoom, SCENE, SCENE_ROOM);
  db.Put(uiState.primaryPanel, SCENE, SCENE_PANEL);
  db.Put(uiState.playStart, SCENE, SCENE_ANIMS);
  db.Put(uiState.playEnd, SCENE, SCENE_ANIME);
  db.Put(Focus(scene).CurrentFrame(), SCENE, SCENE_FRAME);
  db.Put<Ruid>(GetUserId(), SCENE, SCENE_WRITER_ID);
  db.Put(NewUniqueId(), SCENE, SCENE_ID_CLOCK);
  db.PutS(uiState.save_file, SCENE, SCENE_SAVED_PATH);
  if (const auto& saveWindows = GetProjectHooks().saveWindowStates) saveWindows(scene);
}

// A copy, so that the project is under its own name at every moment.
void BackUp(const std::string& path) {
  if (!FileExists(path)) return;
  // The callback copies to the temporary path it is handed, not to the .bac name itself.
  WriteFileSafely(path + ".bac", [&](const std::string& temporary) { return CopyFile(path, temporary, false); });
}

// Gives nothing on success, or the error of the third attempt; the errors of the first two are
// dropped. The pauses fall only between attempts, so they add at most 400 milliseconds.
std::optional<std::string> WriteWithRetries(const MrvI& scene) {
  constexpr int kAttempts = 3, kPauseMilliseconds = 200;
  for (int attempt = 1;; ++attempt) {
    auto error = Db(scene).Save(UiState(scene).save_file);
    if (!error || attempt == kAttempts) return error;
    Sleep(kPauseMilliseconds);
  }
}

// "A" to "Z", then "AB", "BB": the least significant letter comes first.
std::string BranchLetters(int number) {
  // Number 25 gives "Z". Number 26 leaves remainder 0, an "A", and quotient 1, a "B", hence "AB".
  std::string letters;
  do {
    letters += static_cast<char>('A' + number % 26);
  } while ((number /= 26) > 0);
  return letters;
}

// Gives a name with no data behind it yet, without creating the file. A file of length zero counts
// as free.
std::string NextFreeVersion(const std::string& path) {
  const PathParts parts = SplitPathAtLastDot(path);
  const std::string stem = parts.drive + parts.folder + parts.name;
  std::string next = path;
  AdjustFrameNumber(next, 1);
  // Runs when the number could not be raised or the raised name is taken. The branches start from
  // the original stem: if shot3 can't become shot4, the candidates are shot3_A1, shot3_B1 and so
  // on.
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
  // The digits' width matters only for padded names: after shot010 comes a look for shot9, and if
  // that is missing, for shot009.
  const int width = static_cast<int>(digits.size());
  bool padded = false;
  int found = 0;
  // `path` is the new name, so the search starts one below it. A name without digits counts as
  // version 0 and the loop doesn't run.
  for (int version = ParseInt(digits).value_or(0) - 1; version >= 0; --version) {
    const std::string plain = version > 0 ? std::to_string(version) : "";
    // Once a shorter unpadded name is missing, padding stays on for all lower versions. Version 0
    // is the name without a number, or all zeros when padded.
    padded = padded || (!FileExists(pathWith(plain)) && std::ssize(plain) < width);
    const std::string older = pathWith(padded ? StringPrintf("%0*d", width, version) : plain);
    if (!FileExists(older)) return;
    // With `limit` 3 and the new name shot5, shot4 and shot3 are counted and kept, and shot2 is
    // the third and goes. The new file then makes three. A gap in the run ends the search before
    // this, and one call deletes at most one file.
    if (++found < limit) continue;
    if (!EqualsNoCase(older, path)) DeleteFile(older);
    return;
  }
}

/// Whether two folders are one, after "..", "." and links are resolved as far as they exist.
bool SameFolder(const std::string& a, const std::string& b) {
  // An empty folder means the current directory. A path that can't be resolved counts as a
  // different folder, so AiSaveFolderRefusal then refuses.
  std::error_code error;
  const std::filesystem::path first = std::filesystem::weakly_canonical(a.empty() ? "." : a, error);
  if (error) return false;
  const std::filesystem::path second = std::filesystem::weakly_canonical(b.empty() ? "." : b, error);
  return !error && first == second;
}

/// An AI client's save writes only into the folder of the project as the user opened or saved it: a name it gives
/// would otherwise overwrite any project of the user's, anywhere, without a question. Nothing, or the refusal.
std::optional<std::string> AiSaveFolderRefusal(const InterfaceState& uiState) {
  if (uiState.userProjectFile.empty())
    return std::string(
        "MCPs may save a project only into the folder where it was opened or saved in Moravelle; save this one "
        "yourself first.");
  const std::string folder = FolderOf(uiState.userProjectFile);
  if (SameFolder(FolderOf(uiState.save_file), folder)) return std::nullopt;
  return "MCPs may save this project only into its own folder, " + folder + ".";
}

/// Whether the path is the folder or lies below it, after "..", "." and links are resolved as far as they exist.
bool WithinFolder(const std::string& path, const std::string& folder) {
  std::error_code error;
  const std::filesystem::path inner = std::filesystem::weakly_canonical(path.empty() ? "." : path, error);
  if (error) return false;
  const std::filesystem::path outer = std::filesystem::weakly_canonical(folder.empty() ? "." : folder, error);
  if (error) return false;
  // Comparing element by element, not as text, keeps /p/shot2/a.mov out of /p/shot, although the
  // strings share a beginning. The path is inside when the folder's elements run out first.
  auto [end, unused] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  // A trailing separator gives the folder an empty last element.
  return end == outer.end() || (std::next(end) == outer.end() && end->empty());
}

}  // namespace

// Gives nothing when the write may go ahead, which includes every request that doesn't come from
// an AI client. `what` is worked into the sentence shown to the client.
std::optional<std::string> AiOutputRefusal(const MrvI& scene, const std::string& path, std::string_view what) {
  const InterfaceState& uiState = UiState(scene);
  if (!uiState.aiRequest) return std::nullopt;
  if (uiState.userProjectFile.empty())
    return "MCPs may write " + std::string(what) +
           " only into the folder where the project was opened or saved in Moravelle; save this one yourself first.";
  const std::string folder = FolderOf(uiState.userProjectFile);
  if (WithinFolder(path, folder)) return std::nullopt;
  return "MCPs may write " + std::string(what) + " only into this project's own folder, " + folder + ".";
}

// The tests run from the widest permission to the narrowest: a path not among the sentOutputFiles
// passes at once, and one that is there needs to have been chosen for export or to lie in the
// preferred folder. An empty path is nobody's.
bool IsUsersOwnOutput(MrvI& scene, const std::string& path, PrefFolderIndex folder) {
  if (path.empty()) return false;
  // A file set on this machine (in a dialog, by the user's script or program) is the user's.
  if (std::ranges::find(UiState(scene).sentOutputFiles, path) == UiState(scene).sentOutputFiles.end()) return true;
  if (IsChosenExportFile(path)) return true;
  // The folder preference is a template, such as <MRVDOCS>/ExportOut.
  std::string own = PrefFolder(folder);
  ResolveFolderPath(scene, own);
  // An unset preference has to be caught here, as it names no folder that could contain the path.
  return !own.empty() && LiesWithin(path, own);
}

std::optional<std::string> SentOutputRefusal(MrvI& scene, const std::string& path, PrefFolderIndex folder,
                                             std::string_view what, std::string_view where) {
  // An empty path isn't refused, although IsUsersOwnOutput says false for it: there is no file to
  // protect.
  if (path.empty() || IsUsersOwnOutput(scene, path, folder)) return std::nullopt;
  std::string own = PrefFolder(folder);
  ResolveFolderPath(scene, own);
  return "The " + std::string(what) + " " + path +
         " is the one the project named when it was opened, not one chosen on this machine, so it is not written "
         "unasked: choose it in " +
         std::string(where) + (own.empty() ? std::string() : ", or write into " + own) + ".";
}

// True means that the caller must not write. The reason goes to the log, and with recordErrors set
// also to errorText, on a line of its own after earlier errors.
bool RefusedSentOutput(MrvI& scene, const std::string& path, PrefFolderIndex folder, std::string_view what,
                       std::string_view where) {
  const std::optional<std::string> refusal = SentOutputRefusal(scene, path, folder, what, where);
  if (!refusal) return false;
  InterfaceState& uiState = UiState(scene);
  LogError(*refusal);
  if (uiState.recordErrors) uiState.errorText += (uiState.errorText.empty() ? "" : "\n") + *refusal;
  return true;
}

// Same contract as RefusedSentOutput, with the folder rule for AI clients as the test.
bool RefusedAiOutput(MrvI& scene, const std::string& path, std::string_view what) {
  const std::optional<std::string> refusal = AiOutputRefusal(scene, path, what);
  if (!refusal) return false;
  InterfaceState& uiState = UiState(scene);
  LogError(*refusal);
  if (uiState.recordErrors) uiState.errorText += (uiState.errorText.empty() ? "" : "\n") + *refusal;
  return true;
}

// False covers a cancelled dialog, a refusal, a cancelled mesh question and a failed write. A name
// settled on the way stays in save_file even then.
bool SaveProject(MrvI& scene, SaveMode mode) {
  InterfaceState& uiState = UiState(scene);
  if (!SettleFileName(scene, mode)) return false;
  // A project holds names that anyone can set: for an AI client it is a project file, under the write permissions.
  if (uiState.aiRequest) {
    std::optional<std::string> refusal = !HasExtension(uiState.save_file, "mvi")
                                             ? "MCPs may save projects only as .mvi files."
                                             : AiWriteRefusal(uiState.save_file);
    // The earliest refusal wins, so the folder is compared only for a name that passed the
    // extension and write-permission tests.
    if (!refusal && mode != SaveMode::BatchResult) refusal = AiSaveFolderRefusal(uiState);
    if (refusal) {
      LogError(*refusal);
      if (uiState.recordErrors) uiState.errorText += *refusal;
      return false;
    }
  }
  // The backup comes first, so that it is there even when the mesh question below is cancelled.
  if (mode != SaveMode::BatchResult && PrefBool(Pref::savebackup) && !uiState.batch) BackUp(uiState.save_file);
  std::optional<std::string> error;
  {
    // Never accepted: what is stamped here exists in the file only.
    const SceneTransaction stamps(Db(scene));
    // The stamps have to be made before the write and inside this block, because leaving it takes
    // them back out of the scene.
    SceneWide(scene).StampTime(false);
    if (mode != SaveMode::BatchResult) {
      StampInterfaceState(scene);
      // The hook may be absent, in which case meshes stay as they are. Returning from here also
      // drops the transaction, so the stamps made so far vanish with it.
      const auto deDupe = InstalledSceneWork().deDupeMeshesForSave;
      if (deDupe && !deDupe(scene)) return false;
    }
    SaveScenePresets(scene);
    error = WriteWithRetries(scene);
  }
  // Only these two modes make the file on disk the project's current state; after the others the
  // scene still counts as changed.
  if (!error && (mode == SaveMode::Save || mode == SaveMode::SaveAs)) Db(scene).SetChangeCount(0);
  // A copy leaves the project where it was.
  if (!error && !uiState.aiRequest && (mode == SaveMode::Save || mode == SaveMode::SaveAs))
    uiState.userProjectFile = uiState.save_file;
  // In batch the failure shows only in the return value.
  if (error && !uiState.batch) {
    const std::string text =
        "File could not be written(3x), please re-save!\rFile name or path may have non-ASCII characters.\rOr "
        "possible network problem: turn off auto-save?\rError: " +
        *error;
    // A command from outside gets the failure as its answer: a box would wait for a user who isn't there.
    if (uiState.recordErrors)
      uiState.errorText += text;
    else
      Windows(scene).UserInterface().ShowMessage(text, kCaption, app::kIconWarning);
  }
  return !error;
}

// Changes only the name; writing the file is left to the caller. An unnamed project is left alone.
void IncrementFileName(MrvI& scene) {
  InterfaceState& uiState = UiState(scene);
  if (uiState.save_file.empty()) return;
  DropMRUFile(uiState.save_file);
  uiState.save_file = NextFreeVersion(uiState.save_file);
  const int limit = PrefInt(Pref::limitCnt);
  // A limit below 2 would make the immediately preceding version the surplus one, so it is
  // ignored.
  if (PrefBool(Pref::limitEna) && limit >= 2) DeleteSurplusVersion(uiState.save_file, limit);
  uiState.lastOpenTime = std::chrono::steady_clock::now();
}

// Cancelled means that the caller should stop what it was about to do, and it also stands for a
// save that was attempted and failed. Kept means that nothing is left to lose.
SaveChangesAnswer AskToSaveChanges(MrvI& scene) {
  constexpr int kAutoSaveWithoutAsking = 1;
  const auto kept = [](bool saved) { return saved ? SaveChangesAnswer::Kept : SaveChangesAnswer::Cancelled; };
  if (Db(scene).ChangeCount() == 0) return SaveChangesAnswer::Kept;
  // Saving unasked needs a name, since otherwise SaveProject would open the file dialog in place
  // of this question.
  if (PrefInt(Pref::autosaveEnable) == kAutoSaveWithoutAsking && PrefInt(Pref::autosave) > 0 &&
      !UiState(scene).save_file.empty()) {
    return kept(SaveProject(scene));
  }
  const int answer = Windows(scene).UserInterface().ShowMessage("Scene changed, save file?"_tr, kCaption,
                                                                app::kYesNoCancel | app::kIconQuestion);
  if (answer == app::kAnswerNo) {
    // Clearing the count keeps a second call from asking again about changes already given up.
    Db(scene).SetChangeCount(0);
    return SaveChangesAnswer::Discarded;
  }
  // Both a Cancel answer and a failed save arrive here as false and become Cancelled.
  return kept(answer == app::kAnswerYes && SaveProject(scene));
}

// A discarded scene counts as permission to go on, just like a saved one.
bool AskSaveChanges(MrvI& scene) { return AskToSaveChanges(scene) != SaveChangesAnswer::Cancelled; }
