// A model that keeps one network and one staging between requests: the network for the request's model id, the
// staging (host-side images and tensors) for the request's sizes. Both are made from the model context and the
// request's state, which names the host, its state and the model info, and whose stagingKey() names the sizes.
#pragma once

#include "neural/kit/model_base.h"
#include "neural/kit/tile_image.h"

#include <memory>
#include <string>

namespace ML {

template <class RenderState, class TempState, class TempHostState>
class KeptNetworkModel : public ModelBase {
 public:
  using ModelBase::ModelBase;

  /// The network of the request's model, loaded on first use; one model is kept.
  std::shared_ptr<TempState> getTempState(const RenderState& rs) {
    return keptForKey(rs.host, rs.state, tempStateKey, tempState, rs.info.modelId,
                      [&] { return std::make_shared<TempState>(modelContext, rs); });
  }

  /// The staging of the request's sizes; one staging is kept.
  std::shared_ptr<TempHostState> getTempHostState(const RenderState& rs) {
    return keptStagingForKey(tempHostStateKey, tempHostState, rs.stagingKey(),
                             [&] { return std::make_shared<TempHostState>(modelContext, rs); });
  }

 private:
  std::string tempStateKey;
  std::shared_ptr<TempState> tempState;
  std::string tempHostStateKey;
  std::shared_ptr<TempHostState> tempHostState;
};

}  // namespace ML
