// The View, Track, Window and playback commands that the main window carries out itself.

#include <cmath>

#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_files.h"
#include "engine/tracking/track_step.h"
#include "engine/tracking/tracking_commands.h"
#include "scene/db/undo_history.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "scene/items/user_interface.h"
#include "scene/project/project.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/file_commands.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/menus/built_in_commands.h"
#include "ui/window/panels.h"
#include "ui/window/playback.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "widgets/menus/popup_menu.h"

namespace {

// Turns menu items, keys and playback buttons into changes of the scene's interface state. Small
// factories build Command entries whose action writes a setting and whose check test reads the
// setting back, so a menu mark has no state of its own to keep in step. The Register functions
// collect these entries into tables and pass them to RegisterCommands. Commands that move through
// time go through GoTo, bounded by the active shot, and single steps may then run the trackers.
// The undo menu, the mesh import and the opening of dropped files stand apart as plain functions
// with their own handling of failure.
bool HasShot(MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).Count(SHOT);
}

// Both ends are 0 when no shot is active or the active index is past the last shot, so callers
// need no check of their own. With 3 shots, the indices 0 to 2 are asked for and -1 or 3 give 0.
int ShotStart(MrvI& scene) { return HasShot(scene) ? Shots(scene).GetShotStart(Focus(scene).ActiveShot()) : 0; }
int ShotEnd(MrvI& scene) { return HasShot(scene) ? Shots(scene).GetShotEnd(Focus(scene).ActiveShot()) : 0; }

void GoTo(MrvI& scene, int frame) {
  Focus(scene).SetFrame(frame);
  // The frame is read back from the focus and not taken from the argument, so that the time bar
  // scrolls to the frame that SetFrame left current.
  ScrollTimeBarToFrame(scene, Focus(scene).CurrentFrame(), -1);
}

/// Rewind and To End go to the shot's own ends, whatever the playback range, and the camera views centre on their
/// selection there.
void GoToShotEnd(MrvI& scene, bool last) {
  GoTo(scene, last ? ShotEnd(scene) : ShotStart(scene));
  // This must follow GoTo: the views centre for the current frame, and called earlier the hook
  // would still see the old one.
  CallHook(WindowHooks().centerCamViews, scene);
}

/// While the tracking panels ask for it, a step in the playback direction tracks the selected trackers, as playing
/// does.
void TrackStep(MrvI& scene, bool forward) {
  // Playback runs backward at a negative rate and forward at any other, a stopped one (0) included.
  const bool playingForward = UiState(scene).pbrate >= 0;
  // The hook is tested here because it is called directly below. At a rate of -0.5 a step back
  // goes on to track, while a step forward has moved the frame and ends here.
  if (!WindowState(scene).trackWhilePlaying || !WindowHooks().runTrackers || playingForward != forward) return;
  // One string names both the start and the end of the change, so the two cannot drift apart.
  const char* name = forward ? "Track Forwards 1 Frame" : "Track Backwards 1 Frame";
  Db(scene).Continue(name);
  // The hook's flag is true for a backward step, the reverse of this function's own parameter.
  WindowHooks().runTrackers(scene, !forward);
  Db(scene).Accept(name);
}

/// Playback speeds keep the direction.
Command Speed(int id, double magnitude) {
  // At a rate of -1, choosing 2 gives -2; a rate of 0 counts as forward and becomes 2. The check
  // compares magnitudes, so the same item is marked for 2 and for -2, and the small tolerance
  // spares an exact comparison of floating-point values.
  return {id,
          [magnitude](MrvI& scene) { UiState(scene).pbrate = UiState(scene).pbrate < 0 ? -magnitude : magnitude; },
          {},
          [magnitude](MrvI& scene) { return std::abs(std::abs(UiState(scene).pbrate) - magnitude) < 1e-9; }};
}

