// The frame step of a growth pass.
#include <algorithm>
#include <cmath>

#include "engine/bundle/gauge.h"
#include "engine/bundle/solution_transform.h"
#include "engine/estimate/frame_estimate.h"
#include "engine/estimate/grow.h"
#include "engine/estimate/grow_steps.h"
#include "engine/estimate/seed_scale.h"

namespace {

using FovMode = CrankLens::FovMode;

// Solves poses for unsolved frames and rescales stereo pairs. GrowObjectFrames is the entry for
// one object: it clears addedFrames, then lets SurveyFrames pick frames anywhere or
// SequentialFrames walk outwards from a solved run through ExtendFrames. Both routes compare
// UsableTrackers with the level's need, leave the pose to EstimateFrame and record each success
// with NoteAdded, which AddedFramesText later turns into text. MatchStereoScales covers the whole
// model; its camera loop has to come first because the moving-object loop reads the `rescaled`
// flags it sets.
bool HasHolds(const CrankObject& o) { return !o.holdIndex.empty(); }
int HoldState(const CrankObject& o, int f) { return o.HeldAt(f) ? 1 : 0; }

// Solved trackers seen on the frame; far ones count only when `withFar`.
int UsableTrackers(const CrankObject& o, int f, bool withFar) {
  int count = 0;
  for (const auto& tracker : o.trackers) {
    if (tracker->CountsAt(f) && (withFar || !tracker->far)) ++count;
  }
  return count;
}

// The list holds the lens's frame numbers, not indexes, which is why AddedFramesText compares
// neighbours by frameStep.
void NoteAdded(CrankObject& o, int f) { o.addedFrames.push_back(o.lens->frames[f]); }

// The solved frame most like `frame`: the most trackers in common, then the least image motion between them.
int MostSimilarSolvedFrame(const CrankObject& o, int frame, bool withFar) {
  int best = -1, bestShared = 0;
  double bestMotion = 1e10;
  const float aspect = static_cast<float>(o.lens->aspect);
  for (int r = 0; r < o.nframe; ++r) {
    if (!o.camValid[r]) continue;
    int shared = 0;
    double motion = 0;
    for (const auto& tracker : o.trackers) {
      if (!tracker->solved || (!withFar && tracker->far) || !tracker->SeenAt(r) || !tracker->SeenAt(frame)) continue;
      ++shared;
      // The aspect factor brings horizontal differences to the same units as vertical ones before
      // they are squared.
      const float dx = aspect * (tracker->obs[r].x - tracker->obs[frame].x),
                  dy = tracker->obs[r].y - tracker->obs[frame].y;
      motion += dx * dx + dy * dy;
    }
    // The first solved frame is taken even with nothing in common, so the result is -1 only when
    // no frame is solved. The motion is a plain sum, and it decides only between equal counts.
    if (best < 0 || shared > bestShared || (shared == bestShared && motion < bestMotion)) {
      best = r;
      bestShared = shared;
      bestMotion = motion;
    }
  }
  return best;
}

// Unrelated stills: the unsolved frames that see the most solved trackers, each from its most similar solved frame.
int SurveyFrames(CrankModel& model, int object, int level, bool lensHasFrames) {
  CrankObject& o = *model.obj[object];
  const int need = o.tripod ? GROW_MINTRK_HOLD[level] : GROW_MINTRK[level];
  int most = -1;
  std::vector<int> counts(o.nframe, -1);
  for (int f = 0; f < o.nframe; ++f) {
    if (o.camValid[f]) continue;
    counts[f] = UsableTrackers(o, f, o.tripod);
    // With a need of 8, counts of 7, 12, 9 and 12 make `most` 12: both frames with 12 are tried
    // and the 9 waits for a later call. If no frame meets the need, `most` stays -1 and the next
    // loop does not run.
    if (counts[f] >= need) most = std::max(most, counts[f]);
  }
  int added = 0;
  for (int f = 0; f < o.nframe && most >= 0; ++f) {
    if (counts[f] != most) continue;
    if (EstimateFrame(model, object, f, MostSimilarSolvedFrame(o, f, o.tripod), lensHasFrames)) {
      NoteAdded(o, f);
      ++added;
    }
  }
  return added;
}

int SequentialFrames(CrankModel& model, int object, int level, bool lensHasFrames,
                     const ObjectEstimateSettings& settings) {
  CrankObject& o = *model.obj[object];
  const bool holds = HasHolds(o);
  const bool withFar = o.tripod || holds;
  // An early exit with the looser need: on an object with holds, ExtendFrames still tests each
  // frame by the need of its own hold state.
  const int need = withFar ? GROW_MINTRK_HOLD[level] : GROW_MINTRK[level];
  int solvedTrackers = 0;
  for (const auto& tracker : o.trackers) solvedTrackers += tracker->solved && (withFar || !tracker->far);
  if (solvedTrackers < need) return 0;
  if (model.CheckDetermination(o, kSolvedFrames) != o.coordState) return 0;

  int seed = -1;
  for (int f = 0; f < o.nframe && seed < 0; ++f) {
    if (o.camValid[f] && o.lens->lensValid[f]) seed = f;
  }
  // With no seed both ends stay -1. The forward call then starts at frame 0 without a reference,
  // and the backward call starts at -2 and ends at once.
  int runStart = -1, runEnd = -1;
  bool cross = false;
  if (seed >= 0) {
    runEnd = seed;
    while (runEnd + 1 < o.nframe && o.camValid[runEnd + 1]) ++runEnd;
    runStart = seed;
    while (runStart > 0 && o.camValid[runStart - 1]) --runStart;
    if (holds) {
      const bool atEnd = runEnd == o.nframe - 1;
      const bool after = runEnd + 1 < o.nframe && HoldState(o, runEnd) != HoldState(o, runEnd + 1);
      const bool before = runStart > 0 && HoldState(o, runStart) != HoldState(o, runStart - 1);
      // Crossing into the other hold state waits until the run has filled its own stretch on both
      // sides. With frames 0-39 held, a run of 0-39 may cross to 40, but a run of 10-39 may not,
      // as 0-9 are still to be tried.
      cross = ((atEnd && before) || after) && (before || runStart == 0);
    }
  }
  int budget = settings.maxFramesPerPass;
  bool forward = true;
  // The sign of pendingGrowth picks the direction and its size can only raise the budget: a limit
  // of 10 with -25 gives 25 frames, backward only. It is reset below, so it acts for one call.
  if (o.pendingGrowth > 0) {
    budget = std::max(budget, o.pendingGrowth);
  } else if (o.pendingGrowth < 0) {
    budget = std::max(budget, -o.pendingGrowth);
    forward = false;
  }
  o.pendingGrowth = 0;
  int added = 0;
  if (forward) {
    added = ExtendFrames(model, object, runEnd, +1, level, lensHasFrames, cross, budget);
    // Once the forward walk has added frames, the backward walk keeps to the hold state of the
    // run's start; it shares whatever budget is left.
    if (added > 0) cross = false;
  }
  return added + ExtendFrames(model, object, runStart, -1, level, lensHasFrames, cross, budget);
}

// A fixed field of view is the mean of the angles that the frames found.
void FoldFixedFieldOfView(CrankLens& lens) {
  if (lens.fovMode != FovMode::Fixed && lens.fovMode != FovMode::Estimate) return;
  double angles = 0;
  int n = 0;
  for (int f = 0; f < lens.frameCount; ++f) {
    if (!lens.lensValid[f]) continue;
    // Angles are averaged, not focal values: focal values 1 and 2 are 90 and 53.13 degrees, whose
    // mean of 71.57 gives a focal value of 1.387, not 1.5.
    angles += 2 * std::atan(1 / lens.FocalAt(f));
    ++n;
  }
  if (n == 0) return;
  lens.focal = 1 / std::tan(angles / n / 2);
  for (int f = 0; f < lens.frameCount; ++f) {
    // focalAt is a ratio to lens.focal, so 1 puts each solved frame exactly on the mean.
    if (lens.lensValid[f]) lens.focalAt[f] = 1;
  }
}

// The object's whole solution scaled about `pivot`: its solved frames and trackers, its locks and its constraints.
void ScaleAbout(CrankObject& o, double scale, const Vector& pivot) {
  // The shift cancels what scaling does to the pivot: with pivot 10 and scale 2 it is -10, so 10
  // stays at 10 and 12 goes to 14.
  TransformObjectSolution(o, Transform::Translation(pivot - pivot * scale), scale);
}

Vector ObjectPoint(const CrankObject& o, int f) {
  return o.kind == CrankObject::Kind::InCamera ? o.rot[f].TransposedTimes(o.pos[f]) : o.pos[f];
}

}  // namespace

