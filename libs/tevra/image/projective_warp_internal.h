// What the projective warp's source files share: the mapping between the cameras, the carrying of a destination
// pixel to the source, the state its set-up leaves for the pixel loop, and the pixel and mask helpers.
#pragma once

#include <cstdint>

#include "kyrrel/camera/camera.h"
#include "kyrrel/image/image.h"
#include "kyrrel/linalg/bit_array.h"
#include "tevra/image/pixel_channels.h"
#include "tevra/image/projective_warp.h"
#include "tevra/image/projective_warp_mixed.h"
#include "tevra/tepaint/fixed_corner_warp.h"

namespace projective_warp_internal {

inline constexpr const char* kUnit = "halden/image/projective_warp";
inline constexpr const char* kThreadedUnit = "halden/image/projective_warp_threaded";
inline constexpr const char* kCustomUnit = "halden/image/projective_warp_custom_resample";
inline constexpr const char* kInternalUnit = "halden/image/projective_warp_internal";
inline constexpr const char* kTransferUnit = "halden/image/projective_warp_transfer_pixel";

/// The mapping of one warp between the cameras (bCombineHomogCameras).
struct CombinedMapping {
  bool linearCameras = false;
  int kind = WARP_MAPPING_GENERAL;
  Kyr_Matrix33_f M{};     ///< destination to source, undistorted image points (general kind), in single precision
  float A[6] = {};        ///< the affine kind's forward map: M's first two rows over M22
  float inverse[9] = {};  ///< source to destination: nine floats, or six for the affine kind
};

inline bool bitAt(const Kyr_Image* mask, int64_t row, int64_t column) {
  return kyr_bit_array_get(&mask->bit_rows[row], static_cast<uint32_t>(column)) != 0;
}
/// Whether the selection covers the global pixel (row, column): a pixel outside its area is not selected (the
/// destination window can reach past it when the masks are ignored). A binary selection is read as bits, any other
/// as grey levels, zero not selected.
inline bool selectedAt(const Kyr_Image* selection, int64_t row, int64_t column) {
  const int64_t r = row - selection->offset_y, c = column - selection->offset_x;
  if (r < 0 || c < 0 || r >= int64_t(selection->height) || c >= int64_t(selection->width)) return false;
  return selection->type == KYR_BOOL ? bitAt(selection, r, c) : fMaskGreyValue(selection, r, c) != 0;
}
/// Sets an out-mask pixel: a bit of a binary mask, full or zero in every channel of any other.
inline void setBit(Kyr_Image* mask, int64_t row, int64_t column, int value) {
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
bool writeSample(Kyr_Image* dest, int64_t row, int64_t column, const float* v, uint32_t sourceFormat, int channels);

/// The sampled colour through the illumination transform, its parameters rounded to single precision: kinds 0 and 1
/// computed in float, the gains of kind 2 as doubles holding the rounded values. False for a kind the format has no
/// meaning for.
bool illuminate(const IlluminationTransform& t, uint32_t format, float* v);

/// The kernel path's illumination: BGR pixels are turned to RGB order around the transform. A colour matrix has no
/// meaning for grey.
bool illuminateResampled(const IlluminationTransform& t, uint32_t format, float* v);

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

  bool prepare();
  ~Transfer();
  /// The destination's ray or undistorted point of (px, py) in double precision; false with the camera's code when
  /// there is none either (code 1 when no double-precision camera can be made).
  bool backInDouble(double px, double py, Kyr_Vector3& q, int& code) const;
  /// Where a destination pixel lands: a source position, outside the source (its out-mask bit cleared or kept), or
  /// a camera failure, which fails the warp with the camera's code.
  enum class Landing { Mapped, OutsideCleared, OutsideKept, Failed };
  Landing operator()(double px, double py, double& x, double& y, int& failure) const;
};

/// The displacement field's two values at destination pixel (row, column) (global), zero outside it. 0, or the code
/// of a field that cannot be read: 38 for a pixel type other than signed int, float or double, 39 for a field that
/// does not hold two channels a pixel.
int displacementAt(const Kyr_Image* field, int64_t row, int64_t column, double& dx, double& dy);

/// The mapping between the cameras' undistorted image points, its kind and its inverse (source to destination, in
/// single precision, for the blur footprints and the window bound): the identity between the same linear camera
/// under a multiple of the identity, an affine map between linear cameras when M has no perspective row, else the
/// general 3 x 3 M = Ks H Kd^-1. The affine forward map is the first two rows of M over M22. Fails with code 18 for
/// an affine M22 of 0 and code 1 when the inverse cannot be made, under "bCombineHomogCameras".
Kyr_Bool bCombineHomogCameras(const Kyr_Camera& dest, const double* homography, const Kyr_Camera& source,
                              CombinedMapping& out);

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
inline void clearOutBit(Kyr_Image* outMask, int64_t row, int64_t column) {
  if (outMask) setBit(outMask, row - outMask->offset_y, column - outMask->offset_x, 0);
}

/// Reports progress after a row: at global rows that are multiples of 50, the share of the window's rows done.
void vReportRowProgress(const HaldenCallbackStruct* callbacks, const Kyr_ImageWindow& window, int64_t row);

/// The set-up of a warp: copies the base, starts the out mask, combines the cameras, converts them, and finds the
/// destination window (the selection's region or the base, within the options window, the source window carried
/// back and the destination). With mixed-pixel filling it then fills every pixel itself. `state.done` stays 1 when
/// nothing is left for the pixel loop.
Kyr_Bool prepareForProjectiveWarp(ProjectiveWarpState& state, const Kyr_Image* base, const Kyr_Image* selection,
                                  const Kyr_Camera* destCamera, const Kyr_Image* source, const Kyr_Image* sourceMask,
                                  const Kyr_Camera* sourceCamera, const double* homography, Kyr_Image* dest,
                                  Kyr_Image* outMask, const HaldenCallbackStruct* callbacks, int* count, int copyBase);

/// Carries destination pixel (row, column) (global) to the source: its centre, displaced when the options carry a
/// field, through the state's mapping. `outside` is 1 when it has no source position (its out-mask bit cleared,
/// or kept for a point on the plane of a camera model). False, with the camera's code, when a camera fails.
Kyr_Bool projectiveWarpTransferPixel(const ProjectiveWarpState& state, Kyr_Image* outMask, int64_t row, int64_t column,
                                     double& x, double& y, int& outside);

}  // namespace projective_warp_internal
