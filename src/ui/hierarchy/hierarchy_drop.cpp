// Dropping the selection onto a row of the hierarchy view: meshes onto trackers or objects, trackers onto another
// object, moving objects onto another camera or GeoH parent, flexes onto objects, roto splines onto another camera or
// another place in a shot's list, and copies of extra points onto the empty area. Control drops copies; Shift keeps
// the stored placement relative to the new parent instead of the world placement at the current frame.
#include <algorithm>
#include <string>

#include "core/base/strings.h"
#include "core/platform/common_dialogs.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/geoh/geoh_track.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_links.h"
#include "engine/roto/flexes.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/hierarchy/hierarchy_element.h"
#include "ui/window/scene_window.h"

namespace {

// Bits of the `modifiers` argument; both may be set at once.
constexpr int kControl = 1, kShift = 2;

bool IsObjectKind(int kind) { return kind == THING_CAMERA || kind == THING_OBJECT; }
// A camera is stored as an object that is its own parent.
bool IsCamera(const MrvI& scene, int object) { return Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == object; }
bool IsGeoH(const MrvI& scene, int object) { return Db(scene).Get<int>(OBJECT, object, OBJ_SOLVEMD) == SOLVEMD_GEOH; }
bool MeshLocked(const MrvI& scene, int mesh) { return Db(scene).Get<bool>(MESH, mesh, MESH_LOCK); }

/// The object's placement at the frame; the identity for -1.
Transform ObjectTransform(const MrvI& scene, int object, int frame) {
  Transform transform;
  if (object >= 0) Objects(scene).GetObjTransform(object, frame, transform);
  return transform;
}

// Returns a copy of the list, so that cloning and selecting meshes during a drop cannot disturb
// the loop over it.
std::vector<int> SelectedMeshes(const MrvI& scene) {
  const auto list = Db(scene).List<int>(SCENE, SCENE_SELMESH);
  return {list.begin(), list.end()};
}

/// Asks whether a single dragged mesh should take the place of a GeoH object's own mesh, which keeps the vertex
/// weights of the object and its children. 0 cancels, 1 replaced, 2 goes on with an ordinary drop.
int OfferGeoHReplacement(MrvI& scene, int dragged, int object) {
  const std::vector<int> own = Objects(scene).GetObjectMeshes(object);
  // The offer makes sense only when the object has exactly one mesh and that mesh is not the
  // dragged one. With none or several there is no single mesh to replace.
  if (own.size() != 1 || own[0] == dragged) return 2;
  const int existing = own[0];
  if (MeshLocked(scene, existing) || MeshLocked(scene, dragged)) {
    Windows(scene).WarnLocked();
    return 0;
  }
  const std::string objectName = Objects(scene).GetObjName(object);
  const std::string question = StringPrintf(
      "Replace existing mesh %s on %s with dragged mesh %s? This will avoid clobbering vertex weights on %s and all "
      "its children.",
      Db(scene).GetS(MESH, existing, MESH_NAME).c_str(), objectName.c_str(),
      Db(scene).GetS(MESH, dragged, MESH_NAME).c_str(), objectName.c_str());
  switch (MessageBox(MainWindowOf(scene), question, "Moravelle", MB_YESNOCANCEL)) {
    case IDYES: GeoHReplace(scene, existing, dragged, 0); return 1;
    case IDNO: return 2;
    default: return 0;
  }
}

// Kind 0, a drop on the empty area, detaches: a mesh that follows a tracker loses that link, any
// other mesh loses its object. A test run accepts any suitable row without looking at locks, which
// are checked per mesh during the real drop.
bool DropMeshes(MrvI& scene, const Thing* target, bool testOnly, int modifiers) {
  const int kind = target ? int(target->Kind()) : 0;
  if (kind != 0 && kind != THING_TRACKER && !IsObjectKind(kind)) return false;
  if (testOnly) return true;
  const int frame = Focus(scene).CurrentFrame();
  const bool copy = modifiers & kControl, relative = modifiers & kShift;
  const int targetObject = IsObjectKind(kind) ? target->ObjectIndex() : -1;
  std::vector<int> meshes = SelectedMeshes(scene);
  // Replacement is offered only for a plain drop of one mesh; with Control or Shift, or with
  // several meshes, the ordinary path runs. Answer 2 also falls through to it.
  if (!copy && !relative && meshes.size() == 1 && targetObject >= 0 && IsGeoH(scene, targetObject)) {
    const int answer = OfferGeoHReplacement(scene, meshes[0], targetObject);
    if (answer != 2) return answer == 1;
  }
  if (copy) Trackers(scene).ClearTkSelection();
  for (int mesh : meshes) {
    // A locked mesh is skipped with a warning, and the rest of the selection is still dropped.
    if (MeshLocked(scene, mesh)) {
      Windows(scene).WarnLocked();
      continue;
    }
    if (copy) {
      mesh = Meshes(scene).CloneMesh(mesh);
      SelectMesh(Db(scene), mesh);
    }
    const auto moveToObject = [&](int object) {
      if (relative) return Meshes(scene).SetMeshObject(mesh, object);
      // The world placement must be read before the owner changes, because the mesh is afterwards
      // placed back at it under the new object.
      const Transform world = GetMeshTransform(scene, mesh, frame);
      Meshes(scene).SetMeshObject(mesh, object);
      SetMeshTransform(scene, mesh, frame, world);
    };
    std::string message;
    if (kind == THING_TRACKER) {
      if (!ParentMeshToTracker(scene, mesh, target->TrackerIndex(), frame, relative, message) && !message.empty())
        MessageBox(MainWindowOf(scene), message, "Parent mesh to tracker", MB_OK | MB_ICONEXCLAMATION);
    } else if (IsObjectKind(kind)) {
      moveToObject(targetObject);
    } else if (Meshes(scene).GetParentTracker(mesh) >= 0) {
      // With Shift only the link is cleared and the stored placement stays as it is; otherwise
      // ParentMeshToTracker detaches the mesh and is given the frame to work at.
      if (relative)
        Db(scene).Put(Ruid(0), MESH, mesh, MESH_PARENT_TRACKER);
      else
        ParentMeshToTracker(scene, mesh, -1, frame, false, message);
    } else {
      moveToObject(-1);
    }
  }
  return true;
}

// Works in passes: read the points in world space, switch the active object, clone and reassign
// the trackers, rebuild the per-object lists, then write the points in the destination's space.
// The reads must come first, since the source's placement applies only to the old coordinates.
bool DropTrackers(MrvI& scene, const Thing* target, bool testOnly, int modifiers) {
  TrackerAccess& trackers = Trackers(scene);
  Scene& db = Db(scene);
  const int kind = target ? int(target->Kind()) : 0;
  if (kind != THING_TRACKERS_ROW && !IsObjectKind(kind)) return false;
  if (testOnly) return true;
  const int frame = Focus(scene).CurrentFrame();
  const bool copy = modifiers & kControl, relative = modifiers & kShift;
  const int destination = target->ObjectIndex(), source = Focus(scene).ActiveObject();
  // Points of a camera's own trackers are taken as world coordinates, hence the identity. With
  // Shift both this and worldToDestination are the identity, so the stored numbers carry over
  // unchanged.
  const Transform sourceToWorld =
      relative || IsCamera(scene, source) ? Transform() : ObjectTransform(scene, source, frame);
  struct Carried {
    int tracker;
    std::optional<Vector> seed, solved;
  };
  std::vector<Carried> carried;
  for (const int tracker : trackers.SelectedTrackers()) {
    Carried item{tracker, {}, {}};
    const int locks = db.Get<int>(TRACKER, tracker, TRACKER_AXLOCK);
    // A seed is carried only if all three axes are locked, the tracker is not linked to another
    // and it is not wanted as a far point.
    if ((locks & TKLOCK_XYZ) == TKLOCK_XYZ && db.Get<int>(TRACKER, tracker, TRACKER_LINK) < 0 &&
        !db.Get<int>(TRACKER, tracker, TRACKER_WANTFAR)) {
      // A lock to zero becomes an ordinary lock with an explicit seed at the origin, because the
      // same world point is in general not the origin of the destination object.
      if (locks & TKLOCK_ZERO) {
        db.Put(locks & ~TKLOCK_ZERO, TRACKER, tracker, TRACKER_AXLOCK);
        db.Put(Vector(), TRACKER, tracker, TRACKER_SEED);
      }
      item.seed = TransformPoint(db.Get<Vector>(TRACKER, tracker, TRACKER_SEED), sourceToWorld);
    }
    if (db.Get<int>(TRACKER, tracker, TRACKER_ISSOLVED) == TKSOLVE_STATIC)
      item.solved = TransformPoint(db.Get<Vector>(TRACKER, tracker, TRACKER_SOLVE), sourceToWorld);
    carried.push_back(item);
  }
  trackers.ClearTkSelection();
  Focus(scene).SetActiveObject(destination);
  for (Carried& item : carried) {
    // The entry now names the clone, so everything below acts on the copy, while the original
    // keeps its owner.
    if (copy) item.tracker = trackers.CloneTracker(item.tracker, "_1", false);
    db.Put(destination, TRACKER, item.tracker, TRACKER_OBJ);
  }
  trackers.RebuildObjTrackerLists();
  // Example with pure translations: a source at (10, 0, 0) and a destination at (4, 0, 0) take a
  // seed of (1, 0, 0) to world (11, 0, 0) and then to (7, 0, 0).
  const Transform worldToDestination = relative || IsCamera(scene, destination)
                                           ? Transform()
                                           : Transform::Invert(ObjectTransform(scene, destination, frame));
  std::vector<int> moved;
  for (const Carried& item : carried) {
    trackers.SetTkSelected(item.tracker, true);
    if (item.seed) db.Put(TransformPoint(*item.seed, worldToDestination), TRACKER, item.tracker, TRACKER_SEED);
    if (item.solved) {
      db.Put(TransformPoint(*item.solved, worldToDestination), TRACKER, item.tracker, TRACKER_SOLVE);
      db.Put(TKSOLVE_STATIC, TRACKER, item.tracker, TRACKER_ISSOLVED);
    }
    moved.push_back(item.tracker);
  }
  // Undoing or redoing the drop makes the selection list again from the trackers' owners as they then are.
  trackers.NoteSelectionChanged();
  trackers.UpdateTkCache();
  // Meshes that follow a moved tracker are attached again, so that they follow it in its new object.
  for (int mesh = 0; mesh < db.CountOrZero(MESH); ++mesh) {
    const int tracker = Meshes(scene).GetParentTracker(mesh);
    // After a Control drop `moved` holds the clones, so meshes attached to the original trackers
    // are left alone.
    if (tracker < 0 || std::find(moved.begin(), moved.end(), tracker) == moved.end()) continue;
    std::string message;
    ParentMeshToTracker(scene, mesh, tracker, frame, relative, message);
  }
  return true;
}

/// Whether `ancestor` is `object` or one of its GeoH ancestors.
bool IsGeoAncestorOrSelf(const MrvI& scene, int ancestor, int object) {
  // The guard bounds the walk, so that a parent chain that loops cannot hang it.
  for (int at = object, guard = 0; at >= 0 && guard < kHierMaxObjectDepth;
       at = Objects(scene).GetGeoParent(at), ++guard)
    if (at == ancestor) return true;
  return false;
}

// Solves the listed objects at the current frame in the order given. Callers list a former parent
// first and pass -1 for entries to skip.
void TrackAfterDrop(MrvI& scene, std::initializer_list<int> objects) {
  for (const int object : objects)
    if (object >= 0) GeoHTrack(scene, object, Focus(scene).CurrentFrame(), -99, true);
}

bool DropGeoHObject(MrvI& scene, int object, const Thing* target, bool testOnly, int modifiers) {
  ObjectAccess& objects = Objects(scene);
  const int kind = target ? int(target->Kind()) : 0;
  const bool copy = modifiers & kControl, relative = modifiers & kShift;
  const int frame = Focus(scene).CurrentFrame();
  if (Db(scene).Get<bool>(OBJECT, object, OBJ_GEO_DONE)) {
    Windows(scene).WarnLocked();
    return false;
  }
  if (kind != 0 && kind != THING_OBJECT) return false;
  if (kind == 0) {
    if (testOnly) return true;
    if (copy) object = objects.CloneObject(object);
    // Read before reparenting, because the former parent has to be tracked again once it has lost
    // this child.
    const int parent = objects.GetGeoParent(object);
    if (relative)
      objects.SetGeoParent(object, -1);
    else
      objects.ReparentGeoKeepPivot(object, frame, -1);
    SelectThing(scene, MakeThing(scene, THING_OBJECT, object).get());
    TrackAfterDrop(scene, {parent, object});
    return true;
  }
  const int newParent = target->ObjectIndex();
  const int targetShot = objects.GetObjShot(newParent);
  // -1 means the shot stays as it is; a shot is passed on only when the new parent lies in another
  // one.
  const int shot = objects.GetObjShot(object) == targetShot ? -1 : targetShot;
  // Parenting an object under itself or its own descendant would close a loop. A copy is exempt,
  // because the clone is a new object and not an ancestor of the target.
  if (!copy && IsGeoAncestorOrSelf(scene, object, newParent)) return false;
  if (testOnly) return true;
  if (copy) object = objects.CloneObject(object);
  const int parent = objects.GetGeoParent(object);
  if (relative) {
    objects.SetGeoParent(object, newParent);
    if (shot >= 0) objects.SetObjShot(object, shot);
  } else {
    objects.ReparentGeoKeepPivot(object, frame, newParent, shot);
  }
  SelectThing(scene, MakeThing(scene, THING_OBJECT, object).get());
  // If the parent did not change it is passed as -1, so that it is not tracked twice.
  TrackAfterDrop(scene, {parent != newParent ? parent : -1, newParent, object});
  return true;
}

bool DropObjectOnCamera(MrvI& scene, int object, int camera, bool testOnly, int modifiers) {
  ObjectAccess& objects = Objects(scene);
  const bool copy = modifiers & kControl, relative = modifiers & kShift;
  if (!copy && objects.GetObjCamera(object) == camera) return false;
  if (testOnly) return true;
  const int shot = objects.GetObjShot(camera);
  if (copy) object = objects.CloneObject(object);
  const int parent = objects.GetGeoParent(object);
  // A GeoH object is first detached from its GeoH parent; without Shift its pivot is kept at the
  // current frame.
  if (IsGeoH(scene, object)) {
    if (relative)
      objects.SetGeoParent(object, -1);
    else
      objects.ReparentGeoKeepPivot(object, Focus(scene).CurrentFrame(), -1);
  }
  objects.SetObjShot(object, shot);
  // The other object of a stereo pair moves along to the partner shot, but only if the link is
  // mutual. If a clone names a partner that still names the original, that partner stays where it
  // is.
  const int other = Db(scene).GetOr<int>(-1, OBJECT, object, OBJ_OTHER);
  if (other >= 0 && other < Db(scene).CountOrZero(OBJECT) &&
      Db(scene).GetOr<int>(-1, OBJECT, other, OBJ_OTHER) == object)
    objects.SetObjShot(other, Shots(scene).GetStereoPartner(shot));
  SelectThing(scene, MakeThing(scene, THING_OBJECT, object).get());
  TrackAfterDrop(scene, {parent != camera ? parent : -1, object});
  return true;
}

bool DropFlex(MrvI& scene, const Thing& flexThing, const Thing* target, bool testOnly, int modifiers) {
  Scene& db = Db(scene);
  const bool copy = modifiers & kControl, relative = modifiers & kShift;
  const int from = flexThing.OwnerObject(), to = target ? target->ObjectIndex() : -1;
  if (!copy && from == to) return false;
  if (testOnly) return true;
  int flex = flexThing.FlexIndex();
  if (copy) flex = CloneFlex(scene, flex);
  db.Put(to, FLEX, flex, FLEX_OBJ);
  if (!relative) {
    const int frame = Focus(scene).CurrentFrame();
    // Applied right to left: out of the old owner's space into world space, then into the new
    // owner's. An owner of -1 contributes the identity, so a flex with no object counts as being
    // in world space.
    const Transform change = Transform::Invert(ObjectTransform(scene, to, frame)) * ObjectTransform(scene, from, frame);
    const int lock = db.Get<int>(FLEX, flex, FLEX_LOCK);
    // The lock is lifted only while the points are rewritten; its former value goes back
    // afterwards, so keep the two writes paired.
    db.Put(0, FLEX, flex, FLEX_LOCK);
    for (int point = 0; point < db.CountOrZero(FLEX, flex, FLEX_SEED); ++point)
      db.Put(TransformPoint(db.Get<Vector>(FLEX, flex, FLEX_SEED, point), change), FLEX, flex, FLEX_SEED, point);
    db.Put(lock, FLEX, flex, FLEX_LOCK);
  }
  SelectThing(scene, MakeThing(scene, THING_FLEX, PackThingIndex(flex)).get());
  return true;
}

// Gives the index in the shot's list, or -1 if the spline is not in it.
int SplinePosition(const MrvI& scene, int shot, int spline) {
  for (int position = 0; position < Db(scene).CountOrZero(SHOT, shot, SHOT_SPLINES); ++position)
    if (Shots(scene).GetShotSpline(shot, position) == spline) return position;
  return -1;
}

// Dropping on a camera or splines row appends to that shot's list; dropping on a spline puts the
// dragged one directly after it.
bool DropSpline(MrvI& scene, int spline, const Thing* target, bool testOnly, int modifiers) {
  const int kind = target ? int(target->Kind()) : 0;
  const bool copy = modifiers & kControl;
  const int from = Db(scene).Get<int>(SPLINE, spline, SPLINE_SHOT);
  int to = -1, insertAt = -1;
  if (kind == THING_CAMERA || kind == THING_SPLINES_ROW) {
    if (testOnly) return true;
    to = Objects(scene).GetObjShot(target->ObjectIndex());
  } else if (kind == THING_SPLINE) {
    if (testOnly) return true;
    to = Db(scene).Get<int>(SPLINE, target->Index(), SPLINE_SHOT);
  } else {
    return false;
  }
  if (copy) spline = CloneSpline(scene, spline);
  const int i = SplinePosition(scene, from, spline);
  if (kind == THING_SPLINE) {
    const int j = SplinePosition(scene, to, target->Index());
    if (i < 0 || j < 0) return false;
    // The index allows for the removal that comes first. Moving from 1 onto 3, the target slides
    // to 2 and the insertion at 3 follows it. Moving from 3 onto 1, the target stays and the
    // insertion is at 2.
    insertAt = from != to || j < i ? j + 1 : j;
  }
  if (i >= 0) Shots(scene).RemoveShotSpline(from, i);
  // The count is taken after the removal, so appending within the same shot lands at the true end.
  Shots(scene).InsertShotSpline(to, insertAt >= 0 ? insertAt : Db(scene).CountOrZero(SHOT, to, SHOT_SPLINES), spline);
  if (from != to) {
    SetSplineShot(scene, spline, to);
    RetargetSplineObject(scene, spline);
  }
  if (copy) SetCurrentSpline(scene, spline);
  SetSplinesChanged(scene, true);
  return true;
}

}  // namespace

