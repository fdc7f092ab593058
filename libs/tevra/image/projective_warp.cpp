#include "tevra/image/projective_warp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/image/field_doubling.h"
#include "tevra/image/pixel_channels.h"
#include "tevra/image/projective_warp_mixed.h"
#include "tevra/tepaint/fixed_corner_warp.h"

namespace {

constexpr const char* kUnit = "halden/image/projective_warp";
constexpr const char* kThreadedUnit = "halden/image/projective_warp_threaded";
constexpr const char* kCustomUnit = "halden/image/projective_warp_custom_resample";
constexpr const char* kInternalUnit = "halden/image/projective_warp_internal";
constexpr const char* kTransferUnit = "halden/image/projective_warp_transfer_pixel";

/// The mapping of one warp between the cameras (bCombineHomogCameras).
struct CombinedMapping {
  bool linearCameras = false;
  int kind = WARP_MAPPING_GENERAL;
  Kyr_Matrix33_f M{};     ///< destination to source, undistorted image points (general kind), in single precision
  float A[6] = {};        ///< the affine kind's forward map: M's first two rows over M22
  float inverse[9] = {};  ///< source to destination: nine floats, or six for the affine kind
};

bool bitAt(const Kyr_Image* mask, int64_t row, int64_t column) {
  return kyr_bit_array_get(&mask->bit_rows[row], static_cast<uint32_t>(column)) != 0;
}
/// Whether the selection covers the global pixel (row, column): a pixel outside its area is not selected (the
/// destination window can reach past it when the masks are ignored). A binary selection is read as bits, any other
/// as grey levels, zero not selected.
bool selectedAt(const Kyr_Image* selection, int64_t row, int64_t column) {
  const int64_t r = row - selection->offset_y, c = column - selection->offset_x;
  if (r < 0 || c < 0 || r >= int64_t(selection->height) || c >= int64_t(selection->width)) return false;
  return selection->type == KYR_BOOL ? bitAt(selection, r, c) : fMaskGreyValue(selection, r, c) != 0;
}
/// Sets an out-mask pixel: a bit of a binary mask, full or zero in every channel of any other.
void setBit(Kyr_Image* mask, int64_t row, int64_t column, int value) {
  if (mask->type == KYR_BOOL) {
    kyr_bit_array_fill_part(&mask->bit_rows[row], static_cast<uint32_t>(column), 1, value);
    return;
  }
  const float v = value ? 1.0f : 0.0f;
  const float values[4] = {v, v, v, v};
  vWriteChannels(mask, row, column, values, iPixelChannels(mask->format));
}

/// Writes a sampled colour, held as float channels of the source's format, into the destination through the pixel
/// conversion (which clips and truncates), so that a grey source fills every colour channel and red stays red in a
/// BGR destination. False when the conversion or the write fails.
bool writeSample(Kyr_Image* dest, int64_t row, int64_t column, const float* v, uint32_t sourceFormat, int channels) {
  Kyr_Pixel sample{};
  sample.format = sourceFormat;
  sample.type = KYR_FLOAT;
  for (int k = 0; k < channels; ++k) sample.data.f[k] = v[k];
  Kyr_Pixel converted{};
  int error = 0;
  return kyr_image_convert_pixel(&sample, dest->format, dest->type, &converted, &error) &&
         kyr_image_set_pix(dest, static_cast<uint32_t>(row), static_cast<uint32_t>(column), &converted);
}

/// The sampled colour through the illumination transform, its parameters rounded to single precision: kinds 0 and 1
/// computed in float, the gains of kind 2 as doubles holding the rounded values. False for a kind the format has no
/// meaning for.
bool illuminate(const IlluminationTransform& t, uint32_t format, float* v) {
  const int channels = iPixelChannels(format);
  const bool bgr = format == KYR_FORMAT_BGR || format == KYR_FORMAT_BGRA;
  const int colours = channels == 1 ? 1 : 3;
  const auto p = [&](int i) { return static_cast<float>(t.p[i]); };
  switch (t.kind) {
    case ILLUMINATION_GAIN_OFFSET:
      for (int c = 0; c < colours; ++c) v[c] = v[c] * p(0) + p(1);
      return true;
    case ILLUMINATION_COLOUR_MATRIX: {
      if (channels == 1) return false;
      const float in[3] = {v[0], v[1], v[2]};
      for (int r = 0; r < 3; ++r) v[r] = p(3 * r) * in[0] + p(3 * r + 1) * in[1] + p(3 * r + 2) * in[2] + p(9 + r);
      return true;
    }
    case ILLUMINATION_CHANNEL_GAINS:
      if (channels == 1) {
        v[0] = static_cast<float>(double(v[0]) * double(p(3)));
      } else {
        for (int c = 0; c < 3; ++c) v[c] = static_cast<float>(double(v[c]) * double(p(bgr ? 2 - c : c)));
        if (channels == 4) v[3] = static_cast<float>(double(v[3]) * double(p(3)));
      }
      return true;
    default: return false;
  }
}

/// The calibration matrix the mapping goes through: the camera's own, with the skew of an affine camera and the
/// matrix a B-spline camera carries; the identity for an equirectangular camera, whose rays come from its projection.
Kyr_Matrix33 calibration(const Kyr_Camera& camera) {
  if (camera.type == KYR_EQUIRECTANGULAR_CAMERA) return kyr_mat33_ident_s();
  return kyr_camera_fill_fullmatrix_s(&camera);
}

/// Carries a destination position (pixel centre) to the source, pixel centres at whole numbers. Cameras other than
/// linear ones work in single precision (the fixed-corner warps exist only so). False when it has no source position.
struct Transfer {
  const Kyr_Camera* dest = nullptr;
  const Kyr_Camera* source = nullptr;
  // The mapping is applied in single precision.
  Kyr_Matrix33_f M{};  // between the cameras' undistorted image points
  int kind = WARP_MAPPING_GENERAL;
  float A[6] = {};   // the affine kind's map
  float zRatio = 1;  // source image_z over destination image_z
  // The mixed-pixel driver's rules: a destination camera failure other than out of range fails the warp, a point on
  // the source plane is carried on, and the cameras warm-start from these caches.
  bool mixed = false;
  Kyr_PointCache_f* destCache = nullptr;
  Kyr_PointCache_f* sourceCache = nullptr;
  Kyr_Camera_f destF{}, sourceF{};
  bool destLinear = true, sourceLinear = true;
  bool destEquirect = false, sourceEquirect = false;
  void* buffers[4] = {};
  // The secondary cameras that equirectangular cameras name, converted, and their buffers.
  Kyr_Camera_f secondary[2]{};
  void* secondaryBuffers[4] = {};
  // The destination camera in double precision, made from its single-precision copy at the first pixel that single
  // precision cannot carry back (code 20); one Transfer serves one warp job.
  mutable Kyr_Camera destDouble{};
  mutable int destDoubleState = 0;  // 0 not tried, 1 made, -1 failed
  mutable void* doubleBuffers[2] = {};
  // The last solve of an inverse B-spline source camera (target, then solution; 1e10 is none): neighbouring pixels
  // start their solve from it. The camera's support block points here.
  float splineCache[4] = {1e10f, 1e10f, 1e10f, 1e10f};

