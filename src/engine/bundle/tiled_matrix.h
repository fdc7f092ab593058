// Symmetric positive definite systems, kept as a lower triangle in square tiles of which most may be empty.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/math/matrix.h"
#include "engine/bundle/matrix_pool.h"

class TiledMatrix {
 public:
  /// All zeros, with tiles of `width` up to column `split` and one more tile for the rest, or with `width` 0 no tiles
  /// at all. Memory is taken from the system only where it is written. The rows start on a 4096-byte boundary.
  void Reset(int order, int split, int width);
  /// Back to zeros and empty tiles.
  void Clear();
  /// Zeros, no tiles and no rows until the next Reset; the storage is kept for it.
  void ReleaseTiles();
  /// The storage of every row, padding included, for whoever clears it all.
  std::span<double> Elements() const { return {view_.data, static_cast<size_t>(view_.rows) * view_.stride}; }

  int Order() const { return view_.rows; }
  /// 0 for a matrix without tiles, which is factored whole; its marks are then kept by nobody.
  int nTile() const { return static_cast<int>(tileFirst.size()) - 1; }
  bool Tiled() const { return nTile() > 0; }
  /// Also of the tile after the last, which is Order().
  int TileFirst(int tile) const { return tileFirst[tile]; }
  int TileWidth(int tile) const { return tileFirst[tile + 1] - tileFirst[tile]; }
  int TileOf(int column) const { return !Tiled() ? 0 : column < split_ ? column / width_ : nTile() - 1; }

  /// What is known of a tile pair on or below the diagonal. Readers tell only an empty pair from the others.
  enum class TileUse : uint8_t { Empty = 0, FilledIn = 1, Written = 2, InUse = 128 };
  /// Whoever writes into a tile pair marks it. The diagonal pairs and the row of the extra tile start in use; the
  /// reduction finds out which pairs of the tracker tiles its frames reach and empties the others that nobody wrote.
  /// Diagonal tiles are read, cleared and factored whatever they are marked.
  void Mark(int row, int column) { SetUse(row, column, TileUse::Written); }
  void SetUse(int row, int column, TileUse use) {
    if (Tiled()) tileMap[static_cast<size_t>(row) * nTile() + column] = use;
  }
  TileUse Use(int row, int column) const {
    return Tiled() ? tileMap[static_cast<size_t>(row) * nTile() + column] : TileUse::InUse;
  }
  bool IsMarked(int row, int column) const { return Use(row, column) != TileUse::Empty; }
  MatView Tile(int row, int column) const {
    return view_.Block(TileFirst(row), TileFirst(column), TileWidth(row), TileWidth(column));
  }
  double* operator[](int row) const { return view_[row]; }
  MatView Whole() const { return view_; }
  /// With both triangles filled.
  Matrix ToDense() const;
  /// For its factorisations, which then allocate only the first time.
  MatrixPool& Scratch() { return scratch_; }

 private:
  struct Free {
    void operator()(void* data) const { std::free(data); }
  };
  void ResetMarks();

  std::unique_ptr<void, Free> storage_;  // the rows, and up to a page in front of them
  MatView view_;
  MatrixPool scratch_;
  int split_ = 0, width_ = 1;
  std::vector<int> tileFirst{0};
  std::vector<TileUse> tileMap;
};

enum class CholeskyResult { Solved, NotPositive, Stopped };

/// Solves a * x = b, with b arriving in x. Factors `a` in place and in parallel, skipping the empty tiles and, in the
/// products of the tiles of the factor, their rows of zeros. Workers call `stopped`.
CholeskyResult FastCholeskySolve(TiledMatrix& a, std::span<double> x, const std::function<bool()>& stopped);
/// Takes the products of whole tiles, rows of zeros or not, so that tests can compare the two.
void UseWholeTiles(bool whole);

/// A diagonal value of the system and its index.
struct PivotRecord {
  double value;
  int index;
};
/// Larger values first, then smaller indexes. A NaN counts as 0, which keeps the order strict.
bool ComparePivot(const PivotRecord& a, const PivotRecord& b);

/// What CholeskySolve keeps between calls; the buffers grow and stay.
struct CholWorkspace {
  TiledMatrix matrix;            ///< the copy that is factored
  std::vector<int> permutation;  ///< position -> index in the system
  std::vector<double> vector;    ///< for the substitutions
  std::vector<PivotRecord> pivots;
  /// Frees the buffers; the next solve grows them again.
  void Release();
};

/// Solves a * x = b on a copy in `workspace`, with the largest diagonal entries first, which is steadier; `a` is left
/// as it is. With workers the order is fixed by the diagonal before the copy is factored in 48-wide blocks; without
/// them every pivot is the largest diagonal entry left. Answers 0 when solved (x written, and `diag`, when given, the
/// factor's diagonal in pivoted order); with n unknowns, n when the workers' factorisation met a pivot that is not
/// positive, n + 1 when `stopped` (which the workers poll), or n - k when the largest diagonal entry left after k
/// pivots was not positive. x and diag are written only when solved.
int CholeskySolve(const TiledMatrix& a, std::span<double> x, std::span<const double> b, std::vector<double>* diag,
                  CholWorkspace& workspace, const std::function<bool()>& stopped);

/// Factors the lower triangle of a small matrix in place as L * transpose(L), and fills the whole of `inverse` with
/// the inverse of L. False at a pivot that is not positive.
bool FactorAndInvert(const MatView& a, const MatView& inverse);
