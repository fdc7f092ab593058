/*
 * Smooths float images with symmetric filters and resamples them under a scale and an offset. Each
 * public function builds a task on its own stack and passes it to RunOverRows, which splits the
 * output rows into chunks. Chunks write separate output rows and only read the input, so they need
 * no locking. The warper turns output pixels into blocks of source coordinates, and a sampler
 * chosen once per call turns each block into values. Tasks and sample sources hold pointers into
 * the images, which must outlive the run.
 */
#include "core/image/filter_image.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/base/parallel.h"
#include "core/image/cpu_features.h"
#include "core/image/kernels.h"
#include "core/os/assertion.h"

namespace {

constexpr int kFilterChunkRows = 4;
constexpr int kWarpChunkRows = 2;

/// Runs the task over `rows` rows in chunks of `chunk`, or inline over all of them when the server has no workers
/// (or, with `unlessBusy`, is busy).
void RunOverRows(ParallelTask& task, int rows, int chunk, bool unlessBusy) {
  // The tasks are locals of the callers, so the server's Run must not return before the last chunk
  // is done. The inline path passes all rows as one chunk with thread number 0.
  ParallelServer* server = GetParallelServer();
  if (server && server->WorkerCount() > 0 && !(unlessBusy && server->IsBusy())) {
    server->Run(&task, 0, rows, chunk);
  } else if (rows > 0) {
    task.Run(0, rows, 0);
  }
}

/// Filters output rows along the axis whose step through the input is `step` (1 or the input's stride).
void FilterRows(const float* in, ptrdiff_t inputStride, float* out, ptrdiff_t outputStride, int width,
                const float* taps, int radius, ptrdiff_t step, int first, int count) {
  for (int r = first; r < first + count; ++r) {
    // Output row r starts `radius` steps into the input, which skips the margin. Horizontally with
    // radius 2, output x = 0 is taps[2] × (in[0] + in[4]) + taps[1] × (in[1] + in[3]) + taps[0] ×
    // in[2].
    const float* centre = in + r * inputStride + radius * step;
    float* row = out + r * outputStride;
    // Every tap adds to the same row, so the output must start at zero, as a new FilterImage does.
    // The outer taps go first; another order could round differently.
    for (int k = radius; k > 0; --k) AddScaledSumFloats(row, centre - k * step, centre + k * step, width, taps[k]);
    AddScaledFloats(row, centre, width, taps[0]);
  }
}

constexpr int kBlock = FloatStream::kCapacity;

/// The n source values at the byte offsets of `offsets`.
void ReadAt(const SampleSource& source, const int32_t* offsets, int n, float* values) {
  // The offsets count bytes, not floats, and memcpy reads a float from the byte pointer without
  // breaking the aliasing rules.
  for (int i = 0; i < n; ++i) std::memcpy(&values[i], source.data + offsets[i], sizeof(float));
}

// Evaluates a Taps × Taps kernel at each point. The fraction of the coordinates picks a ready-made
// set of weights from the table, and the whole part picks the first pixel. Looping over taps
// outside and points inside lets one gather fetch a weight for the whole block.
template <int Taps>
void SampleWithKernel(const SampleSource& source, const float* u, const float* v, int n, float* out) {
  const int phases = int(source.phases), tableStride = int(source.tableStride);
  const int xmin = int(source.xmin), xmax = int(source.xmax), ymin = int(source.ymin), ymax = int(source.ymax);
  MV_ASSERT(n <= kBlock);
  int bx[kBlock], by[kBlock];
  // Where each point's weights start in the table; exact as floats, the table being far shorter than 2^24.
  float base[kBlock];
  for (int i = 0; i < n; ++i) {
    const float floorU = std::floor(u[i]), floorV = std::floor(v[i]);
    // With u = 10.25, firstTapX = 1 and 64 phases, the columns start at 9 and px is 16.
    bx[i] = int(floorU) - source.firstTapX;
    by[i] = int(floorV) - source.firstTapY;
    const int px = int(std::floor((u[i] - floorU) * source.phases));
    const int py = int(std::floor((v[i] - floorV) * source.phases));
    // The x phase moves by one set of weights and the y phase by a full row of `phases` sets. For
    // px = 16, py = 2, 64 phases and a tableStride of 16, the start is 2 × 64 × 16 + 16 × 16 =
    // 2304.
    base[i] = float(py * phases * tableStride + px * tableStride);
  }
  // One running sum for each point, in tap order t = j × width + i.
  float sum[kBlock] = {}, weightSum[kBlock] = {};
  float index[kBlock];
  int32_t words[kBlock];
  // The gather moves 32-bit integers, so the weights travel as raw bits and bit_cast turns them
  // back into floats below.
  LaneArray<int32_t> weights{0, 0, words};
  const auto* table = reinterpret_cast<const int32_t*>(source.table);
  for (int t = 0; t < Taps * Taps; ++t) {
    const int column = t % Taps, row = t / Taps;
    for (int k = 0; k < n; ++k) index[k] = base[k] + float(t);
    GatherByFloatIndex(weights, table, {n, 0, index});
    for (int k = 0; k < n; ++k) {
      const float w = std::bit_cast<float>(words[k]);
      // Each tap is clamped by itself, so taps beyond an edge repeat the border pixel and still
      // count with their full weight.
      const uint8_t* pixel = source.data + ptrdiff_t(std::clamp(by[k] + row, ymin, ymax)) * source.rowStride +
                             ptrdiff_t(std::clamp(bx[k] + column, xmin, xmax)) * source.pixelStride;
      float value;
      std::memcpy(&value, pixel, sizeof value);
      sum[k] += w * value;
      // If the weights add up to 0.98, a flat area of 0.5 sums to 0.49, and the division restores
      // 0.5.
      weightSum[k] += w;
    }
  }
  // Normalised by the weights, so that a phase whose taps do not add up to one keeps the level; weights that cancel
  // out give the plain sum.
  for (int k = 0; k < n; ++k)
    out[k] = std::clamp(weightSum[k] == 0 ? sum[k] : sum[k] / weightSum[k], 0.0f, source.largest);
}

}  // namespace

