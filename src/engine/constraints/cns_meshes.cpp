// Placeholder trackers, the meshes that constraints generate from their solved shapes, and the mesh that a mesh
// constraint moves. All of them are edits inside the caller's transaction.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/random.h"
#include "core/language/language.h"
#include "core/os/clock.h"
#include "engine/constraints/cns_description.h"
#include "engine/constraints/cns_draw.h"
#include "engine/constraints/cns_edit.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"

namespace {

// An object that is its own parent does not count as moving, and a negative object number is
// refused before the database is read, so callers may pass a constraint's object unchecked.
bool IsMovingObject(const MrvI& scene, int object) {
  return object >= 0 && Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) != object;
}

/// The shape a kind leaves in the scene: the built-in primitive, the words of its name and type.
struct GeneratedShape {
  // The constraint's kind text, which UpdateGeneratedMesh uses as the search key; a kind with no
  // row in kShapes never gets a generated mesh.
  const char* kind;
  MeshKind mesh;
  const char* suffix;
};
constexpr GeneratedShape kShapes[] = {
    {"Box", MeshKind::Box, "Box"},
    {"Rectangular", MeshKind::Plane, "Plane"},
    {"Circle", MeshKind::Disk, "Circle"},
    {"Cylinder", MeshKind::Cylinder, "Cylinder"},
};

/// A colour that tells one generated mesh from the next: 24 random bits from the high-resolution counter.
int RandomMeshColor() {
  int64_t ticks = 0;
  QueryPerformanceCounter(&ticks);
  return ColorFromCounter(ticks);
}

// Runs when the constraint has no mesh yet. Storing the new mesh's Ruid in ADVCNS_MESH is what
// lets the next solve find and move this mesh instead of making another. The mesh is attached to
// its object here, before PlaceDrivenMesh sets the lock.
int MakeGeneratedMesh(MrvI& scene, int constraint, const GeneratedShape& shape) {
  Scene& db = Db(scene);
  const int mesh = NewMesh(scene);
  db.PutS(db.GetS(ADVCNS, constraint, ADVCNS_NAME) + shape.suffix, MESH, mesh, MESH_NAME);
  db.Put(static_cast<int>(shape.mesh), MESH, mesh, MESH_TYPENO);
  db.PutS(MeshKindTypeText(shape.mesh), MESH, mesh, MESH_TYPE);
  db.Put(1, MESH, mesh, MESH_BACKF);
  db.Put(0, MESH, mesh, MESH_SHADOW);
  db.Put(RandomMeshColor(), MESH, mesh, MESH_COLOR);
  BuildPrimitiveMesh(db, mesh, shape.mesh, true);
  const int object = AdvCns(scene).ConstraintObject(constraint);
  if (IsMovingObject(scene, object)) Meshes(scene).SetMeshObject(mesh, object);
  db.Put(db.Get<Ruid>(MESH, mesh, MESH_RUID), ADVCNS, constraint, ADVCNS_MESH);
  Windows(scene).FlushGLCaches();
  return mesh;
}

/// Moves a mesh that the constraint drives; its lock keeps hand edits off it between solves.
void PlaceDrivenMesh(MrvI& scene, int mesh, const Transform& worldFromMesh, const Vector& scale) {
  // The lock is opened first because the mesh is normally still locked from the previous solve.
  // The last write closes it again, whatever state the mesh came in with.
  Scene& db = Db(scene);
  db.Put(0, MESH, mesh, MESH_LOCK);
  db.Put(worldFromMesh, MESH, mesh, MESH_TRANSFORM);
  db.Put(scale, MESH, mesh, MESH_SCALE);
  db.Put(1, MESH, mesh, MESH_LOCK);
}

}  // namespace

