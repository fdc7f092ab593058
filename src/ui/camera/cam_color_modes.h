// The camera view's display settings applied to a frame's 8-bit bitmap: one channel shown as grey, or gamma and
// exposure. Rows are blue, green, red (24-bit) or red, green, blue, alpha (32-bit), padded to four bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class ImgBuffer;

/// Channel values of CamView::channel: 0 all, 2 red, 3 green, 4 blue, 5 alpha.
inline constexpr int kChannelAll = 0, kChannelRed = 2, kChannelGreen = 3, kChannelBlue = 4, kChannelAlpha = 5;

/// Copies the channel's byte into all three colour bytes of every pixel, in place. Alpha stays.
void ApplyChannel(std::span<uint8_t> rows, int width, int height, int bitCount, int channel);
/// Each colour byte v becomes 255 * 2^(exposure / 2) * (v / 255)^(1 / gamma), limited to 255, in place.
void ApplyGamma8(std::span<uint8_t> rows, int width, int height, int bitCount, double gamma, double exposure);

// A frame deeper than 8 bits, with gamma and exposure applied to its full depth, so that detail above white comes
// back into view as the exposure goes down. The result is 32-bit rows of red, green, blue and 255, the bottom row
// first, four bytes a pixel; `pixels` is resized to fit.
/// 16-bit frames: each value v of 65535 becomes 255 * 2^(exposure / 2) * (v / 65535)^(1 / gamma), limited to 255.
void ApplyGamma16(const ImgBuffer& image, std::vector<uint8_t>& pixels, double gamma, double exposure);
/// Half and float frames: values up to the one that reaches white, (2^(-exposure / 2))^gamma, are spread over the
/// table; brighter ones show as white.
void ApplyGammaFloat(const ImgBuffer& image, std::vector<uint8_t>& pixels, double gamma, double exposure);