SampleSource SampleSource::Of(const FilterImage& image) {
  SampleSource source;
  source.data = reinterpret_cast<const uint8_t*>(image.Row(0));
  // Strides here are in bytes, while FilterImage counts floats, hence the factor 4.
  source.pixelStride = 4;
  source.rowStride = 4 * image.Stride();
  // An empty image would give a maximum of -1, below the minimum of 0, and std::clamp requires
  // ordered bounds.
  source.xmax = float(image.Width() - 1);
  source.ymax = float(image.Height() - 1);
  return source;
}

SampleSource SampleSource::Of(const FilterImage& image, const ResampleTable& table) {
  SampleSource source = Of(image);
  source.kernelWidth = source.kernelHeight = table.taps;
  source.firstTapX = source.firstTapY = table.firstTap;
  source.phases = float(ResampleTable::kPhases);
  source.tableStride = float(table.stride);
  // The address of phase (0, 0) is the origin to which the sampler adds its computed indices.
  source.table = table.Weights(0, 0);
  return source;
}

void SampleBilinearBlock(const SampleSource& source, const SampleBlock& block, FilterImage& output, int outputIndex) {
  const float* x = block.x.Values();
  const float* y = block.y.Values();
  const int n = block.x.count;
  MV_ASSERT(n <= kBlock);
  float* out = output.Row(0) + outputIndex;
  // The corners' columns and rows, clamped, then their byte offsets.
  float left[kBlock], right[kBlock], top[kBlock], bottom[kBlock], fx[kBlock], fy[kBlock];
  // The fraction is taken before clamping. At x = -1.5 the truncated column is -1 and both corners
  // clamp to column 0, so the border value comes out whatever the fraction. The same happens past
  // the right edge, where both corners become xmax.
  for (int i = 0; i < n; ++i) {
    const int xi = int(x[i]), yi = int(y[i]);
    fx[i] = x[i] - float(xi);
    fy[i] = y[i] - float(yi);
    left[i] = std::clamp(float(xi), source.xmin, source.xmax);
    right[i] = std::clamp(float(xi + 1), source.xmin, source.xmax);
    top[i] = std::clamp(float(yi), source.ymin, source.ymax);
    bottom[i] = std::clamp(float(yi + 1), source.ymin, source.ymax);
  }
  int32_t offsets[kBlock];
  float a[kBlock], b[kBlock], c[kBlock], d[kBlock];
  // `offsets` is shared by the four calls, so each corner must be read before the next one
  // computes its own.
  const auto corner = [&](const float* columns, const float* rows, float* values) {
    LinearIndexFromFloats(columns, rows, n, source.pixelStride, source.rowStride, offsets);
    ReadAt(source, offsets, n, values);
  };
  corner(left, top, a);
  corner(right, top, b);
  corner(left, bottom, c);
  corner(right, bottom, d);
  for (int i = 0; i < n; ++i) {
    // With a = 1, b = 3 and fx = 0.25, upper is 1.5; with lower = 5 and fy = 0.5 the result is
    // 3.25.
    const float upper = a[i] + (b[i] - a[i]) * fx[i];
    const float lower = c[i] + (d[i] - c[i]) * fx[i];
    out[i] = upper + (lower - upper) * fy[i];
  }
}

