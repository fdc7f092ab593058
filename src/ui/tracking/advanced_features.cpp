// The Advanced Feature Control dialog: the detector's settings of the current shot as setting rows, the limits that
// peeling obeys for the current object, and which internal image of the detector the camera view shows. With Auto
// re-blip on, each change finds the current frame's blips again at once, so that its effect shows while it is made.

#include "ui/tracking/advanced_features.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "core/base/setting_row_groups.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/blips/find_blips.h"
#include "engine/autotrack/trails/linking.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/tracking/floating_tool.h"
#include "ui/tracking/neural_net_choice.h"
#include "ui/tracking/spinner_step.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_gui_interface.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/panels/gui_area.h"
#include "widgets/toolkit_host.h"

namespace {

// Group blipref: how the camera view shows blips and trails while this panel is up; preferences, so they hold for
// every scene.
const GuiAreaItem kBliprefRows[] = {
    {0,
     GuiKind::Check,
     {int(Pref::showbliptrails)},
     "showbliptrails",
     "Show Trails",
     "",
     "0",
     "Show blip trails when Feature panel displayed",
     "User Interface"},
    {0,
     GuiKind::Check,
     {int(Pref::onlyunass)},
     "onlyunass",
     "Only Unassigned",
     "",
     "1",
     "Show only trails not already assigned to a tracker",
     "User Interface"},
    {0,
     GuiKind::Choice,
     {int(Pref::showbltype)},
     "showbltype",
     "Show type",
     "All|Spot|Corner",
     "0",
     "Which types of blips and trails to show using the Feature panel",
     "User Interface"},
    {0,
     GuiKind::Integer,
     {int(Pref::minbliptrail)},
     "minbliptrail",
     "Min. Trail",
     "0 300",
     "0",
     "Blips must form a trail at least this long to be shown, if the following checkbox is on.",
     "User Interface"},
    {0,
     GuiKind::Check,
     {int(Pref::enforceBlipTrail)},
     "usemintrail",
     "Min.Trail Enforced",
     "",
     "0",
     "When checked, the Minimum trail length value is enforced, when off, it is ignored and all blips are shown.",
     "User Interface"},
};

// The Feature panel's tables, registered as its own by RegisterFeaturePanelTables.

constexpr char kNeuralNetTip[] =
    "Change this to select a neural net to find blips for auto-tracking. Neural Nets are much slower than normal "
    "processing, so we can recommend this only if needed, for example when looking for specific feature types.";

// The table is built on the first call and the same object is returned from then on, so a caller
// during static initialisation also gets a complete table. RegisterFeaturePanelTables calls this
// only to force that first build.
const ControlTipTable& FeaturePanelTipsTable() {
  static const ControlTipTable table{
      "featpan",
      {
          {IDC_FEAT_MOTION, "Set object's motion configuration"},
          {IDC_FEAT_NNMODEL, kNeuralNetTip},
          {IDC_FEAT_KILLSKIP, "Clear skip-frame track from here on (SHIFT-click for all)"},
          {IDC_FEAT_SKIPFRAME, "Skip this frame in automatic tracking and solving"},
          {IDC_FEAT_BLIP_ALL, "Compute blips for all frames"},
          {IDC_FEAT_BLIP1, "Compute blips for this frame"},
          {IDC_FEAT_BLIPPB, "Compute blips over playback range"},
          {IDC_FEAT_KILLBLIP, "Clear blips from all frames"},
          {IDC_FEAT_LINKFRM, "Relink blips in frame range"},
          {IDC_FEAT_ADVANCED, "Open the advanced settings dialog"},
          {IDC_FEAT_PEEL, "Peel manually-selected trackers"},
          {IDC_FEAT_PEELALL, "Peel all objects on current shot"},
          {IDC_FEAT_TOGOLDEN, "Make selected trackers 'golden'"},
          {IDC_FEAT_NOLEADEN, "Remove non-golden automatic trackers"},
      }};
  return table;
}

// Built on first use like the tips above. It holds the one question that the panel asks.
const TipTable& FeaturePanelTextTable() {
  static const TipTable table{"Splines have changed, and a 'Link frames' is needed. Do it now?"};
  return table;
}

// The limit spinners here and the entries of kLimits are tied by control id, so an id changed in
// one place must change in the other. IDC_GUIAREA is only an empty frame: BindRows fills it with
// the row group that fits the shot. The rows step by 15 units, so the last one at 85 puts the area
// at 100, and its height of 320 ends it at 420 of the dialog's 426.
const DialogTemplate kAdvancedFeatures{
    IDD_ADVFEAT,
    "Advanced Feature Control",
    201,
    426,
    dlg::kPopup | WS_VISIBLE,
    {
        dlg::Label("Camera view type", {7, 10, 94, 12}),
        dlg::Combo(IDC_FEAT_CVUTYP, {103, 10, 90, 12})
            .Tip("Select one of the special 'internal' views of the image processing done by auto-tracking, to help "
                 "set the parameters. Visible only in the camera view."),
        dlg::Check(IDC_FEAT_RECALC, "Auto re-blip", {7, 25, 55, 12})
            .Tip("When turned on, changes in the Advanced Feature Control parameters cause immediate recalculation of "
                 "the resulting blips (for this frame only) for assistance setting parameters. When off, blips are "
                 "calculated only as part of the normal batch process."),
        dlg::Label("Minimum track length", {7, 40, 94, 12}),
        dlg::Spin(IDC_FEAT_SPNMINTRK, {103, 40, 90, 12})
            .Tip("An auto-tracker will be generated from a blip trail only if the trail is at least this many frames "
                 "long."),
        dlg::Label("Minimum trackers/frame", {8, 55, 93, 12}),
        dlg::Spin(IDC_FEAT_SPNMINTKPF, {103, 55, 90, 12})
            .Tip("Ensure that there at least this many valid trackers coming in and out of each frame. This is a key "
                 "parameter for minimizing drift in longer shots."),
        dlg::Label("Maximum tracker count", {7, 70, 93, 12}),
        dlg::Spin(IDC_FEAT_SPNMAXTRKCNT, {103, 70, 90, 12})
            .Tip("The maximum total number of trackers generated. The Trackers/Frame value will OVERRIDE this value; "
                 "it is more important than the maximum tracker count."),
        dlg::Label("Neural net", {7, 85, 46, 12}),
        dlg::Combo(IDC_FEAT_NNMODEL, {103, 85, 90, 12}).Tip(kNeuralNetTip),
        dlg::Area(IDC_GUIAREA, {7, 100, 186, 320}),
    }};

// The position in this list is the value stored in SCENE_CAMVUTYPE: choosing "Alpha" stores 3.
// Inserting or reordering names would therefore change what a stored value selects.
constexpr const char* kViewTypes[] = {"Normal", "Small", "Big", "Alpha", "B/G Screen", "Edges", "Corners"};

// The detector's settings of the shot that the rows are bound to (the area's first extra index).
constexpr int kRowShot = kXtra0;
// The shot in the address is a placeholder, not a number, so one constant table serves every shot.
// BindRows supplies the real index through the area's extra indices.
constexpr GuiAddress Blip(int entry) { return {SHOT, kRowShot, SHOT_BLIPAR, entry}; }

// Shown under the group name "advfeaspec". The corner row spells out its address because
// SHOT_DO_CORNERS is an attribute of the shot itself, not an entry of SHOT_BLIPAR, which is all
// that Blip() can reach.
const GuiAreaItem kDetectorRows[] = {
    {0, GuiKind::Integer, Blip(SHOT_BLIPAR_SMLSIZE), "smallBlipSize", "Small Blip Size", "3 100 1", "7",
     "Small blip size in pixels"},
    {0, GuiKind::Real, Blip(SHOT_BLIPAR_SMLDENS), "smallBlipThreshold", "Small Blip Density", "0 1000 0.1 1000", "2",
     "Desired small blip density, blips per thousand pixels"},
    {0, GuiKind::Integer, Blip(SHOT_BLIPAR_BIGSIZE), "bigBlipSize", "Big Blip Size", "3 100 1", "15",
     "Big blip size in pixels"},
    {0, GuiKind::Real, Blip(SHOT_BLIPAR_BIGDENS), "bigBlipThreshold", "Big Blip Density", "0 1000 0.1 1000", "0",
     "Desired big blip density, blips per thousand pixels"},
    {0,
     GuiKind::Check,
     {SHOT, kRowShot, SHOT_DO_CORNERS},
     "doCorners",
     "Corner trackers",
     "",
     "0",
     "Compute corner trackers when auto-tracking. Edge settings are used (only) for corner trackers. Takes a bit "
     "longer, most useful for man-made sets."},
    {0, GuiKind::Integer, Blip(SHOT_BLIPAR_EDGE_SIZE), "ejsize", "Edge Width", "3 100 1", "7",
     "Filter width for the edge, in pixels"},
    {0, GuiKind::Real, Blip(SHOT_BLIPAR_EDGE_THRESHOLD), "ejthres", "Edge Threshold", "0 1 0.002", "0.0244",
     "Edge threshold, 0..1"},
    {0, GuiKind::Real, Blip(SHOT_BLIPAR_EDGE_CONTRAST), "ejcontr", "Edge Contrast", "0 1 0.002", "0.2",
     "Contrast from center to boundary of edge"},
    {0, GuiKind::Integer, Blip(SHOT_BLIPAR_EDGE_MIN_LENGTH), "ejminchain", "Minimum Length", "5 100 1", "12",
     "Minimum edge length, pixels"},
    {0, GuiKind::Integer, Blip(SHOT_BLIPAR_EDGE_INTERSECT), "ejinter", "Intersect distance", "0 100 1", "18",
     "Maximum allowable edge/corner distance, pixels"},
    {0, GuiKind::Integer, Blip(SHOT_BLIPAR_EDGE_INTERSECT_MARGIN), "ejintermarg", "Intersect margin", "0 100 1", "4",
     "Safety distance on edge/corner distance, pixels"},
    {0, GuiKind::Integer, Blip(SHOT_BLIPAR_EDGE_CUTOFF), "ejcutoff", "Edge Cutoff", "0 100 1", "3",
     "Unusable end pixels of an edge, in pixels"},
    {0, GuiKind::Integer, Blip(SHOT_BLIPAR_EDGE_USABLE), "ejbackup", "Useful Edge", "5 100 1", "10",
     "Number of pixels at end of an edge to use, in pixels"},
    {0, GuiKind::Real, Blip(SHOT_BLIPAR_EDGE_CURVATURE), "ejcurve", "Curvature", "0 360 5", "33.75",
     "Allowable curvature on a single edge, degrees"},
    {0, GuiKind::Real, Blip(SHOT_BLIPAR_EDGE_SHARPNESS), "ejsharp", "Sharpness Width", "0 360 5", "45",
     "Minimum sharpness between intersecting edges, degrees"},
    {0, GuiKind::Real, Blip(SHOT_BLIPAR_EDGE_SATURATED), "ejsatur", "Saturated At", "0 1 0.005", "0.244",
     "Edge Intensity at which Edge view display is saturated"},
};

// The shot's settings of its neural-net blip model, shown instead of the detector's while it has one.
const GuiAreaItem kNeuralNetRows[] = {
    {0,
     GuiKind::Real,
     {SHOT, kRowShot, SHOT_NN_BLIP_DENSITY},
     "nnBlipDensity",
     "Blip Density",
     "0 1000 0.1 1000",
     "0",
     "Desired number of blips per thousand pixels. Zero for default value."},
    {0,
     GuiKind::Real,
     {SHOT, kRowShot, SHOT_NN_MIN_AMPLITUDE},
     "nnMinAmplitude",
     "Minimum amplitude",
     "0 1 0.002",
     "0",
     "Minimum amplitude for a viable blip, 0..1. Zero for default value."},
    {0,
     GuiKind::Integer,
     {SHOT, kRowShot, SHOT_NN_TILE_WIDTH},
     "nnTileWidth",
     "Tile Width",
     "0 2048 1",
     "0",
     "Tile width during processing. Zero for default value. Smaller values require less memory, but take more time."},
    {0,
     GuiKind::Integer,
     {SHOT, kRowShot, SHOT_NN_TILE_HEIGHT},
     "nnTileHeight",
     "Tile Height",
     "0 2048 1",
     "0",
     "Tile height during processing. Zero for default value. Smaller values require less memory, but take more "
     "time."},
    {0,
     GuiKind::Integer,
     {SHOT, kRowShot, SHOT_NN_TILES_PER_BATCH},
     "nnTilesPerBatch",
     "Tiles per Batch",
     "0 2048 1",
     "0",
     "Number of tiles per batch during processing. Zero for default value. Smaller values require less memory, but "
     "take more time."},
};

/// A spinner of the current object's peeling limits.
struct LimitSpinner {
  // The control in the dialog, and the entry of the object's OBJ_LINKPAR that it edits.
  int id, entry;
  // Both go to the spinner's Setup. The initial value shows only until Refresh finds a current
  // object and replaces it with that object's own value.
  double most, initial;
  const char* undoName;
};
// The order is free, since each spinner is looked up by id. It already differs from the dialog,
// where the trackers per frame come before the tracker count.
constexpr std::array<LimitSpinner, 3> kLimits = {{
    {IDC_FEAT_SPNMINTRK, OBJ_LINKPAR_MINTRKLEN, 5000, 12, "Blip minimum track length"},
    {IDC_FEAT_SPNMAXTRKCNT, OBJ_LINKPAR_MAXTRKCNT, 50000, 120, "Blip maximum tracker count"},
    {IDC_FEAT_SPNMINTKPF, OBJ_LINKPAR_MINTRKPERFRM, 5000, 12, "Blip minimum trackers/frame"},
}};

// One per open dialog: allocated at WM_INITDIALOG, kept in the window's user data and deleted at
// WM_DESTROY.
struct AdvancedState {
  // Held by reference, so the scene must outlive the dialog.
  MrvI& scene;
  // The starting value does not have to match the shot, because BindRows also builds the rows
  // whenever the area has no controls yet.
  bool neuralRows = false;  ///< which group the rows show
};

// The single open dialog, or null. Open sets it and WM_DESTROY clears it; other code should ask
// AdvancedFeaturesDialog, which also checks that the window still exists.
HWND g_dialog = nullptr;

// Null until WM_INITDIALOG has stored the state and again once WM_DESTROY has cleared it, so
// callers must test the result.
AdvancedState* StateOf(HWND dialog) {
  return reinterpret_cast<AdvancedState*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
}

// Guards each use of the active shot as an index. With two shots, 0 and 1 pass while -1 and 2
// fail; an empty scene always fails.
bool HasShot(const MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).Count(SHOT);
}
// Tested apart from the shot: the limits belong to the object, while the rows and the model belong
// to the shot.
bool HasObject(const MrvI& scene) {
  return Focus(scene).ActiveObject() >= 0 && Focus(scene).ActiveObject() < Db(scene).Count(OBJECT);
}

