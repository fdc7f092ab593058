// The propagation's work lives in the host's compute cache, which may purge it at any time:
//   "qtState_"...       the object memory (see qt.h);
//   "qtMasks_frame:"... one record per frame: the region it was inferred for and its run-length-coded masks.
// A frame whose record is cached is only decoded. Otherwise every frame from the next expected one up to it is
// inferred; when the memory has gone, the propagation starts again from the start frame, which gives the same masks.
#include "neural/kit/models/qt.h"
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/keyed_cache.h"
#include "neural/kit/log.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tiled_execution.h"
#include "neural/kit/util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace QT {
namespace {

using ML::Util::fail;

constexpr int64_t kChunk = 2'100'000;
constexpr int64_t kRecordMax = 4 + 5 * kChunk;
/// The image layers of a request: the colour frame, the colourised preview, and per object (the layer's index) its
/// key-frame mask on input and its propagated mask on output.
constexpr ML::Plugin::Layer kColorLayer{0, -1}, kColorizedLayer{1, -1};
constexpr ML::Plugin::Layer objectMaskLayer(int object) { return {2, object}; }

template <class T>
T ResultOf(ML::Result<T> result) {
  return ML::Util::getResultOrThrow(std::move(result));
}

ML::Ptr<ML::Image> Describe(int width, int height, ML::Image::ChannelFormat format, ML::DataType type) {
  return ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, format, ML::Image::CHW, type));
}

/// What one call asks for, read and checked before any inference.
struct RenderState {
  RenderState(ML::Plugin::Host& host, void* ctx, bool prepareOnly, const ModelParams& params, int memoryInterval,
              ML::DataType dataType, KeyedMutex& keyedMutex)
      : host(host), ctx(ctx), params(params) {
    currentFrame = host.getCurrentFrameIdx(ctx);
    const auto choice = [&](int id) {
      const int value = host.getIntParam(ctx, id, 0);
      return value >= 0 && value <= 3 ? value : 0;
    };
    const int shapeChoice = choice(305);
    const int sizeChoice = choice(306);
    const ML::Image::Rect roi = ResultOf(host.getROI(ctx, currentFrame));
    const ExecShape& shape =
        params.selectExecShape(ML::Plugin::HostParamMaskPropagation_ExecShape(shapeChoice),
                               ML::Plugin::HostParamMaskPropagation_ExecSize(sizeChoice), roi.height(), roi.width());
    antialias = host.getIntParam(ctx, 303, 0) != 0 ? 1 : 0;
    startFrame = host.getIntParam(ctx, 304, 0);
    numKeyframes = host.getIntParam(ctx, 301, 0);
    if (numKeyframes < 1) fail("num keyframes must be positive! host returned: " + std::to_string(numKeyframes));
    for (int i = 0; i < numKeyframes; ++i) keyframes.push_back(host.getIntParam(ctx, 302, i));
    numObjects = host.getIntParam(ctx, 300, 0);
    if (numObjects < 1) fail("num objects must be positive! host returned: " + std::to_string(numObjects));
    if (numObjects > params.objsMax)
      fail("too many obects! max is " + std::to_string(params.objsMax) + " , host returned " +
           std::to_string(numObjects));
    config = std::make_unique<RenderConfig>(
        RenderConfig{shape.h, shape.w, numObjects, params.tMax, params.pMax, memoryInterval, antialias, dataType});
    configKey = "h" + std::to_string(shape.h) + "_w" + std::to_string(shape.w) + "_model:" + params.name +
                "_nobjs:" + std::to_string(numObjects) + "_nkeys:" + std::to_string(numKeyframes) +
                "_startFrame:" + std::to_string(startFrame) + "_aa:" + std::to_string(antialias) +
                "_upd:" + std::to_string(memoryInterval) + "_" + ML::Util::pixelTypeFormatString(dataType);
    for (const int frame : keyframes) configKey += "_k:" + std::to_string(frame);
    forward = startFrame <= currentFrame;
    shotLock = keyedMutex.lock(lockToken());

    cachedMasks = ResultOf(host.getCached(ctx, getMasksCacheKey(currentFrame)));
    needsRender = !cachedMasks;
    int first = currentFrame;
    if (needsRender) {
      const ML::Ptr<ML::Buffer> stateBuffer = ResultOf(host.getCached(ctx, getStateCacheKey()));
      int counter = 0;
      needsInit = true;
      // A cached state is laid out by the key-frame counts in its header; it is used only when it holds them all.
      if (stateBuffer && stateBuffer->size() >= 4 * uint64_t(numObjects) + 8) {
        std::vector<int> counts(static_cast<size_t>(numObjects));
        std::memcpy(counts.data(), stateBuffer->getData(), 4 * counts.size());
        const bool sane = std::all_of(counts.begin(), counts.end(), [&](int n) { return n >= 0 && n <= numKeyframes; });
        if (sane && stateBuffer->size() >= MemoryState::requiredSize(*config, counts)) {
          memory = std::make_unique<MemoryState>(stateBuffer, *config);
          counter = memory->frameCounter();
          needsInit = memory->initialized() == 0;
          objectKeyframeCounts = counts;
        }
      }
      const int expected = forward ? startFrame + counter : startFrame - counter;
      if ((forward && currentFrame < expected) || (!forward && currentFrame > expected)) {
        if (!prepareOnly)
          g_log("Host attempted to render a frame (" + std::to_string(currentFrame) +
                    ") that is past the expected next frame (" + std::to_string(expected) +
                    "). The previously cached result was likely purged from memory. Render must restart from "
                    "beginning of sequence!",
                ML::Logger::WARNING);
        first = startFrame;
        needsInit = true;
      } else {
        first = expected;
      }
    }
    for (int f = first;; f += forward ? 1 : -1) {
      framesToRender.push_back(f);
      frameROIs.push_back(ResultOf(host.getROI(ctx, f)));
      // A preparing call asks for every frame's colour image and output masks, so that the host can have them ready.
      if (prepareOnly) fetchFrame(int(framesToRender.size()) - 1, true);
      if (f == currentFrame) break;
    }
    colorizedOutput = ResultOf(host.getOutputImage(ctx, currentFrame, kColorizedLayer));
    if (colorizedOutput && !ML::Util::rectACoversRectB(colorizedOutput->getRect(), frameROIs.back()))
      fail("Output colorized rect must cover full output ROI");
    if (prepareOnly || needsInit) loadKeyframes(prepareOnly);
  }

