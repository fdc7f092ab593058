/*
 * Keeps the records that tie mesh vertices to trackers and moves vertices onto the solved
 * positions of their trackers. Vertex links are found by binary search, so every insertion goes
 * through FindLink, which gives the place that keeps the list in order; triangle links are simply
 * appended. The functions that move vertices write the positions first and recompute the bounds
 * once at the end, only if something moved. The two functions that link by sight compare image
 * positions at one frame and record each match through AddVLink.
 */
#include "engine/mesh/mesh_links.h"

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_queries.h"
#include "engine/mesh/mesh_view.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

/// The place of a link, or where it would go, and whether it is there.
std::pair<int, bool> FindLink(const Scene& scene, int mesh, int vertex, int shot) {
  const std::span links = scene.List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK);
  const auto key = [](const VertexTrackerLink& link) { return std::pair(link.shot, link.vertex); };
  // With links (0,4), (1,2) and (1,7) as shot and vertex, looking for vertex 5 on shot 1 gives
  // place 2 and false, so an insert at 2 keeps the order.
  const auto found = std::ranges::lower_bound(links, std::pair(shot, vertex), {}, key);
  return {int(found - links.begin()), found != links.end() && key(*found) == std::pair(shot, vertex)};
}

/// Of one mesh, or with -1 of all.
template <class Matches>
void DeleteLinks(Scene& scene, int onlyMesh, const Matches& matches) {
  // The second argument only carries the type of link to read. `matches` is called with both
  // types, so it has to accept either.
  const auto sift = [&]<class Link>(const Address& list, Link) {
    // Runs from the back, so that a deletion shifts only entries that were already tested.
    for (int i = scene.Count(list) - 1; i >= 0; --i) {
      if (matches(scene.Get<Link>(list, i))) scene.Delete(1, list, i);
    }
  };
  // With onlyMesh 3 this visits just 3; with -1 it runs from 0 to the number of meshes.
  for (int mesh = std::max(onlyMesh, 0); mesh < (onlyMesh < 0 ? scene.Count(MESH) : onlyMesh + 1); ++mesh) {
    sift({MESH, mesh, MESH_TRACKER_LINK}, VertexTrackerLink());
    sift({MESH, mesh, MESH_TRILINK}, TripleLink());
  }
}

bool Uses(const VertexTrackerLink& link, int vertex) { return link.vertex == vertex; }
// A triangle link counts as using the vertex when any of its three corners is that vertex.
bool Uses(const TripleLink& link, int vertex) { return std::ranges::count(link.vertex, vertex); }

bool CanLinkInView(const MrvI& scene, int mesh, int object, int frame) {
  Transform ignored;
  return mesh >= 0 && Objects(scene).GetObjShot(object) >= 0 && Objects(scene).GetObjTransform(object, frame, ignored);
}

/// A solved tracker is seen where its solution is, an unsolved one where it was tracked.
std::optional<MvPoint> TrackerImage(const MrvI& scene, const MeshView& view, int tracker, int frame) {
  // A solved tracker whose position doesn't project gives nothing; its tracked position isn't
  // tried instead.
  if (const std::optional<Vector> world = Trackers(scene).GetTkSolvedWorld(tracker, frame)) return view.Project(*world);
  MvPoint tracked;
  // The call fills `tracked` while the condition is evaluated, before either branch reads it.
  return Trackers(scene).GetTkPos(tracker, frame, tracked) & TK_VALID ? std::optional(tracked) : std::nullopt;
}

/// A point in the mesh's placed frame as a vertex, the mesh's scale taken off. An axis scaled to nothing keeps the
/// point's own coordinate, which puts the vertex on its tracker again should the axis be scaled once more.
Vector Unscaled(const Scene& db, int mesh, Vector local) {
  const Vector scale = db.Get<Vector>(MESH, mesh, MESH_SCALE);
  // A local point (6, 4, 5) with scale (2, 4, 0) becomes (3, 1, 5).
  for (int axis = 0; axis < 3; ++axis) local[axis] /= scale[axis] ? scale[axis] : 1;
  return local;
}

/// The position that a stationary tracker of the mesh's host gives a vertex.
std::optional<Vector> SolvedVertex(const MrvI& scene, int mesh, int tracker) {
  const Scene& db = Db(scene);
  const int object = Trackers(scene).GetTkObject(tracker), host = db.Get<int>(MESH, mesh, MESH_PARENT);
  // Only stationary trackers that aren't marked far give a position. A mesh without a host takes
  // trackers of any camera object, a hosted mesh only those of its own host.
  if (Trackers(scene).GetTkSolveStatus(tracker) != TKSOLVE_STATIC || db.Get<bool>(TRACKER, tracker, TRACKER_GOTFAR) ||
      (host < 0 ? !Objects(scene).IsCamera(object) : object != host)) {
    return std::nullopt;
  }
  // There is no frame here, so the stored placement is inverted rather than the one at a frame.
  // The placement comes off before the scale, the reverse of the order in which they are applied
  // to a vertex.
  return Unscaled(db, mesh,
                  TransformPoint(db.Get<Vector>(TRACKER, tracker, TRACKER_SOLVE),
                                 Transform::Invert(db.Get<Transform>(MESH, mesh, MESH_TRANSFORM))));
}

