// The scale of a fresh seed, and the small random perturbations that let a solution escape a symmetric start.
// Perturbations draw from the estimators' process-wide generator: a solve repeats exactly from the same state of it.
#pragma once

#include "engine/bundle/crank_model.h"

/// Scales a fresh seed to the size the solver expects of the object's world size. False when that is not possible.
bool NormaliseSeedScale(CrankObject& object);
/// Moves each solved, unlocked tracker by up to `amount` world sizes on each axis.
void JiggleTrackers(CrankObject& object, double amount);
/// Moves each valid frame's position by up to `amount` world sizes on each axis.
void JiggleCameraPath(CrankObject& object, double amount);
/// Turns each valid frame by up to `amount` radians about each axis.
void JiggleCameraRotations(CrankObject& object, double amount);
