/*
 * Reads and writes the numbers behind a GeoH object's joints: lock values, locked states, key
 * frames, limits, pivots and the solved pose. Transforms become three translations and three
 * angles and back, always with the object's own rotation order. Lock values and limits come
 * straight from the scene's tables, whereas the solved values need a tree that GetGeoParams builds
 * and evaluates for the call. SetGeoKey and SetGeoParam start from those solved values when they
 * store a pose.
 */
#include "engine/geoh/geoh_joints.h"

#include <algorithm>
#include <cmath>

#include "core/math/euler.h"
#include "engine/geoh/geoh_node.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/sorted_list.h"

namespace {

// The three translations and three angles. The distance GEO_DIST follows them and is handled
// apart, as it is no part of a transform.
constexpr int kPoseJoints = 6;

bool Backward(const MrvI& scene) { return Db(scene).Get<int>(SCENE, SCENE_GEO_BACKWARD) != 0; }
/// Refuses an edit of a done object, with the warning.
bool Refuses(const MrvI& scene, int object) { return Windows(scene).RefusesEdit({OBJECT, object, OBJ_GEO_DONE}); }

// The cast only satisfies TrackAt's signature. Callers must do no more than read through the
// result; the functions that change a track call TrackAt with their own mutable scene.
GenKeyTrack LockTrack(const MrvI& scene, int object, int joint) {
  return TrackAt(const_cast<MrvI&>(scene), OBJECT, object, OBJ_GEO_LOCK + joint);
}

// Needs the keys in ascending order. With keys at 10 and 20, frame 20 gives 1 and frame 15 gives
// -1, because only an exact match counts.
int FindEnableKey(std::span<const EnableKey> keys, int frame) {
  const auto it = std::ranges::lower_bound(keys, frame, {}, &EnableKey::Frame);
  return it != keys.end() && it->Frame() == frame ? int(it - keys.begin()) : -1;
}

// An object without a parent gets the default transform, which the callers multiply in as if it
// were the parent's world.
Transform ParentWorld(const MrvI& scene, int object, int frame) {
  const int parent = Objects(scene).GetGeoParent(object);
  Transform world;
  if (parent >= 0) Objects(scene).GetObjTransform(parent, frame, world);
  return world;
}

/// The six pose values of a pivot-relative transform into the lock values at a frame.
void SetLockValues(MrvI& scene, int object, int frame, const Transform& local, bool all) {
  const std::array<double, 6> values = GeoTransformValues(local, Objects(scene).GetGeoRotOrder(object));
  for (int k = 0; k < kPoseJoints; ++k) {
    // Without `all`, joints locked at this frame keep their values and only the free ones take the
    // new pose.
    if (all || !IsGeoParamLocked(scene, object, k, frame)) Objects(scene).SetGeoLockKey(object, k, frame, values[k]);
  }
}

}  // namespace

// The angles mean something only together with the rotation order they were taken in;
// GeoValuesTransform must be given the same one to get the transform back.
std::array<double, 6> GeoTransformValues(const Transform& transform, int rotationOrder) {
  const Vector angles = TransformToAngles(transform, RotationOrder(rotationOrder));
  return {transform.t.x, transform.t.y, transform.t.z, angles.x, angles.y, angles.z};
}

Transform GeoValuesTransform(const std::array<double, 6>& values, int rotationOrder) {
  Transform xf = AnglesToTransform({values[3], values[4], values[5]}, RotationOrder(rotationOrder));
  xf.t = {values[0], values[1], values[2]};
  return xf;
}

double GetGeoLockValue(const MrvI& scene, int object, int joint, int frame) {
  return LockTrack(scene, object, joint).Get(frame);
}

int FindGeoLockKey(const MrvI& scene, int joint, int object, int frame) {
  return LockTrack(scene, object, joint).FindKey(frame);
}

bool DeleteGeoLockKeys(MrvI& scene, int joint, int object, int frame, int flags) {
  if (Refuses(scene, object)) return false;
  return TrackAt(scene, OBJECT, object, OBJ_GEO_LOCK + joint).DeleteKeys(frame, flags);
}

