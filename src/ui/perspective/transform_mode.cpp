// The 3-D tool modes of the 3-D panel and the viewports (move, rotate, scale, segments, pivot) as commands, and the
// relay that keeps the perspective views' manipulators in step with them.

#include "ui/perspective/transform_mode.h"

#include <vector>

#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/interface_state.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"

namespace {

/// Per transform mode: the command each perspective view gets, and the 3-D panel's tool.
struct Relay {
  int viewCommand, panelCommand;
};
constexpr Relay kRelays[] = {
    {IDM_PERSP_3DEDIT_NOBUT, IDC_3D_MOV},  {IDM_PERSP_3DEDIT_POSBUT, IDC_3D_MOV}, {IDM_PERSP_3DEDIT_ROTBUT, IDC_3D_ROT},
    {IDM_PERSP_3DEDIT_SCLBUT, IDC_3D_SCL}, {IDM_PERSP_3DEDIT_ALLBUT, IDC_3D_MOV},
};

/// The 3-D tool modes; move, rotate and scale have a transform mode of the perspective views too.
enum ToolMode { kToolMove = 0, kToolRotate = 1, kToolScale = 2, kToolSegments = 3, kToolPivot = 4 };

/// Leaving pivot mode ends the pivot editing that it began.
void LeavePivot(MrvI& scene) {
  if (UiState(scene).tool_type != kToolPivot) return;
  UiState(scene).edit_pivots = 0;
  UpdatePerspectiveToolbars(scene);
}

Command ToolCommand(int id, int tool, int transformMode) {
  return {id, [tool, transformMode](MrvI& scene, int param) {
            LeavePivot(scene);
            UiState(scene).tool_type = tool;
            // A relayed command (parameter 1) is the end of a relay.
            if (transformMode != kTransformNone) SyncManipulatorMode(scene, param == 0 ? 1 : 0, transformMode);
          }};
}

void RegisterToolModes() {
  RegisterCommands({
      ToolCommand(IDC_3D_MOV, kToolMove, kTransformPosition),
      ToolCommand(IDC_3D_ROT, kToolRotate, kTransformRotation),
      ToolCommand(IDC_3D_SCL, kToolScale, kTransformScale),
      ToolCommand(IDC_3D_SEG, kToolSegments, kTransformNone),
      // Pivot edits the pivots, without the rotation about the click point that would fight it.
      {IDC_3D_PIVOT,
       [](MrvI& scene) {
         UiState(scene).tool_type = kToolPivot;
         UiState(scene).edit_pivots = 1;
         UiState(scene).click_centered_rotation = 0;
         UpdatePerspectiveToolbars(scene);
       }},
  });
}
const Feature kToolModes(RegisterToolModes);

}  // namespace

void SyncTransformMode(MrvI& scene, int relay, int mode) {
  if (relay != 1 || !PrefBool(Pref::lockTransformMode) || mode < 0 || mode >= int(std::size(kRelays))) return;
  // Every perspective view follows, the layout's panes and the floating views alike, in the order they opened; the view
  // the change was made in gets its own mode back, marked as relayed like the others. The windows are taken first, as
  // a view's handling may change the list.
  std::vector<HWND> views;
  for (const Perspect* view : OpenPerspectViews(scene))
    if (view->window) views.push_back(view->window);
  for (const HWND view : views)
    if (IsWindow(view)) SendMessage(view, WM_COMMAND, MAKEWPARAM(kRelays[mode].viewCommand, 1), 0);
  Action(scene, kRelays[mode].panelCommand, 1);
}

void SyncManipulatorMode(MrvI& scene, int propagate, int mode) {
  if (mode >= kTransformNone && mode <= kTransformScale) SyncTransformMode(scene, propagate, mode);
}
