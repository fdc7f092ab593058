/*
 * Carries a mask image to control points that can be compared from frame to frame. A thresholded
 * mask yields a transform from its pixel moments, and traceObjectShapes then follows the outline
 * of its largest component and resamples that outline in the transform's frame. Masks are indexed
 * from zero inside the loops, while centres and contours leave in image coordinates, so the two
 * can be subtracted. Each fit is aligned with the last successful one, which makes the frame order
 * matter. A frame that cannot be fitted stays empty instead of stopping the run.
 */
#include "neural/kit/roto/mask_geom.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/log.h"
#include "neural/kit/roto/spline.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RotoPipeline {

namespace {
// T must match the image's data type, and mask.pixels must already have its full size. Image rows
// are stepped by rowBytes, as they may be longer than the visible width; mask rows are packed.
template <class T, class Compare>
void thresholdRows(const ML::Image& image, Mask& mask, Compare isSet) {
  const auto* base = static_cast<const uint8_t*>(image.getData());
  const int32_t rowBytes = image.getRowBytes();
  const int32_t w = mask.width();
  for (int32_t r = 0; r < mask.height(); ++r) {
    const T* row = reinterpret_cast<const T*>(base + static_cast<size_t>(r) * rowBytes);
    uint8_t* out = mask.pixels.data() + static_cast<size_t>(r) * w;
    for (int32_t c = 0; c < w; ++c) out[c] = isSet(row[c]) ? 1 : 0;
  }
}
}  // namespace

// Pixels must lie strictly above the threshold to be set. An empty rectangle returns before the
// pixel array is sized, as negative sides would give a meaningless product.
Mask imageToThresholdedMask(const ML::Image& image, float threshold) {
  if (image.getChannelFormat() != ML::Image::R)
    ML::Util::fail("external mask image must be single-channel (ML::Image::ChannelFormat::R)");
  const auto type = image.getDataType();
  if (type != ML::DataType::U8 && type != ML::DataType::F16 && type != ML::DataType::F32)
    ML::Util::fail("Unexpected img dtype: " + ML::Util::typeFormatString(type));
  const auto rect = image.getRect();
  Mask mask{rect.left, rect.top, rect.right, rect.bottom, {}};
  if (mask.empty()) return mask;
  mask.pixels.assign(static_cast<size_t>(mask.width()) * mask.height(), 0);
  const float clamped = std::clamp(threshold, 0.0f, 255.0f);
  if (type == ML::DataType::U8) {
    // For bytes the threshold is a fraction of 255: 0.5 gives 127.5, rounded to 128, so 128 stays
    // unset and 129 is set.
    const int t8 = static_cast<int>(std::round(std::clamp(threshold * 255.0f, 0.0f, 255.0f)));
    thresholdRows<uint8_t>(image, mask, [t8](uint8_t v) { return v > t8; });
  } else if (type == ML::DataType::F16) {
    // The threshold takes the same rounding to half precision as the pixels. Otherwise a pixel
    // stored from the threshold's own value could round up and count as above it.
    const float tf = ML::halfToFloat(ML::floatToHalf(clamped));
    thresholdRows<uint16_t>(image, mask, [tf](uint16_t v) { return ML::halfToFloat(v) > tf; });
  } else {
    thresholdRows<float>(image, mask, [clamped](float v) { return v > clamped; });
  }
  return mask;
}

