// 2-D correlation of a template over a search image: for every placement the normalised cross-correlation without
// mean removal (the cosine between the template and the search patch as vectors of pixel values), in bands of rows
// on the worker pool. With a search mask each result pixel is a 2-D vector (score, coverage): only the template
// pixels over set search pixels take part, and the coverage is their share of the template's mask.
#pragma once

#include "kyrrel/image/image.h"
#include "tevra/common/halden_callbacks.h"
#include "tevra/common/threaded_worker.h"

/// The surface, (Hs - Ht + 1) x (Ws - Wt + 1), into `result` (re-formed) or a new image; null on failure. Float for
/// 8- and 16-bit and float templates, double for 32-bit integer and double ones; grey, RGB and RGBA (alpha never
/// read). The template mask is binary or 16-bit weights. With a gradient threshold above 0 only template pixels
/// whose gradient reaches it (as a share of the pixel type's full range) take part; building that mask adds a tenth
/// of `progressWeight` to `progress`. Cut into as many bands of rows as the host has processors. This is the
/// signature of the callbacks' `correlateTemplate`.
Kyr_Image* pgiTrackImageCorrelate2D_q(const HaldenCallbackStruct* callbacks, const Kyr_Image* templ,
                                      const Kyr_Image* templMask, const Kyr_Image* search, const Kyr_Image* searchMask,
                                      Kyr_Image* result, double gradientThreshold, double progressWeight,
                                      ProgressCounter* progress);

/// A binary mask of the template pixels (within the binary `mask`) whose gradient in some colour channel reaches
/// `threshold` times the full range; the border pixels are cleared. A new image, or null (code 2 for a format other
/// than grey, RGB and RGBA or a type the correlation does not take).
Kyr_Image* pgiGradientThresholdedMask(const Kyr_Image* image, const Kyr_Image* mask, double threshold);

/// The best score of a surface above `best` (and `minimumScore`, and for a vector field with at least
/// `minimumCoverage`), the last of equal maxima in reading order. With a minimum sharpness the peak must also be
/// that sharp in all four directions, and away from the border, to be accepted into `best`; its position is written
/// all the same. False for a surface of another format (code 39) or of neither float nor double (code 38).
Kyr_Bool bGetBestCorrScore(const Kyr_Image* surface, int32_t* row, int32_t* column, double* best,
                           double minimumCoverage, double minimumScore, double minimumSharpness);
