// The perspective view's grid: where each grid mode lays it, the Grid menu's commands that move it onto axes, objects,
// meshes and picked geometry or make it the ground, and "Convert to Mesh", which turns trackers into a mesh of linked
// vertices placed where the trackers are solved.
//
// A grid placement is a transform whose rows 0 and 1 span the grid plane and whose row 2 is its normal; its translation
// is the grid's origin, in the world.

#include <chrono>
#include <cmath>
#include <vector>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "engine/mesh/card_fit.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_links.h"
#include "engine/solve/transform_applier.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_grid_commands.h"
#include "ui/window/commands.h"

namespace {

/// The six world-axis grids, `position` along their axis.
Transform AxisGrid(GridMode mode, double position) {
  const double p = position;
  switch (mode) {
    case GridMode::Ceiling: return Transform::FromRows({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, p});
    case GridMode::Back: return Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, p, 0});
    case GridMode::Front: return Transform::FromRows({-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, p, 0});
    case GridMode::LeftSide: return Transform::FromRows({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {p, 0, 0});
    case GridMode::RightSide: return Transform::FromRows({0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {p, 0, 0});
    default: return Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, p});
  }
}

/// The axis grid that an object grid lays in its object's own coordinates.
GridMode AxisGridOfObjectGrid(GridMode mode) {
  switch (mode) {
    case GridMode::ForwardObject: return GridMode::Back;
    case GridMode::BackwardObject: return GridMode::Front;
    case GridMode::UpwardObject: return GridMode::Floor;
    case GridMode::DownwardObject: return GridMode::Ceiling;
    case GridMode::LeftwardObject: return GridMode::RightSide;
    default: return GridMode::LeftSide;
  }
}

bool IsObjectGrid(GridMode mode) { return int(mode) >= int(GridMode::ForwardObject); }

/// The world points that "To Facet/Verts/Trkrs" fits: the edit mesh's one selected face, else its selected vertices,
/// else the selected solved trackers.
std::vector<Vector> PickedPoints(const Perspect& view, int frame) {
  MrvI& scene = view.scene;
  std::vector<Vector> points;
  if (const int mesh = SceneWide(scene).GetMeshEdit(); mesh >= 0 && mesh < Db(scene).Count(MESH)) {
    if (const std::span<const int> faces = SelectedFaces(Db(scene), mesh); faces.size() == 1) {
      const Face face = Db(scene).Get<Face>(MESH, mesh, MESH_FACE, faces[0]);
      for (const int vertex : face.v) points.push_back(GetVertexWorld(scene, mesh, vertex, frame));
      return points;
    }
    for (const int vertex : SelectedVertices(Db(scene), mesh))
      points.push_back(GetVertexWorld(scene, mesh, vertex, frame));
    if (!points.empty()) return points;
  }
  for (const int tracker : Trackers(scene).SelectedTrackers())
    if (const std::optional<Vector> solved = Trackers(scene).GetTkSolvedWorld(tracker, frame))
      points.push_back(*solved);
  return points;
}

/// A grid frame on a plane, facing the eye at `eye`: its first row horizontal where the plane isn't.
Transform PlaneGrid(Vector normal, const Vector& origin, const Vector& eye) {
  Vector across = Cross(normal, {0, 0, 1});
  across = Length(across) < 1e-12 ? Vector{1, 0, 0} : Normalized(across);
  if (Dot(eye - origin, normal) < 0) normal = -normal, across = -across;
  return Transform::FromRows(across, Normalized(Cross(normal, across)), normal, origin);
}

/// The text comes translated.
void Say(const Perspect& view, const std::string& text) {
  MessageBox(view.window, text, "Perspective window"_tr, MB_OK);
}

}  // namespace

Transform GridPlacement(const Perspect& view) {
  switch (view.gridMode) {
    case GridMode::Camera: {
      // The camera grid stands the grid position ahead of the eye, facing it.
      const Transform& eye = view.Eye().worldFromEye;
      return Transform::FromRows(eye.row[0], eye.row[1], eye.row[2], eye.t - eye.row[2] * view.gridPosition);
    }
    case GridMode::Custom: return UiState(view.scene).custom_grid;
    default: break;
  }
  if (!IsObjectGrid(view.gridMode)) return AxisGrid(view.gridMode, view.gridPosition);
  // An object grid goes with its moving object from frame to frame; a camera can't carry one.
  MrvI& scene = view.scene;
  const int object = view.gridObject;
  if (object < 0 || object >= Db(scene).Count(OBJECT) || Objects(scene).IsCamera(object)) return Transform();
  Transform worldFromObject;
  Objects(scene).GetObjTransform(object, view.Frame(), worldFromObject);
  return worldFromObject * AxisGrid(AxisGridOfObjectGrid(view.gridMode), view.gridPosition);
}