  void loadKeyframes(bool prepareOnly) {
    objectKeyframeCounts.assign(size_t(numObjects), 0);
    for (const int k : keyframes) {
      const ML::Image::Rect roi = ResultOf(host.getROI(ctx, k));
      keyframeROIs.push_back(roi);
      ML::Ptr<ML::Image> image = ResultOf(host.getInputImage(ctx, k, roi, kColorLayer));
      if (!image) fail("rgb frame required for mask keyframe");
      if (!ML::Util::rectACoversRectB(image->getRect(), roi)) fail("rgb frame for mask keyframe must cover mask size!");
      keyframeImages.push_back(std::move(image));
      std::vector<ML::Ptr<ML::Image>> masks;
      bool any = false;
      for (int o = 0; o < numObjects; ++o) {
        ML::Ptr<ML::Image> mask = ResultOf(host.getInputImage(ctx, k, roi, objectMaskLayer(o)));
        if (mask) {
          ++objectKeyframeCounts[size_t(o)];
          any = true;
          if (!ML::Util::rectACoversRectB(mask->getRect(), roi))
            fail("keyframe mask must cover mask size (from output!)");
        }
        masks.push_back(std::move(mask));
      }
      if (!any) g_log("No masks returned for keyframe at frame " + std::to_string(k), ML::Logger::WARNING);
      keyframeMasks.push_back(std::move(masks));
    }
    if (prepareOnly) return;
    // Every input is asked for first, then its pixels read once: the host may have to render upstream work to serve
    // them, which it can't while this plug-in holds the backend lock later on.
    for (const ML::Ptr<ML::Image>& image : keyframeImages) image->getData();
    for (const std::vector<ML::Ptr<ML::Image>>& masks : keyframeMasks)
      for (const ML::Ptr<ML::Image>& mask : masks)
        if (mask) mask->getData();
  }

  /// The text the per-propagation lock is taken on: a number kept in the host's cache under the lock key, taken from a
  /// counter of the process when the entry is new. Requests of one propagation and direction share it while the host
  /// keeps it; once the host has purged it, the next request gets a new one and doesn't wait for an old render.
  std::string lockToken() const {
    static std::atomic<uint64_t> next{1};
    const ML::Ptr<ML::Buffer> token =
        ResultOf(ML::getCachedOrCompute(host, ctx, ML::MakeString("qtLock_" + configKey + (forward ? "_fwd" : "_bwd")),
                                        sizeof(uint64_t), [](ML::Ptr<ML::Buffer> buffer) {
                                          const uint64_t value = next.fetch_add(1);
                                          std::memcpy(buffer->getData(), &value, sizeof value);
                                        }));
    uint64_t value = 0;
    if (token && token->size() >= sizeof value) std::memcpy(&value, token->getData(), sizeof value);
    return std::to_string(value);
  }

  ML::Ptr<ML::String> getStateCacheKey() const {
    return ML::MakeString("qtState_" + configKey + (forward ? "_fwd" : "_bwd"));
  }
  ML::Ptr<ML::String> getMasksCacheKey(int frame) const {
    return ML::MakeString("qtMasks_frame:" + std::to_string(frame) + "_" + configKey);
  }

  /// A frame's colour input (empty when not asked for) and one output mask per object (empty where the host has none).
  struct Frame {
    Frame() = default;
    Frame(Frame&&) = default;
    Frame& operator=(Frame&&) = default;
    /// The output masks go back to the host from the last to the first, then the colour input.
    ~Frame() {
      for (auto mask = outputMasks.rbegin(); mask != outputMasks.rend(); ++mask) mask->reset();
      outputMasks.clear();
      color.reset();
    }

    ML::Ptr<ML::Image> color;
    std::vector<ML::Ptr<ML::Image>> outputMasks;
  };

  /// The colour input and the output masks of one frame to render, fetched before the backend lock is taken.
  Frame fetchFrame(int index, bool withColor) const {
    const int f = framesToRender[index];
    const ML::Image::Rect& roi = frameROIs[index];
    Frame frame;
    if (withColor) {
      frame.color = ResultOf(host.getInputImage(ctx, f, roi, kColorLayer));
      if (!frame.color) fail("Must provide input color image for frame " + std::to_string(f));
      if (!ML::Util::rectACoversRectB(frame.color->getRect(), roi))
        fail("Input image rect must cover full output image rect for frame " + std::to_string(f));
    }
    frame.outputMasks = getOutputMasks(f, roi);
    if (frame.color) frame.color->getData();
    return frame;
  }

  /// One output mask per object, in object order; each one the host gives is single-channel and covers `rect`.
  std::vector<ML::Ptr<ML::Image>> getOutputMasks(int frame, ML::Image::Rect rect) const {
    std::vector<ML::Ptr<ML::Image>> masks;
    for (int o = 0; o < numObjects; ++o) {
      ML::Ptr<ML::Image> mask = ResultOf(host.getOutputImage(ctx, frame, objectMaskLayer(o)));
      if (mask && mask->getChannelFormat() != ML::Image::R) fail("Mask output must have channel format R!");
      if (mask && !ML::Util::rectACoversRectB(mask->getRect(), rect)) fail("Mask output must cover output rect");
      masks.push_back(std::move(mask));
    }
    return masks;
  }

