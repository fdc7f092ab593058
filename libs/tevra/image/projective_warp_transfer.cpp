#include <cstring>
#include <initializer_list>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/image/field_doubling.h"
#include "tevra/image/projective_warp_internal.h"

namespace projective_warp_internal {

namespace {

/// The calibration matrix the mapping goes through: the camera's own, with the skew of an affine camera and the
/// matrix a B-spline camera carries; the identity for an equirectangular camera, whose rays come from its projection.
Kyr_Matrix33 calibration(const Kyr_Camera& camera) {
  if (camera.type == KYR_EQUIRECTANGULAR_CAMERA) return kyr_mat33_ident_s();
  return kyr_camera_fill_fullmatrix_s(&camera);
}

}  // namespace

bool Transfer::prepare() {
  destLinear = dest->type == KYR_LINEAR_CAMERA, sourceLinear = source->type == KYR_LINEAR_CAMERA;
  destEquirect = dest->type == KYR_EQUIRECTANGULAR_CAMERA;
  sourceEquirect = source->type == KYR_EQUIRECTANGULAR_CAMERA;
  if (!(destLinear || gbCamerafFromCamera(dest, &destF, &buffers[0], &buffers[1])) ||
      !(sourceLinear || gbCamerafFromCamera(source, &sourceF, &buffers[2], &buffers[3])))
    return false;
  // A panorama sees the points behind it through its secondary camera: the one its record names, else the one its
  // projection makes.
  for (int side = 0; side < 2; ++side) {
    const Kyr_Camera* camera = side ? source : dest;
    Kyr_Camera_f& single = side ? sourceF : destF;
    if (camera->type != KYR_EQUIRECTANGULAR_CAMERA) continue;
    single.nonlinear.equirectangular.dual = nullptr;
    const Kyr_Camera* named = camera->nonlinear.equirectangular.dual;
    if (!named) continue;
    if (!gbCamerafFromCamera(named, &secondary[side], &secondaryBuffers[2 * side], &secondaryBuffers[2 * side + 1]))
      return false;
    single.nonlinear.equirectangular.dual = &secondary[side];
  }
  if (sourceF.type == KYR_CUBIC_BSPLINE_CAMERA_INV && sourceF.nonlinear.bspline.support) {
    float* cache = splineCache;
    std::memcpy(sourceF.nonlinear.bspline.support + KYR_CUBIC_BSPLINE_SUPPORT_VALUES, &cache, sizeof cache);
  }
  return true;
}
Transfer::~Transfer() {
  vFreeFourBuffers(buffers[0], buffers[1], buffers[2], buffers[3]);
  vFreeFourBuffers(doubleBuffers[0], doubleBuffers[1], nullptr, nullptr);
  vFreeFourBuffers(secondaryBuffers[0], secondaryBuffers[1], secondaryBuffers[2], secondaryBuffers[3]);
}
bool Transfer::backInDouble(double px, double py, Kyr_Vector3& q, int& code) const {
  if (destDoubleState == 0)
    destDoubleState = kyr_camera_from_cameraf_q(&destF, &destDouble, &doubleBuffers[0], &doubleBuffers[1]) ? 1 : -1;
  if (destDoubleState < 0) return code = KYR_ERR_FAILED, false;
  const Kyr_Vector3 p{px, py, destDouble.zh};
  code = 0;
  return destEquirect ? destDouble.point_backproject(&destDouble, &p, &q, nullptr, &code)
                      : destDouble.point_remove_distortion(&destDouble, &p, &q, nullptr, &code);
}
Transfer::Landing Transfer::operator()(double px, double py, double& x, double& y, int& failure) const {
  if (kind == WARP_MAPPING_IDENTITY) {
    x = px - 0.5, y = py - 0.5;
    return Landing::Mapped;
  }
  if (kind == WARP_MAPPING_AFFINE) {
    // No perspective row: every pixel has a source position, whatever the sign of M22.
    const float zd = static_cast<float>(dest->zh), fx = static_cast<float>(px), fy = static_cast<float>(py);
    x = zRatio * (A[0] * fx + A[1] * fy + A[2] * zd) - 0.5f;
    y = zRatio * (A[3] * fx + A[4] * fy + A[5] * zd) - 0.5f;
    return Landing::Mapped;
  }
  Kyr_Vector3 q{px, py, dest->zh};
  int code = 0;
  // A point that the camera cannot carry (out of range) or that divides by zero lies outside.
  const auto outsideOr = [&](int camera, std::initializer_list<int> outside) {
    for (int o : outside)
      if (camera == o) return Landing::OutsideCleared;
    failure = camera ? camera : KYR_ERR_FAILED;
    return Landing::Failed;
  };
  if (!destLinear) {
    // An equirectangular camera gives the pixel's ray; the others their undistorted image point.
    Kyr_Vector3_f f{static_cast<float>(px), static_cast<float>(py), static_cast<float>(dest->zh)};
    const bool ok = destEquirect ? destF.point_backproject(&destF, &f, &f, destCache, &code)
                                 : destF.point_remove_distortion(&destF, &f, &f, destCache, &code);
    // A point the camera's solve cannot invert (a singular derivative) is one it cannot carry; the mixed driver
    // fails on it.
    if (ok) {
      q = {f.x, f.y, f.z};
    } else if (code != KYR_ERR_NO_SOLUTION || mixed) {
      return mixed ? outsideOr(code, {KYR_ERR_OUT_OF_RANGE})
                   : outsideOr(code, {KYR_ERR_OUT_OF_RANGE, KYR_ERR_DIVISION_BY_ZERO});
    } else if (!backInDouble(px, py, q, code)) {
      return outsideOr(code, {KYR_ERR_OUT_OF_RANGE});
    }
  }
  // q' in single precision; the mixed driver recomputes a point that lands on the source plane in double.
  Kyr_Vector3 m{};
  {
    const float qx = static_cast<float>(q.x), qy = static_cast<float>(q.y), qz = static_cast<float>(q.z);
    m = {M.xx * qx + M.xy * qy + M.xz * qz, M.yx * qx + M.yy * qy + M.yz * qz, M.zx * qx + M.zy * qy + M.zz * qz};
  }
  if (mixed && m.z == 0)
    m = {M.xx * q.x + M.xy * q.y + M.xz * q.z, M.yx * q.x + M.yy * q.y + M.yz * q.z,
         M.zx * q.x + M.zy * q.y + M.zz * q.z};
  if (sourceEquirect) {
    // The panorama sees every direction: only a ray of no direction has no source position.
    if (m.z == 0 && m.x == 0 && m.y == 0) return Landing::OutsideKept;
    Kyr_Vector3_f f{static_cast<float>(m.x), static_cast<float>(m.y), static_cast<float>(m.z)};
    if (!sourceF.point_project(&sourceF, &f, &f, sourceCache, nullptr, nullptr, &code))
      return mixed ? outsideOr(code, {KYR_ERR_OUT_OF_RANGE})
                   : outsideOr(code, {KYR_ERR_OUT_OF_RANGE, KYR_ERR_DIVISION_BY_ZERO});
    x = f.x - 0.5, y = f.y - 0.5;
    return Landing::Mapped;
  }
  // Between linear cameras a point on or behind the source's image plane is outside; with camera models a point
  // exactly on it is outside with its bit kept.
  // The mixed driver carries such a point on (its z recomputed in double precision when it was 0).
  if (m.z == 0 && !(destLinear && sourceLinear) && !mixed) return Landing::OutsideKept;
  if (destEquirect) {
    // A ray from behind the view's central direction reaches no perspective source.
    Kyr_Vector3_f f{static_cast<float>(m.x), static_cast<float>(m.y), static_cast<float>(m.z)};
    Kyr_Vector3_f seen{};
    if (!destF.point_project(&destF, &f, &seen, nullptr, nullptr, nullptr, &code) ||
        kyr_cameraf_equirect_point_behind(const_cast<Kyr_Camera_f*>(&destF), seen.x, seen.y))
      return Landing::OutsideKept;
  }
  // Between linear cameras a point behind the source is outside; a camera model takes q' as the homogeneous point
  // it is, so a homography and its negative map alike.
  if (destLinear && sourceLinear ? !(m.z > 0) : m.z == 0) return Landing::OutsideCleared;
  Kyr_Vector3 s{m.x * source->zh / m.z, m.y * source->zh / m.z, source->zh};
  if (!sourceLinear) {
    Kyr_Vector3_f f{static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.z)};
    if (!sourceF.point_add_distortion(&sourceF, &f, &f, sourceCache, &code))
      return mixed ? outsideOr(code, {KYR_ERR_OUT_OF_RANGE})
                   : outsideOr(code, {KYR_ERR_OUT_OF_RANGE, KYR_ERR_DIVISION_BY_ZERO});
    s = {f.x, f.y, f.z};
  }
  x = s.x - 0.5, y = s.y - 0.5;
  return Landing::Mapped;
}

