/*
 * Fills the gaps between an object's keyed frames, for its path and its field of view, and reads,
 * writes and clears the field-of-view entries. Both kinds of data sit in per-frame lists, one
 * solved and one seed. The interpolating methods copy a list with Entries, run splines through the
 * keyed frames and hand the result to PutChanges. The setters do not interpolate, so neighbouring
 * frames keep their old values until InterpolateObjFOV runs.
 */
#include <algorithm>
#include <cstring>
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"

namespace {

constexpr int kFOVAttribute[] = {OBJ_FOVHIST, OBJ_FOVSEED};

// PATH_SOLVED means the solved list even when that is empty. Other kinds fall back to the seed
// list while the solved one has no entries, and PATH_DISPLAYED also goes there during seed path
// editing.
Address FOVList(const MrvI& scene, int object, PathKind which) {
  const bool seed = which == PATH_SEED || (which == PATH_DISPLAYED && scene.SeedPathEditing) ||
                    (which != PATH_SOLVED && scene.Count(OBJECT, object, OBJ_FOVHIST) == 0);
  return {OBJECT, object, kFOVAttribute[seed]};
}

void PutFOVStatus(Scene& scene, const Address& list, int frame, int status) {
  auto key = scene.Get<FOVKey>(list, frame);
  key.status = status;
  scene.Put(key, list, frame);
}

/// The entries of a per-frame list, made up to at least `length`.
template <class Entry>
std::vector<Entry> Entries(const Scene& scene, const Address& list, int length) {
  const auto stored = scene.List<Entry>(list);
  std::vector<Entry> entries(stored.begin(), stored.end());
  if (std::ssize(entries) < length) entries.resize(length, scene.GetListDefault<Entry>(list));
  return entries;
}

/// Writes only the stretch that differs, which keeps the undo step of a small edit small.
template <class Entry>
void PutChanges(Scene& scene, const Address& list, const std::vector<Entry>& entries) {
  // For ten entries that differ from the stored ones at 3 and 7, this writes 3 to 7, the equal
  // ones between included. Entries past the stored end count as different, so padding is written
  // too.
  const auto stored = scene.List<Entry>(list);
  const auto same = [&](size_t i) {
    return i < stored.size() && std::memcmp(&stored[i], &entries[i], sizeof(Entry)) == 0;
  };
  size_t first = 0, end = entries.size();
  while (first < end && same(first)) ++first;
  while (first < end && same(end - 1)) --end;
  if (first < end) scene.PutRun(std::span(entries).subspan(first, end - first), list, first);
}

void InterpolatePathChannel(std::span<HexKey> path, int channel) {
  // An entry can be a key for one channel and not for another: with keys at frames 0, 5 and 10 and
  // x unkeyed at 5, x there comes from 0 and 10 while the other channels keep their values.
  const auto isKey = [&](const HexKey& entry) {
    return entry.status == KEY_KEYED && !(entry.keyTypes & HexKey::UnkeyedBit(channel));
  };
  std::vector<KeySpline::Knot> knots;
  for (int frame = 0; frame < std::ssize(path); ++frame) {
    if (isKey(path[frame]))
      knots.push_back({frame, path[frame][channel], (path[frame].keyTypes & HexKey::LinearBit(channel)) != 0});
  }
  const KeySpline spline(knots);
  for (int frame = 0; frame < std::ssize(path); ++frame) {
    if (!isKey(path[frame])) path[frame][channel] = spline.At(frame);
  }
}

}  // namespace

bool InterpolatePathEntries(std::span<HexKey> path) {
  if (std::ranges::find(path, KEY_KEYED, &HexKey::status) == path.end()) return false;
  for (int channel = 0; channel < HexKey::kChannels; ++channel) InterpolatePathChannel(path, channel);
  // A key with some channels still keyed stays KEY_KEYED. One with every channel unkeyed now holds
  // just interpolated values and drops to KEY_VALID.
  for (HexKey& entry : path) {
    if (entry.status == KEY_NONE || (entry.keyTypes & kAllPathChannels) == kAllPathChannels) entry.status = KEY_VALID;
  }
  return true;
}

