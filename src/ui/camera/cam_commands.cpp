// The camera view's commands, its right-click menu, and how it plugs into the main window: the "CamVu" panes of the
// layouts, the floating camera view, and the hooks with which the window zooms and centres every camera view.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/language/window_texts.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "scene/db/scene.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/camera/cam_tracker_menu.h"
#include "ui/camera/cam_view.h"
#include "ui/camera/tracker_view.h"
#include "ui/tracking/finalize_dialog.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/right_click_menu.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "widgets/controls/push_button.h"

namespace {

// Keyboard actions of the camera view.
constexpr int kPanLeft = 30016, kPanRight = 30017, kPanUp = 30018, kPanDown = 30019, kZoomOne = 30020, kZoomIn = 30021,
              kZoomOut = 30022, kPanToSelected = 30023;
/// Panning by key moves the image by this fraction of the window.
constexpr double kPanStep = 0.15;

/// The right-click menu: "-" is a separator, and an entry with children is a submenu.
struct MenuItem {
  const char* text;
  int id = 0;
  std::vector<MenuItem> children = {};
};

const std::vector<MenuItem>& ContextMenu() {
  static const std::vector<MenuItem> menu = {
      {"Attributes",
       0,
       {{"Backwards", IDM_TRK_BACKWARDS},
        {"Zero-weighted ZWT", IDM_TRK_ZWT},
        {"Seed", IDM_TRK_SEED},
        {"Pegged", IDM_TRK_PEGGED},
        {"Far horizon", IDM_TRK_ISFAR},
        {"Cliffhanger", IDM_TRK_CLIFF},
        {"Exportable", IDM_TRK_EXPORTABLE},
        {"-"},
        {"Pattern Match", IDM_TRK_T_MATCH},
        {"White spot", IDM_TRK_T_WHITE},
        {"Black spot", IDM_TRK_T_BLACK},
        {"Symmetric spot", IDM_TRK_T_SYMM},
        {"Planar", IDM_TRK_T_PLANAR},
        {"Neural Net", IDM_TRK_T_NEURAL},
        {"Tevra", IDM_TRK_T_TEVRA},
        {"-"}}},
      {"Coordinates",
       0,
       {{"Unconstrained", IDM_S3D_PT_UNCONSTRAINED},
        {"At the Origin", IDM_S3D_PT_ORIGIN},
        {"Locked to spinners", IDM_S3D_PT_ALLLOCKED},
        {"On the Floor", IDM_S3D_PT_FLOOR},
        {"On the Left/Right Axis", IDM_S3D_PT_LRAXIS},
        {"On the Front/Back Axis", IDM_S3D_PT_FBAXIS},
        {"On the Vertical Axis", IDM_S3D_PT_VERTAXIS},
        {"Side/Side position locked", IDM_S3D_PT_XLOCKED},
        {"Front/back depth locked", IDM_S3D_PT_YLOCKED},
        {"Height locked", IDM_S3D_PT_ZLOCKED},
        {"-"}}},
      {"Modes",
       0,
       {{"&Selected Only", IDM_TRACK_SELONLY},
        {"&Hand-held: Predict", IDM_TRACK_HANDHELD_PREDICT},
        {"Hand-held: Sticky", IDM_TRACK_HANDHELD_LAZY},
        {"Lighting-invariant", IDM_TRACK_LITRACKING},
        {"-"},
        {"Pan to &Follow", IDM_TRACK_PAN2FOLLOW},
        {"Pan to Follow 3D", IDM_TRACK_PAN2FOLLOW3D},
        {"&ZWT auto-calculation", IDM_TRACK_ZWTCALC},
        {"Stop on &auto-key", IDM_TRACK_STOP_AUTOKEY},
        {"&Preroll by Key Smooth", IDM_TRACK_PREROLL},
        {"-"},
        {"Do not auto-generate keys", IDM_TRACK_GENNONE},
        {"Auto-generate for ZWTs", IDM_TRACK_GENZWT},
        {"Auto-generate for all", IDM_TRACK_GENALL},
        {"Smooth after keying", IDM_TRACK_AUTOSMOOTH},
        {"-"}}},
      {"View",
       0,
       {{"Reset Zoom", IDM_CAM_RESETZOOM},
        {"Lock Selection", IDM_VPT_LOCKSEL},
        {"Show Image", IDM_VIEW_IMAGE},
        {"Show Trackers", IDM_VIEW_TRACKERS},
        {"&Only this object's trackers", IDM_VIEW_ONLYTHIS},
        {"Only selected trackers", IDM_VIEW_ONLYSELECTED},
        {"Show All Tracker Names", IDM_VIEW_ALLTKNAME},
        {"Show Supervised Names", IDM_VIEW_TKNAME},
        {"Show Selected Names", IDM_VIEW_SELTKNAME},
        {"With Central Dot", IDM_VIEW_INCLDOTS},
        {"Show Only as Dots", IDM_VIEW_TKASDOTS},
        {"Show &Tracker Trails", IDM_VIEW_TRAILS},
        {"Show Tracker Radar", IDM_VIEW_RADAR},
        {"Show Reference Crosshairs", IDM_VIEW_XHAIRS},
        {"Show &3-D Points", IDM_VIEW_SHOWPTS},
        {"Show 3-D only if visible", IDM_VIEW_ONLYVIS3D},
        {"Show 3-D Seeds", IDM_VIEW_SHOWSEEDS},
        {"Show Planar 3D Pyramids", IDM_VIEW_PLNPYRAM},
        {"Show axes for stereo links", IDM_VIEW_SHOWSTLINKS},
        {"Show &Meshes", IDM_VIEW_SHOWSEL},
        {"Solid Meshes", IDM_VIEW_SOLID},
        {"Outline Solid Meshes", IDM_VIEW_OUTLSOLID},
        {"Cartoon Wireframe Meshes", IDM_VIEW_TOON},
        {"Show Lens Grid", IDM_VIEW_LENSGRID},
        {"Show Splines", IDM_VIEW_SPLINES},
        {"Only Selected Splines", IDM_VIEW_ONLYSELSPL},
        {"Time Burn-in",
         0,
         {{"Frame Number", IDM_PERSP_BURN_FRAMENO},
          {"Force-Match Frame", IDM_PERSP_BURN_FORCEMATCH},
          {"Timecode", IDM_PERSP_BURN_TCODE},
          {"Timestamp", IDM_PERSP_BURN_TSTAMP},
          {"-"},
          {"In Camera View", IDM_PERSP_BURN_CAMERA},
          {"-"}}},
        {"-"}}},
      // The movable toolbars list themselves at the top.
      {"Toolbars",
       0,
       {{"-"},
        {"Save as defaults", IDM_PERSP_SAVEBAR},
        {"Restore to defaults", IDM_PERSP_DEFAULTBAR},
        {"Restore to factory", IDM_PERSP_RESTOREBAR},
        {"-"}}},
      {"-"},
      {"Enabled", IDM_TRK_ENABLE},
      {"Locked", IDM_TRK_DONE},
      {"Key", IDM_TRK_KEYED},
      {"Unkey", IDM_TRK_UNKEY},
      {"Truncate keys", IDM_TRK_TRUNCATE},
      {"Exact key at 3-D", IDM_TRK_EXACTLY},
      {"Hand Animated", IDM_TRK_HANDANIM},
      {"Finalize", IDM_TRK_FINALIZE},
      {"Combine trackers", IDM_TRACK_COMBINE},
      {"Create trackers", IDM_TRK_CREATE},
      {"Delete selected", IDM_TRK_DELETE},
      // With the one BuildContextMenu adds, two separators end the tracker items before the object items.
      {"-"},
  };
  return menu;
}

/// The checkline type menu, which opens after a new checkline is drawn.
const std::vector<MenuItem>& ChecklineMenu() {
  static const std::vector<MenuItem> menu = {
      {"Not oriented", IDM_CKL_PLAIN},
      {"Parallel to X Axis", IDM_CKL_PARX},
      {"Parallel to Y Axis", IDM_CKL_PARY},
      {"Parallel to Z Axis", IDM_CKL_PARZ},
      {"On X Axis", IDM_CKL_ONX},
      {"On Y Axis", IDM_CKL_ONY},
      {"On Z Axis", IDM_CKL_ONZ},
      {"On X Axis, with length", IDM_CKL_ONXSCL},
      {"On Y Axis, with length", IDM_CKL_ONYSCL},
      {"On Z Axis, with length", IDM_CKL_ONZSCL},
      {"-"},
  };
  return menu;
}

/// The commands of the view's toolbar buttons, held as a menu so that the keyboard map can name them.
const std::vector<MenuItem>& CamDummyMenu() {
  static const std::vector<MenuItem> menu = {
      {"Gamma control", IDM_CAM_GAMMA}, {"Exposure control", IDM_CAM_EXPOSE},
      {"View RGB", IDM_CAM_VIEWRGB},    {"View R", IDM_CAM_VIEWR},
      {"View G", IDM_CAM_VIEWG},        {"View B", IDM_CAM_VIEWB},
      {"View A", IDM_CAM_VIEWA},        {"View Roto", IDM_CAM_VIEWROTO},
      {"Fill 50%", IDM_CAM_FILL50},     {"Fill 100%", IDM_CAM_FILL100},
      {"Fill 200%", IDM_CAM_FILL200},   {"-"},
  };
  return menu;
}

/// A menu table as the right-click menu of the views keeps it.
MenuTexts TextsOf(const std::vector<MenuItem>& items) {
  MenuTexts texts;
  for (const MenuItem& item : items) {
    const bool separator = std::string_view(item.text) == "-";
    texts.push_back({separator ? "" : item.text, item.id, !item.children.empty(), TextsOf(item.children)});
  }
  return texts;
}

/// The check-line types that the "Checkline" menu sets.
constexpr std::pair<int, int> kChecklineTypes[] = {
    {IDM_CKL_PLAIN, 0},      {IDM_CKL_PARX, 1},       {IDM_CKL_PARY, 2},    {IDM_CKL_PARZ, 3},
    {IDM_CKL_ONX, 0x101},    {IDM_CKL_ONY, 0x102},    {IDM_CKL_ONZ, 0x103}, {IDM_CKL_ONXSCL, 0x301},
    {IDM_CKL_ONYSCL, 0x302}, {IDM_CKL_ONZSCL, 0x303},
};

/// Items that are the scene interface's tracker commands, with or without the panel, and the argument they take: 1
/// flips what the tracker panel's button shows when the panel is open.
struct TrackerActionItem {
  int item, command, argument;
};
constexpr TrackerActionItem kTrackerActions[] = {{IDM_TRK_ENABLE, IDC_TRK_ENA, 0},
                                                 {IDM_TRK_DONE, IDC_TRK_DONE, 0},
                                                 {IDM_TRK_KEYED, IDK_KEY_TRACKER, 0},
                                                 {IDM_TRK_UNKEY, IDK_REMOVE_KEY, 0},
                                                 {IDM_TRK_TRUNCATE, IDK_TRUNCATE_KEYS, 0},
                                                 {IDM_TRK_HANDANIM, IDC_TRK_HANDANIM, 0},
                                                 {IDM_TRK_EXACTLY, IDC_TRK_EXACT, 0},
                                                 {IDM_TRK_BACKWARDS, IDC_TRK_BWD, 1},
                                                 {IDM_TRK_ZWT, IDC_TRK_ZWT, 1}};

HWND TrackerPanel(MrvI& scene) { return WindowState(scene).panelWindows[PANEL_TRACKER]; }

const TrackerActionItem* TrackerAction(int id) {
  for (const TrackerActionItem& action : kTrackerActions)
    if (action.item == id) return &action;
  return nullptr;
}

/// The state of an item that shows the selected trackers: greyed where nothing here can carry it out.
std::optional<int> TrackerMenuState(const CamView& view, int id) {
  std::optional<int> state = TrackerItemState(view, id);
  if (!state) return state;
  const TrackerActionItem* action = TrackerAction(id);
  const bool doable = IsOwnTrackerItem(id) || id == IDM_TRK_DELETE || id == IDM_TRK_FINALIZE
                          ? true
                          : IsCommandEnabled(view.scene, action ? action->command : id);
  return doable ? state : -2;
}

/// The view's own items, which are always there.
std::optional<bool> ViewItemChecked(const CamView& view, int id) {
  switch (id) {
    case IDM_CAM_RESETZOOM:
    case IDM_PERSP_SAVEBAR:
    case IDM_PERSP_DEFAULTBAR:
    case IDM_PERSP_RESTOREBAR: return false;
    case IDM_VPT_LOCKSEL: return UiState(view.scene).should_lock != 0;
    // Checked while the tracker panel's Create button is down; without the panel the item opens its room.
    case IDM_TRK_CREATE: {
      const HWND panel = TrackerPanel(view.scene);
      const PushButton* create = panel ? PushButton::Find(panel, IDC_TRK_CREATE) : nullptr;
      return create && create->checked > 0;
    }
    default: return std::nullopt;
  }
}

/// Gives the item of that command, in the menu or its submenus, its state: -2 greyed, above 0 checked, else plain.
void SetMenuItemState(HMENU menu, int state, int id) {
  MENUITEMINFO info;
  info.fMask = MIIM_STATE;
  info.fState = state == -2 ? MFS_GRAYED : state > 0 ? MFS_CHECKED : MFS_ENABLED;
  SetMenuItemInfo(menu, UINT(id), false, &info);
}

/// The tracker items are appended plain and listed in `trackerItems`, for their states to be set afterwards.
HMENU BuildMenu(const CamView& view, const std::vector<MenuItem>& items, std::vector<int>& trackerItems) {
  MrvI& scene = view.scene;
  const HMENU menu = CreatePopupMenu();
  for (const MenuItem& item : items) {
    if (std::string_view(item.text) == "-") {
      AppendMenu(menu, MF_SEPARATOR);
    } else if (!item.children.empty()) {
      const HMENU submenu = BuildMenu(view, item.children, trackerItems);
      AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), item.text);
    } else if (const std::optional<bool> checked = ViewItemChecked(view, item.id)) {
      AppendMenu(menu, *checked ? MF_CHECKED : MF_STRING, item.id, item.text);
    } else if (item.id == IDM_TRACK_LITRACKING) {
      // Checked from the shot this view shows, which a floating view may hold apart from the active one.
      const bool shown = view.shotIndex >= 0 && view.shotIndex < Db(scene).CountOrZero(SHOT);
      const bool checked = shown && Db(scene).Get<int>(SHOT, view.shotIndex, SHOT_LI_TRACKING) > 0;
      AppendMenu(menu, (shown ? MF_STRING : MF_GRAYED) | (checked ? MF_CHECKED : 0), item.id, item.text);
    } else if (TrackerItemState(view, item.id)) {
      AppendMenu(menu, MF_STRING, item.id, item.text);
      trackerItems.push_back(item.id);
    } else {
      UINT flags = MF_STRING;
      if (IsCommandChecked(scene, item.id)) flags |= MF_CHECKED;
      if (!IsCommandEnabled(scene, item.id)) flags |= MF_GRAYED;
      AppendMenu(menu, flags, item.id, item.text);
    }
  }
  return menu;
}

