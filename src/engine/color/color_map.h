// Colour look-up tables: per-channel curves, then a 3-D cube; either may be absent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/clock.h"

/// Straight lines through knots, held flat beyond them.
struct ColorCurve {
  std::vector<double> x, y;
  std::vector<uint16_t> table;  ///< the value at every 16-bit code

  double At(double input) const;
};

/// Nothing for the identity, for lists that don't pair up, and for knots that all miss 0 to 1.
std::optional<ColorCurve> MakeColorCurve(std::vector<double> x, std::vector<double> y);

/// Never changes once read, so any number of threads may apply it.
class ColorMap {
 public:
  /// The file's base name, its title or its full path.
  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  FILETIME LastWrite() const { return lastWrite_; }

  /// Pixels of R, G, B and a fourth lane, which a cube sets to 0. `in` and `out` may be the same.
  void Apply16(const uint16_t* in, uint16_t* out, int count) const;
  /// Pixels of R, G, B. `in` and `out` may be the same.
  void ApplyFloat(const float* in, float* out, int count) const;

 private:
  friend class ColorMapParser;

  std::array<uint16_t, 3> LookUp16(std::array<uint16_t, 3> color) const;
  std::array<double, 3> LookUp(std::array<double, 3> color) const;
  size_t CellIndex(size_t r, size_t g, size_t b) const { return (r * sides_[1] + g) * sides_[2] + b; }

  std::string name_, path_;
  FILETIME lastWrite_;
  std::array<std::optional<ColorCurve>, 3> curves_;
  std::array<int, 3> sides_ = {};
  std::vector<std::array<uint16_t, 4>> cube16_;
  std::vector<std::array<float, 3>> cubeFloat_;
};

using ColorMapPtr = std::shared_ptr<const ColorMap>;

/// Exactly ".cube", ".1dlut", ".3dl", ".csp", ".ilut" or ".olut": callers that take any case lower it first.
bool IsColorMapExtension(std::string_view extension);

/// Null on failure; a syntax error has then been shown (see engine/formats/media_report.h).
ColorMapPtr ReadColorMapFile(const std::string& path, bool nameIsPath);
