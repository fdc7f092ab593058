// Set-ups that cannot be solved, or are likely to be wrong, found before anything is seeded. Notes only inform; a stop
// ends the solve with the scene untouched.
#include <algorithm>
#include <vector>

#include "core/os/assertion.h"
#include "engine/bundle/gauge.h"
#include "engine/constraints/cns_trace.h"
#include "engine/phases/phase.h"
#include "engine/solve/auto_place.h"
#include "engine/solve/crank_solve.h"
#include "engine/solve/solve_run.h"
#include "engine/solve/solver_output.h"
#include "scene/items/attributes/object.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"

namespace {

using Mode = CrankObject::Mode;

// Either refine mode counts, because a camera may be refined on a tripod. The moving object it is
// compared with must be in plain Refine, since SeedObject refuses tripod modes for anything but a
// camera.
bool IsRefineMode(Mode mode) { return mode == Mode::Refine || mode == Mode::RefineTripod; }

// How a tripod solve is oriented: by the directions of two of its trackers.
constexpr const char* kLevelATripod =
    "To level a tripod solve, lock two of its trackers in the Coordinates panel: one straight ahead with Lock Point "
    "and a seed of X 1, Y 0, Z 0, and one on the horizon with On XY Plane (On XZ Plane where Y is up).";

// The channels that lens types share a meaning for.
constexpr int kFisheyeAngleFactor = 5;
// Index into the lens's channels, or -1 for a type without a horizontal scale to check. CheckLens
// skips its redundancy test on -1.
int HorizontalScaleChannel(int lensType) {
  switch (lensType) {
    case kLensAnamorphic6:
    case kLensStdAnamorphic6: return 20;
    case kLensMergedAnamorphic6:
    case kLensStdMergedAnamorphic6: return 11;
    default: return -1;
  }
}

}  // namespace

// True for a camera that automatic placement will give its coordinate system after the solve.
// Tripods, moving objects and right eyes are ruled out first. Then placement must be asked for, by
// the phase option or the scene's solve state, and the user must have set no coordinate
// constraints, which would otherwise decide.
bool SolveRun::PlacedAfterwards(const CrankObject& object) {
  if (!object.IsCamera() || object.tripod || object.stereo == CrankObject::Eye::Right) return false;
  if (!phase.SolveOption(kStepAutoPlace) && !SolveState(scene).placesAfterwards) return false;
  int which = object.object;
  // A stereo pair is judged by the constraints on its dominant eye, so a left eye whose partner
  // dominates answers for the partner's constraints, not its own.
  if (phase.HasObjOpposite(which)) which = phase.GetObjDominantEye(which);
  return !HasCoordinateConstraints(phase, which);
}

