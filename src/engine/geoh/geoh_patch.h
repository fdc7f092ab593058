// Small float images for GeoH image sampling: a region of a frame, and 16 x 16 patches of it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/base/cache_line_allocator.h"
#include "core/math/vector.h"

class ImgBuffer;

/// The side of every patch in pixels.
inline constexpr int JEOPROBE_SIZE = 16;

/// Rows of `channels` planes: pixel (x, y) of channel c is pixels[y * lstride + c * cstride + x], with `cstride` the
/// width rounded up to a multiple of 16 and `lstride` = `cstride` x channels. (x0, y0) is the frame pixel that is pixel
/// (0, 0). A float f stands for the 8-bit value f * scale * 255, as the frame's float rows do.
struct ZFloatImage {
  int wid = 0, hei = 0, channels = 1, cstride = 0, lstride = 0;
  int x0 = 0, y0 = 0;
  float scale = 1;
  std::vector<float, CacheLineAllocator<float>> pixels;

  ZFloatImage() = default;
  ZFloatImage(int width, int height, int channelCount);
  float At(int x, int y, int c) const { return pixels[size_t(y) * lstride + c * cstride + x]; }
  float& At(int x, int y, int c) { return pixels[size_t(y) * lstride + c * cstride + x]; }
};
using Patch = ZFloatImage;

/// The channel modes of a shot's GeoH tracking: colour, red, green, blue, luminance.
enum GeoChannelMode { GEO_CHANNEL_COLOR, GEO_CHANNEL_RED, GEO_CHANNEL_GREEN, GEO_CHANNEL_BLUE, GEO_CHANNEL_LUMA };

/// A rectangle of frame pixels: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
struct ZImageRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

/// The rectangle of a frame as floats, its rows converted on the parallel server. The rectangle is first cut to the
/// frame, and written back so; nothing when that leaves it empty. Mode 0 gives the three colour planes (one from a
/// mono frame), 1 to 3 red, green or blue, 4 the Rec. 709 luminance and 5 the alpha plane, each as one channel.
std::optional<ZFloatImage> ZSampleImage(const ImgBuffer& image, int channelMode, ZImageRect& rect);
/// A normalised Gaussian half-kernel of width sigma: entry i is exp(-(i / sigma)^2) over i = 0 .. rint(3.1 sigma), the
/// tail under 2^-12 dropped (entries 0 and 1 always kept) and the rest scaled to a full symmetric sum of 1.
/// `halfLength` receives the index of its last entry.
std::vector<float> ZGaussKernel(int& halfLength, double sigma);
/// Filtered along rows, then along columns, by the symmetric kernels: smaller by twice each half-length, its origin
/// moved in by them. Nothing when no pixel would remain. Half-lengths below 1 are a fatal check.
std::optional<ZFloatImage> ZFilterImage(const ZFloatImage& image, std::span<const float> kernelH, int hwidH,
                                        std::span<const float> kernelV, int hwidV);
/// The same, each pass run on the parallel server four rows at a time; also nothing when both half-lengths are 0.
std::optional<ZFloatImage> ZFilterImageParallel(const ZFloatImage& image, std::span<const float> kernelH, int hwidH,
                                                std::span<const float> kernelV, int hwidV);

/// Upright bilinear sample centred at frame pixel (x, y). False when the 17 x 17 source would leave the image.
bool JeoSamplePatchAligned(const ZFloatImage& image, Patch& patch, double x, double y);
/// Columns along (u, v), rows along (-v, u). False when the centre is within 12 pixels of the image's edges.
bool JeoSamplePatch(const ZFloatImage& image, Patch& patch, double x, double y, MvPoint direction);
/// The windowed sum of absolute differences over every pixel and channel.
double JeoComparePatch(const Patch& reference, const Patch& patch, const Patch& window);
/// cos(r * pi / (15 sqrt 2)) of the distance r from the centre, and 1 / its sum.
const Patch& JeoWindow();
double JeoWindowNormaliser();
