/*
 * Rebuilds full frames from two fields by running them through one network a pair at a time.
 * RenderState reads the request, works out the pair's geometry and cache key, and loads the two
 * field images only when the cache has no result. On a miss, Context::render takes the backend
 * lock and has computeResult fill one buffer with both whole frames, the even one first. Hit or
 * miss, the requested frame's half is then copied to the output. Network, tensors and tile plans
 * stay in the Context between renders.
 */
#include "neural/kit/deinterlace/deinterlace.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/util.h"

#include <mutex>

namespace Deinterlace {

namespace {

const ML::ModelRegistration<Context> registration("de");
constexpr int kMainLayer = 0;

// Sizes are not compared; a difference in type, channels or layout sends copyField through a
// conversion instead of a plain copy.
bool sameFormat(const ML::Ptr<ML::Image>& a, const ML::Ptr<ML::Image>& b) {
  return a->getDataType() == b->getDataType() && a->getChannelFormat() == b->getChannelFormat() &&
         a->getMemoryLayout() == b->getMemoryLayout();
}

}  // namespace

RenderState::RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info)
    : host(host), state(state), info(info), query(query) {
  upperFieldIsEven = host.getIntParam(state, PARAM_UPPER_FIELD_IS_EVEN, 0) != 0;
  frame = host.getCurrentFrameIdx(state);
  // Clearing or setting the lowest bit gives the same pair for both members: frames 4 and 5 both
  // yield 4 and 5.
  evenFrame = frame & ~1;
  oddFrame = frame | 1;
  tileSize = info.getSingleTileSize();
  roi = ML::Util::getResultOrThrow(host.getROI(state, frame));
  const int height = roi.bottom - roi.top;
  if (height % 2) ML::Util::fail("Output rect height must be even! " + ML::Util::getRectString(roi));
  // A field has half the frame's lines but starts at the same top, so an output of rows 0 to 1080
  // reads field rows 0 to 540. The even height checked above makes the halving exact.
  fieldRect = {roi.left, roi.top, roi.right, roi.top + height / 2};
  output = ML::requireOutputImage(host, state, frame, roi, query, "deinterlace", "Output image rect ");
  // The pair buffer holds interleaved rows; a planar output would need planes of its own.
  if (output->getMemoryLayout() != ML::Image::HWC)
    ML::Util::fail("Deinterlacing writes interleaved (HWC) output images only", ML::Exception::HOST);
  // The key names the pair, not the requested frame, so both frames find the same buffer. Since
  // that buffer holds raw bytes in the output's format, region, type, channels, layout and field
  // order must all be part of it.
  key = ML::MakeString(
      "deinterlace_" + info.modelId + ":" + std::to_string(evenFrame) + ":" + std::to_string(oddFrame) + ":" +
      ML::Util::getRectString(roi) + ":" + ML::Util::typeFormatString(output->getDataType()) + ":" +
      ML::Util::channelFormatString(output->getChannelFormat()) + ":" + (upperFieldIsEven ? "even" : "odd") + ":" +
      ML::Util::memoryLayoutFormatString(output->getMemoryLayout()));
  // Widened to 64 bits before multiplying. For 1920 pixels of 4 channels at 4 bytes a row is 30720
  // bytes, a frame of 1080 rows 33177600 and the pair twice that.
  rowBytes = int64_t(roi.right - roi.left) * ML::Util::getNumChannels(output->getChannelFormat()) *
             int64_t(ML::Util::dataTypeSize(output->getDataType()));
  frameBytes = rowBytes * height;
  bufferSize = 2 * frameBytes;
  cached = ML::Util::getResultOrThrow(host.getCached(state, key));
  // On a hit inputEven and inputOdd stay null, so they may be used only while cached is null.
  if (!cached) {
    inputEven = loadInputImage(evenFrame);
    inputOdd = loadInputImage(oddFrame);
  }
}

ML::Ptr<ML::Image> RenderState::loadInputImage(int fieldFrame) {
  return ML::requireInputImage(
      host, state, fieldFrame, fieldRect, kMainLayer, query,
      "required input rect " + ML::Util::getRectString(fieldRect) + "for frame" + std::to_string(fieldFrame));
}

void RenderState::copyCachedResultToOutput() {
  // The even frame starts at byte 0 and the odd one at frameBytes; the image below wraps that
  // memory with tightly packed rows.
  auto* data = static_cast<uint8_t*>(cached->getData()) + (frame == evenFrame ? 0 : frameBytes);
  ML::Ptr<ML::Image> half(new ML::ImageImp(roi, output->getChannelFormat(), output->getMemoryLayout(),
                                           output->getDataType(), data, int(rowBytes), 0));
  ML::Util::copyImageSlice(half, output, roi, roi);
}

TempState::TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& state) {
  const ML::DataType type = context->backendName() == "coreml" ? ML::DataType::F32 : ML::DataType::F16;
  model = context->loadModel(state.info.modelId, "");
  // The tile size is height first, as the tensor shape is, while image rectangles take the width
  // first.
  const auto [execH, execW] = state.tileSize;
  for (auto* tensor : {&in0, &in1, &out0, &out1}) *tensor = context->createTensor({1, 3, execH, execW}, type);
  tensorFormat = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, execW, execH}, ML::Image::RGB, ML::Image::CHW, type));
}

