// The flex panel. The current flex and curve come from the selection; the curve list shows the current flex's curves
// (every curve when there is no current flex).
#include "ui/roto/flex_panel.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/mesh/primitives.h"
#include "engine/roto/curve_tracking.h"
#include "engine/roto/curves.h"
#include "engine/roto/flex_solve.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/roto/panel_overlay.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

using dlg::Button;

// The control ids here are the link to the rest of the panel: kFlexCommands dispatches the
// buttons, lists and check boxes, kSpinners binds the four spinners to flex attributes, and
// RefreshFlexPanel fills everything. A new control needs an entry in one of those tables to do
// anything. The texts given here for the solve state and the lists last only until the first
// refresh.
const DialogTemplate kFlexPanel{
    IDD_FLEX,
    "",
    108,
    320,
    dlg::kPanel,
    {
        dlg::Title("Flex", {5, 0, 100, 15}),
        Button(IDC_FLEX_NEWF, "New flex", {5, 15, 49, 12}),
        Button(IDC_FLEX_DELETEF, "Delete", {56, 15, 49, 12}),
        dlg::Combo(IDC_FLEX_FNAME, {5, 30, 100, 12}),
        dlg::Combo(IDC_FLEX_FPARENT, {5, 45, 100, 12}),
        dlg::Check(IDC_FLEX_SHOWF, "Show this 3-D flex", {5, 60, 100, 12}),
        Button(IDC_FLEX_CLRSOLN, "Clear", {5, 75, 30, 12}),
        Button(IDC_FLEX_SOLVE, "Solve", {40, 75, 30, 12}),
        Button(IDC_FLEX_SOLVE_ALL, "All", {75, 75, 30, 12}),
        dlg::Control("REdit", IDC_FLEX_HPIXERR, "(not solved)", {5, 90, 100, 12}, ES_READONLY),
        dlg::Label("Count", {5, 105, 43, 12}),
        dlg::Spin(IDC_FLEX_SPNCOUNT, {56, 105, 49, 12}),
        dlg::Label("Stiffness", {5, 120, 43, 12}),
        dlg::Spin(IDC_FLEX_SPNSTIFF, {56, 120, 49, 12}),
        dlg::Label("Stretch", {5, 135, 44, 12}),
        dlg::Spin(IDC_FLEX_SPNSTRET, {56, 135, 49, 12}),
        dlg::Label("Endiness", {5, 150, 44, 12}),
        dlg::Spin(IDC_FLEX_SPNENDY, {56, 150, 49, 12}),
        Button(IDC_FLEX_STARTPT, "Start point", {5, 165, 44, 12}),
        dlg::Check(IDC_FLEX_STARTEXACT, "Exact", {58, 165, 35, 12}),
        Button(IDC_FLEX_ENDPT, "End point", {5, 180, 44, 12}),
        dlg::Check(IDC_FLEX_ENDEXACT, "Exact", {58, 180, 35, 12}),
        dlg::Title("Curve", {5, 200, 100, 15}),
        Button(IDC_FLEX_NEWC, "New curve", {5, 215, 49, 12}),
        Button(IDC_FLEX_DELETEC, "Delete", {56, 215, 49, 12}),
        dlg::Combo(IDC_FLEX_CNAME, {5, 230, 100, 12}),
        dlg::Combo(IDC_FLEX_CPARENT, {5, 245, 100, 12}),
        dlg::Check(IDC_FLEX_SHOWC, "Show", {5, 260, 41, 12}),
        dlg::Check(IDC_FLEX_CRVENA, "Enable", {5, 275, 41, 12}),
        dlg::Check(IDC_FLEX_KEYALL, "Key all", {5, 290, 41, 12}),
        Button(IDC_FLEX_ROUGH, "Rough", {56, 260, 49, 12}),
        Button(IDC_FLEX_TRUNC, "Truncate", {56, 275, 49, 12}),
        Button(IDC_FLEX_TUNETHIS, "Tune", {5, 305, 49, 12}),
        Button(IDC_FLEX_TUNEALL, "All", {56, 305, 49, 12}),
    }};

// The two null entries have no fixed text; FlexPanelProc supplies it when the tooltip asks through
// WM_NOTIFY.
const ControlTipTable kFlexPanelTips{
    "flexpan",
    {
        {IDC_FLEX_NEWF, "Create new flex object"},
        {IDC_FLEX_DELETEF, "Delete selected flex"},
        {IDC_FLEX_FNAME, "Flex object's name"},
        {IDC_FLEX_FPARENT, "Moving object carrying flex, if any"},
        {IDC_FLEX_SHOWF, "Show this flex in 3-D views"},
        {IDC_FLEX_CLRSOLN, "Clear the flex's solution, revealing seed curve"},
        {IDC_FLEX_SOLVE, "Solve this flex"},
        {IDC_FLEX_SOLVE_ALL, "Solve all flexes"},
        {IDC_FLEX_NEWC, "Add new 2-D curve to flex"},
        {IDC_FLEX_DELETEC, "Delete curve"},
        {IDC_FLEX_CNAME, "Curve name"},
        {IDC_FLEX_CPARENT, "Parent flex for this curve, changeable"},
        {IDC_FLEX_SHOWC, "Show this curve in 2-D windows"},
        {IDC_FLEX_CRVENA, "Enable the curve on this frame (animated)"},
        {IDC_FLEX_KEYALL, "Key all control points when keying any"},
        {IDC_FLEX_SPNCOUNT, "Number of points on the flex"},
        {IDC_FLEX_SPNSTIFF, "Stiffness control for the flex (higher=stiffer)"},
        {IDC_FLEX_SPNSTRET, "Stretchiness control for the flex (higher=less stretchy)"},
        {IDC_FLEX_SPNENDY, "Strength of end-point control (higher=more accurate)"},
        // The start and end point buttons describe the current flex's ends each time their tip shows.
        {IDC_FLEX_STARTPT, nullptr},
        {IDC_FLEX_STARTEXACT,
         "On: flex will match the start-point exactly; Off: the start of the flex will be even with the start point"},
        {IDC_FLEX_ENDPT, nullptr},
        {IDC_FLEX_ENDEXACT,
         "On: flex will match the end-point exactly; Off: the end of the flex will be even with the end point"},
        {IDC_FLEX_ROUGH, "Use selected trackers to animate a clicked-upon curve"},
    }};

