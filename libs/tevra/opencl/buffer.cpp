/*
 * Implements device buffers over the OpenCL C API: creation, the lazily allocated host copy,
 * mapping, image transfers and textures shared with OpenGL. The base class knows only an element
 * count; derived classes supply the element size and then call createCL from their own
 * constructors. Creation and the blocking transfers run through retried, which frees device memory
 * and tries again when the driver reports a shortage. The image hash remembers what
 * uploadIfChanged last sent, so code that changes the device memory by another route has to reset
 * it. Host copies are guarded by a mutex, while map and unmap take no lock.
 */
#include "tevra/opencl/buffer.h"

#include "tevra/opencl/image2d.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"

#include <CL/cl_gl.h>

namespace GPU {
namespace {

bool isOutOfMemory(int status) {
  return status == CL_MEM_OBJECT_ALLOCATION_FAILURE || status == CL_OUT_OF_RESOURCES || status == CL_OUT_OF_HOST_MEMORY;
}

}  // namespace

uint32_t clTypeSizeBytes(CL_Type type) {
  // Indexed by the numeric value of CL_Type, so the order must follow that enum: type 8 takes 16
  // bytes. The range test below covers both ends because an enum variable can hold a value outside
  // its enumerators.
  static constexpr uint32_t kSizes[] = {1, 4, 1, 2, 2, 4, 4, 8, 16, 4, 8, 16, 16, 8};
  if (type < 0 || type >= static_cast<int>(std::size(kSizes)))
    throw Exception("uint GPU::clTypeSizeBytes(CL_Type)", __LINE__,
                    Translation::translated("CLBuffer", "Buffer operation error"), "Invalid buffer type",
                    kOperationError);
  return kSizes[type];
}

cl_mem_flags toClMemFlags(CLBufferBase::BufShare share, CLBufferBase::BufMode mode) {
  // Indexed by BufMode, so the order must match its values 0, 1 and 2.
  static constexpr cl_mem_flags kAccess[] = {CL_MEM_READ_ONLY, CL_MEM_WRITE_ONLY, CL_MEM_READ_WRITE};
  if (mode < 0 || mode >= static_cast<int>(std::size(kAccess)))
    throw Exception("cl_mem_flags GPU::toClMemFlags(CLBuffer::BufShare, CLBuffer::BufMode)", __LINE__,
                    Translation::translated("CLBuffer", "Buffer operation error"), "Invalid memory flags",
                    kOperationError);
  return kAccess[mode] | (share == CLBufferBase::BUF_SHARED ? CL_MEM_ALLOC_HOST_PTR : 0);
}

// `attempt` may run three times and so must be repeatable. A request for 1 MB is tried, tried
// again after 1 MB is asked for, and tried a last time after freeMemory(0). Any status other than
// a memory shortage ends the sequence at once.
int retryOnOutOfMemory(const Context& context, uint64_t bytes, const std::function<int()>& attempt) {
  int status = attempt();
  if (!isOutOfMemory(status) || !context.memoryReleaser()) return status;
  context.memoryReleaser()->freeMemory(bytes);
  status = attempt();
  // With zero bytes the first freeMemory call already asked for everything, so another round would
  // gain nothing.
  if (bytes == 0 || !isOutOfMemory(status)) return status;
  context.memoryReleaser()->freeMemory(0);
  return attempt();
}

// The memory object cannot be made here: its size comes from the pure virtual elementSizeBytes,
// which is not yet available while the base is being constructed.
CLBufferBase::CLBufferBase(size_t count, BufMode mode, BufShare share, const GPUContextPtr& context)
    : mode_(mode), share_(share), count_(count), context_(context) {}

CLBufferBase::~CLBufferBase() {
  if (memory_) clReleaseMemObject(memory_);
  // A shared buffer's host pointer is a mapped address owned by OpenCL and must not go to free.
  if (share_ == BUF_NOT_SHARED) std::free(hostPointer_);
}

int CLBufferBase::retried(const std::function<int()>& attempt) const {
  // Without a context the attempt is never run, so the lambdas passed in may dereference context_
  // unchecked.
  return context_ ? retryOnOutOfMemory(*context_, bytes(), attempt) : CL_INVALID_CONTEXT;
}

void CLBufferBase::createCL() {
  constexpr const char* function = "void GPU::CLBufferBase::createCL()";
  if (!context_)
    throw CLException(function, __LINE__, CL_INVALID_CONTEXT,
                      Translation::translated("CLBufferBase", "Cannot create buffer"), "Cannot create buffer");
  imageHash_.reset();
  const cl_mem_flags flags = toClMemFlags(share_, mode_);
  const size_t size = bytes();
  const int status = retried([&] {
    cl_int result = CL_SUCCESS;
    memory_ = clCreateBuffer(context_->context(), flags, size, nullptr, &result);
    return result;
  });
  if (status != CL_SUCCESS) {
    // Null keeps the base destructor, which still runs when a derived constructor throws, from
    // releasing an invalid handle.
    memory_ = nullptr;
    throw CLException(function, __LINE__, status, Translation::translated("CLBufferBase", "Cannot create buffer"),
                      "Cannot create buffer");
  }
}

void CLBufferBase::allocateHost(bool zero) {
  if (share_ != BUF_NOT_SHARED) return;
  // malloc(0) may return null, which would be taken for a failed allocation, so an empty buffer
  // gets one byte.
  const size_t size = std::max<size_t>(bytes(), 1);
  // As every allocation of the program, a failed one first asks the installed out-of-memory handler to free memory,
  // and is tried again for as long as the handler returns; one that throws std::bad_alloc has nothing left to free.
  hostPointer_ = zero ? std::calloc(size, 1) : std::malloc(size);
  while (!hostPointer_) {
    const std::new_handler handler = std::get_new_handler();
    if (!handler) break;
    try {
      handler();
    } catch (const std::bad_alloc&) {
      break;
    }
    hostPointer_ = zero ? std::calloc(size, 1) : std::malloc(size);
  }
  if (!hostPointer_)
    throw CLException("void GPU::CLBufferBase::allocateHost(bool)", __LINE__, CL_OUT_OF_HOST_MEMORY,
                      Translation::translated("Context", "Failed to allocate host buffer"),
                      "Failed to allocate host buffer");
}

void* CLBufferBase::hostData(bool zero) {
  if (share_ != BUF_NOT_SHARED) return hostPointer_;
  std::lock_guard lock(hostMutex_);
  // `zero` matters only when the copy is allocated by this very call; an existing copy keeps its
  // contents.
  if (!hostPointer_) allocateHost(zero);
  return hostPointer_;
}

void* CLBufferBase::hostPointer() {
  // Unlike hostData this never allocates, so null means that no host copy exists yet or that a
  // shared buffer is not mapped.
  if (share_ != BUF_NOT_SHARED) return hostPointer_;
  std::lock_guard lock(hostMutex_);
  return hostPointer_;
}

const void* CLBufferBase::hostPointer() const {
  if (share_ != BUF_NOT_SHARED) return hostPointer_;
  std::lock_guard lock(hostMutex_);
  return hostPointer_;
}

void CLBufferBase::setHostData(const void* source) {
  imageHash_.reset();
  void* host = hostData(false);
  // `source` must hold at least bytes() bytes. For a shared buffer that is not mapped nothing is
  // copied, and no error is reported.
  if (host && bytes()) std::memcpy(host, source, bytes());
}

int CLBufferBase::upload() {
  // A host copy first allocated here is not initialised, so fill it through setHostData or
  // hostData before uploading.
  const void* host = hostData(false);
  if (!host) return CL_INVALID_MEM_OBJECT;
  return upload(host);
}

int CLBufferBase::download() {
  imageHash_.reset();
  // Zero-filling would be wasted work, since a successful read overwrites the whole copy.
  void* host = hostData(false);
  if (!host) return CL_INVALID_MEM_OBJECT;
  return download(host);
}

int CLBufferBase::upload(const void* data) {
  imageHash_.reset();
  // An empty transfer succeeds without reaching OpenCL, whose 1.x versions reject a size of zero;
  // this holds even without a context.
  if (bytes() == 0) return CL_SUCCESS;
  // The write blocks (CL_TRUE), so the caller may reuse or free `data` as soon as this returns.
  return retried(
      [&] { return clEnqueueWriteBuffer(context_->queue(), memory_, CL_TRUE, 0, bytes(), data, 0, nullptr, nullptr); });
}

int CLBufferBase::download(void* data) const {
  if (bytes() == 0) return CL_SUCCESS;
  return retried(
      [&] { return clEnqueueReadBuffer(context_->queue(), memory_, CL_TRUE, 0, bytes(), data, 0, nullptr, nullptr); });
}

int CLBufferBase::fill(uint8_t value) {
  imageHash_.reset();
  if (bytes() == 0) return CL_SUCCESS;
  if (!context_) return CL_INVALID_CONTEXT;
  // Only enqueued, not waited for. OpenCL copies the pattern during the call, so the address of a
  // parameter is good enough, and a one-byte pattern fits any buffer size.
  return clEnqueueFillBuffer(context_->queue(), memory_, &value, 1, 0, bytes(), 0, nullptr, nullptr);
}

int CLBufferBase::map() {
  if (!context_) return CL_INVALID_CONTEXT;
  if (share_ == BUF_NOT_SHARED) {
    // Mapping would lose the separate host copy; such a buffer is reached by upload and download.
    return CL_INVALID_OPERATION;
  }
  cl_int status = CL_SUCCESS;
  void* address = clEnqueueMapBuffer(context_->queue(), memory_, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0,
                                     std::max<size_t>(bytes(), 1), 0, nullptr, nullptr, &status);
  // A failed map leaves the host pointer as it was. After a successful one, call unmap before a
  // kernel uses the buffer, as OpenCL leaves access to a region mapped for writing undefined.
  if (status == CL_SUCCESS) hostPointer_ = address;
  return status;
}

void CLBufferBase::unmap() {
  // A null pointer means not mapped, which makes a second unmap harmless.
  if (share_ == BUF_NOT_SHARED || !hostPointer_) return;
  if (context_) clEnqueueUnmapMemObject(context_->queue(), memory_, hostPointer_, 0, nullptr, nullptr);
  hostPointer_ = nullptr;
}

int CLBufferBase::copyFromGPUBuffer(const CLBufferBase& source) {
  if (source.bytes() != bytes())
    throw Exception("cl_int GPU::CLBufferBase::copyFromGPUBuffer(const CLBufferBase &)", __LINE__,
                    Translation::translated("CLBufferBase", "Buffer copy operation error"), "Buffer sizes unequal",
                    kOperationError);
  if (!context_) return CL_INVALID_CONTEXT;
  if (bytes() == 0) return CL_SUCCESS;
  // Runs on this buffer's queue, so OpenCL requires both buffers to belong to the same context.
  return clEnqueueCopyBuffer(context_->queue(), source.memory_, memory_, 0, 0, bytes(), 0, nullptr, nullptr);
}

int CLBufferBase::uploadImage(const Kyr_Image& image) {
  imageHash_.reset();
  if (!context_) return CL_INVALID_CONTEXT;
  const uint64_t minimal = kyr_image_min_stride(image.format, image.type, image.width, 0);
  const size_t rowBytes = static_cast<size_t>(kyr_image_pixel_size(image.format, image.type)) * image.width;
  // The device rows are packed, so the buffer must hold them all; a smaller one would be written past its end.
  if (rowBytes * image.height > bytes()) return CL_INVALID_BUFFER_SIZE;
  if (image.stride == minimal) {
    return retried([&] {
      return clEnqueueWriteBuffer(context_->queue(), memory_, CL_TRUE, 0, image.stride * image.height, image.pix_data,
                                  0, nullptr, nullptr);
    });
  }
  // The region is in bytes across and rows down. Buffer pitches of 0 mean packed rows, while
  // image.stride steps over the padding: with 300-byte rows at a stride of 304, row 1 is read at
  // host offset 304 and lands at device offset 300.
  const size_t origin[3] = {0, 0, 0}, region[3] = {rowBytes, image.height, 1};
  return retried([&] {
    return clEnqueueWriteBufferRect(context_->queue(), memory_, CL_TRUE, origin, origin, region, 0, 0, image.stride,
                                    image.stride * image.height, image.pix_data, 0, nullptr, nullptr);
  });
}

int CLBufferBase::downloadImage(Kyr_Image& image) {
  imageHash_.reset();
  return readImage(image);
}

int CLBufferBase::readImage(Kyr_Image& image) {
  if (!context_) return CL_INVALID_CONTEXT;
  // Counts the padding as well, so this does not undo uploadImage for a padded image: ten 300-byte
  // rows at stride 304 are uploaded as 3000 packed bytes, but 3040 are read here.
  const size_t size = static_cast<size_t>(image.stride) * image.height;
  // The image's own layout is read whole; a buffer shorter than that would be read past its end.
  if (size > bytes()) return CL_INVALID_BUFFER_SIZE;
  return retried([&] {
    return clEnqueueReadBuffer(context_->queue(), memory_, CL_TRUE, 0, size, image.pix_data, 0, nullptr, nullptr);
  });
}

int CLBufferBase::uploadIfChanged(const HashedImage& image) {
  if (!image.image) return CL_INVALID_VALUE;
  return uploadIfChanged(*image.image.get(), image.hash);
}

int CLBufferBase::uploadIfChanged(const Kyr_Image& image, const Dlm::HashSHA1& hash) {
  // hasData comes first so that two unset digests do not pass for the same image and skip the
  // upload.
  if (imageHash_.hasData() && imageHash_ == hash) return CL_SUCCESS;
  if (const int status = uploadImage(image); status != CL_SUCCESS) return status;
  // Stored only after success; uploadImage has already cleared the old hash, so a failed upload
  // leaves none and the next call sends the image again.
  imageHash_ = hash;
  return CL_SUCCESS;
}

CLBuffer::CLBuffer(size_t count, CL_Type type, BufMode mode, const GPUContextPtr& context)
    : CLBuffer(count, type, mode, BUF_NOT_SHARED, context) {}

CLBuffer::CLBuffer(size_t count, CL_Type type, BufMode mode, BufShare share, const GPUContextPtr& context)
    : CLBufferBase(count, mode, share, context), type_(type) {
  // Called for its exception alone: an invalid type is refused even when there is no context and
  // nothing is created.
  clTypeSizeBytes(type);
  // type_ is set by now and the virtual call resolves to CLBuffer's own element size, so bytes()
  // is correct inside createCL.
  if (this->context()) createCL();
}

CLBuffer2D::CLBuffer2D(const IImage2D& image, const GPUContextPtr& context)
    : CLBuffer(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()), CL_TYPE_FLOAT4, BUF_READ_WRITE,
               BUF_NOT_SHARED, context),
      rows_(static_cast<size_t>(image.height())),
      columns_(static_cast<size_t>(image.width())) {
  // This layer calls OpenCL itself: its own exception carries the failed copy's code and where it failed.
  constexpr const char* where = "enqueue_copy_image_to_buffer";
  // OpenCL counts image regions in pixels with x first, hence columns before rows. `context` must
  // not be null in this constructor, as its queue is used directly.
  const size_t origin[3] = {0, 0, 0}, region[3] = {columns_, rows_, 1};
  if (const cl_int status = clEnqueueCopyImageToBuffer(context->queue(), image.handle(), memory(), origin, region, 0, 0,
                                                       nullptr, nullptr);
      status != CL_SUCCESS)
    throw CLException(where, __LINE__, status, Translation::translated("CLException", "OpenCL error"), where);
}

