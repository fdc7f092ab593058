#pragma once

/// A position or a size in whole pixels.
struct IPoint {
  int x = 0, y = 0;

  constexpr IPoint operator+(IPoint o) const { return {x + o.x, y + o.y}; }
  constexpr IPoint operator-(IPoint o) const { return {x - o.x, y - o.y}; }
  constexpr bool operator==(const IPoint&) const = default;
};
