/*
 * Runs fn for the indices 0 to count - 1 on threads built for the call, or inline in ascending
 * order when one worker would do. Workers share the counter, the stop flag and the first
 * exception; joining every thread before the rethrow keeps these stack variables alive for as long
 * as a thread can use them.
 */
#include "neural/kit/roto/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace RotoPipeline {

void parallelFor(int count, const std::function<void(int)>& fn) {
  // A hardware_concurrency of 0, meaning unknown, or a count of 0 or less gives no workers and
  // takes the inline path.
  const int workers = static_cast<int>(std::min<unsigned>(std::thread::hardware_concurrency(), std::max(count, 0)));
  if (workers <= 1) {
    for (int i = 0; i < count; ++i) fn(i);
    return;
  }
  std::atomic<int32_t> counter{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto work = [&] {
    for (int i = counter.fetch_add(1); i < count && !failed; i = counter.fetch_add(1)) {
      try {
        fn(i);
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  try {
    for (int t = 0; t < workers; ++t) threads.emplace_back(work);
  } catch (...) {
    // A thread that cannot be started leaves the work to those that were.
    std::lock_guard lock(failureMutex);
    if (threads.empty() && !failure) failure = std::current_exception();
  }
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace RotoPipeline