/// Finds and links the current frame's blips again, inside the open transaction, when Auto re-blip is on.
void ReBlip(MrvI& scene, HWND dialog) {
  // The shot test must precede the lookups below, which use the active shot as an index.
  if (IsDlgButtonChecked(dialog, IDC_FEAT_RECALC) != BST_CHECKED || !HasShot(scene)) return;
  const int shot = Focus(scene).ActiveShot(), frame = Focus(scene).CurrentFrame();
  // Both ends belong to the shot: for a shot of frames 10 to 50, frame 50 is blipped and frame 51
  // is skipped.
  if (frame < Shots(scene).GetShotStart(shot) || frame > Shots(scene).GetShotEnd(shot)) return;
  // As Blips this frame does: the shot's own detector, its model if it names one, both eyes of a stereo pair.
  FindBlips(scene, shot, frame, frame);
  // Linking works on the blips just found, so it has to come second.
  LinkShot(scene, shot, frame, frame);
}

// HasShot comes first so that the model is never read with an invalid index. An empty model name
// means that the shot uses the ordinary detector.
bool ShotHasNeuralNet(const MrvI& scene) {
  return HasShot(scene) && !Db(scene).GetS(SHOT, Focus(scene).ActiveShot(), SHOT_NN_MODEL).empty();
}

