// Applying a step, and weeding out the trackers that it sent astray.
#include <algorithm>

#include "engine/bundle/adjuster.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/gauge.h"
#include "engine/bundle/sphere.h"

namespace {

double StepAt(BundleSystem& system, const BundleUnknown& unknown) {
  return unknown.Exists() ? system.StepOf(unknown) : 0;
}

Vector ThreeSteps(BundleSystem& system, int block, int column) {
  if (column < 0) return {};
  const double* step = &system.StepOf({block, column});
  return {step[0], step[1], step[2]};
}

void StepLens(BundleSystem& system, CrankLens& lens) {
  constexpr double kLeastSquashRef = 0.001;
  const auto step = [&](int column) { return StepAt(system, LensUnknown(lens, column)); };
  lens.focal += step(lens.fovCol);
  lens.rollingShutter += step(lens.shutterCol);
  for (int k = 0; k < kClassicParamCount; ++k) ClassicValue(lens.classic, k) += step(lens.ClassicColumn(k));
  if (lens.squashFovCol >= 0) {
    lens.classic.squashRef = std::max(lens.classic.squashRef, kLeastSquashRef);
  }
  for (SolveChannel* channel : lens.AllChannels()) {
    for (ChannelKey& key : channel->keys) key.value += step(key.column);
  }
  for (int f = 0; f < lens.frameCount; ++f) {
    lens.focalAt[f] += StepAt(system, {lens.zoomBlk[f], lens.zoomCol[f]});
    if (lens.distCol[f] < 0) continue;
    for (SolveChannel* channel : lens.frameChannels) {
      channel->frameValues[f].value += system.StepOf({lens.distBlk[f], lens.distCol[f] + channel->frameColumn});
    }
  }
}

void StepRig(BundleSystem& system, StereoRig& rig) {
  const auto step = [&](int column) { return StepAt(system, {.column = column}); };
  for (int k = 0; k < StereoRig::kAxes; ++k) {
    rig.averages[k] += step(rig.column[k]) * (k == StereoRig::kDistance ? rig.iodScale : 1);
  }
  for (FlagSegment& hold : rig.distanceHolds) hold.value += step(hold.column) * rig.iodScale;
  for (FlagSegment& hold : rig.vergenceHolds) hold.value += step(hold.column);
}

void StepPose(BundleSystem& system, CrankObject& object, int f) {
  const int pinned = f == object.gauge.pinFrame ? object.gauge.pinFlags : 0;
  if (!(pinned & kFreeOrientation)) object.Turn(f, ThreeSteps(system, object.oBlk[f], object.oCol[f]));
  if (object.tripod) return;
  if (object.PosColAt(f) >= 0) {
    // Also at the pinned frame: the pin holds the stretch's position, which the frame shares with the stretch.
    object.pos[f] = object.holds[object.holdIndex[f]].pos;
  } else if (!(pinned & kFreeOrigin)) {
    object.pos[f] += ThreeSteps(system, object.oBlk[f], object.oCol[f] + 3) * object.worldSize;
  }
}

struct Sightings {
  bool behindFirst = false;  ///< behind the camera of its reference frame
  bool behindLater = false;  ///< behind only the cameras of later frames
  Vector seen;               ///< the weighted sum of the world directions in which the cameras see it
};

// Judged on the established frames that see the tracker and may move it: the first of them is its reference frame,
// the first that its placement used. A point behind a camera projects where its mirror image through the camera
// would, so its residuals there don't show the fault: steps can carry a point onto cameras that barely move and on
// through them, while their small moves steer its image onto every observation. What its images then say is only
// the directions in which it is seen, and those do not tell the point from its mirror image.
Sightings Judge(const CrankObject& object, const CrankTracker& tracker) {
  Sightings sightings;
  bool first = true;
  for (int f = std::max(tracker.firstFrame, 0); f <= tracker.lastFrame && f < object.nframe; ++f) {
    if (!object.camValid[f] || !tracker.SeenAt(f) || object.ExcludedAt(f)) continue;
    Vector q =
        object.IsCamera() ? object.rot[f] * (tracker.pos - object.pos[f]) : object.rot[f] * tracker.pos + object.pos[f];
    if (object.kind == CrankObject::Kind::InWorld) q = object.Camera().rot[f] * (q - object.Camera().pos[f]);
    const bool behind = object.lens->vr360 ? Dot(VRDirection(tracker.obs[f].Point()), q) <= 0 : q.z > 0;
    if (first) {
      sightings.behindFirst = behind;
      // A 360 image tells front from back: there a point is judged, as placed, on its reference frame only.
      if (object.lens->vr360) return sightings;
    } else {
      sightings.behindLater |= behind;
    }
    first = false;
    if (object.IsCamera()) {
      sightings.seen += object.rot[f].TransposedTimes(Normalized(behind ? -q : q)) * tracker.obs[f].weight;
    }
  }
  return sightings;
}

void MakeFar(CrankTracker& tracker, const Vector& direction) {
  constexpr float kFarWeight = 0.25f;
  tracker.pos = direction * tracker.owner->worldSize;
  tracker.far = true;
  for (CrankObservation& seen : tracker.obs) seen.weight *= kFarWeight;
}

int ScanObject(CrankObject& object) {
  using FarMode = CrankObject::FarMode;
  constexpr double kFarLimit = 10;
  Vector low{HUGE_VAL, HUGE_VAL, HUGE_VAL}, high = -low;
  for (int f = 0; f < object.nframe; ++f) {
    if (object.camValid[f]) low = ComponentMin(low, object.pos[f]), high = ComponentMax(high, object.pos[f]);
  }
  if (object.camValidCount == 0 || low == high) return 0;

  int changed = 0;
  for (int i = 0; i < std::ssize(object.trackers); ++i) {
    CrankTracker& tracker = *object.trackers[i];
    if (!tracker.solved || tracker.far) continue;
    const Vector away = tracker.pos - (low + high) / 2;
    const Sightings sightings = Judge(object, tracker);
    const bool convertible =
        object.IsCamera() && !(tracker.axisLock & CrankTracker::kAllAxes) && !tracker.linkTracker && !tracker.filler;
    const bool distant =
        Length(away) > kFarLimit * object.worldSize && convertible && object.noFarConvert != FarMode::Never;
    if (!sightings.behindFirst && !sightings.behindLater && !distant) continue;
    // One carried through later cameras is seen only as directions, as a far tracker is.
    if (!sightings.behindFirst && object.noFarConvert == FarMode::Convert &&
        (sightings.behindLater ? convertible && Length(sightings.seen) > 0 : true)) {
      MakeFar(tracker, Normalized(sightings.behindLater ? sightings.seen : away));
    } else {
      tracker.solved = false;
      tracker.dropped = true;
    }
    DropTempConstraintsFor(object, i);
    ++changed;
  }
  return changed;
}

}  // namespace