// The start and end point buttons' own help, shown while there is no current flex.
const TipRecord kStartPointHelp("flexbegbtnxl",
                                "Click to set flex start point. Button is blue in simple place-on-tracker mode for "
                                "setup. Right-click to remove the start point.");
// FlexEndTip picks between this record and the start point's one when the flex index is negative.
const TipRecord kEndPointHelp("flexendbtnxl",
                              "Click to set flex end point. Button is blue in simple place-on-tracker mode for setup. "
                              "Right-click to remove the end point.");

// One spinner and the flex attribute it edits. `kind` also decides the stored type: eInteger rows
// are rounded and written as int, the others as double, and RefreshFlexPanel reads them back the
// same way. `least` and `most` limit both the spinner and the value shown in it.
struct FlexSpin {
  int id;
  int attribute;
  Spinner::Kind kind;
  double least, initial, most, step;
  const char* undoName;
};
// The spinner handlers keep pointers to these rows, so the table must stay at namespace scope for
// the life of the program.
const FlexSpin kSpinners[] = {
    {IDC_FLEX_SPNCOUNT, FLEX_POINT_COUNT, Spinner::eInteger, 0, 16, 4096, 1, "Flex point count"},
    {IDC_FLEX_SPNSTIFF, FLEX_STIFFNESS, Spinner::eReal, 0, 1, 100, 0.05, "Flex stiffness"},
    {IDC_FLEX_SPNSTRET, FLEX_STRETCH, Spinner::eReal, 0, 1, 100, 0.05, "Flex stretchiness"},
    {IDC_FLEX_SPNENDY, FLEX_ENDISHNESS, Spinner::eReal, 0, 1, 100, 0.05, "Flex endishness"},
};

/// Refilling the controls can make them report a choice; such reports are not the user's.
bool refreshing = false;
/// The spinner being dragged, whose transaction is open.
int dragging = 0;

/// The objects a flex can ride on: every object that isn't a camera.
std::vector<int> MovingObjects(const MrvI& scene) {
  // The order is part of the contract: RefreshFlexPanel fills the parent list from this result and
  // FlexParent turns a row back into an object with a second call. With cameras at 0 and 2 of four
  // objects the result is {1, 3}, so row 2 of the list, after "(world)", means object 3.
  std::vector<int> objects;
  for (int object = 0; object < Db(scene).CountOrZero(OBJECT); ++object)
    if (!Objects(scene).IsCamera(object)) objects.push_back(object);
  return objects;
}

/// The curves that the curve list shows.
std::vector<int> ListedCurves(const MrvI& scene, int flex) {
  // A position in this result is the row in the curve name list, both when RefreshFlexPanel fills
  // it and when CurveName reads a choice back. The two must keep using this one function or a row
  // would select the wrong curve.
  if (flex >= 0) return FlexCurves(scene, flex);
  std::vector<int> all(CurveCount(scene));
  for (int i = 0; i < int(all.size()); ++i) all[i] = i;
  return all;
}

// Holds the thing for the length of the call, so a fresh MakeThing result can be passed straight
// in.
void Select(MrvI& scene, ThingPtr thing) { SelectThing(scene, thing.get()); }

// Runs one edit as one undo step and then redraws the windows. The change runs before this
// returns, so lambdas may capture locals by reference. The step is accepted whatever the change
// did, which is why handlers that need a flex or curve test for it before they call.
template <class Change>
void Step(MrvI& scene, const char* undoName, Change change) {
  Db(scene).Begin();
  change();
  Db(scene).Accept(Translate(undoName));
  Windows(scene).RedrawAll();
}

// Flips a stored flag: 0 becomes 1 and any other value becomes 0. It works from the database and
// not from the check box, whose mark is brought into line by the refresh that follows the command.
// A negative item, meaning nothing is selected, leaves no undo step.
void Toggle(MrvI& scene, SceneClass table, int item, int attribute, const char* undoName) {
  if (item < 0) return;
  Step(scene, undoName,
       [&] { Db(scene).Put(Db(scene).GetOr(0, table, item, attribute) == 0 ? 1 : 0, table, item, attribute); });
}

// Runs for each edit notification of a name list, so one typed name arrives as many calls.
// Continuing the step of the same name lets them gather into one undo entry instead of one per
// keystroke.
void Rename(MrvI& scene, HWND panel, int id, int flex, int curve) {
  const Boxer* list = Boxer::Find(panel, id);
  const bool isFlex = id == IDC_FLEX_FNAME;
  const int item = isFlex ? flex : curve;
  if (!list || item < 0) return;
  // Names are cut to 255 bytes before the comparison and the write, so typing past that point
  // changes nothing and adds no step.
  const std::string typed = list->text.substr(0, 255);
  const SceneClass table = isFlex ? FLEX : CURVE;
  const int attribute = isFlex ? FLEX_NAME : CURVE_NAME;
  // An edit report that carries the name already stored ends here, before any transaction is
  // opened.
  if (typed == Db(scene).GetS(table, item, attribute)) return;
  // The step is reopened by the name it was accepted under, which is in the interface language.
  const std::string step = Translate("Change Name");
  Db(scene).Continue(step);
  isFlex ? SetFlexName(scene, item, typed) : SetCurveName(scene, item, typed);
  Db(scene).Accept(step);
  UpdateToolbar(scene, false);
  Windows(scene).RedrawAll();
}

