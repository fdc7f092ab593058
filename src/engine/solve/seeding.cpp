// Giving each object of a stage its first solution, by the method its solver mode asks for, and choosing the two
// frames that an automatic or tripod seed starts from.
#include <algorithm>
#include <cmath>

#include "core/base/config.h"
#include "core/language/language.h"
#include "core/math/matrix.h"
#include "core/os/assertion.h"
#include "engine/bundle/gauge.h"
#include "engine/bundle/sphere.h"
#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/frame_estimate.h"
#include "engine/estimate/seed_scale.h"
#include "engine/estimate/tracker_estimate.h"
#include "engine/phases/phase.h"
#include "engine/solve/pre_align.h"
#include "engine/solve/solve_run.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"

namespace {

using Mode = CrankObject::Mode;

double FocalOfFov(double fov) { return 1 / std::tan(fov / 2); }
double FovOfFocal(double focal) { return 2 * std::atan(1 / focal); }

bool SeenAndUsable(const CrankObject& object, const CrankTracker& t, int i) {
  return t.SeenAt(i) && !object.ExcludedAt(i);
}

}  // namespace

bool SolveRun::SeedObject(int i) {
  if (state[i].seeded) return true;
  state[i].seeded = true;
  CrankObject& object = Obj(i);
  // The estimators leave poses in the stored form; alignment works on the relative one.
  const auto alignRelative = [&](CrankObject& o, int kind) {
    model.UpdateRelativeRotations(o.object);
    const bool aligned = PreAlignObject(model, o.object, kind);
    model.UpdateWorldRotations(o.object);
    return aligned;
  };
  const auto align = [&](int kind) { return !model.alignDuringSeed || alignRelative(object, kind); };
  // The texts are shown in the interface's language.
  const auto failWithBox = [&](const std::string& text, int flags) {
    const int answer = Windows(scene).UserInterface().ShowMessage(text, object.name, flags);
    if (answer != app::kAnswerOk) Fail();
    return answer == app::kAnswerOk;
  };
  const auto refuseTripodObject = [&] {
    failWithBox("There's no tripod mode for objects, please change the solver mode."_tr, app::kOk);
    Fail();
    return false;
  };
  switch (object.mode) {
    case Mode::Automatic: {
      if (!AutoEstimate(model, i, estimate)) return false;
      if (Stopped()) return false;
      if (model.alignDuringSeed ? !alignRelative(object, kAlignFree) : !NormaliseSeedScale(object)) return false;
      const double fuzz = Db(scene).Get<double>(OBJECT, i, OBJ_PNT_JIGGLE);
      if (fuzz != 0) JiggleTrackers(object, fuzz);
      return true;
    }
    case Mode::Refine: {
      // A refined left eye seeds its partner too; a right eye whose left eye is not refined, such as the dominant
      // eye of a pair whose other eye follows it indirectly, would otherwise start with no solution at all.
      if (object.stereo == CrankObject::Eye::Right) {
        const CrankObject* left = object.Partner();
        if (left && left->mode == Mode::Refine) return true;
      }
      CrankObject* partner = object.stereo == CRSTEREO_LEFT ? object.Partner() : nullptr;
      model.LoadSolutionSeed(i);
      if (partner) {
        model.LoadSolutionSeed(partner->object);
        state[partner->object].seeded = true;
      }
      if (!model.alignDuringSeed) return true;
      model.UpdateRelativeRotations(i);
      if (partner) model.UpdateRelativeRotations(partner->object);
      const bool aligned = PreAlignObject(model, i, kAlignFree);
      model.UpdateWorldRotations(i);
      if (partner) model.UpdateWorldRotations(partner->object);
      return aligned;
    }
    case Mode::Tripod:
      if (!object.IsCamera()) return refuseTripodObject();
      return EstimateTripod(model, i, estimate) && align(kAlignTripod);
    case Mode::RefineTripod: {
      if (!object.IsCamera()) return refuseTripodObject();
      const auto solved = std::ranges::count_if(
          object.trackers, [&](const auto& t) { return phase.GetTkSolvedStatus(t->tracker) != TKSOLVE_NONE; });
      // The camera's solved path is what a tripod refine starts from: AUTO run again tracks the shot afresh, and its
      // new trackers are found again from that path.
      const auto pathSolved = [&] {
        HexKey key;
        for (int f = 0; f < object.nframe; ++f)
          if (phase.GetObjHex(i, object.lens->frames[f], key, PATH_SOLVED) == KEY_KEYED) return true;
        return false;
      };
      if (solved <= 1 && !pathSolved() &&
          !failWithBox("Refine Tripod, but scene has not been solved in tripod yet."_tr, app::kOk))
        return false;
      model.LoadSolutionSeed(i);
      if (!model.alignDuringSeed) return true;
      model.UpdateRelativeRotations(i);
      const bool aligned = PreAlignObject(model, i, kAlignTripod);
      model.UpdateWorldRotations(i);
      return aligned;
    }
    case Mode::FromSeeds: return SeedFromPoints(i);
    case Mode::FromPath: SeedFromPath(i); return true;
    case Mode::Stereo: {
      if (object.stereo != CRSTEREO_LEFT) return true;
      if (!StereoEstimate(model, i, estimate)) return false;
      CrankObject* partner = object.Partner();
      if (partner) state[partner->object].seeded = true;
      if (model.alignDuringSeed) {
        if (partner) model.UpdateRelativeRotations(partner->object);
        const bool aligned = alignRelative(object, kAlignFree);
        if (partner) model.UpdateWorldRotations(partner->object);
        return aligned;
      }
      if (!object.IsCamera()) return true;
      return NormaliseSeedScale(IsDominant(i) >= 0 || !partner ? object : *partner);
    }
    case Mode::Indirect:
    case Mode::Disabled:
    case Mode::Individual:
    case Mode::GeoH: return true;
  }
  MV_ASSERT(!"solver mode");
  return false;
}

