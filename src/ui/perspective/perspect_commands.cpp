// The perspective view's commands: framing, viewpoints, display switches, locking and freezing, the grid, the
// manipulator's handles, mode choices and the preview movie. Commands that belong to the whole program go on to the
// main window. The right-click menu is in perspect_menu.cpp.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/custom_meshes.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/create_menu.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_grid_commands.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/perspective/transform_mode.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"
#include "ui/window/usage_events.h"

namespace {

constexpr double kDegrees = 0.017453292519943295;
constexpr double kFillFraction = 0.85;

std::array<Vector, 8> Corners(const MeshBounds& box) {
  std::array<Vector, 8> corners;
  for (int i = 0; i < 8; ++i)
    corners[i] = {(i & 1 ? box.high : box.low).x, (i & 2 ? box.high : box.low).y, (i & 4 ? box.high : box.low).z};
  return corners;
}

/// What a frame-on command frames: a box, and what lies in it point by point (a mesh's box counts by its corners).
struct Framed {
  MeshBounds box;
  std::vector<Vector> points;

  void Add(const Vector& point) { box.Add(point), points.push_back(point); }
  void Add(const MeshBounds& mesh) {
    if (mesh.IsEmpty()) return;
    for (const Vector& corner : Corners(mesh)) Add(corner);
  }
};

/// What Frame All frames: the shown meshes' placed boxes, the solved points, extra points and the cameras' and moving
/// objects' positions at the frame.
Framed SceneBox(const Perspect& view, int frame, bool selectedOnly, bool exportableOnly) {
  MrvI& scene = view.scene;
  Framed box;
  bool anyMesh = false;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
    // The selected meshes are framed whether shown or not; the others only when shown.
    if (selectedOnly ? !IsMeshSelected(Db(scene), mesh) : !Db(scene).Get<int>(MESH, mesh, MESH_SHOW)) continue;
    if (exportableOnly && !Db(scene).Get<int>(MESH, mesh, MESH_EXPORTABLE)) continue;
    const MeshBounds placed = GetPlacedBounds(scene, mesh, frame);
    if (placed.IsEmpty()) continue;
    box.Add(placed);
    anyMesh = true;
  }
  if (selectedOnly && anyMesh) return box;
  bool anyTracker = false;
  for (int tracker = 0; tracker < Db(scene).Count(TRACKER); ++tracker) {
    if (selectedOnly ? !Trackers(scene).IsTkSelected(tracker) : !Db(scene).Get<int>(TRACKER, tracker, TRACKER_SHOWN))
      continue;
    if (exportableOnly && !Db(scene).Get<int>(TRACKER, tracker, TRACKER_EXPORTABLE)) continue;
    if (const std::optional<Vector> solved = Trackers(scene).GetTkSolvedWorld(tracker, frame))
      box.Add(*solved), anyTracker = true;
  }
  if (selectedOnly) {
    if (anyTracker) return box;
    if (const ThingPtr thing = MakeSelectionThing(scene)) {
      box.Add(thing->WorldTransform(frame).t);
      return box;
    }
    // Else the edit mesh: its selected vertices, or all of it when none is selected.
    const int edited = SceneWide(scene).GetMeshEdit();
    if (edited < 0 || edited >= Db(scene).Count(MESH)) return box;
    const std::span<const int> vertices = SelectedVertices(Db(scene), edited);
    if (vertices.empty()) {
      box.Add(GetPlacedBounds(scene, edited, frame));
      return box;
    }
    for (const int vertex : vertices) box.Add(GetVertexWorld(scene, edited, vertex, frame));
    return box;
  }
  // Framing all takes in what is shown.
  for (int point = 0; point < Db(scene).Count(EXTRA); ++point)
    if (Db(scene).Get<int>(EXTRA, point, EXTRA_SHOW) &&
        (!exportableOnly || Db(scene).Get<int>(EXTRA, point, EXTRA_EXPORTABLE)))
      box.Add(Db(scene).GetOr(Vector(), EXTRA, point, EXTRA_POS));
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    if (!Db(scene).Get<int>(OBJECT, object, OBJ_SHOW) || object == view.LockedCamera()) continue;
    if (exportableOnly && !Db(scene).Get<int>(OBJECT, object, OBJ_EXPORTABLE)) continue;
    Transform worldFromObject;
    if (Objects(scene).GetObjDisplayTransform(object, frame, worldFromObject) >= 0) box.Add(worldFromObject.t);
  }
  // Shown lights where they stand at the frame; a directional light's place is only a direction.
  for (int light = 0; light < Db(scene).Count(LITE); ++light) {
    if (!Db(scene).Get<int>(LITE, light, LITE_SHOW) ||
        Db(scene).Get<int>(LITE, light, LITE_KIND) == LITE_KIND_DIRECTIONAL)
      continue;
    const int mode = Db(scene).Get<int>(LITE, light, LITE_TIMODE);
    const std::optional<Vector> solved =
        mode == LITE_TIMODE_LOCK ? std::nullopt : Lights(scene).SolveLight(light, mode == LITE_TIMODE_ALL ? -1 : frame);
    box.Add(solved.value_or(Db(scene).Get<Vector>(LITE, light, LITE_POS)));
  }
  return box;
}

