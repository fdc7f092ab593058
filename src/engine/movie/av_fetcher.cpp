// The fallback movie fetcher: whole frames from the image generator, asked for ahead of the reader.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <semaphore>

#include "core/base/log.h"
#include "engine/movie/frame_time_table.h"
#include "engine/movie/image_generator.h"
#include "engine/movie/movie_fetcher.h"

namespace {

constexpr const char* kIndexExtension = "avtimes";
// Sequential reading keeps this many frames in flight; a step backwards asks for its frame alone.
constexpr int kBatch = 16;
// A new prefetch is asked for only while at most 15 frames are pending or received, so it tops the
// total up to 16, the size of a batch.
constexpr size_t kMostPending = 20, kMostReceived = 20, kMostInFlightForPrefetch = 15;

struct Arrival {
  MediaTime time;
  std::shared_ptr<const GeneratedImage> image;
  int status = 0;  // 0 ready, 1 the generator could not make it
};

bool SameTime(const MediaTime& a, const MediaTime& b) { return CompareTimes(a, b) == 0; }

}  // namespace

// The state that the reader and the generator's handler share. A requested time enters `pending`;
// its arrival moves it to `current` when a requester waits for it, or to `received` when it came
// early. FetchImage later moves an early frame from `received` to `current`.
struct AVfetch::Record {
  FrameTimeTable table;

  // Requesters take turns on the request lock and sleep on `frameArrived` without the state lock, which the
  // generator's handler takes for everything below it.
  std::mutex requestLock;
  // Recursive, so a handler that runs on the thread already holding the lock can enter. The price
  // is that unlocking once frees it only if no outer level is held.
  std::recursive_mutex stateLock;
  std::counting_semaphore<> frameArrived{0};
  // The `_any` kind, because std::condition_variable waits only on a std::mutex.
  std::condition_variable_any flushDone;

  // `wanted` is set only while a requester waits. Whoever clears it releases `frameArrived` once,
  // so no stale count is left for the next request.
  std::optional<MediaTime> wanted, currentTime;
  std::shared_ptr<const GeneratedImage> current;
  int currentStatus = 1;
  std::vector<MediaTime> pending;
  std::vector<Arrival> received;
  int next = -1;  // the frame that prefetching asks for next; −1 at the end of the movie
  bool flushing = false;

  // Last, so that it stops before the state its handler touches goes.
  MovieImageGenerator generator;

  void RemovePending(const MediaTime& time) {
    const auto found = std::ranges::find_if(pending, [&](const MediaTime& t) { return SameTime(t, time); });
    if (found != pending.end()) pending.erase(found);
  }
  bool IsPending(const MediaTime& time) const {
    return std::ranges::any_of(pending, [&](const MediaTime& t) { return SameTime(t, time); });
  }

  void ImageArrived(MediaTime requested, std::shared_ptr<const GeneratedImage> image, GenerationResult result);
  std::shared_ptr<const GeneratedImage> FetchImage(int index, AVfetch& fetcher);
  void Flush();
  void Ask(const std::vector<MediaTime>& times) {
    generator.GenerateAsync(times, [this](MediaTime time, std::shared_ptr<const GeneratedImage> made,
                                          GenerationResult result) { ImageArrived(time, std::move(made), result); });
  }
};

