/*
 * Runs queued callables on a fixed set of worker threads and lends out slot indices. One mutex
 * guards the queue: Add and the destructor signal `work_` for the workers, while the workers and
 * Discard signal `progress_` for blocked producers and WaitIdle.
 */
#include "core/base/task_queue.h"

#include <algorithm>

TaskQueue::TaskQueue(int bound, int workers) : bound_(std::max(bound, 0)) {
  for (int index = 0; index < std::max(workers, 1); ++index) workers_.emplace_back(&TaskQueue::Work, this, index);
}

TaskQueue::~TaskQueue() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TaskQueue::Add(std::shared_ptr<QueueTask> task) {
  Add([task = std::move(task)](int thread) { task->Run(thread); });
}

void TaskQueue::Add(std::function<void(int thread)> task) {
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this] { return bound_ == 0 || pending_.size() < bound_; });
  pending_.push_back(std::move(task));
  work_.notify_one();
}

void TaskQueue::WaitIdle() {
  std::unique_lock lock(mutex_);
  // A task must not call this: its own count in `running_` would keep the wait from ending.
  progress_.wait(lock, [this] { return pending_.empty() && running_ == 0; });
}

void TaskQueue::Discard() {
  decltype(pending_) dropped;  // destroyed after the lock is released
  const std::lock_guard lock(mutex_);
  dropped.swap(pending_);
  progress_.notify_all();
}

void TaskQueue::Work(int thread) {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return !pending_.empty() || closing_; });
    // Nothing is pending here only when closing, so the backlog runs first.
    if (pending_.empty()) return;
    std::function<void(int)> task = std::move(pending_.front());
    pending_.pop_front();
    ++running_;
    progress_.notify_all();
    lock.unlock();
    task(thread);
    // Frees what the callable holds outside the lock, and before WaitIdle can see the task as
    // finished.
    task = nullptr;
    lock.lock();
    --running_;
    progress_.notify_all();
  }
}

int SlotPool::Acquire() {
  // An empty pool answers 0 at once, as no Release could end the wait.
  if (busy_.empty()) return 0;
  std::unique_lock lock(mutex_);
  const auto firstFree = [this] { return std::find(busy_.begin(), busy_.end(), false); };
  released_.wait(lock, [&] { return firstFree() != busy_.end(); });
  const auto slot = firstFree();
  *slot = true;
  return int(slot - busy_.begin());
}

void SlotPool::Release(int index) {
  const std::lock_guard lock(mutex_);
  if (size_t(index) < busy_.size()) busy_[index] = false;
  released_.notify_one();
}
