/*
 * Keeps frames of shots in maps by frame number and holds them together under one byte budget.
 * Each FrameCache lists itself with the registry, whose recursive mutex guards the maps, the byte
 * counts and the order of use; the flags have a second lock, taken after it. Insert evicts to make
 * the new image fit, robbing the least recently used cache that has frames to spare. Relieve
 * raises a pressure that PressureStep turns into a held-back reserve and wears down again.
 */
#include "engine/frames/frame_cache.h"

#include <algorithm>

#include "core/prefs/apply_preferences.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int64_t kInitialLimit = int64_t(1) << 30;
constexpr int64_t kLeastUsable = int64_t(128) << 20;
// Each request for relief holds back this much of the limit, and each read lets 1/16 of it go again.
constexpr int64_t kReservePerUnit = int64_t(50) << 20;
constexpr double kPressureDecay = 0.0625;
constexpr int kMostReliefEvictions = 12;
/// A shot with fewer frames than this is never robbed.
constexpr int kLeastVictimFrames = 4;

int64_t ImageBytes(const ImgBuffer& image) { return image.MemoryUse() + image.AlphaSize(); }

// Applied preferences set the budget at once, giving back what a lower one leaves no room for.
[[maybe_unused]] const int64_t kFollowingPreferences = Connect(&PrefSignals::Get(), &PrefSignals::Applied, [] {
  FrameCacheRegistry::Instance().SetLimit(FrameCacheLimitBytes());
});

}  // namespace

FrameCacheRegistry& FrameCacheRegistry::Instance() {
  static FrameCacheRegistry* registry = [] {
    auto* made = new FrameCacheRegistry;
    made->limit_ = kInitialLimit;
    return made;
  }();
  return *registry;
}

void FrameCacheRegistry::SetLimit(int64_t bytes) {
  const Lock lock(mutex_);
  preferencesSeen_ = PreferencesGeneration();
  // Stops early when no cache has enough frames to be robbed, so the total may stay above the new
  // limit.
  while (total_ > bytes && EvictOne()) {
  }
  limit_ = bytes;
}

int64_t FrameCacheRegistry::Capacity() {
  const Lock lock(mutex_);
  // A registry that has seen no preferences keeps kInitialLimit while the generation is 0.
  // Otherwise SetLimit runs here, so merely asking for the capacity can evict frames.
  if (preferencesSeen_ != PreferencesGeneration()) {
    // The preferences have been applied since the limit was last set.
    if (preferencesSeen_ >= 0 || PreferencesGeneration() > 0) SetLimit(FrameCacheLimitBytes());
    preferencesSeen_ = PreferencesGeneration();
  }
  return limit_ - reserve_;
}

int64_t FrameCacheRegistry::TotalBytes() {
  const Lock lock(mutex_);
  return total_;
}

bool FrameCacheRegistry::EvictOne() {
  const Lock lock(mutex_);
  for (FrameCache* cache : caches_) {
    if (int(cache->entries_.size()) < kLeastVictimFrames) continue;
    const int lowest = cache->entries_.begin()->first, highest = cache->entries_.rbegin()->first;
    const int last = cache->lastAccessed_;
    // The end farther from the last access goes, and the lowest on a tie. With frames 10 to 20 and
    // the last access at 18, 20 is 2 away and 10 is 8 away, so 10 is dropped.
    cache->DropFrame(highest - last > last - lowest ? highest : lowest);
    return true;
  }
  return false;
}

void FrameCacheRegistry::EvictDownTo(int64_t bytes) {
  while (total_ > bytes && EvictOne()) {
  }
}

int FrameCacheRegistry::Relieve() {
  const Lock lock(mutex_);
  // The reserve itself changes only at the next PressureStep.
  pressure_.store(pressure_.load() + 1);
  int evicted = 0;
  while (evicted < kMostReliefEvictions && EvictOne()) ++evicted;
  return evicted;
}

