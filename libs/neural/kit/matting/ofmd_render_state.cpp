#include "neural/kit/log.h"
#include "neural/kit/matting/ofmd.h"
#include "neural/kit/util.h"

#include <algorithm>

namespace OFMD {

RenderState::RenderState(ML::Plugin::Host& host, void* handle, const ModelInfo& modelInfo, ML::Plugin::Target)
    : host(host), handle(handle), modelInfo(modelInfo) {
  const nlohmann::json& params = modelInfo.params;
  tileSize = Matting::paramInt(params, "tileSize");
  pad = Matting::paramInt(params, "pad");
  batchSize = Matting::paramInt(params, "batchSize");
  globalFlowSize = Matting::paramInt(params, "globalFlowSize");
  gatePatchSize = Matting::paramInt(params, "gatePatchSize");
  // A gate patch of one sample has no step between samples; sizes below these have no tile, batch or grid.
  if (gatePatchSize == 1 || gatePatchSize < 0)
    ML::Util::fail("Model configuration error: gatePatchSize must be 0 or at least 2 (entry gives " +
                   std::to_string(gatePatchSize) + ")");
  if (tileSize < 1 || pad < 0 || batchSize < 1 || globalFlowSize < 1)
    ML::Util::fail(
        "Model configuration error: tileSize, batchSize and globalFlowSize must be positive, pad not "
        "negative");
  paddedTileSize = 2 * pad + tileSize;

  temporalRange = host.getIntParam(handle, Matting::PARAM_OFMD_TEMPORAL_RANGE, 0);
  const auto listed = params.find("temporalRanges");
  // Any other value than a list of numbers fails with the JSON library's type error below.
  if (listed == params.end() || (listed->is_array() && listed->empty()))
    ML::Util::fail("Model configuration error: params lack \"temporalRanges\"");
  const auto ranges = listed->get<std::vector<int32_t>>();
  if (temporalRange < 1 || std::find(ranges.begin(), ranges.end(), temporalRange) == ranges.end())
    temporalRange = ranges.back();
  if (temporalRange < 1) ML::Util::fail("Model configuration error: temporal ranges must be positive");
  neighborCount = 2 * temporalRange;
  halfFlow = host.getIntParam(handle, Matting::PARAM_OFMD_HALF_FLOW, 0) != 0;
  flowTileSize = halfFlow ? paddedTileSize / 2 : paddedTileSize;

  frame = host.getCurrentFrameIdx(handle);
  alphaOutput = Matting::outputImage(host, handle, frame, Matting::LAYER_COLOR);
  windowFrames.push_back(frame);
  for (int i = 1; i <= temporalRange; ++i) {
    windowFrames.push_back(frame - i);
    windowFrames.push_back(frame + i);
  }
  roi = ML::Util::getResultOrThrow(host.getROI(handle, frame));
  for (const int f : windowFrames) {
    colorInputs[f] = Matting::inputImage(host, handle, f, roi, Matting::LAYER_COLOR);
    matteInputs[f] = Matting::inputImage(host, handle, f, roi, Matting::LAYER_MASK);
  }
}

void RenderState::validate() {
  if (!alphaOutput) {
    g_log("No alpha output requested, nothing to do!", ML::Logger::WARNING);
    Matting::cancelRequest();
  }
  ML::Util::validateImageRectCoversROI(alphaOutput, "Output", roi);
  for (const int f : windowFrames) {
    const std::string suffix = " (frame " + std::to_string(f) + ")";
    if (!colorInputs.at(f)) ML::Util::fail("Color input image" + suffix + " is required!", ML::Exception::HOST);
    if (!matteInputs.at(f)) ML::Util::fail("Matte input image" + suffix + " is required!", ML::Exception::HOST);
    ML::Util::validateImageRectCoversROI(colorInputs.at(f), "Color input" + suffix, roi);
    ML::Util::validateImageRectCoversROI(matteInputs.at(f), "Matte input" + suffix, roi);
  }
  // A tile window is a padded tile inside the region; a smaller region would put windows before its start.
  if (roi.width() < paddedTileSize || roi.height() < paddedTileSize)
    ML::Util::fail("ROI rect " + ML::Util::getRectString(roi) + " is smaller than the " +
                       std::to_string(paddedTileSize) + " pixel padded tile",
                   ML::Exception::HOST);
}

namespace {

std::string keyStart(const RenderState& state) {
  return "ofmd_" + state.modelInfo.modelId + "_" + ML::Util::getRectString(state.roi);
}

std::string pair(int a, int b) { return std::to_string(std::min(a, b)) + "_" + std::to_string(std::max(a, b)); }

}  // namespace

ML::Ptr<ML::String> RenderState::makeActiveTilesCacheKey(int f) const {
  return ML::MakeString(keyStart(*this) + "_active_" + std::to_string(f));
}
ML::Ptr<ML::String> RenderState::makeSmallFrameCacheKey(int f) const {
  return ML::MakeString(keyStart(*this) + "_small_" + std::to_string(f));
}
ML::Ptr<ML::String> RenderState::makeGlobalCacheKey(int a, int b) const {
  return ML::MakeString(keyStart(*this) + "_global_" + pair(a, b));
}
ML::Ptr<ML::String> RenderState::makeFlowPairCacheKey(int a, int b) const {
  return ML::MakeString(keyStart(*this) + (halfFlow ? "_hr" : "") + "_flowpair_" + pair(a, b));
}

}  // namespace OFMD
