#include "engine/bundle/tiled_matrix.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numeric>
#include <thread>

#include "core/base/parallel.h"
#include "core/os/allocation_retry.h"
#include "core/os/assertion.h"
#include "engine/bundle/share_work.h"

namespace {

std::atomic<bool> wholeTiles{false};

void Transpose(const MatView& to, const MatView& from) {
  for (int i = 0; i < from.rows; ++i) {
    const double* row = from[i];
    for (int j = 0; j < from.cols; ++j) to[j][i] = row[j];
  }
}

// Each worker takes the next row of tiles and finishes it from left to right, following close behind the rows above.
// A banded matrix has too little work in one column to be worth a meeting of all the workers after each.
class TileFactorisation {
 public:
  TileFactorisation(TiledMatrix& a, const std::function<bool()>& stopped)
      : a_(a), stopped_(stopped), rows_(a.nTile()) {}

  CholeskyResult Run() {
    const double work = Plan();
    // A worker beyond one a row would only wait, on a processor that another could use.
    ShareWork(std::min(ParallelSlotCount(), a_.nTile()), work, [&](int) {
      for (int i = nextRow_++; i < a_.nTile(); i = nextRow_++) {
        FactorRow(i);
        Publish(i, i + 1);
      }
    });
    return result_;
  }

 private:
  // Which rows of a tile of L hold other than zeros. A row of zeros adds a zero to every sum it meets, which leaves
  // each element as it was, so the products leave such rows out; unless a value of the tile is not finite, whose
  // product with a zero is not a zero.
  struct Live {
    std::vector<int> rows;    // ascending
    std::vector<int> before;  // for each row and the end, how many live rows come before it
    bool finite = true;
  };
  struct Row {
    std::vector<int> columns;     // the tiles left of the diagonal that are not empty
    std::vector<MatView> panels;  // by column: those tiles of L transposed, as the product kernel reads them fastest
    std::vector<Live> live;       // by column: of each panel
    MatView inverse, spare;       // of the diagonal tile of L; room for one panel
    std::atomic<int> done = 0;    // the columns before this one are final
  };

  // Marks the fill-in and takes all the storage, so that nothing can throw while a worker is being waited for.
  double Plan() {
    MatrixPool& pool = a_.Scratch();
    pool.Rewind();
    double work = 0;
    for (int i = 0; i < a_.nTile(); ++i) {
      Row& row = rows_[i];
      const int height = a_.TileWidth(i);
      row.panels.resize(i);
      row.live.resize(i);
      for (int j = 0; j < i; ++j) {
        const auto shared = std::ranges::count_if(row.columns, [&](int k) { return a_.IsMarked(j, k); });
        if (shared == 0 && !a_.IsMarked(i, j)) continue;
        if (!a_.IsMarked(i, j)) a_.SetUse(i, j, TiledMatrix::TileUse::FilledIn);
        row.columns.push_back(j);
        row.panels[j] = pool.Alloc(a_.TileWidth(j), height);
        row.live[j].rows.reserve(height);
        row.live[j].before.resize(height + 1);
        work += (shared + 3.0) * height * a_.TileWidth(j) * a_.TileWidth(j);
      }
      row.inverse = pool.Alloc(height, height);
      row.spare = pool.Alloc(a_.TileWidth(0), height);
    }
    return work;
  }

  void Publish(int i, int done) {
    rows_[i].done = done;
    rows_[i].done.notify_all();
  }

  // False when the factorisation has been given up. A short wait is shorter than a sleep and a wake-up, but a long
  // one spent yielding takes a processor from the workers that have rows to finish, so it soon sleeps.
  bool Await(int j, int done) {
    constexpr int kSpins = 20;
    for (int spins = 0, seen; (seen = rows_[j].done) < done; ++spins) {
      spins < kSpins ? std::this_thread::yield() : rows_[j].done.wait(seen);
    }
    return result_ == CholeskyResult::Solved;
  }

