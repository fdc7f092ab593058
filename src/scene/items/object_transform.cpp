/*
 * Reads and writes an object's pose at a frame, stored as a position and three angles and handed
 * out as a Transform. Reads go through GetObjHex, which prefers a live preview over the stored
 * lists, then through HexToTransform. Writes go from SetObjTransform through TransformToHex to
 * PutObjHex. UsesSeedPath decides for both whether the solved or the seed list is meant.
 */
#include <algorithm>
#include "core/math/euler.h"
#include "core/math/handed.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/mrvi.h"

namespace {

constexpr int kPathAttribute[] = {OBJ_PATHHIST, OBJ_PATHSEED};

HexKey ReadPath(const Scene& scene, int object, bool seed, int frame) {
  const auto path = scene.List<HexKey>(OBJECT, object, kPathAttribute[seed]);
  // The empty case has to leave first: the clamp below would otherwise get an upper bound of -1.
  if (path.empty()) return scene.GetListDefault<HexKey>(OBJECT, object, kPathAttribute[seed]);
  return path[std::clamp<int>(frame, 0, path.size() - 1)];
}

HexKey ReadStored(const MrvI& scene, int object, int frame, PathKind which) {
  const bool seed = scene.UsesSeedPath(object, which);
  const HexKey key = ReadPath(scene, object, seed, frame);
  // PATH_CURRENT fills holes frame by frame: where the solved path has no pose, the seed's entry
  // for that frame answers. Other kinds report the hole.
  return !seed && which == PATH_CURRENT && key.status == KEY_NONE ? ReadPath(scene, object, true, frame) : key;
}

bool IsLive(const MrvI& scene, int object, PathKind which) {
  return (scene.Get<bool>(OBJECT, object, OBJ_GEO_LIVE_SOLVE) || scene.HasLivePreviewAncestor(object)) &&
         !scene.UsesSeedPath(object, which);
}

int ReadTransform(const MrvI& scene, int object, int frame, PathKind which, Transform& transform, int* keyTypes) {
  const XfKey key = scene.GetObjPathTransform(object, frame, which);
  transform = key.transform;
  if (keyTypes) *keyTypes = key.keyTypes;
  return key.status;
}

Vector AnglesOf(const HexKey& key) { return {key.tilt, key.pan, key.roll}; }

}  // namespace

HexKey EmptyHexKey() { return {.keyTypes = DefaultKeyTypeMask()}; }

HexKey HomeHexKey(bool isCamera, int keyTypes) {
  return {.y = isCamera ? -100.0 : 0, .z = isCamera ? 10.0 : 0, .status = KEY_KEYED, .keyTypes = keyTypes};
}

Transform HexToTransform(const HexKey& key, bool isCamera) {
  if (key.status == KEY_NONE) return {};
  Transform transform = PathAnglesToRotation(AnglesOf(key), isCamera);
  transform.t = {key.x, key.y, key.z};
  return transform;
}

HexKey TransformToHex(const Transform& transform, bool isCamera, const HexKey& reference) {
  Vector angles = RotationToPathAngles(transform, isCamera);
  // A rotation fixes an angle only up to whole turns, so the angles are unwrapped towards the
  // reference; otherwise a path turning past 180 degrees could jump to -180 and spin back when
  // interpolated. UnwrapAngles is given degrees, while keys hold radians.
  if (reference.status != KEY_NONE)
    angles = UnwrapAngles(angles * kDegreesPerRadian, AnglesOf(reference) * kDegreesPerRadian) / kDegreesPerRadian;
  return {transform.t.x, transform.t.y, transform.t.z, angles.x, angles.y, angles.z, KEY_KEYED, HexKey::kAllLinear};
}

bool ObjectAccess::UsesSeedPath(int object, PathKind which) const {
  if (which == PATH_SEED || (which == PATH_DISPLAYED && self().SeedPathEditing)) return true;
  return which != PATH_SOLVED && self().Count(OBJECT, object, OBJ_PATHHIST) == 0;
}

bool ObjectAccess::ObjShowsSeedPath(int object) const { return UsesSeedPath(object, PATH_DISPLAYED); }

HexKey ObjectAccess::GetObjHex(int object, int frame, PathKind which) const {
  if (IsLive(self(), object, which)) {
    if (const auto live = LivePreviewTransform(object, frame)) return TransformToHex(*live, IsCamera(object));
  }
  return ReadStored(self(), object, frame, which);
}

