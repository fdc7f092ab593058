#include "engine/solve/solve_scene.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/config.h"
#include "core/base/strings.h"
#include "engine/autotrack/auto_track.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/tools/cleanup.h"
#include "engine/autotrack/trails/coarse_motion.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_factory.h"
#include "engine/phases/retrieve_solve.h"
#include "engine/solve/auto_place.h"
#include "engine/solve/crank_solve.h"
#include "engine/solve/solve_run.h"
#include "engine/solve/solve_warnings.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// Defaults of the growth limits, for objects that store none.
constexpr int kDefaultMaxFramesPerPass = 200;

int FindRootPhase(const MrvI& scene) {
  const Scene& db = Db(scene);
  const Ruid root = db.GetOr(Ruid{0}, SCENE, SCENE_ROOTPHASE);
  if (root == 0) return -1;
  for (int phase = 0; phase < db.CountOrZero(PHASE); ++phase) {
    if (db.Count(PHASE, phase) > 0 && db.GetOr(Ruid{0}, PHASE, phase, A_PHASE_RUID) == root) return phase;
  }
  return -1;
}

bool HasPhases(const MrvI& scene) {
  for (int phase = 0; phase < Db(scene).CountOrZero(PHASE); ++phase) {
    if (Db(scene).Count(PHASE, phase) > 0) return true;
  }
  return false;
}

bool SolveWholeScene(MrvI& scene, bool autoPlace) {
  InstallWholeSceneSolver(&SolvePhase);
  PassThruPhase whole(scene);
  whole.autoPlace = autoPlace;
  return whole.Run();
}

// One camera, alone or with moving objects seen through it. A stereo pair or a second shot is left as it was tracked.
bool OneCamera(const MrvI& scene) {
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    if (Db(scene).Count(OBJECT, object) > 0 && Objects(scene).GetObjCamera(object) != 0) return false;
  }
  return true;
}

// A full-auto solve: solve, clean up each object's trackers against that solve, and leave each object in a refine
// mode so that the next solve starts from it. With moving objects, a camera tracker that strays where an object passes
// over the background would otherwise stay in the camera's solve, so every object is cleaned, not only a lone camera.
// `steps`: each stage is its own undo step; a trial that may be rolled back keeps them in the open transaction.
void SolveAndCleanUp(MrvI& scene, bool steps = true) {
  Scene& db = Db(scene);
  // The solve after the clean-up begins by clearing this one's summary, so warnings held for the solve that stands
  // would never be said.
  SolverOutput& output = SolveState(scene);
  const bool superseded = std::exchange(output.warningsSuperseded, true);
  SolveWholeScene(scene, false);
  output.warningsSuperseded = superseded;
  if (steps && db.IsHolding()) {
    db.Accept("Initial solve");
    db.Begin();
  }
  const int objects = db.Count(OBJECT);
  std::vector<std::string> reports;
  for (int object = 0; object < objects; ++object) {
    if (db.Count(OBJECT, object) == 0) continue;
    std::string report = RunTrackerCleanup(scene, object);
    if (objects > 1) report = Objects(scene).GetObjName(object) + ":\n" + report;
    reports.push_back(std::move(report));
    const int mode = db.Get<int>(OBJECT, object, OBJ_SOLVEMD);
    if (mode == SOLVEMD_AUTOMATIC) db.Put(SOLVEMD_REFINE, OBJECT, object, OBJ_SOLVEMD);
    if (mode == SOLVEMD_TRIPOD) db.Put(SOLVEMD_REFINE_TRIPOD, OBJECT, object, OBJ_SOLVEMD);
  }
  if (steps && db.IsHolding()) {
    db.Accept("Clean up trackers");
    db.Begin();
  }
  SolverLog(scene, "Tracker cleanup:");
  for (const std::string& report : reports) {
    for (const std::string& line : SplitLines(report)) SolverLog(scene, "    " + line);
  }
}

/// By frame of the object's shot, from its first: the solved trackers of the object that are tracked there.
std::vector<int> SolvedTrackersByFrame(const MrvI& scene, int object) {
  const int shot = Objects(scene).GetObjShot(object), first = Shots(scene).GetShotStart(shot),
            last = Shots(scene).GetShotEnd(shot);
  std::vector<int> counts(size_t(std::max(last - first + 1, 0)), 0);
  for (const int tracker : Trackers(scene).ObjTrackers(object)) {
    if (Trackers(scene).GetTkSolveStatus(tracker) == TKSOLVE_NONE) continue;
    for (int frame = first; frame <= last; ++frame)
      if (Trackers(scene).GetTkStatus(tracker, frame) & TK_VALID) ++counts[size_t(frame - first)];
  }
  return counts;
}

