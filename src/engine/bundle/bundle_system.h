// The normal equations of one adjustment.
//
// Unknowns that belong to one frame (poses, zoom, per-frame lens values) form that frame's block. All others are
// columns of the reduced system: three for each tracker, up to colL, and then the L columns (constant lens values,
// held positions, stereo values, constraint shapes). Blocks do not touch each other, so each is eliminated by itself:
//
//     | A  C | |x|   |r|         (D - C' A+ C) y = s - C' A+ r,    x = A+ (r - C y),
//     | C' D | |y| = |s|
//
// where C = [B L] couples a block to the narrow band of trackers that its frame sees, and to the L columns.
//
// Sums are split by the problem's size alone, so results do not depend on the number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/bundle/crank_model.h"
#include "engine/bundle/matrix_pool.h"
#include "engine/bundle/tiled_matrix.h"

/// A place in a frame block, or with block -1 a column of the reduced system.
struct BundleUnknown {
  int block = -1, column = -1;

  bool Exists() const { return column >= 0; }
};

struct BundleTerm {
  BundleUnknown unknown;
  double slope;
};

/// Unknown k of a frame's pose: 0 to 2 turn it and 3 to 5 move it. None when it is locked or not being solved.
BundleUnknown PoseUnknown(const CrankObject& object, int frame, int k);
/// From a column that counts from the lens's first.
inline BundleUnknown LensUnknown(const CrankLens& lens, int column) {
  return {.column = column < 0 ? -1 : lens.lFirst + column};
}

/// The length that a tracker's unknowns are measured in. Linked trackers that share columns share it too.
inline double TrackerUnit(const CrankTracker& t) {
  return (t.linkTracker && t.linkTracker->pCol == t.pCol ? t.linkTracker->owner : t.owner)->worldSize;
}

/// The reduced system's part of rows built on a worker, set aside so that they can be added afterwards in the order
/// in which they were built.
struct SolveWideShare {
  struct Entry {
    int row, column;
    double value;
  };
  std::vector<Entry> matrix;                     ///< of matD, lower triangle
  std::vector<std::pair<int, double>> gradient;  ///< of matS
};

struct FrameBlock {
  int frame = 0, blkBnvar = 0;
  std::vector<const CrankObject*> members;
  /// The tracker columns that its frame sees, colBfirst to colBtail - 1; both -1 while it sees none.
  int colBfirst = -1, colBtail = -1;
  int BandWidth() const { return colBtail - colBfirst; }
  /// The tracker columns that its frame sees, which the partials fill: at most this many of the band are live.
  int seenColumns = 0;
  /// The columns of the band, counted from its first, in which blkB holds a value other than zero, found afresh at
  /// each reduction: the block reaches the reduced system through these alone (see FindLiveColumns). All of them
  /// when the block is taken out over its whole band.
  std::vector<int> live;
  MatView blkA;
  MatView coupling;             ///< [B L r]
  MatView blkB, blkL, blkR;     ///< the three parts of `coupling`
  MatView blkAi;                ///< A+
  MatView blkAiB;               ///< A+ B, when matD is reduced tile by tile
  MatView liveB;                ///< B on the live columns alone
  std::vector<int> liveBefore;  ///< of each column of the band and its end, how many live columns come before it
  MatView blkX;                 ///< the step, as one row

  double& Rhs(int row) const { return coupling[row][coupling.cols - 1]; }
};

/// Scratch of the reduction of a whole matD, kept between iterations.
struct BundleStepWork;

class BundleSystem {
 public:
  explicit BundleSystem(CrankModel& model);
  ~BundleSystem();

  /// Gives every unknown its place. False, with a message, when an active frame sees no solved tracker.
  bool BuildBundleLayout();
  /// Lets go of the last layout's blocks; the storage is kept for the next.
  void ReleaseBundleWork();
  /// Whether the last layout still places every unknown of the model: since it was built no object, lens, frame,
  /// tracker, hold or constraint kind has joined or left the solution.
  bool LayoutFitsModel() const;

  void Clear();
  /// Adds every observation, the slices of frame blocks shared among the workers. The result is the same bit for bit
  /// as ComputePartialsSerial's, on any number of workers.
  void ComputePartials();
  /// The same on the calling thread, for when there are no workers.
  void ComputePartialsSerial();
  /// Adds the equation weight * (sum of slope * step) = weight * residual. A block's terms must go with trackers that
  /// its frame sees; how two different blocks would couple is left out. With a share, what the row adds to the reduced
  /// system goes there instead, and only the blocks of its terms are written.
  void AddRow(std::span<const BundleTerm> terms, double residual, double weight, SolveWideShare* share = nullptr);
  /// Adds what rows set aside, in their order.
  void AddSolveWideShare(const SolveWideShare& share);
  /// Multiplies the diagonal by 1 + lambda, and holds the columns that nothing depends on.
  void Damp(double lambda);
  /// Eliminates the blocks from matD and matS: whole, or tile by tile (BunReduce) when blockSize is not 0.
  void Reduce();
  /// From matY, finds every blkX.
  void BackSubstitute();
  /// Adds `scale` times the step to the model.
  void ApplyBundleStep(double scale);