/// Moves each vertex linked on the shot onto its tracker's solved position at the frame.
bool MoveVerticesToShotLinks(MrvI& scene, int mesh, int frame, int shot) {
  bool moved = false;
  const Transform meshFromWorld = Transform::Invert(GetMeshTransform(scene, mesh, frame));
  for (const VertexTrackerLink& link : Db(scene).List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK)) {
    if (link.shot != shot) continue;
    if (const std::optional<Vector> world = Trackers(scene).GetTkSolvedWorld(link.tracker, frame)) {
      Db(scene).Put(Unscaled(Db(scene), mesh, TransformPoint(*world, meshFromWorld)), MESH, mesh, MESH_VTX,
                    link.vertex);
      moved = true;
    }
  }
  // The positions were written straight into the list, so what is cached about the geometry must
  // go; one flush covers all of them.
  if (moved) FlushMeshScratch(Db(scene), mesh);
  return moved;
}

}  // namespace

// A vertex has at most one link for each shot. A new entry is opened only when FindLink finds
// none; otherwise the Put overwrites the old tracker in place.
void AddVLink(MrvI& scene, int mesh, int vertex, int tracker) {
  const int shot = Trackers(scene).GetTkShot(tracker);
  const auto [place, exists] = FindLink(Db(scene), mesh, vertex, shot);
  if (!exists) Db(scene).Insert(1, MESH, mesh, MESH_TRACKER_LINK, place);
  Db(scene).Put(VertexTrackerLink{shot, vertex, tracker}, MESH, mesh, MESH_TRACKER_LINK, place);
}

int TrkVLink(const Scene& scene, int mesh, int vertex, int shot) {
  const auto [place, exists] = FindLink(scene, mesh, vertex, shot);
  return exists ? scene.Get<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK, place).tracker : -1;
}

void RemoveVLink(Scene& scene, int mesh, int vertex, int shot) {
  if (const auto [place, exists] = FindLink(scene, mesh, vertex, shot); exists)
    scene.Delete(1, MESH, mesh, MESH_TRACKER_LINK, place);
}

bool AddTriangleLink(MrvI& scene, int mesh, int tracker, int frame, const std::array<int, 3>& vertices) {
  const std::optional<Vector> position = Trackers(scene).GetTkSolvedWorld(tracker, frame);
  if (!position) return false;
  const auto at = [&](int i) { return GetVertexWorld(scene, mesh, vertices[i], frame); };
  Vector mixing;
  // The corners and the tracker are all taken in world space at the same frame, so the weights
  // hold for the mesh as it is placed then.
  ComputeMixingCoefficients({at(0), at(1), at(2)}, *position, mixing);
  const Vector3f weights = ToVector3f(mixing);
  Db(scene).Append(TripleLink{tracker,
                              Trackers(scene).GetTkShot(tracker),
                              {vertices[0], vertices[1], vertices[2]},
                              {weights.x, weights.y, weights.z}},
                   MESH, mesh, MESH_TRILINK);
  return true;
}

bool TrilinkPlaneCorners(MrvI& scene, int mesh, int tracker, int frame) {
  const Vector segments = Db(scene).Get<Vector>(MESH, mesh, MESH_SEGMENTS);
  // With 4 by 3 segments a row has 5 vertices, so the corners are 0, 4 and 5 * 3 = 15. This relies
  // on the vertices still being numbered row by row; nothing here checks it.
  const int columns = int(std::lrint(segments.x)), rows = int(std::lrint(segments.y));
  return AddTriangleLink(scene, mesh, tracker, frame, {0, columns, (columns + 1) * rows});
}

void DeleteVLinks(Scene& scene, int mesh) {
  scene.Clear(MESH, mesh, MESH_TRACKER_LINK);
  scene.Clear(MESH, mesh, MESH_TRILINK);
}

// Only removes links: those that remain keep their vertex numbers, so a caller that renumbers
// vertices must adjust them itself.
void UnlinkVertex(Scene& scene, int mesh, int vertex) {
  DeleteLinks(scene, mesh, [&](const auto& link) { return Uses(link, vertex); });
}

