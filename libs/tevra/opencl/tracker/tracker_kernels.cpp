#include "tevra/opencl/tracker/tracker_kernels.h"

#include <cmath>

namespace GPU {
namespace {

cl_int2 int2Of(int x, int y) {
  cl_int2 value;
  value.s[0] = x, value.s[1] = y;
  return value;
}
cl_int2 int2Of(LevelSize size) { return int2Of(size.width, size.height); }

struct WindowArgument {
  cl_int lt[2];
  cl_int size[2];
};
WindowArgument windowOf(Window window) { return {{window.c0, window.r0}, {window.width, window.height}}; }

cl_float4 cameraOf(const InternalCamera& camera) {
  cl_float4 value;
  value.s[0] = camera.cx, value.s[1] = camera.cy, value.s[2] = camera.zh, value.s[3] = 0;
  return value;
}

constexpr size_t kRadius = 3;

}  // namespace

std::array<float, 7> smoothingWeights() {
  std::array<float, 7> weights{};
  double sum = 0;
  for (size_t k = 0; k < weights.size(); ++k) {
    const double d = static_cast<double>(k) - kRadius;
    sum += std::exp(-0.5 * d * d);
  }
  for (size_t k = 0; k < weights.size(); ++k) {
    const double d = static_cast<double>(k) - kRadius;
    weights[k] = static_cast<float>(std::exp(-0.5 * d * d) / sum);
  }
  return weights;
}

BufferKernelsF::BufferKernelsF(GPUContextPtr context) : KernelFamily(std::move(context), "BufferKernelsF") {
  addProgram(kTrackerKernelFolder, "buffer__kernelsF.cl",
             {"selectChannelUC", "selectChannelUS", "selectChannelF", "convertMask", "transformFeatures"});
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

void BufferKernelsF::transformFeatures(const CLBuffer& positions, size_t count, const CLBuffer& homography,
                                       const InternalCamera& camera, float scale, CLBuffer& transformed) const {
  if (count == 0) return;
  launch("transformFeatures", {count, 0}, {0, 0}, positions, static_cast<cl_int>(count), homography, cameraOf(camera),
         scale, transformed);
}

PyramidKernels::PyramidKernels(GPUContextPtr context) : KernelFamily(std::move(context), "PyramidKernels") {
  addProgram(kTrackerKernelFolder, "ImageProcKernelsF.cl", {"maskImage", "halveImage"});
  addProgram(kTrackerKernelFolder, "ImageProcKernelsUC.cl", {"halveImage", "halveMask"}, "UC.");
  addProgram(kCommonKernelFolder, "downres.cl", {"convolveWindow"});
  weights_ = std::make_shared<CLBuffer>(7, CL_TYPE_FLOAT, kReadOnly, this->context());
  const std::array<float, 7> weights = smoothingWeights();
  if (const int status = weights_->upload(weights.data()); status != CL_SUCCESS)
    throw CLException("GPU::PyramidKernels::PyramidKernels", 0, status, "OpenCL error",
                      "Failed to write buffer object");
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

void PyramidKernels::smooth(const CLBuffer& image, LevelSize size, Window window, CLBuffer& scratch,
                            CLBuffer& smoothed) const {
  if (window.width <= 0 || window.height <= 0) return;
  const std::array<size_t, 2> global{size_t(window.width), size_t(window.height)};
  const cl_int radius = kRadius;
  launch("convolveWindow", global, {0, 0}, image, scratch, int2Of(size), windowOf(window), *weights_, radius,
         int2Of(1, 0), 1.0f);
  launch("convolveWindow", global, {0, 0}, scratch, smoothed, int2Of(size), windowOf(window), *weights_, radius,
         int2Of(0, 1), 1.0f / 255.0f);
}

GradientKernels::GradientKernels(GPUContextPtr context) : KernelFamily(std::move(context), "GradientKernels") {
  addProgram(kTrackerKernelFolder, "image_gradient__kernels.cl", {"squaredGradient", "selectFeatures"});
}

void GradientKernels::squaredGradient(const CLBuffer& smoothed, const CLBuffer& mask, LevelSize size,
                                      CLBuffer& gradient) const {
  launch("squaredGradient", {size_t(size.width), size_t(size.height)}, {0, 0}, smoothed, mask, int2Of(size), gradient);
}

void GradientKernels::selectFeatures(const CLBuffer& gradient, LevelSize size, Window window, uint32_t threshold,
                                     CLBuffer& selected) const {
  launch("selectFeatures", {size_t(size.width), size_t(size.height)}, {0, 0}, gradient, int2Of(size), windowOf(window),
         cl_uint(threshold), selected);
}

CorrelationKernels::CorrelationKernels(GPUContextPtr context) : KernelFamily(std::move(context), "CorrelationKernels") {
  addProgram(kTrackerKernelFolder, "image_correlation__kernelsF.cl", {"correlateFeatures"});
}

void CorrelationKernels::correlateFeatures(const CLBuffer& positions, const CLBuffer& values, int count,
                                           const CLBuffer& target, LevelSize size, std::array<int, 2> firstOffset,
                                           std::array<int, 2> windowSize, int least, CLBuffer& scores) const {
  launch("correlateFeatures", {size_t(windowSize[0]), size_t(windowSize[1])}, {0, 0}, positions, values, cl_int(count),
         target, int2Of(size), int2Of(firstOffset[0], firstOffset[1]), int2Of(windowSize[0], windowSize[1]),
         cl_int(least), kUnseenScore, scores);
}

WarpKernels::WarpKernels(GPUContextPtr context) : KernelFamily(std::move(context), "WarpKernels") {
  addProgram(kTrackerKernelFolder, "image_warp__kernels.cl", {"warpImageMask"});
}

void WarpKernels::warpImageMask(const CLBuffer& source, const CLBuffer& sourceMask, LevelSize sourceSize,
                                const CLBuffer& homography, CLBuffer& destination, CLBuffer& destinationMask,
                                LevelSize destinationSize) const {
  launch("warpImageMask", {size_t(destinationSize.width), size_t(destinationSize.height)}, {0, 0}, source, sourceMask,
         int2Of(sourceSize), homography, destination, destinationMask, int2Of(destinationSize));
}

OptimizationKernels::OptimizationKernels(GPUContextPtr context)
    : KernelFamily(std::move(context), "OptimizationKernels") {
  addProgram(kTrackerKernelFolder, "optimize__kernelsF.cl", {"residualRows"});
}

void OptimizationKernels::residualRows(const CLBuffer& positions, const CLBuffer& values, int count,
                                       const CLBuffer& homography, const InternalCamera& camera, float scale,
                                       const CLBuffer& target, LevelSize size, std::array<float, 2> illumination,
                                       CLBuffer& rows) const {
  if (count <= 0) return;
  cl_float2 light;
  light.s[0] = illumination[0], light.s[1] = illumination[1];
  launch("residualRows", {size_t(count), 0}, {0, 0}, positions, values, cl_int(count), homography, cameraOf(camera),
         scale, target, int2Of(size), light, rows);
}

}  // namespace GPU
