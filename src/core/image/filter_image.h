// Single-channel float images as the pattern trackers use them, with their smoothing and resampling.
// The row loops run on the parallel server.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/image/resample_kernels.h"

class FilterImage {
 public:
  /// All zero. Rows are padded with at least one float, to a multiple of 16.
  explicit FilterImage(int width = 0, int height = 0)
      : width_(width), height_(height), stride_((width & ~15) + 16), data_(size_t(stride_) * height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  float* Row(int y) { return data_.data() + ptrdiff_t(y) * stride_; }
  const float* Row(int y) const { return data_.data() + ptrdiff_t(y) * stride_; }

 private:
  int width_, height_, stride_;
  std::vector<float> data_;
};

// A symmetric filter: taps[0] is the centre and the radius R is taps.size() - 1. The input must have R pixels of
// margin at both ends of the filtered axis, so the result is 2R shorter along it.
FilterImage FilterHorizontally(const FilterImage& input, std::span<const float> taps);
FilterImage FilterVertically(const FilterImage& input, std::span<const float> taps);

// These sample `count` points, repeating the border pixels of `source`, which must not be empty.
/// Truncates towards zero, so it extrapolates between -1 and 0.
void SampleBilinearBlock(const FilterImage& source, const float* x, const float* y, int count, float* out);
/// Results are clamped to 0 .. 1e10.
void SampleKernelBlock(const FilterImage& source, const ResampleTable& table, const float* x, const float* y, int count,
                       float* out);

/// Output pixel (x, y) lies at (offsetX + scaleX * x, offsetY + scaleY * y) of the source.
struct FilterWarp {
  float scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
};
/// Fills `out`, at the size it has.
void WarpFilterImage(const FilterImage& source, const FilterWarp& warp, ResampleKernel kernel, FilterImage& out);
