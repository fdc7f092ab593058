// The GeoH panel. It keeps nothing of its own but which kind of joint values its spinners show: every refresh reads the
// selected object again. Each change is one undo step under the action's name, after which the hierarchy around the
// object is tracked again at the frame, so that the views show what the change does.

#include "ui/mesh/geoh_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/dialog_items.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/geoh_command_ids.h"
#include "core/platform/ids/geoh_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/input.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_track.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing_kind.h"
#include "ui/mesh/vertex_weight_map_dialog.h"
#include "ui/tracking/spinner_step.h"
#include "ui/window/commands.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/playback.h"
#include "ui/window/playback_items.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// The callback lives in a function-local static, built at the first call, so it can be set or
// asked for during start-up whatever order the program's other globals are built in. It starts
// empty, and both the panel's buttons and TogglePerspectToolbar test for that before using it.
PerspectToolbarToggle& ToolbarToggle() {
  static PerspectToolbarToggle toggle;
  return toggle;
}

using dlg::Button;
using dlg::Check;
using dlg::Combo;
using dlg::Label;
using dlg::Spin;

// The largest finite single-precision value, so the position and distance spinners have in effect
// no upper bound while their values still fit a float.
constexpr double kHuge = 3.4028234663852886e38;
// Angles are held in radians throughout the panel: this step is 0.25 × π / 180, about 0.00436. The
// limits on the next line are radians too, 1000 degrees being about 17.45 and 3.054 being 175
// degrees.
constexpr double kQuarterDegree = 0.004363323129985824;
constexpr double kThousandDegrees = 17.453292519943297, kTiltLimit = 3.0543261909900767;
// A spinner click moves a position by this share of the camera's world size.
constexpr double kPositionStepOfWorld = 0.005;
constexpr float kNoObjectGrey = 64 / 255.0f;
// What a right click on the swatch gives an object.
constexpr UiColor kDefaultObjectColor = UiColor::View3DObjectMeshColor;

// The row number ties this array to kSpins, kRowLabels and kRowUndoNames, so the four must keep
// the same order. A row is what the user sees; the scene's joint is found from it through Joint.
// Rows 0 to 2 are positions, 3 to 5 rotations and 6 the distance, a split that OpenPanel relies on
// when it sets the ranges.
constexpr std::array<int, 7> kLocks = {IDC_JEO_LOCK0, IDC_JEO_LOCK1, IDC_JEO_LOCK2, IDC_JEO_LOCK3,
                                       IDC_JEO_LOCK4, IDC_JEO_LOCK5, IDC_JEO_LOCK6};
constexpr std::array<int, 7> kSpins = {IDC_JEO_SPIN0, IDC_JEO_SPIN1, IDC_JEO_SPIN2, IDC_JEO_SPIN3,
                                       IDC_JEO_SPIN4, IDC_JEO_SPIN5, IDC_JEO_SPIN6};
constexpr const char* kRowUndoNames[7] = {"Set key on geo X",       "Set key on geo Y",    "Set key on geo Z",
                                          "Set key on geo pan",     "Set key on geo tilt", "Set key on geo roll",
                                          "Set key on geo distance"};
// The position in this list is the GeoParamKind value: the list's selection is stored as a number
// and cast back by ShownKind, so the texts must stay in the order of the enumeration.
constexpr const char* kKinds[kGeoParamKinds] = {"Joints/Locks", "Joints",      "World",    "Locks",
                                                "Pivot:Parent", "Pivot:World", "Minimums", "Maximums"};
// The position in this list is the stored rotation order while Y is not up. With Y up, kYUpOrders
// translates in both directions.
constexpr const char* kRotationOrders[6] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};
// With Y up the rows labelled Y and Z show the scene's z and y, and the orders swap likewise; each map is its own
// inverse.
constexpr std::array<int, 7> kYUpRows = {0, 2, 1, 3, 5, 4, 6};
// Swapping the letters Y and Z in each name gives the map: XYZ (0) becomes XZY (1), YXZ (2)
// becomes ZXY (4), and YZX (3) becomes ZYX (5). A change to the order of kRotationOrders needs a
// new map here.
constexpr std::array<int, 6> kYUpOrders = {1, 0, 4, 5, 2, 3};

/// The lock buttons' texts, row by row.
constexpr std::array<const char*, 7> kRowLabels = {"X", "Y", "Z", "X Rotation", "Y Rotation", "Z Rotation", "Distance"};

/// The seven joint rows, 15 units apart from the top of the first: each lock button with its value's spinner beside it.
std::vector<DialogItem> JointRowItems() {
  std::vector<DialogItem> items;
  for (size_t row = 0; row < kLocks.size(); ++row) {
    // The first row lies at 170 and the seventh at 170 + 15 × 6 = 260, so the rows end at 272,
    // just above the "Toolbars" title at 280. An added row would run into that title.
    const int y = 170 + 15 * int(row);
    items.push_back(Button(kLocks[row], kRowLabels[row], {5, y, 40, 12}));
    items.push_back(Spin(kSpins[row], {48, y, 57, 12}));
  }
  return items;
}

// The template is joined from separate lists because the joint rows are generated by JointRowItems
// and the playback items are shared through PanelPlaybackItems. The lowest button ends at 325 + 12
// = 337, inside the height of 340, so further items need a taller panel.
const DialogTemplate kGeoHPanel{IDD_JEOTRACK_PANEL,
                                "",
                                108,
                                340,
                                dlg::kPanel,
                                dlg::Join({PanelPlaybackItems(dlg::Edit(IDC_PB_FRAME, {25, 5, 55, 12})),
                                           {
                                               Button(IDC_TRK_DELETE, "Delete", {0, 45, 16, 15}),
                                               Button(IDC_JEO_BWD, "Backwards", {20, 45, 16, 15}),
                                               Button(IDC_JEO_CHANNEL, "Channel", {40, 45, 16, 15}),
                                               dlg::ColorSwatch(IDC_JEO_COLOR, {63, 46, 13, 12}),
                                               Button(IDC_JEO_DONE, "Done", {85, 45, 16, 15}),
                                               Label("Alpha channel", {5, 65, 50, 12}),
                                               Combo(IDC_JEO_ALPHAPOL, {56, 65, 49, 12}),
                                               Label("Rotation order", {5, 80, 50, 12}),
                                               Combo(IDC_JEO_ROT_ORDER, {56, 80, 49, 12}),
                                               Button(IDC_JEO_KEYFRM, "Key", {5, 95, 48, 12}),
                                               Spin(IDC_JEO_KEYEVERY, {56, 95, 49, 12}),
                                               Button(IDC_JEO_ADVANCED, "Advanced", {5, 110, 48, 12}),
                                               Button(IDC_JEO_MAPDLG, "Vtx Maps", {57, 110, 48, 12}),
                                               Check(IDC_JEO_AFFECTPAR, "Affect parent", {5, 125, 100, 12}),
                                               Check(IDC_JEO_LIVE_SOLVE, "Live Preview", {5, 140, 100, 12}),
                                               Combo(IDC_JEO_SHOW, {5, 155, 100, 12}),
                                           },
                                           JointRowItems(),
                                           {
                                               dlg::Title("Toolbars", {5, 280, 100, 15}),
                                               Button(IDC_JEO_LAUNCHGEO, "GeoH toolbar", {5, 295, 100, 12}),
                                               Button(IDC_JEO_LAUNCHPIN, "Pinning toolbar", {5, 310, 100, 12}),
                                               Button(IDC_JEO_LAUNCHSMUDGE, "Smudge-Relax", {5, 325, 100, 12}),
                                           }})};

