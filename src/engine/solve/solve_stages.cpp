// The stages of a solve: which objects are solved together and in what order, and the loop that seeds and grows each.
#include <algorithm>
#include <cmath>

#include "core/base/config.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/bundle/adjuster.h"
#include "engine/bundle/gauge.h"
#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/grow.h"
#include "engine/estimate/world_size.h"
#include "engine/phases/phase.h"
#include "engine/solve/auto_place.h"
#include "engine/solve/crank_solve.h"
#include "engine/solve/motion_capture.h"
#include "engine/solve/post_solve.h"
#include "engine/solve/pre_align.h"
#include "engine/solve/solve_run.h"
#include "engine/solve/solve_stats.h"
#include "engine/solve/solve_warnings.h"
#include "engine/solve/solver_output.h"
#include "engine/solve/zero_weighted.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

using Mode = CrankObject::Mode;

bool IsRefineMode(Mode mode) { return mode == Mode::Refine || mode == Mode::RefineTripod; }
bool IsTripodMode(Mode mode) { return mode == Mode::Tripod || mode == Mode::RefineTripod; }
// Disabled, motion-capture and GeoH objects have no trackers to solve.
bool HasNothingToSolve(Mode mode) { return mode == Mode::Disabled || mode == Mode::Individual || mode == Mode::GeoH; }
// Whatever is neither refined nor skipped counts as solved from scratch, so a mode that the two
// tests above do not name falls in here.
bool FromScratch(Mode mode) { return !IsRefineMode(mode) && !HasNothingToSolve(mode); }

// Link-ordering passes before a loop is declared.
constexpr int kMaxOrderPasses = 20;

}  // namespace

// Entries of `state` are indexed by object number, so each number must be below the size of
// model.obj. The seed poses are copied here because Finish puts them back into the objects before
// the solution is reloaded.
SolveRun::SolveRun(CrankModel& model)
    : model(model), phase(*model.phase), scene(model.phase->Scene()), state(model.obj.size()) {
  for (const auto& object : model.obj) {
    state[object->object].independent = Db(scene).Get<int>(OBJECT, object->object, OBJ_INDEPENDENT) != 0;
    state[object->object].seedPose = object->seedPose;
  }
  FillEstimateSettings();
  model.seeding = this;
}

SolveRun::~SolveRun() {
  // Cleared only while it still points here, so that a run registered later on the same model
  // keeps its place.
  if (model.seeding == this) model.seeding = nullptr;
}

// An index outside the lens's frame table is taken as a frame number itself. With frames {10, 12}
// and an offset of 1, index 1 shows as 13 and index 5 as 6.
int SolveRun::ShownFrame(int i, int index) const {
  const CrankLens& lens = *model.obj[i]->lens;
  return (index >= 0 && index < lens.frameCount ? lens.frames[index] : index) +
         Shots(scene).GetFrameUIOffset(lens.shot);
}

// Finds the one object that this object's linked trackers point into, and caches the answer in the
// object. Links into 0 alone give 0, links into 0 and 1 give kSeveralLinkTargets, and 0 linking to
// 1 while 1 links to 2 makes object 0 kChainedLinkTarget. Two objects that link to each other keep
// each other as targets.
int SolveRun::LinkTarget(int i) {
  CrankObject& object = Obj(i);
  if (object.linkTarget != CrankObject::kLinkTargetUnknown) return object.linkTarget;
  int target = kNoLinkTarget;
  for (const auto& t : object.trackers) {
    if (!t->linkTracker || t->linkObject < 0 || t->linkObject == i) continue;
    if (target >= 0 && target != t->linkObject) {
      target = kSeveralLinkTargets;
      break;
    }
    target = t->linkObject;
  }
  object.linkTarget = target;  // set before recursing, so that a loop of links ends
  if (target >= 0) {
    const int further = LinkTarget(target);
    if (further >= 0 || further == kSeveralLinkTargets) {
      // The target itself links onward: chains are not solved, except back into this object's own stereo pair.
      object.linkTarget = further == i ? target : kChainedLinkTarget;
    }
  }
  return object.linkTarget;
}

