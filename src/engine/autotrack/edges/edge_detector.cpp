/*
 * Turns an image into gradient strength and direction, links strong ridge pixels into chains, and
 * takes corners from where one chain's extended end meets another chain. The constructor computes
 * the gradient, and everything later reads it. TraceChains uses it to build chains_, marking the
 * pixels it takes in visited_, and FindCorners works from chains_ alone, so the calls must come in
 * that order. RenderGradient needs just the constructor, while RenderEdges and AddCornerBlips use
 * the traced results.
 */
#include "engine/autotrack/edges/edge_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>

#include "core/image/kernels.h"
#include "core/os/assertion.h"
#include "core/os/runtime_helpers.h"
#include "engine/autotrack/blips/blips.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

// Directions are stored as 256 codes to a full turn, so 64 is a quarter turn and 128 a half turn.
constexpr double kCodesPerRadian = 128 / std::numbers::pi;
constexpr int kCellSize = 64;
constexpr double kFarAway = 1e30;
// The eight neighbours, in direction order, as (column, row) steps.
constexpr std::array<IPoint, 8> kSteps = {{{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};

// The remainder of a negative value is negative in C++, so the base is added once more: Modulo(-3,
// 8) gives 5. The result lies from 0 to base - 1 for a positive base.
int Modulo(int value, int base) { return ((value % base) + base) % base; }
// Rounding can give 128 for pi and -128 for -pi; the wrap makes both 128, and turns -pi / 2 into
// 192.
int AngleCode(double radians) { return Modulo(int(std::lrint(radians * kCodesPerRadian)), 256); }
/// The code of a line through two points, a quarter turn from its direction as the gradient would be.
int LineCode(const MvPoint& from, const MvPoint& to) {
  return AngleCode(std::atan2(float(to.y - from.y), float(to.x - from.x)) + std::numbers::pi / 2);
}

struct Tables {
  std::array<float, 256> cosine, sine;
  std::array<int, 256> direction;  // the nearest neighbour direction to a code
  Tables() {
    for (int k = 0; k < 256; ++k) {
      cosine[k] = float(std::cos(k * 2 * std::numbers::pi / 256));
      sine[k] = float(std::sin(k * 2 * std::numbers::pi / 256));
      const int j = k % 64, base = k / 32;
      // Neighbour directions lie 32 codes apart, the odd ones diagonal. Within each quarter turn,
      // offsets 16 to 48 go to the diagonal and the rest to the nearer straight step: code 20
      // gives 1, code 60 gives 2, and code 250 reaches 8, which wraps to 0.
      direction[k] = (j <= 15 ? base & ~1 : j <= 48 ? base | 1 : (base + 2) & ~1) % 8;
    }
  }
};
// Built on the first call and shared by all detectors; initialisation of a function's static is
// thread-safe.
const Tables& AngleTables() {
  static const Tables tables;
  return tables;
}

/// One term of a fixed-point pass.
int Term(int coefficient, int sample) { return (coefficient * sample) >> 16; }

/// The largest sums of terms that a pass can make from signed 16-bit input, which must stay within 16 bits.
void CheckKernelRange(const std::vector<int16_t>& kernel) {
  int psum = 0, msum = 0;
  for (int c : kernel) {
    // A term is extreme at one end of the input range, so the two ends suffice. The shift rounds
    // down, so even a coefficient of -1 can contribute -1, which a check on the plain coefficient
    // sum would miss.
    const int high = Term(c, 32767), low = Term(c, -32768);
    psum += std::max({high, low, 0});
    msum -= std::min({high, low, 0});
  }
  MV_ASSERT(psum <= 32767 && msum <= 32767);
}

/// Correlates `kernel` with each run of `source`, into `out` (a 16-bit sum with wrap-around).
void FilterRow(const std::vector<int16_t>& kernel, const int16_t* source, int count, int16_t* out) {
  // The loop accumulates one coefficient at a time over the whole row, so the row must start at
  // zero. The source must hold count + kernel.size() - 1 samples, and out[x] belongs to the window
  // that begins, not centres, at x.
  std::fill_n(out, count, 0);
  for (size_t j = 0; j < kernel.size(); ++j) {
    if (kernel[j] != 0) AddScaledS16(out, kernel[j], source + j, count);
  }
}

/// (blue, green, red) of a hue in [0, 3), times `scale`.
uint32_t HueColor(double hue, double scale) {
  // The two active channels are square roots of shares that add up to 1, so their squares keep a
  // constant sum around the circle. Hue 0 is red, 1 green, 2 blue and 3 red again; hue 0.25 at
  // scale 255 gives red 221 and green 128.
  double blue, green, red;
  if (hue < 1) {
    blue = 0, green = std::sqrt(hue), red = std::sqrt(1 - hue);
  } else if (hue < 2) {
    blue = std::sqrt(hue - 1), green = std::sqrt(2 - hue), red = 0;
  } else {
    blue = std::sqrt(3 - hue), green = 0, red = std::sqrt(std::max(hue - 2, 0.0));
  }
  const auto byte = [&](double c) { return uint32_t(std::clamp(std::lrint(c * scale), 0L, 255L)); };
  return byte(red) | byte(green) << 8 | byte(blue) << 16;
}

/// The quarter-turn steps of a code, as the blip type records them.
int CornerCodeStep(int code) { return Modulo(code / 8 + (code / 4) % 2, 32); }

}  // namespace

IPoint EdgeFilterSize(const MrvI& scene, int shot) {
  // Setting the lowest bit makes the width odd, so that the filter has a centre pixel: 6 becomes
  // 7.
  const int width = Db(scene).Get<int>(SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_EDGE_SIZE) | 1;
  // The height follows the shot's image aspect, so a wide frame's vertical filter is the shorter.
  const double aspect = Db(scene).Get<double>(SHOT, shot, SHOT_ASPECT);
  // A width of 7 at an aspect of 1.78 gives 3.93, rounded to 4 and made odd as 5. Without a usable
  // aspect the filter is square.
  const int height = aspect > 0 ? int(std::lrint(width / aspect)) | 1 : width;
  return {width, height};
}

// Takes the height from the pixel aspect instead of the image aspect, so the rendered pictures can
// use another filter height than the corner blips do. Without a usable pixel aspect the height of
// EdgeFilterSize stands.
IPoint EdgeImageFilterSize(const MrvI& scene, int shot) {
  IPoint filter = EdgeFilterSize(scene, shot);
  const double pixelAspect = Shots(scene).GetShotPixelAspect(shot);
  if (pixelAspect > 0) filter.y = int(std::lround(filter.x / pixelAspect)) | 1;
  return filter;
}

// Samples exp(-g * g), or g times that for the derivative, whose right half is positive so that
// samples brightening to the right give a positive result. The width sets the scale, not the
// length: width 7 gives a = 2.67, half = 11 and 23 coefficients. It must be at least 1, or a could
// reach zero.
std::vector<int16_t> MakeEdgeKernel(int width, bool deepImage, bool derivative) {
  const double a = double((width - 1) / 2 + 1) * 2 / 3;
  const int half = deepImage ? int(std::lrint(4.1 * a)) : int(std::lrint(3.8 * a + 0.499));
  std::vector<double> values(2 * half + 1);
  double largest = 0, total = 0;
  for (int i = 0; i < int(values.size()); ++i) {
    const double g = (i - half) / a;
    values[i] = (derivative ? g : 1.0) * std::exp(-g * g);
    largest = std::max(largest, std::abs(values[i]));
    total += std::abs(values[i]);
  }
  // The absolute coefficients add up to about 32767, and each term is divided by 65536, so a pass
  // yields at most about half the range of its input, leaving room for the rounding that
  // CheckKernelRange counts.
  const double scale = std::min(32767 / largest, 32767 / total);
  std::vector<int16_t> kernel(values.size());
  for (size_t i = 0; i < values.size(); ++i) kernel[i] = int16_t(std::lrint(scale * values[i]));
  CheckKernelRange(kernel);
  return kernel;
}

EdgeDetector::EdgeDetector(const MrvI& scene, int shot, const BWImage& image, IPoint filterSize)
    : width_(image.width),
      height_(image.height),
      filter_(filterSize),
      half_{(filterSize.x + 1) / 2, (filterSize.y + 1) / 2} {
  const auto setting = [&](int entry) { return Db(scene).Get<double>(SHOT, shot, SHOT_BLIPAR, entry); };
  const auto count = [&](int entry) { return Db(scene).Get<int>(SHOT, shot, SHOT_BLIPAR, entry); };
  // Degrees to direction codes: 45 becomes 32.
  const auto angle = [&](int entry) { return int(std::lrint(setting(entry) * 256 / 360)); };
  threshold_ = setting(SHOT_BLIPAR_EDGE_THRESHOLD) * 32767;
  contrast_ = setting(SHOT_BLIPAR_EDGE_CONTRAST);
  saturation_ = setting(SHOT_BLIPAR_EDGE_SATURATED) * 32767;
  minLength_ = count(SHOT_BLIPAR_EDGE_MIN_LENGTH);
  intersect_ = count(SHOT_BLIPAR_EDGE_INTERSECT);
  reach_ = intersect_ + count(SHOT_BLIPAR_EDGE_INTERSECT_MARGIN);
  endSkip_ = count(SHOT_BLIPAR_EDGE_CUTOFF);
  fitSpan_ = count(SHOT_BLIPAR_EDGE_USABLE);
  curvature_ = angle(SHOT_BLIPAR_EDGE_CURVATURE);
  sharpness_ = angle(SHOT_BLIPAR_EDGE_SHARPNESS);

  // A negative output setting defers to the source's. Any other value than 0 selects the
  // deep-image kernel length.
  int format = Db(scene).Get<int>(SHOT, shot, SHOT_16BITOUT);
  if (format < 0) format = Db(scene).Get<int>(SHOT, shot, SHOT_16BITSRC);
  const size_t pixels = size_t(std::max(width_, 0)) * std::max(height_, 0);
  // The zeros matter beyond allocation: ComputeGradient writes no pixel whose window would leave
  // the image, so that border keeps magnitude 0.
  magnitude_.assign(pixels, 0);
  orientation_.assign(pixels, 0);
  visited_.assign(pixels, 0);
  ComputeGradient(image, format != 0);
}

void EdgeDetector::ComputeGradient(const BWImage& image, bool deepImage) {
  const std::vector<int16_t> hs = MakeEdgeKernel(filter_.x, deepImage, false);
  const std::vector<int16_t> hd = MakeEdgeKernel(filter_.x, deepImage, true);
  const std::vector<int16_t> vs = MakeEdgeKernel(filter_.y, deepImage, false);
  const std::vector<int16_t> vd = MakeEdgeKernel(filter_.y, deepImage, true);
  const int kw = int(hs.size()), kh = int(vs.size());
  const int nw = width_ - (kw - 1), nh = height_ - (kh - 1);
  if (nw <= 0 || nh <= 0) return;  // too small to filter: no edges

  // The smallest power of two that holds kh rows, such as 32 for 23. A new row then overwrites one
  // that the current vertical window no longer needs.
  int ring = 1;
  while (ring < kh) ring *= 2;
  // The filtered rows are padded to 8 samples on 64-byte boundaries, so that the vector kernels run on whole lines.
  constexpr size_t kLineSamples = 8, kLineBytes = 64;
  const size_t stride = (size_t(nw) + kLineSamples - 1) / kLineSamples * kLineSamples;
  using Rows = std::unique_ptr<int16_t[], decltype(&_aligned_free)>;
  const auto ringRows = [&] {
    // Memory from _aligned_malloc must be released with _aligned_free, hence the explicit deleter.
    Rows rows(static_cast<int16_t*>(_aligned_malloc(size_t(ring) * stride * sizeof(int16_t), kLineBytes)),
              _aligned_free);
    if (!rows) throw std::bad_alloc();
    return rows;
  };
  // The two-dimensional filters are split into a horizontal and a vertical pass. dx keeps rows of
  // horizontal derivatives, later smoothed vertically into gx; sm keeps smoothed rows, later
  // differentiated vertically into gy.
  const Rows dx = ringRows(), sm = ringRows();
  std::vector<int16_t> signedRow(width_), column(kh), gx(nw), gy(nw);
  const int left = (kw - 1) / 2, top = (kh - 1) / 2;
  for (int row = 0; row < height_; ++row) {
    // The samples as offset signed values around mid-grey.
    FlipSign16(reinterpret_cast<uint16_t*>(signedRow.data()), image.Row(row), width_);
    const size_t slot = size_t(row % ring) * stride;
    FilterRow(hd, signedRow.data(), nw, dx.get() + slot);
    FilterRow(hs, signedRow.data(), nw, sm.get() + slot);
    // The top row of the window that ends at this row. Until kh rows have been filtered it is
    // negative and there is nothing to combine yet.
    const int i = row - (kh - 1);
    if (i < 0) continue;
    std::ranges::fill(gx, 0);
    std::ranges::fill(gy, 0);
    for (int j = 0; j < kh; ++j) {
      const size_t from = size_t((i + j) % ring) * stride;
      AddScaledS16(gx.data(), vs[j], dx.get() + from, nw);
      AddScaledS16(gy.data(), vd[j], sm.get() + from, nw);
    }
    // Moves the result from the window's top left corner to its centre pixel.
    const size_t out = size_t(i + top) * width_ + left;
    for (int x = 0; x < nw; ++x) {
      const double ex = gx[x], ey = gy[x];
      // Both components fit in signed 16 bits, so the length is at most about 46341 and fits the
      // unsigned type.
      magnitude_[out + x] = uint16_t(std::sqrt(ex * ex + ey * ey));
      orientation_[out + x] = uint8_t(AngleCode(std::atan2(ey, ex)));
    }
  }
}

// A step along the code's direction, scaled separately by the half filter sizes, so it traces an
// ellipse: with half_ of (4, 3) and reach 1, code 0 gives (4, 0) and code 64 gives (0, 3). The
// code indexes the tables and must be 0 to 255.
IPoint EdgeDetector::Across(int code, double reach) const {
  const Tables& tables = AngleTables();
  return {int(std::lrint(half_.x * reach * tables.cosine[code])), int(std::lrint(half_.y * reach * tables.sine[code]))};
}

// Both flanks must be lower by more than the contrast share: at 1000 with contrast 0.2, each must
// be below 800. The comparison is strict, so a pixel of magnitude 0 is no ridge.
bool EdgeDetector::IsRidge(IPoint p, IPoint across) const {
  const int t = Magnitude(p);
  return t - std::max(Magnitude(p + across), Magnitude(p - across)) > t * contrast_;
}

int EdgeDetector::VisitedNeighbours(IPoint p) const {
  int count = 0;
  for (IPoint step : kSteps) count += Contains(p + step) && visited_[Index(p + step)];
  return count;
}

// Tests the cheap threshold before the search of the box. Equal magnitudes in the box are allowed,
// so several pixels of a plateau can pass that test; the last line keeps those touching a traced
// chain from starting another.
bool EdgeDetector::IsSeed(IPoint p) const {
  const int t = magnitude_[Index(p)];
  if (t < threshold_) return false;
  for (int y = p.y - half_.y; y <= p.y + half_.y; ++y) {
    for (int x = p.x - half_.x; x <= p.x + half_.x; ++x) {
      if (Magnitude({x, y}) > t) return false;
    }
  }
  if (!IsRidge(p, Across(orientation_[Index(p)], 1))) return false;
  return !visited_[Index(p)] && VisitedNeighbours(p) == 0;
}

// Walks one way from the seed, appending accepted pixels but not the seed itself. The direction
// stays fixed, so each step is one of the same three neighbours and the walk can't turn back.
void EdgeDetector::FollowEdge(IPoint seed, int direction, std::vector<EdgePoint>& points) {
  const int seedCode = orientation_[Index(seed)];
  const IPoint across = Across(seedCode, 1), subpixel = Across(seedCode, 0.6);
  const IPoint left = kSteps[Modulo(direction - 1, 8)], ahead = kSteps[direction], right = kSteps[(direction + 1) % 8];
  for (IPoint c = seed;;) {
    const int mL = Magnitude(c + left), mC = Magnitude(c + ahead), mR = Magnitude(c + right);
    // Right wins only when strictly the strongest, then ahead when stronger than left; 10, 12, 12
    // goes ahead, and three equal values go left.
    const IPoint q = c + (mR > std::max(mL, mC) ? right : mC > mL ? ahead : left);
    // The pixel just left is already one visited neighbour, and the one before it may touch as
    // well; more than two stops the walk beside pixels already taken.
    if (!Contains(q) || visited_[Index(q)] || VisitedNeighbours(q) > 2) return;
    // Adding half the span before wrapping tests a range on both sides of the seed's code, even
    // across 0: with curvature_ 32, code 250 against seed code 4 gives 6 and passes. Comparing
    // with the seed limits the total bend, not that of one step.
    if (Modulo(orientation_[Index(q)] - seedCode + curvature_ / 2, 256) > curvature_) return;
    const int m = Magnitude(q);
    if (m < threshold_ || !IsRidge(q, across)) return;
    visited_[Index(q)] = 1;
    // The peak of the parabola through the magnitudes on either side, in units of the subpixel
    // step. With a = -40 and b = -20 the offset is 1/6 towards the stronger side. A nearly flat
    // parabola can put it far away, so offsets of 2 or more are dropped and the pixel's centre is
    // kept.
    const int a = Magnitude(q - subpixel) - m, b = Magnitude(q + subpixel) - m;
    const double offset = a + b == 0 ? 0 : 0.5 * (a - b) / (a + b);
    MvPoint point{double(q.x), double(q.y)};
    if (std::abs(offset) < 2) point += MvPoint{double(subpixel.x), double(subpixel.y)} * offset;
    points.emplace_back(point);
    c = q;
  }
}

// Fits a line to the points first to last, both included, and projects the anchor, the chain's
// outermost point, onto it. The end thus follows the steady part of the chain, not its last
// pixels.
EdgeChain::End EdgeDetector::FitChainEnd(const EdgeChain& chain, int first, int last, const MvPoint& anchor) const {
  const int n = last - first + 1;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, strength = 0;
  for (int i = first; i <= last; ++i) {
    const MvPoint p = chain.points[i];
    sx += p.x, sy += p.y, sxx += p.x * p.x, syy += p.y * p.y, sxy += p.x * p.y;
    strength += Magnitude({int(std::lrint(p.x)), int(std::lrint(p.y))});
  }
  const MvPoint mean{sx / n, sy / n};
  const double vx = sxx / n - mean.x * mean.x, vy = syy / n - mean.y * mean.y, cxy = sxy / n - mean.x * mean.y;
  // Regressing along the axis with the larger variance keeps the slope within 1 and avoids
  // dividing by a vanishing variance on vertical runs. If all points coincide, the x axis is
  // taken.
  MvPoint direction = std::abs(vx) > std::abs(vy) ? Normalized({1, cxy / vx})
                      : vy != 0                   ? Normalized({cxy / vy, 1})
                                                  : MvPoint{1, 0};
  const double projection = Dot(anchor - mean, direction);
  // Makes the direction point from the fitted points towards the anchor, so that it leads out of
  // the chain; inner then lies one unit behind point.
  if (projection < 0) direction = -direction;
  const MvPoint point = mean + direction * std::abs(projection);
  EdgeChain::End end;
  end.point = EdgePoint(point);
  end.inner = EdgePoint(point - direction);
  end.code = AngleCode(std::atan2(direction.y, direction.x) + std::numbers::pi / 2);
  end.strength = float(strength / n);
  return end;
}

// Scans in raster order, so an earlier seed claims its pixels first. It clears neither chains_ nor
// visited_: a second call would add to the first one's chains.
void EdgeDetector::TraceChains() {
  chains_.reserve(5000);
  std::vector<EdgePoint> points;
  const Tables& tables = AngleTables();
  for (int y = filter_.y; y < height_ - filter_.y; ++y) {
    for (int x = filter_.x; x < width_ - filter_.x; ++x) {
      const IPoint seed{x, y};
      if (!IsSeed(seed)) continue;
      visited_[Index(seed)] = 1;
      points.clear();
      points.emplace_back(MvPoint{double(x), double(y)});
      const int direction = tables.direction[orientation_[Index(seed)]];
      // The edge runs at right angles to the gradient, two of the eight directions away: a
      // gradient to the right (0) is followed down (2) and up (6). Reversing between the walks
      // puts the seed last, so the second walk continues one ordered run from end to end.
      FollowEdge(seed, (direction + 2) % 8, points);
      std::ranges::reverse(points);
      FollowEdge(seed, Modulo(direction - 2, 8), points);
      const int n = int(points.size());
      // The last index of the fit at the front; the back uses the mirrored range. With endSkip_ 3,
      // fitSpan_ 10 and 9 points it is 8, so the fits cover points 3 to 8 and 0 to 5. Pixels of
      // rejected chains stay visited.
      const int last = std::min(endSkip_ + fitSpan_, n - 1);
      // A chain too short to fit a line past its unusable ends can't make a corner.
      if (n < minLength_ || last - endSkip_ < 1) continue;
      EdgeChain& chain = chains_.emplace_back();
      chain.points = points;
      chain.ends[0] = FitChainEnd(chain, endSkip_, last, points.front());
      chain.ends[1] = FitChainEnd(chain, n - 1 - last, n - 1 - endSkip_, points.back());
    }
  }
}

/// Where the other chain's line comes nearest the end's: its crossing of the end's line, or else its nearer end.
EdgeChain::End EdgeDetector::MeetingPart(const EdgeChain& other, const EdgeChain::End& end) const {
  const MvPoint inward = -end.Outward(), from = end.point;
  const auto side = [&](const MvPoint& x) { return Cross(inward, x - from); };
  const EdgeChain::End &start = other.ends[0], &finish = other.ends[1];
  const double sA = side(start.point), sB = side(finish.point);
  // The ends lie on different sides of the line, so the chain should cross it. The signs come from
  // the fitted ends, not the traced points, so the loop may find no crossing and fall through to
  // the nearer end.
  if ((sA > 0) != (sB > 0)) {
    const int count = int(other.points.size());
    for (int k = 1; k < count; ++k) {
      const double s = side(other.points[k]);
      if (sA > 0 ? s > 0 : s <= 0) continue;
      const MvPoint before = other.points[std::max(0, k - fitSpan_)];
      const MvPoint after = other.points[std::min(count - 1, k + fitSpan_)];
      // The crossing as an "end" whose point is after the line and whose inner point is before it.
      return {other.points[k], other.points[k - 1], LineCode(before, after),
              float(std::sqrt(double(start.strength) * finish.strength))};
    }
  }
  return std::abs(sA) <= std::abs(sB) ? start : finish;
}

// Extends one end of a chain and keeps the nearest crossing with another chain of the same cell.
// At equal distance the first in the cell stays.
void EdgeDetector::MatchEnd(int chain, const EdgeChain::End& end, const std::vector<int>& cell) {
  const MvPoint outward = end.Outward(), inward = -outward, from = end.point;
  const auto side = [&](const MvPoint& x) { return Cross(inward, x - from); };
  double best = 1e10;
  int partner = -1, partnerCode = 0;
  double partnerStrength = 0;
  for (int other : cell) {
    if (other == chain) continue;
    const EdgeChain::End part = MeetingPart(chains_[other], end);
    // Lines have no sense of direction, so codes are compared modulo 128. With sharpness_ 20,
    // codes 135 and 10 give 135, then 7, and are passed over as nearly parallel.
    if (Modulo(part.code - end.code + sharpness_ / 2, 128) <= sharpness_) continue;
    const MvPoint s1 = part.point, s0 = part.inner;
    const double d1 = side(s1), d0 = side(s0);
    if (d0 == d1) continue;
    // The signed distance changes linearly from s1 to s0, so this is where it reaches zero: d1 =
    // -1 and d0 = 3 put it a quarter of the way. Equal distances were skipped above, as they would
    // divide by zero.
    const MvPoint x = s1 + (s0 - s1) * (-d1 / (d0 - d1));
    const double g = Dot(outward, x - from);
    if (g >= 0 && g <= intersect_ && Distance(x, s1) <= intersect_ && g < best) {
      best = g, partner = other, partnerCode = part.code, partnerStrength = part.strength;
    }
  }
  if (partner < 0) return;
  const MvPoint corner = from + outward * best;
  if (corner.x < filter_.x || corner.x >= width_ - filter_.x || corner.y < filter_.y || corner.y >= height_ - filter_.y)
    return;
  EdgeCorner& found = corners_.emplace_back();
  // The lower chain index goes first and the codes follow it, so a pair found from either chain
  // gets the same key for merging in FindCorners.
  found.chains = chain < partner ? std::pair{chain, partner} : std::pair{partner, chain};
  found.codes = chain < partner ? std::pair{end.code, partnerCode} : std::pair{partnerCode, end.code};
  found.position = EdgePoint(corner);
  found.strength = float(std::sqrt(partnerStrength * end.strength));
}

// Lists each chain in all grid cells touched by the box around its two extended ends, so that
// MatchEnd compares just chains sharing a cell. A pair sharing several cells is found repeatedly,
// and the merge at the end leaves one corner per pair.
void EdgeDetector::FindCorners() {
  const int columns = (width_ + kCellSize - 1) / kCellSize, rows = (height_ + kCellSize - 1) / kCellSize;
  std::vector<std::vector<int>> cells(size_t(columns) * rows);
  for (int c = 0; c < int(chains_.size()); ++c) {
    const auto reached = [&](const EdgeChain::End& end) { return MvPoint(end.point) + end.Outward() * reach_; };
    const MvPoint a = reached(chains_[c].ends[0]), b = reached(chains_[c].ends[1]);
    const auto cellOf = [&](double value, int count) {
      // Positions off the grid become -1 or count. A box wholly to the left then runs from 0 to
      // -1, and its loop does nothing.
      return int(std::clamp(std::floor(std::clamp(value, -kFarAway, kFarAway) / kCellSize), -1.0, double(count)));
    };
    const int x0 = std::max(cellOf(std::min(a.x, b.x), columns), 0);
    const int x1 = std::min(cellOf(std::max(a.x, b.x), columns), columns - 1);
    const int y0 = std::max(cellOf(std::min(a.y, b.y), rows), 0);
    const int y1 = std::min(cellOf(std::max(a.y, b.y), rows), rows - 1);
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) cells[size_t(y) * columns + x].push_back(c);
    }
  }
  corners_.clear();
  corners_.reserve(10000);
  for (const std::vector<int>& cell : cells) {
    for (int chain : cell) {
      for (const EdgeChain::End& end : chains_[chain].ends) MatchEnd(chain, end, cell);
    }
  }
  // Brings the finds of each pair together. Being stable, it leaves the first found at the front,
  // and that one supplies the merged corner's codes and strength; only the position is averaged.
  std::ranges::stable_sort(corners_, {}, &EdgeCorner::chains);
  std::vector<EdgeCorner> merged;
  for (size_t i = 0; i < corners_.size();) {
    size_t j = i;
    MvPoint sum;
    for (; j < corners_.size() && corners_[j].chains == corners_[i].chains; ++j) sum += corners_[j].position;
    EdgeCorner& corner = merged.emplace_back(corners_[i]);
    corner.position = EdgePoint(sum / double(j - i));
    i = j;
  }
  corners_ = std::move(merged);
}

