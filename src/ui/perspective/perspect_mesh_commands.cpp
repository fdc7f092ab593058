// The perspective view's mesh commands: editing the edit mesh's faces and vertices, and the target mesh's normals,
// texture coordinates and front projection. Each is one undo step.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/input.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_links.h"
#include "engine/mesh/mesh_queries.h"
#include "engine/texture/texture_alpha.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_geoh.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"

namespace {

// Tells which mesh a table command works on: Edit is the scene-wide edit mesh, Target the one that
// the view's TargetMesh() gives. RunPerspectMeshCommand turns the choice into an index before the
// command runs.
enum class MeshOf { Edit, Target };

// One row of the command table. `run` is called with a mesh index that is not negative and inside
// an open transaction, so it only makes its edits: the caller begins the step, accepts it under
// `undoName` and reports `usage`.
struct MeshCommand {
  int id;
  MeshOf mesh;
  const char* undoName;
  const char* usage;
  std::function<void(Perspect& view, int mesh)> run;
};

/// From the mesh's own coordinates to the view's eye, for operations that work as the view sees the mesh.
Transform ViewFromMesh(const Perspect& view, int mesh) {
  // Read from right to left: the mesh's transform at the view's frame takes a point into the
  // world, then the inverted eye transform takes it from the world to the eye.
  return Transform::Invert(view.Eye().worldFromEye) * GetMeshTransform(view.scene, mesh, view.Frame());
}

/// The camera that projects onto meshes: the object the view looks through, else the active object.
int ProjectingCamera(const Perspect& view) {
  return view.IsLocked() ? view.lockedObject : Focus(view.scene).ActiveObject();
}

// The vertex-deleting commands call this last, since a removed vertex may have been the one that
// set the extent of the positions or of the texture coordinates.
void RecomputeBounds(Scene& scene, int mesh) {
  ComputeVtxBounds(scene, mesh);
  ComputeTexCoBounds(scene, mesh);
}

// The table serves both the dispatch in RunPerspectMeshCommand and the list from
// PerspectMeshCommandIds, so a new row reaches both. The search stops at the first row with the
// id, so ids must be unique.
const MeshCommand kMeshCommands[] = {
    {IDM_PERSP_REMnREPAIR, MeshOf::Edit, "Remove and Repair", "Remove and repair",
     [](Perspect& view, int mesh) { RemoveAndRepair(Db(view.scene), mesh, ViewFromMesh(view, mesh)); }},
    {IDM_PERSP_SUBDIVFAC, MeshOf::Edit, "Subdivide facets", "Subdivide facets",
     [](Perspect& view, int mesh) { SubdivideFacets(Db(view.scene), mesh); }},
    {IDM_PERSP_DELMESH, MeshOf::Edit, "Delete faces", "Delete faces",
     [](Perspect& view, int mesh) { DeleteSelectedFaces(Db(view.scene), mesh); }},
    {IDM_PERSP_TRIANGULATE, MeshOf::Edit, "Triangulate mesh", "Triangulate Mesh",
     [](Perspect& view, int mesh) { TriangulateMesh(Db(view.scene), mesh, ViewFromMesh(view, mesh)); }},
    {IDM_PERSP_DELUNUSED, MeshOf::Edit, "Delete unused verts.", "Delete unused verts.",
     [](Perspect& view, int mesh) {
       DeleteUnusedVertices(Db(view.scene), mesh);
       RecomputeBounds(Db(view.scene), mesh);
     }},
    {IDM_PERSP_SUBDIVEDG, MeshOf::Edit, "Subdivide edges", "Subdivide edges",
     [](Perspect& view, int mesh) { SubdivideEdges(Db(view.scene), mesh); }},
    {IDM_PERSP_DELMESHVTX, MeshOf::Edit, "Delete vertices", "Delete vertices",
     [](Perspect& view, int mesh) {
       DeleteSelectedVertices(Db(view.scene), mesh);
       RecomputeBounds(Db(view.scene), mesh);
     }},
    {IDM_PERSP_SMOOTHNRM, MeshOf::Target, "Create smooth normals", "Create smooth normals",
     [](Perspect& view, int mesh) { ComputeNormals(Db(view.scene), mesh); }},
    {IDM_PERSP_CLEARNRM, MeshOf::Target, "Clear Vertex Normals", "Clear Vertex Normals",
     [](Perspect& view, int mesh) { ClearVtxNormals(Db(view.scene), mesh); }},
    {IDM_PERSP_CLEARTXT, MeshOf::Target, "Clear Texture Coords", "Clear Texture Coords",
     [](Perspect& view, int mesh) { ClearVtxTexCos(Db(view.scene), mesh); }},
    {IDM_PERSP_CROPTXT, MeshOf::Target, "Crop Texture Coords", "Crop Texture Coords",
     [](Perspect& view, int mesh) { CropTexCos(Db(view.scene), mesh); }},
    {IDM_PERSP_ASNTEXC, MeshOf::Target, "Assign Texture Coords", "Assign Texture Coords",
     [](Perspect& view, int mesh) {
       // This writes texture coordinates only. Unlike the frozen projection below, it doesn't tie
       // the mesh to the camera through MESH_TXOBJ.
       int camera = ProjectingCamera(view);
       ApplyCameraMap(view.scene, mesh, camera, view.Frame());
       CropTexCos(Db(view.scene), mesh);
     }},
    {IDM_PERSP_REVEAL, MeshOf::Target, "Remove front projection", "Remove front projection",
     [](Perspect& view, int mesh) {
       // A negative object means no projecting camera: the drawing code takes footage only where
       // MESH_TXOBJ is 0 or more. The frame goes back to -1 too, so no frozen frame number stays
       // behind.
       Db(view.scene).Put(-1, MESH, mesh, MESH_TXOBJ);
       Db(view.scene).Put(-1, MESH, mesh, MESH_TXFRM);
     }},
};

/// How a mesh takes its texture from the camera: its frame number for a frozen projection, else these.
constexpr int kFrozenProjection = 0;
// `source` goes into MESH_TXFRM as it stands, except for kFrozenProjection, which is replaced by
// the view's frame. At frame 37 the frozen command stores 37, the rolling one -1.
struct ProjectionCommand {
  int id, source;
  const char* undoName;
};
const ProjectionCommand kProjectionCommands[] = {
    {IDM_PERSP_FROZENCAMO, kFrozenProjection, "Frozen front project to mesh"},
    {IDM_PERSP_CAMOUFLAGE, -1, "Rolling front project to mesh"},
    {IDM_PERSP_TEXFROMSHOT, -2, "Texture Mesh from Shot"},
    {IDM_PERSP_TEXFROMSHOTGRN, -3, "Texture Mesh from Shot Greenscreened"},
    {IDM_PERSP_TEXFROMSHOTALP, -4, "Texture Mesh from Shot with Alpha"},
    {IDM_PERSP_TEXFROMROTOMASK, -5, "Texture Mesh from Shot RotoMask"},
};

// True means that the id belongs here, even if there was no target mesh to change; only false lets
// the caller go on searching.
bool RunProjectionCommand(Perspect& view, int id) {
  for (const ProjectionCommand& command : kProjectionCommands) {
    if (command.id != id) continue;
    MrvI& scene = view.scene;
    const int mesh = view.TargetMesh();
    if (mesh < 0) return true;
    int camera = ProjectingCamera(view);
    RecordUsage("PerspectMenu", {{"Operation", command.undoName}});
    Db(scene).Begin();
    Db(scene).Put(camera, MESH, mesh, MESH_TXOBJ);
    if (command.source == kFrozenProjection) {
      // A frozen projection keeps the texture coordinates and the image of its frame.
      ApplyCameraMap(scene, mesh, camera, view.Frame());
      // A value of 0 or more marks a fixed frame, whose texture serves every drawn frame. Negative
      // values follow the frame being drawn, which is why the other sources are all below zero.
      Db(scene).Put(view.Frame(), MESH, mesh, MESH_TXFRM);
    } else {
      Db(scene).Put(command.source, MESH, mesh, MESH_TXFRM);
    }
    Db(scene).Accept(command.undoName);
    GMCache::DropMesh(Db(scene), mesh);
    return true;
  }
  return false;
}

/// Delete last stroke and Delete all strokes: the one selected mesh's alpha strokes, and the alpha they painted.
bool RunStrokeCommand(Perspect& view, int id) {
  if (id != IDM_PERSP_DELSTROKE && id != IDM_PERSP_DELALLSTROKES) return false;
  MrvI& scene = view.scene;
  // Strokes belong to the selected mesh, not to the view's target mesh. With none or several
  // selected the command is used up without effect.
  const int mesh = OnlySelectedMesh(scene);
  if (mesh < 0) return true;
  Db(scene).Begin();
  if (id == IDM_PERSP_DELALLSTROKES) {
    DeleteAllStrokes(Db(scene), mesh);
  } else if (const int strokes = Db(scene).CountOrZero(MESH, mesh, MESH_STROKEHDR); strokes > 0) {
    // Stroke indices start at 0, so of three strokes the last is index 2. A mesh without strokes
    // skips the call, which would otherwise get index -1.
    DeleteStroke(Db(scene), mesh, strokes - 1);
  }
  // Comes after the deletion, so that the alpha reflects the remaining strokes, and before Accept,
  // so that its scene edits join the same undo step.
  UpdateTextureAlpha(scene, mesh);
  Db(scene).Accept("Delete all strokes");
  Windows(scene).FlushGLCaches();
  // The stroke that was last may just have been deleted, so it must not be taken up again for
  // editing.
  Alpha().editLastStroke = false;
  return true;
}

/// Parent to tracker: the one selected mesh follows the one selected tracker; with Shift it sits on the tracker.
void ParentToTracker(Perspect& view) {
  MrvI& scene = view.scene;
  const std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  // Anything but exactly one selected tracker becomes -1, which fails the test below.
  const int tracker = trackers.size() == 1 ? trackers.front() : -1;
  const int mesh = OnlySelectedMesh(scene);
  std::string message;
  Db(scene).Begin();
  const bool selected = mesh >= 0 && tracker >= 0;
  // The && keeps ParentMeshToTracker from being called with an index of -1. It may fill `message`
  // whether it succeeds or fails.
  const bool done = selected && ParentMeshToTracker(scene, mesh, tracker, view.Frame(), IsKeyDown(VK_SHIFT), message);
  // A locked mesh has said so with its own warning.
  if (!selected) message = Translate("Please select one mesh and one tracker");
  if (done) {
    RecordUsage("PerspectMenu", {{"Operation", "Parent mesh to tracker"}});
    Db(scene).Accept("Parent mesh to tracker");
  } else {
    // Drops whatever a failed attempt wrote and closes the transaction, which was opened before
    // the selection was checked.
    Db(scene).Cancel();
  }
  Windows(scene).RedrawAll();
  // The box waits for the user, so it comes only after the transaction is closed and the windows
  // are redrawn.
  if (!message.empty())
    MessageBox(view.window, message, Translate("Parent mesh to tracker"), MB_OK | (done ? 0 : MB_ICONEXCLAMATION));
}

}  // namespace