// Floods the unset area inwards from the border; unset pixels that the flood does not reach are
// holes. The flood moves in four directions, so it cannot slip diagonally between set pixels that
// touch at corners. In a 3x3 mask with just the four edge midpoints set, the centre is therefore
// filled and the corners stay unset.
void fillHoles(Mask& mask) {
  const int32_t w = mask.width(), h = mask.height();
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> visited(mask.pixels.size(), 0);
  std::vector<int64_t> stack;
  auto visit = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    const int64_t p = static_cast<int64_t>(y) * w + x;
    if (mask.pixels[p] || visited[p]) return;
    // Marking at push time, not at pop time, keeps a pixel from entering the stack twice; the
    // corners are offered by both border loops.
    visited[p] = 1;
    stack.push_back(p);
  };
  for (int32_t x = 0; x < w; ++x) {
    visit(x, 0);
    visit(x, h - 1);
  }
  for (int32_t y = 0; y < h; ++y) {
    visit(0, y);
    visit(w - 1, y);
  }
  while (!stack.empty()) {
    const int64_t p = stack.back();
    stack.pop_back();
    const int32_t x = static_cast<int32_t>(p % w), y = static_cast<int32_t>(p / w);
    visit(x - 1, y);
    visit(x + 1, y);
    visit(x, y - 1);
    visit(x, y + 1);
  }
  for (size_t p = 0; p < mask.pixels.size(); ++p)
    if (!mask.pixels[p] && !visited[p]) mask.pixels[p] = 1;
}

// Fits the principal axis through the pixels' second moments. Fewer than four set pixels give no
// transform. scalePerp is left at 0, as callers supply one perpendicular scale for all frames.
std::optional<ObjectTransform> maskTransform(const Mask& mask, const float* previousAngle) {
  if (mask.empty()) return std::nullopt;
  const int32_t w = mask.width();
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int32_t r = 0; r < mask.height(); ++r)
    for (int32_t c = 0; c < w; ++c)
      if (mask.pixels[static_cast<size_t>(r) * w + c]) {
        const double x = mask.x0 + c, y = mask.y0 + r;
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
      }
  if (n < 4) return std::nullopt;
  const double cx = sx / n, cy = sy / n;
  const double cxy = sxy / n - cx * cy, vx = sxx / n - cx * cx, vy = syy / n - cy * cy;
  // Half the atan2 angle is the direction of greatest spread, known just up to a half turn.
  const double theta0 = 0.5 * std::atan2(2 * cxy, vx - vy);
  double theta = theta0;
  if (previousAngle) {
    const double p = *previousAngle;
    const double root = std::sqrt(std::max(0.0, (vx - vy) * (vx - vy) + 4 * cxy * cxy));
    const double lPlus = ((vx + vy) + root) / 2, lMinus = ((vx + vy) - root) / 2;
    // lPlus and lMinus are the variances along the two axes. When they differ by more than 2
    // percent, the equivalent angle nearest the previous one is taken: with p = 3.0 and theta0 =
    // -0.1, the remainder of -3.1 by pi is about 0.04, giving 3.04 and no flip. In a nearly round
    // blob the axis is mostly noise, so the previous angle is held. The result may lie outside -pi
    // to pi.
    theta = lMinus > 0 && lPlus / lMinus > 1.02 ? p + std::remainder(theta0 - p, M_PI) : p;
  }
  const double ct = std::cos(theta), st = std::sin(theta);
  double tMin = std::numeric_limits<double>::infinity(), tMax = -tMin;
  for (int32_t r = 0; r < mask.height(); ++r)
    for (int32_t c = 0; c < w; ++c)
      if (mask.pixels[static_cast<size_t>(r) * w + c]) {
        // The extent is measured along the angle finally chosen, so this pass has to follow the
        // choice. It is the distance between the outermost pixel positions: a row of five pixels
        // gives 4.
        const double t = (mask.x0 + c - cx) * ct + (mask.y0 + r - cy) * st;
        tMin = std::min(tMin, t);
        tMax = std::max(tMax, t);
      }
  ObjectTransform transform;
  transform.center = {static_cast<float>(cx), static_cast<float>(cy)};
  transform.angle = static_cast<float>(theta);
  transform.scaleAlong = static_cast<float>(std::max(1.0, tMax - tMin));
  transform.scalePerp = 0;
  return transform;
}

