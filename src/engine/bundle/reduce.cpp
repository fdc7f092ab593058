// Eliminating the frame blocks. With A+ = G'G and W = G [B L r], a block takes W'W out of the reduced system. The
// rows of W are stacked tile by tile, which turns the work on a pair of tiles into a few long matrix products.
#include <algorithm>
#include <cmath>

#include "engine/bundle/bundle_system.h"
#include "engine/bundle/report.h"
#include "engine/bundle/share_work.h"

namespace {

struct BlockScratch {
  Matrix a, u, d, v, dInverse, inverse;
  std::vector<double> coupling;
};

// The Cholesky factor gives the root when no singular value can lie under the threshold: the largest is at most the
// trace of A, and the reciprocal of the smallest at most the trace of its inverse. Locked unknowns are left out.
bool RootByCholesky(const FrameBlock& block, Matrix& a) {
  const int n = block.nvar;
  a.Resize(n, n);
  a.View().CopyFrom(block.blkA);
  double trace = 0, inverseTrace = 0;
  for (int k = 0; k < n; ++k) {
    trace += a(k, k);
    if (a(k, k) == 0) a(k, k) = 1;
  }
  if (!FactorAndInvert(a.View(), block.root)) return false;
  for (int k = 0; k < n; ++k) {
    if (block.blkA[k][k] == 0) block.root[k][k] = 0;
    inverseTrace += DotProduct(block.root[k], block.root[k], k + 1);
  }
  return trace * inverseTrace * -kNormalMatrixThreshold < 1;
}

void RootBySvd(const FrameBlock& block, BlockScratch& scratch) {
  const int n = block.nvar;
  scratch.a.View().CopyFrom(block.blkA);
  block.root.Fill(0);
  // The pseudo-inverse leaves V scaled by the inverted singular values, 0 for those under the threshold; row k of the
  // root is column k of V over the square root of its singular value.
  if (scratch.inverse.PseudoInverseFactored(scratch.a, scratch.u, scratch.v, scratch.d, scratch.dInverse,
                                            kNormalMatrixThreshold) < 0)
    return;
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < n && scratch.dInverse[k] > 0; ++j) block.root[k][j] = scratch.v(j, k) * std::sqrt(scratch.d[k]);
  }
}

void InvertBlock(const FrameBlock& block, BlockScratch& scratch) {
  if (!RootByCholesky(block, scratch.a)) RootBySvd(block, scratch);
  MatView copy = block.coupling;
  scratch.coupling.assign(copy.data, copy[copy.rows]);
  copy.data = scratch.coupling.data();
  MatMul(block.coupling, block.root, copy);
}

bool AllZero(const MatView& m) {
  for (int i = 0; i < m.rows; ++i) {
    if (std::any_of(m[i], m[i] + m.cols, [](double x) { return x != 0; })) return false;
  }
  return true;
}

}  // namespace

// Also takes the tile's share out of matS, while the rows are at hand.
void BundleSystem::StackTile(int tile) {
  const int first = matD.TileFirst(tile), width = matD.TileWidth(tile);
  const auto overlap = [&](const FrameBlock& block) {
    if (first >= colL) return std::pair(first, width);
    const int from = std::max(first, block.bandFirst);
    return std::pair(from, std::min(first + width, block.bandFirst + block.band) - from);
  };
  Stack& stack = stacks_[tile];
  stack.blocks.clear();
  stack.firstRow = {0};
  for (int b = 0; b < std::ssize(blocks); ++b) {
    const auto [from, count] = overlap(blocks[b]);
    if (count <= 0 || AllZero(blocks[b].coupling.Columns(CouplingIndex(blocks[b], from), count))) continue;
    stack.blocks.push_back(b);
    stack.firstRow.push_back(stack.firstRow.back() + blocks[b].nvar);
  }
  // Only the columns outside a block's overlap are cleared: clearing the whole stack first cost as much as the copy.
  stack.width = width;
  stack.storage.resize(static_cast<size_t>(stack.firstRow.back()) * width);
  for (size_t i = 0; i < stack.blocks.size(); ++i) {
    const FrameBlock& block = blocks[stack.blocks[i]];
    const auto [from, count] = overlap(block);
    const MatView rows = stack.Rows().Block(stack.firstRow[i], 0, block.nvar, width);
    rows.Columns(0, from - first).Fill(0);
    rows.Columns(from - first + count, first + width - from - count).Fill(0);
    const MatView part = rows.Columns(from - first, count);
    part.CopyFrom(block.coupling.Columns(CouplingIndex(block, from), count));
    VecSubAtx({&matS[from], count, 1, 1}, part, block.coupling.Columns(block.coupling.cols - 1, 1));
  }
}

