/*
 * Converts the requested region of a frame to HDR by staging it as 8-bit RGBA, running one network
 * on it with four settings, and writing the half-float result into the host's output. A render
 * first builds a RenderState, which asks the host for images and settings; a query ends there. The
 * network and the region-sized staging are then fetched under the backend lock, which is held
 * until the output is written.
 */
#include "neural/kit/nv_hdr/nv_hdr.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/util.h"

#include <mutex>

namespace NV_HDR {

namespace {

const ML::ModelRegistration<Context> registration("nv_hdr");

// The frame's own image.
const ML::Plugin::Layer kMainLayer = 0;

}  // namespace

// The base class is built first and supplies the output, roi and frame used here.
RenderState::RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info)
    : FrameRequest(host, state, query, info, "NV_HDR", "Output image rect ") {
  const ML::DataType type = output->getDataType();
  // The pixel type is checked only for a real render, not for a query.
  if (!query && type != ML::DataType::F16 && type != ML::DataType::F32)
    ML::Util::fail("Output image dtype must be f16 or f32!");
  input = ML::requireInputImage(host, state, frame, roi, kMainLayer, query,
                                "ROI rect " + ML::Util::getRectString(roi) + "for frame" + std::to_string(frame));

  // A host that does not know a setting answers −1 and gets the default.
  const auto read = [&](const std::string& name, int32_t id, int32_t minimum, int32_t maximum, int32_t fallback) {
    const int32_t value = host.getIntParam(state, id, 0);
    // Both bounds are allowed. A value outside is replaced by the default, not clamped: contrast
    // 200 stays, 201 becomes 100.
    if (value >= minimum && value <= maximum) return value;
    g_logWarning("HDR param " + name + " outside of range. host returned " + std::to_string(value) +
                 " valid range: " + std::to_string(minimum) + "-" + std::to_string(maximum) + " . defaulting to " +
                 std::to_string(fallback));
    return fallback;
  };
  contrast = read("constrast", PARAM_CONTRAST, 0, 200, 100);
  saturation = read("saturation", PARAM_SATURATION, 0, 200, 100);
  middleGray = read("middleGray", PARAM_MIDDLE_GRAY, 10, 100, 50);
  maxLuminance = read("maxLuminance", PARAM_MAX_LUMINANCE, 400, 2000, 1000);
}

// Nothing here depends on the request, so the same network and settings tensor serve regions of
// different sizes.
TempState::TempState(std::shared_ptr<ML::ModelContext> context, const RenderState&) {
  model = context->loadModel("nv_hdr", "");
  paramTensor = context->createTensor({4}, ML::DataType::U32);
}

// Staging rectangles start at 0, 0 whatever the region's position. The tensors put height before
// width, matching the interleaved HWC images.
TempHostState::TempHostState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs) {
  const int w = rs.roi.width(), h = rs.roi.height();
  inImage = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, w, h}, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8));
  inTensor = context->createTensor({1, h, w, 4}, ML::DataType::U8);
  outImage = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, w, h}, ML::Image::RGBA, ML::Image::HWC, ML::DataType::F16));
  outTensor = context->createTensor({1, h, w, 4}, ML::DataType::F16);
}

// Must change whenever the staging sizes would; those come from roi alone.
std::string RenderState::stagingKey() const { return ML::Util::getRectString(roi); }

void Context::render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
                     ML::Plugin::Target /*target*/) {
  RenderState rs(host, state, query, info);
  if (query) return;
  // The first read of a host image's pixels is a host call, which must not be made under the backend lock.
  rs.input->getData();
  std::unique_lock lock(modelContext->backendMutex());

  const std::shared_ptr<TempState> ts = getTempState(rs);
  // The casts lose nothing, since read() yields only values from 0 to 2000.
  ts->params.assign(
      {uint32_t(rs.contrast), uint32_t(rs.saturation), uint32_t(rs.middleGray), uint32_t(rs.maxLuminance)});
  ts->paramTensor->set(ts->params.data());
  const std::shared_ptr<TempHostState> hs = getTempHostState(rs);
  // The views limit reading and writing to roi, even if the host's images are larger.
  ML::Ptr<ML::Image> inView = ML::ImageImp::makeNewImageView(rs.input, rs.roi);
  ML::Ptr<ML::Image> outView = ML::ImageImp::makeNewImageView(rs.output, rs.roi);
  modelCommon->imageToTensor(inView, hs->inImage, hs->inTensor);
  ts->model->run({hs->inTensor, ts->paramTensor}, {hs->outTensor});
  modelCommon->tensorToImage(hs->outImage, hs->outTensor, outView);
}

}  // namespace NV_HDR
