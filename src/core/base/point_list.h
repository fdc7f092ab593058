#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct NamedPoint {
  std::string name;
  double x = 0, y = 0, z = 0;
  bool operator==(const NamedPoint&) const = default;
};

/// Nothing unless each text is wholly a number.
std::optional<std::array<double, 3>> ParseXYZ(std::string_view x, std::string_view y, std::string_view z);
/// Reads lines of the form "name x y z" or, failing that, "x y z name of any length"; other lines are skipped.
std::vector<NamedPoint> ReadPointList(std::string_view text);
