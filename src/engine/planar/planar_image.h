// Planar images: float planes, channel 0 the weight (coverage, 0 to 1) and the others grey or colour, in the 0 .. 1
// range of the source's 8-bit scale. Warped images of a plane have 2 channels (weight, grey) or 4 (weight, RGB).
#pragma once

#include <span>
#include <vector>

#include "engine/tracking/match/tracker_match.h"

class ImgBuffer;

struct PlanarImage {
  int wid = 0, hei = 0, nchan = 0;
  float scale = 1;   ///< The value that stands for 8-bit white.
  float maxval = 1;  ///< The largest value a sample may take.
  /// A window of a frame: the frame column and line of its pixel (0, 0), and the frame's size (0: the window is the
  /// whole frame).
  int xoff = 0, yoff = 0, fwid = 0, fhei = 0;
  std::vector<float> data;

  PlanarImage() = default;
  PlanarImage(int width, int height, int channels) : wid(width), hei(height), nchan(channels) {
    data.assign(static_cast<size_t>(width) * height * channels, 0.f);
  }
  bool Empty() const { return wid <= 0 || hei <= 0 || nchan <= 0; }
  float* Row(int channel, int y) { return data.data() + (static_cast<size_t>(channel) * hei + y) * wid; }
  const float* Row(int channel, int y) const { return data.data() + (static_cast<size_t>(channel) * hei + y) * wid; }
  float At(int channel, int x, int y) const { return Row(channel, y)[x]; }
  int FrameWidth() const { return fwid > 0 ? fwid : wid; }
  int FrameHeight() const { return fhei > 0 ? fhei : hei; }
};

/// The channels a warp of an image with `sourceChannels` colour planes has: weight and grey, or weight and RGB.
inline int WarpChannels(int sourceChannels) { return sourceChannels <= 1 ? 2 : 4; }

/// The frame's pixels by the tracker's channel: RGB gives three colour planes, the others one, and a grey frame its
/// one channel for all but Alpha; a frame without an alpha plane gives zeros for Alpha. The weight is 1.
PlanarImage ExtractPlanarImage(const ImgBuffer& frame, TrackChannel channel);
/// The same over frame columns x0 .. x1 and lines y0 .. y1 (inclusive), cut to the frame; empty when nothing is left.
PlanarImage ExtractPlanarImage(const ImgBuffer& frame, TrackChannel channel, int x0, int y0, int x1, int y1);
/// The same from 8-bit RGB rows, top first (rows without alpha).
PlanarImage PlanarImageFromRGB8(const unsigned char* rgb, int width, int height, TrackChannel channel);

/// A separable Gaussian of standard deviation `sigma` pixels over every channel. Only pixels whose whole kernel lies
/// in the image are kept: the result is smaller by twice the kernel's half-width each way and its offsets move by it,
/// so that it stays registered to the frame (`FilterPlanarImage`). Empty when the kernel is wider than the image.
PlanarImage BlurPlanarImage(const PlanarImage& image, double sigma);
/// The same with a deviation of its own across (`sigmaH`) and down (`sigmaV`).
PlanarImage BlurPlanarImage(const PlanarImage& image, double sigmaH, double sigmaV);
/// Smoothed by the kernels of widths s of exp(-(i / s)^2) across (`widthH`) and down (`widthV`).
PlanarImage SmoothPlanarImage(const PlanarImage& image, double widthH, double widthV);
/// The taps of the normalised kernel exp(-(i / s)^2), a Gaussian of deviation s / sqrt 2, centre first: weights
/// k[0] .. k[n] with k[0] + 2 (k[1] + .. + k[n]) = 1. n is 3.1 s rounded, less the tail taps below 2^-12 (k[1]
/// always stays); each weight is a single-precision value.
std::vector<double> MakeGaussianKernel(double s);
/// Filters every channel in place with the symmetric kernels `kh` across and `kv` down (centre tap first, any sum),
/// edges replicated, size kept.
void PIPRFilter(PlanarImage& image, std::span<const double> kh, std::span<const double> kv, PlanarImage& scratch);