/// The fewest solved trackers of the object on any frame of its shot that it is tracked on.
int FewestSolvedTrackers(const MrvI& scene, int object) {
  const std::vector<int> counts = SolvedTrackersByFrame(scene, object);
  return counts.empty() ? 0 : *std::min_element(counts.begin(), counts.end());
}

/// What the tracking gave each frame of the shot, read before the clean-up takes out the trackers the solve could not
/// use: how many trackers are tracked there, and how many frames in all each of them is followed for.
struct TrackedCoverage {
  std::vector<int> trackers;            ///< by frame, from the shot's first
  std::vector<std::vector<int>> lives;  ///< by frame: the length in frames of each tracker tracked there
};

TrackedCoverage MeasureCoverage(const MrvI& scene, int camera) {
  const int shot = Objects(scene).GetObjShot(camera), first = Shots(scene).GetShotStart(shot),
            last = Shots(scene).GetShotEnd(shot);
  TrackedCoverage coverage;
  const size_t frames = size_t(std::max(last - first + 1, 0));
  coverage.trackers.assign(frames, 0);
  coverage.lives.assign(frames, {});
  std::vector<char> seen(frames);
  for (const int tracker : Trackers(scene).ObjTrackers(camera)) {
    int life = 0;
    for (int frame = first; frame <= last; ++frame) {
      seen[size_t(frame - first)] = (Trackers(scene).GetTkStatus(tracker, frame) & TK_VALID) != 0;
      life += seen[size_t(frame - first)];
    }
    for (size_t f = 0; f < frames; ++f) {
      if (!seen[f]) continue;
      ++coverage.trackers[f];
      coverage.lives[f].push_back(life);
    }
  }
  return coverage;
}

