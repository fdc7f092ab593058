// BasicVSR++ ("bvsrpp"): a network that restores a window of N frames at once and delivers the N − 2 inner ones. The
// frames of a shot fall into slices of L = N − 2; the slice that holds the current frame is computed in one go, with
// one frame of context on each side, and its L results are kept together in the host's cache, from which every
// frame of the slice is then copied. On the up-resolution target the tiles are resampled to the output scale before
// the network; on any other target it denoises at the same size.
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/util.h"
#include "neural/kit/video/video_models.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace BasicVSRPP {
namespace {

// Byte size of one width × height frame in the pixel format of `like`, with no room for row
// padding. The leading int64_t cast keeps the product in 64 bits: 1920 × 1080 with three channels
// of F32 gives 3 · 1920 · 1080 · 4 = 24,883,200 bytes, and a slice multiplies that again by its
// length.
int64_t frameBytesOf(const ML::Ptr<ML::Image>& like, int width, int height) {
  return int64_t(ML::Util::getNumChannels(like->getChannelFormat())) * width * height *
         int64_t(ML::Util::dataTypeSize(like->getDataType()));
}

// Everything one render call needs from the host, gathered in the constructor: parameters, slice
// position, images, cache key and buffer sizes. It keeps plain pointers to the host and the model
// info, so it must not outlive the call that made it.
struct RenderState {
  RenderState(ML::Plugin::Host& host, void* renderContext, const ModelInfo& info, ML::Plugin::Target target)
      : host(&host), renderContext(renderContext), modelInfo(&info), upres(target == ML::Plugin::UPRES) {
    // On other targets the scale stays 1 and the centre 0,0, which getExecutionPlan and
    // computeSlice take as "no resampling".
    if (upres) {
      scale = host.getFloatParam(renderContext, VideoRestore::PARAM_UPRES_SCALE, 0);
      xCenter = host.getIntParam(renderContext, VideoRestore::PARAM_UPRES_CENTER_X, 0);
      yCenter = host.getIntParam(renderContext, VideoRestore::PARAM_UPRES_CENTER_Y, 0);
    }
    numFrames = info.params.at("numFrames").get<int>();
    // Fewer than three frames leave no inner frame to deliver (and a slice length of zero to divide by).
    if (numFrames < 3) ML::Util::fail("numFrames must be 3 or more, got " + std::to_string(numFrames));
    currentFrame = host.getCurrentFrameIdx(renderContext);
    const VideoRestore::VsrSlice slice = VideoRestore::vsrSlice(currentFrame, numFrames);
    sliceLength = slice.length;
    sliceFirst = slice.first;
    output = ML::Util::getResultOrThrow(host.getOutputImage(renderContext, currentFrame, 0));
    if (!output)
      ML::Util::fail("No output image returned by getOutputImage() (host should return error result instead!)");
    outputRect = output->getRect();
    // The window starts one frame before the slice. With numFrames 5 and sliceFirst 6 the requests
    // are 5, 6, 7, 8 and 9: frames 6 to 8 are delivered, while 5 and 9 only serve as context.
    for (int i = 0; i < numFrames; ++i) {
      inputs.push_back(
          ML::Util::getResultOrThrow(host.getInputImage(renderContext, sliceFirst - 1 + i, outputRect, 0)));
      if (!inputs.back())
        ML::Util::fail("No input image returned by getInputImage() (host should return error result instead!)");
    }
    // A negative inGamma means the model works without gamma conversion. The host's gamma is then
    // not read, and -1 stands in its place in the cache key as well.
    gamma = info.inGamma < 0 ? -1.0f : host.getFloatParam(renderContext, VideoRestore::PARAM_IMAGE_GAMMA, 0);
    // The key names the slice by its first and last frame and not by the current frame, so that
    // frames 6, 7 and 8 of one slice all build the same text "bvsrpp_6:8_…" and share one
    // computation. A parameter that changes the resulting pixels has to be part of this key, or a
    // stale slice would be returned after it changes.
    std::string key = "bvsrpp_" + std::to_string(sliceFirst) + ":" + std::to_string(sliceFirst + sliceLength - 1) +
                      "_" + ML::Util::getRectString(outputRect) + "_" + info.modelId;
    key += upres ? "_upres" + std::to_string(scale) + "@" + std::to_string(xCenter) + "," + std::to_string(yCenter)
                 : std::string("_denoise");
    key += "_g" + std::to_string(gamma) + "_" + ML::Util::getImageFormatString(output);
    cacheKey = key;
    frameBytes = frameBytesOf(output, outputRect.width(), outputRect.height());
    // The size requested from the cache: sliceLength packed frames, one after the other, without
    // the two context frames.
    sliceBytes = frameBytes * sliceLength;
  }

