// Down-resolution of images to a smaller size: by 2 x 2 halving, by a Gaussian whose width follows the reduction,
// or by a windowed sinc for whole even reduction factors.
#pragma once

#include <cstdint>

#include "kyrrel/filter/filter.h"
#include "kyrrel/image/image.h"
#include "kyrrel/linalg/matrix.h"

enum DownResMethod : int { DOWNRES_HALVE = 0, DOWNRES_GAUSSIAN = 1, DOWNRES_SINC = 2 };

/// `source` reduced to height x width into `destination` (made when null; else it must have the source's format and
/// type and that size). `parameter`: the sigma scale of the Gaussian, the kernel width in source pixels of the sinc;
/// halving needs a factor of exactly 2. Null on failure (code 7 sizes, 12 method, 38 pixel type, 39 format). The
/// Gaussian takes every pixel type; the sinc takes unsigned char, unsigned short and float.
Kyr_Image* pgiDownResImage(const Kyr_Image* source, int height, int width, int method, Kyr_Image* destination,
                           float parameter);
Kyr_Image* pgiDownResImageGaussian(const Kyr_Image* source, Kyr_Image* destination, float sigmaScale);
Kyr_Image* pgiDownResImageSinc(const Kyr_Image* source, Kyr_Image* destination, float kernelWidth);

/// Checks the sizes of a reduction and the destination, or makes one (then `made`); false with the error trace set
/// under `unit` (code 7 for sizes, 1 for a failed allocation).
bool checkDownResDestination(const Kyr_Image* source, int height, int width, Kyr_Image*& destination, Kyr_Image*& made,
                             const char* unit);
/// The taps of a Gaussian reduction along one direction, not normalised: an array of `count` general float masks of
/// `taps` taps, one per output sample, over `weights` (taps × count floats, the caller's to release; entry o uses
/// floats o·taps onwards). When the source size is a whole multiple of the output size every entry is one shared
/// mask over the first `taps` floats. Null with code 5 (the array's bytes) when the array can't be had, code 1 when a
/// mask can't be made. Released with `vFreeMaskArray`.
Kyr_Mask1D** apCreateMasks(int taps, int count, int sourceSize, float* weights, float sigma);
/// Releases a mask array of `apCreateMasks` (a shared mask once), not the weights behind it; null is ignored.
void vFreeMaskArray(Kyr_Mask1D** masks, int count);
/// The source of a sinc reduction to `destination`'s size: the source itself when it divides evenly, else its
/// centred crop (`downResSincCut`) as a view of the source's rows, which the caller releases with
/// `kyr_image_free_va` and which must not outlive the source. Null with code 7 when no even, equal factor results,
/// code 1 when the crop cannot be made.
Kyr_Image* pgiResampledSincImage(const Kyr_Image* source, const Kyr_Image* destination);
/// The centred cut of a sinc reduction: the largest multiples of twice the output size when the source does not
/// divide evenly. False when no even, equal factor results.
bool downResSincCut(const Kyr_Image& source, const Kyr_Image& destination, uint64_t& x0, uint64_t& y0, uint64_t& width,
                    uint64_t& height);
/// The n × n windowed-sinc weights of an even-factor reduction of `source` (already cropped) to `destination`, n =
/// 2·trunc(kernelWidth / 2 + 0.5); not normalised. The caller frees it with `kyr_matf_free`; null when it can't be
/// made.
Kyr_Matrix_f* pResampledSincMask(const Kyr_Image* source, const Kyr_Image* destination, float kernelWidth);
