// "Coalesce Nearby Trackers (2-D + 3-D)". Examine finds the pairs, shows how many trackers would go and selects the
// pairs as an undo step of its own, so that the views show them; editing a setting makes the pairs stale, and the
// next Examine or Coalesce takes that selection back before it looks again.

#include "ui/tracking/coalesce_dialog.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/autotrack/tools/coalesce.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

/// The dialog's end code for its Coalesce button.
constexpr int kCoalesceButton = IDYES;
/// Examine is not the default button, although it has OK's number.
constexpr int kExamineButton = IDOK;

const DialogTemplate kCoalesce{
    IDD_COALESCE,
    "Coalesce Nearby Trackers (2-D + 3-D)",
    314,
    118,
    dlg::kPopup,
    {
        dlg::DefButton(kCoalesceButton, "Coalesce", {257, 7, 50, 14}),
        dlg::Button(IDCANCEL, "Cancel", {257, 24, 50, 14}),
        dlg::Button(IDC_COAL_DEFAULTS, "Defaults", {257, 73, 50, 14}),
        dlg::Spin(IDC_COAL_RADSPN, {70, 17, 53, 12}),
        dlg::Spin(IDC_COAL_SHARPSPN, {70, 32, 53, 12}),
        dlg::Spin(IDC_COAL_CONSSPN, {70, 47, 53, 12}),
        dlg::Check(IDC_COAL_ONLYSEL, "Only selected trackers", {16, 69, 110, 10}),
        dlg::Check(IDC_COAL_INCLSUP, "Include supervised non-ZWT trackers", {16, 83, 165, 10}),
        dlg::Check(IDC_COAL_NONLAP, "Only with non-overlapping frame ranges", {16, 97, 165, 10}),
        dlg::Group("# to be eliminated", {147, 15, 92, 52}),
        dlg::CenterLabel("(click Examine)", {158, 29, 70, 12}, IDC_COAL_ELIM),
        dlg::Button(kExamineButton, "Examine", {168, 47, 50, 14}),
        dlg::RightLabel("Distance (hpix)", {7, 17, 59, 12}),
        dlg::RightLabel("Sharpness", {7, 32, 58, 12}),
        dlg::RightLabel("Consistency", {7, 47, 58, 12}),
    }};

const ControlTipTable kCoalesceTips{
    "coalesce",
    {
        {kCoalesceButton, "Coalesce the trackers, changing the scene"},
        {IDCANCEL, "Cancel without coalescing"},
        {IDC_COAL_DEFAULTS, "Return parameter settings to factory defaults"},
        {IDC_COAL_RADSPN, "Largest distance between trackers that can be coalesced"},
        {IDC_COAL_SHARPSPN, "Increase/decrease chance of coalescing at maximum distance"},
        {IDC_COAL_CONSSPN, "How consistently must trackers be close together?"},
        {IDC_COAL_ONLYSEL, "Only selected trackers are eligible for coalescing"},
        {IDC_COAL_INCLSUP, "When off, supervised non-ZWT trackers can not be coalesced"},
        {IDC_COAL_NONLAP, "When checked, trackers must have non-overlapping frame ranges"},
        {IDC_COAL_ELIM, "After Examine, shows number of trackers that will be eliminated when the coalesce occurs"},
        {kExamineButton, "Examine trackers to count how many can be coalesced, but do not do it."},
    }};

/// The refusals and their caption.
const TipTable kCoalesceTexts{kCoalesce360Refusal, kCoalesceUnsolvedRefusal, kCoalesceCaption};

// The engine's refusals arrive as English text, which serves as the lookup key. A text without an
// entry in the table is shown as it came.
std::string CoalesceText(const char* english) {
  std::string text = kCoalesceTexts.Lookup(english);
  return text.empty() ? english : text;
}

// Lives on the stack of CoalesceNearbyTrackers, which outlasts the modal dialog. The record also
// carries the result: after the dialog ends, that function reads the settings, the pairs and both
// flags from it.
struct CoalesceDialog {
  MrvI& scene;
  int object;
  CoalesceSettings settings;
  std::vector<CoalescePair> pairs;
  // Cleared by every edit of a setting. The old pairs and Examine's selection stay in place until
  // the next Examine or Coalesce replaces them.
  bool examined = false;          ///< `pairs` match the settings
  bool selectionApplied = false;  ///< Examine's selection step is on the undo stack
};

