// Mixed-pixel filling of the projective warps: a destination pixel becomes the coverage-weighted average of source
// samples, each sample's coverage being the source mask's value, optionally the source alpha, and its geometric
// weight. The samples are the four bilinear neighbours (or a resampling kernel in the interior), or, with a blur
// field, a grid over an ellipse given per pixel. The out mask receives the coverage.
#pragma once

#include "kyrrel/image/image.h"
#include "tevra/image/projective_warp.h"

enum WarpMappingKind : int {
  WARP_MAPPING_GENERAL = 0,
  WARP_MAPPING_AFFINE = 1,
  WARP_MAPPING_IDENTITY = 3,
};

/// What stays the same for every pixel of one mixed warp.
struct MixedPixelContext {
  const Kyr_Image* source = nullptr;
  const Kyr_Image* sourceMask = nullptr;  ///< null: every source pixel covers fully
  const Kyr_Image* selection = nullptr;   ///< scales the coverage by its value at the destination pixel
  const float* inverseMapping = nullptr;  ///< source to destination: nine floats, or six for the affine kind
  int mappingKind = WARP_MAPPING_GENERAL;
  float destImageZ = 1;
  const ProjectiveWarpOptions* options = nullptr;  ///< the blur, alpha, compositing, mask and kernel settings
  const IlluminationTransform* illumination = nullptr;
  int useSourceAlpha = 0;  ///< the options' setting, 0 for a source without alpha
  int wrapColumns = 0;     ///< columns wrap round (an equirectangular source)
};

/// Fills destination pixel (`row`, `column`) (global) from the source around `point` (global source position of
/// the pixel centre, centres at +0.5; its third coordinate the source camera's image_z). A pixel of zero coverage
/// is left unwritten and its out-mask pixel cleared. True also then; false when the pixel cannot be computed
/// (code 39 or 38 recorded for a format or pixel type without mixing or kernel).
Kyr_Bool bFillMixedPixel(const MixedPixelContext& context, const float point[3], Kyr_Image* dest, Kyr_Image* outMask,
                         int64_t row, int64_t column, int* count);

/// A mask's value at local (row, column) as a grey level: its bit for a binary mask, the grey conversion of any
/// other.
float fMaskGreyValue(const Kyr_Image* mask, int64_t row, int64_t column);

/// True for a float image of three values a pixel (a 3-D vector field, RGB or BGR) or four (RGBA, BGRA).
bool bBlurFieldUsable(const Kyr_Image* field);

/// out = (x, y) + J^-1 (dx, dy) s^2 / destImageZ with J the derivative of the source-to-destination mapping at the
/// point: where a destination offset of (dx, dy) lands in the source. False when J is singular.
Kyr_Bool bMapFootprintOffset(const float point[3], const float* inverseMapping, int mappingKind, float out[2], float dy,
                             float dx, float destImageZ);