void BundleSystem::ReduceTilePair(int row, int column) {
  constexpr int kRowsAtOnce = 192;  // so that both operands stay in the cache
  const Stack &a = stacks_[row], &b = stacks_[column];
  const auto shared = [&](size_t i, size_t j) {
    return i < a.blocks.size() && j < b.blocks.size() && a.blocks[i] == b.blocks[j];
  };
  for (size_t i = 0, j = 0; i < a.blocks.size() && j < b.blocks.size();) {
    if (!shared(i, j)) {
      ++(a.blocks[i] < b.blocks[j] ? i : j);
      continue;
    }
    const int aFirst = a.firstRow[i], bFirst = b.firstRow[j];
    while (shared(i, j) && a.firstRow[i] - aFirst < kRowsAtOnce) ++i, ++j;
    const int count = a.firstRow[i] - aFirst;
    (row == column ? MatSubAtBLower : MatSubAtB)(matD.Tile(row, column), a.Rows().Block(aFirst, 0, count, a.width),
                                                 b.Rows().Block(bFirst, 0, count, b.width));
    matD.Mark(row, column);
  }
}

void BundleSystem::ReduceTiles() {
  NoteSolveTiming(model_, "RedBkSz", blockSize);
  std::vector<BlockScratch> scratch(ParallelSlotCount());
  ShareWork(blocks.size(), 20 * couplingSize_ + 1e4 * blocks.size(),
            [&](int b, int thread) { InvertBlock(blocks[b], scratch[thread]); });
  MarkSolveTiming(model_, "InvP1");
  ShareWork(stacks_.size(), 20 * couplingSize_, [&](int tile) { StackTile(tile); });
  MarkSolveTiming(model_, "Sred");

  // Nearest the diagonal first: those pairs share the most blocks, and the short ones then fill the gaps.
  std::vector<std::pair<int, int>> pairs;
  double work = 0;
  const int tiles = matD.TileCount();
  for (int offset = 0; offset < tiles; ++offset) {
    for (int row = offset; row < tiles; ++row) {
      const Stack &a = stacks_[row], &b = stacks_[row - offset];
      if (a.blocks.empty() || b.blocks.empty()) continue;
      if (a.blocks.front() > b.blocks.back() || b.blocks.front() > a.blocks.back()) continue;
      pairs.emplace_back(row, row - offset);
      work += double(std::min(a.firstRow.back(), b.firstRow.back())) * a.width * b.width;
    }
  }
  ShareWork(pairs.size(), work, [&](int item) {
    if (!model_.Stopped()) ReduceTilePair(pairs[item].first, pairs[item].second);
  });
  NoteSolveTiming(model_, "NItems", pairs.size());
  NoteSolveTiming(model_, "N0blks", tiles * (tiles + 1.0) / 2 - pairs.size());
  MarkSolveTiming(model_, "Dpart");
}

void BundleSystem::BackSubstituteTiles() {
  ShareWork(blocks.size(), 8 * couplingSize_, [&](int b) {
    const FrameBlock& block = blocks[b];
    block.blkX.Fill(0);
    for (int k = 0; k < block.nvar; ++k) {
      const double* row = block.coupling[k];
      const double left = block.Rhs(k) - DotProduct(row, matY.data() + block.bandFirst, block.band) -
                          DotProduct(row + block.band, matY.data() + colL, tLcol);
      AddScaled(block.blkX.data, block.root[k], left, block.nvar);
    }
  });
}
