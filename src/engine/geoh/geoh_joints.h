// The seven joint parameters of a GeoH object (GEO_PX ... GEO_DIST) and their locks, keys and limits.
//
// Each parameter has an animated lock value and an on/off lock state; a locked parameter takes its lock value at a
// frame, a free one is tracked. At a key frame the six pose parameters take their lock values whatever their state.
// Every write to a done object (OBJ_GEO_DONE) is refused with the locked warning. No undo transaction is opened.
#pragma once

#include <array>
#include <vector>

#include "core/math/transform.h"

class MrvI;

/// How GetGeoParams and SetGeoParam see the seven numbers; the panel's kind selector lists them in this order.
enum class GeoParamKind { JointsOrLocks, Joints, World, Locks, PivotParent, PivotWorld, Minimums, Maximums };
inline constexpr int kGeoParamKinds = 8;

using GeoParams = std::array<double, 7>;

/// The result of a write.
enum class GeoWrite {
  Taken,
  Refused,      ///< the object is done, or something hanging on it is locked
  NotSettable,  ///< that kind of value can't be set for that parameter
};

double GetGeoLockValue(const MrvI& scene, int object, int joint, int frame);
/// The index of the lock-value key at the frame, or -1.
int FindGeoLockKey(const MrvI& scene, int joint, int object, int frame);
/// Flags as for keys: kDeleteAllKeys, kDeleteKeysOnward, or the one at the frame.
bool DeleteGeoLockKeys(MrvI& scene, int joint, int object, int frame, int flags);

bool IsGeoParamLocked(const MrvI& scene, int object, int joint, int frame);
void SetGeoParamLocked(MrvI& scene, int object, int joint, int frame, bool locked);
int FindGeoLockedKey(const MrvI& scene, int joint, int object, int frame);
bool DeleteGeoLockedKeys(MrvI& scene, int joint, int object, int frame, int flags);

bool GetGeoAffectsParent(const MrvI& scene, int object, int frame);
void SetGeoAffectsParent(MrvI& scene, int object, int frame, bool on);
bool DeleteGeoAffectsParentKeys(MrvI& scene, int object, int frame, int flags);

int GetGeoKeyFrame(const MrvI& scene, int object, int position);
/// With kDeleteKeysOnward every key frame from the frame on, else the frame itself.
void DeleteGeoKeyFrames(MrvI& scene, int object, int frame, int flags);
/// Keys the object at the frame from its pose there (the free parameters take their actual values), or unkeys it.
void SetGeoKey(MrvI& scene, int object, int frame, bool on, bool recursive);
/// Sets the lock values at the frame from a transform relative to the pivot, or in the world; all six or the free ones.
void SetGeoActual(MrvI& scene, int object, int frame, const Transform& local, bool all);
void SetGeoActualW(MrvI& scene, int object, int frame, const Transform& world, bool all);

/// Every frame within the range with a key of any lock value, lock state, affects-parent or key frame.
std::vector<int> CollectGeoKeyedFrames(const MrvI& scene, int object, int first, int last);
/// The nearest such frame after or before, ignoring affects-parent keys; -1 when none.
int NextGeoKeyedFrame(const MrvI& scene, int object, int frame);
int PrevGeoKeyedFrame(const MrvI& scene, int object, int frame);

/// Multiplies the object's distances (pivot translation, position limits, position and distance lock values).
void ScaleGeoObject(MrvI& scene, int object, bool pivot, double factor);
/// OBJ_SCNERR := the root mean square of the recorded per-frame errors over the shot.
void UpdateGeoTotalError(MrvI& scene, int object);

/// The six values of a transform in a rotation order: translation, then angles in radians.
std::array<double, 6> GeoTransformValues(const Transform& transform, int rotationOrder);
Transform GeoValuesTransform(const std::array<double, 6>& values, int rotationOrder);

/// All seven numbers of one kind at a frame. False, with zeros, when the hierarchy can't be built.
bool GetGeoParams(MrvI& scene, GeoParamKind kind, int object, int frame, GeoParams& out);
/// Writes one parameter of one kind; `lockChildren` keeps the children's pivots in place when a pivot moves.
GeoWrite SetGeoParam(MrvI& scene, GeoParamKind kind, int joint, int object, int frame, bool lockChildren, double value);
/// Makes the object the root of its hierarchy, every object keeping its place in the world. All or nothing: false,
/// with the locked warning and nothing changed, when an object whose link or pivot must change is done, or the mesh
/// that moves to the new root is locked.
bool GeoMakeRoot(MrvI& scene, int object);