/// A box of everything that is flat across the view's axes (one point, or points along a line of sight) takes in the
/// origin of the coordinates it is framed in, so that framing it shows where it lies.
void TakeInOriginWhenFlat(MeshBounds& box, const Transform& toFramed) {
  if (box.IsEmpty()) return;
  MeshBounds framed;
  for (const Vector& corner : Corners(box)) framed.Add(TransformPoint(corner, toFramed));
  if (framed.high.x > framed.low.x || framed.high.y > framed.low.y) return;
  box.Add(TransformPoint(Vector{}, Transform::Invert(toFramed)));
}

/// Turns the eye to look along `ahead`, with its right axis horizontal.
void LookAlong(Transform& eye, Vector ahead) {
  ahead = ahead / Length(ahead);
  Vector right = Cross(ahead, {0, 0, 1});
  if (Length(right) < 1e-9) right = eye.row[0];
  right = right / Length(right);
  const Vector up = Cross(right, ahead);
  eye.row[0] = right, eye.row[1] = up, eye.row[2] = -ahead;
}

}  // namespace

std::optional<MeshKind> CreationKindOf(int id) {
  for (const CreationObject& object : kCreationObjects)
    if (object.command == id) return object.kind;
  return std::nullopt;
}

namespace {

/// The custom mesh commands' range, a hundred ids, whichever of them the scene lists.
constexpr int kLastCustomMeshCommand = kCustomMeshCommands + 99;

/// The creation kind that a custom mesh command chooses, when the scene lists that file.
std::optional<int> CustomMeshKindOf(MrvI& scene, int id) {
  const int i = id - kCustomMeshCommands;
  if (i < 0 || i >= int(CustomMeshFiles(scene).size())) return std::nullopt;
  return kFirstCustomMeshKind + i;
}

}  // namespace

