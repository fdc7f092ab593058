#include "engine/solve/spinal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/log.h"
#include "core/os/assertion.h"
#include "engine/bundle/adjuster.h"
#include "engine/bundle/crank_model.h"
#include "engine/phases/phase.h"
#include "engine/solve/crank_solve.h"
#include "engine/solve/post_solve.h"
#include "engine/solve/pre_align.h"
#include "engine/solve/solve_run.h"
#include "engine/solve/solver_output.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"

namespace {

// OBJ_LENSMODE 3: a fixed field of view that starts from an estimate.
constexpr int kLensModeFixedWithEstimate = 3;
constexpr int kPositionLocks = SOFTLOCK_X | SOFTLOCK_Y | SOFTLOCK_Z;
constexpr int kOrientationLocks = SOFTLOCK_TILT | SOFTLOCK_PAN | SOFTLOCK_ROLL;
constexpr int kAxisLocks = kPositionLocks | kOrientationLocks;
// The channel of OBJ_SOFT_XWEI + n is the lock flag 1 << n.
constexpr int kFovChannel = 6;

bool SolveModeAllowsEditing(int mode);

/// The solver's model of the scene, built over the pass-through phase; `Prepare` loads it with the scene's solution.
struct SpinalModel {
  explicit SpinalModel(MrvI& scene) : phase(scene), progress(scene), model(progress, &SolveState(scene).stop) {
    CrankOptions options = ReadCrankOptions(phase);
    options.constrain = true;
    BuildCrankModel(model, phase, options);
    run = std::make_unique<SolveRun>(model);
    ActivateConstraints(model, true);
  }

  /// Readies the model for the next alignment or solve: the refined and disabled objects start from the scene's
  /// solution, and a lens of one field of view keeps one focal value. The adjuster turns each frame's rotation as
  /// it stands, so the orientations need no set-up of their own for solving.
  void Prepare(MrvI& scene) {
    // SpinalBegin lets no edit start while an object is solved from scratch.
    for (int object = 0; object < Db(scene).CountOrZero(OBJECT); ++object)
      if (Db(scene).Has(OBJECT, object) && !SolveModeAllowsEditing(Objects(scene).GetObjSolveMode(object)))
        AssertFailed("0");
    run->LoadSolutionsForEditing();
    for (const auto& lens : model.lens) UnifyFixedFocal(*lens);
  }

  /// A lens of one field of view for the shot keeps one focal value: the mean field of view of the frames it holds.
  static void UnifyFixedFocal(CrankLens& lens) {
    if (lens.fovMode != CrankLens::FovMode::Fixed && lens.fovMode != CrankLens::FovMode::Estimate) return;
    double sum = 0;
    int count = 0;
    for (int f = 0; f < lens.frameCount && f < std::ssize(lens.focalAt); ++f) {
      if (f < std::ssize(lens.lensValid) && !lens.lensValid[f]) continue;
      sum += 2 * std::atan(1 / lens.FocalAt(f));
      ++count;
    }
    if (count == 0) return;
    lens.focal = 1 / std::tan(sum / count / 2);
    std::ranges::fill(lens.focalAt, 1.0);
  }