bool SolveRun::SeedFromPoints(int i) {
  CrankObject& object = Obj(i);
  int best = -1, bestCount = 0;
  for (int f = 0; f < object.nframe; ++f) {
    if (object.ExcludedAt(f) || object.HeldAt(f)) continue;
    const int count = static_cast<int>(std::ranges::count_if(
        object.trackers, [&](const auto& t) { return t->isSeed && SeenAndUsable(object, *t, f); }));
    if (count > bestCount) {
      best = f;
      bestCount = count;
    }
  }
  const auto tooFew = [&](int count) {
    SolverLogf(model, "%s: *** too few points(%d) for seed points mode, need 4+ very consistent or 6+ OK seed points.",
               object.name.c_str(), count);
    Fail();
    return false;
  };
  if (best < 0) {
    SolverLogf(model, "%s: No seed trackers? Can't seed.", object.name.c_str());
    return tooFew(0);
  }
  SolverLogf(model, "%s: Using frame %s for seeding", object.name.c_str(), std::to_string(ShownFrame(i, best)).c_str());
  const CrankLens& lens = *object.lens;
  phase.SetObjStartFrame(i, lens.frames[best]);
  if (lens.frameCount > 1) phase.SetObjEndFrame(i, lens.frames[best + 1 < lens.frameCount ? best + 1 : best - 1]);
  int activated = 0;
  for (const auto& t : object.trackers) {
    if (!t->isSeed || !SeenAndUsable(object, *t, best)) continue;
    const Vector seed = phase.GetTkSeedPos(t->tracker);
    t->pos = t->far ? (Length(seed) > 0 ? seed * (object.worldSize / Length(seed)) : seed) : seed;
    t->solved = true;
    ++activated;
  }
  if (activated <= 3) return tooFew(activated);
  if (!EstimateFrame(model, i, best, -1, lens.lensValidCount > 0)) return tooFew(activated);
  if (!model.alignDuringSeed) return true;
  model.UpdateRelativeRotations(i);
  const bool aligned = PreAlignObject(model, i, kAlignSeeds);
  model.UpdateWorldRotations(i);
  return aligned;
}

namespace {

/// A path key's pose with the key's own angles, so that a pan past a half turn stays where the path's rotation locks,
/// read from the same keys, expect it.
void SetPoseFromKey(CrankObject& object, int f, const HexKey& key) {
  object.pos[f] = {key.x, key.y, key.z};
  object.SetAngles(f, {key.tilt, key.pan, key.roll});
}

}  // namespace