CoalesceDialog* DialogOf(HWND window) {
  return reinterpret_cast<CoalesceDialog*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

// One row ties a setting to its view-state key and its control. Exactly one of `real` and `flag`
// is set; a row with `real` belongs to a spinner, any other to a check box, and the functions
// below rely on that.
struct Setting {
  const char* key;
  int control;
  double CoalesceSettings::*real = nullptr;
  bool CoalesceSettings::*flag = nullptr;
};
// A new row is shown, restored and stored without further code. A spinner also needs its range in
// Open, and a check box its case in CoalesceDialogProc, before the user can change it.
constexpr Setting kSettings[] = {
    {"coadist", IDC_COAL_RADSPN, &CoalesceSettings::distance},
    {"sharp", IDC_COAL_SHARPSPN, &CoalesceSettings::sharpness},
    {"thres", IDC_COAL_CONSSPN, &CoalesceSettings::consistency},
    {"incl_superv", IDC_COAL_INCLSUP, nullptr, &CoalesceSettings::includeSupervised},
    {"incl_onlysel", IDC_COAL_ONLYSEL, nullptr, &CoalesceSettings::onlySelected},
    {"nonoverlap_only", IDC_COAL_NONLAP, nullptr, &CoalesceSettings::nonOverlappingOnly},
};

void ShowSettings(const CoalesceDialog& dialog, HWND window) {
  for (const Setting& setting : kSettings) {
    if (setting.real) {
      Spinner::Find(window, setting.control)->SetValue(dialog.settings.*setting.real);
    } else {
      CheckDlgButton(window, setting.control, dialog.settings.*setting.flag ? BST_CHECKED : BST_UNCHECKED);
    }
  }
}

// A key that was never saved leaves the setting as it is, so the remembered settings act as the
// defaults.
void Restore(CoalesceDialog& dialog, const ViewStateEdit& edit) {
  for (const Setting& setting : kSettings) {
    if (setting.real) {
      dialog.settings.*setting.real = edit.GetDouble(setting.key, dialog.settings.*setting.real);
    } else {
      dialog.settings.*setting.flag = edit.GetInt(setting.key, dialog.settings.*setting.flag) != 0;
    }
  }
}

void Store(const CoalesceDialog& dialog, ViewStateEdit& edit) {
  for (const Setting& setting : kSettings) {
    if (setting.real) {
      edit.SetDouble(setting.key, dialog.settings.*setting.real);
    } else {
      edit.SetInt(setting.key, dialog.settings.*setting.flag ? 1 : 0);
    }
  }
}

/// Takes back Examine's selection step.
void WithdrawSelection(CoalesceDialog& dialog) {
  // Without this test, Undo would take back whatever the user did last before opening the dialog.
  if (!dialog.selectionApplied) return;
  Db(dialog.scene).Undo(true);
  Focus(dialog.scene).SyncActiveObject();
  dialog.selectionApplied = false;
}

void Examine(CoalesceDialog& dialog, HWND window) {
  // Must come before the search. With "Only selected trackers" on, the search would otherwise see
  // the selection left by the last Examine instead of the user's own. It also keeps at most one
  // selection step on the undo stack, which is all that one flag can account for.
  WithdrawSelection(dialog);
  SetDlgItemStr(window, IDC_COAL_ELIM, "(pending)"_tr);
  const HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  dialog.pairs = FindCoalescePairs(dialog.scene, dialog.object, dialog.settings);
  dialog.examined = true;
  char count[64];
  // The number shown is the size of the merge plan, not of the pair list, because one tracker can
  // be part of several pairs.
  std::snprintf(count, sizeof count, Translate("%d trackers").c_str(), int(PlanCoalesce(dialog.pairs).size()));
  SetDlgItemStr(window, IDC_COAL_ELIM, count);
  // A selection that changes nothing records no step, and then there is none of Examine's to take back.
  const int serial = Db(dialog.scene).EditSerial();
  {
    SceneTransaction transaction(Db(dialog.scene));
    SelectCoalescePairs(dialog.scene, dialog.pairs);
    transaction.Accept("Select trackers to coalesce");
  }
  // If the serial was 41 before and is 42 now, there is a step to withdraw; if it is still 41, the
  // selection was already as wanted and nothing may be undone.
  dialog.selectionApplied = Db(dialog.scene).EditSerial() != serial;
  Windows(dialog.scene).RedrawAll();
  SetCursor(previous);
}

void Open(CoalesceDialog& dialog, HWND window) {
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dialog));
  open_adjust(window, IDD_COALESCE);
  const struct {
    int id;
    // Consistency starts at 0.01 rather than 0, so the spinner can't produce a zero threshold.
    double least, most, step;
  } spinners[] = {{IDC_COAL_RADSPN, 0, 100, 0.05}, {IDC_COAL_SHARPSPN, 0, 1, 0.01}, {IDC_COAL_CONSSPN, 0.01, 1, 0.01}};
  for (const auto& setup : spinners) {
    Spinner* spinner = Spinner::Find(window, setup.id);
    // `least` is passed twice: as the lower limit and as a starting value, which ShowSettings
    // replaces once the saved settings are in.
    spinner->Setup(Spinner::eFloat, false, setup.least, setup.least, setup.most, setup.step);
    // The result is used without a check, so each id in `spinners` must have a row in kSettings,
    // and that row must have `real` set.
    const Setting& setting = *std::ranges::find(kSettings, setup.id, &Setting::control);
    // Capturing the member pointer lets one handler serve all three spinners. `dialog` is held by
    // reference, which holds up because the record outlives the window.
    Connect(spinner, &Spinner::ValueChanged, [&dialog, real = setting.real](double value, bool) {
      dialog.settings.*real = value;
      dialog.examined = false;
    });
  }
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_TRACK_COALESCE, 0, false, window);
    // Saved view state wins over the remembered settings the record started with. ShowSettings has
    // to follow, or the controls would show other values than the ones in use.
    Restore(dialog, edit);
    edit.RestorePlacement(window);
  }
  ShowSettings(dialog, window);
  SetDialogToolTips(kCoalesceTips, window);
  ReportUIEvent(IDD_COALESCE, window, UIEventType::DialogOpened);
}

