// Typed device buffers. Transfers return the OpenCL status and leave the decision to the caller; creation throws.
// A creation or transfer that runs out of device memory asks the context's memory releaser for room and tries
// again, first for the bytes it needs and then for everything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "tevra/opencl/context.h"

namespace GPU {

/// The element types of device buffers, shared with the kernel sources ("CLType.cl").
enum CL_Type : int32_t {
  CL_TYPE_UCHAR = 0,
  CL_TYPE_UINT = 1,
  CL_TYPE_BOOL = 2,
  CL_TYPE_SHORT = 3,
  CL_TYPE_USHORT = 4,
  CL_TYPE_INT = 5,
  CL_TYPE_FLOAT = 6,
  CL_TYPE_FLOAT2 = 7,
  CL_TYPE_FLOAT4 = 8,
  CL_TYPE_HALF2 = 9,
  CL_TYPE_INT2 = 10,
  CL_TYPE_INT4 = 11,
  CL_TYPE_UINT4 = 12,
  CL_TYPE_DOUBLE = 13,
  CL_TYPE_CHAR = 14,
  CL_TYPE_UCHAR4 = 15,
  CL_TYPE_FLOAT3 = 16,  ///< held in 16 bytes, as OpenCL lays it out
};
/// Bytes of one element: 1, 4, 1, 2, 2, 4, 4, 8, 16, 4, 8, 16, 16, 8, 1, 4, 16.
size_t elementSize(CL_Type type);

enum BufferMode : int32_t { kReadOnly = 0, kWriteOnly = 1, kReadWrite = 2 };

class CLBuffer {
 public:
  /// Throws GPU::CLException "Cannot create buffer".
  CLBuffer(size_t count, CL_Type type, BufferMode mode, const GPUContextPtr& context);
  virtual ~CLBuffer();
  CLBuffer(const CLBuffer&) = delete;
  CLBuffer& operator=(const CLBuffer&) = delete;

  cl_mem memory() const { return memory_; }
  size_t count() const { return count_; }
  CL_Type type() const { return type_; }
  size_t bytes() const { return count_ * elementSize(type_); }
  const GPUContextPtr& context() const { return context_; }

  /// Blocking transfers of `bytes()` (or the span's bytes when smaller); the OpenCL status.
  int upload(const void* data);
  int download(void* data) const;
  int fill(uint8_t value);

  template <typename T>
  std::vector<T> read() const {
    std::vector<T> values(bytes() / sizeof(T));
    if (download(values.data()) != CL_SUCCESS) values.clear();
    return values;
  }

 private:
  GPUContextPtr context_;
  cl_mem memory_ = nullptr;
  size_t count_;
  CL_Type type_;
};
using CLBufferPtr = std::shared_ptr<CLBuffer>;

/// A buffer of rows × columns elements, row by row.
class CLBuffer2D : public CLBuffer {
 public:
  CLBuffer2D(size_t rows, size_t columns, CL_Type type, BufferMode mode, const GPUContextPtr& context)
      : CLBuffer(rows * columns, type, mode, context), rows_(rows), columns_(columns) {}
  size_t rows() const { return rows_; }
  size_t columns() const { return columns_; }

 private:
  size_t rows_, columns_;
};
using CLBuffer2DPtr = std::shared_ptr<CLBuffer2D>;

/// Runs `attempt` and, while it answers an out-of-memory status, asks the releaser for `bytes` and then for all.
int retryOnOutOfMemory(const Context& context, uint64_t bytes, const std::function<int()>& attempt);

}  // namespace GPU
