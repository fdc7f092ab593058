/*
 * Renders one up-resolution request under the backend mutex: the region is cut into tiles, each
 * tile is copied from the input, run through the network and written to a target image. That
 * target is a view of the output when the scale is exact; otherwise it is an intermediate image
 * that resample then samples into the output. RenderState must be built first, because its
 * modelFactor picks the network, the tile sizes and the cached tensors. The Context keeps the
 * TempState and the tile plans between renders, and render touches them only after taking the
 * mutex.
 */
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/plksr/plksr.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/util.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace PLKSR {

namespace {

const ML::ModelRegistration<Context> registration("plksr");

ML::Ptr<ML::Image> tensorFormat(const ML::Image::Rect& rect, ML::DataType type) {
  return ML::Ptr<ML::Image>(new ML::ImageImp(ML::ImageImp::kDescription, rect, ML::Image::RGB, ML::Image::CHW, type));
}

}  // namespace

// Everything here depends only on the model id, the scale and the backend, never on the region, so
// it can be reused for any request with the same key. With tileIn 128 and scale 4, the network
// takes 1×3×128×128 and gives 1×3×512×512.
TempState::TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& renderState)
    : dataType(context->backendName() == "coreml" ? ML::DataType::F32 : ML::DataType::F16),
      intermediateTensors(context),
      samplerOutputTensors(context) {
  model = context->loadModel(renderState.info.modelId + "_" + std::to_string(renderState.modelFactor) + "x", "");
  sampler = context->loadModel("upres_sampler_dynamic_" + ML::Util::pixelTypeFormatString(dataType), "");
  const ExecInfo exec = renderState.getExecInfo();
  inTileFormat = tensorFormat({0, 0, exec.tileIn, exec.tileIn}, dataType);
  inTensor = context->createTensor({1, 3, exec.tileIn, exec.tileIn}, dataType);
  outTileFormat = tensorFormat({0, 0, exec.tileOut, exec.tileOut}, dataType);
  outTensor = context->createTensor({1, 3, exec.tileOut, exec.tileOut}, dataType);
  // Seven floats in the order of params in resample, then width and height as integers; both are
  // refilled there before the sampler runs.
  samplerParams = context->createTensor({1, 7, 1, 1}, ML::DataType::F32);
  samplerSize = context->createTensor({1, 2, 1, 1}, ML::DataType::I32);
  samplerPlans = std::make_shared<TiledExecution::ExecutionPlanMap>(
      std::vector<std::pair<int, int>>{{maxSamplerTile, maxSamplerTile}});
}

// The key joins model id and scale, so a change from 2x to 4x of the same model asks for another
// state. The builder lambda captures by reference and relies on running during this call.
std::shared_ptr<TempState> Context::getTempState(const RenderState& renderState) {
  const std::string key = renderState.info.modelId + "-" + std::to_string(renderState.modelFactor);
  return ML::keptForKey(renderState.host, renderState.state, tempStateKey, tempState, key,
                        [&] { return std::make_shared<TempState>(modelContext, renderState); });
}

TiledExecution::ExecutionPlan Context::getExecutionPlan(RenderState& renderState, ML::Ptr<ML::Image> target) {
  const ExecInfo exec = renderState.getExecInfo();
  // Plans are kept by output tile side, so scales that share a tile side share a map; the overlap
  // is handed over with each lookup.
  auto& map = planMaps[exec.tileOut];
  if (!map)
    map = std::make_shared<TiledExecution::ExecutionPlanMap>(
        std::vector<std::pair<int, int>>{{exec.tileOut, exec.tileOut}});
  // The plan is laid out over the target, in network-scale pixels, and then converted with the
  // input rectangle, scale and origin so that each tile also has a source to copy from.
  const TiledExecution::ExecutionPlan& plan = map->get(target->getRect(), exec.padding);
  return TiledExecution::convertForUpres2(plan, renderState.input->getRect(), renderState.modelFactor,
                                          renderState.originX, renderState.originY);
}

// With factor 3 and a 4x network, s is 0.75. For origin 0 and a region from 0 to 100, the right
// edge maps to 133.33 and is widened to 134, unless the input ends earlier: an input 30 wide
// reaches only to 120. Floor on the left and ceil on the right keep partly covered pixels.
ML::Image::Rect Context::intermediateRect(const RenderState& rs) {
  const float s = rs.factor / float(rs.modelFactor);
  const ML::Image::Rect in = rs.input->getRect();
  const auto scaled = [&](int p, int origin) { return (p - origin) * rs.modelFactor + origin; };
  const auto preimage = [&](int q, int origin) { return float(q - origin) / s + float(origin); };
  return {std::max(scaled(in.left, rs.originX), int(std::floor(preimage(rs.roi.left, rs.originX)))),
          std::max(scaled(in.top, rs.originY), int(std::floor(preimage(rs.roi.top, rs.originY)))),
          std::min(scaled(in.right, rs.originX), int(std::ceil(preimage(rs.roi.right, rs.originX)))),
          std::min(scaled(in.bottom, rs.originY), int(std::ceil(preimage(rs.roi.bottom, rs.originY))))};
}

