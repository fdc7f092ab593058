/*
 * Decides for one point at a time whether a check mark covers it, and in which colour. Build turns
 * the width and height into the measures that HitTest reads, so it has to run before any hit test
 * and again after a change of size. HitTest returns an index into Colors, or -1 for a point left
 * bare.
 */
#include "widgets/paint/tick.h"

#include <array>
#include <cmath>
#include <memory>

#include "widgets/paint/painter.h"

Tick& Tick::OfKind(int kind) {
  static std::array<std::unique_ptr<Tick>, 4> ticks;
  // A kind outside 0 to 3 makes `at` throw.
  std::unique_ptr<Tick>& tick = ticks.at(kind);
  if (!tick) tick = std::make_unique<Tick>(kind);
  return *tick;
}

void Tick::Build() {
  const double halfWidth = width / 2.0, halfHeight = height / 2.0, margin = width / 16.0;
  innerLeft = margin - halfWidth, innerRight = halfWidth - margin;
  innerBottom = margin - halfHeight, innerTop = halfHeight - margin;
  // Rounded half to even, as the default rounding mode does; the half puts the square's edges between pixels.
  halfSide = std::rint(width / 8.0) + 0.5;
  const double lowX = -0.05 * halfWidth, lowY = -0.40 * halfHeight;
  down = {-0.56 * halfWidth, -0.04 * halfHeight, lowX, lowY};
  up = {lowX, lowY, 0.60 * halfWidth, 0.50 * halfHeight};
  // The squared reach grows with the width, so the stroke thickens more slowly than the glyph: a
  // width of 48 gives a reach of 1, a width of 192 a reach of 2.
  reachSquared = width / 48.0;
}

int Tick::HitTest(double x, double y) const {
  if (kind == kIndeterminate) return std::abs(x) <= halfSide && std::abs(y) <= halfSide ? 0 : -1;
  if (kind != kEnabled && kind != kDisabled) return -1;
  if (x < innerLeft || x > innerRight || y < innerBottom || y > innerTop) return -1;
  const double jointX = x - down.x1, jointY = y - down.y1;
  const bool onStroke = PointNearSegment(x, y, down, reachSquared) || PointNearSegment(x, y, up, reachSquared) ||
                        jointX * jointX + jointY * jointY <= reachSquared;
  return onStroke ? 1 : -1;
}

std::vector<Color> Tick::Colors() const {
  return {ThemeColor(UiColor::CheckboxOffRim),
          ThemeColor(kind == kDisabled ? UiColor::CheckboxOffRim : UiColor::CheckboxMark)};
}
