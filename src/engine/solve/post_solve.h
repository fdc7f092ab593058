// What happens to the scene after the stages of a solve: the solution and lens results written back, then locked
// lights, flexes and mesh textures brought up to date when the phase asks for them.
#pragma once

struct CrankModel;

/// Writes every object's poses and trackers and every camera's lens results back through the model's phase, after the
/// phase has cleared its solved paths. Fills the model's madeFar, madeZwt and unsolved lists.
void ReloadSolution(CrankModel& model);

/// Lights, flexes and textures, each when the phase wants its step and no stop is requested. Returns 1.
int PostSolveSteps(CrankModel& model);
