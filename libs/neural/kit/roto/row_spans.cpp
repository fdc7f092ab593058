/*
 * Turns closed outlines into scan-line rasters on half-pixel rows and does region arithmetic on
 * them: union, hole filling, erosion and dilation. Edge crossings are collected as (row, x) pairs,
 * sorted and packed into one flat value array with row offsets. The region operations read rows by
 * absolute index, so rasters that start at different rows combine directly; they build one
 * interval list per output row and pack those lists back into a raster.
 */
#include "neural/kit/roto/row_spans.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/roto/spline.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace RotoPipeline {

namespace {

/// The reach of a disc of radius r in half-pixel rows, and its half width on each of those rows.
int32_t discRows(float r, std::vector<float>& widths) {
  // The slack keeps a radius that falls a hair short of a half-pixel step from losing its
  // outermost row. r = 1 gives d = 2 and widths 0, 0.866, 1, 0.866, 0. A clearly negative r gives
  // a negative d and no widths, which unionBands relies on to refuse it.
  const int32_t d = static_cast<int32_t>(std::floor(2.0f * r + 0.0001f));
  widths.clear();
  for (int32_t k = -d; k <= d; ++k) {
    const float dy = static_cast<float>(k) * 0.5f;
    // With the slack, dy can exceed r slightly; the clamp then yields 0 where the root would give
    // NaN.
    widths.push_back(std::sqrt(std::max(r * r - dy * dy, 0.0f)));
  }
  return d;
}

/// The pairs of absolute row `r` each shrunk by `w` on both sides, those that stay non-empty.
void shrunkPairs(const RowSpans& spans, int32_t r, float w, IntervalRow& out) {
  out.clear();
  const auto [begin, end] = spans.row(r);
  for (const float* p = begin; p + 1 < end; p += 2)
    if (p[1] - w > p[0] + w) out.emplace_back(p[0] + w, p[1] - w);
}

// Linear sweep over two ascending lists of disjoint intervals; `out` is cleared first, so it must
// be neither input.
void intersect(const IntervalRow& a, const IntervalRow& b, IntervalRow& out) {
  out.clear();
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const float lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
    if (hi > lo) out.emplace_back(lo, hi);
    if (b[j].second > a[i].second)
      ++i;
    else
      ++j;
  }
}

/// Row i of the erosion: the intersection of rows i - d ... i + d, each shrunk by its half width.
void erodedRow(const RowSpans& spans, int32_t r, int32_t d, const std::vector<float>& widths, IntervalRow& result,
               IntervalRow& next, IntervalRow& scratch) {
  // Rows outside the raster are empty, so the region also shrinks from its top and bottom: with d
  // = 2 the first two and last two rows come out empty. An empty intersection stays empty, which
  // lets the loop stop early.
  shrunkPairs(spans, r - d, widths[0], result);
  for (int32_t k = -d + 1; k <= d && !result.empty(); ++k) {
    shrunkPairs(spans, r + k, widths[static_cast<size_t>(k + d)], next);
    intersect(result, next, scratch);
    result.swap(scratch);
  }
}

}  // namespace

std::pair<const float*, const float*> RowSpans::row(int32_t r) const {
  const int32_t k = r - y0;
  if (k < 0 || k >= rows() || xs.empty()) return {nullptr, nullptr};
  return {xs.data() + rowStart[k], xs.data() + rowStart[k + 1]};
}

// Scales along the object's own axes first, then rotates, then moves: with an angle of 90 degrees
// and scaleAlong 10, local (1, 0) lands 10 pixels from the centre along +y.
Vec2 toScreen(Vec2 local, const ObjectTransform& t) {
  const float c = std::cos(t.angle), s = std::sin(t.angle);
  const float ac = t.scaleAlong * c, ps = t.scalePerp * s, as = t.scaleAlong * s, pc = t.scalePerp * c;
  return {t.center.x + (local.x * ac - local.y * ps), t.center.y + (local.x * as + local.y * pc)};
}

void screenPolygon(const std::vector<Vec2>& p, const ObjectTransform& transform, std::vector<Vec2>& out) {
  const int32_t n = static_cast<int32_t>(p.size());
  out.resize(static_cast<size_t>(12) * n);
  for (int32_t s = 0; s < 12 * n; ++s) out[s] = toScreen(bsplineAt(p, n, s / 12.0, -1), transform);
}

