// The perspective view's commands that change how it and the scene are shown: the view's own switches, the display
// settings that every view shares, the preferences the menu sets, the freeze keys, and the commands that belong to the
// selected mesh, the scene or the main window.

#include <algorithm>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/perspective_control_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "script/driver/script_catalogue.h"
#include "ui/mesh/texture_panel.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"

namespace {

/// The view's own switches, by command.
bool* ViewSwitch(Perspect& view, int id) {
  // Hands back the switch's address, so that RunViewSettingCommand can flip it without knowing
  // which it is; null means the id isn't one of these and the search goes on. A switch belongs
  // here only if flipping the flag is all the command has to do.
  PerspectDisplay& d = view.display;
  switch (id) {
    case IDM_VIEW_IMAGE: return &d.showImage;
    case IDM_PERSP_SHOWGRID: return &d.showGrid;
    case IDM_PERSP_INFGRID: return &d.infiniteGrid;
    case IDM_PERSP_WEDGE: return &d.cameraFrustum;
    case IDM_PERSP_STEREO: return &view.showStereo;
    case IDM_PERSP_ONLY_LOCKED: return &d.onlyLocked;
    case IDM_PERSP_SHOWBONES: return &d.bones;
    case IDM_PERSP_ISOLAYER: return &d.isolateLayer;
    case IDM_PERSP_ISORGB: return &d.isolateRgb;
    case IDM_PERSP_LOCKPOSONLY: return &d.lockPositionOnly;
    case IDM_PERSP_ROTOMASK: return &d.rotoMask;
    case IDM_PERSP_PINDRAWASLINES: return &d.pinsAsLines;
    default: return nullptr;
  }
}

/// The switches whose meshes are drawn from other caches once they change.
bool* MeshStyleSwitch(Perspect& view, int id) {
  // Kept apart from ViewSwitch because RunViewSettingCommand also flushes the GL caches after
  // flipping one of these; a switch put in the other list would change without that flush.
  PerspectDisplay& d = view.display;
  switch (id) {
    case IDM_VIEW_SOLID: return &d.solid;
    case IDM_VIEW_OUTLSOLID: return &d.outlineSolid;
    case IDM_VIEW_TOON: return &d.toonWireframe;
    case IDM_VIEW_LITWIRE: return &d.litWireframes;
    case IDM_VIEW_OCCLUDEWIRE: return &d.occludedWireframes;
    default: return nullptr;
  }
}

/// The scene's switches that every view shares.
int* SceneSwitch(MrvI& scene, int id) {
  // These are ints in the scene's state, not bools in the view, hence the separate list. The
  // caller's `!*on` leaves exactly 0 or 1 in them.
  InterfaceState& uiState = UiState(scene);
  switch (id) {
    case IDM_VPT_WHOLEMESH: return &uiState.whole_affects_meshes;
    case IDM_PERSP_LOCALHAN: return &uiState.local_handles;
    case IDM_PERSP_PATHHAN: return &uiState.path_handles;
    case IDM_EDIT_LOCKCHILDREN: return &uiState.lock_children;
    case IDM_EDIT_ADJUSTRIG: return &uiState.adjust_rig;
    default: return nullptr;
  }
}

/// Where the frame number is burnt in (In Nowhere, In Perspective, In Preview Movie, In Both) and what is burnt in
/// (Frame Number, Force-Match Frame, Timestamp, Timecode).
bool SetBurnIn(MrvI& scene, int id) {
  InterfaceState& uiState = UiState(scene);
  // The position in each array is the value that gets stored, so the order of the entries matters:
  // IDM_PERSP_BURN_PREVIEW stands third and stores 2, IDM_PERSP_BURN_TSTAMP likewise stores mode
  // 2. Reordering a row changes what a command means.
  constexpr int kPlaces[] = {IDM_PERSP_BURN_NEVER, IDM_PERSP_BURN_INTACTV, IDM_PERSP_BURN_PREVIEW, IDM_PERSP_BURN_BOTH};
  constexpr int kContents[] = {IDM_PERSP_BURN_FRAMENO, IDM_PERSP_BURN_FORCEMATCH, IDM_PERSP_BURN_TSTAMP,
                               IDM_PERSP_BURN_TCODE};
  constexpr int kPlaceBits = BURNIN_PERSPECTIVE | BURNIN_PREVIEW;
  for (int place = 0; place < 4; ++place)
    if (kPlaces[place] == id) {
      // Clears the two place bits before setting the new ones, so that going from 3 to 1 doesn't
      // leave the old bit behind; other bits of burnin_when stay as they are.
      uiState.burnin_when = (uiState.burnin_when & ~kPlaceBits) | place;
      return true;
    }
  for (int content = 0; content < 4; ++content)
    if (kContents[content] == id) {
      // Choosing what to burn in also shows it in the view.
      uiState.burnin_mode = content;
      uiState.burnin_when |= BURNIN_PERSPECTIVE;
      return true;
    }
  return false;
}

/// Moves the freeze frame within the shot that the view shows; false when the view isn't frozen.
bool StepFrozenFrame(Perspect& view, int id) {
  // A negative frozenFrame means that the view follows the scene's frame.
  if (view.frozenFrame < 0) return false;
  MrvI& scene = view.scene;
  // A locked view takes the shot of the object it is locked to, whatever object is active in the
  // scene.
  const int shot = Objects(scene).GetObjShot(view.IsLocked() ? view.lockedObject : Focus(scene).ActiveObject());
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  // Single steps stop at the shot's ends: with a last frame of 99, a step forward from 99 gives
  // min(99, 100) = 99. The default case serves IDC_PB_TOEND, the one other id that the command
  // table sends here.
  switch (id) {
    case IDC_PB_REWIND: view.frozenFrame = first; break;
    case IDC_PB_BACK1: view.frozenFrame = std::max(first, view.frozenFrame - 1); break;
    case IDC_PB_FWD1: view.frozenFrame = std::min(last, view.frozenFrame + 1); break;
    default: view.frozenFrame = last; break;
  }
  return true;
}

// Finds the script by its title and posts the main window the command numbered kToolScriptCommands
// plus the script's index, so index 4 posts kToolScriptCommands + 4. The message is posted, not
// sent, so the script starts only after the current handler has returned. An unknown title or a
// missing main window makes this do nothing.
void RunToolNamed(MrvI& scene, const char* title) {
  const int tool = FindScriptByTitle(Scripts().menuScripts, title);
  if (tool >= 0 && MainWindowOf(scene))
    PostMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(kToolScriptCommands + tool));
}

