/*
 * Turns requests for frames into jobs that worker threads read, preprocess and put into the shot's
 * cache, while callers of GetFrame wait for the result. Workers take demanded jobs before
 * prefetches, and requests that match share one read. mutex_ guards the queues, pauses and job
 * states and is taken before the registry's lock; readMutex_ guards the permits and tickets of
 * reads, and lastMutex_ the last image kept. For a reader whose threading mode is 0, a single
 * permit and tickets make the workers' reads begin in the order the jobs were taken.
 */
#include "engine/frames/frame_fetcher.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/image/placeholder_buffers.h"
#include "core/os/assertion.h"
#include "core/os/system_info.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/media_report.h"
#include "engine/formats/reader.h"
#include "engine/preprocess/prep_pipeline.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

std::atomic<bool> prepParallel{false};

namespace {

/// Values of the "rdrthread" preference.
constexpr int kThreadNone = 0, kThreadCapable = 1;

int ThreadingModeFor(const Reader& reader) {
  if (GetParallelThreadCount() == 0) return kThreadNone;
  const int mode = PrefInt(Pref::rdrthread);
  return mode == kThreadCapable ? reader.ThreadingMode() : mode;
}

constexpr int kBlankWidth = 1920, kBlankHeight = 1080;

// As debuggers and crash reports show the workers (cut to the platform's 15 characters).
constexpr const char* kWorkerThreadName = "FrameCompanyWorkerThread";

}  // namespace

FrameFetcher::FrameFetcher(Reader& reader, int shotFrames, std::string fileName, AlphaSequenceLoader alpha)
    : reader_(reader), fileName_(std::move(fileName)), alpha_(std::move(alpha)), shotFrames_(shotFrames) {
  int inFlight = PrefInt(Pref::framesInFlight);
  if (inFlight <= 0) inFlight = std::max(1, GetParallelThreadCount());
  const int workers = ThreadingModeFor(reader) != kThreadNone ? inFlight : 1;
  const int reads = PrefInt(Pref::readsInFlight);
  ordered_ = reader.ThreadingMode() == 0;
  // The reader's own mode counts here, not the preference: with 8 workers forced on a reader of
  // mode 0 there is still 1 permit. Otherwise a readsInFlight of 3 gives 3, and 0 gives 8.
  readPermits_ = PrefBool(Pref::read1f) || ordered_ ? 1 : reads > 0 ? reads : workers;
  workers_.reserve(workers);
  try {
    for (int i = 0; i < workers; ++i)
      workers_.emplace_back([this] {
        SetThreadDescription(kWorkerThreadName);
        Work();
      });
  } catch (const std::system_error& failure) {
    // The workers already started end before the failure goes on.
    Stop();
    // A constructor that throws doesn't run the destructor, and destroying a std::thread that is
    // still joinable ends the program, hence the Stop above. The error code is passed on.
    throw std::system_error(failure.code(), "thread constructor failed");
  }
}

