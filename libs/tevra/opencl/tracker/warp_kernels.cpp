/*
 * Warps images and byte masks on the GPU, and counts how much of a mask still overlaps itself
 * after a homography. The homography and ST-map paths launch kernels from one program added by the
 * constructor, while lens removal is handed to the backend's image and matte utilities. The three
 * image warps zero both outputs before the work that fills them. The two homography methods share
 * a window check and pass the window, the whole frame and the matrix as small device records. The
 * overlap count is finished on the host from one partial sum per work group, and the output window
 * of a homography warp is computed on the host too.
 */
#include "tevra/opencl/tracker/warp_kernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kyrrel/linalg/fixed_matrix.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/buffer_utils.h"
#include "tevra/opencl/structure_buffers.h"
#include "tevra/opencl/tracker/level_conversions.h"

namespace GPU {
namespace {

// These signature texts label errors: they go into the exceptions and into launchAs, so a failure
// in a shared helper such as checkWindow is reported under the warp that called it.
constexpr const char* kOverlapFunction =
    "int GPU::WarpKernels::warpMaskAndOverlap(const CLBuffer2DMask &, const Kyr_ImageWindow &, const Kyr_Matrix33_f "
    "&)";
constexpr const char* kStMapFunction =
    "void GPU::WarpKernels::warpImageMaskSTmapProjection(const CLBuffer2D *, const CLBuffer2DMask *, const "
    "Kyr_Camera &, CLBuffer2D *, CLBuffer2DMask *, CLBuffer2DPtr, CLBuffer2DPtr)";
constexpr const char* kWarpFunction =
    "void GPU::WarpKernels::warpImageMask(const CLBuffer2D *, const CLBuffer2DMask *, const Kyr_ImageWindow &, "
    "Kyr_Matrix33_f &, CLBuffer2D *, CLBuffer2DMask *, Kyr_ImageWindow &)";

/// The homography as the kernels read it: converted to double on the host and stored as rows of float3.
CL::CLMat33Buf::Ptr homographyBuffer(const Kyr_Matrix33_f& h, const GPUContextPtr& context) {
  // Widening float to double is exact, so the device record starts from the same nine values the
  // caller gave.
  const Kyr_Matrix33 d{h.xx, h.xy, h.xz, h.yx, h.yy, h.yz, h.zx, h.zy, h.zz};
  return CL::clHomographyBuffer(std::vector<Kyr_Matrix33>{d}, context);
}

/// A window of the frame that the kernels may read and write; a window reaching outside it is refused.
void checkWindow(const Kyr_ImageWindow& window, LevelSize size, const char* function) {
  // The sums are made in 64 bits because a 32-bit width added to the start could wrap and pass the
  // test. The right and bottom edges are exclusive: in a frame 1920 wide, c0 = 1900 with width 20
  // reaches 1920 and is accepted, width 21 is refused.
  if (window.c0 < 0 || window.r0 < 0 || window.c0 + int64_t(window.width) > size.width ||
      window.r0 + int64_t(window.height) > size.height)
    throw Exception(function, __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "The window is outside the image", kTrackingError);
}

}  // namespace

// Both the backend and the buffer kernels may be null. The lens warp refuses to run without a
// backend, and the fills fall back to CLBuffer::fill without the buffer kernels.
WarpKernels::WarpKernels(DeviceKernelInfo deviceInfo, GPUContextPtr context, ICommonBackendPtr backend,
                         std::shared_ptr<const BufferKernelsF> bufferKernels)
    : KernelFamily(std::move(context), "WarpKernels"),
      deviceInfo_(deviceInfo),
      backend_(std::move(backend)),
      bufferKernels_(std::move(bufferKernels)) {
  // The names listed here are the ones the methods below pass to launchAs, so a kernel must be
  // renamed in both places.
  addProgram(kTrackerKernelFolder, "image_warp__kernels.cl",
             {"warpImageMaskHomography", "warpImageMaskHomographyFloat", "warpImageMaskSTmapProjection",
              "warpMaskHomographyOverlap"});
  // Must follow addProgram, which makes the kernel available. The size is kept because each
  // overlap count needs it to split its work.
  overlapGroupSize_ = kernel("warpMaskHomographyOverlap").workGroupSize();
}

// Each work group leaves one partial count in `result`, and the host adds them up. This avoids a
// second reduction pass on the device at the price of a blocking read.
int WarpKernels::warpMaskAndOverlap(const CLBuffer& mask, LevelSize size, const Kyr_ImageWindow& window,
                                    const Kyr_Matrix33_f& homography) const {
  const size_t n = size_t(window.width) * window.height;
  // An empty window returns before the bounds check, so it counts 0 wherever it lies.
  // warpImageMask checks first and refuses an empty window that starts outside the frame.
  if (n == 0) return 0;
  checkWindow(window, size, kOverlapFunction);
  // The mask must cover the whole frame and not just the window, because the homography can carry
  // a window pixel to any place in the frame.
  if (mask.count() < size.pixels())
    throw CLException(kOverlapFunction, __LINE__, CL_INVALID_BUFFER_SIZE,
                      Translation::translated("Tracker", "Calculation error"),
                      "Enqueue kernel onto command queue failed");
  size_t global = 0, local = 0;
  // Sets the global and local sizes and returns the bytes of local memory each group gets through
  // LocalMemory below.
  const size_t bytes = reductionWorkSize(overlapGroupSize_, n, 4, deviceInfo_.localMemSize, global, local);
  // One result slot per group: a global size of 1024 with a local size of 64 gives 16. A local
  // size of 0 would divide by zero, so it becomes 0 groups and is refused next.
  const size_t groups = local ? global / local : 0;
  if (groups == 0)
    throw CLException(kOverlapFunction, __LINE__, CL_INVALID_WORK_GROUP_SIZE,
                      Translation::translated("Tracker", "Calculation error"),
                      "Enqueue kernel onto command queue failed");
  CLBuffer result(groups, CL_TYPE_UINT, CLBuffer::BUF_READ_WRITE, context());
  const CL::CLWindowBuf::Ptr windowBuffer = CL::clWindowBuffer(&window, context());
  const Kyr_ImageWindow whole = wholeWindowOf(size);
  const CL::CLWindowBuf::Ptr frameBuffer = CL::clWindowBuffer(&whole, context());
  const CL::CLMat33Buf::Ptr h = homographyBuffer(homography, context());
  launchAs(kOverlapFunction, LaunchCheck::Unchecked, "warpMaskHomographyOverlap", {global, 0}, {local, 0}, mask,
           *windowBuffer, *frameBuffer, *h, result, LocalMemory{bytes}, cl_uint(n));
  const std::vector<uint32_t> sums = result.read<uint32_t>();
  if (sums.size() < groups)
    throw CLException(kOverlapFunction, __LINE__, CL_OUT_OF_RESOURCES,
                      Translation::translated("CLException", "OpenCL error"), "Failed to read buffer object");
  // Summed in 64 bits so that adding many 32-bit partial counts cannot wrap before the conversion
  // to int.
  uint64_t total = 0;
  for (uint32_t s : sums) total += s;
  return static_cast<int>(total);
}

// Validation comes first, so a refused call leaves the outputs as they were. After that both
// outputs are cleared in full, and the kernel runs over the window's pixels alone.
void WarpKernels::warpImageMask(const CLBuffer& source, const CLBuffer& sourceMask, LevelSize size,
                                const Kyr_ImageWindow& window, const Kyr_Matrix33_f& homography, CLBuffer& output,
                                CLBuffer& outputMask, Kyr_ImageWindow& outputWindow) const {
  checkWindow(window, size, kWarpFunction);
  // The output must share the source's type because the kernel is chosen from the source type
  // alone and handles both buffers.
  if (source.count() < size.pixels() || sourceMask.count() < size.pixels() || output.count() < size.pixels() ||
      outputMask.count() < size.pixels() || output.type() != source.type())
    throw CLException(kWarpFunction, __LINE__, CL_INVALID_BUFFER_SIZE,
                      Translation::translated("Tracker", "Calculation error"),
                      "Enqueue kernel onto command queue failed");
  const auto zeroed = [&](int status) {
    if (status != CL_SUCCESS)
      throw CLException(kWarpFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                        "Failed to fill");
  };
  // The two branches give the same contents, as a float whose bytes are all zero is 0.0.
  // CLBuffer::fill reports failure by a status, which `zeroed` turns into an exception.
  if (bufferKernels_) {
    bufferKernels_->fillBuffer(output, 0);
    bufferKernels_->fillBuffer(outputMask, 0);
  } else {
    zeroed(output.fill(0));
    zeroed(outputMask.fill(0));
  }
  const size_t n = size_t(window.width) * window.height;
  // With an empty window nothing is launched and the outputs stay all zero.
  if (n > 0) {
    const CL::CLWindowBuf::Ptr windowBuffer = CL::clWindowBuffer(&window, context());
    const Kyr_ImageWindow whole = wholeWindowOf(size);
    const CL::CLWindowBuf::Ptr frameBuffer = CL::clWindowBuffer(&whole, context());
    const CL::CLMat33Buf::Ptr h = homographyBuffer(homography, context());
    // Any type other than 8-bit goes to the float kernel, so callers should pass byte or float
    // images.
    launchAs(kWarpFunction, LaunchCheck::Unchecked,
             source.type() == CL_TYPE_UCHAR ? "warpImageMaskHomography" : "warpImageMaskHomographyFloat", {n, 0},
             {0, 0}, source, sourceMask, *windowBuffer, *frameBuffer, *h, output, outputMask);
  }
  outputWindow = warpedWindow(window, size, homography);
}

// A homography that adds 10 to x shows the direction: the inverse subtracts 10, so a window at c0
// = 100 of width 50 becomes left 90, right 140, width 50. At c0 = 5 the left edge falls to -5 and
// is clamped to 0, the right edge is 45, and the width shrinks to 45.
Kyr_ImageWindow warpedWindow(const Kyr_ImageWindow& window, LevelSize size, const Kyr_Matrix33_f& homography) {
  // The window's corners carried back by the inverse, by its first two rows only, clipped to the frame.
  const Kyr_Matrix33 a{homography.xx, homography.xy, homography.xz, homography.yx, homography.yy,
                       homography.yz, homography.zx, homography.zy, homography.zz};
  Kyr_Matrix33 b{};
  int error = 0;
  if (!kyr_mat33_invert_q(&a, &b, &error) || error != 0) return {0, 0, 0, 0};
  const double x0 = window.c0, y0 = window.r0, x1 = x0 + window.width, y1 = y0 + window.height;
  // Starting from infinities lets the first corner replace all four limits. Every corner is tried
  // because a rotation or mirror can make any of them the extreme one.
  double lowX = INFINITY, lowY = INFINITY, highX = -INFINITY, highY = -INFINITY;
  for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
    const double u = b.xx * x + b.xy * y + b.xz, v = b.yx * x + b.yy * y + b.yz;
    lowX = std::min(lowX, u), lowY = std::min(lowY, v), highX = std::max(highX, u), highY = std::max(highY, v);
  }
  const double w = size.width, h = size.height;
  // Clamped to the frame in double before converting: a corner carried far out by a near-singular homography must
  // not overflow the conversion.
  const int left = static_cast<int>(std::trunc(std::clamp(lowX, 0.0, w)));
  const int top = static_cast<int>(std::trunc(std::clamp(lowY, 0.0, h)));
  // Truncation drops a partly covered last column or row: a right edge of 140.7 becomes 140.
  const int right = static_cast<int>(std::trunc(std::clamp(highX, 0.0, w)));
  const int bottom = static_cast<int>(std::trunc(std::clamp(highY, 0.0, h)));
  // A negative difference would turn into a huge unsigned size, so it is held at 0.
  return {left, top, static_cast<uint32_t>(std::max(right - left, 0)),
          static_cast<uint32_t>(std::max(bottom - top, 0))};
}

