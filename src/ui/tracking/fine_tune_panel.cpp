// The "Fine-Tune Trackers" panel: the scene's fine-tune settings, the shot's HiRez choice, and a run over the current
// object's trackers. The run goes on a thread of its own behind "Fine-Tuning in Progress", whose Cancel takes the
// run back; the main thread keeps the window alive meanwhile.

#include "ui/tracking/fine_tune_panel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/resampling_combo.h"
#include "core/platform/window.h"
#include "engine/autotrack/auto_track.h"
#include "engine/autotrack/feature_commands.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/tracking/dialog_worker.h"
#include "ui/tracking/spinner_step.h"
#include "ui/window/floating_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// The HiRez list is filled and the spinners get their ranges in Open. WS_VISIBLE is part of the
// style because a modeless dialog is not shown by itself, as a modal one is.
const DialogTemplate kFineTune{IDD_FINETUNE,
                               "Fine-Tune Trackers",
                               161,
                               241,
                               dlg::kPopup | WS_VISIBLE,
                               {
                                   dlg::Group("Overall parameters", {7, 7, 147, 127}),
                                   dlg::Check(IDC_FTUNE_AUTO, "Fine-tune during auto-track", {17, 23, 114, 12}),
                                   dlg::Label("Key Spacing", {17, 39, 60, 12}),
                                   dlg::Spin(IDC_FTUNE_SPACESPN, {77, 39, 70, 12}),
                                   dlg::Label("Tracker size", {17, 54, 60, 12}),
                                   dlg::Spin(IDC_FTUNE_SIZESPN, {77, 54, 70, 12}),
                                   dlg::Label("Tracker aspect", {17, 69, 60, 12}),
                                   dlg::Spin(IDC_FTUNE_ASPSPN, {77, 69, 70, 12}),
                                   dlg::Label("U search size", {17, 84, 60, 12}),
                                   dlg::Spin(IDC_FTUNE_USRCHSPN, {77, 84, 70, 12}),
                                   dlg::Label("V search size", {17, 99, 60, 12}),
                                   dlg::Spin(IDC_FTUNE_VSRCHSPN, {77, 99, 70, 12}),
                                   dlg::Button(IDC_FTUNE_FACTORY, "Reset", {12, 116, 44, 12}),
                                   dlg::Button(IDC_FTUNE_GET, "Get prefs", {58, 116, 44, 12}),
                                   dlg::Button(IDC_FTUNE_PUT, "Set prefs", {104, 116, 44, 12}),
                                   dlg::Label("HiRez", {22, 140, 20, 12}),
                                   dlg::Combo(IDC_HIREZ, {51, 140, 88, 12}),
                                   dlg::Group("Immediate fine-tuning controls", {7, 161, 147, 73}),
                                   dlg::FirstRadio(IDC_FTUNE_ALL, "All auto-trackers", {17, 177, 80, 12}),
                                   dlg::Radio(IDC_FTUNE_SEL, "Selected Trackers", {17, 191, 80, 12}),
                                   dlg::Button(IDC_FTUNE_RUN, "Run", {17, 211, 50, 12}),
                                   dlg::Check(IDC_FTUNE_GOLD, "Make golden", {80, 211, 70, 12}),
                               }};

