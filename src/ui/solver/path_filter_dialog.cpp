/*
 * Runs a floating dialog that edits the working object's filter settings and filters its path on
 * demand. The scene holds the settings: a click or a spinner value changes the scene inside an
 * undo step, the redraw follows, and RefreshFilterDlg reads the controls back from the scene. Only
 * the destination and range radio buttons live in the dialog alone, and ApplyFilter reads them
 * when it runs. LaunchFiltering opens the window or closes the open one, and FilterDlgProc must
 * store the scene pointer before any other message can be handled.
 */
#include "ui/solver/path_filter_dialog.h"

#include "core/language/language.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/solve/path_filter.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "ui/solver/panel_support.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/tooltip.h"

namespace {

// OBJ_FILTCTL: one bit a channel.
constexpr int kFilterX = 1, kFilterY = 2, kFilterZ = 4, kFilterTilt = 8, kFilterPan = 16, kFilterRoll = 32,
              kFilterFOV = 64, kFilterDistance = 128;
// What "Reset Filter" leaves: a single key at frame 0.
constexpr double kResetFrequency = 5, kResetStrength = 1;

// The two radio pairs each start with FirstRadio, so the destination and the range are chosen
// independently. Buttons 2 and 1 are plain numbers here and in the tips, and have to agree with
// kResetButton and kApplyButton below.
const DialogTemplate kFilter{
    IDD_FILTER,
    "Path Filtering Control",
    316,
    175,
    dlg::kPopup | WS_VISIBLE,
    {
        dlg::CenterLabel("WARNING: Path and FOV filtering CAUSE sliding. You have been warned.", {7, 9, 302, 8}),
        dlg::CenterLabel("Use ONLY when necessary, and only with great care.", {7, 22, 302, 8}),
        dlg::RightLabel("Frequency (Hz)", {7, 41, 60, 12}),
        dlg::Spin(IDC_FILT_FREQSPN, {70, 41, 58, 12}),
        dlg::Label("Strength", {145, 41, 29, 12}),
        dlg::Spin(IDC_FILT_STRSPN, {180, 41, 58, 12}),
        dlg::Group("Filter these axes", {14, 61, 162, 74}),
        dlg::Check(IDC_FILT_XEN, "X", {24, 78, 22, 12}),
        dlg::Check(IDC_FILT_YEN, "Y", {24, 97, 22, 12}),
        dlg::Check(IDC_FILT_ZEN, "Z", {24, 116, 22, 12}),
        dlg::Check(IDC_FILT_PANEN, "Pan", {63, 78, 45, 12}),
        dlg::Check(IDC_FILT_TILTEN, "Tilt", {63, 97, 45, 12}),
        dlg::Check(IDC_FILT_ROLLEN, "Roll", {63, 116, 45, 12}),
        dlg::Check(IDC_FILT_DISTEN, "Distance", {116, 78, 50, 12}),
        dlg::Check(IDC_FILT_FOVEN, "FOV", {116, 97, 45, 12}),
        dlg::FirstRadio(IDC_FILT_TOSOLVE, "To Solve Path", {204, 66, 70, 12}),
        dlg::Radio(IDC_FILT_TOSEED, "To Seed Path", {204, 82, 70, 12}),
        dlg::FirstRadio(IDC_FILT_WHOLE, "Whole shot", {204, 110, 70, 12}),
        dlg::Radio(IDC_FILT_PLAYBACK, "Playback range", {204, 126, 70, 12}),
        dlg::Button(2, "Reset Filter", {7, 154, 73, 14}),
        dlg::Button(1, "Apply Filter Now", {242, 154, 67, 14}),
    }};
const ControlTipTable kFilterTips{
    "filter",
    {
        {IDC_FILT_FREQSPN, "Cut-off frequency for filtering, in Hertz (cycles per second). Animated."},
        {IDC_FILT_STRSPN, "How strongly the filtering is applied to the path/FOV. Animated."},
        {IDC_FILT_XEN, "Filter the camera/object's X translation"},
        {IDC_FILT_YEN, "Filter the camera/object's Y translation"},
        {IDC_FILT_ZEN, "Filter the camera/object's Z translation"},
        {IDC_FILT_PANEN, "Filter the camera/object's pan rotation axis"},
        {IDC_FILT_TILTEN, "Filter the camera/object's tilt rotation axis"},
        {IDC_FILT_ROLLEN, "Filter the camera/object's roll rotation axis"},
        {IDC_FILT_DISTEN, "Filter the camera/origin or object/camera distance"},
        {IDC_FILT_FOVEN, "Filter the camera field of view (zoom)"},
        {IDC_FILT_TOSOLVE, "Store the filtered path back as the solved path"},
        {IDC_FILT_TOSEED, "Store the filtered path into the seed path"},
        {IDC_FILT_WHOLE, "Filter the entire shot"},
        {IDC_FILT_PLAYBACK, "Filter only the portion of the shot within the current playback range"},
        {2, "Reset the filtering system back to its initial, disabled, state"},
        {1, "Apply the filter parameters to the already-solved path"},
    }};

// Neither number may be one that FilterChannelBit knows, because Command asks for a channel first.
constexpr int kApplyButton = 1, kResetButton = 2;
// The boxes a refresh sets; their order has no effect, since each finds its bit by its id.
constexpr int kChannelBoxes[] = {IDC_FILT_XEN,    IDC_FILT_YEN,    IDC_FILT_ZEN,    IDC_FILT_PANEN,
                                 IDC_FILT_TILTEN, IDC_FILT_ROLLEN, IDC_FILT_DISTEN, IDC_FILT_FOVEN};

// The handle can outlive its window, so ask FilterDialog() whether the dialog is open.
HWND g_dialog = nullptr;

int Control(MrvI& scene) { return Db(scene).Get<int>(OBJECT, WorkingObject(scene), OBJ_FILTCTL); }
int Axes(MrvI& scene) { return Db(scene).Get<int>(SCENE, SCENE_AXES); }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Filters the path, and the field of view as well if its channel is on, as one undo step. The
// working object, destination and range are read before the step begins, so both calls get the
// same values.
void ApplyFilter(MrvI& scene, HWND dialog) {
  const int object = WorkingObject(scene);
  const bool seed = Checked(dialog, IDC_FILT_TOSEED);
  const bool playback = Checked(dialog, IDC_FILT_PLAYBACK);
  // The whole shot is passed as -1 for both ends; a playback range passes its own two frames.
  const int first = playback ? UiState(scene).playStart : -1, last = playback ? UiState(scene).playEnd : -1;
  UndoStep(scene, "Run filter", [&] {
    // The path filter is called whichever channels are on, while the field of view has a function
    // of its own and is called only with its bit set.
    FilterObjPath(scene, object, seed, first, last);
    if (Control(scene) & kFilterFOV) FilterObjFOV(scene, object, seed, first, last);
  });
}

// Puts both tracks back to one key at frame 0, 5 for the frequency and 1 for the strength, and
// switches the channels off, so a single undo restores keys and channels together.
void ResetFilter(MrvI& scene) {
  const int object = WorkingObject(scene);
  UndoStep(scene, "Reset filtering", [&] {
    for (const auto& [attribute, value] : {std::pair{OBJ_FILTFRQ, kResetFrequency}, {OBJ_FILTSTR, kResetStrength}}) {
      // An emptied track, and a key added before the first, read 0: no filtering.
      GenKeyTrack track = TrackAt(scene, OBJECT, object, attribute);
      // Emptying must come first: the key set after it is then the only one left.
      track.Create(0.0);
      track.SetKey(0, value);
    }
    Db(scene).Put(0, OBJECT, object, OBJ_FILTCTL);
  });
}

// Sorts a click by id. A channel box is recognised by a nonzero bit, and any id that is neither a
// channel nor one of the two buttons does nothing.
void Command(MrvI& scene, HWND dialog, int id) {
  if (const int bit = FilterChannelBit(id, Axes(scene)); bit != 0) {
    const int object = WorkingObject(scene);
    // The bit is flipped in the scene, without asking the box for its state. With X and Z on the
    // value is 1 | 4 = 5, and a click on X leaves 5 ^ 1 = 4. The refresh then sets the box from
    // that.
    return UndoStep(scene, "Change filter enable",
                    [&] { Db(scene).Put(Control(scene) ^ bit, OBJECT, object, OBJ_FILTCTL); });
  }
  if (id == kApplyButton) return ApplyFilter(scene, dialog);
  if (id == kResetButton) return ResetFilter(scene);
}

// Keys the value at the current frame. Object and frame are looked up at each call, so an open
// dialog follows the selection and the time. The caller, ConnectUndoSpinner, has the transaction
// open.
void WriteValue(MrvI& scene, int id, double value) {
  const int object = WorkingObject(scene), frame = Focus(scene).CurrentFrame();
  if (id == IDC_FILT_FREQSPN)
    Objects(scene).SetObjFilterFreqKey(object, frame, value);
  else
    Objects(scene).SetObjFilterStrengthKey(object, frame, value);
}
const char* ValueName(int id) { return id == IDC_FILT_FREQSPN ? "Filter Frequency" : "Filter Strength"; }

// The modifier keys are read before the step begins: 0 for neither, 4 for Shift, 8 for Ctrl, 12
// for both.
void DeleteKey(MrvI& scene, int id) {
  const int object = WorkingObject(scene), frame = Focus(scene).CurrentFrame(), mode = DeletionMode();
  if (id == IDC_FILT_FREQSPN)
    UndoStep(scene, "Deleted Filter Frequency Key",
             [&] { Objects(scene).DeleteObjFilterFreqKeys(object, frame, mode); });
  else
    UndoStep(scene, "Deleted Filter Strength Key",
             [&] { Objects(scene).DeleteObjFilterStrengthKeys(object, frame, mode); });
}

// Both spinners start at 0 and reach up to `most`. The callbacks keep a reference to the scene,
// which therefore has to outlive the dialog.
void ConnectSpinner(MrvI& scene, HWND dialog, int id, double most, double step) {
  Spinner* spinner = Spinner::Find(dialog, id);
  if (!spinner) return;
  spinner->Setup(Spinner::eFloat, false, 0, 0, most, step);
  ConnectUndoSpinner(
      scene, spinner, [&scene, id](double value) { WriteValue(scene, id, value); }, [id] { return ValueName(id); },
      [&scene, id] { DeleteKey(scene, id); });
}

INT_PTR FilterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Stored first, because PanelScene finds the scene here for the messages that follow.
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    g_dialog = dialog;
    open_adjust(dialog, IDD_FILTER);
    ConnectSpinner(scene, dialog, IDC_FILT_FREQSPN, 50, 0.1);
    ConnectSpinner(scene, dialog, IDC_FILT_STRSPN, 1, 0.01);
    // The radio buttons are set only here, so each opening starts with the solved path and the
    // whole shot, and a refresh leaves the user's choice alone.
    CheckRadioButton(dialog, IDC_FILT_TOSOLVE, IDC_FILT_TOSEED, IDC_FILT_TOSOLVE);
    CheckRadioButton(dialog, IDC_FILT_WHOLE, IDC_FILT_PLAYBACK, IDC_FILT_WHOLE);
    SetDialogToolTips(kFilterTips, dialog);
    OpenFloatingDialog(scene, dialog, IDM_LAUNCH_FILTERING);
    RefreshFilterDlg(scene, dialog);
    ReportUIEvent(IDD_FILTER, dialog, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = PanelScene(dialog);
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG; the pointer is still
  // null then and 0 asks for default handling.
  if (!scene) return 0;
  return HandleFloatingDialogMessage(*scene, dialog, message, wParam, IDD_FILTER, g_dialog, RefreshFilterDlg,
                                     [&](int id, int) { Command(*scene, dialog, id); });
}

}  // namespace

