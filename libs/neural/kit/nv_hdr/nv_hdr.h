// SDR-to-HDR conversion: the region of one frame turned into high-dynamic-range half floats of the same size by one
// network, steered by contrast, saturation, middle grey and maximum luminance. The network takes the region as 8-bit
// RGBA and the four settings as unsigned 32-bit values; the host's output image holds F16 or F32 pixels.
#pragma once

#include "neural/kit/kept_network_model.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NV_HDR {

/// Host parameters of the HDR target.
enum HostParam : int32_t {
  PARAM_CONTRAST = 1300,
  PARAM_SATURATION = 1301,
  PARAM_MIDDLE_GRAY = 1302,
  PARAM_MAX_LUMINANCE = 1303,
};

struct RenderState : ML::FrameRequest {
  /// Reads and checks the request; `query` builds it only so that the host learns what is read.
  RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info);
  /// The sizes the staging is made for: the region's.
  std::string stagingKey() const;

  ML::Ptr<ML::Image> input;
  /// The settings, each within its range or replaced by its default.
  int32_t contrast = 100;
  int32_t saturation = 100;
  int32_t middleGray = 50;
  int32_t maxLuminance = 1000;
};

/// The network and its settings input.
struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& renderState);
  std::shared_ptr<ML::BackendModel> model;
  /// Contrast, saturation, middle grey and maximum luminance, as last written into paramTensor.
  std::vector<uint32_t> params;
  /// Four unsigned 32-bit values.
  std::shared_ptr<ML::BackendTensor> paramTensor;
};

/// The staging of one region size: 8-bit RGBA in, half-float RGBA out.
struct TempHostState {
  TempHostState(std::shared_ptr<ML::ModelContext> context, const RenderState& renderState);
  ML::Ptr<ML::Image> inImage;
  std::shared_ptr<ML::BackendTensor> inTensor;
  ML::Ptr<ML::Image> outImage;
  std::shared_ptr<ML::BackendTensor> outTensor;
};

class Context : public ML::KeptNetworkModel<RenderState, TempState, TempHostState> {
 public:
  using KeptNetworkModel::KeptNetworkModel;
  void render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;
};

}  // namespace NV_HDR
