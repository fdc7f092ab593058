// "Finalize Trackers". One transaction spans the dialog: each recomputation cancels it and opens it again, so the
// scene always shows the settings of the moment on the tracks as they were, and OK keeps only the last result.

#include "ui/tracking/finalize_dialog.h"

#include <cmath>
#include <cstdio>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "engine/tracking/finalize.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

using dlg::RightLabel;
using dlg::Spin;

// Ranges and starting values are not set here but in SetUpSpinners, and the "(affected)" label is
// replaced in Open before the first computation.
const DialogTemplate kFinalize{
    IDD_FINALIZE,
    "Finalize Trackers",
    241,
    157,
    dlg::kPopup,
    {
        dlg::DefButton(IDOK, "OK", {184, 7, 50, 14}),
        dlg::Button(IDCANCEL, "Cancel", {184, 24, 50, 14}),
        dlg::CenterLabel("(affected)", {7, 5, 128, 12}, IDC_FIN_AFFECT),
        RightLabel("Filter Frames", {19, 23, 50, 12}),
        Spin(IDC_FIN_SPNFLT, {73, 22, 40, 12}).Tip("Half-width of the smoothing window, in frames"),
        RightLabel("Filter Strength", {7, 41, 63, 12}),
        Spin(IDC_FIN_SPNSTRNG, {73, 40, 40, 12}).Tip("0 keeps the tracked path, 1 takes the smoothed one"),
        dlg::Check(IDC_LIVE_UPDATE, "Live Update", {163, 65, 55, 10})
            .Tip("Show the result in the views at each change of a setting"),
        RightLabel("Max Gap Frames", {7, 71, 63, 12}),
        Spin(IDC_FIN_SPNGAP, {74, 70, 40, 12})
            .Tip("The longest gap, in frames between two valid frames, that is filled"),
        RightLabel("Gap Window", {8, 89, 63, 12}),
        Spin(IDC_FIN_SPNWIN, {74, 88, 40, 12}).Tip("How many frames on each side of a gap its fit uses"),
        RightLabel("Begin:", {33, 115, 21, 12}),
        Spin(IDC_FIN_SPNBEGF, {59, 114, 55, 12}).Tip("First frame to finalize"),
        RightLabel("End:", {33, 126, 21, 12}),
        Spin(IDC_FIN_SPNENDF, {59, 128, 55, 12}).Tip("Last frame to finalize"),
        dlg::Button(IDC_FIN_ENTIRE, "Entire Shot", {133, 114, 60, 12}).Tip("Finalize over the whole shot"),
        dlg::Button(IDC_FIN_PLAYBACK, "Playback Range", {133, 128, 60, 12}).Tip("Finalize over the playback range"),
    }};

// State of one dialog, living on FinalizeTrackers' stack while the modal loop runs. `options` is a
// working copy that the spinners edit. `transactionOpen` tells Recompute whether there is
// something to cancel and FinalizeTrackers whether there is something to close.
struct FinalizeDialog {
  MrvI& scene;
  FinalizeOptions options;
  int shotStart = 0, shotEnd = 0;
  bool transactionOpen = false;
};