bool HasSelectedTrackers(MrvI& scene) { return !Trackers(scene).SelectedTrackers().empty(); }

void DeleteSelection(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  DeleteSelectedTrackers(scene);
  transaction.Accept("Delete");
  Focus(scene).SyncActiveObject();
}

bool HasTrackers(MrvI& scene) {
  const int object = Focus(scene).ActiveObject();
  return object >= 0 && object < Db(scene).CountOrZero(OBJECT) && !Trackers(scene).ObjTrackers(object).empty();
}

/// Edit > Select All: every tracker of the active object.
void SelectAllTrackers(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  for (const int tracker : Trackers(scene).ObjTrackers(Focus(scene).ActiveObject()))
    Trackers(scene).SetTkSelected(tracker);
  transaction.Accept("Select All");
  Trackers(scene).UpdateTkCache();
  Windows(scene).RedrawAll();
  RefreshCamReadout(scene);
}

HWND CreateCameraPane(const PaneRequest& request) {
  RegisterCamViewClass();
  const int instance = request.kind == PaneKind::CameraB       ? 1
                       : request.kind == PaneKind::CameraLeft  ? 2
                       : request.kind == PaneKind::CameraRight ? 3
                                                               : 0;
  CamViewCreateParams params{&request.scene, instance};
  return CreatePaneWindow(request, kCamViewClass, &params);
}

