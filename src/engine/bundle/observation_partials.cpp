#include "engine/bundle/observation_partials.h"

#include <algorithm>
#include <optional>

#include "core/os/assertion.h"

namespace {

using Kind = CrankObject::Kind;

// The trackers that an observation may move, and how its residual is weighted.
struct Gate {
  int trackerLocks;  ///< axes of the tracker that this frame may not move
  MvPoint weight;    ///< of the horizontal and the vertical row
  double unit;       ///< of the tracker's columns against its object's worldSize (linked trackers share columns)
};

std::optional<Gate> GateObservation(const CrankObject& object, int f, const CrankTracker& tracker,
                                    const FrameCamera& camera) {
  if (!tracker.CountsAt(f) || tracker.pCol < 0) return std::nullopt;
  const double weight = tracker.obs[f].weight * object.obsWeight;
  return Gate{object.ExcludedAt(f) ? CrankTracker::kAllAxes : tracker.linkAxisLock,
              {weight * camera.RowScale(), weight},
              tracker.linkTracker ? TrackerUnit(tracker) / tracker.owner->worldSize : 1};
}

MvPoint Weighted(const MvPoint& p, const MvPoint& weight) { return {p.x * weight.x, p.y * weight.y}; }

// The object's pose, then, for an object posed in the world, its camera's on the same frame.
void AddPoses(ObservationPieces& pieces, const CrankObject& object, int f, const ObservationSlopes& slopes,
              const MvPoint& weight) {
  pieces.AddPose(object, f, &slopes.by[kByTurn], weight);
  if (object.kind != Kind::InWorld) return;
  const CrankObject& camera = object.Camera();
  if (camera.active && camera.ValidAt(f)) pieces.AddPose(camera, f, &slopes.by[kByCameraTurn], weight);
}

std::array<MvPoint, 3> TrackerPiece(const ObservationSlopes& slopes, const Gate& gate) {
  std::array<MvPoint, 3> piece;
  for (int k = 0; k < 3; ++k) {
    piece[k] = gate.trackerLocks & 1 << k ? MvPoint{} : Weighted(slopes.byTracker[k], gate.weight) * gate.unit;
  }
  return piece;
}

// The derivatives by each of the lens's channels at frame index f: onto the keys that move a channel there, or onto
// its own unknown of the frame.
void AddFrameLensPartials(const CrankLens& lens, int f, std::span<const MvPoint> byChannel, std::span<MvPoint> lensRow,
                          std::span<MvPoint> frameLensRow) {
  for (int k = 0; k < std::ssize(lens.channels); ++k) lens.channels[k].AddKeyPartials(f, byChannel[k], lensRow);
  AddFrameChannelPartials(lens, byChannel, frameLensRow);
}

// A lens with no lensPartials, which is of another type than Classic: the evaluator's distortion, whose derivatives by
// each channel's value go to the keys and per-frame unknowns that move the channel at this frame.
MvPoint DistortByEvaluator(const CrankLens& lens, int f, const FrameCamera& camera, const MvPoint& ideal,
                           LensJacobian& J, PartialsScratch& scratch, std::span<MvPoint> lensRow,
                           std::span<MvPoint> frameLensRow, MvPoint& zoom) {
  const std::span<MvPoint> bySlot = scratch.ChannelSlopes();
  std::ranges::fill(bySlot, MvPoint{});
  MV_ASSERT(camera.Evaluator().isAdvanced);
  const MvPoint distorted = camera.Evaluator().DistortPartials(ideal, camera.Focal(), J, bySlot);
  AddFrameLensPartials(lens, f, bySlot, lensRow, frameLensRow);
  // A fisheye sees only the viewing angle, which the focal factor does not change.
  const MvPoint byFocal = lens.lensType < kLensFisheyeStereographic ? J * ideal / camera.Focal() : MvPoint{};
  if (lens.fovCol >= 0) lensRow[lens.fovCol] = byFocal * lens.focalAt[f];
  if (lens.zoomPerFrame && lens.zoomCol[f] >= 0) zoom = byFocal * lens.focal;
  return distorted;
}

}  // namespace

void ObservationPieces::AddPose(const CrankObject& object, int f, const MvPoint* slopes, const MvPoint& weight) {
  if (object.oBlk[f] < 0 || object.oCol[f] < 0) return;
  const int first = static_cast<int>(columns_.size());
  for (int k = 0; k < (object.tripod ? 3 : 6); ++k) {
    columns_.push_back(object.LocksPoseColumn(f, k) ? MvPoint{} : Weighted(slopes[k], weight));
  }
  const int held = object.tripod ? -1 : object.PosColAt(f);
  const int count = held >= 0 ? 3 : static_cast<int>(columns_.size()) - first;
  block_.push_back({first, count, {object.oBlk[f], object.oCol[f]}});
  if (held >= 0) kept_.push_back({first + 3, 3, {.column = held}});
}