FinalizeDialog* DialogOf(HWND window) {
  return reinterpret_cast<FinalizeDialog*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

/// One computation on the scene: a preview (`final` false) only while Live Update is ticked.
void ApplyFinalize(FinalizeDialog& dialog, HWND window, bool final) {
  // The tick box is copied into the program-wide flag at each computation, so the next dialog
  // opens with the last state. The `::` picks the engine's function instead of this one of the
  // same name.
  const bool live = IsDlgButtonChecked(window, IDC_LIVE_UPDATE) == BST_CHECKED;
  FinalizeLiveUpdate() = live;
  if (live || final) ::ApplyFinalize(dialog.scene, dialog.options);
}

/// Cancels what the last computation wrote and computes again from the tracks as they were.
void Recompute(FinalizeDialog& dialog, HWND window, bool final) {
  // The first call finds nothing open and only begins. Later calls cancel first, so results never
  // pile up: going from strength 0.2 to 0.5 smooths the original path with 0.5, not the path
  // already smoothed with 0.2. With Live Update off the transaction is still opened but stays
  // empty, which is why unticking the box takes the preview away.
  if (dialog.transactionOpen) Db(dialog.scene).Cancel();
  Db(dialog.scene).Begin();
  dialog.transactionOpen = true;
  ApplyFinalize(dialog, window, final);
  Windows(dialog.scene).RedrawAll();
}

// Ties a spinner to one field of FinalizeOptions through a member pointer. Exactly one of `real`
// and `whole` must be set: `real` is tested first, and when it is null `whole` is used without a
// test.
struct SpinnerSetup {
  int id;
  Spinner::Kind kind;
  double least, most, step;
  double FinalizeOptions::*real = nullptr;
  int FinalizeOptions::*whole = nullptr;
};

void SetUpSpinners(FinalizeDialog& dialog, HWND window) {
  // The shot's limits bound both frame spinners. Begin and End are not checked against each other
  // here, so each can take any frame of the shot.
  const double start = dialog.shotStart, end = dialog.shotEnd;
  const SpinnerSetup setups[] = {
      {IDC_FIN_SPNFLT, Spinner::eInteger, 0, 100, 1, nullptr, &FinalizeOptions::filterFrames},
      {IDC_FIN_SPNGAP, Spinner::eInteger, 0, 30, 1, nullptr, &FinalizeOptions::maxGap},
      {IDC_FIN_SPNWIN, Spinner::eInteger, 1, 30, 1, nullptr, &FinalizeOptions::gapWindow},
      {IDC_FIN_SPNSTRNG, Spinner::eFloat, 0, 1, 0.005, &FinalizeOptions::strength},
      {IDC_FIN_SPNBEGF, Spinner::eFrame, start, end, 1, nullptr, &FinalizeOptions::first},
      {IDC_FIN_SPNENDF, Spinner::eFrame, start, end, 1, nullptr, &FinalizeOptions::last},
  };
  for (const SpinnerSetup& setup : setups) {
    FinalizeOptions& options = dialog.options;
    const double initial = setup.real ? options.*setup.real : options.*setup.whole;
    Spinner* spinner = Spinner::Find(window, setup.id);
    spinner->Setup(setup.kind, false, setup.least, initial, setup.most, setup.step);
    spinner->SetValue(initial);
    // `setup` is captured by value because the array is a local that is gone when the handler
    // runs. `dialog` may be held by reference, as it outlives the modal window. Values of
    // whole-number fields are rounded, so 4.6 is stored as 5.
    Connect(spinner, &Spinner::ValueChanged, [&dialog, window, setup](double value, bool) {
      if (setup.real) {
        dialog.options.*setup.real = value;
      } else {
        dialog.options.*setup.whole = int(std::lround(value));
      }
      Recompute(dialog, window, false);
    });
  }
}

/// Moves Begin and End, telling the spinners only of values that change.
void SetRange(FinalizeDialog& dialog, HWND window, int first, int last) {
  // Compares with the old options, so the spinners have to be told before the two fields are
  // overwritten below. The closing Recompute runs even when neither end moved.
  if (first != dialog.options.first) Spinner::Find(window, IDC_FIN_SPNBEGF)->SetValue(first);
  if (last != dialog.options.last) Spinner::Find(window, IDC_FIN_SPNENDF)->SetValue(last);
  dialog.options.first = first;
  dialog.options.last = last;
  Recompute(dialog, window, false);
}

// The order counts: the spinners and the Live Update box must hold their values before Recompute,
// which reads the box. That first call also opens the transaction, so one is pending from here
// until FinalizeTrackers closes it.
void Open(FinalizeDialog& dialog, HWND window) {
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dialog));
  open_adjust(window, IDD_FINALIZE);
  char affected[64];
  // The text is cut to the buffer, with its terminator, if a translation is longer than 63 bytes.
  // The number is that of the trackers selected when the dialog opens.
  std::snprintf(affected, sizeof affected, Translate("%d affected trackers").c_str(),
                int(Trackers(dialog.scene).SelectedTrackers().size()));
  SetDlgItemStr(window, IDC_FIN_AFFECT, affected);
  SetUpSpinners(dialog, window);
  CheckDlgButton(window, IDC_LIVE_UPDATE, FinalizeLiveUpdate() ? BST_CHECKED : BST_UNCHECKED);
  Recompute(dialog, window, false);
  ReportUIEvent(IDD_FINALIZE, window, UIEventType::DialogOpened);
}

INT_PTR FinalizeDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Open(*reinterpret_cast<FinalizeDialog*>(lParam), window);
    return 1;
  }
  FinalizeDialog* dialog = DialogOf(window);
  // Messages sent before WM_INITDIALOG find no dialog data yet and get only the themed handling.
  if (!dialog) return ThemedDialogMessage(window, message, wParam);
  if (message == WM_DESTROY) {
    ReportUIEvent(IDD_FINALIZE, window, UIEventType::DialogClosed);
    return 0;
  }
  if (message != WM_COMMAND) return ThemedDialogMessage(window, message, wParam);
  const int id = LOWORD(wParam);
  const UIEventScope report(id, window);
  switch (id) {
    case IDOK:
      // Ticked before the computation because ApplyFinalize copies the box into the remembered
      // flag. The `final` argument makes the computation run in any case, so OK has a result to
      // keep even if no preview was shown.
      CheckDlgButton(window, IDC_LIVE_UPDATE, BST_CHECKED);
      Recompute(*dialog, window, true);
      EndDialog(window, IDOK);
      break;
    // Cancel only ends the dialog; FinalizeTrackers sees that the result is not IDOK and cancels
    // the transaction.
    case IDCANCEL: EndDialog(window, IDCANCEL); break;
    case IDC_LIVE_UPDATE: Recompute(*dialog, window, false); break;
    case IDC_FIN_ENTIRE: SetRange(*dialog, window, dialog->shotStart, dialog->shotEnd); break;
    case IDC_FIN_PLAYBACK:
      SetRange(*dialog, window, UiState(dialog->scene).playStart, UiState(dialog->scene).playEnd);
      break;
    default: return 0;
  }
  return 1;
}

}  // namespace

// Returned by reference so that callers can both read and set it. The static starts as true, so
// the first dialog of a session previews at once.
bool& FinalizeLiveUpdate() {
  static bool live = true;
  return live;
}

bool FinalizeTrackers(MrvI& scene, HWND parent) {
  const int shot = Focus(scene).ActiveShot();
  FinalizeDialog dialog{scene, GetFinalizeOptions(scene), Shots(scene).GetShotStart(shot),
                        Shots(scene).GetShotEnd(shot)};
  // Anything but IDOK counts as not kept, including a dialog that failed to open. In that case
  // Recompute never ran, `transactionOpen` is false, and there is neither a step to accept nor one
  // to cancel.
  const bool kept = DialogBoxParam(kFinalize, parent, FinalizeDialogProc, reinterpret_cast<LPARAM>(&dialog)) == IDOK;
  if (dialog.transactionOpen) {
    if (kept) {
      Db(scene).Accept("Finalize Trackers"_tr);
    } else {
      Db(scene).Cancel();
    }
  }
  Windows(scene).RedrawAll();
  return kept && dialog.transactionOpen;
}
