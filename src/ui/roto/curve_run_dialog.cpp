// "Curve Tracking Control": the selected curve's tracking settings, which curves and frames to track, and the run,
// on a thread of its own while the dialog shows its progress. Cancel during the run only asks it to stop.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/window.h"
#include "engine/roto/curve_tracking.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/roto/flex_panel.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

// The group box needs an id of its own because its caption is replaced by the curve's name when
// the dialog opens.
constexpr int kSelectedCurveGroup = 1477;
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressMilliseconds = 250;
// What the worker sends when it is done.
constexpr int kRunFinished = 6;
/// From the tuning thread, with continuous update: a frame is done; the dialog shows it in the views.
constexpr UINT kMsgFrameTuned = WM_USER + 61;

const DialogTemplate kCurveRun{IDD_CURVERUN,
                               "Curve Tracking Control",
                               190,
                               176,
                               dlg::kPopup,
                               {
                                   dlg::Group("Selected Curve", {5, 4, 180, 72}, kSelectedCurveGroup),
                                   dlg::Label("Filter size", {12, 17, 90, 12}),
                                   dlg::Spin(IDC_CRVRUN_SPNFLTSIZ, {110, 16, 68, 12}),
                                   dlg::Label("Search width", {12, 31, 90, 12}),
                                   dlg::Spin(IDC_CRVRUN_SPNSRCHWID, {110, 30, 68, 12}),
                                   dlg::Label("Adjacency sharpness", {12, 45, 90, 12}),
                                   dlg::Spin(IDC_CRVRUN_SPNSHARP, {110, 44, 68, 12}),
                                   dlg::Label("Adjacency rejection", {12, 59, 90, 12}),
                                   dlg::Spin(IDC_CRVRUN_SPNREJECT, {110, 58, 68, 12}),
                                   dlg::Check(IDC_CRVRUN_DOALL, "Do all curves", {5, 80, 90, 12}),
                                   dlg::FirstRadio(IDC_CRVRUN_DOKEYED, "Do only keyed", {5, 94, 90, 12}),
                                   dlg::Radio(IDC_CRVRUN_DOUNKEYED, "Do only unkeyed", {5, 108, 90, 12}),
                                   dlg::Radio(IDC_CRVRUN_DOEITHER, "Do keyed or not", {5, 122, 90, 12}),
                                   dlg::Check(IDC_CRVRUN_UPDATE, "Continuous update", {100, 94, 85, 12}),
                                   dlg::Check(IDC_CRVRUN_ANIMRNG, "Animation range only", {100, 108, 85, 12}),
                                   dlg::Progress(IDC_CRVRUN_PROGRESS, {5, 140, 180, 10}),
                                   dlg::DefButton(IDOK, "Go", {40, 156, 50, 14}),
                                   dlg::Button(IDCANCEL, "Cancel", {100, 156, 50, 14}),
                               }};

// Ties a spinner to the curve attribute it edits. The same rows fill the controls and read them
// back, and the kind also selects int or double access to the attribute, so it has to agree with
// how the attribute is stored.
struct CurveSpin {
  int id, attribute;
  Spinner::Kind kind;
  double least, most, step;
};
const CurveSpin kSpinners[] = {
    {IDC_CRVRUN_SPNFLTSIZ, CURVE_FILTER_SIZE, Spinner::eReal, 0, 100, 0.1},
    {IDC_CRVRUN_SPNSRCHWID, CURVE_SEARCH_WIDTH, Spinner::eInteger, 0, 100, 1},
    {IDC_CRVRUN_SPNSHARP, CURVE_ADJ_SHARPNESS, Spinner::eReal, 0, 1, 0.005},
    {IDC_CRVRUN_SPNREJECT, CURVE_ADJ_REJECTION, Spinner::eReal, 0, 1, 0.005},
};

/// The dialog's choices, kept between runs.
struct CurveTrackingRecord {
  bool doAll = false;
  int keyed = 0;  ///< 1 only keyed frames, -1 only unkeyed ones, 0 either.
  bool continuousUpdate = false, animationRangeOnly = false;
};
CurveTrackingRecord record;

// Shared by the dialog and the worker. It lives on the stack of RunCurveTrackingControl, which
// therefore joins the thread before returning. The tuning reports through `percent` and the dialog
// asks it to stop through `cancel`; `running` decides what Go, Cancel and closing do, and
// `finished` tells the final wait that the worker sends nothing more.
struct CurveRun {
  MrvI& scene;
  int curve;
  std::atomic<int> percent = 0;
  std::atomic<bool> cancel = false, running = false, finished = false;
  std::thread thread;
};