/// The perspective views are making a flex.
bool MakingFlex(const MrvI& scene) {
  // Create mode alone may be making some other primitive, so the type has to match as well.
  return UiState(scene).create_msh_mode && UiState(scene).create_type == int(MeshKind::Flex);
}

// Handles a click on the Start point or End point button. A right click ends any placement and
// drops the point's flag. A left click toggles: Start while Start is active goes back to None,
// while End during Start switches directly to End.
void Placement(MrvI& scene, int flex, bool start, bool rightClick) {
  const FlexPlacement mode = start ? FlexPlacement::Start : FlexPlacement::End;
  const int flag = start ? FLEX_HAS_START : FLEX_HAS_END;
  if (rightClick) {
    FlexPlacementMode() = FlexPlacement::None;
    // The placement mode is reset even with no flex; only the stored flag needs one. The point's
    // coordinates stay in the database, since just the flag is cleared.
    if (flex >= 0)
      Step(scene, start ? "Reset flex start point" : "Reset flex end point",
           [&] { Db(scene).Put(0, FLEX, flex, flag); });
    return;
  }
  FlexPlacementMode() = FlexPlacementMode() == mode ? FlexPlacement::None : mode;
  // The test reads the mode when it is called, not now, so the hook can stay installed after a
  // placement ends and simply answers false.
  ViewportFlexEndPick() = {[] { return FlexPlacementMode() != FlexPlacement::None; }, SetFlexEndFromThing};
  // Placing an end point and making a flex in the 3-D views exclude each other.
  if (FlexPlacementMode() != FlexPlacement::None && MakingFlex(scene)) SetCreateMode(scene, false);
  // Skipped when the click has just turned the mode off. The flag goes on before a position is
  // picked, so until then the flex uses whatever start or end coordinates it already stores.
  if (FlexPlacementMode() == mode && flex >= 0) {
    Step(scene, start ? "Select flex start point" : "Select flex end point", [&] {
      Db(scene).Put(1, FLEX, flex, flag);
      // The FlexPlacement values double as part indexes: -2 names the flex's start point and -3
      // its end point. Renumbering the enum would change what gets selected here.
      Select(scene, MakeThing(scene, THING_FLEX, PackThingIndex(flex, int(mode))));
    });
  }
}

// Creates the curve and selects it in the same step, so one undo removes both effects. A flex of
// -1 is passed on as it is and gives a curve without a parent flex.
void NewCurveFor(MrvI& scene, int flex) {
  Step(scene, "Add curve", [&] {
    int camera = Focus(scene).ActiveObject();
    // Climbs from the active object to the top of its parent chain. An object that is its own
    // parent, or has no stored parent, ends the climb: from 5 with parent 2, where 2 is its own
    // parent, the result is 2. The hop limit, the number of objects, keeps a circular chain from
    // looping forever. With no active object the result stays -1.
    for (int hops = 0; camera >= 0 && hops < Db(scene).CountOrZero(OBJECT); ++hops) {
      const int parent = Db(scene).GetOr(camera, OBJECT, camera, OBJ_PARENT);
      if (parent == camera) break;
      camera = parent;
    }
    const int curve = NewCurve(scene, flex, camera);
    Select(scene, MakeThing(scene, THING_CURVE, PackThingIndex(curve)));
  });
}

// Drops the curve's keys from the current frame onward, point by point, in one undo step.
void Truncate(MrvI& scene, int curve) {
  // At least 1, so the entry for frame 0 survives even when the current frame is 0.
  const int from = std::max(1, Focus(scene).CurrentFrame());
  Step(scene, "Truncate curve keys", [&] {
    for (int point = 0; point < CurvePointCount(scene, curve); ++point) {
      const int length = Db(scene).CountOrZero(CURVEKEY, curve, point);
      // With 100 entries and the current frame at 40, 60 entries are deleted from index 40 and 0
      // to 39 remain. A point whose entries end before the cut is left alone, without a new
      // interpolation.
      if (length > from) {
        Db(scene).Delete(length - from, CURVEKEY, curve, point, from);
        InterpolateCurvePoint(scene, curve, point);
      }
    }
  });
}

// Wires each spinner for two kinds of change. A drag opens a transaction on Pressed, rewrites its
// value on each ValueChanged and closes on Released or Cancelled. A change outside a drag, such as
// a typed value, becomes a complete step by itself.
void ConnectSpinners(MrvI& scene, HWND panel) {
  for (const FlexSpin& spin : kSpinners) {
    Spinner* spinner = Spinner::Find(panel, spin.id);
    if (!spinner) continue;
    spinner->Setup(spin.kind, false, spin.least, spin.initial, spin.most, spin.step);
    // The handlers outlive this function, so they copy pointers to the scene and the table row
    // instead of capturing the loop's locals by reference. The scene must therefore outlive the
    // panel.
    MrvI* s = &scene;
    const FlexSpin* entry = &spin;
    // Looks the flex up at every write, so the spinners follow the selection without being
    // connected again.
    const auto write = [s, entry](double value) {
      const int flex = SelectedFlexAndCurve(*s);
      if (flex < 0) return;
      if (entry->kind == Spinner::eInteger)
        Db(*s).Put(int(std::lround(value)), FLEX, flex, entry->attribute);
      else
        Db(*s).Put(value, FLEX, flex, entry->attribute);
    };
    Connect(spinner, &Spinner::Pressed, [s, entry] {
      // Only one drag can own the open transaction; a second press must not begin another.
      if (dragging) return;
      dragging = entry->id;
      Db(*s).Begin();
      Db(*s).SubStart();
    });
    Connect(spinner, &Spinner::ValueChanged, [s, entry, write](double value, bool) {
      // SetValue during a refresh may be reported as a change, and writing it back would create an
      // undo step that the user never made.
      if (refreshing) return;
      if (dragging == entry->id) {
        // Takes back the previous value of this drag before writing the new one. Dragging through
        // 1.05, 1.10 and 1.15 thus leaves only 1.15 in the step, not three successive writes.
        Db(*s).SubCancel();
        Db(*s).SubStart();
        write(value);
      } else {
        Db(*s).Begin();
        write(value);
        Db(*s).Accept(Translate(entry->undoName));
      }
      Windows(*s).RedrawAll();
    });
    Connect(spinner, &Spinner::Released, [s, entry] {
      if (dragging != entry->id) return;
      // Cleared before the step is accepted, so a later change counts as a separate edit.
      dragging = 0;
      Db(*s).Accept(Translate(entry->undoName));
      Windows(*s).RedrawAll();
    });
    Connect(spinner, &Spinner::Cancelled, [s, panel, entry] {
      if (dragging != entry->id) return;
      // Must come before the refresh, which skips the spinner named by `dragging`; otherwise the
      // restored value would not be shown in it.
      dragging = 0;
      Db(*s).Cancel();
      RefreshFlexPanel(*s, panel);
      Windows(*s).RedrawAll();
    });
  }
}