void SolveRun::SeedFromPath(int i) {
  CrankObject& object = Obj(i);
  CrankLens& lens = *object.lens;
  for (int f = 0; f < object.nframe; ++f) {
    if (object.kind == CrankObject::Kind::InCamera) {
      Transform worldFromObject;
      if (phase.GetObjSeedTransform(i, lens.frames[f], worldFromObject) == KEY_NONE) continue;
      object.SetPose(f, worldFromObject);
    } else {
      HexKey key;
      if (phase.GetObjHex(i, lens.frames[f], key, PATH_SEED) == KEY_NONE) continue;
      SetPoseFromKey(object, f, key);
    }
    object.SetValid(f);
  }
  for (int f = 0; f < object.nframe; ++f) {
    if (!object.camValid[f] || lens.lensValid[f]) continue;
    if (!lens.fovLock.empty() && lens.fovLock[f] != 0) {
      lens.focalAt[f] = lens.fovLock[f] / lens.focal;
      continue;
    }
    double fov = 0;
    if (phase.GetObjSeedFOV(lens.camera, lens.frames[f], fov) == KEY_NONE || fov <= 0) continue;
    lens.focalAt[f] = FocalOfFov(fov) / lens.focal;
    lens.MarkValid(f);
  }
  // The path fixes the frames, so every tracker they see is placed at once; growth starts from a solved set. Without
  // it a moving object seeded from its path enters its stage with every frame valid and no tracker active, and the
  // stage's first layout aborts on frames without trackers.
  for (int t = 0; t < std::ssize(object.trackers); ++t) {
    if (!object.trackers[t]->solved) EstimateTracker(model, i, t);
  }
}

void SolveRun::LoadSolutionSeed(int i) {
  CrankObject& object = Obj(i);
  CrankLens& lens = *object.lens;
  for (const auto& t : object.trackers) {
    if (phase.GetTkSolvedStatus(t->tracker) == TKSOLVE_NONE) continue;
    Vector solved = phase.GetTkSolvePos(t->tracker);
    if (t->far && Length(solved) > 0) solved = solved * (object.worldSize / Length(solved));
    // Locked coordinates keep their seed values only while the locks are in force: with Constrain off nothing
    // aligns the loaded solution to them first, and a seed value would put the tracker off its feature.
    const int kept = model.options.constrain ? t->axisLock : 0;
    for (int k = 0; k < 3; ++k) {
      if (!(kept & 1 << k)) t->pos[k] = solved[k];
    }
    t->solved = true;
    // The tracker's span starts where the seed may use it: its first frame seen that is not excluded.
    int usable = 0, first = -1;
    for (int f = 0; f < object.nframe; ++f) {
      if (!SeenAndUsable(object, *t, f)) continue;
      ++usable;
      if (first < 0 && t->obs[f].weight > 0) first = f;
    }
    if (first >= 0) t->firstFrame = first;
    const int needed = 2 - (t->far || (t->axisLock & CrankTracker::kAllAxes) == CrankTracker::kAllAxes ? 1 : 0);
    if (first < 0 || usable < needed || (!object.excluded.empty() && usable < (t->far ? 1 : 2))) t->solved = false;
  }
  for (int f = 0; f < object.nframe; ++f) {
    if (object.kind == CrankObject::Kind::InCamera) {
      Transform worldFromObject;
      if (phase.GetObjSolveTransform(i, lens.frames[f], worldFromObject) != KEY_KEYED) continue;
      object.SetPose(f, worldFromObject);
    } else {
      HexKey key;
      if (phase.GetObjHex(i, lens.frames[f], key, PATH_SOLVED) != KEY_KEYED) continue;
      SetPoseFromKey(object, f, key);
    }
    object.SetValid(f);
  }
  for (int f = 0; f < object.nframe; ++f) {
    if (!object.camValid[f] || lens.lensValid[f]) continue;
    if (!lens.fovLock.empty() && lens.fovLock[f] != 0 && lens.fovLockWeight[f] == 0) {
      lens.focalAt[f] = lens.fovLock[f] / lens.focal;
    } else {
      double fov = 0;
      if (phase.GetObjActiveFOV(lens.camera, lens.frames[f], fov) == KEY_NONE || fov <= 0) continue;
      lens.focalAt[f] = FocalOfFov(fov) / lens.focal;
    }
    lens.MarkValid(f);
  }
}

bool SolveRun::SeedStep(int i) {
  if (!model.SeedObject(i)) return false;
  CrankObject& object = Obj(i);
  CrankLens& lens = *object.lens;
  const bool fixed = lens.fovMode == CrankLens::FovMode::Fixed || lens.fovMode == CrankLens::FovMode::Estimate;
  if (fixed && lens.lensValidCount > 0) {
    // One field of view for the whole shot: the mean of what the seed found.
    double sum = 0;
    for (int f = 0; f < lens.frameCount; ++f) {
      if (lens.lensValid[f]) sum += FovOfFocal(lens.FocalAt(f));
    }
    lens.focal = FocalOfFov(sum / lens.lensValidCount);
    for (int f = 0; f < lens.frameCount; ++f) {
      if (lens.lensValid[f]) lens.focalAt[f] = 1;
    }
  }
  if (!object.pathIsLocked.empty() && model.alignDuringSeed) {
    model.ApplyPathLocks(i);
  } else if (object.keepAngles && !object.angles.empty()) {
    for (int f = 0; f < object.nframe; ++f) {
      if (!object.camValid[f]) continue;
      Vector angles = object.angles[f];
      angles.z = 0;
      object.SetAngles(f, angles);
    }
  }
  return true;
}

