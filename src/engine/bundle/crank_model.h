// The solver's working copy of a scene. It knows nothing of the scene itself: a builder fills it, estimators seed and
// grow it, the adjuster refines it (adjuster.h), and a writer copies the solution back.
//
// Conventions
//  - A "frame index" counts the frames of a lens that are solved; CrankLens::frames gives the shot's frame. Every
//    per-frame array is indexed that way, and an optional one is empty when absent.
//  - Positions are in scene units with Z up. Rotations act on column vectors (CrankObject::Kind says how).
//  - A camera looks down -Z with +Y up. With d = FocalAt(i), the camera-space point q has the ideal image point
//    (d * q.x / -q.z, -aspect * d * q.y / -q.z); distortion comes after. Images run from -1 to +1 with y downward.
//  - Weights are linear, never decibels.
//
// To build one: AddLens for each camera, AddObject for each camera and then each moving object, AddTracker and
// CountObservations for each tracker, SortTrackers for each object, and ComputeBalances last.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/progress.h"
#include "core/base/random.h"
#include "core/os/clock.h"
#include "engine/bundle/crank_object.h"
#include "engine/bundle/crank_options.h"

class BundleSystem;
class CrankSeeding;
struct CrankObject;
class Phase;
class SolveTiming;
struct VRRotationWork;

/// 60 dB is a weight of 1; an entry of 0 means no weight.
double WeightFromDecibels(double decibels);

struct CrankModel {
  /// Values of the stop request.
  static constexpr int kRun = 0, kStopFailed = 1, kStopRequested = 2;

  /// Without a stop request of the caller's, the model uses one of its own.
  explicit CrankModel(Progress& reportTo = NoProgress(), std::atomic<int>* stopRequest = nullptr);
  CrankModel(const CrankModel&) = delete;
  ~CrankModel();

  CrankLens& AddLens(std::vector<int> frames);
  /// Puts it at obj[index]; every index must be filled before solving.
  CrankObject& AddObject(int index, CrankLens& itsLens, CrankObject::Kind kind);
  /// Sets each object's `measurements` and `balance`, and each lens's `balance`.
  void ComputeBalances();

  /// Any thread may set the stop request; a cancelled `progress` sets it here.
  bool Stopped() const;
  /// Stops as failed, unless already stopped.
  void Fail();

  Phase* phase = nullptr;  ///< for the builder and the writer
  Progress* progress;      ///< gets the solver's output; a line that starts with '\r' replaces the one before
  std::atomic<int>* stop;  ///< the solve's stop request, shared with the solve thread and the dialog
  /// Set as a solve ends, when the stop request ended it: the request itself is cleared then.
  bool stoppedOnRequest = false;

  std::vector<std::unique_ptr<CrankObject>> obj;  ///< by scene index
  std::vector<std::unique_ptr<CrankLens>> lens;   ///< one for each camera
  std::vector<CrankTracker*> trackerRec;          ///< by scene index; null for those left out
  std::vector<int> madeFar, madeZwt, unsolved;    ///< scene trackers, listed by the writer

  /// What the solve was asked to do; the builder sets them, and nothing changes them while solving.
  CrankOptions options;
  /// Seeding aligns to the locks, links and distances: with Constrain on, and for a while during the checks and the
  /// alignment after a solve with it off.
  bool alignDuringSeed = false;
  /// Whether locks, links and distances define the coordinate system: with Constrain on, or while the checks and the
  /// alignment after a solve read them with Constrain off.
  bool ConstraintsDefineAxes() const { return options.constrain || alignDuringSeed; }

  /// Seconds in one tick of the monotonic clock, measured once for the process.
  static const double ticksToSeconds;
  int64_t startTime = 0;  ///< monotonic clock ticks when the solve started
  void RestartClock();
  /// Seconds since `startTime`.
  double SecondsSinceStart() const;
  Stopwatch passStart;       ///< of growing; trouble in the first seconds is always mitigated
  bool layoutBuilt = false;  ///< set it to reuse the last layout, while nothing joins or leaves the solution
  int lastIterations = 0, totalIterations = 0, acceptedSteps = 0;

