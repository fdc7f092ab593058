/*
 * Applies curves and then a cube to rows of pixels in two parallel ways: 16-bit pixels go through
 * each curve's table and fixed-point blending, float pixels through the knots and floating-point
 * blending. Either way a colour is blended from the eight cube cells around it, along red, then
 * green, then blue. A change to one way needs its match in the other.
 */
#include "engine/color/color_map.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTopCode = 65535;

// NaN fails the comparison and becomes 0, as negative values do.
int CodeOf(double value) { return value > 0 ? int(std::lrint(std::min(value, 1.0) * kTopCode)) : 0; }

// Differences up to about half a 16-bit step still count as identity, while the ends must match
// exactly. Both lists must be non-empty.
bool IsIdentity(const std::vector<double>& x, const std::vector<double>& y) {
  return x.front() == 0 && x.back() == 1 && y.front() == 0 && y.back() == 1 &&
         std::ranges::equal(x, y, [](double a, double b) { return std::abs(a - b) <= 0x1p-17; });
}

}  // namespace

double ColorCurve::At(double input) const {
  if (!(input > x.front())) return y.front();
  if (input >= x.back()) return y.back();
  // Leaves x[below] <= input < x[above], so the divisor is above 0 even at a doubled knot: for x =
  // 0, 0.5, 0.5, 1 and input 0.5, `above` is 3 and `below` 2. Needs ascending x.
  const size_t above = std::upper_bound(x.begin() + 1, x.end() - 1, input) - x.begin(), below = above - 1;
  return y[below] + (y[above] - y[below]) * (input - x[below]) / (x[above] - x[below]);
}

std::optional<ColorCurve> MakeColorCurve(std::vector<double> x, std::vector<double> y) {
  if (x.size() < 2 || x.size() != y.size() || IsIdentity(x, y)) return std::nullopt;
  std::vector<uint16_t> table(kTopCode + 1);
  int lowest = kTopCode + 1, highest = -1;
  for (size_t i = 1; i < x.size(); ++i) {
    if (!(x[i - 1] <= 1 && x[i] >= 0)) continue;
    const auto along = [&](double at) { return y[i - 1] + (y[i] - y[i - 1]) * (at - x[i - 1]) / (x[i] - x[i - 1]); };
    // A piece that crosses 0 or 1 is cut there: knots (-1, 0) and (1, 1) start the table at 0.5.
    const double from = x[i - 1] < 0 ? along(0) : y[i - 1], to = x[i] > 1 ? along(1) : y[i];
    const int start = CodeOf(x[i - 1]), end = CodeOf(x[i]);
    // Neighbouring pieces share a code and the later one wins, so a doubled knot takes its second
    // value, as in At. The max avoids 0 / 0 for a piece within one code.
    for (int code = start; code <= end; ++code)
      table[code] = uint16_t(CodeOf(from + (to - from) * (code - start) / std::max(1, end - start)));
    lowest = std::min(lowest, start);
    highest = std::max(highest, end);
  }
  if (highest < lowest) return std::nullopt;
  std::fill(table.begin(), table.begin() + lowest, table[lowest]);
  std::fill(table.begin() + highest + 1, table.end(), table[highest]);
  return ColorCurve{std::move(x), std::move(y), std::move(table)};
}

// In 16.16 fixed point. The top code stays just short of the last cell, so the cell above always exists.
std::array<uint16_t, 3> ColorMap::LookUp16(std::array<uint16_t, 3> color) const {
  uint32_t cell[3], weight[3];
  for (int c = 0; c < 3; ++c) {
    // With 33 sides, code 65535 gives 65535 × 32 = 2097120, plus 31 is 2097151: cell 31 with
    // weight 65535.
    const uint32_t scaled = color[c] * uint32_t(sides_[c] - 1), position = scaled + (scaled >> 16);
    cell[c] = position >> 16;
    weight[c] = position & 0xFFFF;
  }
  // The largest sum, 65535 × 65536, still fits in 32 unsigned bits.
  const auto mix = [&](uint32_t low, uint32_t high, int axis) {
    return (low * (65536 - weight[axis]) + high * weight[axis]) >> 16;
  };
  const auto* corner = &cube16_[CellIndex(cell[0], cell[1], cell[2])];
  const size_t redStep = CellIndex(1, 0, 0), greenStep = CellIndex(0, 1, 0);
  for (int c = 0; c < 3; ++c) {
    const auto alongRed = [&](size_t offset) { return mix(corner[offset][c], corner[offset + redStep][c], 0); };
    color[c] = uint16_t(mix(mix(alongRed(0), alongRed(greenStep), 1), mix(alongRed(1), alongRed(greenStep + 1), 1), 2));
  }
  return color;
}

std::array<double, 3> ColorMap::LookUp(std::array<double, 3> color) const {
  int cell[3];
  double fraction[3];
  for (int c = 0; c < 3; ++c) {
    const double position = (color[c] > 0 ? std::min(color[c], 1.0) : 0) * (sides_[c] - 1);
    // An input of 1 would land on the last cell, which has no neighbour above, so it takes the
    // cell before with fraction 1.
    cell[c] = std::min(int(position), sides_[c] - 2);
    fraction[c] = position - cell[c];
  }
  const auto mix = [&](double low, double high, int axis) {
    return low * (1 - fraction[axis]) + high * fraction[axis];
  };
  const auto* corner = &cubeFloat_[CellIndex(cell[0], cell[1], cell[2])];
  const size_t redStep = CellIndex(1, 0, 0), greenStep = CellIndex(0, 1, 0);
  for (int c = 0; c < 3; ++c) {
    const auto alongRed = [&](size_t offset) { return mix(corner[offset][c], corner[offset + redStep][c], 0); };
    color[c] = mix(mix(alongRed(0), alongRed(greenStep), 1), mix(alongRed(1), alongRed(greenStep + 1), 1), 2);
  }
  return color;
}

void ColorMap::Apply16(const uint16_t* in, uint16_t* out, int count) const {
  for (int i = 0; i < count; ++i, in += 4, out += 4) {
    std::array<uint16_t, 3> color;
    for (int c = 0; c < 3; ++c) color[c] = curves_[c] ? curves_[c]->table[in[c]] : in[c];
    if (!cube16_.empty()) {
      color = LookUp16(color);
      out[3] = 0;
    }
    for (int c = 0; c < 3; ++c) out[c] = color[c];
  }
}

void ColorMap::ApplyFloat(const float* in, float* out, int count) const {
  for (int i = 0; i < count; ++i, in += 3, out += 3) {
    std::array<double, 3> color;
    for (int c = 0; c < 3; ++c) color[c] = curves_[c] ? curves_[c]->At(in[c]) : in[c];
    // LookUp clamps its input to 0 to 1; with curves alone, values outside that range can pass.
    if (!cubeFloat_.empty()) color = LookUp(color);
    for (int c = 0; c < 3; ++c) out[c] = float(color[c]);
  }
}