// Goes through the objects in order and returns false at the first one that cannot be solved, so
// later objects are then not looked at. Besides logging, it leaves results behind: the missing
// freedoms in `state` and `placedAfterwards` on the object.
bool SolveRun::CheckObjects() {
  for (const auto& record : model.obj) {
    CrankObject& object = *record;
    const int i = object.object;
    if (object.ignored) continue;
    const char* name = object.name.c_str();
    // The left camera checks both halves of its pair, so the right one does not repeat this on its
    // own turn. The remaining checks below still run for each eye.
    if (object.stereo == CRSTEREO_LEFT && object.IsCamera() && object.partner >= 0) {
      if (!CheckStereoPair(i) || !CheckStereoPair(object.partner)) return false;
    }
    if (std::string messages; !CheckObjectConstraints(model, i, messages)) {
      SolverLogf(model, "%s: %s", name, messages.c_str());
      return false;
    }
    // The constraints count here even with Constrain off: an alignment after the solve honours them.
    int partial = 0;
    // The flag is raised just for the status call and then put back, because seeding branches on
    // it and must see the user's own setting.
    const bool aligned = model.alignDuringSeed;
    model.alignDuringSeed = true;
    const int missing = ConstraintStatus(i, kEveryFrame, -1, &partial);
    model.alignDuringSeed = aligned;
    state[i].missing = missing;
    // Only a warning: the user may go on with OK, and a batch run goes on without being asked.
    if (missing != 0 && object.mode == Mode::FromSeeds && !Batch()) {
      const std::string text = StringPrintf(
          "%s is in Seed Point mode, but not fully constrained. Turn on Constrain, or add separate constraints. Hit "
          "OK to plough ahead, or CANCEL to add constraints manually.",
          name);
      if (Windows(scene).UserInterface().ShowMessage(text, "Moravelle", app::kOkCancel | app::kIconQuestion) !=
          app::kAnswerOk)
        return false;
    }
    // Unlike the seed point case there is no choice here: the solve stops in a batch run too,
    // where only the message box is left out.
    if (missing != 0 && object.mode == Mode::Indirect && !object.tripod) {
      if (!Batch()) {
        Windows(scene).UserInterface().ShowMessage(
            StringPrintf("%s is not fully constrained, but is solved Indirectly. Add more tracker-to-tracker links.",
                         name),
            "Moravelle", app::kOk | app::kIconWarning);
      }
      return false;
    }
    // Either the one object that the links lead to, or one of two special values for layouts that
    // are refused: links to several objects, and links to an object that itself links further.
    const int target = LinkTarget(i);
    if (target == kSeveralLinkTargets) {
      SolverLogf(model, "%s: *** All tracker target links on an object must all go to only one other object.", name);
      return false;
    }
    if (target == kChainedLinkTarget) {
      SolverLogf(model,
                 "%s: *** Tracker target links on one object must go to an object that does not itself link to yet a "
                 "third object.",
                 name);
      return false;
    }
    // A camera that this run places itself gets its coordinate system without the user: asking for one would tell
    // the user who answered AUTO's question with Yes to do what AUTO is about to.
    object.placedAfterwards = PlacedAfterwards(object);
    // These requests are only logged; the solve goes on with the freedoms open. A tripod is not
    // asked for an origin, since its camera stays there anyway.
    if (!object.placedAfterwards) {
      if ((missing & kFreeOrigin) && !object.tripod)
        SolverLogf(model, "%s: Please set up a position (origin) constraint. ", name);
      if (missing & kFreeOrientation) {
        SolverLogf(model, "%s: Please set up an orientation constraint. ", name);
        if (object.tripod) SolverLogf(model, "%s: %s", name, kLevelATripod);
      }
      if (missing & kFreeScale) SolverLogf(model, "%s: Please set up a size (scale) constraint. ", name);
    }
    if (partial & kFreeOrigin)
      SolverLogf(model, "%s: *** some, but not all, of the translation axes are constrained, error likely.", name);
    if (partial & kFreeOrientation)
      SolverLogf(model, "%s: *** some, but not all, of the rotation axes are constrained, error likely.", name);

    const CrankLens& lens = *object.lens;
    // Gathers, over all frames, the path locks whose `pathZap` bit is clear. For example, locks
    // 0b011 with zap bits 0b001 on a frame add 0b010.
    int soft = 0;
    for (int f = 0; f < object.nframe && !object.pathIsLocked.empty(); ++f)
      soft |= object.pathIsLocked[f] & ~object.pathZap[f];
    // A field of view lock counts as soft only with a nonzero weight. At weight zero it is a hard
    // one, and LoadSolutionSeed takes the locked value directly.
    for (int f = 0; f < std::ssize(lens.fovLock); ++f) {
      if (lens.fovLock[f] != 0 && lens.fovLockWeight[f] != 0) soft |= SOFTLOCK_FOV;
    }
    if (soft != 0 && !model.options.constrain) {
      SolverLogf(model, "%s: Soft locks present, but constraints are off,", name);
      SolverLogf(model, "%s: Soft locks will be treated as hard", name);
    }

    const int locks = phase.ObjAnySoftLock(i);
    if ((locks & SOFTLOCK_FOV) && lens.fovMode != CrankLens::FovMode::Zoom)
      SolverLogf(model, "%s: FOV/FL locks are ignored---camera does not zoom", name);
    if ((locks & 0x3F) && !object.IsCamera()) {
      const CrankObject& camera = object.Camera();
      const bool bothRefine = object.mode == Mode::Refine && IsRefineMode(camera.mode);
      // Any one of three conditions lets a locked object pass: its camera is disabled, the object
      // is marked independent, or both are being refined.
      if (camera.mode != Mode::Disabled && !state[i].independent && !bothRefine) {
        SolverLogf(model, "%s: If an object has locks, its camera (%s) must have (1)", name, camera.name.c_str());
        SolverLogf(model, "%s:   an existing preset or solved path, and be disabled, (2)", name);
        SolverLogf(model, "%s:   or both must be in refine mode. (3)", name);
        return false;
      }
    }

    if (object.tripod) {
      std::vector<const CrankTracker*> origins;
      for (const auto& t : object.trackers) {
        // Only a tracker locked on all three axes, with a seed exactly at the origin and no link
        // to another object, counts. A lock on one or two axes, as used for levelling, is left
        // alone.
        if ((t->axisLock & CrankTracker::kAllAxes) == CrankTracker::kAllAxes && t->linkObject < 0 &&
            phase.GetTkSeedPos(t->tracker) == Vector{})
          origins.push_back(t.get());
      }
      // A tripod's trackers are directions from the camera, which stays at the origin: a tracker held there has no
      // direction, and the solve would run to NaN on it.
      for (const CrankTracker* t : origins) {
        SolverLogf(model,
                   "%s: %s is locked to the origin, which a tripod solve can't honour: its trackers are directions "
                   "from the camera, which stays at the origin. Remove that lock.",
                   name, t->name.c_str());
      }
      // One origin lock looks like an attempt to level the shot, so the advice explains how to do
      // that. Several get the advice to remove them. Both cases stop the solve.
      if (origins.size() == 1) {
        SolverLogf(model, "%s: %s", name, kLevelATripod);
        return false;
      }
      if (origins.size() > 1) {
        SolverLogf(model, "%s: There are %d origin locks on a tripod solve, which makes no sense.", name,
                   static_cast<int>(origins.size()));
        SolverLogf(model, "%s: You probably need to *remove* all of those constraints!", name);
        return false;
      }
    }

    if (!CheckLens(object)) return false;
  }
  return true;
}