// Null when the window holds no scene pointer, as after WM_DESTROY has cleared it.
MrvI* SceneOf(HWND panel) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(panel, GWLP_USERDATA)); }

/// The flex panel's overlay.
class FlexOverlay final : public PanelOverlay {
 public:
  using PanelOverlay::PanelOverlay;
  std::string_view Name() const override { return "FlexOverlay"; }
};

// Called through InitOverlayPanel once the dialog's controls exist. The buttons and lists get
// their modes and the spinners their ranges before the first refresh, which then sets checks,
// texts and values on controls that are ready for them.
void OpenPanel(MrvI& scene, HWND panel) {
  // These four show a state that lasts beyond the click: making a flex, placing an end or an armed
  // rough import.
  for (const int id : {IDC_FLEX_NEWF, IDC_FLEX_STARTPT, IDC_FLEX_ENDPT, IDC_FLEX_ROUGH})
    if (PushButton* button = PushButton::Find(panel, id)) button->SetToggles();
  for (const int id : {IDC_FLEX_FNAME, IDC_FLEX_CNAME})
    if (Boxer* list = Boxer::Find(panel, id)) list->editable = true;
  ConnectSpinners(scene, panel);
  InstallOverlay<FlexOverlay>(scene, panel);
  SetDialogToolTips(kFlexPanelTips, panel);
  RefreshFlexPanel(scene, panel);
  ReportUIEvent(IDD_FLEX, panel, UIEventType::DialogOpened);
}

// The dialog procedure: 0 leaves a message to the default handling and 1 marks it as handled.
INT_PTR FlexPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitOverlayPanel(panel, lParam, IDD_FLEX, OpenPanel);
    // A nonzero result lets Windows give the keyboard focus to the first control.
    return 1;
  }
  MrvI* scene = SceneOf(panel);
  // Messages can arrive while no scene is attached, and everything below needs one.
  if (!scene) return 0;
  switch (message) {
    case kMsgRefresh: RefreshFlexPanel(*scene, panel); return 1;
    case kMsgPanelActivated: InstallOverlay<FlexOverlay>(*scene, panel); return 1;
    case WM_DESTROY:
      // A panel closed in the middle of a drag would leave the spinner's transaction open, so the
      // unfinished change is rolled back.
      if (dragging) Db(*scene).Cancel();
      dragging = 0;
      // Both modes live in program-wide statics that outlast the window. Without these resets a
      // later pick or curve click would still act for a panel that is gone.
      FlexPlacementMode() = FlexPlacement::None;
      FlexRoughImportArmed() = false;
      RemoveOverlay<FlexOverlay>(*scene, panel);
      SetWindowLongPtr(panel, GWLP_USERDATA, 0);
      return 0;
    case WM_NOTIFY: {
      auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
      if (!info || info->hdr.code != TTN_GETDISPINFO) return 0;
      // The tip's idFrom is used here as the control's window handle, not as its id, hence the
      // conversion.
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom));
      if (id != IDC_FLEX_STARTPT && id != IDC_FLEX_ENDPT) return 0;
      // The tooltip reads the text after this handler returns, so the string has to outlive the
      // call. The next request overwrites it.
      static std::string text;
      text = FlexEndTip(*scene, SelectedFlexAndCurve(*scene), id == IDC_FLEX_ENDPT);
      info->lpszText = text.data();
      return 1;
    }
    case WM_COMMAND: RunOverlayPanelCommand(*scene, panel, wParam, FlexPanelCommand); return 1;
    default: return 0;
  }
}

void RegisterFlexPanel() { RegisterPanel(PANEL_FLEX, CreateFlexPanel); }
const Feature kFlexPanelFeature(RegisterFlexPanel);

}  // namespace

// One flag for the whole program, returned by reference so that the panel and the camera view's
// tools read and write the same value.
bool& FlexRoughImportArmed() {
  static bool armed = false;
  return armed;
}

// Shared in the same way as the rough import flag; callers change the mode by assigning to the
// result.
FlexPlacement& FlexPlacementMode() {
  static FlexPlacement mode = FlexPlacement::None;
  return mode;
}

bool FlexOverlayInstalled(const MrvI& scene) { return InstalledOverlay<FlexOverlay>(scene) != nullptr; }

