// The 16-bit fixed-point filters of blip detection.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frames/shot_cache.h"

class EasyDIB;

using Image16 = BWImage;
/// All zero.
Image16 NewImage16(int width, int height);

/// An odd number of taps that sum to about 65536. `wide` reaches farther, for footage of more than 8 bits.
std::vector<uint16_t> MakeGaussianKernel16(int size, bool wide);

/// The sizes, odd and at least 3, with which a shot's blips of one size are filtered.
struct BlipFilterSize {
  int across = 3, down = 3;
  bool wide = false;
};
BlipFilterSize GetBlipFilterSize(const MrvI& scene, int shot, int blipSize);

/// Using one again saves its allocations.
struct BlurWorkspace {
  Image16 output;
  int borderX = 0, borderY = 0;  ///< The columns and rows at each edge that the kernels can't fill; they are 0.
  std::vector<uint16_t> rows;
};
/// Returns the workspace's output, which is all 0 for an image smaller than the kernels.
const Image16& BlurImage16(const Image16& image, const BlipFilterSize& size, BlurWorkspace& workspace);

/// Weights on the ring between half and full radius of an ellipse.
struct RingKernel {
  int width = 0, height = 0, stride = 0;
  std::vector<uint16_t> weights;
  double normaliser = 0;

  /// The weighted mean around a pixel. The ring must lie inside the image.
  int Mean(const Image16& image, int x, int y) const;
};
RingKernel MakeRingKernel(int width, int height);

/// As a grey bitmap.
void Image16ToDIB(const Image16& image, EasyDIB& bitmap);
