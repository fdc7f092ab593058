// Magnified regions of a frame, for tracking to a fraction of a pixel. With factor f, pixel (i, j) lies at the HiRez
// position (f i, f j), so a row of W pixels has (W - 1) f + 1 positions. Safe on any thread.
#pragma once

#include "core/image/resample_kernels.h"
#include "engine/frames/shot_cache.h"

/// The shot's choice; the factor is 1, 4 or 8.
ResamplingMethod GetShotResampling(const MrvI& scene, int shot);
/// The shot's interpolation kind whatever its magnification (that of the neural matcher's grid).
ResampleKernel GetShotInterpolation(const MrvI& scene, int shot);

/// Fills `out` with a rectangle of HiRez positions; with factor 1 they are the pixels. When magnifying, the edge
/// pixels repeat beyond the image.
void GetHiRezRegion(const ShotCache& cache, int frame, const ImgRect& rect, ResamplingMethod method, ShotRegion16& out);
/// The same with the shot's own method.
void GetShotTrackImage(MrvI& scene, int shot, int frame, const ImgRect& rect, ShotRegion16& out);
