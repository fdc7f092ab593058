// The roto panel. The list shows the current shot's layers with the front one on top, so display row r is position
// n - 1 - r of the shot's list. The four latching buttons arm the camera view's tools (roto_tools.h) and exclude each
// other.
#include "ui/roto/roto_panel.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/roto_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "ui/roto/panel_overlay.h"
#include "ui/roto/roto_tools.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/prompt_for_text.h"
#include "widgets/lists/lister.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

using dlg::Button;

// Builds the roto dialog, turns its clicks into named undo steps on the scene, and fills the
// controls back in from the scene. Button and check box commands reach RotoPanelCommand through
// the dialog procedure, while the list and the object drop-down report through callbacks connected
// in OpenPanel. RefreshRotoPanel rewrites the controls from the database, the current frame and
// the armed kind, and the refreshing flag mutes the callbacks it may set off. The scene's address
// lives in the window's user data, and messages that arrive without it get only the themed default
// handling.
constexpr PackedColor kNoOwnColor = 0x818283;
// Only for display: it fills the swatch while no layer is current. A right click on the swatch
// stores kNoOwnColor in the spline, not this grey.
constexpr PackedColor kDefaultGrey = PackColor(131, 130, 129);
// Right-click codes of DeleteSplineEnableKeys: every key, the keys from the frame on, the key at the frame.
constexpr int kDeleteAllEnableKeys = 8, kDeleteLaterEnableKeys = 4, kDeleteEnableKeyHere = 0;

// Each control's four numbers are left, top, width and height. The last button ends at 250 + 12 =
// 262 of the panel's 265, so another row at the bottom needs a taller template.
const DialogTemplate kRotoPanel{IDD_ROTO,
                                "",
                                108,
                                265,
                                dlg::kPanel,
                                {
                                    Button(IDC_ROTO_CRE, "Create", {5, 0, 16, 15}),
                                    Button(IDC_ROTO_CIR, "Circle", {25, 0, 16, 15}),
                                    Button(IDC_ROTO_BOX, "Box", {45, 0, 16, 15}),
                                    dlg::List(IDC_ROTO_OSM, {5, 20, 100, 72}),
                                    dlg::Combo(IDC_ROTO_OBJ, {5, 95, 100, 12}),
                                    Button(IDC_ROTO_ENA, "Enable", {5, 110, 16, 15}),
                                    dlg::Control("Swatch", IDC_ROTO_COLOR, "Color", {30, 112, 12, 11}),
                                    Button(IDC_ROTO_UP, "Move Up", {50, 110, 16, 15}),
                                    Button(IDC_ROTO_DN, "Move Down", {70, 110, 16, 15}),
                                    Button(IDC_ROTO_DEL, "Delete", {90, 110, 16, 15}),
                                    dlg::Check(IDC_ROTO_INVERT, "Invert this layer", {5, 130, 90, 12}),
                                    dlg::Check(IDC_ROTO_IGNORE, "Ignore this layer", {5, 145, 90, 12}),
                                    dlg::Check(IDC_ROTO_LOCK, "Lock this layer", {5, 160, 89, 12}),
                                    dlg::Check(IDC_ROTO_SHOW, "Show this spline", {5, 175, 89, 12}),
                                    dlg::Check(IDC_ROTO_KEYALL, "Key all control points if any", {5, 190, 100, 12}),
                                    Button(IDC_ROTO_MASKML, "Mask ML", {5, 205, 100, 12}),
                                    Button(IDC_ROTO_ADDALPHA, "+Alpha", {5, 220, 100, 12}),
                                    Button(IDC_ROTO_IMPORT, "Import tracker to CP", {5, 235, 100, 12}),
                                    Button(IDC_ROTO_EXPLAIN, "Mouse mode info", {5, 250, 100, 12}),
                                }};

