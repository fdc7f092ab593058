// The process-wide pool of persistent worker threads on which every parallel CPU operation of the planar tracker
// runs its pieces. Threads and semaphores come from the host callbacks.
//
// A job started while every worker is busy gets a new worker, so the pool's threads grow to the most jobs outstanding
// at once and a start always returns at once; threads live until the pool is freed. A handle is waited for at most
// once; dropping it unwaited waits for its job and gives the worker back.
#pragma once

#include <cstdint>
#include <memory>

#include "kyrrel/linalg/numerics.h"
#include "tevra/common/halden_callbacks.h"

struct ThreadedWorker;
using WorkFunction = Kyr_Bool (*)(void* argument);

class ThreadedWorkerHandle {
 public:
  ThreadedWorkerHandle() = default;
  ThreadedWorkerHandle(ThreadedWorkerHandle&& other) noexcept;
  ThreadedWorkerHandle& operator=(ThreadedWorkerHandle&& other) noexcept;
  ThreadedWorkerHandle(const ThreadedWorkerHandle&) = delete;
  ThreadedWorkerHandle& operator=(const ThreadedWorkerHandle&) = delete;
  ~ThreadedWorkerHandle();

  explicit operator bool() const { return worker_ != nullptr || inlineRan_; }

 private:
  friend ThreadedWorkerHandle pThreadedWorkerPoolStart(WorkFunction, void*, const HaldenCallbackStruct*);
  friend Kyr_Bool gbThreadedWorkerPoolWaitUntilCompleted(ThreadedWorkerHandle& handle);
  std::shared_ptr<ThreadedWorker> worker_;  ///< kept alive for the wait, also when the pool is freed meanwhile
  bool inlineRan_ = false;                  ///< the job ran on the caller's thread (no thread services)
  bool inlineResult_ = false;
};

/// Runs `work(argument)` on a free worker, made when none is free, and returns at once (on the caller's thread, before
/// returning, only when the host lends no thread services). An empty handle, with the failure in the error trace,
/// when a worker could not be made or started.
ThreadedWorkerHandle pThreadedWorkerPoolStart(WorkFunction work, void* argument, const HaldenCallbackStruct* callbacks);

/// Waits for the handle's job and frees its worker; true only when the work function returned true. Empties the
/// handle.
Kyr_Bool gbThreadedWorkerPoolWaitUntilCompleted(ThreadedWorkerHandle& handle);

/// Stops and joins every worker, each after the job it was given; the next start builds a new pool. A handle not yet
/// waited for can still be waited for.
void vThreadedWorkerPoolFree();

/// The pool's figures, for tests and diagnostics.
struct ThreadedWorkerPoolStats {
  uint32_t threads = 0;     ///< worker threads alive
  uint32_t busy = 0;        ///< workers with a job not yet waited for
  uint32_t peakBusy = 0;    ///< the most ever busy at once since the pool was made
  uint64_t inlineJobs = 0;  ///< jobs run on their caller's thread, for want of thread services
};
ThreadedWorkerPoolStats threadedWorkerPoolStats();

/// Runs `work` on each of `count` records (`stride` bytes apart from `first`) through the pool and waits for all.
/// True when every piece returned true and the host did not stop the work.
Kyr_Bool gbThreadedWorkerPoolRunAll(WorkFunction work, void* first, size_t stride, uint32_t count,
                                    const HaldenCallbackStruct* callbacks);

struct ProgressCounter {
  double total = 0;
  double done = 0;
};
/// Adds `increment` and reports done/total as 0..99 per cent.
void vProgressAdd(ProgressCounter* counter, void (*reportProgress)(void*, int), void* userData, double increment);
