// The perspective view's commands and its right-click menu: framing, viewpoints, display switches, locking and
// freezing, the grid, the manipulator's handles, mode choices and the preview movie. Commands that belong to the whole
// program go on to the main window.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_grid_commands.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"

namespace {

constexpr double kDegrees = 0.017453292519943295;
constexpr double kFillFraction = 0.85;

/// What Frame All frames: the shown meshes' placed boxes, the solved points, extra points and the cameras' and moving
/// objects' positions at the frame.
MeshBounds SceneBox(const Perspect& view, int frame, bool selectedOnly, bool exportableOnly) {
  MrvI& scene = view.scene;
  MeshBounds box;
  bool anyMesh = false;
  for (int mesh = 0; mesh < scene.Count(MESH); ++mesh) {
    if (!scene.Get<int>(MESH, mesh, MESH_SHOW)) continue;
    if (selectedOnly && !IsMeshSelected(scene, mesh)) continue;
    if (exportableOnly && !scene.Get<int>(MESH, mesh, MESH_EXPORTABLE)) continue;
    const MeshBounds placed = GetPlacedBounds(scene, mesh, frame);
    if (placed.IsEmpty()) continue;
    box.Add(placed.low), box.Add(placed.high);
    anyMesh = true;
  }
  if (selectedOnly && anyMesh) return box;
  bool anyTracker = false;
  for (int tracker = 0; tracker < scene.Count(TRACKER); ++tracker) {
    if (selectedOnly && !scene.IsTkSelected(tracker)) continue;
    if (exportableOnly && !scene.Get<int>(TRACKER, tracker, TRACKER_EXPORTABLE)) continue;
    if (const std::optional<Vector> solved = scene.GetTkSolvedWorld(tracker, frame))
      box.Add(*solved), anyTracker = true;
  }
  if (selectedOnly) {
    if (!anyTracker)
      if (const ThingPtr thing = MakeSelectionThing(scene)) box.Add(thing->WorldTransform(frame).t);
    return box;
  }
  for (int point = 0; point < scene.Count(EXTRA); ++point)
    if (!exportableOnly || scene.Get<int>(EXTRA, point, EXTRA_EXPORTABLE))
      box.Add(scene.GetOr(Vector(), EXTRA, point, EXTRA_POS));
  for (int object = 0; object < scene.Count(OBJECT); ++object) {
    if (!scene.Get<int>(OBJECT, object, OBJ_SHOW) || object == view.LockedCamera()) continue;
    if (exportableOnly && !scene.Get<int>(OBJECT, object, OBJ_EXPORTABLE)) continue;
    Transform placement;
    if (scene.GetObjDisplayTransform(object, frame, placement) >= 0) box.Add(placement.t);
  }
  return box;
}

std::array<Vector, 8> Corners(const MeshBounds& box) {
  std::array<Vector, 8> corners;
  for (int i = 0; i < 8; ++i)
    corners[i] = {(i & 1 ? box.high : box.low).x, (i & 2 ? box.high : box.low).y, (i & 4 ? box.high : box.low).z};
  return corners;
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

struct CreationObject {
  const char* text;
  int command;
  MeshKind kind;
};
constexpr CreationObject kCreationObjects[] = {
    {"Box", 40176, MeshKind::Box},
    {"Pyramid", 40177, MeshKind::Pyramid},
    {"Plane", 40178, MeshKind::Plane},
    {"Sphere", 40179, MeshKind::Sphere},
    {"Cylinder", 40180, MeshKind::Cylinder},
    {"Cone", 40181, MeshKind::Cone},
    {"Disk", 40604, MeshKind::Disk},
    {"Hemisphere", 40745, MeshKind::Hemisphere},
    {"Dummy Cam", 40721, MeshKind::DummyCam},
    {"Earthling", 40182, MeshKind::Guy},
    {"Teapot", 40219, MeshKind::Teapot},
    {"Matrix", 40500, MeshKind::Matrix},
    {"Extra Point", 40216, MeshKind::HelperPoint},
    {"Flex", 40217, MeshKind::Flex},
};

}  // namespace

std::optional<MeshKind> CreationKindOf(int id) {
  for (const CreationObject& object : kCreationObjects)
    if (object.command == id) return object.kind;
  return std::nullopt;
}

namespace {

/// A manipulator button chosen from the menu or a key shows the same handles in the other views.
/// While "lockTransformMode" is on, a change of the handles shown in one view (from its menu, a key or its toolbar)
/// is sent to every view as the command of the handles now shown, marked as relayed so that it goes no further, and
/// the 3-D panel takes the matching tool: Move for position, transform and none, which it lacks.
void SyncManipulatorMode(MrvI& scene, HandleSet handles) {
  if (!PrefBool(Pref::lockTransformMode)) return;
  const int command = handles == HandleSet::None ? IDM_PERSP_3DEDIT_NOBUT
                                                 : IDM_PERSP_3DEDIT_POSBUT + int(handles) - int(HandleSet::Position);
  for (Perspect* view : OpenPerspectViews(scene))
    if (view->window) SendMessage(view->window, WM_COMMAND, MAKEWPARAM(command, 1), 0);
  SetXyzPanelMode(scene, handles == HandleSet::Rotation ? 1 : handles == HandleSet::Scale ? 2 : 0);
}

/// Makes a placement's rotation orthonormal again with its right axis level: the eye keeps its direction, without roll.
void RemoveRoll(Transform& eye) {
  const Vector back = Normalized(eye.row[2]);
  Vector right = Cross({0, 0, 1}, back);
  right = Length(right) < 1e-12 ? Normalized(eye.row[0]) : Normalized(right);
  if (Dot(right, eye.row[0]) < 0) right = -right;
  eye.row[0] = right, eye.row[1] = Cross(back, right), eye.row[2] = back;
}

}  // namespace

void RegisterCreationCommands(std::function<void(MrvI&)> arm) {
  std::vector<Command> commands;
  for (const CreationObject& object : kCreationObjects) {
    const int kind = int(object.kind);
    commands.push_back({object.command,
                        [kind, arm](MrvI& scene) {
                          scene.create_type = kind;
                          scene.create_msh_mode = 1;
                          if (arm) arm(scene);
                        },
                        {},
                        [kind](MrvI& scene) { return scene.create_msh_mode && scene.create_type == kind; }});
  }
  RegisterCommands(commands);
}

void Perspect::FrameAll(bool exportableOnly) {
  SetupView(Frame());
  FrameBox(SceneBox(*this, Frame(), false, exportableOnly), true);
}

void Perspect::FrameBox(const MeshBounds& box, bool everything) {
  const int frame = Frame();
  if (box.IsEmpty()) return;
  if (IsLocked()) {
    if (Eye().orthographic) {
      LogInfo("Frame-on (locked to camera)");
      return;
    }
    // The camera stays; the 2-D zoom and pan bring the box into view.
    PerspEye eye = Eye();
    eye.offset = {}, eye.zoom = 1;
    const Map3DPersp map(eye);
    double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
    for (const Vector& corner : Corners(box)) {
      const Vector c = map.ToCamera(corner);
      if (c.z >= 0) continue;
      const double f = eye.Focal(), a = double(eye.width) / eye.height * eye.pixelAspect;
      const double x = f * c.x / -c.z, y = f * a * c.y / -c.z;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (x0 > x1) return;
    offset2D = {(x0 + x1) / 2, (y0 + y1) / 2};
    if (x1 > x0 || y1 > y0) zoom2D = kFillFraction / std::max((x1 - x0) / 2, (y1 - y0) / 2);
    SetupView(frame);
    return;
  }
  zoom2D = 1, offset2D = {};
  if (Eye().orthographic) {
    const Transform toView = Transform::Invert(viewTransform);
    MeshBounds inView;
    for (const Vector& corner : Corners(box)) inView.Add(TransformPoint(corner, toView));
    if (everything) lastSceneLow = inView.low, lastSceneHigh = inView.high;
    const double w = std::max(Eye().width, 1), h = std::max(Eye().height, 1);
    const double extent = std::max((inView.high.x - inView.low.x) / w, (inView.high.y - inView.low.y) / h);
    const Vector centre = (inView.low + inView.high) / 2;
    if (inView.high.x > inView.low.x || inView.high.y > inView.low.y)
      orthoWidth = 1.1 * w * (extent > 0 ? extent : 1000 / std::min(w, h));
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

bool Perspect::OnCommand(int id, int origin) {
  const auto flip = [&](bool& flag) {
    flag = !flag;
    return true;
  };
  const auto resetZoom = [&] { zoom2D = 1, offset2D = {}, panToFollow = false; };
  // A toolbar click frames only in an orthographic pane.
  const bool mayFrame = origin != 1 || IsOrthographicPerspectKind(kind);
  bool handled = true;
  switch (id) {
    case IDM_PERSP_NOCHANGE: break;
    case IDM_PERSP_FRAMEALL:
      if (mayFrame) AnimateFraming([this] { FrameAll(); });
      break;
    case IDM_PERSP_FRAMEEXPORTABLE:
      if (mayFrame) AnimateFraming([this] { FrameAll(true); });
      break;
    case IDM_PERSP_FRAMEON:
      if (!mayFrame) break;
      AnimateFraming([this] {
        SetupView(Frame());
        FrameBox(SceneBox(*this, Frame(), true, false), false);
      });
      break;
    case IDM_VTYPE_PERSPECT: SetViewType(kPerspectPaneA, false); break;
    case IDM_VTYPE_PERSPECTTOP:
    case IDM_VTYPE_PERSPECTBOTTOM:
    case IDM_VTYPE_PERSPECTLEFT:
    case IDM_VTYPE_PERSPECTRIGHT:
    case IDM_VTYPE_PERSPECTFRONT:
    case IDM_VTYPE_PERSPECTBACK:
      if (IsLocked()) LockTo(-1);
      SetViewType(kPerspectTop + (id - IDM_VTYPE_PERSPECTTOP), false);
      break;
    case IDM_PERSP_RESETVIEW: SetViewType(kind < 21 ? kPerspectPaneA : kind, true); break;
    case IDM_PERSP_RESETPAN: resetZoom(); break;
    case IDM_PERSP_RESETFOV:
      resetZoom();
      fieldOfView = PrefDouble(Pref::perspectFOV) * kDegrees;
      orthoWidth = StandardWorldSize();
      break;
    case IDM_PERSP_PAN2FOLLOW:
      // Following starts with the followed point at the centre.
      if (flip(panToFollow)) followOffset = {};
      break;
    case IDM_PERSP_ORTHOGRAPHIC:
      if (!IsLocked() || display.orthographic) display.orthographic = !display.orthographic && !IsLocked();
      orthoWidth = StandardWorldSize();
      break;
    case IDM_PERSP_SHOWHANDLES:
      display.handles = display.handles == HandleSet::None ? HandleSet::Transform : HandleSet::None;
      break;
    case IDM_PERSP_3DEDIT_NOBUT:
      display.handles = HandleSet::None;
      if (origin == 0) SyncManipulatorMode(scene, display.handles);
      break;
    case IDM_PERSP_3DEDIT_POSBUT:
    case IDM_PERSP_3DEDIT_ROTBUT:
    case IDM_PERSP_3DEDIT_SCLBUT:
    case IDM_PERSP_3DEDIT_ALLBUT: {
      // From the menu or a key the kind already shown turns the handles off; a toolbar always shows it.
      const HandleSet handles = HandleSet(1 + id - IDM_PERSP_3DEDIT_POSBUT);
      display.handles = origin == 0 && display.handles == handles ? HandleSet::None : handles;
      if (origin == 0) SyncManipulatorMode(scene, display.handles);
      break;
    }
    case IDM_PERSP_FREEZE_FRAME: frozenFrame = scene.CurrentFrame(); break;
    case IDM_PERSP_UNFREEZE: frozenFrame = -1; break;
    case IDM_PERSP_LOCK: {
      int object = scene.ActiveObject();
      if (!lockToHost && !PrefBool(Pref::alwaysToActive) && restoreLockId)
        if (const int restored = scene.FindByUniqueId(OBJECT, restoreLockId); restored >= 0) object = restored;
      if (IsLocked() && object == lockedObject) {
        // The free view keeps the locked placement, without its roll.
        LockTo(-1);
        RemoveRoll(viewTransform);
      } else {
        LockTo(object);
      }
      break;
    }
    case IDM_PERSP_LOCK2HOST:
      lockToHost = !lockToHost;
      if (lockToHost) LockTo(scene.ActiveObject());
      break;
    case IDM_PERSP_PREVIEW: {
      int object = IsLocked() ? lockedObject : scene.ActiveObject();
      PreviewMovieDialog(*this, object);
      return true;
    }
    case IDM_PERSP_SAVEBAR: SaveToolbarsAsDefaults(); break;
    case IDM_PERSP_DEFAULTBAR: RestoreToolbarsToDefaults(); break;
    case IDM_PERSP_RESTOREBAR: RestoreToolbarsToFactory(); break;
    case IDM_PERSP_NAVIG:
      resetZoom();
      SelectMode({"Navigate", 0});
      break;
    case IDM_PERSP_PANBUT:
    case IDM_PERSP_LOOKBUT:
    case IDM_PERSP_ORBITBUT:
    case IDM_PERSP_DOLLYBUT:
      resetZoom();
      SetNavModifier(std::array{0, 1, 4, 5}[id - IDM_PERSP_PANBUT], origin);
      break;
    case IDM_PERSP_PAN2DBUT:
      if (origin == 1)
        resetZoom();
      else
        SetNavModifier(16, origin);
      break;
    case IDM_PERSP_ZOOMBUT:
      if (origin == 1)
        resetZoom();
      else
        SelectMode({"Zoom 2D", 0});
      break;
    case IDM_PERSP_ZOOM2D: SelectMode({"Zoom 2D", 0}); break;
    case IDM_PERSP_SCRUBBUT:
    case IDM_PERSP_SCRUB: SelectMode({"Scrub Timebar", 0}); break;
    case IDM_PERSP_SELECT: SelectMode({"Lasso Trackers", 0}); break;
    case IDM_PERSP_CREATEMODE: SelectMode({"Create mesh object", 0}); break;
    case IDM_PERSP_TEMPCREATEMODE: ToggleTempCreateMode(); break;
    case IDM_PERSP_SIZEBUT:
    case IDM_PERSP_DENSITYBUT:
    case IDM_PERSP_SHARPBUT:
      // A click on a paint button sets the values for new strokes; a double-click makes them edit the last one.
      if (origin == 1) Alpha().editLastStroke = false;
      if (origin == kDoubleClickOrigin) Alpha().editLastStroke = true;
      break;
    case IDM_PERSP_OPAQUE:
    case IDM_PERSP_TRANSPARENT:
      if (origin == 1) Alpha().editLastStroke = false;
      SetPaintDensity(*this, id == IDM_PERSP_OPAQUE ? 1.0 : -1.0);
      break;
    case IDM_EDIT_CLEARSEL:
      // Clearing the selection ends click-centred turning and scaling.
      if (scene.click_centered_rotation &&
          (display.handles == HandleSet::Rotation || display.handles == HandleSet::Scale))
        scene.click_centered_rotation = 0;
      break;
    case IDM_PERSP_SETEDITMESH: {
      // The selected mesh becomes the one that vertex tools edit, or stops being it when it already was.
      const ThingPtr selection = MakeSelectionThing(scene);
      const int mesh = selection && selection->Kind() == THING_MESH ? selection->MeshIndex() : -1;
      scene.Begin();
      scene.Put(mesh >= 0 && mesh != scene.GetMeshEdit() ? mesh : -1, SCENE, SCENE_MEDIT);
      scene.Accept("Set Edit Mesh");
      break;
    }
    case IDM_PERSP_CLEAREDIT:
      scene.Begin();
      scene.Put(-1, SCENE, SCENE_MEDIT);
      scene.Accept("Clear Edit Mesh");
      break;
    default:
      if (toolbars && id >= kFirstToolbarCommand && id < kFirstToolbarCommand + kToolbarCommandCount &&
          toolbars->set.HandleCommand(id)) {
        Redraw();
        return true;
      }
      if (id >= kLockListFirst && id < kLockListFirst + scene.Count(OBJECT)) {
        lockToHost = false;
        LockTo(id - kLockListFirst);
        break;
      }
      // The creation objects choose what the creation mode makes, which the main window keeps.
      if (const std::optional<PerspectModeRef> mode = ModeOfCommand(id)) {
        if (id == IDM_PERSP_FOV) resetZoom();
        // A paint or pen command ends the editing of the last stroke by the brush buttons.
        if (mode->name == "Paint Alpha" || mode->name == "Pen Alpha") Alpha().editLastStroke = false;
        SelectMode(*mode);
        if (id == IDM_PERSP_PENMD || id == IDM_PERSP_SMPENMD) StartNewPenStroke();
        if (id == IDM_PERSP_PLACELINK && activeMode.name != "Place Links on mesh") targetMeshId = 0;
        break;
      }
      if (RunViewSettingCommand(*this, id) || RunGridCommand(*this, id) || FlipBrushSwitch(id) ||
          RunPinCommand(*this, id) || RunGeoHCommand(*this, id) || RunPerspectMeshCommand(*this, id))
        break;
      if (const std::optional<MeshKind> creation = CreationKindOf(id)) {
        // The scene keeps which kind of object the creation mode makes.
        scene.create_type = int(*creation);
        SetMode({"Create mesh object", 0});
        if (const HWND main = MainWindowOf(scene)) SendMessage(main, WM_COMMAND, WPARAM(id), 0);
        break;
      }
      handled = false;
  }
  if (handled) {
    SetupView(Frame());
    scene.RedrawAll();
    // A repaint after the menu has gone clears what it left on some displays.
    if (window && PrefBool(Pref::menughost)) SetTimer(window, kMenuGhostTimer, kMenuGhostMilliseconds);
  }
  return handled;
}

MenuItems PerspectMenu(Perspect& view) {
  Perspect* v = &view;
  MrvI& scene = view.scene;
  const auto command = [v](int id) { return [v, id] { v->OnCommand(id); }; };
  const auto item = [&](const char* text, int id) { return MenuItem(Translate(text), command(id), id); };
  const auto mainCommand = [&scene](const char* text, int id) {
    return MenuItem(
        Translate(text), [&scene, id] { SendMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(id), 0); }, id);
  };
  const PerspectDisplay& d = view.display;
  const auto gridItem = [&](const char* text, int id, GridMode mode) {
    return item(text, id).Checked(view.gridMode == mode);
  };
  MenuItems objectGrids{
      gridItem("Forward-Facing Object Grid", IDM_PERSP_GOBFWD, GridMode::ForwardObject),
      gridItem("Backward-Facing Object Grid", IDM_PERSP_GOBBWD, GridMode::BackwardObject),
      gridItem("Upward-Facing Object Grid", IDM_PERSP_GOBUPWD, GridMode::UpwardObject),
      gridItem("Downward-Facing Object Grid", IDM_PERSP_GOBDNWD, GridMode::DownwardObject),
      gridItem("Leftward-Facing Object Grid", IDM_PERSP_GOBLFWD, GridMode::LeftwardObject),
      gridItem("Rightward-Facing Object Grid", IDM_PERSP_GOBRTWD, GridMode::RightwardObject),
  };
  MenuItems grid{
      item("Show Grid", IDM_PERSP_SHOWGRID).Checked(d.showGrid),
      item("Infinite Grid", IDM_PERSP_INFGRID).Checked(d.infiniteGrid),
      item("Move Grid", IDM_PERSP_GRIDMODE).Checked(view.InMode("Move Grid")),
      gridItem("Floor Grid", IDM_PERSP_FLOORGRID, GridMode::Floor),
      gridItem("Back Grid", IDM_PERSP_BACKGRID, GridMode::Back),
      gridItem("Left Side Grid", IDM_PERSP_LEFTGRID, GridMode::LeftSide),
      gridItem("Ceiling Grid", IDM_PERSP_CEILGRID, GridMode::Ceiling),
      gridItem("Front Grid", IDM_PERSP_FRONTGRID, GridMode::Front),
      gridItem("Right Side Grid", IDM_PERSP_RIGHTGRID, GridMode::RightSide),
      item("To Facet/Verts/Trkrs", IDM_PERSP_ALIGNGRID),
      gridItem("Return to custom grid", IDM_PERSP_CUSTGRID, GridMode::Custom),
      gridItem("Camera Grid", IDM_PERSP_CAMGRID, GridMode::Camera),
      MenuItem(Translate("Object/Mesh Grids"), std::move(objectGrids)),
      item("Make Grid the Ground", IDM_PERSP_GRID2GROUND),
  };
  // Items that pass on to the main window are greyed where it serves no such command.
  const auto mainItem = [&](const char* text, int id) {
    return mainCommand(text, id).Enabled(IsCommandEnabled(scene, id));
  };
  MenuItems paths{
      mainItem("Show no paths", IDM_VIEW_NOPATH).Checked(scene.show_path == 0),
      mainItem("Show all paths", IDM_VIEW_ALLPATH).Checked(scene.show_path == 1),
      mainItem("Show selected object path", IDM_VIEW_SELPATH).Checked(scene.show_path == 2),
      mainItem("Show selected and child paths", IDM_VIEW_SELCHLDPATH).Checked(scene.show_path == 3),
      {},
      mainItem("Show keys on seed paths", IDM_VIEW_SHOWSEEDKEYS).Checked(scene.show_seed_keys != 0),
      mainItem("Use object color for path", IDM_VIEW_OBJCOLORPATH).Checked(scene.show_obj_color_path != 0),
  };
  const int burnPlace = scene.burnin_when & (BURNIN_PERSPECTIVE | BURNIN_PREVIEW);
  MenuItems burnIn{
      item("Frame Number", IDM_PERSP_BURN_FRAMENO).Checked(scene.burnin_mode == 0),
      item("Force-Match Frame", IDM_PERSP_BURN_FORCEMATCH).Checked(scene.burnin_mode == 1),
      item("Timecode", IDM_PERSP_BURN_TCODE).Checked(scene.burnin_mode == 3),
      item("Timestamp", IDM_PERSP_BURN_TSTAMP).Checked(scene.burnin_mode == 2),
      {},
      item("In Preview Movie", IDM_PERSP_BURN_PREVIEW).Checked(burnPlace == BURNIN_PREVIEW),
      item("In Both", IDM_PERSP_BURN_BOTH).Checked(burnPlace == (BURNIN_PERSPECTIVE | BURNIN_PREVIEW)),
      item("In Perspective", IDM_PERSP_BURN_INTACTV).Checked(burnPlace == BURNIN_PERSPECTIVE),
      item("In Nowhere", IDM_PERSP_BURN_NEVER).Checked(burnPlace == 0),
  };
  // The selected mesh's own switches; greyed without one, and Reload without a file to reload from.
  const ThingPtr selection = MakeSelectionThing(scene);
  const int selectedMesh = selection && selection->Kind() == THING_MESH ? selection->MeshIndex() : -1;
  const int shadows = selectedMesh >= 0 ? scene.Get<int>(MESH, selectedMesh, MESH_SHADOW) : 0;
  MenuItems viewMenu{
      item("Local-coordinate handles", IDM_PERSP_LOCALHAN).Checked(scene.local_handles != 0),
      item("Path-relative handles", IDM_PERSP_PATHHAN).Checked(scene.path_handles != 0),
      item("Stereo Display", IDM_PERSP_STEREO).Checked(view.showStereo),
      item("Treat wireframes as solid", IDM_PERSP_HITSOLID).Checked(PrefBool(Pref::hitWireSolid)),
      item("Affect whole path", IDM_VPT_WHOLE).Checked(scene.affect_whole == 1),
      item("Affect whole scene", IDM_VPT_WHOLESCENE).Checked(scene.affect_whole == 2),
      item("Whole affects meshes", IDM_VPT_WHOLEMESH).Checked(scene.whole_affects_meshes != 0),
      item("Reset to default viewpoint", IDM_PERSP_RESETVIEW),
      item("Reset 2D zoom", IDM_PERSP_RESETPAN),
      item("Reset FOV", IDM_PERSP_RESETFOV),
      item("Lock position only", IDM_PERSP_LOCKPOSONLY).Checked(d.lockPositionOnly),
      {},
      mainItem("Perspective View Settings", IDM_EDIT_SETTINGS),
      item("Orthographic", IDM_PERSP_ORTHOGRAPHIC).Checked(d.orthographic),
      item("Projection Screen Adjust", IDM_PERSP_PROJSCNADJ),
      item("Show selection handles", IDM_PERSP_SHOWHANDLES).Checked(d.handles != HandleSet::None),
      item("Show bones", IDM_PERSP_SHOWBONES).Checked(d.bones),
      item("Isolate object layer", IDM_PERSP_ISOLAYER).Checked(d.isolateLayer),
      item("Color isolation", IDM_PERSP_ISORGB).Checked(d.isolateRgb),
      {},
      item("Lock Selection", IDM_VPT_LOCKSEL).Checked(scene.should_lock != 0),
      item("Freeze on this frame", IDM_PERSP_FREEZE_FRAME).Checked(view.frozenFrame >= 0),
      item("Unfreeze", IDM_PERSP_UNFREEZE),
      {},
      item("Show Image", IDM_VIEW_IMAGE).Checked(d.showImage),
      item("Show Only Locked", IDM_PERSP_ONLY_LOCKED).Checked(d.onlyLocked),
      mainItem("Show &3-D Points", IDM_VIEW_SHOWPTS).Checked(scene.view_flags & VIEW_POINTS),
      mainItem("Show 3-D Seeds", IDM_VIEW_SHOWSEEDS).Checked(scene.view_flags & VIEW_SEEDS),
      mainItem("Show as Dots", IDM_VIEW_DOTSPER).Checked(IsCommandChecked(scene, IDM_VIEW_DOTSPER)),
      item("Solid Meshes", IDM_VIEW_SOLID).Checked(d.solid),
      item("Outline Meshes", IDM_VIEW_OUTLSOLID).Checked(d.outlineSolid),
      item("Cartoon Wireframe Meshes", IDM_VIEW_TOON).Checked(d.toonWireframe),
      item("Lit wireframes", IDM_VIEW_LITWIRE).Checked(d.litWireframes),
      item("Occluded wireframes", IDM_VIEW_OCCLUDEWIRE).Checked(d.occludedWireframes),
      item("Horizon Line", IDM_VIEW_HORIZON).Checked(d.horizon),
      item("Camera Frustum", IDM_PERSP_WEDGE).Checked(d.cameraFrustum),
      item("RotoMask", IDM_PERSP_ROTOMASK).Checked(d.rotoMask),
      MenuItem(Translate("Show Object Paths"), std::move(paths)),
      MenuItem(Translate("Time Burn-in"), std::move(burnIn)),
      {},
      item("Show Mesh", IDM_VPT_SHOWHIDE)
          .Checked(selectedMesh >= 0 && scene.Get<int>(MESH, selectedMesh, MESH_SHOW))
          .Enabled(selectedMesh >= 0),
      item("Reload Mesh", IDM_IMP_RELOAD)
          .Enabled(selectedMesh >= 0 && !scene.GetS(MESH, selectedMesh, MESH_FILENAME).empty()),
      item("Cast Shadows", IDM_VPT_CAST).Checked(shadows & 2).Enabled(selectedMesh >= 0),
      item("Catch Shadows", IDM_VPT_CATCH).Checked(shadows & 1).Enabled(selectedMesh >= 0),
      item("Delete", IDM_VPT_DELETE),
  };
  MenuItems lookFrom{
      item("Perspective", IDM_VTYPE_PERSPECT),
      item("Top (orthographic)", IDM_VTYPE_PERSPECTTOP),
      item("Bottom (orthographic)", IDM_VTYPE_PERSPECTBOTTOM),
      item("Left (orthographic)", IDM_VTYPE_PERSPECTLEFT),
      item("Right (orthographic)", IDM_VTYPE_PERSPECTRIGHT),
      item("Front (orthographic)", IDM_VTYPE_PERSPECTFRONT),
      item("Back (orthographic)", IDM_VTYPE_PERSPECTBACK),
  };
  MenuItems meshOperations{
      item("Assemble Mesh", IDM_PERSP_ASSEMBLE).Checked(view.InMode("Assemble mesh")),
      item("Convert to Mesh", IDM_PERSP_CONVERTMESH),
      item("Duplicate", IDM_PERSP_DUPLICATE),
      item("Triangulate", IDM_PERSP_TRIANGULATE),
      item("Punch in Trackers", IDM_PERSP_PUNCHIN),
      item("Remove and Repair", IDM_PERSP_REMnREPAIR),
      item("Subdivide Edges", IDM_PERSP_SUBDIVEDG),
      item("Subdivide Facets", IDM_PERSP_SUBDIVFAC),
      item("Delete selected faces", IDM_PERSP_DELMESH),
      item("Delete selected vertices", IDM_PERSP_DELMESHVTX),
      item("Delete unused vertices", IDM_PERSP_DELUNUSED),
      item("Lightsaber deletion", IDM_PERSP_SABERDELETE).Checked(view.InMode("Lightsaber deletion")),
      item("Add many trackers", IDM_TRACK_MANYMORE),
      item("Parent to tracker", IDM_PERSP_PARENTMESH),
  };
  const int target = view.TargetMesh();
  const int source = target >= 0 ? scene.Get<int>(MESH, target, MESH_TXFRM) : 0;
  const bool projected = target >= 0 && scene.Get<int>(MESH, target, MESH_TXOBJ) >= 0;
  MenuItems texturing{
      item("Open Texture Panel", IDM_PERSP_TEXPAN),
      item("Texture Mesh from Shot", IDM_PERSP_TEXFROMSHOT).Checked(projected && source == -2),
      item("Texture from Shot with Alpha", IDM_PERSP_TEXFROMSHOTALP).Checked(projected && source == -4),
      item("Texture from Shot Greenscreen", IDM_PERSP_TEXFROMSHOTGRN).Checked(projected && source == -3),
      item("Texture from Shot with RotoMask", IDM_PERSP_TEXFROMROTOMASK).Checked(projected && source == -5),
      item("Frozen Front Projection", IDM_PERSP_FROZENCAMO).Checked(projected && source >= 0),
      item("Rolling Front Projection", IDM_PERSP_CAMOUFLAGE).Checked(projected && source == -1),
      item("Remove Front Projection", IDM_PERSP_REVEAL),
      {},
      item("Assign Texture Coords", IDM_PERSP_ASNTEXC),
      item("Crop Texture Coords", IDM_PERSP_CROPTXT),
      item("Clear Texture Coords", IDM_PERSP_CLEARTXT),
      item("Create Smooth Normals", IDM_PERSP_SMOOTHNRM),
      item("Clear Normals", IDM_PERSP_CLEARNRM),
  };
  MenuItems creation;
  for (const CreationObject& object : kCreationObjects)
    creation.push_back(item(object.text, object.command).Checked(scene.create_type == int(object.kind)));
  const auto modeItem = [&](const char* text, int id, const char* mode) {
    return item(text, id).Checked(view.InMode(mode));
  };
  MenuItems otherModes{
      modeItem("Place on mesh", IDM_PERSP_PLACE, "Place on mesh"),
      modeItem("Field of View", IDM_PERSP_FOV, "Field of view"),
      modeItem("Lasso Trackers", IDM_PERSP_SELECT, "Lasso Trackers"),
      modeItem("Lasso Vertices", IDM_PERSP_LASSOMESH, "Lasso Vertices"),
      modeItem("Lasso Entire Meshes", IDM_PERSP_SELECTMSH, "Lasso Meshes"),
      modeItem("Add Cards", IDM_PERSP_ADDPLANE, "Add Card"),
      modeItem("Add Vertices", IDM_PERSP_ADDVERT, "Add vertices"),
      modeItem("Move Vertices", IDM_PERSP_EDITMESH, "Move Vertices"),
      modeItem("Scrub Timebar", IDM_PERSP_SCRUB, "Scrub Timebar"),
      modeItem("Zoom 2D", IDM_PERSP_ZOOM2D, "Zoom 2D"),
      item("Paint alpha", IDM_PERSP_PAINTMD).Checked(view.InMode("Paint Alpha", kPaintOpen)),
      item("Paint loop", IDM_PERSP_PAINTLOOP).Checked(view.InMode("Paint Alpha", kPaintLoop)),
      item("Pen Z alpha", IDM_PERSP_PENMD).Checked(view.InMode("Pen Alpha", kPenZigzag)),
      item("Pen S alpha", IDM_PERSP_SMPENMD).Checked(view.InMode("Pen Alpha", kPenSmooth)),
      modeItem("Add Stereo 2nd", IDM_PERSP_ADDSTER, "Add Stereo 2nd"),
  };
  MenuItems bars;
  if (view.toolbars)
    for (size_t bar = 0; bar < view.toolbars->set.bars.size(); ++bar) {
      const int id = kFirstToolbarCommand + int(bar);
      bars.push_back(
          MenuItem(view.toolbars->set.bars[bar].name, command(id), id).Checked(view.toolbars->set.bars[bar].visible));
    }
  // After the bars, what moves their arrangement between the scene, the user's defaults and the factory's.
  bars.push_back({});
  bars.push_back(item("Save as defaults", IDM_PERSP_SAVEBAR));
  bars.push_back(item("Restore to defaults", IDM_PERSP_DEFAULTBAR));
  bars.push_back(item("Restore to factory", IDM_PERSP_RESTOREBAR));
  MenuItems menu{
      item("Frame On Selected", IDM_PERSP_FRAMEON),
      item("Frame All", IDM_PERSP_FRAMEALL),
      item("Frame Exportable", IDM_PERSP_FRAMEEXPORTABLE),
      MenuItem(Translate("Look From..."), std::move(lookFrom)),
      item("Pan To Follow", IDM_PERSP_PAN2FOLLOW).Checked(view.panToFollow),
      MenuItem(Translate("View"), std::move(viewMenu)),
      MenuItem(Translate("Toolbars"), std::move(bars)),
      {},
      item("Navigate", IDM_PERSP_NAVIG).Checked(view.InMode("Navigate")),
      MenuItem(Translate("Other Modes"), std::move(otherModes)),
      {},
      item("Set as Edit Mesh", IDM_PERSP_SETEDITMESH),
      item("Clear Edit Mesh", IDM_PERSP_CLEAREDIT).Enabled(scene.GetMeshEdit() >= 0),
      item("Create mesh object", IDM_PERSP_CREATEMODE).Checked(view.InMode("Create mesh object")),
      MenuItem(Translate("Creation Object"), std::move(creation)),
      MenuItem(Translate("Mesh Operations"), std::move(meshOperations)),
      MenuItem(Translate("Texturing"), std::move(texturing)),
      MenuItem(Translate("GeoHTracking"),
               MenuItems{
                   modeItem("GeoH Create", IDM_PERSP_JEOCREATEMD, "GeoH Create"),
                   modeItem("GeoH Surface Lasso", IDM_PERSP_JEOSURFLASSOMD, "GeoH Surface Lasso"),
                   modeItem("GeoH Thru Lasso", IDM_PERSP_JEOTHRULASSOMD, "GeoH Thru Lasso"),
                   modeItem("GeoH Paint", IDM_PERSP_JEOPAINTLASSOMD, "GeoH Paint"),
                   modeItem("GeoH Airbrush", IDM_PERSP_JEOAIRBRUSHMD, "GeoH Airbrush"),
                   item("GeoH Thru airbrush", IDM_PERSP_JEOSURFORTHRU).Checked(Brush().through != 0),
                   modeItem("GeoH Weight Blur", IDM_PERSP_JEOWEIBLURMD, "GeoH Weight Blur"),
                   modeItem("GeoH Do-not-track Lasso", IDM_PERSP_JEODNTLASSOMD, "GeoH Lasso to Do Not Track"),
                   item("GeoH Updating", IDM_PERSP_JEOBRUPDATING).Checked(Brush().updating != 0),
                   item("GeoH Soften", IDM_PERSP_JEOSOFTEN),
                   item("Clear GeoH Painting", IDM_PERSP_JEOCLRPAINT),
                   modeItem("Smudge Mesh", IDM_PERSP_SMUDGEMD, "Smudge Mesh"),
                   modeItem("Relax Mesh", IDM_PERSP_RELAXMD, "Relax Mesh"),
                   item("Soft Smudge", IDM_PERSP_SOFTSMUDGE).Checked(Brush().softly != 0),
                   item("Lock Boundary", IDM_PERSP_RELAXLOCKBOUND).Checked(Brush().lockBoundary != 0),
                   modeItem("Pin Mesh", IDM_PERSP_PINATAMD, "Create/edit pins"),
                   item("Null Pin Errors", IDM_PERSP_NULLPINERRS),
                   item("Pins as lines", IDM_PERSP_PINDRAWASLINES).Checked(d.pinsAsLines),
                   item("Edit Pivots", IDM_EDIT_PIVOTS).Checked(scene.edit_pivots != 0),
                   item("Lock Children", IDM_EDIT_LOCKCHILDREN).Checked(scene.lock_children != 0),
                   item("Adjust Rig", IDM_EDIT_ADJUSTRIG).Checked(scene.adjust_rig != 0),
               }),
      MenuItem(Translate("Linking"),
               MenuItems{modeItem("Place Links on mesh", IDM_PERSP_PLACELINK, "Place Links on mesh"),
                         item("Align Via Links dialog", IDM_PERSP_ALIGNMSHLK),
                         item("Update mesh using links", IDM_PERSP_UPDLINK),
                         item("Show trackers with links", IDM_PERSP_SHOWLINK),
                         item("Add link and align mesh", IDM_PERSP_ALIGN2TRK),
                         item("Add links to selected", IDM_PERSP_ADDLINK),
                         item("Remove links from selected", IDM_PERSP_REMSELLINK),
                         item("Remove all links from mesh", IDM_PERSP_REMALLLINK)}),
      MenuItem(Translate("Grid"), std::move(grid)),
      item("Preview Movie", IDM_PERSP_PREVIEW),
      {},
      item("Lock to Current Cam.", IDM_PERSP_LOCK).Checked(view.IsLocked()),
      item("Stay Locked to Host", IDM_PERSP_LOCK2HOST).Checked(view.lockToHost),
      {},
  };
  // The lock list: each camera, followed by the moving objects it hosts. The mark is on the object the view looks
  // through, else (unless it follows the active object) on the one Lock would return to.
  const Ruid marked = view.IsLocked() ? view.lockedObjectId : view.lockToHost ? 0 : view.restoreLockId;
  const auto lockItem = [&](int object) {
    menu.push_back(
        MenuItem(scene.GetS(OBJECT, object, OBJ_NAME), command(kLockListFirst + object), kLockListFirst + object)
            .Checked(marked != 0 && scene.GetObjUniqueId(object) == marked));
  };
  for (int camera = 0; camera < scene.Count(OBJECT); ++camera) {
    if (scene.GetObjCamera(camera) != camera) continue;
    lockItem(camera);
    for (int object = 0; object < scene.Count(OBJECT); ++object)
      if (object != camera && scene.GetObjCamera(object) == camera) lockItem(object);
  }
  return menu;
}
