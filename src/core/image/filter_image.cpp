#include "core/image/filter_image.h"

#include <algorithm>
#include <cmath>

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
    const float* centre = in + r * inputStride + radius * step;
    float* row = out + r * outputStride;
    for (int k = radius; k > 0; --k) AddScaledSumFloats(row, centre - k * step, centre + k * step, width, taps[k]);
    AddScaledFloats(row, centre, width, taps[0]);
  }
}

template <int Taps>
float SampleWithKernel(const SampleSource& source, float u, float v) {
  const float floorU = std::floor(u), floorV = std::floor(v);
  const int bx = int(floorU) - source.firstTapX, by = int(floorV) - source.firstTapY;
  const int px = int(std::floor((u - floorU) * source.phases)), py = int(std::floor((v - floorV) * source.phases));
  const int phases = int(source.phases), tableStride = int(source.tableStride);
  const float* weights = source.table + ptrdiff_t(py) * phases * tableStride + ptrdiff_t(px) * tableStride;
  const int xmin = int(source.xmin), xmax = int(source.xmax), ymin = int(source.ymin), ymax = int(source.ymax);
  // One running sum in tap order t = j × width + i.
  float sum = 0, weightSum = 0;
  for (int j = 0; j < Taps; ++j) {
    const uint8_t* row = source.data + ptrdiff_t(std::clamp(by + j, ymin, ymax)) * source.rowStride;
    for (int i = 0; i < Taps; ++i) {
      const float w = weights[j * Taps + i];
      const uint8_t* pixel = row + ptrdiff_t(std::clamp(bx + i, xmin, xmax)) * source.pixelStride;
      sum += w * *reinterpret_cast<const float*>(pixel);
      weightSum += w;
    }
  }
  // Normalised by the weights, so that a phase whose taps do not add up to one keeps the level; weights that cancel
  // out give the plain sum.
  return std::clamp(weightSum == 0 ? sum : sum / weightSum, 0.0f, source.largest);
}

}  // namespace

SampleSource SampleSource::Of(const FilterImage& image) {
  SampleSource source;
  source.data = reinterpret_cast<const uint8_t*>(image.Row(0));
  source.pixelStride = 4;
  source.rowStride = 4 * image.Stride();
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
  source.table = table.floats.data();
  return source;
}

void SampleBilinearBlock(const SampleSource& source, const SampleBlock& block, FilterImage& output, int outputIndex) {
  const float* x = block.x.Values();
  const float* y = block.y.Values();
  float* out = output.Row(0) + outputIndex;
  const auto at = [&source](float px, float py) {
    const ptrdiff_t offset = ptrdiff_t(std::clamp(px, source.xmin, source.xmax)) * source.pixelStride +
                             ptrdiff_t(std::clamp(py, source.ymin, source.ymax)) * source.rowStride;
    return *reinterpret_cast<const float*>(source.data + offset);
  };
  for (int i = 0; i < block.x.count; ++i) {
    const int xi = int(x[i]), yi = int(y[i]);
    const float fx = x[i] - float(xi), fy = y[i] - float(yi);
    const float a = at(float(xi), float(yi)), b = at(float(xi + 1), float(yi));
    const float c = at(float(xi), float(yi + 1)), d = at(float(xi + 1), float(yi + 1));
    const float top = a + (b - a) * fx;
    const float bottom = c + (d - c) * fx;
    out[i] = top + (bottom - top) * fy;
  }
}

void SampleKernelBlock(const SampleSource& source, const SampleBlock& block, FilterImage& output, int outputIndex) {
  MV_ASSERT(source.kernelWidth == source.kernelHeight && (source.kernelWidth == 4 || source.kernelWidth == 6));
  const float* x = block.x.Values();
  const float* y = block.y.Values();
  float* out = output.Row(0) + outputIndex;
  for (int i = 0; i < block.x.count; ++i) {
    out[i] =
        source.kernelWidth == 4 ? SampleWithKernel<4>(source, x[i], y[i]) : SampleWithKernel<6>(source, x[i], y[i]);
  }
}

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
  SampleBlock block;
  for (int y = first; y < first + count; ++y) {
    for (int x0 = 0; x0 < outputWidth; x0 += FloatStream::kCapacity) {
      const int n = std::min(FloatStream::kCapacity, outputWidth - x0);
      block.x.count = block.y.count = n;
      float* u = block.x.Values();
      float* v = block.y.Values();
      for (int i = 0; i < n; ++i) {
        u[i] = offsetX + scaleX * float(x0 + i);
        v[i] = offsetY + scaleY * float(y);
      }
      sampler(source, block, output, x0 + y * output.Stride());
    }
  }
}

FilterImage FilterHorizontally(const FilterImage& input, std::span<const float> taps) {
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
  const SampleSource context = bilinear ? SampleSource::Of(source) : SampleSource::Of(source, GetResampleTable(kernel));
  MFWarperTask task(out, context, bilinear ? SampleBilinearBlock : SampleKernelBlock, warp.scaleX, warp.scaleY,
                    warp.offsetX, warp.offsetY);
  RunOverRows(task, out.Height(), kWarpChunkRows, true);
}