// Returns the new tracker's index, or -1 when the kind is unknown, the constraint is full or it
// has no object. All these checks come before NewTracker, so a refusal leaves no stray tracker
// behind. With a maximum of 4, a constraint holding 3 gets its new tracker at position 3, and one
// holding 4 gets none.
int AddPlaceholderTracker(MrvI& scene, int constraint) {
  Scene& db = Db(scene);
  const AdvCnsDescription* kind = FindAdvCnsDescription(db.GetS(ADVCNS, constraint, ADVCNS_KIND));
  const int count = db.CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
  if (!kind || count >= kind->MaxTrackers()) return -1;
  const int object = AdvCns(scene).ConstraintObject(constraint);
  if (object < 0) return -1;
  const int tracker = Trackers(scene).NewTracker(object);
  db.PutS(SceneWide(scene).NumberedName(TRACKER, "Placeholder"), TRACKER, tracker, TRACKER_NAME);
  // The colour goes to whichever of the two attributes the interface flag selects; the other one
  // is not written here.
  const int colorAttribute = (UiState(scene).taffy_flags & TAFFY_ALT_COLORS) ? TRACKER_ALTCOLOR : TRACKER_COLOR;
  db.Put(static_cast<int>(ConstraintDrawColor(scene, constraint)), TRACKER, tracker, colorAttribute);
  db.Put(1, TRACKER, tracker, TRACKER_DONE);
  const Ruid id = db.Get<Ruid>(TRACKER, tracker, TRACKER_RUID);
  const std::span<const Ruid> ids = db.List<Ruid>(ADVCNS, constraint, ADVCNS_TRACKERS);
  // The Ruid is looked up first so that the tracker cannot enter the list twice. The count was
  // read before the tracker was made, so it is the position just past the earlier entries.
  if (std::ranges::find(ids, id) == ids.end()) AdvCns(scene).InsertTracker(constraint, id, count);
  Trackers(scene).RebuildObjTrackerLists();
  Trackers(scene).UpdateTkCache();
  return tracker;
}

// Takes the four result vectors of a solve. The first two make the pose; the meaning of the third
// and fourth depends on the kind. A "MeshLinked" constraint only moves the mesh it already has,
// while the kinds in kShapes make theirs on first use and then move it.
void UpdateGeneratedMesh(MrvI& scene, int constraint, const std::array<Vector, 4>& result) {
  const std::string kind = Db(scene).GetS(ADVCNS, constraint, ADVCNS_KIND);
  if (kind == "MeshLinked") {
    if (const int mesh = AdvCns(scene).ConstraintMesh(constraint); mesh >= 0) {
      const double size = result[2].x;
      PlaceDrivenMesh(scene, mesh, PoseFromAngles(result[0], result[1]), {size, size, size});
    }
    return;
  }
  const auto shape = std::ranges::find(kShapes, kind, &GeneratedShape::kind);
  // With generation switched off, a mesh made earlier stays where it was, neither moved nor
  // deleted.
  if (shape == std::end(kShapes) || Db(scene).Get<int>(ADVCNS, constraint, ADVCNS_GENERATE_MESH) == 0) return;
  int mesh = AdvCns(scene).ConstraintMesh(constraint);
  if (mesh < 0) mesh = MakeGeneratedMesh(scene, constraint, *shape);
  const Transform pose = PoseFromAngles(result[0], result[1]);
  switch (shape->mesh) {
    case MeshKind::Box: PlaceDrivenMesh(scene, mesh, pose, result[2]); break;
    case MeshKind::Plane: PlaceDrivenMesh(scene, mesh, pose, {result[2].x, result[2].y, 5.0}); break;
    case MeshKind::Disk: {
      // The third result holds a radius while the mesh is scaled by its full width, so a radius of
      // 3 gives a scale of 6.
      const double diameter = 2 * result[2].x;
      PlaceDrivenMesh(scene, mesh, pose, {diameter, diameter, 5.0});
      break;
    }
    default: {
      // The cylinder stands on the lowest of its trackers along the axis and reaches the highest.
      const double diameter = 2 * result[2].x;
      // The fourth result holds the lowest and highest positions along the pose's third axis. With
      // 2 and 7, the base moves 2 along that axis and the height becomes 5.
      Transform base = pose;
      base.t = pose.t + pose.row[2] * result[3].x;
      PlaceDrivenMesh(scene, mesh, base, {diameter, diameter, result[3].y - result[3].x});
      break;
    }
  }
}

