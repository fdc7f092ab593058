// The frames of the test host's pattern clips: every sample a function of its frame, position and channel, so that
// whoever receives one can tell that every bit arrived.
#pragma once

#include <cstdint>

namespace testhost {

/// 16 bits for channel 0 (red), 1 (green) or 2 (blue).
inline uint32_t PatternCode(int frame, int x, int y, int channel) {
  return uint32_t(x * 7 + y * 13 + frame * 101 + channel * 1009) & 0xFFFF;
}
inline uint8_t Pattern8(int frame, int x, int y, int channel) {
  return uint8_t(PatternCode(frame, x, y, channel) >> 8);
}
inline uint16_t Pattern16(int frame, int x, int y, int channel) { return uint16_t(PatternCode(frame, x, y, channel)); }
/// Exact in half floats as well.
inline float PatternHalfValue(int frame, int x, int y, int channel) {
  return float(PatternCode(frame, x, y, channel) >> 6) / 1024;
}
inline float PatternFloat(int frame, int x, int y, int channel) {
  return float(PatternCode(frame, x, y, channel)) / 65536;
}
inline uint8_t PatternAlpha(int frame, int x, int y) { return uint8_t(x + 3 * y + frame); }

}  // namespace testhost
