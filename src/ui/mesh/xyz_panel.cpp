// The 3-D panel. Its Create button latches the creation mode, in which a press in a perspective view or a viewport
// makes an object of the kind chosen in its drop-down. It edits the selected meshes: their position, rotation or scale
// through three spinners, and how they are shown; its path buttons key, reset and blast the selected camera's or
// object's path. Each edit is one undo step; a spinner drag is one step holding its last value.

#include "ui/mesh/xyz_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <utility>
#include <vector>

#include "core/base/paths.h"
#include "core/language/language.h"
#include "core/math/euler.h"
#include "core/math/handed.h"
#include "core/math/transform.h"
#include "core/os/assertion.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/input.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/custom_meshes.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_links.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_axes.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/object_creator.h"
#include "ui/mesh/path_buttons.h"
#include "ui/mesh/texture_panel.h"
#include "ui/mesh/vertex_cache_panel.h"
#include "ui/mesh/xyz_channels.h"
#include "ui/mesh/xyz_display.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/toolbar.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// The mode buttons with their icons, by mode.
constexpr std::pair<int, const char*> kModeButtons[] = {
    {IDC_3D_MOV, "move"}, {IDC_3D_ROT, "rotate"}, {IDC_3D_SCL, "scale"}, {IDC_3D_SEG, "grid"}, {IDC_3D_PIVOT, "pivot"}};
constexpr double kHuge = 3.4028234663852886e38;

const DialogTemplate kXyzPanel{IDD_XYZ_PANEL,
                               "",
                               108,
                               350,
                               dlg::kPanel,
                               {
                                   dlg::Combo(IDC_3D_OTYPE, {5, 4, 80, 12}),
                                   dlg::Button(IDC_3D_CREATE, "Create", {89, 3, 16, 16}),
                                   dlg::Button(IDC_3D_DELETE, "Delete", {7, 21, 16, 15}),
                                   dlg::Button(IDC_3D_LOCK, "Lock", {25, 21, 16, 15}),
                                   dlg::Button(IDC_3D_COSYS, "World", {45, 22, 60, 12}),
                                   dlg::Button(IDC_3D_MOV, "Move", {3, 40, 16, 15}),
                                   dlg::Button(IDC_3D_ROT, "Rot", {19, 40, 16, 15}),
                                   dlg::Button(IDC_3D_SCL, "Scale", {35, 40, 16, 15}),
                                   dlg::Button(IDC_3D_PIVOT, "Pivot", {51, 40, 16, 15}),
                                   dlg::Button(IDC_3D_SEG, "#", {67, 40, 16, 15}),
                                   dlg::Button(IDC_3D_MAKEKEY, "Make Key", {90, 42, 16, 15}),
                                   dlg::Label("X", {5, 60, 43, 12}, IDC_3D_XLABEL),
                                   dlg::Spin(IDC_3D_SPNX, {49, 60, 56, 12}),
                                   dlg::Label("Y", {5, 75, 43, 12}, IDC_3D_YLABEL),
                                   dlg::Spin(IDC_3D_SPNY, {49, 75, 56, 12}),
                                   dlg::Label("Z", {5, 90, 43, 12}, IDC_3D_ZLABEL),
                                   dlg::Spin(IDC_3D_SPNZ, {49, 90, 56, 12}),
                                   dlg::Label("U", {5, 105, 43, 12}, IDC_3D_ULABEL),
                                   dlg::Spin(IDC_3D_SPNU, {49, 105, 56, 12}),
                                   dlg::Label("Opacity", {5, 120, 33, 12}),
                                   dlg::Spin(IDC_3D_OPASPN, {49, 120, 56, 12}),
                                   dlg::Label("Color", {5, 135, 33, 12}),
                                   dlg::Control("Swatch", IDC_3D_SWATCH, "Mesh color", {49, 135, 12, 12}),
                                   dlg::Check(IDC_3D_SHOW, "Visible", {5, 150, 66, 12}),
                                   dlg::Check(IDC_3D_FARMESH, "Far away", {5, 165, 66, 12}),
                                   dlg::Check(IDC_3D_CAST, "Cast shadows", {5, 180, 66, 12}),
                                   dlg::Check(IDC_3D_RECV, "Catch shadows", {5, 195, 66, 12}),
                                   dlg::Button(IDC_3D_WHOLE, "Whole", {78, 150, 27, 12}),
                                   dlg::Button(IDC_3D_BLAST, "Blast", {78, 165, 27, 12}),
                                   dlg::Button(IDC_3D_RESET, "Reset", {78, 180, 27, 12}),
                                   dlg::Check(IDC_3D_BACK, "Back faces", {5, 210, 62, 12}),
                                   dlg::Check(IDC_3D_INVERT, "Invert normals", {5, 225, 61, 12}),
                                   dlg::Check3(IDC_3D_EXPORTABLE, "Exportable", {5, 240, 66, 12}),
                                   dlg::Button(IDC_3D_VTXCACHE, "Vertex cache", {5, 255, 100, 12}),
                                   dlg::Button(IDC_3D_RELOAD, "Reload mesh", {5, 270, 100, 12}),
                                   dlg::Title("Texturing", {5, 290, 100, 15}),
                                   dlg::Edit(IDC_TXTR_FNAME, {5, 305, 100, 12}).With(ES_READONLY | ES_RIGHT),
                                   dlg::Check(IDC_TXTR_CREATE, "Create texture", {5, 320, 75, 12}),
                                   dlg::Button(IDC_TXTR_OPNTEX, "Texture panel", {5, 335, 100, 12}),
                               }};