  PassThruPhase phase;
  SolverProgress progress;
  CrankModel model;
  std::unique_ptr<SolveRun> run;
};

/// The edit in progress, kept beside the scene.
struct SpinalState : SceneAttachment {
  bool editing = false;
  SpinalEdit kind = SpinalEdit::Position;
  /// Kept from the start of the edit to its end: alignments work on it, and the dependents are updated from it.
  std::unique_ptr<SpinalModel> model;
};

SpinalState& State(MrvI& scene) { return Attached<SpinalState>(scene); }

void ShowLine(MrvI& scene, int line, const std::string& text) {
  if (const auto show = SpinalDisplayHooks().showLine) show(scene, line, text);
}

bool Refuse(MrvI& scene, const char* reason) {
  ShowLine(scene, 1, reason);
  return false;
}

void Highlight(MrvI& scene, bool editing) {
  if (const auto highlight = SpinalDisplayHooks().highlight) highlight(scene, editing);
}

/// The selected camera or object, or -1.
int SelectedObject(MrvI& scene) {
  const ThingPtr selection = MakeSelectionThing(scene);
  if (!selection || (selection->Kind() != THING_CAMERA && selection->Kind() != THING_OBJECT)) return -1;
  return selection->Index();
}

/// The selected tracker, or -1.
int SelectedTracker(MrvI& scene) {
  const ThingPtr selection = MakeSelectionThing(scene);
  return selection && selection->Kind() == THING_TRACKER ? selection->Index() : -1;
}

int WorkingObject(MrvI& scene) {
  return std::clamp(Focus(scene).GetWorkingObject(), 0, std::max(Db(scene).CountOrZero(OBJECT) - 1, 0));
}

bool IsSeedOrLockPoint(MrvI& scene, int tracker) {
  return Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEED) != 0 ||
         (Db(scene).Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & 0xF) == TKLOCK_XYZ;
}

/// Only refining and disabled objects may be edited: a fresh solve would not start from the edited path.
bool SolveModeAllowsEditing(int mode) {
  switch (mode) {
    case SOLVEMD_AUTOMATIC:
    case SOLVEMD_TRIPOD:
    case SOLVEMD_SEED_POINTS:
    case SOLVEMD_FROM_PATH:
    case SOLVEMD_INDIRECT:
    case SOLVEMD_STEREO: return false;
    default: return true;
  }
}

bool SolveModesAllowEditing(MrvI& scene) {
  for (int object = 0; object < Db(scene).CountOrZero(OBJECT); ++object)
    if (Db(scene).Has(OBJECT, object) && !SolveModeAllowsEditing(Objects(scene).GetObjSolveMode(object))) return false;
  return true;
}

int LastFrame(MrvI& scene, int object) { return Shots(scene).GetShotEnd(Objects(scene).GetObjShot(object)); }

/// Adds the lock flags at frame t alone: the flags of the frame after keep what they were.
void SetLockKey(MrvI& scene, int object, int t, int flags) {
  ObjectAccess& objects = Objects(scene);
  const int locked = objects.GetObjSoftLocked(object, t);
  if ((locked & flags) == flags) return;
  const int last = LastFrame(scene, object);
  const int nextBefore = t < last ? objects.GetObjSoftLocked(object, t + 1) : 0;
  objects.SetObjSoftLockKey(object, t, locked | flags, objects.GetObjSoftKeyed(object, t) | flags);
  if (t < last) {
    const int nextNow = objects.GetObjSoftLocked(object, t + 1);
    if (nextNow != nextBefore)
      objects.SetObjSoftLockKey(object, t + 1, nextBefore,
                                objects.GetObjSoftKeyed(object, t + 1) | (nextNow ^ nextBefore));
  }
}

/// The spinal weight on each axis of `flags` that is locked at t.
void WeighLockedAxes(MrvI& scene, int object, int t, int flags, double weight) {
  const int locked = Objects(scene).GetObjSoftLocked(object, t) & flags;
  for (int channel = 0; channel < kSoftWeightChannels; ++channel) {
    if (!(locked & (1 << channel))) continue;
    if (Objects(scene).GetObjSoftWeight(channel, object, t) != weight)
      Objects(scene).SetObjSoftWeightKey(channel, object, t, weight);
  }
}

/// The frame index of shot frame t in the model's record of the object, or -1 when it holds no such frame.
int ModelFrame(SpinalModel* kept, int object, int t) {
  if (!kept || object < 0 || object >= std::ssize(kept->model.obj) || !kept->model.obj[object]) return -1;
  const std::vector<int>& frames = kept->model.obj[object]->lens->frames;
  const auto at = std::ranges::find(frames, t);
  return at == frames.end() ? -1 : static_cast<int>(at - frames.begin());
}