/// One command that changes how the view or the scene is shown. `id` tells rows that share a handler apart.
struct ViewSettingCommand {
  int id;
  void (*run)(Perspect& view, int id);
};

// Not among the plain switches of ViewSwitch, because the new state is also written to the
// preferences.
void ToggleHorizon(Perspect& view, int) {
  view.display.horizon = !view.display.horizon;
  SetPref(Pref::horizon, view.display.horizon ? 1 : 0, "Show the horizon setting");
}

// affect_whole holds one of three states, 0 for off, 1 for IDM_VPT_WHOLE and 2 for
// IDM_VPT_WHOLESCENE. Choosing the state that is on turns it off, and choosing the other switches
// straight over: from 2, IDM_VPT_WHOLE gives 1, and a second press gives 0.
void AffectWhole(Perspect& view, int id) {
  MrvI& scene = view.scene;
  if (id == IDM_VPT_WHOLE)
    SetWholeMode(scene, UiState(scene).affect_whole != 1 ? 1 : 0);
  else
    SetWholeMode(scene, UiState(scene).affect_whole == 2 ? 0 : 2);
}

void EditPivots(Perspect& view, int) { ToggleEditPivots(view.scene); }

void ClickCentred(Perspect& view, int) { view.SetClickCentredMode(!UiState(view.scene).click_centered_rotation); }

void ToggleTextureAlpha(Perspect& view, int) {
  UiState(view.scene).view_flags ^= VIEW_TEXTURE_ALPHA;
  Windows(view.scene).FlushGLCaches();
}

void ToggleHideMeshSelection(Perspect& view, int) { UiState(view.scene).view_flags ^= VIEW_HIDE_MESH_SELECTION; }

void ToggleSolidHits(Perspect&, int) {
  SetPref(Pref::hitWireSolid, PrefBool(Pref::hitWireSolid) ? 0 : 1, "Solid mesh hit-test mode");
}

// Each press changes the stored size by 10, so 50 becomes 60 or 40. The preferences are applied
// after the new value is stored, so that they are applied with it.
void ResizeManipulator(Perspect&, int id) {
  SetPref(Pref::manipulatorSize, PrefInt(Pref::manipulatorSize) + (id == IDM_PERSP_MANIPBIGGER ? 10 : -10),
          "Set PREF_PERMANIPSZ");
  ApplyPreferences();
}

