// Dinomatte matting: a recurrent encoder and decoder over overlapping windows of frames, inside a region focused on
// the mask, refined at full resolution into the matte, trimap, foreground and colorized preview of the frame.
#pragma once

#include "neural/kit/model_base.h"

namespace Dinomatte {

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* handle, bool prefetchOnly, const ModelInfo& modelInfo,
              ML::Plugin::Target target) override;
};

}  // namespace Dinomatte