/// The model's lock target of the object at t becomes the seed key just written there.
void ReplaceModelSeed(SpinalModel* kept, int object, int t, SpinalEdit kind) {
  const int i = ModelFrame(kept, object, t);
  if (i < 0) return;
  CrankObject& record = *kept->model.obj[object];
  HexKey seed;
  if (kept->phase.GetObjHex(object, t, seed, PATH_SEED) == KEY_NONE) return;
  if (!record.pathIsLocked.empty())
    record.pathIsLocked[i] = static_cast<uint8_t>(kept->phase.GetObjSoftLock(record.lockSource, t) & 0xFF);
  if (kind == SpinalEdit::Position && !record.pathLock.empty()) record.pathLock[i] = {seed.x, seed.y, seed.z};
  if (kind == SpinalEdit::Orientation && !record.rotateLock.empty())
    record.rotateLock[i] = {seed.tilt, seed.pan, seed.roll};
}

/// The model's weights of the locked axes of the object at t become the solver's form of the lock weight.
void ReplaceModelWeights(SpinalModel* kept, int object, int t, int locked, double weight) {
  const int i = ModelFrame(kept, object, t);
  if (i < 0) return;
  CrankObject& record = *kept->model.obj[object];
  for (int c = 0; c < 6; ++c)
    if ((locked & 1 << c) && i < std::ssize(record.pathWeight[c])) record.pathWeight[c][i] = SpinalSolverWeight(weight);
}

/// The model's weight of the camera's field-of-view lock at t becomes the solver's form of the lock weight.
void ReplaceModelFovWeight(SpinalModel* kept, int camera, int t, double weight) {
  const int i = ModelFrame(kept, camera, t);
  if (i < 0) return;
  CrankLens& lens = *kept->model.obj[camera]->lens;
  if (i < std::ssize(lens.fovLockWeight)) lens.fovLockWeight[i] = SpinalSolverWeight(weight);
}

/// The model's focal value of the camera at t, and its lock there, become those of the edited field of view.
void ReplaceModelFocal(SpinalModel* kept, int camera, int t, double fov, double weight) {
  const int i = ModelFrame(kept, camera, t);
  if (i < 0 || !(fov > 0)) return;
  CrankLens& lens = *kept->model.obj[camera]->lens;
  const double focal = 1 / std::tan(fov / 2);
  if (i < std::ssize(lens.focalAt) && lens.focal > 0) lens.focalAt[i] = focal / lens.focal;
  if (i < std::ssize(lens.fovLock)) lens.fovLock[i] = focal;
  ReplaceModelFovWeight(kept, camera, t, weight);
}

