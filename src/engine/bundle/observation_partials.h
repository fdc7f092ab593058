// The partials pass: each observation's weighted residual and its derivatives by every unknown it touches, handed as
// two-row pieces to the sums of the normal equations.
//
// A piece is a run of columns, each an MvPoint whose x is the image's horizontal row and y its vertical one. Rows are
// weighted by the observation's weight, the horizontal one also by the aspect, so that both measure half heights.
#pragma once

#include <span>
#include <vector>

#include "engine/bundle/bundle_system.h"
#include "engine/bundle/frame_camera.h"

/// Columns of a piece, and the unknown of its first column: in a frame block, or of the reduced system.
struct PartialsPiece {
  std::span<const MvPoint> columns;
  BundleUnknown first;
};

class PartialsScratch;

/// The pieces of one observation, in the order in which they are handed over: block pieces of the frame's unknowns
/// (the object's pose, the camera's, the zoom, the per-frame lens values), then kept pieces of the reduced system's
/// columns (held positions, the lens row).
class ObservationPieces {
 public:
  void Clear() { columns_.clear(), block_.clear(), kept_.clear(); }
  /// A frame's turns and, unless the object has none, its moves: one block piece, or with a held position a block
  /// piece of the turns and a kept piece of the moves. Locked columns are zero.
  void AddPose(const CrankObject& object, int f, const MvPoint* slopes, const MvPoint& weight);
  /// Columns that are already weighted.
  void AddBlock(std::span<const MvPoint> columns, const BundleUnknown& first) { Add(block_, columns, first); }
  void AddKept(std::span<const MvPoint> columns, const BundleUnknown& first) { Add(kept_, columns, first); }
  void HandOver(PartialsScratch& scratch, const std::array<MvPoint, 3>& tracker, int pCol, const MvPoint& residual);

 private:
  struct Run {
    int first, count;
    BundleUnknown unknown;
  };
  void Add(std::vector<Run>& runs, std::span<const MvPoint> columns, const BundleUnknown& first);

  std::vector<MvPoint> columns_;
  std::vector<Run> block_, kept_;
  std::vector<PartialsPiece> blockPieces_, keptPieces_;
};

/// One worker's storage in the pass: the lens rows of the lens in hand, and the sums of one object's observations
/// on one frame. Those share all their unknowns but the tracker's, so their rows are stacked and multiplied out
/// once; the tracker's parts are added one observation at a time.
class PartialsScratch {
 public:
  PartialsScratch(const BundleSystem& system, BundleSystem::Slice& slice) : system_(system), slice_(slice) {}

  /// Before the observations of an object on the block's frame.
  void BeginMember(const FrameBlock& block, const CrankObject& object);
  /// Adds what the member's observations made to the block and to the slice's sums.
  void EndMember();

  /// The lens row (a column for each of the lens's own columns of the reduced system) and the frame-lens row (one for
  /// each per-frame lens unknown), zeroed for the next observation.
  std::span<MvPoint> LensRow();
  std::span<MvPoint> FrameLensRow();
  /// The lens's derivatives by the value of each of its channels, for the evaluator to fill.
  std::span<MvPoint> ChannelSlopes() { return channelSlopes_; }
  /// Emptied for the next observation.
  ObservationPieces& Pieces() {
    pieces_.Clear();
    return pieces_;
  }

  /// Adds one observation: the block pieces of the frame's unknowns, the tracker piece at its first column pCol, the
  /// kept pieces of the reduced system's columns, and the residual. Every observation of a member has pieces of the
  /// same columns.
  void AccumulateObservation(std::span<const PartialsPiece> blockPieces, const std::array<MvPoint, 3>& tracker,
                             int pCol, std::span<const PartialsPiece> keptPieces, const MvPoint& residual);

 private:
  void AddToBlock();

  const BundleSystem& system_;
  BundleSystem::Slice& slice_;
  const FrameBlock* block_ = nullptr;
  int member_ = 0;  ///< its index among the model's objects
  std::vector<MvPoint> lensRow_, frameLensRow_, channelSlopes_;
  ObservationPieces pieces_;
  std::vector<MvPoint> row_;
  std::vector<BundleUnknown> unknowns_;  ///< of the stacked rows' columns
  std::vector<double> rows_;             ///< each observation's two rows: its pieces' columns, then its residual
  int rowCount_ = 0;
  Matrix negatedSums_;
};

/// Adds the observation of tracker k of object o on frame f through a perspective lens. `evaluator` is the member's
/// snapshot of pose and lens on that frame.
void ObservationPartials(const CrankModel& model, int o, int f, int k, const FrameCamera& evaluator,
                         PartialsScratch& scratch);
/// The same through a 360 lens.
void ObservationPartialsVR(const CrankModel& model, int o, int f, int k, const FrameCamera& evaluator,
                           PartialsScratch& scratch);