const ControlTipTable kRotoPanelTips{
    "rotopan",
    {
        {IDC_ROTO_EXPLAIN,
         "Click for more information about the roto panel's mouse modes in the camera view. Control- or shift-click "
         "to switch from a translated version to the English original."},
        {IDC_ROTO_CRE,
         "Create spline in front of others. Click the CENTER first, then each control point, then right-click to "
         "end. Hold shift when clicking to create multiple splines (or turn off the 'one spline at a time' "
         "preference)."},
        {IDC_ROTO_CIR,
         "Create circular splines in front of others (by dragging). Hold shift when clicking to create multiple "
         "splines (or turn off the 'one spline at a time' preference)."},
        {IDC_ROTO_BOX,
         "Create spline box in front of others (by dragging). Hold shift when clicking to create multiple splines "
         "(or turn off the 'one spline at a time' preference)."},
        {IDC_ROTO_DEL, "Delete layer"},
        {IDC_ROTO_UP, "Move layer up in list, in front of other layers."},
        {IDC_ROTO_DN, "Move layer down in list, in back of other layers."},
        {IDC_ROTO_OBJ,
         "When a pixel or blip is inside this layer, which camera or object should the pixel or blip be assigned "
         "to?"},
        {IDC_ROTO_SHOW, "Show the selected spline in the camera view"},
        {IDC_ROTO_LOCK,
         "Lock the selected spline in the camera view, so it cannot be changed. For alpha layers, this affects only "
         "their Enable track."},
        {IDC_ROTO_INVERT,
         "Invert this layer --- it matches OUTSIDE, rather than inside. Ignored by some algorithms, see "
         "documentation."},
        {IDC_ROTO_IGNORE,
         "Ignore this layer when auto-, planar-, or GeoH-tracking, texture extraction, or view shifting."},
        {IDC_ROTO_COLOR,
         "Sets the color of a spline to a specific, non-default, color. Right-click to set back to default color."},
        {IDC_ROTO_ENA, "Layer enable, animated.  Right-, shift-, or control-click to delete/truncate/remove all keys."},
        {IDC_ROTO_KEYALL, "Add keys to all control points(CPs) when keying any CP"},
        {IDC_ROTO_IMPORT,
         "With any tracker selected, click a control point to apply the tracker's relative motion or absolute "
         "position to the control point.  Hold shift when clicking to import to multiple control points (or turn "
         "off the 'one spline at a time' preference)."},
        {IDC_ROTO_ADDALPHA,
         "Add a roto layer defined by an alpha channel rather than a spline shape. Right-click, ctrl, or shift left "
         "click to select new alpha for the selected spline."},
        {IDC_ROTO_MASKML, "Show the Mask ML dialog, or close it if it is already open."},
    }};

const TipRecord kMouseHelp{
    "roto_explain",
    "Roto Panel Mouse Operations:\r\n\r\nLeft-click: select a control point or the whole spline.\r\nLeft-drag: move a "
    "control point or the whole spline.\r\nShift-left-click: add control point to spline.\r\nControl-left-drag: "
    "rotate spline.\r\nALT-/command-left-drag: scale spline.\r\nControl-ALT-/command-left-drag: rotate and scale "
    "spline.\r\nRight-click control point: kill key.\r\nShift-right-click control point: Kill control point.\r\n"};

// Ties a button to the kind it arms. The kind also decides which button shows as pressed, so two
// rows with the same kind would light up together.
struct LatchButton {
  int id;
  RotoCreateKind kind;
  const char* icon;
};
// OpenPanel, Latch and RefreshRotoPanel all walk this table. A new latching button needs a row
// here, a control in kRotoPanel and a case in RotoPanelCommand that leads to Latch. A null icon
// leaves the button with its caption.
constexpr LatchButton kLatches[] = {
    {IDC_ROTO_CRE, RotoCreateKind::Clicks, "spline"},
    {IDC_ROTO_CIR, RotoCreateKind::Circle, "circle"},
    {IDC_ROTO_BOX, RotoCreateKind::Box, "square"},
    {IDC_ROTO_IMPORT, RotoCreateKind::ImportTracker, nullptr},
};

// The top bit of the result means the key is down at the moment of the call, so this reads the
// keyboard while the command is handled, not as it was when the click was queued.
bool Held(int key) { return GetAsyncKeyState(key) & 0x8000; }

// Refilling the controls can make them report a choice; such reports are not the user's.
bool refreshing = false;

// Gives -1 when no shot is active or the active index lies past the end of the shot table, so
// callers need only one test before they index by shot.
int ShotOf(const MrvI& scene) {
  const int shot = Focus(scene).ActiveShot();
  return shot >= 0 && shot < Db(scene).CountOrZero(SHOT) ? shot : -1;
}

// Zero without a valid shot. The row functions lean on this: with n at 0 no row passes their range
// test, so they never look up a layer of shot -1.
int LayerCount(const MrvI& scene) {
  const int shot = ShotOf(scene);
  return shot < 0 ? 0 : Db(scene).CountOrZero(SHOT, shot, SHOT_SPLINES);
}

/// The spline at a display row, or -1.
int SplineAtRow(const MrvI& scene, int row) {
  // With three layers, row 0 is position 2 (the front) and row 2 is position 0 (the back). Row 3
  // gives position -1 and is refused.
  const int n = LayerCount(scene), position = n - 1 - row;
  if (row < 0 || position < 0 || position >= n) return -1;
  return Shots(scene).GetShotSpline(ShotOf(scene), position);
}