// Gives 1 for the dominant eye of a stereo pair, -1 for the other and 0 for an object without a
// partner. The left eye's lens is read for both, so the two answers are always opposite. The bit
// of value 2 is masked off: a dominance of 1 or 3 means right, 0 or 2 means left.
int SolveRun::IsDominant(int i) const {
  const CrankObject& object = *model.obj[i];
  if (object.stereo == CrankObject::Eye::None || object.partner < 0) return 0;
  const CrankObject& left = object.stereo == CRSTEREO_LEFT ? object : *model.obj[object.partner];
  const bool rightDominant = (left.lens->rig.dominance & ~2) == 1;
  return (object.stereo == CrankObject::Eye::Right) == rightDominant ? 1 : -1;
}

int SolveRun::ConstraintStatus(int i, int frame, int secondFrame, int* partial) {
  return model.CheckDetermination(Obj(i), frame, secondFrame, partial);
}

bool SolveRun::Batch() const { return UiState(scene).batch; }

// Stage plan.

std::optional<std::vector<CrankStage>> SolveRun::PlanStages() {
  // Groups the objects first (shared cameras with what rides on them, then independent cameras,
  // then independent moving objects), and afterwards splits and reorders the groups. An object may
  // end up in two stages. An empty optional means that the links allowed no order.
  const int n = static_cast<int>(model.obj.size());
  for (int i = 0; i < n; ++i) {
    // Independence spreads across a stereo pair so that its two eyes land in the same stage. The
    // flags were all loaded by the constructor, so one pass is enough whichever eye comes first.
    if (Obj(i).partner >= 0 && state[Obj(i).partner].independent) state[i].independent = true;
  }
  std::vector<uint8_t> assigned(n);
  std::vector<CrankStage> stages;
  // Drops a stage whose members are all ignored, leaving them unassigned; otherwise it marks the
  // members and moves the stage into the list, after which the caller's stage must not be used.
  const auto keep = [&](CrankStage& stage) {
    if (std::ranges::any_of(stage.obj, [&](int i) { return !Obj(i).ignored; })) {
      for (const int i : stage.obj) assigned[i] = 1;
      stages.push_back(std::move(stage));
    }
  };
  const auto addHosted = [&](CrankStage& stage, int camera) {
    for (CrankObject* hosted : Obj(camera).lens->objects) {
      const int i = hosted->object;
      if (i != camera && !assigned[i] && !state[i].independent && !hosted->ignored &&
          std::ranges::find(stage.obj, i) == stage.obj.end())
        stage.obj.push_back(i);
    }
  };
  CrankStage first;
  for (int i = 0; i < n; ++i) {
    if (Obj(i).IsCamera() && !state[i].independent) first.obj.push_back(i);
  }
  // Loops over a copy, because addHosted appends to first.obj and could invalidate the iterators
  // of a loop over the list itself.
  for (int c : std::vector(first.obj)) addHosted(first, c);
  keep(first);
  for (int i = 0; i < n; ++i) {
    if (!Obj(i).IsCamera() || !state[i].independent || assigned[i]) continue;
    CrankStage stage;
    stage.obj.push_back(i);
    addHosted(stage, i);
    // The partner joins with its own riders, and being marked as assigned it does not get a second
    // stage when the loop reaches it.
    const int partner = Obj(i).partner;
    if (partner >= 0 && !assigned[partner]) {
      stage.obj.push_back(partner);
      addHosted(stage, partner);
    }
    keep(stage);
  }
  // What remains are independent moving objects. They get a stage without their camera, and
  // ActivateStage relies on such an object being first in the list to recognise this kind of
  // stage.
  for (int i = 0; i < n; ++i) {
    if (Obj(i).IsCamera() || !state[i].independent || Obj(i).ignored || assigned[i]) continue;
    CrankStage stage;
    stage.obj.push_back(i);
    if (Obj(i).partner >= 0 && !assigned[Obj(i).partner]) stage.obj.push_back(Obj(i).partner);
    keep(stage);
  }
  // An object left out of every stage would never be switched on by ActivateStage, and so would go
  // unsolved without a message.
  for (int i = 0; i < n; ++i) {
    if (!Obj(i).ignored && !assigned[i]) AssertFailed("obj[i]->ignore || assigned[i]");
  }

  // A camera solved from scratch comes first on its own when a moving object rides on it.
  std::vector<uint8_t> prestaged(n);
  // With camera 0 and moving object 1 both in Automatic mode, stage {0, 1} becomes {0} followed by
  // {0, 1} with camerasRefined set: the camera is solved alone, then refined together with the
  // object.
  for (size_t s = 0; s < stages.size(); ++s) {
    const auto& members = stages[s].obj;
    const bool scratchCameras =
        std::ranges::any_of(members, [&](int i) { return Obj(i).IsCamera() && FromScratch(Obj(i).mode); });
    const bool movers = std::ranges::any_of(
        members, [&](int i) { return !Obj(i).IsCamera() && (FromScratch(Obj(i).mode) || IsRefineMode(Obj(i).mode)); });
    if (!scratchCameras || !movers) continue;
    if (std::ranges::any_of(members, [&](int i) { return !Obj(i).IsCamera() && IsRefineMode(Obj(i).mode); })) {
      SolverLogf(model,
                 "*** Some moving objects are being refined, though their cameras are being solved from scratch. "
                 "That's typically an error.");
    }
    CrankStage pre;
    for (const int i : members) {
      if (!Obj(i).IsCamera() || !FromScratch(Obj(i).mode) || prestaged[i]) continue;
      pre.obj.push_back(i);
      prestaged[i] = 1;
      const int partner = Obj(i).partner;
      if (partner >= 0 && !prestaged[partner]) {
        pre.obj.push_back(partner);
        prestaged[partner] = 1;
      }
    }
    if (pre.obj.empty()) continue;
    // Set before the insert, which shifts this stage to s + 1 and can move the storage that
    // `members` refers to.
    stages[s].camerasRefined = true;
    stages.insert(stages.begin() + s, std::move(pre));
    // Steps onto the stage just split, so that the loop's own increment goes on to the next one
    // instead of splitting it again.
    ++s;
  }

  // A stage whose objects link into another's comes after it.
  const auto stageOf = [&](int object) {
    for (size_t s = 0; s < stages.size(); ++s) {
      if (std::ranges::find(stages[s].obj, object) != stages[s].obj.end()) return static_cast<int>(s);
    }
    // An object in no stage gives -1, which is never later than the linking stage and so causes no
    // swap. An object in two stages counts at its first.
    return -1;
  };
  // A swap can upset an order settled earlier in the same pass, so passes repeat until one moves
  // nothing. If the twentieth still moves something, the links are taken to form a loop and
  // planning gives up.
  for (int pass = 0;; ++pass) {
    bool moved = false;
    for (size_t s = 0; s < stages.size(); ++s) {
      for (const int i : std::vector(stages[s].obj)) {
        const int target = LinkTarget(i);
        if (target < 0) continue;
        const int t = stageOf(target);
        if (t > static_cast<int>(s)) {
          std::swap(stages[s], stages[t]);
          moved = true;
          break;
        }
      }
    }
    if (!moved) break;
    if (pass + 1 >= kMaxOrderPasses) return std::nullopt;
  }

  // Refine-mode members are settled before those solved from scratch beside them.
  for (size_t s = 0; s < stages.size(); ++s) {
    // Here the cameras already had a stage of their own, and the refine mode they take in this one
    // is not their configured mode, which is what the tests below look at.
    if (stages[s].camerasRefined) continue;
    const auto& members = stages[s].obj;
    const bool refined = std::ranges::any_of(members, [&](int i) { return IsRefineMode(Obj(i).mode); });
    const bool scratch = std::ranges::any_of(members, [&](int i) { return FromScratch(Obj(i).mode); });
    if (!refined || !scratch) continue;
    // The refined members are copied, not moved: with 0 in Refine and 1 in Automatic, {0, 1}
    // becomes {0} and then {0, 1}, so object 0 is refined alone and again beside object 1.
    CrankStage pre;
    for (const int i : members) {
      if (IsRefineMode(Obj(i).mode)) pre.obj.push_back(i);
    }
    if (pre.obj.empty()) AssertFailed("prestage->obj.Count() != 0");
    stages.insert(stages.begin() + s, std::move(pre));
    ++s;
  }
  return stages;
}

