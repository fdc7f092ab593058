// The camera view's display settings applied to a frame's bitmap: one channel shown as grey, or gamma and exposure.
//
// Bitmaps are bottom-up device-independent bitmaps described by their information header. A bit count below 30 is
// 24-bit: blue, green, red rows padded to four bytes. 30 or more is four bytes a pixel: bit count 32 holds red, green,
// blue, alpha, and the painters' marker 33 holds blue, green, red and a spare byte.
#pragma once

#include <cstdint>
#include <vector>

#include "core/platform/gdi.h"

class ImgBuffer;

/// Channel values of CamView::channel: 0 all, 2 red, 3 green, 4 blue, 5 alpha.
inline constexpr int kChannelAll = 0, kChannelRed = 2, kChannelGreen = 3, kChannelBlue = 4, kChannelAlpha = 5;
/// Bit count of 8-bit rows in blue, green, red order with a spare fourth byte.
inline constexpr int kDibBgrSpare = 33;

/// A header for a bitmap of that size and bit count.
BITMAPINFOHEADER DibInfoHeader(int width, int height, int bitCount);
int DibRowStride(const BITMAPINFOHEADER& header);

/// Copies the channel's byte into all three colour bytes of every pixel; a fourth byte is copied. Channel 0 copies the
/// bitmap. `src` and `dst` may be the same block.
void ApplyChannel(const uint8_t* src, uint8_t* dst, int channel, const BITMAPINFOHEADER& header);
/// Each colour byte v becomes 255 * 2^(exposure / 2) * (v / 255)^(1 / gamma), limited to 255; a fourth byte is
/// copied. `src` and `dst` may be the same block.
void ApplyGamma8(const uint8_t* src, uint8_t* dst, double gamma, double exposure, const BITMAPINFOHEADER& header);

// A frame deeper than 8 bits, with gamma and exposure applied to its full depth, so that detail above white comes
// back into view as the exposure goes down. The result is a 32-bit bitmap of red, green, blue and 255, described by
// `header`; `pixels` is resized to fit.
/// 16-bit frames: each value v of 65535 becomes 255 * 2^(exposure / 2) * (v / 65535)^(1 / gamma), limited to 255.
void ApplyGamma16(const ImgBuffer& image, BITMAPINFOHEADER& header, std::vector<uint8_t>& pixels, double gamma,
                  double exposure);
/// Half and float frames: values up to the one that reaches white, (2^(-exposure / 2))^gamma, are spread over the
/// table; brighter ones show as white.
void ApplyGammaFloat(const ImgBuffer& image, BITMAPINFOHEADER& header, std::vector<uint8_t>& pixels, double gamma,
                     double exposure);