int ExtendFrames(CrankModel& model, int object, int start, int direction, int level, bool lensHasFrames, bool cross,
                 int& budget) {
  CrankObject& o = *model.obj[object];
  // A frame seeded from a path can be solved without a solved lens frame (no seed field of view there, or a locked
  // one), and the run that ends at it starts here: nothing grows from it, and the solve goes on.
  if (start >= 0 && !(o.camValid[start] && o.lens->lensValid[start])) return 0;
  int state = 0;
  if (o.tripod) {
    state = 1;
  } else if (HasHolds(o)) {
    // With no solved frame yet, the hold state of frame 0 decides.
    state = HoldState(o, std::max(start, 0));
    if (cross) state = 1 - state;
  }
  const int need = state == 1 ? GROW_MINTRK_HOLD[level] : GROW_MINTRK[level];
  const bool inWorld = o.kind == CrankObject::Kind::InWorld;
  int added = 0;
  for (int ref = start, f = start + direction; budget > 0 && f >= 0 && f < o.nframe; f += direction) {
    // Frames already solved cost no budget and become the reference, so the walk can pass over
    // them to the next gap.
    if (o.camValid[f]) {
      ref = f;
      continue;
    }
    if (HasHolds(o) && !o.tripod && HoldState(o, f) != state) break;
    // An object placed in the world needs its camera's pose on the same frame, so growth stops
    // where an active camera is unsolved.
    if (inWorld && o.Camera().TakesPart() && !o.Camera().ignored && !o.Camera().camValid[f]) break;
    if (UsableTrackers(o, f, state == 1) >= need && EstimateFrame(model, object, f, ref, lensHasFrames)) {
      NoteAdded(o, f);
      ++added;
      --budget;
      ref = f;
    } else if (level == 0) {
      // At level 0 the first frame that fails ends the walk, which keeps the run unbroken. Higher
      // levels step over it and go on from the last solved reference.
      break;
    }
  }
  return added;
}