/// The current spline when it is valid.
int Current(const MrvI& scene) {
  const int spline = GetCurrentSpline(scene);
  return spline >= 0 && spline < Db(scene).CountOrZero(SPLINE) ? spline : -1;
}

/// The current spline's display row, or -1 when it isn't in the current shot's list.
int CurrentRow(const MrvI& scene) {
  const int spline = Current(scene), n = LayerCount(scene);
  // A linear search, because the database stores the current spline's index and not its row. A
  // current spline that belongs to another shot is not found and gives -1.
  for (int row = 0; row < n && spline >= 0; ++row)
    if (SplineAtRow(scene, row) == spline) return row;
  return -1;
}

// Kinds 1 and 2 take their shape from an image file instead of control points. A spline with no
// kind stored counts as a vertex spline.
bool IsImageLayer(const MrvI& scene, int spline) {
  const int kind = Db(scene).GetOr(kVertexSpline, SPLINE, spline, SPLINE_KIND);
  return kind == 1 || kind == 2;
}

/// The objects of the current shot, in object order: the drop-down's items after "Garbage".
std::vector<int> ShotObjects(const MrvI& scene) {
  // Both the filling of the drop-down and ChangeObject build this list afresh and match items by
  // position, so its order must stay the same for both.
  std::vector<int> objects;
  for (int object = 0; object < Db(scene).CountOrZero(OBJECT); ++object)
    if (Objects(scene).GetObjShot(object) == Focus(scene).ActiveShot()) objects.push_back(object);
  return objects;
}

void SelectNothing(MrvI& scene) { SelectThing(scene, nullptr); }

/// One step on the current spline, when there is one.
template <class Change>
void EditCurrent(MrvI& scene, const char* undoName, Change change) {
  // The index is checked before Begin, so without a current spline no step is opened and none
  // lands in the undo list. The change runs at once, between Begin and Accept, which is why
  // callers may capture their locals by reference. Callers that can tell that nothing would change
  // return before they get here.
  const int spline = Current(scene);
  if (spline < 0) return;
  Db(scene).Begin();
  change(spline);
  Db(scene).Accept(Translate(undoName));
  Windows(scene).RedrawAll();
}

void PutFlag(MrvI& scene, HWND panel, int id, int attribute, const char* undoName) {
  const CheckBox* box = Widget::Find<CheckBox>(panel, id);
  if (!box) return;
  // The box has already flipped when its command arrives, so its state is the value wanted, not
  // the old one.
  const int on = box->state == BST_CHECKED ? 1 : 0;
  const int spline = Current(scene);
  // The fallback of -1 equals neither 0 nor 1, so a flag that was never stored is written on its
  // first click whichever way it goes.
  if (spline < 0 || Db(scene).GetOr(-1, SPLINE, spline, attribute) == on) return;
  // The lock keeps the spline's shape and keys; its flags stay free.
  EditCurrent(scene, undoName, [&](int spline) { Db(scene).Put(on, SPLINE, spline, attribute); });
}

void MoveLayer(MrvI& scene, HWND panel, bool up) {
  ShotAccess& shots = Shots(scene);
  Scene& db = Db(scene);
  const Lister* list = Widget::Find<Lister>(panel, IDC_ROTO_OSM);
  const int n = LayerCount(scene), shot = ShotOf(scene);
  if (!list || shot < 0) return;
  // The row comes from the list control, not from the current spline, so the layer that moves is
  // the one highlighted in the list.
  const int row = list->CurrentEntry(), position = n - 1 - row;
  if (row < 0 || position < 0 || position >= n) return;
  // Up in the list means a higher position. The front layer, at n - 1, cannot rise, and the return
  // before Begin keeps an empty step out of the undo list.
  if (up) {
    if (position >= n - 1) return;
    db.Begin();
    // Removal closes the gap first, so the insert position counts in the shortened list. With four
    // layers and row 2, position 1 is taken out and put back at 2, which is row 1.
    const int spline = shots.RemoveShotSpline(shot, position);
    shots.InsertShotSpline(shot, position + 1, spline);
    // The names are those the steps have always had.
    db.Accept(Translate("Move Down"));
  } else {
    db.Begin();
    const int spline = shots.RemoveShotSpline(shot, position);
    // One position lower is one row further down: position 2 of 4, row 1, goes to position 1, row
    // 2. The clamp keeps the back layer at 0 instead of inserting at -1.
    shots.InsertShotSpline(shot, std::max(0, position - 1), spline);
    db.Accept(Translate("Move Up"));
  }
  Windows(scene).RedrawAll();
}

