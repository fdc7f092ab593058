// The link commands of the perspective view's menu: links between the edit mesh's vertices and trackers are added,
// removed and followed, and a mesh is brought to a tracker by linking. Each change is one undo step.

#include <algorithm>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/autotrack/tools/add_many.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_links.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/tracking/add_many_dialog.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"

namespace {

/// Texts and captions come translated.
void Say(const Perspect& view, const std::string& text, const std::string& caption, unsigned icon = 0) {
  MessageBox(view.window, text, caption, MB_OK | icon);
}

/// The meshes the link commands act on: the edit mesh; else the selected meshes; else every mesh.
std::vector<int> LinkMeshes(const MrvI& scene) {
  // An edit mesh index outside the current mesh range counts as none, so the choice falls through
  // to the selection instead of handing the callers a bad index.
  if (const int edited = SceneWide(scene).GetMeshEdit(); edited >= 0 && edited < Db(scene).Count(MESH)) return {edited};
  std::vector<int> meshes;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh)
    if (IsMeshSelected(Db(scene), mesh)) meshes.push_back(mesh);
  // The result is empty only when the scene has no meshes, and the callers' loops then do nothing.
  if (meshes.empty())
    for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) meshes.push_back(mesh);
  return meshes;
}

// Returns -1 while the view is unlocked. CollectLinkedTrackers reads a negative shot as every
// shot; the commands that change links test the lock themselves and pass this on only when locked.
int LockedShot(const Perspect& view) {
  return view.IsLocked() ? Objects(view.scene).GetObjShot(view.LockedCamera()) : -1;
}

void UpdateFromLinks(Perspect& view) {
  MrvI& scene = view.scene;
  if (!view.IsLocked()) return Say(view, "Perspective window must be locked to camera"_tr, "Link update"_tr);
  // The list is taken once before the transaction opens, and all its meshes are updated in that
  // one transaction, so a single undo reverts them together.
  const std::vector<int> meshes = LinkMeshes(scene);
  RecordUsage("PerspectMenu", {{"Operation", "Update vertices from Links"}});
  Db(scene).Begin();
  for (const int mesh : meshes) {
    UpdateVerticesFromLinks(scene, mesh, view.Frame(), LockedShot(view));
    // What GMCache holds for the mesh predates the vertex update, so it is dropped after the
    // update, not before.
    GMCache::DropMesh(Db(scene), mesh);
  }
  Db(scene).Accept("Update vertices");
}

// Selected vertices with exactly one selected tracker are paired directly, which needs no lock: 3
// vertices and 1 tracker make three AddVLink calls. Any other selection needs a locked view,
// because the partners are then worked out for the locked object at the current frame. With 3
// vertices and 2 trackers the vertices decide, and the tracker selection is not passed on.
void AddLinks(Perspect& view) {
  MrvI& scene = view.scene;
  const std::string caption = "Add links to selected vertices/trackers"_tr;
  const int mesh = SceneWide(scene).GetMeshEdit();
  if (mesh < 0 || mesh >= Db(scene).Count(MESH)) return Say(view, "Must have an edit mesh set"_tr, caption);
  // The selection is copied into a list of its own, so the loop below does not walk database
  // storage while AddVLink writes to the database.
  const std::vector<int> vertices(SelectedVertices(Db(scene), mesh).begin(), SelectedVertices(Db(scene), mesh).end());
  const std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  RecordUsage("PerspectMenu", {{"SelectedVertices", std::to_string(vertices.size())},
                               {"SelectedTrackers", std::to_string(trackers.size())},
                               {"Operation", "Add links to selected vertices"}});
  if (!vertices.empty() && trackers.size() == 1) {
    Db(scene).Begin();
    for (const int vertex : vertices) AddVLink(scene, mesh, vertex, trackers.front());
    Db(scene).Accept("Add Links between selected vertex/tracker");
  } else if (!vertices.empty() || !trackers.empty()) {
    const bool byVertex = !vertices.empty();
    // The lock is tested before Begin, so this early return leaves no transaction open.
    if (!view.IsLocked())
      return Say(view, "Perspective window must be locked to a camera"_tr,
                 byVertex ? "Add Link to selected vertices"_tr : "Add Link to selected trackers"_tr);
    Db(scene).Begin();
    if (byVertex)
      LinkVerticesToTrackers(scene, mesh, view.lockedObject, view.Frame());
    else
      LinkTrackersToVertices(scene, mesh, view.lockedObject, view.Frame());
    Db(scene).Accept(byVertex ? "Add links to selected vertices" : "Add links to selected trackers");
  } else {
    return Say(view, "There must be vertices selected on the edit mesh, or one or more trackers selected"_tr, caption);
  }
  // Reached only after links were committed; each refusal above has already returned.
  GMCache::DropMesh(Db(scene), mesh);
}

