#include "engine/autotrack/blips/blip_grid.h"

#include <algorithm>
#include <cmath>

#include "engine/autotrack/blips/blips.h"

namespace {

constexpr int kMaxCellsPerAxis = 1024;

int CellOf(double position, int cells) { return int(std::clamp((position + 1) * 0.5 * cells, 0.0, cells - 1.0)); }

}  // namespace

bool BlipTypesMatch(int a, int b) {
  const auto close = [](int first, int second) { return ((first - second + 1) & 31) <= 2; };
  return a == b || (a & b & kBlipCorner && close(a, b) && close(a >> 5, b >> 5));
}

void BlipGrid::Init(int count, double aspect) {
  aspect_ = aspect > 0 ? aspect : 1;
  columns_ = int(std::clamp<double>(std::sqrt(count * aspect_), 1, kMaxCellsPerAxis));
  rows_ = std::clamp(count / columns_, 1, kMaxCellsPerAxis);
  entries_.clear();
  cellOf_.clear();
  filedAll_ = false;
}

void BlipGrid::Insert(const Entry& entry) {
  const bool inside = entry.u >= -1 && entry.u < 1 && entry.v >= -1 && entry.v < 1;
  cellOf_.push_back(inside ? CellOf(entry.v, rows_) * columns_ + CellOf(entry.u, columns_) : -1);
  entries_.push_back(entry);
  filedAll_ = false;
}

// A counting sort: the search then reads each row of its window as one stretch of memory, and its cost no longer
// grows with the number of cells that the window spans.
void BlipGrid::File() const {
  const size_t cells = size_t(columns_) * rows_;
  cellStart_.assign(cells + 1, 0);
  for (int cell : cellOf_) {
    if (cell >= 0) ++cellStart_[cell + 1];
  }
  for (size_t cell = 0; cell < cells; ++cell) cellStart_[cell + 1] += cellStart_[cell];
  filed_.resize(cellStart_[cells]);
  std::vector<int> next(cellStart_.begin(), cellStart_.end() - 1);
  for (int index = 0; index < Count(); ++index) {
    if (const int cell = cellOf_[index]; cell >= 0) {
      const Entry& entry = entries_[index];
      filed_[next[cell]++] = {entry.u, entry.v, entry.type, entry.object, index};
    }
  }
  filedAll_ = true;
}

// The search grows ring by ring around the query's cell and stops once the rings cover the radius or the wanted
// number of hits lies closer than anything unscanned, so that its cost depends on how many entries lie near the query
// rather than on how many lie within the radius.
int BlipGrid::FindNearest(const Entry& query, double radius, std::span<Hit> hits) const {
  if (hits.empty() || !std::isfinite(query.u + query.v + radius) || radius < 0) return 0;
  if (!filedAll_) File();
  const int wanted = int(hits.size());
  const double inverseAspect = 1 / aspect_, cellWidth = 2.0 / columns_, cellHeight = 2.0 / rows_ * inverseAspect;
  const double placeU = std::clamp((query.u + 1) * 0.5 * columns_, 0.0, double(columns_)),
               placeV = std::clamp((query.v + 1) * 0.5 * rows_, 0.0, double(rows_));
  const int column = std::min(int(placeU), columns_ - 1), row = std::min(int(placeV), rows_ - 1);
  // Distances from the query to the edges of its own cell; a query outside the image counts as on its edge.
  const double edgeU = std::min(placeU - column, column + 1 - placeU), edgeV = std::min(placeV - row, row + 1 - placeV);
  int found = 0;
  const auto scan = [&](int cellRow, int first, int last) {
    if (cellRow < 0 || cellRow >= rows_) return;
    first = std::max(first, 0);
    last = std::min(last, columns_ - 1);
    if (first > last) return;
    const double bound = found == wanted ? hits.back().distance : radius * radius;
    const Filed* end = filed_.data() + cellStart_[cellRow * columns_ + last + 1];
    for (const Filed* entry = filed_.data() + cellStart_[cellRow * columns_ + first]; entry < end; ++entry) {
      if (entry->object != query.object || (query.type != kAnyType && !BlipTypesMatch(entry->type, query.type)))
        continue;
      const double du = entry->u - query.u, dv = (entry->v - query.v) * inverseAspect, squared = du * du + dv * dv;
      if (squared > bound || (found == wanted && squared >= hits.back().distance)) continue;
      int place = found < wanted ? found++ : wanted - 1;
      for (; place > 0 && hits[place - 1].distance > squared; --place) hits[place] = hits[place - 1];
      hits[place] = {entry->index, squared};
    }
  };
  scan(row, column, column);
  const int lastRing = std::max({column, columns_ - 1 - column, row, rows_ - 1 - row});
  for (int ring = 1; ring <= lastRing; ++ring) {
    const double covered = std::min((edgeU + ring - 1) * cellWidth, (edgeV + ring - 1) * cellHeight);
    const double bound = found == wanted ? hits.back().distance : radius * radius;
    if (covered * covered > bound) break;
    scan(row - ring, column - ring, column + ring);
    for (int middle = row - ring + 1; middle < row + ring; ++middle) {
      scan(middle, column - ring, column - ring);
      scan(middle, column + ring, column + ring);
    }
    scan(row + ring, column - ring, column + ring);
  }
  for (Hit& hit : hits.first(found)) hit.distance = std::sqrt(hit.distance);
  return found;
}

BlipGrid::Hit BlipGrid::FindUnambiguous(const Entry& query, double radius, double margin) const {
  Hit hits[2];
  const int found = FindNearest(query, radius, hits);
  return found == 2 && hits[1].distance - hits[0].distance < margin ? Hit() : hits[0];
}