void edgeRowCrossings(Vec2 a, Vec2 b, std::vector<Crossing>& crossings) {
  if (a.y == b.y) return;
  const Vec2 lo = a.y < b.y ? a : b, hi = a.y < b.y ? b : a;
  // An edge from y = 0.2 to 1.5 covers rows 1 and 2; row 3, at y = 1.5, belongs to the edge that
  // goes on from there. A vertex on a row is thus not counted twice where the outline passes
  // through it, which keeps the crossings of a closed outline even.
  const int32_t r0 = static_cast<int32_t>(std::ceil(2.0f * lo.y)), r1 = static_cast<int32_t>(std::ceil(2.0f * hi.y));
  const float slope = (hi.x - lo.x) / (hi.y - lo.y);
  for (int32_t r = r0; r < r1; ++r) crossings.emplace_back(r, (static_cast<float>(r) * 0.5f + (-lo.y)) * slope + lo.x);
}

RowSpans polygonRowSpans(const std::vector<Vec2>& polygon) {
  std::vector<Crossing> crossings;
  const size_t m = polygon.size();
  for (size_t i = 1; i <= m; ++i) edgeRowCrossings(polygon[i - 1], polygon[i % m], crossings);
  return rowSpansFromCrossings(crossings);
}

RowSpans rowSpansFromCrossings(std::vector<Crossing>& crossings) {
  RowSpans spans;
  if (crossings.empty()) return spans;
  std::sort(crossings.begin(), crossings.end());
  spans.y0 = crossings.front().first;
  const int32_t last = crossings.back().first;
  spans.rowStart.assign(static_cast<size_t>(last - spans.y0 + 2), 0);
  // Counts go one slot late so that the running sum turns them into start offsets: rows 4, 4, 6
  // count as 0, 2, 0, 1 and sum to 0, 2, 2, 3, with row 5 empty.
  for (const auto& [row, x] : crossings) ++spans.rowStart[static_cast<size_t>(row - spans.y0 + 1)];
  for (size_t k = 1; k < spans.rowStart.size(); ++k) spans.rowStart[k] += spans.rowStart[k - 1];
  spans.xs.reserve(crossings.size());
  for (const auto& [row, x] : crossings) spans.xs.push_back(x);
  return spans;
}

RowSpans rowSpansFromIvalRows(int32_t y0, const std::vector<IntervalRow>& rows) {
  RowSpans spans;
  spans.y0 = y0;
  spans.rowStart.assign(rows.size() + 1, 0);
  for (size_t k = 0; k < rows.size(); ++k) {
    spans.rowStart[k + 1] = spans.rowStart[k] + 2 * static_cast<int32_t>(rows[k].size());
    for (const auto& [lo, hi] : rows[k]) spans.xs.insert(spans.xs.end(), {lo, hi});
  }
  return spans;
}

void sortAndMerge(IntervalRow& row) {
  std::sort(row.begin(), row.end());
  size_t kept = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    // Compacts in place; `kept` never passes i, so no unread interval is overwritten. The max
    // matters for nested intervals: (0, 5) followed by (1, 2) must still end at 5.
    if (kept > 0 && row[i].first <= row[kept - 1].second + kSpanTolerance)
      row[kept - 1].second = std::max(row[kept - 1].second, row[i].second);
    else
      row[kept++] = row[i];
  }
  row.resize(kept);
}

void appendRowPairs(const RowSpans& spans, int32_t r, IntervalRow& out) {
  const auto [begin, end] = spans.row(r);
  for (const float* p = begin; p + 1 < end; p += 2) out.emplace_back(p[0], p[1]);
}

RowSpans unionRowSpans(const std::vector<const RowSpans*>& list) {
  int32_t first = INT32_MAX, last = INT32_MIN;
  for (const RowSpans* spans : list)
    if (spans->rows() > 0) first = std::min(first, spans->y0), last = std::max(last, spans->y0 + spans->rows() - 1);
  if (first > last) return {};
  std::vector<IntervalRow> rows(static_cast<size_t>(last - first + 1));
  for (int32_t r = first; r <= last; ++r) {
    IntervalRow& row = rows[static_cast<size_t>(r - first)];
    for (const RowSpans* spans : list) appendRowPairs(*spans, r, row);
    sortAndMerge(row);
  }
  return rowSpansFromIvalRows(first, rows);
}

