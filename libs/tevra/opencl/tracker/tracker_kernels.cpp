#include "tevra/opencl/tracker/tracker_kernels.h"

#include "tevra/opencl/structure_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace GPU {
namespace {

cl_int2 int2Of(int x, int y) {
  cl_int2 value;
  value.s[0] = x, value.s[1] = y;
  return value;
}
cl_int2 int2Of(LevelSize size) { return int2Of(size.width, size.height); }

cl_float4 cameraOf(const InternalCamera& camera) {
  cl_float4 value;
  value.s[0] = camera.cx, value.s[1] = camera.cy, value.s[2] = camera.zh, value.s[3] = 0;
  return value;
}

// The smoothing of every level: a Gaussian of this many taps and sigma over the level's window and this margin.
constexpr int kSmoothingTaps = 7;
constexpr float kSmoothingSigma = 1.0f;
constexpr int kSmoothingMargin = 4;

Kyr_ImageWindow kyrWindowOf(Window w) {
  return {w.c0, w.r0, static_cast<uint32_t>(std::max(w.width, 0)), static_cast<uint32_t>(std::max(w.height, 0))};
}

}  // namespace

Window expandWindow(Window window, Window bounds, int marginX, int marginY) {
  const int c0 = std::max(window.c0 - marginX, bounds.c0), r0 = std::max(window.r0 - marginY, bounds.r0);
  const int right = std::min(window.c0 + window.width + marginX, bounds.c0 + bounds.width);
  const int bottom = std::min(window.r0 + window.height + marginY, bounds.r0 + bounds.height);
  return {c0, r0, right - c0, bottom - r0};
}

BufferKernelsF::BufferKernelsF(GPUContextPtr context) : KernelFamily(std::move(context), "BufferKernelsF") {
  addProgram(kTrackerKernelFolder, "buffer__kernelsF.cl",
             {"selectChannelUC", "selectChannelUS", "selectChannelF", "convertMask", "convertBitMask",
              "transformFeatures", "imageGradientMaskFromBuffer", "imageGradientMaskFromBuffer_Unfixed",
              "extractSTmapXYfromRGB", "computeReduceIndex"});
}

void BufferKernelsF::selectChannel(const CLBuffer& source, CL_Type type, int channels, int channel,
                                   CLBuffer& destination) const {
  const char* name = type == CL_TYPE_UCHAR    ? "selectChannelUC"
                     : type == CL_TYPE_USHORT ? "selectChannelUS"
                                              : "selectChannelF";
  const cl_int count = static_cast<cl_int>(destination.count());
  launch(name, {destination.count(), 0}, {0, 0}, source, cl_int(channels), cl_int(channel), destination, count);
}

void BufferKernelsF::convertMask(const CLBuffer& matte, CLBuffer& mask) const {
  launch("convertMask", {mask.count(), 0}, {0, 0}, matte, mask, static_cast<cl_int>(mask.count()));
}

