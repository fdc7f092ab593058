/*
 * Sizes the grid of placements and reduces its scores to one match: a scan for the minimum, then a
 * parabola along each axis.
 */
#include "engine/tracking/match/score_grid.h"

#include <algorithm>

namespace {

/// Where the parabola through three neighbouring scores is lowest, relative to the middle one.
double ParabolaOffset(double before, double middle, double after) {
  const double bend = (before - middle) + (after - middle);
  // Scores 4, 1, 2 bend by 4 and give an offset of 0.25, towards the lower neighbour; three equal
  // scores would divide by zero.
  return bend == 0 ? 0 : 0.5 * (before - after) / bend;
}

}  // namespace

ScoreGrid::ScoreGrid(IPoint region, IPoint pattern)
    : columns_(std::max(region.x - pattern.x, 0)),
      rows_(std::max(region.y - pattern.y, 0)),
      scores_(size_t(columns_) * rows_) {}

PatternMatch ScoreGrid::Best(double scale, double limit) const {
  const double* best = nullptr;
  for (const double& score : scores_) {
    if (score < (best ? *best : limit)) best = &score;
  }
  // An empty grid ends here too, before the divisions by `columns_`.
  if (!best) return {};
  const int x = static_cast<int>((best - scores_.data()) % columns_);
  const int y = static_cast<int>((best - scores_.data()) / columns_);
  const double fom = std::abs(*best) / scale;
  // The parabolas read all four neighbours, which exist only away from the edge.
  if (x == 0 || y == 0 || x == columns_ - 1 || y == rows_ - 1) return {MatchStatus::OnEdge, {1.0 * x, 1.0 * y}, fom};
  return {MatchStatus::Inside,
          {x + ParabolaOffset(best[-1], *best, best[1]), y + ParabolaOffset(best[-columns_], *best, best[columns_])},
          fom};
}
