#pragma once

#include <cstddef>

#include "core/base/parallel.h"

/// Whether a job of `items` and `work` repays waking the workers. `work` is roughly the number of multiply-adds in
/// all, at the speed of the matrix kernels.
inline bool WorthSharing(size_t items, double work) { return items >= 2 && work >= 1e6; }

/// ParallelFor for uneven items, which stays on this thread when the job is too small to repay waking the workers.
template <typename Body>
void ShareWork(size_t items, double work, Body&& body) {
  const int count = static_cast<int>(items);
  ParallelFor(count, body, WorthSharing(items, work) ? ParallelChunk(count, 32) : count + 1);
}
