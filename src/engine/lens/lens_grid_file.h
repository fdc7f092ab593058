// Saving the lens that a lens-grid analysis fitted as a lens preset file.
#pragma once

#include <array>
#include <string>

class MrvI;

/// The fitted rational radial model f(r) = (1 + n2 r^2 + ... + n5 r^5) / (1 + d2 r^2 + ... + d6 r^6), radii in half
/// image heights, with its centre (u0 in image widths, v0), and what the analysis knows of its shot.
struct LensGridResult {
  std::array<double, 4> n{};  ///< n2 .. n5
  std::array<double, 5> d{};  ///< d2 .. d6
  double u0 = 0, v0 = 0;
  double rmsPixels = 0;
  double aspect = 1;
  int shot = -1, firstFrame = 0;
  bool higherOrder = false;  ///< the preset names itself as the lens; else its quadratic and cubic terms are given

  // What the analysis reports: the lens centre in normalised image coordinates of the source, and the image size
  // after the run.
  double centreU = 0, centreV = 0;
  int width = 0, height = 0;

  double Factor(double r) const;
};

/// Writes the preset, lists it by its path in place of any entry of that title, and names it as the shot's preset.
/// False when the file can't be created or a write failed (the list and the shot are updated all the same then).
bool WriteLensGridFile(MrvI& scene, const LensGridResult& result, const std::string& path, const std::string& title);
