// Solving one phase's view of the scene: the solver model is built from what the phase presents, solved stage by stage,
// and written back through the phase's write operations.
//
// The entry point for a phase is SolvePhase(phase, options): it solves what the phase presents with those options and
// with nothing else taken from the scene's solve state, so a phase that solves a part of the scene may give options
// of its own (start from ReadCrankOptions and change what differs). The stop request and the solver output are the
// scene's (SolveState), so that the dialog and scripts can watch and stop any solve.
#pragma once

#include "engine/bundle/crank_options.h"

class MrvI;
class Phase;
struct CrankModel;

/// The optional steps of a solve, as Phase::SolveOption numbers them.
enum SolveStep : int {
  kStepZeroWeighted = 1,   ///< solve the zero-weighted trackers afterwards
  kStepMotionCapture = 2,  ///< solve the objects of individual trackers
  kStepLights = 3,         ///< move the locked lights
  kStepFlexes = 4,
  kStepTextures = 5,   ///< recompute mesh textures
  kStepAutoPlace = 6,  ///< set up a coordinate system for each camera
  kStepFilter = 7,     ///< filter paths and fields of view as they are written back
  kStepOptimise = 8,   ///< grow the solution over frames and trackers
  kStepPostAlign = 9,  ///< with Constrain off, align each stage to the constraints afterwards
};

/// The scene's solver settings (iterations, limits, trouble mode, world size), with the phase's Constrain.
CrankOptions ReadCrankOptions(Phase& phase);

/// Fills a fresh model from the phase: a lens table for each camera, the records of every object and its trackers,
/// tracker links, balances and the stereo values, and `options`. The model's progress and stop request are the
/// caller's.
void BuildCrankModel(CrankModel& model, Phase& phase, const CrankOptions& options);

/// Checks, seeds and optimises each stage, then writes back and runs the finishing steps. True when the solve ran to
/// its end with no failure and no stop request. The stop request is 0 afterwards, except after failed checks (1).
/// Options that are not valid (CrankOptions::IsValid) fail it at once, with the reason in the solver output.
bool SolveCrankModel(CrankModel& model);

/// Builds a model over the phase with `options`, solves it and releases it.
bool SolvePhase(Phase& phase, const CrankOptions& options);
/// The same with the scene's own settings: the run of the pass-through phase, and of every phase that solves as the
/// scene is set up.
bool SolvePhase(Phase& phase);