void BufferKernelsF::convertKyrMask(const Kyr_Image& matte, CLBuffer& mask) const {
  const size_t width = matte.width, height = matte.height;
  if (matte.type != KYR_BOOL && matte.type != KYR_UCHAR)
    throw Exception("void GPU::BufferKernelsF::convertKyrMask(const Kyr_Image &, CLBuffer2DMask *)", __LINE__,
                    "Track matte is not supported", "Track matte must be KYR_UCHAR/KYR_BOOL", kTrackingError);
  if (width * height != mask.count())
    throw Exception("void GPU::BufferKernelsF::convertKyrMask(const Kyr_Image &, CLBuffer2DMask *)", __LINE__,
                    "Calculation error", "Matte and mask differ in size", kTrackingError);
  if (width * height == 0) return;
  const cl_int count = static_cast<cl_int>(mask.count());
  if (matte.type == KYR_UCHAR) {
    CLBuffer bytes(width * height, CL_TYPE_UCHAR, CLBuffer::BUF_READ_ONLY, context());
    const size_t origin[3] = {0, 0, 0}, region[3] = {width, height, 1};
    const cl_int status = clEnqueueWriteBufferRect(context()->queue(), bytes.memory(), CL_TRUE, origin, origin, region,
                                                   width, 0, matte.stride, 0, matte.pix_data, 0, nullptr, nullptr);
    if (status != CL_SUCCESS)
      throw CLException("GPU::BufferKernelsF::convertKyrMask", __LINE__, status, "OpenCL error",
                        "Failed to write buffer object");
    launch("convertMask", {mask.count(), 0}, {0, 0}, bytes, mask, count);
    return;
  }
  // Each row's bits are their own run of words; the rows are put side by side for the device.
  const size_t wordsPerRow = (width + 31) / 32;
  std::vector<uint32_t> words(wordsPerRow * height);
  for (size_t y = 0; y < height; ++y) std::copy_n(matte.bit_rows[y].data, wordsPerRow, words.data() + y * wordsPerRow);
  CLBuffer packed(words.size(), CL_TYPE_UINT, CLBuffer::BUF_READ_ONLY, context());
  if (const int status = packed.upload(words.data()); status != CL_SUCCESS)
    throw CLException("GPU::BufferKernelsF::convertKyrMask", __LINE__, status, "OpenCL error",
                      "Failed to write buffer object");
  launch("convertBitMask", {mask.count(), 0}, {0, 0}, packed, static_cast<cl_int>(wordsPerRow),
         static_cast<cl_int>(width), mask, count);
}