int MedianOf(std::vector<int> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + std::ssize(values) / 2;
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// A tracker followed for no more than this many frames barely fixes the camera: it was lost soon after it was found.
constexpr int kShortLife = 8;

/// Says which frames of the camera's solve are held by fewer than `least` solved trackers, and what the tracking with
/// the profile `profileName` (measured in `tracked`) found on them; empty when every frame is held well enough or
/// nothing was measured.
std::string ThinFramesReport(const MrvI& scene, int camera, const TrackedCoverage& tracked,
                             const std::string& profileName, int least) {
  // Tracking that stopped before its trackers were peeled measured nothing to report.
  if (tracked.trackers.empty()) return {};
  const std::vector<int> solved = SolvedTrackersByFrame(scene, camera);
  const int shot = Objects(scene).GetObjShot(camera);
  const int first = Shots(scene).GetShotStart(shot), shown = first + Shots(scene).GetFrameUIOffset(shot);
  std::vector<int> thin, trackers, lives;
  int fewest = -1, fewestAt = 0;
  for (size_t f = 0; f < solved.size(); ++f) {
    if (solved[f] >= least) continue;
    thin.push_back(int(f) + shown);
    if (fewest < 0 || solved[f] < fewest) fewest = solved[f], fewestAt = int(f) + shown;
    if (f < tracked.trackers.size()) {
      trackers.push_back(tracked.trackers[f]);
      lives.insert(lives.end(), tracked.lives[f].begin(), tracked.lives[f].end());
    }
  }
  if (thin.empty()) return {};
  const int perFrame = MedianOf(trackers), life = MedianOf(lives);
  const bool few = perFrame < least, brief = life <= kShortLife;
  std::string why = perFrame == 0 ? std::string("no trackers")
                                  : StringPrintf(
                                        "a median of %d tracker%s a frame, each followed for a median of %d "
                                        "frames",
                                        perFrame, perFrame == 1 ? "" : "s", life);
  if (perFrame == 0)
    why += ": no features are found there, as on bare, dark or blurred images.";
  else if (few && brief)
    why +=
        ": too few features are found there, and they are lost soon after, as on bare or blurred images, or where "
        "the picture moves or turns more between frames than the links' search follows.";
  else if (brief)
    why +=
        ": the features are lost soon after they are found, as where the picture moves, turns or blurs more "
        "between frames than the links' search follows.";
  else if (few)
    why += ": too few features are found there, as on bare, dark or blurred images.";
  else
    why += ", but the solve sets most of them aside: they don't fit the camera that the other frames give.";
  return StringPrintf("Frame%s %s %s held by fewer than %d solved trackers (frame %d by %d). %s tracked there %s",
                      thin.size() == 1 ? "" : "s", FormatFrameRuns(thin).c_str(), thin.size() == 1 ? "is" : "are",
                      least, fewestAt, fewest, profileName.c_str(), why.c_str());
}

/// What tracking within a solve reports: nothing, as before the solve; only the solve's stop request reaches it.
class SolveStopProgress : public Progress {
 public:
  explicit SolveStopProgress(MrvI& scene) : state_(SolveState(scene)) {}
  bool Cancelled() const override { return state_.stop.load() != SolverOutput::kRun; }

 private:
  const SolverOutput& state_;
};

/// A full-auto solve of a lone camera, cleaned up and solved again; `profile`, when set, is the motion profile the
/// shot is tracked afresh with first, and `modes` the solving modes the objects start from.
bool TrackAndSolve(MrvI& scene, int camera, int profile, const std::vector<int>& modes,
                   TrackedCoverage* coverage = nullptr) {
  if (profile) {
    const int shot = Objects(scene).GetObjShot(camera);
    ClearBlips(scene, shot);
    AdoptSetUpTrackers(scene, shot);
    DeleteAutoTrackers(scene, shot);
    SetMotionProfile(scene, camera, profile);
    // The solve's stop ends the tracking too.
    SolveStopProgress progress(scene);
    if (!FindAndLinkBlips(scene, shot, Shots(scene).GetShotStart(shot), Shots(scene).GetShotEnd(shot), progress))
      return false;
    PeelShot(scene, shot);
    if (coverage) *coverage = MeasureCoverage(scene, camera);
    for (int object = 0; object < int(modes.size()); ++object)
      Db(scene).Put(modes[object], OBJECT, object, OBJ_SOLVEMD);
  }
  SolveAndCleanUp(scene);
  return SolveWholeScene(scene, Db(scene).Get<int>(SCENE, SCENE_AUTO_PLACE) != 0);
}

// A frame held by under this share of the trackers of the shot's median frame has lost most of its features between
// frames, as across a blurred frame or a jump of the picture, while its neighbours keep theirs: on a filmed clip whose
// first frame is smeared by a jerk of the hand, 18 trackers held it against 66 on the median frame and its camera came
// out 13 % of the path's length away from another solve's; the wider search held it by 26, 2 % away. Shots that
// track evenly hold their worst frame by 60 % to 80 % of the median.
constexpr double kThinFrameShare = 1.0 / 3;

/// Whether the solved trackers leave some frame thin: held by fewer than `least`, or by under kThinFrameShare of the
/// median frame's. `fewest` is set to the fewest on a frame.
bool HasThinFrame(const MrvI& scene, int camera, int least, int& fewest) {
  const std::vector<int> counts = SolvedTrackersByFrame(scene, camera);
  fewest = counts.empty() ? 0 : *std::min_element(counts.begin(), counts.end());
  return fewest < least || fewest < kThinFrameShare * MedianOf(counts);
}

/// How the camera's solved trackers hold its frames. A solve that leaves some frames unsolved fails, yet holds the
/// others: its worst frame counts as held by none, and the frames it holds are counted all the same. A stopped solve
/// holds no frames.
ProfileHold HoldOf(MrvI& scene, int camera, bool solved, int least) {
  const std::vector<int> counts = SolvedTrackersByFrame(scene, camera);
  const bool stopped = SolveState(scene).stop != SolverOutput::kRun;
  return {.fewest = solved && !counts.empty() ? *std::min_element(counts.begin(), counts.end()) : 0,
          .held = stopped ? 0 : int(std::ranges::count_if(counts, [least](int count) { return count >= least; }))};
}

/// The full-auto solve's tracking and first solves: see SolveFullAuto. Where a frame is then held by fewer
/// trackers than a camera needs, or by far fewer than the shot's other frames, the image has usually moved faster
/// than the links' search (a quick turn, a whip pan, a jerk that blurs a frame), and the shot is tracked again with
/// the profile the configuration names for that ("fcor", the wider search of Fast motion) and solved again; the
/// solve that holds its worst frame with more trackers is kept, and the log says which. Where neither holds enough on
/// every frame, the worst frame of each is often one that no tracks reach at all, and the one whose tracks hold more
/// frames is kept.
bool TrackAndSolveFullAuto(MrvI& scene, const std::vector<int>& modes) {
  const int camera = 0;
  bool solved = TrackAndSolve(scene, camera, 0, modes);
  const ConfigTable& config = GlobalConfig();
  const int glob = FourCC("glob"), normal = config.Integer(glob, FourCC("dcor")),
            wide = config.Integer(glob, FourCC("fcor"));
  const int least = SolveWarningLimits{}.fewestTrackers;
  const int shot = Objects(scene).GetObjShot(camera);
  if (!wide || wide == normal || Db(scene).Count(OBJECT) != 1 || Shots(scene).IsStereoShot(shot) ||
      Db(scene).Get<int>(OBJECT, camera, OBJ_COCO) != normal || modes[camera] != SOLVEMD_AUTOMATIC ||
      (Objects(scene).ObjAnySoftLock(camera) & SOFTLOCK_HOLD) || SolveState(scene).stop != SolverOutput::kRun)
    return solved;
  int fewest = 0;
  if (solved && !HasThinFrame(scene, camera, least, fewest)) return solved;
  const ProfileHold normalHold = HoldOf(scene, camera, solved, least);
  const std::string normalName = config.Text(normal, FourCC("name")), wideName = config.Text(wide, FourCC("name"));
  SolverLog(scene,
            StringPrintf("A frame is held by %d trackers with %s: tracking again with %s, whose search is wider.",
                         fewest, normalName.c_str(), wideName.c_str()));
  TrackedCoverage coverage;
  solved = TrackAndSolve(scene, camera, wide, modes, &coverage);
  // A user's stop ends AUTO here: the shot is not tracked a third time.
  if (SolveState(scene).stop == SolverOutput::kStopRequested) return false;
  const ProfileHold wideHold = HoldOf(scene, camera, solved, least);
  const int widened = wideHold.fewest;
  // Which frames the wider search still leaves thin, and what it found there: what the user must mend by hand.
  const std::string thin = ThinFramesReport(scene, camera, coverage, wideName, least);
  if (KeepsWiderProfile(normalHold, wideHold, least)) {
    if (widened > fewest)
      SolverLog(scene, StringPrintf("With %s every frame is held by at least %d trackers.", wideName.c_str(), widened));
    else
      SolverLog(scene, StringPrintf("Neither %s nor %s keeps %d trackers on every frame; %s holds %d frames by that "
                                    "many, %s %d: keeping %s. Add supervised trackers on the frames that have too few, "
                                    "or, where the camera moves this fast, film at a higher frame rate.",
                                    normalName.c_str(), wideName.c_str(), least, wideName.c_str(), wideHold.held,
                                    normalName.c_str(), normalHold.held, wideName.c_str()));
    if (!thin.empty()) SolverLog(scene, thin);
    return solved;
  }
  SolverLog(scene, StringPrintf("%s holds no more (%d): tracking with %s again.", wideName.c_str(), widened,
                                normalName.c_str()));
  solved = TrackAndSolve(scene, camera, normal, modes);
  // Both profiles were tried, so the warning's advice to choose the wider one can't help: say what can.
  if ((solved ? FewestSolvedTrackers(scene, camera) : 0) < least) {
    SolverLog(scene, StringPrintf("Neither %s nor %s keeps %d trackers on every frame: add supervised trackers on the "
                                  "frames that have too few, or, where the camera moves this fast, film at a higher "
                                  "frame rate.",
                                  normalName.c_str(), wideName.c_str(), least));
    if (!thin.empty()) SolverLog(scene, thin);
  }
  return solved;
}

// A lens that bends lines is absorbed by a solve without distortion into a wrong focal length and a bent path, and
// its residuals show no radial pattern that a warning could be built on. Solving the distortion finds it: on a filmed
// drive through a barrel lens the error fell 24 %, while on shots of straight lenses it fell by 2 % at most and moved
// the path and the focal length away from the truth. So the solve with distortion is a trial, kept only when the
// error falls by a share and an amount that no straight lens gives: 10 % is well above the straight lenses' gain and
// under half the bent lens's, and 0.05 hpix keeps a solve already near zero from being kept on a rounding.
constexpr double kDistortionGainShare = 0.10;
constexpr double kDistortionGainHpix = 0.05;
// The terms the trial solves: a strong barrel is seldom one exact quadratic, and a quadratic alone leaves pixels of
// error in the corners.
constexpr int kTrialDistortionTerms = LENSCALC_QUADRATIC | LENSCALC_QUARTIC;

/// Whether the lens's distortion is left to the solver's defaults: a lens of any type but a fisheye, with no
/// distortion in its values and none of it being solved, and a fixed field of view to be found. A new camera's lens is
/// so; a lens the user has given distortion, or asked to solve it, is not.
bool LensLeftToTheSolver(const MrvI& scene, int camera) {
  constexpr int kDistortionTerms = LENSCALC_QUADRATIC | LENSCALC_CUBIC | LENSCALC_QUARTIC;
  if (Objects(scene).ObjLensHasDistortion(camera) ||
      (Db(scene).Get<int>(OBJECT, camera, OBJ_CALCLD) & kDistortionTerms) ||
      Db(scene).Get<int>(OBJECT, camera, OBJ_LENSMODE) != LENSMODE_FIXED)
    return false;
  for (int parameter = 0; parameter < Objects(scene).GetObjAdvParmCount(camera); ++parameter)
    if (Objects(scene).GetObjAdvParmMode(parameter, camera) != LENSPARAM_MANUAL) return false;
  return true;
}

/// How well a camera's solved trackers fit every observation of them, tracked frames the solver gave up on included.
struct ObservedFit {
  double rms = 0;  ///< pixels of the shot's width, over the observations that project
  int lost = 0;    ///< observations whose point lies behind the camera
};

/// The solver's own error counts only the trackers and frames it kept. A lens solved into a shot that can't fix it (a
/// pan solved as a free move) can lower that error while the points it left out, and the frames they hold, go wild;
/// so the trial is also held to every observation.
ObservedFit FitToObservations(const MrvI& scene, int camera) {
  const TrackerAccess& trackers = Trackers(scene);
  const ShotAccess& shots = Shots(scene);
  const int shot = Objects(scene).GetObjShot(camera);
  const double halfWidth = shots.GetShotRawWidth(shot) / 2, aspect = shots.GetShotAspect(shot);
  double squares = 0;
  int count = 0;
  ObservedFit fit;
  for (const int tracker : trackers.ObjTrackers(camera)) {
    if (trackers.GetTkSolveStatus(tracker) != TKSOLVE_STATIC) continue;
    const bool far = Db(scene).Get<int>(TRACKER, tracker, TRACKER_GOTFAR) != 0;
    for (int frame = shots.GetShotStart(shot); frame <= shots.GetShotEnd(shot); ++frame) {
      const std::optional<MvPoint> seen = trackers.GetTkValidUV(tracker, frame);
      if (!seen || !std::isfinite(seen->x) || !std::isfinite(seen->y)) continue;
      // A far tracker is a direction, seen from wherever the camera is.
      const Vector point =
          far ? Objects(scene).GetObjTransformValue(camera, frame).t + trackers.GetTkSolved(tracker) * 1e6
              : trackers.GetTkSolved(tracker);
      const std::optional<MvPoint> projected = Objects(scene).ProjectToImage(camera, frame, point);
      if (!projected) {
        ++fit.lost;
        continue;
      }
      const double du = (projected->x - seen->x) * halfWidth, dv = (projected->y - seen->y) * halfWidth / aspect;
      squares += du * du + dv * dv;
      ++count;
    }
  }
  fit.rms = count ? std::sqrt(squares / count) : 0;
  return fit;
}

bool HasCoordinateSystem(MrvI& scene, int camera) {
  PassThruPhase phase(scene);
  return HasCoordinateConstraints(phase, camera);
}

/// After a full-auto solve of a lens the user left alone, solves it once more with the lens's distortion solved, and
/// keeps that only when it lowers the error markedly (see above); otherwise everything the trial changed is rolled
/// back, so that the solve stands as it was. `placedByAuto`: the camera's coordinate system is the one that the
/// automatic placement of that solve set up.
bool TryLensDistortion(MrvI& scene, int camera, const std::vector<int>& modes, bool solved, bool placedByAuto) {
  Scene& db = Db(scene);
  if (!solved || !db.IsHolding() || !LensLeftToTheSolver(scene, camera) || SolveState(scene).stop != SolverOutput::kRun)
    return solved;
  const double before = db.Get<double>(OBJECT, camera, OBJ_SCNERR);
  const ObservedFit fitBefore = FitToObservations(scene, camera);
  // What the solve before the trial closed with, said again should the trial be rolled back.
  const SolverOutput::Summary kept = SolveState(scene).lastSummary;
  const std::optional<double> keptPlacementScale = SolveState(scene).heldPlacementScale;
  const int mark = db.SubStart();
  SolverLog(scene, "Solving again with the lens's distortion solved, to see whether the lens bends lines.");
  // As the solver's distortion option has it: the classic lens, with its quadratic and quartic terms solved. A refine
  // from the solve without them would start from the focal length and path that absorbed the bend, and leave the
  // trackers the solve had set aside where that solve put them; so the camera is solved and cleaned up afresh.
  // The placement locked the trackers of its plane where the solve without distortion put them, and a solve held to
  // those would bend the lens's solve back toward that one: the trial places the scene afresh.
  if (placedByAuto) {
    PassThruPhase phase(scene);
    ClearCoordinateConstraints(phase, camera);
  }
  Objects(scene).SetObjAdvLensType(camera, kLensClassic);
  db.Put(db.Get<int>(OBJECT, camera, OBJ_CALCLD) | kTrialDistortionTerms, OBJECT, camera, OBJ_CALCLD);
  for (int object = 0; object < int(modes.size()); ++object) db.Put(modes[object], OBJECT, object, OBJ_SOLVEMD);
  SolveAndCleanUp(scene, false);
  const bool trialSolved = SolveWholeScene(scene, db.Get<int>(SCENE, SCENE_AUTO_PLACE) != 0);
  const double after = db.Get<double>(OBJECT, camera, OBJ_SCNERR);
  const ObservedFit fitAfter = FitToObservations(scene, camera);
  const bool lower = trialSolved && SolveState(scene).stop == SolverOutput::kRun && std::isfinite(after) &&
                     after <= before * (1 - kDistortionGainShare) && before - after >= kDistortionGainHpix;
  const bool fitsAll = std::isfinite(fitAfter.rms) && fitAfter.rms <= fitBefore.rms && fitAfter.lost <= fitBefore.lost;
  if (lower && fitsAll) {
    SolverLog(scene, StringPrintf("The lens bends lines: its distortion was solved, and the error fell from %.3f to "
                                  "%.3f hpix.",
                                  before, after));
    return true;
  }
  db.SubCancel(mark);
  SolveState(scene).heldPlacementScale = keptPlacementScale;
  // A user's stop ends the whole solve; a trial that failed on its own leaves the solve before it standing.
  if (SolveState(scene).stop == SolverOutput::kStopRequested) return false;
  SolveState(scene).stop = SolverOutput::kRun;
  if (lower)
    SolverLog(scene, StringPrintf("The lens's distortion is left unsolved: solving it fits the tracks it kept better "
                                  "(%.3f hpix against %.3f), but every tracked point worse (%.2f pixels against %.2f).",
                                  after, before, fitAfter.rms, fitBefore.rms));
  else if (trialSolved)
    SolverLog(scene, StringPrintf("The lens's distortion is left unsolved: solving it lowers the error only from "
                                  "%.3f to %.3f hpix.",
                                  before, after));
  else
    SolverLog(scene, "The lens's distortion is left unsolved: the solve with it failed.");
  // The output ends with the figures of the solve that stands, not the trial's.
  SolveState(scene).lastSummary = kept;
  for (const std::string& line : kept.figures) SolverLog(scene, line);
  return solved;
}

// A tracker that slips onto a neighbouring feature for a frame or two leaves observations 4 to 15 px off its point,
// which the clean-up after each solve keeps (it takes out whole trackers only) and every export would carry. Once AUTO
// has chosen its tracks and its lens, the frames of its automatic trackers that lie more than this far off their
// solved points are taken out of the tracks. Only then: taken out after each of AUTO's solves, they change what the
// solves that AUTO judges against each other fit, and so which of them it keeps (the distorted chessboard's path went
// from 0.67 % to 1.68 % off another solve's). The solve stands as it is: refined without them, it moved the focal
// length of clips whose tracks don't fix it by up to a third, and took half as long again as the solve.
constexpr double kStrayHpix = 3;
// On noisy tracks 3 hpix lies in the noise: the frames it would take out are no strays but the tail of the noise (361
// frames of a rendered fast pan with blur and noise, solved at 1.2 hpix). A frame is a stray only this many times the
// solve's error off too, which the noise of the tracks alone reaches on fewer than one observation in a hundred
// thousand.
constexpr double kStrayErrorShare = 3.5;

/// After the full-auto solve that stands, takes the stray frames of the camera's automatic trackers out of their
/// tracks, so that exports leave them out.
void TakeOutStrays(MrvI& scene, int camera) {
  const Scene& db = Db(scene);
  if (SolveState(scene).stop != SolverOutput::kRun) return;
  CleanupContext cleanup(scene);
  const double threshold = std::max(kStrayHpix, kStrayErrorShare * db.Get<double>(OBJECT, camera, OBJ_SCNERR));
  cleanup.params.badFrameThreshold = threshold;
  cleanup.params.fixes = kFixBadFrames | kFixAutoOnly;
  cleanup.Analyse(camera);
  const size_t strays = cleanup.results.badFrames.size(), trackers = cleanup.results.withBadFrames.size();
  if (strays == 0) return;
  cleanup.ApplyFixes();
  SolverLog(scene, StringPrintf("Took out %zu stray frame%s of %zu tracker%s, more than %.1f hpix off their solved "
                                "points.",
                                strays, strays == 1 ? "" : "s", trackers, trackers == 1 ? "" : "s", threshold));
}

/// The full-auto solve of a lone camera tracked with the default motion profile. Where a frame is then held by fewer
/// trackers than a camera needs, the shot is tracked again with a wider search (see TrackAndSolveFullAuto); once
/// solved, a lens the user left alone is tried with its distortion solved (see TryLensDistortion), and the stray
/// frames of the solve that stands are taken out (see TakeOutStrays).
bool ChooseFullAuto(MrvI& scene) {
  std::vector<int> modes;
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
    modes.push_back(Db(scene).Get<int>(OBJECT, object, OBJ_SOLVEMD));
  const bool placedBefore = Db(scene).Count(OBJECT) == 1 && HasCoordinateSystem(scene, 0);
  const bool solved = TrackAndSolveFullAuto(scene, modes);
  if (Db(scene).Count(OBJECT) != 1 || Shots(scene).IsStereoShot(Objects(scene).GetObjShot(0)) ||
      modes[0] != SOLVEMD_AUTOMATIC)
    return solved;
  const bool kept = TryLensDistortion(scene, 0, modes, solved, !placedBefore && HasCoordinateSystem(scene, 0));
  if (kept) TakeOutStrays(scene, 0);
  return kept;
}

/// The full-auto solve (see ChooseFullAuto). Its placement scales the scene it leaves; the world sizes are scaled with
/// the scene only once AUTO has chosen, so that none of the solves it judges against each other starts from another's
/// placed scale.
bool SolveFullAuto(MrvI& scene) {
  SolveState(scene).heldPlacementScale = 1.0;
  const struct Release {
    MrvI& scene;
    ~Release() {
      const double scale = SolveState(scene).heldPlacementScale.value_or(1.0);
      SolveState(scene).heldPlacementScale.reset();
      ScaleWorldSizes(scene, scale);
    }
  } release{scene};
  return ChooseFullAuto(scene);
}

}  // namespace

