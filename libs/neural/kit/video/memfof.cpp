// MEMFOF optical flow ("memfof"): for frame d and a signed offset o, one run of a three-frame network over
// d − |o|, d, d + |o| gives the flow toward the earlier and toward the later frame at once. Both are cached as one
// buffer under a key that ignores the sign of o; the sign picks the half that is delivered. The network always runs
// in half precision at the model's single tile size; the region is scaled to it and back.
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/util.h"
#include "neural/kit/video/video_models.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace MEMFOF {
namespace {

// Host parameter that carries the signed frame offset. It is read with a default of 0, and 0 is
// rejected, so a host that leaves it unset gets an error instead of a flow.
constexpr int32_t kFrameOffsetParam = 700;

std::string covers(const std::string& what, const ML::Image::Rect& rect, const ML::Image::Rect& roi) {
  return what + " (" + ML::Util::getRectString(rect) + ") must cover ROI (" + ML::Util::getRectString(roi);
}

// Everything one render needs from the host, gathered and checked in the constructor before the
// backend lock is taken. Outputs come first, then the offset, then the cached flow, and the input
// frames last, since a cache hit makes them unnecessary.
struct RenderState {
  RenderState(ML::Plugin::Host& host, void* renderContext, const ModelInfo& info, bool prefetch)
      : modelId(info.modelId) {
    const int d = host.getCurrentFrameIdx(renderContext);
    roi = ML::Util::getResultOrThrow(host.getROI(renderContext, d));
    flowOutput = ML::Util::getResultOrThrow(host.getOutputImage(renderContext, d, 0));
    colorizedOutput = ML::Util::getResultOrThrow(host.getOutputImage(renderContext, d, 1));
    if (flowOutput) {
      if (flowOutput->getChannelFormat() != ML::Image::RG)
        ML::Util::fail("Flow output channel format must be ML::Image::ChannelFormat::RG");
      // A prefetch pass skips the coverage checks here and below, because it delivers no pixels;
      // the channel format is checked either way.
      if (!prefetch && !ML::Util::rectACoversRectB(flowOutput->getRect(), roi))
        ML::Util::fail(covers("Output image", flowOutput->getRect(), roi));
    }
    if (!flowOutput && !colorizedOutput) {
      g_logWarning(
          "Attempting to render optical flow without requesting either output layers. nothing to do, render is "
          "cancelled!");
      // Having nothing to draw is reported as a cancelled render, with an empty message, and not
      // as a failure.
      throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
    }
    if (colorizedOutput && !prefetch && !ML::Util::rectACoversRectB(colorizedOutput->getRect(), roi))
      ML::Util::fail(covers("Output colorized image", colorizedOutput->getRect(), roi));
    offset = host.getIntParam(renderContext, kFrameOffsetParam, 0);
    if (offset == 0)
      ML::Util::fail("Frame offset is 0: cannot compute optical flow when two images are the same frame!");
    // The order is earlier, current, later, whatever the sign: with d = 10, offsets 2 and −2 both
    // give 8, 10, 12. The network's inputs and the cache key both follow this order.
    frames = {d - std::abs(offset), d, d + std::abs(offset)};
    cached = ML::Util::getResultOrThrow(host.getCached(renderContext, getResultCacheKey()));
    // On a hit `inputs` stays empty. That is sound only because render skips runMEMFOF, the one
    // reader of their pixels, when `cached` is set.
    if (cached) return;
    for (const int f : frames) {
      ML::Ptr<ML::Image> input = ML::Util::getResultOrThrow(host.getInputImage(renderContext, f, roi, 0));
      if (!input) ML::Util::fail("Input image is required for frame " + std::to_string(f));
      if (!prefetch && !ML::Util::rectACoversRectB(input->getRect(), roi))
        ML::Util::fail(covers("Input image", input->getRect(), roi));
      inputs[f] = input;
    }
  }

  ML::Ptr<ML::String> getResultCacheKey() const {
    // The model, the region and the three frame numbers identify a result. The sign of the offset
    // does not appear, so a request for the opposite direction finds the same buffer.
    return ML::MakeString("memfof_" + modelId + "_" + ML::Util::getRectString(roi) + "_" + std::to_string(frames[0]) +
                          "_" + std::to_string(frames[1]) + "_" + std::to_string(frames[2]));
  }

