// The statistics of a finished solve, kept in the scene for the solver panels and for scripts.
#pragma once

class Phase;
struct CrankModel;

void RecordSolveStats(const CrankModel& model, Phase& phase);
