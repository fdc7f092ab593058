// The image model: how one object's trackers appear on one frame, and how that changes with every unknown.
#pragma once

#include <array>

#include "engine/bundle/crank_object.h"
#include "engine/lens/solver_lens.h"

/// Places in ObservationSlopes::by.
enum PartialSlot {
  kByTurn = 0,  ///< three, as in CrankObject::Turn
  kByMove = 3,  ///< three, in units of worldSize
  kByCameraTurn = 6,
  kByCameraMove = 9,  ///< these six only for an InWorld object
  kByFocal = 12,      ///< the frame's FocalAt
  kByAnaDist,
  kByShutter,
  kByLens,  ///< each ClassicParam, or each parameter of another lens type
  kPartialSlots = kByLens + kMaxLensParams
};

/// One observation, unweighted and with no lock applied: residual - sum of (partial * step) is the residual after a
/// small step. For a 360 lens both rows are angles, and the lens slots are not set.
struct ObservationSlopes {
  MvPoint residual;                  ///< observed - predicted
  std::array<MvPoint, 3> byTracker;  ///< in units of the object's worldSize
  std::array<MvPoint, kPartialSlots> by;
};

/// The distortion of a lens other than Classic for a run of frames, built again only for another lens or for a frame
/// whose lens values differ from those it was built from: building it costs far more than using it. One thread's.
class LensEvaluator {
 public:
  const SolverLens& For(const CrankLens& lens, int frame);

 private:
  const CrankLens* lens_ = nullptr;
  LensParams loaded_;
  SolverLens evaluator_;
};

/// A snapshot of the pose and lens; make a new one after changing either. Threads may share it.
class FrameCamera {
 public:
  FrameCamera(const CrankObject& object, int frame);
  /// With the distortion taken from `evaluator`, which must outlive the camera and not move to another frame before.
  FrameCamera(const CrankObject& object, int frame, LensEvaluator& evaluator);
  FrameCamera(const FrameCamera&) = delete;

  Vector ToCamera(const CrankTracker& tracker) const;
  /// Where a camera-space point meets the image before distortion.
  MvPoint IdealPoint(const Vector& q, bool far) const;
  /// The observation, with the rolling shutter corrected when it is being calculated.
  MvPoint Observed(const CrankTracker& tracker) const;
  /// Where the tracker appears in the image, distortion included. Not finite for a point in the camera's plane.
  MvPoint Project(const CrankTracker& tracker) const;
  /// Observed - predicted.
  MvPoint Residual(const CrankTracker& tracker) const;
  /// The square of a residual in half image widths, or in radians for a 360 lens.
  double SquaredSize(const MvPoint& r) const { return r.x * r.x + r.y * r.y / (rowScale_ * rowScale_); }
  /// What the x row is multiplied by to have the units of the y row.
  double RowScale() const { return rowScale_; }
  double Focal() const { return focal_; }
  /// The distortion of a lens other than Classic.
  const SolverLens& Evaluator() const { return *advanced_; }
  void Linearise(const CrankTracker& tracker, ObservationSlopes& out) const;

  // The parts of Linearise.
  /// The gradients of the distorted x and y by the camera-space point q, from the distortion's derivative J by the
  /// ideal point.
  std::array<Vector, 2> ChainToCamera(const CrankTracker& tracker, const Vector& q, const MvPoint& ideal,
                                      const LensJacobian& J) const;
  /// The derivative of the distorted point by the value added to the depth that the vertical coordinate sees.
  MvPoint VerticalOffsetSlope(const CrankTracker& tracker, const Vector& q, const MvPoint& ideal,
                              const LensJacobian& J) const;
  /// The derivative of the corrected residual by the rolling shutter.
  MvPoint ShutterSlope(const CrankTracker& tracker) const;
  /// For a 360 lens: the residual, in radians along the observed direction's tangent basis, and its gradients by q.
  std::array<Vector, 2> LineariseSphere(const CrankTracker& tracker, const Vector& q, MvPoint& residual) const;
  /// The pose and tracker slots, from the gradients of the residual's two rows by q.
  void LinearisePose(const CrankTracker& tracker, const Vector& q, const std::array<Vector, 2>& gradients,
                     ObservationSlopes& out) const;

 private:
  /// The pose alone, with no distortion.
  FrameCamera(const CrankObject& object, int frame, std::nullptr_t);

  const CrankObject& object_;
  const CrankLens& lens_;
  int frame_;
  Matrix3 cameraFromObject_;
  Vector offset_;
  Matrix3 turnAxes_, cameraTurnAxes_;  // in camera space
  double focal_, anaDist_, rowScale_;
  SolverLens own_;
  const SolverLens* advanced_ = &own_;
};

/// Column k is the derivative of rot * w by the frame's rotation unknown k; in camera space for an InWorld object.
Matrix3 RotationPartials(const CrankObject& object, int frame, const Vector& w);