/// The menu's items, the check-line types and the colour display's buttons as keys know them: "Cam/" and the label.
std::vector<KeyAction> CamViewKeyActions() {
  std::vector<KeyAction> actions;
  const std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
      if (!item.children.empty()) walk(item.children);
      if (item.id > 0) actions.push_back({"Cam/" + MenuText{item.text}.PlainTitle(), item.id, kKeysCamera});
    }
  };
  walk(ContextMenu());
  walk(ChecklineMenu());
  walk(CamDummyMenu());
  for (const auto& [id, label] : {std::pair{IDC_TRK_BWD, "Change Tracker Direction"},
                                  {IDC_TRK_ENA, "Enable Tracker"},
                                  {IDC_TRK_DONE, "Tracker Lock"},
                                  {IDC_MAKEKEY, "Make Tracker Key"},
                                  {IDC_TRK_ZWT, "Toggle ZWT status"},
                                  {IDC_TRK_EXACT, "Key exact 3-D location"}})
    actions.push_back({std::string("Cam/") + label, id, kKeysCamera});
  return actions;
}

void RegisterCameraView() {
  SetViewKeyActions("Cam", CamViewKeyActions());
  RegisterRightClickPopup("CamView", TextsOf(ContextMenu()));
  RegisterRightClickPopup("Checkline", TextsOf(ChecklineMenu()));
  RegisterRightClickPopup("Cam Dummy", TextsOf(CamDummyMenu()));
  RegisterCamViewClass();
  RegisterTrackerViewClass();
  RegisterPaneView({PaneKind::Camera, PaneKind::CameraB, PaneKind::CameraLeft, PaneKind::CameraRight},
                   CreateCameraPane);
  MainWindowHooks& hooks = WindowHooks();
  hooks.zoomCamViews = ZoomAllCamViews;
  hooks.fillCamView = [](HWND window) {
    if (CamView* view = CamView::Of(window)) view->SetZoomMode(1);
  };
  hooks.centerCamViews = CenterAllCamViews;
  hooks.camViewShowsShot = [](MrvI& scene, int shot) {
    return std::ranges::any_of(FindCamViews(scene), [shot](const CamView* view) { return view->shotIndex == shot; });
  };
  RegisterCommands({
      {IDM_WINDOW_FLOATCAM, OpenFloatingCamView},
      {IDM_EDIT_DELETE, DeleteSelection, HasSelectedTrackers},
      {IDM_EDIT_SELALL, SelectAllTrackers, HasTrackers},
      {IDM_TRK_DELETE, DeleteSelection, HasSelectedTrackers},
      {IDM_CAM_RESETZOOM, [](MrvI& scene) { ZoomPresetAllCamViews(scene, 0); }},
      {IDM_CAM_FILL50, [](MrvI& scene) { ZoomPresetAllCamViews(scene, 4); }},
      {IDM_CAM_FILL100, [](MrvI& scene) { ZoomPresetAllCamViews(scene, 3); }},
      {IDM_CAM_FILL200, [](MrvI& scene) { ZoomPresetAllCamViews(scene, 5); }},
  });
  // The keyboard's view actions (kPanLeft ... kPanToSelected) are the camera view's own: the key map hands them to
  // the view that has the focus. Sent to the main window they only redraw.
}

