#include "tevra/common/threaded_worker.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"

namespace {
constexpr const char* kUnit = "halden/common/tworker_pool";
constexpr const char* kStartName =
    "ThreadedWorkerHandle pThreadedWorkerPoolStart(Kyr_Bool (*)(void *), void *, HaldenCallbackStruct *)";
constexpr const char* kWaitName = "Kyr_Bool gbThreadedWorkerPoolWaitUntilCompleted(ThreadedWorkerHandle)";

/// Where a worker's current job stands.
enum class JobState { None, Pending, Done, Lost };
}  // namespace

struct ThreadedWorker {
  HaldenCallbackStruct callbacks;
  void* startSemaphore = nullptr;  // given once a job (or the stop request) to wake the thread
  void* doneSemaphore = nullptr;   // given by the thread when the job has finished, or is lost
  int32_t threadId = -1;
  WorkFunction work = nullptr;
  void* argument = nullptr;
  bool result = false;
  std::mutex state;  // guards `job`, `result` and `dead`
  JobState job = JobState::None;
  bool dead = false;  // the thread ended as the host's semaphore failed
  std::atomic<bool> stopRequested{false};
  bool retired = false;  // the pool let the worker go while a handle held it: the handle's wait frees it (pool's mutex)
};

namespace {

struct Pool {
  std::mutex mutex;
  std::vector<std::shared_ptr<ThreadedWorker>> workers;
  std::vector<bool> busy;
  uint32_t busyCount = 0, peakBusy = 0;
  uint64_t inlineJobs = 0;
  // Workers taken out of the pool while their thread may still run a job: a wait for it failed. Their threads are
  // ended when the pool is freed.
  std::vector<std::shared_ptr<ThreadedWorker>> abandoned;
  // Workers whose thread the host may have started without a usable id: it can be neither woken to stop nor joined,
  // so what it points at lives to the end of the process.
  std::vector<std::shared_ptr<ThreadedWorker>> strays;
};

Pool& pool() {
  static Pool* instance = new Pool;  // lives to the end of the process: workers may still be waited for at exit
  return *instance;
}

void workerMain(void* argument) {
  auto* worker = static_cast<ThreadedWorker*>(argument);
  const HaldenCallbackStruct& host = worker->callbacks;
  for (;;) {
    if (!host.waitSemaphore(host.semaphorePool, worker->startSemaphore)) {
      // The thread cannot be woken any more: it leaves the pool, and a job given to it is reported lost.
      std::lock_guard lock(worker->state);
      worker->dead = true;
      if (worker->job == JobState::Pending) {
        worker->job = JobState::Lost;
        worker->result = false;
        host.signalSemaphore(host.semaphorePool, worker->doneSemaphore);
      }
      return;
    }
    // A job given before the stop request still runs, so that whoever waits for it hears of it.
    bool pending = false;
    {
      std::lock_guard lock(worker->state);
      pending = worker->job == JobState::Pending;
    }
    if (pending) {
      bool ok = false;
      try {
        ok = worker->work(worker->argument) != 0;
      } catch (...) {
        ok = false;  // the worker stays usable; its caller sees the failure
      }
      {
        std::lock_guard lock(worker->state);
        worker->result = ok;
        worker->job = JobState::Done;
      }
      host.signalSemaphore(host.semaphorePool, worker->doneSemaphore);
    }
    if (worker->stopRequested.load()) return;
  }
}

bool isDead(ThreadedWorker& worker) {
  std::lock_guard lock(worker.state);
  return worker.dead;
}

bool hasThreadServices(const HaldenCallbackStruct* c) {
  return c && c->startThread && c->joinThread && c->createSemaphore && c->waitSemaphore && c->signalSemaphore &&
         c->destroySemaphore;
}

void destroySemaphores(ThreadedWorker& worker) {
  const HaldenCallbackStruct& host = worker.callbacks;
  if (worker.startSemaphore) host.destroySemaphore(host.semaphorePool, worker.startSemaphore);
  if (worker.doneSemaphore) host.destroySemaphore(host.semaphorePool, worker.doneSemaphore);
  worker.startSemaphore = worker.doneSemaphore = nullptr;
}

/// A worker with its semaphores and its thread, or null with the failure recorded. Under the pool's mutex.
std::shared_ptr<ThreadedWorker> formWorker(Pool& p, const HaldenCallbackStruct& callbacks) {
  auto worker = std::make_shared<ThreadedWorker>();
  worker->callbacks = callbacks;
  if (!callbacks.createSemaphore(callbacks.semaphorePool, &worker->startSemaphore, 0, 1) ||
      !callbacks.createSemaphore(callbacks.semaphorePool, &worker->doneSemaphore, 0, 1)) {
    destroySemaphores(*worker);
    KYR_ERR_NEW("pstctThreadedWorkerForm", KYR_ERR_EXTERNAL_LIB, kUnit, "", 0);
    return nullptr;
  }
  if (!callbacks.startThread(callbacks.threadPool, &worker->threadId, workerMain, worker.get())) {
    destroySemaphores(*worker);
    KYR_ERR_NEW("gbThreadedWorkerStart", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  if (worker->threadId < 0) {
    // The host said it started a thread, which then runs on this worker: the worker and its semaphores stay.
    p.strays.push_back(std::move(worker));
    KYR_ERR_NEW("gbThreadedWorkerStart", KYR_ERR_EXTERNAL_LIB, kUnit, "", 0);
    return nullptr;
  }
  return worker;
}

/// Ends a worker's thread (it finishes a job it was given first) and, unless a handle still holds it, its
/// semaphores. Under the pool's mutex.
void endWorker(ThreadedWorker& worker, bool held) {
  const HaldenCallbackStruct& host = worker.callbacks;
  if (!isDead(worker)) {
    worker.stopRequested = true;
    host.signalSemaphore(host.semaphorePool, worker.startSemaphore);
  }
  host.joinThread(host.threadPool, worker.threadId);
  if (held)
    worker.retired = true;
  else
    destroySemaphores(worker);
}

/// A job run on its caller's thread, and what it gave.
struct InlineJob {
  WorkFunction work;
  void* argument;
  bool result = false;
};

void runInline(InlineJob* job) {
  try {
    job->result = job->work(job->argument) != 0;
  } catch (...) {
    job->result = false;
  }
}

void markBusy(Pool& p, size_t slot) {
  p.busy[slot] = true;
  p.peakBusy = std::max(p.peakBusy, ++p.busyCount);
}

}  // namespace

uint32_t uiHaldenPieceCount(const HaldenCallbackStruct* callbacks) {
  if (!callbacks || !callbacks->processorCount) return 1;
  return std::max<uint32_t>(1, callbacks->processorCount(callbacks->processorCountPool));
}

bool bHaldenAborted(const HaldenCallbackStruct* callbacks) {
  return callbacks && callbacks->isCancelled && callbacks->isCancelled(callbacks->reporter) != 0;
}

ThreadedWorkerHandle::ThreadedWorkerHandle(ThreadedWorkerHandle&& other) noexcept
    : worker_(std::exchange(other.worker_, nullptr)),
      inlineRan_(std::exchange(other.inlineRan_, false)),
      inlineResult_(other.inlineResult_) {}

ThreadedWorkerHandle& ThreadedWorkerHandle::operator=(ThreadedWorkerHandle&& other) noexcept {
  if (this != &other) {
    if (worker_) gbThreadedWorkerPoolWaitUntilCompleted(*this);
    worker_ = std::exchange(other.worker_, nullptr);
    inlineRan_ = std::exchange(other.inlineRan_, false);
    inlineResult_ = other.inlineResult_;
  }
  return *this;
}

ThreadedWorkerHandle::~ThreadedWorkerHandle() {
  // A dropped handle still waits for its job: the job's argument belongs to the caller, and the worker goes back.
  if (worker_) gbThreadedWorkerPoolWaitUntilCompleted(*this);
}

ThreadedWorkerHandle pThreadedWorkerPoolStart(WorkFunction work, void* argument,
                                              const HaldenCallbackStruct* callbacks) {
  ThreadedWorkerHandle handle;
  if (!work) {
    KYR_ERR_NEW(kStartName, KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return handle;
  }
  Pool& p = pool();
  std::shared_ptr<ThreadedWorker> chosen;
  if (hasThreadServices(callbacks)) {
    std::lock_guard lock(p.mutex);
    size_t slot = 0;
    while (slot < p.workers.size() && p.busy[slot]) ++slot;
    // A free worker whose thread has ended gives its slot to a new one.
    if (slot < p.workers.size() && isDead(*p.workers[slot])) {
      endWorker(*p.workers[slot], false);
      p.workers.erase(p.workers.begin() + static_cast<std::ptrdiff_t>(slot));
      p.busy.erase(p.busy.begin() + static_cast<std::ptrdiff_t>(slot));
      slot = p.workers.size();
    }
    // No worker free: the pool grows by one, so its threads grow to the most jobs outstanding at once.
    if (slot == p.workers.size()) {
      auto worker = formWorker(p, *callbacks);
      if (!worker) {
        KYR_ERR(kStartName, KYR_ERR_FAILED, kUnit, "", 0);
        return handle;
      }
      p.workers.push_back(std::move(worker));
      p.busy.push_back(false);
    }
    if (slot < p.workers.size()) {
      chosen = p.workers[slot];
      markBusy(p, slot);
      bool lost = false;
      {
        std::lock_guard given(chosen->state);
        chosen->work = work;
        chosen->argument = argument;
        chosen->result = false;
        // A thread that ended just now takes no job: its waiter hears that the job was lost.
        lost = chosen->dead;
        chosen->job = lost ? JobState::Lost : JobState::Pending;
      }
      if (lost) {
        chosen->callbacks.signalSemaphore(chosen->callbacks.semaphorePool, chosen->doneSemaphore);
      } else if (!chosen->callbacks.signalSemaphore(chosen->callbacks.semaphorePool, chosen->startSemaphore)) {
        {
          std::lock_guard taken(chosen->state);
          chosen->job = JobState::None;
        }
        p.busy[slot] = false;
        --p.busyCount;
        KYR_ERR_NEW("gbThreadedWorkerStart", KYR_ERR_FAILED, kUnit, "", 0);
        KYR_ERR(kStartName, KYR_ERR_FAILED, kUnit, "", 0);
        return handle;
      }
    }
  }
  if (chosen) {
    handle.worker_ = std::move(chosen);
    return handle;
  }
  // A host that lends no thread services would leave the job nowhere to run (its calls would go through null
  // pointers): the caller's thread does the job itself.
  {
    std::lock_guard lock(p.mutex);
    ++p.inlineJobs;
  }
  InlineJob job{work, argument};
  runInline(&job);
  const bool ok = job.result;
  handle.inlineRan_ = true;
  handle.inlineResult_ = ok;
  return handle;
}

Kyr_Bool gbThreadedWorkerPoolWaitUntilCompleted(ThreadedWorkerHandle& handle) {
  if (handle.inlineRan_) {
    handle.inlineRan_ = false;
    if (handle.inlineResult_) return 1;
    KYR_ERR_NEW(kWaitName, KYR_ERR_FAILED, kUnit, "", 101);
    return 0;
  }
  const std::shared_ptr<ThreadedWorker> worker = std::exchange(handle.worker_, nullptr);
  if (!worker) {
    KYR_ERR_NEW(kWaitName, KYR_ERR_FAILED, kUnit, "", -1);
    return 0;
  }
  const HaldenCallbackStruct& host = worker->callbacks;
  const bool waited = host.waitSemaphore(host.semaphorePool, worker->doneSemaphore);
  Pool& p = pool();
  bool ran = false, ok = false;
  {
    std::lock_guard lock(p.mutex);
    {
      std::lock_guard state(worker->state);
      ran = waited && worker->job == JobState::Done;
      ok = ran && worker->result;
      worker->job = JobState::None;
    }
    for (size_t slot = 0; slot < p.workers.size(); ++slot)
      if (p.workers[slot] == worker && p.busy[slot]) {
        p.busy[slot] = false;
        --p.busyCount;
        // Not waited for, the job may still be running: the worker can't be given another, which it would skip
        // and whose waiter would hear this job's result. It leaves the pool.
        if (!waited) {
          p.abandoned.push_back(worker);
          p.workers.erase(p.workers.begin() + static_cast<std::ptrdiff_t>(slot));
          p.busy.erase(p.busy.begin() + static_cast<std::ptrdiff_t>(slot));
        }
        break;
      }
    if (worker->retired) destroySemaphores(*worker);
  }
  if (ok) return 1;
  // 101: the work function failed; 102: the job could not be waited for or was never run.
  KYR_ERR_NEW(kWaitName, KYR_ERR_FAILED, kUnit, "", ran ? 101 : 102);
  return 0;
}

void vThreadedWorkerPoolFree() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  for (size_t slot = 0; slot < p.workers.size(); ++slot) endWorker(*p.workers[slot], p.busy[slot]);
  p.workers.clear();
  p.busy.clear();
  // An abandoned worker's thread finishes its job first.
  for (const auto& worker : p.abandoned) endWorker(*worker, false);
  p.abandoned.clear();
  // The next start makes a new pool, whose peak starts from nothing.
  p.busyCount = p.peakBusy = 0;
}

ThreadedWorkerPoolStats threadedWorkerPoolStats() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return {static_cast<uint32_t>(p.workers.size()), p.busyCount, p.peakBusy, p.inlineJobs};
}

Kyr_Bool gbThreadedWorkerPoolRunAll(WorkFunction work, void* first, size_t stride, uint32_t count,
                                    const HaldenCallbackStruct* callbacks) {
  std::vector<ThreadedWorkerHandle> handles;
  handles.reserve(count);
  bool started = true;
  for (uint32_t i = 0; i < count && started; ++i) {
    handles.push_back(pThreadedWorkerPoolStart(work, static_cast<char*>(first) + i * stride, callbacks));
    started = static_cast<bool>(handles.back());
  }
  bool completed = true;
  for (ThreadedWorkerHandle& handle : handles)
    if (handle && !gbThreadedWorkerPoolWaitUntilCompleted(handle)) completed = false;
  // A failed start is told first: it is the cause of any piece that then found no worker.
  if (!started)
    KYR_ERR("gbThreadedWorkerPoolRunAll", KYR_ERR_FAILED, kUnit, "Failed to start one or more thread workers", 0);
  else if (!completed)
    KYR_ERR("gbThreadedWorkerPoolRunAll", KYR_ERR_FAILED, kUnit, "Failed to complete one or more thread workers", 0);
  return started && completed;
}

void vProgressAdd(ProgressCounter* counter, void (*reportProgress)(void*, int), void* userData, double increment) {
  if (!counter || increment == 0) return;
  counter->done += increment;
  if (!reportProgress) return;
  const double p = counter->total > 0 ? counter->done * 100 / counter->total : 0;
  const int percent = p < 0 ? 0 : p >= 100 ? 99 : static_cast<int>(p);
  reportProgress(userData, percent);
}
