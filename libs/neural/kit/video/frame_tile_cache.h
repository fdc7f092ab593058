// Frame tiles converted once into backend tensors and kept, keyed by the identity of their frame and their index in
// the execution plan, for the flow-aligned denoiser that reads each tile of a window many times. A Hold pins its
// tile; the cache keeps at most `capacity` tensors while some tile is unpinned, giving the least recently used
// unpinned tile's tensor to the next new tile. Loading runs outside the cache's lock; a second caller of a tile
// being loaded waits for it.
#pragma once

#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tiled_execution.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

/// Two tile-sized images in host memory, in the pixel format of the host's frames.
class HostTileBuffers {
 public:
  struct Buffer {
    std::vector<uint8_t> pixels;
    ML::Ptr<ML::Image> image;
    ML::Image::Rect lastTileArea{0, 0, 0, 0};
    bool dirty = false;
  };
  /// A leased buffer, given back when the lease ends.
  class Lease {
   public:
    Lease(HostTileBuffers* owner, Buffer* buffer) : owner(owner), buffer(buffer) {}
    Lease(Lease&& other) noexcept : owner(other.owner), buffer(std::exchange(other.buffer, nullptr)) {}
    Lease(const Lease&) = delete;
    ~Lease() {
      if (buffer) owner->release(buffer);
    }
    HostTileBuffers* owner;
    Buffer* buffer;
  };

  HostTileBuffers(ML::Image::Rect rect, ML::Ptr<ML::Image>& referenceFrame);
  /// A free buffer; waits while none is free.
  Lease acquire();
  /// Copies the tile's source region of `frame` into the buffer; outside the tile area the buffer reads as zeros.
  void fill(Buffer& buffer, ML::Ptr<ML::Image> frame, const TiledExecution::Tile& tile);
  /// Sizes the buffer's pixels on first use and marks it as holding output.
  void prepareForOutput(Buffer& buffer);
  void release(Buffer* buffer);
  uint64_t bufferBytes() const { return bufferBytes_; }

 private:
  void allocate(Buffer& buffer);
  ML::Image::Rect rect_;
  uint64_t bufferBytes_;
  std::vector<Buffer> buffers_;
  std::mutex mutex_;
  std::condition_variable bufferReturned_;
  std::vector<Buffer*> freeBuffers_;
};

class FrameTileCache {
 public:
  struct Entry {
    std::shared_ptr<ML::BackendTensor> tensor;
    float minValue = 0;
    float maxValue = 1;
    bool ready = false;
    int32_t holdCount = 1;
    std::list<std::pair<uint64_t, int32_t>>::iterator recencyPosition;
  };
  /// Pins a tile while it lives.
  class Hold {
   public:
    Hold(FrameTileCache* cache, Entry* entry) : cache(cache), entry(entry) {}
    Hold(Hold&& other) noexcept : cache(other.cache), entry(std::exchange(other.entry, nullptr)) {}
    Hold(const Hold&) = delete;
    ~Hold();
    FrameTileCache* cache;
    Entry* entry;
  };

  /// All frames handed to `get` share the reference frame's channel format, memory layout and data type.
  FrameTileCache(ML::DataType type, int tileWidth, int tileHeight, std::shared_ptr<ML::ModelContext> context,
                 ML::Ptr<ML::Image>& referenceFrame);
  /// Tile `tileIndex` of the frame `frameId`, loaded from `frame` when not cached. Call without the backend lock.
  Hold get(uint64_t frameId, int tileIndex, ML::Ptr<ML::Image> frame, const TiledExecution::Tile& tile);

  const uint64_t tensorBytes;
  const bool trackRange;
  HostTileBuffers hostBuffers;
  /// Guards the entries' bookkeeping, their ranges and `capacity`.
  std::mutex mutex;
  /// The number of tensors the cache aims to keep; set by the owner under `mutex`.
  uint64_t capacity = 0;
  /// Tensors made and not dropped; read under `mutex`.
  uint64_t tensorCount = 0;

 private:
  void load(Entry* entry, ML::Ptr<ML::Image> frame, const TiledExecution::Tile& tile);
  std::shared_ptr<ML::BackendTensor> takeTensor();
  std::shared_ptr<ML::BackendTensor> takeLeastRecentlyUsed();

  ML::Ptr<ML::Image> tileImage_;
  ML::ImageTensorConverter converter_;
  std::shared_ptr<ML::ModelContext> modelContext_;
  std::vector<int64_t> tensorShape_;
  ML::DataType dataType_;
  std::unique_ptr<ML::ImageStatsFinder> statsFinder_;
  std::condition_variable entryReady_;
  std::map<std::pair<uint64_t, int32_t>, std::unique_ptr<Entry>> entries_;
  std::list<std::pair<uint64_t, int32_t>> recency_;
  std::vector<std::shared_ptr<ML::BackendTensor>> freeTensors_;
};