  void FactorRow(int i) {
    if (stopped_()) result_ = CholeskyResult::Stopped;
    Row& row = rows_[i];
    for (const int j : row.columns) {
      const MatView tile = a_.Tile(i, j), panel = row.panels[j], spare = row.spare.Block(0, 0, panel.rows, panel.cols);
      if (!Await(j, j)) return;
      for (const int k : rows_[j].columns) {
        if (row.panels[k].data) SubtractProduct(tile, row.panels[k], row.live[k], rows_[j].panels[k], rows_[j].live[k]);
      }
      Transpose(spare, tile);
      if (!Await(j, j + 1)) return;
      MatMul(panel, rows_[j].inverse, spare);
      Transpose(tile, panel);
      FindLiveRows(panel, row.live[j]);
      SubtractProduct(a_.Tile(i, i), panel, row.live[j], panel, row.live[j], true);
    }
    Publish(i, i);
    if (!FactorAndInvert(a_.Tile(i, i), row.inverse)) result_ = CholeskyResult::NotPositive;
  }

  // The rows of the tile that a panel holds are its columns.
  static void FindLiveRows(const MatView& panel, Live& live) {
    std::vector<int>& before = live.before;
    std::fill(before.begin(), before.end(), 0);
    std::uint64_t notFinite = 0;
    for (int k = 0; k < panel.rows; ++k) {
      const double* values = panel[k];
      for (int c = 0; c < panel.cols; ++c) {
        const auto bits = std::bit_cast<std::uint64_t>(values[c]);
        notFinite |= (~bits & 0x7ff0000000000000u) == 0;
        before[c] |= (bits << 1) != 0;
      }
    }
    live.finite = notFinite == 0;
    live.rows.clear();
    for (int c = 0; c < panel.cols; ++c) {
      const bool nonzero = before[c] != 0;
      before[c] = static_cast<int>(live.rows.size());
      if (nonzero) live.rows.push_back(c);
    }
    before[panel.cols] = static_cast<int>(live.rows.size());
  }

  // m -= a'b (on its lower triangle when `lower`), leaving out a's rows of zeros and runs of b's.
  static void SubtractProduct(const MatView& m, const MatView& a, const Live& aLive, const MatView& b,
                              const Live& bLive, bool lower = false) {
    if (!aLive.finite || !bLive.finite || wholeTiles.load(std::memory_order_relaxed))
      return (lower ? MatSubAtBLower : MatSubAtB)(m, a, b);
    if (aLive.rows.empty() || bLive.rows.empty()) return;
    MatSubAtBOnRows(m, aLive.rows, a, b, bLive.before.data(), lower);
  }