void Perspect::SetObjectGrid(GridMode mode) {
  const ThingPtr selection = MakeSelectionThing(scene);
  if (selection && selection->Kind() == THING_MESH) {
    // The grid stays where the mesh is now.
    const int mesh = selection->MeshIndex();
    UiState(scene).custom_grid =
        GetMeshTransform(scene, mesh, Focus(scene).CurrentFrame()) * AxisGrid(AxisGridOfObjectGrid(mode), 0);
    SetGridMode(GridMode::Custom);
    gridObject = -1, gridPosition = 0;
  } else if (const int active = Focus(scene).ActiveObject(); active < 0 || Objects(scene).IsCamera(active)) {
    MessageBox(window,
               "This grid type requires one mesh to be selected or a moving-object to be active in the main user "
               "interface to be the parent."_tr,
               "Perspective window"_tr, MB_OK);
    return;
  } else {
    SetGridMode(mode);
    gridPosition = 0, gridObject = active;
  }
  Redraw();
}

void Perspect::AlignGridToSelection() {
  const int frame = Frame();
  const std::vector<Vector> points = PickedPoints(*this, frame);
  if (points.empty()) return;
  if (points.size() <= 2) {
    // One point moves the grid there; two turn it about its normal to run along them.
    if (gridMode != GridMode::Custom) UiState(scene).custom_grid = GridPlacement(*this);
    Transform& grid = UiState(scene).custom_grid;
    if (points.size() == 1) {
      grid.t = points[0];
    } else if (const Vector side = Cross(grid.row[2], points[1] - points[0]); Length(side) > 0) {
      grid.row[1] = Normalized(side);
      grid.row[0] = Cross(grid.row[1], grid.row[2]);
    }
    SetGridMode(GridMode::Custom);
    return;
  }
  SetupView(frame);
  const Vector eye = Eye().worldFromEye.t;
  if (points.size() == 3) {
    const Vector normal = Normalized(Cross(points[1] - points[0], points[2] - points[0]));
    if (!(Length(normal) > 0)) return;
    UiState(scene).custom_grid = PlaneGrid(normal, (points[0] + points[1] + points[2]) / 3, eye);
  } else {
    const std::optional<CardPlane> plane = FitCardToTrackers(points, eye, true);
    if (!plane) return;
    Vector sum;
    int inliers = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      if (!plane->inliers[i]) continue;
      sum += points[i] - plane->normal * (Dot(plane->normal, points[i]) - plane->offset);
      ++inliers;
    }
    if (inliers == 0) return;
    UiState(scene).custom_grid = PlaneGrid(plane->normal, sum / inliers, eye);
  }
  SetGridMode(GridMode::Custom);
}

void Perspect::MakeGridTheGround() {
  RecordUsage("PerspectMenu", {{"Operation", "Make grid the ground"}});
  Db(scene).Begin();
  ApplyObjectTransform(scene, -1, Frame(), Transform::Invert(GridPlacement(*this)), 0,
                       UiState(scene).whole_affects_meshes != 0, 1);
  SetGridMode(GridMode::Floor);
  Db(scene).Accept("Make grid the ground");
}

int NewTrackerMesh(MrvI& scene) {
  Scene& db = Db(scene);
  const int mesh = NewMesh(scene);
  db.PutS(SceneWide(scene).FirstFreeName(MESH, "TrkMesh", 2), MESH, mesh, MESH_NAME);
  db.PutS("TrackerMesh", MESH, mesh, MESH_TYPE);
  db.Put(1, MESH, mesh, MESH_BACKF);
  // An arbitrary colour for each new tracker mesh.
  db.Put(int(std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF), MESH, mesh, MESH_COLOR);
  const int object = Focus(scene).ActiveObject();
  if (object >= 0 && !Objects(scene).IsCamera(object)) Meshes(scene).SetMeshObject(mesh, object);
  SceneWide(scene).SetMeshEdit(mesh);
  return mesh;
}

