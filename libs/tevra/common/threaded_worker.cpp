#include "tevra/common/threaded_worker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"

namespace {
constexpr const char* kUnit = "halden/common/tworker_pool";
constexpr const char* kWorkerUnit = "halden/common/threaded_worker";
constexpr const char* kStartName =
    "ThreadedWorkerHandle pThreadedWorkerPoolStart(Kyr_Bool (*)(void *), void *, HaldenCallbackStruct *)";
constexpr const char* kWaitName = "Kyr_Bool gbThreadedWorkerPoolWaitUntilCompleted(ThreadedWorkerHandle)";

}  // namespace

namespace {

constexpr uint32_t kStatusOutstanding = 0, kStatusTrue = 100, kStatusFalse = 101, kStatusUnreadable = 102;

void setStatus(ThreadedWorker& worker, uint32_t value) {
  const HaldenCallbackStruct& host = worker.callbacks;
  const bool held = host.waitSemaphore(host.semaphoreUserData, worker.statusSemaphore);
  worker.status = value;
  if (held) host.signalSemaphore(host.semaphoreUserData, worker.statusSemaphore);
}

}  // namespace

/// The job loop of a worker's thread: each job's status is written, then `doneSemaphore` and `idleSemaphore` are
/// given. A work function that throws counts as one that returned false, with code 1 under "gbInit" in the thread's
/// trace, and the worker stays usable. 0 when the thread ends on a stop request, -1 when it can't be woken any more.
int gbThreadedWorkerInternalRun(ThreadArgument* argument) {
  ThreadedWorker& worker = *argument->worker;
  const HaldenCallbackStruct& host = worker.callbacks;
  for (;;) {
    if (!host.waitSemaphore(host.semaphoreUserData, worker.startSemaphore)) {
      // The thread cannot be woken any more: it leaves the pool, and a job given to it is lost.
      worker.dead = true;
      setStatus(worker, kStatusUnreadable);
      host.signalSemaphore(host.semaphoreUserData, worker.doneSemaphore);
      host.signalSemaphore(host.semaphoreUserData, worker.idleSemaphore);
      return -1;
    }
    if (worker.stopRequested.load()) return 0;
    bool ok = false;
    try {
      ok = argument->workFunction(argument->workArgument) != 0;
    } catch (...) {
      ok = false;
      KYR_ERR("gbInit", KYR_ERR_FAILED, kWorkerUnit, "", 0);
    }
    setStatus(worker, ok ? kStatusTrue : kStatusFalse);
    host.signalSemaphore(host.semaphoreUserData, worker.doneSemaphore);
    host.signalSemaphore(host.semaphoreUserData, worker.idleSemaphore);
  }
}

namespace {

int workerEntry(void* argument) { return gbThreadedWorkerInternalRun(static_cast<ThreadArgument*>(argument)); }

void destroySemaphores(ThreadedWorker& worker) {
  const HaldenCallbackStruct& host = worker.callbacks;
  for (void** semaphore :
       {&worker.startSemaphore, &worker.idleSemaphore, &worker.statusSemaphore, &worker.doneSemaphore}) {
    if (*semaphore) host.destroySemaphore(host.semaphoreUserData, *semaphore);
    *semaphore = nullptr;
  }
}

bool hasThreadServices(const HaldenCallbackStruct* c) {
  return c && c->startThread && c->joinThread && c->createSemaphore && c->waitSemaphore && c->signalSemaphore &&
         c->destroySemaphore;
}

}  // namespace

ThreadedWorker* pstctThreadedWorkerForm(ThreadedWorker* worker, const HaldenCallbackStruct* callbacks) {
  if (!worker || !callbacks) return nullptr;
  worker->callbacks = *callbacks;
  const struct {
    void** semaphore;
    int64_t initial, maximum;
  } made[] = {{&worker->startSemaphore, 0, 1},
              {&worker->idleSemaphore, 1, 1},
              {&worker->statusSemaphore, 1, 1},
              {&worker->doneSemaphore, 1, 100}};
  for (const auto& m : made)
    if (!callbacks->createSemaphore(callbacks->semaphoreUserData, m.semaphore, m.initial, m.maximum)) {
      destroySemaphores(*worker);
      KYR_ERR_NEW("pstctThreadedWorkerForm", KYR_ERR_EXTERNAL_LIB, kWorkerUnit, "", 0);
      return nullptr;
    }
  worker->threadId = -1;
  worker->status = kStatusOutstanding;
  return worker;
}