namespace detail {

// Walks the outer boundary clockwise as seen with y pointing down. The start must be the
// component's first pixel in row-major order, because the walk assumes that the pixel to its west
// is unset. A lone pixel gives one point; a trace that exceeds its budget gives an empty contour.
std::vector<Vec2> traceMooreBoundary(const std::vector<uint8_t>& grid, int32_t w, int32_t h, int32_t startX,
                                     int32_t startY) {
  auto isSet = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < w && y < h && grid[static_cast<size_t>(y) * w + x];
  };
  std::vector<Vec2> contour{{static_cast<float>(startX), static_cast<float>(startY)}};
  bool anyNeighbour = false;
  for (int d = 0; d < 8; ++d) anyNeighbour |= isSet(startX + kDx8[d], startY + kDy8[d]);
  if (!anyNeighbour) return contour;

  // A pixel can be entered from at most eight backtrack directions, so the budget exceeds the
  // number of distinct states. The product is formed in 64 bits; a 16384x16384 grid already passes
  // the int32 limit tested below and is refused.
  const int64_t area = 8LL * w * h;
  const int64_t budget = area + 64;
  auto traceFailed = [&] {
    g_log("roto: mask boundary trace did not close after " + std::to_string(budget) + " steps on a " +
              std::to_string(w) + "x" + std::to_string(h) + " blob starting at (" + std::to_string(startX) + "," +
              std::to_string(startY) +
              ") - this frame's shape will be interpolated from its neighbours. This should be impossible; please "
              "report it with the mask.",
          ML::Logger::WARNING);
    return std::vector<Vec2>{};
  };
  if (budget > std::numeric_limits<int32_t>::max()) return traceFailed();
  int64_t counter = std::max<int64_t>(1, budget);

  int32_t cx = startX, cy = startY, bx = startX - 1, by = startY;
  bool haveFirst = false;
  int32_t firstNx = 0, firstNy = 0, firstBx = 0, firstBy = 0;
  for (;;) {
    int d0 = 0;
    for (int d = 0; d < 8; ++d)
      if (cx + kDx8[d] == bx && cy + kDy8[d] == by) d0 = d;
    int found = -1;
    // The search starts just after the backtrack pixel and goes clockwise, so the first set
    // neighbour is the next boundary pixel.
    for (int k = 1; k <= 8; ++k) {
      const int d = (d0 + k) % 8;
      if (isSet(cx + kDx8[d], cy + kDy8[d])) {
        found = d;
        break;
      }
    }
    if (found < 0) break;
    const int32_t nx = cx + kDx8[found], ny = cy + kDy8[found];
    // The neighbour examined just before the hit is unset and touches the new pixel, so the next
    // step can find it among its eight directions.
    const int back = (found + 7) % 8;
    const int32_t nbx = cx + kDx8[back], nby = cy + kDy8[back];
    // The walk ends when its first move recurs with the same backtrack. Stopping at the start
    // pixel alone would cut off blobs whose thin parts make the boundary pass it more than once.
    if (!haveFirst) {
      haveFirst = true;
      firstNx = nx, firstNy = ny, firstBx = nbx, firstBy = nby;
    } else if (nx == firstNx && ny == firstNy && nbx == firstBx && nby == firstBy) {
      break;
    }
    contour.push_back({static_cast<float>(nx), static_cast<float>(ny)});
    if (--counter == 0) return traceFailed();
    cx = nx, cy = ny, bx = nbx, by = nby;
  }
  // The start was appended again on closing. Two pixels side by side trace as A, B, A and become
  // A, B.
  if (contour.size() >= 2 && contour.back() == contour.front()) contour.pop_back();
  return contour;
}

// Builds running lengths including the closing segment, hence m + 1 entries: a unit square gives
// 0, 1, 2, 3, 4. The points are held by reference, so the contour must outlive this object.
ArcLengthContour::ArcLengthContour(const std::vector<Vec2>& points) : points(points) {
  const size_t m = points.size();
  cumLength.assign(m + 1, 0.0f);
  for (size_t i = 1; i <= m; ++i) {
    const Vec2 a = points[i - 1], b = points[i % m];
    cumLength[i] = cumLength[i - 1] + std::hypot(b.x - a.x, b.y - a.y);
  }
  perimeter = m ? cumLength[m] : 0.0f;
}