const ControlTipTable kXyzPanelTips{
    "xyzpan",
    {
        {IDC_3D_OTYPE, "Object type to be created."},
        {IDC_3D_CREATE, "Create an object of the given type."},
        {IDC_3D_DELETE, "Delete selected object."},
        {IDC_3D_LOCK, "Lock selection from viewport changes."},
        {IDC_3D_COSYS, "Coordinate system for viewports."},
        {IDC_3D_MOV, "Set object position."},
        {IDC_3D_ROT, "Set object rotation."},
        {IDC_3D_SCL, "Set object scale."},
        {IDC_3D_PIVOT, "Set object pivot point."},
        {IDC_3D_SEG, "Number of segments in built-in mesh objects."},
        {IDC_3D_SPNX, "Selected object X position/rotation/scale."},
        {IDC_3D_SPNY, "Selected object Y position/rotation/scale."},
        {IDC_3D_SPNZ, "Selected object Z position/rotation/scale."},
        {IDC_3D_SPNU,
         "Move tool: move 1 object towards/away from camera. Scale tool: Overall scaling for selected object. "
         "Alt/command-drag to reposition object along line of sight to maintain same visual size!"},
        {IDC_3D_OPASPN, "Mesh opacity in perspective window"},
        {IDC_3D_SWATCH,
         "Illumination color, if present, or static color of selected object, click to change. Use Hierarchy "
         "View for static color of illuminated objects."},
        {IDC_3D_SHOW, "Show or hide the selected object."},
        {IDC_3D_CAST, "Mesh or Light casts shadows in the perspective window(s)."},
        {IDC_3D_RECV, "Mesh catches shadows in the perspective window(s)."},
        {IDC_3D_BACK, "Don't show 'inside' of objects."},
        {IDC_3D_INVERT, "Flip normals from 'inside' to 'outside'."},
        {IDC_3D_FARMESH, "Mesh is far away (translation parented to camera!)"},
        {IDC_3D_EXPORTABLE,
         "Selected item(s) is/are eligible for export to other applications (determined by exporter also)"},
        {IDC_3D_MAKEKEY, "Make a key on path from current solved position."},
        {IDC_3D_RESET, "Clear the camera/object path and FOV history."},
        {IDC_3D_BLAST, "Save whole solved path as a seed path."},
        {IDC_3D_WHOLE,
         "Moving etc the object affects the whole path, trackers, meshes... See also 'Whole affects meshes' on "
         "right-click menus."},
        {IDC_3D_VTXCACHE,
         "Set vertex cache file (ABC/MCX/MDD/PC2) and its axis mode. Clear the file by canceling this dialog, then "
         "answering yes."},
        {IDC_3D_RELOAD,
         "Reload mesh from source disk file. Use the 'File/Import/Replace Mesh' menu item to change to a different "
         "mesh, such as a different resolution version."},
    }};

/// The built-in creation kinds, in the drop-down's order.
constexpr MeshKind kListedKinds[kMeshKindCount] = {
    MeshKind::Box,    MeshKind::Pyramid, MeshKind::Plane,       MeshKind::Sphere,   MeshKind::Cylinder,
    MeshKind::Cone,   MeshKind::Disk,    MeshKind::Hemisphere,  MeshKind::DummyCam, MeshKind::Guy,
    MeshKind::Teapot, MeshKind::Matrix,  MeshKind::HelperPoint, MeshKind::Flex};

std::function<void(MrvI&)>& CreateModeListener() {
  static std::function<void(MrvI&)> listener;
  return listener;
}

struct XyzPanelState {
  MrvI& scene;
  int mode = kMove;
  int pendingSpinner = 0;  ///< the spinner whose drag holds the open transaction
  // Whole mode and the selection lock as they were when the panel opened; what it switches on it switches off.
  int wholeAtOpen = 0, lockAtOpen = 0;
};

XyzPanelState* StateOf(HWND panel) { return reinterpret_cast<XyzPanelState*>(GetWindowLongPtr(panel, GWLP_USERDATA)); }

std::vector<int> SelectedMeshes(const MrvI& scene) {
  const std::span<const int> list =
      Db(scene).CountOrZero(SCENE, SCENE_SELMESH) ? Db(scene).List<int>(SCENE, SCENE_SELMESH) : std::span<const int>();
  std::vector<int> meshes;
  for (const int mesh : list)
    if (mesh >= 0 && mesh < Db(scene).Count(MESH)) meshes.push_back(mesh);
  return meshes;
}

int AxisOf(int id) {
  for (int axis = 0; axis < 3; ++axis)
    if (kAxisSpinners[axis] == id) return axis;
  return -1;
}

/// A Move step: 0.005 of the active object's world size.
double MoveStep(const MrvI& scene) {
  const int object = Focus(scene).ActiveObject();
  return 0.005 *
         (object >= 0 && object < Db(scene).Count(OBJECT) ? Db(scene).Get<double>(OBJECT, object, OBJ_WLDSZ) : 1);
}

// Each mode changes the kind of value and the step; the range stays the whole float range, so that a scale may
// mirror. Segment counts are rounded and kept at 1 or more where they are written.
void SetUpAxisSpinners(const MrvI& scene, HWND panel, int mode) {
  for (const int id : kAxisSpinners) {
    Spinner* spinner = Spinner::Find(panel, id);
    if (mode == kRotate)
      spinner->Setup(Spinner::eAngle, false, -kHuge, 0, kHuge, 0.0008726646259971648)->SetDecimals(3);
    else if (mode == kScale || mode == kPivot)
      spinner->Setup(Spinner::eFloat, false, -kHuge, 0, kHuge, 0.01)->SetDecimals(3);
    else if (mode == kSegments)
      spinner->Setup(Spinner::eInteger, false, -kHuge, 0, kHuge, 1)->SetDecimals(0);
    else
      // A move of several items that stand apart gives amounts to add.
      spinner->Setup(Spinner::eReal, true, -kHuge, 0, kHuge, MoveStep(scene))->SetDecimals(3);
  }
}