void ObservationPieces::Add(std::vector<Run>& runs, std::span<const MvPoint> columns, const BundleUnknown& first) {
  runs.push_back({static_cast<int>(columns_.size()), static_cast<int>(columns.size()), first});
  columns_.insert(columns_.end(), columns.begin(), columns.end());
}

void ObservationPieces::HandOver(PartialsScratch& scratch, const std::array<MvPoint, 3>& tracker, int pCol,
                                 const MvPoint& residual) {
  const auto pieces = [&](const std::vector<Run>& runs, std::vector<PartialsPiece>& out) {
    out.clear();
    for (const Run& run : runs) out.push_back({std::span(columns_).subspan(run.first, run.count), run.unknown});
  };
  pieces(block_, blockPieces_);
  pieces(kept_, keptPieces_);
  scratch.AccumulateObservation(blockPieces_, tracker, pCol, keptPieces_, residual);
}

// Steps: gate and weight; the camera-space point and its ideal image; the distortion with its derivatives by the
// ideal point, the focal factor and the lens values; the residual; the vertical offset and the rolling shutter; the
// pose and tracker derivatives chained through the distortion; weighting and hand-over.
void ObservationPartials(const CrankModel& model, int o, int f, int k, const FrameCamera& camera,
                         PartialsScratch& scratch) {
  const CrankObject& object = *model.obj[o];
  const CrankTracker& tracker = *object.trackers[k];
  const std::optional<Gate> gate = GateObservation(object, f, tracker, camera);
  if (!gate) return;
  const CrankLens& lens = *object.lens;
  const Vector q = camera.ToCamera(tracker);
  const MvPoint ideal = camera.IdealPoint(q, tracker.far);

  const std::span<MvPoint> lensRow = scratch.LensRow(), frameLensRow = scratch.FrameLensRow();
  LensJacobian J;
  MvPoint distorted, zoom;
  if (lens.lensPartials) {
    lens.lensPartials->Distort(f, distorted, J, lensRow, zoom, ideal.x, ideal.y, 0);
  } else {
    distorted = DistortByEvaluator(lens, f, camera, ideal, J, scratch, lensRow, frameLensRow, zoom);
  }
  // A hard lock of the focal value leaves the focal factor and the zoom alone on this frame.
  if (!lens.fovLock.empty() && lens.fovLock[f] != 0 && (lens.fovLockWeight.empty() || lens.fovLockWeight[f] == 0)) {
    if (lens.fovCol >= 0) lensRow[lens.fovCol] = {};
    zoom = {};
  }
  const MvPoint residual = camera.Observed(tracker) - distorted;
  if (lens.anaDistChannel) {
    const MvPoint slope = camera.VerticalOffsetSlope(tracker, q, ideal, J);
    if (const int column = lens.anaDistChannel->frameColumn; column >= 0)
      frameLensRow[column] += slope;
    else
      lens.anaDistChannel->AddKeyPartials(f, slope, lensRow);
  }
  if (lens.shutterCol >= 0) lensRow[lens.shutterCol] = camera.ShutterSlope(tracker);

  ObservationSlopes slopes;
  camera.LinearisePose(tracker, q, camera.ChainToCamera(tracker, q, ideal, J), slopes);

  ObservationPieces& pieces = scratch.Pieces();
  AddPoses(pieces, object, f, slopes, gate->weight);
  if (lens.zoomPerFrame && lens.zoomCol[f] >= 0) {
    const MvPoint weighted = Weighted(zoom, gate->weight);
    pieces.AddBlock({&weighted, 1}, {lens.zoomBlk[f], lens.zoomCol[f]});
  }
  for (MvPoint& p : frameLensRow) p = Weighted(p, gate->weight);
  for (MvPoint& p : lensRow) p = Weighted(p, gate->weight);
  if (lens.distCol[f] >= 0) pieces.AddBlock(frameLensRow, {lens.distBlk[f], lens.distCol[f]});
  if (lens.lFirst >= 0) pieces.AddKept(lensRow, {.column = lens.lFirst});
  pieces.HandOver(scratch, TrackerPiece(slopes, *gate), tracker.pCol, Weighted(residual, gate->weight));
}

// The residual is the observed direction's miss along its tangent basis; no lens value moves it.
void ObservationPartialsVR(const CrankModel& model, int o, int f, int k, const FrameCamera& camera,
                           PartialsScratch& scratch) {
  const CrankObject& object = *model.obj[o];
  const CrankTracker& tracker = *object.trackers[k];
  const std::optional<Gate> gate = GateObservation(object, f, tracker, camera);
  if (!gate) return;
  const Vector q = camera.ToCamera(tracker);
  ObservationSlopes slopes;
  camera.LinearisePose(tracker, q, camera.LineariseSphere(tracker, q, slopes.residual), slopes);
  ObservationPieces& pieces = scratch.Pieces();
  AddPoses(pieces, object, f, slopes, gate->weight);
  pieces.HandOver(scratch, TrackerPiece(slopes, *gate), tracker.pCol, Weighted(slopes.residual, gate->weight));
}
