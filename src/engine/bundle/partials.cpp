// Building the normal equations.
#include <algorithm>

#include "core/os/assertion.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/observation_partials.h"
#include "engine/bundle/share_work.h"

namespace {

// The columns of Slice::trackers.
constexpr int kTrackerRhs = 3, kTrackerShared = 4;

}  // namespace

// Starts a member's stack of rows, and EndMember must follow before the next one. The buffers are
// resized for this member's lens, and the zero rowCount_ makes the next observation record the
// unknowns afresh.
void PartialsScratch::BeginMember(const FrameBlock& block, const CrankObject& object) {
  block_ = &block;
  member_ = object.object;
  const CrankLens& lens = *object.lens;
  lensRow_.resize(lens.lCount);
  frameLensRow_.resize(lens.perFrameDist());
  channelSlopes_.resize(kMaxLensParams);
  unknowns_.clear();
  rows_.clear();
  rowCount_ = 0;
}

// Hands out the same buffer on each call, zeroed again, so a span from an earlier call loses its
// contents.
std::span<MvPoint> PartialsScratch::LensRow() {
  std::ranges::fill(lensRow_, MvPoint{});
  return lensRow_;
}

std::span<MvPoint> PartialsScratch::FrameLensRow() {
  std::ranges::fill(frameLensRow_, MvPoint{});
  return frameLensRow_;
}

// The tracker's own products go into the slice's sums at once, while the columns of the other
// unknowns are stacked in rows_ for EndMember to multiply together. Only a member's first
// observation records which unknown each column stands for, so later ones must pass pieces of the
// same widths in the same order.
void PartialsScratch::AccumulateObservation(std::span<const PartialsPiece> blockPieces,
                                            const std::array<MvPoint, 3>& tracker, int pCol,
                                            std::span<const PartialsPiece> keptPieces, const MvPoint& residual) {
  const FrameBlock& block = *block_;
  const bool first = rowCount_ == 0;
  const auto [t0, t1, t2] = tracker;
  const auto addProducts = [&](double* to, int64_t step, const MvPoint& p) {
    to[0] += Dot(t0, p);
    to[step] += Dot(t1, p);
    to[2 * step] += Dot(t2, p);
  };
  // A tracker owns three adjacent rows, counted from the slice's first column: with firstColumn 30
  // and pCol 36 they are rows 6, 7 and 8.
  double* own = slice_.sums.trackers.Row(pCol - slice_.firstColumn);
  const int ownStep = slice_.sums.trackers.N(), inBand = pCol - block.colBfirst;
  addProducts(own, ownStep, t0);
  addProducts(own + 1, ownStep, t1);
  addProducts(own + 2, ownStep, t2);
  addProducts(own + kTrackerRhs, ownStep, residual);

  std::vector<MvPoint>& row = row_;
  row.clear();
  const auto stack = [&](std::span<const PartialsPiece> pieces, bool inBlock) {
    for (const auto& [columns, start] : pieces) {
      for (int c = 0; c < std::ssize(columns); ++c) {
        const MvPoint& p = columns[c];
        row.push_back(p);
        if (first) unknowns_.push_back({start.block, start.column + c});
        if (inBlock) {
          // A coupling row belongs to one unknown of the block and has the tracker's three axes
          // side by side, hence the step of 1; the slice's sums have them one below the other.
          addProducts(block.coupling[start.column + c] + inBand, 1, p);
        } else {
          addProducts(own + kTrackerShared + start.column + c - system_.colL, ownStep, p);
        }
      }
    }
  };
  stack(blockPieces, true);
  stack(keptPieces, false);
  // This catches a change in the number of columns, not a change in their order.
  MV_ASSERT(row.size() == unknowns_.size());
  // With the residual as the last column, one product yields the matrix, the right-hand side and
  // the squared error.
  row.push_back(residual);
  const size_t width = row.size();
  rows_.resize(rows_.size() + 2 * width);
  // Taken after the resize, which may move the storage.
  double* xRow = rows_.data() + rows_.size() - 2 * width;
  for (size_t c = 0; c < width; ++c) {
    xRow[c] = row[c].x;
    xRow[width + c] = row[c].y;
  }
  rowCount_ += 2;
}