/// The detector's rows, or the neural net's when the shot has a model.
void BindRows(MrvI& scene, HWND dialog) {
  GuiArea* rows = GuiArea::Find(dialog, IDC_GUIAREA);
  AdvancedState* state = StateOf(dialog);
  // Without the state there is no record of which group is showing, so nothing can be bound. This
  // is why the window's user data must be set before Open runs.
  if (!rows || !state) return;
  const bool neural = ShotHasNeuralNet(scene);
  // Controls are rebuilt only on the first call or when the kind of detector changes. Going from
  // shot 0 to shot 2, both without a model, just points the rows at shot 2; if shot 2 has a model,
  // the old controls are destroyed and the neural-net group is built.
  if (rows->controls.empty() || neural != state->neuralRows) {
    rows->DestroyControls();
    // The names must match those given to RegisterSettingRowGroup below. With no active shot the
    // index -1 becomes 0, only to have something to bind to; Refresh then neither reads the rows
    // nor enables them.
    rows->Setup(std::make_unique<MvGUInterface>(scene), SettingRows(neural ? "neurnet" : "advfeaspec"),
                {std::max(0, Focus(scene).ActiveShot())});
    // Recorded with the rebuild, or the next call would compare against the wrong group.
    state->neuralRows = neural;
  } else {
    // Same group, other shot: the addresses resolve through this index, so the caller still has to
    // refresh the rows to show the new values.
    rows->xtra = {std::max(0, Focus(scene).ActiveShot())};
  }
}