/// The layout of a keyboard action is its label after "Any/", less " View".
void ChooseLayoutByAction(MrvI& scene, int id) {
  // The label is the only link between a key and its layout: "Any/Top View" loses 4 characters at
  // the front and 5 at the end and asks for the layout "Top". Renaming an action in the key map
  // therefore changes which layout its key looks for.
  std::string name = KeyboardMap::ActionDisplayName(id, kKeysMain);
  if (name.starts_with("Any/")) name.erase(0, 4);
  // An action without a label stops here and leaves both layout and toolbar as they are.
  if (name.empty()) return;
  if (name.ends_with(" View")) name.resize(name.size() - 5);
  ShowViewLayout(scene, name);
  UpdateToolbar(scene, true);
}

// One row is all that a panel command needs: RegisterWindowCommands derives the action, the
// availability and the check mark from the panel's number.
constexpr std::pair<int, int> kPanelCommands[] = {
    {IDM_WINDOW_SUMM, PANEL_SUMMARY},
    {IDM_WINDOW_ROTO, PANEL_ROTO},
    {IDM_WINDOW_FEATURE, PANEL_FEATURES},
    {IDM_WINDOW_TRACKER, PANEL_TRACKER},
    {IDM_WINDOW_PLANAR, PANEL_PLANAR},
    {IDM_WINDOW_PLANAR2ND, PANEL_PLANAR_OPTIONS},
    {IDM_WINDOW_JEOTRACK, PANEL_GEOH},
    {IDM_WINDOW_SLIST, PANEL_COORDINATES},
    {IDM_WINDOW_ADVCNS, PANEL_CONSTRAINTS},
    {IDM_WINDOW_LENS, PANEL_LENS},
    {IDM_WINDOW_SOLVER, PANEL_SOLVER},
    {IDM_WINDOW_PHASE, PANEL_PHASE},
    {IDM_WINDOW_XYZ, PANEL_3D},
    {IDM_WINDOW_LITE, PANEL_LIGHTS},
    {IDM_WINDOW_FLEX, PANEL_FLEX},
    {IDM_WINDOW_HIERVIEW, PANEL_HIERARCHY},
};

}  // namespace

// The member pointer lets one factory serve every int setting. Only the bits of the mask flip, so
// settings packed into one int stay independent: with panToFollow at 1, the mask 2 makes it 3, and
// the mask 1 then makes it 2. The item is checked when the whole mask is set, which matters for a
// mask of several bits.
Command ToggleBits(int id, int InterfaceState::*setting, int bits) {
  return {id,
          [setting, bits](MrvI& scene) { UiState(scene).*setting ^= bits; },
          {},
          [setting, bits](MrvI& scene) { return (UiState(scene).*setting & bits) == bits; }};
}

/// On and off, whatever a script raised the switch to; switched on, every zero-weighted tracker is solved again.
Command ToggleZWTCalculation() {
  return {IDM_TRACK_ZWTCALC,
          [](MrvI& scene) {
            // Flipping the lowest bit would turn a 2 into 3 and leave the calculation on.
            // Comparing with 0 turns 2 into 0, and the next choice gives 1.
            UiState(scene).enable_zwt_calc = UiState(scene).enable_zwt_calc > 0 ? 0 : 1;
            // Switching off returns before Begin, so it opens no database change.
            if (UiState(scene).enable_zwt_calc == 0) return;
            // One Begin and one Accept enclose the whole loop, so the recalculated trackers form a
            // single named change and not one for each tracker.
            Db(scene).Begin();
            for (int tracker = 0, count = Db(scene).Count(TRACKER); tracker < count; ++tracker)
              if (Trackers(scene).IsTkZWT(tracker)) RecalcTrackerZWT(scene, tracker);
            Db(scene).Accept("Recalculate ZWTs");
          },
          {},
          [](MrvI& scene) { return UiState(scene).enable_zwt_calc > 0; }};
}

// A bool member has a pointer type of its own and cannot go through ToggleBits, which works on int
// settings.
Command ToggleFlag(int id, bool InterfaceState::*setting) {
  return {id,
          [setting](MrvI& scene) { UiState(scene).*setting = !(UiState(scene).*setting); },
          {},
          [setting](MrvI& scene) { return UiState(scene).*setting; }};
}

