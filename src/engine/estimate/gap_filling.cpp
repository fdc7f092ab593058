// Where only one tracker links two neighbouring frames of a tripod shot, the roll about it is free and the solve
// glitches; a temporary copy of that tracker across the weak run, and advice, help.
#include "engine/estimate/auto_estimate.h"

#include <cmath>

// Returns the number of fillers added, and does nothing for objects that are not tripods, are
// ignored or take no part.
int AddGapFillingTrackers(CrankModel& model, int object, double tripodFuzz) {
  CrankObject& o = *model.obj[object];
  if (!o.tripod || !o.TakesPart() || o.ignored) return 0;
  const int frames = o.nframe;
  // Reads frame f + 1 too, so f must stay below the last frame.
  const auto linking = [&](const CrankTracker& t, int f) { return t.obs[f].weight > 0 && t.obs[f + 1].weight > 0; };
  std::vector<int> counts(std::max(frames - 1, 0));
  for (int t = 0; t + 1 < frames; ++t) {
    for (const auto& tracker : o.trackers) counts[t] += linking(*tracker, t);
  }
  std::vector<const CrankTracker*> bridges;
  for (int t = 0; t + 1 < frames; ++t) {
    // One bridge serves a whole run of weak pairs, chosen as the tracker that links the run's
    // first pair. Counts of 3, 1, 1, 2, 1 give two bridges, from the second and the fifth pair.
    if (counts[t] != 1) continue;
    for (const auto& tracker : o.trackers) {
      if (linking(*tracker, t)) {
        bridges.push_back(tracker.get());
        break;
      }
    }
    while (t + 1 < frames - 1 && counts[t + 1] == 1) ++t;
  }
  // Fillers are added only after the scan, so the counts rest on the trackers the object came
  // with.
  for (const CrankTracker* bridge : bridges) o.AddFiller(*bridge, 0, frames - 1);
  const int added = static_cast<int>(bridges.size());
  if (added == 0) return 0;
  o.SortTrackers();
  const char* name = o.name.c_str();
  SolverLogf(model, "%s: Adding %d temporary gap-filling trackers", name, added);
  const char* enable =
      "*** %s: Recommend you enable constraints (with a valid roll constraint), due to insufficient trackers.";
  // The roll is locked here only when the object has neither path locks nor entries in cnsTraces.
  // In the other cases the log gives advice and the constraint settings stay as they are.
  if (o.pathIsLocked.empty()) {
    if (!o.cnsTraces.empty()) {
      SolverLogf(model, enable, name);
    } else {
      if (o.angles.empty()) o.PreparePathArrays();
      o.rollLock = true;
      SolverLogf(model, "*** %s: Roll angle now locked to zero to prevent roll glitches, due to insufficient trackers.",
                 name);
      SolverLogf(model, "    To eliminate the need for this, add additional trackers.");
    }
  } else if (model.options.constrain) {
    bool rollLocked = false;
    // A roll lock on a single frame is enough to leave the advice out.
    for (const uint8_t locks : o.pathIsLocked) rollLocked |= (locks & CrankObject::kRollLock) != 0;
    if (!rollLocked)
      SolverLogf(model, "*** %s: Recommend you lock the roll angle, due to insufficient trackers.", name);
  } else {
    SolverLogf(model, enable, name);
  }
  if (o.lens->fovMode != CrankLens::FovMode::Known)
    SolverLogf(model, "*** %s: Strongly recommend you use Known lens mode!!!", name);
  if (tripodFuzz != 0) SolverLogf(model, "*** %s: Recommend you set Tripod Fuzz to zero.", name);
  return added;
}
