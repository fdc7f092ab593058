// FastDVDNet denoising ("fdvd"): frame d from the five frames d−2 … d+2 in two network stages. Stage 1 turns each
// of the triplets (d−2, d−1, d), (d−1, d, d+1), (d, d+1, d+2) into an intermediate image, kept in the host's cache
// so that the next frame computes one new triplet; stage 2 turns the three intermediates into the denoised frame.
// Both stages run tile by tile with 48 pixels of overlap, and only each tile's valid area is written.
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/util.h"
#include "neural/kit/video/video_models.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using VideoRestore::fastDVDNetModelPath;
using VideoRestore::fastDVDNetStage1Key;

// The leading number of the version text: "14.5" gives 14, and a text without a dot is parsed as
// it is. An empty or non-numeric text makes stoi throw, which is turned into 0, the same value
// getFastDVDNetModel passes for backends other than coreml.
int osMajorVersion(ML::Backend::Context& backend) {
  const std::string text = ML::Text(backend.osVersionString());
  try {
    return std::stoi(text.substr(0, text.find('.')));
  } catch (...) {
    return 0;
  }
}

// Fills a tensor of `count` elements with 1.0. Half floats are written as raw bits, where 0x3C00
// is 1.0 (sign 0, biased exponent 15, fraction 0); any other type is treated as 32-bit float.
void writeOnes(ML::BackendTensor& tensor, size_t count) {
  if (tensor.dataType() == ML::DataType::F16) {
    tensor.set(std::vector<uint16_t>(count, 0x3C00).data());
  } else {
    tensor.set(std::vector<float>(count, 1.0f).data());
  }
}

/// The working set of one tile size, model data type and host frame format, used by both stages.
class FastDVDNet_Pipeline {
 public:
  // The arguments of one stage-1 computation, bundled because the host's callback passes only a
  // single user-data pointer. `plan` is borrowed from the caller and has to stay valid until the
  // callback has run.
  struct ComputeIntermediateImageCall {
    std::vector<ML::Ptr<ML::Image>> frames;
    ML::Image::Rect rect;
    std::shared_ptr<ML::BackendModel> model;
    ML::DataType dataType;
    const TiledExecution::ExecutionPlan* plan;
    float modelGamma, imageGamma;
  };

  // `firstFrame` only supplies the host's pixel format. The two converters are built from the
  // member modelContext, as the parameter has already been moved from; this relies on modelContext
  // being declared before them.
  FastDVDNet_Pipeline(ML::DataType type, int tileWidth, int tileHeight, std::shared_ptr<ML::ModelContext> context,
                      ML::Ptr<ML::Image>& firstFrame)
      : modelContext(std::move(context)),
        tileWidth(tileWidth),
        tileHeight(tileHeight),
        converter(modelContext),
        gammaConverter(modelContext) {
    const ML::Image::Rect tile{0, 0, tileWidth, tileHeight};
    ML::Ptr<ML::Image> description(
        new ML::ImageImp(ML::ImageImp::kDescription, tile, ML::Image::RGB, ML::Image::CHW, type));
    gammaConverter.setUp(description, 1, 1);
    const size_t pixels = size_t(tileWidth) * tileHeight;
    // One tile in the host's format. Stage 1 reads the input frames through it, and stage 2 uses
    // it again for the finished tile on its way to the output.
    inputTileBuffer.assign(pixels * ML::Util::getNumChannels(firstFrame->getChannelFormat()) *
                               ML::Util::dataTypeSize(firstFrame->getDataType()),
                           0);
    inputTileImage =
        ML::Ptr<ML::Image>(new ML::ImageImp(tile, firstFrame->getChannelFormat(), firstFrame->getMemoryLayout(),
                                            firstFrame->getDataType(), inputTileBuffer.data(), 0, 0));
    // One tile as planar RGB in the model's data type, the format of the intermediates. A 256 ×
    // 256 tile in F16 takes 256 · 256 · 3 · 2 = 393,216 bytes.
    modelTileBuffer.assign(pixels * 3 * ML::Util::dataTypeSize(type), 0);
    modelTileImage =
        ML::Ptr<ML::Image>(new ML::ImageImp(tile, ML::Image::RGB, ML::Image::CHW, type, modelTileBuffer.data(), 0, 0));
    const auto shape = ML::ImageTensorConverter::getTensorShapeFromImageProperties(tileWidth, tileHeight,
                                                                                   ML::Image::RGB, ML::Image::CHW, 1);
    for (auto& tensor : frameTensors) tensor = modelContext->createTensor(shape, type);
    // A single plane of the tile's size that both stages take as their fourth input. It is filled
    // with ones here and not written again, so no tile has to set it up.
    noiseMapTensor = modelContext->createTensor({1, 1, tileHeight, tileWidth}, type);
    writeOnes(*noiseMapTensor, pixels);
    outputTensor = modelContext->createTensor(shape, type);
  }