void AVfetch::Record::ImageArrived(MediaTime requested, std::shared_ptr<const GeneratedImage> image,
                                   GenerationResult result) {
  const std::lock_guard lock(stateLock);
  // While flushing, a finished image is dropped just like a cancelled one. The arrival that
  // empties `pending` ends the flush.
  if (result == GenerationResult::Cancelled || flushing) {
    RemovePending(requested);
    if (flushing && pending.empty()) {
      flushing = false;
      flushDone.notify_all();
    }
    return;
  }
  // Results that nobody is waiting for any more are ignored, which is why a time must be in
  // `pending` before it is asked for.
  if (!IsPending(requested)) return;
  RemovePending(requested);
  const int status = result == GenerationResult::Succeeded ? 0 : 1;
  // An early frame replaces an entry of the same time; a new one is dropped when `received` is
  // full.
  if (!wanted || !SameTime(requested, *wanted)) {
    const auto same = std::ranges::find_if(received, [&](const Arrival& a) { return SameTime(a.time, requested); });
    if (same != received.end())
      *same = {requested, std::move(image), status};
    else if (received.size() < kMostReceived)
      received.push_back({requested, std::move(image), status});
  } else {
    currentTime = requested;
    current = std::move(image);
    currentStatus = status;
    wanted.reset();
    frameArrived.release();
  }
  // After a batch of 16, the wanted frame's arrival leaves 15 pending, so one more is asked for.
  // The next early arrival makes 15 pending and 1 received, and nothing is added.
  if (next >= 0 && pending.size() + received.size() <= kMostInFlightForPrefetch) {
    const MediaTime time = table[next];
    pending.push_back(time);
    next = next + 1 < table.Count() ? next + 1 : -1;
    Ask({time});
  }
}

void AVfetch::Record::Flush() {
  std::unique_lock lock(stateLock);
  // A requester that waits for the wanted frame wakes and answers none.
  if (wanted) frameArrived.release();
  wanted.reset();
  next = -1;
  // Only the handler clears `flushing`, on an arrival that leaves `pending` empty. With nothing
  // pending no such arrival would come, and the wait would not end.
  if (!pending.empty()) {
    flushing = true;
    // The handler needs the state lock to answer the cancelled requests.
    lock.unlock();
    generator.CancelAll();
    lock.lock();
    flushDone.wait(lock, [&] { return !flushing; });
  }
  received.clear();
}

std::shared_ptr<const GeneratedImage> AVfetch::Record::FetchImage(int index, AVfetch& fetcher) {
  if (index < 0 || index >= table.Count()) return nullptr;
  const std::lock_guard turn(requestLock);
  std::unique_lock lock(stateLock);
  const MediaTime target = table[index];
  // A current frame that failed is answered with null again, without another request.
  const auto answer = [&] { return currentStatus == 0 ? current : nullptr; };
  if (currentTime && SameTime(*currentTime, target)) return answer();

  // The frame is here already, so it becomes current without waiting. The last entry fills its
  // slot; order does not matter, since lookups go by time.
  const auto early = std::ranges::find_if(received, [&](const Arrival& a) { return SameTime(a.time, target); });
  if (early != received.end()) {
    currentTime = early->time;
    current = std::move(early->image);
    currentStatus = early->status;
    *early = std::move(received.back());
    received.pop_back();
    return answer();
  }
  if (!IsPending(target)) {
    std::optional<MediaTime> latest;
    for (const MediaTime& time : pending)
      if (!latest || CompareTimes(time, *latest) > 0) latest = time;
    for (const Arrival& arrival : received)
      if (!latest || CompareTimes(arrival.time, *latest) > 0) latest = arrival.time;
    // If the latest frame held is 25, asking for 5 requests that frame alone, while asking for 40
    // requests 40 to 55. With nothing held, a full batch is asked for. Either way prefetching goes
    // on from the frame after the last one asked for.
    const int batch = latest && CompareTimes(target, *latest) < 0 ? 1 : kBatch;
    // Flush has to free the state lock for the handler. As the mutex is recursive, a level still
    // held here would keep the handler out while Flush waits for it.
    lock.unlock();
    Flush();
    lock.lock();
    std::vector<MediaTime> asked;
    int frame = index;
    for (; int(asked.size()) < batch && pending.size() < kMostPending && frame < table.Count(); ++frame) {
      asked.push_back(table[frame]);
      pending.push_back(table[frame]);
    }
    next = frame < table.Count() ? frame : -1;
    // Set before Ask, since the image may arrive before Ask returns. It would then be stored as an
    // early frame and this requester would not be woken.
    wanted = target;
    lock.unlock();
    Ask(asked);
  } else {
    wanted = target;
    lock.unlock();
  }
  frameArrived.acquire();
  lock.lock();
  // The wake-up may come from Flush or from a failed image, so the time and the status are both
  // checked.
  if (currentTime && SameTime(*currentTime, target) && currentStatus == 0) return current;
  fetcher.Fail("the movie's frame " + std::to_string(index) + " could not be made");
  return nullptr;
}