const Feature kCameraViewFeature(RegisterCameraView);

/// One command of the camera view's menus, toolbars and keys. `id` tells rows that share a handler apart; `code` is
/// the command's code (1 for a toolbar's reset of gamma or exposure).
struct CamCommand {
  int id;
  void (*run)(CamView& view, int id, int code);
};

// Panning and zooming.

void Pan(CamView& view, int id, int) {
  if (id == kPanLeft || id == kPanRight)
    view.PanByFraction(id == kPanLeft ? kPanStep : -kPanStep, 0);
  else
    view.PanByFraction(0, id == kPanUp ? kPanStep : -kPanStep);
}

/// Zoom 1 with the image at the window's top left, following ended.
void ZoomOne(CamView& view, int, int) { view.ZoomPreset(1); }

void ZoomStep(CamView& view, int id, int) {
  view.ZoomAt(id == kZoomIn ? 120 : -120, view.clientWidth / 2, view.clientHeight / 2);
}

void PanToSelection(CamView& view, int, int) { view.PanToSelection(); }

void ZoomFill(CamView& view, int id, int) { view.ZoomPreset(id == IDM_CAM_FILL50 ? 4 : id == IDM_CAM_FILL100 ? 3 : 5); }

// What the picture shows.

void ViewAllChannels(CamView& view, int, int) {
  view.channel = 0;
  InvalidateRect(view.hwnd);
}