// GetObjHex reports a live pose as KEY_KEYED, because TransformToHex does, so the status of a live
// frame has to come from IsGeoKeyFrame.
int ObjectAccess::GetObjPathKeyType(int object, int frame, PathKind which) const {
  if (!IsLive(self(), object, which)) return ReadStored(self(), object, frame, which).status;
  return IsGeoKeyFrame(object, frame) ? KEY_KEYED : KEY_VALID;
}

XfKey ObjectAccess::GetObjPathTransform(int object, int frame, PathKind which) const {
  const HexKey key = GetObjHex(object, frame, which);
  return {HexToTransform(key, IsCamera(object)), key.status, key.keyTypes};
}

Transform ObjectAccess::GetObjTransformValue(int object, int frame) const {
  return GetObjPathTransform(object, frame, PATH_CURRENT).transform;
}
int ObjectAccess::GetObjTransform(int object, int frame, Transform& transform, int* keyTypes) const {
  return ReadTransform(self(), object, frame, PATH_CURRENT, transform, keyTypes);
}
int ObjectAccess::GetObjSolveTransform(int object, int frame, Transform& transform, int* keyTypes) const {
  return ReadTransform(self(), object, frame, PATH_SOLVED, transform, keyTypes);
}
int ObjectAccess::GetObjSeedTransform(int object, int frame, Transform& transform, int* keyTypes) const {
  return ReadTransform(self(), object, frame, PATH_SEED, transform, keyTypes);
}
int ObjectAccess::GetObjDisplayTransform(int object, int frame, Transform& transform, int* keyTypes) const {
  return ReadTransform(self(), object, frame, PATH_DISPLAYED, transform, keyTypes);
}

// Unlike ReadPath it does not clamp the frame. PATH_CURRENT writes to the seed list while the
// solved one is empty.
void ObjectAccess::PutObjHex(int object, int frame, const HexKey& key, PathKind which) {
  self().Put(key, OBJECT, object, kPathAttribute[UsesSeedPath(object, which)], frame);
}

void ObjectAccess::SetObjTransform(int object, int frame, const XfKey& value, PathKind which, int referenceFrame) {
  HexKey key;
  if (value.status != KEY_NONE) {
    HexKey reference = referenceFrame >= 0 ? GetObjHex(object, referenceFrame, which) : HexKey();
    // Without a reference frame, the nearest earlier frame with a pose serves: writing frame 10
    // with 9 and 8 empty uses 7. If none is found, the angles stay as the rotation gives them.
    for (int earlier = frame - 1; referenceFrame < 0 && earlier >= 0 && reference.status == KEY_NONE; --earlier)
      reference = GetObjHex(object, earlier, which);
    key = TransformToHex(value.transform, IsCamera(object), reference);
  }
  // Replaces the KEY_KEYED status and linear key types that TransformToHex sets.
  key.status = value.status;
  key.keyTypes = value.keyTypes;
  PutObjHex(object, frame, key, which);
}

void ObjectAccess::ClearObjSolvedPath(int object) { self().Clear(OBJECT, object, OBJ_PATHHIST); }

void ObjectAccess::ClearSeedPathKeys(int object, int first, int last) {
  if (first < 0) first = self().GetShotStart(GetObjShot(object));
  if (last < 0) last = self().GetShotEnd(GetObjShot(object));
  for (int frame = first; frame <= last; ++frame) {
    HexKey key = GetObjHex(object, frame, PATH_SEED);
    if (std::exchange(key.status, KEY_VALID) == KEY_KEYED) PutObjHex(object, frame, key, PATH_SEED);
  }
  // A range from frame 0 clears the path back to where a new object starts: the home pose, keyed on every channel.
  if (first == 0) PutObjHex(object, 0, HomeHexKey(IsCamera(object)), PATH_SEED);
  // When the range starts after frame 0 and no key is left, this resets the whole seed path to the
  // default pose.
  InterpolateObjPath(object, true);
}

