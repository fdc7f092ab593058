// The Coordinate panel. It keeps no state of its own beyond an open spinner drag: every control is rebuilt from the
// selected trackers of the active object, and each change is one undo step over all of them.

#include "ui/solver/coordinate_panel.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/solver/panel_support.h"
#include "ui/solver/target_tracker_dialog.h"
#include "ui/tracking/tracker_selection_controls.h"
#include "ui/window/panels.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// The largest finite float, which leaves the coordinate and distance spinners without a practical
// limit.
constexpr double kMostCoordinate = 3.4028234663852886e38;
// The seed spinners step by this fraction of the object's world size.
constexpr double kSeedStepOfWorld = 0.005;
// With a sensitivity of 1, a nudge of 100 gives exp(0.1), about 1.105, and the ends of the range
// give about 2.718 and 0.368. The factor is never zero or negative, and 0 means no change.
constexpr double kNudgeRange = 1000, kNudgeStep = 0.2;
// The nudge factor is exp(kNudgePerUnit * sensitivity * value).
constexpr double kNudgePerUnit = 0.001;
// The answer to the nudge spinner's right click, which tells it the click was taken.
constexpr INT_PTR kRightClickTaken = 48879;
// Aspects of 1.778 and 1.785 count as the same, 1.78 and 1.85 don't.
constexpr double kAspectTolerance = 0.01;
constexpr const char* kSetupCaptions[] = {"*3", "Or", "LR", "FB", "Pl"};
// Rows are the displayed axes and columns follow PolarityChoice, so a choice can be handed to the
// button as its item number.
constexpr const char* kPolarityCaptions[3][4] = {
    {"X", "X+", "X-", "X?"}, {"Y", "Y+", "Y-", "Y?"}, {"Z", "Z+", "Z-", "Z?"}};
// Indexed by displayed axis, as kSeedIds is; the internal axis behind it depends on the scene's
// axis mode.
constexpr int kPolarityIds[3] = {IDC_S3D_POLX, IDC_S3D_POLY, IDC_S3D_POLZ};
constexpr int kSeedIds[3] = {IDC_S3D_SEEDX, IDC_S3D_SEEDY, IDC_S3D_SEEDZ};
// The order matches the four texts that ShowSolved builds, with the error last.
constexpr int kSolvedIds[4] = {IDC_S3D_SOLX, IDC_S3D_SOLY, IDC_S3D_SOLZ, IDC_S3D_ERR};
// TRACKER_POLAR: the positive bit of axis i is 1 << i, the negative 16 << i.
constexpr int kPolarPlus = 1, kPolarMinus = 16, kPolarAxisBits = 0x77;
// The values are also the item numbers of the polarity buttons. The mixed one stands for a
// selection that disagrees and is never written as such to a tracker.
enum PolarityChoice { kNoPolarity = 0, kPositive = 1, kNegative = 2, kMixedPolarity = 3 };

// The text is the key for the look-up in kCoordPanelTexts as well as the question itself, so both
// uses share this one constant.
constexpr const char* kCloneOrMove = "Would you like to clone the trackers to the object(yes), or move them(no)?";
const TipTable kCoordPanelTexts{kCloneOrMove};

/// A solved value's read-out, whose caption names it until a tracker fills it.
DialogItem SolvedField(int id, const char* caption, DialogBox box) {
  // Made as an ordinary edit field; SetUpControls turns it read-only.
  return dlg::Control("REdit", id, caption, box, WS_TABSTOP | ES_AUTOHSCROLL);
}

const DialogTemplate kCoordPanel{IDD_SLIST_PANEL,
                                 "Coordinates",
                                 108,
                                 265,
                                 dlg::kPanel,
                                 {
                                     dlg::Title("Parent", {0, 0, 108, 10}),
                                     dlg::Combo(IDC_S3D_OBJ, {5, 12, 70, 12}),
                                     dlg::Button(IDC_S3D_TRIGND, "*3", {79, 12, 26, 12}),
                                     dlg::Title("Seed and Lock", {0, 28, 108, 10}),
                                     dlg::Button(IDC_S3D_POLX, "X", {5, 40, 20, 12}),
                                     dlg::Spin(IDC_S3D_SEEDX, {28, 40, 77, 12}),
                                     dlg::Button(IDC_S3D_POLY, "Y", {5, 55, 20, 12}),
                                     dlg::Spin(IDC_S3D_SEEDY, {28, 55, 77, 12}),
                                     dlg::Button(IDC_S3D_POLZ, "Z", {5, 70, 20, 12}),
                                     dlg::Spin(IDC_S3D_SEEDZ, {28, 70, 77, 12}),
                                     dlg::Button(IDC_S3D_SEED, "Seed", {5, 86, 31, 12}),
                                     dlg::Button(IDC_S3D_PEG, "Peg", {39, 86, 31, 12}),
                                     dlg::Button(IDC_S3D_FAR, "Far", {73, 86, 32, 12}),
                                     dlg::Spin(IDC_S3D_NUDGE, {5, 101, 100, 12}),
                                     dlg::Combo(IDC_S3D_LOCK, {5, 116, 100, 12}),
                                     dlg::Button(IDC_S3D_TARGET, "Target Point", {5, 131, 100, 12}),
                                     dlg::Label("Distance", {5, 148, 35, 10}),
                                     dlg::Spin(IDC_S3D_DIST, {42, 146, 63, 12}),
                                     dlg::Title("Solved", {0, 162, 108, 10}),
                                     dlg::Label("X", {5, 176, 20, 10}),
                                     SolvedField(IDC_S3D_SOLX, "(x)", {28, 174, 77, 12}),
                                     dlg::Label("Y", {5, 191, 20, 10}),
                                     SolvedField(IDC_S3D_SOLY, "(y)", {28, 189, 77, 12}),
                                     dlg::Label("Z", {5, 206, 20, 10}),
                                     SolvedField(IDC_S3D_SOLZ, "(z)", {28, 204, 77, 12}),
                                     dlg::Label("Error", {5, 221, 22, 10}),
                                     SolvedField(IDC_S3D_ERR, "(err)", {28, 219, 77, 12}),
                                     dlg::Button(IDC_S3D_SETSEED, "Set seed", {5, 236, 48, 12}),
                                     dlg::Button(IDC_S3D_ALLSEED, "All", {57, 236, 48, 12}),
                                     dlg::Check(IDC_S3D_EXPORTABLE, "Exportable", {5, 251, 100, 12}),
                                 }};
