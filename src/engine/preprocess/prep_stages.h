// The image stages of the preprocessor. Each leaves its input alone and returns a new image of the input's depth
// unless it says otherwise; `parallel` spreads the rows over the parallel server.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/preprocess/fetch_request.h"

class ColorMap;
class PrepMapper;

/// The rectangle of the frame mirrored by the bits of PREMIRROR_: each (x, y) of it shows the frame's pixel at
/// (W - 1 - x, H - 1 - y) on the axes the bits name. Black outside the rectangle.
ImgPtr MirrorInRect(int mirror, const ImgBuffer& image, const ImgRect& rect);
/// The colour map over the rectangle of the frame: 8-bit and 16-bit images through its 16-bit rows, half and float ones
/// through its float rows. Black outside the rectangle. A whole frame is mapped in place, as ApplyRivada says.
ImgPtr ApplyColorMapStage(ImgPtr image, bool& shared, const ColorMap& map, const ImgRect& rect, bool parallel);
/// A Gaussian exp(-(d / r)^2), d in pixels, with r = radius across and radius / pixelAspect down. Half and float
/// images give float ones; 8-bit and 16-bit images sum the fixed weights' products, each shifted right by 16.
ImgPtr GaussBlurImage(const ImgBuffer& image, double radius, double pixelAspect, bool parallel);
/// The blur of the rectangle alone, its edges repeated, in a frame of the image's size. Integer images take 16-bit
/// weights round(exp(-(i / r)^2) * 32767), their sum of products normalised by round(2^32 / the weights' sum).
ImgPtr GaussBlurRect(const ImgBuffer& image, const ImgRect& rect, double radius, double pixelAspect, bool parallel);
/// The 2r + 1 weights of the integer blur, adding up to 65536 (a lone centre weight saturates at 65535): r is
/// round(3.1 radius) for 16-bit images and round(2.8 radius + 0.499) for 8-bit ones.
std::vector<uint16_t> MakeFixedGaussKernel(bool is16Bit, double radius);
/// The image less its blur, around mid grey.
ImgPtr HighPassImage(const ImgBuffer& image, double radius, double pixelAspect, bool parallel);
/// The high pass of the rectangle alone, in a frame of the image's size.
ImgPtr HighPassRect(const ImgBuffer& image, const ImgRect& rect, double radius, double pixelAspect, bool parallel);
/// The rectangle with each coordinate halved (rounded down).
ImgRect HalveRect(const ImgRect& rect);
/// A frame of half the size (rounded down) holding the halved rectangle, each pixel the mean of the 2 by 2 block
/// below it, in the image's own kind; alpha is point sampled. Black outside the rectangle.
ImgPtr HalveImage(const ImgBuffer& image, const ImgRect& rect);
/// The image at (left, top) in a black frame of that size, which holds no pixels of its own.
ImgPtr PadImage(ImgPtr image, int width, int height, int left, int top);
/// A copy of the rectangle, in the image's own rows; what lies outside the image is black.
ImgPtr CropImage(const ImgBuffer& image, const ImgRect& rect);
/// The image itself when the rectangle is the whole frame; otherwise the same size, with pixels only in the
/// rectangle.
ImgPtr CropToRect(ImgPtr image, const ImgRect& rect);
/// Black and transparent, without pixels.
ImgPtr BlackFrame(int width, int height);

/// The corrected image for every pixel of the mapper's output, sampled from the camera image; or in apply mode the
/// reverse. What falls outside the source is black, and transparent when the image has alpha.
ImgPtr WarpImage(const PrepMapper& mapper, const ImgBuffer& image, bool parallel);

/// Levels, exposure, saturation and hue (in degrees) over the valid rectangle: integer images through one table of
/// levels, gamma and gain, clamped at white; float ones per value, without an upper clamp unless hue or saturation is
/// on. In place, as ApplyRivada says.
ImgPtr ApplyColorFix(const FetchRequest& request, ImgPtr image, bool& shared, bool parallel);
/// The colour curves over the valid rectangle. A whole frame that is not `shared` (the caller's to keep) and that
/// nothing else holds is corrected in place and returned; otherwise a new image is, and `shared` is cleared.
ImgPtr ApplyRivada(const FetchRequest& request, ImgPtr image, bool& shared, bool parallel);
/// A mono image of one channel, PRECHAN_, of the valid rectangle, keeping the alpha plane; alpha itself is bytes,
/// 255 without a plane. Half and float images give float ones; integer luma is (R + 2G + B) >> 2.
ImgPtr SelectChannel(const ImgBuffer& image, int channel);
/// Inverts the valid rectangle in place: max - v for integers, 1 - v for floats. Alpha is left alone.
void InvertImage(ImgBuffer& image);
/// The valid rectangle at another depth code, keeping one channel and the white level of float results.
ImgPtr ConvertDepth(const ImgBuffer& image, int depth);

/// The even or odd rows, as a colour image of half the height, rounded down. Half floats come out as floats.
ImgPtr ExtractField(const ImgBuffer& image, int parity);
/// Writes each row y of the field's valid rectangle into frame row parity + 2y, in the frame's own rows.
void InsertField(ImgBuffer& frame, const ImgBuffer& field, int parity);
/// A frame twice the field's height, each field row shown on both of its frame rows.
ImgPtr DoubleField(ImgPtr field, int parity);
/// A black frame with the even field inserted into its even rows and the odd one into its odd rows.
ImgPtr MergeFields(const ImgBuffer& even, const ImgBuffer& odd);