// The stage loop.

void SolveRun::ActivateStage(const CrankStage& stage) {
  // Saves every mode and ignored flag, switches everything off, then switches the stage's members
  // back on. EndStage must follow before the next activation, or the switched-off values would be
  // saved as if they were the configured ones.
  savedFovMode.clear();
  for (const auto& lens : model.lens) {
    savedFovMode.push_back(lens->fovMode);
    lens->fovMode = CrankLens::FovMode::Known;
  }
  for (const auto& object : model.obj) {
    state[object->object].savedMode = object->mode;
    state[object->object].savedIgnored = object->ignored;
    object->ignored = true;
    object->mode = Mode::Disabled;
  }
  const auto lensIndex = [&](const CrankObject& o) {
    for (size_t l = 0; l < model.lens.size(); ++l) {
      if (model.lens[l].get() == o.lens) return static_cast<int>(l);
    }
    return -1;
  };
  for (const int i : stage.obj) {
    CrankObject& o = Obj(i);
    // A member that was ignored before the stage stays off, though it may be listed to accompany
    // its partner.
    o.ignored = state[i].savedIgnored;
    if (o.ignored) continue;
    const int l = lensIndex(o);
    if (!o.IsCamera()) {
      o.mode = state[i].savedMode;
      // With its camera disabled, no camera solve will set the lens, so the moving object's stage
      // gets the lens's own field-of-view mode. Otherwise the lens stays Known unless the camera
      // is a member too.
      if (o.lens->cameraRec && state[o.lens->camera].savedMode == Mode::Disabled && l >= 0)
        o.lens->fovMode = savedFovMode[l];
    } else {
      // After a stage of their own the cameras start from that result, hence a refine mode here; a
      // tripod camera must keep the tripod variant so that it does not gain a translation.
      o.mode = stage.camerasRefined ? (o.tripod ? Mode::RefineTripod : Mode::Refine) : state[i].savedMode;
      if (l >= 0) o.lens->fovMode = savedFovMode[l];
    }
  }
  // An independent moving object must not alter the lens that its camera was solved with, so this
  // takes back what the loop above may have restored. A lens whose camera is ignored keeps the
  // restored mode.
  if (!stage.obj.empty() && !Obj(stage.obj.front()).IsCamera() && state[stage.obj.front()].independent) {
    for (const int i : stage.obj) {
      CrankObject& o = Obj(i);
      if (o.lens->cameraRec && !state[o.lens->camera].savedIgnored) o.lens->fovMode = CrankLens::FovMode::Known;
    }
  }
}