// Returns false with the track untouched when it has no key. Otherwise the entries between keys
// take the spline's value but keep their own key type.
bool InterpolateFOVEntries(std::span<FOVKey> track) {
  std::vector<KeySpline::Knot> knots;
  for (int frame = 0; frame < std::ssize(track); ++frame) {
    if (track[frame].status == KEY_KEYED)
      knots.push_back({frame, track[frame].fov, track[frame].keyType == KEY_LINEAR});
  }
  if (knots.empty()) return false;
  const KeySpline spline(knots);
  for (int frame = 0; frame < std::ssize(track); ++frame) {
    if (track[frame].status != KEY_KEYED) track[frame] = {spline.At(frame), KEY_VALID, track[frame].keyType};
  }
  return true;
}

void ObjectAccess::InterpolateObjPath(int object, bool seed, bool resolve) {
  MrvI& scene = self();
  const Address list{OBJECT, object, seed ? OBJ_PATHSEED : OBJ_PATHHIST};
  auto path = Entries<HexKey>(scene, list, scene.GetShotLength(GetObjShot(object)));
  const bool keyed = InterpolatePathEntries(path);
  // A solved path without keys is left alone. A seed path without keys gets the default pose on
  // each frame, marked KEY_VALID so that it counts as present.
  if (!keyed && !seed) return;
  if (!keyed) std::ranges::fill(path, HexKey{.status = KEY_VALID, .keyTypes = EmptyHexKey().keyTypes});
  PutChanges(scene, list, path);
  if (keyed && resolve && scene.ObjTrackerCount(object) > 0) scene.UpdateObjZWTs(object);
}

FOVKey ObjectAccess::GetObjFOVKey(int object, int frame, PathKind which) const {
  const Address list = FOVList(self(), object, which);
  // Past either end the nearest entry answers: of 100 entries, frame 120 reads 99 and frame -3
  // reads 0. For an empty list the minimum is -1, which the maximum lifts to index 0.
  return self().Get<FOVKey>(list, std::max(std::min(frame, self().Count(list) - 1), 0));
}

double ObjectAccess::GetObjFOV(int object, int frame) const { return GetObjFOVKey(object, frame).fov; }
double ObjectAccess::GetObjSolvedFOV(int object, int frame) const {
  return GetObjFOVKey(object, frame, PATH_SOLVED).fov;
}
double ObjectAccess::GetObjSeedFOV(int object, int frame) const { return GetObjFOVKey(object, frame, PATH_SEED).fov; }
double ObjectAccess::GetObjDisplayFOV(int object, int frame) const {
  return GetObjFOVKey(object, frame, PATH_DISPLAYED).fov;
}

// Picks its list as GetObjFOVKey does, but does not clamp the frame. The key type already there is
// kept.
void ObjectAccess::SetObjFOV(int object, int frame, double fov, int status, PathKind which) {
  const Address list = FOVList(self(), object, which);
  self().Put(FOVKey{fov, status, self().Get<FOVKey>(list, frame).keyType}, list, frame);
}

void ObjectAccess::SetObjSolvedFOV(int object, int frame, double fov, int status) {
  SetObjFOV(object, frame, fov, status, PATH_SOLVED);
}
void ObjectAccess::SetObjSeedFOV(int object, int frame, double fov, int status) {
  SetObjFOV(object, frame, fov, status, PATH_SEED);
}
void ObjectAccess::SetObjDisplayFOV(int object, int frame, double fov, int status) {
  SetObjFOV(object, frame, fov, status, PATH_DISPLAYED);
}
int ObjectAccess::GetObjSolvedFOVStatus(int object, int frame) const {
  return self().Get<FOVKey>(OBJECT, object, OBJ_FOVHIST, frame).status;
}
int ObjectAccess::GetObjSeedFOVStatus(int object, int frame) const {
  return self().Get<FOVKey>(OBJECT, object, OBJ_FOVSEED, frame).status;
}
void ObjectAccess::SetObjSolvedFOVStatus(int object, int frame, int status) {
  PutFOVStatus(self(), {OBJECT, object, OBJ_FOVHIST}, frame, status);
}
void ObjectAccess::SetObjSeedFOVStatus(int object, int frame, int status) {
  PutFOVStatus(self(), {OBJECT, object, OBJ_FOVSEED}, frame, status);
}
void ObjectAccess::ClearObjSolvedFOV(int object) { self().Clear(OBJECT, object, OBJ_FOVHIST); }