// Items made for the same setting with different values act as a radio group: show_path at 2 marks
// the item for 2 and no other of its group. A value that no item stands for leaves the group
// without a mark.
Command ChooseValue(int id, int InterfaceState::*setting, int value) {
  return {id,
          [setting, value](MrvI& scene) { UiState(scene).*setting = value; },
          {},
          [setting, value](MrvI& scene) { return UiState(scene).*setting == value; }};
}

namespace {

/// What the time bar shows behind the frames; the choice is a usage event.
Command TimeBarBackground(int id, int value, const char* operation) {
  // The check test of ChooseValue is kept and only the action replaced, so the new action has to
  // store the value itself.
  Command command = ChooseValue(id, &InterfaceState::timeBarBackground, value);
  command.run = [value, operation](MrvI& scene) {
    // Recorded at each choice, also when the background chosen is the one already shown.
    RecordUsage("Menu", {{"Operation", operation}});
    UiState(scene).timeBarBackground = value;
  };
  return command;
}

}  // namespace

// The preference is the only store: the action and the check both read it afresh, and no copy in
// the scene has to follow.
Command TogglePref(int id, PrefId pref) {
  return {id,
          [pref](MrvI&) { SetPref(pref, PrefBool(pref) ? 0 : 1, "Change Preferences"); },
          {},
          [pref](MrvI&) { return PrefBool(pref); }};
}

/// The auto-key mode is a preference: each choice is a preference step named for the mode.
Command ChooseAutoKeyMode(int id, int mode) {
  // The action leaves the storing to SetAutoKeyMode, while the mark is read from the scene's own
  // autogen_mode and not from the preference.
  return {id,
          [mode](MrvI& scene) { SetAutoKeyMode(scene, mode); },
          {},
          [mode](MrvI& scene) { return UiState(scene).autogen_mode == mode; }};
}

/// Kept in the preference too, so that the next scene smooths after keying the same way.
Command ToggleAutoSmooth() {
  return {IDM_TRACK_AUTOSMOOTH,
          [](MrvI& scene) {
            // The preference first: when it is refused, the menu still says what the preference holds.
            SetPref(Pref::autosmooth, (UiState(scene).autosmooth & 1) ^ 1, "Change Preferences");
            // Only the lowest bit is the switch, and higher bits survive. With autosmooth at 3,
            // the preference is given 0 and the field becomes 2, which reads as off.
            UiState(scene).autosmooth ^= 1;
          },
          {},
          [](MrvI& scene) { return (UiState(scene).autosmooth & 1) != 0; }};
}

/// Kept in the preference too, so that the next scene searches the same way.
Command ToggleSearchFromSolved() {
  return {IDM_TRACK_SRCHSOLVED,
          [](MrvI& scene) {
            // The preference first: when it is refused, the menu still says what the preference holds.
            SetPref(Pref::srchSolved, (UiState(scene).search_from_solved & 1) ^ 1, "Change Preferences");
            // The preference was given the inverse of the scene's bit, not of its own old value.
            // Both therefore agree after this line, even when they differed before the command.
            UiState(scene).search_from_solved ^= 1;
          },
          {},
          [](MrvI& scene) { return (UiState(scene).search_from_solved & 1) != 0; }};
}

Command ToggleGroupByColor() {
  return {IDM_VIEW_GROUPCOLOR,
          [](MrvI& scene) {
            // The preference first: when it is refused, the menu still says what the preference holds.
            SetPref(Pref::groupColor, (UiState(scene).group_by_color & 1) ^ 1, "Change Preferences");
            // Flipped before the SetPref call, this bit would be inverted twice there, and the
            // preference would be given the old value.
            UiState(scene).group_by_color ^= 1;
          },
          {},
          [](MrvI& scene) { return (UiState(scene).group_by_color & 1) != 0; }};
}