/// Edits every selected mesh in the open transaction, or in one of its own.
void EditMeshes(MrvI& scene, std::string_view name, const std::function<void(int mesh)>& edit) {
  const std::vector<int> meshes = SelectedMeshes(scene);
  if (meshes.empty()) return;
  Db(scene).Begin();
  for (const int mesh : meshes) edit(mesh);
  Db(scene).Accept(Translate(name));
}

/// The camera that the active object belongs to.
int ActiveCamera(const MrvI& scene) {
  const int object = std::max(0, Focus(scene).ActiveObject()), camera = Objects(scene).GetObjCamera(object);
  return camera >= 0 ? camera : object;
}

Vector CameraPosition(const MrvI& scene) {
  return Objects(scene).GetObjTransformValue(ActiveCamera(scene), Focus(scene).CurrentFrame()).t;
}

/// The position `distance` from the camera on the line of sight through `at`; a point at the camera stays there.
Vector AtDistanceFromCamera(const MrvI& scene, const Vector& at, double distance) {
  const Vector camera = CameraPosition(scene), offset = at - camera;
  const double length = Length(offset);
  return length > 0 ? camera + offset * (distance / length) : camera;
}

/// Puts the selection `distance` from the camera along the line of sight through it, keeping its rotation. Each mesh of
/// several selected ones goes there on its own line of sight.
void SetSelectionDistance(MrvI& scene, double distance) {
  const int frame = Focus(scene).CurrentFrame();
  const ThingPtr thing = MakeSelectionThing(scene, true);
  if (!thing) return;
  // A selection of several meshes has no world transform of its own to set, so the spinner, enabled for it, would
  // leave it where it is: each mesh is moved instead.
  if (thing->Kind() == THING_MULTI_MESH) {
    for (const int mesh : SelectedMeshes(scene)) {
      Transform worldFromMesh = GetMeshTransform(scene, mesh, frame);
      worldFromMesh.t = AtDistanceFromCamera(scene, worldFromMesh.t, distance);
      SetMeshTransform(scene, mesh, frame, worldFromMesh);
    }
    Windows(scene).FlushGLCaches();
    return;
  }
  Transform world = thing->WorldTransform(frame);
  world.t = AtDistanceFromCamera(scene, world.t, distance);
  thing->SetWorldTransform(frame, world);
  Windows(scene).FlushGLCaches();
}

/// The distance of the selection (the first of several meshes) from the camera; none without a selection. An item
/// that cannot move shows its distance too: setting one leaves it where it is.
std::optional<double> SelectionDistance(MrvI& scene) {
  const int frame = Focus(scene).CurrentFrame();
  const std::vector<int> meshes = SelectedMeshes(scene);
  if (!meshes.empty()) return Length(GetMeshTransform(scene, meshes.front(), frame).t - CameraPosition(scene));
  const ThingPtr thing = MakeSelectionThing(scene, true);
  if (!thing) return std::nullopt;
  return Length(thing->WorldTransform(frame).t - CameraPosition(scene));
}

/// With `keepApparentSize` the mesh also moves along the line of sight from the active object's camera by the same
/// factor, so that it looks as large in that camera as before.
void ScaleMeshUniformly(MrvI& scene, int mesh, double factor, bool keepApparentSize) {
  SetMeshScale(scene, mesh, Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE) * factor);
  if (keepApparentSize) {
    const int frame = Focus(scene).CurrentFrame();
    Transform worldFromMesh = GetMeshTransform(scene, mesh, frame);
    const Vector camera = CameraPosition(scene);
    // Scaling the mesh's offset in the camera's frame and mapping it back is this, whatever the camera's turn.
    worldFromMesh.t = camera + (worldFromMesh.t - camera) * factor;
    SetMeshTransform(scene, mesh, frame, worldFromMesh);
  }
  Windows(scene).FlushGLCaches();
}

/// The selected camera or moving object while Whole mode is on, else -1.
int WholeScaledObject(MrvI& scene) {
  const ThingPtr thing = MakeSelectionThing(scene);
  return thing && UiState(scene).affect_whole ? thing->ObjectIndex() : -1;
}

/// Scales the selected object uniformly about its own position at the frame or, with `aboutCamera`, about its
/// camera's; Whole mode carries its path, trackers and meshes along. Without Whole mode nothing changes.
void ScaleWholeObject(MrvI& scene, double factor, bool aboutCamera) {
  const ThingPtr thing = MakeSelectionThing(scene);
  const int object = thing && UiState(scene).affect_whole ? thing->ObjectIndex() : -1;
  if (object < 0) return;
  const int frame = Focus(scene).CurrentFrame(), camera = Objects(scene).GetObjCamera(object);
  const Vector centre = Objects(scene).GetObjTransformValue(aboutCamera && camera >= 0 ? camera : object, frame).t;
  thing->ApplyTransform(frame, Transform::Translation(centre * (1 - factor)), factor);
  Windows(scene).FlushGLCaches();
}

