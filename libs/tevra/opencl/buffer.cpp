#include "tevra/opencl/buffer.h"

#include "tevra/opencl/errors.h"

namespace GPU {
namespace {

bool isOutOfMemory(int status) {
  return status == CL_MEM_OBJECT_ALLOCATION_FAILURE || status == CL_OUT_OF_RESOURCES || status == CL_OUT_OF_HOST_MEMORY;
}

cl_mem_flags flagsOf(BufferMode mode) {
  switch (mode) {
    case kReadOnly: return CL_MEM_READ_ONLY;
    case kWriteOnly: return CL_MEM_WRITE_ONLY;
    default: return CL_MEM_READ_WRITE;
  }
}

}  // namespace

size_t elementSize(CL_Type type) {
  static constexpr size_t kSizes[] = {1, 4, 1, 2, 2, 4, 4, 8, 16, 4, 8, 16, 16, 8, 1, 4, 16};
  return type >= 0 && type < static_cast<int>(std::size(kSizes)) ? kSizes[type] : 0;
}

int retryOnOutOfMemory(const Context& context, uint64_t bytes, const std::function<int()>& attempt) {
  int status = attempt();
  if (!isOutOfMemory(status) || !context.memoryReleaser()) return status;
  context.memoryReleaser()->freeMemory(bytes);
  status = attempt();
  if (!isOutOfMemory(status)) return status;
  context.memoryReleaser()->freeMemory(0);
  return attempt();
}

CLBuffer::CLBuffer(size_t count, CL_Type type, BufferMode mode, const GPUContextPtr& context)
    : context_(context), count_(count), type_(type) {
  const size_t size = std::max<size_t>(bytes(), 1);
  const int status = retryOnOutOfMemory(*context_, size, [&] {
    cl_int result = CL_SUCCESS;
    memory_ = clCreateBuffer(context_->context(), flagsOf(mode), size, nullptr, &result);
    return result;
  });
  if (status != CL_SUCCESS)
    throw CLException("GPU::CLBuffer::CLBuffer(size_t, CL_Type, int, GPUContextPtr)", 0, status, "Cannot create buffer",
                      "Failed to create buffer object");
}

CLBuffer::~CLBuffer() {
  if (memory_) clReleaseMemObject(memory_);
}

int CLBuffer::upload(const void* data) {
  return retryOnOutOfMemory(*context_, bytes(), [&] {
    return clEnqueueWriteBuffer(context_->queue(), memory_, CL_TRUE, 0, bytes(), data, 0, nullptr, nullptr);
  });
}

int CLBuffer::download(void* data) const {
  return retryOnOutOfMemory(*context_, bytes(), [&] {
    return clEnqueueReadBuffer(context_->queue(), memory_, CL_TRUE, 0, bytes(), data, 0, nullptr, nullptr);
  });
}

int CLBuffer::fill(uint8_t value) {
  if (bytes() == 0) return CL_SUCCESS;
  return clEnqueueFillBuffer(context_->queue(), memory_, &value, 1, 0, bytes(), 0, nullptr, nullptr);
}

}  // namespace GPU
