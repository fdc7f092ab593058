// The RAFT optical-flow model ("raft"): the flow from the current frame to the frame k later (integer parameter 700)
// over the region of interest, run in one pass at the model's single tile size. The region is scaled to the network
// on the way in and back on the way out; the network's scale input turns its displacements into region pixels.
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/memory_ledger.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/models/raft_state.h"
#include "neural/kit/util.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace RAFT {

// One render call's request as the host states it. The constructor throws when the host reports an
// error but lets null images through; validate() tests those, so a prepare call can build the
// struct and stop there.
struct RenderState {
  RenderState(ML::Plugin::Host& host, void* ctx, const ModelInfo& info) {
    std::tie(tileHeight, tileWidth) = info.getSingleTileSize();
    const int frame = host.getCurrentFrameIdx(ctx);
    roi = ML::Util::getResultOrThrow(host.getROI(ctx, frame));
    flowOutput = ML::Util::getResultOrThrow(host.getOutputImage(ctx, frame, 0));
    colorizedOutput = ML::Util::getResultOrThrow(host.getOutputImage(ctx, frame, 1));
    const int offset = host.getIntParam(ctx, 700, 0);
    // Order matters: render() feeds inputs[0] as the first image and inputs[1] as the second. At
    // frame 10 an offset of 3 asks for frames 10 and 13, and an offset of 0 asks for frame 10
    // twice. The numbers are kept at the same indices for the error messages.
    for (const int f : {frame, frame + offset}) {
      inputs.push_back(ML::Util::getResultOrThrow(host.getInputImage(ctx, f, roi, 0)));
      frames.push_back(f);
    }
  }

  void validate() const {
    if (flowOutput) {
      if (flowOutput->getChannelFormat() != ML::Image::RG)
        ML::Util::fail("Optical flow output image channel format must be ML::Image::ChannelFormat::RG",
                       ML::Exception::HOST);
      ML::Util::validateImageRectCoversROI(flowOutput, "Optical flow output", roi);
    }
    // Tested before the inputs, so a render with nothing to write ends as a cancel and not as a
    // host error, even when an input is missing too.
    if (!flowOutput && !colorizedOutput) {
      g_logWarning(
          "Attempting to render optical flow without requesting either output layers. nothing to do, render is "
          "cancelled!");
      throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
    }
    if (colorizedOutput) {
      ML::Util::validateImageRectCoversROI(colorizedOutput, "Optical flow output colorized", roi);
      ML::Util::validateIsColorImage(colorizedOutput, "Optical flow output colorized");
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (!inputs[i])
        ML::Util::fail("No input image returned by getInputImage() for frame " + std::to_string(frames[i]),
                       ML::Exception::HOST);
      ML::Util::validateImageRectCoversROI(inputs[i], "Input image (frame " + std::to_string(frames[i]) + ")", roi);
    }
  }

  int tileHeight = 0, tileWidth = 0;
  ML::Image::Rect roi;
  ML::Ptr<ML::Image> flowOutput, colorizedOutput;
  std::vector<ML::Ptr<ML::Image>> inputs;
  std::vector<int> frames;
};

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;

  void render(ML::Plugin::Host& host, void* ctx, bool prepare, const ModelInfo& info, ML::Plugin::Target) override {
    RenderState request(host, ctx, info);
    if (prepare) return;
    request.validate();
    // The result is dropped: the call has the pixels read before the backend lock is taken.
    for (const auto& input : request.inputs) input->getData();
    ML::BackendLock lock(modelContext->backendMutex());
    const auto network = getRAFT_model(info);
    // The tensors are reused by later renders of the same size, so filling them, running the
    // network and reading the results all stay under the lock.
    const auto state = modelCommon->get_RAFT_tempState(ML::DataType::F32, request.tileHeight, request.tileWidth);
    const ML::Image::Rect roi = request.roi;
    modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(request.inputs[0], roi), state->imageDescription,
                               state->image1);
    modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(request.inputs[1], roi), state->imageDescription,
                               state->image2);
    // Horizontal factor first, then vertical. A region 1920 wide on a network 960 wide gives 2, so
    // a shift of 3 network pixels becomes 6. The floats can be set directly because the state was
    // asked for as F32.
    const float scale[2] = {float(roi.width()) / float(state->width), float(roi.height()) / float(state->height)};
    state->scale->set(scale);
    network->run({state->image1, state->image2, state->scale}, {state->flow});
    if (request.flowOutput)
      modelCommon->tensorToImage(state->flowDescription, state->flow,
                                 ML::ImageImp::makeNewImageView(request.flowOutput, roi));
    if (request.colorizedOutput) {
      // The colours are computed from the flow tensor that the run above has just filled, so this
      // also works when no flow image was requested.
      getFlowViz_model(state->width, state->height)->run({state->flow}, {state->flowColors});
      modelCommon->tensorToImage(state->imageDescription, state->flowColors,
                                 ML::ImageImp::makeNewImageView(request.colorizedOutput, roi));
    }
  }

 private:
  std::shared_ptr<ML::BackendModel> getRAFT_model(const ModelInfo& info) {
    // The reference points into the map: a first use finds an empty slot, and a load that throws
    // leaves it empty, so the next call tries again.
    auto& model = raftModels[info.modelId];
    if (!model) model = modelContext->loadModel(info.modelId, "null");
    return model;
  }
  std::shared_ptr<ML::BackendModel> getFlowViz_model(int width, int height) {
    const std::string key = std::to_string(height) + "x" + std::to_string(width);
    auto& model = flowVizModels[key];
    if (!model) model = modelContext->loadModel("flow_viz-" + key, "");
    return model;
  }
  std::unordered_map<std::string, std::shared_ptr<ML::BackendModel>> raftModels, flowVizModels;
};

const ML::ModelRegistration<Context> kRegistration("raft");

}  // namespace RAFT

// Returns the tensors for a size, making them on first use. The key holds height and width only,
// so the type counts just when a state is created: callers of one size must agree on it.
std::shared_ptr<RAFT::TempState> ML::ModelCommon::get_RAFT_tempState(DataType type, int height, int width) {
  const std::string key = std::to_string(height) + "x" + std::to_string(width);
  auto& state = raftTempStates_[key];
  if (!state) {
    MemoryScope scope("common/raft:" + key);
    state = std::make_shared<RAFT::TempState>(context_, width, height, type);
  }
  return state;
}
