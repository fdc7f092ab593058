// The mask-propagation model ("qt"): carries the masks of key frames through a shot, frame after frame from the start
// frame, in either direction. Its work lives in the host's compute cache, which may purge it at any time:
//   "qtState_"...       the propagation's memory: a frame counter, an initialised flag, the key mask count of each
//                       object and the last frame's logits at the execution size;
//   "qtMasks_frame:"... one record per frame: the region it was inferred for and its run-length-coded masks.
// A frame whose record is cached is only decoded. Otherwise every frame from the next expected one up to it is
// inferred; when the memory has gone, the propagation starts again from the start frame, which gives the same masks.
//
// The networks are "qt/<model id>_step" (image [1, 3, H, W] and the previous logits [1, O, H, W] to new logits),
// "qt/qt_get_masks" (logits to masks, at the region's size) and "qt/qt_rle_encoder" / "qt/qt_rle_decoder" (chunks of
// 2 100 000 mask values to runs and back).
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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
constexpr int kMemoryInterval = 5;

template <class T>
T ResultOf(ML::Result<T> result) {
  return ML::Util::getResultOrThrow(std::move(result));
}

ML::Ptr<ML::Image> Describe(int width, int height, ML::Image::ChannelFormat format, ML::DataType type) {
  return ML::Ptr<ML::Image>(new ML::ImageImp({0, 0, width, height}, format, ML::Image::CHW, type));
}

/// Locks by name: renders of one propagation and direction run one after another. The names live here, never in the
/// host's cache, so that a purge can't let two renders of one propagation run at once.
class KeyedMutex {
 public:
  class Lock {
   public:
    Lock(KeyedMutex& owner, std::string key) : owner_(owner), key_(std::move(key)) {
      std::unique_lock lock(owner_.mutex_);
      owner_.released_.wait(lock, [&] { return !owner_.held_.count(key_); });
      owner_.held_.insert(key_);
    }
    ~Lock() {
      {
        std::lock_guard lock(owner_.mutex_);
        owner_.held_.erase(key_);
      }
      owner_.released_.notify_all();
    }

   private:
    KeyedMutex& owner_;
    std::string key_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> held_;
};

struct ExecShape {
  int h = 0, w = 0;
  std::string shape, size;
};

struct ModelParams {
  explicit ModelParams(const ModelInfo& info) : name(info.modelId) {
    const nlohmann::json& params = info.params;
    for (const auto& shape : params.at("execShapes"))
      execShapes.push_back({shape.at("h").get<int>(), shape.at("w").get<int>(), shape.at("shape").get<std::string>(),
                            shape.at("size").get<std::string>()});
    if (execShapes.empty()) fail("the model declares no execution shape");
    objsMax = params.at("objsMax").get<int>();
    for (const auto& [submodel, description] : params.at("submodelsInfo").items())
      learned[submodel] = description.at("learned").get<bool>();
  }

  /// The first shape of the region's aspect class, else the first shape.
  const ExecShape& selectExecShape(int height, int width) const {
    const std::string wanted = width * 100 > height * 115   ? "horizontal"
                               : height * 100 > width * 115 ? "vertical"
                                                            : "square";
    for (const ExecShape& shape : execShapes)
      if (shape.shape == wanted) return shape;
    return execShapes.front();
  }

  std::string modelPath(const std::string& submodel) const {
    const auto found = learned.find(submodel);
    if (found == learned.end()) fail("the model lists no network \"" + submodel + "\"");
    return "qt/" + (found->second ? name : std::string("qt")) + "_" + submodel;
  }

