// TGN matting: tiles of one frame, or of a window of frames, are encoded, merged along optical flows and decoded into
// the matte, trimap and colorized preview of the frame. Model state is kept for one model id.
#pragma once

#include "neural/kit/model_base.h"

namespace TGN {

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* handle, bool prefetchOnly, const ModelInfo& modelInfo,
              ML::Plugin::Target target) override;
};

}  // namespace TGN
