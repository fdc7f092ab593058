// Projective warps of images: each destination pixel's centre is carried through the destination camera, a
// homography between the cameras' rays and the source camera, and the source is sampled bilinearly there. Masks
// choose which destination pixels are computed (selection), which source pixels may be sampled (source mask) and
// record which destination pixels received a value (out mask). Images lie in one global pixel grid: local pixel
// (r, c) is global (r + row offset, c + column offset).
#pragma once

#include "kyrrel/camera/camera.h"
#include "kyrrel/image/image.h"
#include "tevra/common/halden_callbacks.h"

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
  const IlluminationTransform* illumination = nullptr;
  int fillNearest = 0;                          ///< border pixels take the nearest source pixel
  Kyr_ImageWindow window{0, 0, 0, 0};           ///< limits the destination pixels when its width is not 0
  const Kyr_Image* sourceRegionMask = nullptr;  ///< replaces the source mask's window and allows nearest fills
  int ignoreMasks = 0;                          ///< windows come from the images' areas, not their masks
  int useWindow = 0;                            ///< the window governs the out mask's start and clearing (bands)
};

/// Every field zero or null.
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