// Takes n evenly spaced points along the outline from `phase`, moves them into the object's frame
// and converts them to control points. The contour must have a positive perimeter, and both scales
// must be nonzero; the first and scaleAlong are checked by contourToCanonicalCtrlPts.
std::vector<Vec2> sampleCanonicalAtPhase(const ArcLengthContour& arc, float phase, Vec2 center, float cosA, float sinA,
                                         float scaleAlong, float scalePerp, int32_t n) {
  if (n <= 0) return {};
  const auto& p = arc.points;
  const size_t m = p.size();
  const float length = arc.perimeter;
  const float phase0 = std::fmod(phase, length);
  const float spacing = length / static_cast<float>(n);
  std::vector<Vec2> samples(n);
  for (int32_t i = 0; i < n; ++i) {
    float s = std::fmod(static_cast<float>(i) * spacing + phase0, length);
    // fmod keeps the sign of its input, and the phase search can go below zero.
    if (s < 0) s += length;
    // The default is the closing segment, which the loop does not test. On a unit square, s = 3.5
    // passes 1, 2 and 3 and lands halfway between the last and first points.
    size_t j = m - 1;
    for (size_t k = 0; k + 1 < m; ++k)
      if (s <= arc.cumLength[k + 1]) {
        j = k;
        break;
      }
    const float span = arc.cumLength[j + 1] - arc.cumLength[j];
    // Repeated points make a segment of no length; t = 0 avoids dividing by it.
    const float t = span > 1e-9f ? (s - arc.cumLength[j]) / span : 0.0f;
    const Vec2 a = p[j], b = p[(j + 1) % m];
    const float qx = a.x + t * (b.x - a.x), qy = a.y + t * (b.y - a.y);
    const float dx = qx - center.x, dy = qy - center.y;
    samples[i] = {(dx * cosA + dy * sinA) / scaleAlong, (dy * cosA - dx * sinA) / scalePerp};
  }
  return matrixToPoints(crToBSplineMatrix(n) * pointsToMatrix(samples));
}

}  // namespace detail

// Labels 8-connected components with an explicit stack, so large blobs cannot exhaust the call
// stack, and traces the biggest. On equal sizes the one met first wins.
std::vector<Vec2> traceLargestExternalContour(const Mask& mask) {
  if (mask.empty()) return {};
  const int32_t w = mask.width(), h = mask.height();
  std::vector<int32_t> labels(mask.pixels.size(), -1);
  std::vector<int64_t> stack;
  int32_t next = 0, best = -1;
  int64_t bestSize = 0, bestStart = -1;
  for (int64_t p = 0; p < static_cast<int64_t>(mask.pixels.size()); ++p) {
    if (!mask.pixels[p] || labels[p] >= 0) continue;
    const int32_t label = next++;
    labels[p] = label;
    stack.push_back(p);
    int64_t size = 0;
    while (!stack.empty()) {
      const int64_t q = stack.back();
      stack.pop_back();
      ++size;
      const int32_t x = static_cast<int32_t>(q % w), y = static_cast<int32_t>(q / w);
      for (int d = 0; d < 8; ++d) {
        const int32_t nx = x + detail::kDx8[d], ny = y + detail::kDy8[d];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const int64_t r = static_cast<int64_t>(ny) * w + nx;
        if (mask.pixels[r] && labels[r] < 0) {
          labels[r] = label;
          stack.push_back(r);
        }
      }
    }
    if (size > bestSize) {
      bestSize = size;
      best = label;
      // p is the component's first pixel in scan order, as traceMooreBoundary requires.
      bestStart = p;
    }
  }
  if (best < 0) return {};
  std::vector<uint8_t> grid(mask.pixels.size(), 0);
  for (size_t p = 0; p < grid.size(); ++p) grid[p] = labels[p] == best ? 1 : 0;
  auto contour =
      detail::traceMooreBoundary(grid, w, h, static_cast<int32_t>(bestStart % w), static_cast<int32_t>(bestStart / w));
  // Back to image coordinates, in which maskTransform gives the centre.
  for (auto& point : contour) {
    point.x += static_cast<float>(mask.x0);
    point.y += static_cast<float>(mask.y0);
  }
  return contour;
}