const ControlTipTable kCoordPanelTips{
    "coordpan",
    {
        {IDC_S3D_OBJ, "Owning camera or object."},
        {IDC_S3D_TRIGND, "Click origin, axis, plane points to define coordinates."},
        {IDC_S3D_POLX, "Desired polarity for X during prealignment, if any"},
        {IDC_S3D_SEEDX, "X Position for seed or constraint."},
        {IDC_S3D_POLY, "Desired polarity for Y during prealignment, if any"},
        {IDC_S3D_SEEDY, "Y Position for seed or constraint."},
        {IDC_S3D_POLZ, "Desired polarity for Z during prealignment, if any"},
        {IDC_S3D_SEEDZ, "Z Position for seed or constraint."},
        {IDC_S3D_SEED, "Use as seed for point seeding mode."},
        {IDC_S3D_PEG, "Peg constrained coordinates exactly to values."},
        {IDC_S3D_FAR, "Far point, on horizon."},
        {IDC_S3D_NUDGE,
         "Nudge tool: shift selected tracker seed points towards or away from the camera. Right-click to make "
         "seed align in 2D ON THIS FRAME."},
        {IDC_S3D_LOCK, "Constraint applicable to this point."},
        {IDC_S3D_TARGET,
         "Distance/constraint pt. Set: CMD-click in camera view. CMD-shift-click to set distance also. Reset: "
         "right-click button"},
        {IDC_S3D_DIST, "Distance to specified other tracker."},
        {IDC_S3D_SETSEED, "Apply this point's solved position as a seed position."},
        {IDC_S3D_ALLSEED, "Apply all points' solved positions as seed positions."},
        {IDC_S3D_EXPORTABLE, "Export this tracker during exports."},
    }};

// The lock tables: (value, text) in the order shown.
constexpr LockChoice kUnlinkedZUp[] = {
    {0, "Unconstrained"},        {7, "Lock Point"},          {15, "Origin"},
    {14, "On X Axis"},           {13, "On Y Axis"},          {11, "On Z Axis"},
    {12, "On XY Plane"},         {10, "On XZ Plane"},        {9, "On YZ Plane"},
    {6, "Any X Axis"},           {5, "Any Y Axis"},          {3, "Any Z Axis"},
    {4, "Any XY Plane (floor)"}, {2, "Any XZ Plane (back)"}, {1, "Any YZ Plane (side)"}};
// Values are in internal axes, texts in displayed ones. Bits 1, 2 and 4 hold x, y and z, and 8
// comes with the "On" entries. So 13, which is 8 + 4 + 1, leaves internal y free: that is "On Y
// Axis" with Z up, but "On Z Axis" here.
constexpr LockChoice kUnlinkedYUp[] = {
    {0, "Unconstrained"},        {7, "Lock Point"},          {15, "Origin"},
    {14, "On X Axis"},           {11, "On Y Axis"},          {13, "On Z Axis"},
    {10, "On XY Plane"},         {12, "On XZ Plane"},        {9, "On YZ Plane"},
    {6, "Any X Axis"},           {3, "Any Y Axis"},          {5, "Any Z Axis"},
    {4, "Any XZ Plane (floor)"}, {2, "Any XY Plane (back)"}, {1, "Any YZ Plane (side)"}};
// For a selection linked inside its own object: the locks relate to the linked tracker, so the
// entries with bit 8 don't appear.
constexpr LockChoice kSameObjectZUp[] = {
    {0, "Unconstrained"}, {7, "Identical Place"},       {6, "| | X Axis"},           {5, "| | Y Axis"},
    {3, "| | Z Axis"},    {4, "Same XY Plane (floor)"}, {2, "Same XZ Plane (back)"}, {1, "Same YZ Plane (side)"}};
constexpr LockChoice kSameObjectYUp[] = {
    {0, "Unconstrained"}, {7, "Identical Place"},       {6, "| | X Axis"},           {3, "| | Y Axis"},
    {5, "| | Z Axis"},    {4, "Same XZ Plane (floor)"}, {2, "Same XY Plane (back)"}, {1, "Same YZ Plane (side)"}};
// Between different objects a shared place is the only choice on offer.
constexpr LockChoice kOtherObject[] = {{7, "Identical Place"}};

/// A spinner drag holds one transaction open from its start to its end.
struct CoordSpinDrag : SceneAttachment {
  explicit CoordSpinDrag(MrvI&) {}
  // True from the start notification to the commit or cancel; changes and commits that come
  // without a start are ignored.
  bool open = false;
  // The undo name, set by ApplySpinner and used when the drag commits.
  std::string name;
};

int SceneAxisMode(MrvI& scene) { return Db(scene).Get<int>(SCENE, SCENE_AXES); }