// Brings the whole dialog in line with the scene. The rows are bound first because binding may
// replace the very controls that are refreshed and enabled afterwards.
void Refresh(MrvI& scene, HWND dialog) {
  BindRows(scene, dialog);
  const bool shot = HasShot(scene);
  if (GuiArea* rows = GuiArea::Find(dialog, IDC_GUIAREA)) {
    // Values are read only for a real shot, since the bound index may be the substitute 0 in a
    // scene that has no shots.
    if (shot) rows->Refresh();
    // Without a shot the rows stay visible but cannot be edited.
    for (const GuiAreaControl& control : rows->controls) EnableWindow(control.window, shot);
  }
  // The view type belongs to the scene, not to a shot, so this box is neither tested against the
  // shot nor disabled.
  if (Boxer* views = Boxer::Find(dialog, IDC_FEAT_CVUTYP))
    views->SetCurrent(Db(scene).Get<int>(SCENE, SCENE_CAMVUTYPE));
  if (Boxer* models = Boxer::Find(dialog, IDC_FEAT_NNMODEL)) {
    // Set again each time, because another shot may name another model.
    models->SetCurrent(NeuralNetSelection(scene));
    models->SetEnabled(shot);
  }
  const bool object = HasObject(scene);
  for (const LimitSpinner& limit : kLimits) {
    // Each id in kLimits must name a spinner of the template, as the pointer is used at once.
    Spinner* spinner = Spinner::Find(dialog, limit.id);
    spinner->SetEnabled(object);
    // The spinner is touched only when its value differs from the object's. Without an object it
    // is disabled and keeps the last number shown.
    if (object && spinner->Value() != Db(scene).Get<int>(OBJECT, Focus(scene).ActiveObject(), OBJ_LINKPAR, limit.entry))
      spinner->SetValue(Db(scene).Get<int>(OBJECT, Focus(scene).ActiveObject(), OBJ_LINKPAR, limit.entry));
  }
}