void ObjectAccess::DeleteObjFOVKeys(int object, int frame, int flags, bool seed) {
  const Address list{OBJECT, object, kFOVAttribute[seed]};
  const FrameSpan span = self().KeyDeletionSpan(GetObjShot(object), frame, flags);
  // The field of view stays in the entry; without its key status, the next interpolation may
  // overwrite it.
  for (frame = span.first; frame < span.end; ++frame) {
    if (self().Get<FOVKey>(list, frame).status == KEY_KEYED) PutFOVStatus(self(), list, frame, KEY_NONE);
  }
}

void ObjectAccess::ClearObjSeedFOVKeys(int object, int first, int last) {
  if (first < 0) first = self().GetShotStart(GetObjShot(object));
  if (last < 0) last = self().GetShotEnd(GetObjShot(object));
  // Spares a key at frame 0 when the range reaches further: 0 to 50 clears 1 to 50, while 0 to 0
  // clears frame 0 itself.
  if (first == 0 && last >= 1) first = 1;
  for (int frame = first; frame <= last; ++frame) {
    if (GetObjSeedFOVStatus(object, frame) == KEY_KEYED) SetObjSeedFOVStatus(object, frame, KEY_VALID);
  }
  InterpolateObjFOV(object, true);
}

void ObjectAccess::CopySolvedFOVToSeed(int object) {
  if (self().Count(OBJECT, object, OBJ_FOVHIST) == 0) return;
  const int shot = GetObjShot(object);
  for (int frame = self().GetShotStart(shot); frame <= self().GetShotEnd(shot); ++frame) {
    const FOVKey solved = GetObjFOVKey(object, frame, PATH_SOLVED);
    // The status comes along, so solved keys become seed keys.
    SetObjSeedFOV(object, frame, solved.fov, solved.status);
  }
  InterpolateObjFOV(object, true);
}

void ObjectAccess::ClearObjFOVKeyTypes(int object, int attribute) {
  auto track = Entries<FOVKey>(self(), {OBJECT, object, attribute}, 0);
  for (FOVKey& key : track) key.keyType = KEY_SMOOTH;
  self().NewList(FOVKey{0, KEY_NONE, KEY_LINEAR}, OBJECT, object, attribute);
  PutChanges(self(), {OBJECT, object, attribute}, track);
}

void ObjectAccess::InterpolateObjFOV(int object, bool seed, bool resolve) {
  MrvI& scene = self();
  const Address list{OBJECT, object, kFOVAttribute[seed]};
  auto track = Entries<FOVKey>(scene, list, scene.GetShotLength(GetObjShot(object)));
  const bool keyed = InterpolateFOVEntries(track);
  if (!keyed && !seed) return;
  if (!keyed) {
    // Drops the padding that Entries added, so an unkeyed seed track is reset without growing: an
    // empty list stays empty whatever the shot's length.
    track.resize(scene.Count(list));
    for (FOVKey& key : track) key = {kDefaultFOV, KEY_VALID, key.keyType};
  }
  PutChanges(scene, list, track);
  if (keyed && resolve && scene.ObjTrackerCount(object) > 0) scene.UpdateObjZWTs(object);
}

// The angle is in radians and the result in the back plate's unit: a width of 36 and an angle of
// 90 degrees give 18 / tan(45 degrees) = 18.
double ObjectAccess::FOVToFocalLength(int object, double fov) const {
  return self().GetShotBackPlateWidth(GetObjShot(object)) / 2 / std::tan(fov / 2);
}
double ObjectAccess::FocalLengthToFOV(int object, double focalLength) const {
  return 2 * std::atan(self().GetShotBackPlateWidth(GetObjShot(object)) / 2 / focalLength);
}

// Overwrites the caller's `object` with its camera. Frames are compared with the shot's first, so
// a slow drift adds up: at 0.01 per frame and a tolerance of 0.015, the third frame fails.
bool ObjectAccess::IsFOVConstant(int& object, double tolerance) const {
  const int camera = object = GetObjCamera(object), shot = GetObjShot(camera), start = self().GetShotStart(shot);
  for (int frame = start + 1; frame <= self().GetShotEnd(shot); ++frame) {
    if (std::abs(GetObjFOV(camera, frame) - GetObjFOV(camera, start)) > tolerance) return false;
  }
  return true;
}
