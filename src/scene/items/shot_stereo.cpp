/*
 * Reads and edits the stereo settings of shots: six channels with values, weights and a mode, plus
 * a list of lock words by frame. Small helpers build key-track and lock-list accessors from a shot
 * and channel, and the methods go through these instead of storing anything themselves. Pairing
 * comes from the roles of neighbouring shots, and partner lookup then also compares frame ranges.
 * The last two methods work on objects: one measures the channels from the paths of both eyes, the
 * other compares the measured distance with the keyed one.
 */
#include "scene/items/attributes/shot.h"
#include "scene/items/keyed_flags.h"
#include "scene/items/mrvi.h"
#include "scene/items/stereo_values.h"

namespace {

constexpr int kAllLocks = StereoLockWord::kStates;

KeyedFlagList Locks(MrvI& scene, int shot) {
  return {scene, {SHOT, shot, SHOT_STAXIS_LOCK}, kAllLocks, StereoLockWord::kMarkShift};
}
// The channel number is added to the first attribute, so the channel constants must keep the same
// order as the value, weight and mode attributes.
GenKeyTrack Values(MrvI& scene, int channel, int shot) { return scene.Track(SHOT, shot, SHOT_STIOD_VAL + channel); }
GenKeyTrack Weights(MrvI& scene, int channel, int shot) { return scene.Track(SHOT, shot, SHOT_STIOD_WEI + channel); }
int Role(const Scene& scene, int shot) { return scene.GetOr(STEREO_MONO, SHOT, shot, SHOT_STEREO); }

}  // namespace

// With shot 4 left and shot 5 right, both 4 and 5 give 4. A mono shot fails the left test, and a
// right shot at index 0 gives -1 before any role is read at that index.
int ShotAccess::GetStereoLeft(int shot) const {
  const int left = Role(self(), shot) == STEREO_RIGHT ? shot - 1 : shot;
  return left >= 0 && Role(self(), left) == STEREO_LEFT && Role(self(), left + 1) == STEREO_RIGHT ? left : -1;
}

int ShotAccess::GetStereoRight(int shot) const {
  const int left = GetStereoLeft(shot);
  return left < 0 ? -1 : left + 1;
}

int ShotAccess::GetStereoPartner(int shot) const {
  const int left = GetStereoLeft(shot), right = left + 1;
  // The test of left comes first so that the range getters are not called with shot -1.
  if (left < 0 || GetShotStart(left) != GetShotStart(right) || GetShotEnd(left) != GetShotEnd(right)) return -1;
  return shot == left ? right : left;
}

bool ShotAccess::IsStereoShot(int shot) const { return GetStereoPartner(shot) >= 0; }
double ShotAccess::GetShotStereoValue(int channel, int shot, int frame) const {
  return Values(self(), channel, shot).Get(frame);
}
double ShotAccess::GetShotStereoWeight(int channel, int shot, int frame) const {
  return Weights(self(), channel, shot).Get(frame);
}
void ShotAccess::SetStereoValueKey(int channel, int shot, int frame, double value) {
  Values(self(), channel, shot).SetKey(frame, value);
}
void ShotAccess::SetStereoWeightKey(int channel, int shot, int frame, double value) {
  Weights(self(), channel, shot).SetKey(frame, value);
}
bool ShotAccess::DeleteStereoValueKeys(int channel, int shot, int frame, int flags) {
  return Values(self(), channel, shot).DeleteKeys(frame, flags, true);
}
bool ShotAccess::DeleteStereoWeightKeys(int channel, int shot, int frame, int flags) {
  return Weights(self(), channel, shot).DeleteKeys(frame, flags, true);
}
int ShotAccess::FindStereoValueKey(int channel, int shot, int frame) const {
  return Values(self(), channel, shot).FindKey(frame);
}
int ShotAccess::FindStereoWeightKey(int channel, int shot, int frame) const {
  return Weights(self(), channel, shot).FindKey(frame);
}

// Clearing first matters: a key remaining at another frame would keep the channel varying over
// time.
void ShotAccess::SetStereoValueConstant(int channel, int shot, double value) {
  DeleteStereoValueKeys(channel, shot, 0, kDeleteAllKeys);
  SetStereoValueKey(channel, shot, 0, value);
}

void ShotAccess::ResetShotStereo(int shot, bool create) {
  MrvI& scene = self();
  scene.Put(1, SHOT, shot, SHOT_STDOMIN);
  for (int channel = 0; channel < STEREO_CHANNELS; ++channel) {
    // The lists have to exist before the deletions and the lock truncation below work on them.
    if (create) {
      Values(scene, channel, shot).Create(channel == STEREO_DISTANCE ? 0.065 : 0);
      Weights(scene, channel, shot).Create(60);
    }
    scene.Put(STEREO_AS_IS, SHOT, shot, SHOT_STIOD_MD + channel);
    DeleteStereoValueKeys(channel, shot, 0, kDeleteAllKeys);
    DeleteStereoWeightKeys(channel, shot, 0, kDeleteAllKeys);
  }
  if (create) scene.NewList(0, SHOT, shot, SHOT_STAXIS_LOCK);
  Locks(scene, shot).Truncate(0, kAllLocks, 0);
}

