/*
 * Chooses feature pixels on each pyramid level and packs their positions and smoothed values into
 * OpenCL buffers. extractFeaturesPyramid takes them by blocks, which can leave unused slots, or as
 * lists of pixels; reduceValidFeatures then drops entries whose value is not above -1 and
 * allocates the transformed and points buffers for those that remain. Arrays are indexed by level,
 * and a null entry stands for a level without features. computeGrad2 and
 * selectFeaturesXYVFromSmooth offer another way, a threshold on the squared gradient found by
 * search. featureBoundingWindow encloses a set of positions in whole pixels.
 */
#include "tevra/opencl/tracker/gradient_kernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tevra/base/image_dumper.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/gpu_dumps.h"
#include "tevra/opencl/tracker/gpu_tracker.h"
#include "tevra/opencl/tracker/tracker_kernels.h"

namespace GPU {
namespace {

// Plain texts handed to launchAs and to the exceptions. They are not derived from the
// declarations, so changing a signature leaves them as they are.
constexpr const char* kGrad2 =
    "void GPU::GradientKernels::computeGrad2(CLBuffer2D *, CLBuffer2D *, CLBuffer2DMask *, const Kyr_ImageWindow &, "
    "const cl_command_queue)";
constexpr const char* kSelect =
    "void GPU::GradientKernels::selectFeaturesXYVFromSmooth(CLBuffer2D *, CLBuffer2D *, CLBuffer2DMask *, const "
    "Kyr_ImageWindow &, double, double, CLBuffer *, CLBuffer *, const cl_command_queue)";
constexpr const char* kExtractXY =
    "uint GPU::GradientKernels::extractFeaturesXYFromSmooth(CLBuffer2D *, CLBuffer2DMask *, const Kyr_ImageWindow &, "
    "uint, UintArray &, UintArray &, const cl_command_queue)";
constexpr const char* kExtractXYV =
    "void GPU::GradientKernels::extractFeaturesXYVFromSmooth(CLBuffer2D *, CLBuffer2DMask *, const Kyr_ImageWindow "
    "&, CLBuffer *, CLBuffer *, uint, const cl_command_queue)";
constexpr const char* kFromXY =
    "void GPU::GradientKernels::getFeaturesFromXY(const CLBuffer2D *, const UintArray &, const UintArray &, "
    "CLBuffer *, CLBuffer *, const cl_command_queue)";
constexpr const char* kPyramid =
    "void GPU::GradientKernels::extractFeaturesPyramid(FeatureSelectionMode, const cl_command_queue, CLBufferArray "
    "&, CLBufferArray &, CLBufferArray &, CLBufferArray &, CLBuffer2DMaskArray &, KyrImageWindowArray &, "
    "CLBuffer2DArray &, uint)";

/// The squared gradients of the pyramid, into the folder that TEVRA_GPU_TRACK_DUMP names.
const Dlm::ImageDumper& gradientDumper() {
  static const Dlm::ImageDumper dumper("TEVRA_GPU_TRACK_DUMP", false);
  return dumper;
}

// The line comes from the caller, because __LINE__ written in here would name this helper and not
// the check that failed.
void trackingError(const char* function, int line, const char* detail) {
  throw Exception(function, line, Translation::translated("Tracker", "Calculation error"), detail, kTrackingError);
}

}  // namespace

// Clips the window to the level, then fits it to blocks of the given side. A block of 0 counts as
// 1, and with 1 the clipped window comes back unchanged. The result can reach a little past the
// request, so a caller that needs the exact window must filter, as extractFeaturesXYFromSmooth
// does.
Kyr_ImageWindow expandToBlocks(const Kyr_ImageWindow& window, LevelSize mask, uint32_t block, const char* function) {
  const int b = static_cast<int>(std::max<uint32_t>(block, 1));
  const Kyr_ImageWindow frame{0, 0, static_cast<uint32_t>(std::max(mask.width, 0)),
                              static_cast<uint32_t>(std::max(mask.height, 0))};
  const Kyr_ImageWindow in = kyr_image_intersect_subwindows_s(window, frame);
  // One axis: whole blocks about the request, one block more than the intersection holds but no more than the
  // frame holds, moved in by a block where it would start before the frame.
  const auto axis = [b](int start, int length, int requested, int requestedMultiple, int frameLength, int& outStart,
                        int& outLength) {
    // With blocks of 3, a request of 10 pixels from 20 in a frame of 100 becomes 3 * 4 = 12 pixels
    // from 20 - (12 - 10) / 2 = 19. The same request from 0 would start at -1, so the first block
    // is dropped: 9 pixels from 2.
    if (requestedMultiple % b != 0) {
      outLength = b * std::min(frameLength / b, length / b + 1);
      outStart = start - (outLength - requested) / 2;
      if (outStart < 0) outStart += b, outLength -= b;
    } else {
      outStart = start, outLength = length;
    }
    // Blocks that would reach past the frame's end would read past the level: they are left out.
    while (outLength > 0 && outStart + outLength > frameLength) outLength -= b;
  };
  int c0 = 0, r0 = 0, w = 0, h = 0;
  axis(in.c0, static_cast<int>(in.width), static_cast<int>(window.width), static_cast<int>(in.width), mask.width, c0,
       w);
  // The rows are tested by the requested height, not the clipped one. With blocks of 3, a request
  // of 9 rows clipped to 8 stays at 8, so a height can end in part of a block.
  axis(in.r0, static_cast<int>(in.height), static_cast<int>(window.height), static_cast<int>(window.height),
       mask.height, r0, h);
  if (w < 0 || h < 0) trackingError(function, __LINE__, "Sub-window expansion failed");
  return {c0, r0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

GradientKernels::GradientKernels(DeviceKernelInfo deviceInfo, GPUContextPtr context, IBufferUtilsPtr bufferUtils)
    : KernelFamily(std::move(context), "GradientKernels"),
      deviceInfo_(deviceInfo),
      bufferUtils_(std::move(bufferUtils)) {
  // The kernels launched by name below have to be in this list. The scan and gather kernels are
  // not: they come from bufferUtils_.
  addProgram(kTrackerKernelFolder, "image_gradient__kernels.cl",
             {"grad2ImageWithWindow", "grad2ImageWithWindowFloat", "extractFeaturesXYFromSmooth2x2",
              "extractFeaturesXYFromSmooth3x3", "extractFeaturesXYVFromSmooth1x1", "extractFeaturesXYVFromSmooth2x2",
              "extractFeaturesXYVFromSmooth3x3", "computeGrad2Threshold", "selectFeaturesXYVFromSmoothThreshold",
              "getFeatureValueFromXY", "computeBinaryInlierFlags"});
}

// An empty window returns before anything is written, and grad2 keeps its content. For a window
// smaller than the level the buffer is cleared first, since the launch has one work item per
// window pixel and the rest would keep earlier values.
void GradientKernels::computeGrad2(CLBuffer& grad2, const CLBuffer& image, const CLBuffer& mask, LevelSize size,
                                   Window window) const {
  if (window.width <= 0 || window.height <= 0) return;
  if (window.c0 != 0 || window.r0 != 0 || window.width != size.width || window.height != size.height)
    check(grad2.fill(0), "Failed to write buffer object");
  launchAs(kGrad2, image.type() == CL_TYPE_UCHAR ? "grad2ImageWithWindow" : "grad2ImageWithWindowFloat",
           {size_t(window.width) * window.height, 0}, {0, 0}, image, mask, grad2, cl_uint(size.width),
           cl_uint(size.height), cl_uint(window.c0), cl_uint(window.r0), cl_uint(window.width));
}

// The arrays run in parallel and need at least count entries each. The dump shows the whole level,
// including the zeros outside the window.
void GradientKernels::computeGrad2Pyramid(const CLBufferArray& grad2, const CLBufferArray& images,
                                          const CLBufferArray& masks, const std::vector<LevelSize>& sizes,
                                          const KyrImageWindowArray& windows, uint32_t count, bool drift,
                                          const int* frame) const {
  try {
    for (uint32_t l = 0; l < count; ++l) {
      const Kyr_ImageWindow& w = windows[l];
      computeGrad2(*grad2[l], *images[l], *masks[l], sizes[l],
                   {w.c0, w.r0, static_cast<int>(w.width), static_cast<int>(w.height)});
      if (gradientDumper().enabled()) {
        const Kyr_ImageWindow whole{0, 0, static_cast<uint32_t>(sizes[l].width),
                                    static_cast<uint32_t>(sizes[l].height)};
        dumpBufferWindow(gradientDumper(), gpuTrackDumpName("ref_grad2_level", frame, static_cast<int>(l), drift),
                         *grad2[l], whole, whole, 0);
      }
    }
  } catch (const CLException&) {
    // Waits for the commands already queued before the exception leaves, so that none is still
    // running on these buffers when the caller handles it.
    clFinish(context()->queue());
    throw;
  }
}

// Gathers count, extent and sum of the pixels that pass the threshold. The device reduces within
// each work group, and the host joins the groups.
GradientKernels::Selection GradientKernels::passStatistics(const CLBuffer& grad2, const CLBuffer& mask, LevelSize size,
                                                           Window window, uint32_t threshold) const {
  const Kernel& k = kernel("computeGrad2Threshold");
  const size_t n = size_t(window.width) * window.height;
  size_t global = 0, local = 0;
  // 24 bytes are the six floats of one partial result.
  const size_t bytes = reductionWorkSize(k.workGroupSize(), n, 24, deviceInfo_.localMemSize, global, local);
  const size_t groups = local ? global / local : 0;
  CLBuffer stats(6 * groups, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context());
  launchAs(kSelect, "computeGrad2Threshold", {global, 0}, {local, 0}, grad2, mask, stats, LocalMemory{bytes},
           cl_uint(n), cl_uint(window.width), cl_uint(size.width), cl_uint(window.c0), cl_uint(window.r0),
           cl_uint(threshold));
  const std::vector<float> s = stats.read<float>();
  if (s.size() < 6 * groups) check(CL_OUT_OF_RESOURCES, "Failed to read buffer object");
  Selection result;
  // stats holds six runs of one float per group: count, largest x, largest y, smallest x, smallest
  // y, sum. With 4 groups, the smallest x of group 1 is at 3 * 4 + 1 = 13.
  for (size_t g = 0; g < groups; ++g) {
    result.count += s[g];
    result.maxX = std::max(result.maxX, s[groups + g]), result.maxY = std::max(result.maxY, s[2 * groups + g]);
    result.minX = std::min(result.minX, s[3 * groups + g]), result.minY = std::min(result.minY, s[4 * groups + g]);
    result.total += s[5 * groups + g];
  }
  return result;
}

// Returns the threshold used for the final selection. Each pass runs a reduction on the device and
// reads it back, so the cost grows with the number of halvings.
uint32_t GradientKernels::selectFeaturesXYVFromSmooth(const CLBuffer& grad2, const CLBuffer& smooth,
                                                      const CLBuffer& mask, LevelSize size, Window window,
                                                      double fraction, double minimumSpread, CLBuffer& xy,
                                                      CLBuffer& values) const {
  // The threshold is searched by halving between 0 and twice the mean squared gradient of the masked pixels, so
  // that about the wanted fraction of them survives while the survivors still span most of the region.
  uint32_t low = 0, high = 2, t = 0, accepted = 1;
  Selection first;
  for (;;) {
    // The pass at 0 is the reference for the ratios below. It happens once: if t falls back to 0
    // later, high is at most 1 and the loop ends before another pass.
    const Selection pass = passStatistics(grad2, mask, size, window, t);
    if (t == 0) {
      first = pass;
      // Without a counted pixel the ratios would divide by zero. The selection kernel after the
      // loop still runs, with threshold 0.
      if (first.count <= 0) {
        accepted = 0;
        break;
      }
      // A mean of 50 gives high = 100, so 50 is tried next. In a flat region the sum is 0, high
      // becomes 0 and the search ends after this pass.
      high = static_cast<uint32_t>(std::ceil(2.0f * first.total / first.count));
    }
    const float kept = pass.count / first.count;
    // A region one pixel wide or high has no extent on that axis: the other decides the spread.
    const float spanX = first.maxX - first.minX, spanY = first.maxY - first.minY;
    // The product of both axes: survivors across 80 of 100 columns and 45 of 90 rows give 0.8 *
    // 0.5 = 0.4.
    const float spread =
        (spanX > 0 ? (pass.maxX - pass.minX) / spanX : 1.0f) * (spanY > 0 ? (pass.maxY - pass.minY) / spanY : 1.0f);
    // accepted is the latest threshold with enough spread, which need not be the last one tried. A
    // failed spread does not steer the search; the kept fraction alone moves low and high.
    if (spread >= minimumSpread) {
      accepted = t;
      if (std::abs(kept - fraction) < 0.02) break;
    }
    if (fraction <= kept)
      low = t;
    else
      high = t;
    t = (low + high) / 2;
    // Once t is next to high the halving has nothing left to separate. The t computed last is not
    // measured, so accepted stands.
    if (high - t <= 1) break;
  }
  launchAs(kSelect, "selectFeaturesXYVFromSmoothThreshold", {size_t(window.width), size_t(window.height)}, {0, 0},
           grad2, smooth, mask, xy, values, cl_uint(size.width), cl_uint(window.c0), cl_uint(window.r0),
           cl_uint(accepted));
  return accepted;
}

// Block sizes other than 2 and 3 fall back to single pixels. Rows and columns that do not fill a
// block are left out.
void GradientKernels::extractFeaturesXYVFromSmooth(const CLBuffer& smooth, const CLBuffer& mask, LevelSize size,
                                                   const Kyr_ImageWindow& window, CLBuffer& xy, CLBuffer& values,
                                                   uint32_t block) const {
  const char* name = block == 2   ? "extractFeaturesXYVFromSmooth2x2"
                     : block == 3 ? "extractFeaturesXYVFromSmooth3x3"
                                  : "extractFeaturesXYVFromSmooth1x1";
  const uint32_t b = block == 2 || block == 3 ? block : 1;
  const size_t perRow = window.width / b, blocks = perRow * (window.height / b);
  if (blocks == 0) return;
  // Each block owns b slots in both buffers: a 12 x 9 window with b = 3 has 4 * 3 = 12 blocks and
  // needs 36 entries.
  if (xy.count() < b * blocks || values.count() < b * blocks) trackingError(kExtractXYV, __LINE__, "Invalid arguments");
  launchAs(kExtractXYV, name, {blocks, 0}, {0, 0}, smooth, mask, xy, values, cl_uint(size.width), cl_uint(window.c0),
           cl_uint(window.r0), cl_uint(perRow));
}

// Appends to the lists without clearing them. The returned count covers this call's entries,
// including the copies added to fill up the last group of four.
uint32_t GradientKernels::extractFeaturesXYFromSmooth(const CLBuffer& smooth, const CLBuffer& mask, LevelSize size,
                                                      const Kyr_ImageWindow& window, uint32_t block, UintArray& columns,
                                                      UintArray& rows) const {
  const Kyr_ImageWindow grown = expandToBlocks(window, size, block, kExtractXY);
  const size_t b = std::max<uint32_t>(block, 1);
  const size_t reserve = size_t(grown.width) * grown.height / b / b;
  columns.reserve(columns.size() + reserve), rows.reserve(rows.size() + reserve);
  const size_t before = columns.size();
  // Signed 64-bit values let a window with a negative start be compared with unsigned pixel
  // coordinates.
  const auto inside = [&](int64_t x, int64_t y) {
    return x >= window.c0 && y >= window.r0 && x < window.c0 + int64_t(window.width) &&
           y < window.r0 + int64_t(window.height);
  };
  if (b == 1) {
    // Single pixels need no kernel: each nonzero mask byte inside the window is a feature, and the
    // smoothed image is not consulted.
    const std::vector<uint8_t> bytes = mask.read<uint8_t>();
    if (bytes.size() < size.pixels()) check(CL_OUT_OF_RESOURCES, "Failed to read buffer object");
    // Column by column; pixels of the window outside the level are not read.
    for (uint32_t x = 0; x < window.width; ++x)
      for (uint32_t y = 0; y < window.height; ++y) {
        const int64_t px = window.c0 + int64_t(x), py = window.r0 + int64_t(y);
        if (px < 0 || py < 0 || px >= size.width || py >= size.height) continue;
        if (bytes[py * size.width + px]) columns.push_back(uint32_t(px)), rows.push_back(uint32_t(py));
      }
  } else {
    const size_t perRow = grown.width / b, blocks = perRow * grown.height / b;
    if (blocks > 0) {
      // Each block may deliver up to b pixel indices.
      CLBuffer selection(b * blocks, CL_TYPE_UINT, CLBuffer::BUF_READ_WRITE, context());
      launchAs(kExtractXY, b == 2 ? "extractFeaturesXYFromSmooth2x2" : "extractFeaturesXYFromSmooth3x3", {blocks, 0},
               {0, 0}, smooth, mask, selection, cl_uint(size.width), cl_uint(grown.c0), cl_uint(grown.r0),
               cl_uint(perRow));
      const std::vector<uint32_t> indices = selection.read<uint32_t>();
      if (indices.size() < selection.count()) check(CL_OUT_OF_RESOURCES, "Failed to read buffer object");
      for (const uint32_t index : indices) {
        // Index 0 is treated as an empty slot, so the top left pixel of the level is not taken on
        // this path.
        if (index == 0) continue;
        // Indices count the level row by row: with a width of 640, 1285 is column 5 of row 2. The
        // blocks may reach past the requested window, hence the test that follows.
        const uint32_t x = index % uint32_t(size.width), y = index / uint32_t(size.width);
        if (inside(x, y)) columns.push_back(x), rows.push_back(y);
      }
    }
  }
  // The kernels that read the lists take four entries at a time: the list is filled up with copies of entries
  // drawn at random.
  const size_t appended = columns.size() - before;
  // Ten entries get two copies, so the list ends at twelve. An empty list skips the loop, which
  // also keeps the remainder by appended from dividing by zero. Copies come from this call's
  // entries, not from those already in the lists.
  for (size_t n = appended; n % 4 != 0; ++n) {
    const size_t k = before + size_t(std::rand()) % appended;
    columns.push_back(columns[k]), rows.push_back(rows[k]);
  }
  return static_cast<uint32_t>(columns.size() - before);
}

// Note the order of the outputs: values come before xy here, while the extracting and selecting
// methods take xy first. Both buffers must have exactly one entry per listed pixel.
void GradientKernels::getFeaturesFromXY(const CLBuffer& smooth, LevelSize size, const UintArray& columns,
                                        const UintArray& rows, CLBuffer& values, CLBuffer& xy) const {
  if (columns.size() != rows.size() || xy.count() != columns.size() || values.count() != columns.size())
    trackingError(kFromXY, __LINE__, "Invalid arguments");
  if (columns.empty()) return;
  // Listed pixels outside the level would be read past its end.
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] >= uint32_t(size.width) || rows[i] >= uint32_t(size.height))
      trackingError(kFromXY, __LINE__, "Invalid arguments");
  // The positions are written by the host through the mapped buffer as x, y pairs. It has to be
  // unmapped before the kernel below reads it.
  if (const int status = xy.map(); status != CL_SUCCESS)
    throw CLException(kFromXY, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to map buffer object");
  float* pairs = static_cast<float*>(xy.hostPointer());
  for (size_t i = 0; i < columns.size(); ++i)
    pairs[2 * i] = static_cast<float>(columns[i]), pairs[2 * i + 1] = static_cast<float>(rows[i]);
  xy.unmap();
  launchAs(kFromXY, "getFeatureValueFromXY", {columns.size(), 0}, {0, 0}, smooth, xy, values, cl_uint(size.width));
}

// Fills one entry of xy and values per level. transformed and points are just emptied here; the
// array form of reduceValidFeatures sizes them once the number of usable features is known.
void GradientKernels::extractFeaturesPyramid(FeatureSelectionMode mode, CLBufferArray& xy, CLBufferArray& transformed,
                                             CLBufferArray& points, CLBufferArray& values, const CLBufferArray& masks,
                                             const KyrImageWindowArray& windows, const CLBufferArray& smoothed,
                                             const std::vector<LevelSize>& sizes, uint32_t count) const {
  xy.clear(), transformed.clear(), points.clear(), values.clear();
  if (mode != FeatureSelectionBlocks && mode != FeatureSelectionPixels)
    trackingError(kPyramid, __LINE__, "feature selection mode is incorrect");
  // Block sizes by the levels that remain: the coarsest level takes single pixels, the next 2 x 2 blocks.
  static constexpr uint32_t kBlocks[2][3] = {{3, 2, 1}, {2, 2, 1}};
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t remaining = count - k;
    // The mode's numeric value picks the row, so the table order depends on the enumeration. With
    // count = 4 in the first row, levels 0 and 1 use blocks of 3, level 2 blocks of 2 and level 3
    // single pixels.
    const uint32_t b = kBlocks[mode][remaining >= 3 ? 0 : remaining == 2 ? 1 : 2];
    const LevelSize size = sizes[k];
    if (mode == FeatureSelectionBlocks) {
      const Kyr_ImageWindow grown = expandToBlocks(windows[k], size, b, kPyramid);
      // A grown window of 6 x 8 with b = 3 gives 16 slots, while its 2 * 2 whole blocks cover 12.
      // The last 4 keep the fill value set below.
      const size_t n = size_t(grown.width) * grown.height / b;
      if (n == 0) {
        // Null entries keep the array index equal to the level. reduceValidFeatures accepts them
        // as levels without features.
        xy.emplace_back(), values.emplace_back();
        continue;
      }
      xy.push_back(std::make_shared<CLBuffer>(n, CL_TYPE_FLOAT2, CLBuffer::BUF_READ_WRITE, context()));
      values.push_back(std::make_shared<CLBuffer>(n, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context()));
      // Slots that no block reaches (rows of a window that end in part of a block) must not pass as features: they
      // hold NaN, which is not above -1.
      check(values.back()->fill(0xff), "Failed to write buffer object");
      check(xy.back()->fill(0), "Failed to write buffer object");
      extractFeaturesXYVFromSmooth(*smoothed[k], *masks[k], size, grown, *xy.back(), *values.back(), b);
    } else {
      UintArray columns, rows;
      const uint32_t n = extractFeaturesXYFromSmooth(*smoothed[k], *masks[k], size, windows[k], b, columns, rows);
      // Pixel mode treats a level without features as an error, whereas block mode lets it pass as
      // a null entry.
      if (n == 0) trackingError(kPyramid, __LINE__, "No feature selected for tracking");
      xy.push_back(
          std::make_shared<CLBuffer>(n, CL_TYPE_FLOAT2, CLBuffer::BUF_READ_WRITE, CLBuffer::BUF_SHARED, context()));
      values.push_back(std::make_shared<CLBuffer>(n, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context()));
      getFeaturesFromXY(*smoothed[k], size, columns, rows, *values.back(), *xy.back());
    }
  }
}

// Packs the usable entries of both buffers to the front and returns their number. The pointers are
// replaced by new, smaller buffers, so a reference to the old ones no longer sees the result. If
// nothing is usable, both become null.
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
    if (status != CL_SUCCESS)
      throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"), detail);
  };
  // The device path is limited to inputs that fit in one work group of the scan, because it runs a
  // single block of it. Larger inputs, or missing kernels, go through the host, which builds the
  // same kind of index list.
  if (scan && block && n < scan->workGroupSize() && scan->workGroupSize() >= 2 && block->workGroupSize() >= 2) {
    // One block of the device scan: flags, their running sums and the packed indices.
    CLBuffer flags(n, CL_TYPE_INT, CLBuffer::BUF_READ_WRITE, context()),
        sums(n, CL_TYPE_INT, CLBuffer::BUF_READ_WRITE, context());
    CLBuffer total(1, CL_TYPE_INT, CLBuffer::BUF_READ_WRITE, context());
    KernelFamily::launchAs(kFunction, LaunchCheck::Checked, "computeBinaryInlierFlags", {n, 0}, {0, 0}, *values, flags);
    // The scan gets a copy, because computeReduceIndex needs both the original flags and their
    // sums.
    fail(clEnqueueCopyBuffer(context()->queue(), flags.memory(), sums.memory(), 0, 0, flags.bytes(), 0, nullptr,
                             nullptr),
         "Failed to write buffer object");
    size_t global = 0, local = 0;
    const size_t bytes = reductionWorkSize(scan->workGroupSize(), n, 4, deviceInfo_.localMemSize, global, local);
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
    // The scan's total is the number of usable features; a negative one is taken as none.
    kept = static_cast<size_t>(std::max(last, 0));
    bufferKernels.computeReduceIndex(flags, sums, index, n);
  } else {
    const std::vector<float> v = values->read<float>();
    if (v.size() < n) fail(CL_OUT_OF_RESOURCES, "Failed to read buffer object");
    std::vector<int32_t> indices;
    // Written as a test for above -1 so that NaN fails it: the values 5, NaN, -1, 7 give the
    // indices 0 and 3.
    for (size_t i = 0; i < n; ++i)
      if (v[i] > -1.0f) indices.push_back(static_cast<int32_t>(i));
    kept = indices.size();
    // upload covers the whole buffer of n entries, so the list is padded. The padding goes unused,
    // since the gather runs over the first kept entries.
    indices.resize(n, 0);
    fail(index.upload(indices.data()), "Failed to write buffer object");
  }
  if (kept == 0) {
    xy.reset(), values.reset();
    return 0;
  }
  // The index buffer has n entries, of which the first kept are meaningful, so the list is cut
  // after reading.
  if (keptIndices) {
    *keptIndices = index.read<int32_t>();
    if (keptIndices->size() < kept) fail(CL_OUT_OF_RESOURCES, "Failed to read buffer object");
    keptIndices->resize(kept);
  }
  // Both buffers are gathered with the same index, so that entry i of values still belongs to
  // position i of xy.
  values = reduceArray(kept, CL_TYPE_FLOAT, *values, index);
  xy = reduceArray(kept, CL_TYPE_FLOAT2, *xy, index);
  return kept;
}

