/*
 * Plans a smoothly moving and zooming crop box for each entry of a sequence of x and y spans, and
 * resamples float planes between sizes. planCrops solves one scale per entry, shared by both axes,
 * turns it into box sizes and then places the boxes on each axis separately; smoothWithin does the
 * smoothing under hard bounds. Entries without a span (lo above hi) must go through fillGaps
 * beforehand, because planCrops reads spans as they stand. The resampling half is independent of
 * the planning, and nothing here keeps state between calls.
 */
#include "neural/kit/inpainting/crop_path.h"

#include "neural/kit/smoothing.h"

#include <algorithm>
#include <cmath>

namespace VideoInpainting {

namespace CropPath {

// Minimises the squared second differences plus w times the squared distance to target, by
// accelerated projected gradient steps. The vectors need equal lengths, with lower not above
// upper. Fewer than three entries have no second difference, so the clamped target is returned.
std::vector<double> smoothWithin(const std::vector<double>& target, const std::vector<double>& lower,
                                 const std::vector<double>& upper, float smoothness, int iterations) {
  const size_t n = target.size();
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = std::min(upper[i], std::max(lower[i], target[i]));
  if (smoothness <= 0 || n < 3 || iterations <= 0) return x;
  const double s = std::max(0.001f, smoothness);
  // Smoothness 1 gives w = 1 and 10 gives 0.0001, so a larger value lets the path stray further
  // from the target to bend less.
  const double w = 1.0 / (s * s * s * s);
  // The second-difference operator DᵀD has norm at most 16; the data term adds w.
  const double L = 2.0 * (16.0 + w);
  std::vector<double> y = x, previous = x, next(n), g(n);
  double t = 1;
  for (int iteration = 0; iteration < iterations; ++iteration) {
    std::fill(g.begin(), g.end(), 0.0);
    // Accumulates DᵀDy by spreading each second difference back with its own weights 1, -2, 1; the
    // gradient's factor 2 is applied in the step below.
    for (size_t i = 0; i + 2 < n; ++i) {
      const double e = y[i] - 2 * y[i + 1] + y[i + 2];
      g[i] += e;
      g[i + 1] -= 2 * e;
      g[i + 2] += e;
    }
    for (size_t i = 0; i < n; ++i)
      next[i] = std::min(upper[i], std::max(lower[i], y[i] - (2 * g[i] + 2 * w * (y[i] - target[i])) / L));
    const double tNext = (1 + std::sqrt(1 + 4 * t * t)) / 2, beta = (t - 1) / tNext;
    // The extrapolated y may leave the bounds; only next is clamped, so next is what gets
    // returned.
    for (size_t i = 0; i < n; ++i) y[i] = next[i] + beta * (next[i] - previous[i]);
    previous = next;
    t = tNext;
  }
  return next;
}

std::vector<double> solveScale(const std::vector<Span>& spansX, const std::vector<Span>& spansY, int execW, int execH,
                               int roiW, int roiH, float margin, float smoothness) {
  // At this scale the crop covers the whole region on both axes, so more is never needed. Capping
  // the requirement with it also keeps lower from exceeding upper.
  const double maxScale = std::max({1.0, double(roiW) / execW, double(roiH) / execH});
  const size_t n = spansX.size();
  std::vector<double> required(n), lower(n), upper(n, std::log(maxScale));
  for (size_t i = 0; i < n; ++i) {
    required[i] = std::min(maxScale, std::max({1.0, (spansX[i].hi - spansX[i].lo + 1) * margin / execW,
                                               (spansY[i].hi - spansY[i].lo + 1) * margin / execH}));
    lower[i] = std::log(required[i]);
  }
  // Smoothing logarithms makes equal zoom ratios count equally. The requirement is both target and
  // lower bound, so smoothing can only enlarge a crop.
  std::vector<double> scale = smoothWithin(lower, lower, upper, smoothness, 3000);
  for (double& value : scale) value = std::exp(value);
  return scale;
}

std::vector<int> solveAxis(const std::vector<Span>& spans, const std::vector<int>& sizes, int extent, float sigma) {
  const size_t n = spans.size();
  std::vector<double> low(n), high(n), cLow(n), cHigh(n);
  for (size_t i = 0; i < n; ++i) {
    // Origins from low to high keep the span inside the crop: span 10 to 19 with size 16 allows 4
    // to 10.
    low[i] = std::ceil(spans[i].hi - sizes[i] + 1);
    high[i] = std::floor(spans[i].lo);
    // The span is larger than the crop, so the origin is pinned to cut both ends about equally:
    // span 0 to 9 with size 6 gives 4 and 0, hence 2.
    if (high[i] < low[i]) low[i] = high[i] = std::floor((low[i] + high[i]) / 2);
    const double limit = extent - sizes[i];
    for (double* bound : {&low[i], &high[i]}) {
      if (*bound <= 0) *bound = 0;
      if (*bound >= limit) *bound = limit;
    }
    cLow[i] = low[i] + sizes[i] / 2.0;
    cHigh[i] = high[i] + sizes[i] / 2.0;
  }
  std::vector<double> centre(n);
  const double maxLow = n ? *std::max_element(cLow.begin(), cLow.end()) : 0;
  const double minHigh = n ? *std::min_element(cHigh.begin(), cHigh.end()) : 0;
  // One centre satisfies every entry, so the crop stays still and only its size may change around
  // that centre.
  if (maxLow <= minHigh) {
    std::fill(centre.begin(), centre.end(), (maxLow + minHigh) / 2);
  } else {
    std::vector<double> target(n);
    for (size_t i = 0; i < n; ++i) target[i] = (cLow[i] + cHigh[i]) / 2;
    if (sigma > 0 && n > 1) {
      const int r = std::max(1, static_cast<int>(3 * sigma + 0.5));
      const std::vector<float> kernel = ML::Smoothing::get_gaussian_1d_kernel(sigma, 2 * r + 1);
      std::vector<double> blurred(n, 0.0);
      for (size_t i = 0; i < n; ++i)
        for (int k = -r; k <= r; ++k) {
          // Repeats the end values beyond the sequence, so the blur keeps its full weight there.
          const long j = std::clamp<long>(long(i) + k, 0, long(n) - 1);
          blurred[i] += kernel[size_t(k + r)] * target[size_t(j)];
        }
      target = blurred;
    }
    centre = smoothWithin(target, cLow, cHigh, sigma, 3000);
  }
  std::vector<int> origin(n);
  for (size_t i = 0; i < n; ++i) {
    // Rounding can step past a bound, so the origin is clamped again.
    double o = std::nearbyint(centre[i] - 0.5 * sizes[i]);
    if (o < low[i]) o = low[i];
    if (o > high[i]) o = high[i];
    origin[i] = static_cast<int>(o);
  }
  return origin;
}

// Interpolates inner gaps linearly and copies the nearest valid span into leading and trailing
// ones. With no valid span it returns false and changes nothing.
bool fillGaps(std::vector<Span>& spans) {
  const auto valid = [](const Span& span) { return span.lo <= span.hi; };
  const auto first = std::find_if(spans.begin(), spans.end(), valid);
  if (first == spans.end()) return false;
  std::fill(spans.begin(), first, *first);
  size_t a = size_t(first - spans.begin());
  for (size_t b = a + 1; b < spans.size(); ++b) {
    if (!valid(spans[b])) continue;
    for (size_t j = 1; j < b - a; ++j) {
      // With lo 10 at a and 30 four entries later, the first gap entry gets f = 0.25 and lo = 15.
      const double f = double(j) / double(b - a);
      spans[a + j] = {spans[a].lo + f * (spans[b].lo - spans[a].lo), spans[a].hi + f * (spans[b].hi - spans[a].hi)};
    }
    a = b;
  }
  std::fill(spans.begin() + long(a) + 1, spans.end(), spans[a]);
  return true;
}

std::vector<CropBox> planCrops(const std::vector<Span>& spansX, const std::vector<Span>& spansY, int execW, int execH,
                               int roiW, int roiH) {
  const std::vector<double> scale = solveScale(spansX, spansY, execW, execH, roiW, roiH, 1.25f, 10.0f);
  const size_t n = spansX.size();
  std::vector<int> widths(n), heights(n);
  for (size_t i = 0; i < n; ++i) {
    widths[i] = std::min(roiW, static_cast<int>(std::lround(scale[i] * execW)));
    heights[i] = std::min(roiH, static_cast<int>(std::lround(scale[i] * execH)));
  }
  const std::vector<int> xs = solveAxis(spansX, widths, roiW, 5.0f), ys = solveAxis(spansY, heights, roiH, 5.0f);
  std::vector<CropBox> boxes(n);
  for (size_t i = 0; i < n; ++i) {
    // Dividing by the shared scale keeps proportions when the region capped the box: execW 512,
    // roiW 640 and scale 1.5 give width 640 and sw 427.
    const int sw = std::max(1, std::min(execW, static_cast<int>(std::lround(widths[i] / scale[i]))));
    const int sh = std::max(1, std::min(execH, static_cast<int>(std::lround(heights[i] / scale[i]))));
    boxes[i] = {xs[i], ys[i], widths[i], heights[i], sw, sh, 0};
  }
  return boxes;
}

}  // namespace CropPath

namespace Resample {

Taps taps(int srcSize, int dstSize, Filter filter) {
  Taps result;
  // When shrinking, the filter widens by the scale so that every source sample contributes; when
  // enlarging it keeps its natural width.
  const double scale = double(srcSize) / dstSize, widen = std::max(1.0, scale);
  const double support = (filter == Linear ? 1.0 : 2.0) * widen;
  result.stride = 2 * static_cast<int32_t>(std::ceil(support)) + 1;
  result.starts.resize(size_t(dstSize));
  result.counts.resize(size_t(dstSize));
  result.weights.assign(size_t(dstSize) * result.stride, 0.0f);
  for (int i = 0; i < dstSize; ++i) {
    // Aligns pixel centres, not corners: shrinking 4 to 2 puts output 0 at source position 0.5.
    const double centre = (i + 0.5) * scale - 0.5;
    const int last = std::min(srcSize - 1, static_cast<int>(std::floor(centre + support)));
    const int first = std::max(0, static_cast<int>(std::ceil(centre - support)));
    float* weights = result.weights.data() + size_t(i) * result.stride;
    double sum = 0;
    for (int j = first; j <= last; ++j) {
      const double x = std::fabs(j - centre) / widen;
      double w = 0;
      if (filter == Linear) {
        w = x < 1 ? 1 - x : 0;
      } else if (x < 1) {
        w = 1.5 * x * x * x - 2.5 * x * x + 1;
      } else if (x < 2) {
        w = -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
      }
      weights[j - first] = static_cast<float>(w);
      sum += static_cast<float>(w);
    }
    // Normalising makes up for taps cut off at the borders, so a constant plane stays constant.
    for (int k = 0; k <= last - first; ++k) weights[k] = static_cast<float>(weights[k] / sum);
    result.starts[size_t(i)] = first;
    result.counts[size_t(i)] = last - first + 1;
  }
  return result;
}

void resample(const float* src, int srcW, int srcH, size_t srcStride, float* dst, int dstW, int dstH, size_t dstStride,
              Filter filter) {
  if (srcW == dstW && srcH == dstH) {
    for (int y = 0; y < srcH; ++y) std::copy(src + y * srcStride, src + y * srcStride + srcW, dst + y * dstStride);
    return;
  }
  const Taps across = taps(srcW, dstW, filter), down = taps(srcH, dstH, filter);
  // Rows are resampled first, into dstW by srcH, then columns. An axis whose size is unchanged
  // gets a single weight of 1 and passes through.
  std::vector<float> temporary(size_t(dstW) * srcH, 0.0f);
  for (int y = 0; y < srcH; ++y)
    for (int i = 0; i < dstW; ++i) {
      float sum = 0;
      const float* w = across.weights.data() + size_t(i) * across.stride;
      for (int k = 0; k < across.counts[size_t(i)]; ++k)
        sum += w[k] * src[y * srcStride + across.starts[size_t(i)] + k];
      temporary[size_t(y) * dstW + i] = sum;
    }
  for (int i = 0; i < dstH; ++i) {
    float* row = dst + i * dstStride;
    std::fill(row, row + dstW, 0.0f);
    const float* w = down.weights.data() + size_t(i) * down.stride;
    for (int k = 0; k < down.counts[size_t(i)]; ++k) {
      const float* from = temporary.data() + size_t(down.starts[size_t(i)] + k) * dstW;
      for (int x = 0; x < dstW; ++x) row[x] += w[k] * from[x];
    }
  }
}

}  // namespace Resample

}  // namespace VideoInpainting