// The first kind of selection that applies decides: meshes, then trackers, then the single
// selected thing. With testOnly the handlers return whether the drop would be accepted before they
// change the scene, so each handler must keep its test return ahead of its first write.
bool HierarchyElement::Drop(bool testOnly, int modifiers) {
  if (!mScene) return false;
  MrvI& scene = *mScene;
  const Thing* target = mThing.get();
  if (!SelectedMeshes(scene).empty()) return DropMeshes(scene, target, testOnly, modifiers);
  if (!Trackers(scene).SelectedTrackers().empty()) return DropTrackers(scene, target, testOnly, modifiers);

  const int kind = target ? int(target->Kind()) : 0;
  const ThingPtr selection = MakeSelectionThing(scene);
  const int moving = selection && selection->Kind() == THING_OBJECT ? selection->ObjectIndex() : -1;
  // A GeoH object dropped on a camera row is left to DropObjectOnCamera, which changes its shot
  // and detaches it from its parent.
  if (moving >= 0 && IsGeoH(scene, moving) && kind != THING_CAMERA)
    return DropGeoHObject(scene, moving, target, testOnly, modifiers);
  if (moving >= 0 && kind == THING_CAMERA)
    return DropObjectOnCamera(scene, moving, target->ObjectIndex(), testOnly, modifiers);
  if (selection && selection->Kind() == THING_FLEX && (kind == 0 || IsObjectKind(kind)))
    return DropFlex(scene, *selection, target, testOnly, modifiers);
  // The spline selection is an index of its own and may be out of range, hence the check. A
  // refused spline drop goes on to the extra-point case.
  const int spline = Db(scene).Get<int>(SCENE, SCENE_SELSPLINE);
  if (spline >= 0 && spline < Db(scene).CountOrZero(SPLINE))
    if (DropSpline(scene, spline, target, testOnly, modifiers)) return true;
  if (selection && selection->Kind() == THING_EXTRA && (modifiers & kControl) && kind == 0) {
    if (testOnly) return true;
    const int copy = SceneWide(scene).DuplicateExtraPoint(selection->Index());
    SelectThing(scene, MakeThing(scene, THING_EXTRA, copy).get());
    return true;
  }
  return false;
}