// A control that is not found reads as unchecked.
bool Checked(HWND dialog, int id) {
  const CheckBox* box = Widget::Find<CheckBox>(dialog, id);
  return box && box->state == BST_CHECKED;
}

void SetChecked(HWND dialog, int id, bool on) {
  if (CheckBox* box = Widget::Find<CheckBox>(dialog, id)) box->SetChecked(on);
}

/// The settings into the curve (in the caller's transaction) and the choices into the record.
void ReadCurveTrackingControls(CurveRun& run, HWND dialog) {
  MrvI& scene = run.scene;
  // Without a selected curve there is nowhere to store the settings, and the run covers all curves
  // whatever the check box shows.
  if (run.curve >= 0) {
    for (const CurveSpin& spin : kSpinners) {
      const Spinner* spinner = Spinner::Find(dialog, spin.id);
      if (!spinner) continue;
      // The cast picks the type that is stored: an integer spinner at 12 is put as int 12, not as
      // 12.0.
      if (spin.kind == Spinner::eInteger)
        Db(scene).Put(int(spinner->Value()), CURVE, run.curve, spin.attribute);
      else
        Db(scene).Put(spinner->Value(), CURVE, run.curve, spin.attribute);
    }
    record.doAll = Checked(dialog, IDC_CRVRUN_DOALL);
  } else {
    record.doAll = true;
  }
  // Neither of the first two buttons checked means 0, keyed or not, so the third needs no test.
  record.keyed = Checked(dialog, IDC_CRVRUN_DOKEYED) ? 1 : Checked(dialog, IDC_CRVRUN_DOUNKEYED) ? -1 : 0;
  record.continuousUpdate = Checked(dialog, IDC_CRVRUN_UPDATE);
  record.animationRangeOnly = Checked(dialog, IDC_CRVRUN_ANIMRNG);
}

/// The worker thread's body: tunes the curves from a clean progress and cancel request, then tells the dialog, on the
/// main thread, that the run has ended.
void RunCurveTracking(CurveRun& run, const CurveTuneOptions& options, HWND dialog) {
  run.percent = 0;
  run.cancel = false;
  TuneCurves(run.scene, options);
  run.running = false;
  // SendMessage blocks the worker until the dialog's thread has handled it, so that thread must
  // still be serving messages here and not yet be waiting in join.
  SendMessage(dialog, WM_COMMAND, kRunFinished, 0);
  // Set last, once the message has returned: from here on a join can't deadlock.
  run.finished = true;
}

void StartRun(CurveRun& run, HWND dialog) {
  // Read on the dialog's thread before the worker exists, so the tuning starts with the settings
  // just entered in the curve.
  ReadCurveTrackingControls(run, dialog);
  // Set before the thread starts, so that a second Go or a close is refused from this moment, not
  // from when the worker gets going.
  run.running = true;
  EnableWindow(GetDlgItem(dialog, IDOK), false);
  MrvI& scene = run.scene;
  CurveTuneOptions options;
  // -1 stands for all curves: with curve 3 selected and "Do all curves" checked, the run gets -1,
  // otherwise 3.
  options.curve = record.doAll ? -1 : run.curve;
  options.keyMode = record.keyed == 1 ? 1 : record.keyed == -1 ? -1 : 0;
  options.shot = Objects(scene).GetObjShot(Focus(scene).ActiveObject());
  // Without the check box, `first` and `last` keep the defaults of CurveTuneOptions.
  if (record.animationRangeOnly) {
    options.first = UiState(scene).playStart;
    options.last = UiState(scene).playEnd;
  }
  options.refreshEachFrame = record.continuousUpdate;
  // Both pointers lead into `run`, so the worker's copy of the options still reports to and
  // listens to the same atomics.
  options.progress = &run.percent;
  options.cancel = &run.cancel;
  // The tuning thread waits while the views draw the frame it has just written.
  if (record.continuousUpdate)
    options.frameDone = [dialog](int frame) { SendMessage(dialog, kMsgFrameTuned, frame, 0); };
  // The options are captured by value because this function returns while the worker is still
  // using them; `run` outlives the thread and can go by reference.
  run.thread = std::thread([&run, options, dialog] { RunCurveTracking(run, options, dialog); });
}

