// "Rough Curve Import": how many of the selected trackers must be valid, and how many frames lie between keys, before
// a curve is animated from their motion.
#include <algorithm>
#include <string>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/window.h"
#include "engine/roto/curve_import.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"
#include "ui/roto/flex_panel.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

// The tracker label carries a control id because its text is replaced when the dialog opens, once
// the number of selected trackers is known.
const DialogTemplate kRoughImport{IDD_RUFCRV,
                                  "Rough Curve Import",
                                  170,
                                  70,
                                  dlg::kPopup,
                                  {
                                      dlg::Label("Minimum Tracker Count:", {5, 8, 90, 12}),
                                      dlg::Spin(IDC_RCT_SPNMINCNT, {98, 7, 40, 12}),
                                      dlg::Label("out of ", {142, 8, 26, 12}, IDC_RCT_OUTOF),
                                      dlg::Label("Key every N frames:", {5, 26, 90, 12}),
                                      dlg::Spin(IDC_RCT_SPNSTEP, {98, 25, 40, 12}),
                                      dlg::DefButton(IDOK, "OK", {30, 48, 50, 14}),
                                      dlg::Button(IDCANCEL, "Cancel", {90, 48, 50, 14}),
                                  }};

// Lives on the stack of RoughImportClickedCurve while the modal dialog runs, and the dialog holds
// a bare pointer to it. The tracker count goes in; the two settings are written on OK alone, so
// Cancel leaves the defaults.
struct RoughRecord {
  MrvI& scene;
  int trackers;
  int minTrackers = 1, step = 1;
};

// Ends the dialog with 1 for OK and 2 for Cancel. The record arrives as the creation parameter and
// is kept in the window's user data for the later messages.
INT_PTR RoughCurveImportProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    open_adjust(dialog, IDD_RUFCRV);
    auto& record = *reinterpret_cast<RoughRecord*>(lParam);
    // Six selected trackers let the minimum run from 1 to 6. The std::max keeps the upper bound
    // from falling below the lower one.
    Spinner::Find(dialog, IDC_RCT_SPNMINCNT)
        ->Setup(Spinner::eInteger, false, 1, record.minTrackers, std::max(1, record.trackers), 1);
    // The spinner deals in a positive distance between keys, up to 500; the direction goes into
    // the sign when OK is pressed.
    Spinner::Find(dialog, IDC_RCT_SPNSTEP)->Setup(Spinner::eInteger, false, 1, std::abs(record.step), 500, 1);
    SetWindowText(GetDlgItem(dialog, IDC_RCT_OUTOF), StringPrintf("out of %d", record.trackers));
    ReportUIEvent(IDD_RUFCRV, dialog, UIEventType::DialogOpened);
    return 1;
  }
  auto* record = reinterpret_cast<RoughRecord*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, and others after
  // WM_DESTROY has cleared the pointer; both find no record here.
  if (!record) return 0;
  switch (message) {
    case WM_COMMAND:
      ReportUIEvent(LOWORD(wParam), dialog, UIEventType::Started);
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 2);
      if (LOWORD(wParam) == IDOK) {
        record->minTrackers = int(Spinner::Find(dialog, IDC_RCT_SPNMINCNT)->Value());
        // A spinner value of 10 stays 10 in forward playback and becomes -10 at a playback rate of
        // -1.
        record->step = int(Spinner::Find(dialog, IDC_RCT_SPNSTEP)->Value());
        // Backwards when the playback runs backwards.
        if (UiState(record->scene).pbrate <= 0) record->step = -record->step;
        EndDialog(dialog, 1);
      }
      ReportUIEvent(LOWORD(wParam), dialog, UIEventType::Done);
      return 0;
    case WM_DESTROY:
      ReportUIEvent(IDD_RUFCRV, dialog, UIEventType::DialogClosed);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    case WM_PAINT: return PaintNothing(dialog);
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

// Tests the curve and the tracker selection before the dialog opens. False means that the import
// was not run: no curve, no selected tracker, or a dialog that was not accepted.
bool RoughImportClickedCurve(MrvI& scene, int curve) {
  app::IUserInterface& ui = Windows(scene).UserInterface();
  if (curve < 0) {
    ui.ShowMessage(Translate("Click on the curve to import to"), "Moravelle", app::kOk | app::kIconWarning);
    return false;
  }
  const int trackers = int(Trackers(scene).SelectedTrackers().size());
  if (trackers == 0) {
    ui.ShowMessage(Translate("Pre-select trackers to import from"), "Moravelle", app::kOk | app::kIconWarning);
    return false;
  }
  RoughRecord record{scene, trackers};
  // The comparison with 1 matters, since Cancel also returns a non-zero value.
  if (DialogBoxParam(kRoughImport, MainWindowOf(scene), RoughCurveImportProc, reinterpret_cast<LPARAM>(&record)) != 1)
    return false;
  const int reached = RoughImportCurve(scene, {.curve = curve,
                                               .startFrame = Focus(scene).CurrentFrame(),
                                               .minTrackers = record.minTrackers,
                                               .step = record.step});
  // A negative result leaves the current frame where it is.
  if (reached >= 0) Focus(scene).SetFrame(reached);
  return true;
}