// Applies the reduction to each level and brings the five arrays to one length. indices gets its
// content only while the gradient dump is on, so callers can't rely on it otherwise.
void GradientKernels::reduceValidFeatures(CLBufferArray& xy, CLBufferArray& values, CLBufferArray& transformed,
                                          CLBufferArray& points, ReduceIndexArray& indices,
                                          const BufferKernelsF& bufferKernels) const {
  const size_t levels = values.size();
  transformed.resize(levels), points.resize(levels), indices.resize(levels);
  xy.resize(levels);
  for (size_t j = 0; j < levels; ++j) {
    std::vector<int32_t> kept;
    // A null pointer for the indices spares reading the index buffer back from the device.
    const size_t k = reduceValidFeatures(xy[j], values[j], bufferKernels, gradientDumper().enabled() ? &kept : nullptr);
    if (k == 0) {
      xy[j].reset(), values[j].reset(), transformed[j].reset(), points[j].reset();
      continue;
    }
    transformed[j] = std::make_shared<CLBuffer>(k, CL_TYPE_FLOAT2, CLBuffer::BUF_READ_WRITE, context());
    points[j] = std::make_shared<CLBuffer>(k, CL_TYPE_FLOAT3, CLBuffer::BUF_READ_WRITE, context());
    if (gradientDumper().enabled()) indices[j] = std::move(kept);
  }
}

