// The tracker step of a growth pass: trackers join once enough solved frames see them.
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/base/parallel.h"
#include "engine/estimate/grow.h"
#include "engine/estimate/grow_steps.h"
#include "engine/estimate/seed_scale.h"
#include "engine/estimate/tracker_estimate.h"

namespace {

using Mode = CrankObject::Mode;

// Admits unsolved trackers object by object. TrackerSweep calls AddTrackers for each object that
// takes part, jiggles the camera path after additions and stops early when a limit is hit.
// AddTrackers first computes independent positions in parallel, then walks the trackers in index
// order to accept them, so the outcome does not depend on thread timing. Trackers linked across a
// stereo pair are solved together with their partner in that ordered walk.
bool CountsForAdmission(const CrankObject& o, const CrankTracker& tracker, int f) {
  return o.camValid[f] && tracker.SeenAt(f) && (o.noNewTrackerFrames.empty() || !o.noNewTrackerFrames[f]);
}

int CountingFrames(const CrankObject& o, const CrankTracker& tracker) {
  // A held camera does not move, so its frames give no parallax and cannot fix the depth of a near
  // tracker. A far tracker needs only a direction, so held frames count for it.
  const bool skipHolds = !tracker.far && !o.holdIndex.empty();
  int count = 0;
  for (int f = 0; f < o.nframe; ++f) {
    if (CountsForAdmission(o, tracker, f) && !(skipHolds && o.HeldAt(f))) ++count;
  }
  return count;
}

bool LinkedElsewhere(const CrankObject& o, const CrankTracker& tracker) {
  return tracker.linkTracker && tracker.linkObject >= 0 && tracker.linkObject != o.object;
}

}  // namespace

int AddTrackers(CrankModel& model, int object, int level, const ObjectEstimateSettings& settings, bool& cutShort) {
  CrankObject& o = *model.obj[object];
  cutShort = false;
  o.addedTrackers.clear();
  // The far need is the smaller one at each level, so an object with fewer frames than this cannot
  // admit a tracker.
  if (o.ignored || o.nframe < GROW_MINFRM_FAR[level]) return 0;
  const bool pairMode = o.mode == Mode::Stereo || (o.mode == Mode::Refine && o.stereo != CrankObject::Eye::None);
  // Whether a tracker is placed on its own depends only on the solved frames, so those estimates are made at once
  // beforehand; they are taken in order below, where the per-pass limit may leave later ones unused.
  const auto onItsOwn = [&](const CrankTracker& tracker) {
    // These tests mirror those in the ordered loop below and must change with them: a tracker
    // accepted there but not here has no estimate and stays unsolved. VR lenses are left out
    // because that loop calls EstimateVRTracker for them.
    if (tracker.solved || o.lens->vr360) return false;
    if (pairMode && (tracker.linkedBy != 0 || LinkedElsewhere(o, tracker))) return false;
    if (LinkedElsewhere(o, tracker) && (model.options.constrain || o.mode == Mode::Indirect)) return false;
    return CountingFrames(o, tracker) >= (tracker.far ? GROW_MINFRM_FAR[level] : GROW_MINFRM[level]);
  };
  std::vector<int> candidates;
  for (int i = 0; i < static_cast<int>(o.trackers.size()); ++i) {
    if (onItsOwn(*o.trackers[i])) candidates.push_back(i);
  }
  std::vector<std::optional<Vector>> estimates(o.trackers.size());
  // Each worker writes only its own candidates' slots in a vector sized beforehand, so no lock is
  // needed.
  ParallelFor(
      static_cast<int>(candidates.size()),
      [&](int k) { estimates[candidates[k]] = TrackerEstimate(model, object, candidates[k]); },
      ParallelChunk(static_cast<int>(candidates.size()), 8));
  int admitted = 0;
  for (int i = 0; i < static_cast<int>(o.trackers.size()); ++i) {
    CrankTracker& tracker = *o.trackers[i];
    if (tracker.solved) continue;
    // The other end of a link is left alone here; the linking tracker's turn records both ends as
    // added.
    if (pairMode && tracker.linkedBy != 0) continue;
    if (pairMode && LinkedElsewhere(o, tracker)) {
      CrankObject& other = *model.obj[tracker.linkObject];
      CrankTracker& link = *tracker.linkTracker;
      int shared = 0;
      const int frames = std::min(o.nframe, other.nframe);
      for (int f = 0; f < frames; ++f) {
        // A frame counts only when both eyes see their tracker on it. Seen on 0-9 and 5-14, the
        // pair shares 5 frames, which misses the 6 of level 1 but passes the 2 of level 2.
        shared += CountsForAdmission(o, tracker, f) && CountsForAdmission(other, link, f);
      }
      if (shared >= GROW_MINFRM[level] && EstimateLinkedTracker(model, object, tracker, tracker.linkObject, link)) {
        o.addedTrackers.push_back(i);
        for (int j = 0; j < static_cast<int>(other.trackers.size()); ++j) {
          if (other.trackers[j].get() == &link) other.addedTrackers.push_back(j);
        }
        ++admitted;
      }
      continue;
    }
    if (LinkedElsewhere(o, tracker) && (model.options.constrain || o.mode == Mode::Indirect)) continue;
    const int need = tracker.far ? GROW_MINFRM_FAR[level] : GROW_MINFRM[level];
    if (CountingFrames(o, tracker) >= need) {
      bool placed;
      if (o.lens->vr360) {
        placed = EstimateVRTracker(model, object, i);
      } else if ((placed = estimates[i].has_value())) {
        // An estimate becomes part of the solution only here, so those beyond the limit leave
        // their trackers unsolved.
        tracker.pos = *estimates[i];
        tracker.solved = true;
      }
      if (placed) {
        o.addedTrackers.push_back(i);
        ++admitted;
      }
    }
    // Zero means no limit. Reaching the limit on the last tracker also sets `cutShort`, so it does
    // not prove that more are waiting.
    if (settings.maxPointsPerPass != 0 && admitted >= settings.maxPointsPerPass) {
      cutShort = true;
      break;
    }
  }
  return admitted;
}

int TrackerSweep(CrankModel& model, int level, const EstimateSettings& settings, bool& cutShort) {
  cutShort = false;
  int total = 0;
  for (size_t i = 0; i < model.obj.size(); ++i) {
    CrankObject* o = model.obj[i].get();
    if (!o || !o->TakesPart()) continue;
    const ObjectEstimateSettings& own = settings.For(static_cast<int>(i));
    bool stopped = false;
    const int admitted = AddTrackers(model, static_cast<int>(i), level, own, stopped);
    total += admitted;
    if (admitted != 0 && own.pointPathFuzz != 0) {
      if (o->tripod) {
        JiggleCameraRotations(*o, own.pointPathFuzz);
      } else {
        JiggleCameraPath(*o, own.pointPathFuzz);
      }
    }
    // Checked after the total and the fuzz, so the trackers just admitted are fully accounted for;
    // later objects get no turn in this sweep.
    if (stopped) {
      cutShort = true;
      break;
    }
  }
  return total;
}
