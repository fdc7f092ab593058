// The enumerations the host shares with the kernel sources, from the one file that both read (cl/CLType.cl).
#pragma once

#include <cstdint>

namespace GPU {
#include "tevra/opencl/cl/CLType.cl"

static_assert(sizeof(CL_Type) == 4, "buffers keep their element type in 32 bits");
}  // namespace GPU
