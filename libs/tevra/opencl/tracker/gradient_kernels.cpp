#include "tevra/opencl/tracker/gradient_kernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tevra/opencl/tracker/tracker_kernels.h"

namespace GPU {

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

size_t GradientKernels::reduceValidFeatures(CLBufferPtr& xy, CLBufferPtr& values, const BufferKernelsF& bufferKernels,
                                            std::vector<int32_t>* keptIndices) const {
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
  if (keptIndices) {
    *keptIndices = index.read<int32_t>();
    if (keptIndices->size() < kept) fail(CL_OUT_OF_RESOURCES, "Failed to read buffer object");
    keptIndices->resize(kept);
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

}  // namespace GPU
