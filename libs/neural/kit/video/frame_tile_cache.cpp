/*
 * Keeps converted frame tiles as backend tensors, so that each tile of a frame is uploaded once
 * and then shared by concurrent renders. A request either finds a ready tile, waits for the thread
 * already loading it, or loads it through one of two pooled host buffers. Callers get a hold that
 * bars eviction until it is destroyed, and tiles without holds give up their tensors in least
 * recently used order. Locks nest one way: host buffer first, then the backend lock, then the
 * cache's mutex.
 */
#include "neural/kit/video/frame_tile_cache.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/util.h"

#include <algorithm>

HostTileBuffers::HostTileBuffers(ML::Image::Rect rect, ML::Ptr<ML::Image>& referenceFrame)
    : rect_(rect),
      bufferBytes_(uint64_t(rect.height()) * rect.width() *
                   ML::Util::getNumChannels(referenceFrame->getChannelFormat()) *
                   ML::Util::dataTypeSize(referenceFrame->getDataType())),
      buffers_(2) {
  // The free list stores addresses of these elements, so the vector must not be resized. Pixels
  // are allocated on first use.
  for (Buffer& buffer : buffers_) {
    buffer.image =
        ML::Ptr<ML::Image>(new ML::ImageImp(rect, referenceFrame->getChannelFormat(), referenceFrame->getMemoryLayout(),
                                            referenceFrame->getDataType(), nullptr, 0, 0));
    freeBuffers_.push_back(&buffer);
  }
}

HostTileBuffers::Lease HostTileBuffers::acquire() {
  std::unique_lock lock(mutex_);
  bufferReturned_.wait(lock, [&] { return !freeBuffers_.empty(); });
  // Takes the buffer returned last, so the second one gets pixels only when two are in use at
  // once.
  Buffer* buffer = freeBuffers_.back();
  freeBuffers_.pop_back();
  return Lease(this, buffer);
}

void HostTileBuffers::allocate(Buffer& buffer) {
  buffer.pixels.assign(bufferBytes_, 0);
  buffer.image->setData(buffer.pixels.data());
}

// Copies a tile's source area into the buffer and clears it only when needed. If a 512x512 tile is
// followed by one covering 512x300, the areas differ and the leftover rows have to be zeroed
// first.
void HostTileBuffers::fill(Buffer& buffer, ML::Ptr<ML::Image> frame, const TiledExecution::Tile& tile) {
  const bool existed = !buffer.pixels.empty();
  if (!existed) allocate(buffer);
  const ML::Image::Rect area = tile.tileInputRect;
  const bool whole = ML::Util::rectsMatch(area, rect_);
  // Outside the tile area the buffer must read as zeros; it does when it was zeroed for the same area since it last
  // held output.
  if (existed && !whole && (buffer.dirty || !ML::Util::rectsMatch(area, buffer.lastTileArea)))
    std::fill(buffer.pixels.begin(), buffer.pixels.end(), 0);
  buffer.lastTileArea = area;
  buffer.dirty = false;
  tile.copySrcToTile(frame, buffer.image);
}

void HostTileBuffers::prepareForOutput(Buffer& buffer) {
  if (buffer.pixels.empty()) allocate(buffer);
  buffer.dirty = true;
}

void HostTileBuffers::release(Buffer* buffer) {
  {
    std::lock_guard lock(mutex_);
    freeBuffers_.push_back(buffer);
  }
  bufferReturned_.notify_one();
}

FrameTileCache::Hold::~Hold() {
  if (!entry) return;
  // Only lowers the count; the tile stays cached and may now be evicted.
  std::lock_guard lock(cache->mutex);
  --entry->holdCount;
}

// Members are initialised in the order the class declares them, so converter_ must be declared
// before modelContext_, which moves `context` away.
FrameTileCache::FrameTileCache(ML::DataType type, int tileWidth, int tileHeight,
                               std::shared_ptr<ML::ModelContext> context, ML::Ptr<ML::Image>& referenceFrame)
    : tensorBytes(uint64_t(tileWidth) * tileHeight * ML::Util::dataTypeSize(type) * 3),
      trackRange(referenceFrame->getDataType() != ML::DataType::U8),
      hostBuffers({0, 0, tileWidth, tileHeight}, referenceFrame),
      tileImage_(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, tileWidth, tileHeight}, ML::Image::RGB,
                                  ML::Image::CHW, type)),
      converter_(context),
      modelContext_(std::move(context)),
      tensorShape_{1, 3, tileHeight, tileWidth},
      dataType_(type) {
  if (trackRange) {
    statsFinder_ = std::make_unique<ML::ImageStatsFinder>(modelContext_);
    statsFinder_->setUp(type);
  }
}