// Seed frames.

namespace {

// How far the motion between two frames is from an affine map of the image, in half image widths: a flat view or a
// pure pan fits one exactly, so only parallax leaves a residual.
double PerspectiveMeasure(const CrankObject& object, int from, int to, VRRotationWork& work, int& count) {
  // On a 360 shot a pure turn maps every direction by one rotation, so what the best rotation leaves is parallax.
  if (object.lens->vr360) return VRRotationOnlyFit(object, from, to, work, count);
  const double aspect = object.lens->aspect;
  Matrix a, b;
  std::vector<std::pair<MvPoint, MvPoint>> pairs;
  for (const auto& t : object.trackers) {
    if (t->SeenAt(from) && t->SeenAt(to)) pairs.push_back({t->obs[from].Point(), t->obs[to].Point()});
  }
  count = static_cast<int>(pairs.size());
  const int rows = 2 * count;
  if (rows <= 6) return -1;
  a.Resize(rows, 6);
  b.Resize(rows, 1);
  for (int k = 0; k < count; ++k) {
    const auto& [p, q] = pairs[k];
    a(2 * k, 0) = p.x, a(2 * k, 1) = p.y, a(2 * k, 2) = 1, b[2 * k] = q.x;
    a(2 * k + 1, 3) = p.x / aspect, a(2 * k + 1, 4) = p.y / aspect, a(2 * k + 1, 5) = 1 / aspect,
                 b[2 * k + 1] = q.y / aspect;
  }
  Matrix x;
  if (a.SvdSolve(x, b, nullptr, kSolveThreshold) != 0) return -1;
  double sum = 0;
  for (int r = 0; r < rows; ++r) {
    double fit = 0;
    for (int c = 0; c < 6; ++c) fit += a(r, c) * x[c];
    sum += (fit - b[r]) * (fit - b[r]);
  }
  return std::sqrt(2 * sum / (rows - 6));
}

}  // namespace

bool SolveRun::FindPerspectiveFrame(int i, int direction, int flags, const std::vector<uint8_t>* excluded,
                                    VRRotationWork& work, double threshold, int from, int& found, int& score) {
  const CrankObject& object = Obj(i);
  const int n = object.nframe;
  int spanFirst = n, spanLast = -1;
  for (const auto& t : object.trackers) {
    if (!t->SeenAt(from)) continue;
    spanFirst = std::min(spanFirst, t->firstFrame);
    spanLast = std::max(spanLast, t->lastFrame);
  }
  int remembered = -1;
  double bestMeasure = -1;
  score = 0;
  for (int a = from + direction; a >= 0 && a < n && !Stopped(); a += direction) {
    if (excluded && (*excluded)[a]) continue;
    if (flags != kAllFreedoms && ConstraintStatus(i, from, a) != flags) continue;
    int count = 0;
    const double measure = PerspectiveMeasure(object, from, a, work, count);
    if (count == 0 && (a < spanFirst || a > spanLast)) break;
    if (measure < 0) {
      if (remembered < 0 && count > 1) remembered = a;
      continue;
    }
    if (measure > threshold) {
      found = a;
      score = count;
      return true;
    }
    if (measure > bestMeasure) {
      bestMeasure = measure;
      remembered = a;
    }
  }
  if (object.tripod && remembered >= 0) {
    found = remembered;
    return true;
  }
  return false;
}

