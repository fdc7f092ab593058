// The actions that keys can be given: every item of the menu bar by its label, and the commands that only keys and
// the play bar issue.

#include <algorithm>
#include <functional>
#include <map>

#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/constraints_command_ids.h"
#include "core/platform/ids/gallery_command_ids.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/phases_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "ui/window/action_ids.h"
#include "ui/window/key_map.h"
#include "ui/window/menus/menu_bar.h"
#include "ui/window/time_bar.h"

namespace {

constexpr std::pair<int, const char*> kKeyActions[] = {
    {IDK_PREVIOUS_TRACKER, "Previous Tracker"},
    {IDK_NEXT_TRACKER, "Next Tracker"},
    {IDK_PREVIOUS_OBJECT, "Previous Object"},
    {IDK_NEXT_OBJECT, "Next Object"},
    {IDK_NUDGE_LEFT, "Cam/Nudge Trackers Left"},
    {IDK_NUDGE_RIGHT, "Cam/Nudge Trackers Right"},
    {IDK_NUDGE_UP, "Cam/Nudge Trackers Up"},
    {IDK_NUDGE_DOWN, "Cam/Nudge Trackers Down"},
    {IDK_NUDGE_LITTLE_LEFT, "Cam/Nudge a Little Left"},
    {IDK_NUDGE_LITTLE_RIGHT, "Cam/Nudge a Little Right"},
    {IDK_NUDGE_LITTLE_UP, "Cam/Nudge a Little Up"},
    {IDK_NUDGE_LITTLE_DOWN, "Cam/Nudge a Little Down"},
    {IDK_TRACKER_BIGGER, "Cam/Make tracker bigger"},
    {IDK_TRACKER_SMALLER, "Cam/Make tracker smaller"},
    {IDK_TRACKER_WIDER, "Cam/Make tracker wider"},
    {IDK_TRACKER_TALLER, "Cam/Make tracker taller"},
    {IDK_PAN_LEFT, "Cam/Pan View Left"},
    {IDK_PAN_RIGHT, "Cam/Pan View Right"},
    {IDK_PAN_UP, "Cam/Pan View Up"},
    {IDK_PAN_DOWN, "Cam/Pan View Down"},
    {IDK_RESET_ZOOM, "Cam/Reset Zoom"},
    {IDK_ZOOM_IN, "Cam/Zoom In"},
    {IDK_ZOOM_OUT, "Cam/Zoom Out"},
    {IDK_PAN_TO_SELECTED, "Cam/Pan to Selected"},
    {IDK_SEARCH_BIGGER, "Cam/Make search bigger"},
    {IDK_SEARCH_SMALLER, "Cam/Make search smaller"},
    {IDK_SEARCH_WIDER, "Cam/Make search wider"},
    {IDK_SEARCH_TALLER, "Cam/Make search taller"},
    {IDK_LAYOUT_CAMERA, "Camera View"},
    {IDK_LAYOUT_PERSPECTIVE, "Perspective View"},
    {IDK_LAYOUT_QUAD, "Quad View"},
    {IDK_LAYOUT_QUAD_PERSPECTIVE, "Quad Perspective"},
    {IDK_LAYOUT_TOP, "Top View"},
    {IDK_LAYOUT_BOTTOM, "Bottom View"},
    {IDK_LAYOUT_LEFT, "Left View"},
    {IDK_LAYOUT_RIGHT, "Right View"},
    {IDK_LAYOUT_FRONT, "Front View"},
    {IDK_LAYOUT_BACK, "Back View"},
    {IDK_LAYOUT_CONSTRAINED_POINTS, "Constrained Pts"},
    {IDK_LAYOUT_MINE, "My Layout"},
    {IDK_ACTIVATE_NEXT_OBJECT, "Switch camera/object"},
    {IDK_KEY_TRACKER, "Cam/Make Tracker Key"},
    {IDK_REMOVE_KEY, "Cam/Unkey"},
    {IDK_TRUNCATE_KEYS, "Cam/Truncate keys"},
    {IDK_FILL_VIEWPORT, "Fill Viewport"},
    {IDK_FILL_ALL, "Fill All"},
    {IDK_MINIMIZE, "Minimize"},
    {IDK_ACTIVATE_PREVIOUS_OBJECT, "Previous camera/object"},
    {IDK_LAYOUT_CUSTOM, "Custom Layout"},
    {IDK_LAYOUT_PHASE_EDITOR, "Phase Editor"},
    {IDK_LAYOUT_CAMERA_PERSPECTIVE, "Camera & Perspective"},
    {IDK_LAYOUT_CAMERA_GRAPHS, "Camera & Graphs"},
    {IDK_LAYOUT_TILES, "Vovedizove"},
    {IDK_LAYOUT_CAMERA_SIDE_TILES, "Camera & Side VovedIzove"},
    {IDK_LAYOUT_CAMERA_BOTTOM_TILES, "Camera & Bottom VovedIzove"},
    {IDK_LAYOUT_QUAD_PHASE, "Quad Phase"},
    {IDK_LAYOUT_SOLVER_OUTPUT, "Solver Output"},
    {IDK_LAYOUT_GRAPH_EDITOR, "Graph Editor"},
    {IDK_CORE_AUTOTRACK, "Core AutoTrack"},
    {IDC_PB_PLAY, "Play/Play or stop"},
    {IDC_PB_GOBWDS, "Play/Play backwards"},
    {IDC_PB_BACK1, "Play/Back one frame"},
    {IDC_PB_FWD1, "Play/Forward one frame"},
    {IDC_PB_BACKKEY, "Play/Previous key"},
    {IDC_PB_FWDKEY, "Play/Next key"},
};

/// The tracker tile view's own commands, which act on the tile under its last menu.
constexpr std::pair<int, const char*> kTileActions[] = {
    {IDM_TRK_DONE, "Simul/(Locked)"},
    {IDM_GRH_KILLMENUGHOST, "Simul/Remove menu ghosts"},
    {IDM_EAGLEI_TOHOME, "Simul/Home"},
    {IDM_EAGLEI_TOEND, "Simul/To End"},
    {IDM_EAGLEI_SHOW_ERR, "Simul/Show Error"},
    {IDM_EAGLEI_SHOW_FOM, "Simul/Show FOM"},
    {IDM_EAGLEI_GENAUTO, "Simul/Generate autokeys"},
    {IDM_EAGLEI_ISZWT, "Simul/Is ZWT"},
    {IDM_EAGLEI_EXACTIFY, "Simul/Exactify"},
    {IDM_EAGLEI_UNSTROBE_ALL, "Simul/Unstrobe all"},
    {IDM_EAGLEI_STROBE_THIS, "Simul/Strobing this"},
    {IDM_EAGLEI_STROBE_ALL_FRMS, "Simul/Strobe all frames"},
    {IDM_EAGLEI_STROBE_ALL_TRK, "Simul/Strobe all on this frame"},
    {IDM_EAGLEI_UNSTROBE_ALL_FRMS, "Simul/Unstrobe all frames"},
    {IDM_EAGLEI_UNSTROBE_ALL_TRK, "Simul/Unstrobe all on this frame"},
    {IDM_EAGLEI_EXPAND_THIS, "Simul/Expanded this"},
    {IDM_EAGLEI_EXPAND_ALL_FRMS, "Simul/Expand all frames"},
    {IDM_EAGLEI_EXPAND_ALL_TRK, "Simul/Expand all on this frame"},
    {IDM_EAGLEI_EXPAND_ALL, "Simul/Expand all"},
    {IDM_EAGLEI_CLOSE_ALL_FRMS, "Simul/Close all frames"},
    {IDM_EAGLEI_CLOSE_ALL_TRK, "Simul/Close all on this frame"},
    {IDM_EAGLEI_CLOSE_ALL, "Simul/Close all"},
    {IDM_EAGLEI_LOCKALL, "Simul/Lock All"},
    {IDM_EAGLEI_UNLOCKALL, "Simul/Unlock All"},
    {IDM_EAGLEI_SELVALI, "Simul/Select only valid"},
    {IDM_EAGLEI_SELCOLR, "Simul/Select same color"},
    {IDM_EAGLEI_SPOUSES, "Simul/Stereo spouses"},
    {IDM_EAGLEI_LEFTS, "Simul/Stereo lefts"},
    {IDM_EAGLEI_RIGHTS, "Simul/Stereo rights"},
    {IDM_EAGLEI_FORCEROW, "Simul/Force row mode"},
    {IDM_EAGLEI_BIGTILES, "Simul/Bigger tiles"},
};

/// The constrained-points view's menu commands, which act on the selection.
constexpr std::pair<int, const char*> kAxisControlActions[] = {
    {IDM_AXC_LOCK, "AxisCtl/Clear axis locks"},
    {IDM_AXC_CLEARTARG, "AxisCtl/Clear target point"},
    {IDM_AXC_CLEAR, "AxisCtl/Clear except seed"},
    {IDM_AXC_CLEARWSEED, "AxisCtl/Clear seed too"},
    {IDM_AXC_CLEARALL, "AxisCtl/Clear ALL constraints"},
    {IDM_AXC_UPDSEED, "AxisCtl/Set seed from solved"},
    {IDM_AXC_LOCKSELSLV, "AxisCtl/Lock selected at solved"},
    {IDM_AXC_SETDIST, "AxisCtl/Set distance"},
    {IDM_AXC_SELALLSEEDS, "AxisCtl/Select all seeds"},
    {IDM_AXC_UPDLOCKED, "AxisCtl/Update all locked"},
    {IDM_AXC_UNSOLVE, "AxisCtl/Unsolve tracker(s)"},
    {IDM_AXC_SEED, "AxisCtl/Seed status"},
    {IDM_AXC_PEG, "AxisCtl/Peg status"},
    {IDM_AXC_FAR, "AxisCtl/Far status"},
    {IDM_AXC_ZWT, "AxisCtl/ZWT status"},
    {IDM_AXC_SORTNAME, "AxisCtl/Sort by Name"},
    {IDM_AXC_SORTERR, "AxisCtl/Sort by Error"},
    {IDM_AXC_SHOWSEEDS, "AxisCtl/Show seeds"},
    {IDM_AXC_RESCALE, "AxisCtl/Rescale columns"},
    {IDM_AXC_HOME, "AxisCtl/Home list"},
    {IDM_AXC_END, "AxisCtl/End of list"},
};

/// The perspective view's manipulator buttons, which its toolbar shows and no menu lists; a key chooses the handles
/// as the view's menu would.
/// The perspective view's commands that only its toolbar buttons send, so that keys can send them too.
constexpr std::pair<int, const char*> kPerspectiveActions[] = {
    {IDM_PERSP_PANBUT, "Persp/Pan Button"},
    {IDM_PERSP_LOOKBUT, "Persp/Look Button"},
    {IDM_PERSP_ORBITBUT, "Persp/Orbit Button"},
    {IDM_PERSP_DOLLYBUT, "Persp/Dolly Button"},
    {IDM_PERSP_PAN2DBUT, "Persp/Pan 2D Button"},
    {IDM_PERSP_ZOOMBUT, "Persp/Zoom Button"},
    {IDM_PERSP_SCRUBBUT, "Persp/Scrub Button"},
    {IDM_PERSP_SIZEBUT, "Persp/Size Button"},
    {IDM_PERSP_DENSITYBUT, "Persp/Density Button"},
    {IDM_PERSP_SHARPBUT, "Persp/Sharpness Button"},
    {IDM_PERSP_DELSTROKE, "Persp/Delete last stroke"},
    {IDM_PERSP_DELALLSTROKES, "Persp/Delete all strokes"},
    {IDM_PERSP_OPAQUE, "Persp/Opaque"},
    {IDM_PERSP_TRANSPARENT, "Persp/Transparent"},
    {IDM_PERSP_JEOBRUSHSIZEMD, "Persp/GeoH Brush Size"},
    {IDM_PERSP_JEOBRUSHSTRENGTHMD, "Persp/GeoH Brush Strength"},
    {IDM_PERSP_JEOBRUSHFLOWMD, "Persp/GeoH Airbrush Flow"},
    {IDM_PERSP_JEOCLRPAINT, "Persp/Clear GeoH Painting"},
    {IDM_PERSP_PINFOVMD, "Persp/Pin FOV"},
    {IDM_PERSP_PINSCLXMD, "Persp/Pin Scale X"},
    {IDM_PERSP_PINSCLYMD, "Persp/Pin Scale Y"},
    {IDM_PERSP_PINSCLZMD, "Persp/Pin Scale Z"},
    {IDM_PERSP_PINCAMMD, "Persp/Pin Camera"},
    {IDM_PERSP_PINJMPMD, "Persp/Pin Jump"},
    {IDM_PERSP_CLEARPINS, "Persp/Clear Pins"},
    {IDM_PERSP_PINDRAWASLINES, "Persp/Draw as lines"},
    {IDM_PERSP_MANIPBIGGER, "Persp/Increase manipulator size"},
    {IDM_PERSP_MANIPSMALLER, "Persp/Decrease manipulator size"},
    {IDM_PERSP_3DEDIT_POSBUT, "Persp/Position Button"},
    {IDM_PERSP_3DEDIT_ROTBUT, "Persp/Rotation Button"},
    {IDM_PERSP_3DEDIT_SCLBUT, "Persp/Scale Button"},
    {IDM_PERSP_3DEDIT_ALLBUT, "Persp/Transform Button"},
};

/// The phase view's commands; setting and clearing the root share one.
constexpr std::pair<int, const char*> kPhaseViewActions[] = {
    {IDM_PHASE_SETCOLOR, "PhaseView/Set color"},
    {IDM_PHASE_SETROOT, "PhaseView/Set as root"},
    {IDM_PHASE_SETROOT, "PhaseView/Clear root"},
    {IDM_PHASE_CONNSEL, "PhaseView/Connect to selected"},
    {IDM_PHASE_DISCSEL, "PhaseView/Disconnect from selected"},
    {IDM_PHASE_DELETE, "PhaseView/Delete Phases"},
    {IDM_PHASE_RESETVIEW, "PhaseView/Reset view"},
    {IDM_PHASE_FILLVIEW, "PhaseView/Fill view"},
    {IDM_PHASE_ALIGNH, "PhaseView/Align at same width"},
    {IDM_PHASE_ALIGNV, "PhaseView/Align at same height"},
    {IDM_PHASE_RUNTHIS, "PhaseView/Run this"},
    {IDM_PHASE_RUNALL, "PhaseView/Run all"},
    {IDM_PHASE_RETRIEVE, "PhaseView/Retrieve from this"},
    {IDM_PHASE_UNSLVTHIS, "PhaseView/Un-solve this"},
    {IDM_PHASE_UNSOLVE, "PhaseView/Un-solve"},
    {IDM_PHASE_SELALL, "PhaseView/Select All"},
    {IDM_PHASE_INVSEL, "PhaseView/Invert Selection"},
    {IDM_PHASE_COPYPH, "PhaseView/Copy Phases"},
    {IDM_PHASE_PASTEPH, "PhaseView/Paste Phases"},
    {IDM_PHASE_JOGL, "PhaseView/Jog Left"},
    {IDM_PHASE_JOGR, "PhaseView/Jog Right"},
    {IDM_PHASE_JOGU, "PhaseView/Jog Up"},
    {IDM_PHASE_JOGD, "PhaseView/Jog Down"},
    {IDM_PHASE_RDPHS, "PhaseView/Read Phase File"},
    {IDM_PHASE_WRPHS, "PhaseView/Save Phase File"},
};

/// The curve editor's popup-menu commands, and its own Undo and Redo.
constexpr std::pair<int, const char*> kCurveActions[] = {
    {IDM_KURVE_RESET1, "Rivada/Reset curve"},
    {IDM_KURVE_RESETALL, "Rivada/Reset all curves"},
    {IDM_KURVE_COPYTO_Y, "Rivada/Copy to Luma"},
    {IDM_KURVE_COPYTO_R, "Rivada/Copy to Red"},
    {IDM_KURVE_COPYTO_G, "Rivada/Copy to Green"},
    {IDM_KURVE_COPYTO_B, "Rivada/Copy to Blue"},
    {IDM_KURVE_COPYFROM_Y, "Rivada/Copy from Luma"},
    {IDM_KURVE_COPYFROM_R, "Rivada/Copy from Red"},
    {IDM_KURVE_COPYFROM_G, "Rivada/Copy from Green"},
    {IDM_KURVE_COPYFROM_B, "Rivada/Copy from Blue"},
    {IDM_KURVE_COPY_Y_TO_RGB, "Rivada/Copy Y to RGB"},
    {IDM_KURVE_FILTNONE, "Rivada/No filtering"},
    {IDM_KURVE_FILTLOW, "Rivada/Low filtering"},
    {IDM_KURVE_FILTMID, "Rivada/Medium filtering"},
    {IDM_KURVE_FILTHIGH, "Rivada/High filtering"},
    {IDM_KURVE_SATURATE, "Rivada/Enable saturation"},
    {IDM_KURVE_SETMAXINP, "Rivada/Auto-set max input"},
    {IDM_KURVE_SETMAXOUT, "Rivada/Set max output from input"},
    {IDM_KURVE_WRITEMAP, "Rivada/Write Rivada cubemap"},
    {IDM_EDIT_UNDO, "Rivada/Undo"},
    {IDM_EDIT_REDO, "Rivada/Redo"},
};

std::map<std::string, std::vector<KeyAction>, std::less<>>& ViewActions() {
  static std::map<std::string, std::vector<KeyAction>, std::less<>> sources;
  return sources;
}

std::vector<KeyAction> BuildTable() {
  std::vector<KeyAction> actions;
  const std::function<void(const std::vector<MenuEntry>&)> walk = [&](const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
      if (entry.isSubmenu) {
        walk(entry.entries);
      } else if (entry.id > 0 && !entry.text.empty()) {
        actions.push_back({entry.text, entry.id, kKeysMain});
      }
    }
  };
  walk(MainMenuTemplate().entries);
  for (const auto& [id, name] : kKeyActions) actions.push_back({name, id, kKeysMain});
  for (const auto& [id, name] : TimeBarKeyActions()) actions.push_back({name, id, kKeysMain});
  for (const auto& [id, name] : kTileActions) actions.push_back({name, id, kKeysTiles});
  for (const auto& [id, name] : kAxisControlActions) actions.push_back({name, id, kKeysAxisControl});
  for (const auto& [id, name] : kPhaseViewActions) actions.push_back({name, id, kKeysPhases});
  for (const auto& [id, name] : kPerspectiveActions) actions.push_back({name, id, kKeysPerspective});
  for (const auto& [id, name] : kCurveActions) actions.push_back({name, id, kKeysCurves});
  // A view's name that the table already has keeps the built-in row.
  for (const auto& [source, listed] : ViewActions())
    for (const KeyAction& action : listed)
      if (std::ranges::none_of(actions, [&](const KeyAction& held) { return held.name == action.name; }))
        actions.push_back(action);
  return actions;
}

}  // namespace

void SetViewKeyActions(std::string_view source, std::vector<KeyAction> actions) {
  ViewActions()[std::string(source)] = std::move(actions);
}

std::span<const KeyAction> ActionTable() {
  static const std::vector<KeyAction> table = BuildTable();
  return table;
}