Kyr_Bool gbThreadedWorkerStart(ThreadedWorker* worker, WorkFunction work, void* argument,
                               const HaldenCallbackStruct* callbacks) {
  if (!worker || !callbacks) return 0;
  // The worker's own copy of the services is written only once it is idle: its thread reads that copy until then.
  if (!callbacks->waitSemaphore(callbacks->semaphoreUserData, worker->idleSemaphore)) {
    KYR_ERR_NEW("gbThreadedWorkerStart", KYR_ERR_FAILED, kWorkerUnit, "", 0);
    return 0;
  }
  worker->callbacks = *callbacks;
  const HaldenCallbackStruct& host = worker->callbacks;
  // Idle, the thread writes no status until it is given this job.
  worker->status = kStatusOutstanding;
  worker->stopRequested = false;
  worker->threadArgument = {worker, work, argument};
  if (worker->threadId < -1) {
    KYR_ERR_NEW("gbThreadedWorkerStart", KYR_ERR_EXTERNAL_LIB, kWorkerUnit, "", 0);
    return 0;
  }
  if (worker->threadId == -1) {
    worker->threadStarted =
        host.startThread(host.threadUserData, &worker->threadId, workerEntry, &worker->threadArgument);
    if (!worker->threadStarted) {
      worker->threadId = -1;
      KYR_ERR_NEW("gbThreadedWorkerStart", KYR_ERR_FAILED, kWorkerUnit, "", 0);
      return 0;
    }
    if (worker->threadId < 0) {
      KYR_ERR_NEW("gbThreadedWorkerStart", KYR_ERR_EXTERNAL_LIB, kWorkerUnit, "", 0);
      return 0;
    }
  }
  if (worker->dead) {
    // The thread ended just now and takes no job: its waiter hears that the job was lost.
    worker->status = kStatusUnreadable;
    host.signalSemaphore(host.semaphoreUserData, worker->doneSemaphore);
    host.signalSemaphore(host.semaphoreUserData, worker->idleSemaphore);
    return 1;
  }
  if (!host.signalSemaphore(host.semaphoreUserData, worker->startSemaphore)) {
    // No job was handed over: the worker is idle again.
    host.signalSemaphore(host.semaphoreUserData, worker->idleSemaphore);
    KYR_ERR_NEW("gbThreadedWorkerStart", KYR_ERR_FAILED, kWorkerUnit, "", 0);
    return 0;
  }
  return 1;
}

uint32_t uiThreadedWorkerGetStatus(ThreadedWorker* worker, Kyr_Bool wait) {
  if (!worker) return 0xFFFFFFFFu;
  const HaldenCallbackStruct& host = worker->callbacks;
  if ((wait && !host.waitSemaphore(host.semaphoreUserData, worker->doneSemaphore)) ||
      !host.waitSemaphore(host.semaphoreUserData, worker->statusSemaphore)) {
    KYR_ERR_NEW("uiThreadedWorkerGetStatus", KYR_ERR_FAILED, kWorkerUnit, "", 0);
    return kStatusUnreadable;
  }
  const uint32_t status = worker->status;
  if (!host.signalSemaphore(host.semaphoreUserData, worker->statusSemaphore)) {
    KYR_ERR_NEW("uiThreadedWorkerGetStatus", KYR_ERR_FAILED, kWorkerUnit, "", 0);
    return kStatusUnreadable;
  }
  return status;
}

namespace {

/// Stops the thread after the job it was given (the stop request comes once the worker is idle, so that a job
/// handed over but not yet begun still runs) and joins it, also when the worker never had one.
void stopThread(ThreadedWorker& worker) {
  const HaldenCallbackStruct& host = worker.callbacks;
  if (!worker.dead) {
    host.waitSemaphore(host.semaphoreUserData, worker.idleSemaphore);
    worker.stopRequested = true;
    host.signalSemaphore(host.semaphoreUserData, worker.startSemaphore);
  }
  host.joinThread(host.threadUserData, worker.threadId);
}

}  // namespace

Kyr_Bool gbThreadedWorkerFree(ThreadedWorker* worker) {
  if (!worker) return 0;
  stopThread(*worker);
  destroySemaphores(*worker);
  return 1;
}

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