void SolveRun::EndStage() {
  for (size_t l = 0; l < model.lens.size() && l < savedFovMode.size(); ++l) model.lens[l]->fovMode = savedFovMode[l];
  for (const auto& object : model.obj) {
    object->mode = state[object->object].savedMode;
    object->ignored = state[object->object].savedIgnored;
  }
}

bool SolveRun::SeedStage(const CrankStage& stage) {
  // The four passes seed unlinked cameras, linked cameras, unlinked moving objects and linked
  // moving objects, in that order, so that a camera has its path before its riders and a link
  // target in the same group comes before what links to it.
  SetTitle("Creating Initial Solution");
  for (int pass = 0; pass < 4; ++pass) {
    const bool cameras = pass < 2, unlinked = pass % 2 == 0;
    for (const int i : stage.obj) {
      CrankObject& o = Obj(i);
      if (o.ignored || o.IsCamera() != cameras || (LinkTarget(i) == kNoLinkTarget) != unlinked) continue;
      // The stop is tested on both sides of the step, since a request can arrive while it runs and
      // the step may still report success.
      if (Stopped() || !model.SeedStep(i) || Stopped()) {
        Fail();
        return false;
      }
    }
  }
  return true;
}

bool SolveRun::PostSeedCheck(const CrankStage& stage) {
  if (!model.options.constrain) return true;
  SetTitle("Constraints post-seed check");
  for (const int i : stage.obj) {
    if (Obj(i).ignored) continue;
    // Compares how well the constraints determine the object over every frame with the same test
    // over the solved frames alone. A difference means that some constrained tracker counts only
    // on frames the seeding did not reach.
    if (ConstraintStatus(i, kEveryFrame) == ConstraintStatus(i, kSolvedFrames)) continue;
    const char* name = Obj(i).name.c_str();
    SolverLogf(model, "%s: *** The initial seeding does not activate all of the constrained trackers.", name);
    SolverLogf(model, "%s: For automatic-mode solves, be sure the constrained trackers", name);
    SolverLogf(model, "%s: are valid on the begin and end frames.", name);
    Fail();
    return false;
  }
  return true;
}