namespace {

/// What follows a command: the view set up again and every view redrawn, nothing more, or the command is not the
/// view's (it goes on to the main window).
enum class Then { Refresh, Done, NotMine };

/// One command of the view's menus, toolbars and keys. `id` tells rows that share a handler apart; `origin` is the
/// command message's code: 0 for the menu, a key or a left click on a toolbar button, kToolbarRightClick for a right
/// click on one and kDoubleClickOrigin for a double-click.
struct PerspectCommand {
  int id;
  Then (*run)(Perspect& view, int id, int origin);
};

void ResetZoom2D(Perspect& view) { view.zoom2D = 1, view.offset2D = {}, view.panToFollow = false; }

// Framing and the viewpoint. A right click on a toolbar button frames only in an orthographic pane.

bool MayFrame(const Perspect& view, int origin) {
  return origin != kToolbarRightClick || IsOrthographicPerspectKind(view.kind);
}

Then Nothing(Perspect&, int, int) { return Then::Refresh; }

Then FrameAllCommand(Perspect& view, int id, int origin) {
  const bool exportableOnly = id == IDM_PERSP_FRAMEEXPORTABLE;
  if (MayFrame(view, origin)) view.AnimateFraming([&view, exportableOnly] { view.FrameAll(exportableOnly); });
  return Then::Refresh;
}

Then FrameSelection(Perspect& view, int, int origin) {
  if (!MayFrame(view, origin)) return Then::Refresh;
  view.AnimateFraming([&view] { view.FrameOn(true, false); });
  return Then::Refresh;
}

Then ViewPerspective(Perspect& view, int, int) {
  view.SetViewType(kPerspectPaneA, false);
  return Then::Refresh;
}

Then ViewFromSide(Perspect& view, int id, int) {
  // A locked view stays locked, now orthographic: it keeps its camera's viewpoint, and framing it says so.
  view.SetViewType(kPerspectTop + (id - IDM_VTYPE_PERSPECTTOP), false);
  return Then::Refresh;
}

Then ResetView(Perspect& view, int, int) {
  view.SetViewType(view.kind < 21 ? kPerspectPaneA : view.kind, true);
  return Then::Refresh;
}

Then ResetPan(Perspect& view, int, int) {
  ResetZoom2D(view);
  return Then::Refresh;
}

Then ResetFov(Perspect& view, int, int) {
  ResetZoom2D(view);
  view.fieldOfView = PrefDouble(Pref::perspectFOV) * kDegrees;
  view.orthoWidth = view.StandardWorldSize();
  return Then::Refresh;
}

Then TogglePanToFollow(Perspect& view, int, int) {
  // Following starts with the followed point at the centre.
  view.panToFollow = !view.panToFollow;
  if (view.panToFollow) view.followOffset = {};
  return Then::Refresh;
}

Then ToggleOrthographic(Perspect& view, int, int) {
  if (!view.IsLocked() || view.display.orthographic)
    view.display.orthographic = !view.display.orthographic && !view.IsLocked();
  view.orthoWidth = view.StandardWorldSize();
  return Then::Refresh;
}

// The manipulator's handles.

Then ToggleHandles(Perspect& view, int, int) {
  view.display.handles =
      view.display.handles == ManipulatorMode::None ? ManipulatorMode::Transform : ManipulatorMode::None;
  return Then::Refresh;
}

Then HideHandles(Perspect& view, int, int origin) {
  view.display.handles = ManipulatorMode::None;
  // From the menu, a key or a left click (origin 0) the change goes to the other views and the 3-D panel.
  SyncTransformMode(view.scene, origin == 0 ? 1 : 0, int(view.display.handles));
  return Then::Refresh;
}

Then ShowHandles(Perspect& view, int id, int origin) {
  // From the menu or a key the kind already shown turns the handles off; a toolbar always shows it.
  const ManipulatorMode handles = ManipulatorMode(1 + id - IDM_PERSP_3DEDIT_POSBUT);
  view.display.handles = origin == 0 && view.display.handles == handles ? ManipulatorMode::None : handles;
  SyncTransformMode(view.scene, origin == 0 ? 1 : 0, int(view.display.handles));
  return Then::Refresh;
}

// Freezing and locking.

Then FreezeFrame(Perspect& view, int id, int) {
  view.frozenFrame = id == IDM_PERSP_FREEZE_FRAME ? Focus(view.scene).CurrentFrame() : -1;
  return Then::Refresh;
}

Then ToggleLock(Perspect& view, int, int) {
  MrvI& scene = view.scene;
  int object = Focus(scene).ActiveObject();
  if (!view.lockToHost && !PrefBool(Pref::alwaysToActive) && view.restoreLockId)
    if (const int restored = SceneWide(scene).FindByUniqueId(OBJECT, view.restoreLockId); restored >= 0)
      object = restored;
  if (view.IsLocked() && object == view.lockedObject) {
    // The free view keeps the locked placement, without its roll.
    view.LockView(-1);
    Transform::RemoveRoll(view.viewTransform);
  } else {
    view.LockView(object);
  }
  return Then::Refresh;
}

Then ToggleLockToHost(Perspect& view, int, int) {
  view.lockToHost = !view.lockToHost;
  if (view.lockToHost) view.LockView(Focus(view.scene).ActiveObject());
  return Then::Refresh;
}

Then Preview(Perspect& view, int, int) {
  int object = -1;
  view.PreviewMovie(&object, false, true);
  return Then::Refresh;
}

// Toolbars.

Then SaveToolbars(Perspect& view, int id, int) {
  if (id == IDM_PERSP_SAVEBAR) view.SaveToolbarsAsDefaults();
  if (id == IDM_PERSP_DEFAULTBAR) view.RestoreToolbarsToDefaults();
  if (id == IDM_PERSP_RESTOREBAR) view.RestoreToolbarsToFactory();
  return Then::Refresh;
}

// Mouse modes. A right click on Pan 2D or Zoom resets the 2-D zoom instead.

Then Navigate(Perspect& view, int, int) {
  ResetZoom2D(view);
  view.SelectMode({"Navigate", 0});
  return Then::Refresh;
}

Then NavigateBy(Perspect& view, int id, int origin) {
  ResetZoom2D(view);
  view.SetNavModifier(std::array{0, 1, 4, 5}[id - IDM_PERSP_PANBUT], origin);
  return Then::Refresh;
}

Then Pan2D(Perspect& view, int, int origin) {
  if (origin == kToolbarRightClick)
    ResetZoom2D(view);
  else
    view.SetNavModifier(16, origin);
  return Then::Refresh;
}

Then ZoomButton(Perspect& view, int, int origin) {
  if (origin == kToolbarRightClick)
    ResetZoom2D(view);
  else
    view.SelectMode({"Zoom 2D", 0});
  return Then::Refresh;
}

Then SelectNamedMode(Perspect& view, int id, int) {
  switch (id) {
    case IDM_PERSP_ZOOM2D: view.SelectMode({"Zoom 2D", 0}); break;
    case IDM_PERSP_SELECT: view.SelectMode({"Lasso Trackers", 0}); break;
    case IDM_PERSP_CREATEMODE: view.SelectMode({"Create mesh object", 0}); break;
    default: view.SelectMode({"Scrub Timebar", 0}); break;
  }
  return Then::Refresh;
}

Then ToggleTempCreate(Perspect& view, int, int) {
  view.ToggleTempCreateMode();
  return Then::Refresh;
}

// Painting alpha.

Then BrushButton(Perspect&, int, int origin) {
  // A right click on a paint button sets the values for new strokes; a double-click makes them edit the last one.
  if (origin == kToolbarRightClick) Alpha().editLastStroke = false;
  if (origin == kDoubleClickOrigin) Alpha().editLastStroke = true;
  return Then::Refresh;
}

Then PaintDensity(Perspect& view, int id, int origin) {
  if (origin == kToolbarRightClick) Alpha().editLastStroke = false;
  SetPaintDensity(view, id == IDM_PERSP_OPAQUE ? 1.0 : -1.0);
  return Then::Refresh;
}

// The selection and the edit mesh.

Then ClearSelection(Perspect& view, int, int) {
  // Clearing the selection ends click-centred turning and scaling.
  MrvI& scene = view.scene;
  if (UiState(scene).click_centered_rotation &&
      (view.display.handles == ManipulatorMode::Rotation || view.display.handles == ManipulatorMode::Scale)) {
    UiState(scene).click_centered_rotation = 0;
    UpdatePerspectiveToolbars(scene);
  }
  return Then::Refresh;
}

Then SetEditMesh(Perspect& view, int, int) {
  // The selected mesh becomes the one that vertex tools edit, or stops being it when it already was.
  MrvI& scene = view.scene;
  const ThingPtr selection = MakeSelectionThing(scene);
  const int mesh = selection && selection->Kind() == THING_MESH ? selection->MeshIndex() : -1;
  Db(scene).Begin();
  SceneWide(scene).SetMeshEdit(mesh >= 0 && mesh != SceneWide(scene).GetMeshEdit() ? mesh : -1);
  Db(scene).Accept("Set Edit Mesh");
  return Then::Refresh;
}

Then ClearEditMesh(Perspect& view, int, int) {
  Db(view.scene).Begin();
  SceneWide(view.scene).SetMeshEdit(-1);
  Db(view.scene).Accept("Clear Edit Mesh");
  return Then::Refresh;
}

const PerspectCommand kPerspectCommands[] = {
    {IDM_PERSP_NOCHANGE, Nothing},
    // The brush and range buttons work by their drags; a click that drags nothing still ends as every command does.
    {IDM_PERSP_JEOBRUSHSIZEMD, Nothing},
    {IDM_PERSP_JEOBRUSHSTRENGTHMD, Nothing},
    {IDM_PERSP_JEOBRUSHFLOWMD, Nothing},
    {IDM_PERSP_JEORANGEMD, Nothing},
    {IDM_PERSP_RELAXKERNELMD, Nothing},
    {IDM_PERSP_FRAMEALL, FrameAllCommand},
    {IDM_PERSP_FRAMEEXPORTABLE, FrameAllCommand},
    {IDM_PERSP_FRAMEON, FrameSelection},
    {IDM_VTYPE_PERSPECT, ViewPerspective},
    {IDM_VTYPE_PERSPECTTOP, ViewFromSide},
    {IDM_VTYPE_PERSPECTBOTTOM, ViewFromSide},
    {IDM_VTYPE_PERSPECTLEFT, ViewFromSide},
    {IDM_VTYPE_PERSPECTRIGHT, ViewFromSide},
    {IDM_VTYPE_PERSPECTFRONT, ViewFromSide},
    {IDM_VTYPE_PERSPECTBACK, ViewFromSide},
    {IDM_PERSP_RESETVIEW, ResetView},
    {IDM_PERSP_RESETPAN, ResetPan},
    {IDM_PERSP_RESETFOV, ResetFov},
    {IDM_PERSP_PAN2FOLLOW, TogglePanToFollow},
    {IDM_PERSP_ORTHOGRAPHIC, ToggleOrthographic},

    {IDM_PERSP_SHOWHANDLES, ToggleHandles},
    {IDM_PERSP_3DEDIT_NOBUT, HideHandles},
    {IDM_PERSP_3DEDIT_POSBUT, ShowHandles},
    {IDM_PERSP_3DEDIT_ROTBUT, ShowHandles},
    {IDM_PERSP_3DEDIT_SCLBUT, ShowHandles},
    {IDM_PERSP_3DEDIT_ALLBUT, ShowHandles},

    {IDM_PERSP_FREEZE_FRAME, FreezeFrame},
    {IDM_PERSP_UNFREEZE, FreezeFrame},
    {IDM_PERSP_LOCK, ToggleLock},
    {IDM_PERSP_LOCK2HOST, ToggleLockToHost},
    {IDM_PERSP_PREVIEW, Preview},
    {IDM_PERSP_SAVEBAR, SaveToolbars},
    {IDM_PERSP_DEFAULTBAR, SaveToolbars},
    {IDM_PERSP_RESTOREBAR, SaveToolbars},

    {IDM_PERSP_NAVIG, Navigate},
    {IDM_PERSP_PANBUT, NavigateBy},
    {IDM_PERSP_LOOKBUT, NavigateBy},
    {IDM_PERSP_ORBITBUT, NavigateBy},
    {IDM_PERSP_DOLLYBUT, NavigateBy},
    {IDM_PERSP_PAN2DBUT, Pan2D},
    {IDM_PERSP_ZOOMBUT, ZoomButton},
    {IDM_PERSP_ZOOM2D, SelectNamedMode},
    {IDM_PERSP_SCRUBBUT, SelectNamedMode},
    {IDM_PERSP_SCRUB, SelectNamedMode},
    {IDM_PERSP_SELECT, SelectNamedMode},
    {IDM_PERSP_CREATEMODE, SelectNamedMode},
    {IDM_PERSP_TEMPCREATEMODE, ToggleTempCreate},

    {IDM_PERSP_SIZEBUT, BrushButton},
    {IDM_PERSP_DENSITYBUT, BrushButton},
    {IDM_PERSP_SHARPBUT, BrushButton},
    {IDM_PERSP_OPAQUE, PaintDensity},
    {IDM_PERSP_TRANSPARENT, PaintDensity},

    {IDM_EDIT_CLEARSEL, ClearSelection},
    {IDM_PERSP_SETEDITMESH, SetEditMesh},
    {IDM_PERSP_CLEAREDIT, ClearEditMesh},
};

/// The commands of ranges and of other tables: the toolbars' own, the lock list's objects, the mode choices, the
/// display and grid switches, pins, GeoH and meshes, and the creation objects.
Then OtherCommand(Perspect& view, int id) {
  MrvI& scene = view.scene;
  // The ranges are the view's own throughout; an item past the last bar or object does nothing but the ending.
  if (id >= kFirstToolbarCommand && id < kFirstToolbarCommand + kToolbarCommandCount) {
    if (view.toolbars && view.toolbars->set.HandleCommand(id))
      LogUsageEvent("PerspectToolbar", "ToolbarName", view.toolbars->set.bars[size_t(id - kFirstToolbarCommand)].name);
    return Then::Refresh;
  }
  if (id >= kLockListFirst && id <= kLockListLast) {
    if (id - kLockListFirst < Db(scene).Count(OBJECT)) {
      view.lockToHost = false;
      view.LockView(id - kLockListFirst);
    }
    return Then::Refresh;
  }
  // The creation objects choose what the creation mode makes, which the main window keeps.
  if (const std::optional<PerspectModeRef> mode = ModeOfCommand(id)) {
    if (id == IDM_PERSP_FOV) ResetZoom2D(view);
    // A paint or pen command ends the editing of the last stroke by the brush buttons.
    if (mode->name == "Paint Alpha" || mode->name == "Pen Alpha") Alpha().editLastStroke = false;
    view.SelectMode(*mode);
    if (id == IDM_PERSP_PENMD || id == IDM_PERSP_SMPENMD)
      StartNewPenStroke(id == IDM_PERSP_PENMD ? kPenZigzag : kPenSmooth);
    if (id == IDM_PERSP_PLACELINK && view.activeMode.name != "Place Links on mesh") view.targetMeshId = 0;
    return Then::Refresh;
  }
  if (RunViewSettingCommand(view, id) || RunGridCommand(view, id) || FlipBrushSwitch(id) || RunPinCommand(view, id) ||
      RunGeoHCommand(view, id) || RunPerspectMeshCommand(view, id))
    return Then::Refresh;
  std::optional<int> creation = CustomMeshKindOf(scene, id);
  if (const std::optional<MeshKind> builtIn = CreationKindOf(id)) creation = int(*builtIn);
  if (creation) {
    // The scene keeps which kind of object the creation mode makes.
    UiState(scene).create_type = *creation;
    view.SetMode({"Create mesh object", 0});
    if (const HWND main = MainWindowOf(scene)) SendMessage(main, WM_COMMAND, WPARAM(id), 0);
    return Then::Refresh;
  }
  if (id >= kCustomMeshCommands && id <= kLastCustomMeshCommand) return Then::Refresh;
  return Then::NotMine;
}

}  // namespace