void StepFrame(Perspect& view, int id) {
  // Unfrozen, the keys move the scene's frame.
  if (!StepFrozenFrame(view, id)) Action(view.scene, id, 1);
}

// The scene's own commands, which act on every selected mesh, or else on the selected trackers or item.
void ToggleMeshSwitch(Perspect& view, int id) {
  // Translates the view's menu ids into the scene's own. IDM_VPT_SHOWHIDE and IDC_3D_SHOW both
  // fall through to IDC_3D_SHOW.
  Action(view.scene, id == IDM_VPT_CAST ? IDC_3D_CAST : id == IDM_VPT_CATCH ? IDC_3D_RECV : IDC_3D_SHOW);
}

void DeleteSelection(Perspect& view, int) {
  if (CanDeleteXyzSelection(view.scene)) DeleteXyzSelection(view.scene);
}

void LockSelection(Perspect& view, int) { Action(view.scene, IDC_3D_LOCK); }
void ReloadMesh(Perspect& view, int) { Action(view.scene, IDC_3D_RELOAD); }
void TexturePanel(Perspect& view, int) { OpenTexturePanel(view.scene); }
void DuplicateMesh(Perspect& view, int) { RunToolNamed(view.scene, "Duplicate Mesh"); }
void AdjustProjectionScreen(Perspect& view, int) { RunToolNamed(view.scene, "Perspective Projection Screen Adjust"); }

/// The main window's own commands.
void MainWindowCommand(Perspect& view, int id) {
  // Passes the id on unchanged, so another such command needs only a row in the table. Being sent,
  // the message has been handled by the time this returns, unlike the posted one in RunToolNamed.
  if (const HWND main = MainWindowOf(view.scene)) SendMessage(main, WM_COMMAND, WPARAM(id), 0);
}

// Searched from the top, and only after the switch lists and SetBurnIn have declined the id; a row
// whose id one of those handles would never run.
const ViewSettingCommand kViewSettingCommands[] = {
    {IDM_VIEW_HORIZON, ToggleHorizon},
    {IDM_VPT_WHOLE, AffectWhole},
    {IDM_VPT_WHOLESCENE, AffectWhole},
    {IDM_EDIT_PIVOTS, EditPivots},
    {IDC_PERSP_CLICKCENTERED_MODE, ClickCentred},
    {IDC_TXTR_SHOALPHA, ToggleTextureAlpha},
    {IDC_TXTR_HIDESELECT, ToggleHideMeshSelection},
    {IDM_PERSP_HITSOLID, ToggleSolidHits},
    {IDM_PERSP_MANIPBIGGER, ResizeManipulator},
    {IDM_PERSP_MANIPSMALLER, ResizeManipulator},
    {IDC_PB_REWIND, StepFrame},
    {IDC_PB_BACK1, StepFrame},
    {IDC_PB_FWD1, StepFrame},
    {IDC_PB_TOEND, StepFrame},
    {IDM_VPT_SHOWHIDE, ToggleMeshSwitch},
    {IDC_3D_SHOW, ToggleMeshSwitch},
    {IDM_VPT_CAST, ToggleMeshSwitch},
    {IDM_VPT_CATCH, ToggleMeshSwitch},
    {IDM_VPT_DELETE, DeleteSelection},
    {IDM_VPT_LOCKSEL, LockSelection},
    {IDM_IMP_RELOAD, ReloadMesh},
    {IDM_PERSP_TEXPAN, TexturePanel},
    {IDM_PERSP_DUPLICATE, DuplicateMesh},
    {IDM_PERSP_PROJSCNADJ, AdjustProjectionScreen},
    {IDM_VIEW_SHOWSEEDS, MainWindowCommand},
    {IDM_EDIT_SETTINGS, MainWindowCommand},
    {IDM_VIEW_SHOWPTS, MainWindowCommand},
    {IDM_VIEW_DOTSPER, MainWindowCommand},
    {IDM_VIEW_NOPATH, MainWindowCommand},
    {IDM_VIEW_ALLPATH, MainWindowCommand},
    {IDM_VIEW_SELPATH, MainWindowCommand},
    {IDM_VIEW_SELCHLDPATH, MainWindowCommand},
    {IDM_VIEW_SHOWSEEDKEYS, MainWindowCommand},
    {IDM_VIEW_OBJCOLORPATH, MainWindowCommand},
};

}  // namespace