/// The active object's selected trackers.
std::vector<int> Selection(MrvI& scene) {
  std::vector<int> selected;
  const int object = Focus(scene).ActiveObject();
  // The scene's selection can reach into other objects; those trackers must not be changed or
  // shown by this panel.
  for (const int tracker : Trackers(scene).SelectedTrackers())
    if (Trackers(scene).GetTkObject(tracker) == object) selected.push_back(tracker);
  return selected;
}

int LinkOf(MrvI& scene, int tracker) {
  const int link = Db(scene).Get<int>(TRACKER, tracker, TRACKER_LINK);
  // A link out of range or to the tracker itself counts as none, so callers need only test the
  // sign.
  return link >= 0 && link < Db(scene).Count(TRACKER) && link != tracker ? link : -1;
}

/// One value shared by all, or nothing when they differ or there are none.
template <typename Read>
auto Shared(const std::vector<int>& trackers, Read read) -> std::optional<decltype(read(0))> {
  if (trackers.empty()) return std::nullopt;
  const auto first = read(trackers.front());
  // Compared exactly: seeds of 2, 2 and 5 share nothing, and so do two numbers that differ only by
  // rounding.
  for (const int tracker : trackers)
    if (!(read(tracker) == first)) return std::nullopt;
  return first;
}

template <typename T>
T* Control(HWND panel, int id) {
  return Widget::Find<T>(panel, id);
}

/// The zero-weighted trackers follow a change of their locks, far flag or seed when the Track menu asks for it.
void ResolveZeroWeighted(MrvI& scene, int tracker) {
  // Call it after the new lock, flag or seed is stored, and inside the same undo step, so that one
  // undo takes back both the change and its solution.
  if (Trackers(scene).IsTkZWT(tracker) && UiState(scene).enable_zwt_calc > 0) SolveTrackerZWT(scene, tracker);
}

template <typename Change>
void ForSelection(MrvI& scene, const char* name, Change change) {
  UndoStep(scene, name, [&] {
    // The selection is read once, when the loop starts, so `change` can't alter which trackers are
    // visited.
    for (const int tracker : Selection(scene)) change(tracker);
  });
}

void SolvedAsSeed(MrvI& scene, const std::vector<int>& trackers) {
  UndoStep(scene, "Set Seed", [&] {
    for (const int tracker : trackers) {
      // A tracker without a solution keeps its seed and its seed flag, rather than taking over a
      // meaningless position.
      if (Trackers(scene).GetTkSolveStatus(tracker) == TKSOLVE_NONE) continue;
      Db(scene).Put(1, TRACKER, tracker, TRACKER_ISSEED);
      // Both attributes are in internal axes, so the position is copied without a conversion.
      Db(scene).Put(Db(scene).Get<Vector>(TRACKER, tracker, TRACKER_SOLVE), TRACKER, tracker, TRACKER_SEED);
    }
  });
}

bool ToggleState(HWND panel, int id) {
  auto* button = Control<PushButton>(panel, id);
  // A missing button, or one whose state is zero or negative, reads as off.
  return button && button->checked > 0;
}

void SetFar(MrvI& scene, bool far) {
  UndoStep(scene, "Far Point Mode", [&] {
    for (const int tracker : Selection(scene)) {
      // The far flag goes to the tracker's opposite as well, so that the pair stays alike; a
      // negative number means there is none.
      for (const int each : {tracker, Trackers(scene).GetTkOpposite(tracker)}) {
        if (each < 0) continue;
        Db(scene).Put(far ? 1 : 0, TRACKER, each, TRACKER_WANTFAR);
        // A position solved under the earlier setting is thrown away, so the panel shows the
        // tracker as unsolved until it is solved again.
        if (Trackers(scene).GetTkSolveStatus(each) != TKSOLVE_NONE) {
          Db(scene).Put(Vector(), TRACKER, each, TRACKER_SOLVE);
          Db(scene).Put(TKSOLVE_NONE, TRACKER, each, TRACKER_ISSOLVED);
        }
      }
      // Comes after the old solution is cleared, so a new zero-weighted solution isn't wiped out
      // by the lines above.
      ResolveZeroWeighted(scene, tracker);
    }
  });
}

void SetLock(MrvI& scene, HWND panel) {
  // Must be the same table that filled the drop-down, because the position in the list is all that
  // the control gives back.
  const auto table = ChooseLockTable(scene);
  const int position = Control<Boxer>(panel, IDC_S3D_LOCK)->CurrentId();
  // Covers an empty table, which a selection with mixed links has, and a list without a choice.
  if (position < 0 || position >= int(table.size())) return;
  ForSelection(scene, "Tracker Lock", [&](int tracker) {
    // Only the bits in TKLOCK_ANY are replaced; the attribute's other bits stay as they were.
    const int kept = Db(scene).Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & ~TKLOCK_ANY;
    Db(scene).Put(kept | table[size_t(position)].value, TRACKER, tracker, TRACKER_AXLOCK);
    ResolveZeroWeighted(scene, tracker);
  });
}

void SetPolarity(MrvI& scene, HWND panel, int axis) {
  auto* button = Control<PushButton>(panel, kPolarityIds[axis]);
  const int choice = button ? button->currentItem : kNoPolarity;
  const int mode = SceneAxisMode(scene);
  ForSelection(scene, "Set Axis Polarity", [&](int tracker) {
    // The edit is made in displayed axes and turned back afterwards. With axis mode 1, choosing
    // "Y+" sets the shown bit 2, which is stored as 4, internal +z.
    int shown = PolarityToDisplay(mode, Db(scene).Get<int>(TRACKER, tracker, TRACKER_POLAR));
    // Both signs of the axis go first: for axis 1 the mask is 17 << 1, or 34. Choosing no polarity
    // therefore just leaves the axis cleared, and the other two axes keep theirs.
    shown &= ~((kPolarPlus | kPolarMinus) << axis);
    if (choice == kPositive) shown |= kPolarPlus << axis;
    if (choice == kNegative) shown |= kPolarMinus << axis;
    Db(scene).Put(PolarityFromDisplay(mode, shown), TRACKER, tracker, TRACKER_POLAR);
  });
}