  // Destroyed in reverse: the configuration, then the lock, then what was fetched.
  ML::Plugin::Host& host;
  void* ctx;
  const ModelParams& params;
  int currentFrame = 0, antialias = 0, startFrame = 0, numKeyframes = 0, numObjects = 1;
  std::vector<int> keyframes;
  bool forward = true, needsRender = true, needsInit = false;
  ML::Ptr<ML::Buffer> cachedMasks;
  /// The memory state found in the cache when the call began, over the buffer found there.
  std::unique_ptr<MemoryState> memory;
  std::vector<int> framesToRender;
  std::vector<ML::Image::Rect> frameROIs;
  /// The preview of every object's mask over the current frame, when the host wants one.
  ML::Ptr<ML::Image> colorizedOutput;
  std::vector<ML::Ptr<ML::Image>> keyframeImages;
  /// Per key frame, one mask a object (empty where the object has none).
  std::vector<std::vector<ML::Ptr<ML::Image>>> keyframeMasks;
  std::vector<ML::Image::Rect> keyframeROIs;
  std::vector<int> objectKeyframeCounts;
  KeyedMutex::Lock shotLock;
  std::unique_ptr<RenderConfig> config;
  std::string configKey;
};

using Models = std::unordered_map<std::string, std::shared_ptr<ML::BackendModel>>;

/// A byte array that grows to the largest size asked for and never shrinks.
struct MultiBuffer {
  std::unique_ptr<uint8_t[]> data;
  int64_t capacity = 0;

  /// At least `bytes` bytes; a larger array drops the old contents and leaves the new ones uninitialised.
  uint8_t* reserve(int64_t bytes) {
    if (capacity >= bytes) return data.get();
    data.reset(new uint8_t[size_t(bytes)]);
    capacity = bytes;
    return data.get();
  }
  /// Room for an array of `shape` in elements of `type`.
  uint8_t* getBuffer(const std::vector<int64_t>& shape, ML::DataType type) {
    int64_t bytes = int64_t(ML::Util::dataTypeSize(type));
    for (const int64_t extent : shape) bytes *= extent;
    return reserve(bytes);
  }
};

/// Every tensor the networks exchange for one configuration, the host copies between them, and the masks at the
/// size of the last region (the host size). Host copies and host-size buffers hold elements of the run's data type,
/// so that they pass to and from the tensors as they are.
struct TempState {
  TempState(const std::shared_ptr<ML::ModelContext>& context, const RenderConfig& config, const ModelParams& params)
      : modelContext(context),
        numObjects(config.numObjects),
        dataType(config.dataType),
        hostObjectMaskPool(context),
        hostObjectLogitsPool(context),
        colorizeMasksPool(context),
        colorizeImagePool(context),
        colorizeOutputPool(context),
        height(config.execH),
        width(config.execW) {
    const auto type = dataType;
    const size_t e = ML::Util::dataTypeSize(type);
    const int64_t H = height, W = width, h = H / 16, w = W / 16, O = numObjects, T = config.tMax;
    const auto make = [&](std::vector<int64_t> shape) { return context->createTensor(std::move(shape), type); };
    image = make({1, 3, H, W});
    posEncoding = make({1, h, w, 256});
    skip8 = make({1, params.skipChannels[0], H / 8, W / 8});
    skip4 = make({1, params.skipChannels[1], H / 4, W / 4});
    pixelFeatures = make({1, 256, h, w});
    key = make({1, h, w, 64});
    keyWeight = make({1, h, w, 1});
    keyAux = make({1, h, w, 64});
    memKeysIn = make({1, T * h * w, 64});
    memKeyWeightsIn = make({1, T * h * w, 1});
    memValuesIn = make({1, T * h * w, 256});
    entryMaskIn = make({1, T, 1});
    summaryIn = make({1, 1, 16, 257});
    summaryAuxIn = make({1, 1, 16, 257});
    masks = make({1, O, H, W});
    otherMasks = make({1, O, H, W});
    objectMask = make({1, 1, H, W});
    objectOtherMask = make({1, 1, H, W});
    zeroMaskA = make({1, 1, h, w});
    zeroMaskB = make({1, 1, h, w});
    readoutAux = make({T * h * w});
    readout = make({1, 256, h, w});
    fused = make({1, 256, h, w});
    objectFeatures = make({1, 256, h, w});
    value = make({1, h, w, 256});
    hiddenIn = make({1, 256, h, w});
    hiddenOut = make({1, 256, h, w});
    summaryOut = make({1, 1, 16, 257});
    objectLogits4 = make({1, 1, H / 4, W / 4});
    logits4 = make({1, O, H / 4, W / 4});
    logits = make({1, O, H, W});
    masksHost.resize(size_t(O) * config.maskSize_exec_singleObject());
    otherMasksHost.resize(size_t(O) * config.maskSize_exec_singleObject());
    logits4Host.resize(size_t(O) * config.maskSize_exec4_singleObject());
    logitsHost.resize(size_t(O) * config.maskSize_exec_singleObject());
    {
      // Zero bytes are zeros in either float type; the array is one object's mask at the exec size, of which the
      // tensors take the bytes they hold.
      const std::vector<uint8_t> zeros(config.maskSize_exec_singleObject(), 0);
      zeroMaskA->set(zeros.data());
      zeroMaskB->set(zeros.data());
    }
    rleDense = make({kChunk});
    rleCount = context->createTensor({1}, ML::DataType::I32);
    rleValues = context->createTensor({kChunk}, ML::DataType::I8);
    rleRuns = context->createTensor({kChunk}, ML::DataType::I32);
    rleStaging.resize(size_t(kRecordMax));
    rleChunk.resize(size_t(kChunk) * e);
    i_image = Describe(width, height, ML::Image::RGB, type);
    i_exec = Describe(width, height, ML::Image::R, type);
    i_exec4 = Describe(width / 4, height / 4, ML::Image::R, type);
  }

