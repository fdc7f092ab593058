// The Tracker panel. Its controls show the selected trackers at the current frame: a value that they share, or a blank
// spinner and an indeterminate button where they differ. Each edit is one undo step over the whole selection.

#include "ui/tracking/tracker_panel.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/control_ids.h"
#include "core/platform/ids/dialog_ids.h"
#include "engine/tracking/finalize.h"
#include "engine/tracking/track_editing.h"
#include "engine/tracking/tracking_commands.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/mrvi.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/playback.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"

namespace {

using dlg::Button;
using dlg::Edit;
using dlg::Label;
using dlg::Spin;

// The panel's layout, in dialog units; the play controls are the play bar's and serve it too.
const DialogTemplate kTrackerPanel{
    IDD_TRACKER_PANEL,
    "",
    108,
    300,
    dlg::kPanel,
    {
        Button(IDC_PB_REWIND, "<<", {0, 2, 19, 19}),
        Edit(IDC_PB_FRAME, {26, 5, 55, 12}),
        Button(IDC_PB_TOEND, ">>", {88, 2, 19, 19}),
        Button(IDC_PB_BACKKEY, "|<", {0, 21, 19, 19}),
        Button(IDC_PB_BACK1, "<", {19, 21, 19, 19}),
        Button(IDC_PB_PLAY, "Play", {42, 21, 24, 19}),
        Button(IDC_PB_FWD1, ">", {69, 21, 19, 19}),
        Button(IDC_PB_FWDKEY, ">|", {88, 21, 19, 19}),
        Button(IDC_TRK_CREATE, "Create", {5, 45, 32, 14}).Tip("Create new trackers in camera view on left click."),
        Button(IDC_TRK_DELETE, "Delete", {38, 45, 32, 14})
            .Tip("Delete selected trackers etc. If nothing selected, toggle delete-trackers mode."),
        Button(IDC_TRK_DONE, "Done", {71, 45, 32, 14}).Tip("Trackers are done and locked, don't track further."),
        Button(IDC_TRK_BWD, "Backwards", {5, 61, 48, 14}).Tip("Tracker runs forwards or backwards in shot."),
        Button(IDC_TRK_ENA, "Enable", {55, 61, 48, 14})
            .Tip("Tracker is enabled for this frame. Right-, shift-, or control-click to delete/truncate/remove all "
                 "keys."),
        Button(IDC_TRK_FINAL, "Fin.", {5, 77, 48, 14}).Tip("Finalize Tracker: filter, fill gaps."),
        Button(IDC_TRK_ZWT, "ZWT", {55, 77, 48, 14}).Tip("Toggle Zero-Weighted-Tracker (ZWT) status"),
        Label("Key", {5, 96, 20, 12}),
        Button(IDC_MAKEKEY, "Now", {27, 95, 27, 13})
            .Tip("Add position key; right-click to kill; shift-right to truncate."),
        Spin(IDC_TRK_SPNAKEY, {56, 96, 47, 12}).Tip("Make a key automatically after this many frames."),
        Label("Key smooth", {5, 111, 50, 12}),
        Spin(IDC_TRK_SPNMIX, {56, 111, 47, 12}).Tip("Frames of mixing before keys."),
        Label("Position X", {5, 126, 50, 12}),
        Spin(IDC_TRK_SPNPX, {56, 126, 47, 12})
            .Tip("Horizontal position, -1 to +1. Right-click kills key, shift-right truncate."),
        Label("Position Y", {5, 141, 50, 12}),
        Spin(IDC_TRK_SPNPY, {56, 141, 47, 12})
            .Tip("Vertical position, -1 to +1. Right-click kills key, shift-right truncates."),
        Label("Search H", {5, 156, 50, 12}, IDC_TRK_LABELSRX),
        Spin(IDC_TRK_SPNSRX, {56, 156, 47, 12}).Tip("Horizontal search region."),
        Label("Search V", {5, 171, 50, 12}, IDC_TRK_LABELSRY),
        Spin(IDC_TRK_SPNSRY, {56, 171, 47, 12}).Tip("Vertical search region."),
        Label("Size", {5, 186, 50, 12}, IDC_TRK_LABELSZ),
        Spin(IDC_TRK_SPNSZ, {56, 186, 47, 12}).Tip("Tracker's size."),
        Label("Aspect ratio", {5, 201, 50, 12}, IDC_TRK_LABELASP),
        Spin(IDC_TRK_SPNASP, {56, 201, 47, 12}).Tip("Width/Height ratio of tracker."),
        Label("Weight", {5, 216, 50, 12}),
        Spin(IDC_TRK_SPNWEI, {56, 216, 47, 12}).Tip("Tracker's weight during solving. (Experts!)"),
        Label("H Offset", {5, 231, 50, 12}),
        Spin(IDC_TRK_SPNOFX, {56, 231, 47, 12}).Tip("Horizontal tracker offset."),
        Label("V Offset", {5, 246, 50, 12}),
        Spin(IDC_TRK_SPNOFY, {56, 246, 47, 12}).Tip("Vertical tracker offset."),
        Label("Frame error", {5, 264, 50, 12}),
        Edit(IDC_TRK_FERR, {56, 264, 47, 12}).Tip("Error of the selected tracker on this frame, in half-pixels"),
        Label("Total error", {5, 279, 50, 12}),
        Edit(IDC_TRK_TERR, {56, 279, 47, 12}).Tip("Error of the selected tracker over the shot, in half-pixels"),
    }};

struct SpinnerSetup {
  int id;
  Spinner::Kind kind;
  double least, initial, most, step;
  int decimals;
};
constexpr SpinnerSetup kSpinners[] = {
    {IDC_TRK_SPNPX, Spinner::eFloat, -1.2, 0, 1.2, 0.001, 4},
    {IDC_TRK_SPNPY, Spinner::eFloat, -1.2, 0, 1.2, 0.001, 4},
    {IDC_TRK_SPNSZ, Spinner::eFloat, 0, 0.02, 1, 0.001, 4},
    {IDC_TRK_SPNASP, Spinner::eFloat, 0.1, 1, 10, 0.01, 4},
    {IDC_TRK_SPNSRX, Spinner::eFloat, 0, 0.015, 1, 0.001, 4},
    {IDC_TRK_SPNSRY, Spinner::eFloat, 0, 0.02, 1, 0.001, 4},
    {IDC_TRK_SPNOFX, Spinner::eFloat, -2.5, 0, 2.5, 0.001, 4},
    {IDC_TRK_SPNOFY, Spinner::eFloat, -2.5, 0, 2.5, 0.001, 4},
    {IDC_TRK_SPNAKEY, Spinner::eInteger, 0, 0, 1000, 1, 0},
    {IDC_TRK_SPNMIX, Spinner::eInteger, 0, 0, 1000, 1, 0},
    {IDC_TRK_SPNWEI, Spinner::eFloat, -5, 1, 10, 0.01, 3},
};

/// One edit of every selected tracker, as an undo step; false when nothing is selected.
bool EditSelection(MrvI& scene, std::string_view name, const std::function<void(int tracker)>& edit) {
  const std::vector<int> trackers = scene.SelectedTrackers();
  if (trackers.empty()) return false;
  scene.Begin();
  for (const int tracker : trackers) edit(tracker);
  scene.Accept(Translate(name));
  scene.RedrawAll();
  return true;
}

/// The value that every selected tracker shares, within `tolerance`; nothing when none are selected or they differ.
std::optional<double> Shared(MrvI& scene, const std::function<double(int tracker)>& value, double tolerance = 1e-9) {
  std::optional<double> shared;
  for (const int tracker : scene.SelectedTrackers()) {
    const double v = value(tracker);
    if (!shared)
      shared = v;
    else if (std::fabs(*shared - v) > tolerance)
      return std::nullopt;
  }
  return shared;
}

/// 1 when every selected tracker has the property, 0 when none does, -1 when they differ or none are selected.
int SharedState(MrvI& scene, const std::function<bool(int tracker)>& has) {
  const std::optional<double> shared = Shared(scene, [&](int tracker) { return has(tracker) ? 1.0 : 0.0; });
  return shared ? int(*shared) : -1;
}

void ShowSpinner(HWND panel, int id, std::optional<double> value) {
  Spinner* spinner = Spinner::Find(panel, id);
  if (!spinner || spinner->HasFocus()) return;
  spinner->SetBlank(!value);
  if (value) spinner->SetValue(*value);
  spinner->SetEnabled(value.has_value());
}

void ShowState(HWND panel, int id, int state) {
  if (PushButton* button = PushButton::Find(panel, id)) button->SetChecked(state);
}

void ShowText(HWND panel, int id, const std::string& text) {
  if (Editor* field = Widget::Find<Editor>(panel, id); field && field->GetText() != text) field->SetText(text);
}

/// Tracks the selected trackers one frame on in their direction of play, or steps when nothing is selected.
void StepFrame(MrvI& scene, bool forward) {
  TrackOneFrame(scene, forward);
  scene.RedrawAll();
}

/// A key where the tracker now stands, enabled on that frame.
void PlaceKey(MrvI& scene, int tracker, int frame, const MvPoint& position) {
  scene.SetTkEnabled(tracker, frame, true);
  scene.SetTkKey(tracker, frame, position);
  scene.SetTkPos(tracker, frame, scene.GetTkStatus(tracker, frame) | TK_VALID | TK_KEYED, position);
}

void SetSpinnerValue(MrvI& scene, int id, double value) {
  const int frame = scene.CurrentFrame();
  switch (id) {
    case IDC_TRK_SPNPX:
    case IDC_TRK_SPNPY:
      EditSelection(scene, "Set tracker position", [&](int tracker) {
        MvPoint position = scene.GetTkUV(tracker, frame);
        (id == IDC_TRK_SPNPX ? position.x : position.y) = value;
        PlaceKey(scene, tracker, frame, position);
      });
      break;
    case IDC_TRK_SPNSZ:
      EditSelection(scene, "Set Tracker Size", [&](int tracker) { scene.SetTkSizeKey(tracker, frame, value); });
      break;
    case IDC_TRK_SPNASP:
      EditSelection(scene, "Set Tracker Aspect", [&](int tracker) { scene.SetTkAspectKey(tracker, frame, value); });
      break;
    case IDC_TRK_SPNSRX:
    case IDC_TRK_SPNSRY:
      EditSelection(scene, "Set search size", [&](int tracker) {
        MvPoint search = scene.GetTkSearchSize(tracker, frame);
        (id == IDC_TRK_SPNSRX ? search.x : search.y) = value;
        scene.SetTkSearchSizeKey(tracker, frame, search);
      });
      break;
    case IDC_TRK_SPNOFX:
    case IDC_TRK_SPNOFY:
      EditSelection(scene, "Set tracker offset", [&](int tracker) {
        MvPoint offset = scene.GetTkOffset(tracker, frame);
        (id == IDC_TRK_SPNOFX ? offset.x : offset.y) = value;
        scene.SetTkOffsetKey(tracker, frame, offset);
        scene.SetTkOffsetActive(tracker, frame, true);
      });
      break;
    case IDC_TRK_SPNWEI:
      EditSelection(scene, "Set tracker weight", [&](int tracker) { scene.SetTkWeightKey(tracker, frame, value); });
      break;
    case IDC_TRK_SPNAKEY:
      EditSelection(scene, "Set auto-key",
                    [&](int tracker) { scene.Put(int(value), TRACKER, tracker, TRACKER_AUTOKEY); });
      break;
    case IDC_TRK_SPNMIX:
      EditSelection(scene, "Set key smoothing",
                    [&](int tracker) { scene.Put(int(value), TRACKER, tracker, TRACKER_MIX); });
      break;
    default: break;
  }
}

void RunButton(MrvI& scene, HWND panel, int id) {
  const int frame = scene.CurrentFrame();
  switch (id) {
    case IDC_TRK_CREATE:
      scene.create_trk_mode = !scene.create_trk_mode;
      if (scene.create_trk_mode) scene.delete_trk_mode = 0;
      break;
    case IDC_TRK_DELETE:
      if (!scene.SelectedTrackers().empty()) {
        scene.Begin();
        DeleteSelectedTrackers(scene);
        scene.Accept("Delete trackers"_tr);
      } else {
        scene.delete_trk_mode = !scene.delete_trk_mode;
        if (scene.delete_trk_mode) scene.create_trk_mode = 0;
      }
      break;
    case IDC_TRK_DONE: {
      const bool done = SharedState(scene, [&](int tracker) { return scene.IsTkDone(tracker); }) != 1;
      EditSelection(scene, done ? "Set tracker done" : "Clear tracker done", [&](int tracker) {
        if (done) RewriteTrackerTrack(scene, tracker);
        SetTkDone(scene, tracker, done);
      });
      break;
    }
    case IDC_TRK_BWD: {
      const bool backward = SharedState(scene, [&](int tracker) { return scene.IsTkBackward(tracker); }) != 1;
      EditSelection(scene, "Set tracker direction", [&](int tracker) { SetTkBackward(scene, tracker, backward); });
      break;
    }
    case IDC_TRK_ENA: {
      const bool on = SharedState(scene, [&](int tracker) { return scene.TkEnabled(tracker, frame); }) != 1;
      EditSelection(scene, "Set tracker enable", [&](int tracker) { SetTkEnabledAtFrame(scene, tracker, frame, on); });
      break;
    }
    case IDC_TRK_FINAL:
      if (!scene.SelectedTrackers().empty()) {
        scene.Begin();
        ApplyFinalize(scene, GetFinalizeOptions(scene));
        scene.Accept("Finalize trackers"_tr);
      }
      break;
    case IDC_TRK_ZWT: {
      const bool zwt = SharedState(scene, [&](int tracker) { return scene.IsTkZWT(tracker); }) != 1;
      EditSelection(scene, "Set ZWT", [&](int tracker) { scene.Put(zwt ? 1 : 0, TRACKER, tracker, TRACKER_ISZWT); });
      break;
    }
    case IDC_MAKEKEY:
      EditSelection(scene, "Set tracker key",
                    [&](int tracker) { PlaceKey(scene, tracker, frame, scene.GetTkUV(tracker, frame)); });
      break;
    case IDC_PB_BACK1: StepFrame(scene, false); return;
    case IDC_PB_FWD1: StepFrame(scene, true); return;
    default: Action(scene, id, 0); return;
  }
  scene.RedrawAll();
  UpdateTrackerPanel(scene, panel);
}

MrvI* SceneOf(HWND panel) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(panel, GWLP_USERDATA)); }

