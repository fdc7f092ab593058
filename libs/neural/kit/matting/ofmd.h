// OFMD matte refinement: an existing matte is refined tile by tile from its neighbour frames, carried along optical
// flows, under a gate.
#pragma once

#include "neural/kit/model_base.h"

namespace OFMD {

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* handle, bool prefetchOnly, const ModelInfo& modelInfo,
              ML::Plugin::Target target) override;
};

}  // namespace OFMD