  TiledMatrix& a_;
  const std::function<bool()>& stopped_;
  std::vector<Row> rows_;
  std::atomic<int> nextRow_ = 0;
  std::atomic<CholeskyResult> result_ = CholeskyResult::Solved;
};

void Substitute(const TiledMatrix& factor, std::span<double> x) {
  std::vector<int> start(factor.nTile());  // the first column that is not empty
  for (int tile = 0; tile < factor.nTile(); ++tile) {
    int first = 0;
    while (first < tile && !factor.IsMarked(tile, first)) ++first;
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

void UseWholeTiles(bool whole) { wholeTiles.store(whole, std::memory_order_relaxed); }

void TiledMatrix::Reset(int order, int split, int width) {
  // A solve grows by many small layouts, and the first touch of a page costs far more than clearing it.
  if (order <= view_.stride) {
    Clear();
  } else {
    constexpr int kMostSpare = 2048;
    // An odd number of cache lines in a row keeps a tile's rows from crowding into a few cache sets.
    const size_t capacity = ((order + std::min(order, kMostSpare) + 7) / 8 | 1) * 8;
    // Page-aligned rows let the clearing run in whole pages; 16 bytes more than a page leave room to align.
    constexpr size_t kPage = 4096, kSlack = kPage + 16;
    void* raw = AllocateWithRetry([&] { return std::calloc(1, capacity * capacity * sizeof(double) + kSlack); });
    if (!raw) throw std::bad_alloc();
    storage_.reset(raw);
    const auto aligned = (reinterpret_cast<uintptr_t>(raw) + kPage - 1) & ~uintptr_t{kPage - 1};
    view_ = {reinterpret_cast<double*>(aligned), 0, 0, static_cast<int64_t>(capacity)};
  }
  view_.rows = view_.cols = order;
  split_ = split;
  width_ = width;
  tileFirst.assign(1, 0);
  if (width > 0) {
    tileFirst.clear();
    for (int first = 0; first < split; first += width) tileFirst.push_back(first);
    if (split < order) tileFirst.push_back(split);
    tileFirst.push_back(order);
  }
  ResetMarks();
}

void TiledMatrix::ResetMarks() {
  tileMap.assign(static_cast<size_t>(nTile()) * nTile(), TileUse::Empty);
  for (int tile = 0; tile < nTile(); ++tile) {
    SetUse(tile, tile, TileUse::InUse);
    if (split_ < tileFirst.back()) SetUse(nTile() - 1, tile, TileUse::InUse);
  }
}

void TiledMatrix::Clear() {
  if (!Tiled()) {
    constexpr int kRowsAPart = 64;
    const int parts = (Order() + kRowsAPart - 1) / kRowsAPart;
    ShareWork(parts, 4.0 * Order() * Order(), [&](int part) {
      for (int row = part * kRowsAPart; row < std::min(Order(), (part + 1) * kRowsAPart); ++row)
        std::fill_n(view_[row], Order(), 0.0);
    });
    return;
  }
  ShareWork(nTile(), 4.0 * Order() * Order(), [&](int row) {
    for (int column = 0; column <= row; ++column) {
      if (row == column || IsMarked(row, column)) Tile(row, column).Fill(0);
    }
  });
  ResetMarks();
}

void TiledMatrix::ReleaseTiles() {
  Clear();
  view_.rows = view_.cols = 0;
  split_ = 0;
  tileFirst.assign(1, 0);
  std::vector<TileUse>().swap(tileMap);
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
  const CholeskyResult result = TileFactorisation(a, stopped).Run();
  if (result == CholeskyResult::Solved) Substitute(a, x);
  return result;
}

void CholWorkspace::Release() {
  matrix.ReleaseTiles();
  std::vector<int>().swap(permutation);
  std::vector<double>().swap(vector);
  std::vector<PivotRecord>().swap(pivots);
}

bool ComparePivot(const PivotRecord& a, const PivotRecord& b) {
  const auto value = [](const PivotRecord& p) { return std::isnan(p.value) ? 0 : p.value; };
  return value(a) != value(b) ? value(a) > value(b) : a.index < b.index;
}

namespace {

constexpr int kPivotedBlockWidth = 48;

/// Copies the lower triangle of `a` in the order of `order` into `copy`: a chunk of rows an item, handed out from the
/// bottom, so that the longest rows go first.
class PrePivotTask : public ParallelTask {
 public:
  PrePivotTask(const TiledMatrix& a, const std::vector<int>& order, TiledMatrix& copy)
      : a_(a), order_(order), copy_(copy) {}
  void Run(int first, int count, int /*thread*/) override {
    const int n = a_.Order();
    for (int i = n - first - count; i < n - first; ++i) {
      for (int j = 0; j <= i; ++j) copy_[i][j] = a_[std::max(order_[i], order_[j])][std::min(order_[i], order_[j])];
    }
  }

 private:
  const TiledMatrix& a_;
  const std::vector<int>& order_;
  TiledMatrix& copy_;
};

/// Orders the unknowns by their diagonal values and copies the system in that order, with every tile in use.
void CopyPrePivoted(const TiledMatrix& a, CholWorkspace& workspace) {
  constexpr int kRowsPerItem = 32;
  const int n = a.Order();
  workspace.pivots.resize(n);
  for (int i = 0; i < n; ++i) workspace.pivots[i] = {a[i][i], i};
  std::ranges::sort(workspace.pivots, ComparePivot);
  workspace.permutation.resize(n);
  for (int p = 0; p < n; ++p) workspace.permutation[p] = workspace.pivots[p].index;
  TiledMatrix& copy = workspace.matrix;
  copy.Reset(n, n, kPivotedBlockWidth);
  for (int tile = 0; tile < copy.nTile(); ++tile) {
    for (int column = 0; column < tile; ++column) copy.Mark(tile, column);
  }
  PrePivotTask task(a, workspace.permutation, copy);
  RunParallel(task, n, kRowsPerItem);
}

/// The blocked factorisation of the pre-pivoted copy: every pair of blocks below the diagonal is in use. Block column
/// i is finished by `CholColTask`, then `CholRedTask` factors the next diagonal block and takes the products of the
/// column's panels out of the blocks to its right.
class PivotedFactorisation {
 public:
  explicit PivotedFactorisation(TiledMatrix& l) : l_(l), blocks_(l.nTile()) {
    for (std::vector<double>& inverse : inverses_) inverse.assign(size_t(kPivotedBlockWidth) * kPivotedBlockWidth, 0);
  }

  /// 0 when factored, n at a pivot that is not positive, n + 1 when stopped.
  int Run(const std::function<bool()>& stopped) {
    const int n = l_.Order();
    if (!CholFactorDiag(0)) return n;
    for (int i = 0; i < blocks_; ++i) {
      if (stopped()) return n + 1;
      CholColTask column(*this, i);
      RunParallel(column, blocks_ - i - 1, 1);
      std::vector<std::pair<int, int>> items;
      if (i + 1 < blocks_) items.emplace_back(-1, i + 1);
      for (int r = i + 2; r < blocks_; ++r) {
        for (int c = i + 1; c < r; ++c) items.emplace_back(r, c);
      }
      CholRedTask reduction(*this, i, items);
      RunParallel(reduction, static_cast<int>(items.size()), 1);
      if (failed_) return n;
    }
    return 0;
  }

 private:
  int First(int block) const { return l_.TileFirst(block); }
  int Width(int block) const { return l_.TileFirst(block + 1) - l_.TileFirst(block); }
  MatView Inverse(int block) { return {inverses_[block % 2].data(), Width(block), Width(block), kPivotedBlockWidth}; }

  /// Factors diagonal block b in place and keeps the inverse of its factor for the column step.
  bool CholFactorDiag(int b) { return FactorAndInvert(l_.Tile(b, b), Inverse(b)); }

  /// Block r of column i: the panel times the inverse factor of block i, then taken out of block r's diagonal.
  void FinishPanel(int r, int i) {
    const MatView inverse = Inverse(i);
    const int c0 = First(i), w = Width(i);
    double row[kPivotedBlockWidth];
    for (int a = First(r); a < First(r + 1); ++a) {
      for (int k = 0; k < w; ++k) row[k] = DotProduct(l_[a] + c0, inverse[k], k + 1);
      std::copy_n(row, w, l_[a] + c0);
    }
    for (int a = First(r); a < First(r + 1); ++a) {
      for (int b = First(r); b <= a; ++b) l_[a][b] -= DotProduct(l_[a] + c0, l_[b] + c0, w);
    }
  }

  /// Block (r, c) less the product of the panels of blocks r and c in column i.
  void Downdate(int r, int c, int i) {
    const int c0 = First(i), w = Width(i);
    for (int a = First(r); a < First(r + 1); ++a) {
      for (int b = First(c); b < First(c + 1); ++b) l_[a][b] -= DotProduct(l_[a] + c0, l_[b] + c0, w);
    }
  }

  class CholColTask : public ParallelTask {
   public:
    CholColTask(PivotedFactorisation& factor, int column) : factor_(factor), column_(column) {}
    void Run(int first, int count, int /*thread*/) override {
      for (int item = first; item < first + count; ++item) factor_.FinishPanel(column_ + 1 + item, column_);
    }

   private:
    PivotedFactorisation& factor_;
    int column_;
  };

  class CholRedTask : public ParallelTask {
   public:
    CholRedTask(PivotedFactorisation& factor, int column, const std::vector<std::pair<int, int>>& items)
        : factor_(factor), column_(column), items_(items) {}
    void Run(int first, int count, int /*thread*/) override {
      for (int item = first; item < first + count; ++item) {
        if (factor_.failed_) return;
        const auto [r, c] = items_[item];
        if (r < 0) {
          if (!factor_.CholFactorDiag(c)) factor_.failed_ = 1;
        } else {
          factor_.Downdate(r, c, column_);
        }
      }
    }

   private:
    PivotedFactorisation& factor_;
    int column_;
    const std::vector<std::pair<int, int>>& items_;
  };

  TiledMatrix& l_;
  int blocks_;
  std::vector<double> inverses_[2];
  std::atomic<int> failed_ = 0;
};

/// Factors the copy with full diagonal pivoting; answers the number of pivots taken.
int FactorWithFullPivoting(const TiledMatrix& a, CholWorkspace& workspace) {
  const int n = a.Order();
  TiledMatrix& l = workspace.matrix;
  l.Reset(n, n, kPivotedBlockWidth);
  for (int i = 0; i < n; ++i) std::copy_n(a[i], i + 1, l[i]);
  std::vector<int>& order = workspace.permutation;
  order.resize(n);
  std::iota(order.begin(), order.end(), 0);
  std::vector<double>& column = workspace.vector;
  column.assign(n, 0);
  for (int k = 0; k < n; ++k) {
    int largest = k;
    for (int o = k + 1; o < n; ++o) {
      if (l[o][o] > l[largest][largest]) largest = o;
    }
    // A NaN goes on, as on the workers' way: the adjuster finds it in the step.
    if (l[largest][largest] <= 0) return k;
    if (const int o = largest; o != k) {
      for (int c = 0; c < k; ++c) std::swap(l[k][c], l[o][c]);
      std::swap(l[k][k], l[o][o]);
      for (int j = k + 1; j < o; ++j) std::swap(l[j][k], l[o][j]);
      for (int j = o + 1; j < n; ++j) std::swap(l[j][k], l[j][o]);
      std::swap(order[k], order[o]);
    }
    const double pivot = l[k][k] = std::sqrt(l[k][k]);
    for (int j = k + 1; j < n; ++j) column[j] = l[j][k] /= pivot;
    for (int j = k + 1; j < n; ++j) AddScaled(l[j] + k + 1, &column[k + 1], -column[j], j - k);
  }
  return n;
}

/// Forward and back substitution with the factor of the permuted system; x is in the system's own order.
void SolvePermuted(CholWorkspace& workspace, std::span<double> x, std::span<const double> b,
                   std::vector<double>* diag) {
  const TiledMatrix& l = workspace.matrix;
  const std::vector<int>& order = workspace.permutation;
  const int n = l.Order();
  std::vector<double>& v = workspace.vector;
  v.resize(n);
  for (int i = 0; i < n; ++i) v[i] = (b[order[i]] - DotProduct(l[i], v.data(), i)) / l[i][i];
  for (int i = n - 1; i >= 0; --i) {
    v[i] /= l[i][i];
    AddScaled(v.data(), l[i], -v[i], i);
  }
  for (int i = 0; i < n; ++i) x[order[i]] = v[i];
  if (!diag) return;
  diag->resize(n);
  for (int i = 0; i < n; ++i) (*diag)[i] = l[i][i];
}

}  // namespace

int CholeskySolve(const TiledMatrix& a, std::span<double> x, std::span<const double> b, std::vector<double>* diag,
                  CholWorkspace& workspace, const std::function<bool()>& stopped) {
  const int n = a.Order();
  // The matrix is square by construction; the vectors are n × 1.
  if (!(std::ssize(x) == n)) AssertFailed("x.m == m && x.n == 1");
  if (!(std::ssize(b) == n)) AssertFailed("b.m == m && b.n == 1");
  if (n == 0) return 0;
  if (GetParallelThreadCount() == 0) {
    const int pivots = FactorWithFullPivoting(a, workspace);
    if (pivots < n) return n - pivots;
  } else {
    CopyPrePivoted(a, workspace);
    if (const int result = PivotedFactorisation(workspace.matrix).Run(stopped); result != 0) return result;
  }
  SolvePermuted(workspace, x, b, diag);
  return 0;
}