  /// Sets the host size to a region of `h` × `w`: the host-size tensors come from their pools, and the chunks of
  /// the host-size masks are counted. A smaller size keeps the pools and buffers at their larger size.
  void update(int h, int w) {
    hostH = h;
    hostW = w;
    hostObjectMask = hostObjectMaskPool.getTensor({1, 1, h, w}, dataType);
    hostObjectLogits = hostObjectLogitsPool.getTensor({1, 1, h, w}, dataType);
    i_host = Describe(w, h, ML::Image::R, dataType);
    rleChunkCount = int32_t((int64_t(h) * w * numObjects + kChunk - 1) / kChunk);
    rleCapacity = int64_t(rleChunkCount) * kRecordMax;
  }

  /// The bytes of one object's mask at host size.
  size_t maskSize_host_singleObject() const { return size_t(hostH) * ML::Util::dataTypeSize(dataType) * size_t(hostW); }
  /// Every object's logits, and every object's mask, at host size: object by object, each row by row.
  uint8_t* hostLogits() { return hostLogitsBuffer.getBuffer(hostShape(), dataType); }
  uint8_t* hostMasks() { return hostMasksBuffer.getBuffer(hostShape(), dataType); }
  std::vector<int64_t> hostShape() const { return {1, numObjects, hostH, hostW}; }

  /// Whether "get_pos_enc" has filled `posEncoding`; a state whose first preparation failed has not.
  bool posEncodingReady = false;
  std::shared_ptr<ML::BackendTensor> image, posEncoding, skip8, skip4, pixelFeatures, key, keyWeight, keyAux;
  std::shared_ptr<ML::BackendTensor> memKeysIn, memKeyWeightsIn, memValuesIn, entryMaskIn, summaryIn, summaryAuxIn;
  std::shared_ptr<ML::BackendTensor> masks, otherMasks, objectMask, objectOtherMask, zeroMaskA, zeroMaskB;
  std::shared_ptr<ML::BackendTensor> readoutAux, readout, fused, objectFeatures, value, hiddenIn, hiddenOut, summaryOut;
  std::shared_ptr<ML::BackendTensor> objectLogits4, logits4, logits;
  std::shared_ptr<ML::BackendTensor> rleDense, rleCount, rleValues, rleRuns;
  /// Exec-size planes and the objects' quarter-size logits, object by object, as the networks give and take them.
  std::vector<uint8_t> masksHost, otherMasksHost, logits4Host, logitsHost;
  /// One chunk's encoder output as a record is laid out; the short last chunk padded with zeros.
  std::vector<uint8_t> rleStaging, rleChunk;
  /// One object's mask and one object's logits at host size.
  std::shared_ptr<ML::BackendTensor> hostObjectMask, hostObjectLogits;
  int32_t rleChunkCount = 0;
  /// Bytes: the most the compressed masks of the host size can take.
  int64_t rleCapacity = 0;
  std::shared_ptr<ML::ModelContext> modelContext;
  int32_t numObjects;
  /// Of the networks' tensors and of every host copy.
  ML::DataType dataType;
  int32_t hostH = 0, hostW = 0;
  ML::MultiTensor hostObjectMaskPool, hostObjectLogitsPool, colorizeMasksPool, colorizeImagePool, colorizeOutputPool;
  MultiBuffer hostLogitsBuffer, hostMasksBuffer, compressedBuffer;
  // The exec size and the image descriptions that the converters take.
  int height, width;
  ML::Ptr<ML::Image> i_image, i_exec, i_exec4, i_host;
};

class Context : public ModelBase {
 public:
  Context(std::shared_ptr<ML::ModelContext> context, std::shared_ptr<ML::ModelCommon> common)
      : ModelBase(std::move(context), std::move(common)),
        memoryInterval(5),
        dataType(modelContext->backendName() == "coreml" ? ML::DataType::F32 : ML::DataType::F16) {}