// MatSubAtB subtracts the product of the stacked rows with themselves, so each sum comes out
// negated and is subtracted again wherever it is used.
void PartialsScratch::EndMember() {
  const int width = static_cast<int>(unknowns_.size()) + 1;
  const MatView rows{rows_.data(), rowCount_, width, width};
  negatedSums_.Resize(width, width);
  MatSubAtB(negatedSums_.View(), rows, rows);
  slice_.sums.squares[member_] -= negatedSums_(width - 1, width - 1);
  AddToBlock();
}

// Spreads the member's sums over the block and the slice. The pair of a shared row and a block
// column is skipped, because its mirror image already goes into the coupling.
void PartialsScratch::AddToBlock() {
  const FrameBlock& block = *block_;
  const int count = static_cast<int>(unknowns_.size()), colL = system_.colL;
  for (int i = 0; i < count; ++i) {
    const BundleUnknown a = unknowns_[i];
    const bool inBlock = a.block >= 0;
    // Both kinds of row end with the L columns and then the right-hand side.
    double* shared = inBlock ? block.coupling[a.column] + block.BandWidth() : slice_.sums.shared.Row(a.column - colL);
    shared[system_.tLcol] -= negatedSums_(i, count);
    for (int j = 0; j < count; ++j) {
      const BundleUnknown b = unknowns_[j];
      if (b.block < 0) {
        shared[b.column - colL] -= negatedSums_(i, j);
      } else if (inBlock) {
        block.blkA[a.column][b.column] -= negatedSums_(i, j);
      }
    }
  }
}

// Cuts the blocks into slices by the size of the problem alone, never by the number of workers, so
// that the sums come out the same on any machine. With tBcol 19999 and tLcol 36 a slice may cost
// 20000 * 40 doubles, so the budget affords 10; 100 blocks would allow 25 and so get 10.
void BundleSystem::PlanSlices() {
  constexpr double kMostSlices = 48, kFewestSlices = 4, kBudget = 8e6;  // doubles in all the slices
  const int count = nblk();
  const double affordable =
      std::clamp(kBudget / ((tBcol + 1.0) * (tLcol + kTrackerShared)), kFewestSlices, kMostSlices);
  slices_.resize(std::min((count + 3) / 4, static_cast<int>(affordable)));
  for (size_t s = 0; s < slices_.size(); ++s) {
    Slice& slice = slices_[s];
    // Runs without gaps whose lengths differ by one at most: 10 blocks in 3 slices start at 0, 3
    // and 6.
    slice.firstBlock = static_cast<int>(s * count / slices_.size());
    slice.endBlock = static_cast<int>((s + 1) * count / slices_.size());
    // Starts inside out, so that the first block's band replaces both ends.
    slice.firstColumn = colL;
    slice.endColumn = 0;
    for (int b = slice.firstBlock; b < slice.endBlock; ++b) {
      slice.firstColumn = std::min(slice.firstColumn, blocks[b].colBfirst);
      slice.endColumn = std::max(slice.endColumn, blocks[b].colBtail);
    }
  }
}

// FoldSlices and AddRow add to matD and matS, so both must be zero before a pass. The frame blocks
// are zeroed in RunSlice instead, so rows added to them before the partials would be lost.
void BundleSystem::Clear() {
  factorDamping.reset();
  if (blockSize == 0) {
    ClearWhole();
  } else {
    matD.Clear();
  }
  std::ranges::fill(matS, 0.0);
}

/// The partials pass over items of slices: each slice is a run of frame blocks, and each item writes only its own
/// blocks and its slice's sums, so that items may run on any thread in any order.
class PartialsTask : public ParallelTask {
 public:
  explicit PartialsTask(BundleSystem& system) : system_(system) {}
  int ItemCount() const { return static_cast<int>(system_.slices_.size()); }
  void Run(int first, int count, int /*thread*/) override {
    for (int s = first; s < first + count; ++s) RunSlice(system_.slices_[s]);
  }