// The image travels from buffer to device image, through the lens removal, and back to a buffer,
// then is scaled in place. The mask takes its own route through the matte utilities.
void WarpKernels::warpImageMaskCameraProjection(const CLBufferPtr& source, const CLBuffer* sourceMask, LevelSize size,
                                                const Kyr_Camera& camera, const CLBufferPtr& destination,
                                                CLBuffer& destinationMask) const {
  constexpr const char* kFunction =
      "void GPU::WarpKernels::warpImageMaskCameraProjection(CLBuffer2D *, CLBuffer2DMask *, const Kyr_Camera &, "
      "CLBuffer2D *, CLBuffer2DMask *)";
  // Tested before the outputs are cleared, so a missing backend leaves them untouched.
  if (!backend_)
    throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "No image utilities for the lens", kTrackingError);
  const Kyr_ImageWindow whole = wholeWindowOf(size);
  IImageUtils& images = *backend_->imageUtils();
  // The outputs start as zero bytes, so that a failure of any later step, the device images' included, leaves no
  // earlier contents behind.
  if (bufferKernels_) {
    bufferKernels_->fillBuffer(*destination, 0);
    bufferKernels_->fillBuffer(destinationMask, 0);
  } else {
    for (CLBuffer* buffer : {destination.get(), &destinationMask})
      if (const int status = buffer->fill(0); status != CL_SUCCESS)
        throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                          "Failed to fill");
  }
  // Without a source mask every pixel counts: a temporary mask of 255s.
  CLBuffer full(size.pixels(), CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, context());
  if (!sourceMask) {
    if (const int status = full.fill(255); status != CL_SUCCESS)
      throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                        "Failed to write buffer object");
  }
  const std::array<int32_t, 2> extent{size.width, size.height};
  // Two images are needed because the lens removal reads one while writing the other.
  const IImage2DPtr input = images.createImageForType(extent, source->type(), false);
  const IImage2DPtr output = images.createImageForType(extent, source->type(), false);
  if (!input || !output)
    throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "No device image for the level", kTrackingError);
  // Both records wrap the callers' buffers for the full frame. `out` serves twice, as target of
  // the copy back and as source and target of the scaling.
  CL_Host_Matte in{whole, source, {}, -1}, out{whole, destination, {}, -1};
  images.copyBufferToImage(in, *input, true);
  images.undistort(*input, camera, *output);
  images.copyImageToBuffer(*output, out, true);
  // The undistorted image on the unit scale of the lens-free path: 16-bit sources by 1/65535, float ones as they
  // are, all others by 1/255.
  const CL_Type sourceType = source->type();
  if (sourceType != CL_TYPE_FLOAT) {
    const bool wide = sourceType == CL_TYPE_USHORT || sourceType == CL_TYPE_SHORT;
    // Full scale lands at about 1 either way: 255 x 0.003921569 and 65535 x 1.5259022e-05.
    backend_->imageProc()->scale(out, out, whole, wide ? 1.5259022e-05f : 0.003921569f);
  }

  IMatteUtils& mattes = *backend_->matteUtils();
  // `full` is declared outside the branch that fills it because its memory is still needed here.
  const MaskCL from(sourceMask ? sourceMask->memory() : full.memory(), whole, true);
  MaskCL to(destinationMask.memory(), whole, true);
  mattes.undistort(from, camera, to);
  context()->finish();
}

