/*
 * Runs reductions, row sums and non-zero counts on OpenCL buffers, and creates, wraps and maps
 * those buffers. The constructor fills programs_ with a built program per element type, and later
 * calls look their kernels up there by type and name. A reduction goes from reduce through
 * reduceChain to reductionStep, which sizes a pass, allocates its output and launches it, until
 * one value is left. Passes are queued without events, so they rely on the queue running in order,
 * and a blocking map makes the result readable. Arguments belong to the kernel object, so setting
 * them and launching must not interleave between threads.
 */
#include "tevra/opencl/buffer_utils.h"

#include <algorithm>
#include <cstring>

#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/type_mapping.h"

namespace GPU {
namespace {

// The names must match kernels the row's source really compiles: the scans need HAS_SCAN there and
// reduceBuffer needs HAS_GATHER.
struct ProgramRow {
  CL_Type type;
  const char* file;
  std::vector<std::string> kernels;
};

const std::vector<ProgramRow>& programRows() {
  static const std::vector<ProgramRow> rows = {
      {CL_TYPE_UCHAR, "ReduceBufferUC.cl", {"reduceBufferOp", "buffer2DSumRow"}},
      {CL_TYPE_DOUBLE, "ReduceBufferD.cl", {"reduceBufferOp", "buffer2DSumRow"}},
      {CL_TYPE_INT,
       "ReduceBufferI.cl",
       {"reduceBufferOp", "buffer2DSumRow", "cumulativeSumPartial", "cumulativeSumPartialBlock"}},
      {CL_TYPE_INT2, "ReduceBufferI2.cl", {"reduceBufferOp", "buffer2DSumRow"}},
      {CL_TYPE_FLOAT, "ReduceBufferF.cl", {"reduceBufferOp", "buffer2DSumRow", "reduceBuffer"}},
      {CL_TYPE_FLOAT2, "ReduceBufferF2.cl", {"reduceBufferOp", "buffer2DSumRow", "reduceBuffer"}},
  };
  return rows;
}

constexpr const char* kSumRowFunction = "virtual void GPU::BufferUtils::sumBuffer2DRow(CLBuffer2D *, CLBuffer *)";

// A result of 0 marks a type that sumBuffer2DRow refuses; other values size the kernel's local
// scratch, one element per work item.
size_t rowElementSize(CL_Type type) {
  switch (type) {
    case CL_TYPE_UCHAR: return 1;
    case CL_TYPE_INT:
    case CL_TYPE_FLOAT: return 4;
    case CL_TYPE_FLOAT2:
    case CL_TYPE_DOUBLE: return 8;
    default: return 0;
  }
}

// The output type of a reduction pass: byte data is reduced into ints, since a byte cannot hold a sum or a count.
CL_Type reducedType(CL_Type type) { return type == CL_TYPE_UCHAR ? CL_TYPE_INT : type; }

}  // namespace

size_t floorPow2Items(size_t bytes, size_t itemSize) {
  const size_t items = bytes / std::max<size_t>(itemSize, 1);
  if (items == 0) return 0;
  // Comparing with items / 2 keeps the doubling from overflowing: 100 items give 64, which is
  // above 50 and ends the loop.
  size_t power = 1;
  while (power <= items / 2) power *= 2;
  return power;
}

size_t powerOfTwoWorkGroup(uint64_t kernelWorkGroupSize, size_t localMemoryBytes, size_t bytesPerItem) {
  return std::min(floorPow2Items(static_cast<size_t>(kernelWorkGroupSize), 1),
                  floorPow2Items(localMemoryBytes, bytesPerItem));
}

// For 1000 four-byte items, a kernel limit of 256 and 32768 bytes of local memory, the cap is
// 1024, local 256, global 1024 and the result 2048 bytes. global / local, here 4, is the number of
// partial results.
size_t reductionWorkSize(uint64_t kernelWorkGroupSize, size_t n, size_t itemSize, size_t localMemoryBytes,
                         size_t& global, size_t& local) {
  size_t cap = 0;
  if (n == 1) {
    cap = 2;
  } else if (n > 1) {
    cap = 1;
    while (cap <= n) cap *= 2;
  }
  // The kernel's tree needs a power of two: in a group of 6 its offsets stop at 4, and items 4 and
  // 5 would never be joined to item 0.
  local = std::min(powerOfTwoWorkGroup(kernelWorkGroupSize, localMemoryBytes, itemSize + 4), cap);
  // An empty reduction or a device too small for one item has no work size: nothing is launched.
  global = local ? local * ((n + local - 1) / local) : 0;
  return (itemSize + 4) * local;
}

BufferUtils::BufferUtils(GPUContextPtr gpuContext, const std::string& sourceFolder) : UtilsBase(std::move(gpuContext)) {
  for (const ProgramRow& row : programRows()) {
    if (row.type == CL_TYPE_DOUBLE &&
        !(context->hasDeviceExtension("cl_khr_fp64") && context->hasPlatformExtension("cl_khr_fp64")))
      continue;
    // The build comes before the kernels are added, since OpenCL creates kernels only from a built
    // program.
    CLProgramPtr program = makeProgram(sourceFolder, row.file);
    program->build(*context);
    for (const std::string& name : row.kernels) {
      KernelPtr kernel = makeKernel(name);
      program->addKernel(kernel);
      if (name != "reduceBuffer") kernel->getWorkGroupSize(*context);
    }
    programs_[row.type] = std::move(program);
  }
}

std::shared_ptr<IBuffer2D> BufferUtils::create2DBuffer(const Kyr_ImageWindow& window, CL_Type type) {
  return std::make_shared<Buffer2DCL>(*context, window, type, CL_MEM_READ_WRITE, nullptr);
}

std::shared_ptr<IBuffer2D> BufferUtils::create2DBuffer(const Kyr_ImageWindow& window, const Kyr_Image& image) {
  CL_Type type = CL_TYPE_UCHAR;
  if (!clTypeFromKyrFormat(image.type, image.format, type)) return {};
  const size_t rowBytes = static_cast<size_t>(window.width) * clTypeSizeBytes(type);
  // The stride counts only from the second row on, and pixel memory only when there is a row to
  // copy, hence the tests on the window's height.
  if (image.width < static_cast<uint64_t>(window.width) || image.height < static_cast<uint64_t>(window.height) ||
      (window.height > 0 && !image.pix_data) || (window.height > 1 && image.stride < rowBytes))
    throw Exception("GPU::BufferUtils::create2DBuffer(const Kyr_ImageWindow &, const Kyr_Image &)", __LINE__,
                    Translation::translated("UtilsBase", "Calculation error"), "The image is smaller than the window",
                    kTrackingError);
  // The image's rows are copied in; its own memory is never handed to the device.
  std::vector<uint8_t> pixels(std::max<size_t>(rowBytes * window.height, 1));
  // Rows are packed as they are copied: with three float pixels a row and a stride of 16 bytes,
  // row 1 is read at byte 16 and written at byte 12.
  for (size_t r = 0; r < window.height; ++r)
    std::memcpy(pixels.data() + r * rowBytes, image.pix_data + r * image.stride, rowBytes);
  // CL_MEM_COPY_HOST_PTR copies during creation, so pixels may die on return. It needs a non-null
  // pointer, which is why the vector holds at least one byte.
  return std::make_shared<Buffer2DCL>(*context, window, type, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, pixels.data());
}

KernelPtr BufferUtils::getKernel(const char* name, CL_Type type) {
  const auto found = programs_.find(type);
  if (found == programs_.end() || !name) return {};
  return found->second->kernel(name);
}

// Each row gets its own work group, whose items sum slices of the row and then join them in a
// tree; the group id is the row number. Neither pointer may be null, and dst is complete on
// return.
void BufferUtils::sumBuffer2DRow(CLBuffer2D* src, CLBuffer* dst) {
  if (src->type() != dst->type())
    throw Exception(kSumRowFunction, __LINE__, Translation::translated("UtilsBase", "Calculation error"),
                    "Buffer types are not compatible", kTrackingError);
  const size_t c = rowElementSize(src->type());
  const KernelPtr kernel = c ? getKernel("buffer2DSumRow", src->type()) : KernelPtr();
  if (!kernel)
    throw Exception(kSumRowFunction, __LINE__, Translation::translated("UtilsBase", "Calculation error"),
                    "Unsupported buffer type", kTrackingError);
  // The kernel writes one element per row and does not know the size of dst, so a short buffer has
  // to be stopped here.
  if (dst->count() < src->rows())
    throw Exception(kSumRowFunction, __LINE__, Translation::translated("UtilsBase", "Calculation error"),
                    "The row sums do not fit the buffer", kTrackingError);
  // No power of two is needed here, unlike in the reductions: the row kernel's tree also joins a
  // group of 6 completely. More items than columns would only add idle ones.
  const size_t local = std::min<size_t>(
      {static_cast<size_t>(kernel->workGroupSize()), floorPow2Items(localMemorySize, c), src->columns()});
  if (local == 0 || src->rows() == 0) return;
  const size_t global = local * src->rows();
  const cl_mem in = src->memory(), out = dst->memory();
  const cl_int columns = static_cast<cl_int>(src->columns());
  cl_int status = clSetKernelArg(kernel->kernel(), 0, sizeof in, &in);
  if (status == CL_SUCCESS) status = clSetKernelArg(kernel->kernel(), 1, sizeof out, &out);
  // A null value with a size reserves local memory, here one element for each item of the group.
  if (status == CL_SUCCESS) status = clSetKernelArg(kernel->kernel(), 2, c * local, nullptr);
  if (status == CL_SUCCESS) status = clSetKernelArg(kernel->kernel(), 3, sizeof columns, &columns);
  if (status != CL_SUCCESS)
    throw CLException(kSumRowFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to set kernel argument");
  status = clEnqueueNDRangeKernel(context->queue(), kernel->kernel(), 1, nullptr, &global, &local, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(kSumRowFunction, __LINE__, status, Translation::translated("UtilsBase", "Calculation error"),
                      "Enqueue kernel onto command queue failed");
  // Unlike a reduction pass, this waits for the queue, so the caller can read dst at once.
  status = clFinish(context->queue());
  if (status != CL_SUCCESS)
    throw CLException(kSumRowFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to finish operations in the queue");
}

// The argument order is that of reduceBufferOp, and the first failure stops the chain with its
// status kept. The element count goes over as a 32-bit int, so n must fit one.
void BufferUtils::launchReduction(cl_mem src, size_t n, cl_mem out, const Kernel& kernel, CL_ReduceOperation op,
                                  size_t global, size_t local, size_t localBytes, const char* function) {
  const cl_int size = static_cast<cl_int>(n), operation = op;
  cl_int status = clSetKernelArg(kernel.kernel(), 0, sizeof src, &src);
  if (status == CL_SUCCESS) status = clSetKernelArg(kernel.kernel(), 1, sizeof size, &size);
  if (status == CL_SUCCESS) status = clSetKernelArg(kernel.kernel(), 2, sizeof operation, &operation);
  if (status == CL_SUCCESS) status = clSetKernelArg(kernel.kernel(), 3, sizeof out, &out);
  if (status == CL_SUCCESS) status = clSetKernelArg(kernel.kernel(), 4, localBytes, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to set kernel argument");
  status = clEnqueueNDRangeKernel(context->queue(), kernel.kernel(), 1, nullptr, &global, &local, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to enqueue kernel to command queue");
}

// The type given is that of the output, and it also sizes the local scratch: a byte source reduced
// to ints takes 8 bytes an item. The result has one element per work group, global / local in all.
IBufferPtr BufferUtils::reductionStep(const IBuffer& src, const KernelPtr& kernel, CL_ReduceOperation op,
                                      CL_Type type) {
  const char* function =
      "IBufferPtr GPU::BufferUtils::reductionStep(const IBuffer &, KernelPtr, CL_ReduceOperation, CL_Type)";
  size_t global = 0, local = 0;
  const size_t bytes =
      reductionWorkSize(kernel->workGroupSize(), src.count(), clTypeSizeBytes(type), localMemorySize, global, local);
  // An empty source ends here with an exception, not with an empty pointer.
  if (local == 0)
    throw Exception(function, __LINE__, Translation::translated("UtilsBase", "Calculation error"), "Nothing to reduce",
                    kTrackingError);
  auto out = std::make_shared<BufferCL>(*context, global / local, type, CL_MEM_READ_WRITE, nullptr);
  launchReduction(src.handle(), src.count(), out->handle(), *kernel, op, global, local, bytes, function);
  return out;
}

CLBufferPtr BufferUtils::reductionStep(CLBuffer& src, const KernelPtr& kernel, CL_ReduceOperation op, CL_Type type) {
  const char* function =
      "CLBufferPtr GPU::BufferUtils::reductionStep(CLBuffer &, KernelPtr, CL_ReduceOperation, CL_Type)";
  size_t global = 0, local = 0;
  const size_t bytes =
      reductionWorkSize(kernel->workGroupSize(), src.count(), clTypeSizeBytes(type), localMemorySize, global, local);
  if (local == 0)
    throw Exception(function, __LINE__, Translation::translated("UtilsBase", "Calculation error"), "Nothing to reduce",
                    kTrackingError);
  // The result is read back by the host, so it lives in host-reachable memory.
  auto out = std::make_shared<CLBuffer>(global / local, type, CLBuffer::BUF_READ_WRITE, CLBuffer::BUF_SHARED, context);
  launchReduction(src.memory(), src.count(), out->memory(), *kernel, op, global, local, bytes, function);
  return out;
}

// Passes of reduceBufferOp until one value is left; counts are summed once they are counts.
template <typename Source, typename Result>
Result reduceChain(BufferUtils& utils, Source& src, CL_ReduceOperation op) {
  KernelPtr kernel = utils.getKernel("reduceBufferOp", src.type());
  // Groups of one item would give as many results as inputs, so the chain would never shrink; the
  // caller gets an empty pointer instead.
  if (!kernel || kernel->workGroupSize() <= 1) return {};
  const CL_Type type = reducedType(src.type());
  // The first pass runs even for a single element, so the result is a new buffer of the reduced
  // type and a lone value is still turned into a count.
  Result out = utils.reductionStep(src, kernel, op, type);
  // Counting again would count the partial counts: 10, 0 and 5 would give 2 instead of 15.
  const CL_ReduceOperation next = op == CL_REDUCE_NON_ZERO ? CL_REDUCE_SUM : op;
  // Partial results of bytes are ints, so later passes need the int program. Each pass drops the
  // buffer it read while the kernel may still be queued; OpenCL frees that memory only after the
  // commands using it have finished.
  kernel = utils.getKernel("reduceBufferOp", type);
  while (out->count() > 1) out = utils.reductionStep(*out, kernel, next, type);
  return out;
}

CLBufferPtr BufferUtils::reduce(CLBuffer& src, CL_ReduceOperation op) {
  return reduceChain<CLBuffer, CLBufferPtr>(*this, src, op);
}

IBufferPtr BufferUtils::reduce(const IBuffer& src, CL_ReduceOperation op) {
  return reduceChain<const IBuffer, IBufferPtr>(*this, src, op);
}

size_t BufferUtils::countNonZero(const IBuffer& buffer) {
  const KernelPtr kernel = getKernel("reduceBufferOp", buffer.type());
  // The device path is kept for byte and int elements and groups of at least 64 items; the rest is
  // counted on the host. There an int2 of (0, 5) counts once, as one element.
  if (!kernel || kernel->workGroupSize() < 64 || (buffer.type() != CL_TYPE_UCHAR && buffer.type() != CL_TYPE_INT)) {
    // On the host: one pass over the mapped elements, each compared with zero whole.
    const auto map = mapToHost(buffer);
    const size_t size = clTypeSizeBytes(buffer.type());
    const auto* bytes = static_cast<const uint8_t*>(map->data());
    const std::vector<uint8_t> zero(size, 0);
    size_t count = 0;
    for (size_t i = 0; i < buffer.count(); ++i) count += std::memcmp(bytes + i * size, zero.data(), size) != 0;
    return count;
  }
  const IBufferPtr total = reduce(buffer, CL_REDUCE_NON_ZERO);
  // The map blocks on the queue the passes were put on, so the total is finished before it is
  // read.
  const auto map = mapToHost(*total);
  int32_t value = 0;
  std::memcpy(&value, map->data(), sizeof value);
  return static_cast<size_t>(static_cast<int64_t>(value));
}

// No elements are copied: the wrapper is built on the same cl_mem, so what is written through one
// is seen through the other.
std::shared_ptr<const BufferCL> BufferUtils::toIBuffer(const CLBuffer& buffer) {
  return std::make_shared<const BufferCL>(buffer.memory(), buffer.count(), buffer.type(), true);
}

std::shared_ptr<BufferCL> BufferUtils::toIBuffer(CLBuffer& buffer) {
  return std::make_shared<BufferCL>(buffer.memory(), buffer.count(), buffer.type(), true);
}

// The queue handle is stored without a reference, so the queue must outlive the map. If mapping
// throws, the destructor does not run and no unmap is attempted, while memory_ is still destroyed.
GPUHostMapCL::GPUHostMapCL(cl_command_queue queue, cl_mem memory, cl_map_flags flags, size_t bytes)
    : memory_(memory, true), queue_(queue) {
  int status = CL_SUCCESS;
  address_ = clEnqueueMapBuffer(queue_, memory, CL_TRUE, flags, 0, bytes, 0, nullptr, nullptr, &status);
  if (status != CL_SUCCESS || !address_)
    throw CLException("GPUHostMapCL", __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "enqueue_map_buffer");
}

// The unmap is queued but not waited for. memory_ is destroyed after this body, so its reference
// lasts until the unmap has been issued.
GPUHostMapCL::~GPUHostMapCL() {
  cl_event done = nullptr;
  // An unmap that fails leaves nothing the caller could do; the reference is released all the same.
  if (clEnqueueUnmapMemObject(queue_, memory_.get(), address_, 0, nullptr, &done) == CL_SUCCESS && done)
    clReleaseEvent(done);
}

std::shared_ptr<IBufferUtils::GPUHostMap> BufferUtils::mapToHost(const IBuffer& buffer) {
  return std::make_shared<GPUHostMapCL>(context->queue(), buffer.handle(), CL_MAP_READ, buffer.byteSize());
}

// Host writes are certain to reach the device only once the region is unmapped, so the map must be
// dropped before a kernel uses the buffer.
std::shared_ptr<IBufferUtils::GPUHostMap> BufferUtils::mapToHost(IBuffer& buffer) {
  return std::make_shared<GPUHostMapCL>(context->queue(), buffer.handle(), CL_MAP_READ | CL_MAP_WRITE,
                                        buffer.byteSize());
}

}  // namespace GPU
