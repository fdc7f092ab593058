#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/formats/alpha_sequence.h"
#include "engine/frames/frame_cache.h"

class Reader;

/// Whether the fetchers' workers spread their preprocessing over the parallel server. It must be off while a parallel
/// job waits for frames.
extern std::atomic<bool> prepParallel;

/// While it lives the fetchers preprocess on their own threads alone, as with the preprocessor's panel closed; the
/// setting before it comes back after.
class PrepParallelOff {
 public:
  PrepParallelOff() : before_(prepParallel.exchange(false)) {}
  PrepParallelOff(const PrepParallelOff&) = delete;
  ~PrepParallelOff() { prepParallel = before_; }

 private:
  bool before_;
};

/// Reads and preprocesses one shot's frames on threads of its own, and keeps them in its cache. Safe on any thread.
class FrameFetcher {
 public:
  /// The reader must outlive it. `shotFrames` is the length of the shot's range, in source frames.
  FrameFetcher(Reader& reader, int shotFrames, std::string fileName, AlphaSequenceLoader alpha);
  /// Only while running: not paused, and with no caller still in GetFrame.
  ~FrameFetcher();

  /// Waits for the image. A frame that can't be read is blank.
  ImgPtr GetFrame(const FetchRequest& request);
  /// True when it is in memory; otherwise it is queued like a frame that somebody waits for.
  bool PrefetchUrgent(const FetchRequest& request);
  /// True when it is in memory or on its way; otherwise it is queued, to be read if there is room.
  bool Prefetch(const FetchRequest& request);
  void CancelPrefetches();

  /// Cancels the prefetches and waits for the rest. New requests then wait for Resume. Pauses nest.
  void Pause();
  void Resume();

  /// Drops the cached image of that source frame under the fetcher's own lock; false when none was cached.
  bool DropFrame(int frame);
  /// Counts the cached frames that no longer fit the shot, and with `drop` drops them.
  int InvalidateShot(MrvI& scene, int shot, bool drop);
  /// Keeps the last frame as it was read, for while its preprocessing is being adjusted: asked for again, it is
  /// preprocessed anew from the kept source. Turning it on or off lets go of the kept frame.
  void KeepLastFrame(bool keep);
  bool KeepsLastFrame();
  /// Keeps at most that many frames of the shot cached, dropping the one farthest from the frame read first; 0 lifts
  /// the cap.
  void LimitCachedFrames(int frames);
  /// Straight from the reader, with its separate alpha; null on failure.
  ImgPtr ReadSource(int frame, const FetchOptions& options);

  FrameCache& Cache() { return cache_; }

 private:
  struct Job {
    FetchRequest request;
    bool awaited = false, done = false;
    ImgPtr result;
    std::vector<std::shared_ptr<Job>> followers;  // matching requests that wait for this read
  };
  using JobPtr = std::shared_ptr<Job>;
  using Jobs = std::deque<JobPtr>;
  using Lock = std::unique_lock<std::mutex>;

  static JobPtr Find(const Jobs& jobs, const FetchRequest& request);
  Lock LockUnpaused();
  JobPtr FindOrDemand(const FetchRequest& request);
  JobPtr Enqueue(Jobs& queue, const FetchRequest& request);
  void DropUnawaited();
  JobPtr TakeJob();
  void Work();
  /// Ends the workers and waits for them.
  void Stop();
  /// `ticket` orders the reads of a reader that wants them in sequence; -1 reads outside that order.
  ImgPtr ReadFrame(const FetchRequest& request, int64_t ticket);
  ImgPtr ReadOrBlank(const FetchRequest& request, int64_t ticket);
  ImgPtr ReadInTurn(int frame, const FetchOptions& options, int64_t ticket);
  void SkipTurn(int64_t ticket);
  void Finish(const JobPtr& job, ImgPtr image);

  Reader& reader_;
  const std::string fileName_;
  const AlphaSequenceLoader alpha_;
  FrameCache cache_;

  std::mutex mutex_;
  std::condition_variable work_, progress_;
  Jobs demand_, prefetch_, running_;
  std::vector<std::thread> workers_;
  int shotFrames_, idle_ = 0, pauses_ = 0;
  int pauseWaiters_ = 0;  // callers held back by a pause
  int waiters_ = 0;       // callers waiting in GetFrame for a read
  int64_t readsBegun_ = 0, readsEnded_ = 0;
  bool shutdown_ = false;

  // Reads under way are limited apart from the workers, and to one at a time with the "read1f" preference. A reader
  // that decodes best in order (a movie) gets one read at a time, in the order in which the workers took the jobs.
  std::mutex readMutex_;
  std::condition_variable readDone_;
  int readPermits_ = 1;
  bool ordered_ = false;
  int64_t nextTicket_ = 0, servingTicket_ = 0;

  std::mutex lastMutex_;
  bool keepLast_ = false;
  int lastFrame_ = -1;
  FetchOptions lastOptions_;
  ImgPtr lastImage_;
};
