/*
 * Turns the lens settings into pixel mappings in both directions, for single points, spans and
 * rectangles. SetUp must run first: it derives the scales and offsets, the radius up to which the
 * distortion keeps growing, and a table of the inverse. The mapping methods are const and work
 * from those fields alone. The forward direction evaluates the polynomial; the inverse solves it
 * by Newton's method or, for spans, reads the table when that is accurate enough.
 */
#include "programs/effects/radial_model.h"

#include <cmath>

namespace fx {

namespace {

double Distorted(double r, double k2, double k3, double k4) { return r * (1 + r * r * (k2 + k3 * r + k4 * r * r)); }
// The derivative of Distorted, used for Newton's steps and to find where growth ends. With k2 =
// 0.1 alone, r = 1 gives D = 1.1 and a slope of 1.3.
double Slope(double r, double k2, double k3, double k4) { return 1 + r * r * (3 * k2 + 4 * k3 * r + 5 * k4 * r * r); }

}  // namespace

void RadialModel::SetUp(const LensSettings& s) {
  mode = s.mode;
  const double wd = s.distortedWidth, hd = s.distortedHeight, wu = s.undistortedWidth, hu = s.undistortedHeight;
  const double pa = s.pixelAspect;
  // The pixel aspect enters the frame's aspect only when the distorted and undistorted sizes are
  // equal.
  const double pe = (wu == wd && hu == hd) ? pa : 1;
  aspect = float(wu * pe / hu);
  const double a = aspect;
  // The m and n terms take an output pixel to normalised coordinates, the g and c terms take those
  // to an input pixel. Apply centres both on the undistorted size, Remove both on the distorted
  // size; the scale comes from the undistorted size in either mode.
  if (mode == DistortMode::Apply) {
    mx = float(2 / wu * a), nx = float(-a), my = float(2 / hu), ny = -1;
    gx = float(0.5 * wu / a), cx = float(0.5 * wu), gy = float(0.5 * hu), cy = float(0.5 * hu);
  } else {
    mx = float(2 / wu * pa * a), nx = float(-pa * a * wd / wu), my = float(2 / hu), ny = -float(hd) / float(hu);
    gx = float(0.5 / (pa * a) * wu), cx = float(0.5 * wd), gy = float(0.5 * hu), cy = float(0.5 * hd);
  }
  // Moves both ends to pixel centres at integers. For a 100 by 100 frame with square pixels,
  // output pixels 0 and 99 land at -0.99 and 0.99.
  nx += 0.5f * mx, ny += 0.5f * my, cx -= 0.5f, cy -= 0.5f;
  // The casts truncate towards zero: for that same frame left is int(-0.5) = 0 and right is
  // int(101) = 101.
  outBounds.left = int32_t(-a * gx + cx);
  outBounds.top = int32_t(-double(gy) + cy);
  outBounds.right = int32_t(a * gx + cx + 1.5);
  outBounds.bottom = int32_t(double(gy) + cy + 1.5);

  // These must be set before K2(), K3() and K4() are called, which widen the stored floats.
  // Newton's method and the span maps thus use identical coefficients.
  k2f = float(s.k2), k3f = float(s.k3), k4f = float(s.k4);
  zoom = s.zoom;
  invZoom = float(1 / s.zoom);
  const double k2 = K2(), k3 = K3(), k4 = K4();

  // The largest radius up to which D grows, searched in ever finer steps out to the corner plus 2 %.
  rMax = rdMax = 0;
  const float limit = 1.02f * std::sqrt(aspect * aspect + 1.0f);
  // Steps of 0.002, 0.0006 and 0.00018 close in on the turning point. If D never stops growing,
  // the first step size runs to the limit and ends both loops.
  for (float step = 0.002f; step > 0.0001f && limit > rMax; step *= 0.3f)
    while (limit > rMax) {
      const double r = double(rMax + step);
      const double d = Distorted(r, k2, k3, k4);
      if (rdMax >= d || Slope(r, k2, k3, k4) <= 0) break;
      rMax = float(r), rdMax = float(d);
    }
  rMax2 = rMax * rMax;
  tableScale = kTableSteps / rdMax;
  const float u = rdMax / kTableSteps;
  for (int i = 0; i <= kTableSteps; ++i) {
    const float d = u * float(i);
    // Stores the undistorted radius itself, not the ratio, so the entry for d = 0 is simply 0.
    inverseTable[size_t(i)] = InverseRatio(d) * d;
  }
  // A distance at or past rdMax reads index kTableSteps and the one after it, so a copy of the
  // last entry is needed there.
  inverseTable[kTableSteps + 1] = inverseTable[kTableSteps];
  // The table serves rendering when its interpolation stays within 1.5 pixels of Newton's answer.
  double worst = 0;
  // Compares at the midpoints between entries, and 0.5 × wu turns the difference into pixels:
  // 0.001 at a width of 1920 is 0.96, which passes.
  for (int i = 0; i < kTableSteps; ++i) {
    const double d = double(u) * (i + 0.5);
    const double error =
        (0.5 * (double(inverseTable[size_t(i)]) + inverseTable[size_t(i) + 1]) - d * InverseRatio(d)) * 0.5 * wu;
    worst = std::max(worst, std::abs(error));
  }
  useTable = worst < 1.5;
}

float RadialModel::InverseRatio(double d) const {
  // Avoids 0 / 0; the ratio tends to 1 at the centre.
  if (d == 0) return 1;
  // Past the range the undistorted radius stays at rMax, since d × rMax / d = rMax.
  if (d >= rdMax) return float(rMax / d);
  const double k2 = K2(), k3 = K3(), k4 = K4();
  // With k2 = 0.1 and d = 1.1, the first step goes from r = 1.1 to about 1.002, near the solution
  // 1. It stops within 0.000001 or after 20 steps.
  double r = d;
  for (int i = 0; i < 20; ++i) {
    const double e = d - Distorted(r, k2, k3, k4);
    if (-0.000001 < e && e < 0.000001) break;
    r += e / Slope(r, k2, k3, k4);
  }
  return float(r / d);
}

void RadialModel::TableInverseRatio(FloatSpan64& ratio, const FloatSpan64& distance) const {
  FloatSpan64 scaled, index, t, low, high, ru;
  // The clamp keeps the index inside the table; dividing by the true distance then gives about
  // rMax / d past the range, as InverseRatio does.
  SpanScaleClamp(scaled, distance, tableScale, float(kTableSteps));
  SpanFloorFrac(index, t, scaled);
  SpanGather(low, inverseTable.data(), index);
  SpanGather(high, inverseTable.data() + 1, index);
  SpanLerp(ru, low, high, t);
  SpanSafeDiv(ratio, ru, distance);
  // Where d is 0 the quotient is 0 (ru is 0): an offset of nothing, as the pixel at the centre wants.
}

Point2 RadialModel::ForwardMapPoint(Point2 p) const {
  const float x = (p.x * mx + nx) * invZoom, y = (p.y * my + ny) * invZoom;
  // With r² held at rMax2, the factor f stays constant past the monotonic range, so points there
  // keep moving outwards instead of folding back.
  const float r2 = std::min(x * x + y * y, rMax2);
  float inner = k2f;
  if (k3f != 0) inner += k3f * std::sqrt(r2);
  if (k4f != 0) inner += k4f * r2;
  const float f = 1 + r2 * inner;
  return {x * f * gx + cx, y * f * gy + cy};
}

void RadialModel::ForwardMapSpan(SpanPair& out, const SpanPair& in) const {
  FloatSpan64 x, y, r2, inner, f;
  SpanAffine(x, in.x, mx * invZoom, nx * invZoom);
  SpanAffine(y, in.y, my * invZoom, ny * invZoom);
  SpanSumSquares(r2, x, y);
  if (k3f != 0) {
    SpanSqrt(inner, r2);
    SpanAffine(inner, inner, k3f, k2f);  // k3·r + k2
  } else {
    SpanAssign(inner, r2);
    SpanFill(inner, k2f);
  }
  if (k4f != 0) SpanScaleAdd(inner, r2, k4f, inner);  // + k4·r²
  SpanMulAddScalar(f, r2, inner, 1);
  SpanMul(out.x, x, f);
  SpanAffine(out.x, out.x, gx, cx);
  SpanMul(out.y, y, f);
  SpanAffine(out.y, out.y, gy, cy);
}

Point2 RadialModel::InverseMapPoint(Point2 p) const {
  const float x = p.x * mx + nx, y = p.y * my + ny;
  const float d = std::sqrt(x * x + y * y);
  // The zoom multiplies after the inversion, undoing the division that the forward map makes
  // before its polynomial.
  const float g = float(double(InverseRatio(d)) * zoom);
  return {x * g * gx + cx, y * g * gy + cy};
}

void RadialModel::InverseMapSpan(SpanPair& out, const SpanPair& in) const {
  FloatSpan64 x, y, d, ratio;
  SpanAffine(x, in.x, mx, nx);
  SpanAffine(y, in.y, my, ny);
  SpanHypot(d, x, y);
  if (useTable) {
    TableInverseRatio(ratio, d);
  } else {
    ratio.count = SpanCount(d);
    for (int i = 0; i < SpanCount(d); ++i) *SpanElement(ratio, i) = InverseRatio(*SpanElement(d, i));
  }
  SpanMulMulScalar(out.x, x, ratio, float(zoom));
  SpanMulMulScalar(out.y, y, ratio, float(zoom));
  SpanAffine(out.x, out.x, gx, cx);
  SpanAffine(out.y, out.y, gy, cy);
}

void ExpandRectToPoint(int x, int y, IntRect& rect) {
  rect.left = std::min(rect.left, x);
  rect.top = std::min(rect.top, y);
  rect.right = std::max(rect.right, x);
  rect.bottom = std::max(rect.bottom, y);
}

// Rectangles that don't meet give an inverted result: left 20 and right 10 for 0 to 10 against 20
// to 30.
void IntersectRectInto(const IntRect& clip, IntRect& rect) {
  rect.left = std::max(rect.left, clip.left);
  rect.top = std::max(rect.top, clip.top);
  rect.right = std::min(rect.right, clip.right);
  rect.bottom = std::min(rect.bottom, clip.bottom);
}

template <typename Map>
void RadialModel::MapRect(const IntRect& rect, IntRect& out, Map map) const {
  if (RectIsEmpty(rect)) return;
  // Starts inside out, so the first point added sets all four sides.
  IntRect bounds{1000000000, 1000000000, -1000000000, -1000000000};
  const float left = float(rect.left - 2), right = float(rect.right + 1);
  const float top = float(rect.top - 2), bottom = float(rect.bottom + 1);
  const auto add = [&](float x, float y) {
    const Point2 p = map(Point2{x, y});
    ExpandRectToPoint(int(std::nearbyint(p.x)), int(std::nearbyint(p.y)), bounds);
  };
  // Maps eleven points along each side, because a straight edge becomes a curve and its corners
  // alone could miss the extremes. With an identity map, a side from 0 to 100 is sampled from -2
  // to 101 and comes out as -4 to 104.
  for (int i = 0; i <= 10; ++i) {
    const float xi = left + (right - left) * 0.1f * float(i), yi = top + (bottom - top) * 0.1f * float(i);
    add(xi, top);
    add(xi, bottom);
    add(left, yi);
    add(right, yi);
  }
  out = {bounds.left - 2, bounds.top - 2, bounds.right + 3, bounds.bottom + 3};
}

void RadialModel::InputRectForOutput(const IntRect& rect, IntRect& out) const {
  MapRect(rect, out, [this](Point2 p) { return MapOutputToInput(p); });
}

void RadialModel::OutputRectForInput(const IntRect& rect, IntRect& out) const {
  MapRect(rect, out, [this](Point2 p) { return MapInputToOutput(p); });
}

}  // namespace fx