void DeleteCurrentLayer(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const Lister* list = Widget::Find<Lister>(panel, IDC_ROTO_OSM);
  const int spline = Current(scene), n = LayerCount(scene);
  const int row = list ? list->CurrentEntry() : -1;
  if (row < 0 || spline < 0) return;
  db.Begin();
  DeleteSpline(scene, spline);
  // n and row were read before the deletion, so this is the old position, and one less is the
  // layer just behind. With four layers and row 1, q goes from 2 to 1, which is row 1 of the three
  // that remain: the highlight stays in place. When the back layer goes, q stays 0 and the new
  // back layer is chosen.
  int q = n - 1 - row;
  if (q > 0) --q;
  const int shot = ShotOf(scene);
  const int next =
      shot >= 0 && q >= 0 && q < db.CountOrZero(SHOT, shot, SHOT_SPLINES) ? Shots(scene).GetShotSpline(shot, q) : -1;
  // The new selection is stored before Accept, so it belongs to the same step as the deletion.
  // Removing the last layer leaves the count at 0, so next is -1 and no spline is current.
  db.Put(next, SCENE, SCENE_SELSPLINE);
  if (next >= 0) SelectNothing(scene);
  db.Accept(Translate("Kill spline"));
  Windows(scene).RedrawAll();
}

void Latch(MrvI& scene, HWND panel, int id) {
  const PushButton* button = PushButton::Find(panel, id);
  if (!button) return;
  for (const LatchButton& latch : kLatches) {
    if (latch.id != id) continue;
    // The button toggles itself before its command arrives, so checked already holds the new
    // state. Arming overwrites the previous kind, and that alone releases the other buttons once
    // the refresh below compares each of them with it.
    if (button->checked) {
      RotoArmedCreate() = latch.kind;
      // Rewritten at each arming, so a Shift held for an earlier button does not carry over to
      // this one.
      RotoKeepMode() = Held(VK_SHIFT);
    } else if (RotoArmedCreate() == latch.kind) {
      RotoArmedCreate() = RotoCreateKind::None;
    }
  }
  RefreshRotoPanel(scene, panel);
}

void ChangeObject(MrvI& scene, int item) {
  const std::vector<int> objects = ShotObjects(scene);
  // Item 0 is "Garbage", so the objects start at item 1. With shot objects {2, 5}, item 2 gives
  // objects[1], which is 5; item 0 and anything past the end give -1, no object.
  const int object = item >= 1 && item <= int(objects.size()) ? objects[item - 1] : -1;
  const int spline = Current(scene);
  if (spline < 0 || Db(scene).GetOr(-1, SPLINE, spline, SPLINE_OBJ) == object) return;
  EditCurrent(scene, "Change spline's object", [&](int spline) { SetSplineObject(scene, spline, object); });
}

void EnableClicked(MrvI& scene, HWND panel, bool rightClick) {
  const int spline = Current(scene);
  if (spline < 0) return;
  if (rightClick) {
    // Modifiers are looked at only for a right click, and Control wins when both are held. Without
    // either, just the key at the current frame goes.
    const int mode = Held(VK_CONTROL) ? kDeleteAllEnableKeys
                     : Held(VK_SHIFT) ? kDeleteLaterEnableKeys
                                      : kDeleteEnableKeyHere;
    EditCurrent(scene, "Delete spline enable keys",
                [&](int s) { DeleteSplineEnableKeys(scene, s, Focus(scene).CurrentFrame(), mode); });
    return;
  }
  const PushButton* button = PushButton::Find(panel, IDC_ROTO_ENA);
  const bool on = button && button->checked;
  // Compares with the value that holds at this frame, so a click that brings no change adds no key
  // and no undo step.
  if (on == IsSplineEnabled(scene, spline, Focus(scene).CurrentFrame())) return;
  EditCurrent(scene, "Animated spline enable",
              [&](int s) { SetSplineEnable(scene, s, Focus(scene).CurrentFrame(), on); });
}

void ColorChanged(MrvI& scene, HWND panel, bool rightClick) {
  Swatch* swatch = Swatch::Find(panel, IDC_ROTO_COLOR);
  if (!swatch) return;
  if (rightClick) swatch->SetBackgroundColor(Color::FromPacked(kDefaultGrey));
  // Each channel times 255, truncated, as device colours are.
  const Color chosen = swatch->GetBackgroundColor();
  // Clamping first keeps the result within 0 to 255 even for channels outside 0 to 1. For example,
  // 0.5 becomes 127.5 and is cut to 127.
  const auto byte = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255); };
  // A right click stores the marker, not a real colour, so the layer goes back to following the
  // colour preferences that RefreshRotoPanel picks by its object.
  const PackedColor color = rightClick ? kNoOwnColor : PackColor(byte(chosen.r), byte(chosen.g), byte(chosen.b));
  EditCurrent(scene, "Spline Color", [&](int spline) { Db(scene).Put(int(color), SPLINE, spline, SPLINE_COLOR); });
}

