/*
 * Runs jobs through a shared pool of worker threads and checks their results, the pool's counters
 * and the records left in the error trace. A job is a function with an untyped argument; starting
 * it gives a handle, and waiting on the handle, or dropping it, gives the worker back. Because the
 * pool and its counters outlive a single test, tests that count threads free the pool before they
 * begin. Failures are provoked by copying a working host callback table and replacing one service
 * in it. Those replacements are plain function pointers, so the state they consult lives in
 * globals that a test sets before its first start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"
#include "refused_memory.h"
#include "test_host.h"
#include "tevra/common/threaded_worker.h"

namespace {

// The pointers lead to counters shared by all the callers, while `value` is the job's own number,
// which fixes both its share of the sum and its result.
struct Job {
  std::atomic<int>* running;
  std::atomic<int>* peak;
  std::atomic<int64_t>* sum;
  int value;
};

// Keeps the highest number of jobs seen running together. A failed exchange reloads `seen`, so the
// loop ends either when this job has stored its count or when another job has stored one at least
// as high.
Kyr_Bool Count(void* argument) {
  auto& job = *static_cast<Job*>(argument);
  const int now = ++*job.running;
  int seen = job.peak->load();
  while (now > seen && !job.peak->compare_exchange_weak(seen, now)) {
  }
  *job.sum += job.value;
  --*job.running;
  return job.value % 1000 != 999;  // a few jobs fail, and their workers stay usable
}

TEST(TevraWorkerPool, HundredThousandJobsFromSeveralThreadsGrowThePoolToTheJobsOutstandingAtOnce) {
  vThreadedWorkerPoolFree();
  const int threadsBefore = tevra_test::ThreadsStarted();
  // The inline count is compared as a difference, since it may already hold jobs from before this
  // test.
  const uint64_t inlineBefore = threadedWorkerPoolStats().inlineJobs;
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(4);
  std::atomic<int> running{0}, peak{0};
  std::atomic<int64_t> sum{0};
  std::atomic<int> failures{0};
  // 25000 divides evenly by 8, giving 3125 full batches. With a remainder, the last batch would
  // run past kJobsEach and repeat values that belong to the next caller.
  constexpr int kCallers = 4, kJobsEach = 25000, kBatch = 8;
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t)
    callers.emplace_back([&, t] {
      // The workers hold pointers into this vector, so it never grows and its entries are
      // overwritten only after the whole previous batch has been waited for.
      std::vector<Job> jobs(kBatch);
      for (int first = 0; first < kJobsEach; first += kBatch) {
        std::vector<ThreadedWorkerHandle> handles;
        for (int i = 0; i < kBatch; ++i) {
          // Every job gets a different value from 0 to 99999: the last one has t = 3, first =
          // 24992 and i = 7, which gives 75000 + 24999.
          jobs[i] = {&running, &peak, &sum, t * kJobsEach + first + i};
          handles.push_back(pThreadedWorkerPoolStart(Count, &jobs[i], &host));
          // A failed assertion here returns from the lambda only, so this caller stops while the
          // others go on.
          ASSERT_TRUE(handles.back());
        }
        for (ThreadedWorkerHandle& handle : handles)
          if (!gbThreadedWorkerPoolWaitUntilCompleted(handle)) ++failures;
      }
    });
  for (std::thread& caller : callers) caller.join();
  constexpr int64_t n = int64_t{kCallers} * kJobsEach;
  // The sum of 0 to 99999 is 4999950000, too large for 32 bits, hence the 64-bit total.
  EXPECT_EQ(sum.load(), n * (n - 1) / 2);
  // The failing values are 999, 1999 and so on up to 99999, one in each thousand, so 100 in all.
  EXPECT_EQ(failures.load(), n / 1000);
  const ThreadedWorkerPoolStats stats = threadedWorkerPoolStats();
  // A worker is made only when none is free: one thread for each job that was ever outstanding at once.
  EXPECT_EQ(stats.threads, stats.peakBusy);
  EXPECT_LE(stats.peakBusy, static_cast<uint32_t>(kCallers * kBatch));
  EXPECT_EQ(stats.busy, 0u);
  EXPECT_EQ(stats.inlineJobs, inlineBefore);
  // This peak is counted inside the jobs, so it can be lower than the pool's own: a worker also
  // counts as busy while its job has not begun or its result has not been collected.
  EXPECT_LE(peak.load(), kCallers * kBatch);
  EXPECT_EQ(tevra_test::ThreadsStarted() - threadsBefore, static_cast<int>(stats.threads));
  vThreadedWorkerPoolFree();
  EXPECT_EQ(threadedWorkerPoolStats().threads, 0u);
  EXPECT_EQ(threadedWorkerPoolStats().peakBusy, 0u);  // the next pool's peak is its own
}

// Yields before it counts, which gives a caller that failed to wait a chance to read the total too
// early.
Kyr_Bool Sleepy(void* argument) {
  auto* done = static_cast<std::atomic<int>*>(argument);
  std::this_thread::yield();
  ++*done;
  return 1;
}

TEST(TevraWorkerPool, ADroppedHandleWaitsAndGivesItsWorkerBack) {
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(2);
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i) {
    // The handle goes out of scope at the end of each pass, so its job has finished before the
    // next one starts. That is why the total can be read below without a wait.
    ThreadedWorkerHandle dropped = pThreadedWorkerPoolStart(Sleepy, &done, &host);
    ASSERT_TRUE(dropped);
  }
  EXPECT_EQ(done.load(), 50);
  const ThreadedWorkerPoolStats stats = threadedWorkerPoolStats();
  EXPECT_EQ(stats.busy, 0u);
  EXPECT_EQ(stats.threads, 1u);  // one job at a time needs one worker
  ThreadedWorkerHandle empty;
  EXPECT_FALSE(gbThreadedWorkerPoolWaitUntilCompleted(empty));
}

TEST(TevraWorkerPool, MorePiecesThanProcessorsEachRunOnceOnAWorker) {
  vThreadedWorkerPoolFree();
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(2);
  // Sized once at construction, because atomics can be neither copied nor moved and the vector
  // could not grow.
  std::vector<std::atomic<int>> done(64);
  struct Piece {
    std::atomic<int>* flag;
  };
  std::vector<Piece> pieces(64);
  // Each piece has its own flag, so a piece that is skipped shows as 0 and one that runs twice as
  // 2.
  for (int i = 0; i < 64; ++i) pieces[i].flag = &done[i];
  EXPECT_TRUE(gbThreadedWorkerPoolRunAll(
      [](void* argument) -> Kyr_Bool {
        ++*static_cast<Piece*>(argument)->flag;
        return 1;
      },
      pieces.data(), sizeof(Piece), 64, &host));
  for (auto& flag : done) EXPECT_EQ(flag.load(), 1);
  const ThreadedWorkerPoolStats stats = threadedWorkerPoolStats();
  EXPECT_EQ(stats.threads, stats.peakBusy);
  // Fewer than 64 threads is also right, since a worker that finishes early can take a later
  // piece.
  EXPECT_LE(stats.threads, 64u);
}

TEST(TevraWorkerPool, ProgressNeverReachesAHundred) {
  std::vector<int> reports;
  auto record = [](void* data, int percent) { static_cast<std::vector<int>*>(data)->push_back(percent); };
  // The first number is the total and the second the work done so far. The four calls give 50/200
  // = 25, then 25 again, which is not reported twice, then 100/200 = 50, and finally 200/200 =
  // 100, which is held at 99.
  ProgressCounter counter{200, 0};
  vProgressAdd(&counter, record, &reports, 50);
  vProgressAdd(&counter, record, &reports, 0);
  vProgressAdd(&counter, record, &reports, 50);
  vProgressAdd(&counter, record, &reports, 100);
  EXPECT_EQ(reports, (std::vector<int>{25, 50, 99}));
  // A total of 0: work done is all but done, and a negative total gives the plain quotient, clamped.
  reports.clear();
  // With a negative total the signs cancel: -50 of -200 is 25 percent.
  ProgressCounter none{0, 0}, negative{-200, 0};
  vProgressAdd(&none, record, &reports, 5);
  vProgressAdd(&negative, record, &reports, -50);
  EXPECT_EQ(reports, (std::vector<int>{99, 25}));
}

}  // namespace

namespace {

/// The messages of the error trace's records, oldest first.
std::vector<std::string> ErrorMessages() {
  std::vector<std::string> messages;
  for (int n = 1; n <= kyr_err_get_error_count(); ++n) {
    const char *func = nullptr, *file = nullptr, *message = nullptr;
    int code = 0, line = 0, number = 0;
    // Records without text are passed over, so the lists compared below hold only messages that
    // say something.
    if (kyr_err_get_error(n, &func, &code, &file, &line, &message, &number) == 0 && message && *message)
      messages.push_back(message);
  }
  return messages;
}

TEST(TevraWorkerPool, ARunThatFailsSaysWhetherAWorkerCouldNotStartOrNotComplete) {
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(2);
  int pieces[4] = {0, 1, 2, 3};
  const tevra_test::TraceOn tracing;
  kyr_err_flush_trace();
  // Only the piece holding 2 returns false; the piece holding 0 succeeds, since the test is for
  // inequality.
  EXPECT_FALSE(gbThreadedWorkerPoolRunAll([](void* argument) -> Kyr_Bool { return *static_cast<int*>(argument) != 2; },
                                          pieces, sizeof(int), 4, &host));
  EXPECT_EQ(ErrorMessages(), std::vector<std::string>{"Failed to complete one or more thread workers"});

  vThreadedWorkerPoolFree();  // a fresh pool must make a worker, which this host cannot start
  HaldenCallbackStruct refusing = host;
  refusing.startThread = [](void*, int32_t*, int (*)(void*), void*) { return false; };
  kyr_err_flush_trace();
  EXPECT_FALSE(gbThreadedWorkerPoolRunAll([](void*) -> Kyr_Bool { return 1; }, pieces, sizeof(int), 4, &refusing));
  EXPECT_EQ(ErrorMessages(), std::vector<std::string>{"Failed to start one or more thread workers"});
  vThreadedWorkerPoolFree();
}

#ifdef TEVRA_TEST_REFUSES_MEMORY
// A run whose worker handles (24 bytes each) find no memory fails alone in a cleared trace, running no piece.
TEST(TevraWorkerPool, ARunWhoseHandlesFindNoMemoryFailsWithCode5) {
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(2);
  std::vector<int> pieces(1000, 0);
  const tevra_test::TraceOn tracing;
  // This record is there to be cleared: the count of 1 checked below shows that the run emptied
  // the trace before adding its own record.
  KYR_ERR_NEW("earlier", KYR_ERR_FAILED, "test", "", 0);
  // 1000 handles of 24 bytes need 24000 bytes, which lies between these two numbers. The pieces,
  // 4000 bytes, are already allocated.
  tevra_test::refusedMemory = {false, 20000, 30000};
  const Kyr_Bool ran =
      gbThreadedWorkerPoolRunAll([](void* argument) -> Kyr_Bool { return ++*static_cast<int*>(argument), 1; },
                                 pieces.data(), sizeof(int), uint32_t(pieces.size()), &host);
  // Reset before any check, because the checks may allocate memory themselves; the result is kept
  // in `ran` for that reason.
  tevra_test::refusedMemory = {};
  EXPECT_FALSE(ran);
  ASSERT_EQ(kyr_err_get_error_count(), 1);
  const char* func = nullptr;
  int code = 0, number = 0;
  ASSERT_EQ(kyr_err_get_error(1, &func, &code, nullptr, nullptr, nullptr, &number), 0);
  EXPECT_STREQ(func, "gbThreadedWorkerPoolRunAll");
  EXPECT_EQ(code, KYR_ERR_NO_MEMORY);
  EXPECT_EQ(number, 1000 * int(sizeof(ThreadedWorkerHandle)));
  // A piece that ran would have raised its element to 1, so 1000 zeros mean that none did.
  EXPECT_EQ(std::count(pieces.begin(), pieces.end(), 0), 1000);
  vThreadedWorkerPoolFree();
}
#endif

}  // namespace

namespace {

// A handshake between two threads: the job sets `started`, the test sets `release`.
struct HeldJob {
  std::atomic<bool> started{false}, release{false};
};

// Occupies its worker until the test sets `release`. The test must do so before it waits on the
// handle, or the wait would not end.
Kyr_Bool HoldUntilReleased(void* argument) {
  auto* job = static_cast<HeldJob*>(argument);
  job->started = true;
  while (!job->release.load()) std::this_thread::yield();
  return 1;
}

// Leaves the id of the thread it ran on in its argument and reports failure, so one job shows both
// where it ran and that its result reaches the waiter.
Kyr_Bool FailOnCallerThread(void* argument) {
  *static_cast<std::thread::id*>(argument) = std::this_thread::get_id();
  return 0;
}

}  // namespace

TEST(TevraWorkerPool, AJobStartedWhileEveryWorkerIsBusyGetsANewWorkerAndTheStartReturnsAtOnce) {
  vThreadedWorkerPoolFree();
  const uint64_t inlineBefore = threadedWorkerPoolStats().inlineJobs;
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(1);  // one processor: no bound on the workers
  HeldJob held[2];
  std::vector<ThreadedWorkerHandle> busy;
  for (HeldJob& job : held) {
    busy.push_back(pThreadedWorkerPoolStart(HoldUntilReleased, &job, &host));
    ASSERT_TRUE(busy.back());
  }
  for (HeldJob& job : held)
    while (!job.started.load()) std::this_thread::yield();  // both run at once: neither waits for the other
  // A default id belongs to no thread, so the checks below can tell a job that never ran from one
  // that ran on the calling thread.
  std::thread::id ranOn;
  ThreadedWorkerHandle third = pThreadedWorkerPoolStart(FailOnCallerThread, &ranOn, &host);
  ASSERT_TRUE(third);
  EXPECT_FALSE(gbThreadedWorkerPoolWaitUntilCompleted(third));
  EXPECT_NE(ranOn, std::thread::id());
  EXPECT_NE(ranOn, std::this_thread::get_id());
  const ThreadedWorkerPoolStats stats = threadedWorkerPoolStats();
  EXPECT_EQ(stats.threads, 3u);
  // Waiting on the third handle gave its worker back, which leaves the two held jobs.
  EXPECT_EQ(stats.busy, 2u);
  EXPECT_EQ(stats.inlineJobs, inlineBefore);
  for (HeldJob& job : held) job.release = true;
  for (ThreadedWorkerHandle& handle : busy) EXPECT_TRUE(gbThreadedWorkerPoolWaitUntilCompleted(handle));
  // Threads are not ended early: the next jobs reuse them.
  ThreadedWorkerHandle next = pThreadedWorkerPoolStart([](void*) -> Kyr_Bool { return 1; }, nullptr, &host);
  EXPECT_TRUE(gbThreadedWorkerPoolWaitUntilCompleted(next));
  EXPECT_EQ(threadedWorkerPoolStats().threads, 3u);
  vThreadedWorkerPoolFree();
}

namespace {

// The parts of a trace record that the tests compare. File, line and message are left out, so
// rewording a message or moving code does not break them.
struct Record {
  std::string function;
  int code, number;
  bool operator==(const Record&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it to print records when a
// comparison fails.
void PrintTo(const Record& r, std::ostream* out) { *out << r.function << " " << r.code << " " << r.number; }

/// The error trace, oldest record first.
std::vector<Record> Records() {
  std::vector<Record> records;
  // Counting down from the highest index puts the record of the function that failed first ahead
  // of the one its caller added. The expected lists below rely on that order.
  for (int n = kyr_err_get_error_count(); n >= 1; --n) {
    const char *func = nullptr, *file = nullptr, *message = nullptr;
    int code = 0, line = 0, number = 0;
    if (kyr_err_get_error(n, &func, &code, &file, &line, &message, &number) == 0)
      records.push_back({func ? func : "", code, number});
  }
  return records;
}

// The pool records its functions under their full signatures, so these two strings must match
// character for character, spaces included.
const std::string kStart =
    "ThreadedWorkerHandle pThreadedWorkerPoolStart(Kyr_Bool (*)(void *), void *, HaldenCallbackStruct *)";
const std::string kWait = "Kyr_Bool gbThreadedWorkerPoolWaitUntilCompleted(ThreadedWorkerHandle)";

HaldenCallbackStruct testHost;  // the host the replaced services below hand on to
std::atomic<int> signalsToRefuse{0};
std::atomic<bool> workerWaitsFail{false};
std::thread::id testThread;

// The first check keeps an idle counter from being decremented; the second settles a race for the
// last refusal. If two threads both read 1, one gets 1 back from the subtraction and refuses, the
// other gets 0 and passes the signal on.
bool RefusingSignal(void* data, void* handle) {
  if (signalsToRefuse.load() > 0 && signalsToRefuse.fetch_sub(1) > 0) return false;
  return testHost.signalSemaphore(data, handle);
}
// Fails on every thread but the test's own, so workers lose their waits while the caller can still
// wait for a result.
bool FailingWorkerWait(void* data, void* handle) {
  if (workerWaitsFail.load() && std::this_thread::get_id() != testThread) return false;
  return testHost.waitSemaphore(data, handle);
}

Kyr_Bool Succeed(void*) { return 1; }

}  // namespace

TEST(TevraWorkerPool, FailuresAreRecordedUnderThePoolsOwnNames) {
  testHost = tevra_test::HaldenCallbacks(1);
  const tevra_test::TraceOn tracing;
  struct Case {
    const char* what;
    HaldenCallbackStruct host;
    std::vector<Record> records;
  };
  HaldenCallbackStruct refusingThread = testHost, badId = testHost, refusingSignal = testHost;
  refusingThread.startThread = [](void*, int32_t*, int (*)(void*), void*) { return false; };
  // Claims success without starting a thread, so the negative id is the only sign of trouble.
  badId.startThread = [](void*, int32_t* id, int (*)(void*), void*) {
    *id = -5;
    return true;
  };
  refusingSignal.signalSemaphore = RefusingSignal;
  const std::vector<Case> cases = {
      {"the host starts no thread", refusingThread, {{"gbThreadedWorkerStart", 1, 0}, {kStart, 1, 0}}},
      {"the thread has no valid id", badId, {{"gbThreadedWorkerStart", 37, 0}, {kStart, 1, 0}}},
      {"the start semaphore cannot be given", refusingSignal, {{"gbThreadedWorkerStart", 1, 0}, {kStart, 1, 0}}},
  };
  for (const Case& c : cases) {
    // An idle worker left from the previous case would be reused, and this case's host would never
    // be asked for a thread.
    vThreadedWorkerPoolFree();
    kyr_err_flush_trace();
    // Set in every case, though only the host with the replaced signal reads it. One refusal is
    // enough to stop the start, and clearing it afterwards lets later signals through.
    signalsToRefuse = 1;
    EXPECT_FALSE(pThreadedWorkerPoolStart(Succeed, nullptr, &c.host)) << c.what;
    signalsToRefuse = 0;
    EXPECT_EQ(Records(), c.records) << c.what;
  }
  vThreadedWorkerPoolFree();
  kyr_err_flush_trace();
  ThreadedWorkerHandle empty;
  EXPECT_FALSE(gbThreadedWorkerPoolWaitUntilCompleted(empty));
  // The -1 has the same bits as 0xFFFFFFFF, the status given for a null worker in the last test.
  EXPECT_EQ(Records(), (std::vector<Record>{{kWait, 1, -1}}));
  ThreadedWorkerHandle failing = pThreadedWorkerPoolStart([](void*) -> Kyr_Bool { return 0; }, nullptr, &testHost);
  // Flushed after the start, so that only what the wait records is compared. Its number, 101, is
  // the status of a job that returned false.
  kyr_err_flush_trace();
  EXPECT_FALSE(gbThreadedWorkerPoolWaitUntilCompleted(failing));
  EXPECT_EQ(Records(), (std::vector<Record>{{kWait, 1, 101}}));
  vThreadedWorkerPoolFree();
}

TEST(TevraWorkerPool, AHandleOutstandingWhenThePoolIsFreedIsStillWaitedFor) {
  const HaldenCallbackStruct host = tevra_test::HaldenCallbacks(2);
  vThreadedWorkerPoolFree();
  HeldJob held;
  ThreadedWorkerHandle handle = pThreadedWorkerPoolStart(HoldUntilReleased, &held, &host);
  ASSERT_TRUE(handle);
  while (!held.started.load()) std::this_thread::yield();
  // Freeing runs on a second thread because it waits for the held job, which is released only on
  // the next line; called here directly, it would not return.
  std::thread freeing([] { vThreadedWorkerPoolFree(); });  // ends the worker after its job
  held.release = true;
  freeing.join();
  EXPECT_EQ(threadedWorkerPoolStats().threads, 0u);
  // The pool already counts no threads, yet the handle still delivers the job's own result.
  EXPECT_TRUE(gbThreadedWorkerPoolWaitUntilCompleted(handle));
  // A new pool serves the next job.
  ThreadedWorkerHandle next = pThreadedWorkerPoolStart(Succeed, nullptr, &host);
  EXPECT_TRUE(gbThreadedWorkerPoolWaitUntilCompleted(next));
  vThreadedWorkerPoolFree();
}

TEST(TevraWorkerPool, AWorkerWhoseThreadCannotWaitAnyMoreLosesItsJobAndIsReplaced) {
  testHost = tevra_test::HaldenCallbacks(1);
  // Must be set before the first start, since the replaced wait compares against it to tell
  // workers from the caller.
  testThread = std::this_thread::get_id();
  HaldenCallbackStruct host = testHost;
  host.waitSemaphore = FailingWorkerWait;
  const tevra_test::TraceOn tracing;
  vThreadedWorkerPoolFree();
  workerWaitsFail = true;
  // Each start still succeeds and the loss shows only in the wait, as status 102. The second pass
  // shows that a lost worker does not serve the next job.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ThreadedWorkerHandle lost = pThreadedWorkerPoolStart(Succeed, nullptr, &host);
    ASSERT_TRUE(lost);
    kyr_err_flush_trace();
    EXPECT_FALSE(gbThreadedWorkerPoolWaitUntilCompleted(lost));
    EXPECT_EQ(Records(), (std::vector<Record>{{kWait, 1, 102}}));
  }
  workerWaitsFail = false;
  ThreadedWorkerHandle served = pThreadedWorkerPoolStart(Succeed, nullptr, &host);
  EXPECT_TRUE(gbThreadedWorkerPoolWaitUntilCompleted(served));
  // The two lost workers are no longer counted; only the one that served the last job is.
  EXPECT_EQ(threadedWorkerPoolStats().threads, 1u);
  vThreadedWorkerPoolFree();
}

namespace {

std::atomic<bool> callerWaitsFail{false};
std::atomic<int> semaphoresDestroyed{0};

// The counterpart of FailingWorkerWait: here only the test's own thread fails, so the worker
// carries on with its job unaware.
bool FailingCallerWait(void* data, void* handle) {
  if (callerWaitsFail.load() && std::this_thread::get_id() == testThread) return false;
  return testHost.waitSemaphore(data, handle);
}
bool CountedDestroy(void* data, void* handle) {
  ++semaphoresDestroyed;
  return testHost.destroySemaphore(data, handle);
}

}  // namespace

// A job whose wait failed may still be running: its worker takes no new job, so the next job runs and its waiter
// hears its own result, not the old job's.
TEST(TevraWorkerPool, AWorkerWhoseJobCouldNotBeWaitedForTakesNoOtherJob) {
  testHost = tevra_test::HaldenCallbacks(1);
  testThread = std::this_thread::get_id();
  HaldenCallbackStruct host = testHost;
  host.waitSemaphore = FailingCallerWait;
  const tevra_test::TraceOn tracing;
  vThreadedWorkerPoolFree();
  HeldJob held;
  ThreadedWorkerHandle first = pThreadedWorkerPoolStart(HoldUntilReleased, &held, &host);
  ASSERT_TRUE(first);
  while (!held.started.load()) std::this_thread::yield();
  // Switched on for this one wait only, because the second job's wait runs on the same thread and
  // has to work.
  callerWaitsFail = true;
  EXPECT_FALSE(gbThreadedWorkerPoolWaitUntilCompleted(first));
  callerWaitsFail = false;
  std::atomic<int> done{0};
  ThreadedWorkerHandle second = pThreadedWorkerPoolStart(Sleepy, &done, &host);
  ASSERT_TRUE(second);
  // Released only after the second job has been handed out, so the first worker is certain to be
  // still occupied at that moment.
  held.release = true;
  EXPECT_TRUE(gbThreadedWorkerPoolWaitUntilCompleted(second));
  EXPECT_EQ(done.load(), 1);
  vThreadedWorkerPoolFree();
  EXPECT_EQ(threadedWorkerPoolStats().threads, 0u);
}

// A host that started a thread but gave it no usable id: the thread's worker and semaphores are kept, not freed
// under it.
TEST(TevraWorkerPool, AThreadStartedWithoutAUsableIdKeepsItsWorker) {
  testHost = tevra_test::HaldenCallbacks(1);
  HaldenCallbackStruct host = testHost;
  // The thread really starts and then its id is overwritten, so the pool sees a failed start while
  // a live thread still uses the worker's semaphores.
  host.startThread = [](void* data, int32_t* id, int (*entry)(void*), void* argument) {
    const bool started = testHost.startThread(data, id, entry, argument);
    *id = -1;
    return started;
  };
  host.destroySemaphore = CountedDestroy;
  const tevra_test::TraceOn tracing;
  vThreadedWorkerPoolFree();
  semaphoresDestroyed = 0;
  EXPECT_FALSE(pThreadedWorkerPoolStart(Succeed, nullptr, &host));
  EXPECT_EQ(semaphoresDestroyed.load(), 0);
  vThreadedWorkerPoolFree();
  EXPECT_EQ(semaphoresDestroyed.load(), 0);
}

namespace {

// The initial and maximum count of each semaphore, in the order they were made.
std::vector<std::pair<int64_t, int64_t>> semaphoresMade;
// How many more semaphores may be made: 0 refuses the next one, and a negative number sets no
// limit.
int semaphoresBeforeRefusal = -1;

bool RecordedCreate(void* data, void** handle, int64_t initial, int64_t maximum) {
  if (semaphoresBeforeRefusal == 0) return false;
  if (semaphoresBeforeRefusal > 0) --semaphoresBeforeRefusal;
  semaphoresMade.emplace_back(initial, maximum);
  return testHost.createSemaphore(data, handle, initial, maximum);
}

// A status below 100 means the job has not ended, and a waiting call can return with one, hence
// the loop. From 100 up it is final: 100 for success, 101 for failure. The 0xFFFFFFFF of a null
// worker would end the loop too.
uint32_t StatusAfterTheJob(ThreadedWorker& worker) {
  uint32_t status = 0;
  do status = uiThreadedWorkerGetStatus(&worker, 1);
  while (status < 100);
  return status;
}

// One worker by itself: its four semaphores, the status of each job, and the thread kept from one job to the next.
TEST(TevraWorkerPool, AWorkerTellsEachJobsStatusOnOneThread) {
  testHost = tevra_test::HaldenCallbacks(1);
  HaldenCallbackStruct host = testHost;
  host.createSemaphore = RecordedCreate;
  const tevra_test::TraceOn tracing;
  EXPECT_EQ(uiThreadedWorkerGetStatus(nullptr, 1), 0xFFFFFFFFu);
  EXPECT_EQ(pstctThreadedWorkerForm(nullptr, &host), nullptr);

  semaphoresMade.clear();
  // Two semaphores are made and the third is refused. The null start semaphore checked below shows
  // that the ones already made do not stay in the worker.
  semaphoresBeforeRefusal = 2;
  kyr_err_flush_trace();
  ThreadedWorker refused;
  EXPECT_EQ(pstctThreadedWorkerForm(&refused, &host), nullptr);
  EXPECT_EQ(Records(), (std::vector<Record>{{"pstctThreadedWorkerForm", 37, 0}}));
  EXPECT_EQ(refused.startSemaphore, nullptr);

  semaphoresMade.clear();
  semaphoresBeforeRefusal = -1;
  ThreadedWorker worker;
  ASSERT_EQ(pstctThreadedWorkerForm(&worker, &host), &worker);
  // start, idle, status and done, in that order
  EXPECT_EQ(semaphoresMade, (std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {1, 1}, {1, 1}, {1, 100}}));
  // No thread exists until the first job starts; from then on the id stays the same for all three
  // jobs.
  EXPECT_EQ(worker.threadId, -1);
  EXPECT_EQ(uiThreadedWorkerGetStatus(&worker, 0), 0u);  // no job yet; without the wait flag it never blocks

  ASSERT_TRUE(gbThreadedWorkerStart(
      &worker, [](void*) -> Kyr_Bool { return 0; }, nullptr, &host));
  const int32_t thread = worker.threadId;
  EXPECT_GE(thread, 0);
  EXPECT_EQ(StatusAfterTheJob(worker), 101u);
  kyr_err_flush_trace();
  ASSERT_TRUE(gbThreadedWorkerStart(
      &worker, [](void*) -> Kyr_Bool { throw std::runtime_error("thrown"); }, nullptr, &host));
  EXPECT_EQ(StatusAfterTheJob(worker), 101u);  // a throw counts as false, and the thread says so in the trace
  EXPECT_EQ(Records(), (std::vector<Record>{{"gbInit", 1, 0}}));
  ASSERT_TRUE(gbThreadedWorkerStart(&worker, Succeed, nullptr, &host));
  EXPECT_EQ(StatusAfterTheJob(worker), 100u);
  // Reading a final status does not use it up, so a second call without the wait flag gives it
  // again.
  EXPECT_EQ(uiThreadedWorkerGetStatus(&worker, 0), 100u);
  EXPECT_EQ(worker.threadId, thread);
  EXPECT_TRUE(gbThreadedWorkerFree(&worker));
  EXPECT_EQ(worker.doneSemaphore, nullptr);
  EXPECT_FALSE(gbThreadedWorkerFree(nullptr));
}

}  // namespace