/// A channel's command shows it alone, or all of them again when it already is.
void ViewChannel(CamView& view, int id, int) {
  const int wanted = 2 + (id - IDM_CAM_VIEWR);
  view.channel = view.channel == wanted ? 0 : wanted;
  InvalidateRect(view.hwnd);
}

void GammaCommand(CamView& view, int, int code) {
  if (code == 1) view.gamma = 1;
  InvalidateRect(view.hwnd);
}

void ExposureCommand(CamView& view, int, int code) {
  if (code == 1) view.exposure = 0;
  InvalidateRect(view.hwnd);
}

/// A right click on the button (code 1) turns the roto overlay off; a drag on it turns it on.
void RotoOverlayCommand(CamView& view, int, int code) {
  if (code == 1) view.rotoOverlay = 0;
  InvalidateRect(view.hwnd);
}

void BurnInChoice(CamView& view, int id, int code) {
  // The main menu's choice of what is burnt in, which from here also burns it into the camera view.
  Action(view.scene, id, code);
  UiState(view.scene).burnin_when |= BURNIN_CAMERA;
  Windows(view.scene).RedrawAll();
}

void ToolbarDefaults(CamView& view, int id, int) {
  if (id == IDM_PERSP_SAVEBAR) SaveCamToolbarsAsDefaults();
  if (id == IDM_PERSP_DEFAULTBAR) view.RestoreDefaultToolbars();
  if (id == IDM_PERSP_RESTOREBAR) view.RestoreFactoryToolbars();
}