INT_PTR CoalesceDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Open(*reinterpret_cast<CoalesceDialog*>(lParam), window);
    return 1;
  }
  CoalesceDialog* dialog = DialogOf(window);
  // Messages that arrive before WM_INITDIALOG find no record yet and get only the themed default
  // handling.
  if (!dialog) return ThemedDialogMessage(window, message, wParam);
  switch (message) {
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      if (VuCache::SaveViewState(edit, window)) Store(*dialog, edit);
      return 1;
    }
    case WM_DESTROY:
      VuCache::CloseView(window);
      ReportUIEvent(IDD_COALESCE, window, UIEventType::DialogClosed);
      return 0;
    case WM_CLOSE:
      // The title bar's close keeps the settings, and any selection that Examine made.
      RememberedCoalesceSettings() = dialog->settings;
      // Ends with the same code as Cancel, so the caller merges nothing in either case.
      EndDialog(window, IDCANCEL);
      return 1;
    case WM_COMMAND: break;
    default: return ThemedDialogMessage(window, message, wParam);
  }
  const int id = LOWORD(wParam);
  const UIEventScope report(id, window);
  switch (id) {
    case kExamineButton: Examine(*dialog, window); break;
    case IDCANCEL:
      // Unlike the title bar's close, Cancel takes back Examine's selection and leaves the
      // remembered settings as they were. The flag is tested here as well because
      // WithdrawSelection clears it, and without a withdrawn step there is nothing to redraw.
      if (dialog->selectionApplied) {
        WithdrawSelection(*dialog);
        Windows(dialog->scene).RedrawAll();
      }
      EndDialog(window, IDCANCEL);
      break;
    // Only ends the dialog. The merge happens in CoalesceNearbyTrackers, after the window has
    // gone.
    case kCoalesceButton: EndDialog(window, kCoalesceButton); break;
    case IDC_COAL_DEFAULTS:
      // Changes the record and the controls but not the remembered settings, so a Cancel
      // afterwards still discards the reset.
      dialog->settings = CoalesceSettings();
      dialog->examined = false;
      ShowSettings(*dialog, window);
      break;
    case IDC_COAL_ONLYSEL:
    case IDC_COAL_INCLSUP:
    case IDC_COAL_NONLAP:
      // The id picks the row in kSettings, so each of the three cases above needs a row whose
      // `flag` is set.
      dialog->settings.*std::ranges::find(kSettings, id, &Setting::control)->flag =
          IsDlgButtonChecked(window, id) == BST_CHECKED;
      dialog->examined = false;
      break;
    default: return 0;
  }
  return 1;
}

}  // namespace

// Returns the number of trackers merged away, or 0 when refused or cancelled. A null `parent`
// means no user interface: a refusal passes silently, and the merge runs at once with the
// remembered settings.
int CoalesceNearbyTrackers(MrvI& scene, int object, HWND parent) {
  if (const char* refusal = CoalesceRefusal(scene, object)) {
    if (parent) MessageBox(parent, CoalesceText(refusal), CoalesceText(kCoalesceCaption), MB_OK | MB_ICONSTOP);
    return 0;
  }
  CoalesceDialog dialog{scene, object, RememberedCoalesceSettings()};
  if (parent &&
      DialogBoxParam(kCoalesce, parent, CoalesceDialogProc, reinterpret_cast<LPARAM>(&dialog)) != kCoalesceButton)
    return 0;
  // True without a dialog, when Examine was never pressed, and when a setting changed after it.
  // Examine at distance 1, then 2 typed, then Coalesce: the selection for 1 is withdrawn and the
  // pairs are sought again for 2. Withdrawing comes first, since the search may be limited to
  // selected trackers.
  if (!dialog.examined) {
    WithdrawSelection(dialog);
    dialog.pairs = FindCoalescePairs(scene, object, dialog.settings);
  }
  const HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  int merged = 0;
  {
    // Pairs that were still current after Examine are merged as they are. Examine's selection step
    // then stays on the undo stack below this one, so going back to the earlier selection takes
    // two undos.
    SceneTransaction transaction(Db(scene));
    merged = MergeCoalescePairs(scene, dialog.pairs);
    transaction.Accept("Coalesce trackers");
  }
  Windows(scene).RedrawAll();
  SetCursor(previous);
  // Reached only after a merge was carried out, even one that found nothing; the settings then
  // become the starting point for the next call.
  RememberedCoalesceSettings() = dialog.settings;
  return merged;
}