/// The object named by the drop-down's text; a leading "*" marks an object of another shot. The list holds only the
/// objects' names, so the chosen one always names an object. A name that itself starts with "*" is found as it stands.
int ObjectNamed(MrvI& scene, const std::string& text) {
  const auto NObj = [&scene] { return Db(scene).Count(OBJECT); };
  const auto find = [&](std::string_view name) {
    // The first object with the name wins; a count equal to NObj means that none has it.
    int i = 0;
    while (i < NObj() && Objects(scene).GetObjName(i) != name) ++i;
    return i;
  };
  // The whole text is tried before the star is taken off, or an object really named "*Cam" would
  // be mistaken for "Cam" of another shot.
  int i = find(text);
  if (i == NObj() && !text.empty() && text.front() == '*') i = find(std::string_view(text).substr(1));
  MV_ASSERT(i < NObj());
  return i;
}

void ChangeOwner(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const int target = ObjectNamed(scene, Control<Boxer>(panel, IDC_S3D_OBJ)->CurrentItemText());
  const int answer =
      MessageBox(MainWindowOf(scene), kCoordPanelTexts.Lookup(kCloneOrMove), "Moravelle", MB_YESNOCANCEL);
  if (answer == IDCANCEL) return;
  // Collected before any owner changes: Selection compares owners with the active object, so a
  // moved tracker would drop out of it.
  const std::vector<int> trackers = Selection(scene);
  db.Begin();
  for (const int tracker : trackers) {
    if (answer == IDYES) {
      const int copy = Trackers(scene).CloneTracker(tracker, "");
      db.Put(target, TRACKER, copy, TRACKER_OBJ);
      // The clones are left unselected, so the selection stays on the originals.
      Trackers(scene).SetTkSelected(copy, false);
    } else {
      db.Put(target, TRACKER, tracker, TRACKER_OBJ);
    }
  }
  // Moved trackers belong to another object now, so they don't stay selected.
  if (answer == IDNO) Trackers(scene).ClearTkSelection();
  // The per-object lists depend on TRACKER_OBJ, so they are rebuilt once every owner is written,
  // and still inside the transaction.
  Trackers(scene).RebuildObjTrackerLists();
  Trackers(scene).UpdateTkCache();
  db.Accept(answer == IDYES ? "Clone to object" : "Tracker's Object");
  Windows(scene).RedrawAll();
}

void Command(MrvI& scene, HWND panel, int id, int code) {
  switch (id) {
    // Takes every tracker of the active object, whatever is selected; SolvedAsSeed passes over the
    // unsolved ones.
    case IDC_S3D_ALLSEED: return SolvedAsSeed(scene, Trackers(scene).ObjTrackers(Focus(scene).ActiveObject()));
    case IDC_S3D_SETSEED: return SolvedAsSeed(scene, Selection(scene));
    case IDC_S3D_SEED: {
      const int seed = ToggleState(panel, id) ? 1 : 0;
      return ForSelection(scene, "Seed Mode", [&](int t) { Db(scene).Put(seed, TRACKER, t, TRACKER_ISSEED); });
    }
    case IDC_S3D_PEG: {
      const bool peg = ToggleState(panel, id);
      return ForSelection(scene, "Tracker is pegged", [&](int t) {
        const int locks = Db(scene).Get<int>(TRACKER, t, TRACKER_AXLOCK);
        // Pegging shares the attribute with the axis locks, so only its own bits are set or
        // cleared.
        Db(scene).Put(peg ? locks | TKLOCK_PEGGED : locks & ~TKLOCK_PEGGED, TRACKER, t, TRACKER_AXLOCK);
      });
    }
    case IDC_S3D_FAR: return SetFar(scene, ToggleState(panel, id));
    case IDC_S3D_LOCK:
      // Opening or closing the list also sends notifications, and those must not rewrite the
      // locks.
      if (code == CBN_SELCHANGE) SetLock(scene, panel);
      return;
    case IDC_S3D_EXPORTABLE: {
      auto* box = Control<CheckBox>(panel, id);
      const int exportable = box && box->IsChecked() ? 1 : 0;
      return ForSelection(scene, "Exportable",
                          [&](int t) { Db(scene).Put(exportable, TRACKER, t, TRACKER_EXPORTABLE); });
    }
    case IDC_S3D_TARGET:
      // A right click removes the links at once, storing -1 as "no link"; any other click opens
      // the dialog.
      if (code == PushButton::kRightClicked)
        return ForSelection(scene, "Clear link", [&](int t) { Db(scene).Put(-1, TRACKER, t, TRACKER_LINK); });
      RunTargetTrackerDialog(scene, panel);
      // The dialog may have changed the link, on which the lock table, the distance and the seed
      // fields depend.
      return RefreshCoordPanel(scene, panel);
    case IDC_S3D_POLX: return SetPolarity(scene, panel, 0);
    case IDC_S3D_POLY: return SetPolarity(scene, panel, 1);
    case IDC_S3D_POLZ: return SetPolarity(scene, panel, 2);
    case IDC_S3D_OBJ:
      if (code == CBN_SELCHANGE) ChangeOwner(scene, panel);
      return;
    case IDC_S3D_TRIGND: return StepCoordinateSetup(scene, panel, id);
    default: return;
  }
}