  std::string modelId;
  ML::Image::Rect roi{};
  ML::Ptr<ML::Buffer> cached;
  ML::Ptr<ML::Image> flowOutput, colorizedOutput;
  // Earlier, current and later frame number, in the order the network takes them.
  std::vector<int> frames;
  int offset = 0;
  // Input images by frame number; filled only when the flow was not found in the cache.
  std::unordered_map<int, ML::Ptr<ML::Image>> inputs;
};

// The tensors, networks and format descriptions for one tile size. They are reused from render to
// render, so their contents are valid only within one render under the backend lock.
struct TempState {
  TempState(const std::shared_ptr<ML::ModelContext>& context, int W, int H, ML::DataType type,
            const std::string& modelId)
      : W(W),
        H(H),
        dataType(type),
        rescale(context->createTensor({1, 2, 1, 1}, type)),
        visualisationInput(context->createTensor({1, 2, H, W}, ML::DataType::F32)),
        visualisationOutput(context->createTensor({1, 3, H, W}, ML::DataType::F32)),
        flowModel(context->loadModel(modelId, "")),
        visualisationModel(context->loadModel("flow_viz-" + std::to_string(H) + "x" + std::to_string(W), "")),
        rgbScratch(ML::makeOwnedImage({0, 0, W, H}, ML::Image::RGB, ML::Image::CHW, type)),
        flowScratch(ML::makeOwnedImage({0, 0, W, H}, ML::Image::RG, ML::Image::CHW, type)),
        visualisationScratch(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, W, H}, ML::Image::RGB, ML::Image::CHW,
                                              ML::DataType::F32)) {
    for (auto& frame : frameTensors) frame = context->createTensor({1, 3, H, W}, type);
    for (auto& flow : flows) flow = context->createTensor({1, 2, H, W}, type);
  }

  // Bytes of one direction's flow: two values per pixel. With H = W = 512 in half precision that
  // is 512 · 512 · 2 · 2 = 1048576 bytes, and the cached buffer holds twice as much.
  int64_t getSingleFlowSize() const { return int64_t(H) * W * 2 * int64_t(ML::Util::dataTypeSize(dataType)); }

  // Tells the network how many region pixels one tile pixel spans, horizontal factor first. A
  // region 1920 wide on a tile 768 wide gives 2.5. It has to be set again for each run, as the
  // region can change between renders.
  void setRescaleFactor(const ML::Image::Rect& roi) {
    const float factors[2] = {float(roi.width()) / float(W), float(roi.height()) / float(H)};
    if (dataType == ML::DataType::F32) {
      rescale->set(factors);
    } else if (dataType == ML::DataType::F16) {
      // The tensor takes raw data of its own type, so the factors must be turned into
      // half-precision bits before they are set.
      const uint16_t halves[2] = {ML::floatToHalf(factors[0]), ML::floatToHalf(factors[1])};
      rescale->set(halves);
    } else {
      ML::Util::fail("Unexpected dt?");
    }
  }

  int W, H;
  ML::DataType dataType;
  std::shared_ptr<ML::BackendTensor> frameTensors[3];
  std::shared_ptr<ML::BackendTensor> rescale;
  std::shared_ptr<ML::BackendTensor> flows[2];
  std::shared_ptr<ML::BackendTensor> visualisationInput, visualisationOutput;
  std::shared_ptr<ML::BackendModel> flowModel, visualisationModel;
  ML::Ptr<ML::Image> rgbScratch, flowScratch, visualisationScratch;
};

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;

  void render(ML::Plugin::Host& host, void* renderContext, bool prefetch, const ModelInfo& info,
              ML::Plugin::Target) override {
    // In a prefetch pass the constructor's requests to the host are the whole job; no network is
    // loaded or run.
    RenderState state(host, renderContext, info, prefetch);
    if (prefetch) return;
    // The pixels are asked for before the backend lock is taken, so that whatever work this call
    // causes does not hold up other users of the backend.
    for (auto& [frame, input] : state.inputs) input->getData();
    ML::BackendLock lock(modelContext->backendMutex());
    const std::shared_ptr<TempState> temp = getMEMFOF_tempState(info);
    const int64_t S = temp->getSingleFlowSize();
    if (!state.cached)
      state.cached = ML::Util::getResultOrThrow(
          ML::getCachedOrCompute(host, renderContext, state.getResultCacheKey(), uint64_t(2 * S),
                                 [&](ML::Ptr<ML::Buffer> buffer) { runMEMFOF(std::move(buffer), state, *temp); }));
    // Checked before the pointer below is moved by S: a shorter buffer would be read past its end.
    if (state.cached->size() < uint64_t(2 * S)) ML::Util::fail("cached optical flow has an unexpected size");
    // runMEMFOF stores the flow toward the earlier frame in the first S bytes and the one toward
    // the later frame after it. Offset 2 therefore reads from byte S, and offset −2 from byte 0.
    const auto* field = static_cast<const uint8_t*>(state.cached->getData()) + (state.offset > 0 ? S : 0);
    // The chosen half is loaded back into flows[0] even right after a run, since that tensor may
    // hold the other direction or an earlier render's flow.
    temp->flows[0]->set(field);
    // The fields are written into the outputs' ROI, not resized to the whole output: an output larger than the ROI
    // would otherwise get the field stretched over pixels it does not describe, each displacement at the wrong place.
    if (state.flowOutput)
      modelCommon->tensorToImage(temp->flowScratch, temp->flows[0],
                                 ML::ImageImp::makeNewImageView(state.flowOutput, state.roi));
    if (state.colorizedOutput) {
      const size_t count = size_t(2) * temp->H * temp->W;
      std::vector<float> values(count);
      // The cached values can be read as half floats because getMEMFOF_tempState builds the state
      // with F16. Another type there would need another conversion here, as the visualisation
      // network takes F32.
      const auto* halves = reinterpret_cast<const uint16_t*>(field);
      for (size_t i = 0; i < count; ++i) values[i] = ML::halfToFloat(halves[i]);
      temp->visualisationInput->set(values.data());
      temp->visualisationModel->run({temp->visualisationInput}, {temp->visualisationOutput});
      modelCommon->tensorToImage(temp->visualisationScratch, temp->visualisationOutput,
                                 ML::ImageImp::makeNewImageView(state.colorizedOutput, state.roi));
    }
  }

 private:
  // Builds the state on first use and keeps it. The tile size comes as height, width, while
  // TempState takes the width first.
  std::shared_ptr<TempState> getMEMFOF_tempState(const ModelInfo& info) {
    if (!tempState) {
      const auto [height, width] = info.getSingleTileSize();
      tempState = std::make_shared<TempState>(modelContext, width, height, ML::DataType::F16, info.modelId);
    }
    return tempState;
  }

  // Fills the cache buffer with both flows. It needs `state.inputs` to hold all three frames; a
  // missing one makes `at` throw.
  void runMEMFOF(ML::Ptr<ML::Buffer> buffer, const RenderState& state, TempState& temp) {
    for (int i = 0; i < 3; ++i)
      modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(state.inputs.at(state.frames[size_t(i)]), state.roi),
                                 temp.rgbScratch, temp.frameTensors[i]);
    temp.setRescaleFactor(state.roi);
    temp.flowModel->run({temp.frameTensors[0], temp.frameTensors[1], temp.frameTensors[2], temp.rescale},
                        {temp.flows[0], temp.flows[1]});
    // This layout, flows[0] and then flows[1] at the single flow size, is what render relies on
    // when it picks a half by sign.
    auto* data = static_cast<uint8_t*>(buffer->getData());
    temp.flows[0]->get(data);
    temp.flows[1]->get(data + temp.getSingleFlowSize());
  }

  std::shared_ptr<TempState> tempState;
};

const ML::ModelRegistration<Context> kRegistration("memfof");

}  // namespace
}  // namespace MEMFOF

std::unique_ptr<ModelBase> VideoRestore::makeMemfof(std::shared_ptr<ML::ModelContext> context,
                                                    std::shared_ptr<ML::ModelCommon> common) {
  return std::make_unique<MEMFOF::Context>(std::move(context), std::move(common));
}