bool IsGeoParamLocked(const MrvI& scene, int object, int joint, int frame) {
  // The stored state has opposite senses: for the six pose joints on means free, for GEO_DIST on
  // means locked. When the list reads off, a pose joint is therefore locked and the distance is
  // not.
  const bool state = IsOnAt(Db(scene).List<EnableKey>(OBJECT, object, OBJ_GEO_LOCKED + joint), frame, Backward(scene));
  return joint == GEO_DIST ? state : !state;
}

void SetGeoParamLocked(MrvI& scene, int object, int joint, int frame, bool locked) {
  if (Refuses(scene, object)) return;
  // The same inversion as in IsGeoParamLocked, so that a state written here reads back unchanged.
  BinKey(Db(scene), {OBJECT, object, OBJ_GEO_LOCKED + joint})
      .SetKey(frame, joint == GEO_DIST ? locked : !locked, Backward(scene));
}

// Looks for a key exactly at the frame, whatever its state, whereas IsGeoParamLocked asks for the
// state in force there.
int FindGeoLockedKey(const MrvI& scene, int joint, int object, int frame) {
  return FindEnableKey(Db(scene).List<EnableKey>(OBJECT, object, OBJ_GEO_LOCKED + joint), frame);
}

bool DeleteGeoLockedKeys(MrvI& scene, int joint, int object, int frame, int flags) {
  if (Refuses(scene, object)) return false;
  return BinKey(Db(scene), {OBJECT, object, OBJ_GEO_LOCKED + joint}).DeleteKeys(frame, flags, Backward(scene));
}

bool GetGeoAffectsParent(const MrvI& scene, int object, int frame) {
  return IsOnAt(Db(scene).List<EnableKey>(OBJECT, object, OBJ_GEO_AFFECTS_PARENT), frame, Backward(scene));
}

void SetGeoAffectsParent(MrvI& scene, int object, int frame, bool on) {
  if (!Refuses(scene, object))
    BinKey(Db(scene), {OBJECT, object, OBJ_GEO_AFFECTS_PARENT}).SetKey(frame, on, Backward(scene));
}

bool DeleteGeoAffectsParentKeys(MrvI& scene, int object, int frame, int flags) {
  if (Refuses(scene, object)) return false;
  return BinKey(Db(scene), {OBJECT, object, OBJ_GEO_AFFECTS_PARENT}).DeleteKeys(frame, flags, Backward(scene));
}

int GetGeoKeyFrame(const MrvI& scene, int object, int position) {
  return Db(scene).Get<int>(OBJECT, object, OBJ_GEO_KEYFRAMES, position);
}

void DeleteGeoKeyFrames(MrvI& scene, int object, int frame, int flags) {
  if (Refuses(scene, object)) return;
  const auto keys = Db(scene).List<int>(OBJECT, object, OBJ_GEO_KEYFRAMES);
  // The first key at or after the frame. With keys 10, 20, 30 and frame 15 this is position 1, and
  // deleting onward removes two entries; with frame 40 it is 3, the list's size, and nothing is
  // deleted.
  const int from = int(std::ranges::lower_bound(keys, frame) - keys.begin());
  if (flags & kDeleteKeysOnward) {
    if (from < int(keys.size())) Db(scene).Delete(int(keys.size()) - from, OBJECT, object, OBJ_GEO_KEYFRAMES, from);
  } else {
    // Without the onward flag only a key at this very frame goes.
    SetInSortedList(Db(scene), {OBJECT, object, OBJ_GEO_KEYFRAMES}, frame, false);
  }
}

void SetGeoKey(MrvI& scene, int object, int frame, bool on, bool recursive) {
  // A refused object also ends the recursion at this point, so its descendants are not keyed
  // either.
  if (Refuses(scene, object)) return;
  Objects(scene).SetGeoKeyFrame(object, frame, on);
  if (on) {
    GeoParams actual{};
    // The solved values are copied into the free joints' lock values, so the new key holds the
    // pose the object has at this frame. Locked joints keep the values they are locked to.
    GetGeoParams(scene, GeoParamKind::Joints, object, frame, actual);
    for (int k = 0; k < kPoseJoints; ++k) {
      if (!IsGeoParamLocked(scene, object, k, frame)) Objects(scene).SetGeoLockKey(object, k, frame, actual[k]);
    }
  } else {
    for (int k = 0; k < kPoseJoints; ++k) {
      // Taking a key off removes lock values of the free joints only; those of locked joints still
      // hold the joint and stay.
      if (!IsGeoParamLocked(scene, object, k, frame))
        TrackAt(scene, OBJECT, object, OBJ_GEO_LOCK + k).DeleteKeys(frame, 0);
    }
  }
  if (!recursive) return;
  for (const int child : Objects(scene).GetGeoChildren(object)) SetGeoKey(scene, child, frame, on, true);
}

