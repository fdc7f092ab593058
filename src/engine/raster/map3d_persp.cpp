#include "engine/raster/map3d_persp.h"

#include <cmath>

double PerspEye::Focal() const { return 1 / std::tan(fieldOfView / 2); }

Map3DPersp::Map3DPersp(const PerspEye& eye) : eye_(eye), focal_(eye.Focal()) {
  if (eye_.width < 1) eye_.width = 1;
  if (eye_.height < 1) eye_.height = 1;
  cameraFromWorld_ = toCamera_ = Transform::Invert(eye_.worldFromEye);
  nearClip_ = eye_.orthographic ? -INFINITY : 0;
}

void Map3DPersp::Setup(const Transform& model, int, int) { toCamera_ = cameraFromWorld_ * model; }

MvPoint Map3DPersp::ToWindow(double u, double v) const {
  // u and v are normalised device coordinates, v up; the 2-D zoom and pan act on them.
  const double x = ((u - eye_.offset.x) * eye_.zoom + 1) * eye_.width / 2 - 0.5;
  const double y = (1 - (v - eye_.offset.y) * eye_.zoom) * eye_.height / 2 - 0.5;
  return {x, y};
}

MvPoint Map3DPersp::FromWindow(const MvPoint& at) const {
  return {((at.x + 0.5) * 2 / eye_.width - 1) / eye_.zoom + eye_.offset.x,
          eye_.offset.y - ((at.y + 0.5) * 2 / eye_.height - 1) / eye_.zoom};
}

Projected Map3DPersp::ProjectFromCamera(const Vector& p) const {
  const double aspect = double(eye_.width) / eye_.height * eye_.pixelAspect;
  if (eye_.orthographic) {
    const double s = 2 / eye_.orthoWidth;
    return {ToWindow(s * p.x, s * aspect * p.y), -p.z, true, true};
  }
  const double depth = -p.z;
  if (depth == 0) return {};
  Projected result{ToWindow(focal_ * p.x / depth, focal_ * aspect * p.y / depth), depth, depth > 0, depth > 0};
  return result;
}

Projected Map3DPersp::ProjectDirection(const Vector& direction) const {
  const Vector d = DirToCamera(direction);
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
  const MvPoint n = FromWindow(at);
  const double aspect = double(eye_.width) / eye_.height * eye_.pixelAspect;
  Vector p;
  if (eye_.orthographic) {
    p = {n.x * eye_.orthoWidth / 2, n.y * eye_.orthoWidth / (2 * aspect), -depth};
  } else {
    const Vector d{n.x / focal_, n.y / (focal_ * aspect), -1};
    p = d * (depth / Length(d));
  }
  return TransformPoint(p, eye_.worldFromEye);
}
