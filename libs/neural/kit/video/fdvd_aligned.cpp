// Flow-aligned denoising ("fdvd_aligned"): frame d from a window of N frames centred on it and the optical flow
// between every two neighbouring frames of the window, which a fixed network ("spynet") computes at a quarter of the
// tile's size. Frame tiles are converted once into tensors and shared through a frame tile cache; frames keep a
// random identity in the host's cache, and each pair's flows for all tiles are kept there as one buffer, so the next
// frame computes one new pair. Frames that are not 8-bit are normalised by the value range of the whole window.
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/util.h"
#include "neural/kit/video/frame_tile_cache.h"
#include "neural/kit/video/video_models.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kPadding = 32;

// Throws instead of returning a flag, so holds, leases and the active-render count unwind through
// their destructors. The loops call it once per tile, before they take any lock.
void checkCancelled(ML::Plugin::Host& host, void* renderContext) {
  if (host.isRenderCancelled(renderContext)) throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
}

/// The flow network's tensors for one tile size and type.
struct ComputeFlowPipeline {
  ComputeFlowPipeline(ML::DataType type, int tileWidth, int tileHeight, std::shared_ptr<ML::ModelContext> context)
      : outputBytes(uint64_t(tileWidth / 4) * 4 * (tileHeight / 4) * ML::Util::dataTypeSize(type)),
        inputTensor(context->createTensor({2, 3, tileHeight, tileWidth}, type)),
        outputTensor(context->createTensor({2, 2, tileHeight / 4, tileWidth / 4}, type)) {}
  // Size of one tile's result: two flow fields of two channels at quarter size. A 512x512 tile in
  // F16 gives 128 * 4 * 128 * 2 = 131072 bytes. It has to equal F in render(), which sizes the
  // buffer that computeFlowInto() fills at this stride.
  uint64_t outputBytes;
  std::shared_ptr<ML::BackendTensor> inputTensor, outputTensor;
};

/// The denoising network's working set for one window length, tile size and type.
struct ComputeMainPipeline {
  ComputeMainPipeline(ML::DataType type, int frameCount, int tileWidth, int tileHeight,
                      std::shared_ptr<ML::ModelContext> context)
      : frameCount(frameCount),
        tileImage(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, tileWidth, tileHeight}, ML::Image::RGB,
                                   ML::Image::CHW, type)),
        converter(context),
        normalizer(context),
        inputTensors(context),
        outputTensors(context) {
    normalizer.setUp(tileImage);
    inputTensors.setUp({frameCount, 3, tileHeight, tileWidth}, type);
    outputTensors.setUp({1, 3, tileHeight, tileWidth}, type);
    unitTensor = context->createTensor({1}, type);
    // Two flow fields for each neighbouring pair, so a window of 5 frames has 4 pairs and a first
    // dimension of 8. A window of one frame makes it 0.
    flowTensor = context->createTensor({2 * frameCount - 2, 2, tileHeight / 4, tileWidth / 4}, type);
    if (type == ML::DataType::F16) {
      // The bit pattern of 1.0 in half precision, written out because the tensor takes raw values
      // of its own type.
      const uint16_t one = 0x3C00;
      unitTensor->set(&one);
    } else if (type == ML::DataType::F32) {
      const float one = 1.0f;
      unitTensor->set(&one);
    }
  }
  int frameCount;
  ML::Ptr<ML::Image> tileImage;
  ML::ImageTensorConverter converter;
  ML::ImageTensorHDRNormalizer normalizer;
  // Each comes as a current and an other tensor, so normalising can read one and write the other
  // before a swap.
  ML::AlternatingTensors inputTensors, outputTensors;
  std::shared_ptr<ML::BackendTensor> unitTensor, flowTensor;
};