/// Records the edited value at the current frame as a soft-locked seed key.
bool PrepareEdit(MrvI& scene, SpinalEdit kind) {
  ObjectAccess& objects = Objects(scene);
  SpinalModel* kept = State(scene).model.get();
  const int t = Focus(scene).CurrentFrame();
  const SpinalSettings settings = ReadSpinalSettings(scene);
  const double weight = settings.weight;
  // The zero-weighted trackers follow a re-interpolated path only when every update is to bring them up to date.
  const bool resolve = settings.updateAll;
  const int object = SelectedObject(scene);
  switch (kind) {
    case SpinalEdit::Position:
    case SpinalEdit::Orientation: {
      if (object < 0) return false;
      const int flags = kind == SpinalEdit::Position ? kPositionLocks : kOrientationLocks;
      SetLockKey(scene, object, t, flags);
      WeighLockedAxes(scene, object, t, flags, weight);
      Transform pose;
      if (objects.GetObjSolveTransform(object, t, pose) == KEY_NONE) objects.GetObjSeedTransform(object, t, pose);
      objects.SetObjTransform(object, t, {pose, KEY_KEYED}, PATH_SEED);
      objects.InterpolateObjPath(object, true, resolve);
      ReplaceModelSeed(kept, object, t, kind);
      return true;
    }
    case SpinalEdit::Weight: {
      if (object < 0) return false;
      WeighLockedAxes(scene, object, t, kAxisLocks, weight);
      ReplaceModelWeights(kept, object, t, objects.GetObjSoftLocked(object, t) & kAxisLocks, weight);
      // The field of view is the camera's own: a moving object is seen through its camera's lens, and a field-of-view
      // weight kept on the object would weigh nothing the solver reads, so the weight goes on the camera.
      const int camera = objects.GetObjCamera(object);
      if (objects.GetObjSoftLocked(camera, t) & SOFTLOCK_FOV) {
        WeighLockedAxes(scene, camera, t, SOFTLOCK_FOV, weight);
        ReplaceModelFovWeight(kept, camera, t, weight);
      }
      return true;
    }
    case SpinalEdit::SeedTracker: {
      const int tracker = SelectedTracker(scene);
      if (tracker < 0) return false;
      CrankTracker* record =
          kept && tracker < std::ssize(kept->model.trackerRec) ? kept->model.trackerRec[tracker] : nullptr;
      // A far tracker's lock is a direction that the model keeps at its world size; only a near one moves here.
      if (record && !record->far && !(kept->phase.GetTkAxisLock(tracker) & TKLOCK_ZERO))
        record->lockPos = kept->phase.GetTkSeedPos(tracker);
      return true;
    }
    case SpinalEdit::LensFov:
    case SpinalEdit::SeedFov: {
      const int camera = objects.GetObjCamera(WorkingObject(scene));
      const int lensMode = Db(scene).Get<int>(OBJECT, camera, OBJ_LENSMODE);
      if (lensMode == LENSMODE_FIXED || lensMode == kLensModeFixedWithEstimate)
        return Refuse(scene, "Not effective in this lens mode");
      if (lensMode == LENSMODE_ZOOMING) {
        SetLockKey(scene, camera, t, SOFTLOCK_FOV);
        if (objects.GetObjSoftWeight(kFovChannel, camera, t) != weight)
          objects.SetObjSoftWeightKey(kFovChannel, camera, t, weight);
      }
      const FOVKey solved = objects.GetObjFOVKey(camera, t, PATH_SOLVED);
      const double fov =
          kind == SpinalEdit::LensFov && solved.status == KEY_KEYED ? solved.fov : objects.GetObjSeedFOV(camera, t);
      if (kind == SpinalEdit::LensFov) {
        objects.SetObjSeedFOV(camera, t, fov, KEY_KEYED);
        objects.InterpolateObjFOV(camera, true, resolve);
      }
      if (lensMode == LENSMODE_ZOOMING) ReplaceModelFocal(kept, camera, t, fov, weight);
      return true;
    }
  }
  AssertFailed("unimplemented");
}

/// The object whose error the status line shows.
int ReportedObject(MrvI& scene) {
  if (const int object = SelectedObject(scene); object >= 0) return object;
  if (const int tracker = SelectedTracker(scene); tracker >= 0) return Trackers(scene).GetTkObject(tracker);
  return WorkingObject(scene);
}

void ShowProgress(MrvI& scene, int iterations, bool done) {
  char line[256];
  std::snprintf(line, sizeof line, "%d iterations, %s", iterations, done ? "done" : "partial");
  ShowLine(scene, 1, line);
  const int object = ReportedObject(scene);
  std::snprintf(line, sizeof line, "%s: %.1lf hpix", Objects(scene).GetObjName(object).c_str(),
                Db(scene).Get<double>(OBJECT, object, OBJ_SCNERR));
  ShowLine(scene, 2, line);
}

/// Writes the model back as the scene's solution; with `updateDependents` the zero-weighted trackers, lights,
/// flexes and textures follow it.
void WriteBack(SpinalModel& kept, bool updateDependents) {
  kept.phase.updateDependents = updateDependents;
  kept.phase.ResetSolvedPaths(SolveReset::ForReload);
  ReloadSolution(kept.model);
  if (updateDependents) {
    *kept.model.stop = CrankModel::kRun;
    kept.run->UpdateDependents();
  }
}

