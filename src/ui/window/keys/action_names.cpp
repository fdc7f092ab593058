// The actions that keys can be given: every item of the menu bar by its label, and the commands that only keys and
// the play bar issue.

#include <algorithm>
#include <functional>
#include <map>

#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/constraints_command_ids.h"
#include "core/platform/ids/gallery_command_ids.h"
#include "core/platform/ids/geoh_command_ids.h"
#include "core/platform/ids/geoh_control_ids.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/ids/lens_control_ids.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/perspective_control_ids.h"
#include "core/platform/ids/phases_command_ids.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/roto_control_ids.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "scene/items/interface_state.h"
#include "ui/window/action_ids.h"
#include "ui/window/key_map.h"
#include "ui/window/menus/menu_bar.h"
#include "ui/window/time_bar.h"

namespace {

// Rows here are pairs of command id and name, which BuildTable adds in the main context behind the
// menu items. The text before the first "/" picks the place in the table: "Any/Play" has the
// category "Any" and so rank 27. "Switch camera/object" has a slash too, but "Switch camera" is
// not in kCategoryOrder, so it gets rank 0 and stays among the names without a category. An id may
// have more names in other tables: IDC_PB_PLAY is also "Track/Play", "Planar/Play" and
// "GeoHTrack/Play", each under its panel's context.
constexpr std::pair<int, const char*> kKeyActions[] = {
    {IDM_SCRIPT_RERUN, "Any/Rerun most recent script"},
    {IDK_MINIMIZE, "Any/Minimize"},
    {IDC_PB_BACK1, "Any/Back 1"},
    {IDC_PB_FWD1, "Any/Forward 1"},
    {IDC_PB_PLAY, "Any/Play"},
    {IDC_PB_BACKKEY, "Any/Back Key"},
    {IDC_PB_FWDKEY, "Any/Forward Key"},
    {IDK_FILL_VIEWPORT, "Any/Fill Viewport"},
    {IDK_FILL_ALL, "Any/Fill All"},
    {IDC_SLV_GO, "Any/Go!"},
    {IDC_SUMM_AUTOPLACE, "Any/Auto-place"},
    {IDK_CORE_AUTOTRACK, "Any/Core AutoTrack"},
    {IDK_PREVIOUS_TRACKER, "Any/Previous Tracker"},
    {IDK_NEXT_TRACKER, "Any/Next Tracker"},
    {IDK_PREVIOUS_OBJECT, "Any/Previous Object"},
    {IDK_NEXT_OBJECT, "Any/Next Object"},
    {IDK_LAYOUT_CAMERA, "Any/Camera View"},
    {IDK_LAYOUT_PERSPECTIVE, "Any/Perspective View"},
    {IDK_LAYOUT_QUAD, "Any/Quad View"},
    {IDK_LAYOUT_QUAD_PERSPECTIVE, "Any/Quad Perspective"},
    {IDK_LAYOUT_TOP, "Any/Top View"},
    {IDK_LAYOUT_BOTTOM, "Any/Bottom View"},
    {IDK_LAYOUT_LEFT, "Any/Left View"},
    {IDK_LAYOUT_RIGHT, "Any/Right View"},
    {IDK_LAYOUT_FRONT, "Any/Front View"},
    {IDK_LAYOUT_BACK, "Any/Back View"},
    {IDK_LAYOUT_GRAPH_EDITOR, "Any/Graph Editor"},
    {IDK_LAYOUT_PHASE_EDITOR, "Any/Phase Editor"},
    {IDK_LAYOUT_CAMERA_PERSPECTIVE, "Any/Camera & Perspective"},
    {IDK_LAYOUT_CAMERA_GRAPHS, "Any/Camera & Graphs"},
    {IDK_LAYOUT_CONSTRAINED_POINTS, "Any/Constrained Pts"},
    {IDK_LAYOUT_TILES, "Any/Vovedizove"},
    {IDK_LAYOUT_CAMERA_SIDE_TILES, "Any/Camera & Side VovedIzove"},
    {IDK_LAYOUT_CAMERA_BOTTOM_TILES, "Any/Camera & Bottom VovedIzove"},
    {IDK_LAYOUT_QUAD_PHASE, "Any/Quad Phase"},
    {IDK_LAYOUT_SOLVER_OUTPUT, "Any/Solver Output"},
    {IDK_LAYOUT_MINE, "Any/My Layout"},
    {IDK_LAYOUT_CUSTOM, "Any/Custom Layout"},
    {IDK_ACTIVATE_NEXT_OBJECT, "Switch camera/object"},
    {IDM_LUMESSA_LISTEN, "Lumessa/Listen"},
    {IDM_LUMESSA_NOLISTEN, "Lumessa/Don't listen"},
    {IDM_LUMESSA_TALK, "Lumessa/Talk"},
    {IDM_LUMESSA_NOTALK, "Lumessa/Don't talk"},
    {IDM_LUMESSA_MINIMIZE, "Lumessa/Minimize Lumessa"},
    {IDM_LUMESSA_EXIT, "Lumessa/Exit Lumessa"},
    // The room tabs' menu: named for the command port only, since the key manager lists no name starting "_".
    {IDM_TOPTAB_PANEL, "_DO_NOT_USE_/Switch to panel only"},
    {IDM_TOPTAB_EDIT, "_DO_NOT_USE_/Edit Room"},
    {IDM_TOPTAB_ADD, "_DO_NOT_USE_/Add Room"},
    {IDM_TOPTAB_MOVELEFT, "_DO_NOT_USE_/Move Left"},
    {IDM_TOPTAB_MOVERIGHT, "_DO_NOT_USE_/Move Right"},
    {IDM_TOPTAB_DELETE, "_DO_NOT_USE_/Delete Room"},
    {IDM_TOPTAB_SAVE2PREFS, "_DO_NOT_USE_/Save all as Prefs"},
    {IDM_TOPTAB_RESET2PREFS, "_DO_NOT_USE_/Reset all to Prefs"},
    {IDM_TOPTAB_RESET2FACT, "_DO_NOT_USE_/Reset all to Factory"},
};

/// The camera view's keys, which the main window takes: they follow the view's own commands in the table.
constexpr std::pair<int, const char*> kCameraKeyActions[] = {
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
    {IDK_SEARCH_BIGGER, "Cam/Make search bigger"},
    {IDK_SEARCH_SMALLER, "Cam/Make search smaller"},
    {IDK_SEARCH_WIDER, "Cam/Make search wider"},
    {IDK_SEARCH_TALLER, "Cam/Make search taller"},
    {IDK_PAN_LEFT, "Cam/Pan View Left"},
    {IDK_PAN_RIGHT, "Cam/Pan View Right"},
    {IDK_PAN_UP, "Cam/Pan View Up"},
    {IDK_PAN_DOWN, "Cam/Pan View Down"},
    {IDK_RESET_ZOOM, "Cam/Reset Zoom"},
    {IDK_ZOOM_IN, "Cam/Zoom In"},
    {IDK_ZOOM_OUT, "Cam/Zoom Out"},
    {IDK_PAN_TO_SELECTED, "Cam/Pan to Selected"},
};

/// The solver output view's menu commands.
constexpr std::pair<int, const char*> kSolverOutputActions[] = {
    {IDM_SOLVIEW_HOME, "SolverOut/Home"},
    {IDM_SOLVIEW_END, "SolverOut/End"},
    {IDM_SOLVIEW_COPY, "SolverOut/Copy All"},
};

/// The panels' buttons, by the panel's kind: a key given one clicks it while the panel is open.
struct PanelAction {
  // The panel's kind doubles as the key context: BuildTable copies it unchanged into
  // KeyAction::context. It comes first here, while KeyAction starts with the name, so the fields
  // are passed one by one there.
  int panel, id;
  const char* name;
};
// The same button id may stand under several panels, as IDC_SLV_CLEAR does in "Solve/Clear" and
// "Summary/Clear"; the context tells those rows apart, so an id alone does not identify a row. The
// category ends at the first "/", which lets labels hold slashes of their own: "Solve/L/R" is the
// label "L/R" in "Solve". One panel can also have two categories. PANEL_GEOH has "GeoHTrack" (rank
// 26) and "GeoHAdvanced" (rank 10), so its rows end up in two separate runs of the sorted table.
constexpr PanelAction kPanelActions[] = {
    // The play buttons of the tracking panels.
    {PANEL_TRACKER, IDC_PB_REWIND, "Track/<<"},
    {PANEL_TRACKER, IDC_PB_PLAY, "Track/Play"},
    {PANEL_TRACKER, IDC_PB_BACK1, "Track/<"},
    {PANEL_TRACKER, IDC_PB_TOEND, "Track/>>"},
    {PANEL_TRACKER, IDC_PB_BACKKEY, "Track/|<"},
    {PANEL_TRACKER, IDC_PB_FWDKEY, "Track/>|"},
    {PANEL_TRACKER, IDC_PB_FWD1, "Track/>"},
    {PANEL_TRACKER, IDC_TRK_CREATE, "Track/Create"},
    {PANEL_TRACKER, IDC_TRK_DELETE, "Track/Delete"},
    {PANEL_TRACKER, IDC_TRK_CHANNEL, "Track/Channel"},
    {PANEL_TRACKER, IDC_TRK_DONE, "Track/Done"},
    {PANEL_TRACKER, IDC_TRK_FINAL, "Track/Finalize"},
    {PANEL_TRACKER, IDC_TRK_TYPE, "Track/Type"},
    {PANEL_TRACKER, IDC_TRK_BWD, "Track/Backwards"},
    {PANEL_TRACKER, IDC_TRK_ENA, "Track/Enable"},
    {PANEL_TRACKER, IDC_MAKEKEY, "Track/Now"},
    {PANEL_TRACKER, IDC_TRK_HASOFF, "Track/Offset"},
    {PANEL_TRACKER, IDC_TRK_CLONEOFF, "Track/New"},
    {PANEL_TRACKER, IDC_TRK_HANDANIM, "Track/By Hand"},
    {PANEL_TRACKER, IDC_TRK_CLIFF, "Track/Cliff"},
    {PANEL_TRACKER, IDC_TRK_EXACT, "Track/Exact"},
    {PANEL_TRACKER, IDC_TRK_ZWT, "Track/ZWT"},
    {PANEL_COORDINATES, IDC_S3D_TRIGND, "Coord/*3"},
    {PANEL_COORDINATES, IDC_S3D_POLX, "Coord/X"},
    {PANEL_COORDINATES, IDC_S3D_POLY, "Coord/Y"},
    {PANEL_COORDINATES, IDC_S3D_POLZ, "Coord/Z"},
    {PANEL_COORDINATES, IDC_S3D_SEED, "Coord/Seed"},
    {PANEL_COORDINATES, IDC_S3D_PEG, "Coord/Peg"},
    {PANEL_COORDINATES, IDC_S3D_FAR, "Coord/Far"},
    {PANEL_COORDINATES, IDC_S3D_TARGET, "Coord/Target Point"},
    {PANEL_COORDINATES, IDC_S3D_SETSEED, "Coord/Set seed"},
    {PANEL_COORDINATES, IDC_S3D_ALLSEED, "Coord/All"},
    {PANEL_LENS, IDC_LENS_MAKEKEY, "Lens/Make Key"},
    {PANEL_LENS, IDC_LENS_SENSOR, "Lens/Sensor size"},
    {PANEL_LENS, IDC_LENS_MOREDIS, "Lens/Advanced"},
    {PANEL_LENS, IDC_SUMM_LENSFLOW, "Lens/Lens workflow"},
    {PANEL_LENS, IDC_LENS_ADDCKL, "Lens/Add"},
    {PANEL_LENS, IDC_LENS_KILLCKL, "Lens/Remove"},
    {PANEL_LENS, IDC_LENS_CKALIGN, "Lens/Align"},
    {PANEL_LENS, IDC_LENS_CKFRAME, "Lens/Frame"},
    {PANEL_LENS, IDC_LENS_CKSWAP, "Lens/Swap ends"},
    {PANEL_SOLVER, IDC_SLV_GO, "Solve/Go!"},
    {PANEL_SOLVER, IDC_SLV_CLEAR, "Solve/Clear"},
    {PANEL_SOLVER, IDC_SLV_LOCK_HOLD, "Solve/Hold"},
    {PANEL_SOLVER, IDC_SLV_FLT, "Solve/Filtering"},
    {PANEL_SOLVER, IDC_SLV_GEAR, "Solve/Advanced"},
    {PANEL_SOLVER, IDC_SLV_LOCK_X, "Solve/L/R"},
    {PANEL_SOLVER, IDC_SLV_LOCK_Y, "Solve/F/B"},
    {PANEL_SOLVER, IDC_SLV_LOCK_Z, "Solve/U/D"},
    {PANEL_SOLVER, IDC_SLV_LOCK_FOV, "Solve/FOV"},
    {PANEL_SOLVER, IDC_SLV_LOCK_PAN, "Solve/Pan"},
    {PANEL_SOLVER, IDC_SLV_LOCK_TILT, "Solve/Tilt"},
    {PANEL_SOLVER, IDC_SLV_LOCK_ROLL, "Solve/Roll"},
    {PANEL_SOLVER, IDC_SLV_SOFT, "Solve/More"},
    {PANEL_3D, IDC_3D_CREATE, "3D Obj/Create"},
    {PANEL_3D, IDC_3D_DELETE, "3D Obj/Delete"},
    {PANEL_3D, IDC_3D_MAKEKEY, "3D Obj/Make Key"},
    {PANEL_3D, IDC_3D_LOCK, "3D Obj/Lock"},
    {PANEL_3D, IDC_3D_COSYS, "3D Obj/CoSys"},
    {PANEL_3D, IDC_3D_MOV, "3D Obj/Move"},
    {PANEL_3D, IDC_3D_ROT, "3D Obj/Rot"},
    {PANEL_3D, IDC_3D_SCL, "3D Obj/Scale"},
    {PANEL_3D, IDC_3D_PIVOT, "3D Obj/Pivot"},
    {PANEL_3D, IDC_3D_SEG, "3D Obj/#"},
    {PANEL_3D, IDC_3D_WHOLE, "3D Obj/Whole"},
    {PANEL_3D, IDC_3D_BLAST, "3D Obj/Blast"},
    {PANEL_3D, IDC_3D_RESET, "3D Obj/Reset"},
    {PANEL_3D, IDC_3D_VTXCACHE, "3D Obj/Vertex cache"},
    {PANEL_3D, IDC_3D_RELOAD, "3D Obj/Reload mesh"},
    {PANEL_3D, IDC_TXTR_OPNTEX, "3D Obj/Texture panel"},
    {PANEL_FEATURES, IDC_FEAT_KILLSKIP, "Feature/Clear"},
    {PANEL_FEATURES, IDC_FEAT_BLIP_ALL, "Feature/Blips all frames"},
    {PANEL_FEATURES, IDC_FEAT_BLIP1, "Feature/Blips this frame"},
    {PANEL_FEATURES, IDC_FEAT_BLIPPB, "Feature/Blips playback range"},
    {PANEL_FEATURES, IDC_FEAT_KILLBLIP, "Feature/Clear all blips"},
    {PANEL_FEATURES, IDC_FEAT_LINKFRM, "Feature/Link frames"},
    {PANEL_FEATURES, IDC_FEAT_ADVANCED, "Feature/Advanced"},
    {PANEL_FEATURES, IDC_FEAT_PEEL, "Feature/Peel"},
    {PANEL_FEATURES, IDC_FEAT_PEELALL, "Feature/Peel all"},
    {PANEL_FEATURES, IDC_FEAT_TOGOLDEN, "Feature/To golden"},
    {PANEL_FEATURES, IDC_FEAT_NOLEADEN, "Feature/Delete leaden"},
    {PANEL_ROTO, IDC_ROTO_CRE, "Roto/Create"},
    {PANEL_ROTO, IDC_ROTO_CIR, "Roto/Circle"},
    {PANEL_ROTO, IDC_ROTO_BOX, "Roto/Box"},
    {PANEL_ROTO, IDC_ROTO_ENA, "Roto/Enable"},
    {PANEL_ROTO, IDC_ROTO_UP, "Roto/Move Up"},
    {PANEL_ROTO, IDC_ROTO_DN, "Roto/Move Down"},
    {PANEL_ROTO, IDC_ROTO_DEL, "Roto/Delete"},
    {PANEL_ROTO, IDC_ROTO_MASKML, "Roto/Mask ML"},
    {PANEL_ROTO, IDC_ROTO_ADDALPHA, "Roto/+Alpha"},
    {PANEL_ROTO, IDC_ROTO_IMPORT, "Roto/Import tracker to CP"},
    {PANEL_ROTO, IDC_ROTO_EXPLAIN, "Roto/Mouse mode info"},
    {PANEL_SUMMARY, IDC_SUMM_RUN_ALL, "Summary/AUTO"},
    {PANEL_SUMMARY, IDC_SLV_LOCK_HOLD, "Summary/Hold"},
    {PANEL_SUMMARY, IDC_SUMM_FTSET, "Summary/Settings"},
    {PANEL_SUMMARY, IDC_SUMM_RUN_AUTO, "Summary/TRACK"},
    {PANEL_SUMMARY, IDC_SUMM_SOLVE, "Summary/SOLVE"},
    {PANEL_SUMMARY, IDC_SLV_CLEAR, "Summary/Clear"},
    {PANEL_SUMMARY, IDC_SUMM_AUTOPLACE, "Summary/Place"},
    {PANEL_SUMMARY, IDC_S3D_TRIGND, "Summary/Coords"},
    {PANEL_SUMMARY, IDC_GREEN_SCREEN, "Summary/Greenscreen keying"},
    {PANEL_SUMMARY, IDC_SUMM_LENSFLOW, "Summary/Lens workflow"},
    {PANEL_SUMMARY, IDC_SUMM_SAVESEQ, "Summary/Save sequence"},
    {PANEL_FLEX, IDC_FLEX_NEWF, "Flex/New flex"},
    {PANEL_FLEX, IDC_FLEX_DELETEF, "Flex/Delete"},
    {PANEL_FLEX, IDC_FLEX_CLRSOLN, "Flex/Clear"},
    {PANEL_FLEX, IDC_FLEX_SOLVE, "Flex/Solve"},
    {PANEL_FLEX, IDC_FLEX_SOLVE_ALL, "Flex/All"},
    {PANEL_FLEX, IDC_FLEX_STARTPT, "Flex/Start point"},
    {PANEL_FLEX, IDC_FLEX_ENDPT, "Flex/End point"},
    {PANEL_FLEX, IDC_FLEX_NEWC, "Flex/New curve"},
    {PANEL_FLEX, IDC_FLEX_DELETEC, "Flex/Delete Curve"},
    {PANEL_FLEX, IDC_FLEX_ROUGH, "Flex/Rough"},
    {PANEL_FLEX, IDC_FLEX_TRUNC, "Flex/Truncate"},
    {PANEL_FLEX, IDC_FLEX_TUNETHIS, "Flex/Tune"},
    {PANEL_FLEX, IDC_FLEX_TUNEALL, "Flex/Tune All"},
    {PANEL_PLANAR, IDC_PB_REWIND, "Planar/<<"},
    {PANEL_PLANAR, IDC_PB_PLAY, "Planar/Play"},
    {PANEL_PLANAR, IDC_PB_BACK1, "Planar/<"},
    {PANEL_PLANAR, IDC_PB_TOEND, "Planar/>>"},
    {PANEL_PLANAR, IDC_PB_BACKKEY, "Planar/|<"},
    {PANEL_PLANAR, IDC_PB_FWDKEY, "Planar/>|"},
    {PANEL_PLANAR, IDC_PB_FWD1, "Planar/>"},
    {PANEL_PLANAR, IDC_TRK_CREATE, "Planar/Create"},
    {PANEL_PLANAR, IDC_TRK_DELETE, "Planar/Delete"},
    {PANEL_PLANAR, IDC_TRK_CHANNEL, "Planar/Channel"},
    {PANEL_PLANAR, IDC_PLN_SHOWRGB, "Planar/ShowRGB"},
    {PANEL_PLANAR, IDC_TRK_DONE, "Planar/Done"},
    {PANEL_PLANAR, IDC_PLN_AUTOMASKBTN, "Planar/AutoMask"},
    {PANEL_PLANAR, IDC_TRK_BWD, "Planar/Backwards"},
    {PANEL_PLANAR, IDC_TRK_ENA, "Planar/Enable"},
    {PANEL_PLANAR, IDC_PLN_MORE, "Planar/More"},
    {PANEL_PLANAR_OPTIONS, IDC_PLN_UP, "Planar2nd/Move Up in ZOrder"},
    {PANEL_PLANAR_OPTIONS, IDC_PLN_DN, "Planar2nd/Move Down in ZOrder"},
    {PANEL_PLANAR_OPTIONS, IDC_ROTO_CRE, "Planar2nd/Create"},
    {PANEL_PLANAR_OPTIONS, IDC_ROTO_POLAR, "Planar2nd/+/-"},
    {PANEL_PLANAR_OPTIONS, IDC_ROTO_DEL, "Planar2nd/Delete"},
    {PANEL_PLANAR_OPTIONS, IDC_ROTO_CIR, "Planar2nd/Circle"},
    {PANEL_PLANAR_OPTIONS, IDC_ROTO_UP, "Planar2nd/Move IPM Up"},
    {PANEL_PLANAR_OPTIONS, IDC_ROTO_DN, "Planar2nd/Move IPM Down"},
    {PANEL_GEOH, IDC_PB_REWIND, "GeoHTrack/<<"},
    {PANEL_GEOH, IDC_PB_PLAY, "GeoHTrack/Play"},
    {PANEL_GEOH, IDC_PB_BACK1, "GeoHTrack/<"},
    {PANEL_GEOH, IDC_PB_TOEND, "GeoHTrack/>>"},
    {PANEL_GEOH, IDC_PB_BACKKEY, "GeoHTrack/|<"},
    {PANEL_GEOH, IDC_PB_FWDKEY, "GeoHTrack/>|"},
    {PANEL_GEOH, IDC_PB_FWD1, "GeoHTrack/>"},
    {PANEL_GEOH, IDC_TRK_DELETE, "GeoHTrack/Delete"},
    {PANEL_GEOH, IDC_JEO_BWD, "GeoHTrack/Backwards"},
    {PANEL_GEOH, IDC_JEO_CHANNEL, "GeoHTrack/Channel"},
    {PANEL_GEOH, IDC_JEO_DONE, "GeoHTrack/Done"},
    {PANEL_GEOH, IDC_JEO_KEYFRM, "GeoHTrack/Key"},
    {PANEL_GEOH, IDC_JEO_ADVANCED, "GeoHTrack/Advanced"},
    {PANEL_GEOH, IDC_JEO_MAPDLG, "GeoHTrack/Vtx Maps"},
    {PANEL_GEOH, IDC_JEO_LOCK0, "GeoHTrack/X"},
    {PANEL_GEOH, IDC_JEO_LOCK1, "GeoHTrack/Y"},
    {PANEL_GEOH, IDC_JEO_LOCK2, "GeoHTrack/Z"},
    {PANEL_GEOH, IDC_JEO_LOCK3, "GeoHTrack/X Rotation"},
    {PANEL_GEOH, IDC_JEO_LOCK4, "GeoHTrack/Y Rotation"},
    {PANEL_GEOH, IDC_JEO_LOCK5, "GeoHTrack/Z Rotation"},
    {PANEL_GEOH, IDC_JEO_LOCK6, "GeoHTrack/Distance"},
    {PANEL_GEOH, IDC_JEO_LAUNCHGEO, "GeoHTrack/GeoH toolbar"},
    {PANEL_GEOH, IDC_JEO_LAUNCHPIN, "GeoHTrack/Pinning toolbar"},
    {PANEL_GEOH, IDC_JEO_LAUNCHSMUDGE, "GeoHTrack/Smudge-Relax"},
    // The GeoH panel's Advanced menu.
    {PANEL_GEOH, IDM_JEO_AFFECTPAR, "GeoHAdvanced/Affect Parent"},
    {PANEL_GEOH, IDM_JEO_CAREFUL, "GeoHAdvanced/Careful"},
    {PANEL_GEOH, IDM_JEO_ISFINE, "GeoHAdvanced/Fine"},
    {PANEL_GEOH, IDM_JEO_SPINNY, "GeoHAdvanced/Spinny"},
    {PANEL_GEOH, IDM_JEO_UNBOUND, "GeoHAdvanced/Unbound"},
};

/// The tracker tile view's own commands, which act on the tile under its last menu.
constexpr std::pair<int, const char*> kTileActions[] = {
    {IDM_EAGLEI_TOHOME, "Simul/Home"},
    {IDM_EAGLEI_TOEND, "Simul/To End"},
    {IDM_EAGLEI_SHOW_FOM, "Simul/Show FOM"},
    {IDM_EAGLEI_SHOW_ERR, "Simul/Show Error"},
    {IDM_EAGLEI_SELVALI, "Simul/Select only valid"},
    {IDM_EAGLEI_SELCOLR, "Simul/Select same color"},
    {IDM_EAGLEI_SPOUSES, "Simul/Stereo spouses"},
    {IDM_EAGLEI_LEFTS, "Simul/Stereo lefts"},
    {IDM_EAGLEI_RIGHTS, "Simul/Stereo rights"},
    {IDM_TRK_DONE, "Simul/(Locked)"},
    {IDM_EAGLEI_LOCKALL, "Simul/Lock All"},
    {IDM_EAGLEI_UNLOCKALL, "Simul/Unlock All"},
    {IDM_EAGLEI_ISZWT, "Simul/Is ZWT"},
    {IDM_EAGLEI_EXACTIFY, "Simul/Exactify"},
    {IDM_EAGLEI_GENAUTO, "Simul/Generate autokeys"},
    {IDM_EAGLEI_STROBE_THIS, "Simul/Strobing this"},
    {IDM_EAGLEI_UNSTROBE_ALL, "Simul/Unstrobe all"},
    {IDM_EAGLEI_STROBE_ALL_FRMS, "Simul/Strobe all frames"},
    {IDM_EAGLEI_UNSTROBE_ALL_FRMS, "Simul/Unstrobe all frames"},
    {IDM_EAGLEI_STROBE_ALL_TRK, "Simul/Strobe all on this frame"},
    {IDM_EAGLEI_UNSTROBE_ALL_TRK, "Simul/Unstrobe all on this frame"},
    {IDM_EAGLEI_EXPAND_THIS, "Simul/Expanded this"},
    {IDM_EAGLEI_CLOSE_ALL, "Simul/Close all"},
    {IDM_EAGLEI_EXPAND_ALL, "Simul/Expand all"},
    {IDM_EAGLEI_EXPAND_ALL_FRMS, "Simul/Expand all frames"},
    {IDM_EAGLEI_CLOSE_ALL_FRMS, "Simul/Close all frames"},
    {IDM_EAGLEI_EXPAND_ALL_TRK, "Simul/Expand all on this frame"},
    {IDM_EAGLEI_CLOSE_ALL_TRK, "Simul/Close all on this frame"},
    {IDM_EAGLEI_BIGTILES, "Simul/Bigger tiles"},
    {IDM_EAGLEI_FORCEROW, "Simul/Force row mode"},
    {IDM_GRH_KILLMENUGHOST, "Simul/Remove menu ghosts"},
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

/// The perspective view's commands that no menu of it lists (its toolbars' buttons, the manipulator panel's
/// click-centred switch and the freeze keys), so that keys can send them too.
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
    {IDM_PERSP_PINFOVMD, "Persp/Pin FOV"},
    {IDM_PERSP_PINSCLXMD, "Persp/Pin Scale X"},
    {IDM_PERSP_PINSCLYMD, "Persp/Pin Scale Y"},
    {IDM_PERSP_PINSCLZMD, "Persp/Pin Scale Z"},
    {IDM_PERSP_PINCAMMD, "Persp/Pin Camera"},
    {IDM_PERSP_PINJMPMD, "Persp/Pin Jump"},
    {IDM_PERSP_CLEARPINS, "Persp/Clear Pins"},
    {IDM_PERSP_PINDRAWASLINES, "Persp/Draw as lines"},
    {IDM_PERSP_3DEDIT_POSBUT, "Persp/Position Button"},
    {IDM_PERSP_3DEDIT_ROTBUT, "Persp/Rotation Button"},
    {IDM_PERSP_3DEDIT_SCLBUT, "Persp/Scale Button"},
    {IDM_PERSP_3DEDIT_ALLBUT, "Persp/Transform Button"},
    {IDM_PERSP_MANIPBIGGER, "Persp/Increase manipulator size"},
    {IDM_PERSP_MANIPSMALLER, "Persp/Decrease manipulator size"},
    // A frozen view steps its frame with the play bar's ids.
    {IDC_PB_BACK1, "Persp/Freeze Back 1"},
    {IDC_PB_FWD1, "Persp/Freeze Forward 1"},
    {IDC_PB_REWIND, "Persp/Freeze Rewind"},
    {IDC_PB_TOEND, "Persp/Freeze To End"},
    {IDC_PERSP_CLICKCENTERED_MODE, "Persp/Click-centered mode"},
};

/// The phase view's commands; setting and clearing the root share one.
constexpr std::pair<int, const char*> kPhaseViewActions[] = {
    {IDM_PHASE_RESETVIEW, "PhaseView/Reset view"},
    {IDM_PHASE_FILLVIEW, "PhaseView/Fill view"},
    {IDM_PHASE_SELALL, "PhaseView/Select All"},
    {IDM_PHASE_INVSEL, "PhaseView/Invert Selection"},
    {IDM_PHASE_ALIGNH, "PhaseView/Align at same width"},
    {IDM_PHASE_ALIGNV, "PhaseView/Align at same height"},
    {IDM_PHASE_COPYPH, "PhaseView/Copy Phases"},
    {IDM_PHASE_PASTEPH, "PhaseView/Paste Phases"},
    {IDM_PHASE_DELETE, "PhaseView/Delete Phases"},
    {IDM_PHASE_RDPHS, "PhaseView/Read Phase File"},
    {IDM_PHASE_WRPHS, "PhaseView/Save Phase File"},
    {IDM_PHASE_JOGL, "PhaseView/Jog Left"},
    {IDM_PHASE_JOGR, "PhaseView/Jog Right"},
    {IDM_PHASE_JOGU, "PhaseView/Jog Up"},
    {IDM_PHASE_JOGD, "PhaseView/Jog Down"},
    {IDM_PHASE_SETCOLOR, "PhaseView/Set color"},
    {IDM_PHASE_SETROOT, "PhaseView/Set as root"},
    {IDM_PHASE_CONNSEL, "PhaseView/Connect to selected"},
    {IDM_PHASE_DISCSEL, "PhaseView/Disconnect from selected"},
    {IDM_PHASE_RUNTHIS, "PhaseView/Run this"},
    {IDM_PHASE_RUNALL, "PhaseView/Run all"},
    {IDM_PHASE_RETRIEVE, "PhaseView/Retrieve from this"},
    {IDM_PHASE_UNSLVTHIS, "PhaseView/Un-solve this"},
    {IDM_PHASE_UNSOLVE, "PhaseView/Un-solve"},
    {IDM_PHASE_SETROOT, "PhaseView/Clear root"},
};

/// The curve editor's popup-menu commands, and its own Undo and Redo.
constexpr std::pair<int, const char*> kCurveActions[] = {
    {IDM_KURVE_RESET1, "Rivada/Reset curve"},
    {IDM_KURVE_RESETALL, "Rivada/Reset all curves"},
    {IDM_KURVE_SETMAXINP, "Rivada/Auto-set max input"},
    {IDM_KURVE_SETMAXOUT, "Rivada/Set max output from input"},
    {IDM_KURVE_WRITEMAP, "Rivada/Write Rivada cubemap"},
    {IDM_KURVE_COPY_Y_TO_RGB, "Rivada/Copy Y to RGB"},
    {IDM_KURVE_COPYTO_Y, "Rivada/Copy to Luma"},
    {IDM_KURVE_COPYTO_R, "Rivada/Copy to Red"},
    {IDM_KURVE_COPYTO_G, "Rivada/Copy to Green"},
    {IDM_KURVE_COPYTO_B, "Rivada/Copy to Blue"},
    {IDM_KURVE_COPYFROM_Y, "Rivada/Copy from Luma"},
    {IDM_KURVE_COPYFROM_R, "Rivada/Copy from Red"},
    {IDM_KURVE_COPYFROM_G, "Rivada/Copy from Green"},
    {IDM_KURVE_COPYFROM_B, "Rivada/Copy from Blue"},
    {IDM_EDIT_UNDO, "Rivada/Undo"},
    {IDM_EDIT_REDO, "Rivada/Redo"},
    {IDM_KURVE_SATURATE, "Rivada/Enable saturation"},
    {IDM_KURVE_FILTNONE, "Rivada/No filtering"},
    {IDM_KURVE_FILTLOW, "Rivada/Low filtering"},
    {IDM_KURVE_FILTMID, "Rivada/Medium filtering"},
    {IDM_KURVE_FILTHIGH, "Rivada/High filtering"},
};

// Holds what the views registered, keyed by source, from SetViewKeyActions until BuildTable reads
// it. The map is ordered by key, so BuildTable meets the sources in the alphabetical order of
// their names, whatever order they registered in. That order decides which row comes first when
// two sources add actions to the same category.
std::map<std::string, std::vector<KeyAction>, std::less<>>& ViewActions() {
  // A local static is created on the first call, so a feature may register even while other files'
  // globals are still being initialised. A map at namespace scope might not exist yet at that
  // moment.
  static std::map<std::string, std::vector<KeyAction>, std::less<>> sources;
  return sources;
}

/// The categories in the table's stored order, after the names without one. Where several names share a command,
/// the command port names it by the first of them.
constexpr std::string_view kCategoryOrder[] = {
    "Persp",     "Cam",     "3D",           "Gred",      "Pane",      "Simul",   "_DO_NOT_USE_",
    "SolverOut", "Lumessa", "GeoHAdvanced", "TimeBar",   "AxisCtl",   "Rivada",  "Track",
    "Coord",     "Lens",    "Solve",        "3D Obj",    "Light",     "Feature", "Roto",
    "Summary",   "Flex",    "Planar",       "Planar2nd", "GeoHTrack", "Any",     "PhaseView"};

/// 0 for a name without a known category.
int CategoryRank(std::string_view name) {
  // The first slash counts, not the last: "Planar2nd/+/-" must give "Planar2nd", and "Solve/F/B"
  // must give "Solve".
  const size_t slash = name.find('/');
  // Most menu labels are expected to leave here, since they are stored without a category. Rank 0
  // puts them at the front of the table.
  if (slash == std::string_view::npos) return 0;
  // The whole category is compared, with case, and not just a prefix. This keeps "3D" apart from
  // "3D Obj" and "Planar" apart from "Planar2nd", which have different ranks.
  const auto found = std::ranges::find(kCategoryOrder, name.substr(0, slash));
  // The index is raised by one so that 0 stays free for names without a known category. "Persp" at
  // index 0 becomes 1, "Track" at 13 becomes 14, and "PhaseView" at 27 becomes 28; without the
  // step, "Persp" rows would mix with the menu items. A label that merely contains a slash, such
  // as "Click-on/Click-off", finds no match for "Click-on" and also gets 0.
  return found == std::end(kCategoryOrder) ? 0 : int(found - std::begin(kCategoryOrder)) + 1;
}

/// The table keeps these menu items right after another one rather than where the menu bar shows them.
constexpr std::pair<std::string_view, std::string_view> kMenuItemsListedAfter[] = {
    {"Exit", "Close"},
    {"Find new scripts", "Export Again"},
    {"Tidy up scripts", "Find new scripts"},
    {"Click-on/Click-off", "About"},
};

// Moves one row to just behind another, both found by exact name, and keeps the order of the rest.
// With Close, Save, Exit, moving "Exit" behind "Close" first leaves Close, Save and then gives
// Close, Exit, Save. Where a name occurs twice, the first row with it is the one used.
void ListAfter(std::vector<KeyAction>& actions, std::string_view name, std::string_view predecessor) {
  const auto moved = std::ranges::find(actions, name, &KeyAction::name);
  // A menu without this item leaves the list as it was; no row is made up for it.
  if (moved == actions.end()) return;
  // The row is taken out into a local before the erase, because erasing shifts the later rows down
  // over its slot and ends the iterator's validity.
  KeyAction row = std::move(*moved);
  // The erase must come before the search for the predecessor. It invalidates iterators from this
  // position on and shifts later rows by one, so an anchor found earlier could point to the wrong
  // row or to none.
  actions.erase(moved);
  const auto anchor = std::ranges::find(actions, predecessor, &KeyAction::name);
  // Insert puts the row in front of the given position, hence the step past the anchor. Without a
  // predecessor the row goes to the end of the list; the test also avoids stepping beyond end(),
  // which is not allowed. So a missing predecessor still moves the row, unlike a missing name.
  actions.insert(anchor == actions.end() ? anchor : anchor + 1, std::move(row));
}

// Collects the rows from the menu, the fixed tables and the views' registrations, then groups them
// by category. The order of the steps matters twice: ListAfter must see the menu rows alone, and
// rows of one category keep the order they were added in, because the final sort is stable. A new
// table therefore belongs at the place where its rows should stand among others of the same
// category. Except for the views' rows, nothing here is checked for duplicates.
std::vector<KeyAction> BuildTable() {
  std::vector<KeyAction> actions;
  // The lambda calls itself for submenus, so it needs a named type that is complete before its
  // body; with auto it could not refer to itself. It captures by reference and adds straight to
  // the list above.
  const std::function<void(const std::vector<MenuEntry>&)> walk = [&](const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
      // A submenu adds no row for its own title, only for the items found inside it, at any depth.
      if (entry.isSubmenu) {
        // Going down at once, before the next sibling, gives the rows in the order a reader meets
        // them in the menu bar. That is the order the stable sort preserves for items of equal
        // rank.
        walk(entry.entries);
      } else if (entry.id > 0 && !entry.text.empty()) {
        // Entries without text or with an id of 0 or below do not get here, as there is no name to
        // list or no command to send. The text is copied unchanged and becomes the action's name,
        // so the names in kMenuItemsListedAfter must match the menu's text exactly. Two items with
        // the same label give two rows.
        actions.push_back({entry.text, entry.id, kKeysMain});
      }
    }
  };
  // The menu comes first, so its uncategorised items stand ahead of any other row of rank 0. The
  // rows own copies of the text and do not depend on the menu template afterwards.
  walk(MainMenuTemplate().entries);
  // The pairs are applied in their listed order, and one builds on another: "Find new scripts"
  // goes behind "Export Again", then "Tidy up scripts" behind "Find new scripts", giving the three
  // in a row. The other way round, "Tidy up scripts" would be placed first and "Find new scripts"
  // would then move away from it. This runs before further rows are added, so only menu items can
  // be matched.
  for (const auto& [name, predecessor] : kMenuItemsListedAfter) ListAfter(actions, name, predecessor);
  // Most of these rows have the category "Any" and move near the end in the sort, where only
  // "PhaseView" comes later.
  for (const auto& [id, name] : kKeyActions) actions.push_back({name, id, kKeysMain});
  // The play bar supplies its own list of ids and names. Its rows share the main context, so a key
  // given to one of them competes with the keys of the menu items.
  for (const auto& [id, name] : TimeBarKeyActions()) actions.push_back({name, id, kKeysMain});
  // From here the context differs from the main one. A key is taken from another action only
  // within the same context, so a key used in the tile view can keep a different meaning
  // elsewhere.
  for (const auto& [id, name] : kTileActions) actions.push_back({name, id, kKeysTiles});
  for (const auto& [id, name] : kAxisControlActions) actions.push_back({name, id, kKeysAxisControl});
  // IDM_PHASE_SETROOT comes in twice, as "Set as root" and as "Clear root", and both rows are
  // kept. The stable sort leaves "Set as root" first, so that is the name by which the command
  // port knows the command. Reordering the table would change it.
  for (const auto& [id, name] : kPhaseViewActions) actions.push_back({name, id, kKeysPhases});
  // Undo and Redo use the ids IDM_EDIT_UNDO and IDM_EDIT_REDO, but in the curve editor's context.
  // A lookup for these ids has to compare the context as well to reach the rows meant here.
  for (const auto& [id, name] : kCurveActions) actions.push_back({name, id, kKeysCurves});
  for (const auto& [id, name] : kSolverOutputActions) actions.push_back({name, id, kKeysSolverOut});
  // The name's prefix sets the place in the table, while the panel sets the context; the two are
  // independent. For example, "GeoHAdvanced/Fine" sorts under its own category but has the context
  // PANEL_GEOH.
  for (const PanelAction& action : kPanelActions) actions.push_back({action.name, action.id, action.panel});
  // A view may list an action that the table already has; a name may stand twice for two commands.
  for (const auto& [source, listed] : ViewActions())
    for (const KeyAction& action : listed)
      if (std::ranges::none_of(actions,
                               [&](const KeyAction& held) { return held.name == action.name && held.id == action.id; }))
        actions.push_back(action);
  // The camera view's keys and the perspective view's commands without a menu come after the views' own commands.
  for (const auto& [id, name] : kCameraKeyActions) actions.push_back({name, id, kKeysMain});
  // These rows are added without the comparison made for the views' actions, and behind them, so
  // within "Persp" they follow what the view registered. Some reuse the play bar's ids:
  // IDC_PB_BACK1 is "Persp/Freeze Back 1" here and "Any/Back 1" in the main context. As "Persp"
  // has rank 1 and "Any" rank 27, a search by id alone would meet the freeze command first.
  for (const auto& [id, name] : kPerspectiveActions) actions.push_back({name, id, kKeysPerspective});
  // The sort has to be stable: it compares nothing but the category's rank, so all other order
  // comes from the steps above. That includes the moved menu items and the first name of a shared
  // command. A category that a view brings and kCategoryOrder lacks is no error; its rows get rank
  // 0 and follow the menu items. To give it a place of its own, add it to that list.
  std::ranges::stable_sort(actions, {}, [](const KeyAction& action) { return CategoryRank(action.name); });
  return actions;
}

}  // namespace

