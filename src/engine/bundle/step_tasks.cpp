// Eliminating the frame blocks when matD is factored whole, and the clearing and back substitution around it.
//
// Each block's pseudo-inverse A+ is formed as it stands, and with T = A+ B, U = A+ L and w = A+ r the block takes
// B'T, L'T and L'U out of matD and B'w, L'w out of matS. Only the lower triangle of matD is kept: the band's own
// product is taken on its lower triangle, the L rows lie below every band, and the L by L corner is updated whole.
//
// The blocks are cut into slices, each of which downdates a page-aligned copy of matD of its own without a lock,
// clearing it when it first touches it in a job; the copies are then added into matD piece by piece.
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/base/parallel.h"
#include "core/os/allocation_retry.h"
#include "core/os/assertion.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/step_work.h"

namespace {

constexpr int kPieceDoubles = 512;  // 4096 bytes
constexpr size_t kPageBytes = 4096;

// Non-temporal stores: a cleared matrix is written long before it is read again.
void StreamZero(double* data, size_t count) {
  size_t i = 0;
  for (; i < count && reinterpret_cast<uintptr_t>(data + i) % 16 != 0; ++i) data[i] = 0;
  const __m128d zero = _mm_setzero_pd();
  for (; i + 2 <= count; i += 2) _mm_stream_pd(data + i, zero);
  for (; i < count; ++i) data[i] = 0;
}

int PieceCount(size_t elements) {
  const size_t pieces = (elements + kPieceDoubles - 1) / kPieceDoubles;
  MV_ASSERT(pieces < size_t{1} << 31);
  return static_cast<int>(pieces);
}

int BlockChunk(int count) { return ParallelChunk(count, 4); }

/// Takes one block out of `target`, which is indexed like matD, and out of `rhs`, indexed like matS.
void EliminateBlock(const FrameBlock& block, const MatView& target, double* rhs, int colL,
                    BundleStepWork::ReduceScratch& scratch) {
  const int n = block.blkBnvar, first = block.colBfirst, band = block.BandWidth(), tLcol = block.blkL.cols;
  const int width = static_cast<int>(block.live.size());
  scratch.products.Resize(n, band);
  const MatView t = scratch.products.View();
  MatMul(t, block.blkAi, block.blkB);
  const MatView own = target.Block(first, first, band, band);
  if (width == band) {
    SymSubAtB(own, block.blkB, t);
  } else {
    MatSubAtBRows(own, block.live, block.liveB.Columns(0, width), t, block.liveBefore.data(), true);
  }
  scratch.w.Resize(n, 1);
  MatMul(scratch.w.View(), block.blkAi, block.blkR);
  VecSubAtx({rhs + first, band, 1, 1}, block.blkB, scratch.w.View());
  if (tLcol == 0) return;
  MatSubAtB(target.Block(colL, first, tLcol, band), block.blkL, t);
  scratch.lProducts.Resize(n, tLcol);
  const MatView u = scratch.lProducts.View();
  MatMul(u, block.blkAi, block.blkL);
  MatSubAtB(target.Block(colL, colL, tLcol, tLcol), block.blkL, u);
  VecSubAtx({rhs + colL, tLcol, 1, 1}, block.blkL, scratch.w.View());
}

class ZeroMatTask : public ParallelTask {
 public:
  explicit ZeroMatTask(BundleSystem& model) : model_(model) {}
  void Run(int first, int count, int) override {
    const std::span<double> all = model_.matD.Elements();
    const size_t begin = size_t(first) * kPieceDoubles,
                 end = std::min(all.size(), size_t(first + count) * kPieceDoubles);
    StreamZero(all.data() + begin, end - begin);
    _mm_sfence();
  }

 private:
  BundleSystem& model_;
};

// Item k is slice k of the blocks. Slice 0 works on matD and matS themselves; every other slice on a copy of its own,
// cleared when it is first touched, and on an accumulator of its own.
class StepCoreTask : public ParallelTask {
 public:
  StepCoreTask(BundleSystem& model, BundleStepWork& work) : model_(model), work_(work) {}

  void Run(int first, int count, int thread) override {
    BundleStepWork::ReduceScratch& scratch = work_.scratch[thread];
    for (int slice = first; slice < first + count; ++slice) {
      const auto [from, to] = work_.SliceBlocks(slice, model_.nblk());
      for (int b = from; b < to; ++b) {
        InvertBlock(model_.blocks[b], scratch);
        PrepareLiveColumns(model_.blocks[b]);
      }
      const MatView target = slice == 0 ? model_.matD.Whole() : OwnCopy(slice);
      double* rhs = model_.matS.data();
      if (slice > 0) {
        std::vector<double>& accumulator = work_.copies[slice].accumulator;
        accumulator.assign(model_.tBcol, 0.0);
        rhs = accumulator.data();
      }
      for (int b = from; b < to; ++b) EliminateBlock(model_.blocks[b], target, rhs, model_.colL, scratch);
    }
  }