/// Move mode shows the selection's distance from the camera; Scale mode a factor that starts at 1 at each drag, for a
/// selection that scales (one mesh: several meshes together only move). While Whole mode is on, Scale mode's factor
/// also scales a selected object with its path, trackers and meshes.
void RefreshU(MrvI& scene, HWND panel, int mode, bool dragging, bool scalesObject, bool selected) {
  Spinner* u = Spinner::Find(panel, IDC_3D_SPNU);
  const std::optional<double> distance = mode == kMove ? SelectionDistance(scene) : std::nullopt;
  const ThingPtr thing = mode == kScale ? MakeSelectionThing(scene, true) : nullptr;
  const bool scales = thing && thing->Can(TC_SCALE);
  const bool shown = distance || (mode == kScale && (scales || scalesObject));
  u->SetEnabled(shown);
  // In Scale mode any selection shows the factor 1, greyed when the selection can't be scaled from here.
  u->SetBlank(!shown && !(mode == kScale && selected));
  if (mode == kScale && !dragging) u->SetValue(1);
  u->step = mode == kMove ? MoveStep(scene) : 0.01;
  if (distance) u->SetValue(*distance);
}

/// Three states: all, none or some of the selected items that can be exported are.
void RefreshExportable(MrvI& scene, HWND panel) {
  int exportable = 0, not_exportable = 0;
  for (const ThingPtr& thing : MakeSelectionThings(scene, true))
    if (thing->Can(TC_EXPORT)) ++(thing->IsExportable() ? exportable : not_exportable);
  CheckBox* box = Widget::Find<CheckBox>(panel, IDC_3D_EXPORTABLE);
  box->SetEnabled(exportable + not_exportable > 0);
  box->SetState(exportable && not_exportable ? BST_INDETERMINATE : exportable ? BST_CHECKED : BST_UNCHECKED);
}

/// A click on a box that was indeterminate or checked makes no item exportable; on an unchecked one, all.
void SetExportable(MrvI& scene, HWND panel) {
  const bool on = Widget::Find<CheckBox>(panel, IDC_3D_EXPORTABLE)->state == BST_CHECKED;
  Db(scene).Begin();
  for (const ThingPtr& thing : MakeSelectionThings(scene, true))
    if (thing->Can(TC_EXPORT)) thing->SetExportable(on);
  Db(scene).Accept("Set Exportable");
}

bool CanDeleteSelection(MrvI& scene) {
  if (!SelectedMeshes(scene).empty() || !Trackers(scene).SelectedTrackers().empty()) return true;
  const ThingPtr thing = MakeSelectionThing(scene);
  return thing && thing->Can(TC_DELETE);
}

/// The vertex cache and texture of the first selected mesh. Vertex cache is enabled and latched while the mesh has a
/// cache file; a mesh gets its first cache through the Vertex Cache Control Panel menu item.
void RefreshMeshFiles(const MrvI& scene, HWND panel, const std::vector<int>& meshes) {
  const bool any = !meshes.empty();
  const bool cached = any && !Db(scene).GetS(MESH, meshes.front(), MESH_VTXCACHE_FILE).empty();
  EnableWindow(GetDlgItem(panel, IDC_3D_VTXCACHE), cached);
  PushButton::Find(panel, IDC_3D_VTXCACHE)->SetChecked(cached ? 1 : 0);
  for (const int id : {IDC_TXTR_FNAME, IDC_TXTR_CREATE}) EnableWindow(GetDlgItem(panel, id), any);
  // The field keeps its text while disabled: only a selected mesh says what its texture is (nothing, when it has none).
  if (any) SetDlgItemStr(panel, IDC_TXTR_FNAME, SplitPath(Db(scene).GetS(MESH, meshes.front(), MESH_TXTR_FNAME)).name);
  Widget::Find<CheckBox>(panel, IDC_TXTR_CREATE)
      ->SetChecked(any && Db(scene).Get<int>(MESH, meshes.front(), MESH_TXTR_CREATE) != 0);
}

