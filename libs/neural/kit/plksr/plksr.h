// Single-image up-resolution by a network that exists for a few whole-number scales. A request names any factor
// above 1 and up to 10: an exact scale runs straight into the output, another runs the next larger scale into an
// intermediate image that a sampler network scales to the factor. Scaling is about a fixed point (origin): an input
// pixel p and an output pixel q are related by q = (p − origin) × factor + origin on each axis.
#pragma once

#include "neural/kit/host_calls.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tiled_execution.h"

#include <map>
#include <memory>
#include <string>

namespace PLKSR {

/// Host parameters of the up-resolution target.
enum HostParam : int32_t { PARAM_FACTOR = 200, PARAM_ORIGIN_X = 202, PARAM_ORIGIN_Y = 203 };

/// The tile geometry of one network scale: input tile side, output tile side (tileIn × scale), overlap in output
/// pixels.
struct ExecInfo {
  int32_t tileIn = 0, tileOut = 0, padding = 0;
};

struct RenderState {
  /// Reads and checks the request; `query` builds it only so that the host learns what is read.
  RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info);

  /// The scale equal to `factor`, or −1.
  static int getExactUpresFactor(float factor, const ModelInfo& info);
  /// The first scale above `factor`, else the last one.
  static int getNearestUpresFactor(float factor, const ModelInfo& info);
  ExecInfo getExecInfo() const;

  ML::Plugin::Host& host;
  void* state;
  const ModelInfo& info;
  int32_t frame = 0;
  ML::Image::Rect roi{};
  ML::Ptr<ML::Image> output;
  ML::Ptr<ML::Image> input;
  bool exactFactor = false;
  float factor = 0;
  int32_t originX = 0, originY = 0;
  int32_t modelFactor = 0;
  /// The largest whole-pixel input rectangle inside the preimage of roi.
  ML::Image::Rect minInput{};
};

/// The networks and tensors of one model and scale.
struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& renderState);

  ML::DataType dataType;
  std::shared_ptr<ML::BackendModel> model;
  std::shared_ptr<ML::BackendModel> sampler;
  ML::Ptr<ML::Image> inTileFormat;
  std::shared_ptr<ML::BackendTensor> inTensor;
  ML::Ptr<ML::Image> outTileFormat;
  std::shared_ptr<ML::BackendTensor> outTensor;
  std::shared_ptr<ML::BackendTensor> samplerParams;
  std::shared_ptr<ML::BackendTensor> samplerSize;
  ML::MultiTensor intermediateTensors;
  ML::MultiTensor samplerOutputTensors;
  int32_t maxSamplerTile = 2048;
  std::shared_ptr<TiledExecution::ExecutionPlanMap> samplerPlans;
};

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;

  std::shared_ptr<TempState> getTempState(const RenderState& renderState);
  TiledExecution::ExecutionPlan getExecutionPlan(RenderState& renderState, ML::Ptr<ML::Image> target);

 private:
  /// The intermediate rectangle at modelFactor: the preimage of roi widened to whole pixels, clipped to the input.
  static ML::Image::Rect intermediateRect(const RenderState& renderState);
  void resample(RenderState& renderState, TempState& temp, ML::Ptr<ML::Image> intermediate, ML::Ptr<ML::Image> outView);

  std::map<int32_t, std::shared_ptr<TiledExecution::ExecutionPlanMap>> planMaps;
  std::string tempStateKey;
  std::shared_ptr<TempState> tempState;
};

}  // namespace PLKSR
