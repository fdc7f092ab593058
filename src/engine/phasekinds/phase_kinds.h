// The kinds' makers, by kind number, for the phase factory. Each family of kinds adds its own.
#pragma once

#include <array>

#include "engine/phasekinds/kind_phase.h"
#include "engine/phases/phase_records.h"

using PhaseMakerTable = std::array<PhaseMaker, kPhaseKindCount + 1>;

void AddSolverKinds(PhaseMakerTable& table);
void AddSettingsKinds(PhaseMakerTable& table);
void AddScalingKinds(PhaseMakerTable& table);
void AddEditKinds(PhaseMakerTable& table);
void AddSpliceKinds(PhaseMakerTable& table);
void AddLockKinds(PhaseMakerTable& table);
void AddFilterAlignKinds(PhaseMakerTable& table);
void AddToolKinds(PhaseMakerTable& table);
void AddLensValueKinds(PhaseMakerTable& table);
void AddZuveDarizKinds(PhaseMakerTable& table);
void AddTrackerKinds(PhaseMakerTable& table);
void AddGrabKinds(PhaseMakerTable& table);
void AddMovingObjectKinds(PhaseMakerTable& table);
void AddMultiplexKinds(PhaseMakerTable& table);
void AddAnimateKinds(PhaseMakerTable& table);
void AddBlendKinds(PhaseMakerTable& table);
void AddAlignmentKinds(PhaseMakerTable& table);
/// Drop onto Mesh and Seed From Mesh.
void AddMeshDropKinds(PhaseMakerTable& table);
/// Stereo Modes, Stereo Locks, Stereo Duplicate and Stereo Values.
void AddStereoKinds(PhaseMakerTable& table);
