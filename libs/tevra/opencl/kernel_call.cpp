/*
 * Carries one kernel launch from lookup to the command queue, turning OpenCL failures into
 * exceptions that name the caller's operation. The constructor fetches the kernel, each setter
 * fills the next argument slot, and the enqueue submits the work without waiting. Results are
 * therefore ready only after the queue is finished or a blocking read returns.
 */
#include "tevra/opencl/kernel_call.h"

#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"

namespace GPU {

KernelCall::KernelCall(const Program& program, const char* kernelName, std::string function)
    : kernel_(program.kernel(kernelName)), function_(std::move(function)) {
  if (!kernel_)
    throw CLException(function_, __LINE__, CL_INVALID_KERNEL_NAME,
                      Translation::translated("CLException", "OpenCL error"), "Failed to set kernel argument");
}

KernelCall& KernelCall::bytes(const void* value, size_t size) {
  // The slot number advances even if the call fails, and nothing moves it back, so arguments must
  // follow the kernel's declared order.
  const cl_int status = clSetKernelArg(kernel_->kernel(), index_++, size, value);
  if (status != CL_SUCCESS)
    throw CLException(function_, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to set kernel argument");
  return *this;
}

void KernelCall::enqueue(const Context& context, size_t width, size_t height, size_t local, bool twoDimensions) {
  if (width == 0 || height == 0) return;
  const size_t global[2] = {width, height};
  // Groups span one row: a local of 64 over 640 x 480 gives 10 groups in each of the 480 rows.
  // With one dimension the second entries are not read, though a height of 0 still cancels the
  // launch.
  const size_t group[2] = {local, 1};
  const cl_int status = clEnqueueNDRangeKernel(context.queue(), kernel_->kernel(), twoDimensions ? 2 : 1, nullptr,
                                               global, local ? group : nullptr, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(function_, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to enqueue kernel to command queue");
}

void finishQueue(const Context& context, const std::string& function) {
  const cl_int status = clFinish(context.queue());
  if (status != CL_SUCCESS)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to finish operations in the queue");
}

Dlm::KyrImagePtr newHostImage(uint32_t format, uint32_t type, uint64_t height, uint64_t width, uint64_t alignment,
                              const std::string& function) {
  Kyr_Image* image =
      kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, alignment), 1,
                         nullptr, 0, nullptr, 0);
  if (!image)
    throw CLException(function, __LINE__, CL_OUT_OF_HOST_MEMORY,
                      Translation::translated("Context", "Failed to allocate host buffer"),
                      "Failed to allocate host buffer");
  return Dlm::KyrImagePtr(image, {});
}

}  // namespace GPU
