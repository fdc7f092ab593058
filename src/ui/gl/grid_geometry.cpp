/*
 * Casts the window's corner rays onto a plane, cuts lines and segments in 2-D, and measures in
 * pixels how far apart a grid's lines look. ClipLineToRect turns its line into a segment and
 * leaves the edges to SegmentIntersect2D, which decides from signed areas whether there is a
 * meeting before it solves for the point. GridLineSpacingAt goes from a screen position back to
 * the plane, then projects one step along each axis from there and hands both steps to
 * UnitLineSpacings. Nothing is kept between calls.
 */
#include "ui/gl/grid_geometry.h"

#include <algorithm>
#include <cmath>

#include "engine/raster/map3d_persp.h"

namespace {

constexpr double kTiny = 1e-9;

// Twice the signed area of the triangle o, a, p; its sign tells on which side of the line o-a the
// point p lies. Coordinates widen to double before the subtraction, so that close points keep
// their difference.
double Orientation(GridPoint o, GridPoint a, GridPoint p) {
  const double d = (double(a.x) - o.x) * (double(p.y) - o.y) - (double(a.y) - o.y) * (double(p.x) - o.x);
  // Snapping to exactly 0 is what lets callers test d == 0 for a point on the line.
  return std::abs(d) < kTiny ? 0 : d;
}

bool InBox(GridPoint p, GridPoint a, GridPoint b) {
  return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
         p.y <= std::max(a.y, b.y);
}

// A 0 is on neither side, so an end that touches the line doesn't count as a miss.
bool OneSide(double d1, double d2) { return (d1 > 0 && d2 > 0) || (d1 < 0 && d2 < 0); }

MvPoint Unit(const MvPoint& v) {
  const double length = Length(v);
  // A zero step has no direction; returning zero avoids a division by 0.
  return length > 0 ? v / length : MvPoint{};
}

}  // namespace

ViewCorners ViewCornersOnPlane(const PerspEye& eye, const PlaneDef& plane, bool allowBehind) {
  const Map3DPersp map(eye);
  const auto hit = [&](double x, double y) -> std::optional<Vector> {
    Vector origin, direction;
    map.Ray({x, y}, origin, direction);
    const double denominator = Dot(plane.normal, direction);
    if (denominator == 0) return std::nullopt;
    // Solves normal . (origin + t * direction - point) = 0 for t. The normal's length divides out,
    // so it needn't be 1.
    const double t = Dot(plane.normal, plane.point - origin) / denominator;
    if (!allowBehind && t < 0) return std::nullopt;
    return origin + direction * t;
  };
  const double w = eye.width, h = eye.height;
  return {hit(0, 0), hit(w, 0), hit(0, h), hit(w, h)};
}

std::optional<GridPoint> SegmentIntersect2D(GridPoint a0, GridPoint a1, GridPoint b0, GridPoint b1) {
  const double d1 = Orientation(b0, b1, a0), d2 = Orientation(b0, b1, a1);
  const double d3 = Orientation(a0, a1, b0), d4 = Orientation(a0, a1, b1);
  // Segments on one line give four zeros and pass here even when they lie apart; the determinant
  // below turns them away.
  const bool meet = (!OneSide(d1, d2) && !OneSide(d3, d4)) || (d1 == 0 && InBox(a0, b0, b1)) ||
                    (d2 == 0 && InBox(a1, b0, b1)) || (d3 == 0 && InBox(b0, a0, a1)) || (d4 == 0 && InBox(b1, a0, a1));
  if (!meet) return std::nullopt;
  // The two lines' intersection by Cramer's rule.
  const double ax = double(a1.x) - a0.x, ay = double(a1.y) - a0.y, bx = double(b1.x) - b0.x, by = double(b1.y) - b0.y;
  const double determinant = ax * by - ay * bx;
  if (std::abs(determinant) < kTiny) return std::nullopt;
  // For (0, 0)-(4, 0) and (1, -1)-(1, 1) the determinant is 4 * 2 = 8 and t is 2 / 8 = 0.25, which
  // gives (1, 0).
  const double t = ((double(b0.x) - a0.x) * by - (double(b0.y) - a0.y) * bx) / determinant;
  return GridPoint{float(a0.x + t * ax), float(a0.y + t * ay)};
}