void RegisterViewCommands() {
  using S = InterfaceState;
  // Items that share a setting have to be read together. For burnin_when, the toggles each flip
  // one flag, the "never" item is marked at exactly 0, and the "all" item when exactly the four
  // flags are set, so turning one flag off unmarks "all" by itself. Fill Window depends on a hook
  // and is available only while that hook is installed.
  RegisterCommands({
      {IDM_VIEW_FILLWIN, [](MrvI& scene) { CallHook(WindowHooks().zoomCamViews, scene, 0); },
       [](MrvI&) { return bool(WindowHooks().zoomCamViews); }},
      {IDM_VIEW_EXPAND, RefitMainWindow},
      {IDM_VIEW_RESETTIME, SetTimeBarScale},
      {IDM_VIEW_REWIND, [](MrvI& scene) { GoToShotEnd(scene, false); }},
      {IDM_VIEW_TOEND, [](MrvI& scene) { GoToShotEnd(scene, true); }},
      {IDM_VIEW_REVERSE,
       [](MrvI& scene) {
         // Only the sign changes, so the chosen speed keeps its mark. A rate of 0 stays zero, and
         // Reverse then remains unmarked.
         UiState(scene).pbrate = -UiState(scene).pbrate;
         // Called after the change, so that the buttons are updated for the new direction.
         UpdatePlayButtons(scene);
       },
       {},
       [](MrvI& scene) { return UiState(scene).pbrate < 0; }},
      ToggleBits(IDM_VIEW_PINGPONG, &S::pingPong),
      Speed(IDM_VIEW_EVERYFRAME, kEveryFrameRate),
      Speed(IDM_VIEW_QUARTERSPEED, 0.25),
      Speed(IDM_VIEW_HALFSPEED, 0.5),
      Speed(IDM_VIEW_NORMALSPEED, 1),
      Speed(IDM_VIEW_DOUBLESPEED, 2),
      ToggleBits(IDM_VIEW_IMAGE, &S::view_flags, VIEW_IMAGE),
      ToggleBits(IDM_VIEW_TRACKERS, &S::view_flags, VIEW_TRACKERS),
      ToggleBits(IDM_VIEW_ONLYTHIS, &S::view_flags, VIEW_ONLY_THIS_OBJECT),
      ToggleBits(IDM_VIEW_ONLYSELECTED, &S::taffy_flags, TAFFY_ONLY_SELECTED),
      ToggleBits(IDM_VIEW_ALLTKNAME, &S::taffy_flags, TAFFY_ALL_NAMES),
      ToggleBits(IDM_VIEW_TKNAME, &S::taffy_flags, TAFFY_SUPERVISED_NAMES),
      ToggleBits(IDM_VIEW_SELTKNAME, &S::taffy_flags, TAFFY_SELECTED_NAMES),
      ToggleBits(IDM_VIEW_TKNAMINVPT, &S::taffy_flags, TAFFY_LABELS),
      ToggleBits(IDM_VIEW_ALTCOLOR, &S::taffy_flags, TAFFY_ALT_COLORS),
      ToggleBits(IDM_VIEW_INCLDOTS, &S::taffy_flags, TAFFY_CENTRAL_DOT),
      ToggleBits(IDM_VIEW_TKASDOTS, &S::taffy_flags, TAFFY_ONLY_DOTS),
      ToggleBits(IDM_VIEW_DOTS3D, &S::taffy_flags, TAFFY_SOLVED_DOTS),
      ToggleBits(IDM_VIEW_DOTSPER, &S::taffy_flags, TAFFY_PERSPECTIVE_DOTS),
      ToggleBits(IDM_VIEW_TRAILS, &S::view_flags, VIEW_TRAILS),
      ToggleBits(IDM_VIEW_SHOWPTS, &S::view_flags, VIEW_POINTS),
      ToggleBits(IDM_VIEW_ONLYVIS3D, &S::taffy_flags, TAFFY_ONLY_VISIBLE_3D),
      ToggleBits(IDM_VIEW_SHOWSEEDS, &S::view_flags, VIEW_SEEDS),
      ToggleBits(IDM_VIEW_SHOWSTLINKS, &S::taffy_flags, TAFFY_STEREO_LINKS),
      ToggleBits(IDM_VIEW_RADAR, &S::taffy_flags, TAFFY_RADAR),
      ToggleBits(IDM_VIEW_XHAIRS, &S::taffy_flags, TAFFY_CROSSHAIRS),
      ToggleBits(IDM_VIEW_PLNPYRAM, &S::taffy_flags, TAFFY_PLANAR_PYRAMIDS),
      ChooseValue(IDM_VIEW_NOPATH, &S::show_path, 0),
      ChooseValue(IDM_VIEW_ALLPATH, &S::show_path, 1),
      ChooseValue(IDM_VIEW_SELPATH, &S::show_path, 2),
      ChooseValue(IDM_VIEW_SELCHLDPATH, &S::show_path, 3),
      ToggleBits(IDM_VIEW_SHOWSEEDKEYS, &S::show_seed_keys),
      ToggleBits(IDM_VIEW_OBJCOLORPATH, &S::show_obj_color_path),
      ToggleFlag(IDM_VIEW_SEEDPATH, &S::SeedPathEditing),
      ToggleBits(IDM_VIEW_MESHES, &S::view_flags, VIEW_MESHES),
      ToggleBits(IDM_VIEW_SHOWSEL, &S::view_flags, VIEW_MESHES),
      ToggleBits(IDM_VIEW_SOLID, &S::view_flags, VIEW_SOLID),
      ToggleBits(IDM_VIEW_OUTLSOLID, &S::view_flags, VIEW_OUTLINED),
      ToggleBits(IDM_VIEW_TOON, &S::view_flags, VIEW_TOON),
      ToggleBits(IDM_VIEW_TEXALPHA, &S::view_flags, VIEW_TEXTURE_ALPHA),
      ToggleBits(IDM_VIEW_SHADOWS, &S::view_flags, VIEW_SHADOWS),
      ToggleBits(IDM_VIEW_LENSGRID, &S::view_flags, VIEW_LENS_GRID),
      ToggleBits(IDM_VIEW_SPLINES, &S::view_flags, VIEW_SPLINES),
      ToggleBits(IDM_VIEW_ONLYSELSPL, &S::view_flags, VIEW_ONLY_SELECTED_SPLINES),
      ToggleBits(IDM_VIEW_NOTES, &S::view_flags, VIEW_NOTES),
      ToggleBits(IDM_PERSP_BURN_CAMERA, &S::burnin_when, BURNIN_CAMERA),
      ToggleBits(IDM_PERSP_BURN_INTACTV, &S::burnin_when, BURNIN_PERSPECTIVE),
      ToggleBits(IDM_PERSP_BURN_PREVIEW, &S::burnin_when, BURNIN_PREVIEW),
      ToggleBits(IDM_VIEW_BURN_SAVESEQ, &S::burnin_when, BURNIN_SAVE_SEQUENCE),
      ChooseValue(IDM_PERSP_BURN_NEVER, &S::burnin_when, 0),
      // What is burnt in, where the items above say: the frame number as shown, the footage's own frame number, the
      // time stamp or the time code.
      ChooseValue(IDM_PERSP_BURN_FRAMENO, &S::burnin_mode, 0),
      ChooseValue(IDM_PERSP_BURN_FORCEMATCH, &S::burnin_mode, 1),
      ChooseValue(IDM_PERSP_BURN_TSTAMP, &S::burnin_mode, 2),
      ChooseValue(IDM_PERSP_BURN_TCODE, &S::burnin_mode, 3),
      ChooseValue(IDM_VIEW_BURN_ALL, &S::burnin_when,
                  BURNIN_CAMERA | BURNIN_PERSPECTIVE | BURNIN_PREVIEW | BURNIN_SAVE_SEQUENCE),
      TimeBarBackground(IDM_VIEW_TBCACHE, 0, "TimebarCache"),
      TimeBarBackground(IDM_VIEW_TBTKCOUNT, 1, "TimebarCount"),
      ToggleFlag(IDM_VIEW_OGLCAM, &S::openGLCameraView),
      ToggleFlag(IDM_VIEW_OGLVPT, &S::openGLViewports),
      ToggleFlag(IDM_VIEW_SWRENDER, &S::softwareMeshRender),
      ToggleBits(IDM_VIEW_DOUBLEBUFFER, &S::view_flags, VIEW_DOUBLE_BUFFER),
      ChooseValue(IDM_VIEW_ALPHA, &S::sort_alpha, int(TrackerSort::Name)),
      ChooseValue(IDM_VIEW_BY_ERROR, &S::sort_alpha, int(TrackerSort::Error)),
      ChooseValue(IDM_VIEW_BYTIME, &S::sort_alpha, int(TrackerSort::Time)),
      ChooseValue(IDM_VIEW_BYLIFE, &S::sort_alpha, int(TrackerSort::Lifetime)),
      ToggleGroupByColor(),
  });
  // The keys that choose a layout.
  std::vector<Command> layouts;
  // Each action keeps its own copy of the id, since the loop variable is gone by the time a key is
  // pressed. The layout's name is not stored here but looked up from the id at that moment.
  for (const int id : {IDK_LAYOUT_CAMERA,
                       IDK_LAYOUT_PERSPECTIVE,
                       IDK_LAYOUT_QUAD,
                       IDK_LAYOUT_QUAD_PERSPECTIVE,
                       IDK_LAYOUT_TOP,
                       IDK_LAYOUT_BOTTOM,
                       IDK_LAYOUT_LEFT,
                       IDK_LAYOUT_RIGHT,
                       IDK_LAYOUT_FRONT,
                       IDK_LAYOUT_BACK,
                       IDK_LAYOUT_CONSTRAINED_POINTS,
                       IDK_LAYOUT_MINE,
                       IDK_LAYOUT_CUSTOM,
                       IDK_LAYOUT_PHASE_EDITOR,
                       IDK_LAYOUT_CAMERA_PERSPECTIVE,
                       IDK_LAYOUT_CAMERA_GRAPHS,
                       IDK_LAYOUT_TILES,
                       IDK_LAYOUT_CAMERA_SIDE_TILES,
                       IDK_LAYOUT_CAMERA_BOTTOM_TILES,
                       IDK_LAYOUT_QUAD_PHASE,
                       IDK_LAYOUT_SOLVER_OUTPUT,
                       IDK_LAYOUT_GRAPH_EDITOR})
    layouts.push_back({id, [id](MrvI& scene) { ChooseLayoutByAction(scene, id); }});
  RegisterCommands(layouts);
}