// Refuses lens settings in which two unknowns compete or an unused one is solved for. The classic
// and fisheye families return from their own branches, so the horizontal scale test at the end
// sees only the remaining types.
bool SolveRun::CheckLens(const CrankObject& object) {
  const CrankLens& lens = *object.lens;
  const char* name = object.name.c_str();
  MV_ASSERT(IsLensType(lens.lensType));
  // True when the solver will not calculate channel `n`. An index outside the list counts as
  // manual, so a lens without that channel passes.
  const auto channelManual = [&](int n) {
    return n < 0 || n >= std::ssize(lens.channels) || lens.channels[n].mode == SolveChannel::Mode::Manual ||
           lens.channels[n].mode == SolveChannel::Mode::Empty;
  };
  if (lens.lensType == kLensClassic) {
    LensParams classic = lens.classic;
    // A term counts as present when it has a value or might get one. A fixed cubic value of 0.1
    // with eccentricity 0.3 passes, but fails once eccentricity is to be calculated, as it could
    // turn negative.
    const bool cubic = lens.calculate[kClassicCubic] || ClassicValue(classic, kClassicCubic) != 0;
    const bool eccentric = lens.calculate[kClassicEccentricity] || ClassicValue(classic, kClassicEccentricity) < 0;
    if (cubic && eccentric) {
      SolverLogf(model, "%s: Can't have cubic distortion with negative, or possibly negative, eccentricity!", name);
      SolverLogf(model, "%s: Don't calculate cubic, and clear its value.", name);
      return false;
    }
    return true;
  }
  // Relies on the order of the lens types: every type from this one upwards is treated as fisheye,
  // so a new type's place in the list matters.
  if (lens.lensType >= kLensFisheyeStereographic) {
    if (lens.fovMode != CrankLens::FovMode::Known) {
      SolverLogf(model,
                 "%s: fisheye lenses must have a KNOWN lens field of view, i.e., the largest field of view desired.",
                 name);
      return false;
    }
    if ((lens.lensType == kLensFisheyeEquidistant || lens.lensType == kLensFisheyeOrthographic) &&
        !channelManual(kFisheyeAngleFactor)) {
      SolverLogf(model, "%s: Set the angle factor solving mode to known, it is unused for this lens type.", name);
      return false;
    }
    return true;
  }
  const int scale = HorizontalScaleChannel(lens.lensType);
  if (scale >= 0 && !channelManual(scale) && lens.fovMode != CrankLens::FovMode::Known) {
    SolverLogf(model, "%s: Only solve for horizontal scale after the field of view is known, they are redundant.",
               name);
    return false;
  }
  return true;
}

