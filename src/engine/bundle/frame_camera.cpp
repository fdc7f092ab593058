/*
 * Predicts where a tracker appears in one frame and linearises that prediction. The constructors
 * reduce every kind of object to one map into camera coordinates, q = cameraFromObject_ * p +
 * offset_, copied from the poses, so a camera must be built anew after a pose changes. ToCamera,
 * IdealPoint and the lens distortion follow in turn; Linearise takes the same path, then carries
 * gradients back from the image to q and on to the unknowns. A 360-degree lens compares directions
 * on the sphere instead.
 */
#include "engine/bundle/frame_camera.h"

#include <algorithm>

#include "engine/bundle/sphere.h"

using Kind = CrankObject::Kind;

FrameCamera::FrameCamera(const CrankObject& object, int frame) : FrameCamera(object, frame, nullptr) {
  if (lens_.lensType != kLensClassic) own_.Init(lens_.ParamsAt(frame), lens_.aspect);
}

FrameCamera::FrameCamera(const CrankObject& object, int frame, std::nullptr_t)
    : object_(object),
      lens_(*object.lens),
      frame_(frame),
      cameraFromObject_(object.rot[frame]),
      offset_(object.pos[frame]),
      turnAxes_(object.TurnAxes(frame)),
      focal_(lens_.FocalAt(frame)),
      anaDist_(lens_.anaDistChannel ? lens_.anaDistChannel->ValueAt(frame) : 0),
      rowScale_(lens_.vr360 ? 1 : lens_.aspect) {
  // For a camera at c, q = R (p - c), so the offset is -R c.
  if (object.IsCamera()) {
    offset_ = -(cameraFromObject_ * offset_);
  } else if (object.kind == Kind::InWorld) {
    // Chains both poses: q = Rc (Ro p + t - c). The rows of turnAxes_ are turned by Rc too,
    // because LinearisePose multiplies them with vectors in camera coordinates.
    const CrankObject& camera = object.Camera();
    cameraFromObject_ = camera.rot[frame] * cameraFromObject_;
    offset_ = camera.rot[frame] * (offset_ - camera.pos[frame]);
    turnAxes_ = turnAxes_ * camera.rot[frame].Transposed();
    cameraTurnAxes_ = camera.TurnAxes(frame);
  }
}

FrameCamera::FrameCamera(const CrankObject& object, int frame, LensEvaluator& evaluator)
    : FrameCamera(object, frame, nullptr) {
  // Borrowed, not copied: this camera holds good only until the evaluator is loaded with another
  // lens or other parameters.
  if (lens_.lensType != kLensClassic) advanced_ = &evaluator.For(lens_, frame);
}

const SolverLens& LensEvaluator::For(const CrankLens& lens, int frame) {
  LensParams params = lens.ParamsAt(frame);
  if (&lens != lens_ || !(params == loaded_)) {
    evaluator_.Init(params, lens.aspect);
    lens_ = &lens;
    loaded_ = std::move(params);
  }
  return evaluator_;
}

Vector FrameCamera::ToCamera(const CrankTracker& tracker) const {
  const Vector turned = cameraFromObject_ * tracker.pos;
  // A far tracker is a direction, so the camera's position does not shift it; on a moving object
  // the offset still counts.
  return tracker.far && object_.IsCamera() ? turned : turned + offset_;
}

MvPoint FrameCamera::IdealPoint(const Vector& q, bool far) const {
  // Points in front have negative z. For a near point with focal_ 2, aspect 1.5, anaDist_ 1 and q
  // = (1, 1, -4), the result is (0.5, -0.6): anaDist_ lengthens only the vertical depth, from 4 to
  // 5.
  return {focal_ * q.x / -q.z, -lens_.aspect * focal_ * q.y / ((far ? 0 : anaDist_) - q.z)};
}

MvPoint FrameCamera::Observed(const CrankTracker& tracker) const {
  return lens_.calcRollingShutter ? tracker.ShutterCorrected(frame_, lens_.rollingShutter)
                                  : tracker.obs[frame_].Point();
}