const ControlTipTable kFineTuneTips{
    "finetune",
    {
        {IDC_FTUNE_AUTO, "Fine-tune automatically during auto-tracking"},
        {IDC_FTUNE_SPACESPN,
         "Generate a key every this-many frames. If 1, keep as spot trackers, re-run at full HiRez "
         "interpolated resolution."},
        {IDC_FTUNE_SIZESPN, "Tracker size (as on tracker panel)"},
        {IDC_FTUNE_ASPSPN, "Tracker aspect"},
        {IDC_FTUNE_USRCHSPN, "Tracker U-axis search size"},
        {IDC_FTUNE_VSRCHSPN, "Tracker V-axis search size"},
        {IDC_FTUNE_FACTORY, "Restore the current settings to factory values"},
        {IDC_FTUNE_GET, "Restore the current settings from the preferences"},
        {IDC_FTUNE_PUT, "Save the current settings as the future preferences"},
        {IDC_HIREZ, "Shot's supervised tracker interpolation mode"},
        {IDC_FTUNE_ALL, "Fine-tune all automatic trackers"},
        {IDC_FTUNE_SEL, "Fine-tune only the selected trackers"},
        {IDC_FTUNE_RUN, "Start the fine-tuning process"},
        {IDC_FTUNE_GOLD, "Make the trackers 'golden' after fine-tuning"},
    }};

// Serves both as the key into the text table and as the wording to fall back on, so the table and
// the call in Command must use this same constant.
constexpr char kSaveQuestion[] = "Save fine-tune parameters as future preferences?";
const TipTable kFineTuneTexts{kSaveQuestion};

// An empty lookup result gives back the English text, so the question never appears blank.
std::string FineTuneText(const char* english) {
  std::string text = kFineTuneTexts.Lookup(english);
  return text.empty() ? english : text;
}

}  // namespace

const DialogTemplate kFineRun{
    IDD_FINERUN,
    "Fine-Tuning in Progress",
    186,
    71,
    dlg::kPopup,
    {
        dlg::Progress(IDC_FTUNE_PROGRESS, {33, 19, 119, 14}),
        dlg::Button(IDCANCEL, "Cancel", {67, 42, 50, 14}).Tip("Stops the run and takes back what it changed"),
    }};

namespace {

// Describes a spinner that edits one scene attribute. `kind` also decides how the attribute is
// stored: eInteger is read and written as int, any other kind as double. A new row must therefore
// name an attribute whose type fits its kind.
struct SettingSpinner {
  int id, attribute;
  Spinner::Kind kind;
  double least, most, step;
  int decimals;
  const char* undoName;
};
// Open and RefreshFineTuneDialog both walk this table, so a row added here is set up, connected
// and refreshed without further code; it only needs its control in the template. The least aspect
// is 0.1 and the least spacing 1, so neither can be set to zero here.
constexpr std::array<SettingSpinner, 5> kSpinners = {{
    {IDC_FTUNE_SPACESPN, SCENE_FTUNE_KSPACE, Spinner::eInteger, 1, 1000, 1, 0, "Fine-tune spacing"},
    {IDC_FTUNE_SIZESPN, SCENE_FTUNE_TSIZE, Spinner::eFloat, 0, 1, 0.001, 4, "Fine-tune trk size"},
    {IDC_FTUNE_ASPSPN, SCENE_FTUNE_TASP, Spinner::eFloat, 0.1, 10, 0.01, 3, "Fine-tune trk aspect"},
    {IDC_FTUNE_USRCHSPN, SCENE_FTUNE_USRCH, Spinner::eFloat, 0, 1, 0.001, 4, "Fine-tune trk U search"},
    {IDC_FTUNE_VSRCHSPN, SCENE_FTUNE_VSRCH, Spinner::eFloat, 0, 1, 0.001, 4, "Fine-tune trk V search"},
}};

constexpr UINT_PTR kProgressTimer = 1;
// The bar is polled instead of pushed by the run, so it can lag by about a second, and a run
// shorter than that may end before the bar has moved.
constexpr UINT kProgressMilliseconds = 1000;
// Sent by the run's thread when it ends; the high word is 1 when the run finished, 0 when it was cancelled.
constexpr int kRunEnded = 7;

// Program-wide choices of the panel, not kept in the scene but in its view state.
bool g_selectedOnly = false, g_makeGolden = false;
// Open reads these keys and WM_SAVEVIEWSTATE writes them. Changing one loses the choice stored
// under the old key.
constexpr char kSelectedOnlyKey[] = "ftune_do_selected", kMakeGoldenKey[] = "ftune_make_gold";
// One panel at a time: ToggleFineTunePanel closes the window held here before another could be
// made. Read it through FineTunePanel, which also checks that the window still exists.
HWND g_panel = nullptr;

/// The fraction of the run, from its thread; the dialog's timer shows it.
class FineRunProgress : public Progress {
 public:
  // Called on the run's thread while the dialog's timer reads the value on the main thread, hence
  // the atomic. Nothing here touches a window, so reporting progress never waits for the main
  // thread.
  void SetFraction(double fraction) override { fraction_ = fraction; }
  // Cancelling is cooperative: the main thread only raises this flag, and the work goes on until
  // it looks at it.
  bool Cancelled() const override { return cancelled_; }
  void Cancel() { cancelled_ = true; }
  // The clamp keeps the bar within its range whatever the work reports: 0.426 gives 43 and 1.2
  // gives 100.
  int Percent() const { return int(std::lround(std::clamp(fraction_.load(), 0.0, 1.0) * 100)); }