int GrowObjectFrames(CrankModel& model, int object, int level, const EstimateSettings& settings) {
  CrankObject& o = *model.obj[object];
  const ObjectEstimateSettings& own = settings.For(object);
  const bool lensHasFrames = o.lens->lensValidCount != 0;
  // Taken before any frame is added, because the count chooses the fuzz below: fewer than two
  // solved frames means the path is only starting.
  const int solvedBefore = o.camValidCount;
  o.addedFrames.clear();
  const int added = o.lens->survey ? SurveyFrames(model, object, level, lensHasFrames)
                                   : SequentialFrames(model, object, level, lensHasFrames, own);
  if (added > 0) {
    if (o.tripod) {
      JiggleCameraRotations(o, solvedBefore < 2 ? own.tripodFuzz : own.restPathFuzz);
    } else {
      JiggleCameraPath(o, solvedBefore < 2 ? own.firstPathFuzz : own.restPathFuzz);
    }
    FoldFixedFieldOfView(*o.lens);
  }
  return added;
}

void MatchStereoScales(CrankModel& model) {
  // Camera pairs with a known inter-ocular distance. A pair that the last adjustment held together by its stereo
  // rows (`stereoActive`) keeps the scale the adjuster gave it, and a rig that constrains nothing is not in use.
  for (const auto& o : model.obj) {
    // Only the left eye is handled, so a pair is not scaled twice.
    if (!o || o->stereo != CRSTEREO_LEFT || !o->IsCamera() || o->stereoActive) continue;
    CrankObject* p = o->Partner();
    const StereoRig& rig = o->lens->rig;
    if (!p || !rig.solved || o->camValidCount == 0 || p->camValidCount == 0 ||
        rig.mode[StereoRig::kDistance] != StereoRig::Mode::Known)
      continue;
    const std::vector<double>& known = rig.value[StereoRig::kDistance];
    double logs = 0;
    int n = 0, first = -1;
    const int frames = std::min({o->nframe, p->nframe, static_cast<int>(known.size())});
    for (int f = 0; f < frames; ++f) {
      if (!o->camValid[f] || !p->camValid[f]) continue;
      const double d = Distance(o->pos[f], p->pos[f]);
      // Either value at zero would make the logarithm below useless; the negated test also drops a
      // known distance that is not a number.
      if (d == 0 || !(known[f] > 0)) continue;
      logs += std::log(known[f] / d);
      ++n;
      if (first < 0) first = f;
    }
    if (n == 0) continue;
    // The mean of logarithms treats growing and shrinking alike: ratios of 2 and 0.5 give a scale
    // of 1, where a plain mean would give 1.25.
    const double scale = std::exp(logs / n);
    // Both eyes scale about one point, so their placement relative to each other is kept. The eye
    // with more solved frames stays fixed at the first frame measured.
    const Vector pivot = (o->camValidCount > p->camValidCount ? o.get() : p)->pos[first];
    ScaleAbout(*o, scale, pivot);
    ScaleAbout(*p, scale, pivot);
    o->rescaled = p->rescaled = true;
  }
  // Moving-object pairs follow their cameras' baseline.
  for (const auto& m : model.obj) {
    if (!m || m->stereo != CRSTEREO_LEFT || m->IsCamera() || m->rescaled) continue;
    CrankObject* p = m->Partner();
    if (!p || m->camValidCount == 0 || p->camValidCount == 0) continue;
    const CrankObject& c = m->Camera();
    const CrankObject& cp = p->Camera();
    const bool bothDisabled = c.mode == CrankObject::Mode::Disabled && cp.mode == CrankObject::Mode::Disabled;
    // Object pairs are touched only when their camera's scale has changed, or when both cameras
    // are disabled and their baseline is simply given.
    if (!c.rescaled && !bothDisabled) continue;
    double logs = 0;
    int n = 0, first = -1;
    const int frames = std::min(m->nframe, p->nframe);
    for (int f = 0; f < frames; ++f) {
      if (!m->camValid[f] || !p->camValid[f]) continue;
      if (!bothDisabled && !(c.ValidAt(f) && cp.ValidAt(f))) continue;
      const double object = Distance(ObjectPoint(*m, f), ObjectPoint(*p, f));
      const double camera = Distance(c.pos[f], cp.pos[f]);
      if (object == 0 || camera == 0) continue;
      logs += std::log(camera / object);
      ++n;
      if (first < 0) first = f;
    }
    if (n == 0) continue;
    const double scale = std::exp(logs / n);
    const Vector pivot = (m->camValidCount > p->camValidCount ? m.get() : p)->pos[first];
    for (CrankObject* each : {m.get(), p}) {
      // Positions of an in-camera object are relative to the camera, so they scale about the
      // origin; in-world pairs share a pivot. A camera baseline of 6 against an object distance of
      // 3 doubles both objects.
      ScaleAbout(*each, scale, each->kind == CrankObject::Kind::InWorld ? pivot : Vector{});
      each->rescaled = true;
    }
  }
}

std::string AddedFramesText(const CrankModel& model, const EstimateSettings& settings) {
  std::string text;
  for (size_t i = 0; i < model.obj.size(); ++i) {
    const CrankObject* o = model.obj[i].get();
    if (!o || o->ignored || o->addedFrames.empty()) continue;
    if (!text.empty()) text += ",";
    text += " " + o->name;
    std::vector<int> frames = o->addedFrames;
    // Backward growth adds frames in falling order, and the run search below needs them rising.
    std::sort(frames.begin(), frames.end());
    const int offset = settings.For(static_cast<int>(i)).frameDisplayOffset, step = o->lens->frameStep;
    bool firstRun = true;
    // With a frame step of 2 and no offset, 101, 103, 105 and 111 become "101-105, 111".
    for (size_t a = 0; a < frames.size();) {
      size_t b = a;
      while (b + 1 < frames.size() && frames[b + 1] == frames[b] + step) ++b;
      text += firstRun ? " " : ", ";
      text += std::to_string(frames[a] + offset);
      if (b > a) text += "-" + std::to_string(frames[b] + offset);
      firstRun = false;
      a = b + 1;
    }
  }
  if (text.size() > 256) text = text.substr(0, 256) + "...";
  return text;
}
