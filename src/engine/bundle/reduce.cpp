// Eliminating the frame blocks when matD is reduced tile by tile.
//
// Each block's pseudo-inverse A+ and T = A+ B come first. Every pair of tracker tiles then takes B'T of the blocks
// whose bands reach it, on a diagonal pair its lower triangle only; the pairs that none reached are marked empty, so
// that the factorisation skips them. The pairs are taken a strip at a time: one column of tiles over many rows of
// them, so that each block's T, read from far in memory, serves all those rows at once. The L rows take L'A+ [B L] and
// matS takes [B L]' A+ r; those sums are gathered a slice of blocks at a time and added in slice order, so that no sum
// depends on the number of workers.
#include <algorithm>

#include "core/base/parallel.h"
#include "core/math/mat_view.h"
#include "core/os/assertion.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/report.h"
#include "engine/bundle/step_work.h"

namespace {

int BlockChunk(int count) { return ParallelChunk(count, 4); }

class InvertBunTask : public ParallelTask {
 public:
  InvertBunTask(std::vector<FrameBlock>& blocks, BundleStepWork& work) : blocks_(blocks), work_(work) {}
  void Run(int first, int count, int thread) override {
    for (int b = first; b < first + count; ++b) {
      FrameBlock& block = blocks_[b];
      InvertBlock(block, work_.scratch[thread]);
      MatMul(block.blkAiB, block.blkAi, block.blkB);
      PrepareLiveColumns(block);
    }
  }

 private:
  std::vector<FrameBlock>& blocks_;
  BundleStepWork& work_;
};

}  // namespace

/// The D phase: one column of tracker tiles an item, over the rows of one group of TileGroupRows() rows of tiles,
/// from the diagonal down where the column meets the group's own rows.
class DPortionTask : public ParallelTask {
 public:
  DPortionTask(BundleSystem& system, BundleStepWork& work, int regular) : system_(system), work_(work) {
    const int height = TileGroupRows();
    for (int row = 0; row < regular; row += height) {
      const int end = std::min(regular, row + height);
      for (int column = 0; column < end; ++column) items_.push_back({std::max(row, column), end, column});
    }
  }
  int ItemCount() const { return static_cast<int>(items_.size()); }
  void Run(int first, int count, int thread) override {
    for (int item = first; item < first + count; ++item) {
      const Item& i = items_[item];
      system_.ReduceTileStrip(i.firstRow, i.endRow, i.column, work_, thread);
    }
  }

 private:
  struct Item {
    int firstRow, endRow, column;
  };
  BundleSystem& system_;
  BundleStepWork& work_;
  std::vector<Item> items_;
};

/// The L phase: one slice of blocks an item, into that slice's sums.
class LPortionTask : public ParallelTask {
 public:
  explicit LPortionTask(BundleSystem& system) : system_(system) {}
  void Run(int first, int count, int /*thread*/) override {
    for (int s = first; s < first + count; ++s) system_.ReduceSliceL(s);
  }

 private:
  BundleSystem& system_;
};

/// The S phase: one slice of blocks an item, into that slice's sums.
class ReduceSTask : public ParallelTask {
 public:
  explicit ReduceSTask(BundleSystem& system) : system_(system) {}
  void Run(int first, int count, int /*thread*/) override {
    for (int s = first; s < first + count; ++s) system_.ReduceSliceS(s);
  }

 private:
  BundleSystem& system_;
};

void BundleSystem::ReduceTileStrip(int firstRow, int endRow, int column, BundleStepWork& work, int thread) {
  const int rowStart = matD.TileFirst(firstRow), rowEnd = matD.TileFirst(endRow);
  const int columnStart = matD.TileFirst(column), columnEnd = matD.TileFirst(column + 1);
  const bool diagonal = firstRow == column;
  // Of each row of tiles in the strip, whether some frame's band reaches its pair with the column.
  std::vector<char>& reached = work.scratch[thread].reached;
  reached.assign(endRow - firstRow, 0);
  for (const FrameBlock& block : blocks) {
    const int g = block.colBfirst;
    const int er0 = std::max(rowStart, g), rn = std::min(rowEnd, block.colBtail) - er0;
    const int ec0 = std::max(columnStart, g), cn = std::min(columnEnd, block.colBtail) - ec0;
    if (rn <= 0 || cn <= 0) continue;
    if (!(block.blkBnvar > 0)) AssertFailed("bh > 0");
    MV_ASSERT(er0 >= 0 && ec0 >= 0 && er0 + rn <= matD.Order() && ec0 + cn <= matD.Order());
    MV_ASSERT(er0 - g >= 0 && block.blkBnvar <= block.blkB.rows && er0 - g + rn <= block.blkB.cols);
    MV_ASSERT(ec0 - g >= 0 && block.blkBnvar <= block.blkAiB.rows && ec0 - g + cn <= block.blkAiB.cols);
    for (int row = matD.TileOf(er0); row < endRow && matD.TileFirst(row) < er0 + rn; ++row) reached[row - firstRow] = 1;
    // Each element takes the products of the blocks in block order, however the strips cut the matrix. On the
    // diagonal the strip's rows start at its column's first, so that its lower triangle is that of matD.
    const MatView target = matD.Whole().Block(er0, ec0, rn, cn);
    if (std::ssize(block.live) == block.BandWidth()) {
      (diagonal ? MatSubAtBLower : MatSubAtB)(target, block.blkB.Columns(er0 - g, rn),
                                              block.blkAiB.Columns(ec0 - g, cn));
      continue;
    }
    // The live rows of the band that fall in the strip, and where they land in it.
    const auto begin = std::ranges::lower_bound(block.live, er0 - g);
    const auto end = std::ranges::lower_bound(begin, block.live.end(), er0 - g + rn);
    std::vector<int>& rows = work.scratch[thread].rows;
    rows.clear();
    for (auto p = begin; p != end; ++p) rows.push_back(*p - (er0 - g));
    if (rows.empty()) continue;
    MatSubAtBRows(target, rows, block.liveB.Columns(static_cast<int>(begin - block.live.begin()), std::ssize(rows)),
                  block.blkAiB.Columns(ec0 - g, cn), block.liveBefore.data() + (ec0 - g), diagonal);
  }
  // A pair that no frame reaches is empty unless something else wrote into it and marked it (constraint rows, a
  // tracker cut by a tile's edge). A diagonal tile also holds its trackers' own sums and the damping: it is cleared
  // and factored whatever it is marked, so emptying it says only that no frame reached it.
  using Use = TiledMatrix::TileUse;
  for (int row = firstRow; row < endRow; ++row) {
    if (reached[row - firstRow] && !matD.IsMarked(row, column)) matD.SetUse(row, column, Use::InUse);
    if (!reached[row - firstRow] && matD.Use(row, column) == Use::InUse) matD.SetUse(row, column, Use::Empty);
  }
}