EasyDIB EdgeDetector::RenderGradient() const {
  EasyDIB dib;
  dib.Create(width_, height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const size_t i = Index({x, y});
      // Strength reaches full brightness at saturation_; a setting of 0 or less draws every pixel
      // at full brightness, leaving just the direction's hue.
      const double strength = saturation_ > 0 ? std::min(1.0, magnitude_[i] / saturation_) : 1.0;
      dib.SetPixel(x, y, HueColor(orientation_[i] * 3.0 / 256, strength * 255));
    }
  }
  return dib;
}

EasyDIB EdgeDetector::RenderEdges() const {
  EasyDIB dib;
  dib.Create(width_, height_);
  for (int y = 0; y < height_; ++y) std::fill_n(dib.Row(y), size_t(width_) * 3, uint8_t(0));
  const auto plot = [&](const MvPoint& p, uint32_t color) {
    const IPoint at{int(std::lrint(p.x)), int(std::lrint(p.y))};
    if (Contains(at)) dib.SetPixel(at.x, at.y, color);
  };
  for (const EdgeChain& chain : chains_) {
    const uint32_t color = HueColor(LineCode(chain.points.front(), chain.points.back()) * 3.0 / 256, 229.5);
    for (const EdgePoint& p : chain.points) plot(p, color);
  }
  // Drawn after the chains, so that corners stay visible where they overlap.
  for (const EdgeCorner& corner : corners_) plot(corner.position, 0xf0f0f0);
  return dib;
}