// Checks one member of a pair against its partner; the caller runs it for each. Most failures only
// clear `result`, so that several problems are logged in one go.
bool SolveRun::CheckStereoPair(int i) {
  CrankObject& q = Obj(i);
  if (q.partner < 0) return true;
  const CrankObject& r = Obj(q.partner);
  const char* name = q.name.c_str();
  int far = 0, near = 0, cross = 0, anchored = 0;
  for (const auto& t : q.trackers) {
    (t->far ? far : near) += 1;
    cross += t->linkObject == q.partner;
    anchored += t->solved && (t->axisLock & CrankTracker::kAllAxes) == CrankTracker::kAllAxes;
  }
  bool result = true;
  // Mismatched refine modes are only reported, while Stereo and Individual must be set on both.
  // Disabled and GeoH leave at once, skipping the tracker and dominance checks.
  switch (q.mode) {
    case Mode::Refine:
      if (r.mode != Mode::Refine) SolverLogf(model, "%s: both cameras should be in refine mode, problems likely", name);
      break;
    case Mode::RefineTripod:
      if (r.mode != Mode::RefineTripod)
        SolverLogf(model, "%s: both cameras should be in refine tripod mode, problems likely", name);
      break;
    case Mode::Disabled:
    case Mode::GeoH: return true;
    case Mode::Stereo:
      result = r.mode == Mode::Stereo;
      if (!result) SolverLogf(model, "%s: both cameras must be in stereo mode, or none", name);
      break;
    case Mode::Individual:
      result = r.mode == Mode::Individual;
      if (!result) SolverLogf(model, "%s: both cameras must be in INDIVIDUAL mode, or none", name);
      break;
    default: break;
  }
  // Tripod and tracker kinds must agree: one near tracker among five far ones rules out a tripod,
  // and five far ones alone require it.
  if (!q.trackers.empty()) {
    if (near > 0 && q.tripod) {
      SolverLogf(model, "%s: Change all trackers to FAR for all-far stereo tripod mode", name);
      result = false;
    } else if (near == 0 && far > 0 && !q.tripod) {
      SolverLogf(model, "%s: camera should be in a tripod or tripod-refine mode", name);
      result = false;
    }
  } else if (q.tripod) {
    SolverLogf(model, "%s: Add FAR trackers for all-far stereo tripod mode (none present)", name);
    result = false;
  }
  if (!q.IsCamera() && q.mode != Mode::Disabled) {
    const CrankObject& camera = q.Camera();
    if (camera.mode == Mode::Disabled && q.lens->fovMode != CrankLens::FovMode::Known) {
      SolverLogf(model, "%s: Warning--- %s is disabled and its lens mode is not Known... ", name, camera.name.c_str());
      SolverLogf(model, "%s: ... This may cause the field of view to no longer match its original camera solve.", name);
    }
  }
  // Only a positive value means dominant; anything else takes the secondary rules below.
  // Crosslinks must run from the secondary's trackers to the dominant's, never back.
  if (IsDominant(i) > 0) {
    if (q.mode == Mode::Indirect) {
      SolverLogf(model, "%s: dominant camera/object should NOT be in Indirect mode", name);
      result = false;
    }
    if (cross > 0) {
      SolverLogf(model, "%s: remove the crosslinks on dominant-camera trackers", name);
      result = false;
    }
    if (q.mode == Mode::Indirect && cross > 0 && r.mode != Mode::Indirect)
      SolverLogf(model, "%s: should you change the dominance setting?", name);
  } else {
    // These modes would give the secondary a seed of its own instead of one tied to the dominant's
    // solution.
    if (q.mode == Mode::Automatic || q.mode == Mode::Tripod || q.mode == Mode::FromSeeds || q.mode == Mode::FromPath) {
      SolverLogf(model, "%s: secondary camera/object should be in an Indirect mode", name);
      result = false;
    }
    // Crosslinks and solved, fully locked trackers add up. Off a tripod, two crosslinks and one
    // such tracker make the three needed, while two crosslinks alone fail; on a tripod those two
    // are enough.
    const int needed = q.mode == Mode::Individual ? 0 : q.tripod ? 2 : 3;
    if (cross + anchored < needed) {
      SolverLogf(model, "%s: must add crosslinks to trackers on the dominant camera!", name);
      return false;
    }
  }
  return result;
}
