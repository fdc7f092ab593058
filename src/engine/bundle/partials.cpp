// Building the normal equations.
#include <algorithm>

#include "core/os/assertion.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/frame_camera.h"
#include "engine/bundle/share_work.h"

namespace {

// The columns of Slice::trackers.
constexpr int kTrackerRhs = 3, kTrackerShared = 4;

// An unknown's derivative is `factor` times one of an observation's partials.
struct Variable {
  BundleUnknown unknown;
  int slot;
  double factor;
};

// Everything but the tracker that an object's observations on a frame depend on.
void ListVariables(const CrankObject& object, int f, std::vector<Variable>& list) {
  list.clear();
  const auto add = [&](const BundleUnknown& unknown, int slot, double factor = 1) {
    if (unknown.Exists()) list.push_back({unknown, slot, factor});
  };
  for (int k = 0; k < 6; ++k) {
    add(PoseUnknown(object, f, k), kByTurn + k);
    if (object.kind == CrankObject::Kind::InWorld) add(PoseUnknown(object.Camera(), f, k), kByCameraTurn + k);
  }
  const CrankLens& lens = *object.lens;
  if (lens.vr360) return;
  if (lens.fovLock.empty() || lens.fovLock[f] == 0 || (!lens.fovLockWeight.empty() && lens.fovLockWeight[f] != 0)) {
    add(LensUnknown(lens, lens.fovCol), kByFocal, lens.focalAt[f]);
    add({lens.frameBlk[f], lens.zoomCol[f]}, kByFocal, lens.focal);
  }
  add(LensUnknown(lens, lens.shutterCol), kByShutter);
  for (int k = 0; k < kClassicParamCount; ++k) add(LensUnknown(lens, lens.classicCol[k]), kByLens + k);
  const auto addChannel = [&](const SolveChannel& channel, int slot) {
    for (const auto [perFrame, column, slope] : channel.InfluencesAt(f)) {
      if (!perFrame) add(LensUnknown(lens, column), slot, slope);
      if (perFrame && lens.distCol[f] >= 0) add({lens.frameBlk[f], lens.distCol[f] + column}, slot, slope);
    }
  };
  for (int k = 0; k < std::ssize(lens.channels); ++k) addChannel(lens.channels[k], kByLens + k);
  if (lens.anaDistChannel) addChannel(*lens.anaDistChannel, kByAnaDist);
}

}  // namespace

// Adds one object's observations on one frame. They all share their variables, so their rows are stacked and
// multiplied out in one product; only the parts that involve the tracker are added one by one.
class BundleSystem::MemberSums {
 public:
  MemberSums(const BundleSystem& system, Slice& slice) : system_(system), slice_(slice) {}

  void Add(const FrameBlock& block, const CrankObject& object) {
    const int f = block.frame;
    ListVariables(object, f, variables_);
    const int width = static_cast<int>(variables_.size()) + 1;
    rows_.resize(std::max(rows_.size(), 2 * object.trackers.size() * width));
    MatView rows{rows_.data(), 0, width, width};

    const FrameCamera camera(object, f);
    for (const auto& tracker : object.trackers) {
      if (!tracker->CountsAt(f) || tracker->pCol < 0) continue;
      camera.Linearise(*tracker, partials_);
      const double weight = tracker->obs[f].weight * object.obsWeight;
      AccumulateObservation(block, *tracker, object.ExcludedAt(f) ? CrankTracker::kAllAxes : tracker->linkAxisLock,
                            {weight * camera.RowScale(), weight}, rows[rows.rows], rows[rows.rows + 1]);
      rows.rows += 2;
    }
    negatedSums_.Resize(width, width);
    MatSubAtB(negatedSums_.View(), rows, rows);
    Scatter(block);
  }

 private:
  void AccumulateObservation(const FrameBlock& block, const CrankTracker& tracker, int heldAxes, const MvPoint& weight,
                             double* xRow, double* yRow) {
    const auto weighted = [&](const MvPoint& p) { return MvPoint{p.x * weight.x, p.y * weight.y}; };
    const double unit = tracker.linkTracker ? TrackerUnit(tracker) / tracker.owner->worldSize : 1;
    const auto byAxis = [&](int k) { return heldAxes & 1 << k ? MvPoint{} : weighted(partials_.byTracker[k]) * unit; };
    const MvPoint t0 = byAxis(0), t1 = byAxis(1), t2 = byAxis(2), residual = weighted(partials_.residual);
    const auto addProducts = [&](double* to, int64_t step, const MvPoint& p) {
      to[0] += Dot(t0, p);
      to[step] += Dot(t1, p);
      to[2 * step] += Dot(t2, p);
    };
    double* own = slice_.trackers.Row(tracker.pCol - slice_.firstColumn);
    const int ownStep = slice_.trackers.N(), inBand = tracker.pCol - block.colBfirst;
    addProducts(own, ownStep, t0);
    addProducts(own + 1, ownStep, t1);
    addProducts(own + 2, ownStep, t2);
    addProducts(own + kTrackerRhs, ownStep, residual);
    for (const auto& [unknown, slot, factor] : variables_) {
      const MvPoint p = weighted(partials_.by[slot]) * factor;
      *xRow++ = p.x;
      *yRow++ = p.y;
      if (unknown.block >= 0) {
        addProducts(block.coupling[unknown.column] + inBand, 1, p);
      } else {
        addProducts(own + kTrackerShared + unknown.column - system_.colL, ownStep, p);
      }
    }
    *xRow = residual.x;
    *yRow = residual.y;
  }