void SetUpControls(MrvI& scene, HWND panel) {
  for (const SpinnerSetup& setup : kSpinners) {
    Spinner* spinner = Spinner::Find(panel, setup.id);
    if (!spinner) continue;
    spinner->Setup(setup.kind, false, setup.least, setup.initial, setup.most, setup.step)->SetDecimals(setup.decimals);
    Connect(spinner, &Spinner::ValueChanged,
            [&scene, panel, id = setup.id](double value, bool) { SetSpinnerValue(scene, id, value); });
    Connect(spinner, &Spinner::Released, [&scene, panel] { UpdateTrackerPanel(scene, panel); });
  }
  for (const int id : {IDC_TRK_CREATE, IDC_TRK_DELETE, IDC_TRK_DONE, IDC_TRK_BWD, IDC_TRK_ENA, IDC_TRK_ZWT})
    if (PushButton* button = PushButton::Find(panel, id)) button->SetToggles();
  for (const int id : {IDC_TRK_FERR, IDC_TRK_TERR})
    if (Editor* field = Widget::Find<Editor>(panel, id)) field->SetReadOnly(true);
  SetupPlayControls(scene, panel);
}

INT_PTR TrackerPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    auto& scene = *reinterpret_cast<MrvI*>(lParam);
    SetUpControls(scene, panel);
    // While the panel is open, stepping and playing in the playback direction track the selected trackers.
    WindowState(scene).trackWhilePlaying = true;
    UpdateTrackerPanel(scene, panel);
    return 1;
  }
  MrvI* scene = SceneOf(panel);
  if (!scene) return 0;
  switch (message) {
    case kMsgRefresh: UpdateTrackerPanel(*scene, panel); return 1;
    case WM_DESTROY:
      WindowState(*scene).trackWhilePlaying = false;
      SetWindowLongPtr(panel, GWLP_USERDATA, 0);
      return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDC_PB_FRAME) {
        if (HIWORD(wParam) == EN_KILLFOCUS || HIWORD(wParam) == EN_RETURN) GoToTypedFrame(*scene, panel);
        return 1;
      }
      if (id == IDC_TRK_FERR || id == IDC_TRK_TERR) return 1;
      RunButton(*scene, panel, id);
      return 1;
    }
    default: return 0;
  }
}