/// One change of a spinner drag, inside the drag's open transaction.
void ApplySpinner(MrvI& scene, int id, double value, CoordSpinDrag& drag) {
  Scene& db = Db(scene);
  const int mode = SceneAxisMode(scene);
  for (int axis = 0; axis < 3; ++axis) {
    if (id != kSeedIds[axis]) continue;
    drag.name = "Set Seed Pos";
    for (const int tracker : Selection(scene)) {
      // Only the dragged axis is replaced, the others stay each tracker's own. With axis mode 1,
      // an internal seed of (1, 2, 3) shows as (1, 3, -2); setting the shown Y to 5 gives (1, 5,
      // -2), stored as (1, 2, 5).
      Vector shown = ToDisplayAxes(mode, db.Get<Vector>(TRACKER, tracker, TRACKER_SEED));
      shown[axis] = value;
      db.Put(FromDisplayAxes(mode, shown), TRACKER, tracker, TRACKER_SEED);
      ResolveZeroWeighted(scene, tracker);
    }
    return;
  }
  if (id == IDC_S3D_DIST) {
    drag.name = "Set pt/pt distance";
    for (const int tracker : Selection(scene)) db.Put(value, TRACKER, tracker, TRACKER_DIST);
  } else if (id == IDC_S3D_NUDGE) {
    // Measured from the drag's start, so that one drag is one factor.
    drag.name = "Nudge tracker seeds";
    // Cancel restores the seeds from the start of the drag before the new factor is applied.
    // Without it, values of 50 and then 80 would multiply their factors, where only that of 80
    // should count. Begin opens the transaction again, as SpinnerNotify expects.
    db.Cancel();
    db.Begin();
    Trackers(scene).PlaceTkSeedsOnRays(Focus(scene).CurrentFrame(), false,
                                       std::exp(kNudgePerUnit * PrefDouble(Pref::nudgeSensitivity) * value));
  }
}

void ResetNudge(HWND panel, int id) {
  if (id != IDC_S3D_NUDGE) return;
  // The nudge is relative, so it returns to 0 when a drag ends and the next one starts from a
  // factor of 1.
  if (auto* nudge = Spinner::Find(panel, IDC_S3D_NUDGE)) nudge->SetValue(0);
}

void SpinnerNotify(MrvI& scene, HWND panel, WPARAM wParam) {
  const int id = LOWORD(wParam);
  auto& drag = Attached<CoordSpinDrag>(scene);
  auto* spinner = Spinner::Find(panel, id);
  // Handled first and alone: a cancelled drag must not be changed or accepted by other bits of the
  // same notification.
  if (wParam & kSpinCancel) {
    if (drag.open) Db(scene).Cancel();
    drag.open = false;
    ResetNudge(panel, id);
    return Windows(scene).RedrawAll();
  }
  // A second start during an open drag is ignored, so that Begin isn't called twice.
  if (wParam & kSpinStart && !drag.open) {
    Db(scene).Begin();
    drag.open = true;
    // Cleared so that the name of an earlier drag can't end up on this one.
    drag.name.clear();
  }
  // Comes before the commit, so a notification that carries both bits still gets its last value
  // into the undo step.
  if (wParam & kSpinChange && drag.open && spinner) ApplySpinner(scene, id, spinner->Value(), drag);
  if (wParam & kSpinCommit && drag.open) {
    drag.open = false;
    // The name is empty when the drag ended without a change having been applied.
    Db(scene).Accept(drag.name.empty() ? "Set Seed Pos" : drag.name.c_str());
    ResetNudge(panel, id);
  }
  Windows(scene).RedrawAll();
}

void AlignSeedsIn2D(MrvI& scene, HWND panel) {
  // Takes the same route as the nudge, but with the alignment flag set and a factor of 1, and as
  // an undo step of its own instead of a drag.
  UndoStep(scene, "Align 3D seeds from 2D",
           [&] { Trackers(scene).PlaceTkSeedsOnRays(Focus(scene).CurrentFrame(), true, 1); });
  ResetNudge(panel, IDC_S3D_NUDGE);
}

// The refresh, one group of controls at a time.

void ShowLockChoice(MrvI& scene, HWND panel, const std::vector<int>& selected) {
  auto* box = Control<Boxer>(panel, IDC_S3D_LOCK);
  if (!box) return;
  const auto table = ChooseLockTable(scene);
  std::vector<std::string> texts;
  for (const LockChoice& choice : table) texts.push_back(choice.text);
  // -1 shows no entry: nothing is selected, the trackers' locks differ, or the table has no
  // fitting line.
  int entry = -1;
  // Masked with TKLOCK_ANY, so trackers that differ only in other bits, as SetLock leaves alone,
  // still share a choice.
  if (const auto shared =
          Shared(selected, [&](int t) { return Db(scene).Get<int>(TRACKER, t, TRACKER_AXLOCK) & TKLOCK_ANY; })) {
    // An exact match has precedence, because "On X Axis" (14) and "Any X Axis" (6) hold the same
    // axes.
    for (size_t i = 0; i < table.size() && entry < 0; ++i)
      if (table[i].value == *shared) entry = int(i);
    // Otherwise the held axes alone decide. A lock of 14 on a tracker linked inside its object has
    // no line of its own and shows as 6, "| | X Axis".
    for (size_t i = 0; i < table.size() && entry < 0; ++i)
      if ((table[i].value & TKLOCK_XYZ) == (*shared & TKLOCK_XYZ)) entry = int(i);
  }
  box->SetTexts(texts, entry);
  EnableWindow(box->window, !selected.empty());
}

