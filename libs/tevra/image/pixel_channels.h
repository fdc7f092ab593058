// Pixels of the grey and colour formats as float channels, normalised to 0..1 for the integer types (8-bit / 255,
// 16-bit / 65535, 32-bit x 2^-32; floats as they are).
#pragma once

#include <cstdint>

#include "kyrrel/image/image.h"

/// Channels of grey (1), RGB and BGR (3), RGBA and BGRA (4); 0 for other formats.
int iPixelChannels(uint32_t format);
/// The same with grey-alpha (2): the channels of the six grey and colour formats.
int channelCount(uint32_t format);
/// True for 8-, 16- and 32-bit unsigned and float pixels.
bool bPixelTypeHandled(uint32_t type);

float fReadChannel(const Kyr_Image* image, int64_t row, int64_t column, int channel);

enum class ChannelRounding { Nearest, Truncate };
/// Writes normalised channel values, clamped to the type's range for the integer types.
void vWriteChannels(Kyr_Image* image, int64_t row, int64_t column, const float* values, int channels,
                    ChannelRounding rounding = ChannelRounding::Nearest);