std::string FormatError(std::optional<double> pixels) {
  if (!pixels) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.3lf hpix", *pixels);
  return text;
}

}  // namespace

HWND CreateTrackerPanel(MrvI& scene, HWND host) {
  return CreateDialogParam(kTrackerPanel, host, TrackerPanelProc, reinterpret_cast<LPARAM>(&scene));
}

void UpdateTrackerPanel(MrvI& scene, HWND panel) {
  const int frame = scene.CurrentFrame();
  ShowSpinner(panel, IDC_TRK_SPNPX, Shared(scene, [&](int t) { return scene.GetTkUV(t, frame).x; }));
  ShowSpinner(panel, IDC_TRK_SPNPY, Shared(scene, [&](int t) { return scene.GetTkUV(t, frame).y; }));
  ShowSpinner(panel, IDC_TRK_SPNSZ, Shared(scene, [&](int t) { return scene.GetTkSize(t, frame); }));
  ShowSpinner(panel, IDC_TRK_SPNASP, Shared(scene, [&](int t) { return scene.GetTkAspect(t, frame); }));
  ShowSpinner(panel, IDC_TRK_SPNSRX, Shared(scene, [&](int t) { return scene.GetTkSearchSize(t, frame).x; }));
  ShowSpinner(panel, IDC_TRK_SPNSRY, Shared(scene, [&](int t) { return scene.GetTkSearchSize(t, frame).y; }));
  ShowSpinner(panel, IDC_TRK_SPNOFX, Shared(scene, [&](int t) { return scene.GetTkOffset(t, frame).x; }));
  ShowSpinner(panel, IDC_TRK_SPNOFY, Shared(scene, [&](int t) { return scene.GetTkOffset(t, frame).y; }));
  ShowSpinner(panel, IDC_TRK_SPNWEI, Shared(scene, [&](int t) { return scene.GetTkWeight(t, frame); }));
  ShowSpinner(panel, IDC_TRK_SPNAKEY,
              Shared(scene, [&](int t) { return scene.Get<int>(TRACKER, t, TRACKER_AUTOKEY); }));
  ShowSpinner(panel, IDC_TRK_SPNMIX, Shared(scene, [&](int t) { return scene.Get<int>(TRACKER, t, TRACKER_MIX); }));
  ShowState(panel, IDC_TRK_DONE, SharedState(scene, [&](int t) { return scene.IsTkDone(t); }));
  ShowState(panel, IDC_TRK_BWD, SharedState(scene, [&](int t) { return scene.IsTkBackward(t); }));
  ShowState(panel, IDC_TRK_ENA, SharedState(scene, [&](int t) { return scene.TkEnabled(t, frame); }));
  ShowState(panel, IDC_TRK_ZWT, SharedState(scene, [&](int t) { return scene.IsTkZWT(t); }));
  ShowState(panel, IDC_TRK_CREATE, scene.create_trk_mode ? 1 : 0);
  ShowState(panel, IDC_TRK_DELETE, scene.delete_trk_mode ? 1 : 0);
  const std::vector<int> selected = scene.SelectedTrackers();
  const bool one = selected.size() == 1;
  // Errors are in half-pixels across the image width; v runs over the height, so it is scaled by the aspect.
  std::optional<double> frameError, totalError;
  if (one) {
    const int tracker = selected.front();
    const int shot = scene.GetTkShot(tracker);
    const double width = scene.GetShotImageSize(shot).width;
    const double aspect = scene.GetShotAspect(shot) > 0 ? scene.GetShotAspect(shot) : 1;
    const auto predicted = scene.GetTkPredictedUV(tracker, frame);
    const auto tracked = scene.GetTkValidUV(tracker, frame);
    if (predicted && tracked)
      frameError = width * 0.5 * std::hypot(tracked->x - predicted->x, (tracked->y - predicted->y) / aspect);
    if (scene.GetTkSolveStatus(tracker) != TKSOLVE_NONE) totalError = scene.GetTkError(tracker) * 0.5 * width;
  }
  ShowText(panel, IDC_TRK_FERR, FormatError(frameError));
  ShowText(panel, IDC_TRK_TERR, FormatError(totalError));
  for (const int id : {IDC_TRK_DONE, IDC_TRK_BWD, IDC_TRK_ENA, IDC_TRK_FINAL, IDC_TRK_ZWT, IDC_MAKEKEY})
    if (PushButton* button = PushButton::Find(panel, id)) button->SetEnabled(!selected.empty());
}