class FdvdAligned_Context : public ModelBase {
 public:
  FdvdAligned_Context(std::shared_ptr<ML::ModelContext> context, std::shared_ptr<ML::ModelCommon> common)
      : ModelBase(std::move(context), std::move(common)) {
    // Seeds from system entropy, because a fixed seed would give each context the same sequence of
    // identities, and one left in the host's cache could then match an identity newly drawn for
    // another frame.
    std::random_device device("/dev/urandom");
    frameIdGenerator.seed(device());
  }

  // Requests the window's frames, collects one flow buffer per neighbouring pair, finds the
  // window's value range where needed, then denoises tile by tile into the output. Many renders
  // may run at once: they share pipelines, networks and tile caches, and work on the pipelines'
  // tensors only under the backend lock.
  void render(ML::Plugin::Host& host, void* renderContext, bool prefetch, const ModelInfo& info,
              ML::Plugin::Target) override {
    const int N = info.params.at("numFrames").get<int>();
    // A window needs its frame; fewer would make a flow tensor of negative length.
    if (N < 1) ML::Util::fail("numFrames must be at least 1, got " + std::to_string(N));
    const int d = host.getCurrentFrameIdx(renderContext);
    ML::Ptr<ML::Image> output = ML::Util::getResultOrThrow(host.getOutputImage(renderContext, d, 0));
    if (!output)
      ML::Util::fail("No output image returned by getOutputImage() (host should return error result instead!)");
    const ML::Image::Rect rect = output->getRect();
    initExecutionPlanMap(info);
    const TiledExecution::ExecutionPlan& plan = planMap->get(rect, kPadding);
    // First frame of the window. For d = 10, N = 5 covers frames 8 to 12, while an even N = 4
    // covers 8 to 11, with one more frame before d than after it.
    const int s = d - N / 2;
    std::vector<ML::Ptr<ML::Image>> frames;
    for (int i = 0; i < N; ++i) {
      frames.push_back(ML::Util::getResultOrThrow(host.getInputImage(renderContext, s + i, rect, 0)));
      if (!frames.back())
        ML::Util::fail("No input image returned by getInputImage() (host should return error result instead!)");
    }
    // A prefetch ends once the input frames have been requested, before it counts as an active
    // render or loads a model.
    if (prefetch) return;
    // Takes the render out of the count on every way out, including exceptions and cancellation.
    struct Active {
      std::atomic<int>& count;
      ~Active() { --count; }
    } active{activeRenders};
    const int now = ++activeRenders;
    // Raises the peak to the current count without a lock. A failed exchange reloads `peak`, so
    // the loop ends once this render has stored its count or another has stored one at least as
    // high.
    for (int peak = peakRenders.load(); now > peak && !peakRenders.compare_exchange_weak(peak, now);) {
    }
    const int W = plan.tileWidth, H = plan.tileHeight;
    std::shared_ptr<ML::BackendModel> network;
    ML::DataType type;
    ComputeMainPipeline* main;
    FrameTileCache* tiles;
    {
      // This scope closes before the flow requests below, because their callback takes the backend
      // lock itself. The raw pointers stay valid after it, since the maps that own the objects
      // never drop an entry.
      ML::BackendLock lock(modelContext->backendMutex());
      std::tie(network, type) = getFdvdAligned_model(host, renderContext, W, H, info);
      main = getComputeMainPipeline(type, N, W, H);
      tiles = getFrameTiles(type, W, H, frames[0]);
    }
    const int T = plan.numTiles;
    {
      std::lock_guard lock(tiles->mutex);
      // Room for the full window of one render plus one frame for each further render at the peak,
      // and one frame to spare. With a peak of 2, N = 5 and 6 tiles that is (2 + 5) * 6 = 42
      // tensors.
      tiles->capacity = uint64_t(peakRenders.load() + N) * uint64_t(T);
    }
    std::vector<uint64_t> ids;
    for (int i = 0; i < N; ++i) ids.push_back(getFrameId(host, renderContext, s + i, rect));
    // Bytes of both flow fields of one pair for one tile. Tile t of a pair lies at t * F in that
    // pair's buffer.
    const uint64_t F = uint64_t(W / 4) * (H / 4) * 2 * 2 * ML::Util::dataTypeSize(type);
    std::vector<ML::Ptr<ML::Buffer>> flowBuffers;
    for (int j = 0; j + 1 < N; ++j) {
      // Names the pair by absolute frame numbers and not by its place in the window, so pair 9-10
      // is found again when the window moves on by a frame.
      const std::string key = "flow_" + std::to_string(s + j) + "-" + std::to_string(s + j + 1) + "-" +
                              ML::Util::getRectString(rect) + "-" + ML::Util::pixelTypeFormatString(type);
      const std::vector<ML::Ptr<ML::Image>> pair{frames[j], frames[j + 1]};
      const uint64_t pairIds[2] = {ids[j], ids[j + 1]};
      ComputeFlowCallContext call{&host, pair, {pairIds[0], pairIds[1]}, &plan};
      // The callback gets this by address and casts it back from void*, so the type here must stay
      // identical to the one in computeFlow_static(). It lives for one pass of the loop, so the
      // callback has to finish within the request.
      std::pair<FdvdAligned_Context*, ComputeFlowCallContext*> userData{this, &call};
      flowBuffers.push_back(ML::Util::getResultOrThrow(host.getCachedOrCompute(
          renderContext, &userData, ML::MakeString(key), uint64_t(T) * F, &FdvdAligned_Context::computeFlow_static)));
      if (flowBuffers.back()->size() < uint64_t(T) * F) ML::Util::fail("cached flow has an unexpected size");
    }
    // The range starts at [0, 1] and only widens, so frames that stay inside it leave it as it is.
    float lo = 0, hi = 1;
    if (tiles->trackRange)
      for (int t = 0; t < T; ++t) {
        // All tiles are measured before the first is denoised, so that they share one range; a
        // range per tile would scale neighbouring tiles differently. The tiles converted here stay
        // in the cache for the loop below unless they are evicted.
        checkCancelled(host, renderContext);
        for (int i = 0; i < N; ++i) {
          // Declared before the lock so that it is destroyed after it: the destructor of Hold
          // takes the same mutex.
          const FrameTileCache::Hold hold = tiles->get(ids[i], t, frames[i], plan.tiles[t]);
          std::lock_guard lock(tiles->mutex);
          lo = std::min(lo, hold.entry->minValue);
          hi = std::max(hi, hold.entry->maxValue);
        }
      }
    // Flows of all pairs for one tile, in window order. It is empty when the window has a single
    // frame.
    std::vector<uint8_t> gathered(size_t(std::max(N - 1, 0)) * F);
    host.setProgress(renderContext, 0);
    for (int t = 0; t < T; ++t) {
      checkCancelled(host, renderContext);
      std::vector<FrameTileCache::Hold> holds;
      // The holds keep these N tensors from being evicted or reused until the tile is finished.
      for (int i = 0; i < N; ++i) holds.push_back(tiles->get(ids[i], t, frames[i], plan.tiles[t]));
      // Turns storage by pair into storage by tile. For tile 3, the flows of pair 2 move from
      // offset 3 * F of their buffer to offset 2 * F here.
      for (int j = 0; j + 1 < N; ++j)
        std::memcpy(gathered.data() + j * F, static_cast<const uint8_t*>(flowBuffers[j]->getData()) + t * F, F);
      // Taken after the tiles above, because loading a missing tile needs a host buffer too.
      // Renders that each kept one of the two buffers while waiting for another would block each
      // other for good. It also comes before the backend lock, which a loader holding a buffer may
      // be waiting for.
      HostTileBuffers::Lease lease = tiles->hostBuffers.acquire();
      tiles->hostBuffers.prepareForOutput(*lease.buffer);
      {
        ML::BackendLock lock(modelContext->backendMutex());
        // Lines the frames up along the first dimension. In F16 a 512x512 frame takes 1572864
        // bytes, so frame 2 starts at byte 3145728.
        for (int i = 0; i < N; ++i)
          holds[i].entry->tensor->copyTo(main->inputTensors.current(), i * tiles->tensorBytes);
        ML::ImageTensorHDRNormalizer& normalizer = main->normalizer;
        // The normalizer belongs to the shared pipeline, so its state is reset for each tile;
        // otherwise the range of another render could carry over into this one.
        normalizer.runningMin = 0;
        normalizer.runningMax = 1;
        normalizer.smallRangeParam = 1;
        normalizer.logRangeFloor = -1;
        normalizer.needsNormalization = false;
        normalizer.params = {1, 1, 0, 1};
        normalizer.updateStats(lo, hi);
        if (normalizer.needsNormalization) {
          // Reads the current tensor and writes the other one, so the swap must follow for run()
          // to see the normalised frames.
          normalizer.normalize(N, main->inputTensors.current(), main->inputTensors.other());
          main->inputTensors.swap();
        }
        if (!gathered.empty()) main->flowTensor->set(gathered.data());
        network->run({main->inputTensors.current(), main->unitTensor, main->flowTensor},
                     {main->outputTensors.current()});
        if (normalizer.needsNormalization) {
          // One frame only, since the network returns just the denoised frame d.
          normalizer.denormalize(1, main->outputTensors.current(), main->outputTensors.other());
          main->outputTensors.swap();
        }
        main->converter.tensorToImage(main->tileImage, main->outputTensors.current(), lease.buffer->image);
      }
      // Runs after the backend lock is released, so other renders can use the backend during the
      // copy. The lease still protects the pixels.
      plan.tiles[t].copyTileToDst(lease.buffer->image, output);
      host.setProgress(renderContext, float(t + 1) / float(T));
    }
  }

