#include "ui/mesh/texture_run.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/base/progress.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/mrvi.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressMilliseconds = 1000;
constexpr int kRunFinished = 7;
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

class TextureRunProgress final : public Progress {
 public:
  void SetFraction(double fraction) override { fraction_ = fraction; }
  bool Cancelled() const override { return cancelled_; }
  void Cancel() { cancelled_ = true; }
  int Percent() const { return int(std::lround(std::clamp(fraction_.load(), 0.0, 1.0) * 100)); }

 private:
  std::atomic<double> fraction_ = 0;
  std::atomic<bool> cancelled_ = false;
};

struct TextureRun {
  MrvI& scene;
  int mesh;
  std::string title;
  TextureRunProgress progress;
  TextureRunReport report;
  std::thread thread;
  std::atomic<bool> finished = false;
};

INT_PTR TextureRunProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    auto& run = *reinterpret_cast<TextureRun*>(lParam);
    SetWindowText(dialog, run.title);
    SetTimer(dialog, kProgressTimer, kProgressMilliseconds);
    WindowState(run.scene).sceneBusy = true;
    run.thread = std::thread([&run, dialog] {
      run.report = ComputeTextures(run.scene, run.mesh, run.progress);
      SendMessage(dialog, WM_COMMAND, kRunFinished);
      run.finished = true;
    });
    return 1;
  }
  auto* run = reinterpret_cast<TextureRun*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  if (!run) return 0;
  switch (message) {
    case WM_TIMER:
      if (auto* bar = Widget::Find<ProgressBar>(dialog, kProgressBar)) bar->SetPosition(run->progress.Percent());
      return 1;
    case WM_CLOSE:
    case WM_COMMAND:
      if (message == WM_COMMAND && LOWORD(wParam) == kRunFinished) return EndDialog(dialog, 1), 1;
      if (message == WM_CLOSE || LOWORD(wParam) == IDCANCEL) {
        run->progress.Cancel();
        EnableWindow(GetDlgItem(dialog, IDCANCEL), false);
      }
      return 1;
    case WM_DESTROY:
      KillTimer(dialog, kProgressTimer);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return 0;
  }
}

}  // namespace

TextureRunReport RunTextureExtractionDialog(MrvI& scene, HWND parent, int mesh) {
  TextureRun run{scene, mesh,
                 mesh >= 0 ? scene.GetS(MESH, mesh, MESH_NAME) + ": " + Translate("Texture extraction in progress")
                           : Translate("Texture extract all in progress")};
  const bool ownStep = !scene.IsHolding();
  if (ownStep) scene.Begin();
  DialogBoxParam(kTextureRun, parent, TextureRunProc, reinterpret_cast<LPARAM>(&run));
  // The thread's last message may still be on its way: keep serving it until the thread is done.
  while (run.thread.joinable() && !run.finished) {
    PumpMessages(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (run.thread.joinable()) run.thread.join();
  WindowState(scene).sceneBusy = false;
  if (ownStep) {
    if (run.report.status == TextureRunStatus::Cancelled) {
      scene.Cancel();
    } else {
      scene.Accept("Compute textures"_tr);
    }
  }
  scene.FlushGLCaches();
  scene.RedrawAll();
  std::string message;
  for (const std::string& problem : run.report.problems) message += problem + "\n";
  if (run.report.status == TextureRunStatus::Cancelled && !run.report.writtenFiles.empty()) {
    // The files stay on disk, though the scene no longer has what they hold.
    message += Translate("These texture files were written before the cancel:") + "\n";
    for (const std::string& file : run.report.writtenFiles) message += file + "\n";
  }
  if (!message.empty()) MessageBox(parent, message, "Moravelle", MB_OK | MB_ICONEXCLAMATION);
  return run.report;
}
