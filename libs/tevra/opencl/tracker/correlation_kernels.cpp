/*
 * Scores every displacement of a search window on the device and picks the best one on the host.
 * Both public searches funnel into one private launch, which runs a work group per displacement
 * and writes one score each, row by row, into the caller's correlation buffer. The maximum search
 * then reduces that buffer to one candidate per work group and finishes the comparison here. It
 * must be given the same search window as the correlation, because the index it finds becomes a
 * displacement only through that window's width and top-left corner.
 */
#include "tevra/opencl/tracker/correlation_kernels.h"

#include <algorithm>

#include "tevra/base/translation.h"
#include "tevra/opencl/kernel_call.h"
#include "tevra/opencl/matte_utils.h"
#include "tevra/opencl/structure_buffers.h"
#include "tevra/opencl/tracker/tracker_kernels.h"

namespace GPU {
namespace {

cl_int2 int2Of(int x, int y) {
  cl_int2 value;
  value.s[0] = x, value.s[1] = y;
  return value;
}
// Width goes into component 0 and height into component 1, the x, y order the window records also
// use.
cl_int2 int2Of(LevelSize size) { return int2Of(size.width, size.height); }

}  // namespace

CorrelationKernels::CorrelationKernels(DeviceKernelInfo deviceInfo, GPUContextPtr context, ICommonBackendPtr backend)
    : KernelFamily(std::move(context), "CorrelationKernels"), deviceInfo_(deviceInfo), backend_(std::move(backend)) {
  // The order of these two calls matters: correlationImage picks its program by position, 0 for
  // 8-bit frames and 1 for float. The maximum kernel is registered once, under "UC.", and serves
  // both, since getBestCorrelation always launches it from there.
  addProgram(kTrackerKernelFolder, "image_correlation__kernelsUC.cl",
             {"xCorrelateImageXY_WG_1D", "computeMaximumCorrWG"}, "UC.");
  addProgram(kTrackerKernelFolder, "image_correlation__kernelsF.cl", {"xCorrelateImageXY_WG_1D"});
}

void CorrelationKernels::correlateAtPoints(const CLBuffer& reference, const CLBuffer& points, const CLBuffer& frame,
                                           const CLBuffer& frameMask, LevelSize size, const Kyr_ImageWindow& search,
                                           float minimumUsage, CLBuffer& correlation) const {
  const Kyr_ImageWindow whole{0, 0, uint32_t(size.width), uint32_t(size.height)};
  // With a point list the usage threshold is taken from the number of points, and the rectangle is
  // simply the full frame.
  correlationImage(reference, nullptr, whole, search, frame, frameMask, size, correlation, &points,
                   static_cast<uint32_t>(points.count()), minimumUsage);
}

void CorrelationKernels::correlateWithMask(const CLBuffer& reference, const CLBuffer& referenceMask,
                                           const Kyr_ImageWindow& rectangle, const Kyr_ImageWindow& search,
                                           const CLBuffer& frame, float minimumUsage, const CLBuffer& frameMask,
                                           LevelSize size, CLBuffer& correlation) const {
  // Only this path needs the backend, so its absence is reported here rather than in the
  // constructor, before anything is launched.
  if (!backend_)
    throw Exception("void GPU::CorrelationKernels::correlateWithMask(...)", __LINE__,
                    Translation::translated("Tracker", "Calculation error"),
                    "No matte utilities for the reference mask", kTrackingError);
  const Kyr_ImageWindow whole{0, 0, uint32_t(size.width), uint32_t(size.height)};
  const MaskCL mask(referenceMask.memory(), whole, true);
  const uint64_t counted = backend_->matteUtils()->countNonZero(mask);
  // The count covers the whole mask, not just the rectangle. With 1000 nonzero pixels, 400 of them
  // inside the rectangle, and a minimum usage of 0.5, 500 are demanded and no displacement can
  // score above 0.
  correlationImage(reference, &referenceMask, rectangle, search, frame, frameMask, size, correlation, nullptr,
                   static_cast<uint32_t>(counted), minimumUsage);
}

// The two callers each pass either a reference mask or a point list and null for the other;
// pointCount is the number the minimum usage is measured against.
void CorrelationKernels::correlationImage(const CLBuffer& reference, const CLBuffer* referenceMask,
                                          const Kyr_ImageWindow& rectangle, const Kyr_ImageWindow& search,
                                          const CLBuffer& frame, const CLBuffer& frameMask, LevelSize size,
                                          CLBuffer& correlation, const CLBuffer* points, uint32_t pointCount,
                                          float minimumUsage) const {
  static constexpr const char* kFunction =
      "void correlationImage(const CLBuffer2D *, const CLBuffer2DMask *, const Kyr_ImageWindow &, const "
      "Kyr_ImageWindow &, const CLBuffer2D *, const CLBuffer2DMask *, CLBuffer2D *, const CLBuffer *, const uint, "
      "CLProgramPtr, GPUContextPtr, const float, const cl_ulong)";
  // Both frames are read with one kernel of their pixel type, the masks and frames with the new frame's size.
  const size_t pixels = size.pixels();
  // Counts are in elements, so the buffers may be larger than the frame or the search window, but
  // not smaller.
  if (reference.type() != frame.type() || reference.count() < pixels || frame.count() < pixels ||
      frameMask.count() < pixels || (referenceMask && referenceMask->count() < pixels) ||
      correlation.count() < size_t(search.width) * search.height)
    throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Calculation error"), "Invalid arguments",
                    kTrackingError);
  const Program& program = *programs()[reference.type() == CL_TYPE_UCHAR ? 0 : 1];
  KernelCall call(program, "xCorrelateImageXY_WG_1D", kFunction);
  // Twenty bytes of local memory an item; the kernel's sums halve the group, so it is a power of two.
  const size_t local = powerOfTwoWorkGroup(call.kernel().workGroupSize(), deviceInfo_.localMemSize, 20);
  const size_t displacements = size_t(search.width) * search.height;
  // An empty search returns before the work-group check, leaving the correlation buffer untouched.
  if (displacements == 0) return;
  // Without a work-group size there is nothing to launch: raised as the device's refusal, rather than the
  // correlation image left as it was.
  if (local == 0)
    throw CLException(kFunction, __LINE__, CL_INVALID_WORK_GROUP_SIZE,
                      Translation::translated("CLException", "OpenCL error"),
                      "Failed to enqueue kernel to command queue");
  // Setting a kernel argument does not retain its memory object, so these pointers must live until
  // the enqueue below.
  const CL::CLWindowBuf::Ptr rectangleBuffer = CL::clWindowBuffer(&rectangle, context());
  const CL::CLWindowBuf::Ptr window = CL::clWindowBuffer(&search, context());
  call.memory(reference.memory())
      .memory(referenceMask ? referenceMask->memory() : nullptr)
      .memory(points ? points->memory() : nullptr)
      .value(cl_uint(pointCount))
      .local(16 * local)
      .memory(frame.memory())
      .memory(frameMask.memory())
      .memory(correlation.memory())
      .value(int2Of(size))
      .memory(rectangleBuffer->memory())
      .memory(window->memory())
      .value(minimumUsage);
  // One group per displacement: a 21 x 11 search with groups of 64 items gives 231 groups and
  // 14784 items.
  call.enqueue(*context(), displacements * local, 1, local, false);
}

