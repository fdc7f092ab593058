/*
 * Runs one network over the requested region tile by tile and writes each result to the same place
 * in the output. RenderState gathers the request and its input, TempState holds the model with its
 * tensors, and Context keeps the latter and the tile plans between renders. The backend mutex,
 * taken in render, guards these kept members, so getTempState and getExecutionPlan must be called
 * with it held.
 */
#include "neural/kit/rrdbnet/rrdbnet.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/util.h"

#include <mutex>

namespace RRDBNet {

namespace {

const ML::ModelRegistration<Context> registration("esrgan");
const ML::Plugin::Layer kMainLayer = 0;

}  // namespace

RenderState::RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info)
    : FrameRequest(host, state, query, info, "RRDBNet") {
  tileSize = info.getSingleTileSize().first;
  // The region asked of the input is the output region itself, with no margin added for the tile
  // overlap.
  input = ML::requireInputImage(
      host, state, frame, roi, kMainLayer, query,
      "minimum input rect " + ML::Util::getRectString(roi) + " for output rect " + ML::Util::getRectString(roi));
}

// Input and output get the same n x n shape, as the network does not change the size. The two
// format images describe the planar RGB layout used when converting between tile images and
// tensors.
TempState::TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& state) {
  const ML::DataType type = context->floatType();
  model = context->loadModel(state.info.modelId, "");
  const int n = state.tileSize;
  inTileFormat = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, n, n}, ML::Image::RGB, ML::Image::CHW, type));
  inTensor = context->createTensor({1, 3, n, n}, type);
  outTileFormat = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, n, n}, ML::Image::RGB, ML::Image::CHW, type));
  outTensor = context->createTensor({1, 3, n, n}, type);
}

std::shared_ptr<TempState> Context::getTempState(const RenderState& state) {
  // The key is the model id alone, while the tensors are sized by tileSize, so one model id has to
  // go with one tile size.
  return ML::keptForKey(state.host, state.state, tempStateKey, tempState, state.info.modelId,
                        [&] { return std::make_shared<TempState>(modelContext, state); });
}

TiledExecution::ExecutionPlan Context::getExecutionPlan(RenderState& state) {
  // A reference into the map: the first lookup of a tile size inserts a null pointer, and the
  // assignment below fills that same entry for later renders.
  auto& map = planMaps[state.tileSize];
  if (!map)
    map = std::make_shared<TiledExecution::ExecutionPlanMap>(
        std::vector<std::pair<int, int>>{{state.tileSize, state.tileSize}});
  return map->get(state.roi, state.padding);
}

void Context::render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
                     ML::Plugin::Target /*target*/) {
  RenderState rs(host, state, query, info);
  // A query ends here, after RenderState's constructor has put the input request to the host.
  if (query) return;
  // Called before the lock, so time spent in it does not hold up other users of the backend.
  rs.input->getData();
  std::unique_lock lock(modelContext->backendMutex());
  const std::shared_ptr<TempState> temp = getTempState(rs);
  ML::TileImage inTile(rs.tileSize, rs.tileSize, rs.input, rs.input->getMemoryLayout());
  ML::TileImage outTile(rs.tileSize, rs.tileSize, rs.output, rs.output->getMemoryLayout());
  const TiledExecution::ExecutionPlan plan = getExecutionPlan(rs);
  host.setProgress(state, 0);
  // The tile images are reused, so a tile whose rectangle does not fill them is cleared first;
  // otherwise pixels of the previous tile would remain around it. At a tile size of 512, a 512 x
  // 300 rectangle is partial.
  const auto partial = [&](const ML::Image::Rect& r) {
    return r.right - r.left < rs.tileSize || r.bottom - r.top < rs.tileSize;
  };
  int done = 0;
  for (const TiledExecution::Tile& tile : plan.tiles) {
    // Checked before each tile, so a cancel waits for one network run at most. Tiles already
    // copied stay in the output, and unwinding releases the lock.
    if (host.isRenderCancelled(state)) throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
    if (partial(tile.tileInputRect)) inTile.clear();
    tile.copySrcToTile(rs.input, inTile.image);
    modelCommon->imageToTensor(inTile.image, temp->inTileFormat, temp->inTensor);
    temp->model->run({temp->inTensor}, {temp->outTensor});
    if (partial(tile.tileOutputRect)) outTile.clear();
    modelCommon->tensorToImage(temp->outTileFormat, temp->outTensor, outTile.image);
    tile.copyTileToDst(outTile.image, rs.output);
    host.setProgress(state, float(++done) / float(plan.tiles.size()));
  }
}

}  // namespace RRDBNet
