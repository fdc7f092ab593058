/*
 * Reads the local memory size of the context's device while constructing, and turns any failure
 * into an exception, so no object exists without that size.
 */
#include "tevra/opencl/utils_base.h"

#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"

namespace GPU {

UtilsBase::UtilsBase(GPUContextPtr context_) : context(std::move(context_)) {
  cl_ulong bytes = 0;
  // A null context skips the query and fails as CL_INVALID_DEVICE.
  const cl_int status =
      context ? clGetDeviceInfo(context->device(), CL_DEVICE_LOCAL_MEM_SIZE, sizeof bytes, &bytes, nullptr)
              : CL_INVALID_DEVICE;
  if (status != CL_SUCCESS) {
    context.reset();
    throw CLException("GPU::UtilsBase::UtilsBase(GPUContextPtr)", __LINE__, status,
                      Translation::translated("UtilsBase", "GPU initialization error"), "No local memory available");
  }
  localMemorySize = bytes;
}

}  // namespace GPU