void FrameFetcher::Stop() {
  {
    const Lock lock(mutex_);
    // Set under the lock, so that a worker between its test and its sleep can't miss the wake-up.
    // The joins come after the lock is let go, because a worker needs it to finish.
    shutdown_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

// The owner ends a fetcher on its own thread once nothing else uses it: every Pause has had its Resume, and no
// caller is still inside GetFrame. A caller left waiting would wake into a fetcher that is gone.
FrameFetcher::~FrameFetcher() {
  {
    const Lock lock(mutex_);
    if (pauses_ != 0 || pauseWaiters_ != 0) AssertFailed("!pause && !pause_count");
  }
  Stop();
  const Lock lock(mutex_);
  if (waiters_ != 0) AssertFailed("n == availidx.Count()");
}

FrameFetcher::JobPtr FrameFetcher::Find(const Jobs& jobs, const FetchRequest& request) {
  for (const JobPtr& job : jobs)
    if (job->request.frame == request.frame && request.Matches(job->request)) return job;
  return nullptr;
}

FrameFetcher::Lock FrameFetcher::LockUnpaused() {
  Lock lock(mutex_);
  if (pauses_ == 0) return lock;
  ++pauseWaiters_;
  progress_.wait(lock, [&] { return pauses_ == 0 || shutdown_; });
  --pauseWaiters_;
  return lock;
}

FrameFetcher::JobPtr FrameFetcher::Enqueue(Jobs& queue, const FetchRequest& request) {
  auto job = std::make_shared<Job>();
  job->request = request;
  queue.push_back(job);
  work_.notify_one();
  return job;
}

FrameFetcher::JobPtr FrameFetcher::FindOrDemand(const FetchRequest& request) {
  if (JobPtr job = Find(demand_, request)) return job;
  // prefetch_ isn't searched: a frame waiting there is queued again as a demand, and TakeJob later
  // passes over the prefetch if the frame is cached or being read.
  if (JobPtr job = Find(running_, request)) return job;
  return Enqueue(demand_, request);
}

ImgPtr FrameFetcher::GetFrame(const FetchRequest& request) {
  if (ImgPtr image = cache_.Lookup(request)) return image;
  Lock lock = LockUnpaused();
  if (shutdown_) AssertFailed("!m_shutdown");
  // Looked up again, as a worker may have finished the frame before the lock was won; without this
  // the caller would queue a job just to have a worker find the image here.
  if (ImgPtr image = cache_.Lookup(request)) return image;
  const JobPtr job = FindOrDemand(request);
  // Keeps DropUnawaited from removing the job, which would leave this caller waiting for good. The
  // result is taken from the job, since the cache may have evicted the frame or not kept it.
  job->awaited = true;
  ++waiters_;
  progress_.wait(lock, [&] { return job->done; });
  --waiters_;
  return job->result;
}

bool FrameFetcher::PrefetchUrgent(const FetchRequest& request) {
  if (cache_.Holds(request)) return true;
  Lock lock = LockUnpaused();
  if (shutdown_) return false;
  if (cache_.Holds(request)) return true;
  if (!Find(demand_, request) && !Find(running_, request)) Enqueue(demand_, request);
  return false;
}

bool FrameFetcher::Prefetch(const FetchRequest& request) {
  if (cache_.Holds(request)) return true;
  Lock lock = LockUnpaused();
  if (shutdown_) return false;
  if (cache_.Holds(request)) return true;
  if (Find(demand_, request) || Find(running_, request)) return true;
  if (!Find(prefetch_, request)) Enqueue(prefetch_, request);
  return false;
}

void FrameFetcher::DropUnawaited() {
  prefetch_.clear();
  std::erase_if(demand_, [](const JobPtr& job) { return !job->awaited; });
  progress_.notify_all();
}

void FrameFetcher::CancelPrefetches() {
  const Lock lock(mutex_);
  DropUnawaited();
}

void FrameFetcher::Pause() {
  Lock lock(mutex_);
  DropUnawaited();
  // Raised before the wait, so that LockUnpaused holds back new requests while the awaited and
  // running jobs finish. Pauses nest: two need two Resumes.
  ++pauses_;
  progress_.wait(lock, [&] { return (demand_.empty() && running_.empty()) || shutdown_; });
}

void FrameFetcher::Resume() {
  {
    const Lock lock(mutex_);
    if (pauses_ > 0) --pauses_;
  }
  progress_.notify_all();
}

void FrameFetcher::Finish(const JobPtr& job, ImgPtr image) {
  job->result = image;
  job->done = true;
  // Followers are matching jobs that TakeJob hung on this one; their callers wait on their own
  // `done`. Runs under mutex_.
  for (const JobPtr& follower : job->followers) Finish(follower, image);
  job->followers.clear();
}

FrameFetcher::JobPtr FrameFetcher::TakeJob() {
  while (!demand_.empty()) {
    JobPtr job = demand_.front();
    demand_.pop_front();
    if (ImgPtr image = cache_.Lookup(job->request)) {
      Finish(job, std::move(image));
      progress_.notify_all();
      continue;
    }
    if (JobPtr same = Find(running_, job->request)) {
      same->followers.push_back(std::move(job));
      continue;
    }
    return job;
  }
  while (!prefetch_.empty()) {
    JobPtr job = prefetch_.front();
    prefetch_.pop_front();
    // Without room this one is dropped; the rest are weighed again on later turns.
    if (!cache_.HasRoomToPrefetch(shotFrames_, int(running_.size()))) break;
    if (cache_.Holds(job->request) || Find(running_, job->request)) continue;
    return job;
  }
  return nullptr;
}

void FrameFetcher::Work() {
  Lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return shutdown_ || !demand_.empty() || !prefetch_.empty(); });
    if (shutdown_) return;
    const JobPtr job = TakeJob();
    if (!job) continue;
    // Listed before the lock is let go, so that Pause waits for it and later requests for the
    // frame join it.
    running_.push_back(job);
    ++readsBegun_;
    const int64_t ticket = nextTicket_++;
    lock.unlock();
    ImgPtr image = ReadOrBlank(job->request, ticket);
    lock.lock();
    ++readsEnded_;
    const auto i = std::ranges::find(running_, job), n = running_.end();
    MV_ASSERT(i != n);
    running_.erase(i);
    FrameCacheRegistry::Instance().PressureStep();
    // Cached under the same hold of the lock that took the job off running_, so no caller finds
    // the frame in neither place. A null image drops whatever the frame had.
    if (image)
      cache_.Insert(job->request, image);
    else
      cache_.DropOne(job->request.frame);
    Finish(job, std::move(image));
    progress_.notify_all();
  }
}

