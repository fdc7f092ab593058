// Depth from a frame: a network turns the colour of the request's region into one channel of depth over the same
// region. "depth_est" runs a network of one fixed input size, the region resized to it and the depth resized back;
// "depth_dvd" runs its network at the region's own size. Both take the region as planar RGB in the backend's float
// type and give one plane of that type; the host's output image takes it in its own channel format and type.
#pragma once

#include "neural/kit/kept_network_model.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tile_image.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Depth {

/// The frame's region and the images it is read from and written to.
struct RenderState : ML::FrameRequest {
  /// Reads and checks the request; `query` builds it only so that the host learns what is read.
  RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info, const std::string& model);
  /// The sizes the staging is made for: the region's.
  std::string stagingKey() const;

  ML::Ptr<ML::Image> input;
};

/// The network's input and output at `height` × `width`: colour in, depth out, in the backend's float type.
struct NetworkTensors {
  NetworkTensors(ML::ModelContext& context, int32_t height, int32_t width);
  ML::Ptr<ML::Image> colorFormat, depthFormat;
  std::shared_ptr<ML::BackendTensor> colorTensor, depthTensor;
};

}  // namespace Depth

namespace DepthEstimation {

/// What the network of a request runs at: the model's single tile size.
struct RenderState : Depth::RenderState {
  RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info);
  int32_t execH = 0, execW = 0;
};

/// The network of the model id, with its tensors at the tile size.
struct TempState : Depth::NetworkTensors {
  TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs);
  std::shared_ptr<ML::BackendModel> model;
};

/// The depth at the region's size, resized from the network's before it goes to the host's image type.
struct TempHostState {
  TempHostState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs);
  ML::Ptr<ML::Image> depthFormat;
  std::shared_ptr<ML::BackendTensor> depthTensor;
};

class Context : public ML::KeptNetworkModel<RenderState, TempState, TempHostState> {
 public:
  using KeptNetworkModel::KeptNetworkModel;
  void render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;
};

}  // namespace DepthEstimation

namespace DepthDVD {

using RenderState = Depth::RenderState;

/// The network of the model id; its tensors follow the region's size.
struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs);
  std::shared_ptr<ML::BackendModel> model;
};

struct TempHostState : Depth::NetworkTensors {
  TempHostState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs);
};

class Context : public ML::KeptNetworkModel<RenderState, TempState, TempHostState> {
 public:
  using KeptNetworkModel::KeptNetworkModel;
  void render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;
};

}  // namespace DepthDVD