void SolveRun::PostAlign() {
  // The model's flag is forced on for the alignment and put back at the end, so later stages see
  // the value that the solve began with.
  const bool aligned = model.alignDuringSeed;
  model.alignDuringSeed = true;
  for (const auto& object : model.obj) UpdateWorldSize(model, object->object);
  for (const auto& object : model.obj) {
    // Of a stereo pair only the dominant eye passes; an object without a partner has dominance 0
    // and passes too.
    if (!object->active || IsDominant(object->object) < 0) continue;
    int kind;
    switch (object->mode) {
      case Mode::Automatic:
      case Mode::Refine:
      case Mode::FromPath:
      case Mode::Stereo: kind = kAlignFree; break;
      case Mode::Tripod:
      case Mode::RefineTripod: kind = kAlignTripod; break;
      case Mode::FromSeeds: kind = kAlignSeeds; break;
      // The continue belongs to the object loop, not the switch: for any other mode `kind` has no
      // value and nothing may be aligned.
      default: continue;
    }
    model.UpdateRelativeRotations(object->object);
    PreAlignObject(model, object->object, kind);
    model.UpdateWorldRotations(object->object);
    // The gauge holds trackers where they stood before the alignment moved them; a later stage pins them anew.
    object->gauge = {};
  }
  for (const auto& object : model.obj) UpdateWorldSize(model, object->object);
  model.alignDuringSeed = aligned;
}

bool SolveRun::RunStage(const CrankStage& stage, int k, int n) {
  if (n > 1) {
    std::string label;
    for (const int i : stage.obj) label += " " + Obj(i).name;
    if (stage.camerasRefined) label += "--- cameras being refined";
    SolverLogf(model, "Performing stage %d: %s", k + 1, label.c_str());
  }
  ActivateStage(stage);
  // The constraint check runs only after a successful seeding. Both steps call Fail themselves, so
  // a false result here needs no further report.
  bool ok = SeedStage(stage) && PostSeedCheck(stage);
  if (ok && !Stopped()) {
    if (phase.SolveOption(kStepOptimise)) {
      SetTitle("Optimizing");
      GrowSolution(model, estimate);
    }
    // Alignment is left out when constraints are in force, because they already fix where the
    // solution sits and moving it would break them.
    if (!model.options.constrain && phase.SolveOption(kStepPostAlign) && !Stopped()) PostAlign();
  }
  ok = ok && !Stopped();
  // Must run after a failure as well: Finish goes through all objects and reads their ignored
  // flags, which ActivateStage has overwritten.
  EndStage();
  return ok;
}

void SolveRun::PrepareTripods() {
  for (const auto& object : model.obj) {
    if (!IsTripodMode(object->mode) || object->ignored) continue;
    // Marks each tracker as far in both the phase and the model, and moves it along its direction
    // to the distance worldSize. With a worldSize of 100, (3, 4, 0) has length 5 and becomes (60,
    // 80, 0). A tracker at the origin has no direction and is left there.
    const auto makeFar = [&](CrankObject& o) {
      for (const auto& t : o.trackers) {
        if (t->far) continue;
        phase.SetTkWantFar(t->tracker, 1);
        t->far = true;
        const double length = Length(t->pos);
        if (length > 0) t->pos = t->pos * (o.worldSize / length);
      }
    };
    makeFar(*object);
    if (CrankObject* partner = object->Partner()) makeFar(*partner);
    AddGapFillingTrackers(model, object->object, estimate.For(object->object).tripodFuzz);
  }
}

void SolveRun::LoadExistingSolutions() {
  // Cameras are loaded in a first loop, because the second seeds moving objects whose cameras must
  // already have their poses.
  for (const auto& object : model.obj) {
    if (!object->IsCamera()) continue;
    const Mode mode = object->mode;
    if (!IsRefineMode(mode) && mode != Mode::Disabled && mode != Mode::FromPath) continue;
    for (int i = 0; i < object->nframe; ++i) {
      HexKey key;
      const PathKind which = mode == Mode::FromPath ? PATH_SEED : PATH_SOLVED;
      // A frame without a key keeps the pose it had. FromPath reads the seed path, the other modes
      // the solved path.
      if (phase.GetObjHex(object->object, object->lens->frames[i], key, which) == KEY_NONE) continue;
      object->SetPose(i, HexToTransform(key, true));
      // Only a disabled camera gets its frames marked valid here; for the refine and FromPath
      // modes just the pose is loaded.
      if (mode == Mode::Disabled) object->SetValid(i);
    }
  }
  for (const auto& object : model.obj) {
    // Skips objects that are already seeded or have locked path channels. The rest are seeded here
    // only if both they and their camera start from an existing path, or the camera is disabled.
    if (object->IsCamera() || !object->pathIsLocked.empty() || state[object->object].seeded) continue;
    const Mode mode = object->mode;
    const Mode cameraMode = object->Camera().mode;
    if ((IsRefineMode(mode) || mode == Mode::FromPath) &&
        (IsRefineMode(cameraMode) || cameraMode == Mode::FromPath || cameraMode == Mode::Disabled))
      model.SeedObject(object->object);
  }
}

