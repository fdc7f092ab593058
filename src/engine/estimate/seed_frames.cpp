/*
 * Picks the two frames that a seed starts from and prepares the lens for them. A running solve
 * chooses through the model; otherwise the pair comes from counting finite tracker sightings on
 * single frames and on pairs of frames. StartingFrames logs the choice, then may reorder it and
 * write locked focal values into the object's lens, so callers must use the order it returns.
 */
#include "engine/estimate/seed_frames.h"

#include <algorithm>

#include "engine/bundle/crank_model.h"
#include "engine/estimate/estimate_support.h"

namespace {

constexpr int kFewestShared = 8;

int Seen(const CrankObject& o, int f) {
  int count = 0;
  for (const auto& tracker : o.trackers) count += tracker->SeenAt(f) && IsFinite(tracker->obs[f].Point());
  return count;
}

int Shared(const CrankObject& o, int a, int b) {
  int count = 0;
  for (const auto& tracker : o.trackers) {
    count += tracker->SeenAt(a) && tracker->SeenAt(b) && IsFinite(tracker->obs[a].Point()) &&
             IsFinite(tracker->obs[b].Point());
  }
  return count;
}

/// The starting frames that the solve running on the model chooses (CrankModel::ChooseSeedFrames). Without a solve:
/// the frame that the most trackers see, and the furthest frame that still shares three fifths of them (at least
/// eight).
std::optional<SeedFramePair> ChosenSeedFrames(CrankModel& model, int object) {
  if (model.seeding) {
    SeedFramePair frames;
    if (!model.ChooseSeedFrames(object, frames.first, frames.second)) return std::nullopt;
    return frames;
  }
  const CrankObject& o = *model.obj[object];
  int first = -1, most = 0;
  for (int f = 0; f < o.nframe; ++f) {
    const int seen = Seen(o, f);
    // Strictly greater, so the earliest frame wins a tie, and `first` stays -1 when no frame has a
    // sighting.
    if (seen > most) {
      most = seen;
      first = f;
    }
  }
  if (first < 0 || most < kFewestShared) return std::nullopt;
  // With 20 trackers on the first frame the second must share 12; with 10, three fifths would be
  // 6, so the floor of 8 applies.
  const int need = std::max(kFewestShared, most * 3 / 5);
  int second = -1, span = 0;
  for (int f = 0; f < o.nframe; ++f) {
    // The cheap tests come before Shared, which walks every tracker. An equal span is skipped:
    // around frame 10, a qualifying frame 2 is kept over frame 18.
    if (f == first || std::abs(f - first) <= span || Shared(o, first, f) < need) continue;
    second = f;
    span = std::abs(f - first);
  }
  if (second < 0) return std::nullopt;
  return SeedFramePair{first, second};
}

}  // namespace

bool AnnounceSeed(CrankModel& model, const CrankObject& object, const char* kind) {
  const char* name = object.name.c_str();
  if (object.trackers.empty()) {
    SolverLogf(model, "%s: No trackers, please fix or set its solving mode to Disabled", name);
    return false;
  }
  SolverLogf(model, "%s: Beginning %s estimation", name, kind);
  return true;
}

std::optional<SeedFramePair> StartingFrames(CrankModel& model, int object, const EstimateSettings& settings,
                                            const char* noFrames, bool adviseConstraints) {
  CrankObject& o = *model.obj[object];
  CrankLens& lens = *o.lens;
  const char* name = o.name.c_str();
  std::optional<SeedFramePair> frames = ChosenSeedFrames(model, object);
  if (!frames) {
    SolverLogf(model, "%s: Can't locate satisfactory %s", name, noFrames);
    if (adviseConstraints && model.options.constrain) {
      SolverLogf(model, "%s: Probably your constraints can not be satisfied", name);
      SolverLogf(model, "%s: with the initial solution. Turn off Constraints,", name);
      SolverLogf(model, "%s: solve, turn Constraints on, and refine.", name);
    }
    return std::nullopt;
  }
  const int offset = settings.For(object).frameDisplayOffset;
  SolverLogf(model, "%s: Using frames %d and %d for starters", name, DisplayFrame(o, frames->first, offset),
             DisplayFrame(o, frames->second, offset));
  // The search that follows may be long and says nothing until it ends.
  model.progress->FlushLog();
  const auto locked = [&](int f) { return !lens.fovLock.empty() && lens.fovLock[f] != 0; };
  // When both or neither are locked, the chosen order stands. The swap follows the log line, so
  // the logged order can differ from the returned one.
  if (locked(frames->second) && !locked(frames->first)) std::swap(frames->first, frames->second);
  for (const int f : {frames->first, frames->second}) {
    // focalAt is a factor on lens.focal, so the lock is stored as a quotient: a lock of 3 with a
    // focal of 2 stores 1.5.
    if (locked(f)) lens.focalAt[f] = lens.fovLock[f] / lens.focal;
  }
  return frames;
}