void UnlinkShot(Scene& scene, int shot, int mesh) {
  DeleteLinks(scene, mesh, [&](const auto& link) { return link.shot == shot; });
}

void UnlinkTracker(Scene& scene, int tracker) {
  DeleteLinks(scene, -1, [&](const auto& link) { return link.tracker == tracker; });
}

void UpdateVerticesFromLinks(MrvI& scene, int mesh, int frame, int shot) {
  bool moved = false;
  for (const VertexTrackerLink& link : Db(scene).List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK)) {
    // The test doesn't depend on the link, so one call uses one branch throughout. In this one
    // links of all shots count; a vertex linked on two shots ends on the higher shot's tracker if
    // both qualify, as the list is in shot order.
    if (frame < 0 || shot < 0) {
      const std::optional<Vector> local = SolvedVertex(scene, mesh, link.tracker);
      if (local) Db(scene).Put(*local, MESH, mesh, MESH_VTX, link.vertex);
      moved |= local.has_value();
    } else if (const std::optional<Vector> world = Trackers(scene).GetTkSolvedWorld(link.tracker, frame);
               world && link.shot == shot) {
      SetVertexWorld(scene, mesh, link.vertex, *world, frame);
      moved = true;
    }
  }
  if (moved) ComputeVtxBounds(Db(scene), mesh);
}

void UpdateVerticesFromShotLinks(MrvI& scene, int mesh, int frame, int shot) {
  if (MoveVerticesToShotLinks(scene, mesh, frame, shot)) ComputeVtxBounds(Db(scene), mesh);
}

int LinkVerticesToTrackers(MrvI& scene, int mesh, int object, int frame) {
  if (!CanLinkInView(scene, mesh, object, frame)) return 0;
  const MeshView view(scene, object, frame);
  // Tracker images don't depend on the vertex, so they are gathered once before the loop over the
  // selection.
  std::vector<std::pair<int, MvPoint>> candidates;
  for (const int tracker : Trackers(scene).ObjTrackers(object)) {
    if (const std::optional<MvPoint> image = TrackerImage(scene, view, tracker, frame))
      candidates.emplace_back(tracker, *image);
  }
  int links = 0;
  bool moved = false;
  for (const int vertex : SelectedVertices(Db(scene), mesh)) {
    const std::optional<MvPoint> image = view.Project(GetVertexWorld(scene, mesh, vertex, frame));
    // The minimum of an empty range is undefined, so the empty case must be left before it is
    // taken.
    if (!image || candidates.empty()) continue;
    const auto [tracker, seen] =
        std::ranges::min(candidates, {}, [&](const auto& c) { return Distance(c.second, *image); });
    // Only the nearest tracker is tried, against its own size. A vertex 0.03 from a tracker of
    // size 0.02 and 0.05 from one of size 0.1 gets no link.
    if (Distance(seen, *image) >= Trackers(scene).GetTkSize(tracker, frame)) continue;
    AddVLink(scene, mesh, vertex, tracker);
    ++links;
    const std::optional<Vector> world = Trackers(scene).GetTkSolvedWorld(tracker, frame);
    // An unsolved tracker still gets its link but can't move the vertex, and a vertex already
    // within 1e-4 in the image is left where it is.
    if (world && Distance(seen, *image) > 1e-4) {
      SetVertexWorld(scene, mesh, vertex, *world, frame);
      moved = true;
    }
  }
  if (moved) ComputeVtxBounds(Db(scene), mesh);
  return links;
}

int LinkTrackersToVertices(MrvI& scene, int mesh, int object, int frame) {
  if (!CanLinkInView(scene, mesh, object, frame)) return 0;
  const MeshView view(scene, object, frame);
  // Includes the mesh's scale, because the vertices below are read as stored, without it.
  const Transform worldFromStored = GetScaledMeshTransform(scene, mesh, frame);
  const std::span<const Vector> vertices = Db(scene).List<Vector>(MESH, mesh, MESH_VTX);
  int links = 0;
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    const std::optional<MvPoint> seen = TrackerImage(scene, view, tracker, frame);
    for (int vertex = 0; seen && vertex < int(vertices.size()); ++vertex) {
      const std::optional<MvPoint> image = view.Project(TransformPoint(vertices[vertex], worldFromStored));
      // The larger of the two axis differences must be below 1e-5. The loop goes on after a match,
      // so vertices that coincide or lie behind one another in the view are all linked to the
      // tracker.
      if (!image || std::max(std::abs(image->x - seen->x), std::abs(image->y - seen->y)) >= 1e-5) continue;
      AddVLink(scene, mesh, vertex, tracker);
      ++links;
    }
  }
  return links;
}
