// Start locks the choices, remembers them for the next read, and reads on a worker thread; the dialog's timer shows
// how far into the file it is. The worker closes the dialog when it ends, and Cancel stops it at the next line.

#include "ui/mesh/lidar_dialog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/base/progress.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/window.h"
#include "ui/mesh/mesh_ids.h"
#include "ui/window/view_state.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

constexpr UINT_PTR kProgressTimer = 1;
// Progress reaches the dialog by polling: the worker only stores a fraction, and each timer tick
// copies it to the label and the bar, so they can lag the read by about a second.
constexpr UINT kProgressMilliseconds = 1000;
constexpr double kMostMillions = 2000, kMillionsStep = 0.1;
// The order matters: the box's index is cast straight to AxisMode and back, so entry 0, 1 or 2
// here must stand for the enum value of the same number. The colour names below follow the same
// rule.
constexpr const char* kAxisModes[] = {"Z Up (MAX)", "Y Up (Maya)", "Y Up Left (LW)"};
constexpr const char* kColorModes[] = {"0..255", "Auto", "0..1"};

// The choices as each project keeps them; -1 until a read or a loaded project has set them.
int keptRecenter = -1, keptAxes = -1, keptColors = int(LidarColorMode::Auto);

// The labels created with empty text and an id are filled at run time, the file name and estimate
// by Open and the percentage by ShowPercent.
const DialogTemplate kLidarSettings{IDD_ADVLIDAR,
                                    "Lidar Reader Settings",
                                    240,
                                    150,
                                    dlg::kPopup,
                                    {
                                        dlg::Label("", {7, 7, 226, 12}, IDC_LIDAR_FILE),
                                        dlg::Label("Estimated points:", {7, 24, 80, 12}),
                                        dlg::Label("", {90, 24, 60, 12}, IDC_LIDAR_ESTIMATE),
                                        dlg::Label("Decimate to Mpnts:", {7, 40, 80, 12}),
                                        dlg::Spin(IDC_LIDAR_LIMIT, {90, 39, 60, 13}),
                                        dlg::Check(IDC_LIDAR_RECENTER, "Enable recentering", {7, 57, 120, 12}),
                                        dlg::Label("File's Axis Mode", {7, 74, 80, 12}),
                                        dlg::Combo(IDC_LIDAR_AXES, {90, 73, 100, 12}),
                                        dlg::Label("Color Mode", {7, 91, 80, 12}),
                                        dlg::Combo(IDC_LIDAR_COLORS, {90, 90, 100, 12}),
                                        dlg::Progress(IDC_LIDAR_PROGRESS, {7, 110, 150, 10}),
                                        dlg::Label("", {162, 109, 71, 12}, IDC_LIDAR_DONE),
                                        dlg::DefButton(IDOK, "Start", {124, 129, 52, 14}),
                                        dlg::Button(IDCANCEL, "Cancel", {181, 129, 52, 14}),
                                    }};

const ControlTipTable kLidarTips{
    "rdadvlidar",
    {
        {IDC_LIDAR_LIMIT, "Decimate lidar data to approximately this many million points"},
        {IDC_LIDAR_RECENTER, "Recenter lidar data to the origin if it is substantially offcenter"},
        {IDC_LIDAR_AXES, "Interpret the LIDAR file as being in this axis mode. NOT the scene's axis mode."},
        {IDC_LIDAR_COLORS, "Set the range of the color values"},
        {IDC_LIDAR_PROGRESS, "Progress bar"},
    }};

// Starts from the current options and lays the kept choices over them. A negative recentring or
// axis choice leaves the current one in place, while the colour mode is replaced every time. The
// clamps keep the casts within the three known modes, so a kept 7 becomes 2.
LidarOptions KeptOptions() {
  LidarOptions options = LidarOptions::Current();
  if (keptRecenter >= 0) options.recenter = keptRecenter != 0;
  if (keptAxes >= 0) options.axes = AxisMode(std::clamp(keptAxes, 0, 2));
  options.colors = LidarColorMode(std::clamp(keptColors, 0, 2));
  return options;
}