void RemoveSelectedLinks(Perspect& view) {
  MrvI& scene = view.scene;
  RecordUsage("PerspectMenu", {{"Operation", "Delete links"}});
  Db(scene).Begin();
  if (const int mesh = SceneWide(scene).GetMeshEdit(); mesh >= 0 && mesh < Db(scene).Count(MESH)) {
    const std::vector<int> vertices(SelectedVertices(Db(scene), mesh).begin(), SelectedVertices(Db(scene), mesh).end());
    // A locked view limits the removal to links of its camera's shot. Unlocked, UnlinkVertex is
    // given no shot to limit it.
    for (const int vertex : vertices) {
      if (view.IsLocked())
        RemoveVLink(Db(scene), mesh, vertex, LockedShot(view));
      else
        UnlinkVertex(Db(scene), mesh, vertex);
    }
  } else if (const std::vector<int> trackers = Trackers(scene).SelectedTrackers(); !trackers.empty()) {
    // Trackers are consulted only when there is no valid edit mesh, and their unlinking takes no
    // shot, whether or not the view is locked.
    for (const int tracker : trackers) UnlinkTracker(Db(scene), tracker);
  } else {
    Say(view, "There must be vertices selected on the edit mesh, or one or more trackers selected"_tr,
        "Remove links from selected vertices/trackers"_tr);
  }
  Db(scene).Accept("Delete links");
}

// The reach depends on LinkMeshes: with no edit mesh and no selected mesh, it covers every mesh in
// the scene. Locking the view narrows the removal to one shot but not to fewer meshes.
void RemoveAllLinks(Perspect& view) {
  MrvI& scene = view.scene;
  RecordUsage("PerspectMenu", {{"Operation", "Delete all links on mesh"}});
  Db(scene).Begin();
  for (const int mesh : LinkMeshes(scene)) {
    if (view.IsLocked())
      UnlinkShot(Db(scene), LockedShot(view), mesh);
    else
      DeleteVLinks(Db(scene), mesh);
  }
  Db(scene).Accept("Delete all links on mesh");
}

void LinkAndAlign(Perspect& view) {
  MrvI& scene = view.scene;
  const std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  // Both none and several selected trackers become -1, so AlignMeshByLinking gets either one
  // definite tracker or a clear "none".
  const int tracker = trackers.size() == 1 ? trackers.front() : -1;
  const int edited = SceneWide(scene).GetMeshEdit(), mesh = edited < Db(scene).Count(MESH) ? edited : -1;
  // The operation says what is missing: the edit mesh, the one tracker, the one vertex or a solve.
  std::string message;
  // The transaction opens before the outcome is known, so both branches below must close it:
  // Accept on success, Cancel on failure, which leaves no undo step.
  Db(scene).Begin();
  const bool done = AlignMeshByLinking(scene, mesh, tracker, view.Frame(), message);
  if (done) {
    RecordUsage("PerspectMenu", {{"Operation", "Align mesh by moving it"}});
    Db(scene).Accept("Align mesh by linking");
    GMCache::DropMesh(Db(scene), mesh);
  } else {
    Db(scene).Cancel();
  }
  // The views show the outcome before the message about it.
  Windows(scene).RedrawAll();
  // A message can accompany success as well; only a failure shows the exclamation icon.
  if (!message.empty())
    MessageBox(view.window, message, "Align mesh by moving it, linking vertices to trackers"_tr,
               MB_OK | (done ? 0 : MB_ICONEXCLAMATION));
}

