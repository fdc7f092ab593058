// Zero-weighted trackers take no part in a solve: each is placed afterwards from the solved cameras alone, so that it
// measures the solve rather than steering it.
#pragma once

struct ZeroWeightedSolvers;

/// What Phase::SolveZWT and its two special cases run, for the phases to install.
ZeroWeightedSolvers ZeroWeightedSolverSet();
