/*
 * Builds and edits a tree of objects whose parent and child links are stored as unique ids and
 * looked up as item indices. SetGeoParent keeps both ends of a link in step, and the ancestor and
 * subtree walks rely on those links. Pivots are stored relative to the parent, so the world-space
 * methods convert through the parent's transform at a given frame. Setters that test the done flag
 * leave a finished object as it is, while creation and reset code writes directly. Vertex tables
 * come with a record of one mesh's id and counts, which decides whether they still fit a mesh.
 */
#include <algorithm>
#include "core/prefs/ids/geoh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/mrvi.h"
#include "scene/items/sorted_list.h"
#include "scene/items/things/thing_kind.h"

namespace {

// Joints numbered below GEO_DIST make up the pose. GEO_DIST itself is one further joint, with lock
// data but no limits set here, so loops written with `<= GEO_DIST` include it.
constexpr int kPoseJoints = GEO_DIST;

Address Done(int object) { return {OBJECT, object, OBJ_GEO_DONE}; }

// A refused edit is dropped without a result, so a method with further work to do tests
// RefusesEdit itself first.
template <class T>
void PutUnlessDone(MrvI& scene, const T& value, int object, int attribute) {
  if (!scene.RefusesEdit(Done(object))) scene.Put(value, OBJECT, object, attribute);
}

// Ids that match no item are skipped, so positions here can differ from those in the stored list.
// With ids {7, 9, 12} and 9 unknown, the item for 12 lands at index 1, while GetGeoChild would
// still need position 2 for it.
std::vector<int> Resolve(const MrvI& scene, int itemClass, const Address& ids) {
  std::vector<int> items;
  for (const Ruid id : scene.List<Ruid>(ids)) {
    if (const int item = scene.FindByUniqueId(itemClass, id); item >= 0) items.push_back(item);
  }
  return items;
}

// A root gets a default Transform as its parent frame, so callers need no separate case for it.
Transform ParentTransform(const MrvI& scene, int object, int frame) {
  const int parent = scene.GetGeoParent(object);
  return parent < 0 ? Transform() : scene.GetObjTransformValue(parent, frame);
}

/// `transform`, then the inverse of `frame`.
Transform Within(const Transform& transform, const Transform& frame) { return Transform::Invert(frame) * transform; }

/// Whether an ancestor passes the test. The count bounds the walk in a damaged project.
template <class Test>
bool AnyAncestor(const MrvI& scene, int object, Test test) {
  // The walk steps to the parent before the first test, so `object` itself is skipped unless the
  // links form a loop.
  for (int steps = 0; (object = scene.GetGeoParent(object)) >= 0 && steps < scene.Count(OBJECT); ++steps) {
    if (test(object)) return true;
  }
  return false;
}

void InitJoints(MrvI& scene, int object) {
  // Each entry gives a symmetric range, from minus the value to plus the value. The array is sized
  // by kPoseJoints, so a joint added without an entry here would get 0 for both its minimum and
  // maximum.
  constexpr double kLimit[kPoseJoints] = {100, 100, 100, 2.0943951023931953, 8.726646259971648, 8.726646259971648};
  const Address at{OBJECT, object};
  scene.Put(false, at, OBJ_GEO_DONE);
  scene.Put(Ruid{0}, at, OBJ_GEO_PARENT);
  scene.NewList(kNoEnableKey, at, OBJ_GEO_AFFECTS_PARENT);
  scene.Put(Transform(), at, OBJ_GEO_PIVOT);
  for (int joint = 0; joint < kPoseJoints; ++joint) {
    scene.Put(-kLimit[joint], at, OBJ_GEO_MIN + joint);
    scene.Put(kLimit[joint], at, OBJ_GEO_MAX + joint);
  }
  for (int joint = 0; joint <= GEO_DIST; ++joint) {
    scene.Track(at, OBJ_GEO_LOCK + joint).Create(joint == GEO_DIST ? 100 : 0);
    scene.NewList(kNoEnableKey, at, OBJ_GEO_LOCKED + joint);
  }
  scene.ResetGeoVertexData(object);
}

}  // namespace

// The three branches blend between pairs of components, keeping each within 63 to 255. The first
// call moves hue from 64 to 305 and gives (63, 142, 176); the next reaches 546 and gives (225, 63,
// 93). Since 241 and 576 share no factor, all 576 hues come up before one repeats.
PackedColor NextGeoHColor() {
  static int hue = 64;
  hue = (hue + 241) % 576;
  if (hue < 192) return PackColor(255 - hue, hue + 63, 63);
  return hue < 384 ? PackColor(63, 447 - hue, hue - 129) : PackColor(hue - 321, 63, 639 - hue);
}

