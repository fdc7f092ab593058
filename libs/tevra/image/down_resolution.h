// Down-resolution of images to a smaller size: by 2 x 2 halving, by a Gaussian whose width follows the reduction,
// or by a windowed sinc for whole even reduction factors.
#pragma once

#include "kyrrel/image/image.h"

enum DownResMethod : int { DOWNRES_HALVE = 0, DOWNRES_GAUSSIAN = 1, DOWNRES_SINC = 2 };

/// `source` reduced to height x width into `destination` (made when null; else it must have the source's format and
/// type and that size). `parameter`: the sigma scale of the Gaussian, the kernel width in source pixels of the sinc;
/// halving needs a factor of exactly 2. Null on failure (code 7 sizes, 12 method, 38 pixel type, 39 format).
Kyr_Image* pgiDownResImage(const Kyr_Image* source, int height, int width, int method, Kyr_Image* destination,
                           float parameter);
Kyr_Image* pgiDownResImageGaussian(const Kyr_Image* source, Kyr_Image* destination, float sigmaScale);
Kyr_Image* pgiDownResImageSinc(const Kyr_Image* source, Kyr_Image* destination, float kernelWidth);
