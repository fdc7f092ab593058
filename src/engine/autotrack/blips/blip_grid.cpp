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
  firstInCell_.assign(size_t(columns_) * rows_, -1);
  entries_.clear();
  nextInCell_.clear();
}

void BlipGrid::Insert(const Entry& entry) {
  int next = -1;
  if (entry.u >= -1 && entry.u < 1 && entry.v >= -1 && entry.v < 1) {
    int& first = firstInCell_[CellOf(entry.v, rows_) * columns_ + CellOf(entry.u, columns_)];
    next = first;
    first = Count();
  }
  nextInCell_.push_back(next);
  entries_.push_back(entry);
}

int BlipGrid::FindNearest(const Entry& query, double radius, std::span<Hit> hits) const {
  if (hits.empty() || !std::isfinite(query.u + query.v + radius)) return 0;
  const int wanted = int(hits.size());
  const int left = CellOf(query.u - radius, columns_), right = CellOf(query.u + radius, columns_);
  const int top = CellOf(query.v - radius * aspect_, rows_), bottom = CellOf(query.v + radius * aspect_, rows_);
  const double inverseAspect = 1 / aspect_;
  int found = 0;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      for (int index = firstInCell_[row * columns_ + column]; index >= 0; index = nextInCell_[index]) {
        const Entry& entry = entries_[index];
        if (entry.object != query.object || (query.type != kAnyType && !BlipTypesMatch(entry.type, query.type)))
          continue;
        const double du = entry.u - query.u, dv = (entry.v - query.v) * inverseAspect, squared = du * du + dv * dv;
        if (squared > radius * radius || (found == wanted && squared >= hits.back().distance)) continue;
        int place = found < wanted ? found++ : wanted - 1;
        for (; place > 0 && hits[place - 1].distance > squared; --place) hits[place] = hits[place - 1];
        hits[place] = {index, squared};
      }
    }
  }
  for (Hit& hit : hits.first(found)) hit.distance = std::sqrt(hit.distance);
  return found;
}

BlipGrid::Hit BlipGrid::FindUnambiguous(const Entry& query, double radius, double margin) const {
  Hit hits[2];
  const int found = FindNearest(query, radius, hits);
  return found == 2 && hits[1].distance - hits[0].distance < margin ? Hit() : hits[0];
}