 private:
  // Renders may arrive together, so the check and the creation share a lock. The first caller
  // builds the map and later calls leave it alone.
  void initExecutionPlanMap(const ModelInfo& info) {
    info.getSingleTileSize();
    std::lock_guard lock(planMapMutex);
    if (!planMap) planMap = std::make_unique<TiledExecution::ExecutionPlanMap>(info.availableTileSizes);
  }

  std::pair<std::shared_ptr<ML::BackendModel>, ML::DataType> getFdvdAligned_model(ML::Plugin::Host& host,
                                                                                  void* renderContext, int W, int H,
                                                                                  const ModelInfo& info) {
    const std::string key = std::to_string(W) + "x" + std::to_string(H) + "x" + info.modelId;
    std::lock_guard lock(modelsMutex);
    auto found = models.find(key);
    if (found == models.end()) {
      // The preparing stage is reported only when a network really has to be loaded; a cached one
      // leaves the stage untouched.
      host.setPluginStage(renderContext, ML::Plugin::PREPARING);
      found = models.emplace(key, modelContext->loadModel(info.modelId, "null")).first;
      host.setPluginStage(renderContext, ML::Plugin::NORMAL);
    }
    return {found->second, modelContext->floatType()};
  }

  std::pair<std::shared_ptr<ML::BackendModel>, ML::DataType> getFlowModel(int W, int H) {
    // The prefix keeps these keys apart from those of the denoising networks, which live in the
    // same map.
    const std::string key = "spy_ " + std::to_string(W) + "x" + std::to_string(H);
    std::lock_guard lock(modelsMutex);
    auto found = models.find(key);
    if (found == models.end()) found = models.emplace(key, modelContext->loadModel("spynet", "")).first;
    return {found->second, modelContext->floatType()};
  }