bool SolvePhase(Phase& phase, const CrankOptions& options) {
  MrvI& scene = phase.Scene();
  SolverProgress progress(scene);
  CrankModel model(progress, &SolveState(scene).stop);
  BuildCrankModel(model, phase, options);
  const bool solved = SolveCrankModel(model);
  // The run clears the request as it ends; a user's stop ends the rest of the solve it came in, such as AUTO's further
  // tracks and solves, too. SolveScene clears it at its end.
  if (model.stoppedOnRequest) SolveState(scene).stop = SolverOutput::kStopRequested;
  return solved;
}

bool SolvePhase(Phase& phase) { return SolvePhase(phase, ReadCrankOptions(phase)); }

bool SolveCrankModel(CrankModel& model) {
  if (std::string reason; !model.options.IsValid(&reason)) {
    SolverLogf(model, "*** The solver's settings can't be used: %s.", reason.c_str());
    model.Fail();
    return false;
  }
  return SolveRun(model).Solve();
}

void SolveRun::FillEstimateSettings() {
  estimate.objects.resize(model.obj.size());
  for (const auto& object : model.obj) {
    const int i = object->object;
    ObjectEstimateSettings& e = estimate.objects[i];
    const int hint = phase.GetObjAutoMode(i);
    e.direction = hint >= 0 && hint <= 6 ? static_cast<DirectionHint>(hint) : DirectionHint::Undirected;
    e.sureEffort = phase.GetObjEffort(i) != 0;
    e.maxPointsPerPass = std::max(0, Db(scene).Get<int>(OBJECT, i, OBJ_MAXIPNT));
    const int frames = Db(scene).Get<int>(OBJECT, i, OBJ_MAXIFRM);
    e.maxFramesPerPass = frames > 0 ? std::min(frames, 1000) : kDefaultMaxFramesPerPass;
    e.firstPathFuzz = Db(scene).Get<double>(OBJECT, i, OBJ_FPATH_JIGGLE);
    e.restPathFuzz = Db(scene).Get<double>(OBJECT, i, OBJ_RPATH_JIGGLE);
    e.pointPathFuzz = Db(scene).Get<double>(OBJECT, i, OBJ_PNTPATH_JIGGLE);
    e.refineFuzz = Db(scene).Get<double>(OBJECT, i, OBJ_REFINE_JIGGLE);
    e.tripodFuzz = Db(scene).Get<double>(OBJECT, i, OBJ_TRIPOD_JIGGLE);
    e.frameDisplayOffset = object->lens->shot >= 0 ? Shots(scene).GetFrameUIOffset(object->lens->shot) : 0;
    e.startFrame = phase.GetObjStartFrame(i);
    e.endFrame = phase.GetObjEndFrame(i);
    e.autoStart = phase.GetObjAutoBegin(i) != 0;
    e.autoEnd = phase.GetObjAutoEnd(i) != 0;
  }
  estimate.storeSeedFrames = [this](int object, int startFrame, int endFrame) {
    phase.SetObjStartFrame(object, startFrame);
    phase.SetObjEndFrame(object, endFrame);
  };
  estimate.markWantFar = [this](int tracker) { phase.SetTkWantFar(tracker, 1); };
}