/// A partial refresh updates the values, leaves alone what nothing selected would disable, and keeps the latches,
/// labels and kind list as they are.
void RefreshXyz(MrvI& scene, HWND panel, bool partial = false) {
  InterfaceState& uiState = UiState(scene);
  XyzPanelState* state = StateOf(panel);
  // The panel shows the scene's 3-D tool mode, whoever chose it; not while a spinner's drag holds an edit. The mode
  // comes from the project's view state, so one outside Move..Pivot is clamped: a stored file must not end the program.
  if (const int tool = std::clamp(uiState.tool_type, int(kMove), int(kPivot));
      state && !state->pendingSpinner && state->mode != tool) {
    state->mode = tool;
    SetUpAxisSpinners(scene, panel, tool);
  }
  const int mode = state ? state->mode : kMove;
  if (mode == kMove)
    for (const int id : kAxisSpinners) Spinner::Find(panel, id)->step = MoveStep(scene);
  const std::vector<int> meshes = SelectedMeshes(scene);
  const bool any = !meshes.empty();
  RefreshXyzChannels(scene, panel, mode);
  Spinner* opacity = Spinner::Find(panel, IDC_3D_OPASPN);
  opacity->SetEnabled(any);
  opacity->SetBlank(!any);
  if (any) opacity->SetValue(Db(scene).Get<double>(MESH, meshes.front(), MESH_OPACITY));
  RefreshExportable(scene, panel);
  const bool nothing = !any && Trackers(scene).SelectedTrackers().empty() && !MakeSelectionThing(scene, true);
  const bool keepDisabling = partial && nothing;
  RefreshXyzDisplay(scene, panel, meshes, keepDisabling);
  RefreshU(scene, panel, mode, state && state->pendingSpinner == IDC_3D_SPNU,
           meshes.empty() && WholeScaledObject(scene) >= 0, !nothing);
  const int object = SelectedPathObject(scene);
  if (!keepDisabling)
    for (const int id : {IDC_3D_MAKEKEY, IDC_3D_RESET, IDC_3D_BLAST}) EnableWindow(GetDlgItem(panel, id), object >= 0);
  // A key of the path as shown at the frame: the key icon lit.
  PushButton::Find(panel, IDC_3D_MAKEKEY)
      ->SetIcon(object >= 0 &&
                        Objects(scene).GetObjPathKeyType(object, Focus(scene).CurrentFrame(), PATH_DISPLAYED) == 2
                    ? "key-on"
                    : "key");
  EnableWindow(GetDlgItem(panel, IDC_3D_DELETE), CanDeleteSelection(scene));
  if (!keepDisabling)
    EnableWindow(GetDlgItem(panel, IDC_3D_RELOAD), any && !Db(scene).GetS(MESH, meshes.front(), MESH_FILENAME).empty());
  RefreshMeshFiles(scene, panel, meshes);
  if (partial) return;
  if (auto* whole = PushButton::Find(panel, IDC_3D_WHOLE)) {
    whole->SetCurrentItem(std::clamp(uiState.affect_whole, 0, 2));
    whole->SetChecked(uiState.affect_whole != 0);
  }
  PushButton::Find(panel, IDC_3D_CREATE)->SetChecked(uiState.create_msh_mode ? 1 : 0);
  if (Boxer* kinds = Boxer::Find(panel, IDC_3D_OTYPE);
      kinds && kinds->current != CreateKindToComboIndex(uiState.create_type))
    kinds->SetCurrent(CreateKindToComboIndex(uiState.create_type));
  PushButton::Find(panel, IDC_3D_LOCK)->SetChecked(uiState.should_lock ? 1 : 0);
  PushButton* cosys = PushButton::Find(panel, IDC_3D_COSYS);
  cosys->SetChecked(uiState.tool_cosys == 1 ? 1 : 0);
  cosys->SetText(uiState.tool_cosys == 1 ? "Object"_tr : "World"_tr);
  for (int index = 0; index < int(std::size(kModeButtons)); ++index)
    PushButton::Find(panel, kModeButtons[index].first)->SetChecked(mode == index ? 1 : 0);
  static const char* const kLabels[5][3] = {{"X Position", "Y Position", "Z Position"},
                                            {"Pan", "Tilt", "Roll"},
                                            {"X Scale", "Y Scale", "Z Scale"},
                                            {"X Segments", "Y Segments", "Z Segments"},
                                            {"X Pivot", "Y Pivot", "Z Pivot"}};
  const int labelIds[] = {IDC_3D_XLABEL, IDC_3D_YLABEL, IDC_3D_ZLABEL};
  for (int axis = 0; axis < 3; ++axis) SetDlgItemStr(panel, labelIds[axis], Translate(kLabels[mode][axis]));
  static constexpr const char* kULabels[] = {"Distance", "", "Size", "", ""};
  SetDlgItemStr(panel, IDC_3D_ULABEL, Translate(kULabels[mode]));
}

