#pragma once

#include <chrono>
#include <string>
#include <vector>
#include "core/math/transform.h"
#include "scene/db/data_type.h"

class MrvI;

/// Bits of InterfaceState::view_flags. With VIEW_SOLVED_PATH_KEYS the 3-D views mark the keys of solved paths too
/// (while keys on paths are shown); the end of a solve clears it.
inline constexpr int VIEW_MESHES = 0x1, VIEW_DOUBLE_BUFFER = 0x2, VIEW_POINTS = 0x4, VIEW_SEEDS = 0x8,
                     VIEW_SOLID = 0x10, VIEW_TRACKERS = 0x20, VIEW_TRAILS = 0x100, VIEW_IMAGE = 0x200,
                     VIEW_ONLY_THIS_OBJECT = 0x400, VIEW_SHADOWS = 0x800, VIEW_ONLY_SELECTED_SPLINES = 0x1000,
                     VIEW_FLEXES = 0x2000, VIEW_CURVES = 0x4000, VIEW_PREFETCH = 0x8000, VIEW_LENS_GRID = 0x10000,
                     VIEW_SOLVED_PATH_KEYS = 0x20000, VIEW_TEXTURE_ALPHA = 0x40000, VIEW_HIDE_MESH_SELECTION = 0x80000,
                     VIEW_OUTLINED = 0x100000, VIEW_TOON = 0x200000, VIEW_NOTES = 0x400000, VIEW_SPLINES = 0x800000;
/// Bits of InterfaceState::taffy_flags, the trackers' appearance.
inline constexpr int TAFFY_ALL_NAMES = 0x1, TAFFY_SUPERVISED_NAMES = 0x2, TAFFY_SELECTED_NAMES = 0x4,
                     TAFFY_LABELS = 0x8, TAFFY_CENTRAL_DOT = 0x10, TAFFY_ONLY_DOTS = 0x20, TAFFY_SOLVED_DOTS = 0x40,
                     TAFFY_PERSPECTIVE_DOTS = 0x80, TAFFY_ALT_COLORS = 0x100, TAFFY_RADAR = 0x200,
                     TAFFY_STEREO_LINKS = 0x400, TAFFY_ONLY_SELECTED = 0x800, TAFFY_PLANAR_PYRAMIDS = 0x1000,
                     TAFFY_CROSSHAIRS = 0x2000, TAFFY_ONLY_VISIBLE_3D = 0x4000;
/// Bits of InterfaceState::burnin_when.
inline constexpr int BURNIN_PERSPECTIVE = 1, BURNIN_PREVIEW = 2, BURNIN_CAMERA = 4, BURNIN_SAVE_SEQUENCE = 8;
/// The control panels.
inline constexpr int PANEL_NONE = -1, PANEL_TRACKER = 0, PANEL_LIFETIMES = 1, PANEL_COORDINATES = 2, PANEL_LENS = 3,
                     PANEL_SOLVER = 4, PANEL_3D = 5, PANEL_LIGHTS = 6, PANEL_FEATURES = 7, PANEL_ROTO = 8,
                     PANEL_SUMMARY = 9, PANEL_FLEX = 10, PANEL_PHASE = 11, PANEL_PLANAR = 12, PANEL_PLANAR_OPTIONS = 13,
                     PANEL_GEOH = 14, PANEL_HIERARCHY = 15, PANEL_CONSTRAINTS = 16, PANEL_COUNT = 17;
/// Flags of WindowAccess::RedrawAll: what the caller has refreshed itself.
inline constexpr int REDRAW_SKIP_TIME_BAR = 1, REDRAW_SKIP_PANEL = 2, REDRAW_SKIP_SELECTION_LIST = 4;

/// The working state kept beside a scene, which undo doesn't touch. Construction seeds it from the preferences.
struct InterfaceState {
  InterfaceState();

  std::string save_file;  ///< The project's path; empty while untitled.
  /// The project's path as the user (or a port client that is no AI) last opened or saved it; empty for a new scene
  /// and for one that an AI client opened. An AI client's saves stay in its folder: a name that an AI gives the project
  /// is the AI's, not the user's.
  std::string userProjectFile;
  /// The render, preview movie and UV-map files that the shots of the project last opened named when it was opened:
  /// whoever saved the project chose them, and one of them is written to only once the user has been asked.
  std::vector<std::string> sentOutputFiles;
  bool recordErrors = false;  ///< Failures go into `errorText`, and no dialog is shown.
  std::string errorText;
  bool aiRequest = false;  ///< The running command came from an AI client.
  bool batch = false;
  std::chrono::steady_clock::time_point lastOpenTime, lastSaveTime;

