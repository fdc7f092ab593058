// How a shot's fetcher shares, queues and separates the reads that its callers ask for.
#include "engine/frames/frame_fetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/base/parallel.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "engine/formats/reader.h"
#include "support/core/scoped_pref.h"

namespace {

/// Ten frames of 8 by 8 pixels.
class SmallReader : public Reader {
 public:
  bool Open(const std::string&) override { return true; }
  int Width() const override { return 8; }
  int Height() const override { return 8; }
  double FrameRate() const override { return 24; }
  double ImageAspect() const override { return 1; }
  int FrameCount() const override { return 10; }
  char FormatCode() const override { return kReaderImageList; }
};

/// Frames that come only when the test lets them, counting each read.
class GatedReader final : public SmallReader {
 public:
  using SmallReader::Open;
  int ThreadingMode() const override { return 1; }
  ImgPtr GetFrame(int frame, const FetchOptions&) override {
    std::unique_lock lock(mutex_);
    ++reads_[frame];
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    return ImgBuffer::Create(8, 8, kDepth8);
  }

  void Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void WaitForRead(int frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reads_[frame] > 0; });
  }
  int Reads(int frame) {
    const std::lock_guard lock(mutex_);
    return reads_[frame];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, int> reads_;
  bool open_ = false;
};

FetchRequest Frame(int frame) {
  FetchRequest request;
  request.frame = frame;
  return request;
}

/// The threads of this process that carry the workers' name, as the platform keeps it (15 characters).
int NamedWorkers() {
  int named = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    named += name == std::string("FrameCompanyWorkerThread").substr(0, 15);
  }
  return named;
}

class Fetching : public testing::Test {
 protected:
  // One worker, so that what is queued behind a read stays queued while the test looks.
  ScopedPref threads{Pref::rdrthread, 2}, workers{Pref::framesInFlight, 1}, reads{Pref::readsInFlight, 0};
  GatedReader reader;
};

TEST_F(Fetching, CallersOfOneFrameShareOneReadAndQueuedWorkAnswersAsOnItsWay) {
  FrameFetcher fetcher(reader, 10, "gated", {});
  ImgPtr first, second;
  std::thread a([&] { first = fetcher.GetFrame(Frame(3)); });
  reader.WaitForRead(3);
  std::thread b([&] { second = fetcher.GetFrame(Frame(3)); });
  // While frame 3 is read: 5 goes on the demand queue, and a prefetch of it or of 3 needs nothing more.
  EXPECT_FALSE(fetcher.PrefetchUrgent(Frame(5)));
  EXPECT_TRUE(fetcher.Prefetch(Frame(5)));
  EXPECT_TRUE(fetcher.Prefetch(Frame(3)));
  EXPECT_FALSE(fetcher.Prefetch(Frame(6)));
  EXPECT_FALSE(fetcher.Prefetch(Frame(6)));
  reader.Open();
  a.join();
  b.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->Frame(), 3);
  EXPECT_EQ(reader.Reads(3), 1);
  // The queued frames are read once each and then served from memory.
  EXPECT_TRUE(fetcher.GetFrame(Frame(5)));
  EXPECT_TRUE(fetcher.GetFrame(Frame(6)));
  EXPECT_EQ(reader.Reads(5), 1);
  EXPECT_EQ(reader.Reads(6), 1);
  EXPECT_TRUE(fetcher.PrefetchUrgent(Frame(5)));
}

TEST_F(Fetching, RequestsThatDoNotMatchAreReadApartAndTheLaterOneIsKept) {
  reader.Open();
  FrameFetcher fetcher(reader, 10, "gated", {});
  FetchRequest brighter = Frame(4);
  brighter.exposure = 1;
  ASSERT_TRUE(fetcher.GetFrame(Frame(4)));
  ASSERT_TRUE(fetcher.GetFrame(brighter));
  EXPECT_EQ(reader.Reads(4), 2);
  EXPECT_TRUE(fetcher.PrefetchUrgent(brighter));
  EXPECT_FALSE(fetcher.PrefetchUrgent(Frame(4)));
}

TEST_F(Fetching, APauseWaitsForNothingWhenIdleAndHoldsNewCallersUntilResume) {
  reader.Open();
  FrameFetcher fetcher(reader, 10, "gated", {});
  fetcher.Pause();
  std::atomic<bool> served = false;
  std::thread caller([&] { served = fetcher.GetFrame(Frame(2)) != nullptr; });
  EXPECT_EQ(reader.Reads(2), 0);
  fetcher.Resume();
  caller.join();
  EXPECT_TRUE(served);
  EXPECT_EQ(reader.Reads(2), 1);
}