int displacementAt(const Kyr_Image* field, int64_t row, int64_t column, double& dx, double& dy) {
  dx = dy = 0;
  const int64_t r = row - field->offset_y, c = column - field->offset_x;
  // Only a pixel that lies inside the field reads it, so only such a pixel can find it unreadable.
  if (r < 0 || c < 0 || r >= int64_t(field->height) || c >= int64_t(field->width)) return 0;
  if (field->type != KYR_INT && field->type != KYR_FLOAT && field->type != KYR_DOUBLE) return KYR_ERR_BAD_IMAGE_TYPE;
  // Two values a pixel are read: a field of fewer channels would be read past the end of its rows, one of more
  // at the wrong places.
  if (field->format != KYR_FORMAT_VFIELD2D && field->format != KYR_FORMAT_GREY_ALPHA) return KYR_ERR_BAD_IMAGE_FORMAT;
  const unsigned char* line = kyr_image_row(field, static_cast<uint64_t>(r));
  switch (field->type) {
    case KYR_INT: {
      const auto* v = reinterpret_cast<const int32_t*>(line) + 2 * c;
      dx = v[0], dy = v[1];
      break;
    }
    case KYR_FLOAT: {
      const auto* v = reinterpret_cast<const float*>(line) + 2 * c;
      dx = v[0], dy = v[1];
      break;
    }
    default: {
      const auto* v = reinterpret_cast<const double*>(line) + 2 * c;
      dx = v[0], dy = v[1];
      break;
    }
  }
  return 0;
}

