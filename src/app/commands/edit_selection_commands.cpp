// The Edit menu's selection items: choosing, inverting and clearing the selection, locking it against clicks in the
// views, hiding and revealing trackers, and flashing the selection in the views.

#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/mesh/mesh_access.h"
#include "engine/tracking/selection_edits.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_view.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"

namespace {

bool HasSelectedTrackers(MrvI& scene) { return !Trackers(scene).SelectedTrackers().empty(); }
bool HasTrackers(MrvI& scene) { return !Trackers(scene).ObjTrackers(Focus(scene).ActiveObject()).empty(); }
bool HasSelection(MrvI& scene) { return HasSelectedTrackers(scene) || MakeSelectionThing(scene) != nullptr; }

/// Runs a change of the selection or of what is shown as one undo step.
template <class Change>
Command SelectionEdit(int id, const char* name, Change change, SceneFunction<bool> enabled) {
  return {id,
          [name, change](MrvI& scene) {
            SceneTransaction transaction(Db(scene));
            change(scene);
            transaction.Accept(name);
            Trackers(scene).UpdateTkCache();
            RefreshCamReadout(scene);
          },
          std::move(enabled)};
}

bool AnyMeshSelected(MrvI& scene) { return !Db(scene).List<int>(SCENE, SCENE_SELMESH).empty(); }

/// With a mesh selected, the meshes' selection turns over; otherwise the active object's trackers'.
void InvertSelection(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  if (AnyMeshSelected(scene)) {
    InvertMeshSelection(Db(scene));
    transaction.Accept("Invert Mesh Selection");
  } else {
    Trackers(scene).InvertTkSelection();
    transaction.Accept("Invert Selection");
  }
  Trackers(scene).UpdateTkCache();
  RefreshCamReadout(scene);
  Windows(scene).RedrawAll();
}

/// Nothing stays selected; the perspective views also leave click-centred turning and scaling, which needs one.
void ClearSelection(MrvI& scene) {
  SceneTransaction transaction(Db(scene));
  SelectThing(scene, nullptr);
  transaction.Accept("Clear Selection");
  Trackers(scene).UpdateTkCache();
  RefreshCamReadout(scene);
  for (Perspect* view : OpenPerspectViews(scene))
    if (view->window) SendMessage(view->window, WM_COMMAND, IDM_EDIT_CLEARSEL, 0);
}

void RegisterEditSelectionCommands() {
  RegisterCommands({
      SelectionEdit(IDM_EDIT_SELCOLOR, "Select same color", SelectTrackersOfSameColor, HasSelectedTrackers),
      {IDM_EDIT_INVSEL, InvertSelection, [](MrvI& scene) { return HasTrackers(scene) || AnyMeshSelected(scene); }},
      {IDM_EDIT_CLEARSEL, ClearSelection, HasSelection},
      SelectionEdit(
          IDM_EDIT_HIDEUNSEL, "Hide unselected", [](MrvI& scene) { HideTrackers(scene, false); }, HasTrackers),
      SelectionEdit(
          IDM_EDIT_HIDESEL, "Hide selected", [](MrvI& scene) { HideTrackers(scene, true); }, HasSelectedTrackers),
      SelectionEdit(
          IDM_EDIT_REVEALSEL, "Reveal selected", [](MrvI& scene) { RevealTrackers(scene, false); },
          [](MrvI& scene) { return AnyTrackerHidden(scene, false); }),
      SelectionEdit(
          IDM_EDIT_REVEALALL, "Reveal All", [](MrvI& scene) { RevealTrackers(scene, true); },
          [](MrvI& scene) { return AnyTrackerHidden(scene, true); }),
      {IDM_EDIT_FLASH, [](MrvI& scene) { FlashItem(scene, kFlashSelection); }, HasSelectedTrackers},
      // The same lock as the 3-D panel's and the views' Lock Selection.
      {IDM_EDIT_LOCKSEL,
       [](MrvI& scene) { Action(scene, IDC_3D_LOCK); },
       {},
       [](MrvI& scene) { return UiState(scene).should_lock != 0; }},
  });
}
const Feature kEditSelectionFeature(RegisterEditSelectionCommands);

}  // namespace
