// Point samplers of planar images: a record made from a source image (often a window of a frame) whose routine
// samples a batch of up to 64 frame pixel positions bilinearly into a run of pixels of a destination image.
//
// Positions are frame pixel coordinates: whole numbers fall on stored pixels, and (xoff, yoff) is the source's pixel
// (0, 0). A position is inside the source when its whole part (towards zero) is one of its columns and lines; the
// four pixels read are the whole part and the next, each held to the source, so that positions beyond the border
// read the border. The destination's channel 0 is always a weight: the source's weight plane (or 1 for a source of
// plain grey or colour) times whether the position is inside.
#pragma once

#include <cstdint>

#include "engine/planar/planar_image.h"

/// A batch of up to 64 points, x and y apart. Positions stay in double precision: single precision would move a
/// sample of a 4K frame by up to a ten-thousandth of a pixel.
struct PointSpan64 {
  static constexpr int kCapacity = 64;
  int count = 0;
  alignas(32) double x[kCapacity];
  alignas(32) double y[kCapacity];
};

struct ZPSampler;
/// Writes value i of destination channel c to dest.data[outIndex + c * (dest.wid * dest.hei) + i], i < points.count;
/// nothing else of the destination changes. The destination has 2 channels for sources of 1 or 2, else 4.
using ZPSampleRoutine = void (*)(const ZPSampler& sampler, const PointSpan64& points, PlanarImage& dest,
                                 int64_t outIndex);

/// Borrows the source's pixels: the source must outlive it. Read only once made, so any number of workers share it.
struct ZPSampler {
  const float* base = nullptr;  ///< the source's pixel (0, 0)
  int64_t rowStride = 0;        ///< floats from one source line to the next
  int64_t cstride = 0;          ///< floats from one channel plane to the next
  int nchan = 0;                ///< 1 grey, 2 weight and grey, 3 colour, 4 weight and colour
  ZPSampleRoutine sample = nullptr;
  int fwid = 0, fhei = 0;  ///< the frame's size, for turning normalised positions into pixels
  /// The source's first and last column and line, in the frame.
  float xmin = 0, ymin = 0, xmax = -1, ymax = -1;
  float scale = 1, maxval = 1;  ///< the source's
  /// Kernel samplers only: taps per axis, taps before the base pixel, phases and table stride, and the weight table.
  /// A bilinear sampler leaves them 0.
  int ktapsx = 0, ktapsy = 0, kfirstx = 0, kfirsty = 0;
  float kphases = 0, kstride = 0;
  const float* ktable = nullptr;
};

/// The sampler of a source, without a routine: its maker chooses one at once (ChooseZPSampleRoutine).
ZPSampler ZPSamplerFromImage(const PlanarImage& source);
/// Gives the sampler the bilinear routine for its channel count; a count outside 1 .. 4 is fatal.
void ChooseZPSampleRoutine(ZPSampler& sampler);

void ZPSampleBilinear1(const ZPSampler& sampler, const PointSpan64& points, PlanarImage& dest, int64_t outIndex);
void ZPSampleBilinear2(const ZPSampler& sampler, const PointSpan64& points, PlanarImage& dest, int64_t outIndex);
void ZPSampleBilinear3(const ZPSampler& sampler, const PointSpan64& points, PlanarImage& dest, int64_t outIndex);
void ZPSampleBilinear4(const ZPSampler& sampler, const PointSpan64& points, PlanarImage& dest, int64_t outIndex);
/// The routines by source channel count less one.
inline constexpr ZPSampleRoutine ZPSampleBilinearByChannels[4] = {ZPSampleBilinear1, ZPSampleBilinear2,
                                                                  ZPSampleBilinear3, ZPSampleBilinear4};