ImgPtr FrameFetcher::ReadSource(int frame, const FetchOptions& options) { return ReadInTurn(frame, options, -1); }

void FrameFetcher::SkipTurn(int64_t ticket) {
  if (ticket < 0 || !ordered_) return;
  {
    std::unique_lock<std::mutex> permit(readMutex_);
    // A read answered from the kept image still holds a ticket. If 7 were not counted off, 8 would
    // wait for good; and 7 waits for its own turn, or it would count off someone else's.
    readDone_.wait(permit, [&] { return servingTicket_ == ticket; });
    ++servingTicket_;
  }
  readDone_.notify_all();
}

ImgPtr FrameFetcher::ReadInTurn(int frame, const FetchOptions& options, int64_t ticket) {
  ImgPtr image;
  {
    std::unique_lock<std::mutex> permit(readMutex_);
    const bool inTurn = ticket >= 0 && ordered_;
    readDone_.wait(permit, [&] { return readPermits_ > 0 && (!inTurn || servingTicket_ == ticket); });
    --readPermits_;
    // Moves on when the read begins, not when it ends; the next ticket then waits only for a
    // permit.
    if (inTurn) ++servingTicket_;
  }
  // A reader may hand the permit back before its read ends, once what must come in order is done.
  struct Permit final : ReadTurnEnder {
    explicit Permit(FrameFetcher& fetcher) : fetcher(fetcher) {}
    void EndTurn() override {
      // A reader may have ended its turn already when ReadInTurn calls this; counting twice would
      // turn one permit into two.
      if (std::exchange(returned, true)) return;
      {
        const std::lock_guard<std::mutex> lock(fetcher.readMutex_);
        ++fetcher.readPermits_;
      }
      fetcher.readDone_.notify_all();
    }
    FrameFetcher& fetcher;
    bool returned = false;
  } permit(*this);
  try {
    const ScopedReadTurn turn(permit);
    image = reader_.GetFrame(frame, options);
  } catch (const std::exception& error) {
    LogErrorf("Reading frame %d of %s failed: %s", frame, fileName_.c_str(), error.what());
  }
  permit.EndTurn();
  if (image && options.wantAlpha && alpha_.Mode() != AlphaSequenceMode::None) {
    const std::string frameFile = reader_.FrameFileName(frame);
    alpha_.Apply(frame, frameFile.empty() ? fileName_ : frameFile, *image);
  }
  return image;
}

ImgPtr FrameFetcher::ReadFrame(const FetchRequest& request, int64_t ticket) {
  const FetchOptions options = request.ReadOptions();
  const auto sameRead = [&] {
    return lastFrame_ == request.frame && lastOptions_.wantAlpha == options.wantAlpha &&
           lastOptions_.depth == options.depth && lastOptions_.rangeAdjust == options.rangeAdjust;
  };
  ImgPtr kept;
  {
    const std::lock_guard<std::mutex> lock(lastMutex_);
    if (keepLast_ && lastImage_ && sameRead()) kept = ImgBuffer::MakeView(lastImage_);
  }
  if (kept) {
    SkipTurn(ticket);
    return kept;
  }
  ImgPtr image = ReadInTurn(request.frame, options, ticket);
  const std::lock_guard<std::mutex> lock(lastMutex_);
  if (keepLast_ && image) {
    lastFrame_ = request.frame;
    lastOptions_ = options;
    lastImage_ = image;
    // The caller gets a view, so that the kept image itself isn't what ReadOrBlank passes on to
    // preprocessing. If no view can be made, the image itself goes out.
    if (ImgPtr view = ImgBuffer::MakeView(lastImage_)) return view;
  }
  return image;
}