/// Frames best read in order, whose reads end their turn as soon as they begin and then wait for the next read.
class EarlyTurnReader final : public SmallReader {
 public:
  ImgPtr GetFrame(int frame, const FetchOptions&) override {
    EndReadTurnEarly();
    std::unique_lock lock(mutex_);
    begun_.insert(frame);
    changed_.notify_all();
    if (frame == 0) overlapped_ = changed_.wait_for(lock, std::chrono::seconds(30), [&] { return begun_.contains(1); });
    return ImgBuffer::Create(8, 8, kDepth8);
  }
  void WaitForRead(int frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return begun_.contains(frame); });
  }
  bool Overlapped() {
    const std::lock_guard lock(mutex_);
    return overlapped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> begun_;
  bool overlapped_ = false;
};

// A reader of frames best read in order gets one read at a time, but once it has ended its turn the next read
// begins beside it: a movie's frame is converted while the next one is decoded.
TEST(FetchingInTurn, AReadThatEndsItsTurnEarlyLetsTheNextBeginBesideIt) {
  const ScopedPref threads{Pref::rdrthread, 2}, workers{Pref::framesInFlight, 2}, reads{Pref::readsInFlight, 0};
  const ParallelServer server(2);
  EarlyTurnReader reader;
  FrameFetcher fetcher(reader, 10, "early", {});
  ImgPtr first, second;
  std::thread a([&] { first = fetcher.GetFrame(Frame(0)); });
  reader.WaitForRead(0);
  std::thread b([&] { second = fetcher.GetFrame(Frame(1)); });
  a.join();
  b.join();
  EXPECT_TRUE(first && second);
  EXPECT_TRUE(reader.Overlapped());
}

TEST_F(Fetching, WorkersAreNamedForDebuggersAndCrashReports) {
  reader.Open();
  const int before = NamedWorkers();
  {
    FrameFetcher fetcher(reader, 10, "gated", {});
    // The worker names itself before it takes any work.
    ASSERT_TRUE(fetcher.GetFrame(Frame(1)));
    EXPECT_EQ(NamedWorkers(), before + 1);
  }
  EXPECT_EQ(NamedWorkers(), before);
}

// A fetcher ends only while running, with nobody inside it; its owner's breaking that is a fatal check.
class FetcherMisuse : public Fetching {
 protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }
  /// Holds the one worker in a read of frame 1.
  void HoldTheWorker(FrameFetcher& fetcher) {
    fetcher.Prefetch(Frame(1));
    reader.WaitForRead(1);
  }
  /// Returns once the fetcher's end has begun: an urgent frame queued before it would be on its way.
  void WaitUntilEnding(FrameFetcher& fetcher) {
    for (int probe = 100;; ++probe) {
      fetcher.PrefetchUrgent(Frame(probe));
      if (!fetcher.Prefetch(Frame(probe))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  std::string style_;
};

TEST_F(FetcherMisuse, EndingAPausedFetcherIsAFatalCheck) {
  reader.Open();
  EXPECT_DEATH(
      {
        auto* fetcher = new FrameFetcher(reader, 10, "gated", {});
        fetcher->Pause();
        delete fetcher;
      },
      "!pause && !pause_count");
  // Paused and resumed, it ends quietly.
  auto* fetcher = new FrameFetcher(reader, 10, "gated", {});
  fetcher->Pause();
  fetcher->Resume();
  delete fetcher;
}

TEST_F(FetcherMisuse, AskingAnEndingFetcherForAFrameIsAFatalCheck) {
  auto* fetcher = new FrameFetcher(reader, 10, "gated", {});
  HoldTheWorker(*fetcher);
  std::thread end([fetcher] { delete fetcher; });
  WaitUntilEnding(*fetcher);
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  try {
    fetcher->GetFrame(Frame(2));
    ADD_FAILURE() << "no check";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()).substr(0, 12), "!m_shutdown ");
  }
  SetAssertHandler(previous);
  reader.Open();
  end.join();
}

TEST_F(FetcherMisuse, EndingAFetcherThatACallerWaitsOnIsAFatalCheck) {
  EXPECT_DEATH(
      {
        auto* fetcher = new FrameFetcher(reader, 10, "gated", {});
        HoldTheWorker(*fetcher);
        std::thread caller([fetcher] { fetcher->GetFrame(Frame(2)); });
        caller.detach();
        while (!fetcher->Prefetch(Frame(2))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::thread end([fetcher] { delete fetcher; });
        WaitUntilEnding(*fetcher);
        reader.Open();  // the worker ends after its read, leaving frame 2 unread
        end.join();
      },
      "n == availidx.Count");
}

}  // namespace