void SolveRun::LoadSolutionsForEditing() {
  LoadExistingSolutions();
  for (const auto& object : model.obj) {
    // Picks up the refine-mode objects that the call above did not seed; the flag keeps them from
    // being seeded a second time.
    if (!IsRefineMode(object->mode) || state[object->object].seeded) continue;
    state[object->object].seeded = true;
    model.LoadSolutionSeed(object->object);
  }
}

// Keeps the order that Finish uses: zero-weighted trackers first, then the post-solve steps.
void SolveRun::UpdateDependents() {
  if (!Stopped() && phase.SolveOption(kStepZeroWeighted)) SolveZeroWeighted();
  PostSolveSteps(model);
}

bool SolveRun::Solve() {
  model.RestartClock();
  // A solve that fails before its summary leaves none: the warnings of an earlier one are not about it.
  SolveState(scene).lastSummary = {};
  SetTitle("Checking constraints");
  PrepareTripods();
  if (!CheckObjects()) {
    Fail();
    return false;
  }
  LoadExistingSolutions();
  const auto stages = PlanStages();
  // An object that was to be solved but has no usable trackers leaves the solve incomplete.
  bool solved = stages.has_value() && std::ranges::none_of(model.obj, [&](const auto& o) {
                  return o->hasTrackers && o->configuredMode == Mode::Disabled &&
                         phase.GetObjSolveMode(o->object) != SOLVEMD_DISABLED;
                });
  if (!stages) {
    SolverLogf(model, "*** There's a loop in the Indirectly objects, must stop.");
    Fail();
  } else {
    // A failed stage ends the loop, but Finish still follows, so whatever was solved up to then is
    // written to the scene. Only a failed object check or a link loop returns without it.
    for (int k = 0; k < std::ssize(*stages); ++k) {
      if (!RunStage((*stages)[k], k, static_cast<int>(stages->size()))) {
        solved = false;
        if (*model.stop == CrankModel::kStopRequested && k + 1 < std::ssize(*stages))
          SolverLogf(model, "*** Won't process any additional stages.");
        break;
      }
    }
    // A solve that leaves frames of an object without a pose did not solve the scene.
    solved = Finish(*model.stop != CrankModel::kRun) == 0 && solved;
  }
  solved = solved && *model.stop == CrankModel::kRun;
  model.progress->SetFraction(1);
  // Must be read before the stop value is reset, which wipes out the difference between a user's
  // request and a failure.
  model.stoppedOnRequest = *model.stop == CrankModel::kStopRequested;
  *model.stop = CrankModel::kRun;
  return solved;
}