void EdgeDetector::AddCornerBlips(MrvI& scene, int shot, int frame) const {
  const std::span<const Blip> existing = FrameBlips(scene, shot, frame);
  std::vector<Blip> blips(existing.begin(), existing.end());
  blips.reserve(blips.size() + corners_.size());
  for (const EdgeCorner& corner : corners_) {
    // Reduces the 256 codes to the nearest of 32 steps: 11 gives 1, 12 gives 2, and 252 wraps to
    // 0.
    int first = CornerCodeStep(corner.codes.first), second = CornerCodeStep(corner.codes.second);
    // Orders the two so that the second lies at most half a turn on from the first: 4 and 30 are
    // 26 steps apart and swap, giving 30 and 4, which are 6 apart. The type then packs them as two
    // base-32 digits.
    if (Modulo(second - first, 32) > 16) std::swap(first, second);
    Blip& blip = blips.emplace_back();
    // Pixel centres lie half a pixel in, and the frame spans -1 to 1: in a width of 100, position
    // 49.5 maps to 0.
    blip.u = float(2 * (double(corner.position.x) + 0.5) / width_ - 1);
    blip.v = float(2 * (double(corner.position.y) + 0.5) / height_ - 1);
    blip.type = int16_t(kBlipCorner + first * 32 + second);
    blip.size = 0;
    blip.amplitude = uint16_t(std::lrint(std::min(65535.0, double(corner.strength))));
  }
  PutFrameBlips(scene, shot, frame, blips);
}

void FindCornerBlips(MrvI& scene, int shot, int frame, const BWImage& image) {
  EdgeDetector detector(scene, shot, image, EdgeFilterSize(scene, shot));
  detector.TraceChains();
  detector.FindCorners();
  detector.AddCornerBlips(scene, shot, frame);
}

EasyDIB EdgeImageRequest(MrvI& scene, int shot, int frame, bool contours) {
  BWImage image;
  GetShotCache(scene, shot).GetBWImage(frame, image);
  EdgeDetector detector(scene, shot, image, EdgeImageFilterSize(scene, shot));
  // The gradient picture needs no chains, so tracing is skipped.
  if (!contours) return detector.RenderGradient();
  detector.TraceChains();
  detector.FindCorners();
  return detector.RenderEdges();
}