// Trackers.

void DeleteSelectedTrackers(CamView& view, int, int) {
  if (MainWindowOf(view.scene)) SendMessage(MainWindowOf(view.scene), WM_COMMAND, IDM_EDIT_DELETE);
}

/// The same lock as the 3-D panel's and the other views'.
void LockSelection(CamView& view, int, int) {
  Action(view.scene, IDC_3D_LOCK);
  Windows(view.scene).RedrawAll();
}

void TrackerSwitch(CamView& view, int id, int) {
  const TrackerActionItem& action = *TrackerAction(id);
  Action(view.scene, action.command, action.argument);
}

void Finalize(CamView& view, int, int) { FinalizeTrackers(view.scene, MainWindowOf(view.scene)); }

/// Arms the tracker panel's create button for the view's object: that object becomes the active one, and the panel's
/// room opens when the panel is closed.
void CreateTrackers(CamView& view, int, int) {
  MrvI& scene = view.scene;
  const bool changed = view.objectIndex != Focus(scene).ActiveObject();
  if (changed) {
    Db(scene).Continue("Change active object");
    view.MakeObjectActive();
    Db(scene).Accept("Change active object");
    Windows(scene).RedrawAll();
  }
  // Opening the room may make the views anew, so nothing of this one is used after it.
  if (!TrackerPanel(scene)) RoomManager::ChangeRoomById(scene, PANEL_TRACKER);
  const HWND panel = TrackerPanel(scene);
  if (!panel) return;
  if (PushButton* create = PushButton::Find(panel, IDC_TRK_CREATE))
    create->SetChecked(changed || create->checked <= 0 ? 1 : 0);
  SendMessage(panel, WM_COMMAND, IDC_TRK_CREATE);
}