  ComputeFlowPipeline* getComputeFlowPipeline(ML::DataType type, int W, int H) {
    const std::string key = std::to_string(W) + "x" + std::to_string(H) + "-" + ML::Util::pixelTypeFormatString(type);
    std::lock_guard lock(pipelinesMutex);
    // Creates an empty slot on first use. If building the pipeline throws, the slot stays null and
    // the next call tries again.
    auto& pipeline = flowPipelines[key];
    if (!pipeline) pipeline = std::make_shared<ComputeFlowPipeline>(type, W, H, modelContext);
    return pipeline.get();
  }

  // N is part of the key because the input and flow tensors are sized by the window length.
  ComputeMainPipeline* getComputeMainPipeline(ML::DataType type, int N, int W, int H) {
    const std::string key = std::to_string(N) + "x" + std::to_string(W) + "x" + std::to_string(H) + "-" +
                            ML::Util::pixelTypeFormatString(type);
    std::lock_guard lock(pipelinesMutex);
    auto& pipeline = mainPipelines[key];
    if (!pipeline) pipeline = std::make_shared<ComputeMainPipeline>(type, N, W, H, modelContext);
    return pipeline.get();
  }

  // The frame's layout, channels and data type belong to the key because the cache shapes its host
  // buffers after this frame. Flow and denoising passes whose frames agree in these reach the same
  // cache, so a tile converted for one serves the other.
  FrameTileCache* getFrameTiles(ML::DataType type, int W, int H, ML::Ptr<ML::Image>& firstFrame) {
    const std::string key = std::to_string(W) + "x" + std::to_string(H) + "-" + ML::Util::pixelTypeFormatString(type) +
                            "-" + std::to_string(int(firstFrame->getMemoryLayout())) + "-" +
                            std::to_string(int(firstFrame->getChannelFormat())) + "-" +
                            std::to_string(int(firstFrame->getDataType()));
    std::lock_guard lock(pipelinesMutex);
    auto& cache = frameTileCaches[key];
    if (!cache) cache = std::make_shared<FrameTileCache>(type, W, H, modelContext, firstFrame);
    return cache.get();
  }

