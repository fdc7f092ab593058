// Zero-weighted trackers take no part in a solve: each is placed afterwards from the solved cameras alone, so that it
// measures the solve rather than steering it.
#pragma once

class Phase;

/// Solves one zero-weighted tracker through a writable phase and stores its position, error and far flag. A tracker
/// with too few solved frames is left unsolved.
void SolveZWT(Phase& phase, int tracker);