FrameTileCache::Hold FrameTileCache::get(uint64_t frameId, int tileIndex, ML::Ptr<ML::Image> frame,
                                         const TiledExecution::Tile& tile) {
  const auto key = std::make_pair(frameId, int32_t(tileIndex));
  Entry* entry = nullptr;
  {
    std::unique_lock lock(mutex);
    // Looks the key up again after each wake-up, because the wait may have ended for another tile,
    // or because the load failed and the entry is gone. In that case this caller becomes the
    // loader.
    for (;;) {
      const auto found = entries_.find(key);
      if (found == entries_.end()) {
        auto created = std::make_unique<Entry>();
        entry = created.get();
        entries_.emplace(key, std::move(created));
        break;
      }
      Entry& existing = *found->second;
      if (existing.ready) {
        ++existing.holdCount;
        // Moves the key to the most recently used end; the stored iterator stays valid.
        recency_.splice(recency_.end(), recency_, existing.recencyPosition);
        return Hold(this, &existing);
      }
      entryReady_.wait(lock);
    }
  }
  try {
    load(entry, std::move(frame), tile);
  } catch (...) {
    {
      std::lock_guard lock(mutex);
      // The tensor is still counted in tensorCount, so it goes to the free list for reuse.
      if (entry->tensor) freeTensors_.push_back(entry->tensor);
      entries_.erase(key);
    }
    entryReady_.notify_all();
    throw;
  }
  {
    std::lock_guard lock(mutex);
    entry->ready = true;
    // Only now can eviction find the entry, so a tile being loaded cannot lose its tensor.
    entry->recencyPosition = recency_.insert(recency_.end(), key);
  }
  entryReady_.notify_all();
  return Hold(this, entry);
}

void FrameTileCache::load(Entry* entry, ML::Ptr<ML::Image> frame, const TiledExecution::Tile& tile) {
  HostTileBuffers::Lease lease = hostBuffers.acquire();
  hostBuffers.fill(*lease.buffer, std::move(frame), tile);
  ML::BackendLock lock(modelContext_->backendMutex());
  entry->tensor = takeTensor();
  converter_.imageToTensor(lease.buffer->image, tileImage_, entry->tensor);
  if (trackRange) {
    float minimum = 0, maximum = 1;
    statsFinder_->getStats(entry->tensor, &minimum, &maximum);
    std::lock_guard guard(mutex);
    entry->minValue = minimum;
    entry->maxValue = maximum;
  }
}

std::shared_ptr<ML::BackendTensor> FrameTileCache::takeTensor() {
  {
    std::lock_guard lock(mutex);
    // Trims to capacity, free tensors first. With capacity 42, 44 tensors and one free, that one
    // goes, then one unheld tile is evicted; the request then reuses the tensor of another, and
    // the count stays 42.
    while (tensorCount > capacity && !freeTensors_.empty()) {
      freeTensors_.pop_back();
      --tensorCount;
    }
    while (tensorCount > capacity) {
      if (!takeLeastRecentlyUsed()) break;
      --tensorCount;
    }
    if (!freeTensors_.empty()) {
      auto tensor = std::move(freeTensors_.back());
      freeTensors_.pop_back();
      return tensor;
    }
    if (tensorCount >= capacity)
      if (auto tensor = takeLeastRecentlyUsed()) return tensor;
    // Reached below capacity or when every tile is held, so the count may exceed capacity until a
    // later call trims it.
    ++tensorCount;
  }
  try {
    return modelContext_->createTensor(tensorShape_, dataType_);
  } catch (...) {
    // The tensor counted above was never made.
    std::lock_guard lock(mutex);
    --tensorCount;
    throw;
  }
}

// The caller must hold the mutex. The returned tensor is still counted, so the caller either
// reuses it or lowers tensorCount. Null means that no unheld tile was found.
std::shared_ptr<ML::BackendTensor> FrameTileCache::takeLeastRecentlyUsed() {
  for (auto position = recency_.begin(); position != recency_.end(); ++position) {
    const auto found = entries_.find(*position);
    if (found == entries_.end() || found->second->holdCount >= 1) continue;
    auto tensor = std::move(found->second->tensor);
    entries_.erase(found);
    recency_.erase(position);
    return tensor;
  }
  return nullptr;
}