const CamCommand kCamCommands[] = {
    {kPanLeft, Pan},
    {kPanRight, Pan},
    {kPanUp, Pan},
    {kPanDown, Pan},
    {kZoomOne, ZoomOne},
    {IDM_CAM_RESETZOOM, ZoomOne},
    {kZoomIn, ZoomStep},
    {kZoomOut, ZoomStep},
    {kPanToSelected, PanToSelection},
    {IDM_CAM_FILL50, ZoomFill},
    {IDM_CAM_FILL100, ZoomFill},
    {IDM_CAM_FILL200, ZoomFill},

    {IDM_CAM_VIEWRGB, ViewAllChannels},
    {IDM_CAM_VIEWR, ViewChannel},
    {IDM_CAM_VIEWG, ViewChannel},
    {IDM_CAM_VIEWB, ViewChannel},
    {IDM_CAM_VIEWA, ViewChannel},
    {IDM_CAM_GAMMA, GammaCommand},
    {IDM_CAM_EXPOSE, ExposureCommand},
    {IDM_CAM_VIEWROTO, RotoOverlayCommand},
    {IDM_PERSP_BURN_FRAMENO, BurnInChoice},
    {IDM_PERSP_BURN_FORCEMATCH, BurnInChoice},
    {IDM_PERSP_BURN_TSTAMP, BurnInChoice},
    {IDM_PERSP_BURN_TCODE, BurnInChoice},
    {IDM_PERSP_SAVEBAR, ToolbarDefaults},
    {IDM_PERSP_DEFAULTBAR, ToolbarDefaults},
    {IDM_PERSP_RESTOREBAR, ToolbarDefaults},

    {IDM_TRK_DELETE, DeleteSelectedTrackers},
    {IDM_VPT_LOCKSEL, LockSelection},
    {IDM_TRK_ENABLE, TrackerSwitch},
    {IDM_TRK_DONE, TrackerSwitch},
    {IDM_TRK_KEYED, TrackerSwitch},
    {IDM_TRK_UNKEY, TrackerSwitch},
    {IDM_TRK_TRUNCATE, TrackerSwitch},
    {IDM_TRK_HANDANIM, TrackerSwitch},
    {IDM_TRK_BACKWARDS, TrackerSwitch},
    {IDM_TRK_ZWT, TrackerSwitch},
    {IDM_TRK_EXACTLY, TrackerSwitch},
    {IDM_TRK_FINALIZE, Finalize},
    {IDM_TRK_CREATE, CreateTrackers},
};

}  // namespace

bool CamView::OnCommand(int id, int code) {
  for (const CamCommand& command : kCamCommands)
    if (command.id == id) {
      command.run(*this, id, code);
      return true;
    }
  if (RunTrackerItem(*this, id)) return true;
  for (const auto& [item, type] : kChecklineTypes) {
    if (item != id) continue;
    SetChecklineType(scene, type);
    return true;
  }
  const bool toolbarCommand = id >= kFirstToolbarCommand && id < kFirstToolbarCommand + kToolbarCommandCount;
  // Shows or hides one of the view's toolbars, and goes on to the dispatcher as any other command.
  if (toolbarCommand && toolbars && toolbars->set.HandleCommand(id))
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  if (id >= kActivateObjectCommands && id < kActivateObjectCommands + Db(scene).Count(OBJECT)) {
    SetObject(id - kActivateObjectCommands);
    InvalidateRect(hwnd);
    return true;
  }
  if (IsCommandEnabled(scene, id)) {
    Action(scene, id, 1);
    return true;
  }
  return toolbarCommand;
}

