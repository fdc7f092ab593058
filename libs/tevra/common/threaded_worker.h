// The process-wide pool of persistent worker threads on which every parallel CPU operation of the planar tracker
// runs its pieces. Threads and semaphores come from the host callbacks.
//
// A job started while every worker is busy gets a new worker, so the pool's threads grow to the most jobs outstanding
// at once and a start always returns at once; threads live until the pool is freed. A handle is waited for at most
// once; dropping it unwaited waits for its job and gives the worker back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "kyrrel/linalg/numerics.h"
#include "tevra/common/halden_callbacks.h"

using WorkFunction = Kyr_Bool (*)(void* argument);
struct ThreadedWorker;

/// What a worker's thread receives: the worker, and the job it is to run next.
struct ThreadArgument {
  ThreadedWorker* worker = nullptr;
  WorkFunction workFunction = nullptr;
  void* workArgument = nullptr;
};

struct ThreadedWorker {
  void* startSemaphore = nullptr;   // (0, 1): given once a job (or the stop request) to wake the thread
  void* idleSemaphore = nullptr;    // (1, 1): held from a job's start until its thread has finished it
  void* statusSemaphore = nullptr;  // (1, 1): around `status`
  void* doneSemaphore = nullptr;    // (1, 100): given by the thread once after every job
  int32_t threadId = -1;
  bool threadStarted = false;  // the host said it started the thread, whatever id it gave
  // 0 while a job is outstanding, 100 or 101 as its work function returned true or false (or threw), 102 when the
  // thread ended as the host's semaphore failed, so that the job was lost. Written under `statusSemaphore`; atomic
  // only because a thread whose semaphores fail still writes it.
  std::atomic<uint32_t> status{0};
  std::atomic<bool> stopRequested{false};
  HaldenCallbackStruct callbacks;
  ThreadArgument threadArgument;
  std::atomic<bool> dead{false};  // the thread ended as the host's semaphore failed
  bool retired = false;  // the pool let the worker go while a handle held it: the handle's wait frees it (pool's mutex)
};

/// Makes the worker's four semaphores and readies the record (no thread yet); null, with code 37 under
/// "pstctThreadedWorkerForm", when one cannot be made.
ThreadedWorker* pstctThreadedWorkerForm(ThreadedWorker* worker, const HaldenCallbackStruct* callbacks);
/// Hands one job to the worker, waiting while its last job runs and starting its thread on first use.
Kyr_Bool gbThreadedWorkerStart(ThreadedWorker* worker, WorkFunction work, void* argument,
                               const HaldenCallbackStruct* callbacks);
/// 0 while a job is outstanding, 100 or 101 as its work function returned true or false, 102 when the status cannot
/// be read (or the job was lost), 0xFFFFFFFF for no worker. With `wait`, first waits for the end of a job.
uint32_t uiThreadedWorkerGetStatus(ThreadedWorker* worker, Kyr_Bool wait);
/// Stops the thread after its job, joins it and destroys the semaphores.
Kyr_Bool gbThreadedWorkerFree(ThreadedWorker* worker);
/// The job loop of a worker's thread; 0 when it ends on a stop request, -1 when its thread could not go on.
int gbThreadedWorkerInternalRun(ThreadArgument* argument);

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
