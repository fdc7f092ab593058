#include "engine/solve/auto_place.h"
#include "engine/solve/crank_solve.h"
#include "engine/solve/post_solve.h"
#include "engine/solve/solve_scene.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/things/thing_services.h"

// Nothing moves as a whole. To do it: TransformApplier::Apply.
void TransformWhole(MrvI&, int, int, const Transform&, bool, double) {}

// Zero-weighted trackers stay unsolved. To do it: SolveZWT of a PassThruPhase.
void SolveTrackerZWT(MrvI&, int) {}

// Nothing can be solved yet: every solve ends unsolved.
bool SolveScene(MrvI& scene) {
  SolverLog(scene, "Scene not solved.");
  return false;
}

bool SolveScene(MrvI& scene, const SolveOptions& options) {
  SolverOutput& state = SolveState(scene);
  state.phaseToSolve = options.phase;
  state.doneFlags = options.doneFlags;
  state.fullAuto = options.fullAuto;
  state.stop = SolverOutput::kRun;
  return SolveScene(scene);
}

void BuildCrankModel(CrankModel&, Phase&, MrvI&) {}
bool SolveCrankModel(CrankModel&) { return false; }
bool SolvePhase(Phase&, MrvI&) { return false; }
void ReloadSolution(CrankModel&) {}
int PostSolveSteps(CrankModel&) { return 1; }

const char* AutoPlaceMessage(AutoPlaceFailure) { return ""; }
int AutoPlace(Phase&, int&, HWND, bool, AutoPlaceFailure* failure) {
  if (failure) *failure = AutoPlaceFailure::NoPlane;
  return 0;
}
int AutoPlace(MrvI&, int&, HWND, bool, AutoPlaceFailure* failure) {
  if (failure) *failure = AutoPlaceFailure::NoPlane;
  return 0;
}