/// The chosen alpha clip; empty when cancelled or unchanged.
std::string ChooseAlphaClip(MrvI& scene, int spline) {
  // The path is both the dialog's starting value and its result. A negative spline means a new
  // layer, which starts from an empty path and gets the other title.
  std::string path = spline >= 0 ? Db(scene).GetS(SPLINE, spline, SPLINE_IMAGEFILE) : "";
  const std::string start = path;
  const std::string title =
      spline < 0 ? Translate("Select alpha clip")
                 : Translate("Change alpha file for spline '") + Db(scene).GetS(SPLINE, spline, SPLINE_NAME) + "'";
  if (!ChooseFileName(false, path, {{"Shot Files", "*"}}, title, MainWindowOf(scene))) return {};
  // Picking the same file again counts as no choice, so callers test only for an empty string and
  // make no undo step.
  return path == start ? std::string() : path;
}

void AddAlpha(MrvI& scene, bool changeCurrent) {
  if (!changeCurrent) {
    const int shot = ShotOf(scene);
    if (shot < 0) return;
    // The file is chosen before Begin, so a cancelled dialog leaves no open step behind.
    const std::string path = ChooseAlphaClip(scene, -1);
    if (path.empty()) return;
    Db(scene).Begin();
    NewSpline(scene, shot, {SplineCreateRequest::AlphaFile, {}, {}, path});
    Db(scene).Accept(Translate("Create alpha layer"));
    Windows(scene).RedrawAll();
    return;
  }
  const int spline = Current(scene);
  // Only image layers have a file to replace. For a vertex spline the request is dropped before
  // the file dialog appears.
  if (spline < 0 || !IsImageLayer(scene, spline)) return;
  const std::string path = ChooseAlphaClip(scene, spline);
  if (path.empty()) return;
  EditCurrent(scene, "Edit spline alpha file", [&](int s) { Db(scene).PutS(path, SPLINE, s, SPLINE_IMAGEFILE); });
}

void ShowMouseHelp(MrvI& scene) {
  const TipText help = GetTipText(kMouseHelp);
  const std::string& text = Held(VK_CONTROL) || Held(VK_SHIFT) ? help.english : help.translated;
  MessageBox(MainWindowOf(scene), text.c_str(), "Moravelle Roto Panel"_tr.c_str(), MB_OK);
}

// Null until the user data is set during initialisation, and again after WM_DESTROY clears it.
MrvI* SceneOf(HWND panel) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(panel, GWLP_USERDATA)); }

/// The roto panel's overlay.
class RotoOverlay final : public PanelOverlay {
 public:
  using PanelOverlay::PanelOverlay;
  std::string_view Name() const override { return "RotoOverlay"; }
};

// Sets up the widgets once the dialog exists: looks, then callbacks, then the camera view overlay,
// then the first fill. The refresh comes last because it sets pressed states on buttons that must
// already be toggles.
void OpenPanel(MrvI& scene, HWND panel) {
  for (const LatchButton& latch : kLatches) {
    if (PushButton* button = PushButton::Find(panel, latch.id)) {
      button->SetToggles();
      if (latch.icon) button->SetIcon(latch.icon);
    }
  }
  if (PushButton* enable = PushButton::Find(panel, IDC_ROTO_ENA))
    enable->SetToggles()->SetIcons({"disabled", "enabled"});
  for (const auto& [id, icon] :
       {std::pair{IDC_ROTO_UP, "arrow-up"}, {IDC_ROTO_DN, "arrow-down"}, {IDC_ROTO_DEL, "delete"}})
    if (PushButton* button = PushButton::Find(panel, id)) button->SetIcon(icon);
  if (Swatch* swatch = Swatch::Find(panel, IDC_ROTO_COLOR)) swatch->SetBackgroundColor(Color::FromPacked(kDefaultGrey));
  if (Lister* list = Widget::Find<Lister>(panel, IDC_ROTO_OSM)) {
    list->SetReorderable(true);
    // The callbacks outlive this function, so they hold a copy of the scene's address. The scene
    // must therefore last as long as the panel.
    MrvI* s = &scene;
    Connect(list, &Lister::Swapped, [s](int a, int b) {
      if (!refreshing) s->OnRotoSwapped(a, b);
    });
    Connect(list, &Lister::Clicked, [s](int row) {
      if (!refreshing) s->OnRotoClicked(row);
    });
    Connect(list, &Lister::DoubleClicked, [s](int row) {
      if (!refreshing) s->OnRotoDoubleClicked(row);
    });
    Connect(list, &Lister::RequestDeletion, [s](int row) {
      if (!refreshing) s->OnRotoRequestDeletion(row);
    });
  }
  if (Boxer* objects = Boxer::Find(panel, IDC_ROTO_OBJ)) {
    MrvI* s = &scene;
    objects->OnChange([s](int item) {
      if (!refreshing) ChangeObject(*s, item);
    });
  }
  InstallOverlay<RotoOverlay>(scene, panel);
  // Opening the panel turns on the display of splines in the views. Closing it does not turn this
  // off again.
  UiState(scene).view_flags |= VIEW_SPLINES;
  SetDialogToolTips(kRotoPanelTips, panel);
  RefreshRotoPanel(scene, panel);
  ReportUIEvent(IDD_ROTO, panel, UIEventType::DialogOpened);
}

