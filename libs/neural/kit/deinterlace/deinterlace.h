// Deinterlacing: the two fields of a pair of frames (2k and 2k + 1) go through one network, which gives each field's
// frame the lines it lacks. The pair of whole frames is kept in the host's cache, so the second frame of a pair costs
// a lookup and a copy.
#pragma once

#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tiled_execution.h"

#include <map>
#include <memory>
#include <string>

namespace Deinterlace {

/// Host parameter: not 0 when the even-numbered field is the upper one.
inline constexpr int32_t PARAM_UPPER_FIELD_IS_EVEN = 1500;

struct RenderState {
  RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info);
  ML::Ptr<ML::Image> loadInputImage(int frame);
  /// The frame's half of the pair into the output over the region.
  void copyCachedResultToOutput();

  ML::Plugin::Host& host;
  void* state;
  const ModelInfo& info;
  bool query;
  int32_t frame = 0, evenFrame = 0, oddFrame = 0;
  ML::Image::Rect roi{}, fieldRect{};
  ML::Ptr<ML::Image> output, inputEven, inputOdd;
  ML::Ptr<ML::String> key;
  int64_t rowBytes = 0, frameBytes = 0, bufferSize = 0;
  ML::Ptr<ML::Buffer> cached;
  std::pair<int, int> tileSize{0, 0};
  int32_t tilePadding = 16;
  bool upperFieldIsEven = true;
};

struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& state);
  std::shared_ptr<ML::BackendModel> model;
  std::shared_ptr<ML::BackendTensor> in0, in1, out0, out1;
  ML::Ptr<ML::Image> tensorFormat;
};

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;
  std::shared_ptr<TempState> getTempState(const RenderState& state);
  TiledExecution::ExecutionPlan getExecutionPlan(const RenderState& state);
  /// Fills the pair buffer from the two fields.
  void computeResult(ML::Ptr<ML::Buffer> buffer, const RenderState& state);

 private:
  std::string tempStateKey;
  std::shared_ptr<TempState> tempState;
  /// One plan map a tile size.
  std::map<std::pair<int, int>, std::shared_ptr<TiledExecution::ExecutionPlanMap>> planMaps;
};

}  // namespace Deinterlace
