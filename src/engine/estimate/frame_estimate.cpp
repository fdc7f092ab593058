// One frame's pose among fixed trackers: a first pose, then damped Gauss-Newton on the frame's own unknowns.
#include "engine/estimate/frame_estimate.h"

#include <algorithm>
#include <cmath>

#include "core/math/matrix.h"
#include "engine/bundle/frame_camera.h"
#include "engine/estimate/resection.h"

namespace {

using FovMode = CrankLens::FovMode;

// Starting from a factor of 1, rejections in a row try 0.3, 0.09 and so on; the tenth gives about
// 5.9e-6, below kSmallestStep, and ends the refinement.
constexpr int kMaxPasses = 1000;
constexpr double kConverged = 1e-6, kSmallestStep = 1e-5, kShrink = 0.3;

// Everything a refinement step can change on one frame, so that a rejected step can be undone
// completely. The zoom is a multiple of the lens's focal value, not a focal value itself.
struct FramePose {
  Matrix3 rot;
  Vector pos, angles;
  double zoom = 1;
};

FramePose SavePose(const CrankObject& o, int f) {
  return {o.rot[f], o.pos[f], o.angles.empty() ? Vector{} : o.angles[f], o.lens->focalAt[f]};
}

void RestorePose(CrankObject& o, int f, const FramePose& pose) {
  o.rot[f] = pose.rot;
  o.pos[f] = pose.pos;
  if (!o.angles.empty()) o.angles[f] = pose.angles;
  o.lens->focalAt[f] = pose.zoom;
}

// Roll locks zero the roll of every solved frame; otherwise the frame's path locks put it on the lock path.
void ApplyFrameLocks(CrankObject& o, int f) {
  const bool pathLocks = o.model->options.constrain && !o.pathIsLocked.empty();
  if (!pathLocks && !o.rollLock) return;
  const bool wasValid = o.camValid[f] != 0;
  // The frame being estimated is usually not valid yet, and the roll loop skips invalid frames, so
  // it is marked valid for the duration and put back afterwards.
  o.SetValid(f, true);
  if (o.rollLock) {
    const bool objectConvention = !o.IsCamera();
    for (int i = 0; i < o.nframe; ++i) {
      if (!o.camValid[i]) continue;
      Vector angles = o.angles.empty() ? RotationToAngles(o.rot[i], objectConvention) : o.angles[i];
      angles.z = 0;
      o.SetAngles(i, angles);
    }
  } else {
    o.ApplyPathLocks(f);
  }
  o.SetValid(f, wasValid);
}

// The unknowns of the frame that may not move: bits 0-2 turns, 3-5 moves.
int FrozenUnknowns(const CrankObject& o, int f) {
  int frozen = 0;
  if (o.model->options.constrain && !o.pathIsLocked.empty()) {
    const int locks = o.pathIsLocked[f];
    // The lock bits hold positions below angles, the reverse of the order used here, so each group
    // shifts by three. A lock bit counts only when the matching lock path exists.
    if (!o.pathLock.empty()) frozen |= (locks & CrankObject::kPositionLocks) << 3;
    if (!o.rotateLock.empty()) frozen |= (locks & CrankObject::kAngleLocks) >> 3;
  }
  if (o.HeldAt(f)) frozen |= 7 << 3;
  if (o.rollLock) frozen |= 4;
  return frozen;
}

// Normal equations of one linearisation; false when there are fewer rows than unknowns or the solve fails.
bool SolveStep(const CrankObject& o, int f, bool estimateZoom, Matrix& step) {
  // The unknowns are ordered as three turns, three moves unless a tripod, then the zoom. That
  // makes 3 to 7 of them, and ApplyStep relies on the same order.
  const int moves = o.tripod ? 0 : 3, count = 3 + moves + (estimateZoom ? 1 : 0);
  const int frozen = FrozenUnknowns(o, f);
  const FrameCamera camera(o, f);
  const double rowScale = camera.RowScale();
  Matrix normal(count, count), right(count, 1);
  std::vector<double> row(count);
  int rows = 0;
  ObservationSlopes partials;
  for (const auto& tracker : o.trackers) {
    if (!tracker->CountsAt(f)) continue;
    camera.Linearise(*tracker, partials);
    if (!IsFinite(partials.residual)) continue;
    const double w = tracker->obs[f].weight;
    for (int axis = 0; axis < 2; ++axis) {
      const double scale = axis == 0 ? w * rowScale : w;
      const auto of = [axis](const MvPoint& p) { return axis == 0 ? p.x : p.y; };
      // A frozen unknown keeps its place with a zero slope, so the indices in the step never
      // shift. Its row and column of the normal matrix are then zero, which the solver below has
      // to cope with.
      for (int k = 0; k < 3; ++k) row[k] = (frozen & (1 << k)) ? 0 : of(partials.by[kByTurn + k]) * scale;
      for (int k = 0; k < moves; ++k) row[3 + k] = (frozen & (8 << k)) ? 0 : of(partials.by[kByMove + k]) * scale;
      // The unknown is the multiple focalAt, so the slope by focal value is scaled by the lens's
      // focal: at focal 2, a change of 0.1 in the multiple changes the focal value by 0.2.
      if (estimateZoom) row[count - 1] = of(partials.by[kByFocal]) * o.lens->focal * scale;
      const double residual = of(partials.residual) * scale;
      for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) normal(i, j) += row[i] * row[j];
        right[i] += row[i] * residual;
      }
    }
    rows += 2;
  }
  // Each usable tracker gives two rows, so seven unknowns need four trackers, six need three, and
  // a tripod without zoom needs two.
  if (rows < count) return false;
  return normal.SvdSolve(step, right, nullptr, -1e-6) >= 0;
}