// Copies the entries of source that the first count elements of index name into a new buffer, in
// that order. The source is left unchanged, and its element type must match type, as the kernel is
// chosen by it.
CLBufferPtr GradientKernels::reduceArray(size_t count, CL_Type type, const CLBuffer& source,
                                         const CLBuffer& index) const {
  static constexpr const char* kFunction =
      "CLBufferPtr reduceArray(cl_kernel, size_t, CL_Type, CLBufferPtr &, CLBuffer &, GPU::GPUContextPtr)";
  auto result = std::make_shared<CLBuffer>(count, type, CLBuffer::BUF_READ_WRITE, context());
  const KernelPtr gather = bufferUtils_->getKernel("reduceBuffer", type);
  // Nothing to gather: the launch is skipped, and a missing kernel is no error in this case.
  if (count == 0) return result;
  if (!gather)
    throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Calculation error"), "No gather kernel",
                    kTrackingError);
  // The argument order is fixed by the kernel: index, source, result.
  const cl_mem memories[3] = {index.memory(), source.memory(), result->memory()};
  for (cl_uint a = 0; a < 3; ++a)
    if (const cl_int status = clSetKernelArg(gather->kernel(), a, sizeof(cl_mem), &memories[a]); status != CL_SUCCESS)
      throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                        "Failed to set kernel argument");
  if (const cl_int status = clEnqueueNDRangeKernel(context()->queue(), gather->kernel(), 1, nullptr, &count, nullptr, 0,
                                                   nullptr, nullptr);
      status != CL_SUCCESS)
    throw CLException(kFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to enqueue kernel to command queue");
  return result;
}