void ShowPolarity(MrvI& scene, HWND panel, const std::vector<int>& selected) {
  const int mode = SceneAxisMode(scene);
  for (int axis = 0; axis < 3; ++axis) {
    auto* button = Control<PushButton>(panel, kPolarityIds[axis]);
    if (!button) continue;
    int choice = kNoPolarity;
    if (!selected.empty()) {
      const auto shared = Shared(selected, [&](int t) {
        const int shown = PolarityToDisplay(mode, Db(scene).Get<int>(TRACKER, t, TRACKER_POLAR));
        // The shift binds tighter than the `&`, so each test looks at one bit of this axis. Should
        // both signs be set, plus is shown.
        return shown & kPolarPlus << axis ? kPositive : shown & kPolarMinus << axis ? kNegative : kNoPolarity;
      });
      // No shared value here means that the trackers disagree, since the empty selection was dealt
      // with above.
      choice = shared ? *shared : kMixedPolarity;
    }
    button->SetCurrentItem(choice);
  }
}

void ShowOwners(MrvI& scene, HWND panel, const std::vector<int>& selected) {
  ObjectAccess& objects = Objects(scene);
  Scene& db = Db(scene);
  auto* box = Control<Boxer>(panel, IDC_S3D_OBJ);
  if (!box) return;
  const int active = Focus(scene).ActiveObject(), shot = objects.GetObjShot(active);
  // Checked first, because the length and aspect of the active shot are read only when it is
  // valid.
  const bool shotValid = shot >= 0 && shot < db.Count(SHOT);
  std::vector<std::string> names;
  for (int object = 0; object < db.Count(OBJECT); ++object) {
    const int other = objects.GetObjShot(object);
    // Objects of the same shot are offered by name. Those of another shot get a star, and only if
    // that shot has the same length and nearly the same aspect; the rest are left out.
    if (other == shot) {
      names.push_back(objects.GetObjName(object));
    } else if (shotValid && other >= 0 && other < db.Count(SHOT) &&
               Shots(scene).GetShotLength(other) == Shots(scene).GetShotLength(shot) &&
               std::abs(db.Get<double>(SHOT, other, SHOT_ASPECT) - db.Get<double>(SHOT, shot, SHOT_ASPECT)) <=
                   kAspectTolerance) {
      names.push_back("*" + objects.GetObjName(object));
    }
  }
  int entry = -1;
  // Selection holds only the active object's trackers, so a selection that isn't empty shares an
  // owner.
  if (const auto owner = Shared(selected, [&](int t) { return Trackers(scene).GetTkObject(t); })) {
    const std::string name = objects.GetObjName(*owner);
    // Both spellings are compared, since the list may hold the owner's name with a star or
    // without.
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name || names[i] == "*" + name) entry = int(i);
  }
  box->SetTexts(names, entry);
  EnableWindow(box->window, !selected.empty());
}

void ShowSolved(MrvI& scene, HWND panel, const std::vector<int>& selected) {
  TrackerAccess& trackers = Trackers(scene);
  Scene& db = Db(scene);
  std::string texts[4];
  if (selected.empty()) {
    for (auto& text : texts) text = "(none selected)";
  } else if (selected.size() > 1) {
    for (auto& text : texts) text = "(multiple)";
  } else if (const int tracker = selected.front(); trackers.GetTkSolveStatus(tracker) == TKSOLVE_NONE) {
    for (auto& text : texts) text = "(not solved yet)";
  } else {
    Vector position = db.Get<Vector>(TRACKER, tracker, TRACKER_SOLVE);
    // Such a tracker has a position for each frame instead of a single one, so the read-out
    // follows the current frame.
    if (trackers.GetTkSolveStatus(tracker) == TKSOLVE_PER_FRAME) {
      const int frame = Focus(scene).CurrentFrame();
      // The frame is checked against the length of the path before it is used as an index. A frame
      // outside it, or an entry without a status, shows as zeros.
      const bool within = frame >= 0 && frame < db.Count(TRACKER, tracker, TRACKER_INDPATH);
      const IndividKey entry = within ? trackers.GetTkIndividual(tracker, frame) : IndividKey{};
      position = entry.status ? Vector(entry.x, entry.y, entry.z) : Vector();
    }
    const Vector shown = ToDisplayAxes(SceneAxisMode(scene), position);
    char text[64];
    for (int axis = 0; axis < 3; ++axis) {
      std::snprintf(text, sizeof text, "%.3lf", shown[axis]);
      texts[axis] = text;
    }
    const int shot = Objects(scene).GetObjShot(trackers.GetTkObject(tracker));
    // An invalid shot gives a width of 0, and the error then reads "0.00 pix".
    const int width = shot >= 0 && shot < db.Count(SHOT) ? Shots(scene).GetShotImageSize(shot).width : 0;
    // The stored error is a fraction of half the image width: 0.002 in an image 1920 pixels wide
    // is 0.002 * 0.5 * 1920, shown as "1.92 pix".
    std::snprintf(text, sizeof text, "%.2lf pix", db.Get<double>(TRACKER, tracker, TRACKER_ERR) * 0.5 * width);
    texts[3] = text;
    if (db.Get<int>(TRACKER, tracker, TRACKER_GOTFAR)) texts[3] += "  FAR";
  }
  for (int i = 0; i < 4; ++i)
    if (auto* field = Control<Editor>(panel, kSolvedIds[i])) field->SetText(texts[i]);
}

