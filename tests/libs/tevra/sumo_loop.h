// An outer Levenberg-Marquardt loop over the optimiser's single iteration, as a caller of the optimiser runs one.
#pragma once

#include <algorithm>

#include "tevra/sumo/sumo.h"

namespace tevra_test {

struct LoopResult {
  int iterations = 0;
  int keptSteps = 0;
  bool stalled = false;  ///< ended because no step lowered the cost any more
  double finalCost = 0;
};

/// Steps the whole problem until no step lowers the cost (the damping passes 1e12) or `maxIterations`: the damping
/// falls tenfold after a kept step and rises tenfold after an undone one. False when an iteration fails.
inline bool IterateToMinimum(Sumo& sumo, LoopResult* result = nullptr, int maxIterations = 50, double lambda = 1e-3) {
  LoopResult out;
  uint32_t first = 0, last = kSumoNoIndex;
  if (!bSumoCreateOffdiagBlocksBranch(sumo, sumo.root, &first, &last)) return false;
  sumo.residualStale = true;
  while (out.iterations < maxIterations && !out.stalled) {
    int accepted = 0;
    double improvement = 0;
    if (!bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_MULTIPLICATIVE, first, lambda, last,
                                        &accepted, &improvement, sumo.callbacks))
      return false;
    ++out.iterations;
    if (accepted) {
      ++out.keptSteps;
      lambda = std::max(lambda / 10, 1e-12);
    } else {
      lambda = lambda == 0 ? 1e-6 : lambda * 10;
      out.stalled = lambda > 1e12;
    }
  }
  out.finalCost = sumo.storedResidual;
  if (result) *result = out;
  return true;
}

}  // namespace tevra_test