// The link between the two threads: the worker stores the fraction and polls Cancelled, while the
// dialog's thread reads Percent and calls Stop. Both fields are atomic because neither side takes
// a lock. The stop flag is not lowered again, so each read needs a new object.
class ReadProgress : public Progress {
 public:
  void SetFraction(double fraction) override { fraction_ = fraction; }
  bool Cancelled() const override { return stop_; }
  void Stop() { stop_ = true; }
  double Percent() const { return std::clamp(fraction_.load(), 0.0, 1.0) * 100; }

 private:
  std::atomic<double> fraction_ = 0;
  std::atomic<bool> stop_ = false;
};

// Lives on the stack of RunLidarDialog. The dialog and the worker only point to it, so the thread
// must be joined before that function returns.
struct LidarRun {
  LidarReader reader;
  ReadProgress progress;
  std::thread thread;
  std::atomic<bool> finished = false;  ///< set by the worker once the reader's cloud is final
  /// What the pointer was before the wait cursor.
  HCURSOR savedCursor = nullptr;
};

LidarRun* RunOf(HWND dialog) { return reinterpret_cast<LidarRun*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

void ShowPercent(LidarRun& run, HWND dialog) {
  char text[64];
  std::snprintf(text, sizeof text, Translate("Completed %.1f%%").c_str(), run.progress.Percent());
  SetDlgItemStr(dialog, IDC_LIDAR_DONE, text);
  if (auto* bar = Widget::Find<ProgressBar>(dialog, IDC_LIDAR_PROGRESS))
    bar->SetPosition(int(std::lround(run.progress.Percent())));
}

void Open(LidarRun& run, HWND dialog) {
  open_adjust(dialog, IDD_ADVLIDAR);
  const LidarSurvey& survey = run.reader.survey;
  const LidarOptions& options = run.reader.options;
  SetDlgItemStr(dialog, IDC_LIDAR_FILE, survey.path);
  char estimate[64];
  // An estimate of 12,340,000 points reads 12.3M, in the same unit as the limit below it.
  std::snprintf(estimate, sizeof estimate, "%.1fM", survey.estimatedPoints / 1e6);
  SetDlgItemStr(dialog, IDC_LIDAR_ESTIMATE, estimate);
  if (Spinner* limit = Spinner::Find(dialog, IDC_LIDAR_LIMIT))
    limit->Setup(Spinner::eFloat, false, 0, options.millionsOfPoints, kMostMillions, kMillionsStep)->SetDecimals(1);
  CheckDlgButton(dialog, IDC_LIDAR_RECENTER, options.recenter ? BST_CHECKED : BST_UNCHECKED);
  std::vector<std::string> axes, colors;
  for (const char* name : kAxisModes) axes.push_back(Translate(name));
  for (const char* name : kColorModes) colors.push_back(Translate(name));
  if (Boxer* box = Boxer::Find(dialog, IDC_LIDAR_AXES)) box->SetTexts(axes, std::clamp(int(options.axes), 0, 2));
  if (Boxer* box = Boxer::Find(dialog, IDC_LIDAR_COLORS)) box->SetTexts(colors, std::clamp(int(options.colors), 0, 2));
  SetDialogToolTips(kLidarTips, dialog);
  ShowPercent(run, dialog);
  // The timer runs from the moment the dialog opens, but its ticks do nothing until Start has
  // created the thread.
  SetTimer(dialog, kProgressTimer, kProgressMilliseconds);
  ReportUIEvent(IDD_ADVLIDAR, dialog, UIEventType::DialogOpened);
}

void Start(LidarRun& run, HWND dialog) {
  // The options are read once below and then belong to the worker, so later edits must be
  // impossible. Cancel is left enabled, as it is the way to stop the read.
  for (const int id : {IDOK, IDC_LIDAR_LIMIT, IDC_LIDAR_AXES, IDC_LIDAR_COLORS, IDC_LIDAR_RECENTER})
    EnableWindow(GetDlgItem(dialog, id), false);
  LidarOptions& options = run.reader.options;
  if (const Spinner* limit = Spinner::Find(dialog, IDC_LIDAR_LIMIT)) options.millionsOfPoints = limit->Value();
  options.recenter = IsDlgButtonChecked(dialog, IDC_LIDAR_RECENTER) == BST_CHECKED;
  if (const Boxer* box = Boxer::Find(dialog, IDC_LIDAR_AXES)) options.axes = AxisMode(std::clamp(box->current, 0, 2));
  if (const Boxer* box = Boxer::Find(dialog, IDC_LIDAR_COLORS))
    options.colors = LidarColorMode(std::clamp(box->current, 0, 2));
  options.Remember();
  keptRecenter = options.recenter ? 1 : 0;
  keptAxes = int(options.axes);
  keptColors = int(options.colors);
  // SetCursor returns the cursor it replaces, which WM_DESTROY puts back.
  run.savedCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  run.thread = std::thread([&run, dialog] {
    run.reader.ReadThread(run.progress);
    // Set before the message is posted: WM_CLOSE is ignored while this is false, so in the other
    // order the dialog could swallow the worker's only request and stay open.
    run.finished = true;
    // Posted, not sent. The handler joins this thread, so a send would leave the worker waiting
    // for the handler and the handler waiting for the worker.
    PostMessage(dialog, WM_CLOSE);
  });
}

INT_PTR LidarDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    Open(*reinterpret_cast<LidarRun*>(lParam), dialog);
    return 1;
  }
  // Null for messages that arrive before WM_INITDIALOG has stored the pointer or after WM_DESTROY
  // has cleared it.
  LidarRun* run = RunOf(dialog);
  if (!run) return 0;
  switch (message) {
    case WM_TIMER:
      if (run->thread.joinable()) ShowPercent(*run, dialog);
      return 1;
    case WM_CLOSE:
      // The worker asks for this when it ends; the title bar's close waits for it.
      if (run->thread.joinable()) {
        if (!run->finished) return 1;
        // The join returns almost at once, since the worker has only its post left to do. It also
        // leaves the thread unjoinable, so RunLidarDialog does not join it a second time.
        run->thread.join();
      }
      KillTimer(dialog, kProgressTimer);
      EndDialog(dialog, 1);
      return 1;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const UIEventScope report(id, dialog);
      // Assigning to a std::thread that is still joinable ends the program, so a second Start must
      // not get through.
      if (id == IDOK && !run->thread.joinable()) Start(*run, dialog);
      if (id == IDCANCEL) {
        // During a read Cancel only raises the flag. The dialog stays up until the worker notices,
        // ends and posts WM_CLOSE.
        if (run->thread.joinable()) return run->progress.Stop(), 1;
        KillTimer(dialog, kProgressTimer);
        EndDialog(dialog, 2);
      }
      return 1;
    }
    case WM_DESTROY:
      KillTimer(dialog, kProgressTimer);
      if (run->savedCursor) SetCursor(run->savedCursor);
      RemoveDialogToolTips(kLidarTips, dialog);
      ReportUIEvent(IDD_ADVLIDAR, dialog, UIEventType::DialogClosed);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

std::optional<LidarCloud> RunLidarDialog(MrvI&, const LidarSurvey& survey, double worldSize, HWND owner) {
  LidarRun run{LidarReader(survey, KeptOptions(), worldSize)};
  const INT_PTR result = DialogBoxParam(kLidarSettings, owner, LidarDialogProc, reinterpret_cast<LPARAM>(&run));
  // Covers a dialog that ended while the worker was still running: destroying a joinable
  // std::thread ends the program, and the worker still uses run.
  if (run.thread.joinable()) {
    run.progress.Stop();
    run.thread.join();
  }
  // A read stopped by Cancel also ends through WM_CLOSE with result 1, so the stop flag has to be
  // tested as well.
  if (result != 1 || run.progress.Cancelled()) return std::nullopt;
  // A member of a local is not moved by a plain return, so without std::move the whole cloud would
  // be copied.
  return std::move(run.reader.cloud);
}

// The point limit is not among these; it is handed on only through LidarOptions::Remember in
// Start.
void KeepLidarOptionsWithProject() {
  KeepWithProject("g.lidar_recenter", keptRecenter);
  KeepWithProject("g.lidar_axismode", keptAxes);
  KeepWithProject("g.lidar_colormode", keptColors);
}
