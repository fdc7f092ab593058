/*
 * Reads and edits the constraints that steer an object's solve: per-frame lock flags, weight
 * tracks, hold regions, check lines and screen distance. Flags are handled through KeyedFlagList
 * and numeric values through key tracks. Lock edits are given the shot's length, and readers of
 * weights, distances and filter values clamp negatives to zero.
 */
#include <algorithm>
#include "scene/items/attributes/object.h"
#include "scene/items/keyed_flags.h"
#include "scene/items/mrvi.h"

namespace {

// Indexed by channel. ObjSoftKeyAt forms the matching flag as 1 << channel, so this order must
// follow the SOFTLOCK bits.
constexpr int kWeightAttribute[kSoftWeightChannels] = {OBJ_SOFT_XWEI, OBJ_SOFT_YWEI, OBJ_SOFT_ZWEI, OBJ_SOFT_TWEI,
                                                       OBJ_SOFT_PWEI, OBJ_SOFT_RWEI, OBJ_SOFT_FWEI, OBJ_SOFT_DWEI};

KeyedFlagList Locks(MrvI& scene, int object) {
  return {scene, {OBJECT, object, OBJ_AXIS_LOCK}, SOFTLOCK_ALL, SOFTLOCK_KEY_SHIFT};
}
GenKeyTrack Weights(MrvI& scene, int channel, int object) {
  return scene.Track(OBJECT, object, kWeightAttribute[channel]);
}

// One id may name either kind of target, with trackers tried first. A tracker's position is taken
// at `frame`; an extra's does not depend on it.
std::optional<Vector> ScreenTarget(const MrvI& scene, int object, int frame) {
  const Ruid id = scene.Get<Ruid>(OBJECT, object, OBJ_PSCN_TARGET);
  if (const int tracker = scene.FindTkByUid(id); tracker >= 0) return scene.GetTkSolvedWorld(tracker, frame);
  if (const int extra = scene.FindByUniqueId(EXTRA, id); extra >= 0) return scene.GetExtraPos(extra);
  return std::nullopt;
}

}  // namespace

int ObjectAccess::GetObjSoftLocked(int object, int frame) const { return Locks(self(), object).Flags(frame); }
int ObjectAccess::GetObjSoftKeyed(int object, int frame) const { return Locks(self(), object).Marks(frame); }
void ObjectAccess::SetObjSoftLockKey(int object, int frame, int flags, int mask) {
  Locks(self(), object).SetKey(frame, flags, mask, self().GetShotLength(GetObjShot(object)));
}
void ObjectAccess::TruncateObjSoftLock(int object, int frame, int mask) {
  Locks(self(), object).Truncate(frame, mask, self().GetShotLength(GetObjShot(object)));
}

int ObjectAccess::ObjAnySoftLock(int object) const {
  const MrvI& scene = self();
  const int shot = GetObjShot(object), stored = scene.Count(OBJECT, object, OBJ_AXIS_LOCK);
  // The stored list can be shorter than the shot. With 50 entries and a shot ending at 99, the
  // scan ends at 49; an empty list gives an end of -1.
  return Locks(self(), object).Summary(scene.GetShotStart(shot), std::min(stored - 1, scene.GetShotEnd(shot)));
}

bool ObjectAccess::ObjSoftKeyAt(int object, int frame) const {
  for (int channel = 0; channel < kSoftWeightChannels; ++channel) {
    // Field of view belongs to the camera, so that channel is looked up there. A lock mark or a
    // weight key on any channel is enough.
    const int flag = 1 << channel, owner = flag == SOFTLOCK_FOV ? GetObjCamera(object) : object;
    if (GetObjSoftKeyed(owner, frame) & flag || Weights(self(), channel, owner).IsKeyed(frame)) return true;
  }
  return false;
}

// Finds runs of held frames, then marks those far enough from a run's edges. Regions keep their
// full extent with an exclusive end; `held` is indexed by absolute frame, so `first` must not be
// negative.
HoldFrames ObjectAccess::GetObjHoldFrames(int object, int first, int last) const {
  HoldFrames holds{{}, std::vector<char>(std::max(last + 1, 0))};
  for (int frame = first; frame <= last; ++frame) {
    if (!(GetObjSoftLocked(object, frame) & SOFTLOCK_HOLD)) continue;
    if (holds.regions.empty() || holds.regions.back().end != frame) holds.regions.push_back({frame, frame});
    ++holds.regions.back().end;
  }
  const int transit = std::max(self().Get<int>(OBJECT, object, OBJ_TRANSIT), 0);
  for (const FrameSpan& region : holds.regions) {
    const int end = region.end == last + 1 ? region.end : region.end - transit;
    // A run touching the requested range's limit is not trimmed there, as the hold may continue
    // beyond it. For range 0 to 99 and a transit of 5, holds on 20 to 39 mark 25 to 34, and holds
    // on 0 to 9 mark 0 to 4. A run no longer than both trims marks nothing.
    for (int frame = region.first == first ? first : region.first + transit; frame < end; ++frame)
      holds.held[frame] = true;
  }
  return holds;
}