 private:
  MatView OwnCopy(int slice) {
    BundleStepWork::MatDCopy& copy = work_.copies[slice];
    const int n = model_.tBcol;
    const size_t count = size_t(n) * n;
    if (copy.count != count) {
      const size_t bytes = (count * sizeof(double) + kPageBytes - 1) / kPageBytes * kPageBytes;
      // Frees cached frames or undo history and tries again, as operator new does; null only without a handler.
      copy.storage.reset(static_cast<double*>(
          AllocateWithRetry([bytes] { return std::aligned_alloc(kPageBytes, std::max(bytes, kPageBytes)); })));
      if (!copy.storage) throw std::bad_alloc();
      copy.count = count;
    }
    StreamZero(copy.storage.get(), count);
    _mm_sfence();
    copy.used = true;
    return {copy.storage.get(), n, n, n};
  }

  BundleSystem& model_;
  BundleStepWork& work_;
};

// Adds the lower triangle of every used copy into matD, in slice order.
class CombineTask : public ParallelTask {
 public:
  CombineTask(BundleSystem& model, BundleStepWork& work) : model_(model), work_(work) {}
  void Run(int first, int count, int) override {
    const int n = model_.tBcol;
    const int64_t begin = int64_t(first) * kPieceDoubles;
    const int64_t end = std::min(int64_t(n) * n, int64_t(first + count) * kPieceDoubles);
    for (const BundleStepWork::MatDCopy& copy : work_.copies) {
      if (!copy.used) continue;
      for (int64_t e = begin; e < end;) {
        const int row = static_cast<int>(e / n), from = static_cast<int>(e % n);
        const int64_t rowEnd = std::min(end, int64_t(row + 1) * n);
        const int to = std::min(static_cast<int>(rowEnd - int64_t(row) * n), row + 1);
        if (to > from) AddDoubles(model_.matD[row] + from, copy.storage.get() + int64_t(row) * n + from, to - from);
        e = rowEnd;
      }
    }
  }

 private:
  BundleSystem& model_;
  BundleStepWork& work_;
};

// r -= B y(band) + L y(L columns), in place, then the step A+ r.
class BackSubstTask : public ParallelTask {
 public:
  explicit BackSubstTask(BundleSystem& model) : model_(model) {}
  void Run(int first, int count, int) override {
    for (int b = first; b < first + count; ++b) {
      const FrameBlock& block = model_.blocks[b];
      const double* y = model_.matY.data();
      for (int k = 0; k < block.blkBnvar; ++k) {
        block.blkR[k][0] -= DotProduct(block.blkB[k], y + block.colBfirst, block.BandWidth());
        block.blkR[k][0] -= DotProduct(block.blkL[k], y + model_.colL, block.blkL.cols);
      }
      MatMul({block.blkX.data, block.blkBnvar, 1, 1}, block.blkAi, block.blkR);
    }
  }

 private:
  BundleSystem& model_;
};

}  // namespace

namespace {
std::atomic<bool> wholeBandsOnly{false};
// Rows of tiles a strip: enough that a block's products are read once for many rows, few enough that the strips of
// a large system share well among the workers.
constexpr int kTileGroupRows = 16;
std::atomic<int> tileGroupRows{0};
}  // namespace

void UseTileGroupRows(int rows) { tileGroupRows.store(rows, std::memory_order_relaxed); }
int TileGroupRows() {
  const int rows = tileGroupRows.load(std::memory_order_relaxed);
  return rows > 0 ? rows : kTileGroupRows;
}

void UseWholeBands(bool whole) { wholeBandsOnly.store(whole, std::memory_order_relaxed); }
bool WholeBandsOnly() { return wholeBandsOnly.load(std::memory_order_relaxed); }

namespace {

// Whether a value is an infinity or a NaN, from its bits, so that a loop over many values can run in wide registers.
inline std::uint64_t NotFinite(std::uint64_t bits) { return (~bits & 0x7ff0000000000000u) == 0; }

}  // namespace

