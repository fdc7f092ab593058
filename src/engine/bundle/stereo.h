// Stereo pairs in the adjustment.
#pragma once

#include "engine/bundle/crank_model.h"

/// The six values of a pair of cameras at a frame index.
StereoRig::Values CalcSolverStereoValues(const CrankObject& left, const CrankObject& right, int frame);

/// Sets a left eye's `stereoActive`; for a camera, also starts its Fixed axes and holds at their present means.
void UpdateStereoAverages(CrankObject& left);

/// Ties fields of view together, holds camera pairs to their rigs, and makes the two halves of a moving pair agree.
void AddStereoConstraints(CrankModel& model, ConstraintRows& rows);
