#include "ui/gl/grid_lines.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

float Cross(GridPoint o, GridPoint a, GridPoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

/// Not strictly on one side: one of the two on the line, or the two on opposite sides.
bool Straddles(float d1, float d2) { return (d1 == 0) != (d2 == 0) || (d1 < 0 && d2 > 0) || (d1 > 0 && d2 < 0); }

bool Within(float v, float a, float b) { return v >= std::min(a, b) && v <= std::max(a, b); }

/// Where the polygon edge p-q crosses the grid line a-b, as the coordinate along the line (y of a vertical line, x of
/// a horizontal one).
std::optional<float> Crossing(GridPoint p, GridPoint q, GridPoint a, GridPoint b, bool vertical) {
  const auto along = [vertical](GridPoint point) { return vertical ? point.y : point.x; };
  const float d1 = Cross(a, b, p), d2 = Cross(a, b, q), d3 = Cross(p, q, a), d4 = Cross(p, q, b);
  if (Straddles(d1, d2) && Straddles(d3, d4)) {
    // The two lines' intersection, in double precision.
    const double denominator = double(q.x - p.x) * (b.y - a.y) - double(q.y - p.y) * (b.x - a.x);
    if (denominator != 0) {
      const double t = (double(a.x - p.x) * (b.y - a.y) - double(a.y - p.y) * (b.x - a.x)) / denominator;
      return float(vertical ? p.y + t * (q.y - p.y) : p.x + t * (q.x - p.x));
    }
  }
  // Touching: an end of either on the other.
  const auto onLine = [&](GridPoint point) { return Within(point.x, a.x, b.x) && Within(point.y, a.y, b.y); };
  const auto onEdge = [&](GridPoint point) { return Within(point.x, p.x, q.x) && Within(point.y, p.y, q.y); };
  if (d1 == 0 && onLine(p)) return along(p);
  if (d2 == 0 && onLine(q)) return along(q);
  if (d4 == 0 && onEdge(a)) return along(a);
  if (d3 == 0 && onEdge(b)) return along(b);
  return std::nullopt;
}

}  // namespace

void GridLines::Build(std::span<const GridPoint> polygon, float spacing) {
  minor.clear(), major.clear(), axis.clear();
  if (!(spacing > 0) || polygon.size() < 3) return;
  float minX = polygon[0].x, maxX = minX, minY = polygon[0].y, maxY = minY;
  for (const GridPoint& p : polygon) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  std::vector<float> crossings;
  const auto lines = [&](bool vertical, float low, float high) {
    const float first = std::ceil(low / spacing);
    // Only the tenth lines need the index; far out, where a float holds no fraction, any whole number will do.
    std::int64_t index = std::abs(first) < 1e18f ? std::int64_t(first) : 0;
    // Far from the origin a step may be lost in the float's rounding: the lines end when c stops growing, and never
    // run past the count that fits between the bounds.
    const double most = (double(high) - double(low)) / spacing + 2;
    double count = 0;
    for (float c = first * spacing; c <= high && count < most; c += spacing, ++index, ++count) {
      if (c + spacing == c) count = most;
      const GridPoint a = vertical ? GridPoint{c, minY - 1} : GridPoint{minX - 1, c};
      const GridPoint b = vertical ? GridPoint{c, maxY + 1} : GridPoint{maxX + 1, c};
      crossings.clear();
      for (size_t j = 0; j < polygon.size(); ++j)
        if (const std::optional<float> at = Crossing(polygon[j], polygon[(j + 1) % polygon.size()], a, b, vertical))
          crossings.push_back(*at);
      if (crossings.size() < 2) continue;
      std::ranges::sort(crossings);
      std::vector<GridPoint>& list = std::abs(c) < 0.001f * spacing ? axis : index % 10 == 0 ? major : minor;
      // Inside between each pair, by the even-odd rule; a last odd crossing is dropped.
      for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
        list.push_back(vertical ? GridPoint{c, crossings[k]} : GridPoint{crossings[k], c});
        list.push_back(vertical ? GridPoint{c, crossings[k + 1]} : GridPoint{crossings[k + 1], c});
      }
    }
  };
  lines(true, minX, maxX);
  lines(false, minY, maxY);
}

void GridLines::Draw(const Color& minorColor, const Color& majorColor, const Color& axisColor) const {
  static_assert(sizeof(GridPoint) == 2 * sizeof(GLfloat), "a list is handed to OpenGL as (x, y) floats");
  glEnableClientState(GL_VERTEX_ARRAY);
  for (const auto& [list, color] : {std::pair{&minor, &minorColor}, {&major, &majorColor}, {&axis, &axisColor}}) {
    if (list->empty()) continue;
    glColor4f(color->r, color->g, color->b, color->a);
    glVertexPointer(2, GL_FLOAT, 0, list->data());
    glDrawArrays(GL_LINES, 0, GLsizei(list->size()));
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}
