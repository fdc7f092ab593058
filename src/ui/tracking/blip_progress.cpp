// The "Computing Blips" dialog. Blip detection and linking run on a thread of their own while the dialog's modal loop
// keeps the main window, its timers and the command port going. The thread speaks to the dialog only through calls
// that the main thread runs, and the scene is marked busy meanwhile, so that nothing paints or saves it half-written.

#include "ui/tracking/blip_progress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <thread>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/autotrack/feature_commands.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "ui/tracking/dialog_worker.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr UINT_PTR kTextTimer = 1;
// The text changes every two seconds only: a frame often takes less, and a flickering count is hard to read.
constexpr UINT kTextMilliseconds = 2000;
// The work's end, sent by its thread.
constexpr int kWorkFinished = 7;
// Pixels between the dialog and the button that started it.
constexpr int kGapToButton = 12;
constexpr POINT kFallbackPlace = {38, 50};

const DialogTemplate kBlipping{
    IDD_BLIPPING,
    "Computing Blips",
    150,
    62,
    dlg::kPopup,
    {
        dlg::Label("(current frame)", {7, 6, 136, 26}, IDC_BLIPPING_FRAME),
        dlg::Progress(IDC_BLIP_PROGRESS, {7, 34, 136, 8}),
        dlg::Button(IDCANCEL, "Stop", {50, 45, 50, 13}).Tip("Stops the run; the frames done so far keep their blips."),
    }};

/// What the thread reports; read by the dialog's timer on the main thread.
class BlipRunProgress : public Progress {
 public:
  BlipRunProgress(int first, int last) : first_(first), count_(last - first + 1), current_(first) {}

  void SetStage(std::string_view name) override {
    // Blip detection reports a fraction of the range; linking counts its own frames and says which frame it is on.
    if (name == "Linking") linking_ = true;
    const std::string title = Translate(name);
    CallOnMainThread([&] {
      if (window && !cancelled_) SetWindowText(window, title);
    });
  }
  void SetFraction(double fraction) override {
    if (linking_) return;
    // The frame being worked on: the first one that isn't done yet, or the last.
    const int done = int(std::lround(std::clamp(fraction, 0.0, 1.0) * count_));
    current_ = first_ + std::min(done, count_ - 1);
  }
  void SetCurrentFrame(int frame) override { current_ = frame; }
  bool Cancelled() const override { return cancelled_; }

  void Cancel() { cancelled_ = true; }
  int CurrentFrame() const { return current_; }

  HWND window = nullptr;

 private:
  int first_, count_;
  std::atomic<int> current_;
  std::atomic<bool> cancelled_ = false, linking_ = false;
};

using Work = std::function<void(Progress&)>;

struct BlipRun {
  MrvI& scene;
  int shot, first, last;
  const Work& work;
  BlipRunProgress progress{first, last};
  std::thread thread;
  std::exception_ptr failure;
  std::atomic<bool> finished = false;
  HCURSOR previousCursor = nullptr;
};

