// Work that is produced one item at a time and runs behind its producer. Tasks must not throw.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QueueTask {
 public:
  virtual ~QueueTask() = default;
  /// `thread` is the index of the queue's worker.
  virtual void Run(int thread) = 0;
};

class TaskQueue {
 public:
  /// At most `bound` tasks wait at once; 0 means no limit.
  TaskQueue(int bound, int workers);
  /// Runs what is still pending, then ends the workers.
  ~TaskQueue();

  /// Waits for room. The queue lets go of the task once it has run.
  void Add(std::shared_ptr<QueueTask> task);
  void Add(std::function<void(int thread)> task);
  /// Returns when nothing is pending or running.
  void WaitIdle();
  /// Drops the pending tasks without running them.
  void Discard();

 private:
  void Work(int thread);

  const size_t bound_;
  std::mutex mutex_;
  std::condition_variable work_, progress_;
  std::deque<std::function<void(int)>> pending_;
  int running_ = 0;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

/// Hands out the indices of `count` interchangeable resources.
class SlotPool {
 public:
  explicit SlotPool(int count) : busy_(count > 0 ? count : 0) {}
  /// Waits for a free slot and returns the lowest.
  int Acquire();
  void Release(int index);

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<bool> busy_;
};
