// The solver dialog. The solve runs on SolveSession's thread while the dialog's modal loop keeps the main window, its
// timers and the command port's posted messages going. The thread talks to the dialog only through sent messages, so
// every list and title change happens on the main thread while the thread waits.

#include "ui/solver/solver_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/solve/solve_session.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "script/driver/run_script.h"
#include "ui/solver/solver_output_view.h"
#include "ui/window/fill_views.h"
#include "ui/window/main_window.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/lists/lister.h"
#include "widgets/paint/font.h"
#include "widgets/paint/wrapped_text.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

constexpr char kTrackFirst[] =
    "There are no trackers to solve from. Track the shot first: AUTO tracks and solves in one step, TRACK on the "
    "Summary panel finds trackers, and the Trackers room places them by hand.";

// The solve thread's result, in lParam.
constexpr int kSolveFinished = 7;
constexpr UINT kMsgFlushOutput = 3856;
constexpr UINT kMsgFollowMinimise = WM_USER + 62;
constexpr UINT_PTR kClockTimer = 1;
constexpr UINT kClockMilliseconds = 1000;
// A dialog minimised with the main window shortly after it opened follows it down.
constexpr double kFollowMinimiseSeconds = 4;

const DialogTemplate kCranking{IDD_CRANKING,
                               "Cranking away...",
                               300,
                               190,
                               dlg::kResizable,
                               {
                                   dlg::List(IDC_CRK_LIST, {6, 6, 288, 140}),
                                   dlg::Progress(IDC_CRANK_PROGRESS, {6, 152, 288, 10}),
                                   dlg::Button(IDC_CRANK_COPY, "Copy", {6, 170, 60, 14}),
                                   dlg::DefButton(IDOK, "OK", {180, 170, 54, 14}),
                                   dlg::Button(IDCANCEL, "Cancel", {240, 170, 54, 14}),
                               }};

// The buttons' tooltips, by the keys under which the interface language translates them.
const TipRecord kOkTip("crankui_ok", "Accepts the solve and closes this dialog box.");
const TipRecord kCancelTip("crankui_cancel",
                           "If solving, stops the solve at the next available time, and leaves this dialog open. If "
                           "the solve is already stopped, undoes this solve and closes the dialog.");
const TipRecord kCopyTip("crankui_copy",
                         "Copies the contents of the message window onto the clipboard. During the solve, shows the "
                         "HH:MM:SS elapsed time taken so far by the solve. ");

/// How a control follows the dialog's edges as it is resized.
enum Anchor { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };
struct Anchored {
  int id;
  int anchors;
  RECT start{};  ///< in the client area, as the dialog opened
};

class SolverDialog : public ISolverDialog {
 public:
  SolverDialog(MrvI& scene, const SolveOptions& options) : scene_(scene), options_(options) {}

  void FlushOutput() override { SendMessage(window_, kMsgFlushOutput); }
  void SetTitle(std::string_view title) override {
    const std::string text(title);
    CallOnMainThread([&] { SetWindowText(window_, text); });
  }
  void SetProgress(int percent) override {
    CallOnMainThread([&] {
      if (auto* bar = Widget::Find<ProgressBar>(window_, IDC_CRANK_PROGRESS)) bar->SetPosition(percent);
    });
  }