int SolveRun::Finish(bool stopped) {
  if (*model.stop == CrankModel::kStopRequested)
    SolverLogf(model, "*** Solving has been stopped early per your request.");
  SetTitle("Reloading scene with solution.");
  // The default placement puts an unplaced solve where the scene's seed path starts.
  for (const auto& object : model.obj) object->seedPose = state[object->object].seedPose;
  // The old paths are cleared before the reload, so that frames this solve left without a pose do
  // not keep keys of an earlier one.
  phase.ResetSolvedPaths(SolveReset::ForReload);
  ReloadSolution(model);
  // This solve has written the world sizes: a scale held for an earlier solve's placement no longer applies to them.
  if (std::optional<double>& held = SolveState(scene).heldPlacementScale) held = 1.0;
  if (!Stopped() && phase.SolveOption(kStepAutoPlace)) {
    for (const auto& object : model.obj) {
      if (object->ignored || !object->IsCamera() || object->tripod || object->stereo == CrankObject::Eye::Right)
        continue;
      // A coordinate system already set up, by the user or an earlier placement, is kept.
      int which = object->object;
      // A pair is placed once, through its dominant eye: if left camera 0 has a dominant right eye
      // 1, the loop reaches 0, skips 1 by its eye, and places 1 from here.
      if (phase.HasObjOpposite(which)) which = phase.GetObjDominantEye(which);
      if (HasCoordinateConstraints(phase, which)) {
        SolverLogf(model, "%s: keeping its coordinate system.", object->name.c_str());
        continue;
      }
      SolverLogf(model, "%s: auto-assigning a coordinate system.", object->name.c_str());
      AutoPlace(phase, which, {}, false);
    }
  }
  // Needs the reload above, because SolveZWT works through the phase, which does not hold this
  // solve's paths until then.
  if (!Stopped() && phase.SolveOption(kStepZeroWeighted)) SolveZeroWeighted();
  const bool individuals =
      std::ranges::any_of(model.obj, [](const auto& o) { return o->configuredMode == Mode::Individual; });
  if (!Stopped() && phase.SolveOption(kStepMotionCapture) && individuals) {
    SetTitle("Solving individual trackers.");
    const IndividualSolve individual = SolveIndividualObjects(model);
    SolverLogf(model, "Solving %d objects with individual trackers\n", individual.objects);
    SolverLogf(model, "RMS error of %.3lf hpix on individual trackers\n", individual.rmsHpix);
  }
  PostSolveSteps(model);
  SelectAfterSolve();
  RecordSolveStats(model, phase);
  SetTitle("Done solving.");
  SolverLogf(model, "Finished solving, %s.", FormatElapsed(model.SecondsSinceStart()).c_str());
  // The summary is logged last, and its count of unsolved frames is what Solve tests: anything but
  // zero makes the solve unsuccessful.
  const int unsolved = LogSummary();
  (void)stopped;
  return unsolved;
}

void SolveRun::SolveZeroWeighted() {
  std::vector<int> zwt;
  for (int tk = 0; tk < Db(scene).Count(TRACKER); ++tk) {
    if (Db(scene).Count(TRACKER, tk) > 0 && phase.IsTkZWT(tk)) zwt.push_back(tk);
  }
  // Leaves early when there are none, which also keeps the mean below from dividing by zero.
  if (zwt.empty()) return;
  SetTitle("Solving zero-weighted trackers.");
  double sum = 0;
  for (const int tk : zwt) {
    phase.SolveZWT(tk);
    const int camera = Objects(scene).GetObjCamera(Trackers(scene).GetTkObject(tk));
    const double width = camera >= 0 ? Shots(scene).GetShotRawWidth(Objects(scene).GetObjShot(camera)) : 0;
    // Scales by half the shot's width to get half-pixels: an error of 0.001 at a width of 1920
    // gives 0.96 hpix. A tracker without a camera has width 0, so it adds nothing to the sum but
    // still counts in the mean.
    const double error = phase.GetTkError(tk) * width / 2;
    sum += error * error;
  }
  SolverLogf(model, "Updated %d zero-weighted trackers, canary error %.3lf hpix.", static_cast<int>(zwt.size()),
             std::sqrt(sum / zwt.size()));
}

// After a good solve this selects the trackers whose status the solve changed or that stayed
// unsolved; after a failed or stopped one, those most recently added. Both are limited to the
// active object, and the preference governs only the first.
void SolveRun::SelectAfterSolve() {
  const int active = Focus(scene).ActiveObject();
  if (*model.stop == CrankModel::kRun) {
    if (!PrefBool(Pref::selectAfterSolve)) return;
    const auto ofActive = [&](const std::vector<int>& list) {
      return static_cast<int>(
          std::ranges::count_if(list, [&](int tk) { return Trackers(scene).GetTkObject(tk) == active; }));
    };
    const int far = ofActive(model.madeFar), zwt = ofActive(model.madeZwt), unsolved = ofActive(model.unsolved);
    // With nothing to show, the user's present selection is left as it is, since the clearing
    // comes after this test.
    if (far + zwt + unsolved == 0) return;
    phase.ClearTkSelection();
    for (const auto* list : {&model.madeFar, &model.madeZwt, &model.unsolved}) {
      for (const int tk : *list) {
        if (Trackers(scene).GetTkObject(tk) == active) phase.SetTkSelected(tk, true);
      }
    }
    SolverLogf(model, "Selected %d made-Far, %d made-ZWT, and %d unsolved trackers.", far, zwt, unsolved);
    return;
  }
  for (const auto& object : model.obj) {
    if (object->ignored || object->object != active || object->addedTrackers.empty()) continue;
    for (const int t : object->addedTrackers) {
      // addedTrackers holds positions in the object's own tracker list, not scene tracker numbers,
      // so each is range-checked and translated before selecting.
      if (t >= 0 && t < std::ssize(object->trackers)) phase.SetTkSelected(object->trackers[t]->tracker, true);
    }
    SolverLogf(model, "Selected %d recently-added trackers.", static_cast<int>(object->addedTrackers.size()));
  }
}

