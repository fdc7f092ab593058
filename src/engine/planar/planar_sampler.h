// Point samplers of planar images: a record made from a source image (often a window of a frame) whose routine
// samples a batch of up to 64 frame pixel positions bilinearly into a run of pixels of a destination image.
//
// Positions are frame pixel coordinates: whole numbers fall on stored pixels, and (xoff, yoff) is the source's pixel
// (0, 0). A position is inside the source when its whole part (towards zero) is one of its columns and lines; the
// four pixels read are the whole part and the next, each held to the source, so that positions beyond the border
// read the border. The destination's channel 0 is always a weight: the source's weight plane (or 1 for a source of
// plain grey or colour) times whether the position is inside.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/planar/planar_image.h"

/// Up to 64 single-precision values, held by value: the payload starts `offset` floats into the storage, at the
/// first address that is a multiple of 32 bytes. A copy finds its own start.
struct FloatSpan64 {
  static constexpr int kCapacity = 64;
  int count = 0;
  int offset = 0;  ///< 0 .. 7
  float storage[kCapacity + 8];

  FloatSpan64() : offset(AlignedOffset(storage)) {}
  FloatSpan64(const FloatSpan64& other) : count(other.count), offset(AlignedOffset(storage)) {
    std::copy_n(other.data(), kCapacity, data());
  }
  FloatSpan64& operator=(const FloatSpan64& other) {
    if (this != &other) count = other.count, std::copy_n(other.data(), kCapacity, data());
    return *this;
  }
  float* data() { return storage + offset; }
  const float* data() const { return storage + offset; }
  float& operator[](int i) { return data()[i]; }
  float operator[](int i) const { return data()[i]; }

 private:
  static int AlignedOffset(const float* storage) {
    return static_cast<int>(((32 - reinterpret_cast<uintptr_t>(storage) % 32) % 32) / sizeof(float));
  }
};

/// A batch of up to 64 points: their x coordinates, then their y coordinates. Both counts are the same; the
/// routines read the x span's.
struct PointSpan64 {
  static constexpr int kCapacity = FloatSpan64::kCapacity;
  FloatSpan64 x, y;
  void SetCount(int n) { x.count = y.count = n; }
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
