// The mask-propagation model ("qt"): carries the key-frame masks of one or more objects through a shot, frame after
// frame from the start frame, in either direction. Every object has a memory: permanent entries encoded from its
// key frames, a ring of working entries memorised every fifth propagated frame, a hidden state carried from frame to
// frame and a summary. The memory lives in a host compute-cache buffer (the state buffer), whose byte layout is
// therefore a stored format; the masks of each frame are cached as run-length-coded records.
//
// The networks are the model's submodels, loaded as "qt/" + (model id or "qt") + "_" + name, with the execution
// size in the name where the network's shapes depend on it.
#pragma once

#include "neural/kit/model_context.h"
#include "neural/kit/model_info.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QT {

/// Mutexes by name: renders of one propagation and direction run one after another, others do not wait. A key's
/// entry lives while some lock of it is registered, so a name that is done with leaves nothing behind.
class KeyedMutex {
 public:
  /// Holds one key's mutex from `KeyedMutex::lock` until it is destroyed or assigned over; movable, not copyable.
  class Lock {
   public:
    Lock() = default;
    Lock(Lock&& other) noexcept { *this = std::move(other); }
    Lock& operator=(Lock&& other) noexcept {
      if (this == &other) return *this;
      release();
      owner = std::exchange(other.owner, nullptr);
      key = std::move(other.key);
      mutex = std::move(other.mutex);
      guard = std::move(other.guard);
      return *this;
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { release(); }

   private:
    friend class KeyedMutex;
    void release() {
      if (owner) {
        if (guard.owns_lock()) guard.unlock();
        owner->drop(key);
        owner = nullptr;
      }
      guard = {};
      mutex.reset();
    }

    KeyedMutex* owner = nullptr;
    std::string key;
    std::shared_ptr<std::mutex> mutex;
    std::unique_lock<std::mutex> guard;
  };

  /// Registers a user of the key, then waits for its mutex outside the table's own lock.
  Lock lock(const std::string& key) {
    std::shared_ptr<std::mutex> keyMutex;
    {
      const std::lock_guard hold(mapMutex);
      Entry& entry = entries[key];
      if (!entry.mutex) entry.mutex = std::make_shared<std::mutex>();
      ++entry.users;
      keyMutex = entry.mutex;
    }
    Lock held;
    held.guard = std::unique_lock(*keyMutex);
    held.owner = this;
    held.key = key;
    held.mutex = std::move(keyMutex);
    return held;
  }
  /// One user of the key fewer; the last one takes its entry away. An unknown key is passed over.
  void drop(const std::string& key) {
    const std::lock_guard hold(mapMutex);
    const auto found = entries.find(key);
    if (found == entries.end()) return;
    if (--found->second.users <= 0) entries.erase(found);
  }
  /// The keys that some lock holds or waits for.
  size_t keysInUse() {
    const std::lock_guard hold(mapMutex);
    return entries.size();
  }

 private:
  struct Entry {
    std::shared_ptr<std::mutex> mutex;
    int users = 0;
  };
  std::mutex mapMutex;
  std::unordered_map<std::string, Entry> entries;
};

/// One declared execution size with its aspect class ("horizontal", "square", "vertical") and size class ("small",
/// "medium", "large").
struct ExecShape {
  int32_t h = 0, w = 0;
  std::string shape, size;
};

/// The parameters of a model entry.
struct ModelParams {
  explicit ModelParams(const ModelInfo& info);
  const ExecShape& selectExecShape(ML::Plugin::HostParamMaskPropagation_ExecShape shape,
                                   ML::Plugin::HostParamMaskPropagation_ExecSize size, int roiHeight,
                                   int roiWidth) const;
  std::string selectAutoSize(const std::string& shape, int roiHeight, int roiWidth) const;

