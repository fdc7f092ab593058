/*
 * Builds the shared OpenCL toolboxes over one context and reads the device's name on request. The
 * base constructor stores the context and kernel folder first, and the derived one hands both to
 * each toolbox, buffer utilities before the matte utilities that take them. Without a context the
 * toolbox pointers stay null and deviceName throws.
 */
#include "tevra/opencl/common_backend.h"

#include "tevra/base/translation.h"
#include "tevra/common/zt_callbacks.h"
#include "tevra/opencl/errors.h"

namespace GPU {

namespace {
constexpr const char* kCommonFolder = ":/GPU/Common/CL";
}

CLBackendBase::CLBackendBase(GPUContextPtr context) : context_(std::move(context)), kernelFolder_(kCommonFolder) {
  // The parameter has been moved from by now, so the member is read. Without a context both
  // indices stay -1.
  if (context_) platformIndex_ = context_->platformIndex(), deviceIndex_ = context_->deviceIndex();
}

CommonBackendCL::CommonBackendCL(GPUContextPtr context) : CLBackendBase(std::move(context)) {
  if (!context_) return;
  bufferUtils_ = std::make_shared<BufferUtils>(context_, kernelFolder_);
  const ZT::Callbacks& callbacks = ZT::Callbacks::instance();
  const int processors = callbacks.valid() ? callbacks.getNumberOfProcessors() : 1;
  matteUtils_ = std::make_shared<MatteUtils>(context_, kernelFolder_, bufferUtils_, processors);
  imageUtils_ = std::make_shared<ImageUtils>(context_, kernelFolder_, processors);
  imageProc_ = std::make_shared<ImageProcCL>(context_, kernelFolder_);
}

std::string CommonBackendCL::deviceName() const {
  if (!context_)
    throw Exception("virtual QString GPU::CommonBackendCL::deviceName() const", __LINE__,
                    Translation::translated("CommonBackendCL", "GPU initialization error"), "No OpenCL context",
                    kOpenCLError);
  return DeviceInfo(context_->device(), true).name;
}

}  // namespace GPU
