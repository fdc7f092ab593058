// The crop path of video inpainting: per frame of a range, a crop rectangle that covers the frame's mask with a
// margin and moves and scales smoothly over time, and the separable resampler that scales crops into and out of the
// model's execution frame. Stateless functions; they neither lock nor throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VideoInpainting {

namespace CropPath {

/// The mask's extent on one axis of one frame, in region pixels; lo > hi is empty (stored as {0, -1}).
struct Span {
  double lo = 0;
  double hi = -1;
};

/// Minimises Σ(second differences)² + w·Σ(x − target)², w = 1 / max(0.001, smoothness)⁴, over lower ≤ x ≤ upper by
/// accelerated projected gradient descent.
std::vector<double> smoothWithin(const std::vector<double>& target, const std::vector<double>& lower,
                                 const std::vector<double>& upper, float smoothness, int iterations);
/// The crop scale per frame (1: the execution frame's size), never below what a frame's mask needs with the margin.
std::vector<double> solveScale(const std::vector<Span>& spansX, const std::vector<Span>& spansY, int execW, int execH,
                               int roiW, int roiH, float margin, float smoothness);
/// The crop origin per frame on one axis (relative to the region), so that the crop of `sizes[i]` covers the span.
std::vector<int> solveAxis(const std::vector<Span>& spans, const std::vector<int>& sizes, int extent, float sigma);

/// Fills the empty spans: before the first valid frame its span, between two valid frames linear interpolation,
/// after the last its span. Returns false when no span is valid.
bool fillGaps(std::vector<Span>& spans);

/// One frame's crop: origin and size in region pixels, and its size once scaled into the execution frame.
struct CropBox {
  int32_t x = 0, y = 0, w = 0, h = 0, sw = 0, sh = 0, hasMask = 0;
};
/// The crops of a range from the masks' spans (gaps filled already): margin 1.25, scale smoothing 10, origin
/// smoothing 5.
std::vector<CropBox> planCrops(const std::vector<Span>& spansX, const std::vector<Span>& spansY, int execW, int execH,
                               int roiW, int roiH);

}  // namespace CropPath

namespace Resample {

enum Filter : int32_t { Linear = 0, Cubic = 1 };

struct Taps {
  std::vector<int32_t> starts;
  std::vector<int32_t> counts;
  std::vector<float> weights;
  int32_t stride = 0;
};

Taps taps(int srcSize, int dstSize, Filter filter);
/// Resamples one float plane; strides are elements between rows. Writes dstW × dstH values of `dst` only.
void resample(const float* src, int srcW, int srcH, size_t srcStride, float* dst, int dstW, int dstH, size_t dstStride,
              Filter filter);

}  // namespace Resample

}  // namespace VideoInpainting