// Gaps of neighbouring rows that overlap are joined into connected sets by union-find; a set that
// reaches the border of the raster is outside, and the gaps of the other sets are filled.
RowSpans fillInteriorGaps(const RowSpans& spans) {
  const int32_t rows = spans.rows();
  if (rows <= 0) return spans;
  float xmin = FLT_MAX, xmax = -FLT_MAX;
  for (float x : spans.xs) xmin = std::min(xmin, x), xmax = std::max(xmax, x);
  // The one-pixel margin leaves a gap at both sides of a row that touches lo or hi, so the outside
  // is recognised by position.
  const float lo = xmin - 1, hi = xmax + 1;

  // The gaps of every row, numbered row after row.
  std::vector<Interval> gaps;
  std::vector<size_t> firstGap(static_cast<size_t>(rows) + 1, 0);
  for (int32_t k = 0; k < rows; ++k) {
    firstGap[k] = gaps.size();
    float u = lo;
    const auto [begin, end] = spans.row(spans.y0 + k);
    for (const float* p = begin; p + 1 < end; p += 2) {
      if (u < p[0]) gaps.emplace_back(u, p[0]);
      u = std::max(u, p[1]);
    }
    gaps.emplace_back(u, hi);
  }
  firstGap[rows] = gaps.size();

  std::vector<size_t> parent(gaps.size());
  for (size_t g = 0; g < parent.size(); ++g) parent[g] = g;
  auto find = [&parent](size_t g) {
    while (parent[g] != g) {
      parent[g] = parent[parent[g]];
      g = parent[g];
    }
    return g;
  };
  std::vector<uint8_t> exterior(gaps.size(), 0);
  for (int32_t k = 0; k < rows; ++k)
    for (size_t g = firstGap[k]; g < firstGap[k + 1]; ++g) {
      if (k == 0 || k == rows - 1 || gaps[g].first <= lo + kSpanTolerance || gaps[g].second >= hi - kSpanTolerance)
        exterior[g] = 1;
      if (k == rows - 1) continue;
      // Gaps that overlap by no more than the tolerance, as at a corner, are not joined, so a hole
      // closed only diagonally is still a hole.
      for (size_t h = firstGap[k + 1]; h < firstGap[k + 2]; ++h)
        if (gaps[h].first < gaps[g].second - kSpanTolerance && gaps[g].first < gaps[h].second - kSpanTolerance) {
          const size_t a = find(g), b = find(h);
          if (a != b) parent[a] = b;
        }
    }
  // Marked only after all joins, since a set's root can change while rows are still being linked.
  std::vector<uint8_t> exteriorSet(gaps.size(), 0);
  for (size_t g = 0; g < gaps.size(); ++g)
    if (exterior[g]) exteriorSet[find(g)] = 1;

  std::vector<IntervalRow> out(static_cast<size_t>(rows));
  for (int32_t k = 0; k < rows; ++k) {
    appendRowPairs(spans, spans.y0 + k, out[k]);
    // A filled gap shares its ends with its neighbours and merges with them: spans 0 to 2 and 5 to
    // 8 with an inner gap 2 to 5 become 0 to 8.
    for (size_t g = firstGap[k]; g < firstGap[k + 1]; ++g)
      if (!exteriorSet[find(g)]) out[k].push_back(gaps[g]);
    sortAndMerge(out[k]);
  }
  return rowSpansFromIvalRows(spans.y0, out);
}

RowSpans erodeRowSpans(const RowSpans& spans, float radius) {
  if (radius <= 0 || spans.rows() <= 0) return spans;
  std::vector<float> widths;
  const int32_t d = discRows(radius, widths);
  std::vector<IntervalRow> out(static_cast<size_t>(spans.rows()));
  IntervalRow next, scratch;
  for (int32_t k = 0; k < spans.rows(); ++k) erodedRow(spans, spans.y0 + k, d, widths, out[k], next, scratch);
  return rowSpansFromIvalRows(spans.y0, out);
}

void unionBands(const RowSpans& spans, float radius, RowSpans& inner, RowSpans& outer) {
  // Both outputs are cleared before `spans` is read, so neither may be the input raster.
  inner = {};
  outer = {};
  if (spans.rows() <= 0) return;
  std::vector<float> widths;
  const int32_t d = discRows(radius, widths);
  if (d < 0) ML::Util::fail("roto: a band radius must not be negative");
  const int32_t rows = spans.rows();
  // Dilation reaches d rows past each end: 10 rows with d = 2 grow to 14.
  std::vector<IntervalRow> grown(static_cast<size_t>(rows + 2 * d));
  for (int32_t t = 0; t < rows + 2 * d; ++t) {
    const int32_t r = spans.y0 - d + t;
    for (int32_t k = -d; k <= d; ++k) {
      const float w = widths[static_cast<size_t>(k + d)];
      const auto [begin, end] = spans.row(r + k);
      for (const float* p = begin; p + 1 < end; p += 2) grown[t].emplace_back(p[0] - w, p[1] + w);
    }
    sortAndMerge(grown[t]);
  }
  outer = rowSpansFromIvalRows(spans.y0 - d, grown);
  std::vector<IntervalRow> eroded(static_cast<size_t>(rows));
  IntervalRow next, scratch;
  for (int32_t k = 0; k < rows; ++k) erodedRow(spans, spans.y0 + k, d, widths, eroded[k], next, scratch);
  inner = rowSpansFromIvalRows(spans.y0, eroded);
}

}  // namespace RotoPipeline
