// The solver's commands: Solve from the menu, the keyboard and the toolbar, and solves that the command port asks for.

#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "engine/solve/auto_place.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "ui/solver/coordinate_panel.h"
#include "ui/solver/error_view_widget.h"
#include "ui/solver/path_filter_dialog.h"
#include "ui/solver/soft_lock_dialog.h"
#include "ui/solver/solver_dialog.h"
#include "ui/solver/solver_panels.h"
#include "ui/solver/solver_settings.h"
#include "ui/solver/stereo_panel.h"
#include "ui/solver/summary_panel.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/toolkit_host.h"

namespace {

// Told to the command port's assistants, who then solve themselves.
constexpr int kSolveRequestedEvent = 13;

bool HasShot(MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).Count(SHOT);
}

void Solve(MrvI& scene) {
  if (!HasTrackersToSolve(scene)) return;
  NoteLongOperation(false);
  SolveAllFromRoot(scene);
  if (CallHook(WindowHooks().countAssistants) > 0) {
    ReportUIEvent(0, nullptr, UIEventType(kSolveRequestedEvent));
    return;
  }
  RunSolverDialog(scene, false, false);
}

/// Finds the dominant plane of the active object's solved trackers and makes it the ground; with Shift held only the
/// selected trackers are tried. The step is kept whatever the result, since old constraints may have been replaced.
/// Every view then fills, as "Fill All" does.
void AutoAssignCoordinates(MrvI& scene) {
  int object = Focus(scene).ActiveObject();
  Db(scene).Begin();
  AutoPlace(scene, object, {.user = MainWindowOf(scene) != nullptr, .owner = MainWindowOf(scene)}, IsKeyDown(VK_SHIFT));
  Db(scene).Accept("Auto-assign coordinate system");
  Action(scene, IDK_FILL_ALL, 0);
}

void RegisterSolverInterface() {
  RegisterCommands(
      {{IDM_SOLVER_GO, Solve, HasShot},
       // The tool bar's AUTO is the Summary panel's: it tracks, then solves.
       {IDC_SUMM_RUN_ALL, [](MrvI& scene) { RunFullAutomatic(scene, true); }, HasShot},
       {IDK_CORE_AUTOTRACK, [](MrvI& scene) { RunAutoTrackWithProgress(scene, StereoModes::Unchanged); }, HasShot},
       {IDC_SUMM_AUTOPLACE, AutoAssignCoordinates, HasShot},
       {IDM_LAUNCH_SOFTLOCK, LaunchSoftLock, HasShot},
       {IDM_LAUNCH_FILTERING,
        [](MrvI& scene) {
          RecordUsage("LaunchFiltering");
          LaunchFiltering(scene);
        },
        HasShot, [](MrvI&) { return FilterDialog() != nullptr; }},
       {IDM_STEREO_SETTINGS, [](MrvI& scene) {
          RecordUsage("LaunchStereoLock");
          ToggleStereoPanel(scene);
        }}});
  WindowHooks().createErrorView = CreateErrorView;
  RegisterSolverSettingTexts();
  RegisterPanel(PANEL_SUMMARY, CreateSummaryPanel);
  RegisterPanel(PANEL_SOLVER, CreateSolverPanel);
  RegisterPanel(PANEL_COORDINATES, CreateCoordPanel);
  // The command port's solve: wParam is the full-auto flag, lParam the no-room-switch flag.
  WindowHooks().messages[kMsgRunSolver] = [](MrvI& scene, WPARAM fullAuto, LPARAM noRoomSwitch) -> LRESULT {
    // The solve's scope is the one its requester set (Solve sets the whole scene from the root).
    RunSolverDialog(scene, fullAuto != 0, noRoomSwitch != 0);
    return 0;
  };
}

}  // namespace

const Feature kSolverFeature(RegisterSolverInterface);
