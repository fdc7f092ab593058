/*
 * Holds the buffers a plug-in wants back later and computes them on a miss. A request builds its
 * text key, answers with the stored buffer or runs the compute function and stores what it made,
 * then records the use. The first use starts a one-second timer whose action trims a cache left
 * unused for over a minute. The timer thread takes its own mutex first and the cache lock second,
 * so a thread that holds the cache lock must not destroy the timer: the join could wait forever.
 */
#include "engine/ml/compute_cache.h"

#include <stdexcept>
#include <string>

#include "core/base/log.h"
#include "engine/ml/plugin_adapters.h"
#include "engine/ml/plugin_host.h"

// The thread is the last member declared, so the mutex, the flag and the action exist before
// ThreadMain first reads them.
RepeatingTimer::RepeatingTimer(std::chrono::milliseconds interval, std::function<void()> action)
    : interval_(interval), action_(std::move(action)), thread_([this] { ThreadMain(); }) {}

RepeatingTimer::~RepeatingTimer() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void RepeatingTimer::ThreadMain() {
  std::unique_lock lock(lock_);
  while (!stop_) {
    // The wait releases the mutex, which lets the destructor set the flag; the flag is read again
    // afterwards so that the wake-up for stopping does not run the action.
    if (interval_.count() > 0) wake_.wait_for(lock, interval_);
    if (!stop_) action_();
  }
}

MLComputeCache::MLComputeCache() : lastAccess_(std::chrono::steady_clock::now()) {}

MLComputeCache::~MLComputeCache() { StopIdleThread(); }

void MLComputeCache::StopIdleThread() { idleThread_.reset(); }

uint64_t MLComputeCache::SizeOf(const Entry& entry) {
  return entry.slot && entry.slot->buffer ? entry.slot->buffer->size() : 0;
}

ML::Ptr<ML::Buffer> MLComputeCache::Find(const std::string& key) {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return {};
  // Splicing moves the list node itself, so the stored position stays valid.
  useOrder_.splice(useOrder_.begin(), useOrder_, found->second.position);
  return found->second.slot->buffer;
}

void MLComputeCache::Insert(const std::string& key, ML::Ptr<ML::Buffer> buffer) {
  if (entries_.count(key)) return;
  // Both limits must be met: six entries with 5 GB lose one, five with 5 GB or six with 3 GB lose
  // none.
  if (entries_.size() >= kEntryLimit && bytesInUse_ > kByteLimit) EvictOldest();
  useOrder_.push_front(key);
  auto slot = std::make_shared<Slot>();
  slot->buffer = std::move(buffer);
  Entry& entry = entries_[key] = Entry{std::move(slot), useOrder_.begin()};
  bytesInUse_ += SizeOf(entry);
  peakBytes_ = std::max(peakBytes_, bytesInUse_);
  peakEntries_ = std::max<uint64_t>(peakEntries_, entries_.size());
  // A known key that is absent from the entries was evicted earlier, so storing it again means the
  // work was done twice.
  if (knownKeys_.count(key)) ++recomputations_;
}

void MLComputeCache::EvictOldest() {
  if (entries_.empty()) return;
  const std::string key = useOrder_.back();
  const auto found = entries_.find(key);
  bytesInUse_ -= SizeOf(found->second);
  entries_.erase(found);
  useOrder_.pop_back();
  knownKeys_.insert(key);
}

void MLComputeCache::Trim(size_t keep) {
  while (entries_.size() > keep) EvictOldest();
  knownKeys_.clear();
  for (const auto& [key, entry] : entries_) knownKeys_.insert(key);
  recomputations_ = 0;
  peakEntries_ = entries_.size();
}

void MLComputeCache::Touch(const std::function<void()>& flush) {
  lastAccess_ = std::chrono::steady_clock::now();
  if (!idleThread_) idleThread_ = std::make_unique<RepeatingTimer>(std::chrono::milliseconds(1000), flush);
}

bool MLComputeCache::TakeIdle() {
  const auto now = std::chrono::steady_clock::now();
  if (std::chrono::duration<double>(now - lastAccess_).count() <= kIdleSeconds) return false;
  // A time this far ahead makes the elapsed time negative until Touch sets the clock back to now.
  lastAccess_ = now + std::chrono::hours(10000);
  return true;
}

void MLComputeCache::AgeLastAccess(double seconds) {
  lastAccess_ = std::chrono::steady_clock::now() -
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

void VOZiviziHost::FlushIdleCache() {
  std::lock_guard lock(cache_.Lock());
  if (cache_.TakeIdle()) cache_.Trim(MLComputeCache::kIdleKeep);
}

namespace {

std::string CacheKey(const MLHostRequest& request, const ML::Ptr<ML::String>& key) {
  return request.cacheNamespace + "_" + ML::Text(key) + "_" + std::to_string(request.modelIndex);
}

}  // namespace

ML::Result<ML::Ptr<ML::Buffer>> VOZiviziHost::getCachedOrCompute(void* ctx, void* userData, ML::Ptr<ML::String> key,
                                                                 uint64_t size, ML::Plugin::ComputeFunction compute) {
  MLHostRequest& request = *static_cast<MLHostRequest*>(ctx);
  const std::string cacheKey = CacheKey(request, key);
  // The lock stays held through compute, so a second request for the same key waits and then finds
  // the buffer; compute must not ask this cache from the same thread, as the mutex is not
  // recursive.
  std::lock_guard lock(cache_.Lock());
  ML::Result<ML::Ptr<ML::Buffer>> answer;
  if (ML::Ptr<ML::Buffer> hit = cache_.Find(cacheKey)) {
    answer.value = std::move(hit);
  } else if (!compute) {
    return answer;
  } else {
    ML::Ptr<ML::Buffer> buffer(new MrvBufferImp(size));
    ML::Result<ML::Void> computed;
    try {
      computed = compute(ctx, userData, buffer);
    } catch (const std::exception& e) {
      // The text is logged here once; the answer carries the status alone, so the plug-in's status line does not
      // repeat it.
      computed = ML::Result<ML::Void>::Failure(ML::INTERNAL_ERROR, "");
      LogError("Mask ML: compute failed for '" + cacheKey + "': " + e.what());
    }
    answer.status = computed.status;
    answer.errorMessage = computed.errorMessage;
    CheckMLStatus("compute", computed.status, ML::Text(computed.errorMessage));
    // Only a success is stored, so a failed key is computed afresh at the next request.
    if (computed.status == ML::OK) {
      answer.value = buffer;
      cache_.Insert(cacheKey, std::move(buffer));
    }
  }
  // Every computation counts as a use, failed or not; only a lookup without a compute function leaves the clock.
  cache_.Touch([this] { FlushIdleCache(); });
  return answer;
}

ML::Result<ML::Ptr<ML::Buffer>> VOZiviziHost::getCached(void* ctx, ML::Ptr<ML::String> key) {
  return getCachedOrCompute(ctx, nullptr, std::move(key), 0, nullptr);
}