void RegisterCreationCommands(std::function<void(MrvI&)> arm) {
  std::vector<Command> commands;
  for (const CreationObject& object : kCreationObjects) {
    const int kind = int(object.kind);
    commands.push_back(
        {object.command,
         [kind, arm](MrvI& scene) {
           UiState(scene).create_type = kind;
           UiState(scene).create_msh_mode = 1;
           if (arm) arm(scene);
         },
         {},
         [kind](MrvI& scene) { return UiState(scene).create_msh_mode && UiState(scene).create_type == kind; }});
  }
  for (int i = 0; i < kMostCustomMeshes; ++i) {
    const int command = kCustomMeshCommands + i;
    commands.push_back({command,
                        [command, arm](MrvI& scene) {
                          const std::optional<int> kind = CustomMeshKindOf(scene, command);
                          if (!kind) return;
                          UiState(scene).create_type = *kind;
                          UiState(scene).create_msh_mode = 1;
                          if (arm) arm(scene);
                        },
                        {},
                        [command](MrvI& scene) {
                          return UiState(scene).create_msh_mode &&
                                 UiState(scene).create_type == CustomMeshKindOf(scene, command);
                        }});
  }
  RegisterCommands(commands);
}

namespace {

/// What a frame-on frames: the selection, or every shown item (only the exportable ones when asked).
Framed FramedBy(const Perspect& view, bool selectedOnly, bool exportableOnly) {
  Framed framed = SceneBox(view, view.Frame(), selectedOnly, exportableOnly);
  // World coordinates for a perspective view, the view's own for an orthographic one.
  if (!selectedOnly)
    TakeInOriginWhenFlat(framed.box, view.Eye().orthographic ? Transform::Invert(view.viewTransform) : Transform{});
  return framed;
}

}  // namespace