 private:
  std::atomic<double> fraction_ = 0;
  std::atomic<bool> cancelled_ = false;
};

// Shared by the main thread and the run's thread, and owned by RunBehindFineRunDialog's stack
// frame. `done` and `failure` are plain fields: the thread writes them before it ends, and the
// main thread reads them after the join. Reading them earlier would be a data race.
struct FineTuneJob {
  MrvI& scene;
  std::function<bool(Progress&)> work;  ///< False when it was cancelled.
  FineRunProgress progress;
  std::thread thread;
  std::atomic<bool> finished = false;
  bool done = false;
  std::exception_ptr failure;
};

/// The run's thread: the work, then the dialog's end.
void FineTuneWorker(FineTuneJob& run, HWND dialog) {
  // An exception that left the thread's function would end the program. It is stored instead, and
  // FinishDialogWorker throws it again on the main thread after the join.
  try {
    run.done = run.work(run.progress);
  } catch (...) {
    run.failure = std::current_exception();
  }
  // A failure is not a cancel: it sends 1, as a finished run does. Only a run that returned false
  // without throwing sends 0.
  const bool cancelled = !run.done && !run.failure;
  // SendMessage waits until the main thread has handled the message. `finished` is set after it,
  // so once the flag is true the thread sends nothing more and a join cannot deadlock.
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kRunEnded, cancelled ? 0 : 1));
  run.finished = true;
}

// Only the kRunEnded branch ends this dialog. Cancel and the close box merely ask the run to stop,
// because the job must stay alive until its thread is done with it.
INT_PTR FineTuneProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    auto& run = *reinterpret_cast<FineTuneJob*>(lParam);
    open_adjust(dialog, IDD_FINERUN);
    SetTimer(dialog, kProgressTimer, kProgressMilliseconds);
    ReportUIEvent(IDD_FINERUN, dialog, UIEventType::DialogOpened);
    // The scene is marked busy before the thread exists, so the run never works on a scene that
    // looks free. FinishDialogWorker clears the mark.
    WindowState(run.scene).sceneBusy = true;
    // Started last, when the user data and the timer are in place. std::ref is needed because
    // std::thread copies its arguments and the job, which holds atomics, cannot be copied.
    run.thread = std::thread(FineTuneWorker, std::ref(run), dialog);
    return 1;
  }
  auto* run = reinterpret_cast<FineTuneJob*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  if (!run) return 0;
  switch (message) {
    case WM_TIMER:
      if (auto* bar = Widget::Find<ProgressBar>(dialog, IDC_FTUNE_PROGRESS)) bar->SetPosition(run->progress.Percent());
      return 1;
    case WM_CLOSE:
    case WM_COMMAND:
      if (message == WM_COMMAND && LOWORD(wParam) == kRunEnded) {
        const UIEventScope report(kRunEnded, dialog);
        // The ending thread is still waiting in SendMessage at this point. The value passed here
        // is not used by RunBehindFineRunDialog, which goes by `done`.
        EndDialog(dialog, HIWORD(wParam));
        return 1;
      }
      if (message == WM_CLOSE || LOWORD(wParam) == IDCANCEL) {
        const UIEventScope report(IDCANCEL, dialog);
        run->progress.Cancel();
        // The dialog stays until the run has stopped.
        EnableDlgItem(dialog, IDCANCEL, false);
      }
      return 1;
    case WM_DESTROY:
      KillTimer(dialog, kProgressTimer);
      ReportUIEvent(IDD_FINERUN, dialog, UIEventType::DialogClosed);
      // Messages that arrive after this find no job and are ignored, so none can reach it through
      // a window that is going away.
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return 0;
  }
}