int Perspect::ConvertTrackersToMesh() {
  const int frame = Frame();
  const int edited = SceneWide(scene).GetMeshEdit();
  const bool existing = edited >= 0 && edited < Db(scene).Count(MESH);
  std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  if (trackers.empty()) trackers = Trackers(scene).ObjTrackers(Focus(scene).ActiveObject());
  const int mesh = existing ? edited : NewTrackerMesh(scene);
  if (existing) ClearVtxSelect(Db(scene), mesh), ClearFaceSelect(Db(scene), mesh);
  int vertex = Db(scene).CountOrZero(MESH, mesh, MESH_VTX);
  for (const int tracker : trackers) {
    // A tracker without a solved place still gets its vertex, at the origin, so that the numbering follows the list.
    SetVertexWorld(scene, mesh, vertex, Trackers(scene).GetTkSolvedWorld(tracker, frame).value_or(Vector()), frame);
    AddVLink(scene, mesh, vertex, tracker);
    if (existing) SetVtxSelect(Db(scene), mesh, vertex, true);
    ++vertex;
  }
  FlushMeshScratch(Db(scene), mesh);
  ComputeVtxBounds(Db(scene), mesh);
  SceneWide(scene).SetMeshEdit(mesh);
  return mesh;
}

bool RunGridCommand(Perspect& view, int id) {
  MrvI& scene = view.scene;
  switch (id) {
    case IDM_PERSP_FLOORGRID:
    case IDM_PERSP_CEILGRID:
    case IDM_PERSP_BACKGRID:
    case IDM_PERSP_FRONTGRID:
    case IDM_PERSP_LEFTGRID:
    case IDM_PERSP_RIGHTGRID:
      for (int mode = 0; mode < int(GridMode::Camera); ++mode)
        if (GridModeCommand(GridMode(mode)) == id) view.SetGridMode(GridMode(mode));
      view.gridPosition = 0;
      return true;
    case IDM_PERSP_CAMGRID:
      view.SetGridMode(GridMode::Camera);
      view.gridPosition = Objects(scene).GetObjWorldSize(Focus(scene).ActiveObject());
      return true;
    case IDM_PERSP_CUSTGRID: view.SetGridMode(GridMode::Custom); return true;
    case IDM_PERSP_GOBFWD:
    case IDM_PERSP_GOBBWD:
    case IDM_PERSP_GOBUPWD:
    case IDM_PERSP_GOBDNWD:
    case IDM_PERSP_GOBLFWD:
    case IDM_PERSP_GOBRTWD:
      view.SetObjectGrid(GridMode(int(GridMode::ForwardObject) + id - IDM_PERSP_GOBFWD));
      return true;
    case IDM_PERSP_ALIGNGRID: view.AlignGridToSelection(); return true;
    case IDM_PERSP_GRID2GROUND: view.MakeGridTheGround(); return true;
    case IDM_PERSP_CONVERTMESH: {
      RecordUsage("PerspectMenu", {{"Operation", "Convert trackers to mesh"}});
      Db(scene).Begin();
      const int mesh = view.ConvertTrackersToMesh();
      Db(scene).Accept("Convert trackers to mesh");
      GMCache::DropMesh(Db(scene), mesh);
      return true;
    }
    case IDM_PERSP_PUNCHIN: {
      const int mesh = SceneWide(scene).GetMeshEdit();
      if (mesh < 0 || mesh >= Db(scene).Count(MESH)) {
        Say(view, "Must be an edit mesh active"_tr);
        return true;
      }
      const std::vector<int> trackers = Trackers(scene).SelectedTrackers();
      if (trackers.empty()) {
        Say(view, "Must be one or more trackers selected"_tr);
        return true;
      }
      RecordUsage("PerspectMenu", {{"Operation", "Punch trackers into mesh"}});
      Db(scene).Begin();
      for (const int tracker : trackers) PunchTrackerIntoMesh(scene, mesh, tracker, view.Frame());
      FlushMeshScratch(Db(scene), mesh);
      Db(scene).Accept("Punch trackers into mesh");
      GMCache::DropMesh(Db(scene), mesh);
      return true;
    }
    default: return false;
  }
}