// Returns an empty string on success, otherwise the message to show the user. Both refusals happen
// before anything is written, so the constraint keeps its earlier mesh and tracker list.
std::string LinkConstraintMesh(MrvI& scene, int constraint, int mesh) {
  Scene& db = Db(scene);
  if (mesh < 0 || mesh >= db.Count(MESH))
    return "Select the mesh containing tracker-vertex links, then click this button.";
  // A scale other than 1 has to go into the vertices, because the next solve overwrites MESH_SCALE
  // with its own uniform size and the proportions would be lost. With scale (2, 2, 1), vertex (1,
  // 2, 3) becomes (2, 4, 3).
  const Vector scale = db.Get<Vector>(MESH, mesh, MESH_SCALE);
  if (scale.x != 1.0 || scale.y != 1.0 || scale.z != 1.0) {
    // Baking changes the vertices for good: a locked mesh keeps them, and its link waits until it is unlocked.
    if (db.Get<int>(MESH, mesh, MESH_LOCK) != 0) {
      Windows(scene).WarnLocked();
      return "Trying to change something that is locked!";
    }
    const std::span<const Vector> stored = db.List<Vector>(MESH, mesh, MESH_VTX);
    std::vector<Vector> vertices(stored.begin(), stored.end());
    for (Vector& v : vertices) v = {v.x * scale.x, v.y * scale.y, v.z * scale.z};
    db.PutList(vertices, MESH, mesh, MESH_VTX);
    if (db.CountOrZero(MESH, mesh, MESH_NORMAL) > 0) {
      // Normals take the inverse scale to stay perpendicular to the stretched surface, then return
      // to unit length. A flattened axis with scale 0 contributes 0 instead of dividing by zero,
      // and a normal that ends up with no length is left as it is.
      const auto inverse = [](double k) { return k == 0 ? 0.0 : 1 / k; };
      const std::span<const Vector> storedNormals = db.List<Vector>(MESH, mesh, MESH_NORMAL);
      std::vector<Vector> normals(storedNormals.begin(), storedNormals.end());
      for (Vector& n : normals) {
        n = {n.x * inverse(scale.x), n.y * inverse(scale.y), n.z * inverse(scale.z)};
        if (const double length = Length(n); length > 0) n = n * (1 / length);
      }
      db.PutList(normals, MESH, mesh, MESH_NORMAL);
    }
    // The scale is now in the vertices, so it must return to 1 or it would apply twice. The bounds
    // are recomputed because the vertices moved.
    db.Put(Vector{1, 1, 1}, MESH, mesh, MESH_SCALE);
    ComputeVtxBounds(db, mesh);
  }
  // This must precede ReimportLinkedTrackers, which finds the mesh through the constraint.
  db.Put(db.Get<Ruid>(MESH, mesh, MESH_RUID), ADVCNS, constraint, ADVCNS_MESH);
  ReimportLinkedTrackers(scene, constraint);
  db.Put(0, MESH, mesh, MESH_LOCK);
  if (const int object = AdvCns(scene).ConstraintObject(constraint); IsMovingObject(scene, object))
    Meshes(scene).SetMeshObject(mesh, object);
  db.Put(1, MESH, mesh, MESH_LOCK);
  return {};
}

// Replaces the constraint's tracker list with the trackers linked to its mesh, in ascending index
// order. Without a mesh it returns 0 and leaves the list alone.
int ReimportLinkedTrackers(MrvI& scene, int constraint) {
  Scene& db = Db(scene);
  const int mesh = AdvCns(scene).ConstraintMesh(constraint);
  if (mesh < 0) return 0;
  std::vector<int> trackers;
  for (const VertexTrackerLink& link : db.List<VertexTrackerLink>(MESH, mesh, MESH_TRACKER_LINK))
    trackers.push_back(link.tracker);
  for (const TripleLink& link : db.List<TripleLink>(MESH, mesh, MESH_TRILINK)) trackers.push_back(link.tracker);
  // A tracker may appear in several links and in both link lists; sorting brings the repeats
  // together for unique. Links to 7, 3 and 7 leave 3 and 7.
  std::ranges::sort(trackers);
  trackers.erase(std::ranges::unique(trackers).begin(), trackers.end());
  // Deleting from the end keeps the remaining positions valid while the list shrinks.
  for (int i = db.CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS) - 1; i >= 0; --i)
    db.Delete(1, ADVCNS, constraint, ADVCNS_TRACKERS, i);
  for (const int t : trackers) {
    // A link can carry a number that matches no tracker, so the range is tested before the Ruid is
    // read.
    if (t < 0 || t >= db.Count(TRACKER)) continue;
    const Ruid id = db.Get<Ruid>(TRACKER, t, TRACKER_RUID);
    // The list is fetched again on each pass because the insertion below changes it.
    const std::span<const Ruid> ids = db.List<Ruid>(ADVCNS, constraint, ADVCNS_TRACKERS);
    if (std::ranges::find(ids, id) == ids.end()) AdvCns(scene).InsertTracker(constraint, id, -1);
  }
  return static_cast<int>(trackers.size());
}
