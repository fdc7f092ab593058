#include "tevra/opencl/tracker/correlation_kernels.h"

#include <algorithm>

#include "tevra/opencl/structure_buffers.h"
#include "tevra/opencl/tracker/tracker_kernels.h"

namespace GPU {
namespace {

cl_int2 int2Of(int x, int y) {
  cl_int2 value;
  value.s[0] = x, value.s[1] = y;
  return value;
}
cl_int2 int2Of(LevelSize size) { return int2Of(size.width, size.height); }

}  // namespace

CorrelationKernels::CorrelationKernels(GPUContextPtr context, ICommonBackendPtr backend)
    : KernelFamily(std::move(context), "CorrelationKernels"), backend_(std::move(backend)) {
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

}  // namespace GPU
