#include "engine/bundle/frame_camera.h"

#include "engine/bundle/sphere.h"

using Kind = CrankObject::Kind;

FrameCamera::FrameCamera(const CrankObject& object, int frame)
    : object_(object),
      lens_(*object.lens),
      frame_(frame),
      cameraFromObject_(object.rot[frame]),
      offset_(object.pos[frame]),
      turnAxes_(object.TurnAxes(frame)),
      focal_(lens_.FocalAt(frame)),
      anaDist_(lens_.anaDistChannel ? lens_.anaDistChannel->ValueAt(frame) : 0),
      rowScale_(lens_.vr360 ? 1 : lens_.aspect) {
  if (object.IsCamera()) {
    offset_ = -(cameraFromObject_ * offset_);
  } else if (object.kind == Kind::InWorld) {
    const CrankObject& camera = object.Camera();
    cameraFromObject_ = camera.rot[frame] * cameraFromObject_;
    offset_ = camera.rot[frame] * (offset_ - camera.pos[frame]);
    turnAxes_ = turnAxes_ * camera.rot[frame].Transposed();
    cameraTurnAxes_ = camera.TurnAxes(frame);
  }
  if (lens_.lensType == kLensClassic) {
    squash_ = 1 / ClassicVertScale(lens_.classic, focal_);
  } else {
    advanced_.Init(lens_.ParamsAt(frame), lens_.aspect);
  }
}

Vector FrameCamera::ToCamera(const CrankTracker& tracker) const {
  const Vector turned = cameraFromObject_ * tracker.pos;
  return tracker.far && object_.IsCamera() ? turned : turned + offset_;
}

MvPoint FrameCamera::IdealPoint(const Vector& q, bool far) const {
  return {focal_ * q.x / -q.z, -lens_.aspect * focal_ * q.y / ((far ? 0 : anaDist_) - q.z)};
}

MvPoint FrameCamera::Observed(const CrankTracker& tracker) const {
  return lens_.calcRollingShutter ? tracker.ShutterCorrected(frame_, lens_.rollingShutter)
                                  : tracker.obs[frame_].Point();
}

// The Classic lens without the inverse tables that SolverLens would build. With `out` it also gives the derivatives;
// by[kByFocal] gets only what the focal factor does apart from moving the ideal point.
MvPoint FrameCamera::ClassicDistort(const MvPoint& ideal, LensJacobian* dPoint, ObservationPartials* out) const {
  const LensParams& k = lens_.classic;
  const MvPoint p{ideal.x, ideal.y * squash_};
  const double shrink = k.zoomingDistortion ? 1 / (focal_ * focal_) : 1;
  const MvPoint stretched{lens_.aspect * lens_.aspect * shrink * p.x, k.eccentricity * shrink * p.y};
  const double s = Dot(p, stretched);
  const bool hasCubic = (k.cubic != 0 || lens_.calculate[kClassicCubic]) && k.eccentricity >= 0;
  const double root = hasCubic ? std::sqrt(s) : 0, factor = 1 + s * (k.quadratic + k.cubic * root + k.quartic * s);
  if (out) {
    const MvPoint byS = p * (k.quadratic + 1.5 * k.cubic * root + 2 * k.quartic * s);
    const MvPoint byY = MvPoint{0, factor} + byS * (2 * stretched.y);
    *dPoint = {MvPoint{factor, 0} + byS * (2 * stretched.x), byY * squash_};
    // The squash is ref / (slope * (ref - focal) + focal).
    const MvPoint bySquash = byY * (ideal.y * squash_ * squash_ / (k.squashRef * k.squashRef));
    MvPoint* by = &out->by[kByLens];
    by[kClassicQuadratic] = p * s;
    by[kClassicCubic] = p * (s * root);
    by[kClassicQuartic] = p * (s * s);
    by[kClassicCenterU] = {1, 0};
    by[kClassicCenterV] = {0, 1};
    by[kClassicEccentricity] = byS * (p.y * p.y * shrink);
    by[kClassicSquashSlope] = bySquash * (k.squashRef * (focal_ - k.squashRef));
    by[kClassicSquashRef] = bySquash * (focal_ * (1 - k.squashSlope));
    out->by[kByFocal] = bySquash * (k.squashRef * (k.squashSlope - 1));
    if (k.zoomingDistortion) out->by[kByFocal] -= byS * (2 * s / focal_);
  }
  return p * factor + MvPoint{k.centerU, k.centerV};
}

MvPoint FrameCamera::Project(const CrankTracker& tracker) const {
  if (lens_.vr360) return VRImagePoint(ToCamera(tracker));
  const MvPoint ideal = IdealPoint(ToCamera(tracker), tracker.far);
  return advanced_.isAdvanced ? advanced_.Distort(ideal, focal_) : ClassicDistort(ideal, nullptr, nullptr);
}