  void Scatter(const FrameBlock& block) {
    const int count = static_cast<int>(variables_.size()), colL = system_.colL;
    for (int i = 0; i < count; ++i) {
      const BundleUnknown a = variables_[i].unknown;
      const bool inBlock = a.block >= 0;
      // Both kinds of row end with the L columns and then the right-hand side.
      double* shared = inBlock ? block.coupling[a.column] + block.BandWidth() : slice_.shared.Row(a.column - colL);
      shared[system_.tLcol] -= negatedSums_(i, count);
      for (int j = 0; j < count; ++j) {
        const BundleUnknown b = variables_[j].unknown;
        if (b.block < 0) {
          shared[b.column - colL] -= negatedSums_(i, j);
        } else if (inBlock) {
          block.blkA[a.column][b.column] -= negatedSums_(i, j);
        }
      }
    }
  }

  const BundleSystem& system_;
  Slice& slice_;
  std::vector<Variable> variables_;
  std::vector<double> rows_;
  ObservationPartials partials_;
  Matrix negatedSums_;
};

void BundleSystem::PlanSlices() {
  constexpr double kMostSlices = 48, kFewestSlices = 4, kBudget = 8e6;  // doubles in all the slices
  const int count = nblk();
  const double affordable =
      std::clamp(kBudget / ((tBcol + 1.0) * (tLcol + kTrackerShared)), kFewestSlices, kMostSlices);
  slices_.resize(std::min((count + 3) / 4, static_cast<int>(affordable)));
  for (size_t s = 0; s < slices_.size(); ++s) {
    Slice& slice = slices_[s];
    slice.firstBlock = static_cast<int>(s * count / slices_.size());
    slice.endBlock = static_cast<int>((s + 1) * count / slices_.size());
    slice.firstColumn = colL;
    slice.endColumn = 0;
    for (int b = slice.firstBlock; b < slice.endBlock; ++b) {
      slice.firstColumn = std::min(slice.firstColumn, blocks[b].colBfirst);
      slice.endColumn = std::max(slice.endColumn, blocks[b].colBtail);
    }
  }
}

void BundleSystem::Clear() {
  if (blockSize == 0) {
    ClearWhole();
  } else {
    matD.Clear();
  }
  std::ranges::fill(matS, 0.0);
}

void BundleSystem::ComputePartials() {
  constexpr double kWorkPerObservation = 1500;
  ShareWork(slices_.size(), observations_ * kWorkPerObservation, [&](int s) {
    Slice& slice = slices_[s];
    slice.trackers.Resize(slice.endColumn - slice.firstColumn, kTrackerShared + tLcol);
    slice.shared.Resize(tLcol, tLcol + 1);
    MemberSums sums(*this, slice);
    for (int b = slice.firstBlock; b < slice.endBlock; ++b) {
      blocks[b].blkA.Fill(0);
      blocks[b].coupling.Fill(0);
      for (const CrankObject* member : blocks[b].members) sums.Add(blocks[b], *member);
    }
  });
  FoldSlices();
}

void BundleSystem::FoldSlices() {
  double size = 0;
  for (const Slice& slice : slices_) size += slice.trackers.Count();
  ShareWork(matD.nTile(), 16 * size, [&](int tile) {
    for (const Slice& slice : slices_) {
      const int end = std::min(slice.endColumn, matD.TileFirst(tile + 1));
      for (int c = std::max(slice.firstColumn, matD.TileFirst(tile)); c < end; ++c) {
        const double* sums = slice.trackers.Row(c - slice.firstColumn);
        for (int k = 0; k <= c % 3; ++k) matD[c][c - c % 3 + k] += sums[k];
        matS[c] += sums[kTrackerRhs];
        for (int j = 0; j < tLcol; ++j) matD[colL + j][c] += sums[kTrackerShared + j];
      }
    }
    // A tile width that is no multiple of three cuts through trackers.
    const int first = matD.TileFirst(tile);
    for (int c = first - first % 3; c < first; ++c) matD.Mark(tile, matD.TileOf(c));
  });
  for (const Slice& slice : slices_) {
    for (int i = 0; i < tLcol; ++i) {
      AddScaled(matD[colL + i] + colL, slice.shared.Row(i), 1, i + 1);
      matS[colL + i] += slice.shared(i, tLcol);
    }
  }
}

void BundleSystem::AddRow(std::span<const BundleTerm> terms, double residual, double weight, SolveWideShare* share) {
  for (const auto& [a, slope] : terms) {
    const double scaled = weight * weight * slope;
    if (a.block < 0) {
      if (share) {
        share->gradient.emplace_back(a.column, scaled * residual);
      } else {
        matS[a.column] += scaled * residual;
      }
      for (const auto& [b, other] : terms) {
        if (b.block >= 0 || b.column > a.column) continue;
        if (share) {
          share->matrix.push_back({a.column, b.column, scaled * other});
          continue;
        }
        matD[a.column][b.column] += scaled * other;
        matD.Mark(matD.TileOf(a.column), matD.TileOf(b.column));
      }
      continue;
    }
    const FrameBlock& block = blocks[a.block];
    block.Rhs(a.column) += scaled * residual;
    for (const auto& [b, other] : terms) {
      if (b.block == a.block) block.blkA[a.column][b.column] += scaled * other;
      if (b.block >= 0) continue;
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
  for (int c = 0; c < tBcol; ++c) matD[c][c] = matD[c][c] == 0 ? 1 : matD[c][c] * (1 + lambda);
  if (lambda == 0) return;
  for (const FrameBlock& block : blocks) {
    for (int k = 0; k < block.blkBnvar; ++k) block.blkA[k][k] *= 1 + lambda;
  }
}