// Stores the list until the table is built and checks nothing here. BuildTable later skips an
// action if a row with the same name and id is already there, even one in another context, so a
// view may repeat entries of the fixed tables. The same name with a different id is kept as a
// second row.
void SetViewKeyActions(std::string_view source, std::vector<KeyAction> actions) {
  // The subscript creates the entry for a new source and finds the old one for a known source,
  // whose list is then replaced as a whole and not extended. An empty list therefore withdraws the
  // source's actions. The key is turned into a string because the map must own it; the caller's
  // view may not outlive the call.
  ViewActions()[std::string(source)] = std::move(actions);
}

// Returns a view of the one shared table, without copying it. The rows do not change or move once
// built, so the span, and pointers to its rows, stay valid until the program shuts down.
std::span<const KeyAction> ActionTable() {
  // The first call builds the table and later calls reuse it, which is why a registration made
  // afterwards has no effect on it. Other threads that call during the build wait for it to
  // finish. Nothing that BuildTable calls, such as MainMenuTemplate or TimeBarKeyActions, may ask
  // for ActionTable in turn, since entering this initialisation again from within it is undefined.
  static const std::vector<KeyAction> table = BuildTable();
  // The vector converts to a span that does not own the rows, so the table has to be static; a
  // local one would be gone when the caller reads it.
  return table;
}