void CamView::ShowChecklineMenu(const MvPoint& at) {
  const HMENU menu = CreatePopupMenu();
  for (const auto& item : ChecklineMenu())
    std::string_view(item.text) == "-" ? AppendMenu(menu, MF_SEPARATOR)
                                       : AppendMenu(menu, MF_STRING, item.id, item.text);
  TitleFromRightClickMenu(menu, "Checkline");
  POINT screen{int(at.x), int(at.y)};
  ClientToScreen(hwnd, &screen);
  const int chosen = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0, hwnd);
  DestroyMenu(menu);
  // As a menu command, which the command listener hears begin and end.
  if (chosen) SendMenuCommand(hwnd, chosen);
}

HMENU CamView::BuildContextMenu() const {
  std::vector<int> trackerItems;
  const HMENU menu = BuildMenu(*this, ContextMenu(), trackerItems);
  // The tracker items show what the selected trackers have in common.
  const std::vector<int> axisLocks = AxisLockItems();
  for (const int id : trackerItems)
    if (std::ranges::find(axisLocks, id) == axisLocks.end()) SetMenuItemState(menu, *TrackerMenuState(*this, id), id);
  UpdateAxisLockItems(menu);
  // The toolbars find their submenu by its title among the menu's own items.
  if (toolbars) toolbars->set.FillToolbarsMenu(menu);
  // The titles in the interface language, once the toolbars have found theirs; the toolbars' own names stay.
  TitleFromRightClickMenu(menu, "CamView");
  AppendMenu(menu, MF_SEPARATOR);
  UpdateObjectItems(menu);
  return menu;
}

void CamView::UpdateAxisLockItems(HMENU menu) const {
  for (const int id : AxisLockItems()) SetMenuItemState(menu, TrackerMenuState(*this, id).value_or(-2), id);
}

void CamView::UpdateObjectItems(HMENU menu) const {
  for (int position = GetMenuItemCount(menu) - 1; position >= 0; --position) {
    const int id = GetMenuItemID(menu, position);
    if (id >= kActivateObjectCommands && id < kActivateObjectCommands + 1000)
      DeleteMenu(menu, UINT(position), MF_BYPOSITION);
  }
  const int objects = Db(scene).Count(OBJECT);
  const auto append = [&](int object) {
    AppendMenu(menu, object == objectIndex ? MF_CHECKED : MF_STRING, kActivateObjectCommands + object,
               Objects(scene).GetObjName(object));
  };
  for (int camera = 0; camera < objects; ++camera) {
    if (Db(scene).Get<int>(OBJECT, camera, OBJ_PARENT) != camera) continue;
    append(camera);
    for (int object = 0; object < objects; ++object)
      if (object != camera && Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == camera) append(object);
  }
}

HMENU CamView::PrepareContextMenu() {
  if (contextMenu_) DestroyMenu(contextMenu_);
  contextMenu_ = BuildContextMenu();
  UpdateMenuShortcuts(contextMenu_, kKeysCamera);
  return contextMenu_;
}

void CamView::ShowContextMenu(const MvPoint& at) {
  const auto menu = HMENU(SendMessage(hwnd, WM_PREPAREVIEWMENU, 0, 0));
  POINT screen{int(at.x), int(at.y)};
  ClientToScreen(hwnd, &screen);
  // The choice is carried out here, once: the menu sends no command of its own.
  const int chosen = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0, hwnd);
  if (chosen) {
    SendMenuCommand(hwnd, chosen);
    Windows(scene).RedrawAll();
  }
}