float CorrelationKernels::getBestCorrelation(std::array<double, 2>& position, const CLBuffer& correlation,
                                             const Kyr_ImageWindow& search) const {
  static constexpr const char* kFunction =
      "float GPU::CorrelationKernels::getBestCorrelation(Vector2 *, CLBuffer2D *, const Kyr_ImageWindow &) const";
  const Kernel& k = kernel("UC.computeMaximumCorrWG");
  const size_t local = powerOfTwoWorkGroup(k.workGroupSize(), deviceInfo_.localMemSize, 8);
  // Rounded up so that the tail gets a group too: 231 scores in groups of 64 take 4 groups, whose
  // last 25 items lie past the end, which is why n is passed to the kernel.
  const size_t n = correlation.count(), groups = local ? (n + local - 1) / local : 0;
  CLBuffer maxima(groups, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context()),
      indices(groups, CL_TYPE_UINT, CLBuffer::BUF_READ_WRITE, context());
  launchAs(kFunction, LaunchCheck::Unchecked, "UC.computeMaximumCorrWG", {groups * local, 0}, {local, 0}, correlation,
           cl_uint(n), LocalMemory{4 * local}, LocalMemory{4 * local}, maxima, indices);
  try {
    finishQueue(*context(), kFunction);
  } catch (const CLException& e) {
    // The device's error code is kept; only the message becomes the tracker's.
    throw CLException(kFunction, __LINE__, e.code(), Translation::translated("Tracker", "Calculation error"),
                      "Enqueue kernel onto command queue failed");
  }
  const std::vector<float> values = maxima.read<float>();
  const std::vector<uint32_t> at = indices.read<uint32_t>();
  // A failed download leaves the lists short: that is a device failure, not a search without a match.
  if (values.size() < groups || at.size() < groups)
    throw CLException(kFunction, __LINE__, CL_OUT_OF_RESOURCES, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read buffer object");
  float best = 0;
  uint32_t index = 0;
  // The strict comparison keeps the earliest group on a tie and skips NaN. With no positive score
  // the index stays 0, so the position is the window's top-left displacement and only the returned
  // 0 tells that nothing matched.
  for (size_t g = 0; g < values.size() && g < at.size(); ++g)
    if (values[g] > best) best = values[g], index = at[g];
  // At least 1, so an empty window does not divide by zero; signed, so that negative window
  // offsets add correctly.
  const int64_t columns = std::max<uint32_t>(search.width, 1);
  // For a window 21 wide starting at (-10, -5), index 47 is column 5 of row 2, the displacement
  // (-5, -3).
  position = {double(int64_t(index) % columns + search.c0), double(int64_t(index) / columns + search.r0)};
  return best;
}

}  // namespace GPU