// `groups` is a bit mask, and a group left out keeps its current values, so one call can
// initialise a new object or restore a single group.
void ObjectAccess::InitGeoHAttributes(int object, int groups) {
  MrvI& scene = self();
  const Address at{OBJECT, object};
  if (groups & kGeoJoints) InitJoints(scene, object);
  if (groups & kGeoFrameErrors) scene.NewList(-1.0f, at, OBJ_GEO_FRAME_ERROR);
  if (groups & kGeoKeyFrames) scene.NewList(-1, at, OBJ_GEO_KEYFRAMES);
  if (groups & kGeoLinks) {
    scene.NewList(Ruid{0}, at, OBJ_MESHES);
    scene.NewList(Ruid{0}, at, OBJ_GEO_CHILDREN);
  }
  if (groups & kGeoIsFine) scene.Put(0, at, OBJ_GEO_IS_FINE);
  if (groups & kGeoKeyEvery) scene.Put(0, at, OBJ_GEO_KEY_EVERY);
  if (groups & kGeoCareful) {
    scene.Put(0, at, OBJ_GEO_UNBOUND);
    scene.Put(PrefDouble(Pref::geoOverscan), at, OBJ_GEO_OVERSCAN);
    scene.Put(0, at, OBJ_GEO_CAREFUL);
    scene.Put(PrefDouble(Pref::geoCareFilter), at, OBJ_GEO_CARE_FILTER);
  }
  if (groups & kGeoSpinny) scene.Put(0, at, OBJ_GEO_SPINNY);
  if (groups & kGeoFancyBones) scene.Put(2, at, OBJ_GEO_FANCY_BONES);
  if (groups & kGeoDontTrack) scene.NewList(-1, at, OBJ_GEO_DONT_TRACK);
  if (groups & kGeoRotOrder) scene.Put(PrefInt(Pref::geoRotOrder), at, OBJ_GEO_ROT_ORDER);
  // Two groups share this flag, so resetting either one also ends a live solve.
  if (groups & (kGeoFancyBones | kGeoRotOrder)) scene.Put(0, at, OBJ_GEO_LIVE_SOLVE);
}

void ObjectAccess::ResetGeoVertexData(int object) {
  MrvI& scene = self();
  scene.PutS("", OBJECT, object, OBJ_GEO_WEIGHT_FILE);
  scene.PutS("", OBJECT, object, OBJ_GEO_WEIGHT_STAMP);
  scene.Put(1, OBJECT, object, OBJ_GEO_WEIGHT_CHANNEL);
  // Passing -1 zeroes the recorded mesh id and counts, so the old record does not outlive the
  // tables it belonged to.
  SetGeoConfirmMesh(object, -1);
  scene.NewList(1.0f, OBJECT, object, OBJ_GEO_WEIGHTS);
  scene.NewList(-1, OBJECT, object, OBJ_GEO_VERTICES);
  scene.NewList(-1, OBJECT, object, OBJ_GEO_FACES);
}

// The shot is set before the camera is looked up for the world size. `mesh` goes into the
// confirmation record only; it is not added to the object's mesh list here.
int ObjectAccess::NewGeoHObject(int shot, int frame, int parent, int mesh, bool select) {
  MrvI& scene = self();
  const int object = NewObject();
  SetObjShot(object, shot);
  // A camera given as parent leaves the new object a root. Testing it here avoids the warning
  // SetGeoParent would raise.
  if (parent >= 0 && !IsCamera(parent)) SetGeoParent(object, parent);
  scene.Put(SOLVEMD_GEOH, OBJECT, object, OBJ_SOLVEMD);
  scene.Put(NextGeoHColor(), OBJECT, object, OBJ_COLOR);
  SetGeoConfirmMesh(object, mesh);
  // The three position joints get limits scaled to the scene: a world size of 250 allows -250 to
  // 250.
  const double reach = GetObjWorldSize(GetObjCamera(object));
  for (const int joint : {GEO_PX, GEO_PY, GEO_PZ}) {
    scene.Put(-reach, OBJECT, object, OBJ_GEO_MIN + joint);
    scene.Put(reach, OBJECT, object, OBJ_GEO_MAX + joint);
  }
  // A frame before the shot's first (a script's frame can lie there) gets no keys: the shot has no such frame, and the
  // key-frame searches answer -1 for "none", so a key frame at -1 would read as no key frame at all.
  if (frame >= 0) {
    for (int joint = 0; joint < kPoseJoints; ++joint) SetGeoLockKey(object, joint, frame, 0);
    SetGeoKeyFrame(object, frame, true);
  }
  if (select) scene.SelectSingleItem(THING_OBJECT, object);
  return object;
}