// Both the click and the refresh take their bit from here, so a box shows the same channel it
// toggles. With axes 1 the Y box gives 4 and the Z box 2. An id that is no channel box gives 0.
int FilterChannelBit(int controlId, int axes) {
  switch (controlId) {
    case IDC_FILT_XEN: return kFilterX;
    case IDC_FILT_YEN: return axes == 0 ? kFilterY : kFilterZ;
    case IDC_FILT_ZEN: return axes == 0 ? kFilterZ : kFilterY;
    case IDC_FILT_PANEN: return kFilterPan;
    case IDC_FILT_TILTEN: return kFilterTilt;
    case IDC_FILT_ROLLEN: return kFilterRoll;
    case IDC_FILT_DISTEN: return kFilterDistance;
    case IDC_FILT_FOVEN: return kFilterFOV;
    default: return 0;
  }
}

HWND FilterDialog() { return g_dialog && IsWindow(g_dialog) ? g_dialog : nullptr; }

void LaunchFiltering(MrvI& scene) {
  // Launching again works as a switch: the open window is asked to close and no second one is
  // made.
  if (const HWND open = FilterDialog()) return void(SendMessage(open, WM_CLOSE, 0, 0));
  CreateDialogIndirectParam(nullptr, &kFilter, MainWindowOf(scene), FilterDlgProc, reinterpret_cast<LPARAM>(&scene));
}

void RefreshFilterDlg(MrvI& scene, HWND dialog) {
  // WorkingObject gives 0 even in an empty scene, so the count has to be tested before object 0 is
  // read.
  if (!dialog || Db(scene).Count(OBJECT) == 0) return;
  const int object = WorkingObject(scene), frame = Focus(scene).CurrentFrame(), control = Control(scene),
            axes = Axes(scene);
  for (const int id : kChannelBoxes)
    if (auto* box = Widget::Find<CheckBox>(dialog, id)) box->SetChecked(control & FilterChannelBit(id, axes));
  // Shows the track's value at this frame, and separately whether the frame itself has a key.
  const auto show = [&](int id, double value, int attribute) {
    if (auto* spinner = Spinner::Find(dialog, id)) {
      spinner->SetValue(value);
      spinner->SetKeyed(TrackAt(scene, OBJECT, object, attribute).IsKeyed(frame));
    }
  };
  show(IDC_FILT_FREQSPN, Objects(scene).GetObjFilterFreq(object, frame), OBJ_FILTFRQ);
  show(IDC_FILT_STRSPN, Objects(scene).GetObjFilterStrength(object, frame), OBJ_FILTSTR);
}