// The caller provides image and mask buffers for every pixel of `size`, and map planes that cover
// `mapSize`.
void WarpKernels::warpImageMaskSTmapProjection(const CLBuffer& source, const CLBuffer* sourceMask, LevelSize size,
                                               const CLBuffer& mapX, const CLBuffer& mapY, LevelSize mapSize,
                                               CLBuffer& destination, CLBuffer& destinationMask) const {
  constexpr const char* kFunction = kStMapFunction;
  const auto checked = [&](int status) {
    if (status != CL_SUCCESS)
      throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                        "Failed to write buffer object");
  };
  checked(destination.fill(0));
  checked(destinationMask.fill(0));
  CLBuffer inside(size.pixels(), CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, context());
  // Filled with 1 and not 255 because the output mask takes over the source mask's byte. When a
  // source mask is given, `inside` is neither filled nor passed on.
  if (!sourceMask) checked(inside.fill(1));
  // One work item per output pixel. A single kernel serves all pixel types, so the element size in
  // bytes goes along, such as 1 for 8-bit and 4 for float.
  launchAs(kFunction, LaunchCheck::Unchecked, "warpImageMaskSTmapProjection", {size_t(size.width), size_t(size.height)},
           {0, 0}, source, sourceMask ? *sourceMask : inside, mapX, mapY, cl_int(mapSize.width), cl_int(mapSize.height),
           destination, destinationMask, cl_int(clTypeSizeBytes(source.type())));
}

}  // namespace GPU
