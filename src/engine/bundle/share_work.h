#pragma once

#include <cstddef>

#include "core/base/parallel.h"

/// ParallelFor for uneven items, which stays on this thread when the job is too small to repay waking the workers.
/// `work` is roughly the number of multiply-adds in all, at the speed of the matrix kernels.
template <typename Body>
void ShareWork(size_t items, double work, Body&& body) {
  constexpr double kWorthSharing = 1e6;
  const int count = static_cast<int>(items);
  ParallelFor(count, body, count < 2 || work < kWorthSharing ? count + 1 : ParallelChunk(count, 32));
}