// Called once per limit while the dialog opens. The callbacks outlive this call, so they copy the
// limit and the dialog handle and refer only to the scene.
void ConnectLimit(MrvI& scene, HWND dialog, const LimitSpinner& limit) {
  Spinner* spinner = Spinner::Find(dialog, limit.id);
  spinner->Setup(Spinner::eInteger, false, 0, limit.initial, limit.most, 1);
  // The callbacks look up the active object when they run, not when they are connected, so a
  // change goes to whichever object is current at that moment.
  ConnectSpinnerStep(*spinner, scene,
                     {.undoName = limit.undoName,
                      .write =
                          [&scene, dialog, limit](double value) {
                            // The spinner delivers a double and the entry is an integer. Rounding
                            // turns 11.9999 into 12, where a plain cast would give 11.
                            Db(scene).Put(int(std::lround(value)), OBJECT, Focus(scene).ActiveObject(), OBJ_LINKPAR,
                                          limit.entry);
                            // After the Put, so that whatever the search reads from the database
                            // is already the new value.
                            ReBlip(scene, dialog);
                          },
                      .enabled = [&scene] { return HasObject(scene); }});
}

/// The dialog's place and its Auto re-blip box are kept with the layout, under the button that opens it.
void RestoreViewState(HWND dialog) {
  ViewStateEdit edit;
  VuCache::OpenView(edit, IDC_FEAT_ADVANCED, 0, true, dialog);
  // The default of -1 tells "never saved" apart from a saved 0: -1 leaves the box as the template
  // made it, 0 clears it and 1 ticks it.
  if (const int recalc = edit.GetInt("recalc", -1); recalc >= 0)
    CheckDlgButton(dialog, IDC_FEAT_RECALC, recalc ? BST_CHECKED : BST_UNCHECKED);
  // A missing rectangle, or one without a positive width, is ignored and the dialog stays where it
  // was created.
  if (const std::optional<MvRect> placement = edit.GetRect("placement");
      placement && placement->left < placement->right) {
    // Only the width and height of this rectangle are used. The saved corner moves the dialog but
    // its size stays as created, so a saved size cannot cut off controls.
    const RECT now = GetRectInParent(dialog);
    MoveWindow(dialog, int(placement->left), int(placement->top), now.right - now.left, now.bottom - now.top);
  }
}