// Pivot editing and click-centred rotation exclude each other: turning this on clears the other,
// and SetClickCentredMode does the reverse. Turning it off doesn't bring click-centred rotation
// back. The toolbars are updated last, once both flags are settled.
void ToggleEditPivots(MrvI& scene) {
  InterfaceState& uiState = UiState(scene);
  uiState.edit_pivots = !uiState.edit_pivots;
  // Pivots are moved, not turned about.
  if (uiState.edit_pivots) uiState.click_centered_rotation = 0;
  UpdatePerspectiveToolbars(scene);
}

// Returns true when the id was handled here and false when it belongs to none of these commands.
// The comma expressions return true whichever way the switch went, so turning one off still counts
// as handled.
bool RunViewSettingCommand(Perspect& view, int id) {
  MrvI& scene = view.scene;
  if (bool* on = ViewSwitch(view, id)) return *on = !*on, true;
  if (bool* on = MeshStyleSwitch(view, id)) {
    *on = !*on;
    Windows(scene).FlushGLCaches();
    return true;
  }
  if (int* on = SceneSwitch(scene, id)) return *on = !*on, true;
  if (SetBurnIn(scene, id)) return true;
  for (const ViewSettingCommand& command : kViewSettingCommands)
    if (command.id == id) {
      command.run(view, id);
      return true;
    }
  return false;
}

namespace {

const PerspectModeRef kNavigate{"Navigate", 0};
const PerspectModeRef kCreate{"Create mesh object", 0};

}  // namespace

// Handles a click on a mode's button. Clicking the mode that is already on consults a preference:
// 1 goes back to navigation, 0 stays, and -1 means the user hasn't chosen yet and is asked. With
// "Zoom 2D" active and the preference at 1, clicking it again selects "Navigate".
PerspectModeRef Perspect::SelectMode(const PerspectModeRef& mode) {
  PerspectModeRef chosen = mode;
  if (mode == activeMode) {
    int toggle = PrefInt(Pref::perModeToggleMode);
    // Navigation itself never raises the question, since both answers would end in the same mode.
    if (toggle == -1 && !(mode == kNavigate)) {
      const int answer = MessageBox(
          window,
          "You've clicked on a perspective mode that is already on. If you select a perspective mode that is already "
          "selected, toggle it back off and go to navigation mode (YES), or stay in the selected mode (NO). You can "
          "change this in the Preferences later."_tr,
          "Perspective mode toggling"_tr, MB_YESNO | MB_ICONQUESTION);
      toggle = answer == IDYES ? 1 : 0;
      // Storing the answer replaces the -1, so the question isn't put again at the next click.
      SetPref(Pref::perModeToggleMode, toggle, "Perspective toggle mode setting");
    }
    if (toggle == 1) chosen = kNavigate;
  }
  return SetMode(chosen);
}

// Only an origin of 0 also switches the view to navigation; with other origins the active mode
// stays and just the button's setting changes.
void Perspect::SetNavModifier(int value, int origin) {
  navigationButton = value;
  if (origin == 0) SetMode(kNavigate);
  Redraw();
}

void Perspect::ToggleTempCreateMode() {
  // The scene's latched creation mode decides, so that every view that is told ends up alike.
  if (UiState(scene).create_msh_mode) {
    // Without this return, a second call while latched would save the creation mode as the
    // previous one, and unlatching would then lead back into it.
    if (activeMode == kCreate) return;
    previousMode = activeMode;
    SetMode(kCreate);
  } else if (activeMode == kCreate) {
    // There may be no saved mode if creation was entered another way, as through SelectMode;
    // navigation is then the fallback.
    if (!previousMode) previousMode = kNavigate;
    SetMode(*previousMode);
  }
}

// The flag belongs to the scene, but the handles changed here are this view's alone. Turning the
// mode off leaves the handles and pivot editing as they are.
void Perspect::SetClickCentredMode(bool on) {
  UiState(scene).click_centered_rotation = on ? 1 : 0;
  if (on) {
    UiState(scene).edit_pivots = 0;
    // Rotation and scale handles are kept; with any other kind showing, the view changes to
    // rotation handles.
    if (display.handles != ManipulatorMode::Rotation && display.handles != ManipulatorMode::Scale)
      display.handles = ManipulatorMode::Rotation;
  }
  UpdatePerspectiveToolbars(scene);
  Windows(scene).RedrawAll();
}