bool ClipLineToRect(double a, double b, double c, GridPoint low, GridPoint high, std::vector<GridPoint>* hits) {
  GridPoint from, to;
  if (b != 0) {
    // The ends lie a hair outside, so that the segment spans the rectangle's full width. For x + y
    // - 3 = 0 and (0, 0)-(2, 2) it runs from about (0, 3) to (2, 1) and meets the top at (1, 2)
    // and the right edge at (2, 1).
    const double x0 = low.x - 1e-6, x1 = high.x + 1e-6;
    from = {float(x0), float((-a * x0 - c) / b)}, to = {float(x1), float((-a * x1 - c) / b)};
  } else if (a != 0) {
    const double y0 = low.y - 1e-6, y1 = high.y + 1e-6;
    from = {float((-b * y0 - c) / a), float(y0)}, to = {float((-b * y1 - c) / a), float(y1)};
  } else {
    return false;
  }
  const GridPoint edges[4][2] = {{{low.x, low.y}, {high.x, low.y}},
                                 {{low.x, high.y}, {high.x, high.y}},
                                 {{low.x, low.y}, {low.x, high.y}},
                                 {{high.x, low.y}, {high.x, high.y}}};
  bool any = false;
  for (const auto& edge : edges) {
    const std::optional<GridPoint> at = SegmentIntersect2D(from, to, edge[0], edge[1]);
    if (!at) continue;
    if (!hits) return true;
    hits->push_back(*at);
    any = true;
  }
  return any;
}

void AddHomogCrossing(CrossingLists& lists, long long edge, double x, double y, double w, double tolerance,
                      double param) {
  HomogCrossing crossing;
  crossing.edge = edge;
  crossing.param = param;
  // With a tolerance above 0, a w of 0 takes this branch and can't reach the division below. (3,
  // 4, 0) becomes the direction (0.6, 0.8).
  if (tolerance > std::abs(w)) {
    const double length = std::hypot(x, y);
    crossing.finite = false;
    crossing.point = length > 0 ? MvPoint{x / length, y / length} : MvPoint{};
    crossing.raw = length > tolerance ? crossing.point : MvPoint{};
  } else {
    crossing.point = {x / w, y / w};
    crossing.raw = {x, y};
  }
  lists.crossings.push_back(crossing);
}

MvPoint PixelDisplacement(const PerspEye& eye, const Vector& point, const Vector& offset) {
  const double s = eye.orthographic ? 2 / eye.orthoWidth : eye.Focal();
  const double a = double(eye.width) / std::max(eye.height, 1);
  const auto screen = [&](const Vector& q) {
    // The eye looks along -Z, so the depth in front of it is -z; in perspective neither end of the
    // step may have a z of 0.
    const double w = eye.orthographic ? 1 : -q.z;
    return MvPoint{eye.zoom * (s * q.x / w - eye.offset.x), eye.zoom * (-a * s * q.y / w + eye.offset.y)};
  };
  // The 2-D offset cancels in the difference, while the zoom stays. The screen spans 2 units,
  // hence the halves below: a move of 0.1 in a window 800 wide is 40 pixels.
  const MvPoint d = screen(point + offset) - screen(point);
  return {0.5 * eye.width * d.x, 0.5 * eye.height * d.y};
}

MvPoint UnitLineSpacings(const MvPoint& du, const MvPoint& dv) {
  // Each family's lines step along the other axis; only the part of that step across them counts.
  const MvPoint u = Unit(du), v = Unit(dv);
  // For du = (10, 0) and dv = (5, 8) the lines along du are 8 apart, as the 5 runs along them;
  // those along dv are about 8.5 apart.
  return {Length(dv - u * Dot(dv, u)), Length(du - v * Dot(du, v))};
}

MvPoint GridLineSpacingAt(const PerspEye& eye, const Vector& u, const Vector& v, const PlaneDef& plane,
                          const MvPoint& screen) {
  const double scale = eye.orthographic ? 2 / eye.orthoWidth : eye.Focal();
  const double aspect = double(eye.width) / std::max(eye.height, 1) * eye.pixelAspect;
  Vector direction{(screen.x / eye.zoom + eye.offset.x) / scale,
                   -(screen.y / eye.zoom - eye.offset.y) / (aspect * scale), -1};
  direction = direction / Length(direction);
  const double along = Dot(plane.normal, direction);
  if (along == 0) return {};
  // The eye is the origin of camera coordinates, so no ray origin is subtracted here, unlike in
  // ViewCornersOnPlane.
  const double t = Dot(plane.normal, plane.point) / along;
  if (t < 0) return {};
  const Vector hit = direction * t;
  return UnitLineSpacings(PixelDisplacement(eye, hit, u), PixelDisplacement(eye, hit, v));
}