Kyr_Bool bCombineHomogCameras(const Kyr_Camera& dest, const double* homography, const Kyr_Camera& source,
                              CombinedMapping& out) {
  const Kyr_Matrix33 H = homography
                             ? Kyr_Matrix33{homography[0], homography[1], homography[2], homography[3], homography[4],
                                            homography[5], homography[6], homography[7], homography[8]}
                             : kyr_mat33_ident_s();
  out.linearCameras = dest.type == KYR_LINEAR_CAMERA && source.type == KYR_LINEAR_CAMERA;
  const bool scaledIdentity =
      H.xx == H.zz && H.yy == H.zz && H.xy == 0 && H.xz == 0 && H.yx == 0 && H.yz == 0 && H.zx == 0 && H.zy == 0;
  const bool sameCamera = &dest == &source || (dest.x0 == source.x0 && dest.y0 == source.y0 && dest.fx == source.fx &&
                                               dest.fy == source.fy && dest.zh == source.zh);
  if (out.linearCameras && scaledIdentity && sameCamera) {
    out.M = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(identity, identity + 9, out.inverse);
    out.kind = WARP_MAPPING_IDENTITY;
    return 1;
  }
  // Undistorted image points of the destination to those of the source.
  const Kyr_Matrix33 Md =
      kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(calibration(source), H), kyr_mat33_invert_s(calibration(dest)));
  const auto single = [](double v) { return static_cast<float>(v); };
  const Kyr_Matrix33_f& M = out.M = {single(Md.xx), single(Md.xy), single(Md.xz), single(Md.yx), single(Md.yy),
                                     single(Md.yz), single(Md.zx), single(Md.zy), single(Md.zz)};
  if (out.linearCameras && M.zx == 0 && M.zy == 0) {
    out.kind = WARP_MAPPING_AFFINE;
    if (M.zz == 0) {
      KYR_ERR_NEW("bCombineHomogCameras", KYR_ERR_DIVISION_BY_ZERO, kInternalUnit, "", 0);
      return 0;
    }
    const float a = M.xx / M.zz, b = M.xy / M.zz, c = M.xz / M.zz, d = M.yx / M.zz, e = M.yy / M.zz, f = M.yz / M.zz;
    const float forward[6] = {a, b, c, d, e, f};
    std::copy(forward, forward + 6, out.A);
    // A's inverse maps source points back.
    const float det = a * e - b * d;
    if (det == 0) {
      KYR_ERR_NEW("bCombineHomogCameras", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return 0;
    }
    const float ia = e / det, ib = -b / det, id = -d / det, ie = a / det;
    const float v[6] = {ia, ib, -(ia * c + ib * f), id, ie, -(id * c + ie * f)};
    std::copy(v, v + 6, out.inverse);
    return 1;
  }
  out.kind = WARP_MAPPING_GENERAL;
  Kyr_Matrix33_f I{};
  int singular = 0;
  if (!kyr_mat33f_invert_q(&M, &I, &singular) || singular) {
    KYR_ERR_NEW("bCombineHomogCameras", KYR_ERR_FAILED, kInternalUnit, "", 0);
    return 0;
  }
  const float v[9] = {I.xx, I.xy, I.xz, I.yx, I.yy, I.yz, I.zx, I.zy, I.zz};
  std::copy(v, v + 9, out.inverse);
  return 1;
}

Kyr_Bool projectiveWarpTransferPixel(const ProjectiveWarpState& state, Kyr_Image* outMask, int64_t row, int64_t column,
                                     double& x, double& y, int& outside) {
  outside = 1;
  double dx = 0, dy = 0;
  if (const int code =
          state.options.displacement ? displacementAt(state.options.displacement, row, column, dx, dy) : 0) {
    KYR_ERR_NEW("projectiveWarpTransferPixel", code, kTransferUnit, "", 0);
    return 0;
  }
  int failure = 0;
  switch (state.transfer(column + 0.5 + dx, row + 0.5 + dy, x, y, failure)) {
    case Transfer::Landing::Failed: KYR_ERR_NEW("projectiveWarpTransferPixel", failure, kTransferUnit, "", 0); return 0;
    case Transfer::Landing::OutsideCleared: clearOutBit(outMask, row, column); return 1;
    case Transfer::Landing::OutsideKept: return 1;
    case Transfer::Landing::Mapped: outside = 0; return 1;
  }
  return 1;
}

}  // namespace projective_warp_internal
