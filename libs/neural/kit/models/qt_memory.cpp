/*
 * Picks the execution size for a request, loads the networks that fit it and lays out the
 * per-object memory inside one flat buffer. ModelParams turns a model's JSON into checked values
 * and matches a region of interest to a declared shape; the resulting RenderConfig then drives
 * both Submodel loading and every byte offset. ObjectState and MemoryState own no memory: they are
 * pointer views computed from the config and the stored key-frame counts, so one buffer must be
 * sized, initialised and reopened with the same config. A new buffer goes through requiredSize,
 * then initialize; permanent entries follow, then working ones.
 */
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/models/qt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace QT {

namespace {

using ML::Util::fail;

// Elements in each of the two summary arrays. It depends on neither the exec size nor tMax, but it
// is part of the stored layout, so changing it shifts everything behind the summaries.
constexpr int kSummaryElements = 16 * 257;

// ---- Model parameters ----

const char* ShapeName(ML::Plugin::HostParamMaskPropagation_ExecShape choice, int roiHeight, int roiWidth) {
  switch (choice) {
    case ML::Plugin::HostParamMaskPropagation_ExecShape::Auto: {
      // The lower bound is 1 / 1.15, so swapping width and height swaps horizontal and vertical.
      // 1920x1080 gives 1.78, horizontal; 1000x900 gives 1.11, square; 1000x1160 gives 0.862,
      // vertical.
      const float ratio = float(roiWidth) / float(roiHeight);
      if (ratio > 1.15f) return "horizontal";
      if (ratio < 0.86956525f) return "vertical";
      return "square";
    }
    case ML::Plugin::HostParamMaskPropagation_ExecShape::Horizontal: return "horizontal";
    case ML::Plugin::HostParamMaskPropagation_ExecShape::Square: return "square";
    case ML::Plugin::HostParamMaskPropagation_ExecShape::Vertical: return "vertical";
  }
  fail("unknown HostParamMaskPropagation_ExecShape value: " + std::to_string(int(choice)));
}

}  // namespace

const ModelParams& FindModelParams(std::unordered_map<std::string, ModelParams>& params, const ModelInfo& info) {
  if (const auto found = params.find(info.modelId); found != params.end()) return found->second;
  // Nodes of an unordered_map stay in place on a rehash, which is why adding another id leaves
  // references handed out earlier intact.
  return params.try_emplace(info.modelId, info).first->second;
}

ModelParams::ModelParams(const ModelInfo& info) : name(info.modelId) {
  const nlohmann::json& params = info.params;
  // Turns a missing key, or params that are no object at all, into an error naming the key.
  // Optional keys are tested separately below.
  const auto required = [&](const char* key) -> const nlohmann::json& {
    if (!params.is_object() || !params.contains(key))
      fail(std::string("the mask propagation model's configuration lacks \"") + key + "\"");
    return params.at(key);
  };
  // Declaration order is kept and matters: where two entries share shape and size, both lookups
  // below take the first.
  for (const auto& shape : required("execShapes"))
    execShapes.push_back({shape.at("h").get<int32_t>(), shape.at("w").get<int32_t>(),
                          shape.at("shape").get<std::string>(), shape.at("size").get<std::string>()});
  tMax = required("tMax").get<int32_t>();
  pMax = required("pMax").get<int32_t>();
  objsMax = required("objsMax").get<int32_t>();
  // Optional; without it the defaults from the declaration stay. When present it must hold exactly
  // two values.
  if (params.contains("skipChannels")) {
    const auto channels = params.at("skipChannels").get<std::vector<int32_t>>();
    if (channels.size() != 2) fail("expected 2 entries in skipChannels, got " + std::to_string(channels.size()));
    skipChannels[0] = channels[0], skipChannels[1] = channels[1];
  }
  for (const auto& [submodel, description] : required("submodelsInfo").items()) submodelsInfo[submodel] = description;
  // The permanent entries that are loaded back into the memory must fit it: more of them than memory entries would
  // be copied past its end. (With as many, only the working entries find no room, which a render reports.)
  if (tMax < 1 || pMax < 0 || pMax > tMax) fail("the mask propagation model needs 0 <= pMax <= tMax");
}

const ExecShape& ModelParams::selectExecShape(ML::Plugin::HostParamMaskPropagation_ExecShape shapeChoice,
                                              ML::Plugin::HostParamMaskPropagation_ExecSize sizeChoice, int roiHeight,
                                              int roiWidth) const {
  // The aspect class is settled first, because the automatic size choice compares only sizes
  // declared for that class.
  const std::string shape = ShapeName(shapeChoice, roiHeight, roiWidth);
  std::string size;
  switch (sizeChoice) {
    case ML::Plugin::HostParamMaskPropagation_ExecSize::Auto: size = selectAutoSize(shape, roiHeight, roiWidth); break;
    case ML::Plugin::HostParamMaskPropagation_ExecSize::Small: size = "small"; break;
    case ML::Plugin::HostParamMaskPropagation_ExecSize::Medium: size = "medium"; break;
    case ML::Plugin::HostParamMaskPropagation_ExecSize::Large: size = "large"; break;
    default: fail("unknown HostParamMaskPropagation_ExecSize value: " + std::to_string(int(sizeChoice)));
  }
  for (const ExecShape& candidate : execShapes)
    if (candidate.shape == shape && candidate.size == size) return candidate;
  fail("model '" + name + "' does not declare an exec shape for shape='" + shape + "' size='" + size + "'");
}

// Compares the region's longer side with the midpoints between the longer sides of the three
// declared sizes. With sides 480, 720 and 1080 the midpoints are 600 and 900: an extent of 599
// gives small, 600 medium and 900 large.
std::string ModelParams::selectAutoSize(const std::string& shape, int roiHeight, int roiWidth) const {
  const int extent = std::max(roiHeight, roiWidth);
  int sides[3] = {0, 0, 0};
  const char* sizes[3] = {"small", "medium", "large"};
  for (int k = 0; k < 3; ++k) {
    const auto found = std::find_if(execShapes.begin(), execShapes.end(), [&](const ExecShape& candidate) {
      return candidate.shape == shape && candidate.size == sizes[k];
    });
    // All three sizes must be declared for the class, even if the extent would have settled on the
    // first one.
    if (found == execShapes.end())
      fail("model '" + name + "' does not declare an exec shape for shape='" + shape + "' size='" + sizes[k] + "'");
    sides[k] = std::max(found->h, found->w);
  }
  if (extent < (sides[0] + sides[1]) / 2) return "small";
  if (extent < (sides[1] + sides[2]) / 2) return "medium";
  return "large";
}

int RenderConfig::getDimSize(const std::string& dim) const {
  if (dim == "h") return execH;
  if (dim == "h4") return execH / 4;
  if (dim == "h8") return execH / 8;
  if (dim == "h16") return execH / 16;
  if (dim == "w") return execW;
  if (dim == "w4") return execW / 4;
  if (dim == "w8") return execW / 8;
  if (dim == "w16") return execW / 16;
  if (dim == "t") return tMax;
  // Each side is truncated before the product, just as the object memory computes its cells. At
  // 480x864 with tMax 6 this is 30 * 6 * 54 = 9720, the number of elements in memKeyWeights.
  if (dim == "th16w16") return (execH / 16) * tMax * (execW / 16);
  return -1;
}

size_t RenderConfig::maskSize_exec_singleObject() const {
  // Widening to size_t before multiplying keeps the product out of int range limits.
  return size_t(execH) * ML::Util::dataTypeSize(dataType) * size_t(execW);
}

size_t RenderConfig::maskSize_exec4_singleObject() const {
  return size_t(execH / 4) * ML::Util::dataTypeSize(dataType) * size_t(execW / 4);
}

// ---- Submodels ----

Submodel::Submodel(std::shared_ptr<ML::ModelContext> context, const std::string& submodel, const nlohmann::json& info)
    : modelContext(std::move(context)), name(submodel) {
  learned = info.at("learned").get<bool>();
  supportsDynamicShapes = info.at("model_supports_dynamic_shapes").get<bool>();
  // Read only for networks that support dynamic shapes, so other entries may leave the key out.
  if (supportsDynamicShapes) overrideDynamicShapes = info.at("override_dynamic_shapes").get<bool>();
  shapesDependOn = info.at("shapes_depend_on").get<std::vector<std::string>>();
  // Reduces the dimension names to the three values that can enter the shape key. The combined
  // name th16w16 sets both the height and the width flag.
  for (const std::string& dim : shapesDependOn) {
    dependsOnH |= dim == "h" || dim == "h4" || dim == "h8" || dim == "h16" || dim == "th16w16";
    dependsOnW |= dim == "w" || dim == "w4" || dim == "w8" || dim == "w16" || dim == "th16w16";
    dependsOnObjects |= dim == "o" || dim == "o_h_out_w_out";
  }
}

std::tuple<std::string, std::string, nlohmann::json> Submodel::loadSpec(const std::string& modelId,
                                                                        const RenderConfig& config) const {
  // A learned network is looked up under the model's own id; the others share the "qt" prefix
  // whatever the id.
  std::string path = "qt/" + (learned ? modelId : std::string("qt")) + "_" + name, key = name;
  std::string dims;
  // Joins the flagged values with "x", in the fixed order height, width, objects: 480, 864 and 2
  // objects give "480x864x2".
  const auto add = [&](bool flag, int value) {
    if (flag) dims += (dims.empty() ? "" : "x") + std::to_string(value);
  };
  add(dependsOnH, config.execH);
  add(dependsOnW, config.execW);
  add(dependsOnObjects, config.numObjects);
  nlohmann::json options;
  // Three cases. Fixed shapes put the sizes into both path and key, so each size is its own file.
  // Overridden dynamic shapes keep one path but put the sizes into the key, so a size change
  // reloads the file with new overrides. Plain dynamic shapes keep the bare name, and one load
  // serves all sizes.
  if (!supportsDynamicShapes) {
    path += "_" + dims;
    key += "_" + dims;
  } else if (overrideDynamicShapes) {
    key += "_" + dims;
    nlohmann::json overrides = nlohmann::json::object();
    // Names getDimSize does not know, such as "o", return -1 and are left without an override.
    for (const std::string& dim : shapesDependOn)
      if (const int size = config.getDimSize(dim); size != -1) overrides[dim] = size;
    options = {{"free_dim_overrides", overrides}};
  }
  return {path, key, options};
}

std::shared_ptr<ML::BackendModel> Submodel::get(const std::string& modelId, const RenderConfig& config) {
  auto [path, key, options] = loadSpec(modelId, config);
  if (model && key == loadedKey) return model;
  // The old network's reference is dropped before the new one is loaded, so this object does not
  // hold both at once. The key is cleared too and set only after the load, so if loading throws,
  // the next call tries again.
  model.reset();
  loadedKey.clear();
  model = modelContext->loadModel(path, options);
  loadedKey = key;
  return model;
}

// ---- The object memory ----

ObjectState::ObjectState(uint8_t* data, const RenderConfig& renderConfig, int keyframes)
    : keyframeCount(keyframes), config(&renderConfig) {
  // Starts at the object's first byte. With null data the same walk yields only byteSize, which is
  // how requiredSize stays in step with the real layout.
  BufferCursor cursor{data, 0};
  bind(cursor);
  byteSize = cursor.bytes;
}

// Hands out the arrays one after another without padding. The order and sizes of these calls are
// the stored format: moving, resizing or inserting one makes existing buffers read wrongly.
void ObjectState::bind(BufferCursor& cursor) {
  const uint64_t e = ML::Util::dataTypeSize(config->dataType);
  // P is the number of cells at a sixteenth of the exec size, each side truncated: 480x864 gives
  // 30 * 54 = 1620. The hidden state then takes 256 * 1620 * 2 = 829440 bytes in F16.
  const uint64_t P = uint64_t(config->execH / 16) * uint64_t(config->execW / 16), T = uint64_t(config->tMax);
  const uint64_t N = uint64_t(std::max(keyframeCount, 0));
  const auto place = [&](uint8_t*& array, uint64_t bytes) {
    array = cursor.ptr;
    if (cursor.ptr) cursor.ptr += bytes;
    cursor.bytes += bytes;
  };
  place(hidden, 256 * P * e);
  place(memKeys, T * P * 64 * e);
  place(memKeyWeights, T * P * e);
  place(memKeyAux, T * P * 64 * e);
  place(memValues, T * P * 256 * e);
  place(entryMask, T * e);
  place(entryTypes, T * 4);
  place(summary, kSummaryElements * e);
  place(summaryAux, kSummaryElements * e);
  // Only an object with more key frames than permanent slots keeps the overflow tables, after its memory.
  if (keyframeCount > config->pMax) {
    place(overflowFrames, N * 4);
    place(overflowFree, N * 4);
    place(overflowKeys, N * P * 64 * e);
    place(overflowKeyWeights, N * P * e);
    place(overflowKeyAux, N * P * 64 * e);
    place(overflowValues, N * P * 256 * e);
  } else {
    overflowFrames = overflowFree = overflowKeys = overflowKeyWeights = overflowKeyAux = overflowValues = nullptr;
  }
}

// Writes the entry's mask in the config's data type: 0 marks an entry as filled, 1 as empty.
void ObjectState::setMaskVal(int index, float value) {
  if (config->dataType == ML::DataType::F16) {
    const uint16_t half = ML::floatToHalf(value);
    std::memcpy(entryMask + size_t(index) * 2, &half, 2);
  } else if (config->dataType == ML::DataType::F32) {
    std::memcpy(entryMask + size_t(index) * 4, &value, 4);
  } else {
    fail("Unexpected datatype for ObjectState!");
  }
}

// The 32-bit arrays may start at any even offset, so they are read and written byte-wise.
int32_t ObjectState::entryType(int index) const { return overflowValue(entryTypes, index); }
void ObjectState::setEntryType(int index, int32_t type) { setOverflowValue(entryTypes, index, type); }
int32_t ObjectState::overflowValue(const uint8_t* array, int index) const {
  int32_t value = 0;
  std::memcpy(&value, array + size_t(index) * 4, 4);
  return value;
}
void ObjectState::setOverflowValue(uint8_t* array, int index, int32_t value) {
  std::memcpy(array + size_t(index) * 4, &value, 4);
}

// Chooses a slot, marks it and copies the four tensors there. Permanent entries of an object with
// more key frames than pMax go to the overflow arrays; everything else goes straight into the
// memory.
void ObjectState::addPixelMemoryEntry(PixelMemoryEntryType type, int frame, int interval,
                                      const std::shared_ptr<ML::BackendTensor>& key,
                                      const std::shared_ptr<ML::BackendTensor>& keyWeight,
                                      const std::shared_ptr<ML::BackendTensor>& keyAux,
                                      const std::shared_ptr<ML::BackendTensor>& value) {
  const uint64_t e = ML::Util::dataTypeSize(config->dataType);
  const uint64_t P = uint64_t(config->execH / 16) * uint64_t(config->execW / 16);
  const int T = config->tMax;
  uint8_t *keys, *weights, *aux, *values;
  uint64_t slot;
  if (type == PixelMemoryEntryType::Permanent && keyframeCount > config->pMax) {
    // In overflowFree a 1 means free and a 0 taken. Neither mask nor type is touched here, since
    // the readout sees these entries only once loadPermanentMemoryFromOverflow has copied them.
    int free = 0;
    while (free < keyframeCount && overflowValue(overflowFree, free) == 0) ++free;
    if (free == keyframeCount) fail("Attempting to save more keyframes than expected!");
    setOverflowValue(overflowFree, free, 0);
    setOverflowValue(overflowFrames, free, frame);
    slot = uint64_t(free);
    keys = overflowKeys, weights = overflowKeyWeights, aux = overflowKeyAux, values = overflowValues;
  } else {
    // Permanent entries form an unbroken run from slot 0, and n is its length. They should be
    // added before working ones, because a later permanent entry takes slot n even if a working
    // entry sits there.
    int n = 0;
    while (n < T && entryType(n) == int32_t(PixelMemoryEntryType::Permanent)) ++n;
    if (type == PixelMemoryEntryType::Permanent) {
      if (n >= T) fail("Too many permanent memory entries for the memory of " + std::to_string(T) + " entries");
      slot = uint64_t(n);
    } else if (type == PixelMemoryEntryType::Working) {
      if (T - n <= 0) fail("Too many permanent memory entries, cannot add working memory!");
      if (interval <= 0) fail("the memory interval must be positive");
      // The slots behind the permanent run form a ring. With tMax 6, two permanent entries and
      // interval 5, frame 20 goes to 2 + 4 % 4 = 2, frame 25 to slot 3, and frame 40 comes back to
      // slot 2, replacing frame 20.
      slot = uint64_t(n + (frame / interval) % (T - n));
    } else {
      fail("cannot add pixel memory entry not of Permenant or Working types (yet!)");
    }
    setMaskVal(int(slot), 0.0f);
    setEntryType(int(slot), int32_t(type));
    keys = memKeys, weights = memKeyWeights, aux = memKeyAux, values = memValues;
  }
  key->get(keys + slot * P * 64 * e);
  keyWeight->get(weights + slot * P * e);
  keyAux->get(aux + slot * P * 64 * e);
  value->get(values + slot * P * 256 * e);
}

// Copies the pMax key frames nearest to the given frame into the first pMax entries, overwriting
// the previous choice. Key frames at 10, 50 and 90 with pMax 2 and frame 60 have distances 50, 10
// and 30, so 50 and 90 are loaded. All key frames must have been added before, as overflowFree is
// not consulted.
void ObjectState::loadPermanentMemoryFromOverflow(int frame) {
  if (keyframeCount <= config->pMax) return;
  const uint64_t e = ML::Util::dataTypeSize(config->dataType);
  const uint64_t P = uint64_t(config->execH / 16) * uint64_t(config->execW / 16);
  std::vector<int> slots(static_cast<size_t>(keyframeCount));
  std::iota(slots.begin(), slots.end(), 0);
  // The subtraction runs in 64 bits so that frame numbers far apart cannot overflow. Key frames at
  // equal distance come out in no guaranteed order.
  const auto distance = [&](int slot) { return std::abs(int64_t(overflowValue(overflowFrames, slot)) - frame); };
  std::sort(slots.begin(), slots.end(), [&](int a, int b) { return distance(a) < distance(b); });
  for (int k = 0; k < config->pMax; ++k) {
    const uint64_t from = uint64_t(slots[size_t(k)]);
    std::memcpy(memKeys + k * P * 64 * e, overflowKeys + from * P * 64 * e, P * 64 * e);
    std::memcpy(memKeyWeights + k * P * e, overflowKeyWeights + from * P * e, P * e);
    std::memcpy(memKeyAux + k * P * 64 * e, overflowKeyAux + from * P * 64 * e, P * 64 * e);
    std::memcpy(memValues + k * P * 256 * e, overflowValues + from * P * 256 * e, P * 256 * e);
    // Only the mask needs setting; initialize has already typed these entries as permanent.
    setMaskVal(k, 0.0f);
  }
}

// Opens a view on a buffer whose key-frame counts are already written, since each object's size,
// and so the next one's start, follows from its count. For 3 objects the counts fill bytes 0 to
// 11, the flag is at 12, the frame counter at 16 and the first object at 20.
MemoryState::MemoryState(ML::Ptr<ML::Buffer> stateBuffer, const RenderConfig& renderConfig)
    : config(renderConfig), buffer(std::move(stateBuffer)) {
  auto* data = static_cast<uint8_t*>(buffer->getData());
  const uint64_t O = uint64_t(config.numObjects);
  keyframeCounts = data;
  initializedFlag = data + 4 * O;
  frameCount = data + 4 * O + 4;
  uint8_t* at = data + 4 * O + 8;
  for (int i = 0; i < config.numObjects; ++i) {
    // Passes the member config, not the parameter: each ObjectState keeps a pointer to it, which
    // must live as long as the view. This is also why the view cannot be copied.
    objects.emplace_back(at, config, keyframeCount(i));
    at += objects.back().byteSize;
  }
}

uint64_t MemoryState::requiredSize(const RenderConfig& config, const std::vector<int>& keyframeCounts) {
  uint64_t size = 4 * uint64_t(config.numObjects) + 8;
  // A null data pointer makes the object count its bytes only. Objects beyond the end of the list
  // count as having no key frames, as in initialize.
  for (int i = 0; i < config.numObjects; ++i)
    size += ObjectState(nullptr, config, size_t(i) < keyframeCounts.size() ? keyframeCounts[size_t(i)] : 0).byteSize;
  return size;
}

void MemoryState::initialize(ML::Ptr<ML::Buffer> buffer, const RenderConfig& config, const std::vector<int>& counts) {
  // Zero is neither Permanent nor Working, so this alone leaves every entry type empty.
  std::memset(buffer->getData(), 0, buffer->size());
  for (int i = 0; i < config.numObjects; ++i) {
    const int32_t count = size_t(i) < counts.size() ? counts[size_t(i)] : 0;
    std::memcpy(static_cast<uint8_t*>(buffer->getData()) + 4 * size_t(i), &count, 4);
  }
  // Must come after the counts are written, because the view reads them back to place the objects.
  MemoryState memory(buffer, config);
  memory.setInitialized(0);
  memory.setFrameCounter(0);
  for (ObjectState& object : memory.objects) {
    // Closes all entries, as zeroed masks would otherwise mark them as filled.
    for (int t = 0; t < config.tMax; ++t) object.setMaskVal(t, 1.0f);
    if (object.keyframeCount > config.pMax) {
      for (int j = 0; j < object.keyframeCount; ++j) {
        const int32_t one = 1;
        std::memcpy(object.overflowFree + 4 * size_t(j), &one, 4);
      }
      // Reserves the first pMax entries for key frames loaded from overflow, so the ring of
      // working entries starts at pMax. Their masks stay at 1 until the first load.
      for (int t = 0; t < config.pMax; ++t) {
        const int32_t permanent = int32_t(PixelMemoryEntryType::Permanent);
        std::memcpy(object.entryTypes + 4 * size_t(t), &permanent, 4);
      }
    }
  }
}

int32_t MemoryState::initialized() const {
  int32_t value;
  std::memcpy(&value, initializedFlag, 4);
  return value;
}
// Written straight into the buffer, so the value outlives this view and is seen by the next one
// opened on it.
void MemoryState::setInitialized(int32_t value) { std::memcpy(initializedFlag, &value, 4); }
int32_t MemoryState::frameCounter() const {
  int32_t value;
  std::memcpy(&value, frameCount, 4);
  return value;
}
void MemoryState::setFrameCounter(int32_t value) { std::memcpy(frameCount, &value, 4); }
// Also called by the constructor while the objects are still being built, so it may rely on
// nothing but keyframeCounts. The index is not checked against numObjects.
int32_t MemoryState::keyframeCount(int object) const {
  int32_t value;
  std::memcpy(&value, keyframeCounts + 4 * size_t(object), 4);
  return value;
}

}  // namespace QT