/// Runs `work` on a thread of its own behind "Fine-Tuning in Progress", owned by the main window, and returns when it
/// has ended; false when it was cancelled. What it threw is thrown again here.
bool RunBehindFineRunDialog(MrvI& scene, std::function<bool(Progress&)> work) {
  FineTuneJob run{scene, std::move(work)};
  // The job is a local, which is fine only because the next call does not return before the thread
  // is joined. That call is needed even after a normal end, since the thread may still be on its
  // way from SendMessage to setting `finished`.
  DialogBoxParam(kFineRun, MainWindowOf(scene), FineTuneProgressDialogProc, reinterpret_cast<LPARAM>(&run));
  FinishDialogWorker(
      scene, run.thread, run.finished, [&run] { run.progress.Cancel(); }, run.failure);
  // Also false when the dialog could not be opened: the thread was then never started and `done`
  // kept its initial value, so callers treat it like a cancelled run.
  return run.done;
}

// One undo step surrounds the run. It is accepted only if the work returned true; after a cancel
// or an exception it is cancelled, and the exception goes on to the caller once the views are
// redrawn.
void RunOnObject(MrvI& scene) {
  Scene& db = Db(scene);
  MainWindowState& state = WindowState(scene);
  // During playback, Run only asks for the playback to stop and returns. Fine-tuning does not
  // follow by itself, so Run has to be pressed again.
  if (state.playState != PlayState::Stopped) return void(state.playState = PlayState::StopRequested);
  const int object = Focus(scene).ActiveObject();
  if (object < 0 || object >= db.Count(OBJECT)) return;
  // The two choices are copied before the thread starts, so the run reads neither of the globals.
  const FineTuneOptions options{.selectedOnly = g_selectedOnly, .makeGolden = g_makeGolden};
  // The step is opened here, on the main thread; a cancelled run takes back all it changed.
  db.Begin();
  bool done = false;
  try {
    // The lambda runs on the other thread yet may capture these locals by reference, because the
    // call returns only after that thread has been joined.
    done = RunBehindFineRunDialog(scene,
                                  [&](Progress& progress) { return RunFineTune(scene, object, options, progress); });
  } catch (...) {
    db.Cancel();
    Windows(scene).RedrawAll();
    throw;
  }
  if (done)
    db.Accept("Fine Tune"_tr);
  else
    db.Cancel();
  Windows(scene).RedrawAll();
}