bool KeepsWiderProfile(const ProfileHold& normal, const ProfileHold& wide, int least) {
  if (wide.fewest > normal.fewest) return true;
  return normal.fewest < least && wide.fewest < least && wide.held > normal.held;
}

bool SolveScene(MrvI& scene, const SolveOptions& options) {
  Scene& db = Db(scene);
  SolveState(scene).stop = SolverOutput::kRun;
  // A stop asked for during the solve lasts until the solve's end, and no further.
  const struct ClearStop {
    MrvI& scene;
    ~ClearStop() { SolveState(scene).stop = SolverOutput::kRun; }
  } clearStop{scene};
  int chosen = options.phase;
  if (chosen < 0) chosen = FindRootPhase(scene);
  if (chosen < 0 || chosen >= db.CountOrZero(PHASE) || db.Count(PHASE, chosen) == 0) {
    const bool phases = HasPhases(scene);
    if (phases) SolverLog(scene, "*** No root phases present, solving the whole scene.");
    const bool fullAuto = options.fullAuto && db.Get<int>(SCENE, SCENE_AUTO_CLEAN) && OneCamera(scene);
    // A full-auto run solves more than once, and may roll its last solve back: each solve's warnings are held, and
    // only those of the solve that stands are said, last.
    SolverOutput& output = SolveState(scene);
    const bool held = std::exchange(output.holdWarnings, true);
    const bool places =
        std::exchange(output.placesAfterwards, options.fullAuto && db.Get<int>(SCENE, SCENE_AUTO_PLACE) != 0);
    output.lastSummary = {};
    bool solved = false;
    if (fullAuto && !phases) {
      solved = SolveFullAuto(scene);
    } else {
      if (fullAuto) SolveAndCleanUp(scene);
      // Only a full-auto solve places the coordinate system by itself; an ordinary one leaves the user's alone.
      solved = SolveWholeScene(scene, options.fullAuto && db.Get<int>(SCENE, SCENE_AUTO_PLACE) != 0);
    }
    output.holdWarnings = held;
    output.placesAfterwards = places;
    if (!held) {
      for (const std::string& warning : output.lastSummary.warnings) SolverLog(scene, warning);
    }
    if (!solved)
      SolverLog(scene, "Scene not solved.");
    else
      SolverLog(scene, phases ? "*** No root phases present, solved the whole scene." : "Solved the scene.");
    return solved;
  }
  if (options.doneFlags == DoneFlagMode::ClearAll) {
    for (int phase = 0; phase < db.CountOrZero(PHASE); ++phase) {
      if (db.Count(PHASE, phase) > 0 && db.GetOr(0, PHASE, phase, A_PHASE_DONE)) db.Put(0, PHASE, phase, A_PHASE_DONE);
    }
  } else if (options.doneFlags == DoneFlagMode::ClearChosen) {
    db.Put(0, PHASE, chosen, A_PHASE_DONE);
  }
  InstallWholeSceneSolver(&SolvePhase);
  const std::unique_ptr<Phase> phase = MakePhase(db.GetOr(-1, PHASE, chosen, A_PHASE_KIND), scene, chosen);
  // A phase that cannot be made solves nothing and says nothing.
  if (!phase) return false;
  const bool solved = phase->Run();
  // What the phase presents becomes the regular scene, in the same transaction as the run; after a stop, as after a
  // whole-scene solve, the partial result stays unless the user cancels the solve.
  RetrievePhaseSolve(*phase);
  if (!solved)
    SolverLog(scene, "Scene not solved.");
  else
    SolverLog(scene, options.phase < 0 ? "Solved all phases from root." : "Solved a specific phase.");
  return solved;
}