// Textures shared with OpenGL.

namespace {
constexpr cl_GLenum kTexture2D = 0x0DE1;
}  // namespace

CLBuffer_GL::CLBuffer_GL(CLBufferBase::BufMode mode, uint32_t texture, const GPUContextPtr& context)
    : texture_(texture), context_(context), mode_(mode) {
  create();
}

CLBuffer_GL::~CLBuffer_GL() {
  // The texture goes back to OpenGL before the memory object is dropped, because the release call
  // needs that object.
  if (status_ == CL_SUCCESS) release();
  if (memory_) clReleaseMemObject(memory_);
}

void CLBuffer_GL::create() {
  const cl_mem_flags flags = toClMemFlags(CLBufferBase::BUF_NOT_SHARED, mode_);
  const auto attempt = [&] {
    // Only a context made to share with OpenGL knows the texture's OpenGL context; any other has no texture to
    // wrap, and is not asked.
    if (!context_ || !context_->glSharing()) return static_cast<cl_int>(CL_INVALID_CONTEXT);
    cl_int status = CL_SUCCESS;
    memory_ = clCreateFromGLTexture(context_->context(), flags, kTexture2D, 0, texture_, &status);
    return status;
  };
  cl_int status = attempt();
  // A null context has already answered CL_INVALID_CONTEXT, which is no memory shortage, so
  // context_ is not dereferenced here. The texture's size is not known to this class, so the one
  // retry asks for everything to be freed.
  if (isOutOfMemory(status) && context_->memoryReleaser()) {
    context_->memoryReleaser()->freeMemory(0);
    status = attempt();
  }
  if (status != CL_SUCCESS) {
    memory_ = nullptr;
    throw CLException("void GPU::CLBuffer_GL::create()", __LINE__, status,
                      Translation::translated("CLBuffer_GL", "Cannot create buffer"), "Cannot create buffer");
  }
}

int CLBuffer_GL::release() {
  int result = CL_SUCCESS;
  if (status_ == CL_SUCCESS) {
    result = clEnqueueReleaseGLObjects(context_->queue(), 1, &memory_, 0, nullptr, nullptr);
    // Waits until OpenCL is done with the texture, so that OpenGL can use it once this returns.
    if (result == CL_SUCCESS) result = clFinish(context_->queue());
  }
  // status_ doubles as the held flag, and it is cleared even when the release fails, so a failed
  // release is not tried again.
  status_ = CL_INVALID_BUFFER_SIZE;
  return result;
}

int CLBuffer_GL::acquire() {
  // Does nothing when the texture is not held; its result is dropped, and only the new acquisition
  // decides the status. The caller must have finished pending OpenGL work on the texture
  // beforehand.
  release();
  int result = clEnqueueAcquireGLObjects(context_->queue(), 1, &memory_, 0, nullptr, nullptr);
  if (result == CL_SUCCESS) result = clFinish(context_->queue());
  status_ = result;
  return result;
}

}  // namespace GPU
