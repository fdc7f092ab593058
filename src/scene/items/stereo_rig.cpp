/*
 * Turns stereo values into camera poses and writes them as path keys for one or both eyes of a
 * pair. For each frame it measures the pair, replaces the chosen values with those of their tracks
 * and collects the new poses; writing starts after the last frame. The secondary eye's pose is the
 * dominant eye's pose times the relation built from the values.
 */
#include "scene/items/stereo_rig.h"

#include <cmath>
#include <optional>

#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"

namespace {

constexpr int kRightDominant = 1, kSplitVergence = 2;

StereoValues Halved(StereoValues values) {
  for (double& value : values) value /= 2;
  return values;
}

bool UsesTrack(StereoValueSource source, int mode) {
  if (source == StereoValueSource::AllTracks) return true;
  return source == StereoValueSource::TracksUnlessAsIs ? mode != STEREO_AS_IS : mode == STEREO_KNOWN;
}

std::optional<Transform> WorldFromCamera(const MrvI& scene, int camera, int frame) {
  Transform worldFromCamera;
  return scene.GetObjTransform(camera, frame, worldFromCamera) != KEY_NONE ? std::optional(worldFromCamera)
                                                                           : std::nullopt;
}

struct NewKey {
  int camera, frame;
  Transform worldFromCamera;
};

}  // namespace

// Mirrors through `side`, so that positive values mean the same for either dominant eye: with
// distance 6 and zero angles, the secondary eye sits at x = 6 of a left dominant eye and at x = -6
// of a right one.
Transform StereoRelation(const StereoValues& values, int dominance) {
  const auto [distance, direction, elevation, vergence, tilt, roll] = values;
  const double side = dominance & kRightDominant ? -1 : 1;
  const double heading = direction + (dominance & kSplitVergence ? vergence / 2 : 0);
  Transform relation = RotationY(side * vergence) * (RotationX(tilt) * RotationZ(roll));
  relation.t = distance * Vector(side * std::cos(elevation) * std::cos(heading), std::sin(elevation),
                                 -std::cos(elevation) * std::sin(heading));
  return relation;
}

void SetViaStereo(MrvI& scene, int shot, int first, int last, int direction, int paths, StereoValueSource source) {
  if (!scene.IsStereoShot(shot) || last < first) return;
  const int leftShot = scene.GetStereoLeft(shot);
  const int left = scene.GetShotCamera(leftShot), right = scene.GetShotCamera(scene.GetStereoRight(shot));
  const int dominance = scene.Get<int>(SHOT, leftShot, SHOT_STDOMIN);
  const auto [dominant, secondary] = dominance & kRightDominant ? std::pair(right, left) : std::pair(left, right);
  // From here on a positive direction moves the secondary eye and a negative one the dominant eye,
  // so a right-dominant pair flips the caller's sign.
  if (dominance & kRightDominant) direction = -direction;

  // Everything is measured before anything is written, since a first solved key would hide the seed path.
  std::vector<NewKey> keys;
  for (int frame = first; frame <= last; ++frame) {
    StereoValues measured = {};
    scene.CalcStereoValues(left, frame, measured);
    StereoValues values = measured;
    for (int channel = 0; channel < STEREO_CHANNELS; ++channel) {
      // Relies on the six mode attributes being consecutive and in channel order.
      if (!UsesTrack(source, scene.Get<int>(SHOT, leftShot, SHOT_STIOD_MD + channel))) continue;
      values[channel] = scene.GetShotStereoValue(channel, leftShot, frame);
    }
    const auto dominantNow = WorldFromCamera(scene, dominant, frame),
               secondaryNow = WorldFromCamera(scene, secondary, frame);
    const Transform relation = StereoRelation(direction == 0 ? Halved(values) : values, dominance);
    std::optional<Transform> base = direction > 0 ? dominantNow : secondaryNow;
    if (direction == 0 && base) {
      // The midpoint lies half the measured relation away from the dominant eye, and needs both
      // poses. With zero angles, a measured distance of 6 and a wanted one of 8, it is at 3 and
      // the eyes go to -1 and 7.
      base = dominantNow ? std::optional(*dominantNow * StereoRelation(Halved(measured), dominance)) : std::nullopt;
    }
    if (base && direction >= 0) keys.push_back({secondary, frame, *base * relation});
    if (base && direction <= 0) keys.push_back({dominant, frame, *base * Transform::Invert(relation)});
  }

  for (const auto& [bit, path] : {std::pair(kStereoSeedPaths, PATH_SEED), {kStereoSolvedPaths, PATH_SOLVED}}) {
    if (!(paths & bit)) continue;
    for (const NewKey& key : keys) scene.SetObjTransform(key.camera, key.frame, {key.worldFromCamera}, path);
    if (direction >= 0) scene.InterpolateObjPath(secondary, path == PATH_SEED);
    if (direction <= 0) scene.InterpolateObjPath(dominant, path == PATH_SEED);
  }
}