  std::string name;
  std::vector<ExecShape> execShapes;
  int objsMax = 1;
  std::map<std::string, bool> learned;
};

/// The memory state buffer: frame counter, initialised flag, key mask counts, then the last logits.
struct MemoryLayout {
  static constexpr size_t kHeader = 8;
  static size_t Size(int objects, int height, int width) {
    return kHeader + 4 * size_t(objects) + size_t(objects) * height * width * sizeof(float);
  }
  explicit MemoryLayout(ML::Ptr<ML::Buffer> buffer) : buffer(std::move(buffer)) {}
  int32_t& frameCounter() const { return reinterpret_cast<int32_t*>(buffer->getData())[0]; }
  int32_t& initialized() const { return reinterpret_cast<int32_t*>(buffer->getData())[1]; }
  int32_t* keyframeCounts() const { return reinterpret_cast<int32_t*>(buffer->getData()) + 2; }
  float* logits(int objects) const {
    return reinterpret_cast<float*>(static_cast<uint8_t*>(buffer->getData()) + kHeader + 4 * size_t(objects));
  }
  static void initialize(const ML::Ptr<ML::Buffer>& buffer, int objects, const std::vector<int>& counts) {
    std::memset(buffer->getData(), 0, buffer->size());
    MemoryLayout memory(buffer);
    for (int o = 0; o < objects && size_t(o) < counts.size(); ++o) memory.keyframeCounts()[o] = counts[size_t(o)];
  }
  ML::Ptr<ML::Buffer> buffer;
};

/// What one call asks for, read and checked before any inference.
struct RenderState {
  RenderState(ML::Plugin::Host& host, void* ctx, bool prepareOnly, const ModelParams& params, ML::DataType dataType,
              KeyedMutex& keyedMutex)
      : host(host), ctx(ctx) {
    currentFrame = host.getCurrentFrameIdx(ctx);
    const ML::Image::Rect roi = ResultOf(host.getROI(ctx, currentFrame));
    shape = params.selectExecShape(roi.height(), roi.width());
    antialias = host.getIntParam(ctx, 303, 0) != 0 ? 1 : 0;
    startFrame = host.getIntParam(ctx, 304, 0);
    const int numKeyframes = host.getIntParam(ctx, 301, 0);
    if (numKeyframes < 1) fail("num keyframes must be positive! host returned " + std::to_string(numKeyframes));
    for (int i = 0; i < numKeyframes; ++i) keyframes.push_back(host.getIntParam(ctx, 302, i));
    numObjects = host.getIntParam(ctx, 300, 0);
    if (numObjects < 1) fail("num objects must be positive! host returned " + std::to_string(numObjects));
    if (numObjects > params.objsMax) fail("too many obects! max is " + std::to_string(params.objsMax));
    configKey = "h" + std::to_string(shape.h) + "_w" + std::to_string(shape.w) + "_model:" + params.name +
                "_nobjs:" + std::to_string(numObjects) + "_nkeys:" + std::to_string(numKeyframes) +
                "_startFrame:" + std::to_string(startFrame) + "_aa:" + std::to_string(antialias) +
                "_upd:" + std::to_string(kMemoryInterval) + "_" + ML::Util::pixelTypeFormatString(dataType);
    for (const int frame : keyframes) configKey += "_k:" + std::to_string(frame);
    forward = startFrame <= currentFrame;
    shotLock = std::make_unique<KeyedMutex::Lock>(keyedMutex, "qtLock_" + configKey + (forward ? "_fwd" : "_bwd"));

    cachedMasks = ResultOf(host.getCached(ctx, ML::MakeString(getMasksCacheKey(currentFrame))));
    needsRender = !cachedMasks;
    int first = currentFrame;
    if (needsRender) {
      stateBuffer = ResultOf(host.getCached(ctx, ML::MakeString(getStateCacheKey())));
      const size_t size = MemoryLayout::Size(numObjects, shape.h, shape.w);
      int counter = 0;
      needsInit = true;
      if (stateBuffer && stateBuffer->size() >= size) {
        const MemoryLayout memory(stateBuffer);
        counter = memory.frameCounter();
        needsInit = memory.initialized() == 0;
      } else {
        stateBuffer.reset();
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
      if (f == currentFrame) break;
    }
    if (prepareOnly || needsRender) loadKeyframes(prepareOnly);
  }

  void loadKeyframes(bool prepareOnly) {
    for (const int k : keyframes) {
      const ML::Image::Rect roi = ResultOf(host.getROI(ctx, k));
      keyframeROIs.push_back(roi);
      ML::Ptr<ML::Image> image = ResultOf(host.getInputImage(ctx, k, roi, 0));
      if (!image) fail("rgb frame required for mask keyframe at frame " + std::to_string(k));
      if (!ML::Util::rectACoversRectB(image->getRect(), roi)) fail("rgb frame for mask keyframe must cover mask size");
      ML::Ptr<ML::Image> mask = ResultOf(host.getInputImage(ctx, k, roi, 2));
      if (mask && !ML::Util::rectACoversRectB(mask->getRect(), roi))
        fail("keyframe mask must cover mask size (from frame " + std::to_string(k) + ")");
      if (!mask) g_log("No masks returned for keyframe at frame " + std::to_string(k), ML::Logger::WARNING);
      if (!prepareOnly && mask) mask->getData();
      keyframeMasks.push_back(std::move(mask));
    }
  }

  std::string getStateCacheKey() const { return "qtState_" + configKey + (forward ? "_fwd" : "_bwd"); }
  std::string getMasksCacheKey(int frame) const { return "qtMasks_frame:" + std::to_string(frame) + "_" + configKey; }

  /// The colour input and the output mask of one frame to render, fetched before the backend lock is taken.
  std::pair<ML::Ptr<ML::Image>, ML::Ptr<ML::Image>> fetchFrame(size_t index) const {
    const int f = framesToRender[index];
    const ML::Image::Rect& roi = frameROIs[index];
    ML::Ptr<ML::Image> color = ResultOf(host.getInputImage(ctx, f, roi, 0));
    if (!color) fail("Must provide input color image for frame " + std::to_string(f));
    if (!ML::Util::rectACoversRectB(color->getRect(), roi)) fail("Input image rect must cover full output");
    ML::Ptr<ML::Image> mask = ResultOf(host.getOutputImage(ctx, f, 2));
    if (mask && mask->getChannelFormat() != ML::Image::R) fail("Mask output must have channel format R!");
    if (mask && !ML::Util::rectACoversRectB(mask->getRect(), roi)) fail("Mask output must cover output rect");
    color->getData();
    return {color, mask};
  }

  ML::Plugin::Host& host;
  void* ctx;
  int currentFrame = 0, antialias = 0, startFrame = 0, numObjects = 1;
  ExecShape shape;
  std::vector<int> keyframes;
  bool forward = true, needsRender = true, needsInit = false;
  std::string configKey;
  std::unique_ptr<KeyedMutex::Lock> shotLock;
  ML::Ptr<ML::Buffer> cachedMasks, stateBuffer;
  std::vector<int> framesToRender;
  std::vector<ML::Image::Rect> frameROIs, keyframeROIs;
  std::vector<ML::Ptr<ML::Image>> keyframeMasks;
};

/// The tensors of one execution shape, and those at the size of the last region.
struct TempState {
  TempState(const std::shared_ptr<ML::ModelContext>& context, const ExecShape& shape, int objects)
      : context(context), objects(objects), height(shape.h), width(shape.w) {
    const auto type = ML::DataType::F32;
    image = context->createTensor({1, 3, height, width}, type);
    previous = context->createTensor({1, objects, height, width}, type);
    logits = context->createTensor({1, objects, height, width}, type);
    keyMask = context->createTensor({1, 1, height, width}, type);
    rleDense = context->createTensor({kChunk}, type);
    rleCount = context->createTensor({1}, ML::DataType::I32);
    rleValues = context->createTensor({kChunk}, ML::DataType::I8);
    rleRuns = context->createTensor({kChunk}, ML::DataType::I32);
    i_image = Describe(width, height, ML::Image::RGB, type);
    i_exec = Describe(width, height, ML::Image::R, type);
    staging.resize(size_t(kRecordMax));
    chunk.resize(size_t(kChunk));
  }