void ApplyStep(CrankObject& o, int f, const Matrix& x, double lambda, bool estimateZoom) {
  o.Turn(f, Vector{x[0], x[1], x[2]} * lambda);
  // Moves are solved in units of the world size, which lets one convergence threshold serve turns
  // and moves alike: an entry of 0.01 in a world of size 50 moves the camera by 0.5.
  if (!o.tripod) o.pos[f] += Vector{x[3], x[4], x[5]} * (lambda * o.worldSize);
  if (estimateZoom) o.lens->focalAt[f] += lambda * x[x.M() - 1];
}

/// One step of the refinement: the system solved afresh, unless retrying its solution at another factor, and applied.
/// 1 converged, 0 not yet, -1 failed (too few rows, a failed solve, or a step that is not finite).
int FrameStep(CrankObject& o, int f, bool estimateZoom, Matrix& step, bool retry, double lambda) {
  // A retry reuses the step solved at the last accepted pose, so the caller must have restored
  // that pose first.
  if (!retry && !SolveStep(o, f, estimateZoom, step)) return -1;
  ApplyStep(o, f, step, lambda, estimateZoom);
  double largest = 0;
  for (size_t i = 0; i < step.Count(); ++i) largest = std::max(largest, std::abs(step[i]));
  if (!std::isfinite(largest)) return -1;
  return lambda * largest < kConverged ? 1 : 0;
}

// The camera's own sums, measured by projected points or, for a 360 lens, by directions in their tangent planes.
double WeightedFrameError(const CrankObject& o, int f) {
  const FrameCamera camera(o, f);
  double sum = 0, weights = 0;
  for (const auto& tracker : o.trackers) {
    if (!tracker->CountsAt(f)) continue;
    const MvPoint r = camera.Residual(*tracker);
    if (!IsFinite(r)) continue;
    // Weights are squared because the rows of SolveStep are scaled by the weight itself. Weights 1
    // and 2 with squared sizes 4 and 1 give sqrt(8 / 5), about 1.26.
    const double w2 = static_cast<double>(tracker->obs[f].weight) * tracker->obs[f].weight;
    sum += w2 * camera.SquaredSize(r);
    weights += w2;
  }
  return weights == 0 ? 0 : std::sqrt(sum / weights);
}

bool EstimatesZoom(CrankLens& lens, int f, bool lensHasFrames) {
  switch (lens.fovMode) {
    case FovMode::Known: return false;
    case FovMode::Fixed:
    case FovMode::Estimate: return !lensHasFrames;
    case FovMode::Zoom:
      if (!lens.fovLock.empty() && lens.fovLock[f] != 0) {
        // A locked zoom frame takes its value here, before any pose is found: a lock of 3 with a
        // lens focal of 2 stores 1.5. Returning false then keeps the later steps from changing it.
        lens.focalAt[f] = lens.fovLock[f] / lens.focal;
        return false;
      }
      return true;
  }
  return false;
}