struct RefineRun {
  int iterations = 0;
  bool done = false;  ///< not stopped by the time limit
};

/// Refines the edit's model, with the edited keys soft-locked, for at most `seconds`.
RefineRun Refine(SpinalModel& kept, double seconds) {
  CrankModel& model = kept.model;
  model.options.timeLimit = seconds;
  *model.stop = CrankModel::kRun;
  const int before = model.totalIterations;
  RunBundleAdjustment(model);
  // The drags of one edit refine one model: later calls keep its layout while it still fits.
  model.layoutBuilt = true;
  const bool done = *model.stop == CrankModel::kRun;
  *model.stop = CrankModel::kRun;
  return {model.totalIterations - before, done};
}

/// Moves the object's whole solution, with the objects that depend on it, by the similarity that best meets its
/// locks, the edited key among them. Status line 1 gives the alignment's figure of merit.
void Align(MrvI& scene, SpinalModel& kept) {
  int object = SelectedObject(scene);
  if (object < 0) object = WorkingObject(scene);
  CrankModel& model = kept.model;
  if (object >= std::ssize(model.obj) || !model.obj[object]) return;
  CrankObject& record = *model.obj[object];
  model.UpdateRelativeRotations(object);
  model.preAlignError = 0;
  if (record.mode == CrankObject::Mode::Refine || record.mode == CrankObject::Mode::RefineTripod)
    PreAlignObject(model, object, record.mode == CrankObject::Mode::RefineTripod ? kAlignTripod : kAlignFree);
  model.UpdateWorldRotations(object);
  char line[256];
  std::snprintf(line, sizeof line, "%s: fom %lf\n", record.name.c_str(), model.preAlignError);
  ShowLine(scene, 1, line);
}

/// The dependents of the solution brought up to date at the end of an edit, from the edit's model.
void UpdateDependents(MrvI& scene, SpinalState& state) {
  if (!state.model) state.model = std::make_unique<SpinalModel>(scene);
  state.model->phase.updateDependents = true;
  *state.model->model.stop = CrankModel::kRun;
  state.model->run->UpdateDependents();
}

}  // namespace

SpinalDisplay& SpinalDisplayHooks() {
  static SpinalDisplay hooks;
  return hooks;
}

SpinalSettings ReadSpinalSettings(const MrvI& scene) {
  const Scene& db = Db(scene);
  return {.weight = db.Get<double>(SCENE, SCENE_SPINAL_WEIGHT),
          .dragSeconds = db.Get<double>(SCENE, SCENE_SPINAL_DRAG),
          .doneSeconds = db.Get<double>(SCENE, SCENE_SPINAL_DONE),
          .updateAll = db.Get<int>(SCENE, SCENE_SPINAL_UPDALL) != 0};
}

void WriteSpinalSettings(MrvI& scene, const SpinalSettings& settings) {
  Scene& db = Db(scene);
  db.Put(settings.weight, SCENE, SCENE_SPINAL_WEIGHT);
  db.Put(settings.dragSeconds, SCENE, SCENE_SPINAL_DRAG);
  db.Put(settings.doneSeconds, SCENE, SCENE_SPINAL_DONE);
  db.Put(settings.updateAll ? 1 : 0, SCENE, SCENE_SPINAL_UPDALL);
}

SpinalMode GetSpinalMode(const MrvI& scene) { return SpinalMode(std::clamp(UiState(scene).spinal_mode, 0, 2)); }
void SetSpinalMode(MrvI& scene, SpinalMode mode) { UiState(scene).spinal_mode = int(mode); }

double SpinalSolverWeight(double lockWeight) { return lockWeight == 0 ? 0 : std::pow(10.0, (lockWeight - 60) / 20); }

bool SpinalEditing(const MrvI& scene) { return Attached<SpinalState>(const_cast<MrvI&>(scene)).editing; }

