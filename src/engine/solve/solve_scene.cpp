#include "engine/solve/solve_scene.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "engine/autotrack/tools/cleanup.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_factory.h"
#include "engine/phases/retrieve_solve.h"
#include "engine/solve/crank_solve.h"
#include "engine/solve/solve_run.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"

namespace {

// Defaults of the growth limits, for objects that store none.
constexpr int kDefaultMaxFramesPerPass = 200;

int FindRootPhase(const MrvI& scene) {
  const Ruid root = scene.GetOr(Ruid{0}, SCENE, SCENE_ROOTPHASE);
  if (root == 0) return -1;
  for (int phase = 0; phase < scene.CountOrZero(PHASE); ++phase) {
    if (scene.Count(PHASE, phase) > 0 && scene.GetOr(Ruid{0}, PHASE, phase, A_PHASE_RUID) == root) return phase;
  }
  return -1;
}

bool HasPhases(const MrvI& scene) {
  for (int phase = 0; phase < scene.CountOrZero(PHASE); ++phase) {
    if (scene.Count(PHASE, phase) > 0) return true;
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
  for (int object = 0; object < scene.Count(OBJECT); ++object) {
    if (scene.Count(OBJECT, object) > 0 && scene.GetObjCamera(object) != 0) return false;
  }
  return true;
}

// A full-auto solve: solve, clean up each object's trackers against that solve, and leave each object in a refine
// mode so that the next solve starts from it. With moving objects, a camera tracker that strays where an object passes
// over the background would otherwise stay in the camera's solve, so every object is cleaned, not only a lone camera.
void SolveAndCleanUp(MrvI& scene) {
  SolveWholeScene(scene, false);
  if (scene.IsHolding()) {
    scene.Accept("Initial solve");
    scene.Begin();
  }
  const int objects = scene.Count(OBJECT);
  std::vector<std::string> reports;
  for (int object = 0; object < objects; ++object) {
    if (scene.Count(OBJECT, object) == 0) continue;
    std::string report = RunTrackerCleanup(scene, object);
    if (objects > 1) report = scene.GetObjName(object) + ":\n" + report;
    reports.push_back(std::move(report));
    const int mode = scene.Get<int>(OBJECT, object, OBJ_SOLVEMD);
    if (mode == SOLVEMD_AUTOMATIC) scene.Put(SOLVEMD_REFINE, OBJECT, object, OBJ_SOLVEMD);
    if (mode == SOLVEMD_TRIPOD) scene.Put(SOLVEMD_REFINE_TRIPOD, OBJECT, object, OBJ_SOLVEMD);
  }
  if (scene.IsHolding()) {
    scene.Accept("Clean up trackers");
    scene.Begin();
  }
  SolverLog(scene, "Tracker cleanup:");
  for (const std::string& report : reports) {
    for (const std::string& line : SplitLines(report)) SolverLog(scene, "    " + line);
  }
}

}  // namespace

bool SolvePhase(Phase& phase, const CrankOptions& options) {
  MrvI& scene = phase.Scene();
  SolverProgress progress(scene);
  CrankModel model(progress, &SolveState(scene).stop);
  BuildCrankModel(model, phase, options);
  return SolveCrankModel(model);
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
    e.maxPointsPerPass = std::max(0, scene.Get<int>(OBJECT, i, OBJ_MAXIPNT));
    const int frames = scene.Get<int>(OBJECT, i, OBJ_MAXIFRM);
    e.maxFramesPerPass = frames > 0 ? std::min(frames, 1000) : kDefaultMaxFramesPerPass;
    e.firstPathFuzz = scene.Get<double>(OBJECT, i, OBJ_FPATH_JIGGLE);
    e.restPathFuzz = scene.Get<double>(OBJECT, i, OBJ_RPATH_JIGGLE);
    e.pointPathFuzz = scene.Get<double>(OBJECT, i, OBJ_PNTPATH_JIGGLE);
    e.refineFuzz = scene.Get<double>(OBJECT, i, OBJ_REFINE_JIGGLE);
    e.tripodFuzz = scene.Get<double>(OBJECT, i, OBJ_TRIPOD_JIGGLE);
    e.frameDisplayOffset = object->lens->shot >= 0 ? scene.GetFrameUIOffset(object->lens->shot) : 0;
    e.startFrame = phase.GetObjStartFrame(i);
    e.endFrame = phase.GetObjEndFrame(i);
    e.autoStart = phase.GetObjAutoBegin(i) != 0;
    e.autoEnd = phase.GetObjAutoEnd(i) != 0;
  }
  estimate.chooseSeedFrames = [this](CrankModel&, int object) { return ChooseSeedFrames(object); };
  estimate.storeSeedFrames = [this](int object, int startFrame, int endFrame) {
    phase.SetObjStartFrame(object, startFrame);
    phase.SetObjEndFrame(object, endFrame);
  };
  estimate.markWantFar = [this](int tracker) { phase.SetTkWantFar(tracker, 1); };
}

bool SolveScene(MrvI& scene, const SolveOptions& options) {
  SolveState(scene).stop = SolverOutput::kRun;
  int chosen = options.phase;
  if (chosen < 0) chosen = FindRootPhase(scene);
  if (chosen < 0 || chosen >= scene.CountOrZero(PHASE) || scene.Count(PHASE, chosen) == 0) {
    const bool phases = HasPhases(scene);
    if (phases) SolverLog(scene, "*** No root phases present, solving the whole scene.");
    if (options.fullAuto && scene.Get<int>(SCENE, SCENE_AUTO_CLEAN) && OneCamera(scene)) SolveAndCleanUp(scene);
    const bool solved = SolveWholeScene(scene, scene.Get<int>(SCENE, SCENE_AUTO_PLACE) != 0);
    if (!solved)
      SolverLog(scene, "Scene not solved.");
    else
      SolverLog(scene, phases ? "*** No root phases present, solved the whole scene." : "Solved the scene.");
    return solved;
  }
  if (options.doneFlags == DoneFlagMode::ClearAll) {
    for (int phase = 0; phase < scene.CountOrZero(PHASE); ++phase) {
      if (scene.Count(PHASE, phase) > 0 && scene.GetOr(0, PHASE, phase, A_PHASE_DONE))
        scene.Put(0, PHASE, phase, A_PHASE_DONE);
    }
  } else if (options.doneFlags == DoneFlagMode::ClearChosen) {
    scene.Put(0, PHASE, chosen, A_PHASE_DONE);
  }
  InstallWholeSceneSolver(&SolvePhase);
  const std::unique_ptr<Phase> phase = MakePhase(scene.GetOr(-1, PHASE, chosen, A_PHASE_KIND), scene, chosen);
  // A phase that cannot be made solves nothing, and says so like any other failed solve.
  const bool solved = phase && phase->Run();
  // What the phase presents becomes the regular scene, in the same transaction as the run.
  if (solved) RetrievePhaseSolve(*phase);
  if (!solved)
    SolverLog(scene, "Scene not solved.");
  else
    SolverLog(scene, options.phase < 0 ? "Solved all phases from root." : "Solved a specific phase.");
  return solved;
}
