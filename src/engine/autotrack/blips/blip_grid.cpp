#include "engine/autotrack/blips/blip_grid.h"

#include <algorithm>
#include <cmath>

#include "engine/autotrack/blips/blips.h"

namespace {

/// The cell of a position along one axis, truncated toward zero; outside 0 … cells − 1 it is no cell.
int CellOf(double position, int cells) {
  const double at = (position + 1) * 0.5 * cells;
  return std::isfinite(at) && at > -1 && at < cells ? int(at) : -1;
}

}  // namespace

bool BlipTypesMatch(int a, int b) {
  const auto close = [](int first, int second) { return ((first - second + 1) & 31) <= 2; };
  return a == b || (a & b & kBlipCorner && close(a, b) && close(a >> 5, b >> 5));
}

struct BlipGrid::Query {
  const Entry& at;
  double inverseAspect;
  std::span<Hit> hits;
  double radiusSquared;
  int found = 0;

  /// The squared distance beyond which nothing counts.
  double Bound() const { return found == int(hits.size()) ? hits.back().distance : radiusSquared; }
};

void BlipGrid::Init(int count, int width, int height, BlipGridStorage* storage, double aspect) {
  if (storage) {
    entries_ = std::move(storage->entries);
    cellOf_ = std::move(storage->cellOf);
    cellStart_ = std::move(storage->cellStart);
    filed_ = std::move(storage->filed);
  }
  entries_.clear();
  cellOf_.clear();
  entries_.reserve(size_t(std::max(count, 0)));
  cellOf_.reserve(size_t(std::max(count, 0)));
  aspect_ = aspect > 0 ? aspect : 1;
  const int cellSize = width < 1000 ? 8 : 12;
  columns_ = std::max(width, 0) / cellSize;
  rows_ = std::max(height, 0) / cellSize;
  filedAll_ = false;
}

void BlipGrid::ReturnTo(BlipGridStorage& storage) {
  storage.entries = std::move(entries_);
  storage.cellOf = std::move(cellOf_);
  storage.cellStart = std::move(cellStart_);
  storage.filed = std::move(filed_);
  entries_.clear();
  cellOf_.clear();
  filedAll_ = false;
}

void BlipGrid::Insert(const Entry& entry) {
  const int column = CellOf(entry.u, columns_), row = CellOf(entry.v, rows_);
  cellOf_.push_back(column >= 0 && row >= 0 ? row * columns_ + column : -1);
  entries_.push_back(entry);
  filedAll_ = false;
}

// A counting sort, which keeps each cell's entries in the order they were inserted. It works in the grid's own
// buffers: while entries are filed, a cell's start is where its next entry goes, and afterwards the starts are moved
// up by one cell.
void BlipGrid::File() const {
  const size_t cells = size_t(columns_) * size_t(rows_);
  cellStart_.assign(cells + 1, 0);
  for (int cell : cellOf_) {
    if (cell >= 0) ++cellStart_[cell + 1];
  }
  for (size_t cell = 0; cell < cells; ++cell) cellStart_[cell + 1] += cellStart_[cell];
  filed_.resize(cellStart_[cells]);
  for (int index = 0; index < Count(); ++index) {
    if (const int cell = cellOf_[index]; cell >= 0) {
      const Entry& entry = entries_[index];
      filed_[cellStart_[cell]++] = {entry.u, entry.v, entry.type, entry.object, index};
    }
  }
  std::copy_backward(cellStart_.begin(), cellStart_.end() - 1, cellStart_.end());
  cellStart_[0] = 0;
  filedAll_ = true;
}

void BlipGrid::ScanCell(int column, int row, Query& query) const {
  if (column < 0 || column >= columns_ || row < 0 || row >= rows_) return;
  const int cell = row * columns_ + column, wanted = int(query.hits.size());
  const Entry& at = query.at;
  for (const Filed* entry = filed_.data() + cellStart_[cell]; entry < filed_.data() + cellStart_[cell + 1]; ++entry) {
    if (at.type != kAnyType && !BlipTypesMatch(entry->type, at.type)) continue;
    if (entry->object != at.object) continue;
    // The differences in single precision, their squares summed in double.
    const double du = entry->u - at.u, dv = (entry->v - at.v) * query.inverseAspect, squared = du * du + dv * dv;
    if (squared > query.Bound()) continue;
    // Nearer ones go first, equal ones after those stored; one equal to the last of a full list changes nothing.
    if (query.found == wanted && squared >= query.hits.back().distance) continue;
    int place = query.found < wanted ? query.found++ : wanted - 1;
    for (; place > 0 && query.hits[place - 1].distance > squared; --place) query.hits[place] = query.hits[place - 1];
    query.hits[place] = {entry->index, squared};
  }
}

// The search grows ring by ring around the query's cell, each ring clockwise from its top left corner, and stops once
// the rings cover the radius or the wanted number of hits lies closer than anything unscanned.
int BlipGrid::FindNearest(const Entry& query, double radius, std::span<Hit> hits) const {
  if (hits.empty() || columns_ <= 0 || rows_ <= 0 || !std::isfinite(query.u + query.v + radius) || radius < 0) return 0;
  if (!filedAll_) File();
  Query state{query, 1 / aspect_, hits, radius * radius};
  const double columnStep = 1.0 / columns_, rowStep = 1.0 / rows_;
  // Far outside the image only the distance to the grid matters; the clamp keeps the cell numbers in range.
  constexpr double kFar = 1 << 24;
  const double eu = std::clamp((query.u + 1) * 0.5 * columns_, -kFar, kFar),
               ev = std::clamp((query.v + 1) * 0.5 * rows_, -kFar, kFar);
  const int column = int(eu), row = int(ev);
  const double fu = eu - column, fv = ev - row;
  ScanCell(column, row, state);
  double covered = std::min(columnStep * std::min(fu, 1 - fu), rowStep * std::min(fv, 1 - fv) * state.inverseAspect);
  const double increment = std::min(columnStep, rowStep * state.inverseAspect);
  // Rings that miss the grid hold nothing: the search starts at the first that reaches it and ends past the last.
  const int gapU = std::max({0, -column, column - (columns_ - 1)}), gapV = std::max({0, -row, row - (rows_ - 1)});
  const int firstRing = std::max({1, gapU, gapV});
  const int lastRing =
      std::max({std::abs(column), std::abs(columns_ - 1 - column), std::abs(row), std::abs(rows_ - 1 - row)});
  covered += (firstRing - 1) * increment;
  for (int ring = firstRing; ring <= lastRing && covered * covered <= state.Bound(); ++ring, covered += increment) {
    // Each side clipped to the grid, in the ring's order; ScanCell skips a side's row or column outside it.
    const int left = column - ring, right = column + ring, top = row - ring, bottom = row + ring;
    for (int c = std::max(left, 0); c < std::min(right, columns_); ++c) ScanCell(c, top, state);
    for (int r = std::max(top, 0); r < std::min(bottom, rows_); ++r) ScanCell(right, r, state);
    for (int c = std::min(right, columns_ - 1); c > std::max(left, -1); --c) ScanCell(c, bottom, state);
    for (int r = std::min(bottom, rows_ - 1); r > std::max(top, -1); --r) ScanCell(left, r, state);
  }
  for (Hit& hit : hits.first(state.found)) hit.distance = std::sqrt(hit.distance);
  return state.found;
}

BlipGrid::Hit BlipGrid::FindUnambiguous(const Entry& query, double radius, double margin) const {
  Hit hits[2];
  const int found = FindNearest(query, radius, hits);
  return found == 2 && hits[1].distance - hits[0].distance < margin ? Hit() : hits[0];
}
