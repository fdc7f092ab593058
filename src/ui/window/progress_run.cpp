/*
 * Runs a piece of work on its own thread while a modal dialog polls its progress and offers
 * Cancel. One ProgressRun on the caller's stack is shared by the dialog procedure and the worker,
 * with atomics carrying the fraction, the cancel flag and the finish between the two threads. The
 * dialog closes only when the worker sends kRunFinished, so cancelling merely asks the work to
 * stop. The caller gets control back after the thread is joined.
 */
#include "ui/window/progress_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "ui/window/main_window.h"
#include "widgets/controls/progress_bar.h"

class MrvI;

namespace {

constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressMilliseconds = 1000;
constexpr int kRunFinished = 7;

class RunProgress final : public Progress {
 public:
  explicit RunProgress(ProgressLink link) : link_(link) {}
  void SetFraction(double fraction) override { fraction_ = fraction; }
  bool Cancelled() const override { return cancelled_; }
  void Cancel() {
    cancelled_ = true;
    if (link_.cancelled) *link_.cancelled = true;
  }
  // A linked percentage takes precedence over SetFraction, and out-of-range values are clamped: a
  // linked 37.6 becomes 0.376 and shows 38, while 250 shows 100.
  int Percent() const {
    const double fraction = link_.percent ? *link_.percent / 100 : fraction_.load();
    return int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
  }

 private:
  ProgressLink link_;
  std::atomic<double> fraction_ = 0;
  std::atomic<bool> cancelled_ = false;
};

// Holds references to the caller's arguments and is itself used by the worker, so it must outlive
// the thread.
struct ProgressRun {
  MrvI& scene;
  int progressBar;
  const std::string& title;
  const std::function<void(Progress&)>& work;
  RunProgress progress;
  std::thread thread;
  std::atomic<bool> finished = false;
};

INT_PTR ProgressRunDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    auto& run = *reinterpret_cast<ProgressRun*>(lParam);
    SetWindowText(dialog, run.title);
    SetTimer(dialog, kProgressTimer, kProgressMilliseconds);
    // Set before the thread starts and cleared after it is joined, because full scene redraws are
    // skipped while it is set.
    WindowState(run.scene).sceneBusy = true;
    run.thread = std::thread([&run, dialog] {
      run.work(run.progress);
      // Blocks the worker until the dialog's thread has handled the message, so joining without
      // pumping messages first could deadlock.
      SendMessage(dialog, WM_COMMAND, kRunFinished);
      run.finished = true;
    });
    return 1;
  }
  auto* run = reinterpret_cast<ProgressRun*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  if (!run) return 0;
  switch (message) {
    case WM_TIMER:
      if (auto* bar = Widget::Find<ProgressBar>(dialog, run->progressBar)) bar->SetPosition(run->progress.Percent());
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

void RunWithProgressDialog(MrvI& scene, HWND parent, const DialogTemplate& dialog, int progressBar,
                           const std::string& title, const std::function<void(Progress&)>& work, ProgressLink link) {
  ProgressRun run{scene, progressBar, title, work, RunProgress(link)};
  DialogBoxParam(dialog, parent, ProgressRunDialogProc, reinterpret_cast<LPARAM>(&run));
  // The thread's last message may still be on its way: keep serving it until the thread is done.
  while (run.thread.joinable() && !run.finished) {
    PumpMessages(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (run.thread.joinable()) run.thread.join();
  WindowState(scene).sceneBusy = false;
}