  /// (A^-1)[column][column] of the system A that the last factorisation factored: the variance of the unknown at the
  /// column, in units of the error's sum of squares, with every other unknown fitted again. Only while
  /// `factorDamping` says that a factor is there.
  double FactoredInverseDiagonal(int column) const;

  double& StepOf(const BundleUnknown& u) { return u.block < 0 ? matY[u.column] : blocks[u.block].blkX.data[u.column]; }
  /// Where a column of the reduced system lies in a block's `coupling`.
  int CouplingIndex(const FrameBlock& block, int column) const {
    return column < colL ? column - block.colBfirst : block.BandWidth() + column - colL;
  }

  int colL = 0, tLcol = 0, tBcol = 0;
  int blockSize = 0;  ///< 0 when matD is to be factored whole
  std::vector<FrameBlock> blocks;
  int nblk() const { return static_cast<int>(blocks.size()); }
  TiledMatrix matD;
  CholWorkspace pivoted;  ///< where matD is factored when blockSize is 0
  std::vector<double> matS, matY;
  /// By object, the sum of the squares of its weighted observation rows at the last partials pass: the error of which
  /// the normal equations are the quadratic model.
  std::vector<double> rowSquares;
  /// The damping of the factor of the present equations that the last solve of them left (in matD when it is tiled,
  /// in `pivoted` when it is whole); nothing once the equations are cleared or laid out again.
  std::optional<double> factorDamping;

 private:
  // What the partials of a run of blocks add to the part of the reduced system that blocks share.
  struct PartialsAccumulator {
    Matrix trackers;              // for each tracker column: its row of the 3x3 diagonal block, its matS, its L columns
    Matrix shared;                // the L columns against each other, then their matS
    std::vector<double> squares;  // by object, of its weighted residual rows
  };
  // A run of blocks, which one worker takes whole.
  struct Slice {
    int firstBlock = 0, endBlock = 0, firstColumn = 0, endColumn = 0;
    PartialsAccumulator sums;
  };
  friend class PartialsScratch;
  friend class PartialsTask;

  void LayOutFrames(std::span<CrankLens* const> lenses, bool stereo);
  void GiveTrackerColumns(std::span<CrankObject* const> objects, bool shareLinks);
  /// Appends a block of `nvar` unknowns for a frame, with no members yet, and answers its index.
  int AddFrameBlock(int nvar, int frame);
  /// Widens a block's band by the object's trackers that have columns and are seen on the frame.
  void NoteBlockBand(int block, const CrankObject& object, int frame);
  /// Sets the newest block's size, or removes it when `nvar` is 0.
  void FinishFrameBlock(int nvar);
  /// Gives the object's pose on the frame its place after the block's first `nvar` unknowns; answers the new count.
  int AddObjectFrame(int block, CrankObject& object, int frame, int nvar);
  /// The frame's block for objects that share it, followed by the lenses' own unknowns of that frame.
  void AddSharedFrameBlock(std::span<CrankObject* const> objects, std::span<CrankLens* const> lenses, int frame);
  void GiveLensColumns(CrankLens& lens);
  void GiveSharedColumns();
  void Allocate();
  void PlanSlices();
  /// Around a partials pass: the lenses' partials made, then released and the slices' sums folded in.
  void BeginPartials();
  void EndPartials();
  void FoldSlices();
  void BunReduce();
  /// Takes B'A+B of every block whose band reaches them out of the pairs of tiles of rows firstRow to endRow - 1
  /// with the column of tiles `column` (on the diagonal, where firstRow is `column`, their lower triangle), and marks
  /// the pairs that no band reaches.
  void ReduceTileStrip(int firstRow, int endRow, int column, BundleStepWork& work, int thread);
  /// Gathers L'A+[B L] and [B L]'A+r of the blocks of slice s into its sums.
  void ReduceSliceL(int s);
  void ReduceSliceS(int s);
  friend class DPortionTask;
  friend class LPortionTask;
  friend class ReduceSTask;
  void ClearWhole();
  void ReduceWhole();
  void BackSubstituteWhole();

  CrankModel& model_;
  std::vector<uint64_t> activityKey_;  // what the last layout was built from
  MatrixPool pool_;
  std::vector<Slice> slices_;
  std::unique_ptr<BundleStepWork> stepWork_;
  double observations_ = 0, couplingSize_ = 0;  // for judging how much work a phase is
};