// The order matters: the lists are filled and the spinners set up first, then the saved view state
// is restored, and Refresh comes after both so that it can select entries and show the object's
// values.
void Open(AdvancedState& state, HWND dialog) {
  MrvI& scene = state.scene;
  g_dialog = dialog;
  open_adjust(dialog, IDD_ADVFEAT);
  if (Boxer* views = Boxer::Find(dialog, IDC_FEAT_CVUTYP)) {
    for (const char* view : kViewTypes) views->AddItem(Translate(view));
    // Each choice is one undo step of its own. The lambda lives as long as the box and captures
    // the scene, not the dialog's state.
    views->OnChange([&scene](int index) {
      Db(scene).Begin();
      Db(scene).Put(index, SCENE, SCENE_CAMVUTYPE);
      Db(scene).Accept("Camera View Type"_tr);
      Windows(scene).RedrawAll();
    });
  }
  if (Boxer* models = Boxer::Find(dialog, IDC_FEAT_NNMODEL)) {
    models->SetTexts(NeuralNetChoices(), NeuralNetSelection(scene));
    // The full Refresh is needed because choosing or clearing a model can swap the whole row
    // group, not just the selection in this box.
    models->OnChange([&scene, dialog](int entry) {
      SetNeuralNetModel(scene, entry);
      Refresh(scene, dialog);
      Windows(scene).RedrawAll();
    });
  }
  for (const LimitSpinner& limit : kLimits) ConnectLimit(scene, dialog, limit);
  RestoreViewState(dialog);
  Refresh(scene, dialog);
  // Paired with LeaveFloatingWindows at WM_DESTROY, with the same id.
  JoinFloatingWindows(scene, dialog, IDD_ADVFEAT);
}