void ShowLink(MrvI& scene, HWND panel, const std::vector<int>& selected) {
  const bool one = selected.size() == 1;
  // Stays -1 for several trackers even when they are linked, so the parts below that depend on it
  // treat only a single tracker as linked.
  const int link = one ? LinkOf(scene, selected.front()) : -1;
  const bool linkedWithin =
      link >= 0 && Trackers(scene).GetTkObject(link) == Trackers(scene).GetTkObject(selected.front());
  if (auto* distance = Spinner::Find(panel, IDC_S3D_DIST)) {
    if (one) distance->SetValue(Db(scene).Get<double>(TRACKER, selected.front(), TRACKER_DIST));
    // With none or several selected the spinner is blank instead of showing the distance of a
    // tracker chosen before.
    distance->SetBlank(!one);
    // A distance can be edited only towards a tracker of the same object.
    EnableWindow(distance->window, linkedWithin);
  }
  if (auto* target = Control<PushButton>(panel, IDC_S3D_TARGET)) {
    // Different links and no link both come out as -1, which gives the button its plain caption.
    const int shownLink =
        selected.empty() ? -1 : Shared(selected, [&](int t) { return LinkOf(scene, t); }).value_or(-1);
    target->SetText(shownLink >= 0 ? Trackers(scene).GetTkName(shownLink) : "Target Point");
    target->Enable(!selected.empty());
  }
  const int mode = SceneAxisMode(scene);
  for (int axis = 0; axis < 3; ++axis) {
    auto* seed = Spinner::Find(panel, kSeedIds[axis]);
    if (!seed) continue;
    // A linked tracker is constrained to the other tracker and not to coordinates, so its seed
    // fields are blank and disabled.
    if (link >= 0) {
      seed->SetBlank(true);
      EnableWindow(seed->window, false);
      continue;
    }
    // Each axis is compared by itself after the conversion: trackers that agree only in the shown
    // Y show that number and leave the other two fields blank.
    const auto shared = Shared(
        selected, [&](int t) { return ToDisplayAxes(mode, Db(scene).Get<Vector>(TRACKER, t, TRACKER_SEED))[axis]; });
    if (shared) seed->SetValue(*shared);
    seed->SetBlank(!shared);
    EnableWindow(seed->window, !selected.empty());
  }
}

void SetUpControls(MrvI& scene, HWND panel) {
  const int object = Focus(scene).ActiveObject();
  // Without a valid active object the size is taken as 100, which makes the step 0.5. This runs
  // only when the panel is made, so the step doesn't follow a later change of object.
  const double world =
      object >= 0 && object < Db(scene).Count(OBJECT) ? Db(scene).Get<double>(OBJECT, object, OBJ_WLDSZ) : 100.0;
  for (const int id : {IDC_S3D_SEEDX, IDC_S3D_SEEDY, IDC_S3D_SEEDZ, IDC_S3D_DIST})
    if (auto* spinner = Spinner::Find(panel, id))
      spinner->Setup(Spinner::eReal, false, -kMostCoordinate, 0, kMostCoordinate, kSeedStepOfWorld * world);
  if (auto* nudge = Spinner::Find(panel, IDC_S3D_NUDGE)) {
    nudge->Setup(Spinner::eFloat, false, -kNudgeRange, 0, kNudgeRange, kNudgeStep);
    // Its right click is left to CoordPanelProc, which aligns the seeds in 2D; for the other
    // spinners it stays a reset.
    nudge->rightClickResets = false;
  }
  // These must hold their state, because Command reads it back through ToggleState.
  for (const int id : {IDC_S3D_SEED, IDC_S3D_FAR, IDC_S3D_PEG})
    if (auto* button = Control<PushButton>(panel, id)) button->SetToggles(true);
  if (auto* setup = Control<PushButton>(panel, IDC_S3D_TRIGND))
    setup->SetItems({std::begin(kSetupCaptions), std::end(kSetupCaptions)});
  for (int axis = 0; axis < 3; ++axis)
    if (auto* button = Control<PushButton>(panel, kPolarityIds[axis]))
      button->SetItems({std::begin(kPolarityCaptions[axis]), std::end(kPolarityCaptions[axis])});
  for (const int id : kSolvedIds)
    if (auto* field = Control<Editor>(panel, id)) field->SetReadOnly(true);
}

}  // namespace

std::vector<LockChoice> ChooseLockTable(MrvI& scene) {
  TrackerAccess& trackers = Trackers(scene);
  const std::vector<int> selected = Selection(scene);
  // Must be answered here: with nothing selected the three flags below would all stay true and
  // pick the unlinked table.
  if (selected.empty()) return {};
  // Modes 1 and 2 share the Y-up tables. They differ only in the sign of one axis, and a lock has
  // no sign.
  const bool zUp = SceneAxisMode(scene) == 0;
  // Each flag stays true only if it holds for every selected tracker, so at most one of them
  // survives the loop.
  bool unlinked = true, sameObject = true, otherObject = true;
  for (const int tracker : selected) {
    const int link = LinkOf(scene, tracker);
    unlinked &= link < 0;
    sameObject &= link >= 0 && trackers.GetTkObject(link) == trackers.GetTkObject(tracker);
    otherObject &= link >= 0 && trackers.GetTkObject(link) != trackers.GetTkObject(tracker);
  }
  const auto list = [](std::span<const LockChoice> table) {
    return std::vector<LockChoice>(table.begin(), table.end());
  };
  if (unlinked) return zUp ? list(kUnlinkedZUp) : list(kUnlinkedYUp);
  if (sameObject) return zUp ? list(kSameObjectZUp) : list(kSameObjectYUp);
  if (otherObject) return list(kOtherObject);
  // A selection with mixed kinds of link gets no choices: the drop-down is empty and SetLock does
  // nothing.
  return {};
}

