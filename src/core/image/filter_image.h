// Single-channel float images as the pattern trackers use them, with their smoothing and resampling.
// The row loops run on the parallel server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/parallel.h"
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

/// Up to 64 floats, read and written from the first 32-byte-aligned place of the storage in whole groups of 16, so up
/// to 15 places past the count may be touched.
struct alignas(32) FloatStream {
  static constexpr int kCapacity = 64;
  int32_t count = 0;
  int32_t offset = 8;  // in floats from the start of the record to the first value, which is 32-byte aligned
  float storage[72] = {};

  float* Values() { return storage + (offset - 2); }
  const float* Values() const { return storage + (offset - 2); }
};

/// The x and the y coordinates of the points to sample, with the same count.
struct SampleBlock {
  FloatStream x, y;
};

/// What a sampler reads. Coordinates are clamped to [xmin, xmax] and [ymin, ymax] before addressing.
struct SampleSource {
  const uint8_t* data = nullptr;
  int32_t pixelStride = 4, rowStride = 0;  // in bytes
  float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  float largest = 1e10f;
  // The kernel sampler's table.
  int32_t kernelWidth = 0, kernelHeight = 0, firstTapX = 0, firstTapY = 0;
  float phases = 64, tableStride = 0;
  const float* table = nullptr;

  /// Over the whole of `image`, with no kernel.
  static SampleSource Of(const FilterImage& image);
  /// With the kernel of `table`.
  static SampleSource Of(const FilterImage& image, const ResampleTable& table);
};

/// Writes the block's count values at `output`'s pixel index `outputIndex` (counted in floats from its first row).
using Sampler = void (*)(const SampleSource& source, const SampleBlock& block, FilterImage& output, int outputIndex);
/// Truncates towards zero, so it extrapolates between -1 and 0.
void SampleBilinearBlock(const SampleSource& source, const SampleBlock& block, FilterImage& output, int outputIndex);
/// The weighted sum over the table's taps divided by the weights' sum (the plain sum where that is 0), clamped to
/// 0 .. largest.
void SampleKernelBlock(const SampleSource& source, const SampleBlock& block, FilterImage& output, int outputIndex);

/// A symmetric filter over output rows: taps[0] is the centre and `radius` the last tap. The input has `radius`
/// pixels of margin at both ends of the filtered axis, so the output is 2 × radius shorter along it.
class MFHI2IFiltTask : public ParallelTask {
 public:
  MFHI2IFiltTask(const FilterImage& input, FilterImage& output, const float* taps, int radius);
  void Run(int first, int count, int thread) override;

 protected:
  const FilterImage& input;
  FilterImage& output;
  const float* taps;
  int radius, inputStride, outputStride;
};

class MFVI2IFiltTask : public MFHI2IFiltTask {
 public:
  using MFHI2IFiltTask::MFHI2IFiltTask;
  void Run(int first, int count, int thread) override;
};

/// Output pixel (x, y) is sampled at (offsetX + scaleX × x, offsetY + scaleY × y) of the source, 64 pixels at a time.
class MFWarperTask : public ParallelTask {
 public:
  MFWarperTask(FilterImage& output, const SampleSource& source, Sampler sampler, float scaleX, float scaleY,
               float offsetX, float offsetY);
  void Run(int first, int count, int thread) override;

 private:
  FilterImage& output;
  SampleSource source;
  int outputWidth;
  Sampler sampler;
  float scaleX, scaleY, offsetX, offsetY;
};

// These run the tasks over all rows, in chunks of 4 rows for the filters and 2 for the warper.
FilterImage FilterHorizontally(const FilterImage& input, std::span<const float> taps);
FilterImage FilterVertically(const FilterImage& input, std::span<const float> taps);

/// Output pixel (x, y) lies at (offsetX + scaleX * x, offsetY + scaleY * y) of the source.
struct FilterWarp {
  float scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
};
/// Fills `out`, at the size it has, from `source`, which must not be empty.
void WarpFilterImage(const FilterImage& source, const FilterWarp& warp, ResampleKernel kernel, FilterImage& out);
