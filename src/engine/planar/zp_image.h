// The planar tracker's window of a frame as the frame stores it: 32-bit float planes of the samples themselves (an
// 8-bit frame gives 0 .. 255), line after line, the planes of a line one after another. Value of channel c at column
// x of line y: pix[y * lstride + c * cstride + x]; columns wid .. cstride - 1 of each channel row are padding, so that
// a row can be worked in whole blocks of 16 floats.
#pragma once

#include <memory>
#include <span>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "engine/planar/planar_image.h"

struct ZPImage {
  struct Free {
    void operator()(float* block) const;
  };
  std::unique_ptr<float[], Free> pix;  ///< hei x lstride floats, 64-byte aligned
  int wid = 0, hei = 0;
  int cstride = 0;   ///< floats a channel row: wid rounded up to a multiple of 16
  int lstride = 0;   ///< floats a line: nchan x cstride
  int nchan = 0;     ///< 1 grey, 3 red, green, blue; 2 and 4 the same after a weight plane
  float maxval = 1;  ///< the largest value a sample may take
  float scale = 1;   ///< the value of full intensity
  /// The frame column and line of the window's pixel (0, 0), and the frame's size.
  int xoff = 0, yoff = 0, fwid = 0, fhei = 0;

  float* Row(int channel, int y) { return pix.get() + ptrdiff_t(y) * lstride + ptrdiff_t(channel) * cstride; }
  const float* Row(int channel, int y) const {
    return pix.get() + ptrdiff_t(y) * lstride + ptrdiff_t(channel) * cstride;
  }
};
using ZPImagePtr = std::unique_ptr<ZPImage>;

/// A window of `wid` x `hei` with `nchan` planes, its samples not initialised and maxval = scale = 1. Null when the
/// memory cannot be had (after the out-of-memory handler has been asked to free some).
ZPImagePtr NewZPImage(int wid, int hei, int nchan);

/// The frame's samples over `rect` (right and bottom exclusive), which comes back cut to the frame, by channel
/// selection: 0 red, green and blue planes, 1 red, 2 green, 3 blue, 4 luminance, 5 the frame's alpha plane (zeros
/// when it has none). A grey frame gives its one channel for every selection but 5. `scale` and `maxval` are 255 for
/// 8-bit frames and for the alpha plane, 65535 for 16-bit ones, and 1 and 1e10 for half and float frames. Null when
/// nothing of the rectangle lies in the frame, or no copy can be made.
ZPImagePtr ExtractPlanarImage(const ImgBuffer& frame, int selection, ImgRect& rect);

/// A copy of a one- or three-channel window with the mask's one channel put in front as its weight plane. Window and
/// mask must be of one size; anything else is a fault of the caller and stops the program.
ZPImagePtr ZPImageAddMask(const ZPImage& image, const ZPImage& mask);
/// Multiplies the weight plane (channel 0) of `into` by channel 0 of `by`, sixteen floats at a time over whole channel
/// rows. Both must be of one size and channel stride; anything else stops the program.
void MultiplyZPWeight(ZPImage& into, const ZPImage& by);
/// The first plane of a search image (its weight, or a mask) as a one-channel window.
ZPImagePtr ZPImageFromPlane(const PlanarImage& image);

/// Writes lines of a window into an 8-bit buffer of its kind: samples / `scale` as fractions of full intensity, the
/// weight plane (2 and 4 channels) as the alpha byte. Colour rows are written through the row index counted from the
/// far end, so that stored row i of the buffer, like alpha row i, holds window line i.
struct ZPImageToImgBufferTask : ParallelTask {
  void Run(int first, int count, int thread) override;

  const ZPImage* source = nullptr;
  ImgBuffer* destination = nullptr;
  bool reverse = false;  ///< colour rows, written from the far end
  int ncols = 0;         ///< min(wid, buffer width)
  int nlines = 0;        ///< min(hei, buffer height)
  int lineoff = 0;       ///< buffer height - nlines for colour, else 0
};

/// The window as an 8-bit buffer of `width` x `height`: grey for 1 channel, colour for 3, each with an alpha plane
/// from the weight for 2 and 4. A larger window is cut at its right and bottom; alpha beyond a smaller one's columns
/// and lines is 0. Null for another channel count or when the buffer cannot be made.
ImgPtr ZPImageToImgBuffer(const ZPImage& image, int width, int height);

/// One pass of a separable symmetric filter over whole rows; the weights k[0] (centre) .. k[n] of the kernel
/// k[n] .. k[1] k[0] k[1] .. k[n]. Only pixels whose whole kernel window lies in the input are made, so the output is
/// 2 n narrower (across) or 2 n shorter (down); padding columns of the output are 0.
struct ZI2IFiltFields {
  const ZPImage* input = nullptr;
  ZPImage* output = nullptr;
  const float* kernel = nullptr;
  int hwid = 0;
  int icstride = 0, ilstride = 0, ocstride = 0, olstride = 0, nchan = 0;
};
struct ZHI2IFiltTask : ParallelTask, ZI2IFiltFields {
  void Run(int first, int count, int thread) override;  ///< input rows first .. first + count - 1
};
struct ZVI2IFiltTask : ParallelTask, ZI2IFiltFields {
  void Run(int first, int count, int thread) override;  ///< output rows first .. first + count - 1
};

/// The image filtered with `hKernel` (half-width nH) across and `vKernel` (nV) down: a new image of wid - 2 nH by
/// hei - 2 nV whose xoff and yoff are the input's plus nH and nV, so that it stays registered to the frame; scale,
/// maxval, fwid and fhei are the input's. Null when the image is null or the kernels are wider than it. Images of 32
/// columns or lines and more go through the parallel server, smaller ones through a ring of rows on this thread.
ZPImagePtr FilterPlanarImage(const ZPImage* image, const float* hKernel, int nH, const float* vKernel, int nV);
/// The same on the parallel server: the pass across, then the pass down. A pass without a kernel, or of half-width
/// 0, is left out (and its direction keeps its size); null when both are.
ZPImagePtr FilterPlanarImageParallel(const ZPImage* image, const float* hKernel, int nH, const float* vKernel, int nV);
/// The same on this thread through a ring of rows filtered across; both half-widths must be at least 1, else the
/// program stops.
ZPImagePtr FilterPlanarImageSmall(const ZPImage* image, const float* hKernel, int nH, const float* vKernel, int nV);
/// The search image filtered the same way with the kernels as `MakeGaussianKernel` gives them (centre first):
/// smaller by twice the half-widths, its offsets moved and its frame size kept. Empty when nothing is left. A kernel
/// of half-width 0 leaves its direction unfiltered.
PlanarImage FilterPlanarImage(const PlanarImage& image, std::span<const double> hKernel,
                              std::span<const double> vKernel);

/// The window as the search works on it: a weight plane in front (the window's own when it has 2 or 4 channels, else
/// 1), the samples as fractions of full intensity times `white` (the frame's float scale for a floating-point frame,
/// else 1).
PlanarImage PlanarImageFromZP(const ZPImage& image, float white = 1);