/// One mesh's cache panel; several meshes are refused.
void OpenVertexCache(MrvI& scene) {
  const std::vector<int> meshes = SelectedMeshes(scene);
  if (meshes.size() > 1) {
    MessageBox(MainWindowOf(scene), "Please select a single mesh."_tr, "Moravelle", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (meshes.size() == 1) ToggleVertexCachePanel(scene);
}

/// Whether the first selected mesh extracts its texture from the current shot.
void SetCreateTexture(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const std::vector<int> meshes = SelectedMeshes(scene);
  if (meshes.empty()) return;
  const bool on = Widget::Find<CheckBox>(panel, IDC_TXTR_CREATE)->IsChecked();
  db.Begin();
  if (on) db.Put(Focus(scene).ActiveShot(), MESH, meshes.front(), MESH_TXTR_SHOT);
  db.Put(on ? 1 : 0, MESH, meshes.front(), MESH_TXTR_CREATE);
  db.Accept("Create Texture"_tr);
}

/// Selected meshes, else selected trackers, else the selected item: a GeoH object with its descendants, or anything
/// else that can be deleted.
void DeleteSelection(MrvI& scene) {
  Scene& db = Db(scene);
  if (!SelectedMeshes(scene).empty()) {
    db.Begin();
    DeleteSelectedMeshes(scene);
    SceneWide(scene).ClearKeySels();
    db.Accept("Delete meshes"_tr);
    return Windows(scene).FlushGLCaches();
  }
  if (!Trackers(scene).SelectedTrackers().empty()) {
    db.Begin();
    DeleteSelectedTrackers(scene);
    SceneWide(scene).ClearKeySels();
    return db.Accept("Delete trackers"_tr);
  }
  const ThingPtr thing = MakeSelectionThing(scene);
  if (!thing) return;
  const int object = thing->ObjectIndex();
  if (object >= 0 && db.Get<int>(OBJECT, object, OBJ_SOLVEMD) == SOLVEMD_GEOH) {
    db.Begin();
    DeleteGeoHObjects(scene, std::array{object});
    Focus(scene).SyncActiveObject();
    db.Accept("Delete GeoH object"_tr);
    return Windows(scene).FlushGLCaches();
  }
  if (!thing->Can(TC_DELETE)) return;
  // The item that takes the deleted one's place in the toolbar's selection list becomes the selection.
  const std::vector<ThingPtr> listed = SelectListItems(scene);
  const auto found = std::ranges::find_if(listed, [&](const ThingPtr& item) { return item->Equals(*thing); });
  const size_t place = size_t(found - listed.begin());
  db.Begin();
  thing->Delete();
  SelectThing(scene, nullptr);
  if (found != listed.end())
    if (const std::vector<ThingPtr> after = SelectListItems(scene); place < after.size())
      SelectThing(scene, after[place].get());
  SceneWide(scene).ClearKeySels();
  db.Accept("Delete something"_tr);
  Windows(scene).FlushGLCaches();
}

/// The drop-down's choice becomes what the creation mode makes, and latches the mode. While an object is being made
/// its kind stays, and so does the list.
void ChooseCreateKind(MrvI& scene, HWND panel) {
  Boxer* kinds = Boxer::Find(panel, IDC_3D_OTYPE);
  if (!kinds) return;
  if (CreateToolPending(scene)) return kinds->SetCurrent(CreateKindToComboIndex(UiState(scene).create_type));
  UiState(scene).create_type = ComboIndexToCreateKind(kinds->current);
  if (!UiState(scene).create_msh_mode) SetCreateMode(scene, true);
}

}  // namespace

void SetWholeMode(MrvI& scene, int mode) {
  UiState(scene).affect_whole = mode;
  UiState(scene).should_lock = mode != 0 ? 1 : 0;
  if (mode == 0) return;
  Db(scene).Begin();
  const int object = Focus(scene).ActiveObject();
  const ThingPtr active = MakeThing(scene, Objects(scene).IsCamera(object) ? THING_CAMERA : THING_OBJECT, object);
  SelectThing(scene, active.get());
  Db(scene).Accept("Select active object");
}

namespace {

/// A right click on a keyed spinner removes the selected object's path keys: at the frame, with Shift from it to the
/// shot's end (or its start, for a GeoH object tracked backward), with Control over the whole shot, with both at the
/// frame only.
void DeletePathKeys(MrvI& scene) {
  const int object = SelectedPathObject(scene);
  if (object < 0) return;
  const bool control = IsKeyDown(VK_CONTROL), shift = IsKeyDown(VK_SHIFT);
  const int flags = control && shift ? 0 : (control ? 8 : 0) | (shift ? 4 : 0);
  const bool seed = Objects(scene).UsesSeedPath(object, PATH_DISPLAYED);
  Db(scene).Begin();
  Objects(scene).DeleteObjPathKeys(object, Focus(scene).CurrentFrame(), kAllPathChannels, flags, seed);
  Objects(scene).InterpolateObjPath(object, seed);
  Db(scene).Accept("Deleted path key(s)");
  Windows(scene).RedrawAll();
}

const char* SpinnerStepName(int id, int mode) {
  switch (id) {
    case IDC_3D_SPNX: return "X/Pan Spinner";
    case IDC_3D_SPNY: return "Y/Tilt Spinner";
    case IDC_3D_SPNZ: return "Z/Roll Spinner";
    case IDC_3D_SPNU: return mode == kMove ? "Move towards/away from camera" : "Uniform scale";
    case IDC_3D_OPASPN: return "Opacity Spinner";
    default: return "?";
  }
}

/// A spinner's value applied to the selection at the frame; a blank Move spinner gives an amount to add.
void ApplySpinnerValue(XyzPanelState& state, int id, double value, bool relativeResult) {
  MrvI& scene = state.scene;
  const int axis = AxisOf(id);
  const bool relative = axis >= 0 && state.mode == kMove && relativeResult;
  const std::vector<int> meshes = SelectedMeshes(scene);
  // The opacity is the first selected mesh's.
  if (id == IDC_3D_OPASPN) {
    if (!meshes.empty()) Db(scene).Put(value, MESH, meshes.front(), MESH_OPACITY);
    return;
  }
  if (id == IDC_3D_SPNU && state.mode == kMove) return SetSelectionDistance(scene, value);
  if (axis >= 0) return SetXyzSelectionChannel(scene, state.mode, axis, value, relative);
  if (meshes.empty() && state.mode == kScale) return ScaleWholeObject(scene, value, IsKeyDown(VK_MENU));
  if (state.mode != kScale) return;
  // One selected mesh; several meshes together only move.
  const ThingPtr thing = MakeSelectionThing(scene, true);
  if (thing && thing->Can(TC_SCALE) && thing->MeshIndex() >= 0)
    ScaleMeshUniformly(scene, thing->MeshIndex(), value, IsKeyDown(VK_MENU));
}

/// A spinner's notification, its flags taken in the order begin, change, end, cancel and delete keys. A drag holds one
/// undo step open, and each change is applied afresh to the scene as it was before the drag, so that nothing drifts
/// and a cancel restores it exactly; a typed value comes as begin, change and end at once.
void OnSpinnerNotify(XyzPanelState& state, HWND panel, int id, WPARAM flags) {
  MrvI& scene = state.scene;
  const Spinner* spinner = Spinner::Find(panel, id);
  if (!spinner) return;
  const std::string name = Translate(SpinnerStepName(id, state.mode));
  if ((flags & kSpinStart) && !state.pendingSpinner) {
    state.pendingSpinner = id;
    Db(scene).Begin();
    Db(scene).SubStart();
  }
  if (flags & kSpinChange) {
    const bool dragging = state.pendingSpinner == id;
    if (dragging) {
      // Each step of a drag begins again from the scene as it was, and leaves its own trace for a crash report.
      AddCrashBreadcrumb("Begin() at ", std::source_location::current());
      Db(scene).SubCancel();
      Db(scene).SubStart();
    } else {
      Db(scene).Begin();
    }
    ApplySpinnerValue(state, id, spinner->Value(), spinner->relativeResult);
    if (!dragging) Db(scene).Accept(name);
  }
  if ((flags & kSpinCommit) && state.pendingSpinner == id) {
    state.pendingSpinner = 0;
    Db(scene).Accept(name);
  }
  if ((flags & kSpinCancel) && state.pendingSpinner == id) {
    state.pendingSpinner = 0;
    Db(scene).Cancel();
    // The views drop what the drag showed: a scale, segments or a placement taken back.
    Windows(scene).FlushGLCaches();
    RefreshXyz(scene, panel);
  }
  if ((flags & kSpinDeleteKey) && AxisOf(id) >= 0) DeletePathKeys(scene);
  Windows(scene).RedrawAll();
}

/// Back faces or Invert normals: the first selected mesh's flag, inverted, goes to every selected mesh.
void ToggleFlag(MrvI& scene, int id) {
  const std::vector<int> meshes = SelectedMeshes(scene);
  if (meshes.empty()) return;
  const int attribute = id == IDC_3D_BACK ? MESH_BACKF : MESH_NORI;
  const int on = Db(scene).Get<int>(MESH, meshes.front(), attribute) ? 0 : 1;
  EditMeshes(scene, id == IDC_3D_BACK ? "Backface" : "Invert Normal",
             [&](int mesh) { Db(scene).Put(on, MESH, mesh, attribute); });
  Windows(scene).FlushGLCaches();
}

/// What follows a command: the views redrawn and the panel read again, or nothing more.
enum class Then { Refresh, Nothing };

/// One button, check box or drop-down of the panel. `id` tells rows that share a handler apart; `code` is the
/// control's notification.
struct XyzCommand {
  int id;
  Then (*run)(XyzPanelState& state, HWND panel, int id, int code);
};

Then ChooseKind(XyzPanelState& state, HWND panel, int, int code) {
  if (code != CBN_SELCHANGE) return Then::Nothing;
  ChooseCreateKind(state.scene, panel);
  return Then::Refresh;
}

Then DeleteCommand(XyzPanelState& state, HWND, int, int) {
  DeleteSelection(state.scene);
  return Then::Refresh;
}

/// Move, rotate, scale, segment or pivot, the scene's 3-D tool mode: what the axis spinners edit and what the
/// viewports' drag does; the refresh shows it.
Then ChooseMode(XyzPanelState& state, HWND, int id, int) {
  Action(state.scene, id);
  return Then::Refresh;
}

/// Shared with the viewports' menus: Visible also hides trackers, Cast shadows a light, and Far away moves the meshes
/// onto the camera or off it.
Then SharedAction(XyzPanelState& state, HWND, int id, int) {
  Action(state.scene, id);
  return Then::Refresh;
}

Then PathKey(XyzPanelState& state, HWND, int id, int) {
  if (id == IDC_3D_MAKEKEY) ToggleObjectPathKey(state.scene);
  if (id == IDC_3D_RESET) ResetObjectPath(state.scene);
  if (id == IDC_3D_BLAST) BlastObjectPath(state.scene);
  return Then::Nothing;
}

Then ExportableCommand(XyzPanelState& state, HWND panel, int, int) {
  SetExportable(state.scene, panel);
  return Then::Refresh;
}

Then VertexCacheCommand(XyzPanelState& state, HWND, int, int) {
  OpenVertexCache(state.scene);
  return Then::Refresh;
}

Then CreateTextureCommand(XyzPanelState& state, HWND panel, int, int) {
  SetCreateTexture(state.scene, panel);
  return Then::Refresh;
}

Then OpenTexturePanelCommand(XyzPanelState& state, HWND, int, int) {
  OpenTexturePanel(state.scene);
  return Then::Refresh;
}

Then SwatchCommand(XyzPanelState& state, HWND panel, int, int code) {
  if (code != Swatch::kColorChanged) return Then::Nothing;
  SetXyzSelectionColor(state.scene, panel, SelectedMeshes(state.scene));
  return Then::Refresh;
}

Then FlagCommand(XyzPanelState& state, HWND, int id, int) {
  ToggleFlag(state.scene, id);
  return Then::Refresh;
}

const XyzCommand kXyzCommands[] = {
    {IDC_3D_OTYPE, ChooseKind},
    {IDC_3D_DELETE, DeleteCommand},
    {IDC_3D_MOV, ChooseMode},
    {IDC_3D_ROT, ChooseMode},
    {IDC_3D_SCL, ChooseMode},
    {IDC_3D_SEG, ChooseMode},
    {IDC_3D_PIVOT, ChooseMode},
    {IDC_3D_WHOLE, SharedAction},
    {IDC_3D_SHOW, SharedAction},
    {IDC_3D_FARMESH, SharedAction},
    {IDC_3D_CAST, SharedAction},
    {IDC_3D_RECV, SharedAction},
    {IDC_3D_CREATE, SharedAction},
    {IDC_3D_LOCK, SharedAction},
    {IDC_3D_COSYS, SharedAction},
    {IDC_3D_RELOAD, SharedAction},
    {IDC_3D_MAKEKEY, PathKey},
    {IDC_3D_RESET, PathKey},
    {IDC_3D_BLAST, PathKey},
    {IDC_3D_EXPORTABLE, ExportableCommand},
    {IDC_3D_VTXCACHE, VertexCacheCommand},
    {IDC_TXTR_CREATE, CreateTextureCommand},
    {IDC_TXTR_OPNTEX, OpenTexturePanelCommand},
    {IDC_3D_SWATCH, SwatchCommand},
    {IDC_3D_BACK, FlagCommand},
    {IDC_3D_INVERT, FlagCommand},
};

void RunCommand(XyzPanelState& state, HWND panel, int id, int code) {
  // The command port's clients hear of each command's start and end.
  // The control becomes the last command once it is done and reported, so a command it runs in turn (a shared
  // action) does not stand in for it.
  {
    const UIEventScope report(id, panel);
    for (const XyzCommand& command : kXyzCommands)
      if (command.id == id) {
        if (command.run(state, panel, id, code) == Then::Refresh) {
          Windows(state.scene).RedrawAll();
          RefreshXyz(state.scene, panel);
        }
        break;
      }
  }
  SetLastCommandId(id);
}

INT_PTR XyzPanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto& scene = *reinterpret_cast<MrvI*>(lParam);
    // Clamped, not checked: the mode is read from the project's view state, and a stored file must not end the program.
    auto* state = new XyzPanelState{scene, std::clamp(UiState(scene).tool_type, int(kMove), int(kPivot))};
    state->wholeAtOpen = UiState(scene).affect_whole;
    state->lockAtOpen = UiState(scene).should_lock;
    SetWindowLongPtr(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    open_adjust(panel, IDD_XYZ_PANEL);
    if (Boxer* kinds = Boxer::Find(panel, IDC_3D_OTYPE)) {
      kinds->Clear();
      for (const MeshKind kind : kListedKinds) kinds->AddItem(Translate(MeshKindLabel(kind)));
      // The scene's custom meshes follow the built-in kinds, each by its file's name.
      for (const std::string& file : CustomMeshFiles(scene))
        kinds->AddItem(std::filesystem::path(file).stem().string());
      kinds->SetCurrent(CreateKindToComboIndex(UiState(scene).create_type));
    }
    PushButton::Find(panel, IDC_3D_CREATE)->SetToggles()->SetIcon("create");
    PushButton::Find(panel, IDC_3D_DELETE)->SetIcon("delete");
    PushButton::Find(panel, IDC_3D_MAKEKEY)->SetIcon("key");
    // The mode buttons stand out in the mode colour.
    for (const auto& [id, icon] : kModeButtons) {
      PushButton* button = PushButton::Find(panel, id)->SetToggles()->SetIcon(icon);
      button->SetBackgroundColor(ThemeColor(UiColor::ButtonMode));
    }
    PushButton::Find(panel, IDC_3D_WHOLE)->SetItems({"Whole", "Whole", "Scene"});
    PushButton::Find(panel, IDC_3D_LOCK)->SetToggles()->SetIcon("lock");
    PushButton::Find(panel, IDC_3D_COSYS)->SetToggles();
    SetUpAxisSpinners(scene, panel, state->mode);
    Spinner::Find(panel, IDC_3D_OPASPN)->Setup(Spinner::eFloat, false, 0, 1, 1, 0.005)->SetDecimals(2);
    Spinner::Find(panel, IDC_3D_SPNU)->Setup(Spinner::eFloat, false, 0, 1, kHuge, 0.01)->SetDecimals(3);
    // The texture field's caption until a selected mesh names its texture.
    SetDlgItemStr(panel, IDC_TXTR_FNAME, "<none>");
    RefreshXyz(scene, panel);
    SetDialogToolTips(kXyzPanelTips, panel);
    ReportUIEvent(IDD_XYZ_PANEL, panel, UIEventType::DialogOpened);
    return 1;
  }
  XyzPanelState* state = StateOf(panel);
  if (!state) return 0;
  switch (message) {
    case kMsgRefresh: RefreshXyz(state->scene, panel, (wParam & 1) != 0); return 1;
    case WM_DESTROY:
      if (state->pendingSpinner) Db(state->scene).Cancel();
      // The toolbar's held selection list goes with the panel; the toolbar fills it again when next asked.
      SelectList(state->scene).clear();
      if (!state->wholeAtOpen) UiState(state->scene).affect_whole = 0;
      if (!state->lockAtOpen) UiState(state->scene).should_lock = 0;
      SetWindowLongPtr(panel, GWLP_USERDATA, 0);
      delete state;
      return 0;
    case WM_COMMAND: RunCommand(*state, panel, LOWORD(wParam), HIWORD(wParam)); return 1;
    case WM_SPINNER_NOTIFY: OnSpinnerNotify(*state, panel, LOWORD(wParam), wParam); return 1;
    default: return ThemedDialogMessage(panel, message, wParam);
  }
}

}  // namespace