// Clamps on reading only; the setter stores negative values as given.
double ObjectAccess::GetObjSoftWeight(int channel, int object, int frame) const {
  return std::max(0.0, Weights(self(), channel, object).Get(frame));
}
void ObjectAccess::SetObjSoftWeightKey(int channel, int object, int frame, double value) {
  Weights(self(), channel, object).SetKey(frame, value);
}
bool ObjectAccess::DeleteObjSoftWeightKeys(int channel, int object, int frame, int flags) {
  return Weights(self(), channel, object).DeleteKeys(frame, flags, true);
}
double ObjectAccess::GetObjDistCns(int object, int frame) const {
  return std::max(0.0, self().Track(OBJECT, object, OBJ_DISTCNS).Get(frame));
}
void ObjectAccess::SetObjDistCnsKey(int object, int frame, double value) {
  self().Track(OBJECT, object, OBJ_DISTCNS).SetKey(frame, value);
}
bool ObjectAccess::DeleteObjDistCnsKeys(int object, int frame, int flags) {
  return self().Track(OBJECT, object, OBJ_DISTCNS).DeleteKeys(frame, flags, true);
}
double ObjectAccess::GetObjFilterFreq(int object, int frame) const {
  return std::max(0.0, self().Track(OBJECT, object, OBJ_FILTFRQ).Get(frame));
}
void ObjectAccess::SetObjFilterFreqKey(int object, int frame, double value) {
  self().Track(OBJECT, object, OBJ_FILTFRQ).SetKey(frame, value);
}
bool ObjectAccess::DeleteObjFilterFreqKeys(int object, int frame, int flags) {
  return self().Track(OBJECT, object, OBJ_FILTFRQ).DeleteKeys(frame, flags, true);
}
double ObjectAccess::GetObjFilterStrength(int object, int frame) const {
  return std::max(0.0, self().Track(OBJECT, object, OBJ_FILTSTR).Get(frame));
}
void ObjectAccess::SetObjFilterStrengthKey(int object, int frame, double value) {
  self().Track(OBJECT, object, OBJ_FILTSTR).SetKey(frame, value);
}
bool ObjectAccess::DeleteObjFilterStrengthKeys(int object, int frame, int flags) {
  return self().Track(OBJECT, object, OBJ_FILTSTR).DeleteKeys(frame, flags, true);
}

void ObjectAccess::ResetObjSoftWeights(int object) {
  const auto reset = [&](int attribute, double defaultValue, double key) {
    GenKeyTrack track = self().Track(OBJECT, object, attribute);
    track.Create(defaultValue);
    track.SetKey(0, key);
  };
  // The default and the key at frame 0 agree except for OBJ_SOFT_DWEI, which has a default of 0
  // but a key of 60.
  for (const int attribute : kWeightAttribute) reset(attribute, 0, attribute == OBJ_SOFT_DWEI ? 60 : 0);
  reset(OBJ_DISTCNS, 20, 20);
}

// Each line takes two points and one type, so line n owns points 2n and 2n + 1. With 6 points
// stored, the new line is 3 and fills points 6 and 7.
int ObjectAccess::AddCheckLine(int object) {
  const int line = self().Count(OBJECT, object, OBJ_CKLINE) / 2;
  self().PutRun(std::array{MvPoint{-0.2, 0.5}, MvPoint{0.2, 0.5}}, OBJECT, object, OBJ_CKLINE, 2 * line);
  self().Put(0, OBJECT, object, OBJ_CKLTYPE, line);
  return line;
}

// Both lists must be cut together, or later lines would pair with the wrong type.
void ObjectAccess::DeleteCheckLine(int object, int line) {
  self().Delete(2, OBJECT, object, OBJ_CKLINE, 2 * line);
  self().Delete(1, OBJECT, object, OBJ_CKLTYPE, line);
}

int ObjectAccess::GetCheckLineType(int object, int line) const {
  return self().Get<int>(OBJECT, object, OBJ_CKLTYPE, line);
}

// A target in front of the camera takes precedence over the stored distance. Depth is measured
// along the third row, which points backwards: a camera at the origin with row (0, 0, 1) and a
// target at z = -5 gives 5. A target behind falls through to the stored value.
double ObjectAccess::GetObjPScnDistance(int object, int frame) const {
  if (const auto target = ScreenTarget(self(), object, frame)) {
    const Transform transform = GetObjTransformValue(object, frame);
    if (const double depth = Dot(transform.t - *target, transform.row[2]); depth >= 0) return depth;
  }
  const double stored = self().Get<double>(OBJECT, object, OBJ_PSCN_DIST);
  // A negative value is a multiple of the world size, so -2 with a size of 50 means 100.
  return stored >= 0 ? stored : -stored * GetObjWorldSize(object);
}

// Overwrites frames first to last, both included, on every object of the shot. A reversed range
// gives an empty run.
void ObjectAccess::ClearObjMotionEstimates(int shot, int first, int last) {
  const std::vector<CoarseCoef> fresh(std::max(last - first + 1, 0));
  for (int object = 0; object < self().Count(OBJECT); ++object) {
    if (GetObjShot(object) == shot) self().PutRun(fresh, OBJECT, object, OBJ_MOTEST, first);
  }
}
