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
constexpr float kLargestSample = 1e10f;

/// Filters along the axis (alongX, alongY), which is (1, 0) or (0, 1).
FilterImage Filter(const FilterImage& input, std::span<const float> taps, int alongX, int alongY) {
  const int radius = int(taps.size()) - 1;
  const int width = input.Width() - 2 * radius * alongX, height = input.Height() - 2 * radius * alongY;
  MV_ASSERT(radius >= 0 && width >= 0 && height >= 0);
  const ptrdiff_t step = alongX + alongY * input.Stride();
  FilterImage output(width, height);
  const auto filterRow = [&](int y) {
    const float* centre = input.Row(y) + radius * step;
    for (int k = radius; k > 0; --k) {
      AddScaledSumFloats(output.Row(y), centre - k * step, centre + k * step, width, taps[k]);
    }
    AddScaledFloats(output.Row(y), centre, width, taps[0]);
  };
  ParallelFor(height, filterRow, kFilterChunkRows);
  return output;
}

template <int Taps>
float SampleWithKernel(const FilterImage& source, const ResampleTable& table, float x, float y) {
  constexpr int kPhases = ResampleTable::kPhases;
  const int fineX = int(std::floor(x * kPhases)), fineY = int(std::floor(y * kPhases));
  const int phaseX = fineX & (kPhases - 1), phaseY = fineY & (kPhases - 1);
  const int left = (fineX - phaseX) / kPhases - table.firstTap, top = (fineY - phaseY) / kPhases - table.firstTap;
  const float* weights = table.Weights(phaseX, phaseY);

  // One running sum in tap order (row by row), so every point rounds the same way whatever its position.
  float sum = 0, weightSum = 0;
  const bool inside = left >= 0 && left + Taps <= source.Width();
  for (int j = 0; j < Taps; ++j, weights += Taps) {
    const float* row = source.Row(std::clamp(top + j, 0, source.Height() - 1));
    for (int i = 0; i < Taps; ++i) {
      sum += weights[i] * row[inside ? left + i : std::clamp(left + i, 0, source.Width() - 1)];
      weightSum += weights[i];
    }
  }
  // Normalised by the weights, so that a phase whose taps do not add up to one keeps the level; weights that cancel
  // out give the plain sum.
  return std::clamp(weightSum == 0 ? sum : sum / weightSum, 0.0f, kLargestSample);
}

}  // namespace

FilterImage FilterHorizontally(const FilterImage& input, std::span<const float> taps) {
  return Filter(input, taps, 1, 0);
}

FilterImage FilterVertically(const FilterImage& input, std::span<const float> taps) {
  return Filter(input, taps, 0, 1);
}

void SampleBilinearBlock(const FilterImage& source, const float* x, const float* y, int count, float* out) {
  const int lastX = source.Width() - 1, lastY = source.Height() - 1;
  VectorisedFor(count, [=, pixels = source.Row(0), stride = source.Stride()](int i) {
    const int xi = int(x[i]), yi = int(y[i]);
    const float fx = x[i] - float(xi), fy = y[i] - float(yi);
    const int left = std::clamp(xi, 0, lastX), right = std::clamp(xi + 1, 0, lastX);
    const float* upper = pixels + std::clamp(yi, 0, lastY) * stride;
    const float* lower = pixels + std::clamp(yi + 1, 0, lastY) * stride;
    const float top = upper[left] + (upper[right] - upper[left]) * fx;
    const float bottom = lower[left] + (lower[right] - lower[left]) * fx;
    out[i] = top + (bottom - top) * fy;
  });
}

void SampleKernelBlock(const FilterImage& source, const ResampleTable& table, const float* x, const float* y, int count,
                       float* out) {
  VectorisedFor(count, [=, &source, &table](int i) {
    out[i] = table.taps == 4 ? SampleWithKernel<4>(source, table, x[i], y[i])
                             : SampleWithKernel<6>(source, table, x[i], y[i]);
  });
}

void WarpFilterImage(const FilterImage& source, const FilterWarp& warp, ResampleKernel kernel, FilterImage& out) {
  constexpr int kBlock = 64;
  const ResampleTable* table = kernel == ResampleKernel::Linear ? nullptr : &GetResampleTable(kernel);
  const auto warpRow = [&](int row) {
    float x[kBlock], y[kBlock];
    std::ranges::fill(y, warp.offsetY + warp.scaleY * float(row));
    for (int first = 0; first < out.Width(); first += kBlock) {
      const int count = std::min(kBlock, out.Width() - first);
      for (int i = 0; i < kBlock; ++i) x[i] = warp.offsetX + warp.scaleX * float(first + i);
      table ? SampleKernelBlock(source, *table, x, y, count, out.Row(row) + first)
            : SampleBilinearBlock(source, x, y, count, out.Row(row) + first);
    }
  };
  ParallelFor(out.Height(), warpRow, kWarpChunkRows);
}