bool BufferKernelsF::readSTmap(const Kyr_Camera& camera, CLBuffer& mapX, CLBuffer& mapY) const {
  const Kyr_Image* map = camera.type == KYR_STMAP_CAMERA ? camera.nonlinear.stmap.dir_map : nullptr;
  if (!map || map->format != KYR_FORMAT_RGB || map->type != KYR_FLOAT) return false;
  const size_t width = map->width, height = map->height;
  if (width * height == 0 || mapX.count() != width * height || mapY.count() != width * height) return false;
  CLBuffer rgb(width * height * 3, CL_TYPE_FLOAT, CLBuffer::BUF_READ_ONLY, context());
  const size_t origin[3] = {0, 0, 0}, region[3] = {width * 12, height, 1};
  const cl_int status = clEnqueueWriteBufferRect(context()->queue(), rgb.memory(), CL_TRUE, origin, origin, region,
                                                 width * 12, 0, map->stride, 0, map->pix_data, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException("bool GPU::BufferKernelsF::readSTmap(const Kyr_Camera &, CLBuffer2D &, CLBuffer2D &)", __LINE__,
                      status, "OpenCL error", "Failed to write buffer object");
  launch("extractSTmapXYfromRGB", {width, height}, {0, 0}, rgb, mapX, mapY);
  return true;
}

/// The gradient-mask test of image patches, chosen once a process: the older single-pixel test only when
/// TEVRA_GRAD_MASK_FIX is "0".
bool useFixedGradientMask() {
  static const bool fixed = [] {
    const char* value = std::getenv("TEVRA_GRAD_MASK_FIX");
    return !(value && std::string_view(value) == "0");
  }();
  return fixed;
}

IImage2DPtr BufferKernelsF::createImagePatch(const Kyr_ImageWindow& window, const CLBuffer& level, LevelSize size,
                                             CLBufferPtr& windowBuffer, IImageUtils& imageUtils) const {
  static constexpr const char* kFunction =
      "IImage2DPtr GPU::BufferKernelsF::createImagePatch(const Kyr_ImageWindow &, CLBuffer2D &, "
      "CL::CLWindowBuf::Ptr &)";
  if (window.c0 < 0 || window.r0 < 0 || window.width == 0 || window.height == 0 ||
      window.c0 + int64_t(window.width) > size.width || window.r0 + int64_t(window.height) > size.height)
    throw Exception(kFunction, __LINE__, "Calculation error", "The patch window is outside the level", kTrackingError);
  IImage2DPtr patch =
      imageUtils.createImageForType({int32_t(window.width), int32_t(window.height)}, CL_TYPE_FLOAT4, true);
  if (!patch)
    throw Exception(kFunction, __LINE__, "Calculation error", "Cannot create the patch image", kTrackingError);
  windowBuffer = CL::clWindowBuffer({window}, nullptr, context());
  const cl_mem image = patch->handle();
  launch(useFixedGradientMask() ? "imageGradientMaskFromBuffer" : "imageGradientMaskFromBuffer_Unfixed",
         {window.width, window.height}, {0, 0}, level, image, *windowBuffer, int2Of(size));
  return patch;
}

void BufferKernelsF::transformFeatures(const CLBuffer& positions, LevelSize size, float zh, const Kyr_Matrix33_f& h,
                                       CLBuffer& transformed, CLBuffer& points) const {
  if (positions.count() == 0) return;
  const CLBufferPtr homography = CL::clHomographyBuffer(h, context());
  launch("transformFeatures", {positions.count(), 0}, {0, 0}, positions, int2Of(size), zh, *homography, transformed,
         points);
}

PyramidKernels::PyramidKernels(GPUContextPtr context, ICommonBackendPtr backend)
    : KernelFamily(std::move(context), "PyramidKernels"), backend_(std::move(backend)) {
  addProgram(kTrackerKernelFolder, "ImageProcKernelsF.cl", {"maskImage", "halveImage"});
  addProgram(kTrackerKernelFolder, "ImageProcKernelsUC.cl", {"halveImage", "halveMask"}, "UC.");
}

void PyramidKernels::halveImage(const CLBuffer& source, LevelSize sourceSize, CLBuffer& destination,
                                LevelSize destinationSize) const {
  const std::string name = source.type() == CL_TYPE_UCHAR ? "UC.halveImage" : "halveImage";
  launch(name, {size_t(destinationSize.width), size_t(destinationSize.height)}, {0, 0}, source, int2Of(sourceSize),
         destination, int2Of(destinationSize));
}

void PyramidKernels::halveMask(const CLBuffer& source, LevelSize sourceSize, CLBuffer& destination,
                               LevelSize destinationSize) const {
  launch("UC.halveMask", {size_t(destinationSize.width), size_t(destinationSize.height)}, {0, 0}, source,
         int2Of(sourceSize), destination, int2Of(destinationSize));
}

void PyramidKernels::maskImage(CLBuffer& image, const CLBuffer& mask) const {
  launch("maskImage", {image.count(), 0}, {0, 0}, image, mask, static_cast<cl_int>(image.count()));
}

void PyramidKernels::smooth(const CLBufferPtr& image, LevelSize size, Window window, const CLBufferPtr& smoothed,
                            bool zeroOutside) const {
  const Window level{0, 0, size.width, size.height};
  const Window working = expandWindow(window, level, kSmoothingMargin, kSmoothingMargin);
  if (zeroOutside) smoothed->fill(0);  // zero is the same bytes for floats
  if (working.width <= 0 || working.height <= 0) return;
  CL_Host_Matte source{kyrWindowOf(level), image, {}, -1}, destination{kyrWindowOf(level), smoothed, {}, -1};
  IImageProc& proc = *backend_->imageProc();
  proc.gaussianBlur(source, destination, kyrWindowOf(working), kSmoothingTaps, kSmoothingSigma);
  proc.scale(destination, destination, kyrWindowOf(working), 1.0f / 255.0f);
}

WarpKernels::WarpKernels(GPUContextPtr context, ICommonBackendPtr backend)
    : KernelFamily(std::move(context), "WarpKernels"), backend_(std::move(backend)) {
  addProgram(kTrackerKernelFolder, "image_warp__kernels.cl",
             {"warpImageMask", "warpMaskAndOverlap", "warpImageMaskSTmapProjection"});
}

void WarpKernels::warpImageMask(const CLBuffer& source, const CLBuffer& sourceMask, LevelSize sourceSize,
                                const CLBuffer& homography, CLBuffer& destination, CLBuffer& destinationMask,
                                LevelSize destinationSize) const {
  launch("warpImageMask", {size_t(destinationSize.width), size_t(destinationSize.height)}, {0, 0}, source, sourceMask,
         int2Of(sourceSize), homography, destination, destinationMask, int2Of(destinationSize));
}

void WarpKernels::warpImageMaskCameraProjection(const CLBufferPtr& source, const CLBuffer* sourceMask, LevelSize size,
                                                const Kyr_Camera& camera, const CLBufferPtr& destination,
                                                const CLBuffer& destinationMask) const {
  constexpr const char* kFunction =
      "void GPU::WarpKernels::warpImageMaskCameraProjection(CLBuffer2D *, CLBuffer2DMask *, const Kyr_Camera &, "
      "CLBuffer2D *, CLBuffer2DMask *)";
  if (!backend_)
    throw Exception(kFunction, __LINE__, "Calculation error", "No image utilities for the lens", kTrackingError);
  const Kyr_ImageWindow whole = kyrWindowOf({0, 0, size.width, size.height});
  IImageUtils& images = *backend_->imageUtils();
  const std::array<int32_t, 2> extent{size.width, size.height};
  const IImage2DPtr input = images.createImageForType(extent, source->type(), false);
  const IImage2DPtr output = images.createImageForType(extent, source->type(), false);
  if (!input || !output)
    throw Exception(kFunction, __LINE__, "Calculation error", "No device image for the level", kTrackingError);
  CL_Host_Matte in{whole, source, {}, -1}, out{whole, destination, {}, -1};
  images.copyBufferToImage(in, *input, true);
  images.undistort(*input, camera, *output);
  images.copyImageToBuffer(*output, out, true);

  IMatteUtils& mattes = *backend_->matteUtils();
  CLBuffer full(size.pixels(), CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, context());
  if (!sourceMask) {
    if (const int status = full.fill(255); status != CL_SUCCESS)
      throw CLException(kFunction, __LINE__, status, "OpenCL error", "Failed to write buffer object");
  }
  const MaskCL from(sourceMask ? sourceMask->memory() : full.memory(), whole, true);
  MaskCL to(destinationMask.memory(), whole, true);
  mattes.undistort(from, camera, to);
  context()->finish();
}

void WarpKernels::warpImageMaskSTmapProjection(const CLBuffer& source, const CLBuffer* sourceMask, LevelSize size,
                                               const CLBuffer& mapX, const CLBuffer& mapY, LevelSize mapSize,
                                               CLBuffer& destination, CLBuffer& destinationMask) const {
  constexpr const char* kFunction = "void GPU::WarpKernels::warpImageMaskSTmapProjection(...)";
  const auto checked = [&](int status) {
    if (status != CL_SUCCESS)
      throw CLException(kFunction, __LINE__, status, "OpenCL error", "Failed to write buffer object");
  };
  checked(destination.fill(0));
  checked(destinationMask.fill(0));
  CLBuffer inside(size.pixels(), CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE, context());
  if (!sourceMask) checked(inside.fill(255));
  launch("warpImageMaskSTmapProjection", {size_t(size.width), size_t(size.height)}, {0, 0}, source,
         sourceMask ? *sourceMask : inside, mapX, mapY, cl_int(mapSize.width), cl_int(mapSize.height), destination,
         destinationMask, cl_int(clTypeSizeBytes(source.type())));
}

size_t WarpKernels::warpMaskAndOverlap(const CLBuffer& mask, LevelSize size, Window window, const CLBuffer& homography,
                                       const InternalCamera& camera, IBufferUtils& bufferUtils) const {
  if (window.width <= 0 || window.height <= 0) return 0;
  CLBuffer landed(static_cast<size_t>(window.width) * window.height, CL_TYPE_UCHAR, CLBuffer::BUF_READ_WRITE,
                  context());
  cl_int4 area;
  area.s[0] = window.c0, area.s[1] = window.r0, area.s[2] = window.width, area.s[3] = window.height;
  launch("warpMaskAndOverlap", {size_t(window.width), size_t(window.height)}, {0, 0}, mask, int2Of(size), area,
         homography, cameraOf(camera), landed);
  return bufferUtils.countNonZero(*bufferUtils.toIBuffer(landed));
}

}  // namespace GPU
