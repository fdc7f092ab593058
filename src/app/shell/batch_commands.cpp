// The File menu's batch commands.
#include "app/shell/batch_processor.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/window_command_ids.h"
#include "scene/items/scene_db.h"
#include "scene/project/path_tokens.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "ui/window/usage_events.h"

namespace {

/// Only the folder asked for is resolved: one that can't be made doesn't keep the others from opening.
void OpenBatchFolder(MrvI& scene, PrefFolderIndex which) {
  const std::string folder = ResolvePrefFolder(scene, which);
  // ResolvePrefFolder gives an empty path for a folder that can't be found or made; the command
  // then ends without a message.
  if (folder.empty()) return;
  ShellExecute(MainWindowOf(scene), "open", folder);
}

// A cancelled question is passed over in silence too. Failed means that the job has no name to go
// by, that its project couldn't be saved, or that the saved .tmp couldn't be renamed to the
// queue's .mvi.
void Submit(MrvI& scene, BatchMode mode) {
  // The mode's integer value is the index, so the names must keep the order of BatchMode's values,
  // and a mode outside 0 to 3 must not come here.
  static constexpr const char* kOperations[] = {"SubmitNormal", "SubmitRender", "SubmitTrack", "SubmitSolve"};
  // Logged before the submission, so cancelled and failed ones are counted as well.
  LogUsageEvent("Menu", "Operation", kOperations[int(mode)]);
  // Without a Batch In folder nothing is done and nothing said.
  if (SubmitToBatch(scene, mode) == SubmitResult::Failed)
    MessageBox(MainWindowOf(scene), "The scene could not be queued for batch processing.", "Moravelle",
               MB_ICONEXCLAMATION | MB_TASKMODAL);
}

// SubmitToBatch doesn't insist on a shot itself: a scene with a file but no shots would be queued
// with nothing marked to do.
bool HasShot(MrvI& scene) { return Db(scene).Count(SHOT) > 0; }

void RegisterBatchCommands() {
  RegisterCommands({
      {IDM_FILE_BATCH,
       [](MrvI&) {
         LogUsageEvent("Menu", "Operation", "StartBatcher");
         // Runs in a second process, started with -b, which takes its jobs from the Batch In
         // folder; the scene open here stays as it is.
         StartBatchProcessor();
       }},
      {IDM_FILE_BATINP, [](MrvI& scene) { OpenBatchFolder(scene, PREF_FOLDER_BATCHIN); }},
      {IDM_FILE_BATOUT, [](MrvI& scene) { OpenBatchFolder(scene, PREF_FOLDER_BATCHOUT); }},
      {IDM_FILE_EXPOUT, [](MrvI& scene) { OpenBatchFolder(scene, PREF_FOLDER_EXPORT); }},
      {IDM_FILE_SUBMIT, [](MrvI& scene) { Submit(scene, BatchMode::TrackSolveExport); }, HasShot},
      {IDM_FILE_SUBTRK, [](MrvI& scene) { Submit(scene, BatchMode::Track); }, HasShot},
      {IDM_FILE_SUBSOLVE, [](MrvI& scene) { Submit(scene, BatchMode::SolveExport); }, HasShot},
      {IDM_FILE_SUBREND, [](MrvI& scene) { Submit(scene, BatchMode::Render); }, HasShot},
  });
}
const Feature kBatchFeature(RegisterBatchCommands);

}  // namespace