  /// Sizes the region tensors for a region of `h` × `w`.
  void update(int h, int w) {
    if (h == hostH && w == hostW) return;
    hostH = h;
    hostW = w;
    hostLogits = context->createTensor({1, 1, h, w}, ML::DataType::F32);
    hostMasks = context->createTensor({1, 1, h, w}, ML::DataType::F32);
    i_host = Describe(w, h, ML::Image::R, ML::DataType::F32);
    masksHost.assign(size_t(objects) * h * w, 0.0f);
    chunkCount = int((int64_t(h) * w * objects + kChunk - 1) / kChunk);
    capacity = chunkCount * kRecordMax;
  }

  std::shared_ptr<ML::ModelContext> context;
  int objects, height, width, hostH = 0, hostW = 0, chunkCount = 0;
  int64_t capacity = 0;
  std::shared_ptr<ML::BackendTensor> image, previous, logits, keyMask, hostLogits, hostMasks;
  std::shared_ptr<ML::BackendTensor> rleDense, rleCount, rleValues, rleRuns;
  ML::Ptr<ML::Image> i_image, i_exec, i_host;
  std::vector<float> masksHost, chunk;
  std::vector<uint8_t> staging, compressed;
};

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;

  void render(ML::Plugin::Host& host, void* ctx, bool prepareOnly, const ModelInfo& info, ML::Plugin::Target) override {
    const ModelParams params(info);
    RenderState request(host, ctx, prepareOnly, params, ML::DataType::F32, keyedMutex_);
    if (prepareOnly) return;
    if (!request.needsRender) {
      renderCached(params, request);
      return;
    }
    const size_t size = MemoryLayout::Size(request.numObjects, request.shape.h, request.shape.w);
    std::vector<int> counts(size_t(request.numObjects), 0);
    for (const auto& mask : request.keyframeMasks) counts[0] += mask ? 1 : 0;
    ML::Ptr<ML::Buffer> state = ResultOf(ML::getCachedOrCompute(
        host, ctx, ML::MakeString(request.getStateCacheKey()), size,
        [&](ML::Ptr<ML::Buffer> buffer) { MemoryLayout::initialize(buffer, request.numObjects, counts); }));
    if (!state || state->size() < size) fail("cached state buffer is smaller than required");
    if (request.stateBuffer && !request.needsInit && request.stateBuffer != state) {
      const MemoryLayout found(request.stateBuffer), fresh(state);
      if (fresh.frameCounter() < found.frameCounter() || (found.initialized() && !fresh.initialized())) {
        g_log(
            "State appears to have been purged from compute cache mid-render. Copying previous state buffer to "
            "current, freshly-initialized state buffer",
            ML::Logger::WARNING);
        std::memcpy(state->getData(), request.stateBuffer->getData(), size);
      }
    }
    if (request.needsInit) MemoryLayout::initialize(state, request.numObjects, counts);
    const MemoryLayout memory(state);
    const size_t frames = request.framesToRender.size();
    for (size_t i = 0; i < frames; ++i) {
      if (host.isRenderCancelled(ctx)) throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
      host.setProgress(ctx, float(i) / float(frames));
      const int f = request.framesToRender[i];
      const ML::Image::Rect roi = request.frameROIs[i];
      const auto [color, output] = request.fetchFrame(i);
      ML::BackendLock lock(modelContext->backendMutex());
      TempState& work = tempState(request);
      work.update(roi.height(), roi.width());
      infer(params, request, memory, work, f, color, roi);
      const int64_t n = compressMasks(params, work);
      nlohmann::json record;
      record["masks"] =
          nlohmann::json::binary(std::vector<uint8_t>(work.compressed.begin(), work.compressed.begin() + n));
      record["roi"] = {roi.left, roi.top, roi.right, roi.bottom};
      writeOutputMask(work, output, roi);
      lock.unlock();
      putCached(host, ctx, request.getMasksCacheKey(f), nlohmann::json::to_bson(record));
    }
    host.setProgress(ctx, 1.0f);
  }

