// What happens to the scene after the stages of a solve: the solution and lens results written back, then locked
// lights, flexes and mesh textures brought up to date when the phase asks for them.
#pragma once

#include "core/math/transform.h"

struct CrankModel;

/// Where a solve that no constraint placed leaves the object: a camera starts at its seed position and heading, and a
/// moving object's origin lies at the centre of its solved trackers. Identity for objects that the user placed.
Transform DefaultPlacement(CrankModel& model, int object);
/// Writes one object's path, trackers and error through the phase, moved by its DefaultPlacement.
void WriteObjectSolution(CrankModel& model, int object);

/// Writes every object's poses and trackers and every camera's lens results back through the model's phase, after the
/// phase has cleared its solved paths. Fills the model's madeFar, madeZwt and unsolved lists.
void ReloadSolution(CrankModel& model);

/// Lights, flexes and textures, each when the phase wants its step and no stop is requested. Returns 1.
int PostSolveSteps(CrankModel& model);
