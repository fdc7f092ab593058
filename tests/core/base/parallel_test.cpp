/*
 * Checks the primitives that share work among threads: the parallel loop, the bounded task queue
 * and the pool of slots. The loop tests keep a ParallelServer alive for as long as they call
 * ParallelFor. Plain counters and vectors are used on purpose where the primitive itself promises
 * that no two threads touch the same element at once.
 */
#include "core/base/parallel.h"

#include <gtest/gtest.h>

#include <numeric>

#include "core/base/task_queue.h"
#include "core/os/sync.h"

TEST(Parallel, VisitsEveryItemOnceWithPrivateScratch) {
  const ParallelServer server(8);
  for (int count : {0, 1, 3, 100, 1001}) {
    for (int chunk : {0, 1, 16}) {
      // The slot count sizes the scratch, and at() throws for a thread index beyond it. The
      // increments are not atomic, so two threads sharing an index could lose some and the sum
      // would fall short.
      std::vector<int> visits(count), perWorker(ParallelSlotCount());
      const auto visit = [&](int item, int thread) {
        ++visits[item];
        ++perWorker.at(thread);
      };
      ParallelFor(count, visit, chunk);
      EXPECT_EQ(visits, std::vector<int>(count, 1));
      EXPECT_EQ(std::accumulate(perWorker.begin(), perWorker.end(), 0), count);
    }
  }
}

TEST(Parallel, JobsMayNestAndComeFromSeveralThreads) {
  const ParallelServer server(4);
  std::atomic<int> total = 0;
  const auto jobs = [&] {
    // Each round gives 6 * 5 = 30 increments; 50 rounds on two threads make 3000.
    for (int i = 0; i < 50; ++i) ParallelFor(6, [&](int) { ParallelFor(5, [&](int) { ++total; }); });
  };
  std::thread other(jobs);
  jobs();
  other.join();
  EXPECT_EQ(total, 2 * 50 * 6 * 5);
}

TEST(Parallel, AnExceptionReachesTheCaller) {
  const ParallelServer server(4);
  EXPECT_THROW(ParallelFor(
                   100, [](int) { throw std::bad_alloc(); }, 1),
               std::bad_alloc);
  // The workers must still serve a loop after one that threw.
  EXPECT_NO_THROW(ParallelFor(100, [](int) {}));
}

TEST(TaskQueue, KeepsOrderAndFinishesAtDestruction) {
  std::vector<int> order;
  {
    TaskQueue queue(2, 1);
    for (int i = 0; i < 20; ++i) {
      // The tasks push to a vector without a lock, which holds only if they run one at a time.
      queue.Add([&, i](int) { order.push_back(i); });
      if (i != 9) continue;
      // Once idle, the ten tasks for 0 to 9 have run, and the size can be read without a race. The
      // other ten are left to the destructor.
      queue.WaitIdle();
      EXPECT_EQ(order.size(), 10u);
    }
  }
  EXPECT_EQ(order.size(), 20u);
  EXPECT_TRUE(std::ranges::is_sorted(order));
}

TEST(TaskQueue, BoundHoldsTheProducerUntilADiscard) {
  MacEvent gate, added;
  int ran = 0;
  TaskQueue queue(1, 1);
  queue.Add([&](int) { gate.Wait(); });
  // This task waits behind the one held at the gate and fills the queue, so the producer's Add has
  // to block.
  queue.Add([&](int) { ran += 10; });
  std::thread producer([&] {
    queue.Add([&](int) { ++ran; });
    added.Set();
  });
  EXPECT_EQ(added.Wait(30), WAIT_TIMEOUT);
  // Drops the waiting task, whose 10 must never be counted, and so makes room for the producer.
  // The gate opens only after the producer is done, which leaves exactly 1.
  queue.Discard();
  producer.join();
  gate.Set();
  queue.WaitIdle();
  EXPECT_EQ(ran, 1);
}

TEST(SlotPool, WaitsForAReleasedSlot) {
  SlotPool pool(2);
  EXPECT_EQ(pool.Acquire(), 0);
  EXPECT_EQ(pool.Acquire(), 1);
  const std::jthread user([&] { pool.Release(1); });
  // Both slots are taken, so this waits for the other thread's release and gets that same slot
  // back, whichever thread comes first.
  EXPECT_EQ(pool.Acquire(), 1);
}