 private:
  TempState& tempState(const RenderState& request) {
    const std::string key = std::to_string(request.shape.h) + "x" + std::to_string(request.shape.w) + "x" +
                            std::to_string(request.numObjects);
    if (!temp_ || tempKey_ != key) {
      temp_ = std::make_unique<TempState>(modelContext, request.shape, request.numObjects);
      tempKey_ = key;
    }
    return *temp_;
  }

  std::shared_ptr<ML::BackendModel> network(const ModelParams& params, const std::string& name) {
    const std::string path = params.modelPath(name);
    auto& model = networks_[path];
    if (!model) model = modelContext->loadModel(path, "");
    return model;
  }

  /// One frame: a key frame's own mask, else a step of the network from the last frame's logits.
  void infer(const ModelParams& params, const RenderState& request, const MemoryLayout& memory, TempState& work,
             int frame, const ML::Ptr<ML::Image>& color, const ML::Image::Rect& roi) {
    const size_t plane = size_t(work.height) * work.width;
    float* remembered = memory.logits(request.numObjects);
    const auto key = std::find(request.keyframes.begin(), request.keyframes.end(), frame);
    const size_t keyIndex = size_t(key - request.keyframes.begin());
    const ML::Ptr<ML::Image> keyMask = key != request.keyframes.end() && keyIndex < request.keyframeMasks.size()
                                           ? request.keyframeMasks[keyIndex]
                                           : ML::Ptr<ML::Image>();
    if (keyMask) {
      // Masks are 0 to 1; as logits they are certainly in or out.
      modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(keyMask, roi), work.i_exec, work.keyMask);
      std::vector<float> values(plane);
      work.keyMask->get(values.data());
      for (size_t i = 0; i < plane; ++i) remembered[i] = values[i] >= 0.5f ? 10.0f : -10.0f;
      work.logits->set(remembered);
    } else if (memory.initialized()) {
      modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(color, roi), work.i_image, work.image);
      work.previous->set(remembered);
      network(params, "step")->run({work.image, work.previous}, {work.logits});
      work.logits->get(remembered);
    } else {
      fail("No masks returned for keyframe at frame " + std::to_string(request.startFrame));
    }
    memory.initialized() = 1;
    ++memory.frameCounter();
    modelCommon->resizeImageTensor(work.i_exec, work.logits, work.i_host, work.hostLogits);
    network(params, "get_masks")->run({work.hostLogits}, {work.hostMasks});
    work.hostMasks->get(work.masksHost.data());
  }

  int64_t compressMasks(const ModelParams& params, TempState& work) {
    work.compressed.clear();
    const int64_t elements = int64_t(work.masksHost.size());
    for (int c = 0; c < work.chunkCount; ++c) {
      const int64_t begin = c * kChunk, count = std::min(kChunk, elements - begin);
      std::fill(work.chunk.begin(), work.chunk.end(), 0.0f);
      std::copy_n(work.masksHost.begin() + begin, count, work.chunk.begin());
      work.rleDense->set(work.chunk.data());
      network(params, "rle_encoder")->run({work.rleDense}, {work.rleCount, work.rleValues, work.rleRuns});
      int32_t n = 0;
      work.rleCount->get(&n);
      if (n < 0 || n > kChunk) fail("the run-length encoder gave " + std::to_string(n) + " runs");
      std::vector<uint8_t> values(static_cast<size_t>(kChunk)), runs(static_cast<size_t>(kChunk) * 4);
      work.rleValues->get(values.data());
      work.rleRuns->get(runs.data());
      const size_t at = work.compressed.size();
      work.compressed.resize(at + 4 + 5 * size_t(n));
      std::memcpy(work.compressed.data() + at, &n, 4);
      std::memcpy(work.compressed.data() + at + 4, values.data(), size_t(n));
      std::memcpy(work.compressed.data() + at + 4 + n, runs.data(), 4 * size_t(n));
    }
    return int64_t(work.compressed.size());
  }

  // Each record is checked against the cached bytes before it is read: the cache holds what anyone put there.
  void decompressMasks(const ModelParams& params, TempState& work, const uint8_t* cached, int64_t size) {
    if (size > work.capacity) fail("cached masks are larger than expected for the current output ROI!");
    std::fill(work.masksHost.begin(), work.masksHost.end(), 0.0f);
    const int64_t elements = int64_t(work.masksHost.size());
    int64_t at = 0;
    std::vector<uint8_t> values(static_cast<size_t>(kChunk), 0), runs(static_cast<size_t>(kChunk) * 4, 0);
    for (int c = 0; c < work.chunkCount; ++c) {
      int32_t n = 0;
      if (at + 4 > size) fail("the cached masks end inside a record");
      std::memcpy(&n, cached + at, 4);
      at += 4;
      if (n < 0 || n > kChunk) fail("a cached mask record holds " + std::to_string(n) + " runs");
      if (at + 5 * int64_t(n) > size) fail("the cached masks end inside a record");
      if (n == 0) continue;
      std::fill(values.begin(), values.end(), 0);
      std::fill(runs.begin(), runs.end(), 0);
      std::memcpy(values.data(), cached + at, size_t(n));
      std::memcpy(runs.data(), cached + at + n, 4 * size_t(n));
      at += 5 * int64_t(n);
      work.rleCount->set(&n);
      work.rleValues->set(values.data());
      work.rleRuns->set(runs.data());
      network(params, "rle_decoder")->run({work.rleCount, work.rleValues, work.rleRuns}, {work.rleDense});
      work.rleDense->get(work.chunk.data());
      const int64_t begin = c * kChunk, count = std::min(kChunk, elements - begin);
      std::copy_n(work.chunk.begin(), count, work.masksHost.begin() + begin);
    }
  }

  void writeOutputMask(TempState& work, const ML::Ptr<ML::Image>& output, const ML::Image::Rect& roi) {
    if (!output) return;
    work.hostMasks->set(work.masksHost.data());
    modelCommon->tensorToImage(work.i_host, work.hostMasks, ML::ImageImp::makeNewImageView(output, roi));
  }

  void renderCached(const ModelParams& params, const RenderState& request) {
    if (request.frameROIs.size() != 1) fail("only expected a single output for no render");
    const ML::Image::Rect roi = request.frameROIs[0];
    const auto* bytes = static_cast<const uint8_t*>(request.cachedMasks->getData());
    const nlohmann::json record =
        nlohmann::json::from_bson(std::vector<uint8_t>(bytes, bytes + request.cachedMasks->size()));
    const std::vector<int> stored = record.at("roi").get<std::vector<int>>();
    if (stored != std::vector<int>{roi.left, roi.top, roi.right, roi.bottom})
      fail("Frame " + std::to_string(request.currentFrame) + " was previously rendered with ROI " +
           ML::Util::getRectString({stored.size() == 4 ? stored[0] : 0, stored.size() == 4 ? stored[1] : 0,
                                    stored.size() == 4 ? stored[2] : 0, stored.size() == 4 ? stored[3] : 0}) +
           " but is now requested with ROI " + ML::Util::getRectString(roi) +
           ". A frame must always be rendered with the same ROI");
    const auto& masks = record.at("masks").get_binary();
    const auto [color, output] = request.fetchFrame(0);
    ML::BackendLock lock(modelContext->backendMutex());
    TempState& work = tempState(request);
    work.update(roi.height(), roi.width());
    decompressMasks(params, work, masks.data(), int64_t(masks.size()));
    writeOutputMask(work, output, roi);
  }

  static void putCached(ML::Plugin::Host& host, void* ctx, const std::string& key, const std::vector<uint8_t>& bytes) {
    ResultOf(ML::getCachedOrCompute(host, ctx, ML::MakeString(key), bytes.size(), [&](ML::Ptr<ML::Buffer> buffer) {
      std::memcpy(buffer->getData(), bytes.data(), bytes.size());
    }));
  }

  KeyedMutex keyedMutex_;
  std::unique_ptr<TempState> temp_;
  std::string tempKey_;
  std::map<std::string, std::shared_ptr<ML::BackendModel>> networks_;
};

const ML::ModelRegistration<Context> kRegistration("qt");

}  // namespace
}  // namespace QT
