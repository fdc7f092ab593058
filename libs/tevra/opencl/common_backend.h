// The toolboxes every kernel family of a GPU tracker shares, made once per tracker for its context: the matte
// utilities, the image utilities, the buffer utilities and the image processor. Making the backend compiles all
// common kernels.
#pragma once

#include <memory>
#include <string>

#include "tevra/opencl/buffer_utils.h"
#include "tevra/opencl/image_proc.h"
#include "tevra/opencl/image_utils.h"
#include "tevra/opencl/matte_utils.h"

namespace GPU {

class IBackendGPU {
 public:
  virtual ~IBackendGPU() = default;
};

class ICommonBackend : public IBackendGPU {
 public:
  /// The current device's name, read afresh. Throws when the backend has no context.
  virtual std::string deviceName() const = 0;
  virtual IMatteUtilsPtr matteUtils() const = 0;
  virtual IImageUtilsPtr imageUtils() const = 0;
  virtual IBufferUtilsPtr bufferUtils() const = 0;
  virtual IImageProcPtr imageProc() const = 0;
};
using ICommonBackendPtr = std::shared_ptr<ICommonBackend>;

class CLBackendBase {
 public:
  explicit CLBackendBase(GPUContextPtr context);
  const GPUContextPtr& context() const { return context_; }
  const std::string& kernelFolder() const { return kernelFolder_; }

 protected:
  GPUContextPtr context_;
  std::string kernelFolder_;
  int platformIndex_ = -1;
  int deviceIndex_ = -1;
};

class CommonBackendCL final : public ICommonBackend, public CLBackendBase {
 public:
  /// With an empty context no toolbox is made. Build failures propagate.
  explicit CommonBackendCL(GPUContextPtr context);

  std::string deviceName() const override;
  IMatteUtilsPtr matteUtils() const override { return matteUtils_; }
  IImageUtilsPtr imageUtils() const override { return imageUtils_; }
  IBufferUtilsPtr bufferUtils() const override { return bufferUtils_; }
  IImageProcPtr imageProc() const override { return imageProc_; }

 private:
  IMatteUtilsPtr matteUtils_;
  IImageUtilsPtr imageUtils_;
  IBufferUtilsPtr bufferUtils_;
  IImageProcPtr imageProc_;
};

}  // namespace GPU