// Gives no fit when the contour has fewer points than requested or its length or scale is close to
// zero. `previous`, when given, needs at least nCtrl points.
std::optional<std::vector<Vec2>> contourToCanonicalCtrlPts(const std::vector<Vec2>& contour, Vec2 center, float angle,
                                                           float scaleAlong, float scalePerp, int32_t nCtrl,
                                                           const std::vector<Vec2>* previous) {
  if (nCtrl < 0) ML::Util::fail("roto: the control-point count must not be negative, got " + std::to_string(nCtrl));
  if (scaleAlong < 1e-6f || static_cast<int64_t>(contour.size()) < nCtrl) return std::nullopt;
  const detail::ArcLengthContour arc(contour);
  if (arc.perimeter < 1e-6f) return std::nullopt;
  const float sinA = std::sin(angle), cosA = std::cos(angle);
  auto sample = [&](float phase) {
    return detail::sampleCanonicalAtPhase(arc, phase, center, cosA, sinA, scaleAlong, scalePerp, nCtrl);
  };
  if (!previous || nCtrl == 0) return sample(0.0f);
  // Sums squared distances between points of equal index, so the chosen phase keeps each index
  // near the same part of the outline. Later smoothing and blending work by index and rely on
  // this.
  auto cost = [&](float phase) {
    const auto points = sample(phase);
    float total = 0;
    for (int32_t j = 0; j < nCtrl; ++j) {
      const float dx = points[j].x - (*previous)[j].x, dy = points[j].y - (*previous)[j].y;
      total += dx * dx + dy * dy;
    }
    return total;
  };
  // Coarse search, one phase per control-point spacing, to pick the right valley before refining.
  // With perimeter 100 and 8 points the step is 12.5; if 25 wins, the refinement covers 18.75 to
  // 31.25.
  const float step = arc.perimeter / static_cast<float>(nCtrl);
  float bestPhase = 0, bestCost = std::numeric_limits<float>::infinity();
  for (int32_t i = 0; i < nCtrl; ++i) {
    const float phase = static_cast<float>(i) * step;
    const float value = cost(phase);
    if (value < bestCost) {
      bestCost = value;
      bestPhase = phase;
    }
  }
  return sample(goldenSectionMinimize(cost, bestPhase - step / 2, bestPhase + step / 2, 40));
}

// Result j belongs to transform j; a missing transform, mask or fit leaves it empty, and the next
// fit aligns with the last one that succeeded.
std::vector<std::optional<std::vector<Vec2>>> traceObjectShapes(
    const std::vector<std::optional<Mask>>& masks, const std::vector<std::optional<ObjectTransform>>& transforms,
    float scalePerp, int32_t nCtrl) {
  if (nCtrl < 0) ML::Util::fail("roto: the control-point count must not be negative, got " + std::to_string(nCtrl));
  std::vector<std::optional<std::vector<Vec2>>> shapes(transforms.size());
  const std::vector<Vec2>* previous = nullptr;
  for (size_t j = 0; j < transforms.size(); ++j) {
    if (!transforms[j] || j >= masks.size() || !masks[j]) continue;
    const auto contour = traceLargestExternalContour(*masks[j]);
    if (contour.empty()) continue;
    const auto& t = *transforms[j];
    auto fit = contourToCanonicalCtrlPts(contour, t.center, t.angle, t.scaleAlong, scalePerp, nCtrl, previous);
    if (!fit) continue;
    shapes[j] = std::move(fit);
    // Points into `shapes`, which was sized up front; growing it in the loop would leave this
    // pointer dangling.
    previous = &*shapes[j];
  }
  return shapes;
}

}  // namespace RotoPipeline