  int primaryPanel = PANEL_SUMMARY, secondaryPanel = PANEL_NONE;
  int currentRoom = -1;
  int playStart = 0, playEnd = 0;  ///< The playback range, inclusive.
  bool SeedPathEditing = false;    ///< Views show and edit seed paths even where there is a solved one.
  bool openGLCameraView, openGLViewports, softwareMeshRender;
  double greenScreenOverlayAlpha;

  /// At the end of the play range playback reverses instead of wrapping ("pingpong" in the view state).
  int pingPong = 0;
  /// Tracking while playing stops when a tracker reaches its auto-key interval ("stop_on_autokey" in the view state).
  int stopOnAutoKey = 0;

  /// How the control panels show: 0 docked in the main window, 2 each floating in a window of its own, any other value
  /// none docked (panels.h names them). Kept with the project's view state as "float_panel".
  int float_panel;
  // Kept with the project's view state, under these very names.
  double pbrate = 1;  ///< Playback speed; negative plays backward.
  int view_flags, taffy_flags, burnin_when, burnin_mode, panToFollow = 0, tool_type = 0, tool_cosys = 0;
  int sort_alpha = 0;  ///< A TrackerSort.
  int only_selected = 0;
  std::string current_view_name;
  int create_trk_mode = 0, create_ckl_mode = 0, create_msh_mode = 0, create_type = 0, should_lock = 0,
      delete_trk_mode = 0;
  int affect_whole = 0, whole_affects_meshes, peel_mode = 0, preroll = 0, enable_zwt_calc = 1;
  int search_from_solved, key_all_roto, key_all_flex;
  int64_t safe_mask = 0;
  int rectangular_lasso = 0, lasso_meshes = 0, zdrop_lock = 0, group_by_color, show_path, show_seed_keys,
      show_obj_color_path;
  int edit_pivots = 0, editOffsets = 0, lock_children = 0, adjust_rig = 0, timeBarBackground, autogen_mode, autosmooth;
  /// Set while a tracker's offset is dragged by its handle: the popup tracker view follows the offset point.
  int offsetDrag = 0;
  Transform custom_grid;
  int local_handles = 0, path_handles = 0, spinal_mode = 0, show_viewport_spacing;
  Ruid currentExportStage = 0;  ///< the export stage shown, by its preset uid; 0 for none
  Ruid constraintSelectedID = 0;
  double rotationSnapDegrees;
  int click_centered_rotation = 0, positionSnappingMode = 0, grid_handles = 0;
  int zwt_busy = 0;  ///< Above 0 while a tracker made zero-weighted is being placed at once.
  /// The kind of the one mouse drag under way in any camera view, 0 while there is none.
  int dragState = 0;
  /// The window point that a fine drag's travel is measured from: the press, moved along by every wrap of the cursor
  /// at the screen's edge and by every change of the drag's gain.
  int dragAnchorX = 0, dragAnchorY = 0;
  /// While "Pan to Follow" is on, where the selection is kept from the centre of every camera view of the active
  /// object and its stereo partner, in window pixels; a pan in one of those views moves it.
  MvPoint followOffset{};
  /// Set while a handle of the perspective view's transform manipulator is dragged, with the handle's number
  /// (a ManipulatorComponent); the index is -1 while no handle is held.
  int handleDrag = 0, handleDragIndex = -1;
  /// The id of the panel spinner being dragged, 0 while none is.
  int draggedSpinner = 0;
  /// 1 while an operation that must not lose its window runs; a close asked for meanwhile makes it 2, and the
  /// operation closes the window when it ends.
  int closeGuard = 0;
  /// Bit 0: the creation mode was latched on by an explicit request (the 3-D panel's Create button), not by
  /// choosing a kind.
  int create_request = 0;
  /// Large crosshairs: a tracker with an active offset is shown by its offset crosshair alone, with arms twice as long.
  bool largeCrosshairs = false;
  /// The views' edit mode. A selected tracker offers its handles in mode 1, editing trackers, the mode the program
  /// works in.
  int editMode = 1;
};

InterfaceState& UiState(MrvI& scene);
const InterfaceState& UiState(const MrvI& scene);