const ControlTipTable kGeoHPanelTips{
    "jeopanel",
    {
        {IDC_TRK_DELETE, "Delete selected items."},
        {IDC_JEO_CHANNEL, "Channel(s) used for all GeoH tracking on THIS SHOT."},
        {IDC_JEO_ALPHAPOL,
         "For all GeoH tracking on THIS SHOT, effect of an existing image alpha channel (don't forget \"Keep "
         "Alpha\"). Ignore: not used; Include: track in the keyed area; Exclude: do NOT track in the keyed area."},
        {IDC_JEO_DONE, "GeoHTrack object is done and locked, or not. Changes affect all children."},
        {IDC_JEO_COLOR, "Object's (unselected) color. Right-click for default"},
        {IDC_JEO_BWD, "All GeoHTrackers track forward or backward in THIS SCENE."},
        {IDC_JEO_ADVANCED,
         "Display the advanced-settings menu for this object. See the 'Using the Technical Controls' section of the "
         "Geometric Hierarchy Tracking PDF (on the Help menu)"},
        {IDC_JEO_AFFECTPAR,
         "This GeoH tracker object affects the solve of its parent; otherwise it is solved independently, possibly "
         "modified by its children."},
        {IDC_JEO_MAPDLG,
         "Open the vertex weight map dialog, allowing vertices to be painted onto this layer with gradual blends."},
        {IDC_JEO_LIVE_SOLVE, "When checked, solving is done continuously."},
        {IDC_JEO_KEYFRM,
         "Mark as reference image pattern key and create value keys on all 6 axes (parents & children); turning off "
         "removes those keys (children only). Control-click to affect only this one. Right-click to turn off key "
         "channel on only this object without removing axis keys; shift-right to truncate."},
        {IDC_JEO_ROT_ORDER,
         "Select the rotation order. The axis listed on the left isn't affected by the other two, it stays pointed in "
         "the same direction as its angle changes; changes to the axis on the right affect the other two."},
        {IDC_JEO_SHOW, "Select what kind of values are shown and changeable in the channel spinners."},
        {IDC_JEO_LOCK0, "When checked (blue), X joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
        {IDC_JEO_LOCK1, "When checked (blue), Y joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
        {IDC_JEO_LOCK2, "When checked (blue), Z joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
        {IDC_JEO_LOCK3, "When checked (blue), PAN joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
        {IDC_JEO_LOCK4, "When checked (blue), TILT joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
        {IDC_JEO_LOCK5, "When checked (blue), ROLL joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
        {IDC_JEO_LOCK6, "When checked (blue), dist joint is LOCKED. When unchecked, joint is TRACKED. Animated."},
        {IDC_JEO_SPIN0, "X Position value or lock value, see the selector. Animated."},
        {IDC_JEO_SPIN1, "Y Position value or lock value, see the selector. Animated."},
        {IDC_JEO_SPIN2, "Z Position value or lock value, see the selector. Animated."},
        {IDC_JEO_SPIN3, "X Rotation value or lock value, see the selector. Animated."},
        {IDC_JEO_SPIN4, "Y Rotation value or lock value, see the selector. Animated."},
        {IDC_JEO_SPIN5, "Z Rotation value or lock value, see the selector. Animated."},
        {IDC_JEO_SPIN6, "Distance value or lock value, see the selector. Animated."},
        {IDC_JEO_LAUNCHPIN, "Launch the Pinning toolbar in the perspective view(s)"},
        {IDC_JEO_LAUNCHGEO, "Launch the GeoH toolbar in the perspective view(s)"},
        {IDC_JEO_LAUNCHSMUDGE, "Launch the smudge/relax toolbar in the perspective view(s)"},
        {IDC_JEO_KEYEVERY, "Generate a key periodically, as set by this spinner (as long as it isn't zero)"},
    }};

// ShowStateTip picks from this table and the next by position: first the tip for an unknown state,
// then the one for zero, then the one for a nonzero value. Both tables need exactly this order.
const TipRecord kBackwardTips[] = {{"jeobwdindeterm", "All GeoHTrackers track forward or backward in THIS SCENE."},
                                   {"jeobwdisfwd", "GeoHTrack forwards for all GeoH tracking in THIS SCENE."},
                                   {"jeobwdisbwd", "GeoHTrack backwards for all GeoH tracking in THIS SCENE."}};
const TipRecord kDoneTips[] = {
    {"jeodoneindeterm", "GeoHTracked object is done and locked, or not. Changes affect all children."},
    {"jeodoneisnotdone", "GeoHTracked object is not done/locked. Changes affect all children."},
    {"jeodoneisdone", "GeoHTracked object is done and locked. Changes affect all children."}};

/// Which kind of values the spinners show: one for the whole program and every panel, outliving them, and kept with the
/// project. A project may hold any number here, so it is read through `ShownKind`.
int shownKind = int(GeoParamKind::JointsOrLocks);
// The bool exists so that the registration runs during the program's start-up; the comma
// expression discards the call's result and yields true. `shownKind` has a constant initial value,
// so it is set before this call runs.
const bool shownKindKept = (KeepWithProject("g.jeoshow", shownKind), true);

// Clamping keeps the cast inside the enumeration and the list: a stored -3 reads as the first
// kind, and a number past the end as the last. Code that needs the kind should call this rather
// than read the variable.
GeoParamKind ShownKind() { return GeoParamKind(std::clamp(shownKind, 0, kGeoParamKinds - 1)); }

// One is allocated for each panel window at WM_INITDIALOG and hangs from the window's user data
// until WM_DESTROY. It refers to the scene without owning it, so the scene has to outlive the
// window.
struct GeoHPanelState {
  MrvI& scene;
};

// Null before WM_INITDIALOG has stored the state and again once WM_DESTROY has cleared it, so the
// caller must test the result.
GeoHPanelState* StateOf(HWND panel) {
  return reinterpret_cast<GeoHPanelState*>(GetWindowLongPtr(panel, GWLP_USERDATA));
}

/// The selected object, when the selection is one; else -1.
int SelectedObject(const MrvI& scene) {
  if (Db(scene).Get<int>(SCENE, SCENE_SELECTEDKIND) != THING_OBJECT) return -1;
  const int object = Db(scene).Get<int>(SCENE, SCENE_SELECTEDTHING);
  // The stored index is checked against the object count, so a selection that points past the last
  // object counts as no selection instead of reaching the database as a bad index.
  return object >= 0 && object < Db(scene).Count(OBJECT) ? object : -1;
}

bool YUp(const MrvI& scene) { return Db(scene).Get<int>(SCENE, SCENE_AXES) != 0; }
// Turns a panel row into the scene's joint number. With Y up, row 1 (labelled Y) gives joint 2 and
// row 4 gives joint 5, while rows 0, 3 and 6 map to themselves. Calls that read or write a joint
// need this number; calls that find a control need the row.
int Joint(const MrvI& scene, int row) { return YUp(scene) ? kYUpRows[row] : row; }
// A negative object gives false without a lookup, so the result of SelectedObject can be passed
// straight in.
bool IsGeoH(const MrvI& scene, int object) {
  return object >= 0 && Objects(scene).GetObjSolveMode(object) == SOLVEMD_GEOH;
}

/// Tracks the hierarchy around the object again, from its top.
void Retrack(MrvI& scene, int object) {
  // Starting at the root matters when a change can alter how a parent is solved, as "Affect
  // parent" does: tracking from the object alone would leave the parents as they were. A negative
  // object does nothing.
  if (object >= 0) GeoHTrack(scene, GeoHRoot(scene, object), Focus(scene).CurrentFrame(), kGeoSceneDirection, true);
}

/// Tracks the object and its children again, its parents left as they stand.
void RetrackFrom(MrvI& scene, int object) {
  if (object >= 0) GeoHTrack(scene, object, Focus(scene).CurrentFrame(), kGeoSceneDirection, true);
}

/// The state's tip, with the button's key in the panel's keyboard context when it has one.
void ShowStateTip(HWND panel, int id, int state, std::span<const TipRecord> tips) {
  PushButton* button = PushButton::Find(panel, id);
  if (!button) return;
  // A negative state takes entry 0, zero takes entry 1 and any other value entry 2. For example,
  // the update passes -1 for the Done button when no object is selected, which gives the neutral
  // text.
  const TipText tip = GetTipText(tips[size_t(state < 0 ? 0 : state == 0 ? 1 : 2)]);
  const std::string key = GetShortcutText(id, PANEL_GEOH);
  // The hint is added to both the translated and the English text, so the two stay alike. With no
  // key assigned it is empty and the tip stands unchanged.
  const std::string hint = key.empty() ? "" : "  [" + key + "]";
  button->SetToolTip(tip.translated + hint, tip.english + hint);
}

void RefreshRows(MrvI& scene, HWND panel, int object) {
  // The rows are filled in two passes. The first sets the lock buttons, or turns both controls of
  // every row off when there is no object; the second fills the spinners. They are apart because
  // the values are fetched once for all joints, and only when an object exists.
  const int frame = Focus(scene).CurrentFrame();
  for (int row = 0; row < 7; ++row) {
    PushButton* lock = PushButton::Find(panel, kLocks[row]);
    Spinner* spin = Spinner::Find(panel, kSpins[row]);
    if (object < 0) {
      lock->SetCheckedEnabled(0, false);
      spin->SetEnabled(false);
      continue;
    }
    lock->SetCheckedEnabled(IsGeoParamLocked(scene, object, Joint(scene, row), frame) ? 1 : 0, true);
  }
  if (object < 0) return;
  // The array is indexed by joint, not by row, so each read below goes through Joint first. With Y
  // up, the spinner in row 1 shows values[2].
  GeoParams values{};
  GetGeoParams(scene, ShownKind(), object, frame, values);
  const GeoParamKind kind = ShownKind();
  const bool keyFrame = Objects(scene).IsGeoKeyFrame(object, frame);
  for (int row = 0; row < 6; ++row) {
    const int joint = Joint(scene, row);
    // This means "may be edited as a lock value", not just "is locked". On a key frame it is true
    // even for an unlocked joint, so with "Joints/Locks" shown the spinner can be edited there.
    // Off a key frame, an unlocked joint has its spinner disabled and merely displays its value.
    // For the other kinds the test is short-circuited, as the lock has no say in them.
    const bool locked =
        keyFrame || kind != GeoParamKind::JointsOrLocks || IsGeoParamLocked(scene, object, joint, frame);
    Spinner* spin = Spinner::Find(panel, kSpins[row]);
    // "Joints" and "World" are for display only. "Joints/Locks" can be edited where the joint
    // counts as locked above, and the remaining kinds, such as the pivots and limits, can be
    // edited throughout.
    spin->SetEnabled(kind != GeoParamKind::Joints && kind != GeoParamKind::World &&
                     (kind != GeoParamKind::JointsOrLocks || locked));
    // The value is held to the spinner's own range, which OpenPanel must therefore have set before
    // the first refresh. This limits what is shown and writes nothing to the scene.
    spin->SetValue(std::clamp(values[joint], spin->minimum, spin->maximum));
    const bool showsLocks = kind == GeoParamKind::Locks || (kind == GeoParamKind::JointsOrLocks && locked);
    // The key mark refers to lock keys, so it appears only while the spinner shows lock values and
    // a lock key is found for this joint at this frame. With "Minimums" shown, for instance, it
    // stays off whatever keys exist.
    spin->SetKeyed(showsLocks && FindGeoLockKey(scene, joint, object, frame) >= 0);
  }
  Spinner* distance = Spinner::Find(panel, kSpins[6]);
  // The distance row is handled apart from the six axes: here a key frame does not count as a
  // lock, so with "Joints/Locks" shown the spinner is enabled only when the distance joint itself
  // is locked.
  const bool distanceLocked = IsGeoParamLocked(scene, object, GEO_DIST, frame);
  // The comparison depends on the enumeration's order: the pivot kinds and everything after them
  // have no distance to edit. A new kind must be placed on the proper side of PivotParent.
  if (kind >= GeoParamKind::PivotParent) {
    distance->SetEnabled(false);
  } else if (kind == GeoParamKind::Locks || (kind == GeoParamKind::JointsOrLocks && distanceLocked)) {
    distance->SetEnabled(true);
    distance->SetValue(std::clamp(values[GEO_DIST], distance->minimum, distance->maximum));
    distance->SetKeyed(FindGeoLockKey(scene, GEO_DIST, object, frame) >= 0);
  } else {
    distance->SetEnabled(false);
    distance->SetKeyed(false);
    distance->SetValue(std::clamp(values[GEO_DIST], distance->minimum, distance->maximum));
  }
}

// Brings every control into line with the scene and changes nothing in it. It runs when the panel
// opens, on kMsgRefresh, after a change of the shown kind and when a spinner edit is abandoned. No
// object being selected is a normal case: scene and shot settings still show, while the object's
// controls are turned off.
void GeoHPanelUpdate(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const int object = SelectedObject(scene), frame = Focus(scene).CurrentFrame(), shot = Focus(scene).ActiveShot();
  UpdatePlayButtons(scene);
  PushButton::Find(panel, IDC_JEO_BWD)->SetCurrentItem(db.Get<int>(SCENE, SCENE_GEO_BACKWARD) ? 1 : 0);
  // The range 0 to 5 matches the six channel icons given to the button in OpenPanel; a stored
  // number outside it shows the nearest one.
  PushButton::Find(panel, IDC_JEO_CHANNEL)->SetCurrentItem(std::clamp(db.Get<int>(SHOT, shot, SHOT_GEO_CHANNEL), 0, 5));
  Boxer::Find(panel, IDC_JEO_ALPHAPOL)->SetCurrent(db.Get<int>(SHOT, shot, SHOT_GEO_ALPHA_POLARITY));
  Boxer* shown = Boxer::Find(panel, IDC_JEO_SHOW);
  shown->SetEnabled(object >= 0);
  shown->SetCurrent(int(ShownKind()));

  CheckBox* live = Widget::Find<CheckBox>(panel, IDC_JEO_LIVE_SOLVE);
  if (object < 0) {
    live->SetEnabled(false);
    live->SetChecked(false);
  } else {
    const bool own = db.Get<int>(OBJECT, object, OBJ_GEO_LIVE_SOLVE) != 0;
    // The box is ticked when the object or one of its ancestors is in live preview, but can be
    // changed only if the object has the setting itself or nothing above it does. An object that
    // merely inherits the preview thus shows a ticked, disabled box, since clearing it here would
    // have no setting to clear.
    const bool any = own || Objects(scene).HasLivePreviewAncestor(object);
    live->SetChecked(any);
    live->SetEnabled(!any || own);
  }
  RefreshRows(scene, panel, object);
  PushButton* key = PushButton::Find(panel, IDC_JEO_KEYFRM);
  key->SetCheckedEnabled(object >= 0 && Objects(scene).IsGeoKeyFrame(object, frame) ? 1 : 0, object >= 0);
  Spinner* every = Spinner::Find(panel, IDC_JEO_KEYEVERY);
  every->SetEnabled(object >= 0);
  if (object >= 0) every->SetValue(db.Get<int>(OBJECT, object, OBJ_GEO_KEY_EVERY));

  Boxer* order = Boxer::Find(panel, IDC_JEO_ROT_ORDER);
  order->SetEnabled(IsGeoH(scene, object));
  if (object >= 0) {
    // The stored number is clamped before it is used as an index into the Y-up map. With Y up, a
    // stored 0 (XYZ) selects entry 1 and so reads XZY.
    const int stored = std::clamp(Objects(scene).GetGeoRotOrder(object), 0, 5);
    order->SetCurrent(YUp(scene) ? kYUpOrders[stored] : stored);
  }
  Swatch* swatch = Swatch::Find(panel, IDC_JEO_COLOR);
  swatch->SetEnabled(object >= 0);
  swatch->readOnly = object < 0;
  swatch->SetBackgroundColor(object >= 0 ? Color::FromPacked(PackedColor(db.Get<int>(OBJECT, object, OBJ_COLOR)))
                                         : Color{kNoObjectGrey, kNoObjectGrey, kNoObjectGrey, 1});
  PushButton* done = PushButton::Find(panel, IDC_JEO_DONE);
  done->Enable(IsGeoH(scene, object));
  done->SetCurrentItem(object >= 0 && db.Get<int>(OBJECT, object, OBJ_GEO_DONE) ? 1 : 0);
  CheckBox* affects = Widget::Find<CheckBox>(panel, IDC_JEO_AFFECTPAR);
  affects->SetEnabled(object >= 0);
  affects->SetChecked(object >= 0 && GetGeoAffectsParent(scene, object, frame));
  PushButton* advanced = PushButton::Find(panel, IDC_JEO_ADVANCED);
  // The button lights when at least one of these four settings is on, so that a setting hidden in
  // the menu can be noticed. "Affect parent" is left out; it has its own check box on the panel.
  bool anyAdvanced = false;
  if (object >= 0) {
    for (const int attribute : {OBJ_GEO_CAREFUL, OBJ_GEO_IS_FINE, OBJ_GEO_SPINNY, OBJ_GEO_UNBOUND})
      anyAdvanced = anyAdvanced || db.Get<int>(OBJECT, object, attribute) != 0;
  }
  advanced->SetCheckedEnabled(anyAdvanced ? 1 : 0, object >= 0);
  EnableWindow(GetDlgItem(panel, IDC_JEO_MAPDLG), object >= 0);
  ShowStateTip(panel, IDC_JEO_BWD, db.Get<int>(SCENE, SCENE_GEO_BACKWARD), kBackwardTips);
  ShowStateTip(panel, IDC_JEO_DONE, object >= 0 ? db.Get<int>(OBJECT, object, OBJ_GEO_DONE) : -1, kDoneTips);
}

/// One undo step under the action's name.
void Step(MrvI& scene, const char* name, const std::function<void()>& change) {
  // The change runs at once, between Begin and Accept, so callers may capture their locals by
  // reference. A `return` inside the change leaves just the lambda, and Accept still follows.
  // Names are passed untranslated, since they are translated here.
  Db(scene).Begin();
  change();
  Db(scene).Accept(Translate(name));
}

// Control wins when both keys are down. Zero, with neither key, stands for the plain deletion at
// the current frame. The keys are read at the moment of the call, so it belongs directly in the
// handling of the click.
int DeletionFlags() { return IsKeyDown(VK_CONTROL) ? kDeleteAllKeys : IsKeyDown(VK_SHIFT) ? kDeleteKeysOnward : 0; }

/// The Advanced menu's options of the selected object, as main-menu commands so that keys and scripts reach them.
struct GeoOption {
  int command, attribute;  ///< attribute -1: whether the object affects its parent at the frame
  const char* label;
  const char* undoName;
};
// The registered commands keep references to these entries, which works because the array lasts as
// long as the program. An added option needs a command id here and, in ToggleGeoOption, a case of
// its own.
constexpr GeoOption kGeoOptions[] = {
    {IDM_JEO_AFFECTPAR, -1, "Affect Parent", "Set GeoH Affect Parent"},
    {IDM_JEO_ISFINE, OBJ_GEO_IS_FINE, "Fine", "Set GeoH IsFine"},
    {IDM_JEO_CAREFUL, OBJ_GEO_CAREFUL, "Careful", "Set GeoH Careful"},
    {IDM_JEO_SPINNY, OBJ_GEO_SPINNY, "Spinny", "Set GeoH Spinny"},
    {IDM_JEO_UNBOUND, OBJ_GEO_UNBOUND, "Unbound", "Set GeoH Unbound"},
};

// With no object selected each option reads as off, so menu marks can be asked for at any time.
bool GeoOptionOn(const MrvI& scene, const GeoOption& option) {
  const int object = SelectedObject(scene);
  if (object < 0) return false;
  if (option.attribute < 0) return GetGeoAffectsParent(scene, object, Focus(scene).CurrentFrame());
  return Db(scene).Get<int>(OBJECT, object, option.attribute) != 0;
}

void ToggleGeoOption(MrvI& scene, const GeoOption& option) {
  const int object = SelectedObject(scene);
  if (object < 0) return;
  // The new value is worked out before the step begins, from the same reading that gives the menu
  // its check mark, so a command always reverses what the menu shows.
  const bool on = !GeoOptionOn(scene, option);
  Step(scene, option.undoName, [&] {
    // Only the parent option is tracked again here, from the root of the hierarchy; the others
    // just call their setters. OBJ_GEO_UNBOUND is reached through `default`, so an attribute added
    // to the table without its own case would change Unbound instead.
    switch (option.attribute) {
      case -1:
        SetGeoAffectsParent(scene, object, Focus(scene).CurrentFrame(), on);
        Retrack(scene, object);
        break;
      case OBJ_GEO_IS_FINE: Objects(scene).SetGeoIsFine(object, on); break;
      case OBJ_GEO_CAREFUL: Objects(scene).SetGeoCareful(object, on); break;
      case OBJ_GEO_SPINNY: Objects(scene).SetGeoSpinny(object, on); break;
      default: Objects(scene).SetGeoUnbound(object, on); break;
    }
  });
}

void ShowAdvancedMenu(MrvI& scene, HWND panel) {
  MenuItems items;
  for (const GeoOption& option : kGeoOptions) {
    // Each entry runs its registered main-menu command instead of toggling the option directly, so
    // a choice made here takes the same route as a key press. The id is copied into the callback,
    // while the scene is held by reference.
    items.push_back(
        MenuItem(
            Translate(option.label), [&scene, id = option.command] { DoMenuCommand(scene, id); }, option.command)
            .Checked(GeoOptionOn(scene, option)));
  }
  // The menu opens with its corner at the button's lower left, in the screen coordinates that
  // GetWindowRect returns.
  RECT box{};
  GetWindowRect(GetDlgItem(panel, IDC_JEO_ADVANCED), &box);
  ShowPopupMenu(Widget::FromWindow(panel), items, IPoint{box.left, box.bottom});
}

void SetKey(MrvI& scene, int object, bool on, bool withChildren) {
  const int frame = Focus(scene).CurrentFrame();
  Step(scene, on ? "Set GeoHTrack Keys" : "Remove GeoHTrack Keys", [&] {
    SetGeoKey(scene, object, frame, on, withChildren);
    // `top` ends as the highest object that received a key, and tracking starts there. Without
    // ancestors to key, it remains the object itself.
    int top = object;
    if (on && withChildren) {
      // Turning a key on with children also keys the chain above, each ancestor by itself so that
      // its other branches stay untouched. For C under B under A, C is keyed with its children,
      // then B, then A, and tracking starts at A. The step count bounds the walk by the number of
      // objects, so a loop in the parent links cannot hang it. Turning keys off never climbs.
      for (int ancestor = Objects(scene).GetGeoParent(object), steps = 0;
           ancestor >= 0 && steps <= Db(scene).Count(OBJECT);
           ancestor = Objects(scene).GetGeoParent(ancestor), ++steps) {
        SetGeoKey(scene, ancestor, frame, true, false);
        top = ancestor;
      }
    }
    GeoHTrack(scene, top, frame, kGeoSceneDirection, true);
  });
}

// Turning the preview on needs a GeoH object. Turning it off is refused while an ancestor is in
// preview, because that ancestor's setting would go on covering this object.
void SetLiveSolve(MrvI& scene, HWND panel, int object, bool on) {
  const int frame = Focus(scene).CurrentFrame();
  if (on) {
    Step(scene, "Set Live Preview", [&] {
      if (!IsGeoH(scene, object)) {
        MessageBox(panel, "Only GeoH objects can be in Live-Preview."_tr, "Operation not allowed"_tr,
                   MB_OK | MB_ICONEXCLAMATION);
        return;
      }
      Db(scene).Put(1, OBJECT, object, OBJ_GEO_LIVE_SOLVE);
    });
    return;
  }
  if (Objects(scene).HasLivePreviewAncestor(object)) {
    char text[512];
    // The translated text serves as the format, so each translation must keep exactly one %s for
    // the object's name. A long name is cut to fit the buffer.
    std::snprintf(text, sizeof text, Translate("Make sure none of '%s' parents is in Live-Preview.").c_str(),
                  Objects(scene).GetObjName(object).c_str());
    MessageBox(panel, text, "Operation not allowed"_tr, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The order of the two calls matters: the tracking has to run while the preview is still set,
  // and clearing comes second. Both are in one step, so undo brings back the setting and the
  // stored results together.
  Step(scene, "Set Live Preview", [&] {
    // The previewed poses become stored results before the preview goes.
    GeoHTrackFromFrame(scene, object, frame);
    Objects(scene).ClearLivePreview(object);
  });
}

// The single entry for button, list and swatch actions. A case that ends in `break` goes on to
// flush the caches and redraw every window; one that returns skips this, because it changed
// nothing, was passed on elsewhere, or touched the panel alone. A new case that alters the scene
// should end in `break`.
void RunCommand(MrvI& scene, HWND panel, int id, int code) {
  const UIEventScope report(id, panel);
  SetLastCommandId(id);
  const int object = SelectedObject(scene), frame = Focus(scene).CurrentFrame(), shot = Focus(scene).ActiveShot();
  const bool rightClick = code == PushButton::kRightClicked;
  switch (id) {
    case IDC_PB_REWIND:
    case IDC_PB_BACK1:
    case IDC_PB_FWD1:
    case IDC_PB_TOEND:
    case IDC_PB_BACKKEY:
    // Moving through the frames is left to the shared action code under the same ids, so this
    // panel adds no step or redraw of its own.
    case IDC_PB_FWDKEY: Action(scene, id, 0); return;
    case IDC_PB_PLAY:
      // Here a right click only stops playback that is running; it never starts it.
      if (rightClick && WindowState(scene).playState != PlayState::Playing) return;
      PanelPlayCommand(scene, panel, code);
      return;
    case IDC_TRK_DELETE: SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_EDIT_DELETE, 0); return;
    case IDC_JEO_CHANNEL:
      Step(scene, "Set GeoHTrack Channel", [&] {
        // A button with no current item, reported as a negative number, stores channel 0.
        Db(scene).Put(std::max(0, PushButton::Find(panel, id)->currentItem), SHOT, shot, SHOT_GEO_CHANNEL);
        // Forward: nothing is tracked while the scene tracks backward.
        TrackGeoH(scene, frame, 0);
      });
      break;
    case IDC_JEO_BWD:
      Step(scene, "Set GeoHTrack Direction for scene", [&] {
        const bool backward = PushButton::Find(panel, id)->currentItem == 1;
        SceneWide(scene).SetObjKeyMode(backward ? 1 : 0);
        TrackGeoH(scene, frame, 0);
        // The sign is set from the direction instead of being flipped, so choosing the same
        // direction twice has no further effect: a rate of 2 becomes -2 for backward and stays -2
        // if backward is chosen again. The play buttons are updated after the step because they
        // depend on this.
        UiState(scene).pbrate = backward ? -std::abs(UiState(scene).pbrate) : std::abs(UiState(scene).pbrate);
      });
      UpdatePlayButtons(scene);
      break;
    case IDC_JEO_ALPHAPOL:
      // A list sends other notifications too, such as opening and closing. Without this test each
      // of them would record an undo step.
      if (code != CBN_SELCHANGE) return;
      Step(scene, "Set Alpha Polarity",
           [&] { Db(scene).Put(Boxer::Find(panel, id)->CurrentId(), SHOT, shot, SHOT_GEO_ALPHA_POLARITY); });
      break;
    case IDC_JEO_SHOW:
      if (code != CBN_SELCHANGE) return;
      // This is a display setting and not scene data, so it makes no undo step and needs no redraw
      // of the views; refreshing the panel is enough.
      shownKind = std::clamp(Boxer::Find(panel, id)->current, 0, kGeoParamKinds - 1);
      GeoHPanelUpdate(scene, panel);
      return;
    case IDC_JEO_MAPDLG:
      if (object < 0) {
        MessageBeep();
        return;
      }
      RunVertexWeightMapDialog(scene, MainWindowOf(scene));
      break;
    default: {
      // The perspective views' toolbars need no selected object.
      if (id == IDC_JEO_LAUNCHGEO || id == IDC_JEO_LAUNCHPIN || id == IDC_JEO_LAUNCHSMUDGE) {
        return TogglePerspectToolbar(scene, id == IDC_JEO_LAUNCHPIN   ? "Pinning"
                                            : id == IDC_JEO_LAUNCHGEO ? "GeoHTrack"
                                                                      : "Smudge-Relax");
      }
      // Everything from here on acts on the selected object, so the cases below can use the index
      // without testing it again.
      if (object < 0) return;
      // The position found in kLocks is the row number, which Joint turns into the joint to
      // change. With Y up, the third lock button acts on joint 1.
      const auto lockRow = std::ranges::find(kLocks, id);
      if (lockRow != kLocks.end()) {
        const int joint = Joint(scene, int(lockRow - kLocks.begin()));
        if (rightClick) {
          // The flags are read once, so the undo name and the deletion agree even if the user lets
          // go of the key in between.
          const int flags = DeletionFlags();
          Step(scene,
               flags & kDeleteAllKeys      ? "Delete all locked keys on joint"
               : flags & kDeleteKeysOnward ? "Truncate locked keys on joint"
                                           : "Delete locked key on joint",
               [&] {
                 DeleteGeoLockedKeys(scene, joint, object, frame, flags);
                 RetrackFrom(scene, object);
               });
        } else {
          // The lock buttons are toggles, so the state read here is taken as the wanted one and
          // written as it stands, not inverted.
          const bool locked = PushButton::Find(panel, id)->checked != 0;
          Step(scene, "Set GeoHTrack joint locked", [&] {
            SetGeoParamLocked(scene, object, joint, frame, locked);
            RetrackFrom(scene, object);
          });
        }
        break;
      }
      switch (id) {
        case IDC_JEO_DONE:
          if (!IsGeoH(scene, object)) return;
          Step(scene, "Set GeoHTrack done", [&] {
            // The tree is a temporary built for this one call and freed when the step's lambda
            // ends; `node` points into it and must not be kept. If no tree is built or the object
            // is not found in it, nothing is set.
            const std::unique_ptr<JeoNode> tree = BuildGeoHTree(scene, object);
            if (JeoNode* node = tree ? tree->Find(object) : nullptr)
              node->SetDone(PushButton::Find(panel, id)->currentItem == 1, true);
          });
          break;
        case IDC_JEO_COLOR: {
          // Only the two swatch codes are accepted; another notification from the control would
          // otherwise store the colour again and add an undo step.
          if (code != Swatch::kColorChanged && code != Swatch::kRightClicked) return;
          const bool toDefault = code == Swatch::kRightClicked;
          Step(scene, "Set Object Color", [&] {
            const Color color = toDefault ? Color::FromPacked(PrefColor(kDefaultObjectColor))
                                          : Swatch::Find(panel, id)->GetBackgroundColor();
            // Scales a component from 0..1 to a whole number from 0 to 255, rounding to the
            // nearest: 0.5 gives 127.5 and so 128. The clamp keeps a component above 1 from
            // spilling into its neighbour when the three are packed.
            const auto byte = [](float value) { return std::clamp(int(std::lround(value * 255)), 0, 255); };
            Db(scene).Put(int(PackColor(byte(color.r), byte(color.g), byte(color.b))), OBJECT, object, OBJ_COLOR);
          });
          break;
        }
        case IDC_JEO_AFFECTPAR:
          Step(scene, "Set Affects Parent", [&] {
            SetGeoAffectsParent(scene, object, frame, Widget::Find<CheckBox>(panel, id)->IsChecked());
            Retrack(scene, object);
          });
          break;
        case IDC_JEO_ROT_ORDER: {
          if (code != CBN_SELCHANGE) return;
          const int shown = std::clamp(Boxer::Find(panel, id)->current, 0, 5);
          Step(scene, "Set Rotation Order", [&] {
            // The map that turned the stored order into the shown one also turns it back. With Y
            // up, choosing entry 1 (XZY) stores 0, which the next refresh shows as entry 1 again.
            Db(scene).Put(YUp(scene) ? kYUpOrders[shown] : shown, OBJECT, object, OBJ_GEO_ROT_ORDER);
            GeoHTrack(scene, object, frame, kGeoSceneDirection, true);
          });
          break;
        }
        case IDC_JEO_KEYFRM:
          if (rightClick) {
            Step(scene, "Clear GeoHTrack 'Key' frames", [&] {
              // Shift is tested by itself here and DeletionFlags is not used, because a right
              // click on Key has just two forms: this frame, or this frame onward. Control has no
              // meaning for it.
              DeleteGeoKeyFrames(scene, object, frame, IsKeyDown(VK_SHIFT) ? kDeleteKeysOnward : 0);
              GeoHTrack(scene, object, frame, kGeoSceneDirection, true);
            });
          } else {
            // Control limits the change to this object; without it SetKey includes the children
            // and, when turning on, the ancestors.
            SetKey(scene, object, PushButton::Find(panel, id)->checked != 0, !IsKeyDown(VK_CONTROL));
          }
          break;
        case IDC_JEO_LIVE_SOLVE:
          SetLiveSolve(scene, panel, object, Widget::Find<CheckBox>(panel, id)->IsChecked());
          break;
        case IDC_JEO_ADVANCED: ShowAdvancedMenu(scene, panel); break;
        default: return;
      }
    }
  }
  // The cached drawing data is dropped before the redraw, so the views are drawn from the changed
  // scene rather than from what was cached before.
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
}

/// A drag of a value spinner is one step that keeps its last value; a typed or clicked value is one of its own. A click
/// on its key mark deletes lock keys.
void ConnectValueSpinner(HWND panel, MrvI& scene, int row) {
  Spinner* spinner = Spinner::Find(panel, kSpins[row]);
  // The object and frame are looked up at each write, not when the panel opens, so one connection
  // serves whatever is selected later. The scene is captured by reference and must outlive the
  // panel. The row is translated at each write as well, so a change of the up axis takes effect at
  // once.
  const auto write = [&scene, row](double value) {
    const int object = SelectedObject(scene), frame = Focus(scene).CurrentFrame();
    if (object < 0) return;
    const GeoWrite result =
        SetGeoParam(scene, ShownKind(), Joint(scene, row), object, frame, UiState(scene).lock_children != 0, value);
    // A value that cannot be set is reported in the status line by joining "Could NOT " to the
    // row's undo name. Tracking still runs afterwards, as it does for a value that was accepted.
    if (result == GeoWrite::NotSettable) ShowStatus(Translate("Could NOT ") + Translate(kRowUndoNames[row]));
    GeoHTrack(scene, object, frame, kGeoSceneDirection, true);
  };
  // The helper handles the undo step, so `write` must not open one itself. The caches are flushed
  // after every value, which lets the views follow a drag, and an abandoned edit refreshes the
  // panel to put back the scene's value.
  ConnectSpinnerStep(*spinner, scene,
                     {.undoName = Translate(kRowUndoNames[row]),
                      .write =
                          [&scene, write](double value) {
                            write(value);
                            Windows(scene).FlushGLCaches();
                          },
                      .enabled = [&scene] { return SelectedObject(scene) >= 0; },
                      .abandoned = [&scene, panel] { GeoHPanelUpdate(scene, panel); }});
  Connect(spinner, &Spinner::KeyRightClicked, [&scene, row] {
    const int object = SelectedObject(scene), frame = Focus(scene).CurrentFrame();
    // The other kinds show no lock values and so carry no key mark; a click there must not delete
    // lock keys that the user cannot see.
    if (object < 0 || (ShownKind() != GeoParamKind::JointsOrLocks && ShownKind() != GeoParamKind::Locks)) return;
    Step(scene, "Delete lock key(s)", [&] {
      DeleteGeoLockKeys(scene, Joint(scene, row), object, frame, DeletionFlags());
      GeoHTrack(scene, object, frame, kGeoSceneDirection, true);
    });
    Windows(scene).FlushGLCaches();
    Windows(scene).RedrawAll();
  });
}

void ConnectKeyEvery(HWND panel, MrvI& scene) {
  ConnectSpinnerStep(*Spinner::Find(panel, IDC_JEO_KEYEVERY), scene,
                     {.undoName = Translate("Set Geo Key Every"),
                      .write =
                          [&scene](double value) {
                            const int object = SelectedObject(scene);
                            // The spinner hands over a double, which is rounded to a whole number
                            // of frames, so 4.6 becomes 5. The new interval can change which keys
                            // exist, so the object is tracked again right after.
                            Objects(scene).SetGeoKeyEvery(object, int(std::lround(value)), true);
                            GeoHTrack(scene, object, Focus(scene).CurrentFrame(), kGeoSceneDirection, true);
                          },
                      .enabled = [&scene] { return SelectedObject(scene) >= 0; },
                      .abandoned = [&scene, panel] { GeoHPanelUpdate(scene, panel); }});
}

// The order counts: icons, texts and spinner ranges come first, then the connections, and the
// refresh comes near the end. The refresh selects list entries and clamps values to the ranges, so
// it needs both in place.
void OpenPanel(MrvI& scene, HWND panel) {
  open_adjust(panel, IDD_JEOTRACK_PANEL);
  PushButton::Find(panel, IDC_TRK_DELETE)->SetIcon("delete");
  PushButton::Find(panel, IDC_JEO_BWD)->SetIcons({"track-forward", "track-backward"});
  PushButton* channel = PushButton::Find(panel, IDC_JEO_CHANNEL);
  channel->SetIcons({"channel-rgb", "channel-red", "channel-green", "channel-blue", "channel-luma", "channel-alpha"});
  channel->flyout = true;
  PushButton::Find(panel, IDC_JEO_DONE)->SetIcons({"unlock", "lock"});
  PushButton::Find(panel, IDC_JEO_KEYFRM)->SetToggles();
  for (const int id : kLocks) PushButton::Find(panel, id)->SetToggles();
  std::vector<std::string> orders, kinds, alpha;
  for (const char* order : kRotationOrders) orders.push_back(order);
  for (const char* kind : kKinds) kinds.push_back(Translate(kind));
  for (const char* use : {"Ignore", "Include", "Exclude"}) alpha.push_back(Translate(use));
  Boxer::Find(panel, IDC_JEO_ROT_ORDER)->SetTexts(orders, -1);
  Boxer::Find(panel, IDC_JEO_SHOW)->SetTexts(kinds, -1);
  Boxer::Find(panel, IDC_JEO_ALPHAPOL)->SetTexts(alpha, -1);

  const int camera = Focus(scene).ActiveCamera();
  // Without a valid camera the size falls back to 1, which keeps the spinner step above zero. A
  // camera with a world size of 200 gives a step of 0.005 × 200 = 1. The step is worked out once,
  // when the panel opens.
  const double world = camera >= 0 && camera < Db(scene).Count(OBJECT) ? Objects(scene).GetObjWorldSize(camera) : 1;
  for (int row = 0; row < 7; ++row) {
    Spinner* spin = Spinner::Find(panel, kSpins[row]);
    if (row < 3) {
      spin->Setup(Spinner::eReal, false, -kHuge, 0, kHuge, kPositionStepOfWorld * world);
    } else if (row < 6) {
      const double limit = row == 4 ? kTiltLimit : kThousandDegrees;
      spin->Setup(Spinner::eAngle, false, -limit, 0, limit, kQuarterDegree);
    } else {
      // Unlike the positions, a distance cannot be negative, so its range starts at 0.
      spin->Setup(Spinner::eReal, false, 0, 0, kHuge, kPositionStepOfWorld * world);
    }
    ConnectValueSpinner(panel, scene, row);
  }
  // Whole numbers from 0 to 1000, in steps of 1; 0 means that no periodic keys are made.
  Spinner::Find(panel, IDC_JEO_KEYEVERY)->Setup(Spinner::eInteger, false, 0, 0, 1000, 1);
  ConnectKeyEvery(panel, scene);
  Swatch* swatch = Swatch::Find(panel, IDC_JEO_COLOR);
  // The swatch reports through signals, which are turned into the same id and code form as the
  // other controls, so that colour changes also pass through RunCommand and its final redraw.
  Connect(swatch, &Swatch::ColorChanged,
          [&scene, panel](const Color&) { RunCommand(scene, panel, IDC_JEO_COLOR, Swatch::kColorChanged); });
  Connect(swatch, &Swatch::RightClicked,
          [&scene, panel] { RunCommand(scene, panel, IDC_JEO_COLOR, Swatch::kRightClicked); });
  // Tested once, while the panel opens, so the callback has to be set through
  // OnPerspectToolbarToggle before then for the three buttons to be usable.
  for (const int id : {IDC_JEO_LAUNCHGEO, IDC_JEO_LAUNCHPIN, IDC_JEO_LAUNCHSMUDGE})
    EnableWindow(GetDlgItem(panel, id), ToolbarToggle() != nullptr);
  SetupPlayControls(scene, panel);
  // While the panel is open, playing and stepping in the scene's GeoH direction track each frame reached.
  ++WindowState(scene).trackWhilePlaying;
  SetDialogToolTips(kGeoHPanelTips, panel);
  GeoHPanelUpdate(scene, panel);
  ReportUIEvent(IDD_JEOTRACK_PANEL, panel, UIEventType::DialogOpened);
}

/// The panel's messages, for the scene it serves.
INT_PTR GeoHPanelHandler(MrvI& scene, HWND panel, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: OpenPanel(scene, panel); return 1;
    case kMsgRefresh: GeoHPanelUpdate(scene, panel); return 0;
    case WM_DESTROY:
      // Balances the increment made in OpenPanel. The value is a count and not a flag, so closing
      // one panel does not stop tracking for another that is still open on the same scene.
      --WindowState(scene).trackWhilePlaying;
      // The scene's record is cleared only if it still names this window; a panel opened later may
      // have replaced it, and that record has to stay.
      if (WindowState(scene).geohPanel == panel) WindowState(scene).geohPanel = nullptr;
      return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDC_PB_FRAME) {
        // The typed frame is taken when the field loses the focus or Return is pressed, not at
        // each keystroke, so a half-typed number never moves the scene.
        if (HIWORD(wParam) == EN_KILLFOCUS || HIWORD(wParam) == EN_RETURN) GoToTypedFrame(scene, panel);
        return 1;
      }
      RunCommand(scene, panel, id, HIWORD(wParam));
      return 1;
    }
    default: return ThemedDialogMessage(panel, message, wParam);
  }
}

/// Records the panel's window with its scene (which shows the GeoH weights while it is set) and the scene with the
/// window, and hands every message to GeoHPanelHandler.
INT_PTR GeoHPanelDlgProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  // The state is stored before the handler sees this message, because the handler needs the scene
  // to set up the controls. The scene's address arrives as the creation parameter from
  // CreateGeoHPanel.
  if (message == WM_INITDIALOG) {
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    WindowState(scene).geohPanel = panel;
    SetWindowLongPtr(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new GeoHPanelState{scene}));
  }
  GeoHPanelState* state = StateOf(panel);
  // Messages that arrive before WM_INITDIALOG or after WM_DESTROY find no state and are reported
  // as not handled.
  if (!state) return 0;
  const INT_PTR result = GeoHPanelHandler(state->scene, panel, message, wParam, lParam);
  // The handler has already run for this message and used the state, so it can now be freed. The
  // pointer is cleared as well, so that later messages to the window do not reach freed memory.
  if (message == WM_DESTROY) {
    SetWindowLongPtr(panel, GWLP_USERDATA, 0);
    delete state;
  }
  return result;
}

}  // namespace

// The dialog is modeless: the call returns while the panel stays open, and the scene whose address
// is passed here must live until the window is destroyed.
HWND CreateGeoHPanel(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &kGeoHPanel, host, GeoHPanelDlgProc, reinterpret_cast<LPARAM>(&scene));
}

void RegisterGeoHOptionCommands() {
  std::vector<Command> commands;
  for (const GeoOption& option : kGeoOptions) {
    // Each command gets three callbacks: one to run it, one for whether it is available and one
    // for its check mark. They look up the selection when called. `option` refers to the entry in
    // the static table, not to a loop copy, so the reference stays valid after this function
    // returns.
    commands.push_back({option.command, [&option](MrvI& scene) { ToggleGeoOption(scene, option); },
                        [](MrvI& scene) { return IsGeoH(scene, SelectedObject(scene)); },
                        [&option](MrvI& scene) { return GeoOptionOn(scene, option); }});
  }
  RegisterCommands(commands);
}

// A later call replaces the earlier callback, and an empty one turns the toolbar commands off.
void OnPerspectToolbarToggle(PerspectToolbarToggle toggle) { ToolbarToggle() = std::move(toggle); }

void TogglePerspectToolbar(MrvI& scene, std::string_view name) {
  // With no callback set the request is dropped silently, so callers need no test of their own.
  if (ToolbarToggle()) ToolbarToggle()(scene, name);
}