  bool prepare() {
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
  ~Transfer() {
    vFreeFourBuffers(buffers[0], buffers[1], buffers[2], buffers[3]);
    vFreeFourBuffers(doubleBuffers[0], doubleBuffers[1], nullptr, nullptr);
    vFreeFourBuffers(secondaryBuffers[0], secondaryBuffers[1], secondaryBuffers[2], secondaryBuffers[3]);
  }
  /// The destination's ray or undistorted point of (px, py) in double precision; false with the camera's code when
  /// there is none either (code 1 when no double-precision camera can be made).
  bool backInDouble(double px, double py, Kyr_Vector3& q, int& code) const {
    if (destDoubleState == 0)
      destDoubleState = kyr_camera_from_cameraf_q(&destF, &destDouble, &doubleBuffers[0], &doubleBuffers[1]) ? 1 : -1;
    if (destDoubleState < 0) return code = KYR_ERR_FAILED, false;
    const Kyr_Vector3 p{px, py, destDouble.zh};
    code = 0;
    return destEquirect ? destDouble.point_backproject(&destDouble, &p, &q, nullptr, &code)
                        : destDouble.point_remove_distortion(&destDouble, &p, &q, nullptr, &code);
  }
  /// Where a destination pixel lands: a source position, outside the source (its out-mask bit cleared or kept), or
  /// a camera failure, which fails the warp with the camera's code.
  enum class Landing { Mapped, OutsideCleared, OutsideKept, Failed };
  Landing operator()(double px, double py, double& x, double& y, int& failure) const {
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
      if (ok) {
        q = {f.x, f.y, f.z};
      } else if (code != KYR_ERR_NO_SOLUTION || mixed) {
        return outsideOr(code, {KYR_ERR_OUT_OF_RANGE});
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
    if (!(m.z > 0)) return Landing::OutsideCleared;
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
};

/// The displacement field's two values at destination pixel (row, column) (global), zero outside it. False for a
/// pixel type other than signed int, float or double.
bool displacementAt(const Kyr_Image* field, int64_t row, int64_t column, double& dx, double& dy) {
  dx = dy = 0;
  const int64_t r = row - field->offset_y, c = column - field->offset_x;
  // Only a pixel that lies inside the field reads it, so only such a pixel can find its type unreadable.
  if (r < 0 || c < 0 || r >= int64_t(field->height) || c >= int64_t(field->width)) return true;
  if (field->type != KYR_INT && field->type != KYR_FLOAT && field->type != KYR_DOUBLE) return false;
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
  return true;
}

/// The mapping between the cameras' undistorted image points, its kind and its inverse (source to destination, in
/// single precision, for the blur footprints and the window bound): the identity between the same linear camera
/// under a multiple of the identity, an affine map between linear cameras when M has no perspective row, else the
/// general 3 x 3 M = Ks H Kd^-1. The affine forward map is the first two rows of M over M22. Fails with code 18 for
/// an affine M22 of 0 and code 1 when the inverse cannot be made, under "bCombineHomogCameras".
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

}  // namespace

void initProjectiveWarpOptions(ProjectiveWarpOptions* options) { *options = ProjectiveWarpOptions{}; }

Kyr_Bool applyIlluminationTransform(const float* in, int channels, int kind, const double* params, float* out) {
  const auto f = [&](int i) { return static_cast<float>(params[i]); };
  switch (kind) {
    case ILLUMINATION_GAIN_OFFSET:
      for (int k = 0; k < 3; ++k) out[k] = in[k] * f(0) + f(1);
      return 1;
    case ILLUMINATION_COLOUR_MATRIX: {
      const float v[3] = {in[0], in[1], in[2]};
      for (int r = 0; r < 3; ++r) out[r] = f(3 * r) * v[0] + f(3 * r + 1) * v[1] + f(3 * r + 2) * v[2] + f(9 + r);
      return 1;
    }
    case ILLUMINATION_CHANNEL_GAINS:
      // The gains are held rounded to single precision; the products are formed in double.
      if (channels == 1) {
        out[0] = static_cast<float>(double(in[0]) * double(f(3)));
      } else {
        for (int k = 0; k < channels; ++k) out[k] = static_cast<float>(double(in[k]) * double(f(k)));
      }
      return 1;
    default: KYR_ERR_NEW("applyIlluminationTransform", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0); return 0;
  }
}

int bCheckAbort(const HaldenCallbackStruct* callbacks) {
  return callbacks && callbacks->checkAbort && callbacks->checkAbort(callbacks->progressUserData) != 0 ? 1 : 0;
}

Kyr_Bool bFillSinglePixel(const Kyr_Image* source, int sourceRow, int sourceCol, Kyr_Image* dest, int destRow,
                          int destCol, int illumination, const double* illuminationParams) {
  const Kyr_Pixel read = kyr_image_get_pix(source, static_cast<uint32_t>(sourceRow), static_cast<uint32_t>(sourceCol));
  Kyr_Pixel value{};
  int error = 0;
  if (!kyr_image_convert_pixel(&read, source->format, KYR_FLOAT, &value, &error)) {
    KYR_ERR("bFillSinglePixel", KYR_ERR_FAILED, kInternalUnit, "", 0);
    return 0;
  }
  if (illuminationParams) {
    const int channels = iPixelChannels(source->format);
    if (channels == 0 || source->format == KYR_FORMAT_GREY_ALPHA) {
      KYR_ERR_NEW("bFillSinglePixel", KYR_ERR_BAD_IMAGE_FORMAT, kInternalUnit, "", 0);
      return 0;
    }
    IlluminationTransform transform;
    transform.kind = illumination;
    std::copy_n(illuminationParams, 12, transform.p);
    if (illumination < 0 || illumination > 2 || !illuminate(transform, source->format, value.data.f)) {
      KYR_ERR_NEW("bFillSinglePixel", KYR_ERR_ILLEGAL_TYPE, kInternalUnit, "", 0);
      return 0;
    }
  }
  Kyr_Pixel converted{};
  if (!kyr_image_convert_pixel(&value, dest->format, dest->type, &converted, &error) ||
      !kyr_image_set_pix(dest, static_cast<uint32_t>(destRow), static_cast<uint32_t>(destCol), &converted)) {
    KYR_ERR("bFillSinglePixel", KYR_ERR_FAILED, kInternalUnit, "", 0);
    return 0;
  }
  return 1;
}

namespace {

/// The kernel path's illumination: BGR pixels are turned to RGB order around the transform. A colour matrix has no
/// meaning for grey.
bool illuminateResampled(const IlluminationTransform& t, uint32_t format, float* v) {
  const int channels = iPixelChannels(format);
  if (t.kind == ILLUMINATION_COLOUR_MATRIX && channels == 1) return false;
  float work[4] = {v[0], channels > 1 ? v[1] : 0, channels > 2 ? v[2] : 0, channels > 3 ? v[3] : 0};
  const bool bgr = format == KYR_FORMAT_BGR || format == KYR_FORMAT_BGRA;
  if (bgr) std::swap(work[0], work[2]);
  if (!applyIlluminationTransform(work, channels, t.kind, t.p, work)) return false;
  if (bgr) std::swap(work[0], work[2]);
  std::copy(work, work + channels, v);
  return true;
}

/// What the set-up of one warp leaves for its pixel loop. It lives for one call; its camera buffers go with it.
struct ProjectiveWarpState {
  int done = 1;  ///< the set-up did all there was to do: nothing to warp, or every pixel filled by mixing
  ProjectiveWarpOptions options;
  Kyr_ImageWindow destWindow{};
  int64_t rowEnd = 0, colEnd = 0;
  CombinedMapping mapping;
  Transfer transfer;
  const Kyr_Image* sourceMask = nullptr;  ///< null also when the caller gave the source itself
};

/// Clears the out-mask bit of destination pixel (row, column) (global), when there is an out mask.
void clearOutBit(Kyr_Image* outMask, int64_t row, int64_t column) {
  if (outMask) setBit(outMask, row - outMask->offset_y, column - outMask->offset_x, 0);
}

/// Reports progress after a row: at global rows that are multiples of 50, the share of the window's rows done.
void vReportRowProgress(const HaldenCallbackStruct* callbacks, const Kyr_ImageWindow& window, int64_t row) {
  if (callbacks && callbacks->reportProgress && row % 50 == 0)
    callbacks->reportProgress(callbacks->progressUserData,
                              static_cast<int>((row - window.r0) * 100 / std::max<int64_t>(1, window.height)));
}

/// The set-up of a warp: copies the base, starts the out mask, combines the cameras, converts them, and finds the
/// destination window (the selection's region or the base, within the options window, the source window carried
/// back and the destination). With mixed-pixel filling it then fills every pixel itself. `state.done` stays 1 when
/// nothing is left for the pixel loop.
Kyr_Bool prepareForProjectiveWarp(ProjectiveWarpState& state, const Kyr_Image* base, const Kyr_Image* selection,
                                  const Kyr_Camera* destCamera, const Kyr_Image* source, const Kyr_Image* sourceMask,
                                  const Kyr_Camera* sourceCamera, const double* homography, Kyr_Image* dest,
                                  Kyr_Image* outMask, const HaldenCallbackStruct* callbacks, int* count, int copyBase) {
  const ProjectiveWarpOptions& o = state.options;
  Kyr_ImageWindow& window = state.destWindow;
  CombinedMapping& mapping = state.mapping;
  Transfer& transfer = state.transfer;
  if (copyBase && base != dest) {
    if (!kyr_image_extract_q(base, 0, 0, base->height, base->width, dest->format, dest->type, 1, dest)) {
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return 0;
    }
    dest->offset_x = base->offset_x, dest->offset_y = base->offset_y;
  }
  if (sourceMask == source) sourceMask = nullptr;
  state.sourceMask = sourceMask;
  // A band's out mask starts from the selection bit for bit: the two must be of one size.
  if (outMask && o.useWindow && selection && selection != outMask &&
      (selection->width != outMask->width || selection->height != outMask->height)) {
    KYR_ERR_NEW("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
    return 0;
  }
  // Without a band the out mask starts as the selection, or with every pixel selected when there is none.
  if (outMask && !o.useWindow) {
    if (!selection && outMask->type == KYR_BOOL) {
      outMask->fill_func(outMask, 1);
    } else if (!selection) {
      for (int64_t r = 0; r < static_cast<int64_t>(outMask->height); ++r)
        for (int64_t c = 0; c < static_cast<int64_t>(outMask->width); ++c) setBit(outMask, r, c, 1);
    } else if (selection != outMask && selection->copy_func(selection, outMask) != outMask) {
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return 0;
    }
  }

  if (!bCombineHomogCameras(*destCamera, homography, *sourceCamera, mapping)) {
    KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
    return 0;
  }
  transfer.dest = destCamera, transfer.source = sourceCamera, transfer.M = mapping.M;
  transfer.kind = mapping.kind;
  std::copy(mapping.A, mapping.A + 6, transfer.A);
  transfer.zRatio = static_cast<float>(sourceCamera->zh / destCamera->zh);
  transfer.mixed = o.mixedPixels != 0;
  if (!transfer.prepare()) {
    KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
    return 0;
  }
  if (o.illumination && (o.illumination->kind < 0 || o.illumination->kind > 2)) {
    KYR_ERR_NEW("prepareForProjectiveWarp", KYR_ERR_ILLEGAL_TYPE, kInternalUnit, "", 0);
    return 0;
  }
  // With nothing to do, the out mask says that no pixel received a value: a band's window of it, or all of it.
  const auto clearOutMask = [&]() -> Kyr_Bool {
    if (!outMask) return 1;
    if (!o.useWindow) {
      kyr_image_fill_zero(outMask);
      return 1;
    }
    // The options window in the mask's own indices, within the mask; no window is all of it.
    const int64_t H = static_cast<int64_t>(outMask->height), W = static_cast<int64_t>(outMask->width);
    int64_t r0 = 0, c0 = 0, r1 = H, c1 = W;
    if (o.window.width) {
      r0 = std::max<int64_t>(0, o.window.r0 - outMask->offset_y);
      c0 = std::max<int64_t>(0, o.window.c0 - outMask->offset_x);
      r1 = std::min<int64_t>(H, o.window.r0 + int64_t(o.window.height) - outMask->offset_y);
      c1 = std::min<int64_t>(W, o.window.c0 + int64_t(o.window.width) - outMask->offset_x);
    }
    if (r1 <= r0 || c1 <= c0) return 1;
    if (outMask->type == KYR_BOOL)
      return kyr_image_clear_window_b(outMask, static_cast<uint32_t>(r0), static_cast<uint32_t>(c0),
                                      static_cast<uint32_t>(r1 - r0), static_cast<uint32_t>(c1 - c0));
    for (int64_t r = r0; r < r1; ++r)
      for (int64_t c = c0; c < c1; ++c) setBit(outMask, r, c, 0);
    return 1;
  };
  // The destination window: the selection's active region or the base's area, within the options window and dest.
  vImageWindowFromImage(window, base);
  if (selection && !o.ignoreMasks) {
    if (!kyr_image_get_active_subregion(selection, &window)) {
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return 0;
    }
    window.c0 += selection->offset_x, window.r0 += selection->offset_y;
  }
  if (o.window.width != 0) kyr_image_intersect_subwindows_i(&window, &o.window);
  // The source window: the region of the source that can give values (that of the region mask, else of the source
  // mask), or the source's area; none when the source lies partly below 0.
  Kyr_ImageWindow sourceWindow{};
  bool haveSourceWindow = false;
  if (sourceMask && !o.ignoreMasks) {
    const Kyr_Image* regionOf = o.sourceRegionMask ? o.sourceRegionMask : sourceMask;
    if (!kyr_image_get_active_subregion(regionOf, &sourceWindow)) {
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return 0;
    }
    {
      if (sourceWindow.width == 0 || sourceWindow.height == 0) return clearOutMask();
      // Made global, with what lies below 0 cut off.
      int64_t c0 = int64_t{sourceWindow.c0} + regionOf->offset_x, r0 = int64_t{sourceWindow.r0} + regionOf->offset_y;
      int64_t c1 = c0 + sourceWindow.width, r1 = r0 + sourceWindow.height;
      c0 = std::max<int64_t>(c0, 0), r0 = std::max<int64_t>(r0, 0);
      c1 = std::max(c1, c0), r1 = std::max(r1, r0);
      sourceWindow = {static_cast<int32_t>(c0), static_cast<int32_t>(r0), static_cast<uint32_t>(c1 - c0),
                      static_cast<uint32_t>(r1 - r0)};
      haveSourceWindow = true;
    }
  } else if (source->offset_x >= 0 && source->offset_y >= 0) {
    vImageWindowFromImage(sourceWindow, source);
    haveSourceWindow = true;
  }
  // Between linear cameras the destination pixels that can land in the source window lie within its corners carried
  // back (inclusive, truncated); a corner behind the destination leaves the window as it is.
  if (mapping.linearCameras && !o.blurField && haveSourceWindow) {
    const double zs = sourceCamera->zh, zd = destCamera->zh;
    const double xs[2] = {double(sourceWindow.c0), double(sourceWindow.c0) + sourceWindow.width};
    const double ys[2] = {double(sourceWindow.r0), double(sourceWindow.r0) + sourceWindow.height};
    const float* N = mapping.inverse;
    bool bounded = true;
    int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
    for (const double y : ys)
      for (const double x : xs) {
        double X = x, Y = y;
        if (mapping.kind == WARP_MAPPING_AFFINE) {
          X = zd / zs * (N[0] * x + N[1] * y + N[2] * zs), Y = zd / zs * (N[3] * x + N[4] * y + N[5] * zs);
        } else if (mapping.kind == WARP_MAPPING_GENERAL) {
          const double Z = N[6] * x + N[7] * y + N[8] * zs;
          if (!(Z > 0)) bounded = false;
          X = (N[0] * x + N[1] * y + N[2] * zs) * zd / Z, Y = (N[3] * x + N[4] * y + N[5] * zs) * zd / Z;
        }
        if (!bounded) break;
        const int64_t cx = static_cast<int64_t>(std::clamp(X, -1e9, 1e9));
        const int64_t cy = static_cast<int64_t>(std::clamp(Y, -1e9, 1e9));
        left = std::min(left, cx), right = std::max(right, cx), top = std::min(top, cy), bottom = std::max(bottom, cy);
      }
    if (bounded) {
      const int64_t c0 = std::max<int64_t>(window.c0, left), r0 = std::max<int64_t>(window.r0, top);
      const int64_t c1 = std::min<int64_t>(int64_t{window.c0} + window.width, right + 1);
      const int64_t r1 = std::min<int64_t>(int64_t{window.r0} + window.height, bottom + 1);
      if (c1 <= c0 || r1 <= r0) return clearOutMask();
      window = {static_cast<int32_t>(c0), static_cast<int32_t>(r0), static_cast<uint32_t>(c1 - c0),
                static_cast<uint32_t>(r1 - r0)};
    }
  }
  Kyr_ImageWindow destArea;
  vImageWindowFromImage(destArea, dest);
  kyr_image_intersect_subwindows_i(&window, &destArea);
  if (outMask && !o.useWindow) {
    // Everything outside the destination window is cleared, the window taken in the out mask's own indices. A window
    // wholly outside the destination clears the whole mask before the call returns: no pixel received a value, and a
    // mask left as the selection would claim that every selected pixel had one.
    const auto clip = [](int64_t from, int64_t length, int64_t size) {
      return std::pair{std::clamp<int64_t>(from, 0, size), std::clamp<int64_t>(from + length, 0, size)};
    };
    const auto [top, bottom] = clip(window.r0 - int64_t{outMask->offset_y}, window.height, int64_t(outMask->height));
    const auto [left, right] = clip(window.c0 - int64_t{outMask->offset_x}, window.width, int64_t(outMask->width));
    if (!kyr_image_mask_window(outMask, static_cast<uint32_t>(top), static_cast<uint32_t>(left),
                               static_cast<uint32_t>(bottom - top), static_cast<uint32_t>(right - left))) {
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return 0;
    }
  } else if (outMask) {
    // The out mask starts as the selection within the band.
    for (int64_t r = 0; r < static_cast<int64_t>(outMask->height); ++r) {
      const int64_t gr = r + outMask->offset_y;
      if (o.window.width && (gr < o.window.r0 || gr >= o.window.r0 + int64_t(o.window.height))) continue;
      for (int64_t c = 0; c < static_cast<int64_t>(outMask->width); ++c) {
        const int64_t gc = c + outMask->offset_x;
        // Bits left and right of the band's columns are another band's, or the caller's.
        if (o.window.width && (gc < o.window.c0 || gc >= o.window.c0 + int64_t(o.window.width))) continue;
        const bool inside = gr >= window.r0 && gr < window.r0 + int64_t(window.height) && gc >= window.c0 &&
                            gc < window.c0 + int64_t(window.width);
        const bool selected = !selection || selectedAt(selection, gr, gc);
        setBit(outMask, r, c, inside && selected);
      }
    }
  }
  if (window.width == 0 || window.height == 0) return 1;

  // The mixed-pixel driver runs inside the set-up, under whose name its camera failures go.
  auto transferPixel = [&](int64_t r, int64_t c, double& x, double& y) {
    double dx = 0, dy = 0;
    if (o.displacement && !displacementAt(o.displacement, r, c, dx, dy)) {
      KYR_ERR_NEW("projectiveWarpTransferPixel", KYR_ERR_BAD_IMAGE_TYPE, kTransferUnit, "", 0);
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return Transfer::Landing::Failed;
    }
    int failure = 0;
    const Transfer::Landing landing = transfer(c + 0.5 + dx, r + 0.5 + dy, x, y, failure);
    if (landing == Transfer::Landing::Failed) KYR_ERR_NEW("prepareForProjectiveWarp", failure, kInternalUnit, "", 0);
    return landing;
  };
  state.rowEnd = window.r0 + window.height, state.colEnd = window.c0 + window.width;
  const int64_t rowEnd = state.rowEnd, colEnd = state.colEnd;
  if (!o.mixedPixels) {
    state.done = 0;
    return 1;
  }
  if (o.mixedPixels) {
    MixedPixelContext context;
    // A panorama's footprints are carried back as they are: its rays have no plane the inverse could map.
    context.mappingKind = sourceCamera->type == KYR_EQUIRECTANGULAR_CAMERA ? int(WARP_MAPPING_IDENTITY) : mapping.kind;
    context.source = source, context.sourceMask = sourceMask;
    context.selection = selection == base ? nullptr : selection;
    context.inverseMapping = mapping.inverse, context.destImageZ = static_cast<float>(destCamera->zh);
    // A panorama's columns close on themselves: a footprint past either side reads the other.
    context.wrapColumns = sourceCamera->type == KYR_EQUIRECTANGULAR_CAMERA ? 1 : 0;
    context.options = &o, context.illumination = o.illumination;
    const uint32_t sf = source->format;
    context.useSourceAlpha = (sf == KYR_FORMAT_RGBA || sf == KYR_FORMAT_BGRA) ? o.useSourceAlpha : 0;
    const float zs = static_cast<float>(sourceCamera->zh);
    int written = 0;
    // The cameras' warm starts: carried from pixel to pixel along a row, and into each row from the first column of
    // the row before.
    Kyr_PointCache_f destCache{}, sourceCache{}, destSaved{}, sourceSaved{};
    transfer.destCache = &destCache, transfer.sourceCache = &sourceCache;
    for (int64_t r = window.r0; r < rowEnd; ++r) {
      if (r != window.r0) destCache = destSaved, sourceCache = sourceSaved;
      for (int64_t c = window.c0; c < colEnd; ++c) {
        if (context.selection && !o.ignoreMasks && !selectedAt(context.selection, r, c)) continue;
        double x = 0, y = 0;
        const Transfer::Landing landing = transferPixel(r, c, x, y);
        if (landing == Transfer::Landing::Failed) {
          if (count) *count += written;
          return 0;
        }
        const float point[3] = {static_cast<float>(x + 0.5), static_cast<float>(y + 0.5), zs};
        if (landing != Transfer::Landing::Mapped || !bFillMixedPixel(context, point, dest, outMask, r, c, &written))
          clearOutBit(outMask, r, c);
        else if (c == window.c0)
          destSaved = destCache, sourceSaved = sourceCache;
      }
      if (bCheckAbort(callbacks)) break;
      vReportRowProgress(callbacks, window, r);
    }
    if (count) *count += written;
    return 1;
  }
  return 1;
}

/// Carries destination pixel (row, column) (global) to the source: its centre, displaced when the options carry a
/// field, through the state's mapping. `outside` is 1 when it has no source position (its out-mask bit cleared,
/// or kept for a point on the plane of a camera model). False, with the camera's code, when a camera fails.
Kyr_Bool projectiveWarpTransferPixel(const ProjectiveWarpState& state, Kyr_Image* outMask, int64_t row, int64_t column,
                                     double& x, double& y, int& outside) {
  outside = 1;
  double dx = 0, dy = 0;
  if (state.options.displacement && !displacementAt(state.options.displacement, row, column, dx, dy)) {
    KYR_ERR_NEW("projectiveWarpTransferPixel", KYR_ERR_BAD_IMAGE_TYPE, kTransferUnit, "", 0);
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

Kyr_Bool warpImage(const Kyr_Image* base, const Kyr_Image* selection, const Kyr_Camera* destCamera,
                   const Kyr_Image* source, const Kyr_Image* sourceMask, const Kyr_Camera* sourceCamera,
                   const double* homography, const ProjectiveWarpOptions* options, Kyr_Image* dest, Kyr_Image* outMask,
                   const HaldenCallbackStruct* callbacks, int* count, int copyBase, const ResampleOps* ops) {
  if (!base || !source || base->width == 0 || base->height == 0 || source->width == 0 || source->height == 0) return 1;
  if (!dest || !destCamera || !sourceCamera) {
    KYR_ERR_NEW("bImageProjectiveWarp", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  const bool binary = source->type == KYR_BOOL;
  // The destination may have any format and type the pixel conversion writes.
  // A source format without a channel count is refused up front also by the custom warp, under its own name: the
  // caller's kernels and the sample's write need the count of channels to read and write.
  const bool custom = ops && !(options && options->mixedPixels);
  // The bilinear warp refuses a format or pixel type it cannot sample at the first pixel that reaches its sampling.
  const bool sampledLater = !ops && !(options && options->mixedPixels);
  if (!binary && !sampledLater && iPixelChannels(source->format) == 0) {
    KYR_ERR_NEW(custom ? "bImageProjectiveWarpCustomResample" : "bImageProjectiveWarp", KYR_ERR_BAD_IMAGE_FORMAT,
                custom ? kCustomUnit : kUnit, "", 0);
    return 0;
  }
  // The custom warp refuses a pixel type without a kernel at the first pixel that reaches one.
  if (!binary && !custom && !sampledLater && !bPixelTypeHandled(source->type)) {
    KYR_ERR_NEW("bImageProjectiveWarp", KYR_ERR_BAD_IMAGE_TYPE, kUnit, "", 0);
    return 0;
  }
  if (binary && dest->type != KYR_BOOL) {
    KYR_ERR_NEW("bImageProjectiveWarp", KYR_ERR_MISMATCH, kUnit, "", 0);
    return 0;
  }
  const ProjectiveWarpOptions o = options ? *options : ProjectiveWarpOptions{};
  // The source masks are read at source indices: one of another size would be read out of its rows.
  for (const Kyr_Image* mask : {sourceMask, o.sourceRegionMask})
    if (mask && mask != source && (mask->width != source->width || mask->height != source->height)) {
      KYR_ERR_NEW("bImageProjectiveWarp", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  // A blur field is read as three floats a pixel; one of another type or fewer channels would be read past the end
  // of its rows, so the warp refuses it before any pixel is mixed.
  if (o.blurField && !bBlurFieldUsable(o.blurField)) {
    KYR_ERR_NEW("bFillMixedPixel", KYR_ERR_BAD_IMAGE_FORMAT, kInternalUnit, "", 0);
    return 0;
  }
  ProjectiveWarpState state;
  state.options = o;
  if (!prepareForProjectiveWarp(state, base, selection, destCamera, source, sourceMask, sourceCamera, homography, dest,
                                outMask, callbacks, count, copyBase))
    return 0;
  if (state.done) return 1;
  sourceMask = state.sourceMask;
  const Kyr_ImageWindow& window = state.destWindow;
  const int64_t rowEnd = state.rowEnd, colEnd = state.colEnd;
  const int channels = binary ? 1 : iPixelChannels(source->format);
  const int64_t sw = static_cast<int64_t>(source->width), sh = static_cast<int64_t>(source->height);
  const Kyr_Image* fillMask = o.sourceRegionMask;
  int written = 0;
  auto nearest = [&](double x, double y, bool allowed) {
    const double nx = x + 0.5, ny = y + 0.5;
    const int64_t col = (nx < 0 ? -1 : static_cast<int64_t>(nx)) - source->offset_x;
    const int64_t row = (ny < 0 ? -1 : static_cast<int64_t>(ny)) - source->offset_y;
    if (!allowed || col < 0 || row < 0 || col >= sw || row >= sh) return std::pair<int64_t, int64_t>{-1, -1};
    if (fillMask && bitAt(fillMask, row, col)) return std::pair<int64_t, int64_t>{row, col};
    if (o.fillNearest && (!sourceMask || bitAt(sourceMask, row, col))) return std::pair<int64_t, int64_t>{row, col};
    return std::pair<int64_t, int64_t>{-1, -1};
  };
  auto fill = [&](int64_t r, int64_t c, std::pair<int64_t, int64_t> at) {
    if (at.first < 0) return false;
    return bFillSinglePixel(source, static_cast<int>(at.first), static_cast<int>(at.second), dest,
                            static_cast<int>(r - dest->offset_y), static_cast<int>(c - dest->offset_x),
                            o.illumination ? o.illumination->kind : -1,
                            o.illumination ? o.illumination->p : nullptr) != 0;
  };

  const ResampleOps fallback = [] {
    ResampleOps bilinear;
    initResampleOps(&bilinear, RESAMPLE_BILINEAR);
    return bilinear;
  }();
  for (int64_t r = window.r0; r < rowEnd; ++r) {
    for (int64_t c = window.c0; c < colEnd; ++c) {
      if (selection && !selectedAt(selection, r, c)) continue;
      double x = 0, y = 0;
      int outside = 1;
      if (!projectiveWarpTransferPixel(state, outMask, r, c, x, y, outside)) {
        KYR_ERR(ops ? "bImageProjectiveWarpCustomResample" : "bImageProjectiveWarp", KYR_ERR_FAILED,
                ops ? kCustomUnit : kUnit, "", 0);
        if (count) *count += written;
        return 0;
      }
      if (outside) continue;
      const int64_t X1 = static_cast<int64_t>(x + 1), Y1 = static_cast<int64_t>(y + 1);
      const int64_t rx = X1 - 1 - source->offset_x, ry = Y1 - 1 - source->offset_y;
      // Truncation goes toward 0, so for a source lying below 0 a position at or left of -1 would pick the pixel to
      // its right and weigh it by a negative fraction; such a position, and a NaN, has no source square.
      if (!(x + 1 > 0 && y + 1 > 0) || rx < 0 || ry < 0 || rx >= sw - 1 || ry >= sh - 1) {
        // A pixel that gets no value is not marked as having one.
        const bool filled = (fillMask || o.fillNearest) && fill(r, c, nearest(x, y, true));
        if (!filled) clearOutBit(outMask, r, c);
        continue;
      }
      if (sourceMask && !(bitAt(sourceMask, ry, rx) && bitAt(sourceMask, ry, rx + 1) && bitAt(sourceMask, ry + 1, rx) &&
                          bitAt(sourceMask, ry + 1, rx + 1))) {
        fill(r, c, nearest(x, y, fillMask || o.fillNearest));
        clearOutBit(outMask, r, c);
        continue;
      }
      if (binary) {
        if (bitAt(source, ry, rx) && bitAt(source, ry, rx + 1) && bitAt(source, ry + 1, rx) &&
            bitAt(source, ry + 1, rx + 1))
          setBit(dest, r - dest->offset_y, c - dest->offset_x, 1);
        ++written;
        continue;
      }
      if (ops) {
        // The caller's kernel where its whole support lies inside the source and its mask, else bilinear.
        const int radius = ops->radius;
        bool inside = ry >= radius - 1 && ry < sh - radius && rx >= radius - 1 && rx < sw - radius;
        for (int64_t sr = ry - radius + 1; inside && sourceMask && sr <= ry + radius; ++sr)
          for (int64_t sc = rx - radius + 1; inside && sc <= rx + radius; ++sc) inside = bitAt(sourceMask, sr, sc);
        float scale = 0;
        const ResampleKernel kernel = pickResampleKernel(inside ? *ops : fallback, source->type, &scale);
        if (!kernel) {
          KYR_ERR_NEW("bImageProjectiveWarpCustomResample", KYR_ERR_BAD_IMAGE_TYPE, kCustomUnit, "", 0);
          if (count) *count += written;
          return 0;
        }
        float v[4] = {};
        kernel(kyr_image_row(source, 0), channels, static_cast<int>(source->stride), v,
               static_cast<float>(x - source->offset_x), static_cast<float>(y - source->offset_y), scale);
        if (o.illumination && !illuminateResampled(*o.illumination, source->format, v)) {
          KYR_ERR("bImageProjectiveWarpCustomResample", KYR_ERR_FAILED, kCustomUnit, "", 0);
          if (count) *count += written;
          return 0;
        }
        if (!writeSample(dest, r - dest->offset_y, c - dest->offset_x, v, source->format, channels)) {
          KYR_ERR_NEW("bImageProjectiveWarpCustomResample", KYR_ERR_FAILED, kCustomUnit, "", 0);
          if (count) *count += written;
          return 0;
        }
        ++written;
        continue;
      }
      if (channels == 0 || !bPixelTypeHandled(source->type)) {
        KYR_ERR_NEW("bImageProjectiveWarp", channels == 0 ? KYR_ERR_BAD_IMAGE_FORMAT : KYR_ERR_BAD_IMAGE_TYPE, kUnit,
                    "", 0);
        if (count) *count += written;
        return 0;
      }
      const float fx = static_cast<float>(x - (X1 - 1)), fy = static_cast<float>(y - (Y1 - 1));
      const float w00 = (1 - fx) * (1 - fy), w01 = fx * (1 - fy), w10 = (1 - fx) * fy, w11 = fx * fy;
      float v[4];
      for (int k = 0; k < channels; ++k)
        v[k] = w00 * fReadChannel(source, ry, rx, k) + w01 * fReadChannel(source, ry, rx + 1, k) +
               w10 * fReadChannel(source, ry + 1, rx, k) + w11 * fReadChannel(source, ry + 1, rx + 1, k);
      if (o.illumination && !illuminate(*o.illumination, source->format, v)) {
        KYR_ERR_NEW("bImageProjectiveWarp", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
        if (count) *count += written;
        return 0;
      }
      if (!writeSample(dest, r - dest->offset_y, c - dest->offset_x, v, source->format, channels)) {
        KYR_ERR_NEW("bImageProjectiveWarp", KYR_ERR_FAILED, kUnit, "", 0);
        if (count) *count += written;
        return 0;
      }
      ++written;
    }
    if (bCheckAbort(callbacks)) break;
    vReportRowProgress(callbacks, window, r);
  }
  if (count) *count += written;
  return 1;
}

}  // namespace

Kyr_Bool bImageProjectiveWarp(const Kyr_Image* base, const Kyr_Image* selection, const Kyr_Camera* destCamera,
                              const Kyr_Image* source, const Kyr_Image* sourceMask, const Kyr_Camera* sourceCamera,
                              const double* homography, const ProjectiveWarpOptions* options, Kyr_Image* dest,
                              Kyr_Image* outMask, const HaldenCallbackStruct* callbacks, int* count, int copyBase) {
  if (options && options->resampleOps)
    return bImageProjectiveWarpCustomResample(base, selection, destCamera, source, sourceMask, sourceCamera, homography,
                                              options, dest, outMask, callbacks, count, copyBase);
  return warpImage(base, selection, destCamera, source, sourceMask, sourceCamera, homography, options, dest, outMask,
                   callbacks, count, copyBase, nullptr);
}

Kyr_Bool bImageProjectiveWarpCustomResample(const Kyr_Image* base, const Kyr_Image* selection,
                                            const Kyr_Camera* destCamera, const Kyr_Image* source,
                                            const Kyr_Image* sourceMask, const Kyr_Camera* sourceCamera,
                                            const double* homography, const ProjectiveWarpOptions* options,
                                            Kyr_Image* dest, Kyr_Image* outMask, const HaldenCallbackStruct* callbacks,
                                            int* count, int copyBase) {
  if (!options || !options->resampleOps) {
    KYR_ERR_NEW("bImageProjectiveWarpCustomResample", KYR_ERR_ILLEGAL_ARG, kCustomUnit, "", 0);
    return 0;
  }
  return warpImage(base, selection, destCamera, source, sourceMask, sourceCamera, homography, options, dest, outMask,
                   callbacks, count, copyBase, options->resampleOps);
}

namespace {

struct ProjectiveWarpJob {
  const Kyr_Image *base, *selection, *source, *sourceMask;
  const Kyr_Camera *destCamera, *sourceCamera;
  const double* homography;
  ProjectiveWarpOptions options;
  Kyr_Image *dest, *outMask;
  const HaldenCallbackStruct* callbacks;
  int count;
};

Kyr_Bool bProjectiveWarpJob(void* argument) {
  auto& job = *static_cast<ProjectiveWarpJob*>(argument);
  return bImageProjectiveWarp(job.base, job.selection, job.destCamera, job.source, job.sourceMask, job.sourceCamera,
                              job.homography, &job.options, job.dest, job.outMask, job.callbacks, &job.count, 0);
}

}  // namespace

Kyr_Bool bImageProjectiveWarpThreaded(const Kyr_Image* base, const Kyr_Image* selection, const Kyr_Camera* destCamera,
                                      const Kyr_Image* source, const Kyr_Image* sourceMask,
                                      const Kyr_Camera* sourceCamera, const double* homography,
                                      const ProjectiveWarpOptions* options, Kyr_Image* dest, Kyr_Image* outMask,
                                      const HaldenCallbackStruct* callbacks, int* count, int copyBase) {
  if (copyBase && base && dest && base != dest) {
    if (!kyr_image_extract_q(base, 0, 0, base->height, base->width, dest->format, dest->type, 1, dest)) {
      KYR_ERR("bImageProjectiveWarpThreaded", KYR_ERR_FAILED, kThreadedUnit, "", 0);
      return 0;
    }
    dest->offset_x = base->offset_x, dest->offset_y = base->offset_y;
  }
  if (!callbacks)
    return bImageProjectiveWarp(base, selection, destCamera, source, sourceMask, sourceCamera, homography, options,
                                dest, outMask, nullptr, count, 0);
  if (!dest) {
    KYR_ERR_NEW("bImageProjectiveWarpThreaded", KYR_ERR_ILLEGAL_ARG, kThreadedUnit, "", 0);
    return 0;
  }
  const ProjectiveWarpOptions o = options ? *options : ProjectiveWarpOptions{};
  Kyr_ImageWindow window = o.window;
  if (window.width == 0) vImageWindowFromImage(window, dest);
  const uint32_t n = uiHaldenPieceCount(callbacks);
  std::vector<ProjectiveWarpJob> jobs;
  std::vector<ThreadedWorkerHandle> handles;
  try {
    jobs.resize(n);
    handles.reserve(n);
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW("bImageProjectiveWarpThreaded", KYR_ERR_NO_MEMORY, kThreadedUnit, "", 0);
    return 0;
  }
  const uint64_t h = window.height;
  for (uint32_t i = 0; i < n; ++i) {
    ProjectiveWarpJob& job = jobs[i];
    job = {base, selection, source, sourceMask, destCamera, sourceCamera, homography, o, dest, outMask, callbacks, 0};
    job.options.window = {window.c0, window.r0 + static_cast<int32_t>(i * h / n), window.width,
                          static_cast<uint32_t>((i + 1) * h / n - i * h / n)};
    job.options.useWindow = 1;
  }
  // Bands without rows have nothing to warp: they are not started.
  std::erase_if(jobs, [](const ProjectiveWarpJob& job) { return job.options.window.height == 0; });
  bool started = true;
  for (ProjectiveWarpJob& job : jobs) {
    handles.push_back(pThreadedWorkerPoolStart(bProjectiveWarpJob, &job, callbacks));
    if (!(started = static_cast<bool>(handles.back()))) break;
  }
  // Every started band is waited for, also after one failed or another could not start.
  unsigned failed = 0;
  for (ThreadedWorkerHandle& handle : handles)
    if (handle && !gbThreadedWorkerPoolWaitUntilCompleted(handle)) ++failed;
  if (count) {
    *count = 0;
    for (const ProjectiveWarpJob& job : jobs) *count += job.count;
  }
  // One record for each failed band, made once all have finished: a band's own failure starts the trace afresh and
  // would drop a record made while other bands still ran.
  for (unsigned i = 0; i < failed; ++i) KYR_ERR("bImageProjectiveWarpThreaded", KYR_ERR_FAILED, kThreadedUnit, "", 0);
  if (!started) KYR_ERR("bImageProjectiveWarpThreaded", KYR_ERR_FAILED, kThreadedUnit, "", 0);
  return started && failed == 0;
}