  void render(ML::Plugin::Host& host, void* ctx, bool prepareOnly, const ModelInfo& info, ML::Plugin::Target) override {
    const ModelParams& params = getModelParams(info);
    RenderState request(host, ctx, prepareOnly, params, memoryInterval, dataType, keyedMutex);
    if (prepareOnly) return;
    {
      ML::BackendLock lock(modelContext->backendMutex());
      unloadIfModelChanged(params);
    }
    if (!request.needsRender) {
      renderCached(host, ctx, params, request);
      return;
    }
    const RenderConfig& config = *request.config;
    const uint64_t size = MemoryState::requiredSize(config, request.objectKeyframeCounts);
    ML::Ptr<ML::Buffer> state =
        ResultOf(ML::getCachedOrCompute(host, ctx, request.getStateCacheKey(), size, [&](ML::Ptr<ML::Buffer> buffer) {
          MemoryState::initialize(buffer, config, request.objectKeyframeCounts);
        }));
    if (!state || state->size() < size)
      fail(
          "cached state buffer is smaller than required for this render's configuration! (keyframe masks changed "
          "without the compute cache being purged?)");
    if (request.memory && !request.needsInit && request.memory->buffer != state) {
      const MemoryState fresh(state, config);
      if (fresh.frameCounter() < request.memory->frameCounter() ||
          (request.memory->initialized() && !fresh.initialized())) {
        g_log(
            "State appears to have been purged from compute cache mid-render. Copying previous state buffer to "
            "current, freshly-initialized state buffer",
            ML::Logger::WARNING);
        const ML::Ptr<ML::Buffer>& previous = request.memory->buffer;
        if (previous->size() < size)
          fail("previous state buffer is smaller than the current required state size, cannot restore it!");
        std::memcpy(state->getData(), previous->getData(), size);
      }
    }
    request.memory.reset();
    if (request.needsInit) MemoryState::initialize(state, config, request.objectKeyframeCounts);
    MemoryState memory(state, config);
    if (request.needsInit) {
      ML::BackendLock lock(modelContext->backendMutex());
      initializeMemory(host, ctx, memory, params, request);
    }
    const size_t frames = request.framesToRender.size();
    for (size_t i = 0; i < frames; ++i) {
      if (host.isRenderCancelled(ctx)) throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
      host.setProgress(ctx, float(i) / float(frames));
      const int f = request.framesToRender[i];
      const ML::Image::Rect roi = request.frameROIs[i];
      RenderState::Frame frame = request.fetchFrame(int(i), true);
      const ML::Ptr<ML::Image>& color = frame.color;
      const bool last = i + 1 == frames;
      nlohmann::json record;
      {
        // The working state and the networks are let go before the lock: another render may have replaced them in
        // the cache meanwhile, and backend objects are freed only under the lock.
        ML::BackendLock lock(modelContext->backendMutex());
        FrameResources resources =
            getFrameResources(host, ctx, config, params, roi.height(), roi.width(), bool(request.colorizedOutput));
        runInference(memory, *resources.tempState, resources.models, f, color, roi);
        const int64_t n = compressMasks(config, *resources.tempState, resources.models, roi.height(), roi.width());
        const uint8_t* compressed = resources.tempState->compressedBuffer.data.get();
        record["masks"] = nlohmann::json::binary(std::vector<uint8_t>(compressed, compressed + n));
        record["roi"] = {roi.left, roi.top, roi.right, roi.bottom};
        writeOutputMasks(frame.outputMasks, *resources.tempState, roi);
        if (last) writeColorized(resources, color, request.colorizedOutput, roi);
      }
      ResultOf(ML::putCachedJson(host, ctx, request.getMasksCacheKey(f), record));
    }
    host.setProgress(ctx, 1.0f);
  }

  struct FrameResources {
    Models models;
    std::shared_ptr<TempState> tempState;
  };

  /// The parameters of `info`'s model id, parsed on the first call for that id and cached; the reference stays valid
  /// as long as the context.
  const ModelParams& getModelParams(const ModelInfo& info) {
    std::lock_guard hold(paramsMutex);
    return FindModelParams(modelParams, info);
  }

 private:
  void unloadIfModelChanged(const ModelParams& params) {
    if (params.name == loadedModelId) return;
    tempStateCache = {};
    submodels.clear();
    for (const auto& [name, description] : params.submodelsInfo)
      submodels.emplace(name, Submodel(modelContext, name, description));
    loadedModelId = params.name;
  }

  /// The working state of the configuration, sized for the region, and every network loaded for it; a working state
  /// without its positional encoding (a new one, or one whose preparation failed) gets it, with the networks loaded
  /// in the preparing stage.
  FrameResources getFrameResources(ML::Plugin::Host& host, void* ctx, const RenderConfig& config,
                                   const ModelParams& params, int h, int w, bool colorize = false) {
    const std::string key = std::to_string(config.execH) + "x" + std::to_string(config.execW) + "x" +
                            std::to_string(config.tMax) + "x" + std::to_string(config.numObjects);
    FrameResources resources;
    resources.tempState = tempStateCache.getOrCreate(
        key, host, ctx, [&] { return std::make_shared<TempState>(modelContext, config, params); });
    resources.tempState->update(h, w);
    const auto loadModels = [&] {
      for (auto& [name, submodel] : submodels)
        if (colorize || name != "mask_colorizer") resources.models[name] = submodel.get(params.name, config);
    };
    TempState& work = *resources.tempState;
    if (!work.posEncodingReady) {
      ML::withPluginStage(host, ctx, ML::Plugin::PREPARING, loadModels);
      ML::Util::mapAt(resources.models, "get_pos_enc")->run({work.readout}, {work.posEncoding});
      work.posEncodingReady = true;
    } else {
      loadModels();
    }
    return resources;
  }

  /// Tiles of the execution size, planned once for every region.
  TiledExecution::ExecutionPlanMap& getExecutionPlanMap(int execH, int execW) {
    auto& plans = executionPlanMaps[std::to_string(execH) + "x" + std::to_string(execW)];
    if (!plans)
      plans = std::make_unique<TiledExecution::ExecutionPlanMap>(std::vector<std::pair<int, int>>{{execH, execW}});
    return *plans;
  }