void ObjectAccess::DeleteObjPathKeys(int object, int frame, int channels, int flags, bool seed) {
  MrvI& scene = self();
  const bool backward = GetObjSolveMode(object) == SOLVEMD_GEOH && scene.GetObjKeyMode();
  const FrameSpan span = scene.KeyDeletionSpan(GetObjShot(object), frame, flags, backward);
  for (frame = span.first; frame < span.end; ++frame) {
    auto key = scene.Get<HexKey>(OBJECT, object, kPathAttribute[seed], frame);
    // `channels` is a mask of unkeyed bits. A key falls to KEY_NONE once its last channel is
    // unkeyed: with x unkeyed earlier and the mask naming the rest, the union is full. Entries
    // already lacking the named channels need no write.
    if (key.status != KEY_KEYED || (key.keyTypes & channels) == channels) continue;
    key.keyTypes |= channels;
    if ((key.keyTypes & kAllPathChannels) == kAllPathChannels) key.status = KEY_NONE;
    scene.Put(key, OBJECT, object, kPathAttribute[seed], frame);
  }
}

std::optional<Vector> ObjectAccess::GetObjSmoothedPos(int object, int frame, int halfWidth, bool seed) const {
  const auto at = [&](int offset) { return GetObjHex(object, frame + offset, seed ? PATH_SEED : PATH_SOLVED); };
  if (at(0).status == KEY_NONE) return std::nullopt;
  const int shot = GetObjShot(object);
  // Keeps the window symmetric inside the shot, since a lopsided one would pull the position to
  // its longer side: at frame 3 of a shot starting at 0, a half width of 5 becomes 3.
  halfWidth = std::min({halfWidth, frame - self().GetShotStart(shot), self().GetShotEnd(shot) - frame});
  int reach = 0;
  while (reach < halfWidth && at(-reach - 1).status && at(reach + 1).status) ++reach;
  Vector sum;
  double total = 0;
  for (int offset = -reach; offset <= reach; ++offset) {
    // Blackman window weights. Dividing by reach + 1 puts the zeros just outside the window: a
    // reach of 1 gives 0.34, 1 and 0.34, and a reach of 0 returns the plain position.
    const double phase = kPi * offset / (reach + 1);
    const double weight = 0.42 + 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
    const HexKey key = at(offset);
    sum += Vector(key.x, key.y, key.z) * weight;
    total += weight;
  }
  return sum / total;
}

std::optional<Transform> ObjectAccess::GetObjPathFrame(int object, int frame, int halfWidth, bool seed) const {
  const auto here = GetObjSmoothedPos(object, frame, halfWidth, seed);
  if (!here) return std::nullopt;
  // Beyond the shot, or where there is no smoothed position, the current one stands in, which
  // leaves a one-sided difference.
  const auto neighbor = [&](bool inShot, int at) {
    return inShot ? GetObjSmoothedPos(object, at, halfWidth, seed).value_or(*here) : *here;
  };
  const int shot = GetObjShot(object);
  const Vector before = neighbor(frame > self().GetShotStart(shot), frame - 1);
  const Vector travel = neighbor(frame < self().GetShotEnd(shot), frame + 1) - before;
  // Not smoothed: the result sits on the path itself, and smoothing affects just its axes.
  const Vector position = GetObjPathTransform(object, frame, seed ? PATH_SEED : PATH_SOLVED).transform.t;
  if (Length(travel) == 0) return Transform::Translation(position);
  constexpr double kNearlyParallel = 0.01;
  const Vector along = Normalized(travel), bend = Cross(*here - before, along);
  // The bend's length is how far the current point lies off the line of travel. Over a travel of 2
  // it must exceed 0.02; on a straighter stretch its direction would mean little.
  if (Length(bend) > kNearlyParallel * Length(travel))
    return Transform::FromRows(along, Normalized(bend), Cross(along, Normalized(bend)), position);
  // On a straight stretch the side axis is at right angles to z. Within about 0.6 degrees of
  // vertical that product nearly vanishes, so x replaces z.
  const Vector level = Cross(along, {0, 0, 1});
  const Vector side = Normalized(Length(level) < kNearlyParallel ? Cross(along, {1, 0, 0}) : level);
  return Transform::FromRows(along, Cross(side, along), side, position);
}

int ObjectAccess::TransformVariation(int object) const {
  const int start = self().GetShotStart(GetObjShot(object)), end = self().GetShotEnd(GetObjShot(object));
  const Transform first = GetObjTransformValue(object, start);
  int variation = 0;
  for (int frame = start + 1; frame <= end && variation != (kTranslationVaries | kRotationVaries); ++frame) {
    const Transform now = GetObjTransformValue(object, frame);
    // Compared exactly with the first frame, so even a rounding difference counts as variation.
    if (now.t != first.t) variation |= kTranslationVaries;
    if (!std::ranges::equal(now.row, first.row)) variation |= kRotationVaries;
  }
  return variation;
}
