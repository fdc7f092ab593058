// RIFE retiming ("rife"): the picture at a fractional source time t, between source frames ⌊t⌋ and ⌊t⌋ + 1. Within
// 0.001 of a whole frame the nearer frame is copied. Otherwise the RIFE network runs tile by tile, with an overlap
// chosen from the largest motion between the two frames (measured by a small flow network at a reduced size), and
// each tile's result is cross-faded into the output by a blend network with row and column weights, so that
// overlapping tiles add up to full weight.
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/models/raft_state.h"
#include "neural/kit/util.h"
#include "neural/kit/video/video_models.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace RIFE {
namespace {

// What one retiming render needs from the host: the output, whose rectangle sets the region, and
// one or two source frames. The constructor also runs in a prefetch pass, where asking for the
// inputs is its purpose.
struct RenderState {
  RenderState(ML::Plugin::Host& host, void* renderContext, const ModelInfo& info) {
    std::tie(tileHeight, tileWidth) = info.getSingleTileSize();
    frame = host.getCurrentFrameIdx(renderContext);
    output = ML::Util::getResultOrThrow(host.getOutputImage(renderContext, frame, 0));
    if (!output) {
      g_logWarning("Attempting to render retiming without providing output image. nothing to do, returning!");
      // No output means nothing to draw, so the render ends as cancelled and not as an error.
      throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
    }
    rect = output->getRect();
    const float t = host.getFloatParam(renderContext, VideoRestore::PARAM_SOURCE_TIME, 0);
    // Decides between copying and interpolating, and which frames to fetch. For t = 7.25 it gives
    // frames 7 and 8 with timestep 0.25; for t = 7 just frame 7.
    const VideoRestore::RetimeSource source = VideoRestore::retimeSource(t);
    interpolate = source.interpolate;
    sourceFrames = source.frames;
    timestep = source.timestep;
    if (!interpolate)
      g_logVerbose("Attempting to interpolate frames at t=" + std::to_string(t) +
                   " . Render will just copy input frame " + std::to_string(sourceFrames[0]) + " to output");
    for (const int s : sourceFrames) {
      ML::Ptr<ML::Image> input = ML::Util::getResultOrThrow(host.getInputImage(renderContext, s, rect, 0));
      if (!input) ML::Util::fail("No input image returned by host for frame " + std::to_string(s));
      if (!ML::Util::rectACoversRectB(input->getRect(), rect))
        ML::Util::fail("Input rect must fully cover output rect");
      inputs.push_back(input);
    }
    // Two inputs are present only when interpolating. Their formats must agree because render
    // passes both through a single tile image made in the first input's format.
    if (inputs.size() == 2) {
      const auto& a = inputs[0];
      const auto& b = inputs[1];
      if (a->getDataType() != b->getDataType()) ML::Util::fail("Input images should have same data type!");
      if (a->getChannelFormat() != b->getChannelFormat())
        ML::Util::fail("Input images should have same channel format!");
      if (a->getMemoryLayout() != b->getMemoryLayout()) ML::Util::fail("Input images should have same memory layout!");
      if (!ML::Util::rectsMatch(a->getRect(), b->getRect()))
        ML::Util::fail("Input image rectangles must match: " + ML::Util::getRectString(a->getRect()) + " vs " +
                       ML::Util::getRectString(b->getRect()));
    }
  }

  int tileHeight = 0, tileWidth = 0;
  int frame = 0;
  ML::Ptr<ML::Image> output;
  ML::Image::Rect rect{};
  bool interpolate = false;
  // One frame number when copying, or the earlier and the later one when interpolating; `inputs`
  // has the same order.
  std::vector<int32_t> sourceFrames;
  std::vector<ML::Ptr<ML::Image>> inputs;
  float timestep = 0;
};

/// The tensors and weights of one tile size H × W, all F32.
struct TempState {
  // The tile size is height first, as in the tensor shapes, while the scratch image's rectangle
  // takes the width first. Row weights have one value per tile row and column weights one per tile
  // column.
  TempState(const std::shared_ptr<ML::ModelContext>& context, std::pair<int, int> tileSize)
      : firstImageTensor(context->createTensor({1, 3, tileSize.first, tileSize.second}, ML::DataType::F32)),
        secondImageTensor(context->createTensor({1, 3, tileSize.first, tileSize.second}, ML::DataType::F32)),
        timestepTensor(context->createTensor({1, 1}, ML::DataType::F32)),
        interpolatedTensor(context->createTensor({1, 3, tileSize.first, tileSize.second}, ML::DataType::F32)),
        rowWeightsTensor(context->createTensor({1, 1, 1, tileSize.first}, ML::DataType::F32)),
        columnWeightsTensor(context->createTensor({1, 1, 1, tileSize.second}, ML::DataType::F32)),
        rowWeights(size_t(tileSize.first)),
        columnWeights(size_t(tileSize.second)),
        scratchImage(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, tileSize.second, tileSize.first},
                                      ML::Image::RGB, ML::Image::CHW, ML::DataType::F32)) {}

  std::shared_ptr<ML::BackendTensor> firstImageTensor, secondImageTensor, timestepTensor, interpolatedTensor,
      rowWeightsTensor, columnWeightsTensor;
  std::vector<float> rowWeights, columnWeights;
  ML::Ptr<ML::Image> scratchImage;
};