// Builds the tip afresh from the database. For an exact start point at (1, 2.5, 0) it begins
// "Start point: 1, 2.5, 0 (exact)." and ends with the button help.
std::string FlexEndTip(const MrvI& scene, int flex, bool end) {
  if (flex < 0) return (end ? kEndPointHelp : kStartPointHelp).Get().translated;
  const int mode = Db(scene).Get<int>(FLEX, flex, end ? FLEX_END_MODE : FLEX_START_MODE);
  std::string text;
  // With no point placed, the mode is described relative to the first or last control point: 0 is
  // "same as" and anything else "perpendicular to".
  if (Db(scene).Get<int>(FLEX, flex, end ? FLEX_HAS_END : FLEX_HAS_START) == 0) {
    text = StringPrintf(end ? "End will be %s the last control point. " : "Start will be %s the first control point. ",
                        mode == 0 ? "same as" : "perpendicular to");
  } else {
    const Vector p = Db(scene).Get<Vector>(FLEX, flex, end ? FLEX_END : FLEX_START);
    text = StringPrintf(end ? "End point: %lg, %lg, %lg (%s). " : "Start point: %lg, %lg, %lg (%s). ", p.x, p.y, p.z,
                        mode == 0 ? "exact" : "perpendicular");
  }
  return text + (end ? "Button is blue in simple place-on-tracker mode for setup. Right-click to remove the end point."
                     : "Button is blue in simple place-on-tracker mode for setup. Right-click to remove the start "
                       "point.");
}

// Works out what the panel acts on from the selection alone; the panel keeps no current flex or
// curve of its own. That is why selecting a row in a list is a scene edit followed by a refresh.
int SelectedFlexAndCurve(MrvI& scene, int* curve) {
  int flex = -1, picked = -1;
  if (const ThingPtr thing = MakeSelectionThing(scene)) {
    flex = thing->FlexIndex();
    picked = thing->CurveIndex();
    // A selected curve brings its parent flex along, so choosing a curve keeps the flex settings
    // on show. A curve without a parent leaves the flex at -1.
    if (flex < 0 && picked >= 0) flex = Db(scene).GetOr(-1, CURVE, picked, CURVE_FLEX);
  }
  // An index past the end of its table is reported as no selection, so callers only have to test
  // for a negative value.
  if (flex >= FlexCount(scene)) flex = -1;
  if (curve) *curve = picked < CurveCount(scene) ? picked : -1;
  return flex;
}

// The callback Placement hands to the viewport pick. It opens no undo step itself, so the write
// belongs to whatever transaction the caller holds.
bool SetFlexEndFromThing(MrvI& scene, const Thing* picked) {
  const int flex = SelectedFlexAndCurve(scene);
  if (!picked || flex < 0 || FlexPlacementMode() == FlexPlacement::None) return false;
  const ThingKind kind = picked->Kind();
  // Only items with a single position qualify. For a flex that means one of its parts, since part
  // index -1 stands for the whole flex.
  const bool point = kind == THING_TRACKER || kind == THING_SEED || kind == THING_EXTRA ||
                     (kind == THING_FLEX && picked->PartIndex() != -1);
  // Returns with the mode still on, so a click on an unsuitable item lets the user try again.
  if (!point) return false;
  const int frame = Focus(scene).CurrentFrame();
  const Vector world = picked->WorldTransform(frame).t;
  // The inverse of the flex's transform at this frame takes the world position into the flex's own
  // space. If the flex rides on an object moved by (10, 0, 0) and nothing else, a pick at world
  // (12, 0, 0) is stored as (2, 0, 0).
  const Vector local = TransformPoint(world, Transform::Invert(GetFlexTransform(scene, flex, frame)));
  Db(scene).Put(local, FLEX, flex, FlexPlacementMode() == FlexPlacement::Start ? FLEX_START : FLEX_END);
  // Each placement takes one pick; another needs the button again.
  FlexPlacementMode() = FlexPlacement::None;
  return true;
}

// The scene's address travels as the dialog's init parameter and reaches FlexPanelProc as lParam
// of WM_INITDIALOG, so the scene must outlive the window.
HWND CreateFlexPanel(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &kFlexPanel, host, FlexPanelProc, reinterpret_cast<LPARAM>(&scene));
}