  ML::Plugin::Host* host;
  void* renderContext;
  const ModelInfo* modelInfo;
  bool upres;
  float scale = 1;
  int32_t xCenter = 0, yCenter = 0;
  int32_t numFrames = 0, currentFrame = 0, sliceLength = 0, sliceFirst = 0;
  ML::Ptr<ML::Image> output;
  ML::Image::Rect outputRect{};
  std::vector<ML::Ptr<ML::Image>> inputs;
  float gamma = -1;
  std::string cacheKey;
  int64_t frameBytes = 0, sliceBytes = 0;
};

/// The working set of one window length, tile size and host format.
struct TempState {
  // `firstInput` only supplies the host's pixel format; its pixels are not read here. The tile
  // size is that of the network, and each buffer and tensor holds all `frames` frames of the
  // window.
  TempState(ML::DataType type, int frames, int tileWidth, int tileHeight, std::shared_ptr<ML::ModelContext> context,
            ML::Ptr<ML::Image> firstInput)
      : dataType(type),
        modelTileImage(ML::makeOwnedImage({0, 0, tileWidth, tileHeight}, ML::Image::RGB, ML::Image::CHW, type)),
        normalizer(context),
        converter(context),
        sampler(context),
        alternatingTensors(context) {
    normalizer.setUp(modelTileImage);
    sampler.setUp(frames, tileHeight, tileWidth, type);
    const ML::Image::Rect tile{0, 0, tileWidth, tileHeight};
    inputFrameBytes = frameBytesOf(firstInput, tileWidth, tileHeight);
    inputBuffer.assign(size_t(frames * inputFrameBytes), 0);
    // Describes a single frame of the tile and has no pixels yet. Its data pointer is moved along
    // inputBuffer from frame to frame, so setData must come before each use.
    inputStagingImage = ML::Ptr<ML::Image>(new ML::ImageImp(
        tile, firstInput->getChannelFormat(), firstInput->getMemoryLayout(), firstInput->getDataType(), nullptr, 0, 0));
    // Input and output tiles have the same size in bytes because computeSlice rejects requests
    // whose input and output formats differ.
    outputFrameBytes = inputFrameBytes;
    outputBuffer.assign(size_t(frames * outputFrameBytes), 0);
    outputStagingImage = ML::Ptr<ML::Image>(new ML::ImageImp(
        tile, firstInput->getChannelFormat(), firstInput->getMemoryLayout(), firstInput->getDataType(), nullptr, 0, 0));
    // The frame count is the batch size of the shape, so one tensor carries the same tile of all
    // frames through normalizer, sampler and network.
    alternatingTensors.setUp(ML::ImageTensorConverter::getTensorShapeFromImageProperties(
                                 tileWidth, tileHeight, ML::Image::RGB, ML::Image::CHW, frames),
                             type);
    scaleTensor = context->createTensor({1}, type);
  }

  ML::DataType dataType;
  ML::Ptr<ML::Image> modelTileImage;
  ML::ImageTensorHDRNormalizer normalizer;
  ML::ImageTensorConverter converter;
  ML::ImageUpresSampler sampler;
  int64_t inputFrameBytes = 0;
  std::vector<uint8_t> inputBuffer;
  ML::Ptr<ML::Image> inputStagingImage;
  // The pair of tensors the processing steps take turns with: a step reads current(), writes
  // other() and then swaps, so that current() holds the latest result again. A step that is
  // skipped must skip its swap too.
  ML::AlternatingTensors alternatingTensors;
  std::shared_ptr<ML::BackendTensor> scaleTensor;
  int64_t outputFrameBytes = 0;
  std::vector<uint8_t> outputBuffer;
  ML::Ptr<ML::Image> outputStagingImage;
};

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;