void RegisterTrackOptions() {
  using S = InterfaceState;
  // The two pan items share panToFollow as bits 1 and 2, so both can be on at once, as the value
  // 3. The three auto-key items exclude one another, because each stands for one value of a single
  // mode.
  RegisterCommands({
      ToggleBits(IDM_TRACK_STOP_AUTOKEY, &S::stopOnAutoKey),
      ToggleBits(IDM_TRACK_PREROLL, &S::preroll),
      ChooseAutoKeyMode(IDM_TRACK_GENNONE, kAutoKeyNone),
      ChooseAutoKeyMode(IDM_TRACK_GENZWT, kAutoKeyZWTs),
      ChooseAutoKeyMode(IDM_TRACK_GENALL, kAutoKeyAll),
      ToggleAutoSmooth(),
      ToggleBits(IDM_TRACK_PAN2FOLLOW, &S::panToFollow, 1),
      ToggleBits(IDM_TRACK_PAN2FOLLOW3D, &S::panToFollow, 2),
      ToggleZWTCalculation(),
      ToggleBits(IDM_TRACK_LOCKZDROP, &S::zdrop_lock),
      ToggleSearchFromSolved(),
  });
}

void RegisterWindowCommands() {
  std::vector<Command> commands;
  for (const auto& [id, kind] : kPanelCommands) {
    // The panel's number also indexes panelWindows, so a number added to the table must lie within
    // that array. The item is marked while the panel's slot holds a window.
    commands.push_back({id, [kind](MrvI& scene) { ChoosePanel(scene, kind); },
                        [kind](MrvI&) { return IsPanelAvailable(kind); },
                        [kind](MrvI& scene) { return WindowState(scene).panelWindows[size_t(kind)] != nullptr; }});
  }
  // Only the first pair spells out its type; the bare braces after it take theirs from it. The
  // three modes exclude one another, as each is compared with the one float_panel value.
  for (const auto& [id, mode] :
       {std::pair{IDM_WINDOW_FLTNONE, FLOAT_NONE}, {IDM_WINDOW_FLOAT, FLOAT_ONE}, {IDM_WINDOW_FLTMANY, FLOAT_MANY}}) {
    commands.push_back({id,
                        [mode](MrvI& scene) { SetFloatMode(scene, mode); },
                        {},
                        [mode](MrvI& scene) { return UiState(scene).float_panel == mode; }});
  }
  commands.push_back({IDM_WINDOW_NOPANEL, ClearPanels});
  // The window handle itself is the switch: without a time bar the action asks for one, and with
  // one it asks for its removal. No separate flag has to be kept in step.
  commands.push_back({IDM_WINDOW_SHOWTBAR,
                      [](MrvI& scene) { ShowTimeBar(scene, WindowState(scene).timeBarWindow == nullptr); },
                      {},
                      [](MrvI& scene) { return WindowState(scene).timeBarWindow != nullptr; }});
  // Make each camera or object active; the toolbar's list and the command port use these.
  commands.push_back({kActivateObjectCommands,
                      [](MrvI& scene, int object) {
                        // The entry covers 1000 consecutive ids, however many objects the scene
                        // has. With 3 objects the indices 0 to 2 go on, and 3 or more do nothing.
                        if (object >= Db(scene).Count(OBJECT)) return;
                        Focus(scene).SetActiveObject(object);
                        // The refresh follows the change of focus, so that the interface is
                        // rebuilt for the object just made active.
                        RefreshAfterUndo(scene);
                      },
                      {},
                      {},
                      {},
                      1000});
  RegisterCommands(commands);
}