BlipRun* RunOf(HWND dialog) { return reinterpret_cast<BlipRun*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

/// Left of the button that started the run, so that the panel stays readable beside it.
void PlaceDialog(BlipRun& run, HWND dialog) {
  const MainWindowState& state = WindowState(run.scene);
  HWND anchor = nullptr;
  if (const HWND summary = state.panelWindows[PANEL_SUMMARY]; summary && IsWindowVisible(summary))
    anchor = GetDlgItem(summary, IDC_SUMM_RUN_ALL);
  if (!anchor)
    if (const HWND feature = state.panelWindows[PANEL_FEATURES]; feature && IsWindowVisible(feature))
      anchor = GetDlgItem(feature, IDC_FEAT_KILLBLIP);
  RECT own{};
  GetWindowRect(dialog, &own);
  const int width = own.right - own.left, height = own.bottom - own.top;
  POINT place = kFallbackPlace;
  if (RECT button{}; anchor && GetWindowRect(anchor, &button)) {
    place.x = std::max(0, int(button.left) - kGapToButton - width);
    place.y = button.top;
  }
  SetWindowPos(dialog, nullptr, place.x, place.y, width, height, SWP_NOZORDER | SWP_SHOWWINDOW);
}

void ShowProgress(BlipRun& run, HWND dialog) {
  const int current = run.progress.CurrentFrame();
  SetDlgItemStr(dialog, IDC_BLIPPING_FRAME,
                BlipProgressText(current, Shots(run.scene).GetFrameUIOffset(run.shot), run.first, run.last));
  if (auto* bar = Widget::Find<ProgressBar>(dialog, IDC_BLIP_PROGRESS))
    bar->SetPosition(BlipProgressPercent(current, run.first, run.last));
}

/// The run's own thread: the work, then the dialog's end.
void AutoTrackThread(BlipRun& run, HWND dialog) {
  try {
    run.work(run.progress);
  } catch (...) {
    run.failure = std::current_exception();
  }
  SendMessage(dialog, WM_COMMAND, kWorkFinished);
  run.finished = true;
}

void StartRun(BlipRun& run, HWND dialog) {
  run.progress.window = dialog;
  PlaceDialog(run, dialog);
  run.previousCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  ReportUIEvent(IDD_BLIPPING, dialog, UIEventType::DialogOpened);
  SetTimer(dialog, kTextTimer, kTextMilliseconds);
  WindowState(run.scene).sceneBusy = true;
  run.thread = std::thread(AutoTrackThread, std::ref(run), dialog);
}

void EndRun(BlipRun& run, HWND dialog) {
  KillTimer(dialog, kTextTimer);
  ReportUIEvent(IDD_BLIPPING, dialog, UIEventType::DialogClosed);
  const int current = run.progress.CurrentFrame();
  if (current >= Shots(run.scene).GetShotStart(run.shot) && current <= Shots(run.scene).GetShotEnd(run.shot))
    Focus(run.scene).SetFrame(current);
  SetCursor(run.previousCursor);
  run.progress.window = nullptr;
}

INT_PTR AutoTrackProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    StartRun(*reinterpret_cast<BlipRun*>(lParam), dialog);
    return 1;
  }
  BlipRun* run = RunOf(dialog);
  if (!run) return 0;
  switch (message) {
    case WM_TIMER: ShowProgress(*run, dialog); return 1;
    case WM_SIZE:
      // The dialog stands for the program while it runs: minimising it hides the main window too.
      if (wParam == SIZE_MINIMIZED)
        ShowWindow(MainWindowOf(run->scene), SW_MINIMIZE);
      else if (IsIconic(MainWindowOf(run->scene)))
        ShowWindow(MainWindowOf(run->scene), SW_RESTORE);
      return 1;
    case WM_CLOSE: PostMessage(dialog, WM_COMMAND, IDCANCEL); return 1;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDCANCEL: {
          const UIEventScope report(IDCANCEL, dialog);
          run->progress.Cancel();
          SetWindowText(dialog, "Stopping"_tr);
          return 1;
        }
        case kWorkFinished:
        case IDOK: EndDialog(dialog, 1); return 1;
        default: return 0;
      }
    case WM_DESTROY:
      EndRun(*run, dialog);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return 0;
  }
}

/// Runs `work` behind the dialog and returns when it has ended, rethrowing what it threw.
void RunBehindDialog(MrvI& scene, int shot, int first, int last, const Work& work) {
  BlipRun run{scene, shot, first, last, work};
  DialogBoxParam(kBlipping, MainWindowOf(scene), AutoTrackProgressDlgProc, reinterpret_cast<LPARAM>(&run));
  FinishDialogWorker(
      scene, run.thread, run.finished, [&run] { run.progress.Cancel(); }, run.failure);
}

}  // namespace

std::string BlipProgressText(int current, int displayOffset, int first, int last) {
  const int count = last - first + 1;
  char text[160];
  std::snprintf(text, sizeof text, Translate("Frame %sf\r\r%d of %d (%.1lf%%)").c_str(),
                std::to_string(current + displayOffset).c_str(), current - first, count,
                count > 0 ? (current - first + 1) * 100.0 / count : 100.0);
  return text;
}

int BlipProgressPercent(int current, int first, int last) {
  const int count = last - first + 1;
  return count > 0 ? int(std::lround((current - first + 1) * 100.0 / count)) : 100;
}

WorkRunner BlipProgressRunner(MrvI& scene, int shot, int first, int last) {
  return [&scene, shot, first, last](const Work& work) {
    // Scripts and batch runs have nobody to show a dialog to.
    if (UiState(scene).batch || !MainWindowOf(scene)) return work(NoProgress());
    RunBehindDialog(scene, shot, first, last, work);
  };
}

bool RunAutoTrackOnShot(MrvI& scene, int shot, int first, int last) {
  if (last < first) return false;
  bool finished = false;
  BlipProgressRunner(scene, shot, first, last)(
      [&](Progress& progress) { finished = FindAndLinkBlips(scene, shot, first, last, progress); });
  return finished;
}

bool RunAutoTrack(MrvI& scene, int first, int last) {
  return RunAutoTrackOnShot(scene, Focus(scene).ActiveShot(), first, last);
}