// Returns 1 for a message dealt with here and 0 to leave it to the default dialog handling.
INT_PTR AdvancedFeatureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // lParam is the scene's address as OpenAdvancedFeatures passed it.
    auto* state = new AdvancedState{*reinterpret_cast<MrvI*>(lParam)};
    // Must happen before Open: its Refresh reaches BindRows, which reads the state back from the
    // window and would build no rows without it.
    SetWindowLongPtr(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    Open(*state, dialog);
    return 1;
  }
  AdvancedState* state = StateOf(dialog);
  // Windows sends some messages before WM_INITDIALOG and some after WM_DESTROY; they find no state
  // and are left to the default handling.
  if (!state) return 0;
  MrvI& scene = state->scene;
  // The rows see each message first, and one that they handle never reaches the switch below.
  if (GuiArea* rows = GuiArea::Find(dialog, IDC_GUIAREA); rows && rows->HandleMessage(message, wParam)) return 1;
  switch (message) {
    case kMsgRefresh: Refresh(scene, dialog); return 1;
    // A row's change is about to be accepted: the frame's blips join it in the same step.
    case kMsgAreaChanging: ReBlip(scene, dialog); return 1;
    // The views are redrawn here, after the change, rather than at kMsgAreaChanging, where the
    // blips are still being replaced.
    case kMsgAreaChanged: Windows(scene).RedrawAll(); return 1;
    // The dialog is modeless, so it is destroyed directly instead of through EndDialog. The
    // cleanup follows in WM_DESTROY, whichever way the window goes.
    case WM_CLOSE: DestroyWindow(dialog); return 1;
    case WM_COMMAND:
      // Ticking the box does not search by itself; the next change of a setting does.
      if (LOWORD(wParam) == IDC_FEAT_RECALC) {
        const UIEventScope report(IDC_FEAT_RECALC, dialog);
        // A frame blipped afresh has no trails yet: a minimum trail would hide all of it.
        if (IsDlgButtonChecked(dialog, IDC_FEAT_RECALC) == BST_CHECKED && PrefBool(Pref::showbliptrails) &&
            PrefInt(Pref::minbliptrail) > 0 && PrefBool(Pref::enforceBlipTrail)) {
          SetPref(Pref::enforceBlipTrail, 0.0, "Don't use minimum trail setting");
          Windows(scene).RedrawAll();
        }
      }
      return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      // The box is added only when the view state was saved, under the key that RestoreViewState
      // reads.
      if (VuCache::SaveViewState(edit, dialog))
        edit.SetInt("recalc", IsDlgButtonChecked(dialog, IDC_FEAT_RECALC) == BST_CHECKED);
      return 0;
    }
    // Everything that needs the window or the scene runs first, and the state goes last.
    case WM_DESTROY: {
      VuCache::CloseView(dialog);
      LeaveFloatingWindows(scene, dialog, IDD_ADVFEAT);
      // Compared first, so that a dialog clears only its own entry.
      if (g_dialog == dialog) g_dialog = nullptr;
      // Cleared before the delete, so that messages still to come, such as WM_NCDESTROY, meet null
      // and not a dangling pointer.
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      delete state;
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

// IsWindow covers a handle whose window is already gone, so the result is either an existing
// window or null.
HWND AdvancedFeaturesDialog() { return g_dialog && IsWindow(g_dialog) ? g_dialog : nullptr; }

// Does nothing while a dialog is open, so there is never a second one. The call returns once
// WM_INITDIALOG is done, and the dialog then lives on alongside the main window.
void OpenAdvancedFeatures(MrvI& scene) {
  if (AdvancedFeaturesDialog()) return;
  CreateDialogIndirectParam(nullptr, &kAdvancedFeatures, MainWindowOf(scene), AdvancedFeatureDlgProc,
                            reinterpret_cast<LPARAM>(&scene));
}

// Destroying the window runs WM_DESTROY before this returns, so a following toggle opens a new
// dialog.
void ToggleAdvancedFeatures(MrvI& scene) {
  if (const HWND open = AdvancedFeaturesDialog()) return void(DestroyWindow(open));
  OpenAdvancedFeatures(scene);
}

void CloseAdvancedFeatures() {
  if (const HWND open = AdvancedFeaturesDialog()) DestroyWindow(open);
}

// Does nothing when the dialog is closed, so callers need not check first.
void MrvI::RefreshAdvancedFeatures() {
  if (const HWND open = AdvancedFeaturesDialog()) Refresh(*this, open);
}

const ControlTipTable& FeaturePanelTips() { return FeaturePanelTipsTable(); }
const TipTable& FeaturePanelTexts() { return FeaturePanelTextTable(); }

// May be called any number of times: the static's initialiser runs once, and later calls do
// nothing. The group names are the ones that BindRows looks up, and must be registered before a
// dialog asks for them.
void RegisterFeaturePanelTables() {
  static const bool registered = [] {
    FeaturePanelTipsTable();
    FeaturePanelTextTable();
    RegisterSettingRowGroup("blipref", kBliprefRows);
    RegisterSettingRowGroup("advfeaspec", kDetectorRows);
    RegisterSettingRowGroup("neurnet", kNeuralNetRows);
    return true;
  }();
  // Only marks the variable as used; its initialiser has already done the work.
  static_cast<void>(registered);
}

namespace {

// Before any panel exists.
const bool kFeaturePanelTablesRegistered = (RegisterFeaturePanelTables(), true);

}  // namespace
