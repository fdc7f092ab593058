#include "engine/bundle/tiled_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>

#include "engine/bundle/block_tuning.h"
#include "engine/bundle/share_work.h"

namespace {

void Transpose(const MatView& to, const MatView& from) {
  for (int i = 0; i < from.rows; ++i) {
    const double* row = from[i];
    for (int j = 0; j < from.cols; ++j) to[j][i] = row[j];
  }
}

// Right-looking: each tile column is solved against its diagonal tile and then taken out of all that lies below.
class TileFactorisation {
 public:
  explicit TileFactorisation(TiledMatrix& a) : a_(a), panels_(a.TileCount()) {}

  CholeskyResult Run(const std::function<bool()>& stopped) {
    if (a_.TileCount() > 0) FactorDiagonal(0);
    for (int k = 0; k + 1 < a_.TileCount() && positive_; ++k) {
      if (stopped()) return CholeskyResult::Stopped;
      std::vector<int> below;
      for (int i = k + 1; i < a_.TileCount(); ++i) {
        if (a_.IsMarked(i, k)) below.push_back(i);
      }
      const double tileWork = std::pow(a_.TileWidth(k), 3);
      ShareWork(below.size(), 3 * tileWork * below.size(), [&](int i) { SolvePanel(below[i], k); });
      Downdate(below, k + 1, tileWork);
    }
    return positive_ ? CholeskyResult::Solved : CholeskyResult::NotPositive;
  }

 private:
  void FactorDiagonal(int k) {
    inverse_.Resize(a_.TileWidth(k), a_.TileWidth(k));
    positive_ = FactorAndInvert(a_.Tile(k, k), inverse_.View());
  }

  // Panels are kept transposed, the form that the product kernel reads fastest.
  void SolvePanel(int i, int k) {
    const MatView tile = a_.Tile(i, k);
    Matrix transposed(tile.cols, tile.rows);
    Transpose(transposed.View(), tile);
    panels_[i].Resize(tile.cols, tile.rows);
    const MatView panel = panels_[i].View();
    MatMul(panel, inverse_.View(), transposed.View());
    Transpose(tile, panel);
    MatSubAtBLower(a_.Tile(i, i), panel, panel);
  }

  // The next diagonal tile is complete by now, so it is factored alongside.
  void Downdate(const std::vector<int>& below, int next, double tileWork) {
    std::vector<std::pair<int, int>> pairs{{next, next}};
    for (size_t l = 1; l < below.size(); ++l) {
      for (size_t j = 0; j < l; ++j) {
        pairs.emplace_back(below[l], below[j]);
        a_.Mark(below[l], below[j]);
      }
    }
    ShareWork(pairs.size(), tileWork * pairs.size(), [&](int item) {
      const auto [l, j] = pairs[item];
      l == j ? FactorDiagonal(j) : MatSubAtB(a_.Tile(l, j), panels_[l].View(), panels_[j].View());
    });
  }

  TiledMatrix& a_;
  std::vector<Matrix> panels_;
  Matrix inverse_;
  bool positive_ = true;
};

void Substitute(const TiledMatrix& factor, std::span<double> x) {
  std::vector<int> start(factor.TileCount());  // the first column that is not empty
  for (int tile = 0; tile < factor.TileCount(); ++tile) {
    int first = 0;
    while (!factor.IsMarked(tile, first)) ++first;
    start[tile] = factor.TileFirst(first);
  }
  for (int i = 0; i < factor.Order(); ++i) {
    const int from = start[factor.TileOf(i)];
    x[i] = (x[i] - DotProduct(factor[i] + from, &x[from], i - from)) / factor[i][i];
  }
  for (int i = factor.Order() - 1; i >= 0; --i) {
    const int from = start[factor.TileOf(i)];
    x[i] /= factor[i][i];
    AddScaled(&x[from], factor[i] + from, -x[i], i - from);
  }
}

}  // namespace

void TiledMatrix::Reset(int order, int split, int width) {
  split_ = split;
  width_ = width;
  tileFirst_.clear();
  for (int first = 0; first < split; first += width) tileFirst_.push_back(first);
  if (split < order) tileFirst_.push_back(split);
  tileFirst_.push_back(order);
  ResetMarks();

  // An odd number of cache lines in a row keeps a tile's rows from crowding into a few cache sets.
  const size_t stride = ((order + 7) / 8 | 1) * 8;
  storage_.reset();
  storage_.reset(static_cast<double*>(std::calloc(stride * order + 1, sizeof(double))));
  if (!storage_) throw std::bad_alloc();
  view_ = {storage_.get(), order, order, static_cast<int64_t>(stride)};
}

void TiledMatrix::ResetMarks() {
  tileMap_.assign(static_cast<size_t>(TileCount()) * TileCount(), false);
  for (int tile = 0; tile < TileCount(); ++tile) {
    Mark(tile, tile);
    if (split_ < tileFirst_.back()) Mark(TileCount() - 1, tile);
  }
}

void TiledMatrix::Clear() {
  ShareWork(TileCount(), 4.0 * Order() * Order(), [&](int row) {
    for (int column = 0; column <= row; ++column) {
      if (IsMarked(row, column)) Tile(row, column).Fill(0);
    }
  });
  ResetMarks();
}

Matrix TiledMatrix::ToDense() const {
  Matrix dense(Order(), Order());
  for (int i = 0; i < Order(); ++i) {
    for (int j = 0; j <= i; ++j) dense(i, j) = dense(j, i) = view_[i][j];
  }
  return dense;
}

bool FactorAndInvert(const MatView& a, const MatView& inverse) {
  inverse.Fill(0);
  for (int i = 0; i < a.rows; ++i) {
    double *row = a[i], *out = inverse[i];
    for (int j = 0; j < i; ++j) row[j] = (row[j] - DotProduct(row, a[j], j)) * inverse[j][j];
    const double pivot = row[i] - DotProduct(row, row, i);
    if (pivot <= 0) return false;
    row[i] = std::sqrt(pivot);
    out[i] = 1 / row[i];
    for (int j = 0; j < i; ++j) AddScaled(out, inverse[j], -row[j] * out[i], j + 1);
  }
  return true;
}

CholeskyResult FastCholeskySolve(TiledMatrix& a, std::span<double> x, const std::function<bool()>& stopped) {
  const CholeskyResult result = TileFactorisation(a).Run(stopped);
  if (result == CholeskyResult::Solved) Substitute(a, x);
  return result;
}

CholeskyResult CholeskySolve(const TiledMatrix& a, std::span<double> x, const std::function<bool()>& stopped) {
  const int n = a.Order();
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, std::greater(), [&](int i) { return std::isnan(a[i][i]) ? 0 : a[i][i]; });

  TiledMatrix copy;
  copy.Reset(n, n, BlockTuning::kDefaultTileWidth);
  ShareWork(copy.TileCount(), 8.0 * n * n, [&](int tile) {
    for (int column = 0; column < tile; ++column) copy.Mark(tile, column);
    for (int i = copy.TileFirst(tile); i < copy.TileFirst(tile + 1); ++i) {
      for (int j = 0; j <= i; ++j) copy[i][j] = a[std::max(order[i], order[j])][std::min(order[i], order[j])];
    }
  });
  std::vector<double> permuted(n);
  for (int i = 0; i < n; ++i) permuted[i] = x[order[i]];
  const CholeskyResult result = FastCholeskySolve(copy, permuted, stopped);
  for (int i = 0; i < n; ++i) x[order[i]] = permuted[i];
  return result;
}
