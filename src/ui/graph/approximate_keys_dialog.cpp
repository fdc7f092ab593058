// "Approximate Keys": the largest number of keys and the error limit of the key approximation, previewed as they
// change.
#include "ui/graph/approximate_keys_dialog.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/platform/dialog.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/window.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/graph/key_sets.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

// The last limits the dialog took, for the next time in this run; 0 is none yet.
int lastStopCount = 0;
double lastErrorLimit = 0;

constexpr int kApproximateDialogId = 182;
/// The stop count, the error limit and the report of the last run.
constexpr int kStopCountId = 1792, kErrorLimitId = 1794, kReportId = 1795;

const DialogTemplate kApproximateKeys{kApproximateDialogId,
                                      "Approximate Keys",
                                      190,
                                      82,
                                      dlg::kPopup,
                                      {
                                          dlg::Label("Maximum frames", {6, 8, 70, 12}),
                                          dlg::Spin(kStopCountId, {80, 7, 50, 12}),
                                          dlg::Label("Maximum error", {6, 26, 70, 12}),
                                          dlg::Spin(kErrorLimitId, {80, 25, 50, 12}),
                                          dlg::Label("(report)", {6, 42, 178, 14}, kReportId),
                                          dlg::DefButton(IDOK, "OK", {40, 62, 50, 14}),
                                          dlg::Button(IDCANCEL, "Cancel", {100, 62, 50, 14}),
                                      }};

/// Runs the approximation with the spinners' limits and shows its report.
void PreviewApproximation(HWND dialog, ApproximateKeysRun& run) {
  std::string report;
  ApproximateKeys(run.editor, Spinner::Find(dialog, kStopCountId)->IntValue(), report,
                  Spinner::Find(dialog, kErrorLimitId)->Value());
  SetWindowText(GetDlgItem(dialog, kReportId), report);
  Windows(run.scene).RedrawAll();
}

/// Puts `value` into the spinner, within its range, redrawing it only when that changes what it shows.
void TakeLimit(Spinner* spinner, double value) {
  if (spinner->kind == Spinner::eInteger) value = std::rint(value);
  value = std::clamp(value, spinner->minimum, spinner->maximum);
  if (value != spinner->Value()) spinner->SetValue(value);
}

/// The limits come from the window state, else from the last dialog of this run, else they stay at 24 and 1. A
/// stored stop count must be a whole number.
void RestoreLimits(HWND dialog, const ViewStateEdit& edit) {
  Spinner* frames = Spinner::Find(dialog, kStopCountId);
  frames->Setup(Spinner::eInteger, false, 0, 24, 1000, 1);
  const double stored = edit.GetDouble("stopcnt", std::nan(""));
  if (std::isfinite(stored) && stored == std::floor(stored))
    TakeLimit(frames, stored);
  else if (lastStopCount != 0)
    TakeLimit(frames, lastStopCount);
  Spinner* error = Spinner::Find(dialog, kErrorLimitId);
  error->Setup(Spinner::eFloat, false, 0, 1, 1000, 0.01);
  const double limit = edit.GetDouble("errlim", std::nan(""));
  if (std::isfinite(limit))
    TakeLimit(error, limit);
  else if (lastErrorLimit != 0)
    TakeLimit(error, lastErrorLimit);
}

/// From opening to OK or Cancel one transaction holds the current preview; each change of a limit drops it and
/// previews again from the keys as they were.
INT_PTR ApproximateKeysProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    open_adjust(dialog, kApproximateDialogId);
    auto& run = *reinterpret_cast<ApproximateKeysRun*>(lParam);
    std::optional<MvRect> placement;
    {
      ViewStateEdit edit;
      VuCache::OpenView(edit, IDM_GRC_APPROXIMATE, 0, true, dialog);
      RestoreLimits(dialog, edit);
      placement = edit.GetRect("placement");
    }
    Db(run.scene).Begin();
    PreviewApproximation(dialog, run);
    if (placement && placement->left < placement->right)
      SetWindowPos(dialog, nullptr, int(placement->left), int(placement->top), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ReportUIEvent(kApproximateDialogId, dialog, UIEventType::DialogOpened);
    return 1;
  }
  auto* run = reinterpret_cast<ApproximateKeysRun*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  if (!run) return 0;
  MrvI& scene = run->scene;
  switch (message) {
    case WM_SPINNER_NOTIFY:
      Db(scene).Cancel();
      Db(scene).Begin();
      PreviewApproximation(dialog, *run);
      return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      if (VuCache::SaveViewState(edit, dialog)) {
        lastStopCount = Spinner::Find(dialog, kStopCountId)->IntValue();
        lastErrorLimit = Spinner::Find(dialog, kErrorLimitId)->Value();
        edit.SetInt("stopcnt", lastStopCount);
        edit.SetDouble("errlim", lastErrorLimit);
      }
      return 1;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      ReportUIEvent(id, dialog, UIEventType::Started);
      if (id == IDCANCEL) {
        Db(scene).Cancel();
        Windows(scene).RedrawAll();
        EndDialog(dialog, IDCANCEL);
      } else if (id == IDOK) {
        Db(scene).Accept("Approximate keys");
        EndDialog(dialog, IDOK);
      }
      ReportUIEvent(id, dialog, UIEventType::Done);
      return 1;
    }
    case WM_DESTROY:
      VuCache::CloseView(dialog);
      ReportUIEvent(kApproximateDialogId, dialog, UIEventType::DialogClosed);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

void RunApproximateKeysDialog(ApproximateKeysRun& run, HWND owner) {
  DialogBoxParam(kApproximateKeys, owner, ApproximateKeysProc, reinterpret_cast<LPARAM>(&run));
}