int SolveRun::LogSummary() {
  int total = 0;
  SolverOutput::Summary summary;
  // Logs a line and keeps the same text in the summary, so the two cannot differ.
  const auto say = [&](std::string line) {
    SolverLogf(model, "%s", line.c_str());
    summary.figures.push_back(std::move(line));
  };
  for (const auto& object : model.obj) {
    if (object->configuredMode == Mode::Disabled) continue;
    say(StringPrintf("%s: %.4lf hpix; ", object->name.c_str(), phase.GetObjSceneError(object->object)));
    std::vector<int> unsolved;
    for (int i = 0; i < object->nframe; ++i) {
      if (!object->camValid[i]) unsolved.push_back(ShownFrame(object->object, i));
    }
    // An ignored object's missing frames are neither reported nor added to the total, so they
    // cannot make the solve count as failed.
    if (!unsolved.empty() && !object->ignored) {
      say(StringPrintf("%s: *** %d UNSOLVED FRAMES: %s", object->name.c_str(), static_cast<int>(unsolved.size()),
                       FormatFrameRuns(unsolved).c_str()));
      total += static_cast<int>(unsolved.size());
    }
    if (std::string carriers = ErrorCarriers(*object); !carriers.empty()) say(std::move(carriers));
  }
  // A solve can end with a small error and a camera that no lens or move could give: say so last, where it is read.
  // Those of a solve whose summary the next one replaces unread are not worked out.
  SolverOutput& output = SolveState(scene);
  // True only when warnings are being held and a later summary will replace them; the figures
  // above are still logged in that case.
  const bool unread = output.holdWarnings && output.warningsSuperseded;
  const int wide = GlobalConfig().Integer(FourCC("glob"), FourCC("fcor"));
  for (const auto& object : model.obj) {
    if (unread || !object->IsCamera() || object->configuredMode == Mode::Disabled) continue;
    const bool trackedWide = wide != 0 && Db(scene).Get<int>(OBJECT, object->object, OBJ_COCO) == wide;
    for (std::string& warning :
         CameraWarnings(*object, Shots(scene).GetFrameUIOffset(object->lens->shot), {}, trackedWide))
      summary.warnings.push_back(std::move(warning));
  }
  // Held warnings go into the summary alone, leaving it to whoever set the hold to show them.
  if (!output.holdWarnings) {
    for (const std::string& warning : summary.warnings) SolverLogf(model, "%s", warning.c_str());
  }
  output.lastSummary = std::move(summary);
  return total;
}

std::string FormatElapsed(double seconds) {
  // Splits off whole minutes and keeps the fraction in the seconds: 45.26 gives "45.3 sec", 125
  // gives "2:05.0 min:sec", and 3725 gives "1:02:05.0 hr:min:sec".
  const double minutes = std::floor(seconds / 60), rest = seconds - 60 * minutes;
  if (minutes >= 60) {
    const double hours = std::floor(minutes / 60);
    return StringPrintf("%lg:%02.0lf:%04.1lf hr:min:sec", hours, minutes - 60 * hours, rest);
  }
  if (minutes > 0) return StringPrintf("%lg:%04.1lf min:sec", minutes, rest);
  return StringPrintf("%.1lf sec", rest);
}

// Joins consecutive frames into ranges: {1, 2, 3, 7, 9, 10} gives "1-3, 7, 9-10", and an empty
// list gives an empty string. The frames must be in ascending order to merge; a repeated frame
// starts a new run.
std::string FormatFrameRuns(const std::vector<int>& frames) {
  std::string text;
  for (size_t a = 0; a < frames.size();) {
    size_t b = a;
    while (b + 1 < frames.size() && frames[b + 1] == frames[b] + 1) ++b;
    if (!text.empty()) text += ", ";
    text += a == b ? StringPrintf("%d", frames[a]) : StringPrintf("%d-%d", frames[a], frames[b]);
    a = b + 1;
  }
  return text;
}