// Makes a zeroed tile image in the format of `like` over memory owned by `pixels`. The image keeps
// a bare pointer, so the vector must outlive it and must not be resized meanwhile; refilling its
// values in place is fine. A 512 × 512 tile with 4 channels of 4 bytes takes 4194304 bytes.
ML::Ptr<ML::Image> tileImage(std::vector<uint8_t>& pixels, int width, int height, const ML::Ptr<ML::Image>& like) {
  pixels.assign(size_t(width) * height * ML::Util::getNumChannels(like->getChannelFormat()) *
                    ML::Util::dataTypeSize(like->getDataType()),
                0);
  return ML::Ptr<ML::Image>(new ML::ImageImp({0, 0, width, height}, like->getChannelFormat(), like->getMemoryLayout(),
                                             like->getDataType(), pixels.data(), 0, 0));
}

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;

  void render(ML::Plugin::Host& host, void* renderContext, bool prefetch, const ModelInfo& info,
              ML::Plugin::Target) override {
    RenderState state(host, renderContext, info);
    if (prefetch) return;
    // A time close enough to a whole frame needs no network, and leaves before the backend lock is
    // taken.
    if (!state.interpolate) {
      ML::Util::copyImageSlice(state.inputs[0], state.output, state.rect, state.rect);
      return;
    }
    // Asks for the source pixels before the lock, so that any work behind this call is not done
    // while holding the backend.
    for (auto& input : state.inputs) input->getData();
    ML::BackendLock lock(modelContext->backendMutex());
    // Comes before the plan because the tile overlap depends on the motion: content that moves far
    // needs more surroundings in each tile.
    const int padding = estimateNecessaryPadding(state, info);
    const auto rife = getRifeModel(info);
    const auto blend = getBlendModel(state.tileHeight, state.tileWidth);
    initExecutionPlanMap(info);
    const TiledExecution::ExecutionPlan& plan = planMap->get(state.rect, padding);
    std::vector<uint8_t> inputPixels, outputPixels;
    const int W = state.tileWidth, H = state.tileHeight;
    ML::Ptr<ML::Image> inputTile = tileImage(inputPixels, W, H, state.inputs[0]);
    ML::Ptr<ML::Image> outputTile = tileImage(outputPixels, W, H, state.output);
    // Created on the first interpolated render and kept for later ones.
    if (!tempState) tempState = std::make_unique<TempState>(modelContext, std::make_pair(H, W));
    TempState& temp = *tempState;
    // The fraction is the same for all tiles, so it is set once, outside the loop.
    temp.timestepTensor->set(&state.timestep);
    host.setProgress(renderContext, 0);
    // The blend below reads back what the output already holds and adds to it. Without clearing,
    // old pixels of the output would show through the first tiles.
    ML::Util::clearImage(state.output);
    int done = 0;
    for (const auto& tile : plan.tiles) {
      // Cancellation is looked for between tiles, so at most one tile is still computed after a
      // request. The output is then left partly drawn.
      if (host.isRenderCancelled(renderContext)) throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
      for (int i = 0; i < 2; ++i) {
        // Both source frames share this tile buffer, and a tile at the border may not be fully
        // covered by the copy. Zeroing it keeps pixels of the previous frame or tile from
        // remaining there.
        std::fill(inputPixels.begin(), inputPixels.end(), 0);
        tile.copySrcToTile(state.inputs[i], inputTile);
        modelCommon->imageToTensor(inputTile, temp.scratchImage,
                                   i == 0 ? temp.firstImageTensor : temp.secondImageTensor);
      }
      // Leaves the in-between picture of this tile in interpolatedTensor. From here on the two
      // image tensors are free to be used by the blend.
      rife->run({temp.firstImageTensor, temp.secondImageTensor, temp.timestepTensor}, {temp.interpolatedTensor});
      // What the output holds so far goes through the input tile, in the inputs' format.
      std::fill(inputPixels.begin(), inputPixels.end(), 0);
      tile.copySrcToTile(state.output, inputTile);
      // The network has already consumed the first source frame, so its tensor now takes the
      // output so far.
      modelCommon->imageToTensor(inputTile, temp.scratchImage, temp.firstImageTensor);
      // Row weights come from the vertical edges and column weights, below, from the horizontal
      // ones. They depend on where the tile lies in the output, so they are made anew for each
      // tile.
      TiledExecution::makeTileBlendingMask(temp.rowWeights.data(), H, padding, tile.inputRect.top,
                                           tile.inputRect.bottom, tile.outputRect.top, tile.outputRect.bottom,
                                           tile.tileOutputRect.top, tile.tileOutputRect.bottom);
      TiledExecution::makeTileBlendingMask(temp.columnWeights.data(), W, padding, tile.inputRect.left,
                                           tile.inputRect.right, tile.outputRect.left, tile.outputRect.right,
                                           tile.tileOutputRect.left, tile.tileOutputRect.right);
      temp.rowWeightsTensor->set(temp.rowWeights.data());
      temp.columnWeightsTensor->set(temp.columnWeights.data());
      // Combines the output so far with the new tile by the weights. The result goes to
      // secondImageTensor, which is refilled with the next tile's source frame before it is read
      // again.
      blend->run({temp.firstImageTensor, temp.interpolatedTensor, temp.rowWeightsTensor, temp.columnWeightsTensor},
                 {temp.secondImageTensor});
      modelCommon->tensorToImage(temp.scratchImage, temp.secondImageTensor, outputTile);
      // Must happen before the next tile is started, since a neighbour that overlaps this one
      // reads these pixels back as its base.
      tile.copyTileToSrc(outputTile, state.output);
      host.setProgress(renderContext, float(++done) / float(plan.numTiles));
    }
  }

 private:
  // Measures the largest motion between the two frames and turns it into the plan's padding. Both
  // frames are fitted whole to the flow network's execution size, so one run covers the entire
  // region.
  int estimateNecessaryPadding(const RenderState& state, const ModelInfo& info) {
    const auto& flowEst = info.params.at("flowEst");
    const int execH = flowEst.at("execH").get<int>(), execW = flowEst.at("execW").get<int>();
    if (!flowModel) flowModel = modelContext->loadModel(flowEst.at("modelId").get<std::string>(), "");
    if (!maxModel) maxModel = modelContext->loadModel(flowEst.at("maxModelId").get<std::string>(), "");
    // The flow network's tensors at that size are the model common's, shared with the flow models.
    const std::shared_ptr<RAFT::TempState> flow = modelCommon->get_RAFT_tempState(ML::DataType::F32, execH, execW);
    modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(state.inputs[0], state.rect), flow->imageDescription,
                               flow->image1);
    modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(state.inputs[1], state.rect), flow->imageDescription,
                               flow->image2);
    // Factors from the flow network's grid to output pixels, horizontal first: a region 1920 wide
    // run at execW = 480 gives 4. They make the motion count in output pixels, the unit of the
    // padding.
    const float scale[2] = {float(state.rect.width()) / float(execW), float(state.rect.height()) / float(execH)};
    flow->scale->set(scale);
    flowModel->run({flow->image1, flow->image2, flow->scale}, {flow->flow});
    // The scale tensor has been consumed by the flow run, so it is reused to receive the two
    // maxima. It no longer holds the factors afterwards; they are set again on the next call.
    maxModel->run({flow->flow}, {flow->scale});
    float largest[2];
    // Reads the two maxima into host memory, because the choice of the padding is made on the CPU.
    flow->scale->get(largest);
    return VideoRestore::retimePadding(largest[0], largest[1], state.tileHeight, state.tileWidth);
  }

  // Keeps one network per model id, loaded on first use. If loading throws, the map entry stays
  // empty and the next call tries again.
  std::shared_ptr<ML::BackendModel> getRifeModel(const ModelInfo& info) {
    auto& model = rifeModels[info.modelId];
    if (!model) model = modelContext->loadModel(info.modelId, "");
    return model;
  }

  // The tile size is part of the network's name: a 512 × 768 tile, height first, loads
  // "imgcvt/blend_F32_1x3x512x768".
  std::shared_ptr<ML::BackendModel> getBlendModel(int tileHeight, int tileWidth) {
    if (!blendModel)
      blendModel = modelContext->loadModel(
          "imgcvt/blend_F32_1x3x" + std::to_string(tileHeight) + "x" + std::to_string(tileWidth), "");
    return blendModel;
  }

  // Must run before render asks `planMap` for a plan; the map is made once from the model's tile
  // sizes and then kept.
  void initExecutionPlanMap(const ModelInfo& info) {
    info.getSingleTileSize();
    if (!planMap) planMap = std::make_unique<TiledExecution::ExecutionPlanMap>(info.availableTileSizes);
  }

  std::unique_ptr<TiledExecution::ExecutionPlanMap> planMap;
  std::unique_ptr<TempState> tempState;
  // Interpolation networks by model id, so switching between models does not load them again.
  std::unordered_map<std::string, std::shared_ptr<ML::BackendModel>> rifeModels;
  std::shared_ptr<ML::BackendModel> blendModel, flowModel, maxModel;
};

const ML::ModelRegistration<Context> kRegistration("rife");

}  // namespace
}  // namespace RIFE

std::unique_ptr<ModelBase> VideoRestore::makeRife(std::shared_ptr<ML::ModelContext> context,
                                                  std::shared_ptr<ML::ModelCommon> common) {
  return std::make_unique<RIFE::Context>(std::move(context), std::move(common));
}