  // Building the render state already requests the output and all input images, so a prefetch can
  // stop right after it. Otherwise the slice comes from the host's cache, computed there if
  // needed, and only the current frame is copied out of it.
  void render(ML::Plugin::Host& host, void* renderContext, bool prefetch, const ModelInfo& info,
              ML::Plugin::Target target) override {
    RenderState state(host, renderContext, info, target);
    if (prefetch) return;
    // This pair and the state are locals reached through a raw pointer, so the compute callback
    // must be finished with them before render returns.
    std::pair<Context*, const RenderState*> userData{this, &state};
    ML::Ptr<ML::Buffer> slice = ML::Util::getResultOrThrow(host.getCachedOrCompute(
        renderContext, &userData, ML::MakeString(state.cacheKey), uint64_t(state.sliceBytes), &computeSlice_static));
    if (slice->size() < uint64_t(state.sliceBytes)) ML::Util::fail("cached up-resolution slice has an unexpected size");
    // Frames lie in the slice in time order. For frame 7 in a slice that starts at 6 the offset is
    // 1 · frameBytes; the size check above keeps even the last frame, at (sliceLength - 1) ·
    // frameBytes, inside the buffer.
    auto* frame = static_cast<uint8_t*>(slice->getData()) + (state.currentFrame - state.sliceFirst) * state.frameBytes;
    ML::Ptr<ML::Image> view(new ML::ImageImp(state.outputRect, state.output->getChannelFormat(),
                                             state.output->getMemoryLayout(), state.output->getDataType(), frame, 0,
                                             0));
    ML::Util::copyImageSlice(view, state.output, state.outputRect, state.outputRect);
  }

 private:
  /// The host's compute callback: the user data is the (context, render state) pair of the request; a failure comes
  /// back as its status, with this file's place in the text.
  static ML::Result<ML::Void> computeSlice_static(void* /*ctx*/, void* userData, ML::Ptr<ML::Buffer> buffer) {
    const auto& [context, state] = *static_cast<std::pair<Context*, const RenderState*>*>(userData);
    return ML::runCallback([&] { context->computeSlice(*state, buffer); });
  }