// The stored value is a unique id, with 0 written for a root. Callers treat a negative result as
// no parent.
int ObjectAccess::GetGeoParent(int object) const {
  return self().FindByUniqueId(OBJECT, self().Get<Ruid>(OBJECT, object, OBJ_GEO_PARENT));
}
int ObjectAccess::GetGeoChild(int object, int position) const {
  return self().FindByUniqueId(OBJECT, self().Get<Ruid>(OBJECT, object, OBJ_GEO_CHILDREN, position));
}
int ObjectAccess::GetObjectMesh(int object, int position) const {
  return self().FindByUniqueId(MESH, self().Get<Ruid>(OBJECT, object, OBJ_MESHES, position));
}
std::vector<int> ObjectAccess::GetGeoChildren(int object) const {
  return Resolve(self(), OBJECT, {OBJECT, object, OBJ_GEO_CHILDREN});
}
std::vector<int> ObjectAccess::GetObjectMeshes(int object) const {
  return Resolve(self(), MESH, {OBJECT, object, OBJ_MESHES});
}

// Lists the object first, then its descendants level by level: if A has children B and C, and B
// has D, the result is A, B, C, D. The loop uses an index because push_back may reallocate the
// vector being walked.
std::vector<int> ObjectAccess::GetGeoSubtree(int object) const {
  std::vector<int> members{object};
  for (size_t next = 0; next < members.size(); ++next) {
    for (const int child : GetGeoChildren(members[next])) {
      // Skipping members already listed ends the walk even when damaged links form a loop.
      if (std::ranges::find(members, child) == members.end()) members.push_back(child);
    }
  }
  return members;
}

// Changes the parent's list only. The child's own parent id is written by SetGeoParent, which
// should be used to keep the two in agreement.
void ObjectAccess::AddGeoChild(int parent, int child) {
  SetInSortedList(self(), {OBJECT, parent, OBJ_GEO_CHILDREN}, GetObjUniqueId(child), true);
}
void ObjectAccess::RemoveGeoChild(int parent, int child) {
  SetInSortedList(self(), {OBJECT, parent, OBJ_GEO_CHILDREN}, GetObjUniqueId(child), false);
}
void ObjectAccess::AddObjectMesh(int object, int mesh) {
  SetInSortedList(self(), {OBJECT, object, OBJ_MESHES}, self().ItemUniqueId(MESH, mesh), true);
}
void ObjectAccess::RemoveObjectMesh(int object, int mesh) {
  SetInSortedList(self(), {OBJECT, object, OBJ_MESHES}, self().ItemUniqueId(MESH, mesh), false);
}

// Refuses cameras at either end, and a parent that is the child itself or lies below it, since
// that would close a loop. With C under B under A, putting A under C walks from C to B to A and is
// refused. A negative parent detaches the child. The done flag is not tested here.
bool ObjectAccess::SetGeoParent(int child, int parent) {
  const auto isChild = [&](int object) { return object == child; };
  if (IsCamera(child) ||
      (parent >= 0 && (IsCamera(parent) || isChild(parent) || AnyAncestor(self(), parent, isChild)))) {
    self().WarnLocked();
    return false;
  }
  // Removal comes before adding: if the old and new parents are the same, the reverse order would
  // drop the link just made.
  if (const int old = GetGeoParent(child); old >= 0) RemoveGeoChild(old, child);
  if (parent >= 0) AddGeoChild(parent, child);
  self().Put(parent >= 0 ? GetObjUniqueId(parent) : 0, OBJECT, child, OBJ_GEO_PARENT);
  return true;
}

int ObjectAccess::GetGeoRotOrder(int object) const { return self().Get<int>(OBJECT, object, OBJ_GEO_ROT_ORDER); }
Transform ObjectAccess::GetGeoPivot(int object) const { return self().Get<Transform>(OBJECT, object, OBJ_GEO_PIVOT); }
void ObjectAccess::SetGeoSpinny(int object, int value) { PutUnlessDone(self(), value, object, OBJ_GEO_SPINNY); }
void ObjectAccess::SetGeoCareful(int object, int value) { PutUnlessDone(self(), value, object, OBJ_GEO_CAREFUL); }
void ObjectAccess::SetGeoUnbound(int object, int value) { PutUnlessDone(self(), value, object, OBJ_GEO_UNBOUND); }

// Each member is tested on its own, so a finished object keeps its value while its descendants can
// still change.
void ObjectAccess::SetGeoIsFine(int object, int value) {
  for (const int member : GetGeoSubtree(object)) PutUnlessDone(self(), value, member, OBJ_GEO_IS_FINE);
}