ImgPtr FrameFetcher::ReadOrBlank(const FetchRequest& request, int64_t ticket) {
  ImgPtr image = ReadFrame(request, ticket);
  // The first read has used the ticket up, so the retry takes -1; with an ordered reader, waiting
  // for a turn gone by would never end. It is tried only if Relieve evicted something.
  if (!image && FrameCacheRegistry::Instance().Relieve() > 0) image = ReadFrame(request, -1);
  int sourceDepth = image ? image->SourceDepth() : kDepthOfSource;
  if (!image) {
    std::string file = reader_.FrameFileName(request.frame);
    if (file.empty()) file = fileName_;
    LogErrorf("Frame %d can't be read from %s, and is shown blank: %s", request.frame, file.c_str(),
              LastMediaError().empty() ? "no reason given" : LastMediaError().c_str());
    // The blank has the size of the shot's other frames, so that it fits wherever they do.
    const ImgPtr first = cache_.FirstImage();
    int width = kBlankWidth, height = kBlankHeight;
    if (first && first->Width() > 4) {
      width = first->Width();
      height = first->Height();
    } else if (reader_.Width() > 4 && reader_.Height() > 0) {
      width = reader_.Width();
      height = reader_.Height();
    }
    image = EmptyImgBuffer::Create(width, height);
    sourceDepth = kDepthOfSource;
  }
  ImgPtr result = PreprocessWithRequest(request, std::move(image), prepParallel.load());
  if (result) {
    result->SetFrame(request.frame);
    result->SetSourceDepth(sourceDepth);
  }
  return result;
}

void FrameFetcher::KeepLastFrame(bool keep) {
  const std::lock_guard<std::mutex> lock(lastMutex_);
  keepLast_ = keep;
  // Reset either way, so turning this on starts with no image and the next successful read fills
  // it.
  lastFrame_ = -1;
  lastImage_.reset();
}

bool FrameFetcher::KeepsLastFrame() {
  const std::lock_guard<std::mutex> lock(lastMutex_);
  return keepLast_;
}

bool FrameFetcher::DropFrame(int frame) {
  const Lock lock(mutex_);
  return cache_.DropFrame(frame);
}

int FrameFetcher::InvalidateShot(MrvI& scene, int shot, bool drop) {
  // Lets running reads finish first, or they could insert images made for the old settings after
  // the check. A mere count doesn't pause.
  if (drop) Pause();
  const int interlace = Db(scene).Get<int>(SHOT, shot, SHOT_INTLC);
  // An interlaced source frame covers two shot frames: a shot from 10 to 21 has source frames 5 to
  // 10, and source frame 5 is asked for as 10.
  const int step = interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD ? 2 : 1;
  const int first = Shots(scene).GetShotStart(shot) / step, last = Shots(scene).GetShotEnd(shot) / step;
  int stale = 0;
  {
    const Lock lock(mutex_);
    if (drop) shotFrames_ = last - first + 1;
    stale = cache_.DropOutside(first, last, drop);
    for (int frame : cache_.Frames()) {
      // DropOutside has counted these; in a mere count they are still here and would be counted
      // twice.
      if (frame < first || frame > last) continue;
      stale += cache_.DropIfStale(FetchRequest(scene, shot, frame * step, EARLY_STAGE), drop);
    }
  }
  if (drop) Resume();
  return stale;
}

void FrameFetcher::LimitCachedFrames(int frames) {
  // The fetcher's lock before the registry's, which the cache takes.
  const Lock lock(mutex_);
  // A lower cap drops nothing now; the next Insert trims the cache to it.
  cache_.SetFrameCap(frames);
}
