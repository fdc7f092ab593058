// Squared gradients of a region and the selection of its strong-gradient pixels, on the worker pool in horizontal
// stripes of interior rows. They choose the two pixel parameters of a region (bTrackComputePixelParameters, in
// image_track.h): a gradient threshold and a density code.
//
// Density codes: 1 every pixel; 2 the pixels whose row plus column is even (a checkerboard); n >= 3 the pixels whose
// row and column are both multiples of floor(sqrt(n + 0.01)). The codes run 1, 2, 4, 9, 16 ... for steps 1,
// checkerboard, 2, 3, 4 ...
//
// Gradient images hold (I(r, c+1) - I(r, c-1))^2 + (I(r+1, c) - I(r-1, c))^2 per channel (three for RGB and RGBA
// inputs), 0 on the border: 32-bit unsigned values for 8- and 16-bit inputs (held at 4294967295 when larger),
// doubles for 32-bit unsigned inputs (each difference divided by 4294967295) and for double inputs, floats for float
// inputs. Selected-pixel images are binary images of the same size.
#pragma once

#include <cstdint>

#include "kyrrel/image/image.h"
#include "tevra/common/halden_callbacks.h"

/// The next sparser density code: 1 -> 2, 2 -> 4, n >= 3 -> (floor(sqrt(n + 0.01)) + 1)^2.
uint32_t uiNextDensityCode(uint32_t code);

/// One worker's stripe of the gradient. The window image's (0, 0) is the source's (windowRow, windowColumn).
struct GradientRowsJob {
  const Kyr_Image* source = nullptr;  ///< the whole input image
  int32_t windowColumn = 0, windowRow = 0;
  const Kyr_Image* mask = nullptr;  ///< the whole input's mask, or null
  Kyr_Image* gradient = nullptr;    ///< window-sized
  int32_t firstColumn = 1, firstRow = 1, columnCount = 0, rowCount = 0;
};

/// One worker's stripe of the selection.
struct SelectedPixelsJob {
  const Kyr_Image* gradient = nullptr;
  const Kyr_Image* mask =
      nullptr;  ///< the whole input's mask, or null; the gradient's (0, 0) is its (maskRow, maskColumn)
  int32_t maskColumn = 0, maskRow = 0;
  Kyr_Image* selected = nullptr;
  int32_t step = 1;
  int32_t grid = 1;  ///< 1 for every-pixel and grid codes, 0 for the checkerboard
  float floatThreshold = 0;
  double doubleThreshold = 0;
  uint32_t integerThreshold = 0;
  int32_t firstColumn = 1, firstRow = 1, columnCount = 0, rowCount = 0;
  int32_t selectedCount = 0;  ///< written by the worker
};

/// Worker bodies (the pool's work-function form).
Kyr_Bool gbComputeGradientSquares(void* job);
Kyr_Bool gbComputeSelectedPixels(void* job);

/// Clears `selected`, selects the interior pixels of the mask (offset by the window origin) on the density code's
/// pattern whose gradient reaches the threshold (the integer one for 32-bit unsigned gradients, the double one for
/// float and double gradients, any channel of three), and counts them.
Kyr_Bool bComputeSelectedPixel(const Kyr_Image* gradient, const Kyr_Image* mask, const Kyr_ImageWindow& window,
                               Kyr_Image* selected, uint32_t densityCode, uint32_t integerThreshold, int32_t* count,
                               double doubleThreshold, const HaldenCallbackStruct* callbacks);
