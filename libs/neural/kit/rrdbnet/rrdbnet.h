// Same-size image enhancement: one network over the frame at its own size, in fixed square tiles that overlap by 32
// pixels, every output pixel where its input pixel lies.
#pragma once

#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/tiled_execution.h"

#include <map>
#include <memory>
#include <string>

namespace RRDBNet {

struct RenderState : ML::FrameRequest {
  RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info);

  ML::Ptr<ML::Image> input;
  int32_t tileSize = 0;
  int32_t padding = 32;
};

struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& state);
  std::shared_ptr<ML::BackendModel> model;
  ML::Ptr<ML::Image> inTileFormat, outTileFormat;
  std::shared_ptr<ML::BackendTensor> inTensor, outTensor;
};

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;
  std::shared_ptr<TempState> getTempState(const RenderState& state);
  TiledExecution::ExecutionPlan getExecutionPlan(RenderState& state);

 private:
  std::map<int32_t, std::shared_ptr<TiledExecution::ExecutionPlanMap>> planMaps;
  std::string tempStateKey;
  std::shared_ptr<TempState> tempState;
};

}  // namespace RRDBNet