/// Flashes the trackers linked to the meshes that link commands act on: of the locked shot, or of every shot.
void ShowLinkedTrackers(Perspect& view) {
  MrvI& scene = view.scene;
  std::vector<int> trackers;
  // One list is passed through all the meshes, so a tracker linked to two of them is still listed
  // once.
  for (const int mesh : LinkMeshes(scene)) view.CollectLinkedTrackers(mesh, LockedShot(view), trackers);
  // The list replaces the previous one, even when no linked tracker was found.
  WindowState(scene).flashTrackers = std::move(trackers);
  FlashTrackers(scene);
}

void AddManyMore(Perspect& view) {
  RecordUsage("PerspectMenu", {{"Operation", "Add Many More"}});
  // An unlocked view has no object of its own to offer, so the scene's active object stands in.
  RunAddManyTrackers(view.scene, MainWindowOf(view.scene),
                     view.IsLocked() ? view.lockedObject : Focus(view.scene).ActiveObject(), view.Frame(),
                     LastLasso(view.scene));
}

}  // namespace

// Appends to the caller's list without clearing it, which lets calls for several meshes build one
// set. A negative shot accepts links of every shot, and a mesh index out of range adds nothing.
void Perspect::CollectLinkedTrackers(int mesh, int shot, std::vector<int>& trackers) const {
  if (mesh < 0 || mesh >= Db(scene).Count(MESH)) return;
  // The edit mesh with a vertex selection shows only the links of its selected vertices.
  const bool onlySelected = mesh == SceneWide(scene).GetMeshEdit() && !SelectedVertices(Db(scene), mesh).empty();
  const auto wanted = [&](int vertex) { return !onlySelected || GetVtxSelect(Db(scene), mesh, vertex); };
  const auto add = [&](int tracker) {
    // Links whose tracker index is outside the current range are skipped, and the search keeps the
    // list free of duplicates in order of first discovery.
    if (tracker >= 0 && tracker < Db(scene).Count(TRACKER) && std::ranges::find(trackers, tracker) == trackers.end())
      trackers.push_back(tracker);
  };
  for (const VertexTrackerLink& link : Db(scene).List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK))
    if ((shot < 0 || link.shot == shot) && wanted(link.vertex)) add(link.tracker);
  // One selected corner is enough: a triple link on vertices 4, 7 and 9 counts when only 7 is
  // selected.
  for (const TripleLink& link : Db(scene).List<TripleLink>(MESH, mesh, MESH_TRILINK))
    if ((shot < 0 || link.shot == shot) && (wanted(link.vertex[0]) || wanted(link.vertex[1]) || wanted(link.vertex[2])))
      add(link.tracker);
}

// False means the id is not a link command, so the caller can try it elsewhere. True means it was
// handled here, even if the command refused with a message.
bool RunPerspectLinkCommand(Perspect& view, int id) {
  switch (id) {
    case IDM_PERSP_SHOWLINK: ShowLinkedTrackers(view); break;
    // Returns directly, bypassing the shared redraw that follows the other commands.
    case IDM_PERSP_ALIGNMSHLK: AlignViaLinksCommand(view); return true;
    case IDM_TRACK_MANYMORE: AddManyMore(view); break;
    case IDM_PERSP_UPDLINK: UpdateFromLinks(view); break;
    case IDM_PERSP_ADDLINK: AddLinks(view); break;
    case IDM_PERSP_REMSELLINK: RemoveSelectedLinks(view); break;
    case IDM_PERSP_REMALLLINK: RemoveAllLinks(view); break;
    case IDM_PERSP_ALIGN2TRK: LinkAndAlign(view); break;
    default: return false;
  }
  Windows(view.scene).RedrawAll();
  return true;
}