bool SolveRun::ChooseSeedFrames(int i, int& begin, int& end) {
  CrankObject& object = Obj(i);
  const CrankLens& lens = *object.lens;
  const int n = lens.frameCount;
  const auto indexOf = [&](int frame, int otherwise) {
    const auto at = std::ranges::find(lens.frames, frame);
    return at == lens.frames.end() ? otherwise : static_cast<int>(at - lens.frames.begin());
  };
  begin = indexOf(phase.GetObjStartFrame(i), 0);
  end = indexOf(phase.GetObjEndFrame(i), n - 1);
  const bool autoBegin = phase.GetObjAutoBegin(i) != 0, autoEnd = phase.GetObjAutoEnd(i) != 0;
  if (!autoBegin && !autoEnd) return true;
  std::vector<uint8_t> excludedFrames;
  if (!object.tripod && !object.holdIndex.empty()) {
    excludedFrames.resize(n);
    for (int f = 0; f < n; ++f) excludedFrames[f] = object.HeldAt(f);
  }
  const std::vector<uint8_t>* excluded = excludedFrames.empty() ? nullptr : &excludedFrames;
  const int flags = ConstraintStatus(i, kEveryFrame);
  const double threshold = Db(scene).Get<double>(OBJECT, i,
                                                 lens.vr360      ? OBJ_START_360VR_THRES
                                                 : object.tripod ? OBJ_START_TRIPOD_THRES
                                                                 : OBJ_START_NORMAL_THRES);
  VRRotationWork work;
  int found = -1, score = 0;
  if (autoBegin != autoEnd) {
    const bool ok = autoBegin ? model.FindPerspectiveFrame(i, -1, flags, excluded, work, threshold, end, found, score)
                              : model.FindPerspectiveFrame(i, 1, flags, excluded, work, threshold, begin, found, score);
    if (!ok) return false;
    (autoBegin ? begin : end) = found;
    if (autoBegin)
      phase.SetObjStartFrame(i, lens.frames[begin]);
    else
      phase.SetObjEndFrame(i, lens.frames[end]);
    return true;
  }
  if (n < 2) return false;
  const int step = n < 12 ? 1 : n <= 999 ? n / 12 : n / 24;
  int bestScore = 0, bestBegin = -1, bestEnd = -1;
  for (int c = 0; c < n && !Stopped(); c += step) {
    int start = c;
    if (excluded) {
      start = -1;
      for (int d = c; d >= std::max(c - step, 0); --d) {
        if (!(*excluded)[d]) {
          start = d;
          break;
        }
      }
      if (start < 0) continue;
    }
    if (model.FindPerspectiveFrame(i, 1, flags, excluded, work, threshold, start, found, score) && score > bestScore) {
      bestScore = score;
      bestBegin = start;
      bestEnd = found;
    }
  }
  if (bestScore > 0) {
    begin = bestBegin;
    end = bestEnd;
    phase.SetObjStartFrame(i, lens.frames[begin]);
    phase.SetObjEndFrame(i, lens.frames[end]);
    return true;
  }
  if (object.tripod) return false;
  return FallbackSeedFrames(i, excluded, begin, end);
}

// Too little perspective anywhere: the first frames that share enough trackers, pushed as far apart as they allow.
bool SolveRun::FallbackSeedFrames(int i, const std::vector<uint8_t>* excluded, int& begin, int& end) {
  const CrankObject& object = Obj(i);
  const int n = object.nframe;
  const ConfigTable& config = GlobalConfig();
  const int32_t section = FourCC("afsl");
  const int minDistance = config.Integer(section, FourCC("mndf"));
  const int minCount = config.Integer(section, FourCC("mnct"));
  const double fraction = config.Number(section, FourCC("mntf"));
  const int maxFrame = config.Integer(section, FourCC("mxfm"));
  begin = 0;
  end = minDistance;
  while (excluded && begin < n && end < n && ((*excluded)[begin] || (*excluded)[end])) ++begin, ++end;
  if (end >= n || end < 0) return false;
  const auto shared = [&](int a, int b) {
    return static_cast<int>(
        std::ranges::count_if(object.trackers, [&](const auto& t) { return t->SeenAt(a) && t->SeenAt(b); }));
  };
  const int required = std::max(static_cast<int>(std::nearbyint(fraction * shared(begin, end))), minCount);
  if (shared(begin, end) < required) return false;
  for (int f = end + 1; f < std::min(n, maxFrame); ++f) {
    if ((excluded && (*excluded)[f]) || shared(begin, f) < required) break;
    end = f;
  }
  // One frame twice is no pair: a seed from it would be solved with no parallax at all.
  if (end == begin) return false;
  const CrankLens& lens = *object.lens;
  phase.SetObjStartFrame(i, lens.frames[begin]);
  phase.SetObjEndFrame(i, lens.frames[end]);
  const char* name = object.name.c_str();
  SolverLogf(model, "%s: Little perspective in shot but proceeding anyway. See FAQs", name);
  SolverLogf(model, "%s: Consider setting start/end frames directly.", name);
  if (model.options.constrain) SolverLogf(model, "%s: Or, turn off Constrain and solve that way first.", name);
  return true;
}