INT_PTR RotoPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitOverlayPanel(panel, lParam, IDD_ROTO, OpenPanel);
    return 1;
  }
  MrvI* scene = SceneOf(panel);
  // Some messages reach a dialog before WM_INITDIALOG and some after WM_DESTROY. Without this test
  // they would use a null scene.
  if (!scene) return ThemedDialogMessage(panel, message, wParam);
  switch (message) {
    case kMsgRefresh: RefreshRotoPanel(*scene, panel); return 1;
    // Another panel may have taken the camera view's mouse in the meantime, so the overlay is put
    // back each time this panel becomes current.
    case kMsgPanelActivated: InstallOverlay<RotoOverlay>(*scene, panel); return 1;
    case WM_DESTROY:
      RemoveOverlay<RotoOverlay>(*scene, panel);
      // Cleared after the overlay is removed, which still needs the scene. Later messages to the
      // dying window then take the branch for no scene.
      SetWindowLongPtr(panel, GWLP_USERDATA, 0);
      return 0;
    case WM_COMMAND: RunOverlayPanelCommand(*scene, panel, wParam, RotoPanelCommand); return 1;
    default: return ThemedDialogMessage(panel, message, wParam);
  }
}

void RegisterRotoPanel() { RegisterPanel(PANEL_ROTO, CreateRotoPanel); }
// A namespace-scope object, so the registration function is handed over during static
// initialisation and nothing else in this file has to call it.
const Feature kRotoPanelFeature(RegisterRotoPanel);

}  // namespace

// RotoOverlay is private to this file, so other code asks through this function instead of naming
// the type.
bool RotoOverlayInstalled(const MrvI& scene) { return InstalledOverlay<RotoOverlay>(scene) != nullptr; }

HWND CreateRotoPanel(MrvI& scene, HWND host) {
  // The scene's address travels as the creation parameter and comes back as the lParam of
  // WM_INITDIALOG.
  return CreateDialogIndirectParam(nullptr, &kRotoPanel, host, RotoPanelProc, reinterpret_cast<LPARAM>(&scene));
}

// A hidden, ignored layer named Mask without an object reads "(Mask  o Garbage)". Ignored is
// tested before inverted, so a layer with both flags shows "o". An object index past the end of
// the table also reads as "Garbage".
std::string RotoRowText(const MrvI& scene, int spline) {
  const Scene& db = Db(scene);
  const bool shown = db.GetOr(1, SPLINE, spline, SPLINE_SHOW) != 0;
  const int object = db.GetOr(-1, SPLINE, spline, SPLINE_OBJ);
  std::string text = shown ? "" : "(";
  text += db.GetS(SPLINE, spline, SPLINE_NAME) + "  ";
  text += db.GetOr(0, SPLINE, spline, SPLINE_IGNORE) ? "o " : db.GetOr(0, SPLINE, spline, SPLINE_INVERT) ? "- " : "+ ";
  text += object >= 0 && object < db.CountOrZero(OBJECT) ? db.GetS(OBJECT, object, OBJ_NAME) : "Garbage";
  if (!shown) text += ")";
  return text;
}

