// The lines of an infinite grid inside the part of its plane that can be seen. The visible part is a polygon in the
// plane's own coordinates; the grid's lines are x = k * spacing and y = k * spacing (k whole), cut to the stretches
// inside the polygon, and sorted by weight: every tenth line is a major line, the two through the origin the axes.
//
// Coordinates are single precision, as the lines are handed to drawing.
#pragma once

#include <span>
#include <vector>

#include "core/math/color.h"

struct GridPoint {
  float x = 0, y = 0;
  bool operator==(const GridPoint&) const = default;
};

struct GridLines {
  /// Two points a segment, in the plane's coordinates.
  std::vector<GridPoint> minor, major, axis;

  /// Empties the lists (keeping their storage) and fills them with the grid of `spacing` inside `polygon`, whose
  /// crossings with each line are paired by the even-odd rule, so that a concave polygon gives several segments on a
  /// line. Nothing for a spacing of 0 or less or fewer than three corners.
  void Build(std::span<const GridPoint> polygon, float spacing);

  /// Draws the minor, major and axis lines with OpenGL in that order, each list in its RGBA colour as one array of
  /// lines, none when it is empty. The points go to OpenGL as they are, in the plane's coordinates: the caller loads
  /// the plane's frame on the matrices and sets the line width and blending, which are left as they are.
  void Draw(const Color& minorColor, const Color& majorColor, const Color& axisColor) const;

  int minorCount() const { return int(minor.size()); }
  int majorCount() const { return int(major.size()); }
  int axisCount() const { return int(axis.size()); }
};
