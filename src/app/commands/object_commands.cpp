// Choosing and switching cameras and moving objects, and showing, hiding and shadowing the selected meshes.
#include <vector>

#include "app/commands/selection_majority.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"

namespace {

// Carries out commands on the current selection or the active object, bracketing each edit as one
// named database transaction and then redrawing the windows. The mesh commands take their targets
// from SelectedMeshes; the show and shadow toggles work out one new state and write it to the
// whole selection, so a mixed selection ends up uniform. The table at the end ties the command ids
// to these functions. The two constants are separate bits of MESH_SHADOW: a mesh holding 3 both
// casts and catches.
constexpr int kCastsShadows = 2, kCatchesShadows = 1;

// Entries outside the mesh table are dropped, because callers use the result directly as database
// indices. The order of the stored selection is kept, and ToggleFarMesh depends on it when it lets
// the first mesh decide.
std::vector<int> SelectedMeshes(MrvI& scene) {
  std::vector<int> meshes;
  for (int i = 0, count = Db(scene).CountOrZero(SCENE, SCENE_SELMESH); i < count; ++i) {
    const int mesh = Db(scene).Get<int>(SCENE, SCENE_SELMESH, i);
    if (mesh >= 0 && mesh < Db(scene).CountOrZero(MESH)) meshes.push_back(mesh);
  }
  return meshes;
}

/// Steps through the objects of the active shot, wrapping at the ends, from the selected object (from before the
/// first when something else is selected) or else the active one.
void SelectAdjacentObject(MrvI& scene, bool next) {
  const int count = Db(scene).Count(OBJECT);
  if (count == 0) return;
  const int shot = Focus(scene).ActiveShot();
  int object = Focus(scene).ActiveObject();
  // Cameras count as objects here. Any other selected kind gives -1, from which next reaches
  // object 0 and previous the last one.
  if (const ThingPtr selected = MakeSelectionThing(scene))
    object = selected->Kind() == THING_OBJECT || selected->Kind() == THING_CAMERA ? selected->ObjectIndex() : -1;
  // Bounded by the object count, so the search ends even when no object belongs to the active
  // shot.
  for (int tried = 0; tried < count; ++tried) {
    // With 4 objects, next goes from 3 to 0, and previous goes from 0 or -1 to 3.
    object = next ? (object + 1) % count : (object <= 0 ? count - 1 : object - 1);
    if (Objects(scene).GetObjShot(object) == shot) break;
  }
  SceneTransaction transaction(Db(scene));
  const ThingPtr thing = MakeThing(scene, Objects(scene).IsCamera(object) ? THING_CAMERA : THING_OBJECT, object);
  SelectThing(scene, thing.get());
  transaction.Accept("Next Object");
  Windows(scene).RedrawAll();
}

/// Makes the next or previous object of the scene active, keeping the tracker selection and, where the shot's range
/// is the same, the playback range.
void SwitchActiveObject(MrvI& scene, bool next) {
  ShotAccess& shots = Shots(scene);
  FocusAccess& focus = Focus(scene);
  InterfaceState& uiState = UiState(scene);
  const int count = Db(scene).Count(OBJECT);
  if (count == 0) return;
  const int active = focus.ActiveObject();
  // Adding count before the remainder keeps the value from going negative: with 3 objects,
  // previous from 0 is (0 + 3 - 1) % 3 = 2.
  const int object = next ? (active + 1) % count : (active + count - 1) % count;
  const int shot = focus.ActiveShot();
  // The shot's range and the playback range are read before the switch, since both may differ once
  // another object is active.
  const int first = shots.GetShotStart(shot), last = shots.GetShotEnd(shot);
  const int playStart = uiState.playStart, playEnd = uiState.playEnd;
  std::vector<int> selection;
  Db(scene).Begin();
  // With false the call fills the list; with true, after the switch, it puts that selection back.
  Trackers(scene).StoreTkSelection(selection, false);
  focus.SetActiveObject(object);
  Trackers(scene).StoreTkSelection(selection, true);
  Db(scene).AcceptMerged("Change active object");
  focus.SyncActiveObject();
  const int now = focus.ActiveShot();
  // Frame ranges are compared, not shot numbers: two shots that both run 0 to 100 keep a playback
  // range of 20 to 50.
  if (shots.GetShotStart(now) == first && shots.GetShotEnd(now) == last) {
    uiState.playStart = playStart;
    uiState.playEnd = playEnd;
  } else {
    SetTimeBarScale(scene);
  }
  UpdateMainWindowTitle(scene);
  Windows(scene).RedrawAll();
}

// The first kind found wins: selected meshes, then selected trackers, then a single selected thing
// that can be hidden. Trackers are left alone while a mesh is selected.
void ShowOrHide(MrvI& scene) {
  Scene& db = Db(scene);
  if (const std::vector<int> meshes = SelectedMeshes(scene); !meshes.empty()) {
    const bool shown = SelectionMajority(int(meshes.size()), 0,
                                         [&](int i) { return Db(scene).Get<int>(MESH, meshes[i], MESH_SHOW) != 0; });
    db.Begin();
    for (const int mesh : meshes) db.Put(int(!shown), MESH, mesh, MESH_SHOW);
    db.AcceptMerged("Show Mesh");
  } else if (const std::vector<int> trackers = Trackers(scene).SelectedTrackers(); !trackers.empty()) {
    const bool shown = SelectionMajority(
        int(trackers.size()), 0, [&](int i) { return Db(scene).Get<int>(TRACKER, trackers[i], TRACKER_SHOWN) != 0; });
    db.Begin();
    for (const int tracker : trackers) db.Put(int(!shown), TRACKER, tracker, TRACKER_SHOWN);
    db.AcceptMerged("Show Trackers");
  } else if (const ThingPtr thing = MakeSelectionThing(scene); thing && thing->Can(TC_HIDE)) {
    SceneTransaction transaction(db);
    thing->SetHidden(!thing->IsHidden());
    transaction.Accept("Show/Hide something");
  }
  Windows(scene).RedrawAll();
}

/// Casting shadows, for a selected light when no mesh is selected.
bool ToggleLightShadows(MrvI& scene) {
  // False hands the command back to ToggleShadowBit, which goes on to the meshes; true means the
  // light has taken it.
  if (!SelectedMeshes(scene).empty()) return false;
  const ThingPtr thing = MakeSelectionThing(scene);
  if (!thing || thing->Kind() != THING_LIGHT) return false;
  const int light = PackedItem(thing->Index());
  if (light < 0 || light >= Db(scene).CountOrZero(LITE)) return false;
  SceneTransaction transaction(Db(scene));
  Db(scene).Put(Db(scene).Get<int>(LITE, light, LITE_SHADOWS) == 0 ? 1 : 0, LITE, light, LITE_SHADOWS);
  transaction.Accept("Change Light Cast Shadows");
  Windows(scene).RedrawAll();
  return true;
}

/// A far mesh is carried by the camera, so that it keeps its place in the image however the camera moves. The first
/// selected mesh decides: on a camera, every selected mesh is freed; otherwise each goes onto the active object's
/// camera. Each stays where it is at the current frame.
void ToggleFarMesh(MrvI& scene) {
  Scene& db = Db(scene);
  const std::vector<int> meshes = SelectedMeshes(scene);
  if (meshes.empty()) return;
  // Read before the loop, which changes the meshes' parents.
  const int host = db.Get<int>(MESH, meshes.front(), MESH_PARENT);
  const bool onCamera = host >= 0 && host < db.CountOrZero(OBJECT) && Objects(scene).IsCamera(host);
  const int active = Focus(scene).ActiveObject();
  // Without a valid active object this is -1, so the meshes are freed rather than attached.
  const int camera = active >= 0 && active < db.CountOrZero(OBJECT) ? Objects(scene).GetObjCamera(active) : -1;
  const int newHost = onCamera ? -1 : camera;
  const int frame = Focus(scene).CurrentFrame();
  db.Begin();
  for (const int mesh : meshes) {
    // The placement must be taken before the host changes and written back afterwards; in another
    // order the mesh would jump with its new parent.
    const Transform worldFromMesh = GetMeshTransform(scene, mesh, frame);
    Meshes(scene).SetMeshObject(mesh, newHost);
    if (db.Get<int>(MESH, mesh, MESH_LOCK))
      Windows(scene).WarnLocked();
    else
      db.Put(newHost >= 0 ? 1 : 0, MESH, mesh, MESH_ISFAR);
    SetMeshTransform(scene, mesh, frame, worldFromMesh);
  }
  db.AcceptMerged("Mesh Far or not");
  Windows(scene).RedrawAll();
}

// Only the casting bit can apply to a light; catching goes straight to the meshes.
void ToggleShadowBit(MrvI& scene, int bit) {
  if (bit == kCastsShadows && ToggleLightShadows(scene)) return;
  const std::vector<int> meshes = SelectedMeshes(scene);
  if (meshes.empty()) return;
  const bool set = !SelectionMajority(
      int(meshes.size()), 0, [&](int i) { return (Db(scene).Get<int>(MESH, meshes[i], MESH_SHADOW) & bit) != 0; });
  SceneTransaction transaction(Db(scene));
  for (const int mesh : meshes) {
    const int old = Db(scene).Get<int>(MESH, mesh, MESH_SHADOW);
    // Only the chosen bit changes: clearing 2 in 3 leaves 1, and setting 2 in 1 gives 3.
    Db(scene).Put((old & ~bit) | (set ? bit : 0), MESH, mesh, MESH_SHADOW);
  }
  transaction.Accept("Cast/Catch Shadows");
  Windows(scene).RedrawAll();
}

void RegisterObjectCommands() {
  RegisterCommands({
      {IDK_PREVIOUS_OBJECT, [](MrvI& scene) { SelectAdjacentObject(scene, false); }},
      {IDK_NEXT_OBJECT, [](MrvI& scene) { SelectAdjacentObject(scene, true); }},
      {IDK_ACTIVATE_NEXT_OBJECT, [](MrvI& scene) { SwitchActiveObject(scene, true); }},
      {IDK_ACTIVATE_PREVIOUS_OBJECT, [](MrvI& scene) { SwitchActiveObject(scene, false); }},
      {IDC_3D_SHOW, ShowOrHide},
      {IDC_3D_CAST, [](MrvI& scene) { ToggleShadowBit(scene, kCastsShadows); }},
      {IDC_3D_RECV, [](MrvI& scene) { ToggleShadowBit(scene, kCatchesShadows); }},
      {IDC_3D_FARMESH, ToggleFarMesh},
  });
}
// Nothing here calls RegisterObjectCommands directly; it is handed to this constant during static
// initialisation.
const Feature kObjectFeature(RegisterObjectCommands);

}  // namespace