// Safe to call at any time for the callbacks' sake: a nested call returns before it touches the
// flag, so only the outermost call clears it.
void RefreshRotoPanel(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  if (refreshing) return;
  refreshing = true;
  // The destructor clears the flag on every way out, an exception included. A flag left set would
  // silence the list and the drop-down and stop all later refreshes.
  struct Done {
    ~Done() { refreshing = false; }
  } done;
  const int n = LayerCount(scene), row = CurrentRow(scene);
  // A current spline that is not in this shot's list counts as none here, so the controls never
  // describe a layer the list does not show.
  const int spline = row >= 0 ? Current(scene) : -1;
  if (Lister* list = Widget::Find<Lister>(panel, IDC_ROTO_OSM)) {
    std::vector<std::string> rows;
    for (int r = 0; r < n; ++r) rows.push_back(RotoRowText(scene, SplineAtRow(scene, r)));
    list->SetItems(rows);
    list->SetCurrent(row);
  }
  const bool image = spline >= 0 && IsImageLayer(scene, spline);
  // The tick is written for disabled boxes too, so a box does not keep the value of the layer
  // shown before.
  auto check = [&](int id, bool enabled, bool on) {
    if (CheckBox* box = Widget::Find<CheckBox>(panel, id)) {
      box->SetChecked(on);
      EnableWindow(box->window, enabled);
    }
  };
  check(IDC_ROTO_INVERT, spline >= 0, spline >= 0 && db.GetOr(0, SPLINE, spline, SPLINE_INVERT));
  check(IDC_ROTO_IGNORE, spline >= 0, spline >= 0 && db.GetOr(0, SPLINE, spline, SPLINE_IGNORE));
  check(IDC_ROTO_LOCK, true, spline >= 0 && db.GetOr(0, SPLINE, spline, SPLINE_LOCK));
  check(IDC_ROTO_SHOW, spline >= 0 && !image, spline >= 0 && !image && db.GetOr(1, SPLINE, spline, SPLINE_SHOW));
  check(IDC_ROTO_KEYALL, !image, UiState(scene).key_all_roto != 0);

  if (Swatch* swatch = Swatch::Find(panel, IDC_ROTO_COLOR)) {
    PackedColor shown = kDefaultGrey;
    if (spline >= 0) {
      const PackedColor own = PackedColor(db.GetOr(int(kNoOwnColor), SPLINE, spline, SPLINE_COLOR));
      // The layer's own colour comes first. Without one, a layer with no object takes the garbage
      // preference and a layer with an object takes the object preference.
      shown = own != kNoOwnColor                             ? own
              : db.GetOr(-1, SPLINE, spline, SPLINE_OBJ) < 0 ? PrefColor(UiColor::SplineGarbage)
                                                             : PrefColor(UiColor::SplineCurrentObject);
    }
    swatch->SetBackgroundColor(Color::FromPacked(shown));
    EnableWindow(swatch->window, spline >= 0 && !image);
  }
  if (PushButton* enable = PushButton::Find(panel, IDC_ROTO_ENA)) {
    // The enable track is animated, so the button shows its value at the current frame and needs a
    // refresh when the frame changes.
    const int state = spline >= 0 && IsSplineEnabled(scene, spline, Focus(scene).CurrentFrame()) ? 1 : 0;
    if (enable->checked != state) enable->SetChecked(state);
  }
  for (const LatchButton& latch : kLatches) {
    if (PushButton* button = PushButton::Find(panel, latch.id)) {
      const int state = RotoArmedCreate() == latch.kind ? 1 : 0;
      if (button->checked != state) button->SetChecked(state);
    }
  }
  if (Boxer* objects = Boxer::Find(panel, IDC_ROTO_OBJ)) {
    std::vector<std::string> names;
    // Stays 0, "Garbage", when the layer has no object or its object is not in this shot. With
    // objects {2, 5} and owner 5, k is 1 and the item is 2, which ChangeObject turns back into 5.
    // Without a layer the list is empty.
    int item = 0;
    if (spline >= 0) {
      names.push_back(Translate("Garbage"));
      const std::vector<int> shotObjects = ShotObjects(scene);
      const int owner = db.GetOr(-1, SPLINE, spline, SPLINE_OBJ);
      for (size_t k = 0; k < shotObjects.size(); ++k) {
        names.push_back(db.GetS(OBJECT, shotObjects[k], OBJ_NAME));
        if (shotObjects[k] == owner) item = int(k) + 1;
      }
    }
    objects->SetTexts(names, item);
  }
}

