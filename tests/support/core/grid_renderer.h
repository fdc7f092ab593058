// Renders a flat calibration target, a checkerboard or a grid of dots, seen square-on through a lens with known radial
// distortion and an optical centre off the image centre, so that lens-grid detection and calibration can be compared
// with the truth. It shares no code with src/.
//
// Lens coordinates are those of the lens-grid analysis: a pixel at normalised (u, v), both from -1 to +1 across the
// image, lies at (x, y) = (u * aspect, v), aspect = width / height. A point of the ideal (undistorted) picture at
// `ideal` from the optical centre is seen at centre + ideal * (1 + k2 r^2 + k3 r^3), r = |ideal|.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/core/shot_renderer.h"

namespace synth {

struct GridLens {
  double k2 = 0, k3 = 0;
  double centreX = 0, centreY = 0;  ///< the optical centre, in lens coordinates
  /// The terms map the other way: a point seen at `seen` from the centre is ideal at seen (1 + k2 r^2 + k3 r^3),
  /// r = |seen|, as the shot renderer's lens does.
  bool inverse = false;
};

struct GridTarget {
  bool checkerboard = true;
  double spacing = 0.12;              ///< the step between grid nodes in the ideal picture, in lens coordinates
  double originX = 0, originY = 0;    ///< where node (0, 0) lies in the ideal picture, from the optical centre
  int halfColumns = 7, halfRows = 4;  ///< nodes -halfColumns .. halfColumns across and -halfRows .. halfRows down
  double dotRadius = 0.22;            ///< of a dot, in steps
  uint8_t dark = 30, light = 220;
};

/// 8-bit grey rows, top first; each pixel averages 48 samples spread over it.
std::vector<uint8_t> RenderGrid(const GridTarget& target, const GridLens& lens, int width, int height);

/// Where node (i, j) appears, in pixels from the top-left corner of the image.
Pixel GridNodePixel(const GridTarget& target, const GridLens& lens, int width, int height, int i, int j);

/// The nodes that the picture shows whole: the inner corners of a checkerboard, every dot of a dot grid, each at least
/// `margin` pixels inside the image.
std::vector<std::pair<int, int>> VisibleGridNodes(const GridTarget& target, const GridLens& lens, int width, int height,
                                                  double margin);

/// Writes the picture as grid.0000.png .. in an existing folder, the same picture `frames` times, and returns the
/// first one's path. Throws on failure.
std::string WriteGridSequence(const GridTarget& target, const GridLens& lens, int width, int height, int frames,
                              const std::string& folder);

}  // namespace synth