void OpenDialog(CurveRun& run, HWND dialog) {
  MrvI& scene = run.scene;
  const bool hasCurve = run.curve >= 0;
  for (const CurveSpin& spin : kSpinners) {
    Spinner* spinner = Spinner::Find(dialog, spin.id);
    if (!spinner) continue;
    // Without a curve the spinners show 0 and are disabled. With one, an attribute that has no
    // stored value also shows 0.
    const double value = !hasCurve                        ? 0
                         : spin.kind == Spinner::eInteger ? double(Db(scene).GetOr(0, CURVE, run.curve, spin.attribute))
                                                          : Db(scene).GetOr(0.0, CURVE, run.curve, spin.attribute);
    spinner->Setup(spin.kind, false, spin.least, value, spin.most, spin.step);
    EnableWindow(spinner->window, hasCurve);
  }
  if (hasCurve) {
    SetWindowText(GetDlgItem(dialog, kSelectedCurveGroup), Db(scene).GetS(CURVE, run.curve, CURVE_NAME));
  } else {
    // The check box is locked on, matching what reading the controls will record.
    record.doAll = true;
    EnableWindow(GetDlgItem(dialog, IDC_CRVRUN_DOALL), false);
  }
  SetChecked(dialog, IDC_CRVRUN_DOALL, record.doAll);
  SetChecked(dialog, IDC_CRVRUN_DOKEYED, record.keyed == 1);
  SetChecked(dialog, IDC_CRVRUN_DOUNKEYED, record.keyed == -1);
  SetChecked(dialog, IDC_CRVRUN_DOEITHER, record.keyed == 0);
  SetChecked(dialog, IDC_CRVRUN_UPDATE, record.continuousUpdate);
  SetChecked(dialog, IDC_CRVRUN_ANIMRNG, record.animationRangeOnly);
  // The timer runs from opening to WM_DESTROY, not just during a run; before Go it simply shows 0
  // percent.
  SetTimer(dialog, kProgressTimer, kProgressMilliseconds);
  ReportUIEvent(IDD_CURVERUN, dialog, UIEventType::DialogOpened);
}

INT_PTR CurveTrackingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    open_adjust(dialog, IDD_CURVERUN);
    OpenDialog(*reinterpret_cast<CurveRun*>(lParam), dialog);
    return 1;
  }
  auto* run = reinterpret_cast<CurveRun*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  // Messages that arrive before WM_INITDIALOG has stored the pointer, or after WM_DESTROY has
  // cleared it, end here.
  if (!run) return 0;
  switch (message) {
    case WM_TIMER:
      // Progress is polled from the atomic, so the worker need not send a message for each step.
      if (auto* bar = Widget::Find<ProgressBar>(dialog, IDC_CRVRUN_PROGRESS)) bar->SetPosition(run->percent);
      return 1;
    case kMsgFrameTuned:
      // Moves the scene to the frame just tuned, so the redraw shows that result.
      Focus(run->scene).SetFrame(int(wParam));
      Windows(run->scene).RedrawAll();
      return 1;
    case WM_CLOSE:
      // Closing an idle dialog keeps the settings without a run. During a run it is ignored, since
      // the worker still sends messages to this window.
      if (!run->running) {
        ReadCurveTrackingControls(*run, dialog);
        EndDialog(dialog, 1);
      }
      return 1;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          if (!run->running) StartRun(*run, dialog);
          return 1;
        case IDCANCEL:
          // During a run the dialog stays open until the worker notices the request and sends
          // kRunFinished. When idle, Cancel leaves without reading the controls, so changed
          // spinners and choices are dropped.
          if (run->running)
            run->cancel = true;
          else
            EndDialog(dialog, 2);
          return 1;
        case kRunFinished: EndDialog(dialog, kRunFinished); return 1;
        default: return 0;
      }
    case WM_DESTROY:
      KillTimer(dialog, kProgressTimer);
      ReportUIEvent(IDD_CURVERUN, dialog, UIEventType::DialogClosed);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return 0;
  }
}

}  // namespace

void RunCurveTrackingControl(MrvI& scene, int curve) {
  CurveRun run{scene, curve};
  // One transaction spans the dialog and the worker's run, so the settings and the tuned curves
  // form a single undo step. It is accepted however the dialog ends, and a run stopped halfway
  // keeps what it has written.
  Db(scene).Begin();
  DialogBoxParam(kCurveRun, MainWindowOf(scene), CurveTrackingProc, reinterpret_cast<LPARAM>(&run));
  // The worker's last message may still be on its way: keep serving it until the worker is done.
  while (run.thread.joinable() && !run.finished) {
    // The worker may be blocked in SendMessage, which returns when this thread takes messages. If
    // Go was never pressed, the thread is not joinable and the loop is skipped.
    PumpMessages(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // `run` is destroyed on return, and destroying a std::thread that is still joinable would
  // terminate the program.
  if (run.thread.joinable()) run.thread.join();
  Db(scene).Accept(Translate("Curve tracking control"));
  Windows(scene).RedrawAll();
}
