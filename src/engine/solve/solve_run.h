// One solve of a built model: checks, seeding stage by stage, growth, write-back and the finishing steps. It runs on
// the thread that called SolveCrankModel, reading and writing the scene only through the model's phase.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/bundle/crank_model.h"
#include "engine/bundle/crank_seeding.h"
#include "engine/estimate/estimate_settings.h"

class MrvI;
class Phase;

/// The objects solved together; an earlier stage's results are fixed while a later one is solved.
struct CrankStage {
  std::vector<int> obj;         ///< object indices, in insertion order
  bool camerasRefined = false;  ///< its cameras were solved from scratch by a stage before it
};

/// Link targets beside an object index (CrankModel::linkTarget).
inline constexpr int kNoLinkTarget = -1, kSeveralLinkTargets = -2, kChainedLinkTarget = -3;

/// While it lives, it seeds the model's objects (CrankModel::seeding).
class SolveRun final : public CrankSeeding {
 public:
  using Mode = CrankObject::Mode;

  explicit SolveRun(CrankModel& model);
  SolveRun(const SolveRun&) = delete;
  ~SolveRun();

  /// True when every stage was solved with no failure and no stop request.
  bool Solve();
  /// Loads the scene's solution of every refined or disabled object into the model, as a refine starts from it, so
  /// that the model can be aligned and written back without a solve.
  void LoadSolutionsForEditing();
  /// The zero-weighted trackers, locked lights, flexes and textures, as the end of a solve brings them up to date,
  /// each when the phase wants its step.
  void UpdateDependents();

  // Stages (solve_stages.cpp).

  /// The stage plan; nullopt when indirectly solved objects link into each other in a loop.
  std::optional<std::vector<CrankStage>> PlanStages();
  /// The object that the trackers of object `i` link into, or one of the k...LinkTarget values.
  int LinkTarget(int i);
  /// 0 outside a stereo pair; 1 for the dominant eye, -1 for the other.
  int IsDominant(int i) const;
  /// Which of scale (1), orientation (2) and origin (4) no constraint fixes, with alignment forced on.
  int ConstraintStatus(int i, int frame, int secondFrame = -1, int* partial = nullptr);

  // Checks before anything is seeded (presolve_checks.cpp).

  bool CheckObjects();
  bool CheckStereoPair(int i);
  bool CheckLens(const CrankObject& object);

  // Seeding (seeding.cpp), reached through the model's members of the same names, which say what each does.

  bool SeedStep(int i) override;
  bool SeedObject(int i) override;
  void LoadSolutionSeed(int i) override;
  bool ChooseSeedFrames(int i, int& begin, int& end) override;
  bool FindPerspectiveFrame(int i, int direction, int flags, const std::vector<uint8_t>* excluded, VRRotationWork& work,
                            double threshold, int from, int& found, int& score) override;

  // Helpers shared by the steps.

  CrankObject& Obj(int i) { return *model.obj[i]; }
  bool Stopped() const { return model.Stopped(); }
  /// Fails the solve: the stop request becomes 1 unless it is already set.
  void Fail() { model.Fail(); }
  void SetTitle(const char* title) { model.progress->SetStage(title); }
  /// The frame number the user sees for frame index `i` of the object's lens.
  int ShownFrame(int i, int index) const;
  bool Batch() const;

  CrankModel& model;
  Phase& phase;
  MrvI& scene;
  EstimateSettings estimate;

  struct ObjectState {
    bool independent = false, seeded = false;
    Mode savedMode = Mode::Automatic;
    bool savedIgnored = false;
    int missing = 0;     ///< the constraint status found by the checks
    Transform seedPose;  ///< the scene's, which the estimators may replace with their own while seeding
  };
  std::vector<ObjectState> state;
  std::vector<CrankLens::FovMode> savedFovMode;  ///< by lens, during a stage

 private:
  bool RunStage(const CrankStage& stage, int k, int n);
  void ActivateStage(const CrankStage& stage);
  void EndStage();
  bool SeedStage(const CrankStage& stage);
  bool PostSeedCheck(const CrankStage& stage);
  void PostAlign();
  /// Returns the number of valid frames left without a pose.
  int Finish(bool stopped);
  void SolveZeroWeighted();
  void SelectAfterSolve();
  int LogSummary();
  /// Whether the automatic placement gives the object its coordinate system once this run has solved it.
  bool PlacedAfterwards(const CrankObject& object);
  void PrepareTripods();
  void LoadExistingSolutions();
  void FillEstimateSettings();
  bool SeedFromPoints(int i);
  void SeedFromPath(int i);
  bool FallbackSeedFrames(int i, const std::vector<uint8_t>* excluded, int& begin, int& end);
};

/// "75.3 s" as "1:15.3 min:sec", "3723 s" as "1:02:03.0 hr:min:sec", "42 s" as "42.0 sec".
std::string FormatElapsed(double seconds);
/// Runs of frame numbers as "5-7, 10".
std::string FormatFrameRuns(const std::vector<int>& frames);
