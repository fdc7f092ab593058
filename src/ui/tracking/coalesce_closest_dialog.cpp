// "Coalesce Closest in 3-D (Mainly 360VR)": merges the active object's solved trackers that lie closest together in
// 3-D, up to a distance and a number of merges. Coalesce merges for real as one undo step; dragging the distance
// previews the merge in the scene and takes it back on release.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/autotrack/tools/coalesce.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/tracking/coalesce_dialog.h"
#include "ui/window/floating_dialog.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/spinner.h"
#include "widgets/tooltip.h"

namespace {

constexpr int kCoalesceButton = IDYES;

const DialogTemplate kCoalesceClosest{IDD_COACLOSE,
                                      "Coalesce Closest in 3-D (Mainly 360VR)",
                                      257,
                                      83,
                                      dlg::kPopup | WS_VISIBLE,
                                      {
                                          dlg::DefButton(kCoalesceButton, "Coalesce", {201, 7, 50, 14}),
                                          dlg::RightLabel("Distance", {12, 6, 59, 12}),
                                          dlg::Spin(IDC_COAL_MAXDIST, {75, 6, 53, 12}),
                                          dlg::RightLabel("Max # to merge", {12, 21, 58, 12}),
                                          dlg::Spin(IDC_COAL_MAXMERGE, {75, 21, 53, 12}),
                                          dlg::Check(IDC_COAL_IGNCOLOR, "Merge regardless of color", {13, 39, 110, 10}),
                                          dlg::CenterLabel("(no results yet)", {0, 61, 257, 12}, IDC_COAL_RESULTS),
                                      }};

const ControlTipTable kCoaCloseTips{
    "coaclose",
    {
        {kCoalesceButton,
         "Coalesce the solved trackers that are closest in 3-D position, less than the Distance, changing the scene. "
         "This tool is used mainly for 360VR where positions are very well localized in 3-D."},
        {IDC_COAL_MAXDIST,
         "Largest distance between trackers that can be coalesced. Dragging the spinner will update the scene and "
         "statistics so you can assess the effect, but the changes will be cancelled when you release the spinner."},
        {IDC_COAL_MAXMERGE, "The most trackers that will be merged before stopping"},
        {IDC_COAL_IGNCOLOR,
         "When off, only trackers with the same color can be merged (to be controllable). When on, trackers can be "
         "merged regardless of color."},
        {IDC_COAL_RESULTS,
         "After a Coalesce operation, this shows the number of trackers that were merged and deleted. "},
    }};

// One record per open dialog, made on the heap by ToggleCoalesceClosestDialog and reached through
// the window's GWLP_USERDATA. The spinner handlers keep references to it, so it has to live as
// long as the window does.
struct ClosestDialog {
  MrvI& scene;
  CoalesceClosestSettings settings;
  double dragStart = 0;  ///< the distance when a drag of its spinner began
  // True from the distance spinner's press until its release or cancel. While it is true, the
  // transaction begun by the press is open and must be ended by exactly one Cancel.
  bool previewing = false;
};

HWND g_dialog = nullptr;

// Null until WM_INITDIALOG has stored the record; Windows sends a dialog some messages, such as
// WM_SETFONT, before that.
ClosestDialog* DialogOf(HWND window) {
  return reinterpret_cast<ClosestDialog*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

// Runs the merge inside the caller's transaction and shows in the open dialog what it did, or with `merge` off what it
// would do.
void CoalesceClosest(ClosestDialog& dialog, bool merge) {
  const auto start = std::chrono::steady_clock::now();
  // The trackers are merged in both modes; `merge` only picks the wording below. Whether the
  // change stays depends on the caller accepting or cancelling its transaction, so this must not
  // be called outside one.
  const int merged = MergeClosestTrackers(dialog.scene, Focus(dialog.scene).ActiveObject(), dialog.settings);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char line[128];
  // A long translation is cut at 127 characters rather than overrunning the buffer. Twelve merges
  // in 34 ms read "Merged away 12 trackers (0.034 sec)".
  std::snprintf(line, sizeof line, "%s %d trackers (%.3lf sec)",
                Translate(merge ? "Merged away" : "Would merge away").c_str(), merged, seconds);
  if (g_dialog) SetDlgItemStr(g_dialog, IDC_COAL_RESULTS, line);
}

void Coalesce(ClosestDialog& dialog, HWND window) {
  SetDlgItemStr(window, IDC_COAL_RESULTS, "(pending)"_tr);
  const HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  {
    // The inner scope closes the transaction before RedrawAll, so the views are drawn from the
    // finished merge.
    SceneTransaction transaction(Db(dialog.scene));
    CoalesceClosest(dialog, true);
    transaction.Accept("Coalesce Closest");
  }
  Windows(dialog.scene).RedrawAll();
  SetCursor(previous);
}

// A drag of the distance previews inside a transaction that its release always cancels. A step of the arrows or a
// typed distance is a whole drag at once: it previews the new distance and takes it back.
void ConnectDistance(ClosestDialog& dialog, Spinner& distance) {
  Connect(&distance, &Spinner::Pressed, [&dialog] {
    // Begin opens the transaction that spans the whole drag, and SubStart marks a point inside it
    // to which each drag step returns. The press itself merges nothing yet.
    Db(dialog.scene).Begin();
    Db(dialog.scene).SubStart();
    // Kept so that a cancelled drag can put the old distance back; cancelling the transaction
    // restores the scene, not this record.
    dialog.dragStart = dialog.settings.maxDistance;
    dialog.previewing = true;
    Windows(dialog.scene).RedrawAll();
  });
  Connect(&distance, &Spinner::ValueChanged, [&dialog](double value, bool dragging) {
    dialog.settings.maxDistance = value;
    // The new distance is stored in any case, but a preview needs both flags to agree. A value
    // reported as dragging with no press before it has no transaction to work in, and a value
    // reported as not dragging while one is still open must not start a second.
    if (dialog.previewing != dragging) return;
    if (dragging) {
      // Takes back the merge of the previous step, so that merges don't pile up. Dragging from 1
      // to 2 and back to 1.5 shows what 1.5 merges in the scene as it was at the press, not in
      // what 2 left over.
      Db(dialog.scene).SubCancel();
      CoalesceClosest(dialog, false);
    } else {
      // Never accepted, so the merge is gone when this scope closes. The redraw below then shows
      // the unmerged scene, and what remains of the preview is the count in the results line.
      const SceneTransaction preview(Db(dialog.scene));
      CoalesceClosest(dialog, false);
    }
    Windows(dialog.scene).RedrawAll();
  });
  // Shared by release and cancel. Both drop the previewed merge; they differ in whether the
  // distance reached by the drag is kept. The `previewing` test makes a second call, or one
  // without a press, do nothing.
  const auto end = [&dialog](bool restore) {
    if (!dialog.previewing) return;
    dialog.previewing = false;
    if (restore) dialog.settings.maxDistance = dialog.dragStart;
    Db(dialog.scene).Cancel();
    Windows(dialog.scene).RedrawAll();
  };
  Connect(&distance, &Spinner::Released, [end] { end(false); });
  Connect(&distance, &Spinner::Cancelled, [end, &distance, &dialog] {
    end(true);
    // Must follow end(true), which puts the old distance back into the settings that are read
    // here.
    distance.SetValue(dialog.settings.maxDistance);
  });
}

void Open(ClosestDialog& dialog, HWND window) {
  // Stored before anything else, so that messages sent to the window during the rest of the setup
  // find their record.
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dialog));
  g_dialog = window;
  open_adjust(window, IDD_COACLOSE);
  // Reads the saved settings, with the record's current values standing in for missing keys. This
  // has to come before the spinners and the check box are filled from the same record.
  OpenFloatingDialog(dialog.scene, window, IDM_LAUNCH_COACLOSE, 0, [&](const ViewStateEdit& edit) {
    dialog.settings.maxDistance = edit.GetDouble("maxdist", dialog.settings.maxDistance);
    dialog.settings.maxMerges = edit.GetInt("maxmerge", dialog.settings.maxMerges);
    dialog.settings.ignoreColor = edit.GetInt("igncolor", dialog.settings.ignoreColor) != 0;
  });
  Spinner* distance = Spinner::Find(window, IDC_COAL_MAXDIST);
  // The range is 0 to 10 in steps of 0.00001; five decimals are needed for a single step to be
  // visible.
  distance->Setup(Spinner::eReal, false, 0, dialog.settings.maxDistance, 10, 1e-5)->SetDecimals(5);
  distance->SetValue(dialog.settings.maxDistance);
  // Connected only after SetValue, so that filling in the first value can't set off a preview
  // merge.
  ConnectDistance(dialog, *distance);
  Spinner* merges = Spinner::Find(window, IDC_COAL_MAXMERGE);
  merges->Setup(Spinner::eInteger, false, 0, dialog.settings.maxMerges, 1000, 1);
  merges->SetValue(dialog.settings.maxMerges);
  // The spinner hands over a double. Rounding turns 24.9999 into 25, where a plain cast would give
  // 24. A new limit is only stored; it starts no preview.
  Connect(merges, &Spinner::ValueChanged,
          [&dialog](double value, bool) { dialog.settings.maxMerges = int(std::lround(value)); });
  CheckDlgButton(window, IDC_COAL_IGNCOLOR, dialog.settings.ignoreColor ? BST_CHECKED : BST_UNCHECKED);
  SetDialogToolTips(kCoaCloseTips, window);
  ReportUIEvent(IDD_COACLOSE, window, UIEventType::DialogOpened);
}