void SetGeoActual(MrvI& scene, int object, int frame, const Transform& local, bool all) {
  SetLockValues(scene, object, frame, local, all);
}

void SetGeoActualW(MrvI& scene, int object, int frame, const Transform& world, bool all) {
  // Taking the world pivot off the left leaves the pose alone, so that pivot times pose gives the
  // wanted world transform again.
  SetLockValues(scene, object, frame, Transform::Invert(Objects(scene).GetGeoPivotW(object, frame)) * world, all);
}

namespace {

/// Every frame of the object's keys, ascending and without repeats.
std::vector<int> KeyedFrames(const MrvI& scene, int object, bool withAffectsParent) {
  std::vector<int> frames;
  // The upper bound is inclusive, so the distance's keys are gathered with those of the six pose
  // joints.
  for (int k = 0; k <= GEO_DIST; ++k) {
    for (const GenKey& key : LockTrack(scene, object, k).Keys()) frames.push_back(key.frame);
    for (const EnableKey key : Db(scene).List<EnableKey>(OBJECT, object, OBJ_GEO_LOCKED + k))
      frames.push_back(key.Frame());
  }
  if (withAffectsParent) {
    for (const EnableKey key : Db(scene).List<EnableKey>(OBJECT, object, OBJ_GEO_AFFECTS_PARENT))
      frames.push_back(key.Frame());
  }
  for (const int frame : Db(scene).List<int>(OBJECT, object, OBJ_GEO_KEYFRAMES)) frames.push_back(frame);
  std::ranges::sort(frames);
  // Removes only neighbouring repeats, which is why the sort has to come first. Several joints are
  // often keyed at one frame.
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

}  // namespace

std::vector<int> CollectGeoKeyedFrames(const MrvI& scene, int object, int first, int last) {
  std::vector<int> frames;
  if (last < first) return frames;
  // Includes the affects-parent keys, which the next and previous searches leave out: a frame with
  // only such a key is listed here but not stepped to.
  for (const int frame : KeyedFrames(scene, object, true)) {
    if (frame >= first && frame <= last) frames.push_back(frame);
  }
  return frames;
}

int NextGeoKeyedFrame(const MrvI& scene, int object, int frame) {
  const std::vector<int> frames = KeyedFrames(scene, object, false);
  // Strictly later: with frames 5, 10, 20, going on from 10 gives 20, and from 20 gives -1.
  const auto it = std::ranges::upper_bound(frames, frame);
  return it == frames.end() ? -1 : *it;
}

int PrevGeoKeyedFrame(const MrvI& scene, int object, int frame) {
  const std::vector<int> frames = KeyedFrames(scene, object, false);
  // The entry before the first one not below the frame is strictly earlier: with frames 5, 10, 20,
  // going back from 10 gives 5, and from 5 gives -1.
  const auto it = std::ranges::lower_bound(frames, frame);
  return it == frames.begin() ? -1 : *(it - 1);
}

void ScaleGeoObject(MrvI& scene, int object, bool pivot, double factor) {
  if (pivot && !Refuses(scene, object)) {
    Transform moved = Objects(scene).GetGeoPivot(object);
    moved.t = moved.t * factor;
    Db(scene).Put(moved, OBJECT, object, OBJ_GEO_PIVOT);
  }
  // Only the translations are lengths, so the angles' limits are left as they are.
  for (const int joint : {GEO_PX, GEO_PY, GEO_PZ}) {
    for (const int attribute : {OBJ_GEO_MIN + joint, OBJ_GEO_MAX + joint}) {
      if (!Refuses(scene, object))
        Db(scene).Put(Db(scene).Get<double>(OBJECT, object, attribute) * factor, OBJECT, object, attribute);
    }
  }
  // The distance is a length as well, so its lock values scale with the translations, although it
  // has no limits to scale.
  for (const int joint : {GEO_PX, GEO_PY, GEO_PZ, GEO_DIST})
    TrackAt(scene, OBJECT, object, OBJ_GEO_LOCK + joint).ScaleKeys(factor);
}

// Stores the root mean square of the frame errors within the shot. Errors of 3, -1 and 4 give the
// root of 25 / 2, about 3.54, as the negative entry is left out of both the sum and the count.
void UpdateGeoTotalError(MrvI& scene, int object) {
  Scene& db = Db(scene);
  const int shot = Objects(scene).GetObjShot(object);
  const auto errors = db.List<float>(OBJECT, object, OBJ_GEO_FRAME_ERROR);
  const int first = std::max(0, db.Get<int>(SHOT, shot, SHOT_START));
  // The shot's last frame is included, hence the added 1, and the range is cut to the errors that
  // exist.
  const int end = std::min<int>(db.Get<int>(SHOT, shot, SHOT_END) + 1, int(errors.size()));
  double sum = 0;
  int count = 0;
  for (int frame = first; frame < end; ++frame) {
    if (errors[frame] >= 0) sum += double(errors[frame]) * errors[frame], ++count;
  }
  // Without a single usable frame the total is 0, which also avoids a division by zero.
  db.Put(count ? std::sqrt(sum / count) : 0.0, OBJECT, object, OBJ_SCNERR);
}

bool GetGeoParams(MrvI& scene, GeoParamKind kind, int object, int frame, GeoParams& out) {
  // Cleared first, so entries that a kind doesn't fill, such as the distance among the limits,
  // read 0, as do all of them on failure.
  out.fill(0);
  const Address at{OBJECT, object};
  switch (kind) {
    case GeoParamKind::Minimums:
    case GeoParamKind::Maximums:
      for (int k = 0; k < kPoseJoints; ++k)
        out[k] = Db(scene).Get<double>(at, (kind == GeoParamKind::Minimums ? OBJ_GEO_MIN : OBJ_GEO_MAX) + k);
      return true;
    case GeoParamKind::Locks:
      for (int k = 0; k <= GEO_DIST; ++k) out[k] = GetGeoLockValue(scene, object, k, frame);
      return true;
    default: break;
  }
  // The remaining kinds depend on the evaluated pose. The tree is built for this call alone, so
  // asking for one joint costs as much as asking for all.
  const std::unique_ptr<JeoNode> tree = BuildGeoHTree(scene, object);
  JeoNode* node = tree ? tree->Find(object) : nullptr;
  if (!node) return false;
  tree->SetupCamera(frame, true);
  tree->EvaluateAtFrame(frame, true, false);
  tree->ComputeMatrices(true);
  const int order = node->rotationOrder;
  const auto six = [&](const Transform& xf) {
    const std::array<double, 6> values = GeoTransformValues(xf, order);
    std::copy(values.begin(), values.end(), out.begin());
    out[GEO_DIST] = 0;
  };
  switch (kind) {
    case GeoParamKind::JointsOrLocks:
    case GeoParamKind::Joints:
      std::copy(node->applied.begin(), node->applied.end(), out.begin());
      // The distance is measured between the camera and the object's joint in the world; it is a
      // result of the pose and not one of the applied values.
      out[GEO_DIST] = Length(node->toWorld.t - node->cameraTransform.t);
      break;
    case GeoParamKind::World: six(node->toWorld); break;
    case GeoParamKind::PivotParent: six(node->pivot); break;
    // The world transform is world pivot times local pose, so multiplying by the pose's inverse on
    // the right leaves the world pivot.
    case GeoParamKind::PivotWorld: six(node->toWorld * Transform::Invert(node->local)); break;
    default: break;
  }
  if (kind == GeoParamKind::JointsOrLocks) {
    const bool keyFrame = Objects(scene).IsGeoKeyFrame(object, frame);
    for (int k = 0; k <= GEO_DIST; ++k) {
      // At a key frame each value comes from the lock tracks; elsewhere only locked joints do, and
      // the free ones keep the solved values filled in above.
      if (keyFrame || IsGeoParamLocked(scene, object, k, frame)) out[k] = GetGeoLockValue(scene, object, k, frame);
    }
  }
  return true;
}

// Writes one value of the chosen kind. The kind decides where it lands: the limits, the lock
// tracks, the solved path or the pivot.
GeoWrite SetGeoParam(MrvI& scene, GeoParamKind kind, int joint, int object, int frame, bool lockChildren,
                     double value) {
  ObjectAccess& objects = Objects(scene);
  if (joint < 0 || joint > GEO_DIST) return GeoWrite::NotSettable;
  if (kind == GeoParamKind::World) return GeoWrite::NotSettable;
  if (kind == GeoParamKind::Minimums || kind == GeoParamKind::Maximums) {
    if (joint == GEO_DIST) return GeoWrite::NotSettable;
    if (Refuses(scene, object)) return GeoWrite::Refused;
    Db(scene).Put(value, OBJECT, object, (kind == GeoParamKind::Minimums ? OBJ_GEO_MIN : OBJ_GEO_MAX) + joint);
    return GeoWrite::Taken;
  }
  // The same choice as in GetGeoParams, so that a JointsOrLocks value is written to the place it
  // was read from.
  if (kind == GeoParamKind::Locks ||
      (kind == GeoParamKind::JointsOrLocks &&
       (objects.IsGeoKeyFrame(object, frame) || IsGeoParamLocked(scene, object, joint, frame)))) {
    if (Refuses(scene, object)) return GeoWrite::Refused;
    objects.SetGeoLockKey(object, joint, frame, value);
    return GeoWrite::Taken;
  }
  // Past this point the distance follows from the pose, so it has no place of its own to be
  // written to.
  if (joint == GEO_DIST) return GeoWrite::NotSettable;
  const int order = objects.GetGeoRotOrder(object);
  if (kind == GeoParamKind::Joints || kind == GeoParamKind::JointsOrLocks) {
    GeoParams values{};
    // One joint can't be stored alone on the path: the whole solved pose is read, one value
    // replaced, and the transform rebuilt from all six.
    GetGeoParams(scene, GeoParamKind::Joints, object, frame, values);
    values[joint] = value;
    const Transform jointXf =
        GeoValuesTransform({values[0], values[1], values[2], values[3], values[4], values[5]}, order);
    const Transform world = ParentWorld(scene, object, frame) * (objects.GetGeoPivot(object) * jointXf);
    // Written as the solver writes a solved frame: a key of the solved path, which re-interpolation keeps.
    objects.SetObjTransform(object, frame, {world, KEY_KEYED}, PATH_SOLVED);
    return GeoWrite::Taken;
  }
  // A pivot: what hangs on the object keeps its place for the pose that the lock values give.
  if (Refuses(scene, object)) return GeoWrite::Refused;
  // The lock values, not the solved pose, are the reference for what must stay in place below.
  std::array<double, 6> locks{};
  for (int k = 0; k < kPoseJoints; ++k) locks[k] = GetGeoLockValue(scene, object, k, frame);
  const Transform lockXf = GeoValuesTransform(locks, order), oldPivot = objects.GetGeoPivot(object);
  Transform newPivot;
  if (kind == GeoParamKind::PivotParent) {
    std::array<double, 6> values = GeoTransformValues(oldPivot, order);
    values[joint] = value;
    newPivot = GeoValuesTransform(values, order);
  } else {
    GeoParams world{};
    GetGeoParams(scene, GeoParamKind::PivotWorld, object, frame, world);
    world[joint] = value;
    const Transform placed = GeoValuesTransform({world[0], world[1], world[2], world[3], world[4], world[5]}, order);
    // The edited pivot is in world terms, so the parent's world is taken off to get the
    // parent-relative pivot that is stored.
    newPivot = Transform::Invert(ParentWorld(scene, object, frame)) * placed;
  }
  objects.SetGeoPivot(object, newPivot);
  // Solves newPivot * lock * change = oldPivot * lock for the change. With an identity pose and a
  // pivot moved from x = 5 to x = 7, the change is a shift by -2, which puts what hangs on the
  // object back at 5.
  const Transform change = Transform::Invert(lockXf) * (Transform::Invert(newPivot) * (oldPivot * lockXf));
  if (lockChildren) objects.TransformGeoChildPivots(object, change);
  // The meshes are compensated in either case; the children only on request, and without it they
  // travel with the pivot.
  objects.TransformObjectMeshes(object, change);
  return GeoWrite::Taken;
}
