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

GradientKernels::GradientKernels(GPUContextPtr context, IBufferUtilsPtr bufferUtils)
    : KernelFamily(std::move(context), "GradientKernels"), bufferUtils_(std::move(bufferUtils)) {
  addProgram(kTrackerKernelFolder, "image_gradient__kernels.cl",
             {"grad2ImageWithWindow", "grad2ImageWithWindowFloat", "computeGrad2Threshold",
              "selectFeaturesXYVFromSmoothThreshold", "computeBinaryInlierFlags"});
  localMemory_ = readDeviceKernelInfo(*this->context()).localMemSize;
}

void GradientKernels::computeGrad2(CLBuffer& grad2, const CLBuffer& image, const CLBuffer& mask, LevelSize size,
                                   Window window) const {
  if (window.width <= 0 || window.height <= 0) return;
  if (window.c0 != 0 || window.r0 != 0 || window.width != size.width || window.height != size.height)
    check(grad2.fill(0), "Failed to write buffer object");
  launch(image.type() == CL_TYPE_UCHAR ? "grad2ImageWithWindow" : "grad2ImageWithWindowFloat",
         {size_t(window.width) * window.height, 0}, {0, 0}, image, mask, grad2, cl_uint(size.width),
         cl_uint(size.height), cl_uint(window.c0), cl_uint(window.r0), cl_uint(window.width));
}

GradientKernels::Selection GradientKernels::passStatistics(const CLBuffer& grad2, const CLBuffer& mask, LevelSize size,
                                                           Window window, uint32_t threshold) const {
  const Kernel& k = kernel("computeGrad2Threshold");
  const size_t n = size_t(window.width) * window.height;
  size_t global = 0, local = 0;
  const size_t bytes = reductionWorkSize(k.workGroupSize(), n, 24, localMemory_, global, local);
  const size_t groups = local ? global / local : 0;
  CLBuffer stats(6 * groups, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context());
  launch("computeGrad2Threshold", {global, 0}, {local, 0}, grad2, mask, stats, LocalMemory{bytes}, cl_uint(n),
         cl_uint(window.width), cl_uint(size.width), cl_uint(window.c0), cl_uint(window.r0), cl_uint(threshold));
  const std::vector<float> s = stats.read<float>();
  if (s.size() < 6 * groups) check(CL_OUT_OF_RESOURCES, "Failed to read buffer object");
  Selection result;
  for (size_t g = 0; g < groups; ++g) {
    result.count += s[g];
    result.maxX = std::max(result.maxX, s[groups + g]), result.maxY = std::max(result.maxY, s[2 * groups + g]);
    result.minX = std::min(result.minX, s[3 * groups + g]), result.minY = std::min(result.minY, s[4 * groups + g]);
    result.total += s[5 * groups + g];
  }
  return result;
}

uint32_t GradientKernels::selectFeaturesXYVFromSmooth(const CLBuffer& grad2, const CLBuffer& smooth,
                                                      const CLBuffer& mask, LevelSize size, Window window,
                                                      double fraction, double minimumSpread, CLBuffer& xy,
                                                      CLBuffer& values) const {
  // The threshold is searched by halving between 0 and twice the mean squared gradient of the masked pixels, so
  // that about the wanted fraction of them survives while the survivors still span most of the region.
  uint32_t low = 0, high = 2, t = 0, accepted = 1;
  Selection first;
  for (;;) {
    const Selection pass = passStatistics(grad2, mask, size, window, t);
    if (t == 0) {
      first = pass;
      if (first.count <= 0) {
        accepted = 0;
        break;
      }
      high = static_cast<uint32_t>(std::ceil(2.0f * first.total / first.count));
    }
    const float kept = pass.count / first.count;
    // A region one pixel wide or high has no extent on that axis: the other decides the spread.
    const float spanX = first.maxX - first.minX, spanY = first.maxY - first.minY;
    const float spread =
        (spanX > 0 ? (pass.maxX - pass.minX) / spanX : 1.0f) * (spanY > 0 ? (pass.maxY - pass.minY) / spanY : 1.0f);
    if (spread >= minimumSpread) {
      accepted = t;
      if (std::abs(kept - fraction) < 0.02) break;
    }
    if (fraction <= kept)
      low = t;
    else
      high = t;
    t = (low + high) / 2;
    if (high - t <= 1) break;
  }
  launch("selectFeaturesXYVFromSmoothThreshold", {size_t(window.width), size_t(window.height)}, {0, 0}, grad2, smooth,
         mask, xy, values, cl_uint(size.width), cl_uint(window.c0), cl_uint(window.r0), cl_uint(accepted));
  return accepted;
}