void Perspect::FrameAll(bool exportableOnly) { FrameOn(false, exportableOnly); }

void Perspect::FrameOn(bool selectedOnly, bool exportableOnly) {
  if (IsLocked())
    FrameOnLocked(selectedOnly, exportableOnly);
  else
    FrameOnFree(selectedOnly, exportableOnly, Eye().orthographic);
}

void Perspect::FrameLockedBox(const MeshBounds& box, std::span<const Vector> points) {
  const int frame = Frame();
  if (box.IsEmpty()) return;
  // The camera stays; the 2-D zoom and pan bring what is in the box into view. The camera usually stands among
  // the points it solved, so the corners of the whole box can lie just beside it and would project without bound,
  // leaving the scene a speck: the points are framed one by one, those nearer than the near clip (which are not
  // drawn) left out. The projection is the plain one of the view's shape, without the pixel aspect.
  PerspEye eye = Eye();
  eye.offset = {}, eye.zoom = 1;
  const Map3DPersp map(eye);
  const std::array<Vector, 8> corners = Corners(box);
  double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
  for (const Vector& point : points.empty() ? std::span<const Vector>(corners) : points) {
    const Vector c = map.ToCamera(point);
    if (-c.z <= nearDistance) continue;
    const double f = eye.Focal(), a = double(eye.width) / eye.height;
    const double x = f * c.x / -c.z, y = f * a * c.y / -c.z;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  if (x0 > x1) return;
  offset2D = {(x0 + x1) / 2, (y0 + y1) / 2};
  if (x1 > x0 || y1 > y0) zoom2D = kFillFraction / std::max((x1 - x0) / 2, (y1 - y0) / 2);
  SetupView(frame);
}

void Perspect::FrameFreeBox(const MeshBounds& box, bool everything, bool orthographic) {
  const int frame = Frame();
  // The 2-D zoom is reset first, and Pan To Follow would move the framed view off centre again.
  zoom2D = 1, offset2D = {}, panToFollow = false;
  if (box.IsEmpty()) return;
  if (orthographic) {
    const Transform toView = Transform::Invert(viewTransform);
    MeshBounds inView;
    for (const Vector& corner : Corners(box)) inView.Add(TransformPoint(corner, toView));
    if (everything) lastSceneLow = inView.low, lastSceneHigh = inView.high;
    const double w = std::max(Eye().width, 1), h = std::max(Eye().height, 1);
    const double extent = std::max((inView.high.x - inView.low.x) / w, (inView.high.y - inView.low.y) / h);
    const Vector centre = (inView.low + inView.high) / 2;
    // A single point keeps the width; a box flat across the view gets a fixed one.
    if (inView.high != inView.low) orthoWidth = 1.1 * w * (extent > 0 ? extent : 1000 / std::min(w, h));
    viewTransform.t = viewTransform.t + viewTransform.row[0] * centre.x + viewTransform.row[1] * centre.y +
                      viewTransform.row[2] * (centre.z + orthoWidth);
    SetupView(frame);
    return;
  }
  const std::array<Vector, 8> corners = Corners(box);
  Vector ahead;
  for (const Vector& corner : corners)
    if (const double d = Length(corner - viewTransform.t); d > 0) ahead += (corner - viewTransform.t) / d;
  if (Length(ahead) == 0) ahead = -viewTransform.row[2];
  LookAlong(viewTransform, ahead);
  // Corners behind the turned eye: back off until the box lies ahead.
  const Vector centre = (box.low + box.high) / 2;
  const double radius = Length(box.high - box.low) / 2;
  if (std::ranges::any_of(corners,
                          [&](const Vector& c) { return Dot(c - viewTransform.t, viewTransform.row[2]) >= 0; }))
    viewTransform.t = centre + viewTransform.row[2] * (radius / std::tan(fieldOfView / 2) + radius + nearDistance);
  for (int step = 0; step < 20; ++step) {
    SetupView(frame);
    const Map3DPersp map(Eye());
    const double f = Eye().Focal(), a = double(Eye().width) / Eye().height * Eye().pixelAspect;
    double largest = 0, depthOfLargest = 0, x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
    for (const Vector& corner : corners) {
      const Vector c = map.ToCamera(corner);
      if (c.z >= 0) continue;
      const double x = f * c.x / -c.z, y = f * a * c.y / -c.z;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      for (const double m : {std::abs(x), std::abs(y)})
        if (m > largest) largest = m, depthOfLargest = -c.z;
    }
    if (x0 > x1) break;
    const MvPoint middle{(x0 + x1) / 2, (y0 + y1) / 2};
    if (std::abs(largest - kFillFraction) < 0.002 && std::abs(middle.x) < 0.002 && std::abs(middle.y) < 0.002) break;
    viewTransform.t = viewTransform.t + viewTransform.row[2] * ((largest / kFillFraction - 1) * depthOfLargest);
    // Towards the ray through the middle of the projected box.
    const Vector towards = TransformDirection(Vector{middle.x / f, middle.y / (f * a), -1}, viewTransform);
    LookAlong(viewTransform, towards);
  }
  SetupView(frame);
}

void Perspect::FrameOnLocked(bool selectedOnly, bool exportableOnly) {
  // An orthographic locked view keeps the camera's viewpoint and has nothing to frame.
  if (display.orthographic) {
    LogInfo("Frame-on (locked to camera)");
    return;
  }
  SetupView(Frame());
  const Framed framed = FramedBy(*this, selectedOnly, exportableOnly);
  FrameLockedBox(framed.box, framed.points);
}

void Perspect::FrameOnFree(bool selectedOnly, bool exportableOnly, bool orthographic) {
  SetupView(Frame());
  const Framed framed = FramedBy(*this, selectedOnly, exportableOnly);
  FrameFreeBox(framed.box, !selectedOnly && !exportableOnly, orthographic);
}

bool Perspect::OnCommand(int id, int origin) {
  // A command may make or free the view's OpenGL objects.
  MakeCurrentGL();
  const auto row = std::find_if(std::begin(kPerspectCommands), std::end(kPerspectCommands),
                                [id](const PerspectCommand& command) { return command.id == id; });
  // The pin and clear-painting buttons act by their own press; the command a toolbar sends after it (a right click
  // or the second press of a double-click) only ends as every command does, so that one click is one action.
  constexpr int kActOnPress[] = {IDM_PERSP_PINFOVMD, IDM_PERSP_PINSCLXMD, IDM_PERSP_PINSCLYMD,  IDM_PERSP_PINSCLZMD,
                                 IDM_PERSP_PINCAMMD, IDM_PERSP_PINJMPMD,  IDM_PERSP_JEOCLRPAINT};
  const bool followUp = (origin == kToolbarRightClick || origin == kToolbarDoubleClick) &&
                        std::find(std::begin(kActOnPress), std::end(kActOnPress), id) != std::end(kActOnPress);
  const Then then = followUp                             ? Then::Refresh
                    : row != std::end(kPerspectCommands) ? row->run(*this, id, origin)
                                                         : OtherCommand(*this, id);
  if (then != Then::NotMine) RefreshToolbarStates();
  if (then == Then::Refresh) {
    SetupView(Frame());
    Windows(scene).RedrawAll();
    // A repaint after the menu has gone clears what it left on some displays.
    if (window && PrefBool(Pref::menughost)) SetTimer(window, kMenuGhostTimer, kMenuGhostMilliseconds);
  }
  return then != Then::NotMine;
}