void BundleSystem::ApplyBundleStep(double scale) {
  for (double& y : matY) y *= scale;
  for (const FrameBlock& block : blocks) {
    for (int k = 0; k < block.blkBnvar; ++k) block.blkX.data[k] *= scale;
  }
  for (const auto& lens : model_.lens) {
    StepLens(*this, *lens);
    StepRig(*this, lens->rig);
  }
  for (const auto& object : model_.obj) {
    for (const auto& trace : object->cnsTraces) {
      if (trace->IsActive()) trace->ApplyUpdate(matY);
    }
    if (!object->active) continue;
    for (const auto& tracker : object->trackers) {
      if (tracker->solved) tracker->pos += ThreeSteps(*this, -1, tracker->pCol) * TrackerUnit(*tracker);
    }
    for (HoldSegment& hold : object->holds) hold.pos += ThreeSteps(*this, -1, hold.hCol) * object->worldSize;
    for (int f = 0; f < object->nframe; ++f) {
      if (object->oBlk[f] >= 0) StepPose(*this, *object, f);
    }
  }
}

int ScanRunaways(CrankModel& model) {
  int changed = 0;
  for (const auto& object : model.obj) {
    if (!object->ignored && !object->lens->vr360) changed += ScanObject(*object);
  }
  return changed;
}

int ScanVRRunaways(CrankModel& model) {
  int changed = 0;
  using Mode = CrankObject::Mode;
  for (const auto& object : model.obj) {
    // One left out of the solve or solved on its own keeps its trackers, whatever the steps did to them.
    const bool leftAlone = object->mode == Mode::Disabled || object->mode == Mode::Individual;
    if (object->lens->vr360 && !object->ignored && !leftAlone) changed += ScanObject(*object);
  }
  return changed;
}