  // Returns the identity under which a frame's tiles are cached. While the host keeps the buffer,
  // each render gets the same number; once it is dropped, a new one is drawn, and tiles stored
  // under the old number no longer match and wait for eviction.
  uint64_t getFrameId(ML::Plugin::Host& host, void* renderContext, int frame, const ML::Image::Rect& rect) {
    const std::string key = "frame_" + std::to_string(frame) + "-" + ML::Util::getRectString(rect);
    const ML::Ptr<ML::Buffer> buffer = ML::Util::getResultOrThrow(
        ML::getCachedOrCompute(host, renderContext, ML::MakeString(key), sizeof(uint64_t), [&](ML::Ptr<ML::Buffer> b) {
          // The generator changes its state with each draw, and several renders may draw at once.
          std::lock_guard lock(frameIdMutex);
          const uint64_t id = frameIdGenerator();
          std::memcpy(b->getData(), &id, sizeof id);
        }));
    if (buffer->size() < sizeof(uint64_t)) ML::Util::fail("cached frame identity has an unexpected size");
    uint64_t id;
    std::memcpy(&id, buffer->getData(), sizeof id);
    return id;
  }

  /// What one flow computation needs, on the stack of the render that asks for it.
  struct ComputeFlowCallContext {
    ML::Plugin::Host* host;
    std::vector<ML::Ptr<ML::Image>> images;
    uint64_t ids[2];
    const TiledExecution::ExecutionPlan* plan;
  };

  /// The host's compute callback: the user data is the (context, call) pair of the request.
  static ML::Result<ML::Void> computeFlow_static(void* renderContext, void* userData, ML::Ptr<ML::Buffer> buffer) {
    const auto& [context, call] = *static_cast<std::pair<FdvdAligned_Context*, ComputeFlowCallContext*>*>(userData);
    return context->computeFlow(renderContext, *call, std::move(buffer));
  }

