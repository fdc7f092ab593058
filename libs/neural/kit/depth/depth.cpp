/*
 * Runs two kinds of depth network over a frame's region, each through the same path: request,
 * colour tensor, model, depth tensor, output image. Both render methods return early on a query,
 * read the input pixels before locking the backend, and hold the lock until the output is written.
 * DepthEstimation ties its tensors to the model's tile size and may need a second depth tensor at
 * the region's size. DepthDVD ties its tensors to the region, so nothing is resized.
 */
#include "neural/kit/depth/depth.h"

#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/util.h"

#include <mutex>
#include <tuple>

namespace {

const ML::ModelRegistration<DepthEstimation::Context> kDepthEstimation("depth_est");
const ML::ModelRegistration<DepthDVD::Context> kDepthDVD("depth_dvd");

// The frame's own image.
const ML::Plugin::Layer kMainLayer = 0;

// No pixel memory is passed: the image only tells the converters how a tensor is laid out. It
// starts at 0,0 wherever the region lies in the frame.
ML::Ptr<ML::Image> Describe(int32_t width, int32_t height, ML::Image::ChannelFormat format, ML::DataType type) {
  return ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, format, ML::Image::CHW, type));
}

}  // namespace

namespace Depth {

// The base class is built first, so frame and roi are already set when the input is requested.
RenderState::RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
                         const std::string& model)
    : FrameRequest(host, state, query, info, model) {
  input =
      ML::requireInputImage(host, state, frame, roi, kMainLayer, query, "output rect " + ML::Util::getRectString(roi));
}

// Only the region enters the key, neither the frame nor the model id.
std::string RenderState::stagingKey() const { return ML::Util::getRectString(roi); }

// Height comes first here and in the tensor shapes, but Describe takes the width first. A region
// 640 wide and 360 high gives colour {1, 3, 360, 640} and depth {1, 1, 360, 640}. Images and
// tensors must share one type, as each image describes its tensor.
NetworkTensors::NetworkTensors(ML::ModelContext& context, int32_t height, int32_t width) {
  const ML::DataType type = context.floatType();
  colorFormat = Describe(width, height, ML::Image::RGB, type);
  colorTensor = context.createTensor({1, 3, height, width}, type);
  depthFormat = Describe(width, height, ML::Image::R, type);
  depthTensor = context.createTensor({1, 1, height, width}, type);
}

}  // namespace Depth

namespace DepthEstimation {

RenderState::RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info)
    : Depth::RenderState(host, state, query, info, "DepthEstimation") {
  std::tie(execH, execW) = info.getSingleTileSize();
  // Checked during a query too, so an unusable size fails before any tensor is created with it.
  if (execH < 1 || execW < 1)
    ML::Util::fail("tile size " + std::to_string(execH) + "x" + std::to_string(execW) + " of model " + info.modelId +
                   " is empty");
}

TempState::TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs)
    : NetworkTensors(*context, rs.execH, rs.execW), model(context->loadModel(rs.info.modelId, "")) {}

// Only depth needs a tensor at the region's size, because colour is fitted to the network's input
// on conversion.
TempHostState::TempHostState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs) {
  const ML::DataType type = context->floatType();
  depthFormat = Describe(rs.roi.width(), rs.roi.height(), ML::Image::R, type);
  depthTensor = context->createTensor({1, 1, rs.roi.height(), rs.roi.width()}, type);
}

// The network sees the whole region at once, squeezed or stretched to its input size: depth is judged from the
// whole picture, so tiles would each find their own scale.
void Context::render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
                     ML::Plugin::Target /*target*/) {
  RenderState rs(host, state, query, info);
  if (query) return;
  // The first read of a host image's pixels is a host call, which must not be made under the backend lock.
  rs.input->getData();
  std::unique_lock lock(modelContext->backendMutex());
  const std::shared_ptr<TempState> ts = getTempState(rs);
  const std::shared_ptr<TempHostState> hs = getTempHostState(rs);
  modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(rs.input, rs.roi), ts->colorFormat, ts->colorTensor);
  ts->model->run({ts->colorTensor}, {ts->depthTensor});
  const ML::Ptr<ML::Image> outView = ML::ImageImp::makeNewImageView(rs.output, rs.roi);
  // Equal sizes need no resize, so the network's depth goes straight out. With a 512x384 network,
  // a 1920x1080 region takes the other branch through the region-sized tensor.
  if (rs.roi.width() == rs.execW && rs.roi.height() == rs.execH) {
    modelCommon->tensorToImage(ts->depthFormat, ts->depthTensor, outView);
  } else {
    // Resized while still in float, before the host's type may round it.
    modelCommon->resizeImageTensor(ts->depthFormat, ts->depthTensor, hs->depthFormat, hs->depthTensor);
    modelCommon->tensorToImage(hs->depthFormat, hs->depthTensor, outView);
  }
  // Reached only once the output is written; an exception above skips it.
  host.setProgress(state, 1);
}

}  // namespace DepthEstimation

namespace DepthDVD {

// Nothing here depends on the region; what does is in TempHostState, so a new region size needs
// other tensors but not another network.
TempState::TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs)
    : model(context->loadModel(rs.info.modelId, "")) {}

TempHostState::TempHostState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs)
    : NetworkTensors(*context, rs.roi.height(), rs.roi.width()) {}

void Context::render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
                     ML::Plugin::Target /*target*/) {
  RenderState rs(host, state, query, info, "DepthDVD");
  if (query) return;
  rs.input->getData();
  std::unique_lock lock(modelContext->backendMutex());
  const std::shared_ptr<TempState> ts = getTempState(rs);
  const std::shared_ptr<TempHostState> hs = getTempHostState(rs);
  // The tensors have the region's own height and width, so this conversion and the one back keep
  // pixels one to one.
  modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(rs.input, rs.roi), hs->colorFormat, hs->colorTensor);
  ts->model->run({hs->colorTensor}, {hs->depthTensor});
  modelCommon->tensorToImage(hs->depthFormat, hs->depthTensor, ML::ImageImp::makeNewImageView(rs.output, rs.roi));
  host.setProgress(state, 1);
}

}  // namespace DepthDVD