// Picks the method by tripod and lens type. For an ordinary moving camera the three-point search
// goes first, and a projection matrix fitted to the trackers is split into a pose only when that
// search fails.
bool FirstPose(CrankModel& model, int object, int f, bool estimateZoom) {
  CrankObject& o = *model.obj[object];
  if (o.tripod) {
    return o.lens->vr360 ? VRTripodFrame(model, object, f) : TripodFrameFromDirections(model, object, f, estimateZoom);
  }
  if (o.lens->vr360) return EstimateVRFramePose(model, object, f);
  if (ResectFrame(model, object, f, estimateZoom)) return true;
  Matrix projection;
  if (!ResectFromTrackers(o, f, projection)) return false;
  Matrix3 rotation;
  Vector position;
  const double focal = DecomposeProjection(o, f, projection, rotation, position);
  o.SetRotation(f, rotation);
  o.pos[f] = position;
  o.UpdateWorldRotations(f);
  // A focal value that is not finite and positive is dropped, leaving the zoom as it was while the
  // rotation and position are still used.
  if (estimateZoom && std::isfinite(focal) && focal > 0) o.lens->focalAt[f] = focal / o.lens->focal;
  return true;
}

}  // namespace

double FrameImageError(const CrankModel& model, int object, int f) {
  const CrankObject& o = *model.obj[object];
  return o.lens->vr360 ? VRFrameImageError(model, object, f) : WeightedFrameError(o, f);
}

double VRFrameImageError(const CrankModel& model, int object, int f) {
  return WeightedFrameError(*model.obj[object], f);
}

int VRFrameStep(CrankModel& model, int object, int f, Matrix& system, bool retry, double lambda) {
  // A 360 lens has no zoom unknown.
  return FrameStep(*model.obj[object], f, false, system, retry, lambda);
}

bool RefineFramePose(CrankModel& model, int object, int f, bool estimateZoom) {
  CrankObject& o = *model.obj[object];
  // Locks go on before the first save, so the starting pose already meets them; FrozenUnknowns
  // then keeps the steps from moving the locked values.
  ApplyFrameLocks(o, f);
  FramePose accepted = SavePose(o, f);
  double previous = FrameImageError(model, object, f);
  double lambda = 1;
  Matrix step;
  bool retry = false;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const int status = o.lens->vr360 ? VRFrameStep(model, object, f, step, retry, lambda)
                                     : FrameStep(o, f, estimateZoom, step, retry, lambda);
    // A failure can show after the step was applied, so the pose is put back here.
    if (status < 0) {
      RestorePose(o, f, accepted);
      return false;
    }
    // A converged step stays applied without its error being measured, since no entry of it
    // reaches 1e-6.
    if (status > 0) return true;
    const double error = FrameImageError(model, object, f);
    // Written as a negation so that an error that is not a number is rejected as well. The same
    // step is then tried shorter from the accepted pose; if 0.3 succeeds, the next fresh step
    // starts at 0.6.
    if (!(error <= previous)) {
      lambda *= kShrink;
      if (lambda < kSmallestStep) return false;
      RestorePose(o, f, accepted);
      retry = true;
    } else {
      accepted = SavePose(o, f);
      previous = error;
      lambda = std::min(1.0, 2 * lambda);
      retry = false;
    }
  }
  return false;
}

bool EstimateFrame(CrankModel& model, int object, int f, int source, bool lensHasFrames) {
  CrankObject& o = *model.obj[object];
  CrankLens& lens = *o.lens;
  const bool estimateZoom = EstimatesZoom(lens, f, lensHasFrames);
  if (source >= 0) {
    o.rot[f] = o.rot[source];
    o.pos[f] = o.pos[source];
    if (!o.angles.empty()) o.angles[f] = o.angles[source];
    if (estimateZoom) lens.focalAt[f] = lens.focalAt[source];
  } else if (!FirstPose(model, object, f, estimateZoom)) {
    return false;
  }
  // The frame and its lens frame become valid only after refinement succeeds, so a failed frame
  // keeps its earlier validity even though its pose values may have been overwritten.
  if (!RefineFramePose(model, object, f, estimateZoom)) return false;
  o.SetValid(f);
  lens.MarkValid(f);
  return true;
}