MvPoint FrameCamera::Residual(const CrankTracker& tracker) const {
  if (!lens_.vr360) return Observed(tracker) - Project(tracker);
  const auto [first, second] = VRTangentBasis(VRDirection(tracker.obs[frame_].Point()));
  const Vector direction = Normalized(ToCamera(tracker));
  return {-Dot(first, direction), -Dot(second, direction)};
}

// Fills the residual and the lens slots. Returns the gradients of the predicted x and y by the camera-space point.
std::array<Vector, 2> FrameCamera::LineariseLens(const CrankTracker& tracker, const Vector& q,
                                                 ObservationPartials& out) const {
  if (lens_.vr360) {
    const auto [first, second] = VRTangentBasis(VRDirection(tracker.obs[frame_].Point()));
    const double length = Length(q);
    const Vector direction = q / length;
    out.residual = {-Dot(first, direction), -Dot(second, direction)};
    return {(first + direction * out.residual.x) / length, (second + direction * out.residual.y) / length};
  }

  const MvPoint ideal = IdealPoint(q, tracker.far);
  LensJacobian byIdeal;
  out.by[kByFocal] = {};
  out.residual =
      Observed(tracker) - (advanced_.isAdvanced
                               ? advanced_.DistortPartials(ideal, focal_, byIdeal, std::span(out.by).subspan(kByLens))
                               : ClassicDistort(ideal, &byIdeal, &out));
  // A fisheye sees only the viewing angle, which the focal factor does not change.
  if (lens_.lensType < kLensFisheyeStereographic) out.by[kByFocal] += byIdeal * ideal / focal_;

  const double nearU = 1 / -q.z, nearV = 1 / ((tracker.far ? 0 : anaDist_) - q.z);
  out.by[kByAnaDist] = tracker.far ? MvPoint{} : byIdeal.dy * (-ideal.y * nearV);
  if (lens_.calcRollingShutter) {
    const MvPoint velocity = tracker.VelocityAt(frame_);
    const double stretch = 1 + 0.5 * lens_.rollingShutter * velocity.y;
    out.by[kByShutter] = velocity * (0.5 * tracker.obs[frame_].y / (stretch * stretch));
  }
  const Vector u{focal_ * nearU, 0, ideal.x * nearU}, v{0, -lens_.aspect * focal_ * nearV, ideal.y * nearV};
  return {u * byIdeal.dx.x + v * byIdeal.dy.x, u * byIdeal.dx.y + v * byIdeal.dy.y};
}

// Turning a vector w about an axis changes g.w at the rate axis.(w x g).
void FrameCamera::Linearise(const CrankTracker& tracker, ObservationPartials& out) const {
  const Vector q = ToCamera(tracker);
  const auto [gx, gy] = LineariseLens(tracker, q, out);
  const auto put = [](MvPoint* slots, const Vector& x, const Vector& y, double scale) {
    slots[0] = {x.x * scale, y.x * scale};
    slots[1] = {x.y * scale, y.y * scale};
    slots[2] = {x.z * scale, y.z * scale};
  };
  const double size = object_.worldSize;
  const Vector localX = cameraFromObject_.TransposedTimes(gx), localY = cameraFromObject_.TransposedTimes(gy);
  const Vector turned = object_.IsCamera() ? q : q - offset_;
  put(out.byTracker.data(), localX, localY, size);
  put(&out.by[kByTurn], turnAxes_ * Cross(turned, gx), turnAxes_ * Cross(turned, gy), 1);
  if (object_.IsCamera()) {
    put(&out.by[kByMove], localX, localY, tracker.far ? 0 : -size);
  } else if (object_.kind == Kind::InCamera) {
    put(&out.by[kByMove], gx, gy, size);
  } else {
    const CrankObject& camera = object_.Camera();
    const Vector worldX = camera.rot[frame_].TransposedTimes(gx), worldY = camera.rot[frame_].TransposedTimes(gy);
    put(&out.by[kByMove], worldX, worldY, size);
    put(&out.by[kByCameraTurn], cameraTurnAxes_ * Cross(q, gx), cameraTurnAxes_ * Cross(q, gy), 1);
    put(&out.by[kByCameraMove], worldX, worldY, -camera.worldSize);
  }
}

Matrix3 RotationPartials(const CrankObject& object, int frame, const Vector& w) {
  const Matrix3 partials = Matrix3::Skew(-(object.rot[frame] * w)) * object.TurnAxes(frame).Transposed();
  return object.kind == Kind::InWorld ? object.Camera().rot[frame] * partials : partials;
}
