// Rectangles of a frame's pixels as the trackers read them, from any image: a shot's cached frame, a rendered test
// image, a planar tracker's warped patch. Nothing here knows of scenes or shots.
//
// Pixel (i, j) has its centre at (i, j); rectangles are given by their edges, so {0, 0, 2, 2} holds four pixels.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "core/image/img_buffer.h"
#include "core/image/resample_kernels.h"
#include "core/math/ipoint.h"
#include "core/math/rect.h"

/// A rectangle of a frame, top row first. Using one again saves its allocation.
template <typename Sample, int kSamplesPerPixel>
struct FrameRegion {
  static constexpr int kLanes = kSamplesPerPixel;

  ImgRect rect;
  int width = 0, height = 0;
  int stride = 0;  ///< in pixels: a multiple of 4. Two spare pixels follow the last row.
  std::vector<Sample> samples;

  /// `y` counts from the top of the rectangle.
  const Sample* Row(int y) const { return samples.data() + ptrdiff_t(y) * stride * kLanes; }
  Sample* Row(int y) { return samples.data() + ptrdiff_t(y) * stride * kLanes; }

  void Resize(const ImgRect& area) {
    rect = area;
    width = std::max(area.right - area.left, 0);
    height = std::max(area.bottom - area.top, 0);
    stride = (width + 3) & ~3;
    samples.resize((size_t(stride) * height + 2) * kLanes);
  }
};
/// Blue, green, red.
using RGBImage = FrameRegion<uint8_t, 3>;
/// Red, green, blue and a lane that means nothing.
using ShotRegion16 = FrameRegion<uint16_t, 4>;

/// A frame's image, and for a field of an interlaced frame the parity of the rows it really has: the other rows are
/// read as the mean of their neighbours.
struct FramePixels {
  ImgPtr image;
  std::optional<int> fieldParity;
};

/// The rows of a frame of `height` rows: of a field, the other field's rows are read from their neighbours.
struct FieldRows {
  std::optional<int> parity;
  int height = 0;

  bool IsReal(int y) const { return !parity || (y & 1) == *parity; }
  int Above(int y) const { return std::max(y - 1, 0); }
  int Below(int y) const { return std::min(y + 1, height - 1); }
};

/// Fills `out` with a rectangle of the frame; what lies outside the image is black.
void ReadFrameRegion(const FramePixels& frame, const ImgRect& rect, RGBImage& out);
void ReadFrameRegion(const FramePixels& frame, const ImgRect& rect, ShotRegion16& out);

/// Each pixel of `half` the mean of a 2 x 2 block of `image`, rounded down; an odd last row or column is dropped.
/// `half`'s rectangle starts at (0, 0).
void HalveRegion(const RGBImage& image, RGBImage& half);

/// Fills `out` with a rectangle of the frame magnified by `method.factor`, 1, 4 or 8. Pixel (i, j) lies at the
/// magnified position (f i, f j), so a row of W pixels has (W - 1) f + 1 positions; `imageSize` is the frame's size in
/// pixels. When magnifying, the edge pixels repeat beyond the image.
void ReadMagnifiedRegion(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, ResamplingMethod method,
                         ShotRegion16& out);
/// The five up-samplers that it chooses from, `hrz` being the factor: the linear ones for their own factor, the kernel
/// ones (the 4 x 4 Lanczos and Mitchell tables, the 6 x 6 Lanczos) for 4 or 8. Another factor gives the plain
/// rectangle.
void UpsampleLinear4(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, int hrz, ShotRegion16& out);
void UpsampleLinear8(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, int hrz, ShotRegion16& out);
void UpsampleLanczos2(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, int hrz, ShotRegion16& out);
void UpsampleMitchell2(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, int hrz, ShotRegion16& out);
void UpsampleLanczos3(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, int hrz, ShotRegion16& out);