void FrameCacheRegistry::PressureStep() {
  // Each read comes here: without pressure it takes no lock.
  if (pressure_.load(std::memory_order_relaxed) <= 0) return;
  const Lock lock(mutex_);
  if (pressure_ <= 0) return;
  pressure_.store(std::max(0.0, pressure_.load() - kPressureDecay));
  // After one Relieve the pressure goes from 1 to 0.9375 and the reserve becomes 46.875 MiB; the
  // sixteenth step brings both to 0 if no further Relieve comes.
  reserve_ = int64_t(pressure_.load() * double(kReservePerUnit));
  const int64_t limit = Capacity() + reserve_;
  if (limit - reserve_ < kLeastUsable) reserve_ = std::max<int64_t>(0, limit - kLeastUsable);
  EvictDownTo(limit - reserve_);
}

bool FrameCacheRegistry::UnderPressure() {
  const Lock lock(mutex_);
  return pressure_ > 0;
}

bool FrameCacheRegistry::NearlyFull() {
  const Lock lock(mutex_);
  return double(total_) / double(std::max<int64_t>(1, Capacity())) > 0.95;
}

FrameCache::FrameCache() {
  FrameCacheRegistry& registry = FrameCacheRegistry::Instance();
  const Lock lock(registry.mutex_);
  registry.caches_.push_back(this);
}

FrameCache::~FrameCache() {
  FrameCacheRegistry& registry = FrameCacheRegistry::Instance();
  const Lock lock(registry.mutex_);
  // Gives this cache's bytes back to the total before it leaves the list; the lock held throughout
  // keeps EvictOne from picking a cache that is half gone.
  Clear();
  std::erase(registry.caches_, this);
}

void FrameCache::Touch(int frame) {
  lastAccessed_ = frame;
  auto& caches = FrameCacheRegistry::Instance().caches_;
  // Most recently used last.
  const auto it = std::find(caches.begin(), caches.end(), this);
  // Moves this cache to the end and keeps the others in order: A, B, C becomes B, C, A when A is
  // touched. The caller holds the registry's lock.
  if (it != caches.end()) std::rotate(it, it + 1, caches.end());
}

ImgPtr FrameCache::Lookup(const FetchRequest& request) {
  const Lock lock(FrameCacheRegistry::Instance().mutex_);
  const auto it = entries_.find(request.frame);
  if (it == entries_.end() || !request.Matches(it->second.request)) return nullptr;
  Touch(request.frame);
  return it->second.image;
}

bool FrameCache::Holds(const FetchRequest& request) const {
  const Lock lock(FrameCacheRegistry::Instance().mutex_);
  const auto it = entries_.find(request.frame);
  return it != entries_.end() && request.Matches(it->second.request);
}

void FrameCache::Insert(const FetchRequest& request, ImgPtr image) {
  // A script's Shot.Image is read at whatever frame the script has set, below 0 too: such a frame is handed out by
  // the reader but not kept, rather than stopping the program.
  if (request.frame < 0 || !image) return;
  FrameCacheRegistry& registry = FrameCacheRegistry::Instance();
  const Lock lock(registry.mutex_);
  // The old entry goes first, so that its bytes and its slot don't count against the new image.
  DropFrame(request.frame);
  while (frameCap_ > 0 && int(entries_.size()) >= frameCap_) DropEndFartherFrom(request.frame);

  const int64_t bytes = ImageBytes(*image);
  const int64_t capacity = registry.Capacity();
  // Can rob this cache too. When none has a frame to spare, the image is kept all the same, and
  // the total may pass the budget.
  while (registry.total_ + bytes >= capacity && registry.EvictOne()) {
  }

  entries_[request.frame] = Entry{request, std::move(image), bytes};
  SetFlag(request.frame, 1);
  bytes_ += bytes;
  registry.total_ += bytes;
  changed_ = true;
  Touch(request.frame);
}

void FrameCache::DropEndFartherFrom(int frame) {
  if (entries_.empty()) return;
  const int lowest = entries_.begin()->first, highest = entries_.rbegin()->first;
  // Measured from the frame coming in, as Touch hasn't run for it yet. With frames 5 to 9 kept and
  // 10 coming in, -1 is not above 5, so 5 goes.
  DropFrame(highest - frame > frame - lowest ? highest : lowest);
}