  // Fills `buffer` with the sliceLength finished frames. It makes up to two passes over the tiles:
  // the first only gathers value ranges, the second loads, normalizes, resamples, runs the
  // network, reverts the normalization and copies the inner frames out.
  void computeSlice(const RenderState& state, ML::Ptr<ML::Buffer> buffer) {
    // The slice is written in the inputs' format into a buffer sized and read in the output's format: a different
    // format would overrun the buffer or be read back as the wrong pixels.
    const ML::Ptr<ML::Image>& first = state.inputs[0];
    if (first->getChannelFormat() != state.output->getChannelFormat() ||
        first->getMemoryLayout() != state.output->getMemoryLayout() ||
        first->getDataType() != state.output->getDataType())
      ML::Util::fail("up-resolution input and output images must share one pixel format");
    // The pixels are asked for before the backend mutex is taken, so that any work this sets off
    // in the host does not happen while other renders wait for the lock.
    for (const auto& input : state.inputs) input->getData();
    // Held to the end of the function. The plan map, the models and the temporary states have no
    // mutex of their own, and the tensors in a temporary state are shared by all requests with the
    // same key.
    ML::BackendLock lock(modelContext->backendMutex());
    const TiledExecution::ExecutionPlan plan = getExecutionPlan(state);
    const auto [network, type] = getBasicVSRPP_model(state, plan.tileWidth, plan.tileHeight);
    const auto temp = getTempState(type, state.numFrames, plan.tileWidth, plan.tileHeight, state.inputs[0]);
    const float inGamma = state.modelInfo->inGamma;
    ML::ImageTensorHDRNormalizer& normalizer = temp->normalizer;
    // The normalizer lives on in the cached temporary state, so the range of an earlier slice has
    // to be reset to 0…1 before this one is scanned.
    normalizer.runningMin = 0;
    normalizer.runningMax = 1;
    normalizer.smallRangeParam = state.gamma;
    normalizer.logRangeFloor = inGamma;
    // With a negative inGamma both values become 1, they compare equal, and normalization starts
    // out switched off. With a model gamma of 2.4 and an image gamma of 2.2 they differ, and it is
    // switched on.
    const float g = inGamma < 0 ? 1 : state.gamma, m = inGamma < 0 ? 1 : inGamma;
    normalizer.params = {g, m, 0, 1};
    normalizer.needsNormalization = m != g;
    // The scan visits every tile before the first network run, so that all tiles are normalized
    // with what was gathered over the full slice instead of each with its own range, which could
    // show as seams. U8 input skips this pass.
    if (state.inputs[0]->getDataType() != ML::DataType::U8)
      for (const auto& tile : plan.tiles) {
        checkCancelled(state);
        loadTileImagesToTensor(*temp, state, tile);
        normalizer.scanTile(temp->alternatingTensors.current());
      }
    // The network takes the scale as a fraction of 5: a scale of 2 is passed as 0.4. Denoising
    // passes 1. The value is then written in the tensor's own type, so F16 models need it
    // converted to half first.
    const float scaleValue = state.upres ? state.scale / 5 : 1.0f;
    if (type == ML::DataType::F32) {
      temp->scaleTensor->set(&scaleValue);
    } else {
      const uint16_t half = ML::floatToHalf(scaleValue);
      temp->scaleTensor->set(&half);
    }
    const ML::Ptr<ML::Image>& like = state.inputs[0];
    auto* slice = static_cast<uint8_t*>(buffer->getData());
    ML::Ptr<ML::Image> outputView(new ML::ImageImp(state.outputRect, like->getChannelFormat(), like->getMemoryLayout(),
                                                   like->getDataType(), slice, 0, 0));
    // Equal to state.frameBytes because the formats were checked to match. It must stay equal, as
    // render uses that value to find a frame in the slice.
    const int64_t F = frameBytesOf(like, state.outputRect.width(), state.outputRect.height());
    state.host->setProgress(state.renderContext, 0);
    ML::AlternatingTensors& tensors = temp->alternatingTensors;
    int done = 0;
    for (const auto& tile : plan.tiles) {
      checkCancelled(state);
      loadTileImagesToTensor(*temp, state, tile);
      // Normalization comes before resampling and the network, and is undone after them under the
      // same condition; changing only one of the two places would leave the output in the wrong
      // range.
      if (normalizer.needsNormalization) {
        normalizer.normalize(state.numFrames, tensors.current(), tensors.other());
        tensors.swap();
      }
      if (state.upres) {
        temp->sampler.run(tensors.current(), tensors.other(), tile, state.scale, state.xCenter, state.yCenter);
        tensors.swap();
      }
      network->run({tensors.current(), temp->scaleTensor}, {tensors.other()});
      tensors.swap();
      if (normalizer.needsNormalization) {
        normalizer.denormalize(state.numFrames, tensors.current(), tensors.other());
        tensors.swap();
      }
      // The conversion handles the full batch in one call, so the staging image has to point at
      // frame 0 of outputBuffer. The loop below has moved the pointer on during the previous tile.
      temp->outputStagingImage->setData(temp->outputBuffer.data());
      temp->converter.tensorToImage(temp->modelTileImage, tensors.current(), temp->outputStagingImage);
      // Batch frame 0 and the last one are context and are dropped. With five frames, batch frames
      // 1, 2 and 3 go to slice positions 0, 1 and 2.
      for (int j = 0; j < state.sliceLength; ++j) {
        temp->outputStagingImage->setData(temp->outputBuffer.data() + (j + 1) * temp->outputFrameBytes);
        outputView->setData(slice + j * F);
        ML::Util::copyImageSlice(temp->outputStagingImage, outputView, tile.tileOutputRect, tile.outputRect);
      }
      state.host->setProgress(state.renderContext, float(++done) / float(plan.numTiles));
    }
  }

  // Called once per tile in both passes, so a cancelled render stops after at most one more tile.
  // The exception leaves the compute callback as a failed status, and getResultOrThrow raises it
  // again in render.
  static void checkCancelled(const RenderState& state) {
    if (state.host->isRenderCancelled(state.renderContext))
      throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
  }