size_t GradientKernels::reduceValidFeatures(CLBufferPtr& xy, CLBufferPtr& values,
                                            const BufferKernelsF& bufferKernels) const {
  static constexpr const char* kFunction =
      "void GPU::GradientKernels::reduceValidFeatures(CLBufferArray &, CLBufferArray &, CLBufferArray &, "
      "CLBufferArray &, ReduceIndexArray &)";
  const size_t n = values ? values->count() : 0;
  if (n == 0) return 0;
  CLBuffer index(n, CL_TYPE_INT, CLBuffer::BUF_READ_WRITE, context());
  const KernelPtr scan = bufferUtils_->getKernel("cumulativeSumPartial", CL_TYPE_INT);
  const KernelPtr block = bufferUtils_->getKernel("cumulativeSumPartialBlock", CL_TYPE_INT);
  size_t kept = 0;
  const auto fail = [&](int status, const char* detail) {
    if (status != CL_SUCCESS) throw CLException(kFunction, __LINE__, status, "OpenCL error", detail);
  };
  if (scan && block && n < scan->workGroupSize() && scan->workGroupSize() >= 2 && block->workGroupSize() >= 2) {
    // One block of the device scan: flags, their running sums and the packed indices.
    CLBuffer flags(n, CL_TYPE_INT, CLBuffer::BUF_READ_WRITE, context()),
        sums(n, CL_TYPE_INT, CLBuffer::BUF_READ_WRITE, context());
    CLBuffer total(1, CL_TYPE_INT, CLBuffer::BUF_READ_WRITE, context());
    launch("computeBinaryInlierFlags", {n, 0}, {0, 0}, *values, flags);
    fail(clEnqueueCopyBuffer(context()->queue(), flags.memory(), sums.memory(), 0, 0, flags.bytes(), 0, nullptr,
                             nullptr),
         "Failed to write buffer object");
    size_t global = 0, local = 0;
    const size_t bytes = reductionWorkSize(scan->workGroupSize(), n, 4, localMemory_, global, local);
    const cl_mem sumMemory = sums.memory(), totalMemory = total.memory();
    const cl_int count = static_cast<cl_int>(n);
    fail(clSetKernelArg(scan->kernel(), 0, sizeof sumMemory, &sumMemory), "Failed to set kernel argument");
    fail(clSetKernelArg(scan->kernel(), 1, sizeof count, &count), "Failed to set kernel argument");
    fail(clSetKernelArg(scan->kernel(), 2, bytes, nullptr), "Failed to set kernel argument");
    fail(clSetKernelArg(scan->kernel(), 3, sizeof totalMemory, &totalMemory), "Failed to set kernel argument");
    fail(clEnqueueNDRangeKernel(context()->queue(), scan->kernel(), 1, nullptr, &global, &local, 0, nullptr, nullptr),
         "Failed to enqueue kernel to command queue");
    int32_t last = 0;
    fail(total.download(&last), "Failed to read buffer object");
    kept = static_cast<size_t>(std::max(last, 0));
    bufferKernels.launch("computeReduceIndex", {n, 0}, {0, 0}, flags, sums, index);
  } else {
    const std::vector<float> v = values->read<float>();
    if (v.size() < n) fail(CL_OUT_OF_RESOURCES, "Failed to read buffer object");
    std::vector<int32_t> indices;
    for (size_t i = 0; i < n; ++i)
      if (v[i] > -1.0f) indices.push_back(static_cast<int32_t>(i));
    kept = indices.size();
    indices.resize(n, 0);
    fail(index.upload(indices.data()), "Failed to write buffer object");
  }
  if (kept == 0) {
    xy.reset(), values.reset();
    return 0;
  }
  values = reduceArray(kept, CL_TYPE_FLOAT, *values, index);
  xy = reduceArray(kept, CL_TYPE_FLOAT2, *xy, index);
  return kept;
}

