// Colours. The scene and the preferences store them packed: red + 256 * green + 65536 * blue.
#pragma once

#include <cstdint>

using PackedColor = std::uint32_t;

constexpr PackedColor PackColor(int red, int green, int blue) {
  return static_cast<PackedColor>((red & 255) | (green & 255) << 8 | (blue & 255) << 16);
}
constexpr int PackedRed(PackedColor c) { return static_cast<int>(c & 255); }
constexpr int PackedGreen(PackedColor c) { return static_cast<int>(c >> 8 & 255); }
constexpr int PackedBlue(PackedColor c) { return static_cast<int>(c >> 16 & 255); }

/// Components from 0 to 1. An alpha of -1 means unset: nothing is drawn, or a default applies.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  static constexpr Color Unset() { return {0, 0, 0, -1}; }
  static constexpr Color FromPacked(PackedColor c, float alpha = 1) {
    return {PackedRed(c) / 255.0f, PackedGreen(c) / 255.0f, PackedBlue(c) / 255.0f, alpha};
  }
  constexpr bool IsSet() const { return a >= 0; }
  /// Clamped and rounded; the alpha is dropped.
  constexpr PackedColor Packed() const { return PackColor(Byte(r), Byte(g), Byte(b)); }
  constexpr Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
  /// The colour a fraction `t` of the way to `o`.
  constexpr Color Mixed(const Color& o, float t) const {
    return {r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t, a + (o.a - a) * t};
  }
  constexpr bool operator==(const Color&) const = default;

 private:
  static constexpr int Byte(float v) { return v >= 1 ? 255 : v > 0 ? static_cast<int>(v * 255 + 0.5f) : 0; }
};