void Context::render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
                     ML::Plugin::Target /*target*/) {
  RenderState rs(host, state, query, info);
  // A query ends here: building RenderState has already made the host calls it exists for, and no
  // mutex is taken or network loaded.
  if (query) return;
  rs.input->getData();
  std::unique_lock lock(modelContext->backendMutex());

  const std::shared_ptr<TempState> temp = getTempState(rs);
  const ExecInfo exec = rs.getExecInfo();
  ML::TileImage inTile(exec.tileIn, exec.tileIn, rs.input, rs.input->getMemoryLayout());
  ML::TileImage outTile(exec.tileOut, exec.tileOut, rs.output, rs.output->getMemoryLayout());
  ML::Ptr<ML::Image> outView = ML::ImageImp::makeNewImageView(rs.output, rs.roi);
  std::unique_ptr<ML::TileImage> intermediate;
  if (!rs.exactFactor) intermediate = std::make_unique<ML::TileImage>(intermediateRect(rs), rs.output);
  ML::Ptr<ML::Image> target = intermediate ? intermediate->image : outView;

  const TiledExecution::ExecutionPlan plan = getExecutionPlan(rs, target);
  host.setProgress(state, 0);
  int done = 0;
  for (const TiledExecution::Tile& tile : plan.tiles) {
    if (host.isRenderCancelled(state)) throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
    // One tile image serves the whole loop, so it is cleared to keep the previous tile's pixels
    // out of places the copy does not write.
    inTile.clear();
    tile.copySrcToTileWithBorderPadding(rs.input, inTile.image);
    modelCommon->imageToTensor(inTile.image, temp->inTileFormat, temp->inTensor);
    temp->model->run({temp->inTensor}, {temp->outTensor});
    outTile.clear();
    modelCommon->tensorToImage(temp->outTileFormat, temp->outTensor, outTile.image);
    tile.copyTileToDst(outTile.image, target);
    // Progress counts network tiles only, so with four tiles it goes 0.25, 0.5, 0.75, 1, and a
    // resample pass follows after 1 has been reported.
    host.setProgress(state, float(++done) / float(plan.tiles.size()));
  }
  if (intermediate) resample(rs, *temp, intermediate->image, outView);
}

void Context::resample(RenderState& rs, TempState& temp, ML::Ptr<ML::Image> intermediate, ML::Ptr<ML::Image> outView) {
  const ML::Image::Rect r = intermediate->getRect();
  ML::Ptr<ML::Image> format = tensorFormat(r, temp.dataType);
  auto source = temp.intermediateTensors.getTensor({1, 3, r.bottom - r.top, r.right - r.left}, temp.dataType);
  modelCommon->imageToTensor(intermediate, format, source);
  // The first two entries are placeholders for the output position of the sampler's first pixel;
  // both paths below overwrite them before the parameters are uploaded.
  float params[7] = {
      -1, -1, float(r.left), float(r.top), float(rs.originX), float(rs.originY), rs.factor / float(rs.modelFactor)};
  const int w = rs.roi.right - rs.roi.left, h = rs.roi.bottom - rs.roi.top;
  const int side = temp.maxSamplerTile;
  // A region up to 2048 on both sides is sampled in one run at its own size; one of 2049 × 100
  // already goes through the tiles below.
  if (w <= side && h <= side) {
    ML::Ptr<ML::Image> outFormat = tensorFormat({0, 0, w, h}, temp.dataType);
    auto output = temp.samplerOutputTensors.getTensor({1, 3, h, w}, temp.dataType);
    const int32_t size[2] = {w, h};
    temp.samplerSize->set(size);
    params[0] = float(rs.roi.left), params[1] = float(rs.roi.top);
    temp.samplerParams->set(params);
    temp.sampler->run({source, temp.samplerParams, temp.samplerSize}, {output});
    modelCommon->tensorToImage(outFormat, output, outView);
    return;
  }
  ML::Ptr<ML::Image> outFormat = tensorFormat({0, 0, side, side}, temp.dataType);
  auto output = temp.samplerOutputTensors.getTensor({1, 3, side, side}, temp.dataType);
  ML::TileImage samplerTile(side, side, rs.output, ML::Image::HWC);
  const int32_t size[2] = {side, side};
  temp.samplerSize->set(size);
  const TiledExecution::ExecutionPlan& plan = temp.samplerPlans->get(rs.roi, 0);
  for (const TiledExecution::Tile& tile : plan.tiles) {
    // Gives the output coordinate of the tile's own pixel 0. If a tile writes from x = 2048 but
    // its used part starts at 100 inside the tile, the sampler must start at 1948.
    params[0] = float(tile.outputRect.left - tile.tileOutputRect.left);
    params[1] = float(tile.outputRect.top - tile.tileOutputRect.top);
    temp.samplerParams->set(params);
    temp.sampler->run({source, temp.samplerParams, temp.samplerSize}, {output});
    modelCommon->tensorToImage(outFormat, output, samplerTile.image);
    tile.copyTileToDst(samplerTile.image, outView);
  }
}

}  // namespace PLKSR