  // Denoises one frame into `output`. `frames` holds the five input frames in time order with the
  // current one at index 2. The caller must not hold the backend mutex, because the stage-1
  // callback takes it.
  void run(ML::Plugin::Host& host, void* renderContext, std::shared_ptr<ML::BackendModel> stage1,
           std::shared_ptr<ML::BackendModel> stage2, ML::DataType type, const TiledExecution::ExecutionPlan& plan,
           int frame, float modelGamma, float imageGamma, std::vector<ML::Ptr<ML::Image>>& frames,
           ML::Ptr<ML::Image>& output) {
    const ML::Image::Rect rect = output->getRect();
    // The intermediates are kept in the model's type and not the host's: a 1920 × 1080 image in
    // F16 takes 3 · 1920 · 1080 · 2 = 12,441,600 bytes. The 3ull makes the product 64 bits wide.
    const uint64_t byteSize = 3ull * rect.width() * rect.height() * ML::Util::dataTypeSize(type);
    std::vector<ML::Ptr<ML::Buffer>> intermediates;
    // Each intermediate is cached under the first frame of its triplet. For frame 10 these are 8,
    // 9 and 10; frame 11 asks for 9, 10 and 11, of which only 11 is new.
    for (int i = 0; i < 3; ++i)
      intermediates.push_back(getIntermediateImageData(host, renderContext, {frames[i], frames[i + 1], frames[i + 2]},
                                                       rect, stage1, type, plan, frame - 2 + i, modelGamma, imageGamma,
                                                       byteSize));
    // Taken only now that all three intermediates are there. From here on the tile buffers and
    // tensors, which stage 1 uses too, must not be changed by another render.
    ML::BackendLock lock(modelContext->backendMutex());
    ML::Ptr<ML::Image> view(new ML::ImageImp(ML::ImageImp::kDescription, rect, ML::Image::RGB, ML::Image::CHW, type));
    for (const auto& tile : plan.tiles) {
      // Clearing once per tile is enough for the three copies: they have the same rectangle and
      // format, so each overwrites exactly the area the one before it wrote.
      std::fill(modelTileBuffer.begin(), modelTileBuffer.end(), 0);
      for (int j = 0; j < 3; ++j) {
        view->setData(intermediates[j]->getData());
        tile.copySrcToTile(view, modelTileImage);
        // The intermediates already have the tensors' type and layout and are stored in model
        // gamma, so their bytes are set directly, with no image conversion and no gamma step.
        frameTensors[j]->set(modelTileBuffer.data());
      }
      stage2->run({frameTensors[0], frameTensors[1], frameTensors[2], noiseMapTensor}, {outputTensor});
      // The result is brought from model gamma back to image gamma while still in the model's
      // type, before the conversion to the host's format. This reverses what stage 1 did to its
      // inputs.
      gammaConverter.convert(outputTensor, modelGamma, imageGamma, 0);
      converter.tensorToImage(modelTileImage, outputTensor, inputTileImage);
      tile.copyTileToDst(inputTileImage, output);
    }
  }

 private:
  // Returns the stage-1 image of one triplet, from the host's cache or computed through the
  // callback. The call and the pair live on this stack frame, so the host has to run the callback
  // before getCachedOrCompute returns.
  ML::Ptr<ML::Buffer> getIntermediateImageData(ML::Plugin::Host& host, void* renderContext,
                                               std::vector<ML::Ptr<ML::Image>> triplet, ML::Image::Rect rect,
                                               std::shared_ptr<ML::BackendModel> stage1, ML::DataType type,
                                               const TiledExecution::ExecutionPlan& plan, int firstFrame,
                                               float modelGamma, float imageGamma, uint64_t byteSize) {
    ComputeIntermediateImageCall call{std::move(triplet), rect, std::move(stage1), type, &plan, modelGamma, imageGamma};
    std::pair<FastDVDNet_Pipeline*, const ComputeIntermediateImageCall*> pair{this, &call};
    return ML::Util::getResultOrThrow(
        host.getCachedOrCompute(renderContext, &pair, ML::MakeString(fastDVDNetStage1Key(firstFrame, rect, type)),
                                byteSize, &computeIntermediateImage_static));
  }

  /// The host's compute callback: the user data is the (pipeline, call) pair of the request.
  static ML::Result<ML::Void> computeIntermediateImage_static(void* /*ctx*/, void* userData,
                                                              ML::Ptr<ML::Buffer> buffer) {
    const auto& [pipeline, call] =
        *static_cast<std::pair<FastDVDNet_Pipeline*, const ComputeIntermediateImageCall*>*>(userData);
    return pipeline->computeIntermediateImage(*call, std::move(buffer));
  }

