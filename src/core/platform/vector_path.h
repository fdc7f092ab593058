// Anti-aliased vector drawing, for icons and curves that stay sharp at any display scale.
#pragma once

#include <vector>

#include "core/platform/types.h"

/// An outline in fractional coordinates. The centre of pixel (0, 0) is (0.5, 0.5).
class VectorPath {
 public:
  enum class Verb { Move, Line, Cubic, Close };
  struct Point {
    double x = 0, y = 0;
  };
  struct Step {
    Verb verb;
    Point to, control1, control2;
  };

  /// Reads SVG path data: M L H V C S Q T A Z and their relative forms, and in addition
  /// "O x y radius" (a circle) and "R x y width height radius" (a box). Stops at the first error.
  static VectorPath Parse(std::string_view data);

  VectorPath& MoveTo(double x, double y);
  VectorPath& LineTo(double x, double y);
  VectorPath& CubicTo(Point control1, Point control2, Point to);
  VectorPath& Close();
  VectorPath& AddEllipse(double centerX, double centerY, double radiusX, double radiusY);
  VectorPath& AddBox(double x, double y, double width, double height, double radius = 0);
  /// Scales about the origin, then moves.
  VectorPath& Transform(double scale, double dx, double dy);

  const std::vector<Step>& Steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

/// Fills by the even-odd rule.
void FillPath(HDC dc, const VectorPath& path, COLORREF color, double opacity = 1);
/// Strokes with round caps and joins.
void StrokePath(HDC dc, const VectorPath& path, COLORREF color, double width = 1, double opacity = 1);

/// A one-colour picture as path data on a square grid.
struct VectorIcon {
  std::string_view strokes = {};
  std::string_view fills = {};
  double grid = 24;
  double strokeWidth = 1.8;  ///< In grid units.
};

/// Draws the icon as large as fits, centred in `box`.
void DrawVectorIcon(HDC dc, const VectorIcon& icon, const RECT& box, COLORREF color, double opacity = 1);
/// Red, green, blue, alpha bytes of the icon, top row first. Any thread; needs no display.
std::vector<BYTE> RenderVectorIcon(const VectorIcon& icon, int width, int height, COLORREF color);