  /// The frame's colour over the region, at the execution size, through the query encoder.
  void encodeFrame(TempState& work, Models& models, const ML::Ptr<ML::Image>& color, const ML::Image::Rect& roi) {
    modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(color, roi), work.i_image, work.image);
    ML::Util::mapAt(models, "qe")
        ->run({work.image}, {work.skip8, work.skip4, work.pixelFeatures, work.key, work.keyWeight, work.keyAux});
  }

  /// Every key frame's masks become permanent entries of their objects' memories, and set their summaries.
  void initializeMemory(ML::Plugin::Host& host, void* ctx, MemoryState& memory, const ModelParams& params,
                        RenderState& request) {
    const RenderConfig& config = memory.config;
    const size_t plane = config.maskSize_exec_singleObject();
    for (size_t j = 0; j < request.keyframes.size() && j < request.keyframeImages.size(); ++j) {
      const ML::Image::Rect roi = request.keyframeROIs[j];
      FrameResources resources = getFrameResources(host, ctx, config, params, roi.height(), roi.width());
      TempState& work = *resources.tempState;
      encodeFrame(work, resources.models, request.keyframeImages[j], roi);
      std::vector<bool> present(size_t(config.numObjects), false);
      for (int i = 0; i < config.numObjects; ++i) {
        uint8_t* target = work.masksHost.data() + size_t(i) * plane;
        const ML::Ptr<ML::Image>& mask = request.keyframeMasks[j][size_t(i)];
        if (mask) {
          modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(mask, roi), work.i_exec, work.objectMask);
          work.objectMask->get(target);
          present[size_t(i)] = true;
        } else {
          std::memset(target, 0, plane);
        }
      }
      work.masks->set(work.masksHost.data());
      ML::Util::mapAt(resources.models, "get_mask_others")->run({work.masks}, {work.otherMasks});
      work.otherMasks->get(work.otherMasksHost.data());
      for (int i = 0; i < config.numObjects; ++i) {
        if (!present[size_t(i)]) continue;
        ObjectState& object = memory.objects[size_t(i)];
        encodeObject(work, resources.models, object, i);
        ML::Util::mapAt(resources.models, "oe")
            ->run({work.objectMask, work.value, work.posEncoding}, {work.summaryOut});
        object.addPixelMemoryEntry(PixelMemoryEntryType::Permanent, request.keyframes[j], config.memoryInterval,
                                   work.key, work.keyWeight, work.keyAux, work.value);
        work.summaryOut->get(object.summary);
      }
      request.keyframeImages[j].reset();
      for (auto& mask : request.keyframeMasks[j]) mask.reset();
    }
    memory.setInitialized(1);
  }

  /// The memory encoder on object i's planes of the host masks, from its hidden state.
  void encodeObject(TempState& work, Models& models, ObjectState& object, int i) {
    const size_t plane = work.masksHost.size() / size_t(work.numObjects);
    work.objectMask->set(work.masksHost.data() + size_t(i) * plane);
    work.objectOtherMask->set(work.otherMasksHost.data() + size_t(i) * plane);
    work.hiddenIn->set(object.hidden);
    ML::Util::mapAt(models, "me")
        ->run({work.image, work.pixelFeatures, work.hiddenIn, work.objectMask, work.objectOtherMask},
              {work.value, work.hiddenOut});
  }

  /// One frame: each object read from its memory into quarter-size logits, scaled to the region, and turned into
  /// masks there in execution-size tiles.
  void runInference(MemoryState& memory, TempState& work, Models& models, int frame, const ML::Ptr<ML::Image>& color,
                    const ML::Image::Rect& roi) {
    const RenderConfig& config = memory.config;
    const int O = config.numObjects, H = work.hostH, W = work.hostW;
    const size_t plane4 = config.maskSize_exec4_singleObject(), hostPlane = work.maskSize_host_singleObject();
    const size_t plane = config.maskSize_exec_singleObject();
    encodeFrame(work, models, color, roi);
    for (int i = 0; i < O; ++i) {
      ObjectState& object = memory.objects[size_t(i)];
      object.loadPermanentMemoryFromOverflow(frame);
      work.memKeysIn->set(object.memKeys);
      work.memKeyWeightsIn->set(object.memKeyWeights);
      work.memValuesIn->set(object.memValues);
      work.entryMaskIn->set(object.entryMask);
      work.hiddenIn->set(object.hidden);
      work.summaryIn->set(object.summary);
      work.summaryAuxIn->set(object.summaryAux);
      ML::Util::mapAt(models, "get_readout")
          ->run({work.memKeysIn, work.key, work.memKeyWeightsIn, work.keyAux, work.memValuesIn, work.entryMaskIn},
                {work.readoutAux, work.readout});
      ML::Util::mapAt(models, "f")
          ->run({work.pixelFeatures, work.readout, work.hiddenIn, work.zeroMaskA, work.zeroMaskB}, {work.fused});
      ML::Util::mapAt(models, "ot")
          ->run({work.fused, work.summaryIn, work.summaryAuxIn, work.posEncoding}, {work.objectFeatures});
      ML::Util::mapAt(models, "md")
          ->run({work.skip8, work.skip4, work.objectFeatures, work.hiddenIn}, {work.objectLogits4, work.hiddenOut});
      work.objectLogits4->get(work.logits4Host.data() + size_t(i) * plane4);
      work.hiddenOut->get(object.hidden);
    }
    work.logits4->set(work.logits4Host.data());
    // A region of a quarter of the execution size takes the logits as they are: there is nothing to resize.
    const bool quarterSized = work.i_exec4->getRect() == work.i_host->getRect();
    for (int i = 0; i < O; ++i) {
      if (quarterSized) {
        std::memcpy(work.hostLogits() + size_t(i) * hostPlane, work.logits4Host.data() + size_t(i) * plane4, plane4);
        continue;
      }
      work.objectLogits4->set(work.logits4Host.data() + size_t(i) * plane4);
      modelCommon->resizeImageTensor(work.i_exec4, work.objectLogits4, work.i_host, work.hostObjectLogits);
      work.hostObjectLogits->get(work.hostLogits() + size_t(i) * hostPlane);
    }
    const TiledExecution::ExecutionPlan& plan = getExecutionPlanMap(config.execH, config.execW).get({0, 0, W, H}, 4);
    const int64_t e = int64_t(ML::Util::dataTypeSize(work.dataType));
    const auto image = [&](uint8_t* data, int width, int height) {
      return ML::Ptr<ML::Image>(
          new ML::ImageImp({0, 0, width, height}, ML::Image::R, ML::Image::HWC, work.dataType, data, width * e, 0));
    };
    const auto& maskNetwork = ML::Util::mapAt(models, config.antialias ? "get_masks_aa" : "get_masks");
    for (const TiledExecution::Tile& tile : plan.tiles) {
      if (tile.tileInputRect.width() < config.execW || tile.tileInputRect.height() < config.execH)
        clearLogits(config, work);
      for (int i = 0; i < O; ++i)
        ML::Util::copyImageSlice(image(work.hostLogits() + size_t(i) * hostPlane, W, H),
                                 image(work.logitsHost.data() + size_t(i) * plane, config.execW, config.execH),
                                 tile.inputRect, tile.tileInputRect);
      work.logits->set(work.logitsHost.data());
      maskNetwork->run({work.logits}, {work.masks});
      work.masks->get(work.masksHost.data());
      for (int i = 0; i < O; ++i)
        ML::Util::copyImageSlice(image(work.masksHost.data() + size_t(i) * plane, config.execW, config.execH),
                                 image(work.hostMasks() + size_t(i) * hostPlane, W, H), tile.tileOutputRect,
                                 tile.outputRect);
    }
    memory.setFrameCounter(memory.frameCounter() + 1);
    if (memory.frameCounter() % config.memoryInterval == 0) updateMemory(memory, work, models);
  }

  /// The frame just inferred becomes a working entry of every object's memory.
  void updateMemory(MemoryState& memory, TempState& work, Models& models) {
    const RenderConfig& config = memory.config;
    modelCommon->resizeImageTensor(work.i_exec4, work.logits4, work.i_exec, work.logits);
    ML::Util::mapAt(models, "get_masks")->run({work.logits}, {work.masks});
    ML::Util::mapAt(models, "get_mask_others")->run({work.masks}, {work.otherMasks});
    work.masks->get(work.masksHost.data());
    work.otherMasks->get(work.otherMasksHost.data());
    for (int i = 0; i < config.numObjects; ++i) {
      ObjectState& object = memory.objects[size_t(i)];
      encodeObject(work, models, object, i);
      work.hiddenOut->get(object.hidden);
      object.addPixelMemoryEntry(PixelMemoryEntryType::Working, memory.frameCounter(), config.memoryInterval, work.key,
                                 work.keyWeight, work.keyAux, work.value);
    }
  }

  /// Where no region logits lie, a tile counts as background.
  static void clearLogits(const RenderConfig& config, TempState& work) {
    constexpr float kBackground = -1000.0f;
    if (config.dataType == ML::DataType::F16) {
      const uint16_t background = ML::floatToHalf(kBackground);
      const size_t count = work.logitsHost.size() / sizeof background;
      for (size_t i = 0; i < count; ++i) std::memcpy(work.logitsHost.data() + i * sizeof background, &background, 2);
    } else if (config.dataType == ML::DataType::F32) {
      const size_t count = work.logitsHost.size() / sizeof kBackground;
      for (size_t i = 0; i < count; ++i) std::memcpy(work.logitsHost.data() + i * sizeof kBackground, &kBackground, 4);
    } else {
      fail("unexpected data type for clearLogits!");
    }
  }

  /// The host-size masks as one record per chunk of kChunk elements, in `compressedBuffer`; answers their bytes.
  int64_t compressMasks(const RenderConfig& config, TempState& work, Models& models, int hostHeight, int hostWidth) {
    uint8_t* out = work.compressedBuffer.reserve(work.rleCapacity);
    if (work.rleChunkCount < 1) return 0;
    const int64_t elements = int64_t(hostHeight) * hostWidth * config.numObjects;
    const size_t e = ML::Util::dataTypeSize(work.dataType);
    const uint8_t* source = work.hostMasks();
    const auto& encoder = ML::Util::mapAt(models, "rle_encoder");
    uint8_t* staging = work.rleStaging.data();
    int64_t written = 0;
    for (int64_t c = 0; c < work.rleChunkCount; ++c) {
      const int64_t begin = c * kChunk, count = std::min(kChunk, elements - begin);
      if (count < kChunk) {
        // Only a short last chunk is padded: the tensor always takes a whole chunk.
        std::fill(work.rleChunk.begin(), work.rleChunk.end(), uint8_t(0));
        std::memcpy(work.rleChunk.data(), source + size_t(begin) * e, size_t(count) * e);
        work.rleDense->set(work.rleChunk.data());
      } else {
        work.rleDense->set(source + size_t(begin) * e);
      }
      encoder->run({work.rleDense}, {work.rleCount, work.rleValues, work.rleRuns});
      work.rleCount->get(staging);
      int32_t n = 0;
      std::memcpy(&n, staging, 4);
      if (n < 0 || n > kChunk) fail("the run-length encoder gave " + std::to_string(n) + " runs");
      // The numbers overwrite the values past the first n, which no record keeps.
      work.rleValues->get(staging + 4);
      work.rleRuns->get(staging + 4 + n);
      const int64_t bytes = 4 + 5 * int64_t(n);
      std::memcpy(out + written, staging, size_t(bytes));
      written += bytes;
    }
    return written;
  }

  /// Decodes cached records into the host-size masks. Every record is checked against the cached bytes before any
  /// mask changes: the cache holds what anyone put there.
  void decompressMasks(const RenderConfig& config, TempState& work, Models& models, const std::vector<uint8_t>& cached,
                       int hostHeight, int hostWidth) {
    const int64_t size = int64_t(cached.size());
    if (size > work.rleCapacity) fail("cached masks are larger than expected for the current output ROI!");
    for (int64_t c = 0, at = 0; c < work.rleChunkCount; ++c) {
      if (at + 4 > size) fail("the cached masks end inside a record");
      int32_t n = 0;
      std::memcpy(&n, cached.data() + at, 4);
      if (n < 0 || n > kChunk) fail("a cached mask record holds " + std::to_string(n) + " runs");
      at += 4 + 5 * int64_t(n);
      if (at > size) fail("the cached masks end inside a record");
    }
    // The records are read from a zeroed copy as long as the longest form, so that reading whole tensors from inside
    // a record stays inside it.
    uint8_t* records = work.compressedBuffer.reserve(work.rleCapacity);
    std::memset(records, 0, size_t(work.rleCapacity));
    if (size > 0) std::memcpy(records, cached.data(), size_t(size));
    const int64_t elements = int64_t(hostHeight) * hostWidth * config.numObjects;
    const size_t e = ML::Util::dataTypeSize(work.dataType);
    uint8_t* destination = work.hostMasks();
    std::memset(destination, 0, size_t(config.numObjects) * work.maskSize_host_singleObject());
    const auto& decoder = ML::Util::mapAt(models, "rle_decoder");
    const uint8_t* at = records;
    for (int64_t c = 0; c < work.rleChunkCount; ++c) {
      int32_t n = 0;
      std::memcpy(&n, at, 4);
      work.rleCount->set(at);
      at += 4;
      if (n == 0) continue;
      work.rleValues->set(at);
      at += n;
      work.rleRuns->set(at);
      decoder->run({work.rleCount, work.rleValues, work.rleRuns}, {work.rleDense});
      at += 4 * int64_t(n);
      const int64_t begin = c * kChunk, count = std::min(kChunk, elements - begin);
      if (c + 1 == work.rleChunkCount) {
        work.rleDense->get(work.rleChunk.data());
        std::memcpy(destination + size_t(begin) * e, work.rleChunk.data(), size_t(count) * e);
      } else {
        work.rleDense->get(destination + size_t(begin) * e);
      }
    }
  }

  /// Each object's mask plane into that object's output mask, where the host gave one.
  /// Each host image is let go as soon as its mask is written, so that the host may have it back at once.
  void writeOutputMasks(std::vector<ML::Ptr<ML::Image>>& outputs, TempState& work, const ML::Image::Rect& roi) {
    if (outputs.empty()) return;
    const size_t plane = work.maskSize_host_singleObject();
    for (size_t o = 0; o < outputs.size() && o < size_t(work.numObjects); ++o) {
      if (!outputs[o]) continue;
      work.hostObjectMask->set(work.hostMasks() + o * plane);
      modelCommon->tensorToImage(work.i_host, work.hostObjectMask, ML::ImageImp::makeNewImageView(outputs[o], roi));
      outputs[o].reset();
    }
  }

  /// Every object's mask over the frame, as the colouriser network draws it.
  void writeColorized(FrameResources& resources, const ML::Ptr<ML::Image>& color, const ML::Ptr<ML::Image>& output,
                      const ML::Image::Rect& roi) {
    if (!output) return;
    TempState& work = *resources.tempState;
    const int64_t H = work.hostH, W = work.hostW;
    const auto image = work.colorizeImagePool.getTensor({1, 3, H, W}, work.dataType);
    const auto drawn = work.colorizeOutputPool.getTensor({1, 3, H, W}, work.dataType);
    const auto masks = work.colorizeMasksPool.getTensor({1, work.numObjects, H, W}, work.dataType);
    const ML::Ptr<ML::Image> rgb = Describe(int(W), int(H), ML::Image::RGB, work.dataType);
    modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(color, roi), rgb, image);
    masks->set(work.hostMasks());
    ML::Util::mapAt(resources.models, "mask_colorizer")->run({image, masks}, {drawn});
    modelCommon->tensorToImage(rgb, drawn, ML::ImageImp::makeNewImageView(output, roi));
  }

  void renderCached(ML::Plugin::Host& host, void* ctx, const ModelParams& params, const RenderState& request) {
    if (request.frameROIs.size() != 1) fail("only expected a single output for no render required?");
    const ML::Image::Rect roi = request.frameROIs[0];
    const auto* bytes = static_cast<const uint8_t*>(request.cachedMasks->getData());
    const nlohmann::json record =
        nlohmann::json::from_bson(std::vector<uint8_t>(bytes, bytes + request.cachedMasks->size()));
    const std::vector<int> stored = record.at("roi").get<std::vector<int>>();
    if (stored != std::vector<int>{roi.left, roi.top, roi.right, roi.bottom})
      fail("frame " + std::to_string(request.currentFrame) + " was previously rendered with ROI " +
               ML::Util::getRectString({stored.size() == 4 ? stored[0] : 0, stored.size() == 4 ? stored[1] : 0,
                                        stored.size() == 4 ? stored[2] : 0, stored.size() == 4 ? stored[3] : 0}) +
               " but is now requested with ROI " + ML::Util::getRectString(roi) +
               ". A frame must always be rendered with the same ROI (or the compute cache must be purged)!",
           ML::Exception::HOST);
    const auto& masks = record.at("masks").get_binary();
    RenderState::Frame frame = request.fetchFrame(0, bool(request.colorizedOutput));
    ML::BackendLock lock(modelContext->backendMutex());
    FrameResources resources =
        getFrameResources(host, ctx, *request.config, params, roi.height(), roi.width(), bool(request.colorizedOutput));
    decompressMasks(*request.config, *resources.tempState, resources.models, masks, roi.height(), roi.width());
    writeColorized(resources, frame.color, request.colorizedOutput, roi);
    writeOutputMasks(frame.outputMasks, *resources.tempState, roi);
  }

  /// A working memory entry is written after every this many propagated frames.
  const int32_t memoryInterval;
  /// Of every tensor, mask and memory block: float for the "coreml" backend, half float for any other.
  const ML::DataType dataType;
  /// The model id whose submodels `submodels` holds; empty after construction.
  std::string loadedModelId;
  /// Parsed parameters by model id; entries are added, never removed or replaced, while the context lives.
  std::unordered_map<std::string, ModelParams> modelParams;
  std::unordered_map<std::string, Submodel> submodels;
  /// The one working state, with the configuration key it was made for.
  ML::KeyedCache<TempState> tempStateCache;
  /// Tiled-execution plans by exec size, keyed "HxW".
  std::unordered_map<std::string, std::unique_ptr<TiledExecution::ExecutionPlanMap>> executionPlanMaps;
  /// Held by getModelParams for its whole run, parsing included.
  std::mutex paramsMutex;
  /// Per-shot locks of the requests.
  KeyedMutex keyedMutex;
};

const ML::ModelRegistration<Context> kRegistration("qt");

}  // namespace
}  // namespace QT
