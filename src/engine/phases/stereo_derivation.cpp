// Rebuilding one camera of a stereo pair from the other through a phase. The rig's six values (inter-ocular distance,
// then direction, elevation, vergence, tilt and roll in radians) give the secondary eye's placement in the dominant
// eye's frame; each value comes from the pair shot's stereo track or is measured on the pair as the phase presents it.
// Every read and write goes through the phase, so a solver phase keeps the rebuilt path in its own record.
#include <optional>
#include <vector>

#include "core/os/assertion.h"
#include "engine/phases/base_phase.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/stereo_rig.h"

namespace {

constexpr int kRightDominant = 1;

StereoValues Halved(StereoValues values) {
  for (double& value : values) value /= 2;
  return values;
}

/// Whether value k comes from its track: always for a negative value mode; for 0 when its solve mode is anything but
/// As-Is; for a positive mode only when it is Known.
bool FromTrack(int valueMode, int solveMode) {
  if (valueMode < 0) return true;
  return valueMode > 0 ? solveMode == 1 : solveMode != 0;
}

struct NewKey {
  int camera, frame;
  Transform worldFromCamera;
};

std::optional<Transform> WorldFromCamera(const Phase& phase, int camera, int frame) {
  Transform worldFromCamera;
  return phase.GetObjTransform(camera, frame, worldFromCamera) ? std::optional(worldFromCamera) : std::nullopt;
}

/// The shot's camera: the first object of the shot that is its own host.
int CameraOfShot(const MrvI& scene, int shot) {
  for (int obj = 0; obj < Db(scene).CountOrZero(OBJECT); ++obj) {
    if (Db(scene).Has(OBJECT, obj) && Objects(scene).GetObjShot(obj) == shot &&
        Db(scene).GetOr(-1, OBJECT, obj, OBJ_PARENT) == obj)
      return obj;
  }
  return -1;
}

}  // namespace

double BasePhase::ApplyStereo(int shot, int first, int last, int direction, int storeBits, int valueMode) {
  // Bit 0 once asked for seed paths, which belong to the scene and which no phase writes.
  if (storeBits & 1) AssertFailed("!(store & 1)");
  const int camera = CameraOfShot(Scene(), shot);
  if (camera < 0 || !HasObjOpposite(camera)) return 0;
  const int left = GetObjLeftEye(camera), right = GetObjRightEye(camera);
  if (left < 0 || right < 0) return 0;
  const int valueShot = Objects(Scene()).GetObjShot(left);
  const int dominance = GetShotStereoDominant(valueShot);
  const auto [dominant, secondary] = dominance & kRightDominant ? std::pair(right, left) : std::pair(left, right);
  // From here on +1 derives the secondary eye from the dominant one and -1 the reverse.
  if (dominance & kRightDominant) direction = -direction;

  // Every frame is measured before anything is written: a written key would change what later frames measure.
  std::vector<NewKey> keys;
  for (int frame = first; frame <= last; ++frame) {
    StereoValues measured = {};
    CalcStereoValues(left, frame, measured);
    StereoValues values = measured;
    for (int k = 0; k < 6; ++k) {
      if (FromTrack(valueMode, valueMode < 0 ? 0 : GetShotStereoMode(k, valueShot)))
        values[k] = GetShotStereoValue(k, valueShot, frame);
    }
    const auto dominantNow = WorldFromCamera(*this, dominant, frame),
               secondaryNow = WorldFromCamera(*this, secondary, frame);
    if (direction > 0 && dominantNow) {
      keys.push_back({secondary, frame, *dominantNow * StereoRelation(values, dominance)});
    } else if (direction < 0 && secondaryNow) {
      keys.push_back({dominant, frame, *secondaryNow * Transform::Invert(StereoRelation(values, dominance))});
    } else if (direction == 0 && dominantNow && secondaryNow) {
      // The rig's centre is half the measured relation from the dominant eye; the chosen relation spreads evenly to
      // both sides of it.
      const Transform centre = *dominantNow * StereoRelation(Halved(measured), dominance);
      const Transform half = StereoRelation(Halved(values), dominance);
      keys.push_back({secondary, frame, centre * half});
      keys.push_back({dominant, frame, centre * Transform::Invert(half)});
    }
  }
  if (!(storeBits & 2)) return 0;
  for (const NewKey& key : keys) SetObjTransformValue(key.camera, key.frame, key.worldFromCamera, KEY_KEYED, 0);
  if (direction >= 0) InterpolateObjPath(secondary, false, true);
  if (direction <= 0) InterpolateObjPath(dominant, false, true);
  return 0;
}