  // The map is built on the first request, for the single tile size of that request's model, and
  // then kept. The plan is returned by value because the up-resolution branch makes a new one from
  // the cached plan, which itself stays unchanged.
  TiledExecution::ExecutionPlan getExecutionPlan(const RenderState& state) {
    if (!planMap)
      planMap = std::make_unique<TiledExecution::ExecutionPlanMap>(
          std::vector<std::pair<int, int>>{state.modelInfo->getSingleTileSize()});
    const TiledExecution::ExecutionPlan& plan = planMap->get(state.outputRect, VideoRestore::kBasicVSRPPPadding);
    if (state.scale > 1)
      return TiledExecution::convertForUpres(plan, state.inputs[0]->getRect(), state.scale, state.xCenter,
                                             state.yCenter);
    return plan;
  }

  std::pair<std::shared_ptr<ML::BackendModel>, ML::DataType> getBasicVSRPP_model(const RenderState& state,
                                                                                 int tileWidth, int tileHeight) {
    const std::string key = std::to_string(state.numFrames) + "x" + std::to_string(tileWidth) + "x" +
                            std::to_string(tileHeight) + "x" + state.modelInfo->modelId;
    auto& model = models[key];
    if (!model) {
      state.host->setPluginStage(state.renderContext, ML::Plugin::PREPARING);
      try {
        model = modelContext->loadModel(state.modelInfo->modelId, "null");
      } catch (...) {
        // The lookup has already inserted an empty entry under this key. Removing it leaves no
        // trace of the failed load, so the next request tries again; `model` refers to that entry
        // and must not be used afterwards.
        models.erase(key);
        throw;
      }
      state.host->setPluginStage(state.renderContext, ML::Plugin::NORMAL);
    }
    return {model, modelContext->floatType()};
  }

  // The host's layout, channel format and data type are part of the key because the staging images
  // and buffers are made for them. A new combination gets its own working set, and existing ones
  // are kept for reuse.
  std::shared_ptr<TempState> getTempState(ML::DataType type, int frames, int tileWidth, int tileHeight,
                                          ML::Ptr<ML::Image> firstInput) {
    const std::string key = std::to_string(frames) + "x" + std::to_string(tileWidth) + "x" +
                            std::to_string(tileHeight) + "-" +
                            ML::Util::memoryLayoutFormatString(firstInput->getMemoryLayout()) + "-" +
                            ML::Util::channelFormatString(firstInput->getChannelFormat()) + "-" +
                            ML::Util::pixelTypeFormatString(firstInput->getDataType());
    auto& temp = tempStates[key];
    if (!temp) temp = std::make_shared<TempState>(type, frames, tileWidth, tileHeight, modelContext, firstInput);
    return temp;
  }

  // Places the tile of each input frame one after the other in inputBuffer, then converts them
  // together into the current tensor. Both passes of computeSlice call it, since the second one
  // overwrites the tensors tile by tile.
  void loadTileImagesToTensor(TempState& temp, const RenderState& state, const TiledExecution::Tile& tile) {
    if (int(state.inputs.size()) != state.numFrames) ML::Util::fail("host images list not expected size");
    // Any part of the tile that the copy below does not write then holds zeros, not pixels of the
    // previous tile.
    std::fill(temp.inputBuffer.begin(), temp.inputBuffer.end(), 0);
    for (int i = 0; i < state.numFrames; ++i) {
      temp.inputStagingImage->setData(temp.inputBuffer.data() + i * temp.inputFrameBytes);
      tile.copySrcToTile(state.inputs[i], temp.inputStagingImage);
    }
    // Back to frame 0, from where the conversion reads the full batch. Left on the last frame, it
    // would read beyond the end of the buffer.
    temp.inputStagingImage->setData(temp.inputBuffer.data());
    temp.converter.imageToTensor(temp.inputStagingImage, temp.modelTileImage, temp.alternatingTensors.current());
  }

  // These three caches are filled on demand and used only inside computeSlice, under the backend
  // mutex.
  std::unique_ptr<TiledExecution::ExecutionPlanMap> planMap;
  std::unordered_map<std::string, std::shared_ptr<ML::BackendModel>> models;
  std::map<std::string, std::shared_ptr<TempState>> tempStates;
};

const ML::ModelRegistration<Context> kRegistration("bvsrpp");

}  // namespace
}  // namespace BasicVSRPP

std::unique_ptr<ModelBase> VideoRestore::makeBasicVSRPP(std::shared_ptr<ML::ModelContext> context,
                                                        std::shared_ptr<ML::ModelCommon> common) {
  return std::make_unique<BasicVSRPP::Context>(std::move(context), std::move(common));
}