MvPoint FrameCamera::Project(const CrankTracker& tracker) const {
  if (lens_.vr360) return VRImagePoint(ToCamera(tracker));
  const MvPoint ideal = IdealPoint(ToCamera(tracker), tracker.far);
  return advanced_->isAdvanced ? advanced_->Distort(ideal, focal_)
                               : ClassicDistortion(lens_.classic, lens_.aspect * lens_.aspect, focal_, ideal,
                                                   lens_.calculate[kClassicCubic], nullptr);
}

MvPoint FrameCamera::Residual(const CrankTracker& tracker) const {
  if (!lens_.vr360) return Observed(tracker) - Project(tracker);
  const auto [first, second] = VRTangentBasis(VRDirection(tracker.obs[frame_].Point()));
  const Vector direction = Normalized(ToCamera(tracker));
  return {-Dot(first, direction), -Dot(second, direction)};
}

std::array<Vector, 2> FrameCamera::LineariseSphere(const CrankTracker& tracker, const Vector& q,
                                                   MvPoint& residual) const {
  const auto [first, second] = VRTangentBasis(VRDirection(tracker.obs[frame_].Point()));
  const double length = Length(q);
  const Vector direction = q / length;
  residual = {-Dot(first, direction), -Dot(second, direction)};
  // Gradients of the predicted components, not of the residual: a.q/|q| has the gradient (a - d
  // (a.d)) / |q|, and residual holds -(a.d), hence the plus.
  return {(first + direction * residual.x) / length, (second + direction * residual.y) / length};
}

std::array<Vector, 2> FrameCamera::ChainToCamera(const CrankTracker& tracker, const Vector& q, const MvPoint& ideal,
                                                 const LensJacobian& J) const {
  // u and v are the gradients of ideal.x and ideal.y by q, which the lens Jacobian then mixes into
  // those of the distorted point.
  const double nearU = 1 / -q.z, nearV = 1 / ((tracker.far ? 0 : anaDist_) - q.z);
  const Vector u{focal_ * nearU, 0, ideal.x * nearU}, v{0, -lens_.aspect * focal_ * nearV, ideal.y * nearV};
  return {u * J.dx.x + v * J.dy.x, u * J.dx.y + v * J.dy.y};
}

MvPoint FrameCamera::VerticalOffsetSlope(const CrankTracker& tracker, const Vector& q, const MvPoint& ideal,
                                         const LensJacobian& J) const {
  const double nearV = 1 / ((tracker.far ? 0 : anaDist_) - q.z);
  return tracker.far ? MvPoint{} : J.dy * (-ideal.y * nearV);
}

// The exact derivative of the corrected observation's move, velocity * (0.5 obs.y / stretch), by the shutter.
MvPoint FrameCamera::ShutterSlope(const CrankTracker& tracker) const {
  const MvPoint velocity = tracker.VelocityAt(frame_);
  // The shutter s also stands in the stretch, and s / (1 + c s) has the derivative 1 / (1 + c
  // s)^2, hence the square below.
  const double stretch = 1 + 0.5 * lens_.rollingShutter * velocity.y;
  return velocity * (0.5 * tracker.obs[frame_].y / (stretch * stretch));
}