int OnlySelectedMesh(const MrvI& scene) {
  int only = -1;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
    if (!IsMeshSelected(Db(scene), mesh)) continue;
    // A second selected mesh settles the answer: with meshes 2 and 5 selected, `only` is 2 when 5
    // is reached, and the result is -1.
    if (only >= 0) return -1;
    only = mesh;
  }
  return only;
}

// Tries the two single commands first, then the stroke, projection and link groups, each of which
// opens its own transaction if it needs one, and last the table.
bool RunPerspectMeshCommand(Perspect& view, int id) {
  if (id == IDM_PERSP_JEOSOFTEN) {
    MrvI& scene = view.scene;
    Db(scene).Begin();
    SoftenGeoHWeights(view);
    Db(scene).Accept("Soften weights");
    Windows(scene).FlushGLCaches();
    return true;
  }
  if (id == IDM_PERSP_PARENTMESH) {
    ParentToTracker(view);
    return true;
  }
  if (RunStrokeCommand(view, id)) return true;
  if (RunProjectionCommand(view, id)) return true;
  if (RunPerspectLinkCommand(view, id)) return true;
  for (const MeshCommand& command : kMeshCommands) {
    if (command.id != id) continue;
    MrvI& scene = view.scene;
    const int edited = SceneWide(scene).GetMeshEdit();
    // The edit mesh's index is checked against the present count: with four meshes, 3 is accepted,
    // while 4 or -1 counts as no edit mesh.
    const int mesh = command.mesh == MeshOf::Edit ? (edited >= 0 && edited < Db(scene).Count(MESH) ? edited : -1)
                                                  : view.TargetMesh();
    if (mesh < 0) {
      // Only triangulating tells the user that an edit mesh is missing; the other commands end
      // silently, still reported as handled.
      if (id == IDM_PERSP_TRIANGULATE)
        MessageBox(view.window, "Must be an edit mesh active"_tr, "Perspective window"_tr, MB_OK);
      return true;
    }
    RecordUsage("PerspectMenu", {{"Operation", command.usage}});
    Db(scene).Begin();
    command.run(view, mesh);
    // Stands between the edit and Accept, so any scene change it makes belongs to the command's
    // undo step.
    FlushMeshScratch(Db(scene), mesh);
    Db(scene).Accept(command.undoName);
    // The cached mesh predates the edit, so it is dropped once the step is accepted.
    GMCache::DropMesh(Db(scene), mesh);
    return true;
  }
  return false;
}

// Lists the table's ids only; the soften, parent, stroke, projection and link commands are not
// among them. The span stays valid because the static vector behind it is filled once, on the
// first call, and never changed.
std::span<const int> PerspectMeshCommandIds() {
  static const std::vector<int> ids = [] {
    std::vector<int> all;
    for (const MeshCommand& command : kMeshCommands) all.push_back(command.id);
    return all;
  }();
  return ids;
}