void RegisterPlaybackCommands() {
  RegisterCommands({
      {IDC_PB_PLAY, PlayOrStop},
      {IDC_PB_GOBWDS, SetPlayDirection},
      {IDC_PB_REWIND, [](MrvI& scene) { GoToShotEnd(scene, false); }},
      {IDC_PB_TOEND, [](MrvI& scene) { GoToShotEnd(scene, true); }},
      {IDC_PB_BACK1,
       [](MrvI& scene) {
         // The shot's start is the floor: in a shot from 10 to 50, a step back from 10 gives
         // max(10, 9) and stays at 10. The move comes before TrackStep, so the trackers run with
         // the new frame already current.
         GoTo(scene, std::max(ShotStart(scene), Focus(scene).CurrentFrame() - 1));
         TrackStep(scene, false);
       }},
      {IDC_PB_FWD1,
       [](MrvI& scene) {
         // The shot's end is the ceiling: from 50 in a shot from 10 to 50, min(50, 51) stays at
         // 50.
         GoTo(scene, std::min(ShotEnd(scene), Focus(scene).CurrentFrame() + 1));
         TrackStep(scene, true);
       }},
  });
}

void ShowUndoRedoMenu(MrvI& scene, bool redo) {
  constexpr int kSteps = 20;
  MenuItems items;
  // Item i stands for the top i + 1 units; its command goes through the step table.
  std::vector<int>& table = WindowState(scene).undoMenuSteps;
  // The undo and the redo menu share this table, and it belongs to the menu shown last. Without
  // the clearing, new entries would land behind the old ones and the items would no longer match
  // their positions.
  table.clear();
  // Redo ids start kUndoMenuItems after the undo ids, so that constant must not be less than
  // kSteps, or the two ranges would overlap.
  const int first = kUndoStepCommands + (redo ? kUndoMenuItems : 0);
  for (int depth = 0; depth < kSteps; ++depth) {
    std::string name;
    // Depth 0 is the step next in line. The first depth without a name ends the list, so a history
    // of 3 steps gives 3 items, and a longer one is cut at 20.
    if (!(redo ? Db(scene).RedoName(name, depth) : Db(scene).UndoName(name, depth))) break;
    table.push_back(depth + 1);
    // The id is computed now and kept by value, as depth changes with each round. The third undo
    // item has depth 2, the id first + 2 and the table entry 3, so it stands for three steps. The
    // scene is held by reference and must outlive the items.
    items.push_back(
        MenuItem((redo ? "Redo " : "Undo ") + name, [&scene, id = first + depth] { UndoRedoFromMenu(scene, id); }));
  }
  // An empty history still gets one line to show, with no action behind it.
  if (items.empty()) items.push_back(MenuItem(redo ? "Nothing to redo" : "Nothing to undo", nullptr));
  PopupMenu menu(MainWindowOf(scene), items);
  menu.Show();
}

