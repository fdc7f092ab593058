// Video super-resolution: one frame of a clip enlarged by the host's factor through one network that also takes a
// quality level from 0 to 4. Scaling is about a fixed point (origin), as for the single-image up-resolution: an input
// pixel p and an output pixel q are related by q = (p − origin) × factor + origin. Nothing is carried from one frame
// to the next; the network sees 8-bit RGBA frames of at least 256 × 256 pixels.
#pragma once

#include "neural/kit/kept_network_model.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"

#include <memory>
#include <string>
#include <vector>

namespace NV_VSR {

/// Host parameters of the up-resolution target read by this model.
enum HostParam : int32_t { PARAM_FACTOR = 200, PARAM_QUALITY = 201, PARAM_ORIGIN_X = 202, PARAM_ORIGIN_Y = 203 };

/// The staging images and tensors are never smaller than this on either side.
constexpr int kMinStagingSide = 256;

struct RenderState : ML::FrameRequest {
  /// Reads and checks the request; `query` builds it only so that the host learns what is read.
  RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info);
  /// The sizes the staging is made for: the input and output rectangles'.
  std::string stagingKey() const;

  ML::Ptr<ML::Image> input;
  /// The largest whole-pixel input rectangle inside the preimage of roi.
  ML::Image::Rect minInput{};
  float factor = 0;
  int32_t originX = 0, originY = 0;
  int32_t quality = 0;
};

/// The network and its quality input.
struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& renderState);
  std::shared_ptr<ML::BackendModel> model;
  /// One unsigned 32-bit value.
  std::shared_ptr<ML::BackendTensor> qualityTensor;
};

/// The staging images of one pair of sizes and their tensors: entry 0 has the staging input size, entry 1 (present
/// only when the sizes differ) the staging output size.
struct TempHostState {
  TempHostState(std::shared_ptr<ML::ModelContext> context, const RenderState& renderState);
  void add_img(std::shared_ptr<ML::ModelContext> context, int width, int height);

  ML::DataType dataType = ML::DataType::U8;
  std::vector<ML::Ptr<ML::Image>> images;
  std::vector<std::shared_ptr<ML::BackendTensor>> tensors;
};

class Context : public ML::KeptNetworkModel<RenderState, TempState, TempHostState> {
 public:
  using KeptNetworkModel::KeptNetworkModel;
  void render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;
};

}  // namespace NV_VSR