void SampleKernelBlock(const SampleSource& source, const SampleBlock& block, FilterImage& output, int outputIndex) {
  // The dispatch below treats any width other than 4 as 6, so a new kernel size needs its own
  // branch as well as a change here.
  MV_ASSERT(source.kernelWidth == source.kernelHeight && (source.kernelWidth == 4 || source.kernelWidth == 6));
  const float* x = block.x.Values();
  const float* y = block.y.Values();
  float* out = output.Row(0) + outputIndex;
  if (source.kernelWidth == 4)
    SampleWithKernel<4>(source, x, y, block.x.count, out);
  else
    SampleWithKernel<6>(source, x, y, block.x.count, out);
}

// Keeps references to the images and the bare `taps` pointer, so all three must stay alive until
// the last chunk has run.
MFHI2IFiltTask::MFHI2IFiltTask(const FilterImage& input, FilterImage& output, const float* taps, int radius)
    : input(input),
      output(output),
      taps(taps),
      radius(radius),
      inputStride(input.Stride()),
      outputStride(output.Stride()) {}

void MFHI2IFiltTask::Run(int first, int count, int /*thread*/) {
  FilterRows(input.Row(0), inputStride, output.Row(0), outputStride, output.Width(), taps, radius, 1, first, count);
}

void MFVI2IFiltTask::Run(int first, int count, int /*thread*/) {
  // Passing the input's stride as the step makes the tap pairs come from the rows above and below,
  // not from the columns on either side.
  FilterRows(input.Row(0), inputStride, output.Row(0), outputStride, output.Width(), taps, radius, inputStride, first,
             count);
}

MFWarperTask::MFWarperTask(FilterImage& output, const SampleSource& source, Sampler sampler, float scaleX, float scaleY,
                           float offsetX, float offsetY)
    : output(output),
      source(source),
      outputWidth(output.Width()),
      sampler(sampler),
      scaleX(scaleX),
      scaleY(scaleY),
      offsetX(offsetX),
      offsetY(offsetY) {}

void MFWarperTask::Run(int first, int count, int /*thread*/) {
  // The block is local to the call, so chunks running at once share no coordinate storage.
  SampleBlock block;
  for (int y = first; y < first + count; ++y) {
    for (int x0 = 0; x0 < outputWidth; x0 += FloatStream::kCapacity) {
      // A width of 150 is sampled as blocks of 64, 64 and 22.
      const int n = std::min(FloatStream::kCapacity, outputWidth - x0);
      block.x.count = block.y.count = n;
      float* u = block.x.Values();
      float* v = block.y.Values();
      for (int i = 0; i < n; ++i) {
        // Coordinates come from the pixel index and not from a running sum, so rounding errors do
        // not build up and the chunk split does not change the result.
        u[i] = offsetX + scaleX * float(x0 + i);
        v[i] = offsetY + scaleY * float(y);
      }
      sampler(source, block, output, x0 + y * output.Stride());
    }
  }
}

FilterImage FilterHorizontally(const FilterImage& input, std::span<const float> taps) {
  // Five taps mean a radius of 4, so an input 100 wide gives an output 92 wide. An empty span
  // gives -1, which the assertion rejects.
  const int radius = int(taps.size()) - 1;
  MV_ASSERT(radius >= 0 && input.Width() >= 2 * radius);
  FilterImage output(input.Width() - 2 * radius, input.Height());
  MFHI2IFiltTask task(input, output, taps.data(), radius);
  RunOverRows(task, output.Height(), kFilterChunkRows, false);
  return output;
}

FilterImage FilterVertically(const FilterImage& input, std::span<const float> taps) {
  const int radius = int(taps.size()) - 1;
  MV_ASSERT(radius >= 0 && input.Height() >= 2 * radius);
  FilterImage output(input.Width(), input.Height() - 2 * radius);
  MFVI2IFiltTask task(input, output, taps.data(), radius);
  RunOverRows(task, output.Height(), kFilterChunkRows, false);
  return output;
}

void WarpFilterImage(const FilterImage& source, const FilterWarp& warp, ResampleKernel kernel, FilterImage& out) {
  const bool bilinear = kernel == ResampleKernel::Linear;
  // The bilinear sampler needs no table, so its source leaves the kernel fields at their defaults;
  // SampleKernelBlock must not be given such a source.
  const SampleSource context = bilinear ? SampleSource::Of(source) : SampleSource::Of(source, GetResampleTable(kernel));
  MFWarperTask task(out, context, bilinear ? SampleBilinearBlock : SampleKernelBlock, warp.scaleX, warp.scaleY,
                    warp.offsetX, warp.offsetY);
  // Unlike the filters, a warp runs on the calling thread when the server is already busy.
  RunOverRows(task, out.Height(), kWarpChunkRows, true);
}
