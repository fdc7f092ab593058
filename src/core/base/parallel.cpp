#include "core/base/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/os/assertion.h"
#include "core/os/system_info.h"

namespace {

std::atomic<ParallelServer*> currentServer;
thread_local bool isWorkerThread = false;

int DivideRoundingUp(int64_t count, int64_t parts) { return int((count + parts - 1) / parts); }

}  // namespace

class ParallelServer::Workers {
 public:
  explicit Workers(int count) {
    for (int index = 0; index < count; ++index) threads_.emplace_back(&Workers::Work, this, index);
  }

  ~Workers() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  int Count() const { return int(threads_.size()); }
  bool Busy() const { return busy_; }

  void Run(ParallelTask* task, int first, int count, int chunk) {
    const std::lock_guard oneJob(runMutex_);
    const int wanted = std::min(DivideRoundingUp(count, chunk), Count());
    std::unique_lock lock(mutex_);
    task_ = task;
    next_ = first;
    end_ = int64_t(first) + count;
    chunk_ = chunk;
    invitations_ = wanted;
    busy_ = true;
    lock.unlock();
    if (wanted == Count()) {
      work_.notify_all();
    } else {
      for (int i = 0; i < wanted; ++i) work_.notify_one();
    }

    lock.lock();
    done_.wait(lock, [this] { return invitations_ == 0 && active_ == 0; });
    busy_ = false;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void Work(int index) {
    SetThreadDescription("parallel_server");
    isWorkerThread = true;
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return invitations_ > 0 || closing_; });
      if (closing_) return;
      --invitations_;
      ++active_;
      lock.unlock();
      const std::exception_ptr failure = RunChunks(index);
      lock.lock();
      if (!failure_) failure_ = failure;
      // Every chunk has been handed out, so the caller need not wait for workers that are still waking up.
      invitations_ = 0;
      if (--active_ == 0) done_.notify_one();
    }
  }

  std::exception_ptr RunChunks(int index) {
    try {
      for (int64_t first; (first = next_.fetch_add(chunk_, std::memory_order_relaxed)) < end_;) {
        task_->Run(int(first), int(std::min(chunk_, end_ - first)), index);
      }
      return nullptr;
    } catch (...) {
      next_ = end_;
      return std::current_exception();
    }
  }

  std::mutex runMutex_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  int invitations_ = 0;  // workers that may still join the job
  int active_ = 0;
  bool closing_ = false;
  std::exception_ptr failure_;
  std::atomic<bool> busy_ = false;

  ParallelTask* task_ = nullptr;
  std::atomic<int64_t> next_ = 0;
  int64_t end_ = 0, chunk_ = 1;

  std::vector<std::thread> threads_;
};

ParallelServer::ParallelServer(int requested)
    : workers_(std::make_unique<Workers>(std::clamp(requested, 1, GetProcessorCount()))),
      previous_(currentServer.exchange(this)) {}

ParallelServer::~ParallelServer() {
  ParallelServer* self = this;
  currentServer.compare_exchange_strong(self, previous_);
}

void ParallelServer::Run(ParallelTask* task, int first, int nquant, int chunk) {
  MV_ASSERT(nquant >= 0);
  if (nquant == 0) return;
  if (nquant < chunk || isWorkerThread) return task->Run(first, nquant, 0);
  workers_->Run(task, first, nquant, chunk > 0 ? chunk : DivideRoundingUp(nquant, WorkerCount()));
}

int ParallelServer::WorkerCount() const { return workers_->Count(); }

bool ParallelServer::IsBusy() const { return workers_->Busy(); }

ParallelServer* GetParallelServer() { return currentServer; }

int GetParallelThreadCount() {
  const ParallelServer* server = currentServer;
  return server ? server->WorkerCount() : 0;
}

int ParallelSlotCount() { return std::max(GetParallelThreadCount(), 1); }

int ParallelChunk(int count, int chunksPerWorker) {
  return std::max(DivideRoundingUp(count, int64_t(std::max(chunksPerWorker, 1)) * ParallelSlotCount()), 1);
}

void RunParallel(ParallelTask& task, int count, int chunk) {
  if (count <= 0) return;
  if (ParallelServer* server = currentServer) return server->Run(&task, 0, count, chunk);
  task.Run(0, count, 0);
}