void ImportMeshFile(MrvI& scene, const std::string& path, const std::string& failure) {
  // Opened before the import, so that what it adds to the scene falls within the transaction. Only
  // a successful import accepts it.
  SceneTransaction transaction(Db(scene));
  // A lidar read that the user cancelled, or that its dialog already ended, is no failure to report.
  bool dialogGaveNothing = false;
  // A copy, not a reference: the wrapper below replaces the global function, and calling that by
  // name from inside would call the wrapper again without end.
  const auto lidarDialog = runLidarDialog;
  if (lidarDialog) {
    // The wrapper passes the dialog's answer on unchanged and only notes whether it was empty. It
    // refers to local variables of this function, so it must not stay installed after the return.
    runLidarDialog = [&](MrvI& s, const LidarSurvey& survey, double worldSize) {
      std::optional<LidarCloud> cloud = lidarDialog(s, survey, worldSize);
      dialogGaveNothing = !cloud;
      return cloud;
    };
  }
  const std::optional<int> imported = ImportMesh(scene, path);
  // Put back before anything else happens, so that a later import finds the plain dialog and not a
  // wrapper whose variables are gone.
  if (lidarDialog) runLidarDialog = lidarDialog;
  // There are three outcomes: a result is accepted, an empty result after an empty dialog answer
  // ends silently, and any other empty result shows the caller's message. With no dialog installed
  // the flag stays false, so each failure is reported.
  if (imported) {
    transaction.Accept("Mesh Import");
  } else if (!dialogGaveNothing) {
    Windows(scene).UserInterface().ShowMessage(failure, "Moravelle", app::kIconWarning);
  }
  // Both calls run whatever the outcome, and the caches go first, so that the redraw does not draw
  // from old contents.
  Windows(scene).FlushGLCaches();
  Windows(scene).RedrawAll();
}

void OpenDroppedFile(MrvI& scene, const std::string& path) {
  // Nothing happens unless the user agrees; the opening then finds nothing left to ask about.
  if (!AskSaveChanges(scene)) return;
  // Without a dot, find_last_of gives npos, and substr would throw for it; the smaller of the two
  // is then the path's length, which gives an empty extension. A dot in a folder name alone, as in
  // "a.b/c", gives ".b/c", which matches no project either.
  std::string extension = path.substr(std::min(path.size(), path.find_last_of('.')));
  // The cast matters for bytes above 127: as negative chars they would be outside the range that
  // tolower accepts.
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".mvi") {
    OpenProject(scene, path);
  } else {
    // Whatever is not a project is taken for footage, a file without an extension included.
    NewSceneWithDroppedShot(scene, path);
  }
}