  std::string name;
  std::vector<ExecShape> execShapes;
  int32_t tMax = 0, pMax = 0, objsMax = 0;
  int32_t skipChannels[2] = {512, 256};
  std::unordered_map<std::string, nlohmann::json> submodelsInfo;
};

/// The parameters of `info`'s model id in `params`, a context's parsed parameters by model id: parsed into it on the
/// id's first request and kept, never replaced, so that later requests share one parse and the reference stays valid as
/// long as the map. A parse that fails keeps nothing, and the next request tries again. The caller holds the map's
/// lock.
const ModelParams& FindModelParams(std::unordered_map<std::string, ModelParams>& params, const ModelInfo& info);

/// What one request runs with; the object memory is laid out by it.
struct RenderConfig {
  int32_t execH = 0, execW = 0, numObjects = 0, tMax = 0, pMax = 0, memoryInterval = 5, antialias = 0;
  ML::DataType dataType = ML::DataType::F32;
  /// "h", "h4", "h8", "h16", "w"…, "t", "th16w16"; −1 for any other name.
  int getDimSize(const std::string& name) const;
  /// The bytes of one object's mask in the data type: at the exec size, and at a quarter of it (each side truncated
  /// first). A data type without an element size throws std::out_of_range.
  size_t maskSize_exec_singleObject() const;
  size_t maskSize_exec4_singleObject() const;
};

/// One network of the model, loaded for the sizes its shapes depend on.
struct Submodel {
  Submodel(std::shared_ptr<ML::ModelContext> context, const std::string& name, const nlohmann::json& info);
  /// The network for the configuration, reloaded when its shape key changes.
  std::shared_ptr<ML::BackendModel> get(const std::string& modelId, const RenderConfig& config);
  /// The file path, the shape key and the load options for a configuration.
  std::tuple<std::string, std::string, nlohmann::json> loadSpec(const std::string& modelId,
                                                                const RenderConfig& config) const;

  std::shared_ptr<ML::ModelContext> modelContext;
  std::string name;
  bool learned = false, supportsDynamicShapes = false, overrideDynamicShapes = false;
  std::vector<std::string> shapesDependOn;
  bool dependsOnH = false, dependsOnW = false, dependsOnObjects = false;
  std::string loadedKey;
  std::shared_ptr<ML::BackendModel> model;
};

/// A write position while laying out a buffer; a null pointer only counts bytes.
struct BufferCursor {
  uint8_t* ptr = nullptr;
  uint64_t bytes = 0;
};

enum class PixelMemoryEntryType : int32_t { Permanent = 1, Working = 2 };

/// The view of one object's block of the state buffer. Entries 0 … tMax − 1 are what the readout network reads; an
/// object with more key frames than pMax keeps them all in overflow arrays and loads the nearest into the first pMax.
struct ObjectState {
  ObjectState(uint8_t* data, const RenderConfig& config, int keyframeCount);
  void bind(BufferCursor& cursor);
  void setMaskVal(int index, float value);
  void addPixelMemoryEntry(PixelMemoryEntryType type, int frame, int interval,
                           const std::shared_ptr<ML::BackendTensor>& key,
                           const std::shared_ptr<ML::BackendTensor>& keyWeight,
                           const std::shared_ptr<ML::BackendTensor>& keyAux,
                           const std::shared_ptr<ML::BackendTensor>& value);
  void loadPermanentMemoryFromOverflow(int frame);

  int32_t keyframeCount = 0;
  uint8_t *hidden = nullptr, *memKeys = nullptr, *memKeyWeights = nullptr, *memKeyAux = nullptr, *memValues = nullptr,
          *entryMask = nullptr, *entryTypes = nullptr;
  uint8_t *overflowFrames = nullptr, *overflowFree = nullptr, *overflowKeys = nullptr, *overflowKeyWeights = nullptr,
          *overflowKeyAux = nullptr, *overflowValues = nullptr;
  uint8_t *summary = nullptr, *summaryAux = nullptr;
  const RenderConfig* config = nullptr;
  uint64_t byteSize = 0;

 private:
  int32_t entryType(int index) const;
  void setEntryType(int index, int32_t type);
  int32_t overflowValue(const uint8_t* array, int index) const;
  void setOverflowValue(uint8_t* array, int index, int32_t value);
};

/// The view of a state buffer: key-frame counts, the initialised flag and the frame counter, then the objects.
struct MemoryState {
  MemoryState(ML::Ptr<ML::Buffer> buffer, const RenderConfig& config);
  MemoryState(const MemoryState&) = delete;
  MemoryState& operator=(const MemoryState&) = delete;
  /// The bytes of a state buffer for these per-object key-frame counts.
  static uint64_t requiredSize(const RenderConfig& config, const std::vector<int>& keyframeCounts);
  /// A fresh state: zeroed, the counts written, every entry empty.
  static void initialize(ML::Ptr<ML::Buffer> buffer, const RenderConfig& config, const std::vector<int>& counts);

  int32_t initialized() const;
  void setInitialized(int32_t value);
  int32_t frameCounter() const;
  void setFrameCounter(int32_t value);
  int32_t keyframeCount(int object) const;

  RenderConfig config;
  uint8_t* keyframeCounts = nullptr;
  uint8_t* initializedFlag = nullptr;
  uint8_t* frameCount = nullptr;
  std::vector<ObjectState> objects;
  ML::Ptr<ML::Buffer> buffer;
};

}  // namespace QT