void FrameCache::SetFlag(int frame, uint8_t present) {
  const std::lock_guard flagsLock(flagsMutex_);
  if (frame >= int(flags_.size())) {
    // A frame past the end already counts as absent, so clearing it needs no growth. Negative
    // numbers don't get here, since Insert turns them away.
    if (!present) return;
    flags_.resize(size_t(frame) + 1, 0);
  }
  flags_[frame] = present;
}

bool FrameCache::DropFrame(int frame) {
  FrameCacheRegistry& registry = FrameCacheRegistry::Instance();
  const Lock lock(registry.mutex_);
  const auto it = entries_.find(frame);
  if (it == entries_.end()) return false;
  bytes_ -= it->second.bytes;
  registry.total_ -= it->second.bytes;
  entries_.erase(it);
  SetFlag(frame, 0);
  changed_ = true;
  return true;
}

void FrameCache::DropOne(int frame) { DropFrame(frame); }

void FrameCache::Clear() {
  FrameCacheRegistry& registry = FrameCacheRegistry::Instance();
  const Lock lock(registry.mutex_);
  if (!entries_.empty()) changed_ = true;
  registry.total_ -= bytes_;
  bytes_ = 0;
  entries_.clear();
  const std::lock_guard flagsLock(flagsMutex_);
  flags_.clear();
}

int FrameCache::DropOutside(int first, int last, bool drop) {
  const Lock lock(FrameCacheRegistry::Instance().mutex_);
  // Collected first, because erasing from the map inside the loop would invalidate its iterator.
  std::vector<int> outside;
  for (const auto& [frame, entry] : entries_)
    if (frame < first || frame > last) outside.push_back(frame);
  if (drop)
    for (int frame : outside) DropFrame(frame);
  return int(outside.size());
}

int FrameCache::DropIfStale(const FetchRequest& request, bool drop) {
  const Lock lock(FrameCacheRegistry::Instance().mutex_);
  const auto it = entries_.find(request.frame);
  if (it == entries_.end() || request.Matches(it->second.request)) return 0;
  if (drop) DropFrame(request.frame);
  return 1;
}

void FrameCache::SetFrameCap(int frames) {
  const Lock lock(FrameCacheRegistry::Instance().mutex_);
  frameCap_ = std::max(frames, 0);
}

ImgPtr FrameCache::FirstImage() const {
  const Lock lock(FrameCacheRegistry::Instance().mutex_);
  return entries_.empty() ? nullptr : entries_.begin()->second.image;
}

std::vector<int> FrameCache::Frames() const {
  const Lock lock(FrameCacheRegistry::Instance().mutex_);
  std::vector<int> frames;
  frames.reserve(entries_.size());
  for (const auto& entry : entries_) frames.push_back(entry.first);
  return frames;
}

std::vector<uint8_t> FrameCache::CopyFlags() const {
  const std::lock_guard flagsLock(flagsMutex_);
  return flags_;
}

bool FrameCache::TakeChange() {
  const Lock lock(FrameCacheRegistry::Instance().mutex_);
  return std::exchange(changed_, false);
}

bool FrameCache::HasRoomToPrefetch(int shotFrames, int inProgress) const {
  FrameCacheRegistry& registry = FrameCacheRegistry::Instance();
  const Lock lock(registry.mutex_);
  const int cached = int(entries_.size());
  // Looks at most four frames ahead. With 10 of 100 frames cached at 8 MB on average and 2 reads
  // under way, 4 + 2 frames need 48 MB. An empty cache assumes 1000 bytes a frame, so its first
  // reads pass with little room.
  const int remaining = std::clamp(shotFrames - (cached + inProgress), 0, 4);
  const int64_t average = cached > 0 ? bytes_ / cached : 1000;
  const int64_t needed = average * (remaining + inProgress);
  return needed <= registry.Capacity() - registry.total_;
}
