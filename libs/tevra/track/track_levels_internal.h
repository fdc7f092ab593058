// What the region tracker's levels, its region extraction and its search share: the trace unit, reading an
// element or a mask bit of the vision library's images, and the small images they form.
#pragma once

#include <cstdint>
#include <vector>

#include "kyrrel/image/image.h"
#include "kyrrel/linalg/bit_array.h"
#include "tevra/image/pixel_channels.h"
#include "tevra/track/track_levels.h"

namespace track_levels_internal {

inline constexpr const char* kUnit = "halden/track/image_track";

inline bool maskBit(const Kyr_Image* mask, uint64_t row, uint64_t column) {
  return kyr_bit_array_get(&mask->bit_rows[row], static_cast<uint32_t>(column)) != 0;
}

inline int channelsOf(const Kyr_Image* image) {
  switch (image->format) {
    case KYR_FORMAT_GREY: return 1;
    case KYR_FORMAT_GREY_ALPHA: return 1;  // the alpha is no colour
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_BGR:
    case KYR_FORMAT_RGBA:
    case KYR_FORMAT_BGRA: return 3;
    default: return 0;
  }
}

inline int elementsOf(const Kyr_Image* image) { return channelCount(image->format); }

inline bool supported(const Kyr_Image* image) {
  return channelsOf(image) > 0 && (image->type == KYR_UCHAR || image->type == KYR_USHORT || image->type == KYR_FLOAT);
}

/// One element as an 8-bit-scale value: 16-bit values are divided by 257, floats taken as 0..1.
inline float element(const Kyr_Image* image, uint64_t row, uint64_t column, int channel) {
  const size_t at = static_cast<size_t>(column) * elementsOf(image) + channel;
  const unsigned char* line = kyr_image_row(image, row);
  switch (image->type) {
    case KYR_UCHAR: return line[at];
    case KYR_USHORT: return reinterpret_cast<const uint16_t*>(line)[at] / 257.f;
    default: return reinterpret_cast<const float*>(line)[at] * 255.f;
  }
}

/// The element of the colour channel bComputeActiveChannel chooses over the window (0 for a grey image): a colour
/// region is tracked in that one channel. -1 when no channel can be chosen.
inline int activeChannel(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_ImageWindow& w) {
  if (channelsOf(image) == 1) return 0;
  int selector = KYR_CHANNEL_GREEN;
  if (!bComputeActiveChannel(image, mask, w, &selector)) return -1;
  const bool bgr = image->format == KYR_FORMAT_BGR || image->format == KYR_FORMAT_BGRA;
  const int rgb = selector - KYR_CHANNEL_RED;
  return bgr ? 2 - rgb : rgb;
}

/// A binary image of the level's valid pixels; null when it cannot be made.
inline Kyr_Image* validMask(const TrackImageLevel& level) {
  Kyr_Image* mask =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, level.height, level.width,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, level.width, 4), 1, nullptr, 0, nullptr, 0);
  if (!mask) return nullptr;
  for (int y = 0; y < level.height; ++y) {
    kyr_bit_array_fill(&mask->bit_rows[y], 0);
    for (int x = 0; x < level.width; ++x)
      if (level.validAt(x, y)) kyr_bit_array_fill_part(&mask->bit_rows[y], static_cast<uint32_t>(x), 1, 1);
  }
  return mask;
}

/// A float image of `channels` planes, packed rows; null when it cannot be made.
inline Kyr_Image* floatImage(int channels, int height, int width) {
  const uint32_t format = channels == 3 ? KYR_FORMAT_RGB : KYR_FORMAT_GREY;
  return kyr_image_form_gen(nullptr, format, KYR_FLOAT, static_cast<uint64_t>(height), static_cast<uint64_t>(width),
                            kyr_image_min_stride(format, KYR_FLOAT, static_cast<uint64_t>(width), 4), 1, nullptr, 0,
                            nullptr, 0);
}

}  // namespace track_levels_internal