  static INT_PTR Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<SolverDialog*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (message == WM_INITDIALOG) {
      self = reinterpret_cast<SolverDialog*>(lParam);
      SetWindowLongPtr(window, GWLP_USERDATA, lParam);
      self->Open(window);
      return 1;
    }
    return self ? self->Handle(message, wParam, lParam) : 0;
  }

  bool kept = false;

 private:
  void Open(HWND window) {
    window_ = window;
    WindowState(scene_).solveDialog = window;
    open_adjust(window, IDD_CRANKING);
    RECT client = GetClientRect(window);
    clientStart_ = client;
    for (Anchored& control : anchors_) control.start = GetRectInParent(GetDlgItem(window, control.id));
    {
      // Where the user left it last time, kept under the solver's Go! button.
      ViewStateEdit edit;
      // Not a floating window: a project saved during a solve must not open the dialog again.
      VuCache::OpenView(edit, IDC_SLV_GO, 0, false, window);
      edit.RestorePlacement(window);
    }
    copyCaption_ = GetDlgItemStr(window, IDC_CRANK_COPY);
    for (const auto& [id, tip] : {std::pair{IDOK, &kOkTip}, {IDCANCEL, &kCancelTip}, {IDC_CRANK_COPY, &kCopyTip}})
      ApplyControlToolTip(GetDlgItem(window, id), *tip);
    EnableWindow(GetDlgItem(window, IDOK), false);
    ReportUIEvent(IDD_CRANKING, window, UIEventType::DialogOpened);
    session_ = std::make_unique<SolveSession>(scene_, options_, this);
    SetTimer(window, kClockTimer, kClockMilliseconds);
    // The solve thread writes the scene until it reports back: the views neither redraw nor read it meanwhile.
    WindowState(scene_).sceneBusy = true;
    session_->Start([this](bool solved) { SendMessage(window_, WM_COMMAND, kSolveFinished, solved); });
  }

  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case kMsgFlushOutput: MovePendingLines(); return 1;
      case WM_TIMER: ShowElapsed(); return 1;
      case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) {
          ShowWindow(MainWindowOf(scene_), SW_MINIMIZE);
        } else {
          Reanchor();
        }
        return 1;
      // The window system tells of minimising and restoring as hiding and showing, before or after the change:
      // whether the dialog went down or came back is looked at once the message is through.
      case WM_SHOWWINDOW: PostMessage(window_, kMsgFollowMinimise); return 0;
      case kMsgFollowMinimise: MainWindowFollows(); return 1;
      case WM_SAVEVIEWSTATE: SavePlacement(); return 1;
      case WM_CLOSE:
        if (session_->Solving()) {
          session_->RequestStop();
        } else {
          Close(true);
        }
        return 1;
      case WM_COMMAND: Command(LOWORD(wParam), lParam); return 1;
      case WM_DESTROY:
        KillTimer(window_, kClockTimer);
        VuCache::CloseView(window_);
        ReportUIEvent(IDD_CRANKING, window_, UIEventType::DialogClosed);
        WindowState(scene_).solveDialog = nullptr;
        return 0;
      // The background and the controls in the interface colours.
      default: return ThemedDialogMessage(window_, message, wParam);
    }
  }

  void Command(int id, LPARAM lParam) {
    const UIEventScope report(id, window_);
    if (id == IDOK) {
      if (!session_->Solving()) Close(true);
    } else if (id == IDCANCEL) {
      if (session_->Solving()) {
        session_->RequestStop();
      } else {
        session_->UndoSolve();
        Windows(scene_).RedrawAll();
        Close(false);
      }
    } else if (id == kSolveFinished) {
      Finished(lParam != 0);
    } else if (id == IDC_CRANK_COPY) {
      std::string text;
      if (auto* list = Widget::Find<Lister>(window_, IDC_CRK_LIST))
        for (const std::string& line : OutputLines(*list)) text += line + "\n";
      SetClipboardData(text);
    }
  }

  void Finished(bool solved) {
    WindowState(scene_).sceneBusy = false;
    ShowWindow(GetDlgItem(window_, IDC_CRANK_PROGRESS), SW_HIDE);
    session_->Accept(solved);
    KillTimer(window_, kClockTimer);
    MovePendingLines();
    SetDlgItemStr(window_, IDC_CRANK_COPY, copyCaption_);
    Windows(scene_).RedrawAll();
    const HWND ok = GetDlgItem(window_, IDOK);
    EnableWindow(ok, true);
    if (IsIconic(window_) || IsIconic(MainWindowOf(scene_))) {
      ShowWindow(MainWindowOf(scene_), SW_RESTORE);
      ShowWindow(window_, SW_RESTORE);
    }
    if (!IsWindowVisible(window_)) ShowWindow(window_, SW_SHOW);
    SetFocus(ok);
    NoteLongOperation(true);
    ReportUIEvent(solved, window_, UIEventType(kSolveEndEvent));
    if (solved && PrefBool(Pref::autoCloseSolver) && OpenSolverOutputViews() > 0)
      PostMessage(window_, WM_COMMAND, IDOK);
  }

  void SavePlacement() {
    ViewStateEdit edit;
    if (!VuCache::SaveViewState(edit, window_) || IsIconic(window_)) return;
    RECT frame{};
    GetWindowRect(window_, &frame);
    edit.SetRect("placement", {int(frame.left), int(frame.top), int(frame.right), int(frame.bottom)});
  }

  /// The main window is minimised and restored with the dialog. A plain show or hide leaves it alone.
  void MainWindowFollows() {
    const bool minimised = IsIconic(window_);
    if (minimised == std::exchange(minimised_, minimised)) return;
    const HWND main = MainWindowOf(scene_);
    if (minimised) {
      ShowWindow(main, SW_MINIMIZE);
    } else if (IsIconic(main)) {
      ShowWindow(main, SW_RESTORE);
    }
  }

  void Close(bool keep) {
    kept = keep;
    EndDialog(window_, keep ? 1 : 0);
  }

  /// A line that begins with "\r" replaces the list's last one.
  void MovePendingLines() {
    auto* list = Widget::Find<Lister>(window_, IDC_CRK_LIST);
    const auto lines = SolveState(scene_).TakePendingLines();
    if (!list || lines.empty()) return;
    for (const std::string& line : lines) {
      const bool replaces = !line.empty() && line.front() == '\r';
      if (replaces) DeleteLastLine(*list);
      AddLine(*list, replaces ? std::string_view(line).substr(1) : std::string_view(line));
    }
    list->SetCurrent(list->Count() - 1);
    list->EnsureVisible(list->Count() - 1);
  }

  // A line wider than the list goes on over further rows, so that a long one, such as a warning about the solved
  // camera, is read whole. Its rows after the first are marked as continued, and each of its rows holds the whole
  // line as its tooltip.
  static constexpr int kContinuedRow = 1;

  static void AddLine(Lister& list, std::string_view line) {
    const TextMeasurer measurer(list.Font(), list.window);
    // Room for the text's indent on either side and for the scroll bar.
    const int width = std::max(list.ClientRect().Width() - 2 * list.Unit(), list.Unit());
    const std::vector<std::string_view> rows = BreakTextIntoLines(measurer.dc, line, width);
    if (rows.size() <= 1) {
      list.AddString(line);
      return;
    }
    for (size_t k = 0; k < rows.size(); ++k) {
      Lister::Item row{std::string(rows[k])};
      row.tooltip = std::string(line);
      if (k > 0) row.data = kContinuedRow;
      list.InsertItem(std::move(row));
    }
  }

  static void DeleteLastLine(Lister& list) {
    while (list.Count() > 0) {
      const bool continued = list.items.back().data == kContinuedRow;
      list.DeleteEntry(list.Count() - 1);
      if (!continued) return;
    }
  }

  /// The output's lines as the solver gave them, whatever rows they take.
  static std::vector<std::string> OutputLines(const Lister& list) {
    std::vector<std::string> lines;
    for (const Lister::Item& item : list.items) {
      if (item.data != kContinuedRow) lines.push_back(item.tooltip.empty() ? item.text : item.tooltip);
    }
    return lines;
  }

  /// After the list's width changes, its lines are wrapped again.
  void RewrapLines() {
    auto* list = Widget::Find<Lister>(window_, IDC_CRK_LIST);
    if (!list || list->Count() == 0) return;
    const std::vector<std::string> lines = OutputLines(*list);
    list->Clear();
    for (const std::string& line : lines) AddLine(*list, line);
    list->SetCurrent(list->Count() - 1);
    list->EnsureVisible(list->Count() - 1);
  }

  void ShowElapsed() {
    if (!session_->Solving()) return;
    const double seconds = session_->Elapsed();
    char text[32];
    std::snprintf(text, sizeof text, "%02.0lf:%02.0lf:%02.0f", std::floor(seconds / 3600),
                  std::floor(std::fmod(seconds, 3600) / 60), std::floor(std::fmod(seconds, 60)));
    SetDlgItemStr(window_, IDC_CRANK_COPY, text);
    if (IsIconic(MainWindowOf(scene_)) && !IsIconic(window_) && seconds < kFollowMinimiseSeconds)
      ShowWindow(window_, SW_MINIMIZE);
  }

  void Reanchor() {
    const RECT client = GetClientRect(window_);
    const int grownX = (client.right - client.left) - (clientStart_.right - clientStart_.left);
    const int grownY = (client.bottom - client.top) - (clientStart_.bottom - clientStart_.top);
    for (const Anchored& control : anchors_) {
      RECT box = control.start;
      const bool left = control.anchors & kLeft, right = control.anchors & kRight;
      const bool top = control.anchors & kTop, bottom = control.anchors & kBottom;
      if (right) box.right += grownX;
      if (!left) box.left += grownX;
      if (!left && !right) box.right += grownX;
      if (bottom) box.bottom += grownY;
      if (!top) box.top += grownY;
      if (!top && !bottom) box.bottom += grownY;
      MoveWindow(GetDlgItem(window_, control.id), box.left, box.top, box.right - box.left, box.bottom - box.top);
    }
    RewrapLines();
    InvalidateRect(window_);
  }

  static int OpenSolverOutputViews();
  static constexpr int kSolveEndEvent = 14;

  MrvI& scene_;
  SolveOptions options_;
  HWND window_ = nullptr;
  bool minimised_ = false;
  std::unique_ptr<SolveSession> session_;
  std::string copyCaption_;
  RECT clientStart_{};
  // OK and Cancel keep to the bottom right; the list grows both ways; Copy keeps to the bottom left; the progress bar
  // keeps to the bottom and stretches across.
  Anchored anchors_[5] = {{IDOK, kRight | kBottom},
                          {IDCANCEL, kRight | kBottom},
                          {IDC_CRK_LIST, kLeft | kTop | kRight | kBottom},
                          {IDC_CRANK_COPY, kLeft | kBottom},
                          {IDC_CRANK_PROGRESS, kLeft | kRight | kBottom}};
};

