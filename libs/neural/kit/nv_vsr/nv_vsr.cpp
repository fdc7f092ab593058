/*
 * Enlarges a frame region by running one network between two staging tensors, with a quality level
 * as second input. RenderState works out which input rectangle the output region needs and
 * requests it from the host; a query stops after that. A render then takes the network and the
 * staging under the backend lock, copies the input in, runs the network and copies the last
 * staging entry out. If both staging sizes are equal there is one entry and the network is not
 * run.
 */
#include "neural/kit/nv_vsr/nv_vsr.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace NV_VSR {

namespace {

const ML::ModelRegistration<Context> registration("nv_vsr");

// The frame's own image.
const ML::Plugin::Layer kMainLayer = 0;

}  // namespace

RenderState::RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info)
    : FrameRequest(host, state, query, info, "NV_VSR", "Output image rect ") {
  factor = host.getFloatParam(state, PARAM_FACTOR, 0);
  originX = host.getIntParam(state, PARAM_ORIGIN_X, 0);
  originY = host.getIntParam(state, PARAM_ORIGIN_Y, 0);
  quality = host.getIntParam(state, PARAM_QUALITY, 0);
  // The cast turns a negative level into a huge one, so a single comparison covers both ends: −1
  // becomes 4294967295.
  if (static_cast<uint32_t>(quality) > 4)
    ML::Util::fail("Upres quality (for NV VSR only) out of [0-4] range: " + std::to_string(quality));
  // A factor that is not a positive number gives no preimage, and its rectangle no whole numbers.
  if (!(factor > 0) || !std::isfinite(factor))
    ML::Util::fail("upres factor must be > 0. host returned: " + std::to_string(factor));

  // Comes before the image request, which asks for exactly this rectangle. With factor 2 and
  // origin 0, an output of 0 to 512 needs input 0 to 256.
  minInput = ML::upresMinInputRect(roi, factor, originX, originY);
  input = ML::requireInputImage(host, state, frame, minInput, kMainLayer, query,
                                "minimum input rect " + ML::Util::getRectString(minInput) + " for output rect " +
                                    ML::Util::getRectString(roi) + " w/ upscale factor " + std::to_string(factor));
}

TempState::TempState(std::shared_ptr<ML::ModelContext> context, const RenderState&) {
  model = context->loadModel("nv_vsr", "");
  qualityTensor = context->createTensor({1}, ML::DataType::U32);
}

TempHostState::TempHostState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs) {
  // Each side is raised on its own: 100 × 300 is staged as 256 × 300.
  const auto staged = [](int side) { return std::max(side, kMinStagingSide); };
  const int inW = staged(rs.minInput.width()), inH = staged(rs.minInput.height());
  const int outW = staged(rs.roi.width()), outH = staged(rs.roi.height());
  add_img(context, inW, inH);
  // The raised sizes are compared: 100 × 100 enlarged to 200 × 200 stages both as 256 × 256 and
  // gets one entry.
  if (inW != outW || inH != outH) add_img(context, outW, outH);
}

// Appends to both vectors together, so an image and its tensor share an index.
void TempHostState::add_img(std::shared_ptr<ML::ModelContext> context, int width, int height) {
  images.push_back(ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, ML::Image::RGBA, ML::Image::HWC, dataType)));
  tensors.push_back(context->createTensor({1, height, width, 4}, dataType));
}

// Both rectangles are needed, as one roi can have different inputs under different factors.
std::string RenderState::stagingKey() const {
  return ML::Util::getRectString(minInput) + "-" + ML::Util::getRectString(roi);
}

void Context::render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
                     ML::Plugin::Target /*target*/) {
  RenderState rs(host, state, query, info);
  if (query) return;
  // The first read of a host image's pixels is a host call, which must not be made under the backend lock.
  rs.input->getData();
  std::unique_lock lock(modelContext->backendMutex());

  const std::shared_ptr<TempState> ts = getTempState(rs);
  const std::shared_ptr<TempHostState> hs = getTempHostState(rs);
  ML::Ptr<ML::Image> inView = ML::ImageImp::makeNewImageView(rs.input, rs.minInput);
  ML::Ptr<ML::Image> outView = ML::ImageImp::makeNewImageView(rs.output, rs.roi);
  const uint32_t quality = static_cast<uint32_t>(rs.quality);
  ts->qualityTensor->set(&quality);
  modelCommon->imageToTensor(inView, hs->images[0], hs->tensors[0]);
  // With a single entry the staged input goes straight to the output, since back() is then entry
  // 0.
  if (hs->images.size() == 2)
    ts->model->run({hs->tensors[0], ts->qualityTensor}, {hs->tensors[1]});
  else if (hs->images.size() != 1)
    ML::Util::fail("Unexpected! more than 2 tmp image sizes for NV VSR?");
  modelCommon->tensorToImage(hs->images.back(), hs->tensors.back(), outView);
}

}  // namespace NV_VSR