 private:
  void RunSlice(BundleSystem::Slice& slice) const {
    slice.sums.trackers.Resize(slice.endColumn - slice.firstColumn, kTrackerShared + system_.tLcol);
    slice.sums.shared.Resize(system_.tLcol, system_.tLcol + 1);
    slice.sums.squares.assign(system_.model_.obj.size(), 0);
    PartialsScratch scratch(system_, slice);
    // Members of one lens share its distortion while its values stay the same from frame to frame.
    LensEvaluator evaluator;
    for (int b = slice.firstBlock; b < slice.endBlock; ++b) {
      const FrameBlock& block = system_.blocks[b];
      // Zeroed once for each block, before its members, since several members may add to the same
      // block.
      block.blkA.Fill(0);
      block.coupling.Fill(0);
      for (const CrankObject* member : block.members) {
        const FrameCamera camera(*member, block.frame, evaluator);
        scratch.BeginMember(block, *member);
        for (int k = 0; k < std::ssize(member->trackers); ++k) {
          if (member->lens->vr360) {
            ObservationPartialsVR(system_.model_, member->object, block.frame, k, camera, scratch);
          } else {
            ObservationPartials(system_.model_, member->object, block.frame, k, camera, scratch);
          }
        }
        scratch.EndMember();
      }
    }
  }

  BundleSystem& system_;
};

namespace {

// In the multiply-adds of WorthSharing, whose threshold of 1e6 is thus reached at 667
// observations.
constexpr double kWorkPerObservation = 1500;

}  // namespace

void BundleSystem::ComputePartials() {
  // A pass too small to repay waking the workers runs on this thread; the sums are the same either way.
  if (!WorthSharing(slices_.size(), observations_ * kWorkPerObservation)) return ComputePartialsSerial();
  PartialsTask task(*this);
  BeginPartials();
  RunParallel(task, task.ItemCount(), ParallelChunk(task.ItemCount(), 8));
  EndPartials();
}

void BundleSystem::ComputePartialsSerial() {
  PartialsTask task(*this);
  BeginPartials();
  task.Run(0, task.ItemCount(), 0);
  EndPartials();
}

void BundleSystem::BeginPartials() {
  for (const auto& lens : model_.lens) {
    if (lens->isActive) MakePartiaLens(*lens);
  }
}

// Only after the last slice has finished may the lens partials go.
void BundleSystem::EndPartials() {
  for (const auto& lens : model_.lens) lens->lensPartials.reset();
  // Slice by slice in their order, whichever threads summed them.
  FoldSlices();
}

// Adds the slices' sums to matD and matS. Each part writes only its own tracker columns, and
// within a part the slices come in order, so the parts can run on any thread without changing a
// rounding.
void BundleSystem::FoldSlices() {
  double size = 0;
  for (const Slice& slice : slices_) size += slice.sums.trackers.Count();
  // By tiles, or for a matrix without them by runs of columns as wide as the default tile.
  constexpr int kWidth = BlockTuning::kDefaultTileWidth;
  const bool tiled = matD.Tiled();
  const int parts = tiled ? matD.nTile() : (colL + kWidth - 1) / kWidth;
  // Without tiles the last part is cut short at colL: a width of 64 and a colL of 150 would give
  // parts from 0, 64 and 128, the last ending at 150.
  const auto partFirst = [&](int part) { return tiled ? matD.TileFirst(part) : std::min(part * kWidth, colL); };
  ShareWork(parts, 16 * size, [&](int tile) {
    for (const Slice& slice : slices_) {
      const int end = std::min(slice.endColumn, partFirst(tile + 1));
      for (int c = std::max(slice.firstColumn, partFirst(tile)); c < end; ++c) {
        const double* sums = slice.sums.trackers.Row(c - slice.firstColumn);
        // Only the lower triangle of the tracker's 3 by 3 square is stored: column 7 is its second
        // axis and fills matD[7][6] and matD[7][7].
        for (int k = 0; k <= c % 3; ++k) matD[c][c - c % 3 + k] += sums[k];
        matS[c] += sums[kTrackerRhs];
        for (int j = 0; j < tLcol; ++j) matD[colL + j][c] += sums[kTrackerShared + j];
      }
    }
    // A tile width that is no multiple of three cuts through trackers.
    const int first = partFirst(tile);
    // If a tile began at column 64, rows 64 and 65 would reach back to column 63 in the tile
    // before, and that pair must be marked or it would count as empty.
    for (int c = first - first % 3; c < first && tiled; ++c) matD.Mark(tile, matD.TileOf(c));
  });
  rowSquares.assign(model_.obj.size(), 0);
  for (const Slice& slice : slices_) {
    for (size_t k = 0; k < rowSquares.size(); ++k) rowSquares[k] += slice.sums.squares[k];
    for (int i = 0; i < tLcol; ++i) {
      AddScaled(matD[colL + i] + colL, slice.sums.shared.Row(i), 1, i + 1);
      matS[colL + i] += slice.sums.shared(i, tLcol);
    }
  }
}