int SolverDialog::OpenSolverOutputViews() {
  int count = 0;
  for (HWND view : SolverOutputViews()) count += IsWindow(view) ? 1 : 0;
  return count;
}

}  // namespace

void SolveAllFromRoot(MrvI& scene) {
  SolverOutput& state = SolveState(scene);
  state.doneFlags = DoneFlagMode::ClearAll;
  state.phaseToSolve = -1;
}

bool HasTrackersToSolve(MrvI& scene) {
  if (Db(scene).CountOrZero(TRACKER) > 0) return true;
  Windows(scene).UserInterface().ShowMessage(kTrackFirst, "Moravelle", app::kOk | app::kIconInformation);
  return false;
}

bool RunSolverDialog(MrvI& scene, bool fullAuto, bool noRoomSwitch) {
  const bool switchRooms = PrefBool(Pref::switchSolve);
  if (!noRoomSwitch && switchRooms) RoomManager::ChangeRoomById(scene, PANEL_SOLVER);
  const SolverOutput& state = SolveState(scene);
  SolverDialog dialog(scene, {.phase = state.phaseToSolve, .doneFlags = state.doneFlags, .fullAuto = fullAuto});
  DialogBoxParam(kCranking, MainWindowOf(scene), SolverDialog::Procedure, reinterpret_cast<LPARAM>(&dialog));
  WindowState(scene).sceneBusy = false;
  ScrollSolverViewsToEnd();
  if (dialog.kept) {
    Windows(scene).RedrawAll();
    RunScriptFromPreference(scene, Pref::postSolveScript);
  }
  if (switchRooms) ZoomAllViewsToFill(scene);
  Windows(scene).RedrawAll();
  return dialog.kept;
}