// Returns the smallest window of whole pixels around the positions, or an empty one at the origin
// if there are none. It is not clipped and may start below zero; imageTerm clips it to the level.
Kyr_ImageWindow featureBoundingWindow(const CLBuffer& positions, IBufferUtils& utils) {
  static constexpr const char* kFunction = "Kyr_ImageWindow GPU::Tracker::featureBoundingWindow(CLBufferPtr)";
  if (positions.count() == 0) return {0, 0, 0, 0};
  const KernelPtr kernel = utils.getKernel("reduceBufferOp", CL_TYPE_FLOAT2);
  float low[2], high[2];
  // Without a suitable reduction kernel the positions are read back and searched on the host.
  if (!kernel || kernel->workGroupSize() < 64) {
    const std::vector<float> xy = positions.read<float>();
    if (xy.size() < 2 * positions.count())
      throw CLException(kFunction, __LINE__, CL_OUT_OF_RESOURCES,
                        Translation::translated("CLException", "OpenCL error"), "Failed to read buffer object");
    low[0] = high[0] = xy[0], low[1] = high[1] = xy[1];
    for (size_t i = 0; i < positions.count(); ++i)
      for (int axis = 0; axis < 2; ++axis)
        low[axis] = std::min(low[axis], xy[2 * i + axis]), high[axis] = std::max(high[axis], xy[2 * i + axis]);
  } else {
    // reduce takes a non-const reference, hence the cast.
    CLBuffer& source = const_cast<CLBuffer&>(positions);
    const CLBufferPtr least = utils.reduce(source, CL_REDUCE_MIN), most = utils.reduce(source, CL_REDUCE_MAX);
    if (least->download(low) != CL_SUCCESS || most->download(high) != CL_SUCCESS)
      throw CLException(kFunction, __LINE__, CL_OUT_OF_RESOURCES,
                        Translation::translated("CLException", "OpenCL error"), "Failed to read buffer object");
  }
  // Rounding outwards keeps fractional positions inside: x from 2.3 to 7.6 gives a start of 2 and
  // an end of 8, so a width of 6.
  const int x0 = static_cast<int>(std::floor(low[0])), y0 = static_cast<int>(std::floor(low[1]));
  const int x1 = static_cast<int>(std::ceil(high[0])), y1 = static_cast<int>(std::ceil(high[1]));
  return {x0, y0, static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)};
}

}  // namespace GPU
