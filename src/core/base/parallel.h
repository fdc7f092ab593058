// The process-wide parallel-for. The caller sleeps until all items are done; one job runs at a time.
//
// A job runs inline, as worker 0, when no server exists or when it is started from inside another job, so callers need
// test for neither. An exception thrown by a chunk abandons the chunks not yet begun and is rethrown to the caller.
#pragma once

#include <memory>
#include <type_traits>

class ParallelTask {
 public:
  virtual ~ParallelTask() = default;
  /// Processes items first .. first + count - 1. Calls overlap in time, with disjoint ranges and different `thread`s.
  virtual void Run(int first, int count, int thread) = 0;
};

/// The workers. The newest living server is the one that RunParallel and ParallelFor use.
class ParallelServer {
 public:
  /// Starts min(requested, processor count) workers, at least one.
  explicit ParallelServer(int requested);
  ~ParallelServer();

  /// `chunk` 0 shares the items evenly among the workers. Fewer items than one chunk run inline.
  void Run(ParallelTask* task, int first, int nquant, int chunk = 0);
  int WorkerCount() const;
  bool IsBusy() const;

 private:
  class Workers;
  std::unique_ptr<Workers> workers_;
  ParallelServer* previous_;
};

/// Null when there is none.
ParallelServer* GetParallelServer();
/// The number of workers; 0 without a server.
int GetParallelThreadCount();
/// How many per-worker scratch areas a job needs: every `thread` index is below this.
int ParallelSlotCount();
/// The chunk size that gives each worker about `chunksPerWorker` chunks.
int ParallelChunk(int count, int chunksPerWorker);

/// Runs `task` over the items 0 .. count - 1.
void RunParallel(ParallelTask& task, int count, int chunk = 0);

/// Calls `body(first, count, thread)` for chunks that cover 0 .. count - 1.
template <typename Body>
void ParallelForRanges(int count, Body&& body, int chunk = 0) {
  struct Task : ParallelTask {
    explicit Task(Body& body) : call(body) {}
    void Run(int first, int items, int thread) override { call(first, items, thread); }
    Body& call;
  } task(body);
  RunParallel(task, count, chunk);
}

/// Calls `body(item)` or `body(item, thread)` for each item in 0 .. count - 1. Use chunk 1 for expensive, uneven items.
template <typename Body>
void ParallelFor(int count, Body&& body, int chunk = 0) {
  auto range = [&body](int first, int items, [[maybe_unused]] int thread) {
    for (int item = first; item < first + items; ++item) {
      if constexpr (std::is_invocable_v<Body&, int, int>) {
        body(item, thread);
      } else {
        body(item);
      }
    }
  };
  ParallelForRanges(count, range, chunk);
}
