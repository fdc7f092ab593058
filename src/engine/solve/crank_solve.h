// Solving one phase's view of the scene: the solver model is built from what the phase presents, solved stage by stage,
// and written back through the phase's write operations.
#pragma once

class MrvI;
class Phase;
struct CrankModel;

/// Fills a fresh model from the phase: a lens table for each camera, the records of every object and its trackers,
/// tracker links, balances and the stereo values. The model's progress and stop request are the caller's.
void BuildCrankModel(CrankModel& model, Phase& phase, MrvI& scene);

/// Checks, seeds and optimises each stage, then writes back and runs the finishing steps. True when the solve ran to
/// its end with no failure and no stop request. The stop request is 0 afterwards, except after failed checks (1).
bool SolveCrankModel(CrankModel& model);

/// Builds a model over the phase, solves it and releases it: the run of a solving phase.
bool SolvePhase(Phase& phase, MrvI& scene);
