// The common base of the GPU utility toolboxes: the context they work in, kept alive, and the local memory of its
// current device at construction, which sizes their work groups and local-memory arguments.
#pragma once

#include <cstdint>

#include "tevra/opencl/context.h"

namespace GPU {

class UtilsBase {
 public:
  /// Throws GPU::CLException "No local memory available" when the device cannot be asked.
  explicit UtilsBase(GPUContextPtr context);

 protected:
  GPUContextPtr context;
  uint64_t localMemorySize = 0;
};

}  // namespace GPU
