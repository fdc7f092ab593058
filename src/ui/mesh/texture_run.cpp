#include "ui/mesh/texture_run.h"

#include "core/base/progress.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/progress_run.h"
#include "ui/window/scene_window.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

constexpr int kProgressBar = IDC_TXTR_PROGRESS;

const DialogTemplate kTextureRun{IDD_FINERUN,
                                 "Texture extraction in progress",
                                 186,
                                 71,
                                 dlg::kPopup,
                                 {
                                     dlg::Progress(kProgressBar, {33, 19, 119, 14}),
                                     dlg::Button(IDCANCEL, "Cancel", {67, 42, 50, 14}),
                                 }};

/// What the dialog hands its thread, and what the thread leaves for the dialog.
struct TextureExtractionWork {
  MrvI& scene;
  int mesh;  ///< -1 for all
  TextureRunReport report;
};

/// The dialog's thread, while the main thread serves only the dialog: the run is one undo step of its own, taken back
/// whole when cancelled, unless the scene is inside a step already, which is then left to its owner.
void TextureExtractionWorker(TextureExtractionWork& work, Progress& progress) {
  Scene& db = Db(work.scene);
  const bool ownStep = !db.IsHolding();
  if (ownStep) db.Begin();
  work.report = ComputeTextures(work.scene, work.mesh, progress);
  if (!ownStep) return;
  if (work.report.status == TextureRunStatus::Cancelled) {
    db.Cancel();
  } else {
    db.Accept("Compute textures"_tr);
  }
}

}  // namespace

TextureRunReport RunTextureExtractionDialog(MrvI& scene, HWND parent, int mesh) {
  Scene& db = Db(scene);
  const std::string title = mesh >= 0
                                ? db.GetS(MESH, mesh, MESH_NAME) + ": " + Translate("Texture extraction in progress")
                                : Translate("Texture extract all in progress");
  TextureExtractionWork work{scene, mesh, {}};
  RunWithProgressDialog(scene, parent, kTextureRun, kProgressBar, title,
                        [&](Progress& progress) { TextureExtractionWorker(work, progress); });
  const TextureRunReport& report = work.report;
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
  std::string message;
  for (const std::string& problem : report.problems) message += problem + "\n";
  if (report.status == TextureRunStatus::Cancelled && !report.writtenFiles.empty()) {
    // The files stay on disk, though the scene no longer has what they hold.
    message += Translate("These texture files were written before the cancel:") + "\n";
    for (const std::string& file : report.writtenFiles) message += file + "\n";
  }
  if (!message.empty()) MessageBox(parent, message, "Moravelle", MB_OK | MB_ICONEXCLAMATION);
  return report;
}
