// The camera view's display settings applied to a frame's 8-bit bitmap: one channel shown as grey, or gamma and
// exposure. Rows are blue, green, red (24-bit) or red, green, blue, alpha (32-bit), padded to four bytes.
#pragma once

#include <cstdint>
#include <span>

/// Channel values of CamView::channel: 0 all, 2 red, 3 green, 4 blue, 5 alpha.
inline constexpr int kChannelAll = 0, kChannelRed = 2, kChannelGreen = 3, kChannelBlue = 4, kChannelAlpha = 5;

/// Copies the channel's byte into all three colour bytes of every pixel, in place. Alpha stays.
void ApplyChannel(std::span<uint8_t> rows, int width, int height, int bitCount, int channel);
/// Each colour byte v becomes 255 * 2^(exposure / 2) * (v / 255)^(1 / gamma), limited to 255, in place.
void ApplyGamma8(std::span<uint8_t> rows, int width, int height, int bitCount, double gamma, double exposure);