/// Ends a worker's thread (it finishes a job it was given first) and, unless a handle still holds it, its
/// semaphores. Under the pool's mutex.
void endWorker(ThreadedWorker& worker, bool held) {
  if (!held) {
    gbThreadedWorkerFree(&worker);
    return;
  }
  stopThread(worker);
  worker.retired = true;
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
  return std::max<uint32_t>(1, callbacks->processorCount(callbacks->processorCountUserData));
}

bool bHaldenAborted(const HaldenCallbackStruct* callbacks) {
  return callbacks && callbacks->checkAbort && callbacks->checkAbort(callbacks->progressUserData) != 0;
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
    if (slot < p.workers.size() && p.workers[slot]->dead) {
      endWorker(*p.workers[slot], false);
      p.workers.erase(p.workers.begin() + static_cast<std::ptrdiff_t>(slot));
      p.busy.erase(p.busy.begin() + static_cast<std::ptrdiff_t>(slot));
      slot = p.workers.size();
    }
    // No worker free: the pool grows by one, so its threads grow to the most jobs outstanding at once.
    const bool grown = slot == p.workers.size();
    if (grown) {
      try {
        p.workers.reserve(p.workers.size() + 1);
        p.busy.reserve(p.busy.size() + 1);
        chosen = std::make_shared<ThreadedWorker>();
      } catch (const std::bad_alloc&) {
        KYR_ERR_NEW(kStartName, KYR_ERR_NO_MEMORY, kUnit, "", 0);
        return handle;
      }
      if (!pstctThreadedWorkerForm(chosen.get(), callbacks)) {
        KYR_ERR(kStartName, KYR_ERR_FAILED, kUnit, "", 0);
        return handle;
      }
    } else {
      chosen = p.workers[slot];
    }
    if (!gbThreadedWorkerStart(chosen.get(), work, argument, callbacks)) {
      KYR_ERR(kStartName, KYR_ERR_FAILED, kUnit, "", 0);
      if (grown) {
        if (!chosen->threadStarted) {
          destroySemaphores(*chosen);  // nothing runs on the worker
        } else if (chosen->threadId < 0) {
          // The host said it started a thread, which then runs on this worker: the worker and its semaphores stay.
          p.strays.push_back(std::move(chosen));
        } else {
          // Its thread runs, and the start semaphore could not be given: the worker is idle and joins the pool.
          p.workers.push_back(std::move(chosen));
          p.busy.push_back(false);
        }
      }
      return handle;
    }
    if (grown) {
      p.workers.push_back(chosen);
      p.busy.push_back(false);
    }
    markBusy(p, slot);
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
  uint32_t status = kStatusOutstanding;
  do status = uiThreadedWorkerGetStatus(worker.get(), 1);
  while (status < kStatusTrue);
  Pool& p = pool();
  {
    std::lock_guard lock(p.mutex);
    bool found = false;
    for (size_t slot = 0; slot < p.workers.size() && !found; ++slot)
      if (p.workers[slot] == worker && p.busy[slot]) {
        found = true;
        p.busy[slot] = false;
        --p.busyCount;
        // Not waited for, the job may still be running: the worker can't be given another, whose waiter would hear
        // this job's result. It leaves the pool.
        if (status == kStatusUnreadable) {
          p.abandoned.push_back(worker);
          p.workers.erase(p.workers.begin() + static_cast<std::ptrdiff_t>(slot));
          p.busy.erase(p.busy.begin() + static_cast<std::ptrdiff_t>(slot));
        }
      }
    if (worker->retired) {
      destroySemaphores(*worker);
    } else if (!found) {
      // The worker is in no slot of the pool: nothing says whose job it last ran.
      KYR_ERR_NEW(kWaitName, KYR_ERR_FAILED, kUnit, "", static_cast<int>(status));
      return 0;
    }
  }
  const bool ok = status == kStatusTrue;
  if (ok) return 1;
  // 101: the work function failed; 102: the job could not be waited for or was never run.
  KYR_ERR_NEW(kWaitName, KYR_ERR_FAILED, kUnit, "", static_cast<int>(status));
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
  try {
    handles.reserve(count);
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW("gbThreadedWorkerPoolRunAll", KYR_ERR_NO_MEMORY, kUnit, "",
                static_cast<int>(count * sizeof(ThreadedWorkerHandle)));
    return 0;
  }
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
  // Nothing done of nothing (not a number) reports 0; work done of a total of 0 counts as all but done.
  const double p = counter->done * 100 / counter->total;
  const int percent = std::isnan(p) || p < 0 ? 0 : p >= 100 ? 99 : static_cast<int>(p);
  reportProgress(userData, percent);
}
