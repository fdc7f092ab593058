/*
 * Converts single pixels between stored channel types and float levels, nominally 0 to 1, and
 * tells callers which formats and types it can handle. Reading and writing do no checks of their
 * own, so the format and type have to be tested first.
 */
#include "tevra/image/pixel_channels.h"

#include <algorithm>
#include <cmath>

// 0 means the format is refused. Grey-alpha is among those; only channelCount accepts it.
int iPixelChannels(uint32_t format) {
  switch (format) {
    case KYR_FORMAT_GREY: return 1;
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_BGR: return 3;
    case KYR_FORMAT_RGBA:
    case KYR_FORMAT_BGRA: return 4;
    default: return 0;
  }
}

int channelCount(uint32_t format) { return format == KYR_FORMAT_GREY_ALPHA ? 2 : iPixelChannels(format); }

bool bPixelTypeHandled(uint32_t type) {
  return type == KYR_UCHAR || type == KYR_USHORT || type == KYR_UINT || type == KYR_FLOAT;
}

float fReadChannel(const Kyr_Image* image, int64_t row, int64_t column, int channel) {
  const unsigned char* line = kyr_image_row(image, row);
  // Counted in channels, not bytes, so it is applied after the cast to the stored type.
  const size_t at = static_cast<size_t>(column) * iPixelChannels(image->format) + channel;
  switch (image->type) {
    case KYR_UCHAR: return line[at] / 255.f;
    case KYR_USHORT: return reinterpret_cast<const uint16_t*>(line)[at] / 65535.f;
    // Scaled in double and then rounded to float, so the largest values read as exactly 1.
    case KYR_UINT: return static_cast<float>(reinterpret_cast<const uint32_t*>(line)[at] * 0x1p-32);
    default: return reinterpret_cast<const float*>(line)[at];
  }
}

void vWriteChannels(Kyr_Image* image, int64_t row, int64_t column, const float* values, int channels,
                    ChannelRounding rounding) {
  unsigned char* line = kyr_image_row(image, row);
  const int stored = iPixelChannels(image->format);
  const bool nearest = rounding == ChannelRounding::Nearest;
  // Surplus values are ignored, and channels without a value keep their content.
  for (int c = 0; c < std::min(channels, stored); ++c) {
    const size_t at = static_cast<size_t>(column) * stored + c;
    const double v = values[c];
    switch (image->type) {
      case KYR_UCHAR:
        // Truncation uses 256 equal steps, so 0.3 gives 76 where Nearest gives 77. A byte of 100
        // read as 100 / 255 becomes 100.39 and returns as 100. Level 1 needs its own case, since
        // 256 doesn't fit.
        line[at] = static_cast<unsigned char>(nearest ? std::clamp(v * 255 + 0.5, 0.0, 255.0)
                                                      : (v < 0    ? 0
                                                         : v >= 1 ? 255
                                                                  : std::trunc(v * 256)));
        break;
      case KYR_USHORT:
        reinterpret_cast<uint16_t*>(line)[at] =
            static_cast<uint16_t>(nearest ? std::clamp(v * 65535 + 0.5, 0.0, 65535.0)
                                          : (v < 0    ? 0
                                             : v >= 1 ? 65535
                                                      : std::trunc(v * 65536)));
        break;
      case KYR_UINT:
        // Both rounding modes act alike here; the clamp is needed because level 1 scales to 2^32,
        // one more than fits.
        reinterpret_cast<uint32_t*>(line)[at] = static_cast<uint32_t>(std::clamp(v * 0x1p32, 0.0, 4294967295.0));
        break;
      // Floats are stored unclamped, so levels outside 0 to 1 survive.
      default: reinterpret_cast<float*>(line)[at] = values[c]; break;
    }
  }
}