  /// Fills `buffer` with the stage-1 image of the call's triplet; a failure comes back as its status, with this
  /// file's place in the text, and the host keeps nothing.
  ML::Result<ML::Void> computeIntermediateImage(const ComputeIntermediateImageCall& call, ML::Ptr<ML::Buffer> buffer) {
    return ML::runCallback([&] {
      // Wraps the host's buffer as an image, so the tiles are written straight into the cache
      // entry. The buffer must hold the byteSize that run calculated for the same rectangle and
      // data type.
      ML::Ptr<ML::Image> destination(
          new ML::ImageImp(call.rect, ML::Image::RGB, ML::Image::CHW, call.dataType, buffer->getData(), 0, 0));
      // The lock is taken inside the callback, so a cache hit does not touch the backend mutex at
      // all.
      ML::BackendLock lock(modelContext->backendMutex());
      for (const auto& tile : call.plan->tiles) {
        std::fill(inputTileBuffer.begin(), inputTileBuffer.end(), 0);
        // The three frames pass through the same staging tile one at a time, and each ends up in
        // its own tensor. Conversion to the model's type comes first, as the gamma step works on
        // the tensor in place.
        for (int j = 0; j < 3; ++j) {
          tile.copySrcToTile(call.frames[j], inputTileImage);
          converter.imageToTensor(inputTileImage, modelTileImage, frameTensors[j]);
          gammaConverter.convert(frameTensors[j], call.imageGamma, call.modelGamma, 0);
        }
        call.model->run({frameTensors[0], frameTensors[1], frameTensors[2], noiseMapTensor}, {outputTensor});
        // The tensor has the same type and planar RGB layout as modelTileImage, so its contents
        // can be read straight into that image's buffer. The image is left in model gamma, as
        // stage 2 expects.
        outputTensor->get(modelTileBuffer.data());
        tile.copyTileToDst(modelTileImage, destination);
      }
    });
  }

  std::shared_ptr<ML::ModelContext> modelContext;
  int tileWidth, tileHeight;
  ML::ImageTensorConverter converter;
  ML::ImageTensorGammaConverter gammaConverter;
  std::vector<uint8_t> inputTileBuffer;
  ML::Ptr<ML::Image> inputTileImage;
  std::vector<uint8_t> modelTileBuffer;
  ML::Ptr<ML::Image> modelTileImage;
  std::shared_ptr<ML::BackendTensor> frameTensors[3];
  std::shared_ptr<ML::BackendTensor> noiseMapTensor;
  std::shared_ptr<ML::BackendTensor> outputTensor;
};

class FastDVDNet_Context : public ModelBase {
 public:
  using ModelBase::ModelBase;

  // Collects the five frames, looks up the models and the pipeline for the tile size, and hands
  // over to the pipeline. A prefetch returns once the images have been requested, before any
  // pixels are read or models loaded.
  void render(ML::Plugin::Host& host, void* renderContext, bool prefetch, const ModelInfo& info,
              ML::Plugin::Target) override {
    const int d = host.getCurrentFrameIdx(renderContext);
    const float imageGamma = host.getFloatParam(renderContext, VideoRestore::PARAM_IMAGE_GAMMA, 0);
    ML::Ptr<ML::Image> output = ML::Util::getResultOrThrow(host.getOutputImage(renderContext, d, 0));
    if (!output)
      ML::Util::fail("No output image returned by getOutputImage() (host should return error result instead!)");
    const ML::Image::Rect rect = output->getRect();
    initExecutionPlanMap(info);
    const TiledExecution::ExecutionPlan& plan = planMap->get(rect, VideoRestore::kFastDVDNetPadding);
    std::vector<ML::Ptr<ML::Image>> frames;
    // Requests d-2 to d+2 in time order, so that index 2 is the frame being rendered; run builds
    // its triplets on this order.
    for (int u = 0; u < 5; ++u) {
      frames.push_back(ML::Util::getResultOrThrow(host.getInputImage(renderContext, d - 2 + u, rect, 0)));
      if (!frames.back())
        ML::Util::fail("No input image returned by getInputImage() (host should return error result instead!)");
    }
    if (prefetch) return;
    // As the pixels are requested before the backend lock, any work this causes in the host does
    // not hold up other renders.
    for (auto& frame : frames) frame->getData();
    std::shared_ptr<ML::BackendModel> stage1, stage2;
    ML::DataType type;
    FastDVDNet_Pipeline* pipeline;
    {
      // The lock covers only the loading of models and the creation of the pipeline. It has to be
      // released before run, whose stage-1 callback locks the same mutex.
      ML::BackendLock lock(modelContext->backendMutex());
      std::tie(stage1, type) =
          getFastDVDNetModel(host, renderContext, plan.tileWidth, plan.tileHeight, info.modelId, 1);
      stage2 = getFastDVDNetModel(host, renderContext, plan.tileWidth, plan.tileHeight, info.modelId, 2).first;
      pipeline = getPipeline(type, plan.tileWidth, plan.tileHeight, frames[0]);
    }
    pipeline->run(host, renderContext, stage1, stage2, type, plan, d, info.inGamma, imageGamma, frames, output);
  }

