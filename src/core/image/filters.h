// Whole-image filters. With `parallel` they spread their rows over the parallel server; the result is the same.
#pragma once

#include "core/image/img_buffer.h"

/// Smooths each channel by solving u - strength * Laplacian(u) = image. Returns the image itself when `inPlace`, else a
/// new one of the same kind with its metadata and alpha; null, with the image unchanged, when memory runs out.
ImgPtr DenoiseImage(const ImgPtr& image, bool inPlace, bool parallel, double strength);

/// Blurs Rec. 709 luma and chroma with Gaussians exp(-(d / radius)^2); the vertical radii are divided by the pixel
/// aspect. Changes and returns `image`, unless that is `borrowed`: then the result is a new float colour image.
ImgPtr LumaChromaBlur(const ImgPtr& image, bool borrowed, double lumaRadius, double chromaRadius, double pixelAspect,
                      bool parallel = true);

/// Widens (amount > 0) or narrows the non-zero runs of an 8-bit mono mask, along rows and then columns; new pixels get
/// 255. The last pixel of a line starts nothing and is never cleared, and the first is never reached backwards.
/// Other kinds of buffer are left alone.
void grow(ImgBuffer& mask, int dx, int dy, bool parallel = false);

/// Gives `to` a copy of the alpha of `from`, when that has any. They must be of one size.
void CopyAlphaPlane(const ImgBuffer& from, ImgBuffer& to);