void RefreshCoordPanel(MrvI& scene, HWND panel) {
  const int object = Focus(scene).ActiveObject();
  // Without a valid active object the controls keep what they show, since the helpers below read
  // that object's attributes.
  if (object < 0 || object >= Db(scene).Count(OBJECT)) return;
  // Read once, so that all the groups show the same selection.
  const std::vector<int> selected = Selection(scene);
  for (const int id : {IDC_S3D_SEED, IDC_S3D_FAR, IDC_S3D_PEG}) RefreshTrackerToggle(scene, panel, id, false);
  UpdateCheckFromSelection(scene, panel, IDC_S3D_EXPORTABLE, false);
  ShowLockChoice(scene, panel, selected);
  ShowPolarity(scene, panel, selected);
  ShowOwners(scene, panel, selected);
  ShowSolved(scene, panel, selected);
  ShowLink(scene, panel, selected);
  ShowCoordinateStep(scene, panel, IDC_S3D_TRIGND);
}

INT_PTR CoordPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Comes first, because this is where the window learns its scene; later messages get it back
    // through PanelScene.
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    open_adjust(panel, IDD_SLIST_PANEL);
    // Ranges, button items and toggles must be in place before the refresh puts values into them.
    SetUpControls(scene, panel);
    SetDialogToolTips(kCoordPanelTips, panel);
    RefreshCoordPanel(scene, panel);
    ReportUIEvent(IDD_SLIST_PANEL, panel, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = PanelScene(panel);
  // Messages that arrive before the scene is stored are left unhandled.
  if (!scene) return 0;
  switch (message) {
    case WM_DESTROY:
      // Leaving the panel ends the set-up and the tracker panel's clicks that make trackers.
      CoordSetupStep(*scene) = CoordinateStep::Off;
      UiState(*scene).create_trk_mode = 0;
      return 0;
    case WM_SPINNER_NOTIFY: SpinnerNotify(*scene, panel, wParam); return 1;
    case kMsgSpinnerRightClick:
      // Answering 0 tells the other spinners that the click wasn't taken here.
      if (LOWORD(wParam) != IDC_S3D_NUDGE) return 0;
      AlignSeedsIn2D(*scene, panel);
      return kRightClickTaken;
    default:
      // The other messages go to the shared panel handler, which is given this panel's refresh and
      // its Command.
      return HandlePanelMessage(
          panel, message, wParam, [](MrvI& s, HWND p, int) { RefreshCoordPanel(s, p); }, Command);
  }
}

HWND CreateCoordPanel(MrvI& scene, HWND host) {
  // The panel keeps the scene's address and not a copy, so the scene must outlive the window.
  return CreateDialogIndirectParam(nullptr, &kCoordPanel, host, CoordPanelProc, reinterpret_cast<LPARAM>(&scene));
}

Vector ToDisplayAxes(int axisMode, const Vector& internal) {
  // A rotation about x: internal (1, 2, 3) shows as (1, 3, -2). Mode 2 swaps y and z without the
  // sign, giving (1, 3, 2), which changes the handedness.
  if (axisMode == 1) return {internal.x, internal.z, -internal.y};
  if (axisMode == 2) return {internal.x, internal.z, internal.y};
  return internal;
}

// The exact inverse of ToDisplayAxes, and the two must change together: with mode 1, (1, 3, -2)
// comes back as (1, 2, 3). Otherwise merely editing one axis would move the others.
Vector FromDisplayAxes(int axisMode, const Vector& display) {
  if (axisMode == 1) return {display.x, -display.z, display.y};
  if (axisMode == 2) return {display.x, display.z, display.y};
  return display;
}

namespace {
// The bits of TRACKER_POLAR for a signed axis: +x, +y, +z, -x, -y, -z.
constexpr int kPlusX = 1, kPlusY = 2, kPlusZ = 4, kMinusX = 16, kMinusY = 32, kMinusZ = 64;

int MapPolarity(int mask, const int (&from)[6], const int (&to)[6]) {
  // Bits that don't belong to an axis sign are carried over, so a round trip loses nothing of the
  // attribute.
  int result = mask & ~kPolarAxisBits;
  // Each bit is tested in the original mask and set in the result, so swapped axes can't overwrite
  // each other.
  for (int i = 0; i < 6; ++i)
    if (mask & from[i]) result |= to[i];
  return result;
}
// The three tables are matched by position, so an entry must have the same place in each.
constexpr int kSigned[6] = {kPlusX, kPlusY, kPlusZ, kMinusX, kMinusY, kMinusZ};
// Where each internal signed axis shows: Y up turns +y into -z and +z into +y; left-handed Y up swaps y and z.
constexpr int kYUpShown[6] = {kPlusX, kMinusZ, kPlusY, kMinusX, kPlusZ, kMinusY};
// This swap is its own inverse, while kYUpShown isn't: there the direction of the mapping matters.
constexpr int kLeftShown[6] = {kPlusX, kPlusZ, kPlusY, kMinusX, kMinusZ, kMinusY};
}  // namespace

int PolarityToDisplay(int axisMode, int mask) {
  // Follows the sign change of ToDisplayAxes: internal +y, bit 2, is the second entry and shows as
  // -z, bit 64.
  if (axisMode == 1) return MapPolarity(mask, kSigned, kYUpShown);
  if (axisMode == 2) return MapPolarity(mask, kSigned, kLeftShown);
  return mask;
}

int PolarityFromDisplay(int axisMode, int mask) {
  // The same tables with their roles exchanged: the shown 64 becomes 2 again. This works because
  // each table holds all six bits exactly once.
  if (axisMode == 1) return MapPolarity(mask, kYUpShown, kSigned);
  if (axisMode == 2) return MapPolarity(mask, kLeftShown, kSigned);
  return mask;
}
