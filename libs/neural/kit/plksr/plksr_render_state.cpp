/*
 * Turns a host request into checked values: region, output, factor and origin first, then the
 * network scale, and from these the input rectangle to ask for. The order matters, since the input
 * request needs the factor and origin, and getExecInfo needs modelFactor. Configuration errors and
 * factors out of range end construction through ML::Util::fail.
 */
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/log.h"
#include "neural/kit/plksr/plksr.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/util.h"

#include <cmath>

namespace PLKSR {

namespace {

// The frame's own image.
const ML::Plugin::Layer kMainLayer = 0;

const nlohmann::json& scales(const ModelInfo& info) {
  const auto found = info.params.find("scales");
  if (found == info.params.end() || !found->is_array() || found->empty())
    ML::Util::fail("Model configuration error: no upres scales listed!");
  return *found;
}

}  // namespace

RenderState::RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info)
    : host(host), state(state), info(info) {
  frame = host.getCurrentFrameIdx(state);
  roi = ML::Util::getResultOrThrow(host.getROI(state, frame));
  output = ML::requireOutputImage(host, state, frame, roi, query, "PLKSR");
  factor = host.getFloatParam(state, PARAM_FACTOR, 0);
  // A factor that is not a number would pass both bounds and give no rectangle.
  if (!(factor > 1)) ML::Util::fail("upres factor must be > 1. host returned: " + std::to_string(factor));
  if (factor > 10) ML::Util::fail("upres factor must be <= 10. host returned: " + std::to_string(factor));
  originX = host.getIntParam(state, PARAM_ORIGIN_X, 0);
  originY = host.getIntParam(state, PARAM_ORIGIN_Y, 0);
  modelFactor = getExactUpresFactor(factor, info);
  exactFactor = modelFactor != -1;
  if (!exactFactor) modelFactor = getNearestUpresFactor(factor, info);

  minInput = ML::upresMinInputRect(roi, factor, originX, originY);
  input = ML::requireInputImage(host, state, frame, minInput, kMainLayer, query,
                                "minimum input rect " + ML::Util::getRectString(minInput) + " for output rect " +
                                    ML::Util::getRectString(roi) + " w/ upscale factor " + std::to_string(factor));
}

// Adding just under a half and truncating gives the nearest whole number. A factor of 2.5 becomes
// 3, differs from the factor and gives −1; 2 stays 2 and is then looked up in the list.
int RenderState::getExactUpresFactor(float factor, const ModelInfo& info) {
  const int rounded = int(factor + std::copysign(0.49999997f, factor));
  if (float(rounded) != factor) return -1;
  for (const auto& entry : scales(info))
    if (entry.at("scale").get<int>() == rounded) return rounded;
  return -1;
}

// Takes the first match in list order, so the list must ascend to give the closest larger scale.
// With 2, 3 and 4, a factor of 2.5 gives 3, while 6 gives 4 and the sampler enlarges by the
// remaining 1.5.
int RenderState::getNearestUpresFactor(float factor, const ModelInfo& info) {
  const auto& list = scales(info);
  for (const auto& entry : list)
    if (float(entry.at("scale").get<int>()) > factor) return entry.at("scale").get<int>();
  return list.back().at("scale").get<int>();
}

ExecInfo RenderState::getExecInfo() const {
  for (const auto& entry : scales(info)) {
    if (entry.at("scale").get<int>() != modelFactor) continue;
    ExecInfo exec;
    exec.tileIn = entry.at("tile_size").get<int>();
    exec.padding = entry.at("padding").get<int>();
    // The overlap is in output pixels and must be whole input pixels too: 32 at scale 4 is 8.
    // Testing for a scale of 0 or less first keeps the remainder from dividing by zero.
    if (modelFactor <= 0 || exec.padding % modelFactor != 0)
      ML::Util::fail("Model configuration error: Padding must be multiple of upres factor!");
    exec.tileOut = exec.tileIn * modelFactor;
    return exec;
  }
  ML::Util::fail("Could not find exec info for upres factor " + std::to_string(modelFactor));
}

}  // namespace PLKSR