// Adds one weighted row to the normal equations. With a share, the additions to matD and matS are
// queued for AddSolveWideShare, but those to a frame block are still made directly, so two threads
// must not hold rows of the same block.
void BundleSystem::AddRow(std::span<const BundleTerm> terms, double residual, double weight, SolveWideShare* share) {
  for (const auto& [a, slope] : terms) {
    // With weight 2, slope 3 and residual 0.5 this is 12; the right-hand side gains 6 and the
    // diagonal 36.
    const double scaled = weight * weight * slope;
    if (a.block < 0) {
      if (share) {
        share->gradient.emplace_back(a.column, scaled * residual);
      } else {
        matS[a.column] += scaled * residual;
      }
      for (const auto& [b, other] : terms) {
        // Pairs with a block are added from the block's side, and matD keeps only its lower
        // triangle. Two terms on one column still add up rightly: slopes 2 and 3 give 4 + 6 + 6 +
        // 9 = 25.
        if (b.block >= 0 || b.column > a.column) continue;
        if (share) {
          share->matrix.push_back({a.column, b.column, scaled * other});
          continue;
        }
        matD[a.column][b.column] += scaled * other;
        // A row may join trackers that no frame's band joins, and an unmarked pair would be taken
        // for empty.
        matD.Mark(matD.TileOf(a.column), matD.TileOf(b.column));
      }
      continue;
    }
    const FrameBlock& block = blocks[a.block];
    block.Rhs(a.column) += scaled * residual;
    for (const auto& [b, other] : terms) {
      if (b.block == a.block) block.blkA[a.column][b.column] += scaled * other;
      if (b.block >= 0) continue;
      // The coupling has room only for the block's own band and the L columns, so a tracker
      // outside the band has no place in it.
      MV_ASSERT(b.column >= colL || (b.column >= block.colBfirst && b.column < block.colBtail));
      block.coupling[a.column][CouplingIndex(block, b.column)] += scaled * other;
    }
  }
}

void BundleSystem::AddSolveWideShare(const SolveWideShare& share) {
  // The same additions, in the same order, as the rows would have made themselves.
  for (const auto& [column, value] : share.gradient) matS[column] += value;
  for (const auto& [row, column, value] : share.matrix) {
    matD[row][column] += value;
    matD.Mark(matD.TileOf(row), matD.TileOf(column));
  }
}

void BundleSystem::Damp(double lambda) {
  // A column that nothing touched gets a pivot of 1 in place of 0. This is needed even without
  // damping, so the early return comes after it.
  for (int c = 0; c < tBcol; ++c) matD[c][c] = matD[c][c] == 0 ? 1 : matD[c][c] * (1 + lambda);
  if (lambda == 0) return;
  for (const FrameBlock& block : blocks) {
    for (int k = 0; k < block.blkBnvar; ++k) block.blkA[k][k] *= 1 + lambda;
  }
}