// Rewrites every control from the database and the shared modes, and writes nothing back to the
// scene. It is called after commands, on kMsgRefresh, at opening and after a cancelled drag.
void RefreshFlexPanel(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  // A control that reports back while it is being filled could lead here again; the inner call is
  // dropped.
  if (refreshing) return;
  refreshing = true;
  // Lowers the flag on every way out, exceptions included. If it stayed set, the panel would
  // ignore all later commands and refreshes.
  struct Done {
    ~Done() { refreshing = false; }
  } done;
  int curve = -1;
  const int flex = SelectedFlexAndCurve(scene, &curve);
  auto enable = [&](int id, bool on) {
    if (const HWND control = GetDlgItem(panel, id)) EnableWindow(control, on);
  };
  auto check = [&](int id, bool on) {
    if (CheckBox* box = Widget::Find<CheckBox>(panel, id)) box->SetChecked(on);
  };
  if (Boxer* list = Boxer::Find(panel, IDC_FLEX_FNAME)) {
    std::vector<std::string> names;
    for (int f = 0; f < FlexCount(scene); ++f) names.push_back(db.GetS(FLEX, f, FLEX_NAME));
    // Flex indexes and rows are the same in this list, so -1 leaves no row current.
    list->SetTexts(names, flex);
  }
  const bool hasFlex = flex >= 0;
  for (const int id :
       {IDC_FLEX_FPARENT, IDC_FLEX_SHOWF, IDC_FLEX_STARTPT, IDC_FLEX_ENDPT, IDC_FLEX_CLRSOLN, IDC_FLEX_SOLVE,
        IDC_FLEX_DELETEF, IDC_FLEX_SPNCOUNT, IDC_FLEX_SPNSTIFF, IDC_FLEX_SPNSTRET, IDC_FLEX_SPNENDY})
    enable(id, hasFlex);
  // Depends on the creation command being registered, not on a current flex, since it is how the
  // first flex is made.
  enable(IDC_FLEX_NEWF, IsCommandRegistered(IDM_VPT_CREA_FLEX));
  if (PushButton* button = PushButton::Find(panel, IDC_FLEX_NEWF)) button->SetChecked(MakingFlex(scene) ? 1 : 0);
  // The exact or perpendicular choice can be changed only once the end has a point.
  enable(IDC_FLEX_STARTEXACT, hasFlex && db.GetOr(0, FLEX, flex, FLEX_HAS_START));
  enable(IDC_FLEX_ENDEXACT, hasFlex && db.GetOr(0, FLEX, flex, FLEX_HAS_END));
  if (Boxer* objects = Boxer::Find(panel, IDC_FLEX_FPARENT)) {
    std::vector<std::string> names;
    int row = 0;
    if (hasFlex) {
      names.push_back("(world)");
      const std::vector<int> moving = MovingObjects(scene);
      for (size_t k = 0; k < moving.size(); ++k) {
        names.push_back(db.GetS(OBJECT, moving[k], OBJ_NAME));
        // The added 1 makes room for "(world)". A parent that is missing or not in the list leaves
        // row 0.
        if (moving[k] == db.GetOr(-1, FLEX, flex, FLEX_OBJ)) row = int(k) + 1;
      }
    }
    objects->SetTexts(names, row);
  }
  // An error of exactly 0 is taken to mean that the flex has no solution.
  const double error = hasFlex ? GetFlexError(scene, flex) : 0;
  SetWindowText(GetDlgItem(panel, IDC_FLEX_HPIXERR), !hasFlex     ? ""
                                                     : error != 0 ? StringPrintf("%.2lf hpix", error)
                                                                  : Translate("(not solved)"));
  for (const FlexSpin& spin : kSpinners) {
    Spinner* spinner = Spinner::Find(panel, spin.id);
    // The spinner under the user's hand is left alone, so a refresh during a drag doesn't fight
    // the mouse.
    if (!spinner || !hasFlex || dragging == spin.id) continue;
    const double value = spin.kind == Spinner::eInteger ? double(db.GetOr(32, FLEX, flex, spin.attribute))
                                                        : db.GetOr(1.0, FLEX, flex, spin.attribute);
    // A stored value outside the spinner's range is limited for display only; the database keeps
    // it.
    spinner->SetValue(std::clamp(value, spin.least, spin.most));
  }
  check(IDC_FLEX_SHOWF, hasFlex && db.GetOr(1, FLEX, flex, FLEX_SHOW));
  // The check box reads the opposite way from the stored mode: 0 is exact, and so checked.
  check(IDC_FLEX_STARTEXACT, hasFlex && db.GetOr(1, FLEX, flex, FLEX_START_MODE) == 0);
  check(IDC_FLEX_ENDEXACT, hasFlex && db.GetOr(1, FLEX, flex, FLEX_END_MODE) == 0);
  for (const auto& [id, mode] :
       {std::pair{IDC_FLEX_STARTPT, FlexPlacement::Start}, {IDC_FLEX_ENDPT, FlexPlacement::End}})
    if (PushButton* button = PushButton::Find(panel, id))
      button->SetChecked(hasFlex && FlexPlacementMode() == mode ? 1 : 0);

  const std::vector<int> curves = ListedCurves(scene, flex);
  if (Boxer* list = Boxer::Find(panel, IDC_FLEX_CNAME)) {
    std::vector<std::string> names;
    // Stays -1 when no curve is selected, so the list then shows no current row.
    int row = -1;
    for (size_t k = 0; k < curves.size(); ++k) {
      names.push_back(db.GetS(CURVE, curves[k], CURVE_NAME));
      if (curves[k] == curve) row = int(k);
    }
    list->SetTexts(names, row);
  }
  const bool hasCurve = curve >= 0;
  for (const int id : {IDC_FLEX_CPARENT, IDC_FLEX_SHOWC, IDC_FLEX_CRVENA, IDC_FLEX_DELETEC, IDC_FLEX_TRUNC})
    enable(id, hasCurve);
  if (Boxer* parents = Boxer::Find(panel, IDC_FLEX_CPARENT)) {
    std::vector<std::string> names;
    if (hasCurve) {
      names.push_back("(none)");
      for (int f = 0; f < FlexCount(scene); ++f) {
        // Each row reads as the flex's name, a plus if it is shown or a minus if hidden, then the
        // object it rides on, as in "Flex1 + Object2".
        std::string name = db.GetS(FLEX, f, FLEX_NAME) + (db.GetOr(1, FLEX, f, FLEX_SHOW) ? " + " : " - ");
        const int object = db.GetOr(-1, FLEX, f, FLEX_OBJ);
        if (object >= 0 && object < db.CountOrZero(OBJECT)) name += db.GetS(OBJECT, object, OBJ_NAME);
        names.push_back(name);
      }
    }
    // Moves the stored index up by one: no flex, -1, becomes row 0 and flex 2 becomes row 3.
    // CurveParent undoes this.
    parents->SetTexts(names, hasCurve ? db.GetOr(-1, CURVE, curve, CURVE_FLEX) + 1 : 0);
  }
  check(IDC_FLEX_SHOWC, hasCurve && db.GetOr(1, CURVE, curve, CURVE_SHOW));
  check(IDC_FLEX_CRVENA, hasCurve && IsCurveEnabled(scene, curve, Focus(scene).CurrentFrame()));
  check(IDC_FLEX_KEYALL, UiState(scene).key_all_flex != 0);
  // Rough import takes its motion from the selected trackers, so it has nothing to work with when
  // none are selected.
  enable(IDC_FLEX_ROUGH, !Trackers(scene).SelectedTrackers().empty());
  if (PushButton* rough = PushButton::Find(panel, IDC_FLEX_ROUGH)) rough->SetChecked(FlexRoughImportArmed() ? 1 : 0);
}

namespace {

/// What a command of the panel acts on: the selected flex and curve (-1 for none), the control's row and its
/// notification.
struct FlexTarget {
  // The indexes are a snapshot taken before the handler runs. Once a handler has deleted its flex
  // or curve they no longer fit, so the refresh looks the selection up again.
  MrvI& scene;
  HWND panel;
  int flex, curve, code;

