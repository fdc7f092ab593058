// The growth's pass loop. Each pass adds frames, then trackers, then links and constraints, adjusting after each kind
// of change; a pass that adds nothing relaxes the evidence the next one asks for.
#include "engine/estimate/grow.h"

#include <algorithm>

#include "engine/bundle/adjuster.h"
#include "engine/bundle/gauge.h"
#include "engine/estimate/grow_steps.h"
#include "engine/estimate/seed_scale.h"
#include "engine/estimate/world_size.h"

namespace {

using Mode = CrankObject::Mode;

bool IsRefineMode(Mode mode) { return mode == Mode::Refine || mode == Mode::RefineTripod; }

// A refine-mode object with enough solved data starts from it, perturbed by its refine fuzz.
bool HasPreviousSolution(CrankObject& o, const ObjectEstimateSettings& settings) {
  if (IsRefineMode(o.mode) && !o.refineStarted) {
    int solved = 0, locked = 0;
    for (const auto& tracker : o.trackers) {
      if (!tracker->solved) continue;
      ++solved;
      if ((tracker->axisLock & CrankTracker::kAllAxes) == CrankTracker::kAllAxes) ++locked;
    }
    const int need = o.tripod ? 2 : 4;
    if (o.camValidCount >= (locked < need ? 2 : 1) && solved >= need) {
      if (settings.refineFuzz != 0) {
        if (o.tripod) {
          JiggleCameraRotations(o, settings.refineFuzz);
        } else {
          JiggleCameraPath(o, settings.refineFuzz);
        }
        JiggleTrackers(o, settings.refineFuzz);
      }
      o.refineStarted = true;
      return true;
    }
    return false;
  }
  if (o.mode == Mode::FromSeeds && o.nframe == 1) {
    int solved = 0;
    for (const auto& tracker : o.trackers) solved += tracker->solved;
    return solved >= 4;
  }
  return false;
}

// A moving object seeded beside a refined camera has a pose on its first seed frame alone: its points, seen from that
// one pose, are free along their rays, so an adjustment before its frames are added has no single answer, and its
// damped steps can throw the seed away. Its first frames come before the camera's previous solution is adjusted. (An
// object of a single frame, placed from seed points, has all the poses it will get.)
bool SeededOnOneFrame(const CrankModel& model) {
  return std::ranges::any_of(model.obj, [](const auto& o) {
    return o && !o->ignored && o->TakesPart() && !o->IsCamera() && !IsRefineMode(o->mode) && o->nframe > 1 &&
           o->camValidCount == 1;
  });
}

// Unsolved trackers linked to a solved tracker of another object take its position.
int ActivateLinks(CrankModel& model) {
  int count = 0;
  for (const auto& o : model.obj) {
    if (!o || o->ignored || !(model.options.constrain || o->mode == Mode::Indirect)) continue;
    for (const auto& tracker : o->trackers) {
      if (tracker->solved || !tracker->linkTracker || tracker->linkObject < 0 || tracker->linkObject == o->object)
        continue;
      if (!tracker->linkTracker->solved) continue;
      tracker->solved = true;
      tracker->pos = tracker->linkTracker->pos;
      ++count;
    }
  }
  return count;
}

bool Adjust(CrankModel& model) { return RunBundleAdjustment(model) && !model.Stopped(); }

int FrameStep(CrankModel& model, int level, const EstimateSettings& settings) {
  int added = 0;
  for (size_t i = 0; i < model.obj.size(); ++i) {
    CrankObject* o = model.obj[i].get();
    if (o && !o->ignored && o->TakesPart()) added += GrowObjectFrames(model, static_cast<int>(i), level, settings);
  }
  return added;
}

// Sweeps until one ends without an object's per-pass limit cutting it short. -1 when the growth must end.
int TrackerStep(CrankModel& model, int level, const EstimateSettings& settings) {
  int total = 0;
  for (bool again = true; again;) {
    bool cutShort = false;
    const int added = TrackerSweep(model, level, settings, cutShort);
    if (model.Stopped()) return -1;
    if (added == 0) break;
    total += added;
    SolverLogf(model, "Adding %d trackers", added);
    if (!Adjust(model)) return -1;
    again = cutShort;
  }
  return total;
}

}  // namespace

bool GrowSolution(CrankModel& model, const EstimateSettings& settings) {
  bool previous = false;
  for (size_t i = 0; i < model.obj.size(); ++i) {
    CrankObject* o = model.obj[i].get();
    if (o && !o->ignored && HasPreviousSolution(*o, settings.For(static_cast<int>(i)))) previous = true;
  }
  if (const int activated = ActivateConstraints(model, true)) SolverLogf(model, "Activated %d constraints", activated);
  model.passStart.Restart();
  if (previous && !SeededOnOneFrame(model)) {
    SolverLogf(model, "Re-establishing previous solution");
    if (!Adjust(model)) return false;
  }
  for (const auto& o : model.obj) {
    if (o && !o->ignored) o->coordState = model.CheckDetermination(*o, kEveryFrame);
  }

  for (int quietPasses = 0; quietPasses < 3;) {
    const int level = quietPasses;
    const int frames = FrameStep(model, level, settings);
    if (frames > 0) {
      MatchStereoScales(model);
      SolverLogf(model, "Adding %d frames: %s", frames, AddedFramesText(model, settings).c_str());
      if (!Adjust(model)) return false;
    }
    if (model.Stopped()) return false;
    for (const auto& o : model.obj) {
      if (o && o->mode == Mode::Automatic && o->glitchMode == 1) o->glitchMode = 0;
    }
    for (size_t i = 0; i < model.obj.size(); ++i) {
      const CrankObject* o = model.obj[i].get();
      if (o && !o->ignored && o->kind != CrankObject::Kind::InWorld) UpdateWorldSize(model, static_cast<int>(i));
    }
    const int trackers = TrackerStep(model, level, settings);
    if (trackers < 0) return false;
    const int links = ActivateLinks(model);
    if (links > 0) {
      SolverLogf(model, "Activated %d links", links);
      if (!Adjust(model)) return false;
    }
    const int constraints = ActivateConstraints(model, false);
    if (constraints > 0) {
      SolverLogf(model, "Activated %d constraints", constraints);
      if (!Adjust(model)) return false;
    }
    quietPasses = frames + trackers + links + constraints == 0 ? quietPasses + 1 : 0;
  }

  SolverLogf(model, "Final refine passes:");
  int runs = 0;
  for (; runs < 3;) {
    if (model.Stopped()) return false;
    const int accepted = model.acceptedSteps;
    if (!RunBundleAdjustment(model)) return false;
    ++runs;
    if (model.acceptedSteps == accepted) break;
  }
  SolverLogf(model, "Completed %d refine passes", runs);
  MeasureFocalFitsUndamped(model);
  return true;
}
