// A phase log of a test's own while one lives; the log it replaced comes back after it, so that a neighbour sees the
// solver's.
#pragma once

#include "engine/phases/base_phase.h"

class ScopedPhaseLog {
 public:
  explicit ScopedPhaseLog(PhaseLog log) : previous_(InstallPhaseLog(log)) {}
  ScopedPhaseLog(const ScopedPhaseLog&) = delete;
  ScopedPhaseLog& operator=(const ScopedPhaseLog&) = delete;
  ~ScopedPhaseLog() { InstallPhaseLog(previous_); }

 private:
  PhaseLog previous_;
};