bool SpinalBegin(MrvI& scene, SpinalEdit kind) {
  const SpinalMode mode = GetSpinalMode(scene);
  if (mode == SpinalMode::Off || Db(scene).CountOrZero(OBJECT) == 0) return false;
  const bool fieldOfView = kind == SpinalEdit::LensFov || kind == SpinalEdit::SeedFov;
  if (const int tracker = SelectedTracker(scene); tracker >= 0) {
    if (!IsSeedOrLockPoint(scene, tracker)) return Refuse(scene, "Tracker must be seed or Lock Point");
    kind = SpinalEdit::SeedTracker;
  } else if (fieldOfView) {
    if (UiState(scene).SeedPathEditing) return Refuse(scene, "'View/Show seed path' must be off");
    const int camera = Objects(scene).GetObjCamera(WorkingObject(scene));
    const int lensMode = Db(scene).Get<int>(OBJECT, camera, OBJ_LENSMODE);
    if (lensMode == LENSMODE_FIXED || lensMode == kLensModeFixedWithEstimate || mode == SpinalMode::Align)
      return Refuse(scene, "Not effective in this lens mode");
  } else if ((kind == SpinalEdit::Position || kind == SpinalEdit::Orientation) && SelectedObject(scene) < 0) {
    return false;
  }
  // A field of view is edited on its own; a path, a weight or a seed tracker moves the constrained solution.
  if (kind == SpinalEdit::SeedTracker || !fieldOfView) {
    if (Db(scene).Get<int>(SCENE, SCENE_CONSTRAIN) == 0) return Refuse(scene, "Constrain checkbox must be on");
    if (UiState(scene).affect_whole) return Refuse(scene, "'Whole' mode must be off");
    if (UiState(scene).SeedPathEditing) return Refuse(scene, "'View/Show seed path' must be off");
  }
  if (!SolveModesAllowEditing(scene)) return Refuse(scene, "Solver must be Refine or Disable");
  SpinalState& state = State(scene);
  state.kind = kind;
  // The edit starts whatever there was to record: a weight edit without a selection still solves as it goes.
  PrepareEdit(scene, kind);
  state.model = std::make_unique<SpinalModel>(scene);
  state.model->Prepare(scene);
  state.editing = true;
  Highlight(scene, true);
  return true;
}

bool SpinalUpdate(MrvI& scene) {
  SpinalState& state = State(scene);
  if (!state.editing) return false;
  PrepareEdit(scene, state.kind);
  const SpinalSettings settings = ReadSpinalSettings(scene);
  const bool align = GetSpinalMode(scene) == SpinalMode::Align;
  if (!align) state.model->Prepare(scene);
  std::optional<RefineRun> refined;
  if (settings.dragSeconds > 0) {
    if (align)
      Align(scene, *state.model);
    else
      refined = Refine(*state.model, settings.dragSeconds);
  }
  // With no time to solve in, the edited keys are still recorded and the solution written as it stands.
  WriteBack(*state.model, settings.updateAll);
  if (refined) ShowProgress(scene, refined->iterations, refined->done);
  return true;
}

bool SpinalEnd(MrvI& scene) {
  SpinalState& state = State(scene);
  if (!state.editing) return false;
  const SpinalSettings settings = ReadSpinalSettings(scene);
  const bool solve = GetSpinalMode(scene) == SpinalMode::Solve;
  if (settings.doneSeconds > 0 && solve) {
    PrepareEdit(scene, state.kind);
    state.model->Prepare(scene);
    const RefineRun refined = Refine(*state.model, settings.doneSeconds);
    WriteBack(*state.model, false);
    ShowProgress(scene, refined.iterations, refined.done);
  }
  UpdateDependents(scene, state);
  state.model.reset();
  state.editing = false;
  Highlight(scene, false);
  return true;
}

bool SpinalCancel(MrvI& scene) {
  SpinalState& state = State(scene);
  if (!state.editing) return false;
  state.model.reset();
  state.editing = false;
  Highlight(scene, false);
  return true;
}
