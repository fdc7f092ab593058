// Masks to roto geometry: thresholding, hole filling, the principal-axis transform of a blob, the outer boundary of
// its largest 8-connected component and the fit of that boundary to closed b-spline control points in the object's
// own frame.
#pragma once

#include "neural/backend/api/ml_types.h"
#include "neural/kit/roto/shapes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace RotoPipeline {

/// A 0/1 mask over the image rectangle [x0, x1) x [y0, y1), row-major.
struct Mask {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<uint8_t> pixels;
  int32_t width() const { return x1 - x0; }
  int32_t height() const { return y1 - y0; }
  bool empty() const { return width() <= 0 || height() <= 0; }
};

Mask imageToThresholdedMask(const ML::Image& image, float threshold);
void fillHoles(Mask& mask);
std::optional<ObjectTransform> maskTransform(const Mask& mask, const float* previousAngle);
std::vector<Vec2> traceLargestExternalContour(const Mask& mask);
std::optional<std::vector<Vec2>> contourToCanonicalCtrlPts(const std::vector<Vec2>& contour, Vec2 center, float angle,
                                                           float scaleAlong, float scalePerp, int32_t nCtrl,
                                                           const std::vector<Vec2>* previous);
std::vector<std::optional<std::vector<Vec2>>> traceObjectShapes(
    const std::vector<std::optional<Mask>>& masks, const std::vector<std::optional<ObjectTransform>>& transforms,
    float scalePerp, int32_t nCtrl);

/// Golden-section search of [lo, hi] for a minimum of `objective`, always `iterations` steps.
template <class Objective>
float goldenSectionMinimize(Objective&& objective, float lo, float hi, int32_t iterations) {
  const float g = 0.618034f;
  float a = lo, b = hi;
  float x1 = b - g * (b - a), x2 = a + g * (b - a);
  float f1 = objective(x1), f2 = objective(x2);
  for (int32_t i = 0; i < iterations; ++i) {
    if (f1 < f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - g * (b - a);
      f1 = objective(x1);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + g * (b - a);
      f2 = objective(x2);
    }
  }
  return (a + b) / 2;
}

namespace detail {
inline constexpr int32_t kDx8[8] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr int32_t kDy8[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

struct ArcLengthContour {
  explicit ArcLengthContour(const std::vector<Vec2>& points);
  const std::vector<Vec2>& points;
  std::vector<float> cumLength;
  float perimeter = 0;
};

std::vector<Vec2> traceMooreBoundary(const std::vector<uint8_t>& grid, int32_t w, int32_t h, int32_t startX,
                                     int32_t startY);
std::vector<Vec2> sampleCanonicalAtPhase(const ArcLengthContour& arc, float phase, Vec2 center, float cosA, float sinA,
                                         float scaleAlong, float scalePerp, int32_t n);
}  // namespace detail

}  // namespace RotoPipeline
