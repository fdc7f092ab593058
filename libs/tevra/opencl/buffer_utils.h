// Generic buffer operations of the GPU path: reductions of a buffer to one value (minimum, maximum, sum, count of
// non-zero elements) as a chain of kernel passes, per-row sums of 2-D buffers, creation and host maps of buffers,
// and the gather kernels that other families launch themselves. One program is built per element type.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "tevra/opencl/cl_type.h"
#include "tevra/opencl/ibuffer.h"
#include "tevra/opencl/program.h"
#include "tevra/opencl/utils_base.h"

namespace GPU {

/// The largest power of two not above bytes / itemSize (an item size of 0 counts as 1); 0 when the quotient is 0.
size_t floorPow2Items(size_t bytes, size_t itemSize);

/// The work-group size of a tree reduction whose items each take `bytesPerItem` bytes of local memory: the largest
/// power of two the kernel's work-group size allows (a device may report one that is no power of two) and the local
/// memory holds; 0 when neither allows one item.
size_t powerOfTwoWorkGroup(uint64_t kernelWorkGroupSize, size_t localMemoryBytes, size_t bytesPerItem);

/// Work sizes of a one-dimensional reduction over n items of itemSize bytes: a power-of-two local size bounded by
/// the kernel's work-group size (rounded down to a power of two), the data and local memory (itemSize + 4 bytes an
/// item), and global a multiple of it. Returns the local-memory bytes.
size_t reductionWorkSize(uint64_t kernelWorkGroupSize, size_t n, size_t itemSize, size_t localMemoryBytes,
                         size_t& global, size_t& local);

class IBufferUtils {
 public:
  /// Host access to a buffer's memory while the map lives.
  class GPUHostMap {
   public:
    virtual ~GPUHostMap() = default;
    virtual void* data() = 0;
    virtual const void* data() const = 0;
  };

  virtual ~IBufferUtils() = default;
  virtual std::shared_ptr<IBuffer2D> create2DBuffer(const Kyr_ImageWindow& window, CL_Type type) = 0;
  virtual std::shared_ptr<IBuffer2D> create2DBuffer(const Kyr_ImageWindow& window, const Kyr_Image& image) = 0;
  virtual void sumBuffer2DRow(CLBuffer2D* src, CLBuffer* dst) = 0;
  virtual size_t countNonZero(const IBuffer& buffer) = 0;
  virtual std::shared_ptr<const BufferCL> toIBuffer(const CLBuffer& buffer) = 0;
  virtual std::shared_ptr<BufferCL> toIBuffer(CLBuffer& buffer) = 0;
  virtual KernelPtr getKernel(const char* name, CL_Type type) = 0;
  virtual CLBufferPtr reduce(CLBuffer& src, CL_ReduceOperation op) = 0;
  virtual IBufferPtr reduce(const IBuffer& src, CL_ReduceOperation op) = 0;
  virtual std::shared_ptr<GPUHostMap> mapToHost(const IBuffer& buffer) = 0;
  virtual std::shared_ptr<GPUHostMap> mapToHost(IBuffer& buffer) = 0;
};
using IBufferUtilsPtr = std::shared_ptr<IBufferUtils>;

/// A blocking map of a buffer's first bytes, unmapped when the map goes.
class GPUHostMapCL final : public IBufferUtils::GPUHostMap {
 public:
  /// Throws CLException when the map fails.
  GPUHostMapCL(cl_command_queue queue, cl_mem memory, cl_map_flags flags, size_t bytes);
  ~GPUHostMapCL() override;
  GPUHostMapCL(const GPUHostMapCL&) = delete;
  GPUHostMapCL& operator=(const GPUHostMapCL&) = delete;
  void* data() override { return address_; }
  const void* data() const override { return address_; }

 private:
  MemoryReference memory_;
  cl_command_queue queue_;
  void* address_ = nullptr;
};

class BufferUtils final : public IBufferUtils, public UtilsBase {
 public:
  /// Builds the programs of "ReduceBuffer*.cl" in `sourceFolder`; the double program only when the device and the
  /// platform both offer cl_khr_fp64. Build, kernel and work-group failures propagate.
  BufferUtils(GPUContextPtr gpuContext, const std::string& sourceFolder);

  std::shared_ptr<IBuffer2D> create2DBuffer(const Kyr_ImageWindow& window, CL_Type type) override;
  /// A buffer of the image's element type, filled with the image's first window-height rows of window-width
  /// pixels; empty for an image no element type holds. Throws when the image is smaller than the window.
  std::shared_ptr<IBuffer2D> create2DBuffer(const Kyr_ImageWindow& window, const Kyr_Image& image) override;
  /// dst[r] = sum of row r of src. Throws "Buffer types are not compatible" or "Unsupported buffer type".
  void sumBuffer2DRow(CLBuffer2D* src, CLBuffer* dst) override;
  size_t countNonZero(const IBuffer& buffer) override;
  std::shared_ptr<const BufferCL> toIBuffer(const CLBuffer& buffer) override;
  std::shared_ptr<BufferCL> toIBuffer(CLBuffer& buffer) override;
  /// The kernel of that name in the type's program; empty when either is missing.
  KernelPtr getKernel(const char* name, CL_Type type) override;
  /// A one-element buffer holding the reduced value; empty when the kernel's work-group size is 1 or less.
  CLBufferPtr reduce(CLBuffer& src, CL_ReduceOperation op) override;
  IBufferPtr reduce(const IBuffer& src, CL_ReduceOperation op) override;
  std::shared_ptr<GPUHostMap> mapToHost(const IBuffer& buffer) override;
  std::shared_ptr<GPUHostMap> mapToHost(IBuffer& buffer) override;

  /// One partial result of `type` per work group, launched and not waited for.
  IBufferPtr reductionStep(const IBuffer& src, const KernelPtr& kernel, CL_ReduceOperation op, CL_Type type);
  CLBufferPtr reductionStep(CLBuffer& src, const KernelPtr& kernel, CL_ReduceOperation op, CL_Type type);

  uint64_t localMemoryBytes() const { return localMemorySize; }

 private:
  void launchReduction(cl_mem src, size_t n, cl_mem out, const Kernel& kernel, CL_ReduceOperation op, size_t global,
                       size_t local, size_t localBytes, const char* function);

  std::map<CL_Type, CLProgramPtr> programs_;
};

}  // namespace GPU
