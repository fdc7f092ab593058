// Projective warps of images: each destination pixel's centre is carried through the destination camera, a
// homography between the cameras' rays and the source camera, and the source is sampled bilinearly there. Masks
// choose which destination pixels are computed (selection), which source pixels may be sampled (source mask) and
// record which destination pixels received a value (out mask). Images lie in one global pixel grid: local pixel
// (r, c) is global (r + row offset, c + column offset).
#pragma once

#include "kyrrel/camera/camera.h"
#include "kyrrel/image/image.h"
#include "tevra/common/halden_callbacks.h"
#include "tevra/image/resample_kernels.h"

enum IlluminationKind : int {
  ILLUMINATION_GAIN_OFFSET = 0,    ///< p0 gain, p1 offset on every colour channel
  ILLUMINATION_COLOUR_MATRIX = 1,  ///< p0..p8 a 3 x 3 matrix row by row, p9..p11 offsets
  ILLUMINATION_CHANNEL_GAINS = 2,  ///< p0 red, p1 green, p2 blue, p3 grey or alpha
};

struct IlluminationTransform {
  int kind = ILLUMINATION_GAIN_OFFSET;
  double p[12] = {};
};

struct ProjectiveWarpOptions {
  /// Two channels over the destination grid (signed int, float or double) added to each pixel centre before it is
  /// mapped; pixels outside it are not displaced.
  const Kyr_Image* displacement = nullptr;
  const IlluminationTransform* illumination = nullptr;
  int fillNearest = 0;  ///< border pixels take the nearest source pixel
  /// Mixed filling: three floats (a, b, c) a pixel, the symmetric matrix [[a, b], [b, c]] of the blur ellipse in
  /// destination pixels. Destination pixels outside it are left unwritten.
  const Kyr_Image* blurField = nullptr;
  int blurAtSource = 0;                ///< mixed filling: the blur field is indexed at the source point
  double blurStep = 0.5;               ///< mixed filling: spacing of the blur sample grid in destination pixels
  int blurWeighting = 0;               ///< mixed filling: 0 uniform, 1 Gaussian (e^-3q) sample weights
  Kyr_ImageWindow window{0, 0, 0, 0};  ///< limits the destination pixels when its width is not 0
  int useSourceAlpha = 0;              ///< mixed filling: the source alpha is coverage
  int invertAlpha = 0;                 ///< mixed filling: 1 - alpha instead of alpha
  const Kyr_Image* sourceRegionMask = nullptr;  ///< replaces the source mask's window and allows nearest fills
  int mixedPixels = 0;                          ///< every pixel is a coverage-weighted mix of source samples
  int compositeOverDestination = 0;             ///< mixed filling: blends the result over the destination's colour
  int ignoreMasks = 0;  ///< windows come from the images' areas, not their masks; mixed filling writes uncovered pixels
  int premultipliedColour = 0;               ///< mixed filling: colours already carry their alpha
  int useWindow = 0;                         ///< the window governs the out mask's start and clearing (bands)
  const ResampleOps* resampleOps = nullptr;  ///< interior pixels sampled by this table's kernel
  /// The equirectangular variant: mixed filling takes the source's columns as closing on themselves, a footprint
  /// past either side reading the other. The warp sets it itself for an equirectangular source camera.
  int equirectangular = 0;
};

/// Every field zero or null, `blurStep` 0.5.
void initProjectiveWarpOptions(ProjectiveWarpOptions* options);

/// Warps `source` into `dest` over the area of `base` (copied into `dest` first with `copyBase`); `homography`
/// (nine doubles, row-major, null for the identity) maps rays of `destCamera` to rays of `sourceCamera`. Formats
/// grey, RGB, RGBA, BGR and BGRA of 8-, 16- and 32-bit unsigned and float pixels, and binary images. `count`, when
/// given, grows by the pixels written. True also when the host asks to stop or there is nothing to do.
Kyr_Bool bImageProjectiveWarp(const Kyr_Image* base, const Kyr_Image* selection, const Kyr_Camera* destCamera,
                              const Kyr_Image* source, const Kyr_Image* sourceMask, const Kyr_Camera* sourceCamera,
                              const double* homography, const ProjectiveWarpOptions* options, Kyr_Image* dest,
                              Kyr_Image* outMask, const HaldenCallbackStruct* callbacks, int* count, int copyBase);

/// The same in bands of rows on the worker pool; `count` receives the total.
Kyr_Bool bImageProjectiveWarpThreaded(const Kyr_Image* base, const Kyr_Image* selection, const Kyr_Camera* destCamera,
                                      const Kyr_Image* source, const Kyr_Image* sourceMask,
                                      const Kyr_Camera* sourceCamera, const double* homography,
                                      const ProjectiveWarpOptions* options, Kyr_Image* dest, Kyr_Image* outMask,
                                      const HaldenCallbackStruct* callbacks, int* count, int copyBase);

/// `bImageProjectiveWarp` sampling interior pixels with the kernel of `options->resampleOps` (which must be given),
/// bilinearly where the kernel's support leaves the source or its mask.
Kyr_Bool bImageProjectiveWarpCustomResample(const Kyr_Image* base, const Kyr_Image* selection,
                                            const Kyr_Camera* destCamera, const Kyr_Image* source,
                                            const Kyr_Image* sourceMask, const Kyr_Camera* sourceCamera,
                                            const double* homography, const ProjectiveWarpOptions* options,
                                            Kyr_Image* dest, Kyr_Image* outMask, const HaldenCallbackStruct* callbacks,
                                            int* count, int copyBase);

/// The illumination transform on `channels` float values (`in` and `out` may be the same): kind 0 the first three
/// values times p0 plus p1, kind 1 the 3 x 3 matrix and offsets on the first three, kind 2 each channel times its
/// gain (one channel: p3). False, with code 12 recorded, for another kind.
Kyr_Bool applyIlluminationTransform(const float* in, int channels, int kind, const double* params, float* out);

/// 1 when the callbacks are given with an abort question (`checkAbort`) and it answers non-zero, else 0.
int bCheckAbort(const HaldenCallbackStruct* callbacks);
/// Copies one source pixel into the destination (rows and columns local to each image) through the pixel
/// conversion, with the illumination transform of kind `illumination` when `illuminationParams` (twelve values) is
/// given. False, the pixel unwritten, with code 1 when reading, converting or writing fails, 39 for an illumination
/// on grey with alpha or a format above BGRA, 12 for a kind outside 0 to 2 or a colour matrix on grey.
Kyr_Bool bFillSinglePixel(const Kyr_Image* source, int sourceRow, int sourceCol, Kyr_Image* dest, int destRow,
                          int destCol, int illumination, const double* illuminationParams);
