// Small float images for GeoH image sampling: a region of a frame, and 16 x 16 patches of it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/math/vector.h"

class ImgBuffer;

/// The side of every patch in pixels.
inline constexpr int JEOPROBE_SIZE = 16;

/// Rows of `channels` planes: pixel (x, y) of channel c is pixels[y * lstride + c * cstride + x]. (x0, y0) is the frame
/// pixel that is pixel (0, 0).
struct FloatImage {
  int wid = 0, hei = 0, channels = 1, cstride = 0, lstride = 0;
  int x0 = 0, y0 = 0;
  float scale = 1;
  std::vector<float> pixels;

  FloatImage() = default;
  FloatImage(int width, int height, int channelCount);
  float At(int x, int y, int c) const { return pixels[size_t(y) * lstride + c * cstride + x]; }
  float& At(int x, int y, int c) { return pixels[size_t(y) * lstride + c * cstride + x]; }
};
using Patch = FloatImage;

/// The channel modes of a shot's GeoH tracking: colour, red, green, blue, luminance.
enum GeoChannelMode { GEO_CHANNEL_COLOR, GEO_CHANNEL_RED, GEO_CHANNEL_GREEN, GEO_CHANNEL_BLUE, GEO_CHANNEL_LUMA };

/// The region [left, right) x [top, bottom) of a frame, in the channels of a GeoH channel mode: colour gives three
/// planes (one from a mono frame), the others one; luminance weighs red, green and blue by Rec. 709. The region is
/// cut to the frame; nothing when that leaves it empty.
std::optional<FloatImage> ExtractSampleImage(const ImgBuffer& frame, int left, int top, int right, int bottom,
                                             int channelMode);
/// Smoothed with the half-kernel in both directions; smaller by 2h, its origin h further in.
FloatImage FilterImage(const FloatImage& image, const std::vector<float>& halfKernel);
/// The planar tracker's Gaussian half-kernel, exp(-(i / width)^2) with its negligible tail dropped, as floats; its
/// full symmetric sum is 1 and its half-length is its size less one.
std::vector<float> GaussHalfKernel(double width);

/// Upright bilinear sample centred at frame pixel (x, y). False when the 17 x 17 source would leave the image.
bool JeoSamplePatchAligned(const FloatImage& image, Patch& patch, double x, double y);
/// Columns along (u, v), rows along (-v, u). False when the centre is within 12 pixels of the image's edges.
bool JeoSamplePatch(const FloatImage& image, Patch& patch, double x, double y, MvPoint direction);
/// The windowed sum of absolute differences over every pixel and channel.
double JeoComparePatch(const Patch& reference, const Patch& patch, const Patch& window);
/// cos(r * pi / (15 sqrt 2)) of the distance r from the centre, and 1 / its sum.
const Patch& JeoWindow();
double JeoWindowNormaliser();