bool PrepareLiveColumns(FrameBlock& block) {
  const int n = block.blkBnvar, band = block.BandWidth();
  block.live.clear();
  block.liveBefore.resize(band + 1);
  // Row by row: liveBefore first holds whether each column holds a value other than a zero of either sign.
  std::uint64_t notFinite = WholeBandsOnly();
  const auto bitsOf = [](const double* row, int c) { return std::bit_cast<std::uint64_t>(row[c]); };
  for (int k = 0; k < n; ++k) {
    for (int c = 0; c < n; ++c) notFinite |= NotFinite(bitsOf(block.blkAi[k], c));
    for (int c = 0; c < block.blkL.cols; ++c) notFinite |= NotFinite(bitsOf(block.blkL[k], c));
  }
  std::fill_n(block.liveBefore.data(), band, 0);
  for (int k = 0; k < n; ++k) {
    const double* row = block.blkB[k];
    int* nonzero = block.liveBefore.data();
    for (int c = 0; c < band; ++c) {
      const std::uint64_t bits = bitsOf(row, c);
      notFinite |= NotFinite(bits);
      nonzero[c] |= (bits << 1) != 0;
    }
  }
  const bool finite = notFinite == 0;
  for (int c = 0; c < band && finite; ++c) {
    const bool live = block.liveBefore[c] != 0;
    block.liveBefore[c] = static_cast<int>(block.live.size());
    if (live) block.live.push_back(c);
  }
  const int width = static_cast<int>(block.live.size());
  if (!finite || width > block.liveB.cols || width == band) {
    block.live.resize(band);
    for (int c = 0; c <= band; ++c) block.liveBefore[c] = c;
    for (int c = 0; c < band; ++c) block.live[c] = c;
    return true;
  }
  block.liveBefore[band] = width;
  const MatView b = block.liveB.Columns(0, width);
  for (int k = 0; k < n; ++k) {
    const double* from = block.blkB[k];
    double* to = b[k];
    for (int c = 0; c < width; ++c) to[c] = from[block.live[c]];
  }
  return false;
}

void InvertBlock(FrameBlock& block, BundleStepWork::ReduceScratch& scratch) {
  scratch.a.Resize(block.blkBnvar, block.blkBnvar);
  scratch.a.View().CopyFrom(block.blkA);
  scratch.inverse.PseudoInverseFactored(scratch.a, scratch.u, scratch.v, scratch.d, scratch.dInverse,
                                        kNormalMatrixThreshold);
  block.blkAi.CopyFrom(scratch.inverse.View());
}

BundleSystem::BundleSystem(CrankModel& model) : model_(model), stepWork_(std::make_unique<BundleStepWork>()) {}

BundleSystem::~BundleSystem() = default;

void BundleSystem::ClearWhole() {
  const std::span<double> all = matD.Elements();
  if (GetParallelThreadCount() == 0) {
    // The partials clear each block again as they fill it, which is all the workers rely on.
    for (const FrameBlock& block : blocks) {
      for (const MatView& part : {block.blkA, block.blkB, block.blkL, block.blkR}) part.Fill(0);
    }
    StreamZero(all.data(), all.size());
    _mm_sfence();
  } else {
    ZeroMatTask task(*this);
    const int pieces = PieceCount(all.size());
    RunParallel(task, pieces, BlockChunk(pieces));
  }
}

// The slices depend on the size of the problem alone, so that how many workers share them changes no sum.
void BundleSystem::ReduceWhole() {
  constexpr int kBlocksPerSlice = 16, kMostSlices = 8;
  constexpr double kCopyBudget = 8e6;  // doubles in all the copies
  BundleStepWork& work = *stepWork_;
  const int count = nblk();
  const double copySize = std::max(double(tBcol) * tBcol, 1.0);
  work.sliceCount = std::clamp(std::min(count / kBlocksPerSlice, int(kCopyBudget / copySize) + 1), 1, kMostSlices);
  work.scratch.resize(ParallelSlotCount());
  work.copies.resize(work.sliceCount);
  for (BundleStepWork::MatDCopy& copy : work.copies) copy.used = false;
  StepCoreTask task(*this, work);
  RunParallel(task, work.sliceCount, 1);
  CombineTask combine(*this, work);
  RunParallel(combine, PieceCount(size_t(tBcol) * tBcol));
  for (const BundleStepWork::MatDCopy& copy : work.copies) {
    if (copy.used) AddDoubles(matS.data(), copy.accumulator.data(), tBcol);
  }
}

void BundleSystem::Reduce() { blockSize == 0 ? ReduceWhole() : BunReduce(); }

void BundleSystem::BackSubstitute() {
  BackSubstTask task(*this);
  const int count = nblk();
  if (GetParallelThreadCount() == 0) {
    task.Run(0, count, 0);
  } else {
    RunParallel(task, count, BlockChunk(count));
  }
}
