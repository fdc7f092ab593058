// The batch window: the time-stamped log of the work and the buttons that start and stop it. The work runs on a
// thread of its own; the window's thread only shows what it logs.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/shell/batch_processor.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/os/sync.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/shell_control_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "engine/solve/solver_output.h"
#include "scene/project/project_hooks.h"
#include "script/lang/interp.h"
#include "script/objects/batch_messages.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/list_text.h"
#include "widgets/toolkit_host.h"

namespace {

/// Posted by the worker when it has stopped.
constexpr UINT BATCH_JOB_FINISHED = 1246;
constexpr UINT_PTR kProgressTimer = 1;

const TipTable kBatchTexts{"Output left and right sequences?", "Cancel running job?"};

const DialogTemplate kBatcher{IDD_BATCHER,
                              "Moravelle Batch Handling",
                              336,
                              190,
                              dlg::kResizable,
                              {
                                  dlg::List(IDC_CRK_LIST, {7, 7, 322, 151}),
                                  dlg::Button(IDC_BATCH_COPYLOG, "Copy Log", {7, 169, 50, 14}),
                                  dlg::Button(IDC_BATCH_START, "Start", {111, 169, 50, 14}),
                                  dlg::Button(IDC_BATCH_STOPACTIVE, "Stop Now", {167, 169, 50, 14}),
                                  dlg::Button(IDC_BATCH_STOPSCAN, "Stop", {223, 169, 50, 14}),
                                  dlg::Button(IDC_BATCH_CLOSE, "Close", {279, 169, 50, 14}),
                              }};

constexpr int kFollowCorner = kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom;

/// What the batch window and its worker share, for the life of the window. The runner holds the flags the worker
/// reads and writes while it runs: stop after the current job, cancel it, busy, and the progress of a long step.
struct BatchJob {
  MrvI& scene;
  HWND window = nullptr;
  std::unique_ptr<BatchRunner> runner;
  bool running = false, closeWhenDone = false;
  // The log grows with the window, the buttons keep to its lower right corner and "Copy Log" to its lower left.
  AnchorRecord anchors[6] = {{IDC_CRK_LIST, kAnchorRight | kAnchorBottom},
                             {IDC_BATCH_STOPACTIVE, kFollowCorner},
                             {IDC_BATCH_STOPSCAN, kFollowCorner},
                             {IDC_BATCH_COPYLOG, kAnchorTop | kAnchorBottom},
                             {IDC_BATCH_CLOSE, kFollowCorner},
                             {IDC_BATCH_START, kFollowCorner}};
};

void Anchor(BatchJob& batch) {
  for (AnchorRecord& anchor : batch.anchors) AnchorControl(anchor, batch.window);
}

/// Appends a line to the log, or replaces the last one when the text starts with a carriage return.
void AddLogLine(HWND window, std::string text) {
  HWND list = GetDlgItem(window, IDC_CRK_LIST);
  const int count = int(SendMessage(list, LB_GETCOUNT));
  if (text.starts_with('\r') && count > 0) {
    SendMessage(list, LB_DELETESTRING, WPARAM(count - 1));
    text[0] = ' ';
  }
  const std::string line = BatchLogLine(text);
  const int added = int(SendMessage(list, LB_ADDSTRING, 0, line.c_str()));
  SendMessage(list, LB_SETCURSEL, WPARAM(added));
}

/// A printf-style line of the batch log, from any thread: the log is changed on the window's thread, which the caller
/// waits for. Nothing without the window.
[[gnu::format(printf, 2, 3)]] void BatchPrintf(const BatchJob& job, const char* format, ...) {
  const HWND window = job.window;
  if (!window) return;
  va_list arguments;
  va_start(arguments, format);
  char text[4096];
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  CallOnMainThread([&] { AddLogLine(window, text); });
}

void SetRunningButtons(HWND window, bool running) {
  EnableWindow(GetDlgItem(window, IDC_BATCH_CLOSE), !running);
  EnableWindow(GetDlgItem(window, IDC_BATCH_START), !running);
  EnableWindow(GetDlgItem(window, IDC_BATCH_STOPSCAN), running);
  EnableWindow(GetDlgItem(window, IDC_BATCH_STOPACTIVE), running);
}

/// The worker: takes job after job until told to stop, then tells the window.
void BatchJobThread(BatchJob& job) {
  job.runner->RunQueue(false);
  PostMessage(job.window, BATCH_JOB_FINISHED);
}

void StartWork(BatchJob& batch) {
  SetRunningButtons(batch.window, true);
  batch.running = true;
  batch.runner = std::make_unique<BatchRunner>(
      batch.scene, [&batch](const std::string& text) { BatchPrintf(batch, "%s", text.c_str()); });
  BeginThread("batch job", [&batch] { BatchJobThread(batch); });
}

void Close(BatchJob& batch) {
  if (batch.running) return;
  KillTimer(batch.window, kProgressTimer);
  SetBatchMessageSink({});
  GetProjectHooks().printBatchLine = {};
  EndDialog(batch.window, 1);
}

INT_PTR BatchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* batch = reinterpret_cast<BatchJob*>(GetWindowLongPtr(window, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      batch = reinterpret_cast<BatchJob*>(lParam);
      SetWindowLongPtr(window, GWLP_USERDATA, lParam);
      batch->window = window;
      open_adjust(window, IDD_BATCHER);
      Anchor(*batch);
      // Scripts of the jobs run on the work thread, and their messages join the log, as do the files that a job's
      // project can't find.
      SetBatchMessageSink([batch](const std::string& text) { BatchPrintf(*batch, "%s", text.c_str()); });
      GetProjectHooks().printBatchLine = [batch](MrvI&, const std::string& line) {
        BatchPrintf(*batch, "%s", line.c_str());
      };
      StartWork(*batch);
      SetTimer(window, kProgressTimer, 1000);
      ReportUIEvent(IDD_BATCHER, window, UIEventType::DialogOpened);
      return 1;
    case WM_DESTROY: ReportUIEvent(IDD_BATCHER, window, UIEventType::DialogClosed); return 0;
    case WM_SIZE:
      if (!batch) return 0;
      Anchor(*batch);
      InvalidateRect(window, nullptr, true);
      return 0;
    case WM_TIMER:
      if (batch && batch->runner && batch->runner->progress)
        AddLogLine(window, StringPrintf("\rFrame %d (%.1f%%)", int(batch->runner->progressFrame),
                                        double(batch->runner->progressPercent)));
      return 1;
    case BATCH_JOB_FINISHED:
      batch->running = false;
      SetRunningButtons(window, false);
      if (batch->closeWhenDone) Close(*batch);
      return 1;
    case WM_ENDSESSION:
      // Only a session that really ends stops the processor; a cancelled shutdown leaves it working.
      if (!wParam) return 1;
      if (batch->running) {
        batch->closeWhenDone = true;
        batch->runner->stopAfterCurrent = true;
      } else {
        Close(*batch);
      }
      return 1;
    case WM_CLOSE: Close(*batch); return 1;
    case WM_COMMAND: {
      if (!batch) return 0;
      const UIEventScope report(LOWORD(wParam), window);
      switch (LOWORD(wParam)) {
        case IDC_BATCH_STOPACTIVE:
          // Only a job being loaded or a step under way can be stopped at once.
          if (batch->running && batch->runner->busy &&
              MessageBox(window, kBatchTexts.Lookup("Cancel running job?"), "Moravelle",
                         MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK) {
            batch->runner->cancel = true;
            SolveState(batch->scene).stop = SolverOutput::kStopRequested;
            RequestScriptStop();
          }
          return 1;
        case IDC_BATCH_STOPSCAN:
          if (batch->running) batch->runner->stopAfterCurrent = true;
          return 1;
        case IDC_BATCH_COPYLOG: CopyListToClipboard(window, IDC_CRK_LIST); return 1;
        case IDC_BATCH_CLOSE:
        case IDCANCEL: Close(*batch); return 1;
        case IDC_BATCH_START:
          if (!batch->running) StartWork(*batch);
          return 1;
      }
      return 0;
    }
  }
  return ThemedDialogMessage(window, message, wParam);
}

}  // namespace

void RunBatchWindow(MrvI& scene) {
  BatchJob batch{scene};
  DialogBoxParam(kBatcher, nullptr, BatchWindowProc, LPARAM(&batch));
}