// Sets the controls from the scene and the two globals, never the other way round. Command can
// therefore change just the stored value and leave it to this function to show it.
void RefreshFineTuneDialog(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  CheckRadioButton(panel, IDC_FTUNE_ALL, IDC_FTUNE_SEL, g_selectedOnly ? IDC_FTUNE_SEL : IDC_FTUNE_ALL);
  CheckDlgButton(panel, IDC_FTUNE_AUTO, db.Get<int>(SCENE, SCENE_FTUNE_AUTO) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(panel, IDC_FTUNE_GOLD, g_makeGolden ? BST_CHECKED : BST_UNCHECKED);
  const bool shot = Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < db.Count(SHOT);
  if (Boxer* hiRez = Boxer::Find(panel, IDC_HIREZ)) {
    // Without a valid shot there is no choice to show, so the list is cleared with -1 and
    // disabled; CurrentHiRezChoice is not called then.
    hiRez->SetCurrent(shot ? CurrentHiRezChoice(scene) : -1);
    hiRez->SetEnabled(shot);
  }
  for (const SettingSpinner& setting : kSpinners) {
    // The getter must match the stored type, which follows from the spinner's kind.
    const double value = setting.kind == Spinner::eInteger ? db.Get<int>(SCENE, setting.attribute)
                                                           : db.Get<double>(SCENE, setting.attribute);
    Spinner::Find(panel, setting.id)->SetValue(value);
  }
}

// Cases that `break` have changed something to show and go on to the redraw and refresh. Cases
// that `return` need neither: they close the panel, only write preferences, do their own redraw,
// or changed nothing.
void Command(MrvI& scene, HWND panel, int id, int code) {
  const UIEventScope report(id, panel);
  switch (id) {
    case IDOK:
    case IDCANCEL: DestroyWindow(panel); return;
    case IDC_FTUNE_AUTO: ToggleFineTuneDuringAutoTrack(scene); break;
    case IDC_FTUNE_ALL:
    case IDC_FTUNE_SEL: g_selectedOnly = id == IDC_FTUNE_SEL; break;
    // The variable is flipped and the box then set from it by the refresh below, so the two agree
    // even if the click had already changed the box.
    case IDC_FTUNE_GOLD: g_makeGolden = !g_makeGolden; break;
    case IDC_FTUNE_FACTORY: SetFineTuneToFactory(scene); break;
    case IDC_FTUNE_GET: SetFineTuneFromPrefs(scene); break;
    case IDC_FTUNE_PUT:
      if (MessageBox(panel, FineTuneText(kSaveQuestion), Translate("Moravelle"), MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
        SaveFineTuneToPrefs(scene);
      return;
    case IDC_HIREZ: {
      // A combo box also sends WM_COMMAND for other events, such as opening its list; only a
      // changed selection may write to the shot.
      if (code != CBN_SELCHANGE) return;
      const int choice = Boxer::Find(panel, IDC_HIREZ)->current;
      // A negative index means that nothing is selected, so there is no choice to store.
      if (choice < 0) return;
      SetHiRezChoice(scene, choice);
      break;
    }
    case IDC_FTUNE_RUN: RunOnObject(scene); return;
    default: return;
  }
  Windows(scene).RedrawAll();
  RefreshFineTuneDialog(scene, panel);
}

// Sets up the spinners and the list, then restores the panel's place and the run choices. The
// refresh must stay last: until then the spinners stand at their least values and the buttons do
// not show the choices.
void Open(MrvI& scene, HWND panel) {
  g_panel = panel;
  open_adjust(panel, IDD_FINETUNE);
  for (const SettingSpinner& setting : kSpinners) {
    Spinner* spinner = Spinner::Find(panel, setting.id);
    // The least value is passed as the starting value too. It is a placeholder that
    // RefreshFineTuneDialog replaces with the scene's setting at the end of Open.
    spinner->Setup(setting.kind, false, setting.least, setting.least, setting.most, setting.step)
        ->SetDecimals(setting.decimals);
    // The undo name comes from the table, so each setting has a step of its own. If an edit is
    // abandoned, the refresh puts the scene's value back into the spinner.
    ConnectSpinnerStep(*spinner, scene,
                       {.undoName = setting.undoName,
                        .write =
                            [&scene, setting](double value) {
                              // The kind picks both the rounding and the stored type. A spacing of
                              // 2.5 becomes 2 and one of 3.5 becomes 4, while the other settings
                              // pass through unrounded.
                              const bool integral = setting.kind == Spinner::eInteger;
                              // The key spacing is taken to the nearest whole number, halves to the even one.
                              PutSceneSetting(scene, setting.attribute, integral, integral ? std::rint(value) : value);
                            },
                        .abandoned = [&scene, panel] { RefreshFineTuneDialog(scene, panel); }});
  }
  FillResamplingCombo(panel, IDC_HIREZ);
  // The two run choices come back with the panel's place, also after a restart.
  SetDialogToolTips(kFineTuneTips, panel);
  OpenFloatingDialog(scene, panel, IDM_LAUNCH_FINETUNE, 0, [](const ViewStateEdit& edit) {
    // The current value is given as the default, so a key that was never stored leaves the choice
    // as it is.
    g_selectedOnly = edit.GetInt(kSelectedOnlyKey, g_selectedOnly) != 0;
    g_makeGolden = edit.GetInt(kMakeGoldenKey, g_makeGolden) != 0;
  });
  RefreshFineTuneDialog(scene, panel);
  ReportUIEvent(IDD_FINETUNE, panel, UIEventType::DialogOpened);
}

// The scene's address comes in as lParam and is kept in the window's user data. Messages that
// arrive before it is stored are left to the default handling.
INT_PTR FineTuneDialogProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    Open(*reinterpret_cast<MrvI*>(lParam), panel);
    return 1;
  }
  auto* scene = reinterpret_cast<MrvI*>(GetWindowLongPtr(panel, GWLP_USERDATA));
  if (!scene) return 0;
  switch (message) {
    case kMsgRefresh:
      // Bit 0 asks the panels to leave themselves as they are.
      if (!(wParam & 1)) RefreshFineTuneDialog(*scene, panel);
      return 1;
    case WM_COMMAND: Command(*scene, panel, LOWORD(wParam), HIWORD(wParam)); return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      // The two run choices are added only when SaveViewState reports success; otherwise the edit
      // is left alone.
      if (VuCache::SaveViewState(edit, panel)) {
        edit.SetInt(kSelectedOnlyKey, g_selectedOnly);
        edit.SetInt(kMakeGoldenKey, g_makeGolden);
      }
      return 1;
    }
    case WM_CLOSE: DestroyWindow(panel); return 1;
    // The close box, OK, Cancel and the toggle command all go through DestroyWindow, so this is
    // the one place where the panel's end is handled.
    case WM_DESTROY: CloseFloatingDialog(*scene, panel, IDD_FINETUNE, g_panel); return 0;
    default: return 0;
  }
}

}  // namespace