 private:
  // Builds the map once, from the tile sizes of the first model that is rendered; later calls
  // leave it as it is. It needs its own mutex because render calls it before taking the backend
  // lock.
  void initExecutionPlanMap(const ModelInfo& info) {
    std::lock_guard lock(planMapMutex);
    if (!planMap) planMap = std::make_unique<TiledExecution::ExecutionPlanMap>(info.availableTileSizes);
  }

  // Returns the network of one stage together with the backend's float type, loading it on first
  // use. The stage is part of the key, so the two networks of one model id are kept as separate
  // entries.
  std::pair<std::shared_ptr<ML::BackendModel>, ML::DataType> getFastDVDNetModel(ML::Plugin::Host& host,
                                                                                void* renderContext, int tileWidth,
                                                                                int tileHeight,
                                                                                const std::string& modelId, int stage) {
    const std::string& backend = modelContext->backendName();
    const int major = backend == "coreml" ? osMajorVersion(*modelContext->backendContext()) : 0;
    const std::string key =
        std::to_string(tileWidth) + "x" + std::to_string(tileHeight) + "x" + std::to_string(stage) + "x" + modelId;
    // Held during the load as well, so a second request for the same model waits and then finds it
    // instead of loading it twice.
    std::lock_guard lock(modelsMutex);
    auto& model = models[key];
    if (!model) {
      host.setPluginStage(renderContext, ML::Plugin::PREPARING);
      try {
        // The path is chosen by stage, tile size, backend and system version, and the override
        // hands the loader the tile's height and width for the dimensions the network leaves open.
        model = modelContext->loadModel(
            fastDVDNetModelPath(modelId, stage, tileWidth, tileHeight, backend, major),
            nlohmann::json{{"free_dim_overrides", {{"height", tileHeight}, {"width", tileWidth}}}});
      } catch (...) {
        // The host leaves the loading stage whether or not the load succeeded.
        models.erase(key);
        host.setPluginStage(renderContext, ML::Plugin::NORMAL);
        throw;
      }
      host.setPluginStage(renderContext, ML::Plugin::NORMAL);
    }
    return {model, modelContext->floatType()};
  }

  // Returns a plain pointer into the cache. Pipelines are not removed from it, so the pointer
  // stays valid as long as this context exists; adding an eviction would mean handing out shared
  // ownership instead.
  FastDVDNet_Pipeline* getPipeline(ML::DataType type, int tileWidth, int tileHeight, ML::Ptr<ML::Image>& firstFrame) {
    // The host's layout, channel format and data type belong in the key because the pipeline's
    // staging tile is built in exactly that format, and frames of another format need a pipeline
    // of their own.
    const std::string key =
        std::to_string(tileWidth) + "x" + std::to_string(tileHeight) + "-" + ML::Util::pixelTypeFormatString(type) +
        "-" + std::to_string(int(firstFrame->getMemoryLayout())) + "-" +
        std::to_string(int(firstFrame->getChannelFormat())) + "-" + std::to_string(int(firstFrame->getDataType()));
    std::lock_guard lock(pipelinesMutex);
    const auto found = pipelines.find(key);
    if (found != pipelines.end()) return found->second.get();
    // Only a pipeline that was built is kept: a failed construction leaves the cache as it was.
    auto pipeline = std::make_shared<FastDVDNet_Pipeline>(type, tileWidth, tileHeight, modelContext, firstFrame);
    return pipelines.emplace(key, std::move(pipeline)).first->second.get();
  }

  std::mutex modelsMutex;
  std::unordered_map<std::string, std::shared_ptr<ML::BackendModel>> models;
  std::mutex pipelinesMutex;
  std::map<std::string, std::shared_ptr<FastDVDNet_Pipeline>> pipelines;
  std::mutex planMapMutex;
  std::unique_ptr<TiledExecution::ExecutionPlanMap> planMap;
};

const ML::ModelRegistration<FastDVDNet_Context> kRegistration("fdvd");

}  // namespace

// Both shared pointers are moved into the new context, which then shares ownership of the model
// context with each pipeline it creates.
std::unique_ptr<ModelBase> VideoRestore::makeFastDVDNet(std::shared_ptr<ML::ModelContext> context,
                                                        std::shared_ptr<ML::ModelCommon> common) {
  return std::make_unique<FastDVDNet_Context>(std::move(context), std::move(common));
}