std::shared_ptr<TempState> Context::getTempState(const RenderState& state) {
  return ML::keptForKey(state.host, state.state, tempStateKey, tempState, state.info.modelId,
                        [&] { return std::make_shared<TempState>(modelContext, state); });
}

TiledExecution::ExecutionPlan Context::getExecutionPlan(const RenderState& state) {
  auto& map = planMaps[state.tileSize];
  // Plans depend on the tile size, so each size gets its own map on first use; the field rectangle
  // and padding then select the plan within it.
  if (!map) map = std::make_shared<TiledExecution::ExecutionPlanMap>(std::vector<std::pair<int, int>>{state.tileSize});
  return map->get(state.fieldRect, state.tilePadding);
}

void Context::computeResult(ML::Ptr<ML::Buffer> buffer, const RenderState& state) {
  auto* data = static_cast<uint8_t*>(buffer->getData());
  const std::shared_ptr<TempState> temp = getTempState(state);
  const auto [execH, execW] = state.tileSize;
  ML::TileImage inTile(execW, execH, state.inputEven, state.inputEven->getMemoryLayout());
  ML::TileImage outTile(execW, execH, state.output, state.output->getMemoryLayout());
  const ML::Ptr<ML::Image>& upper = state.upperFieldIsEven ? state.inputEven : state.inputOdd;
  const ML::Ptr<ML::Image>& lower = state.upperFieldIsEven ? state.inputOdd : state.inputEven;
  // The upper field's frame takes the first half of the buffer if that field is the even one, else
  // the second.
  const int64_t frameU = state.upperFieldIsEven ? 0 : state.frameBytes;
  const int64_t frameL = state.upperFieldIsEven ? state.frameBytes : 0;
  // Views every second row of a frame as an image of field height: with a stride of two rows,
  // field row 3 lands on frame row 6, or on row 7 if the offset starts one row down.
  const auto rows = [&](int64_t offset) {
    return ML::Ptr<ML::Image>(new ML::ImageImp(state.fieldRect, state.output->getChannelFormat(),
                                               state.output->getMemoryLayout(), state.output->getDataType(),
                                               data + offset, int(2 * state.rowBytes), 0));
  };
  // The upper field owns frame rows 0, 2, 4 and lacks 1, 3, 5; for the lower field it is the
  // reverse.
  const ML::Ptr<ML::Image> upperOwn = rows(frameU), upperMissing = rows(frameU + state.rowBytes);
  const ML::Ptr<ML::Image> lowerOwn = rows(frameL + state.rowBytes), lowerMissing = rows(frameL);
  const auto copyField = [&](const ML::Ptr<ML::Image>& field, const ML::Ptr<ML::Image>& lines) {
    const ML::Ptr<ML::Image> view = ML::ImageImp::makeNewImageView(field, state.fieldRect);
    if (sameFormat(view, lines))
      ML::Util::copyImageSlice(view, lines, state.fieldRect, state.fieldRect);
    else
      modelCommon->imageToImage(view, lines);
  };
  // Known lines go straight from the input to the buffer, so the network's output touches only the
  // missing ones.
  copyField(upper, upperOwn);
  copyField(lower, lowerOwn);
  for (const TiledExecution::Tile& tile : getExecutionPlan(state).tiles) {
    // Throwing leaves render before anything is copied to the output, so a half-filled buffer is
    // not shown.
    if (state.host.isRenderCancelled(state.state))
      throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
    // A tile at the field's edge covers part of the tile image only; the rest reads as black.
    inTile.clear();
    tile.copySrcToTile(upper, inTile.image);
    modelCommon->imageToTensor(inTile.image, temp->tensorFormat, temp->in0);
    // Without a second clear, an edge tile would keep pixels of the upper field around the lower
    // one.
    inTile.clear();
    tile.copySrcToTile(lower, inTile.image);
    modelCommon->imageToTensor(inTile.image, temp->tensorFormat, temp->in1);
    // Order matters: upper field in first and lower second, with the upper frame's missing lines
    // coming out first.
    temp->model->run({temp->in0, temp->in1}, {temp->out0, temp->out1});
    modelCommon->tensorToImage(temp->tensorFormat, temp->out0, outTile.image);
    tile.copyTileToDst(outTile.image, upperMissing);
    modelCommon->tensorToImage(temp->tensorFormat, temp->out1, outTile.image);
    tile.copyTileToDst(outTile.image, lowerMissing);
  }
}

void Context::render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
                     ML::Plugin::Target /*target*/) {
  RenderState rs(host, state, query, info);
  // Building RenderState has already requested the images, which is all a query needs.
  if (query) return;
  if (!rs.cached) {
    // Fetches the pixels before the backend lock is taken; computeResult reads them while it is
    // held.
    rs.inputEven->getData();
    rs.inputOdd->getData();
    std::unique_lock lock(modelContext->backendMutex());
    rs.cached = ML::Util::getResultOrThrow(ML::getCachedOrCompute(
        host, state, rs.key, size_t(rs.bufferSize), [&](ML::Ptr<ML::Buffer> out) { computeResult(out, rs); }));
  }
  // The copy may read up to the end of the second frame, so a shorter buffer must stop here.
  if (!rs.cached || rs.cached->size() < uint64_t(rs.bufferSize)) ML::Util::fail("deinterlace pair buffer too small");
  rs.copyCachedResultToOutput();
}

}  // namespace Deinterlace