// The IsWindow test makes a handle left over from a destroyed window count as no panel.
HWND FineTunePanel() { return g_panel && IsWindow(g_panel) ? g_panel : nullptr; }

// Gives other code a way to run work behind the same progress dialog, without an undo step:
// opening and closing one is left to the caller. The returned function holds a reference to the
// scene, which must outlive it.
WorkRunner FineTuneProgressRunner(MrvI& scene) {
  return [&scene](const std::function<void(Progress&)>& work) {
    // Scripts and batch runs have nobody to show a dialog to.
    if (UiState(scene).batch || !MainWindowOf(scene)) return work(NoProgress());
    RunBehindFineRunDialog(scene, [&work](Progress& progress) {
      // The work returns nothing, so the cancel flag stands in for its result. The outcome is not
      // passed on to the caller, and a Cancel pressed just as the work ends still counts as
      // cancelled.
      work(progress);
      return !progress.Cancelled();
    });
  };
}

void ToggleFineTunePanel(MrvI& scene) {
  // An open panel is destroyed and nothing else happens. That keeps it to a single panel, on which
  // `g_panel` relies.
  if (const HWND open = FineTunePanel()) return void(DestroyWindow(open));
  // The main window becomes the owner, so the panel stays above it and is destroyed with it. The
  // handle is not needed here because Open stores it in `g_panel`.
  CreateDialogIndirectParam(nullptr, &kFineTune, MainWindowOf(scene), FineTuneDialogProc,
                            reinterpret_cast<LPARAM>(&scene));
}