  /// Fills `buffer` with the flows of the call's pair of frames, tile by tile; a failure comes back as its status,
  /// with this file's place in the text.
  ML::Result<ML::Void> computeFlow(void* renderContext, const ComputeFlowCallContext& call,
                                   ML::Ptr<ML::Buffer> buffer) {
    return ML::runCallback(
        [&] { computeFlowInto(*call.host, renderContext, call.images, call.ids, *call.plan, buffer); });
  }

  // Writes the flows of tile t at t * outputBytes, so `buffer` must hold numTiles such blocks.
  // Runs inside the host's request, so the caller must not hold the backend lock.
  void computeFlowInto(ML::Plugin::Host& host, void* renderContext, const std::vector<ML::Ptr<ML::Image>>& images,
                       const uint64_t ids[2], const TiledExecution::ExecutionPlan& plan, ML::Ptr<ML::Buffer> buffer) {
    const int W = plan.tileWidth, H = plan.tileHeight;
    std::shared_ptr<ML::BackendModel> network;
    ML::DataType type;
    ComputeFlowPipeline* flow;
    FrameTileCache* tiles;
    {
      ML::BackendLock lock(modelContext->backendMutex());
      std::tie(network, type) = getFlowModel(W, H);
      flow = getComputeFlowPipeline(type, W, H);
      ML::Ptr<ML::Image> first = images[0];
      tiles = getFrameTiles(type, W, H, first);
    }
    auto* data = static_cast<uint8_t*>(buffer->getData());
    for (int t = 0; t < plan.numTiles; ++t) {
      checkCancelled(host, renderContext);
      // Both tiles are fetched before the backend lock, because a miss waits for a host buffer and
      // takes that lock itself.
      const FrameTileCache::Hold earlier = tiles->get(ids[0], t, images[0], plan.tiles[t]);
      const FrameTileCache::Hold later = tiles->get(ids[1], t, images[1], plan.tiles[t]);
      ML::BackendLock lock(modelContext->backendMutex());
      earlier.entry->tensor->copyTo(flow->inputTensor, 0);
      // The later frame fills the second half of the input, right behind the earlier one. Swapping
      // them would swap the roles of the two frames in the flow.
      later.entry->tensor->copyTo(flow->inputTensor, tiles->tensorBytes);
      network->run({flow->inputTensor}, {flow->outputTensor});
      // Read back under the same lock as the run, because the next user of this shared pipeline
      // overwrites the output tensor.
      flow->outputTensor->get(data + t * flow->outputBytes);
    }
  }

  std::mutex planMapMutex;
  std::unique_ptr<TiledExecution::ExecutionPlanMap> planMap;
  // Guards `models`, which holds both kinds of network. Where it is taken together with the
  // backend lock, the backend lock comes first.
  std::mutex modelsMutex;
  std::unordered_map<std::string, std::shared_ptr<ML::BackendModel>> models;
  // Guards the three maps below but not the objects in them; those rely on the backend lock or a
  // mutex of their own.
  std::mutex pipelinesMutex;
  std::map<std::string, std::shared_ptr<ComputeFlowPipeline>> flowPipelines;
  std::map<std::string, std::shared_ptr<ComputeMainPipeline>> mainPipelines;
  std::map<std::string, std::shared_ptr<FrameTileCache>> frameTileCaches;
  std::mutex frameIdMutex;
  std::mt19937_64 frameIdGenerator;
  std::atomic<int> activeRenders{0};
  // Highest number of renders seen at once. It never falls, so the tile caches keep their room
  // when fewer renders run.
  std::atomic<int> peakRenders{0};
};

// Its construction at program start registers the class under this name.
const ML::ModelRegistration<FdvdAligned_Context> kRegistration("fdvd_aligned");

}  // namespace

std::unique_ptr<ModelBase> VideoRestore::makeFdvdAligned(std::shared_ptr<ML::ModelContext> context,
                                                         std::shared_ptr<ML::ModelCommon> common) {
  return std::make_unique<FdvdAligned_Context>(std::move(context), std::move(common));
}