void FrameCamera::Linearise(const CrankTracker& tracker, ObservationSlopes& out) const {
  const Vector q = ToCamera(tracker);
  if (lens_.vr360) {
    // Only the tracker and pose slots are written on this path; the lens slots keep what they
    // held.
    LinearisePose(tracker, q, LineariseSphere(tracker, q, out.residual), out);
    return;
  }
  const MvPoint ideal = IdealPoint(q, tracker.far);
  LensJacobian byIdeal;
  // Cleared because a later step adds to it: ideal is proportional to focal_, so the focal's share
  // through the ideal point is the Jacobian times ideal / focal_.
  out.by[kByFocal] = {};
  if (advanced_->isAdvanced) {
    out.residual =
        Observed(tracker) - advanced_->DistortPartials(ideal, focal_, byIdeal, std::span(out.by).subspan(kByLens));
  } else {
    // by[kByFocal] gets only what the focal factor does apart from moving the ideal point.
    ClassicSlopes slopes;
    out.residual = Observed(tracker) - ClassicDistortion(lens_.classic, lens_.aspect * lens_.aspect, focal_, ideal,
                                                         lens_.calculate[kClassicCubic], &slopes);
    byIdeal = slopes.byPoint;
    out.by[kByFocal] = slopes.byFocal;
    std::ranges::copy(slopes.byParam, out.by.begin() + kByLens);
  }
  // A fisheye sees only the viewing angle, which the focal factor does not change.
  if (lens_.lensType < kLensFisheyeStereographic) out.by[kByFocal] += byIdeal * ideal / focal_;
  out.by[kByAnaDist] = VerticalOffsetSlope(tracker, q, ideal, byIdeal);
  if (lens_.calcRollingShutter) out.by[kByShutter] = ShutterSlope(tracker);
  LinearisePose(tracker, q, ChainToCamera(tracker, q, ideal, byIdeal), out);
}

// Turning a vector w about an axis changes g.w at the rate axis.(w x g).
void FrameCamera::LinearisePose(const CrankTracker& tracker, const Vector& q, const std::array<Vector, 2>& gradients,
                                ObservationSlopes& out) const {
  const auto& [gx, gy] = gradients;
  const auto put = [](MvPoint* slots, const Vector& x, const Vector& y, double scale) {
    slots[0] = {x.x * scale, y.x * scale};
    slots[1] = {x.y * scale, y.y * scale};
    slots[2] = {x.z * scale, y.z * scale};
  };
  // Positions are solved in units of the world size, so their slopes are multiplied by it; turns
  // are not lengths and take 1.
  const double size = object_.worldSize;
  const Vector localX = cameraFromObject_.TransposedTimes(gx), localY = cameraFromObject_.TransposedTimes(gy);
  // A camera's turn swings all of q, its offset included; an object turns about its own origin, so
  // its offset is left out.
  const Vector turned = object_.IsCamera() ? q : q - offset_;
  put(out.byTracker.data(), localX, localY, size);
  put(&out.by[kByTurn], turnAxes_ * Cross(turned, gx), turnAxes_ * Cross(turned, gy), 1);
  if (object_.IsCamera()) {
    // Moving the camera shifts q by -R dc, the opposite of moving the point, and leaves a far
    // point where it is.
    put(&out.by[kByMove], localX, localY, tracker.far ? 0 : -size);
  } else if (object_.kind == Kind::InCamera) {
    put(&out.by[kByMove], gx, gy, size);
  } else {
    const CrankObject& camera = object_.Camera();
    const Vector worldX = camera.rot[frame_].TransposedTimes(gx), worldY = camera.rot[frame_].TransposedTimes(gy);
    put(&out.by[kByMove], worldX, worldY, size);
    // The camera's turn swings the whole of q, and its move is measured in the camera's own world
    // size, not the object's.
    put(&out.by[kByCameraTurn], cameraTurnAxes_ * Cross(q, gx), cameraTurnAxes_ * Cross(q, gy), 1);
    put(&out.by[kByCameraMove], worldX, worldY, -camera.worldSize);
  }
}

Matrix3 RotationPartials(const CrankObject& object, int frame, const Vector& w) {
  // Column k is the change of the turned w by turn rate k, axis k crossed with rot * w. The
  // object's axes are not yet in camera coordinates here, so the camera's rotation is applied to
  // the finished product.
  const Matrix3 partials = Matrix3::Skew(-(object.rot[frame] * w)) * object.TurnAxes(frame).Transposed();
  return object.kind == Kind::InWorld ? object.Camera().rot[frame] * partials : partials;
}
