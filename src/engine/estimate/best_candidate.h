// The parallel search shared by the seeds: each candidate optimised on its own, the lowest figure of merit kept.
#pragma once

#include <functional>
#include <vector>

#include "core/base/parallel.h"
#include "engine/bundle/crank_model.h"

/// Runs the candidates of a seed search in chunks of about 16 a worker. Each call optimises its candidates in turn and
/// keeps the first strictly lowest figure of merit among them, then hands it to `Keep`; how the calls' bests are put
/// together is the search's own. The search stops early on the model's stop request.
template <typename Config>
class CandidateSearchTask : public ParallelTask {
 public:
  using Optimise = std::function<void(Config&)>;

  CandidateSearchTask(const std::vector<Config>& candidates, const CrankModel& model, Optimise optimise)
      : candidates_(candidates), model_(model), optimise_(std::move(optimise)) {}

  void Run(int first, int count, int thread) override {
    Config own;
    own.fom = 1e30;
    for (int i = first; i < first + count && !model_.Stopped(); ++i) {
      Config c = candidates_[i];
      optimise_(c);
      if (c.fom < own.fom) own = c;
    }
    Keep(own, thread);
  }

  void Search() {
    const int count = static_cast<int>(candidates_.size());
    RunParallel(*this, count, ParallelChunk(count, 16));
  }

 protected:
  virtual void Keep(const Config& own, int thread) = 0;

 private:
  const std::vector<Config>& candidates_;
  const CrankModel& model_;
  Optimise optimise_;
};
