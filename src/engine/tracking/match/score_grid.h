// What all matchers share: the placements of a pattern in a search region, and the choice of the best.
#pragma once

#include <optional>
#include <vector>

#include "core/math/ipoint.h"
#include "core/math/vector.h"

enum class MatchStatus { None = 0, Inside = 1, OnEdge = 2 };

struct PatternMatch {
  MatchStatus status = MatchStatus::None;
  MvPoint position;  ///< From a matcher of images, the pattern's corner in pixels; else in image coordinates.
  double fom = 0;    ///< The figure of merit; 0 is a perfect match.

  explicit operator bool() const { return status != MatchStatus::None; }
};

/// A score for each placement: as many columns and rows as the region exceeds the pattern by, not one more.
class ScoreGrid {
 public:
  ScoreGrid(IPoint region, IPoint pattern);

  int Rows() const { return rows_; }
  template <class Score>
  void FillRow(int y, Score&& score) {
    for (int x = 0; x < columns_; ++x) scores_[size_t(y) * columns_ + x] = static_cast<double>(score(x, y));
  }
  template <class Score>
  ScoreGrid& Fill(Score&& score) {
    for (int y = 0; y < rows_; ++y) FillRow(y, score);
    return *this;
  }
  /// The first of the least scores below `limit`, refined by parabolas unless it lies on the edge. Its figure of merit
  /// is the score over `scale`.
  PatternMatch Best(double scale, double limit = 1e30) const;

 private:
  int columns_, rows_;
  std::vector<double> scores_;
};
