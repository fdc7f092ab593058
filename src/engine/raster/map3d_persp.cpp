/*
 * Projects points from a free 3-D eye, pinhole or orthographic, into window pixels and turns
 * pixels back into rays and points. The constructor reduces the eye to a pixel mapping and a
 * projection diagonal, and Setup joins a model's transform to the inverse of the eye's. Projection
 * then goes from camera space through the diagonal to normalised coordinates and on to pixels; Ray
 * and PointInEye undo those steps.
 */
#include "engine/raster/map3d_persp.h"

#include <algorithm>
#include <cmath>

double PerspEye::Focal() const { return 1 / std::tan(fieldOfView / 2); }

PerspEye::PixelMapping PerspEye::Pixels() const {
  const double halfWidth = width / 2.0, halfHeight = height / 2.0;
  // The half pixel puts pixel centres at whole numbers: with width 100, zoom 1 and no pan, -1 maps
  // to -0.5 and 1 to 99.5.
  return {zoom * halfWidth, zoom * halfHeight, (halfWidth - 0.5) - zoom * offset.x * halfWidth,
          (halfHeight - 0.5) + zoom * offset.y * halfHeight};
}

PerspEye::ProjectionDiagonal PerspEye::Diagonal() const {
  const double aspect = double(width) / height * pixelAspect;
  if (orthographic) return {2 / orthoWidth, -(2 / orthoWidth) * aspect, 0};
  const double focal = Focal();
  return {focal, -aspect * focal, -1};
}

double PerspEye::DepthNear() const { return std::max(nearClip, 1e-9); }

// At least twice the near distance, so f - n in BufferDepth stays above zero even when farClip is
// not beyond nearClip.
double PerspEye::DepthFar() const { return std::max(farClip, DepthNear() * 2); }

double PerspEye::OrthoDepthRange() const { return 1e7 * std::max(orthoWidth, 1.0); }

double PerspEye::BufferDepth(double z) const {
  // As the eye's projection maps z into -1..1, and the viewport that into 0..1.
  double ndc;
  if (orthographic) {
    ndc = -z / OrthoDepthRange();
  } else {
    const double n = DepthNear(), f = DepthFar();
    // With n = 1 and f = 3, z = -1 gives 2 - 3 = -1 and z = -3 gives 2 - 1 = 1.
    ndc = (f + n) / (f - n) + 2 * f * n / ((f - n) * z);
  }
  return (ndc + 1) / 2;
}

Map3DPersp::Map3DPersp(const PerspEye& eye) : eye_(eye), focal_(eye.Focal()) {
  // Raised before Pixels and Diagonal run, because Diagonal and FromWindow divide by the size.
  if (eye_.width < 1) eye_.width = 1;
  if (eye_.height < 1) eye_.height = 1;
  pixels_ = eye_.Pixels();
  diagonal_ = eye_.Diagonal();
  cameraFromWorld_ = toCamera_ = Transform::Invert(eye_.worldFromEye);
  nearClip_ = eye_.orthographic ? -INFINITY : 0;
}

void Map3DPersp::Setup(const Transform& model, int, int&) { toCamera_ = cameraFromWorld_ * model; }

MvPoint Map3DPersp::ToWindow(double u, double v) const {
  return {pixels_.scaleX * u + pixels_.offsetX, pixels_.offsetY - pixels_.scaleY * v};
}

MvPoint Map3DPersp::FromWindow(const MvPoint& at) const {
  return {((at.x + 0.5) * 2 / eye_.width - 1) / eye_.zoom + eye_.offset.x,
          eye_.offset.y - ((at.y + 0.5) * 2 / eye_.height - 1) / eye_.zoom};
}

Projected Map3DPersp::ProjectFromCamera(const Vector& p) const {
  if (eye_.orthographic) return {ToWindow(diagonal_.x * p.x, -diagonal_.y * p.y), -p.z, true, true};
  const double depth = diagonal_.z * p.z;
  if (depth == 0) return {};
  return {ToWindow(diagonal_.x * p.x / depth, -diagonal_.y * p.y / depth), depth, depth > 0, depth > 0};
}

Projected Map3DPersp::ProjectDirection(const Vector& direction) const {
  const Vector d = DirToCamera(direction);
  // A parallel view has no vanishing point, so the direction becomes an offset from the world
  // origin's place in the camera's frame.
  if (eye_.orthographic) return ProjectFromCamera(d + cameraFromWorld_.t);
  return ProjectFromCamera(d);
}

void Map3DPersp::Ray(const MvPoint& at, Vector& origin, Vector& direction) const {
  const MvPoint n = FromWindow(at);
  const double aspect = double(eye_.width) / eye_.height * eye_.pixelAspect;
  Vector o, d;
  if (eye_.orthographic) {
    const double s = 2 / eye_.orthoWidth;
    o = {n.x / s, n.y / (aspect * s), 0};
    d = {0, 0, -1};
  } else {
    d = Vector{n.x / focal_, n.y / (focal_ * aspect), -1};
    d = d / Length(d);
  }
  origin = TransformPoint(o, eye_.worldFromEye);
  direction = TransformDirection(d, eye_.worldFromEye);
}

Vector Map3DPersp::PointAt(const MvPoint& at, double depth) const {
  return TransformPoint(PointInEye(at, depth), eye_.worldFromEye);
}

Vector Map3DPersp::PointInEye(const MvPoint& at, double depth) const {
  const MvPoint n = FromWindow(at);
  const double aspect = double(eye_.width) / eye_.height * eye_.pixelAspect;
  Vector p;
  if (eye_.orthographic) {
    p = {n.x * eye_.orthoWidth / 2, n.y * eye_.orthoWidth / (2 * aspect), -depth};
  } else {
    const Vector d{n.x / focal_, n.y / (focal_ * aspect), -1};
    // Depth is measured along the ray, so away from the axis it exceeds the -z depth that
    // ProjectFromCamera returns.
    p = d * (depth / Length(d));
  }
  return p;
}
