// Typed device buffers. Transfers return the OpenCL status and leave the decision to the caller; creation throws.
// A creation or transfer that runs out of device memory asks the context's memory releaser for room and tries
// again, first for the bytes it needs and then for everything.
//
// A buffer may keep a host copy of its elements: a buffer that is not shared allocates it on first use and moves
// it to and from the device with `upload()` and `download()`; a shared buffer lives in host-reachable device
// memory and is reached by `map()` and `unmap()` instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "kyrrel/image/image.h"
#include "tevra/base/hash.h"
#include "tevra/opencl/cl_type.h"
#include "tevra/opencl/context.h"
#include "tevra/opencl/matte_keys.h"

namespace GPU {

/// Bytes of one element of a `CL_Type` (cl/CLType.cl): 1, 4, 1, 2, 2, 4, 4, 8, 16, 4, 8, 16, 16, 8. Throws
/// GPU::Exception "Buffer operation error" for any other value.
uint32_t clTypeSizeBytes(CL_Type type);

/// The memory object, the host copy and the transfers common to every device buffer.
class CLBufferBase {
 public:
  /// How kernels reach the buffer.
  enum BufMode : int32_t { BUF_READ_ONLY = 0, BUF_WRITE_ONLY = 1, BUF_READ_WRITE = 2 };
  /// Where its memory lives: device memory with a separate host copy, or host-reachable device memory.
  enum BufShare : int32_t { BUF_NOT_SHARED = 0, BUF_SHARED = 1 };

  CLBufferBase(size_t count, BufMode mode, BufShare share, const GPUContextPtr& context);
  virtual ~CLBufferBase();
  CLBufferBase(const CLBufferBase&) = delete;
  CLBufferBase& operator=(const CLBufferBase&) = delete;

  virtual size_t elementSizeBytes() const = 0;
  /// Writes the host copy (or the mapped memory) to the device; -38 (CL_INVALID_MEM_OBJECT) for a shared buffer
  /// that is not mapped.
  virtual int upload();
  /// Reads the device into the host copy.
  virtual int download();

  /// Makes the memory object (the buffer needs a context); throws GPU::CLException "Cannot create buffer".
  void createCL();
  /// Allocates the host copy of a buffer that is not shared, zero-filled when asked; the caller holds the host
  /// mutex. Throws GPU::CLException "Failed to allocate host buffer".
  void allocateHost(bool zero);
  /// The host copy, allocated first when missing; a shared buffer answers its mapped memory or null.
  void* hostData(bool zero = false);
  void* hostPointer();
  const void* hostPointer() const;
  /// Copies the buffer's bytes from `source` into the host copy; nothing goes to the device.
  void setHostData(const void* source);
  /// Blocking map of the whole buffer for reading and writing; the address becomes the host pointer.
  int map();
  /// Enqueues the unmapping of the host pointer (not waited for) and forgets it.
  void unmap();
  /// Device-to-device copy of the whole buffer, enqueued; throws GPU::Exception "Buffer copy operation error"
  /// when the byte sizes differ.
  int copyFromGPUBuffer(const CLBufferBase& source);
  /// Writes an image's pixels, rows packed without the image's stride padding.
  int uploadImage(const Kyr_Image& image);
  /// Reads stride x height bytes into the image's pixels: the buffer holds the rows in the image's own stride.
  int downloadImage(Kyr_Image& image);
  /// `downloadImage` that keeps the buffer's image hash.
  int readImage(Kyr_Image& image);
  /// `uploadImage` of a hashed image, skipped (0) when the buffer last received an image of the same hash through
  /// this call and nothing has written the buffer since. Every other write, a download, creation and a failed
  /// upload forget the hash.
  int uploadIfChanged(const HashedImage& image);
  /// The same for an image and the digest of what it holds; an unset digest always uploads and leaves none.
  int uploadIfChanged(const Kyr_Image& image, const Dlm::HashSHA1& hash);
  const Dlm::HashSHA1& imageHash() const { return imageHash_; }
  /// For a kernel that writes the buffer: the device no longer holds the image last hashed into it.
  void forgetImageHash() { imageHash_.reset(); }
  /// For a kernel that writes the buffer from `source` alone: it holds what the source holds.
  void takeImageHash(const CLBufferBase& source) { imageHash_ = source.imageHash_; }

  /// Blocking transfers of `bytes()` between the device and caller memory; the OpenCL status.
  int upload(const void* data);
  int download(void* data) const;
  int fill(uint8_t value);

  template <typename T>
  std::vector<T> read() const {
    std::vector<T> values(bytes() / sizeof(T));
    if (download(values.data()) != CL_SUCCESS) values.clear();
    return values;
  }

  cl_mem memory() const { return memory_; }
  size_t count() const { return count_; }
  size_t bytes() const { return count_ * elementSizeBytes(); }
  BufMode mode() const { return mode_; }
  BufShare share() const { return share_; }
  const GPUContextPtr& context() const { return context_; }

