// Solving one phase's view of the scene: the solver model is built from what the phase presents, solved stage by stage,
// and written back through the phase's write operations.
#pragma once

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

/// Fills a fresh model from the phase: a lens table for each camera, the records of every object and its trackers,
/// tracker links, balances and the stereo values. The model's progress and stop request are the caller's.
void BuildCrankModel(CrankModel& model, Phase& phase);

/// Checks, seeds and optimises each stage, then writes back and runs the finishing steps. True when the solve ran to
/// its end with no failure and no stop request. The stop request is 0 afterwards, except after failed checks (1).
bool SolveCrankModel(CrankModel& model);

/// Builds a model over the phase, solves it and releases it: the run of a solving phase.
bool SolvePhase(Phase& phase);
