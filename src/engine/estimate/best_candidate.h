// The parallel search shared by the seeds: each candidate optimised on its own, the lowest figure of merit kept.
#pragma once

#include <mutex>
#include <vector>

#include "core/base/parallel.h"
#include "engine/bundle/crank_model.h"

/// Ties keep the earlier candidate within a chunk; between chunks the first to finish wins. The search stops early on
/// the model's stop request; a result with `fom` 1e30 means that no candidate was finished.
template <typename Config, typename Optimise>
Config BestCandidate(const std::vector<Config>& candidates, const CrankModel& model, Optimise&& optimise) {
  Config best;
  best.fom = 1e30;
  std::mutex lock;
  const int count = static_cast<int>(candidates.size());
  ParallelForRanges(
      count,
      [&](int first, int items, int) {
        Config own;
        own.fom = 1e30;
        for (int i = first; i < first + items && !model.Stopped(); ++i) {
          Config c = candidates[i];
          optimise(c);
          if (c.fom < own.fom) own = c;
        }
        std::lock_guard hold(lock);
        if (own.fom < best.fom) best = own;
      },
      ParallelChunk(count, 16));
  return best;
}