void BundleSystem::ReduceSliceL(int s) {
  const Slice& slice = slices_[s];
  const int span = std::max(slice.endColumn - slice.firstColumn, 0);
  const MatView acc = stepWork_->sums[s].accL.View();
  Matrix products;
  for (int b = slice.firstBlock; b < slice.endBlock; ++b) {
    const FrameBlock& block = blocks[b];
    // U = A+ L, so that U'B and U'L are the block's L'A+B and L'A+L.
    products.Resize(block.blkBnvar, tLcol);
    MatMul(products.View(), block.blkAi, block.blkL);
    MatSubAtB(acc.Block(0, block.colBfirst - slice.firstColumn, tLcol, block.BandWidth()), products.View(), block.blkB);
    MatSubAtB(acc.Block(0, span, tLcol, tLcol), products.View(), block.blkL);
  }
}

void BundleSystem::ReduceSliceS(int s) {
  const Slice& slice = slices_[s];
  const int span = std::max(slice.endColumn - slice.firstColumn, 0);
  double* acc = stepWork_->sums[s].accS.Data();
  Matrix w;
  for (int b = slice.firstBlock; b < slice.endBlock; ++b) {
    const FrameBlock& block = blocks[b];
    w.Resize(block.blkBnvar, 1);
    MatMul(w.View(), block.blkAi, block.blkR);
    VecSubAtx({acc + block.colBfirst - slice.firstColumn, block.BandWidth(), 1, 1}, block.blkB, w.View());
    VecSubAtx({acc + span, tLcol, 1, 1}, block.blkL, w.View());
  }
}

void BundleSystem::BunReduce() {
  BundleStepWork& work = *stepWork_;
  NoteSolveTiming(model_, "RedBkSz", blockSize);
  const int count = nblk();
  work.scratch.resize(ParallelSlotCount());
  InvertBunTask invert(blocks, work);
  RunParallel(invert, count, BlockChunk(count));
  MarkSolveTiming(model_, "InvP1");

  // The tracker tiles, without the L tile.
  const int regular = matD.nTile() - (tLcol > 0 ? 1 : 0);
  DPortionTask portions(*this, work, regular);
  const int items = portions.ItemCount();
  RunParallel(portions, items, ParallelChunk(items, 16));
  NoteSolveTiming(model_, "NItems", items);
  int emptyPairs = 0;
  for (int row = 0; row < regular; ++row) {
    for (int column = 0; column <= row; ++column) emptyPairs += !matD.IsMarked(row, column);
  }
  NoteSolveTiming(model_, "N0blks", emptyPairs);
  MarkSolveTiming(model_, "Dpart");

  // Slice s sums into columns firstColumn .. endColumn - 1 of its own, then the L columns.
  work.sums.resize(slices_.size());
  const auto span = [&](const Slice& slice) { return std::max(slice.endColumn - slice.firstColumn, 0); };
  for (size_t s = 0; s < slices_.size(); ++s) {
    work.sums[s].accL.Resize(tLcol, span(slices_[s]) + tLcol);
    work.sums[s].accL.View().Fill(0);
  }
  MarkSolveTiming(model_, "Lzero");
  const int sliceCount = static_cast<int>(slices_.size());
  if (tLcol > 0) {
    LPortionTask portion(*this);
    RunParallel(portion, sliceCount, 1);
  }
  MarkSolveTiming(model_, "Lpart");
  for (size_t s = 0; s < slices_.size(); ++s) {
    const Slice& slice = slices_[s];
    const Matrix& acc = work.sums[s].accL;
    for (int j = 0; j < tLcol; ++j) {
      AddDoubles(matD[colL + j] + slice.firstColumn, acc.Row(j), span(slice));
      AddDoubles(matD[colL + j] + colL, acc.Row(j) + span(slice), j + 1);
    }
  }
  MarkSolveTiming(model_, "Lcomb");

  for (size_t s = 0; s < slices_.size(); ++s) {
    work.sums[s].accS.Resize(span(slices_[s]) + tLcol, 1);
    work.sums[s].accS.View().Fill(0);
  }
  MarkSolveTiming(model_, "Szero");
  ReduceSTask reduceS(*this);
  RunParallel(reduceS, sliceCount, 1);
  MarkSolveTiming(model_, "Sred");
  for (size_t s = 0; s < slices_.size(); ++s) {
    const Slice& slice = slices_[s];
    const double* acc = work.sums[s].accS.Data();
    AddDoubles(matS.data() + slice.firstColumn, acc, span(slice));
    AddDoubles(matS.data() + colL, acc + span(slice), tLcol);
  }
  MarkSolveTiming(model_, "Scomb");
}