 private:
  int retried(const std::function<int()>& attempt) const;

  BufMode mode_;
  BufShare share_;
  size_t count_;
  Dlm::HashSHA1 imageHash_;  ///< of the image the device holds, from uploadIfChanged; empty when unknown
  GPUContextPtr context_;
  mutable std::mutex hostMutex_;
  void* hostPointer_ = nullptr;
  cl_mem memory_ = nullptr;
};

/// A buffer of `count` records of type T, laid out as in host memory; the memory object is made at once (throws
/// GPU::CLException "Cannot create buffer", also for a count of 0).
template <class T>
class CLBufferBaseT : public CLBufferBase {
 public:
  using Ptr = std::shared_ptr<CLBufferBaseT>;
  CLBufferBaseT(size_t count, BufMode mode, BufShare share, const GPUContextPtr& context)
      : CLBufferBase(count, mode, share, context) {
    createCL();
  }
  size_t elementSizeBytes() const override { return sizeof(T); }
};

class CLBuffer : public CLBufferBase {
 public:
  /// With a context the memory object is made at once (throws GPU::CLException "Cannot create buffer", also for
  /// a count of 0, since OpenCL makes no buffer of no bytes); without one the buffer is a host-side record only.
  CLBuffer(size_t count, CL_Type type, BufMode mode, const GPUContextPtr& context);
  CLBuffer(size_t count, CL_Type type, BufMode mode, BufShare share, const GPUContextPtr& context);

  size_t elementSizeBytes() const override { return clTypeSizeBytes(type_); }
  CL_Type type() const { return type_; }

 private:
  CL_Type type_;
};
using CLBufferPtr = std::shared_ptr<CLBuffer>;

class IImage2D;

/// A buffer of rows × columns elements, row by row.
class CLBuffer2D : public CLBuffer {
 public:
  CLBuffer2D(size_t rows, size_t columns, CL_Type type, BufMode mode, const GPUContextPtr& context)
      : CLBuffer(rows * columns, type, mode, context), rows_(rows), columns_(columns) {}
  /// A float4 buffer of the image's height × width, read-write and not shared, into which the whole image is
  /// copied on the current queue (enqueued, not waited for). Throws GPU::CLException "Cannot create buffer" for
  /// an empty image, and with "enqueue_copy_image_to_buffer" when the copy is refused.
  CLBuffer2D(const IImage2D& image, const GPUContextPtr& context);
  size_t rows() const { return rows_; }
  size_t columns() const { return columns_; }

 private:
  size_t rows_, columns_;
};
using CLBuffer2DPtr = std::shared_ptr<CLBuffer2D>;

/// A mask of rows × columns bytes, one a pixel.
class CLBuffer2DMask : public CLBuffer2D {
 public:
  CLBuffer2DMask(size_t rows, size_t columns, BufMode mode, const GPUContextPtr& context)
      : CLBuffer2D(rows, columns, CL_TYPE_UCHAR, mode, context) {}

 private:
  uint64_t reserved_ = 0;  ///< zero in every mask; nothing reads it
};
using CLBuffer2DMaskPtr = std::shared_ptr<CLBuffer2DMask>;

/// An OpenGL 2-D texture (mip level 0) seen by OpenCL, for contexts that share objects with OpenGL. OpenGL and
/// OpenCL hand it over only when the other side's commands are done.
class CLBuffer_GL {
 public:
  /// Throws GPU::CLException "Cannot create buffer" when the texture cannot be wrapped (always, in a context that
  /// does not share with OpenGL).
  CLBuffer_GL(CLBufferBase::BufMode mode, uint32_t texture, const GPUContextPtr& context);
  ~CLBuffer_GL();
  CLBuffer_GL(const CLBuffer_GL&) = delete;
  CLBuffer_GL& operator=(const CLBuffer_GL&) = delete;

  void create();
  /// Takes the texture for OpenCL (releasing it first when held); 0 when acquired.
  int acquire();
  /// Gives an acquired texture back to OpenGL; the first failing code, 0 when nothing was held.
  int release();

  cl_mem memory() const { return memory_; }
  uint32_t texture() const { return texture_; }
  /// 0 while acquired, -61 (or the failed acquisition's code) when not.
  int status() const { return status_; }

 private:
  cl_mem memory_ = nullptr;
  uint32_t texture_;
  GPUContextPtr context_;
  CLBufferBase::BufMode mode_;
  int status_ = CL_INVALID_BUFFER_SIZE;
};

/// The OpenCL memory flags of a buffer: host-reachable allocation for a shared one. Throws GPU::Exception "Buffer
/// operation error" for a mode of 3 or more.
cl_mem_flags toClMemFlags(CLBufferBase::BufShare share, CLBufferBase::BufMode mode);

/// Runs `attempt` and, while it answers an out-of-memory status, asks the releaser for `bytes` and then for all.
int retryOnOutOfMemory(const Context& context, uint64_t bytes, const std::function<int()>& attempt);

}  // namespace GPU