void ShotAccess::SetStereoLocks(int shot, int frame, int value, int mask) {
  Locks(self(), shot).SetKey(frame, value, mask, GetShotLength(shot));
}
void ShotAccess::TruncateStereoLocks(int shot, int frame, int mask) {
  Locks(self(), shot).Truncate(frame, mask, GetShotLength(shot));
}
StereoLockWord ShotAccess::GetStereoLockWord(int shot, int frame) const {
  if (frame < 0) return {};
  return {self().GetOr(0, SHOT, shot, SHOT_STAXIS_LOCK, frame)};
}
int ShotAccess::GetStereoLockSummary(int shot) const {
  return Locks(self(), shot).Summary(GetShotStart(shot), GetShotEnd(shot));
}

// One key is a constant, so a channel counts as animated from its second key on. Failing that,
// marks in the lock summary decide.
bool ShotAccess::IsStereoAnimated(int shot) const {
  for (int channel = 0; channel < STEREO_CHANNELS; ++channel) {
    if (Values(self(), channel, shot).Count() > 1 || Weights(self(), channel, shot).Count() > 1) return true;
  }
  // The shift drops the lock states, which may be set without being keyed; a mark that remains
  // converts to true.
  return GetStereoLockSummary(shot) >> StereoLockWord::kMarkShift;
}

// What counts depends on the channel's mode: value keys for known and varying, weight keys for
// every mode but as-is, lock marks for varying alone. A key left over in an as-is channel is
// therefore ignored.
bool ShotAccess::IsStereoKeyedAt(int shot, int frame) const {
  const auto modeOf = [&](int channel) { return self().Get<int>(SHOT, shot, SHOT_STIOD_MD + channel); };
  const StereoLockWord word = GetStereoLockWord(shot, frame);
  for (int channel = 0; channel < STEREO_CHANNELS; ++channel) {
    const int mode = modeOf(channel);
    // Distance and vergence have a hold bit besides their lock, and a mark on either bit counts as
    // a key.
    const int hold = channel == STEREO_DISTANCE   ? StereoLockWord::kDistanceHold
                     : channel == STEREO_VERGENCE ? StereoLockWord::kVergenceHold
                                                  : 0;
    // Direction's weight also serves elevation, and tilt's serves roll.
    const int weighting = channel == STEREO_ELEVATION || channel == STEREO_ROLL ? channel - 1 : channel;
    if ((mode == STEREO_KNOWN || mode == STEREO_VARYING) && FindStereoValueKey(channel, shot, frame) >= 0) return true;
    if (mode != STEREO_AS_IS && FindStereoWeightKey(weighting, shot, frame) >= 0) return true;
    if (mode == STEREO_VARYING && word.IsMarked(StereoLockWord::Lock(channel) | hold)) return true;
  }
  return false;
}

bool ShotAccess::CalcStereoValues(int object, int frame, StereoValues& values) const {
  const MrvI& scene = self();
  // Cleared up front so that a failed lookup leaves zeros, not the caller's old numbers.
  values = {};
  const int left = scene.GetObjStereoLeft(object), right = scene.GetObjStereoRight(object);
  Transform eye, other;
  if (left < 0 || !scene.GetObjTransform(left, frame, eye) || !scene.GetObjTransform(right, frame, other)) return false;
  values = StereoValuesOf(eye, other, scene.Get<int>(SHOT, scene.GetObjShot(left), SHOT_STDOMIN));
  return true;
}

bool ShotAccess::StereoScaleFromIOD(int object, int frame, double* ratio) const {
  const MrvI& scene = self();
  const int shot = scene.GetObjShot(object);
  if (scene.GetObjOpposite(object) < 0 || scene.Get<int>(SHOT, shot, SHOT_STEREO) != STEREO_LEFT) return false;
  // The first mode attribute is the distance channel's.
  const int mode = scene.Get<int>(SHOT, shot, SHOT_STIOD_MD);
  // A negative frame asks about the shot as a whole, so the summary over its range replaces a
  // single frame's word.
  const StereoLockWord locks =
      frame < 0 ? StereoLockWord{scene.GetStereoLockSummary(shot)} : scene.GetStereoLockWord(shot, frame);
  if (mode != STEREO_KNOWN && !(mode == STEREO_VARYING && locks.Has(StereoLockWord::Lock(STEREO_DISTANCE))))
    return false;
  // No single frame to measure here, so ratio is left untouched, as it is on the false returns.
  if (frame < 0) return true;
  StereoValues values;
  if (!scene.CalcStereoValues(object, frame, values)) return false;
  const double present = values[STEREO_DISTANCE];
  // A commanded distance of 0.065 against a present 0.13 gives 0.5. Eyes that coincide give 1,
  // which avoids dividing by zero.
  if (ratio) *ratio = present == 0 ? 1 : scene.GetShotStereoValue(STEREO_DISTANCE, shot, frame) / present;
  return true;
}