AVfetch::AVfetch() : record_(std::make_unique<Record>()) {}

AVfetch::~AVfetch() {
  bool held;
  {
    const std::lock_guard lock(record_->stateLock);
    // Read in a scope of its own, so that the state lock is free again when Flush runs.
    held = !record_->pending.empty() || !record_->received.empty();
  }
  if (held) record_->Flush();
}

int AVfetch::FrameCount() const { return record_->table.Count(); }

bool AVfetch::Flush() {
  record_->Flush();
  return true;
}

bool AVfetch::ReadFrameTimes(const std::string& path) {
  FrameTimeTable& table = record_->table;
  // The stored index is used only if the table ends up with as many entries as the index has
  // times. Otherwise the table is emptied and filled from the movie.
  if (const auto stored = ReadFrameTimeIndex(path, kIndexExtension)) {
    for (const MediaTime& time : *stored) table.Insert(time);
    if (table.Count() == int(stored->size())) return true;
    table.Clear();
  }
  MovieImageGenerator& generator = record_->generator;
  if (generator.HasSampleCursors()) {
    for (const MediaTime& time : generator.SampleTimes()) table.Insert(time);
  } else {
    // The demuxer applies the track's edit list itself: samples outside it never arrive, and those that do carry
    // times on the movie's timeline already.
    const auto samples = generator.ReadSamples(TrackReaderPixelFormat(path));
    if (!samples) return Fail("its video track can't be read");
    for (const SampleTiming& sample : *samples) table.Insert(sample.time);
  }
  if (table.Count() == 0) return Fail("the video track has no frames");
  if (writeIndex_) WriteFrameTimeIndex(path, table.Times(), kIndexExtension);
  return true;
}

bool AVfetch::Open(const std::string& path) {
  MovieImageGenerator& generator = record_->generator;
  if (!generator.Open(path)) return Fail(generator.Error());
  frameRate_ = generator.NominalFrameRate();
  width_ = generator.NaturalWidth();
  height_ = generator.NaturalHeight();
  aspect_ = generator.NaturalAspect();
  if (!ReadFrameTimes(path)) return false;
  const FrameTimeTable& table = record_->table;
  const int count = table.Count();
  if (count > 1) {
    const double seconds = table[count - 1].Seconds() - table[0].Seconds();
    // The rate comes from the gaps between frames: 49 frames whose first and last times lie 2
    // seconds apart give 48 / 2 = 24. A single frame, or no time span, keeps the nominal rate.
    if (seconds > 0) frameRate_ = SnapFrameRate((count - 1) / seconds);
  }
  // The first frame's real size replaces the track's natural size, and GetFrame holds later frames
  // to it.
  const std::shared_ptr<const GeneratedImage> first = record_->FetchImage(0, *this);
  if (!first) return Fail(error_.empty() ? "its first frame could not be made" : error_);
  width_ = first->width;
  height_ = first->height;
  return true;
}

bool AVfetch::GetFrame(int index, bool, std::unique_ptr<ABResp>& response) {
  const std::shared_ptr<const GeneratedImage> image = record_->FetchImage(index, *this);
  if (!image) return false;
  if (image->width != width_ || image->height != height_)
    return Fail("frame " + std::to_string(index) + " has another size than the first");
  // A copy, so that the response outlives the generator's next image.
  auto pixels = std::make_shared<std::vector<uint8_t>>(image->pixels);
  response = std::make_unique<ABResp>();
  // Points into the vector that `owner` takes over below; moving the shared pointer leaves the
  // pixels where they are.
  response->pixels = pixels->data();
  response->rowBytes = image->rowBytes;
  response->bitsPerSample = image->bitsPerComponent;
  response->bitsPerPixel = image->bitsPerPixel;
  response->channels = 0;
  response->seconds = record_->table[index].Seconds();
  response->owner = std::move(pixels);
  return true;
}