// Fills the refresh slot of HandleFloatingDialogMessage. The dialog shows its own settings and
// last result, nothing that has to follow the scene.
void NoRefresh(MrvI&, HWND) {}

INT_PTR CoaCloseDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Open(*reinterpret_cast<ClosestDialog*>(lParam), window);
    return 1;
  }
  ClosestDialog* dialog = DialogOf(window);
  if (!dialog) return ThemedDialogMessage(window, message, wParam);
  if (message == WM_SAVEVIEWSTATE) {
    ViewStateEdit edit;
    if (VuCache::SaveViewState(edit, window)) {
      // The keys must match those that Open reads, or a setting is lost between sessions of the
      // dialog.
      edit.SetDouble("maxdist", dialog->settings.maxDistance);
      edit.SetInt("maxmerge", dialog->settings.maxMerges);
      edit.SetInt("igncolor", dialog->settings.ignoreColor ? 1 : 0);
    }
    return 1;
  }
  // A window destroyed in the middle of a drag gets no release in time, so the drag's transaction
  // is cancelled here, while the record that knows about it still exists.
  if (message == WM_DESTROY && dialog->previewing) Db(dialog->scene).Cancel();
  const INT_PTR handled = HandleFloatingDialogMessage(
      dialog->scene, window, message, wParam, IDD_COACLOSE, g_dialog, NoRefresh, [&](int id, int) {
        if (id == kCoalesceButton) Coalesce(*dialog, window);
        if (id == IDC_COAL_IGNCOLOR)
          dialog->settings.ignoreColor = IsDlgButtonChecked(window, IDC_COAL_IGNCOLOR) == BST_CHECKED;
        // The template has no Cancel button; the dialog manager sends this id for the Esc key.
        // DestroyWindow delivers WM_DESTROY before it returns, and that deletes the record, so
        // nothing here may use `dialog` afterwards.
        if (id == IDCANCEL) DestroyWindow(window);
      });
  // Closing forgets the record's window; the record goes with it.
  if (message == WM_DESTROY) delete dialog;
  return handled;
}

}  // namespace

void ToggleCoalesceClosestDialog(MrvI& scene) {
  // IsWindow guards against a handle whose window has gone. An open dialog is asked to close, and
  // no second one is made.
  if (g_dialog && IsWindow(g_dialog)) return void(SendMessage(g_dialog, WM_CLOSE, 0, 0));
  // On the heap because the dialog is modeless: this function returns while the window is still in
  // use. Open runs inside the creation call, and once the window exists its WM_DESTROY frees the
  // record.
  auto* dialog = new ClosestDialog{scene};
  if (!CreateDialogIndirectParam(nullptr, &kCoalesceClosest, MainWindowOf(scene), CoaCloseDialogProc,
                                 reinterpret_cast<LPARAM>(dialog)))
    delete dialog;
}
