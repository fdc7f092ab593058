/*
 * Rescales a new solution in proportion to the object's world size, and adds random offsets to
 * trackers, camera positions and camera angles. All of it edits the object in place. The
 * perturbations touch only solved trackers or valid frames that are not held, and they leave
 * locked axes alone. A skipped axis takes no draw, so changing a lock or the order of calls also
 * changes the offsets that later values get.
 */
#include "engine/estimate/seed_scale.h"

#include <algorithm>
#include <cmath>

#include "engine/estimate/estimate_support.h"

namespace {

double Draw() { return 2 * EstimateRandom().NextUniform() - 1; }

bool PositionLocksCount(const CrankObject& object) {
  return object.model->options.constrain && !object.pathLock.empty();
}

}  // namespace

bool NormaliseSeedScale(CrankObject& object) {
  using Mode = CrankObject::Mode;
  if (object.mode == Mode::Refine || object.mode == Mode::FromSeeds) return true;
  if (object.trackers.empty()) return false;
  std::vector<const CrankTracker*> near;
  Vector low{1e10, 1e10, 1e10}, high{-1e10, -1e10, -1e10};
  for (const auto& tracker : object.trackers) {
    // A far tracker stands for a direction and its distance is nominal, so it would distort the
    // measured spread.
    if (!tracker->solved || tracker->far || tracker->linkTracker) continue;
    near.push_back(tracker.get());
    low = ComponentMin(low, tracker->pos);
    high = ComponentMax(high, tracker->pos);
  }
  // The axis of largest extent.
  const Vector extent = high - low;
  int axis = -1;
  // The comparisons are strict, so a tie goes to the lower axis. With no near tracker the extents
  // stay negative and `axis` stays -1.
  if (extent.z > std::max(extent.y, std::max(extent.x, 0.0))) {
    axis = 2;
  } else if (extent.y > std::max(extent.x, 0.0)) {
    axis = 1;
  } else if (extent.x > 0) {
    axis = 0;
  }
  const int m = static_cast<int>(near.size());
  if (axis < 0 || m < 2) return false;
  std::stable_sort(near.begin(), near.end(),
                   [axis](const CrankTracker* a, const CrankTracker* b) { return a->pos[axis] < b->pos[axis]; });
  // Ranks near the 20% and 80% marks keep outliers at either end out of the distance: 10 trackers
  // give ranks 2 and 7. Three give rank 1 twice, which returns false below.
  const int first = std::min(static_cast<int>(std::ceil(0.2 * m)), m - 1);
  const int second = static_cast<int>(std::floor(0.8 * (m - 1)));
  if (first == second) return false;
  const double d = Distance(near[first]->pos, near[second]->pos);
  if (d == 0) return false;
  double e = 0;
  for (int f = 0; f < object.nframe; ++f) {
    if (object.camValid[f]) e = std::max(e, Length(object.pos[f]));
  }
  // With no valid camera away from the origin, the tracker distance stands in for e and the 0.6
  // limit decides.
  if (e == 0) e = d;
  // The smaller factor meets both limits. With a world size of 100, e = 4 and d = 2 give 20 and
  // 30; k = 20 puts the furthest camera at 80 and the two ranked trackers 40 apart.
  const double k = std::min(0.8 * object.worldSize / e, 0.6 * object.worldSize / d);
  ScaleSolution(object, k);
  if (object.mode == Mode::Stereo) {
    // Both eyes need the same factor, or their separation would no longer fit the trackers.
    if (CrankObject* partner = object.Partner()) ScaleSolution(*partner, k);
  }
  return true;
}

void JiggleTrackers(CrankObject& object, double amount) {
  if (amount == 0 || object.trackers.empty()) return;
  const double a = amount * object.worldSize;
  for (const auto& tracker : object.trackers) {
    if (!tracker->solved || tracker->linkTracker) continue;
    const int locked = LockedAxes(*tracker);
    for (int axis = 0; axis < 3; ++axis) {
      if (locked & (1 << axis)) continue;
      tracker->pos[axis] += a * Draw();
    }
    // The offset changes the length of a far tracker as well as its direction, so the length is
    // set back to one world size.
    if (tracker->far) tracker->pos = Normalized(tracker->pos) * object.worldSize;
  }
}

void JiggleCameraPath(CrankObject& object, double amount) {
  if (amount == 0 || object.tripod || object.nframe <= 0) return;
  const double a = amount * object.worldSize;
  const bool locks = PositionLocksCount(object) && !object.pathIsLocked.empty();
  for (int f = 0; f < object.nframe; ++f) {
    if (!object.camValid[f] || object.HeldAt(f)) continue;
    const int skip = locks ? object.pathIsLocked[f] : 0;
    for (int axis = 0; axis < 3; ++axis) {
      if (skip & (1 << axis)) continue;
      object.pos[f][axis] += a * Draw();
    }
  }
}

void JiggleCameraRotations(CrankObject& object, double amount) {
  if (amount == 0 || object.nframe <= 0) return;
  const double g = amount * 1.7453292519943295;
  const bool rotateLocks =
      object.model->options.constrain && !object.rotateLock.empty() && !object.pathIsLocked.empty();
  for (int f = 0; f < object.nframe; ++f) {
    if (!object.camValid[f] || object.HeldAt(f)) continue;
    // Bits 3 to 5 of the mask stand for the rotation axes, as bits 0 to 2 do for position. When
    // rotation locks don't apply, rollLock can still hold an axis.
    const int skip = rotateLocks ? object.pathIsLocked[f] : object.rollLock ? CrankObject::kRollLock : 0;
    Vector delta;
    for (int k = 0; k < 3; ++k) {
      if (!(skip & (8 << k))) delta[k] = g * Draw();
    }
    const bool objectConvention = !object.IsCamera();
    const Vector angles = object.angles.empty() ? RotationToAngles(object.rot[f], objectConvention) : object.angles[f];
    object.SetAngles(f, angles + delta);
  }
}