// Cases that break are followed by a refresh; those that return either refresh on their own, as
// Latch does, or change nothing the panel has to redraw.
void RotoPanelCommand(MrvI& scene, HWND panel, int id, int code) {
  const bool rightClick = code == 1;
  switch (id) {
    case IDC_ROTO_UP: MoveLayer(scene, panel, true); break;
    case IDC_ROTO_DN: MoveLayer(scene, panel, false); break;
    case IDC_ROTO_DEL: DeleteCurrentLayer(scene, panel); break;
    case IDC_ROTO_CRE:
    case IDC_ROTO_CIR:
    case IDC_ROTO_BOX:
    case IDC_ROTO_IMPORT: Latch(scene, panel, id); return;
    case IDC_ROTO_SHOW: PutFlag(scene, panel, id, SPLINE_SHOW, "Change spline visibility"); break;
    case IDC_ROTO_INVERT: PutFlag(scene, panel, id, SPLINE_INVERT, "Change spline inverted"); break;
    case IDC_ROTO_IGNORE: PutFlag(scene, panel, id, SPLINE_IGNORE, "Change spline ignored"); break;
    case IDC_ROTO_LOCK: PutFlag(scene, panel, id, SPLINE_LOCK, "Change spline locked"); break;
    case IDC_ROTO_KEYALL:
      if (const CheckBox* box = Widget::Find<CheckBox>(panel, id))
        UiState(scene).key_all_roto = box->state == BST_CHECKED;
      return;
    case IDC_ROTO_ENA: EnableClicked(scene, panel, rightClick); break;
    case IDC_ROTO_COLOR: ColorChanged(scene, panel, rightClick); break;
    case IDC_ROTO_ADDALPHA: AddAlpha(scene, rightClick || Held(VK_CONTROL) || Held(VK_SHIFT)); break;
    case IDC_ROTO_MASKML: DoMenuCommand(scene, IDM_TRACK_SAM); return;
    case IDC_ROTO_EXPLAIN: ShowMouseHelp(scene); return;
    default: return;
  }
  // Runs even when the edit was refused. A lock box ticked with no current layer, for instance, is
  // cleared again here.
  RefreshRotoPanel(scene, panel);
}

void MrvI::OnRotoSwapped(int row, int otherRow) {
  MrvI& scene = *this;
  const int n = LayerCount(scene), shot = ShotOf(scene);
  // Both rows are turned into positions before anything moves. With four layers, dragging row 0 to
  // row 2 takes position 3 out and inserts it at 1; counted from the front, it is then row 2.
  const int from = n - 1 - row, to = n - 1 - otherRow;
  if (shot < 0 || from < 0 || from >= n || to < 0 || to >= n) return;
  Db(scene).Begin();
  const int spline = Shots(scene).RemoveShotSpline(shot, from);
  Shots(scene).InsertShotSpline(shot, to, spline);
  Db(scene).Accept(Translate("Move Up"));
  Windows(scene).RedrawAll();
}

void MrvI::OnRotoClicked(int row) {
  MrvI& scene = *this;
  const int spline = SplineAtRow(scene, row);
  // A click on the layer that is already current makes no step. A negative row, an empty part of
  // the list, stands for no spline.
  if ((row < 0 ? -1 : spline) == GetCurrentSpline(scene)) return;
  // The step reopens by the name it was accepted under, so both are the translated name.
  const std::string name = Translate("Select a different spline");
  Db(scene).Continue(name);
  Db(scene).Put(row < 0 ? -1 : spline, SCENE, SCENE_SELSPLINE);
  // Choosing a layer drops the selection of other things; choosing none leaves that selection
  // alone.
  if (spline >= 0) SelectNothing(scene);
  Db(scene).Accept(name);
  Windows(scene).RedrawAll();
}

void MrvI::OnRotoDoubleClicked(int row) {
  MrvI& scene = *this;
  Scene& db = Db(scene);
  const int spline = SplineAtRow(scene, row);
  if (spline < 0) return;
  std::string name = db.GetS(SPLINE, spline, SPLINE_NAME);
  // The name goes in as the proposal and comes back edited. Asking before Begin means a cancelled
  // prompt leaves no step.
  if (!PromptForText(name)) return;
  db.Begin();
  db.PutS(name, SPLINE, spline, SPLINE_NAME);
  db.Accept(Translate("Set spline name"));
  Windows(scene).RedrawAll();
}

void MrvI::OnRotoRequestDeletion(int row) {
  MrvI& scene = *this;
  Scene& db = Db(scene);
  const int spline = Current(scene), n = LayerCount(scene);
  if (spline < 0) return;
  db.Begin();
  DeleteSpline(scene, spline);
  // n dates from before the deletion. With three layers and row 0, q is 2 and position 1 is the
  // new front layer; with row 2, q is 0 and the new back layer is taken.
  const int q = n - 1 - row, shot = ShotOf(scene);
  const int position = q == 0 ? 0 : q - 1;
  const int next = shot >= 0 && position >= 0 && position < db.CountOrZero(SHOT, shot, SHOT_SPLINES)
                       ? Shots(scene).GetShotSpline(shot, position)
                       : -1;
  db.Put(next, SCENE, SCENE_SELSPLINE);
  if (next >= 0) SelectNothing(scene);
  db.Accept(Translate("Kill spline"));
  Windows(scene).RedrawAll();
}
