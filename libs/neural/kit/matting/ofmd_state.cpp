/*
 * Allocates what a matting request needs before a tile can run: the loaded models, the backend
 * tensors and the tile-sized images. The constructor derives the tensor shapes from the sizes in
 * the render state and stores a key joining those sizes, by which a kept state can be matched
 * against a later request.
 */
#include "neural/kit/matting/ofmd.h"
#include "neural/kit/util.h"

#include <vector>

namespace OFMD {

namespace {

using ML::DataType;
using ML::Image;

// A missing key fails with its name in the message; JSON that is not an object ends the same way,
// as `find` then returns `end()`. A value that is not a string throws from `get`.
std::string stringParam(const nlohmann::json& params, const char* key) {
  const auto found = params.find(key);
  if (found == params.end()) ML::Util::fail(std::string("Model configuration error: params lack \"") + key + "\"");
  return found->get<std::string>();
}

ML::Ptr<Image> description(int side, Image::ChannelFormat format) {
  return ML::makeOwnedImage({0, 0, side, side}, format, Image::CHW, DataType::F32);
}

}  // namespace

// Whatever sets a shape or picks a model in the constructor has to be part of this key. Id "m"
// with 2, 512, 256, 128, 64, 3, range 1 and half flow gives "m_2_512_256_128_64_3_1_1".
std::string TempState::madeForKey(const RenderState& s) {
  std::string key = s.modelInfo.modelId;
  for (const int value : {s.batchSize, s.paddedTileSize, s.flowTileSize, s.globalFlowSize, s.gatePatchSize,
                          s.neighborCount, s.temporalRange, int(s.halfFlow)})
    key += "_" + std::to_string(value);
  return key;
}

TempState::TempState(std::shared_ptr<ML::ModelContext> context, RenderState& state) : madeFor(madeForKey(state)) {
  const int64_t B = state.batchSize, T = state.paddedTileSize, F = state.flowTileSize, G = state.globalFlowSize;
  const int64_t P = state.gatePatchSize, W = state.neighborCount;
  const nlohmann::json& params = state.modelInfo.params;
  const auto create = [&](std::vector<int64_t> shape) { return context->createTensor(std::move(shape), dataType); };

  flowModel = context->loadModel("matting/" + stringParam(params, state.halfFlow ? "flowModelIdHalf" : "flowModelId"));
  // Id "m", range 2 and half flow load "matting/m-deflicker-tr2-halfflow".
  deflickerModel = context->loadModel("matting/" + state.modelInfo.modelId + "-deflicker-tr" +
                                      std::to_string(state.temporalRange) + (state.halfFlow ? "-halfflow" : ""));
  flowFrameTensor0 = create({B, 3, F, F});
  flowFrameTensor1 = create({B, 3, F, F});
  // An eighth of the flow size per side, by integer division: F = 256 gives 32 × 32.
  flowInitTensor = create({B, 4, F / 8, F / 8});
  flowScaleTensor = create({B, 2, 1, 1});
  flowTensor0 = create({B, 2, F, F});
  flowTensor1 = create({B, 2, F, F});
  flowScaleTensor->set(std::vector<float>(size_t(2 * B), 1.0f).data());

  globalFlowModel = context->loadModel("matting/" + stringParam(params, "flowModelIdGlobal"));
  globalGateModel = context->loadModel("matting/" + state.modelInfo.modelId + "-globalgate");
  smallFrameStageTensor = create({1, 3, 2 * G, 2 * G});
  globalFrameTensor0 = create({1, 3, G, G});
  globalFrameTensor1 = create({1, 3, G, G});
  globalFlowInitTensor = create({1, 4, G / 8, G / 8});
  globalScaleTensor = create({1, 2, 1, 1});
  globalFlowTensor0 = create({1, 2, G, G});
  globalFlowTensor1 = create({1, 2, G, G});
  globalInvScaleTensor = create({1, 2, 1, 1});
  globalFrameGapTensor = create({1, 1, 1, 1});
  globalGateTensor = create({2, 1, G, G});
  globalFlowInitTensor->set(std::vector<float>(size_t(4 * (G / 8) * (G / 8)), 0.0f).data());

  gatePatchTensor = create({B, W, 1, P, P});
  matteTensor = create({B, 1, T, T});
  neighborMatteTensor = create({B, W, 1, T, T});
  neighborFlowTensor0 = create({B, W, 2, F, F});
  neighborFlowTensor1 = create({B, W, 2, F, F});
  neighborValidTensor = create({B, W, 1, 1});
  colorTensor = create({B, 3, T, T});
  neighborColorTensor = create({B, W, 3, T, T});
  alphaTensor = create({B, 1, T, T});
  // The views fold batch and neighbours into one leading axis with the same element count: B = 2
  // and W = 3 give 6 images.
  neighborMatteView = neighborMatteTensor->view({B * W, 1, T, T}, dataType);
  neighborColorView = neighborColorTensor->view({B * W, 3, T, T}, dataType);

  tileColorImage = description(int(T), Image::RGB);
  tileMatteImage = description(int(T), Image::R);
  flowTileImage = description(int(F), Image::RGB);
  smallFrameStageImage = description(int(2 * G), Image::RGB);
  smallFrameImage = description(int(G), Image::RGB);
  scratch = std::make_unique<ML::MultiTensor>(context);
  // The flow of one tile, without the batch factor: F = 256 gives 2 · 256 · 256 · 4 = 524288
  // bytes.
  flowBytes = uint64_t(2 * F * F * 4);
}

}  // namespace OFMD