  // The adjuster's constants (adjuster.cpp, damping.cpp), kept in this order. Entry 2 (1e-5) is not read by this
  // adjuster.
  static constexpr std::array<double, 11> optimiserSettings = {
      10, 1e-6, 1e-5, 10, 6, 100, 1e-7, -1e-12, 1e-6, 500, 1.4677992676220697};
  /// Seconds of growth in which a failed factorisation is mitigated.
  static constexpr double troubleGrace = optimiserSettings[0];
  static constexpr double lambdaStart = optimiserSettings[1], lambdaUp = optimiserSettings[3];
  /// Steps accepted in a row after which the scaled step grows.
  static constexpr int acceptRunToLengthen = int(optimiserSettings[4]);
  static constexpr double lambdaMax = optimiserSettings[5];
  static constexpr double updateTolerance = optimiserSettings[6], pivotTolerance = optimiserSettings[7];
  static constexpr double improveTolerance = optimiserSettings[8], largeUpdate = optimiserSettings[9];
  static constexpr double lambdaDown = optimiserSettings[10];  ///< a sixth of a decade
  // The damping of the adjuster's steps, reset by every call (damping.h).
  double stepScale = 0.3;      ///< the factor of every step while `lmLambda` is 0
  bool computeLambda = false;  ///< start the Levenberg-Marquardt damping at the next iteration
  double lmLambda = 0;         ///< the damping of the diagonals; 0 while the steps are scaled instead
  int acceptRun = 0;           ///< steps accepted in a row while scaling
  bool alwaysSvd = false;      ///< solve every step by the singular value decomposition
  /// The RMS residual of the last PreAlignObject's winner, in world sizes; 0 when it aligned nothing.
  double preAlignError = 0;

  /// The freedoms of an object's coordinate system that are open (kFreeScale and so on, engine/bundle/gauge.h); 0
  /// when it is fully constrained. With frame indices, only trackers seen on both count (a negative second one stands
  /// for the first; kEveryFrame and kSolvedFrames in place of the first). `partial` receives the orientation and
  /// origin bits when those are constrained in part.
  int CheckDetermination(const CrankObject& object, int frame, int secondFrame = -1, int* partial = nullptr);

  // Seeding. The pose conversions and the path locks are the model's own; the rest belongs to the solve that runs on
  // the model (`seeding`), which reads the scene through its phase. Without one, the seeds fail and nothing is loaded.

  /// The object's first solution, by the method its solver mode asks for; false fails the stage, with a message
  /// given. Only the first call for an object does anything.
  bool SeedObject(int object);
  /// SeedObject, then one field of view for a lens of fixed field and the path locks or a level roll.
  bool SeedStep(int object);
  /// The scene's solved solution of the object as its seed (the refine modes).
  void LoadSolutionSeed(int object);
  /// Puts the locked components of the object's poses at a valid frame (-1: at every one) on its lock path.
  void ApplyPathLocks(int object, int frame = -1);
  /// Estimators and alignment find every pose as if the object were a camera among fixed trackers. These convert the
  /// poses of an object (-1: of every object) at a valid frame (-1: at every one) from the stored form to that one,
  /// and back.
  void UpdateRelativeRotations(int object = -1, int frame = -1);
  void UpdateWorldRotations(int object = -1, int frame = -1);
  /// The begin and end frame indices that an automatic or tripod seed of the object starts from, stored as its seed
  /// frames when chosen here; false when no pair will do.
  bool ChooseSeedFrames(int object, int& begin, int& end);
  /// Searches from frame index `from` in `direction` (+1 or -1) for a frame with more perspective than `threshold`,
  /// skipping `excluded` frames and, unless `flags` is 7, frames that change the constraint status. `score` is the
  /// number of trackers used; `work` is reused by a run of searches.
  bool FindPerspectiveFrame(int object, int direction, int flags, const std::vector<uint8_t>* excluded,
                            VRRotationWork& work, double threshold, int from, int& found, int& score);
  CrankSeeding* seeding = nullptr;  ///< set while a solve runs on the model
  std::unique_ptr<BundleSystem> system;
  std::unique_ptr<SolveTiming> timing;

 private:
  std::atomic<int> ownStop_ = kRun;
};

/// The most characters of one line that SolverLogf makes.
inline constexpr int kSolverLineLimit = 4095;
/// Adds a line to the solver's output, formatted only when someone watches it.
void SolverLogf(const CrankModel& model, const char* format, ...) MV_PRINTF(2, 3);

/// Copies every value that the adjuster moves into its saved copy, or back, one lens and its objects at a time (the
/// model's lenses in order). Ignored objects are left alone.
void SaveLensSolution(CrankLens& lens);
void RestoreLensSolution(CrankLens& lens);
void SaveSolution(CrankModel& model);
void RestoreSolution(CrankModel& model);

/// Lets geometric constraints come into force or drop out until none changes; returns the number of changes. With
/// `refine`, those of objects in a refine mode may start from their stored results.
int ActivateConstraints(CrankModel& model, bool refine = false);