CLBufferPtr GradientKernels::reduceArray(size_t count, CL_Type type, const CLBuffer& source,
                                         const CLBuffer& index) const {
  static constexpr const char* kFunction =
      "CLBufferPtr reduceArray(cl_kernel, size_t, CL_Type, CLBufferPtr &, CLBuffer &, GPU::GPUContextPtr)";
  auto result = std::make_shared<CLBuffer>(count, type, CLBuffer::BUF_READ_WRITE, context());
  const KernelPtr gather = bufferUtils_->getKernel("reduceBuffer", type);
  if (count == 0) return result;
  if (!gather) throw Exception(kFunction, __LINE__, "Calculation error", "No gather kernel", kTrackingError);
  const cl_mem memories[3] = {index.memory(), source.memory(), result->memory()};
  for (cl_uint a = 0; a < 3; ++a)
    if (const cl_int status = clSetKernelArg(gather->kernel(), a, sizeof(cl_mem), &memories[a]); status != CL_SUCCESS)
      throw CLException(kFunction, __LINE__, status, "OpenCL error", "Failed to set kernel argument");
  if (const cl_int status = clEnqueueNDRangeKernel(context()->queue(), gather->kernel(), 1, nullptr, &count, nullptr, 0,
                                                   nullptr, nullptr);
      status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, "OpenCL error", "Failed to enqueue kernel to command queue");
  return result;
}

CorrelationKernels::CorrelationKernels(GPUContextPtr context) : KernelFamily(std::move(context), "CorrelationKernels") {
  addProgram(kTrackerKernelFolder, "image_correlation__kernelsUC.cl",
             {"xCorrelateImageXY_WG_1D", "computeMaximumCorrWG"}, "UC.");
  addProgram(kTrackerKernelFolder, "image_correlation__kernelsF.cl", {"correlateFeatures", "xCorrelateImageXY_WG_1D"});
  localMemory_ = readDeviceKernelInfo(*this->context()).localMemSize;
}

void CorrelationKernels::correlateAtPoints(const CLBuffer& reference, const CLBuffer& points, const CLBuffer& frame,
                                           const CLBuffer& frameMask, LevelSize size, const Kyr_ImageWindow& search,
                                           float minimumUsage, CLBuffer& correlation) const {
  const std::string name = reference.type() == CL_TYPE_UCHAR ? "UC.xCorrelateImageXY_WG_1D" : "xCorrelateImageXY_WG_1D";
  const Kernel& k = kernel(name);
  const size_t local = std::min<size_t>(floorPow2Items(localMemory_ / 20, 1), k.workGroupSize());
  const size_t displacements = size_t(search.width) * search.height;
  if (local == 0 || displacements == 0) return;
  const Kyr_ImageWindow whole{0, 0, uint32_t(size.width), uint32_t(size.height)};
  const CLBufferPtr rectangle = CL::clWindowBuffer({whole}, nullptr, context());
  const CLBufferPtr window = CL::clWindowBuffer({search}, nullptr, context());
  const cl_mem noMask = nullptr;
  launch(name, {displacements * local, 0}, {local, 0}, reference, noMask, points, cl_uint(points.count()),
         LocalMemory{16 * local}, frame, frameMask, correlation, int2Of(size), *rectangle, *window, minimumUsage);
}

float CorrelationKernels::getBestCorrelation(std::array<double, 2>& position, const CLBuffer& correlation,
                                             const Kyr_ImageWindow& search) const {
  const Kernel& k = kernel("UC.computeMaximumCorrWG");
  const size_t local = std::min<size_t>(floorPow2Items(localMemory_ / 8, 1), k.workGroupSize());
  const size_t n = correlation.count(), groups = local ? (n + local - 1) / local : 0;
  CLBuffer maxima(groups, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context()),
      indices(groups, CL_TYPE_UINT, CLBuffer::BUF_READ_WRITE, context());
  launch("UC.computeMaximumCorrWG", {groups * local, 0}, {local, 0}, correlation, cl_uint(n), LocalMemory{4 * local},
         LocalMemory{4 * local}, maxima, indices);
  const std::vector<float> values = maxima.read<float>();
  const std::vector<uint32_t> at = indices.read<uint32_t>();
  float best = 0;
  uint32_t index = 0;
  for (size_t g = 0; g < values.size() && g < at.size(); ++g)
    if (values[g] > best) best = values[g], index = at[g];
  const int64_t columns = std::max<uint32_t>(search.width, 1);
  position = {double(int64_t(index) % columns + search.c0), double(int64_t(index) / columns + search.r0)};
  return best;
}

void CorrelationKernels::correlateFeatures(const CLBuffer& positions, const CLBuffer& values, int count,
                                           const CLBuffer& target, LevelSize size, std::array<int, 2> firstOffset,
                                           std::array<int, 2> windowSize, int least, CLBuffer& scores) const {
  launch("correlateFeatures", {size_t(windowSize[0]), size_t(windowSize[1])}, {0, 0}, positions, values, cl_int(count),
         target, int2Of(size), int2Of(firstOffset[0], firstOffset[1]), int2Of(windowSize[0], windowSize[1]),
         cl_int(least), kUnseenScore, scores);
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
