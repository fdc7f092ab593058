// Stereo pairs in the adjustment.
#pragma once

#include "engine/bundle/crank_model.h"

/// The six values of a pair of cameras at a frame index.
StereoRig::Values CalcSolverStereoValues(const CrankObject& left, const CrankObject& right, int frame);

/// Sets a left eye's `stereoActive`; for a camera, also starts its Fixed axes and holds at their present means.
void UpdateStereoAverages(CrankObject& left);

/// Ties fields of view together, holds camera pairs to their rigs, and makes the two halves of a moving pair agree.
/// With a system to build, the rows of each frame are built on the parallel server's workers, a block of frames each.
void AddStereoConstraints(CrankModel& model, ConstraintRows& rows);

// What the same rows add to the solve error: the squares of their weighted residuals to `errorSum`, the squares of
// their weights to `weightSum`.
/// The fields of view of every stereo pair.
void StereoFOVError(const CrankModel& model, double& errorSum, double& weightSum);
/// A left camera's rig, over every frame where both eyes are valid.
void StereoPairError(const CrankModel& model, const CrankObject& left, double& errorSum, double& weightSum);
/// A left moving object against its other half, over every frame where the pair and their cameras are valid.
void StereoObjectError(const CrankModel& model, const CrankObject& left, double& errorSum, double& weightSum);
/// StereoFOVError, then the pair or object error of each active, stereo-active left eye.
void AddStereoErrors(const CrankModel& model, double& errorSum, double& weightSum);