HWND CreateXyzPanel(MrvI& scene, HWND host) {
  return CreateDialogIndirectParam(nullptr, &kXyzPanel, host, XyzPanelProc, reinterpret_cast<LPARAM>(&scene));
}

void RefreshXyzPanel(MrvI& scene, HWND panel) { RefreshXyz(scene, panel); }

int NextWholeMode(int mode) { return mode == 0 ? 1 : mode == 1 ? 2 : 0; }

int CreateKindToComboIndex(int kind) {
  if (kind < 0) return -1;
  for (int index = 0; index < kMeshKindCount; ++index)
    if (int(kListedKinds[index]) == kind) return index;
  return kind;
}

int ComboIndexToCreateKind(int index) {
  if (index < 0) return -1;
  return index < kMeshKindCount ? int(kListedKinds[index]) : index;
}

void SetCreateMode(MrvI& scene, bool on, bool explicitRequest) {
  // An object half made is kept as far as it was made, so that no step stays open.
  if (!on && CreateToolPending(scene)) CreateToolFinish(scene);
  InterfaceState& state = UiState(scene);
  state.create_msh_mode = on ? 1 : 0;
  if (on && explicitRequest) state.create_request |= 1;
  if (CreateModeListener()) CreateModeListener()(scene);
  Windows(scene).RedrawAll();
}

void OnCreateModeChanged(std::function<void(MrvI&)> listener) { CreateModeListener() = std::move(listener); }

bool CanDeleteXyzSelection(MrvI& scene) { return CanDeleteSelection(scene); }
void DeleteXyzSelection(MrvI& scene) { DeleteSelection(scene); }
