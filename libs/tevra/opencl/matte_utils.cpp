/*
 * Carries out the mask operations as OpenCL kernels and buffer transfers on the context's queue,
 * and holds rendered masks with their digests in maps guarded by a mutex. The constructor builds
 * the one program from which the operations take their kernels by name. In-place operations such
 * as fill, dilate and the logical ones run inside withMemoryRetry and finish the queue there, so a
 * failure seen at the finish can also be retried. Textures enter through importTexture, which
 * chooses between the sharing copy and the host copy. Operations on two masks pass both windows to
 * the kernel, because the masks may lie at different image positions.
 */
#include "tevra/opencl/matte_utils.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "tevra/base/logger.h"
#include "tevra/base/settings.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/gl_sharing.h"
#include "tevra/opencl/image_utils.h"
#include "tevra/opencl/kernel_call.h"
#include "tevra/opencl/structure_buffers.h"

namespace GPU {
namespace {

// These signature texts are handed to KernelCall, finishQueue and CLException to say where a
// failure happened. They are labels only and need not match the method that uses them.
constexpr const char* kDilateFunction =
    "void dilate(CLProgramPtr, GPUContextPtr, IMatteUtils &, const Kyr_ImageWindow &, cl_mem, int)";
constexpr const char* kCopyFunction =
    "void copy(CLProgramPtr, GPUContextPtr, const cl_mem, const Kyr_ImageWindow &, cl_mem, const Kyr_ImageWindow &)";
constexpr const char* kFillFunction = "void fill(CLProgramPtr, GPUContextPtr, const Kyr_ImageWindow &, cl_mem, uchar)";
constexpr const char* kNotFunction = "void logicalNOT(CLProgramPtr, GPUContextPtr, const Kyr_ImageWindow &, cl_mem)";
constexpr const char* kLogicalFunction =
    "void matteLogicalOp(GPUContextPtr, CLProgramPtr &, cl_mem, const Kyr_ImageWindow &, const cl_mem, const "
    "Kyr_ImageWindow &, CL_Logical_Operation)";
constexpr const char* kSubwindowFunction = "virtual Kyr_ImageWindow GPU::MatteUtils::activeSubwindow(const IMask &)";
constexpr const char* kWarpFunction =
    "virtual void GPU::MatteUtils::warp(const IMask &, const Kyr_Camera &, IMask &, const Kyr_Camera &, const "
    "Kyr_Matrix33_f *)";

// The codes for which freeing memory and trying again is worthwhile; withMemoryRetry and
// importTexture pass any other error straight on.
bool isOutOfMemory(int code) {
  return code == CL_MEM_OBJECT_ALLOCATION_FAILURE || code == CL_OUT_OF_RESOURCES || code == CL_OUT_OF_HOST_MEMORY;
}

// One factor is widened before the multiplication, so a 65536 x 65536 window gives 4294967296
// instead of wrapping to 0 in 32 bits.
size_t pixels(const Kyr_ImageWindow& w) { return static_cast<size_t>(w.width) * w.height; }

void writeBytes(const Context& context, cl_mem memory, size_t bytes, const void* data, const char* function) {
  // OpenCL implementations may refuse a transfer of zero bytes, so an empty mask is treated as
  // already written.
  if (bytes == 0) return;
  // The write blocks (CL_TRUE), so the caller may release or reuse its data as soon as this
  // returns.
  const cl_int status = clEnqueueWriteBuffer(context.queue(), memory, CL_TRUE, 0, bytes, data, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to write buffer object");
}

void readBytes(const Context& context, cl_mem memory, size_t bytes, void* data, const char* function) {
  if (bytes == 0) return;
  // The blocking read guarantees that the host memory is filled on return, after the work it
  // depends on in an in-order queue.
  const cl_int status = clEnqueueReadBuffer(context.queue(), memory, CL_TRUE, 0, bytes, data, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read buffer object");
}

}  // namespace

// The cache of one provider.

void MatteCache::store(const ZT::GarbageMatteKey& key, const IMaskPtr& mask, const Dlm::HashSHA1& digest) {
  std::lock_guard guard(mutex_);
  // Both maps change under one lock and are overwritten for a known key, so a mask rendered after
  // a digest mismatch takes the place of the stale one together with its digest.
  masks_.insert_or_assign(key, mask);
  digests_.insert_or_assign(key, digest);
}

bool MatteCache::fetch(const ZT::GarbageMatteKey& key, IMaskPtr& mask) {
  std::lock_guard guard(mutex_);
  const auto found = masks_.find(key);
  // On a miss the caller's pointer is left as it was.
  if (found == masks_.end()) return false;
  // The pointer is shared with the map, so the mask stays alive for the caller even if the entry
  // is replaced later.
  mask = found->second;
  return true;
}

std::optional<Dlm::HashSHA1> MatteCache::digest(const ZT::GarbageMatteKey& key) const {
  std::lock_guard guard(mutex_);
  const auto found = digests_.find(key);
  if (found == digests_.end()) return std::nullopt;
  return found->second;
}

bool MatteCache::contains(const ZT::GarbageMatteKey& key) const {
  std::lock_guard guard(mutex_);
  return masks_.count(key) != 0;
}

// Compositions.

IMaskPtr MatteUtilsBase::clone(const IMask& mask) {
  // The copy gets the same window as the original, so the windows overlap fully, every pixel is
  // carried over, and copy also hands on the non-zero count.
  IMaskPtr copy = createMask(mask.window());
  this->copy(mask, *copy);
  return copy;
}

void MatteUtilsBase::clear(IMask& mask) { fill(mask, 0); }

void MatteUtilsBase::distort(const IMask& source, const Kyr_Camera& camera, IMask& destination) {
  // The source is described by the linear form of the camera and the destination by the camera
  // itself, so going from one to the other puts the distortion in. undistort swaps the two.
  warp(source, linearCameraOf(camera), destination, camera, nullptr);
}

void MatteUtilsBase::undistort(const IMask& source, const Kyr_Camera& camera, IMask& destination) {
  warp(source, camera, destination, linearCameraOf(camera), nullptr);
}

// The toolbox.

MatteUtils::MatteUtils(GPUContextPtr gpuContext, const std::string& sourceFolder, IBufferUtilsPtr bufferUtils,
                       int processors)
    : UtilsBase(std::move(gpuContext)), bufferUtils_(std::move(bufferUtils)), processors_(processors) {
  // The kernel names listed here are the ones the methods below ask for. A new kernel has to be
  // added to this list as well as to the method that runs it.
  program_ = buildProgramWithKernels(*context, sourceFolder, "MatteUtils.cl",
                                     {"convertImageRGBA2RED", "subtractMattes", "logicalOR", "logicalAND", "logicalNOT",
                                      "fillMatte", "copyMatte", "dilateMatte", "activeSubwindow", "warpMatte"});
  const float placeholder[4] = {0, 0, 0, 0};
  // A 1 x 1 x 1 image that warp binds where its kernel expects an image argument.
  // CL_MEM_COPY_HOST_PTR has the runtime copy the four floats at creation, so the local array may
  // go out of scope and the const_cast leads to no write.
  stMapsPlaceholder =
      std::make_shared<Image2DArrayCL>(*context, 1, 1, 1, cl_image_format{CL_RGBA, CL_FLOAT},
                                       CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, const_cast<float*>(placeholder));
}

// The work is run from its beginning on each attempt, so buffers created inside it are created
// anew after memory has been freed.
void MatteUtils::withMemoryRetry(uint64_t bytes, const std::function<void()>& work) {
  for (int attempt = 0;; ++attempt) {
    try {
      work();
      return;
    } catch (const CLException& e) {
      MemoryReleaser* releaser = context->memoryReleaser();
      // With bytes = 4096 the work can run three times: after the first failure 4096 bytes are
      // asked for, after the second everything, and the third failure is thrown. With bytes = 0
      // the first request already asked for everything, so the second failure is thrown. Other
      // errors, or a context without a releaser, end it at once.
      if (!isOutOfMemory(e.code()) || !releaser || attempt == 2 || (attempt == 1 && bytes == 0)) throw;
      releaser->freeMemory(attempt == 0 ? bytes : 0);
    }
  }
}

Dlm::KyrImagePtr MatteUtils::download(const IMask& mask) {
  constexpr const char* kFunction = "virtual Dlm::KyrImagePtr GPU::MatteUtils::download(const IMask &)";
  // The handle of a host mask is a plain address and not an OpenCL object, so it must not reach
  // the buffer read below.
  if (!dynamic_cast<const MaskCL*>(&mask)) return {};
  Dlm::KyrImagePtr image = newHostImage(KYR_FORMAT_GREY, KYR_UCHAR, mask.height(), mask.width(), 1, kFunction);
  readBytes(*context, mask.handle(), mask.byteSize(), image->pix_data, kFunction);
  return image;
}

IMaskPtr MatteUtils::uploadTexture(const std::shared_ptr<ZT::Texture>& texture,
                                   const std::optional<Kyr_ImageWindow>& window) {
  const std::array<int32_t, 2> size = texture->size();
  const Kyr_ImageWindow target =
      window.value_or(Kyr_ImageWindow{0, 0, static_cast<uint32_t>(size[0]), static_cast<uint32_t>(size[1])});
  IMaskPtr mask = createMask(target);
  importTexture(*mask, *texture, sharesTextures());
  return mask;
}

bool MatteUtils::sharesTextures() const {
  // All three conditions must hold. The setting is read on each call, so once importTexture has
  // turned it off, later uploads go straight to the host path.
  return context->deviceType() != kCpuDevice && context->glSharing() && Settings::glClInteropEnabled();
}

// In the worst case four copies are tried: sharing twice, then the host path twice, each pair with
// a release of memory between.
void MatteUtils::importTexture(IMask& mask, const ZT::Texture& texture, bool throughSharing) {
  // Each path gets one more try after the memory releaser has freed what it can.
  const auto copyOn = [&](bool sharing) {
    const auto copy = [&] {
      if (sharing)
        GLTex2CLBuf(program_, context, mask, texture);
      else
        GL2CLImageThroughHost(context, dynamic_cast<MaskCL&>(mask), texture);
    };
    try {
      copy();
    } catch (const CLException& e) {
      // Without a releaser, or for an error other than lack of memory, a repeat would change
      // nothing, so the error goes to the outer handler.
      if (!isOutOfMemory(e.code()) || !context->memoryReleaser()) throw;
      context->memoryReleaser()->freeMemory(0);
      copy();
    }
  };
  try {
    copyOn(throughSharing);
  } catch (const CLException&) {
    // If the host path was the one that failed there is no other to fall back on, and a mask
    // without a buffer has nowhere to copy to.
    if (!throughSharing || !mask.handle()) throw;
    copyOn(false);
    // This point is reached only after the host copy succeeded. If that copy throws too, the
    // setting stays as it is and the caller gets the error.
    Settings::setGlClInteropEnabled(false, false);
    Dlm::Logger::root().logMessage(Dlm::Warn,
                                   "Matte copy failed. Disabling OpenCL-OpenGL interoperability for Matte generation");
  }
}

void GLTex2CLBuf(const CLProgramPtr& program, const GPUContextPtr& context, IMask& mask, const ZT::Texture& texture) {
  constexpr const char* kFunction = "void GLTex2CLBuf(CLProgramPtr &, GPUContextPtr &, IMask &, const ZT::Texture &)";
  const uint32_t format = texture.internalFormat();
  // The format is known before anything is shared: no texture of another format is handed to OpenCL.
  if (format != kGLIntensity8 && format != kGLRgba8)
    throw CLException(kFunction, __LINE__, CL_INVALID_VALUE,
                      Translation::translated("CLException", "Unsupported texture format"),
                      "Unsupported texture format");
  CLBuffer_GL shared(CLBuffer::BUF_READ_ONLY, texture.textureName(), context);
  // OpenGL must have completed its pending commands on the texture before OpenCL acquires it;
  // otherwise the copy could read a matte that is still being drawn.
  finishGL();
  const size_t width = mask.width(), height = mask.height();
  // An RGBA texture goes through a buffer of four bytes a pixel and is reduced to its red bytes.
  std::unique_ptr<CLBuffer2D> rgba;
  // The scratch buffer is created before the acquire, so a failed allocation throws while the
  // texture is not yet held by OpenCL. CLBuffer2D takes rows before columns.
  if (format == kGLRgba8)
    rgba = std::make_unique<CLBuffer2D>(height, width, CL_TYPE_UCHAR4, CLBuffer::BUF_READ_WRITE, context);
  if (const int status = shared.acquire(); status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to acquire OpenGL objects");
  // The runtime refuses a region that leaves the texture or the buffer, so nothing is read or written outside.
  const size_t origin[3] = {0, 0, 0}, region[3] = {width, height, 1};
  // The region comes from the mask, not from the texture. An intensity texture goes directly into
  // the mask's buffer; for a 100 x 50 RGBA one, 20000 bytes go into the scratch buffer and are
  // reduced to 5000 below.
  cl_int status = clEnqueueCopyImageToBuffer(context->queue(), shared.memory(), rgba ? rgba->memory() : mask.handle(),
                                             origin, region, 0, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to copy image object to buffer object");
  // The copy is complete before the conversion reads the scratch buffer and before the shared
  // object leaves scope.
  finishQueue(*context, kFunction);
  if (rgba) {
    constexpr const char* kConvert =
        "void convertRGBA2RED(CLProgramPtr &, GPUContextPtr &, const IBuffer2D &, IBuffer2D &, int)";
    // The conversion treats the pixels as one run of width * height items, since both buffers are
    // packed without row padding.
    KernelCall(*program, "convertImageRGBA2RED", kConvert)
        .memory(rgba->memory())
        .memory(mask.handle())
        .enqueue(*context, width * height, 1, 0, false);
    finishQueue(*context, kConvert);
  }
}

void GL2CLImageThroughHost(const GPUContextPtr& context, MaskCL& mask, const ZT::Texture& texture) {
  constexpr const char* kFunction = "void GL2CLImageThroughHost(GPUContextPtr &, MaskCL &, const ZT::Texture &)";
  const std::array<int32_t, 2> size = texture.size();
  // The size array holds width then height, while newHostImage takes height first.
  Dlm::KyrImagePtr image = newHostImage(KYR_FORMAT_GREY, KYR_UCHAR, size[1], size[0], 1, kFunction);
  // A texture that could not be read would leave unwritten bytes in the mask.
  if (!texture.read(*image.get(), 1))
    throw CLException(kFunction, __LINE__, CL_INVALID_VALUE, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read texture");
  size_t bytes = 0;
  // The real size of the device buffer is asked for, so that the write below can be limited to the
  // smaller of the two.
  clGetMemObjectInfo(mask.handle(), CL_MEM_SIZE, sizeof bytes, &bytes, nullptr);
  // A texture smaller than the window fills only its own bytes; nothing is read past the host image.
  writeBytes(*context, mask.handle(), std::min<size_t>(bytes, image->stride * image->height), image->pix_data,
             kFunction);
}

IMaskPtr MatteUtils::upload(const Kyr_Image& image, const std::optional<Kyr_ImageWindow>& window) {
  constexpr const char* kFunction =
      "virtual IMaskPtr GPU::MatteUtils::upload(const Kyr_Image &, const Kyr_ImageWindow &)";
  const Kyr_ImageWindow target =
      window.value_or(Kyr_ImageWindow{0, 0, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height)});
  IMaskPtr mask = createMask(target);
  const size_t bytes = image.height * image.width;
  // An image larger than the window would run past the mask's buffer.
  if (bytes > mask->byteSize())
    throw CLException(kFunction, __LINE__, CL_INVALID_VALUE, Translation::translated("CLException", "OpenCL error"),
                      "Failed to write buffer object");
  if (bytes == 0) return mask;
  // Rows are addressed in bytes, which works because a mask pixel is one byte.
  const size_t origin[3] = {0, 0, 0},
               region[3] = {static_cast<size_t>(image.width), static_cast<size_t>(image.height), 1};
  // The image's stride is the host row pitch and its width the buffer row pitch, so row padding is
  // dropped: with width 5 and stride 8, the second row is read from byte 8 and written at byte 5.
  const cl_int status = clEnqueueWriteBufferRect(context->queue(), mask->handle(), CL_TRUE, origin, origin, region,
                                                 image.width, 0, image.stride, 0, image.pix_data, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to write buffer object");
  return mask;
}

// The kernel runs over the pixels of a and writes the result into a; b is only read and may have a
// different window.
void MatteUtils::logicalOp(IMask& a, const IMask& b, CL_Logical_Operation op) {
  // The table is indexed by the operation's value, so its order has to follow the enum from
  // CL_LOGICAL_SUBTRACT to CL_LOGICAL_AND.
  static const char* const kKernels[] = {"subtractMattes", "logicalOR", "logicalAND"};
  // An operation outside the table leaves a unchanged and raises no error.
  if (op < CL_LOGICAL_SUBTRACT || op > CL_LOGICAL_AND) return;
  withMemoryRetry(pixels(a.window()), [&] {
    // The second window is that of the mask being iterated. With a at column 10 and b at column 4,
    // pixel 0 of a corresponds to pixel 6 of b.
    const CL::CLWindowBuf::Ptr windows = CL::clWindowBuffer({b.window()}, &a.window(), context);
    KernelCall(*program_, kKernels[op], kLogicalFunction)
        .memory(a.handle())
        .memory(b.handle())
        .memory(windows->memory())
        .enqueue(*context, a.width(), a.height());
    finishQueue(*context, kLogicalFunction);
  });
}

void MatteUtils::subtract(IMask& a, const IMask& b) { logicalOp(a, b, CL_LOGICAL_SUBTRACT); }
void MatteUtils::logicalOR(IMask& a, const IMask& b) { logicalOp(a, b, CL_LOGICAL_OR); }
void MatteUtils::logicalAND(IMask& a, const IMask& b) { logicalOp(a, b, CL_LOGICAL_AND); }

void MatteUtils::logicalNOT(IMask& mask) {
  withMemoryRetry(pixels(mask.window()), [&] {
    KernelCall(*program_, "logicalNOT", kNotFunction)
        .memory(mask.handle())
        .enqueue(*context, mask.width(), mask.height());
    finishQueue(*context, kNotFunction);
  });
}

void MatteUtils::dilate(IMask& mask, int steps) {
  if (steps == 0) return;
  withMemoryRetry(mask.byteSize(), [&] {
    // A pass cannot read and write the same buffer, because neighbouring pixels would see values
    // already changed. The scratch mask gives the passes a second buffer to alternate with.
    IMaskPtr scratch = createMask(mask.size());
    // Only the sign goes to the kernel; the amount comes from the number of passes, each moving
    // the edge by one pixel.
    const cl_int s = steps > 0 ? 1 : -1;
    const int passes = std::abs(steps);
    cl_mem from = mask.handle(), to = scratch->handle();
    for (int pass = 0; pass < passes; ++pass) {
      KernelCall(*program_, "dilateMatte", kDilateFunction)
          .memory(from)
          .memory(to)
          .value(cl_int2{{s, s}})
          .enqueue(*context, mask.width(), mask.height());
      // After the swap, from names the buffer that was just written, which is the input of the
      // next pass.
      std::swap(from, to);
    }
    // An odd number of passes ends in the scratch buffer: with steps = 3 the writes go to scratch,
    // mask, scratch. The result is then copied back; an even number already ends in the mask.
    if (passes % 2 == 1) {
      const cl_int status = clEnqueueCopyBuffer(context->queue(), scratch->handle(), mask.handle(), 0, 0, mask.count(),
                                                0, nullptr, nullptr);
      if (status != CL_SUCCESS)
        throw CLException(kDilateFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                          "Failed to enqueue kernel to command queue");
    }
    // The queue is finished while the scratch mask is still alive, and a late memory error is
    // raised inside the retry.
    finishQueue(*context, kDilateFunction);
  });
}

void MatteUtils::copy(const IMask& source, IMask& destination) {
  withMemoryRetry(pixels(source.window()), [&] {
    // The kernel runs over the source, so the destination window comes first and the source window
    // second. Destination pixels outside the source window are not written.
    const CL::CLWindowBuf::Ptr windows = CL::clWindowBuffer({destination.window()}, &source.window(), context);
    KernelCall(*program_, "copyMatte", kCopyFunction)
        .memory(source.handle())
        .memory(destination.handle())
        .memory(windows->memory())
        .enqueue(*context, source.width(), source.height());
    finishQueue(*context, kCopyFunction);
  });
  destination.setNonZeroCount(source.nonZeroCount());
}

void MatteUtils::fill(IMask& mask, uint8_t value) {
  withMemoryRetry(mask.byteSize(), [&] {
    KernelCall(*program_, "fillMatte", kFillFunction)
        .memory(mask.handle())
        .value(static_cast<cl_uchar>(value))
        .enqueue(*context, mask.width(), mask.height());
    finishQueue(*context, kFillFunction);
  });
}

IMaskPtr MatteUtils::createMask(std::array<int32_t, 2> size) {
  return createMask(Kyr_ImageWindow{0, 0, static_cast<uint32_t>(size[0]), static_cast<uint32_t>(size[1])});
}

IMaskPtr MatteUtils::createMask(const Kyr_ImageWindow& window) { return std::make_shared<MaskCL>(*context, window); }

// The mask uses the buffer's own memory, so writes through one show up in the other. Columns
// become the width and rows the height.
IMaskPtr MatteUtils::createMask(const CLBuffer2D& buffer) {
  return std::make_shared<MaskCL>(
      buffer.memory(),
      Kyr_ImageWindow{0, 0, static_cast<uint32_t>(buffer.columns()), static_cast<uint32_t>(buffer.rows())}, true);
}

uint64_t MatteUtils::countNonZero(const IMask& mask) {
  // An empty mask has nothing to reduce, so the answer is given without running a kernel.
  if (mask.byteSize() == 0) return 0;
  return bufferUtils_->countNonZero(mask);
}

// Each work group reduces its share of the pixels to a top left and a bottom right corner; these
// are then reduced to one pair, on the device or by the host.
Kyr_ImageWindow MatteUtils::activeSubwindow(const IMask& mask) {
  const Kyr_ImageWindow& window = mask.window();
  const size_t n = pixels(window);
  const Kernel& kernel = *program_->kernel("activeSubwindow");
  size_t global = 0, local = 0;
  // The 16 is the local memory in bytes for each work item and has to agree with the 16 * local
  // handed to the kernel below.
  reductionWorkSize(kernel.workGroupSize(), n, 16, localMemorySize, global, local);
  // With no usable group size there is nothing to run, and the division below would be by zero.
  // The answer is the same empty window as for a mask without set pixels.
  if (local == 0) return Kyr_ImageWindow{window.c0, window.r0, 0, 0};
  const size_t groups = global / local;
  // One corner pair a work group, read back by the host.
  CLBuffer leftTops(groups, CL_TYPE_INT2, CLBuffer::BUF_READ_WRITE, CLBuffer::BUF_SHARED, context),
      rightBottoms(groups, CL_TYPE_INT2, CLBuffer::BUF_READ_WRITE, CLBuffer::BUF_SHARED, context);
  KernelCall(*program_, "activeSubwindow", kSubwindowFunction)
      .memory(mask.handle())
      .value(cl_int2{{static_cast<cl_int>(window.width), static_cast<cl_int>(window.height)}})
      .local(16 * local)
      .memory(leftTops.memory())
      .memory(rightBottoms.memory())
      .enqueue(*context, global, 1, local, false);

  // The order is left, top, right, bottom. The extreme starting values let the first real corner
  // replace them in the host loop.
  std::array<int32_t, 4> box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  CLBufferPtr lt, rb;
  // The device reduction is used only when groups hold more than one item. If it is not used, or
  // gives no buffer, the host loop below goes through the corners itself.
  if (local > 1) {
    lt = bufferUtils_->reduce(leftTops, CL_REDUCE_MIN);
    rb = bufferUtils_->reduce(rightBottoms, CL_REDUCE_MAX);
  }
  if (lt && rb) {
    const std::vector<int32_t> a = lt->read<int32_t>(), b = rb->read<int32_t>();
    if (a.size() < 2 || b.size() < 2)
      throw CLException(kSubwindowFunction, __LINE__, CL_INVALID_VALUE,
                        Translation::translated("CLException", "OpenCL error"), "Failed to read buffer object");
    box = {a[0], a[1], b[0], b[1]};
  } else {
    const std::vector<int32_t> a = leftTops.read<int32_t>(), b = rightBottoms.read<int32_t>();
    // Each group holds two integers, column then row, so group 3 is found at indices 6 and 7. The
    // bounds on both vectors stop the loop at an incomplete pair.
    for (size_t g = 0; 2 * g + 1 < a.size() && 2 * g + 1 < b.size(); ++g) {
      box[0] = std::min(box[0], a[2 * g]), box[1] = std::min(box[1], a[2 * g + 1]);
      box[2] = std::max(box[2], b[2 * g]), box[3] = std::max(box[3], b[2 * g + 1]);
    }
  }
  // No set pixel: an empty window at the mask's place.
  if (box[2] < box[0] || box[3] < box[1]) return Kyr_ImageWindow{window.c0, window.r0, 0, 0};
  // Corners are relative to the mask and inclusive. Columns 3 to 7 in a mask at column 10 give a
  // window starting at 13 with width 7 - 3 + 1 = 5.
  return Kyr_ImageWindow{box[0] + window.c0, box[1] + window.r0, static_cast<uint32_t>(box[2] - box[0] + 1),
                         static_cast<uint32_t>(box[3] - box[1] + 1)};
}

// The null test comes first, so the handle is read only from an existing mask; one without a
// buffer counts as invalid too.
bool MatteUtils::isValid(const IMaskPtr& mask) const { return mask && mask->handle(); }

IMaskPtr MatteUtils::toHostMask(const IMask& mask) {
  // The reference cast throws std::bad_cast for a mask that is not a device mask, whereas download
  // returns an empty image for it.
  const MaskCL& device = dynamic_cast<const MaskCL&>(mask);
  auto host = std::make_shared<MaskCLCPP>(mask.window());
  readBytes(*context, device.handle(), mask.byteSize(), host->image() ? host->image()->pix_data : nullptr,
            "virtual IMaskPtr GPU::MatteUtils::toHostMask(const IMask &)");
  // The transfer does not count pixels, so the known count is carried over; toDeviceMask does the
  // same in the other direction.
  host->setNonZeroCount(mask.nonZeroCount());
  return host;
}

IMaskPtr MatteUtils::toDeviceMask(const IMask& hostMask) {
  // Only a host mask's handle is the address of its pixels: a device mask's is an OpenCL object, never read as
  // pixels (the standard bad-cast error, as a host copy of a host mask raises).
  const MaskCLCPP& host = dynamic_cast<const MaskCLCPP&>(hostMask);
  // The device mask takes the host mask's window, so both have the same size and image position
  // and the bytes can be copied in one run.
  IMaskPtr device = createMask(host.window());
  writeBytes(*context, device->handle(), host.byteSize(), reinterpret_cast<const void*>(host.handle()),
             "virtual IMaskPtr GPU::MatteUtils::toDeviceMask(const IMask &)");
  device->setNonZeroCount(hostMask.nonZeroCount());
  return device;
}

void MatteUtils::warp(const IMask& source, const Kyr_Camera& sourceCamera, IMask& destination,
                      const Kyr_Camera& destinationCamera, const Kyr_Matrix33_f* homography) {
  // Both masks must be device masks; otherwise the method returns quietly and the destination
  // keeps its contents.
  if (!dynamic_cast<const MaskCL*>(&source) || !dynamic_cast<MaskCL*>(&destination)) return;
  // The order matters to the kernel: the source camera comes first, then the destination camera.
  const CL::CLCamBuf::Ptr cameras = CL::clCameraBuffer({sourceCamera, destinationCamera}, nullptr, context);
  const CL::CLWindowBuf::Ptr windows = CL::clWindowBuffer({destination.window()}, &source.window(), context);
  // Without a homography the kernel receives a null buffer in that argument, so the argument
  // positions stay the same in both cases.
  const CL::CLMat33Buf::Ptr matrix = homography ? CL::clHomographyBuffer(*homography, context) : nullptr;
  // The global size is the destination's, since the warp looks up a source pixel for each
  // destination pixel and so leaves no holes.
  KernelCall(*program_, "warpMatte", kWarpFunction)
      .memory(source.handle())
      .memory(stMapsPlaceholder->handle())
      .memory(cameras->memory())
      .memory(windows->memory())
      .memory(matrix ? matrix->memory() : nullptr)
      .memory(destination.handle())
      .enqueue(*context, destination.width(), destination.height());
}

}  // namespace GPU