// Recursion stops at a finished object, so the whole branch below it keeps its values, unlike in
// SetGeoIsFine.
void ObjectAccess::SetGeoKeyEvery(int object, int value, bool recursive) {
  if (self().RefusesEdit(Done(object))) return;
  self().Put(value, OBJECT, object, OBJ_GEO_KEY_EVERY);
  if (!recursive) return;
  for (const int child : GetGeoChildren(object)) SetGeoKeyEvery(child, value, true);
}

void ObjectAccess::SetGeoPivot(int object, const Transform& pivot) {
  PutUnlessDone(self(), pivot, object, OBJ_GEO_PIVOT);
}
Transform ObjectAccess::GetGeoPivotW(int object, int frame) const {
  return ParentTransform(self(), object, frame) * GetGeoPivot(object);
}

// Moves the pivot while keeping the attached geometry in place at `frame`. The object's transform
// relative to its parent is split into pivot times joint motion; the same joint motion on the new
// pivot displaces the object, and `change` cancels that. Without `moveChildren`, child pivots keep
// their stored values.
void ObjectAccess::SetGeoPivotW(int object, int frame, const Transform& world, bool moveChildren) {
  if (self().RefusesEdit(Done(object))) return;
  const Transform parent = ParentTransform(self(), object, frame);
  const Transform inParent = Within(GetObjTransformValue(object, frame), parent);
  const Transform joint = Within(inParent, GetGeoPivot(object)), pivot = Within(world, parent);
  // Equals inverse joint * inverse new pivot * old transform. Along one axis, with no joint
  // motion, moving a pivot from 2 to 5 gives -3: a mesh at 1 becomes -2, and 5 - 2 equals the
  // former 2 + 1.
  const Transform change = Within(Within(inParent, pivot), joint);
  SetGeoPivot(object, pivot);
  if (moveChildren) TransformGeoChildPivots(object, change);
  TransformObjectMeshes(object, change);
}

void ObjectAccess::TransformGeoChildPivots(int object, const Transform& change) {
  // The change multiplies from the left, so it acts in this object's space, after the child's own
  // pivot. Finished children are left alone by SetGeoPivot.
  for (const int child : GetGeoChildren(object)) SetGeoPivot(child, change * GetGeoPivot(child));
}

void ObjectAccess::TransformObjectMeshes(int object, const Transform& change) {
  MrvI& scene = self();
  for (const int mesh : GetObjectMeshes(object)) {
    if (scene.RefusesEdit({MESH, mesh, MESH_LOCK})) continue;
    scene.Put(change * scene.Get<Transform>(MESH, mesh, MESH_TRANSFORM), MESH, mesh, MESH_TRANSFORM);
  }
}

void ObjectAccess::ReparentGeoKeepPivot(int object, int frame, int parent, int shot) {
  // Read before the link changes, because afterwards the old parent's transform can no longer be
  // reached from the object. The pivot's world placement is preserved for this frame; parents that
  // move differently will separate it at others.
  const Transform world = GetGeoPivotW(object, frame);
  if (self().RefusesEdit(Done(object)) || !SetGeoParent(object, parent)) return;
  if (shot >= 0) SetObjShot(object, shot);
  SetGeoPivot(object, Within(world, ParentTransform(self(), object, frame)));
}

// Puts the whole pose into the pivot and brings the pose joints' lock values to zero at `frame`.
// Meshes and child pivots are not compensated, in contrast to SetGeoPivotW.
void ObjectAccess::SetGeoTransform(int object, int frame, const Transform& world) {
  if (self().RefusesEdit(Done(object))) return;
  SetGeoPivot(object, Within(world, ParentTransform(self(), object, frame)));
  for (int joint = 0; joint < kPoseJoints; ++joint) {
    // Joints already at zero get no key, which avoids adding needless ones.
    if (self().Track(OBJECT, object, OBJ_GEO_LOCK + joint).Get(frame) != 0) SetGeoLockKey(object, joint, frame, 0);
  }
}

void ObjectAccess::SetGeoLockKey(int object, int joint, int frame, double value) {
  if (!self().RefusesEdit(Done(object))) self().Track(OBJECT, object, OBJ_GEO_LOCK + joint).SetKey(frame, value);
}

bool ObjectAccess::IsGeoKeyFrame(int object, int frame) const {
  // Binary search needs ascending frames, which holds as long as edits go through SetGeoKeyFrame.
  return std::ranges::binary_search(self().List<int>(OBJECT, object, OBJ_GEO_KEYFRAMES), frame);
}

