// The image stages of the preprocessor. Each leaves its input alone and returns a new image of the input's depth
// unless it says otherwise; `parallel` spreads the rows over the parallel server.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/preprocess/fetch_request.h"

class ColorMap;
class PrepMapper;

/// Bits of PREMIRROR_.
ImgPtr MirrorImage(const ImgBuffer& image, int mirror);
ImgPtr ApplyColorMapStage(const ImgBuffer& image, const ColorMap& map, bool parallel);
/// A Gaussian exp(-(d / r)^2), d in pixels, with r = radius across and radius / pixelAspect down.
ImgPtr BlurImage(const ImgBuffer& image, double radius, double pixelAspect, bool parallel);
/// The blur of the rectangle alone, its edges repeated, in a frame of the image's size.
ImgPtr GaussBlurRect(const ImgBuffer& image, const ImgRect& rect, double radius, double pixelAspect, bool parallel);
/// The 2r + 1 weights of the integer blur, adding up to 65536 (a lone centre weight saturates at 65535): r is
/// round(3.1 radius) for 16-bit images and round(2.8 radius + 0.499) for 8-bit ones.
std::vector<uint16_t> MakeFixedGaussKernel(bool is16Bit, double radius);
/// The image less its blur, around mid grey.
ImgPtr HighPassImage(const ImgBuffer& image, double radius, double pixelAspect, bool parallel);
/// The high pass of the rectangle alone, in a frame of the image's size.
ImgPtr HighPassRect(const ImgBuffer& image, const ImgRect& rect, double radius, double pixelAspect, bool parallel);
/// Each pixel the mean of a 2 by 2 block; an odd last row or column is dropped.
ImgPtr HalveImage(const ImgBuffer& image);
/// The image at (left, top) in a black frame of that size, which holds no pixels of its own.
ImgPtr PadImage(ImgPtr image, int width, int height, int left, int top);
/// A copy of the rectangle; what lies outside the image is black.
ImgPtr CropImage(const ImgBuffer& image, const ImgRect& rect);
/// The same size, with pixels only in the rectangle.
ImgPtr KeepRegion(const ImgBuffer& image, const ImgRect& rect);
/// Black and transparent, without pixels.
ImgPtr BlackFrame(int width, int height);

/// The corrected image for every pixel of the mapper's output, sampled from the camera image; or in apply mode the
/// reverse. What falls outside the source is black, and transparent when the image has alpha.
ImgPtr WarpImage(const PrepMapper& mapper, const ImgBuffer& image, bool parallel);

/// Levels, exposure, saturation and hue.
ImgPtr ApplyColorFix(const FetchRequest& request, const ImgBuffer& image, bool parallel);
/// The colour curves.
ImgPtr ApplyRivada(const FetchRequest& request, const ImgBuffer& image, bool parallel);
/// A mono image of one channel, PRECHAN_, keeping the alpha plane; alpha itself is bytes, 255 without a plane.
ImgPtr SelectChannel(const ImgBuffer& image, int channel);
ImgPtr InvertImage(const ImgBuffer& image);
ImgPtr ConvertDepth(const ImgBuffer& image, int depth);

/// The even or odd rows, as an image of half the height, rounded down. Half floats come out as floats.
ImgPtr ExtractField(const ImgBuffer& image, int parity);
/// A frame twice the field's height, each field row shown on both of its frame rows.
ImgPtr DoubleField(ImgPtr field, int parity);
/// The even field's rows go to the even frame rows, the odd field's to the odd ones.
ImgPtr MergeFields(const ImgBuffer& even, const ImgBuffer& odd);