  // The notification value of a choice is 1, the same number a button sends for a right click; the
  // control's type decides which one is meant.
  bool Chosen() const { return code == CBN_SELCHANGE; }
  bool Edited() const { return code == CBN_EDITCHANGE; }
  int Row(int list) const {
    const Boxer* box = Boxer::Find(panel, list);
    return box ? box->current : -1;
  }
};

/// What follows a command: the panel read again, or nothing more.
enum class Then { Refresh, Nothing };

/// One control of the panel. `id` tells rows that share a handler apart.
struct FlexCommand {
  // Must be unique within kFlexCommands, because the search stops at the first match.
  int id;
  Then (*run)(const FlexTarget& at, int id);
};

// Flexes.

Then NewFlex(const FlexTarget& at, int) {
  // A second click ends the making of a flex, as the views' own cancel does.
  if (MakingFlex(at.scene)) {
    SetCreateMode(at.scene, false);
  } else {
    DoMenuCommand(at.scene, IDM_VPT_CREA_FLEX);
  }
  return Then::Refresh;
}

Then KillFlex(const FlexTarget& at, int) {
  if (at.flex >= 0) Step(at.scene, "Kill flex", [&] { DeleteFlex(at.scene, at.flex); });
  return Then::Refresh;
}

/// Typing renames the flex; choosing a row selects that flex.
Then FlexName(const FlexTarget& at, int id) {
  MrvI& scene = at.scene;
  if (at.Edited()) {
    Rename(scene, at.panel, id, at.flex, at.curve);
  } else if (at.Chosen() && at.Row(id) >= 0 && at.Row(id) < FlexCount(scene)) {
    // The row is the flex index itself, as the refresh lists all flexes in order.
    Step(scene, "Select a flex", [&] { Select(scene, MakeThing(scene, THING_FLEX, PackThingIndex(at.Row(id)))); });
  }
  return Then::Refresh;
}

Then ShowFlex(const FlexTarget& at, int) {
  Toggle(at.scene, FLEX, at.flex, FLEX_SHOW, "Change flex visibility");
  return Then::Refresh;
}

Then KeyAll(const FlexTarget& at, int id) {
  // Copies the state the box already has instead of flipping a stored one. It is an interface
  // setting, so there is no undo step, and the box already shows it, so there is nothing to
  // refresh.
  if (const CheckBox* box = Widget::Find<CheckBox>(at.panel, id))
    UiState(at.scene).key_all_flex = box->state == BST_CHECKED;
  return Then::Nothing;
}

Then SolveFlex(const FlexTarget& at, int) {
  MrvI& scene = at.scene;
  if (at.flex >= 0)
    Step(scene, "Solve flex", [&] {
      // A failed solve shows its message, but the step is still accepted and the flex is still
      // selected.
      if (const FlexSolveResult result = SolveFlexes(scene, at.flex); !result.Ok())
        Windows(scene).UserInterface().ShowMessage(result.error);
      Select(scene, MakeThing(scene, THING_FLEX, PackThingIndex(at.flex)));
    });
  return Then::Refresh;
}

Then SolveAllFlexes(const FlexTarget& at, int) {
  MrvI& scene = at.scene;
  Step(scene, "Solve all flexes", [&] {
    // The index -1 asks for all flexes. The selection is cleared afterwards, so the panel then
    // shows no current flex and lists every curve.
    if (const FlexSolveResult result = SolveFlexes(scene, -1); !result.Ok())
      Windows(scene).UserInterface().ShowMessage(result.error);
    SelectThing(scene, nullptr);
  });
  return Then::Refresh;
}

Then ClearSolution(const FlexTarget& at, int) {
  // Only FLEX_WAY is cleared; the flex keeps its settings, end points and curves.
  if (at.flex >= 0) Step(at.scene, "Clear flex solution", [&] { Db(at.scene).Clear(FLEX, at.flex, FLEX_WAY); });
  return Then::Refresh;
}

/// A right click on the start or end point's button resets that point instead of placing it.
Then EndPoint(const FlexTarget& at, int id) {
  Placement(at.scene, at.flex, id == IDC_FLEX_STARTPT, at.code == 1);
  return Then::Refresh;
}

Then EndMode(const FlexTarget& at, int id) {
  // The buttons' tables store 0 for exact, so checking the box turns 1 into 0.
  if (id == IDC_FLEX_STARTEXACT)
    Toggle(at.scene, FLEX, at.flex, FLEX_START_MODE, "Change flex start mode");
  else
    Toggle(at.scene, FLEX, at.flex, FLEX_END_MODE, "Change flex end mode");
  return Then::Refresh;
}

/// Row 0 is no parent; the others are the moving objects in order.
Then FlexParent(const FlexTarget& at, int id) {
  MrvI& scene = at.scene;
  if (at.Chosen() && at.flex >= 0) {
    const std::vector<int> moving = MovingObjects(scene);
    const int k = at.Row(id);
    // Row 0, no row at all and a row past the list all give -1, the world. With moving objects {1,
    // 3}, row 2 gives object 3.
    const int object = k >= 1 && k <= int(moving.size()) ? moving[k - 1] : -1;
    // Choosing the parent the flex already has adds no undo step.
    if (object != Db(scene).GetOr(-1, FLEX, at.flex, FLEX_OBJ))
      Step(scene, "Change flex's parent object", [&] { Db(scene).Put(object, FLEX, at.flex, FLEX_OBJ); });
  }
  return Then::Refresh;
}

Then RoughImport(const FlexTarget&, int) {
  // Only arms or disarms the mode; the import itself waits for a click on a curve in the camera
  // view.
  FlexRoughImportArmed() = !FlexRoughImportArmed();
  return Then::Refresh;
}

// Curves.

Then NewCurve(const FlexTarget& at, int) {
  // This handler shares its name with the three-argument NewCurve, which NewCurveFor calls to
  // create the curve.
  NewCurveFor(at.scene, at.flex);
  return Then::Refresh;
}

Then KillCurve(const FlexTarget& at, int) {
  if (at.curve >= 0) Step(at.scene, "Kill curve", [&] { DeleteCurve(at.scene, at.curve); });
  return Then::Refresh;
}

/// Typing renames the curve; choosing a row selects that curve of the flex, or nothing.
Then CurveName(const FlexTarget& at, int id) {
  MrvI& scene = at.scene;
  if (at.Edited()) {
    Rename(scene, at.panel, id, at.flex, at.curve);
  } else if (at.Chosen()) {
    // Built again from the same flex the list was filled for, so the row can be used as an index:
    // with curves {2, 5}, row 1 selects curve 5.
    const std::vector<int> curves = ListedCurves(scene, at.flex);
    const int k = at.Row(id);
    Step(scene, "Select a flex", [&] {
      if (k >= 0 && k < int(curves.size()))
        Select(scene, MakeThing(scene, THING_CURVE, PackThingIndex(curves[k])));
      else
        SelectThing(scene, nullptr);
    });
  }
  return Then::Refresh;
}

Then CurveEnable(const FlexTarget& at, int) {
  MrvI& scene = at.scene;
  if (at.curve >= 0)
    Step(scene, "Animated curve enable", [&] {
      // Read and written at the same frame, so the switch is animated: it flips what holds at the
      // current frame.
      SetCurveEnabled(scene, at.curve, Focus(scene).CurrentFrame(),
                      !IsCurveEnabled(scene, at.curve, Focus(scene).CurrentFrame()));
    });
  return Then::Refresh;
}

Then ShowCurve(const FlexTarget& at, int) {
  Toggle(at.scene, CURVE, at.curve, CURVE_SHOW, "Change curve visibility");
  return Then::Refresh;
}

/// Row 0 is no flex; row k is flex k - 1.
Then CurveParent(const FlexTarget& at, int id) {
  MrvI& scene = at.scene;
  // The curve stays selected after the change, and the panel takes its flex from the curve, so the
  // next refresh shows the new parent and its curves.
  if (at.Chosen() && at.curve >= 0 && at.Row(id) - 1 != Db(scene).GetOr(-1, CURVE, at.curve, CURVE_FLEX))
    Step(scene, "Change curve's parent flex", [&] { Db(scene).Put(at.Row(id) - 1, CURVE, at.curve, CURVE_FLEX); });
  return Then::Refresh;
}

Then TruncateCurve(const FlexTarget& at, int) {
  if (at.curve >= 0) Truncate(at.scene, at.curve);
  return Then::Refresh;
}

Then TuneThisFrame(const FlexTarget& at, int) {
  MrvI& scene = at.scene;
  if (at.curve >= 0)
    Step(scene, "Tune curve on frame", [&] {
      // Limits the tuning to this one curve on the current frame, with the shot taken from the
      // active object.
      CurveTuneOptions options;
      options.curve = at.curve;
      options.frame = Focus(scene).CurrentFrame();
      options.shot = Objects(scene).GetObjShot(Focus(scene).ActiveObject());
      options.keyMode = 1;
      options.refreshEachFrame = true;
      TuneCurves(scene, options);
    });
  return Then::Refresh;
}

Then TuneAll(const FlexTarget& at, int) {
  // Not wrapped in Step, because the dialog makes its own undo step. With no curve selected the -1
  // goes through and means every curve.
  RunCurveTrackingControl(at.scene, at.curve);
  return Then::Refresh;
}

// The spinners are absent because their signals are handled in ConnectSpinners. An id without a
// row here is ignored by FlexPanelCommand.
const FlexCommand kFlexCommands[] = {
    {IDC_FLEX_NEWF, NewFlex},
    {IDC_FLEX_DELETEF, KillFlex},
    {IDC_FLEX_FNAME, FlexName},
    {IDC_FLEX_SHOWF, ShowFlex},
    {IDC_FLEX_KEYALL, KeyAll},
    {IDC_FLEX_SOLVE, SolveFlex},
    {IDC_FLEX_SOLVE_ALL, SolveAllFlexes},
    {IDC_FLEX_CLRSOLN, ClearSolution},
    {IDC_FLEX_STARTPT, EndPoint},
    {IDC_FLEX_ENDPT, EndPoint},
    {IDC_FLEX_STARTEXACT, EndMode},
    {IDC_FLEX_ENDEXACT, EndMode},
    {IDC_FLEX_FPARENT, FlexParent},
    {IDC_FLEX_ROUGH, RoughImport},

    {IDC_FLEX_NEWC, NewCurve},
    {IDC_FLEX_DELETEC, KillCurve},
    {IDC_FLEX_CNAME, CurveName},
    {IDC_FLEX_CRVENA, CurveEnable},
    {IDC_FLEX_SHOWC, ShowCurve},
    {IDC_FLEX_CPARENT, CurveParent},
    {IDC_FLEX_TRUNC, TruncateCurve},
    {IDC_FLEX_TUNETHIS, TuneThisFrame},
    {IDC_FLEX_TUNEALL, TuneAll},
};

}  // namespace

// The single entry for the panel's commands: it resolves the selection once, runs the matching
// handler and refreshes if the handler asks for it.
void FlexPanelCommand(MrvI& scene, HWND panel, int id, int code) {
  // Drops the notifications that controls send while RefreshFlexPanel fills them; acting on one
  // could rename or select something by itself.
  if (refreshing) return;
  int curve = -1;
  const int flex = SelectedFlexAndCurve(scene, &curve);
  const FlexTarget at{scene, panel, flex, curve, code};
  for (const FlexCommand& command : kFlexCommands)
    if (command.id == id) {
      if (command.run(at, id) == Then::Refresh) RefreshFlexPanel(scene, panel);
      return;
    }
}