void ObjectAccess::SetGeoKeyFrame(int object, int frame, bool on) {
  if (!self().RefusesEdit(Done(object))) SetInSortedList(self(), {OBJECT, object, OBJ_GEO_KEYFRAMES}, frame, on);
}

// Finds the outermost solved key frames and hands them over in solving order. Keys on frames 2 to
// 7 give (2, 7) forward and (7, 2) backward. With no keyed frame in a shot of 10, the pair is (-1,
// 10), or (10, -1) backward.
void ObjectAccess::ConvertGeoKeysDirection(int object, bool toBackward) {
  const int length = self().GetShotLength(GetObjShot(object));
  int first = -1, last = length;
  for (int frame = 0; frame < length; ++frame) {
    if (GetObjPathKeyType(object, frame, PATH_SOLVED) != KEY_KEYED) continue;
    if (first < 0) first = frame;
    last = frame;
  }
  if (toBackward) std::swap(first, last);
  for (int joint = 0; joint <= GEO_DIST; ++joint)
    BinKey(self(), {OBJECT, object, OBJ_GEO_LOCKED + joint}).Reverse(toBackward, first, last);
  BinKey(self(), {OBJECT, object, OBJ_GEO_AFFECTS_PARENT}).Reverse(toBackward, first, last);
}

void ObjectAccess::SetGeoConfirmMesh(int object, int mesh) {
  MrvI& scene = self();
  scene.Put(mesh < 0 ? 0 : scene.ItemUniqueId(MESH, mesh), OBJECT, object, OBJ_GEO_CONFIRM_MESH);
  scene.Put(mesh < 0 ? 0 : scene.Count(MESH, mesh, MESH_VTX), OBJECT, object, OBJ_GEO_CONFIRM_VERTICES);
  scene.Put(mesh < 0 ? 0 : scene.Count(MESH, mesh, MESH_FACE), OBJECT, object, OBJ_GEO_CONFIRM_FACES);
}

bool ObjectAccess::IsGeoMeshValid(int object, int mesh) const {
  const MrvI& scene = self();
  if (mesh < 0) return false;
  // Empty tables name no vertex, and so fit any mesh.
  if (!scene.CountOrZero(OBJECT, object, OBJ_GEO_WEIGHTS) && !scene.CountOrZero(OBJECT, object, OBJ_GEO_VERTICES) &&
      !scene.CountOrZero(OBJECT, object, OBJ_GEO_FACES)) {
    return true;
  }
  // The counts catch a mesh that keeps its id but gains or loses vertices or faces. Positions are
  // not compared, so moving vertices does not invalidate the tables.
  return scene.Get<Ruid>(OBJECT, object, OBJ_GEO_CONFIRM_MESH) == scene.ItemUniqueId(MESH, mesh) &&
         scene.Get<int>(OBJECT, object, OBJ_GEO_CONFIRM_VERTICES) == scene.Count(MESH, mesh, MESH_VTX) &&
         scene.Get<int>(OBJECT, object, OBJ_GEO_CONFIRM_FACES) == scene.Count(MESH, mesh, MESH_FACE);
}

// Moves confirmations from one mesh to another and returns how many members changed. Members with
// empty tables count as valid for any `oldMesh` that is not negative; a negative one matches
// nothing.
int ObjectAccess::ConfirmGeoMeshTree(int object, int oldMesh, int newMesh) {
  int count = 0;
  for (const int member : GetGeoSubtree(object)) {
    if (!IsGeoMeshValid(member, oldMesh)) continue;
    SetGeoConfirmMesh(member, newMesh);
    ++count;
  }
  return count;
}

bool ObjectAccess::HasLivePreviewAncestor(int object) const {
  return AnyAncestor(self(), object,
                     [&](int ancestor) { return self().Get<bool>(OBJECT, ancestor, OBJ_GEO_LIVE_SOLVE); });
}

// Includes the object itself, and counts the flag only on members in the SOLVEMD_GEOH mode. The
// ancestor test above looks at the flag alone.
bool ObjectAccess::HasLivePreviewInSubtree(int object) const {
  return std::ranges::any_of(GetGeoSubtree(object), [&](int member) {
    return GetObjSolveMode(member) == SOLVEMD_GEOH && self().Get<bool>(OBJECT, member, OBJ_GEO_LIVE_SOLVE);
  });
}

void ObjectAccess::ClearLivePreview(int object) {
  for (const int member : GetGeoSubtree(object)) {
    // Writing only where the flag is set spares the other members a needless edit.
    if (self().Get<bool>(OBJECT, member, OBJ_GEO_LIVE_SOLVE)) self().Put(false, OBJECT, member, OBJ_GEO_LIVE_SOLVE);
  }
}
