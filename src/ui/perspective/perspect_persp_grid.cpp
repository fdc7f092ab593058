// The infinite grid of a perspective view. Lines crowd together with depth, so one power-of-ten spacing is chosen for
// the nearest part of the plane the view sees, and the grid stops at the depth where its lines would come closer than
// "targetGridSpacingMin" pixels. Beyond that only the horizon and the two grid axes go on, fading towards the horizon.
//
// Frames: "screen" points are normalised window coordinates after the 2-D zoom and pan, -1 ... 1 across the window
// with y down (the pixel (x + 1) * width / 2 - 0.5); camera coordinates look along -Z with +Y up, so a visible point
// has a negative z and a larger z is nearer. The visible part of the plane is a polygon of homogeneous points (x, y, w)
// of the plane's own coordinates, w = 0 for a direction.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/raster/map3d_persp.h"
#include "ui/gl/grid_geometry.h"
#include "ui/gl/grid_lines.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

namespace {

constexpr double kTiny = 1e-9;
// Alpha of the horizon and of the axes where they reach it, as single precision stores 0.3.
constexpr float kFaded = 0.30000001192092896f;

Vector InEye(const Transform& worldFromEye, const Vector& direction) {
  return {Dot(direction, worldFromEye.row[0]), Dot(direction, worldFromEye.row[1]),
          Dot(direction, worldFromEye.row[2])};
}

Vector Unit(const Vector& v) {
  const double length = Length(v);
  return length > 0 ? v / length : v;
}

struct Homog {
  double x = 0, y = 0, w = 1;
  bool AtInfinity() const { return std::abs(w) < kTiny; }
};

/// What both halves of the routine share.
struct GridFrame {
  const PerspEye& eye;
  Map3DPersp map;
  Transform plane;
  /// The grid's axes, normal and origin in camera coordinates.
  Vector axisX, axisY, normal, origin;
  PlaneDef cameraPlane;
  explicit GridFrame(const Perspect& view) : eye(view.Eye()), map(view.Eye()), plane(GridPlacement(view)) {
    axisX = InEye(eye.worldFromEye, plane.row[0]);
    axisY = InEye(eye.worldFromEye, plane.row[1]);
    normal = Unit(InEye(eye.worldFromEye, plane.row[2]));
    origin = TransformPoint(plane.t, Transform::Invert(eye.worldFromEye));
    cameraPlane = {origin, normal};
  }

  MvPoint ToPixel(const MvPoint& s) const {
    return {(s.x + 1) * 0.5 * eye.width - 0.5, (s.y + 1) * 0.5 * eye.height - 0.5};
  }
  MvPoint ToScreen(const MvPoint& pixel) const {
    return {(pixel.x + 0.5) * 2 / eye.width - 1, (pixel.y + 0.5) * 2 / eye.height - 1};
  }
  /// Where the ray through a window pixel meets the grid plane in front of the eye, in the world.
  std::optional<Vector> Hit(const MvPoint& pixel) const {
    Vector from, direction;
    map.Ray(pixel, from, direction);
    const double along = Dot(plane.row[2], direction);
    if (along == 0) return std::nullopt;
    const double t = Dot(plane.t - from, plane.row[2]) / along;
    if (t < 0) return std::nullopt;
    return from + direction * t;
  }
  /// The camera-space ray through a screen point (not normalised).
  Vector CameraRay(const MvPoint& s) const {
    const double scale = eye.Focal();
    const double aspect = double(eye.width) / std::max(eye.height, 1) * eye.pixelAspect;
    return {(s.x / eye.zoom + eye.offset.x) / scale, -(s.y / eye.zoom - eye.offset.y) / (aspect * scale), -1};
  }
  MvPoint ScreenOfCamera(const Vector& p) const { return ToScreen(map.ProjectFromCamera(p).position); }
  double NarrowSpacing(const MvPoint& s) const {
    const MvPoint apart = GridLineSpacingAt(eye, axisX, axisY, cameraPlane, s);
    return std::min(apart.x, apart.y);
  }
  /// The horizon as a x + b y + c = 0 in screen coordinates: the screen points whose rays run along the plane.
  std::array<double, 3> Horizon() const {
    const double scale = eye.Focal();
    const double aspect = double(eye.width) / std::max(eye.height, 1) * eye.pixelAspect;
    return {normal.x / (scale * eye.zoom), -normal.y / (aspect * scale * eye.zoom),
            normal.x * eye.offset.x / scale + normal.y * eye.offset.y / (aspect * scale) - normal.z};
  }
};

/// The spacing and fade-out depth chosen from the nearest visible part of the plane.
struct GridReach {
  double spacing = 1, far = 0;
  Vector reference;  // world
};

/// The point of the plane seen nearest on the screen's edge, straight below (or above) the view's centre of
/// projection relative to the horizon; the plane under the window's centre when the view looks along its normal.
std::optional<Vector> ReferencePoint(const GridFrame& f, bool horizon) {
  const MvPoint centrePixel{0.5 * f.eye.width - 0.5, 0.5 * f.eye.height - 0.5};
  if (!horizon) return f.Hit(centrePixel);
  // The image of the in-plane direction perpendicular to the horizon, through the view axis's screen point.
  const double aspect = double(f.eye.width) / std::max(f.eye.height, 1) * f.eye.pixelAspect;
  const MvPoint axis{-f.eye.offset.x * f.eye.zoom, f.eye.offset.y * f.eye.zoom};
  const MvPoint along{-f.normal.x, f.normal.y * aspect};
  const double a = along.y, b = -along.x, c = -(a * axis.x + b * axis.y);
  std::vector<GridPoint> ends;
  ClipLineToRect(a, b, c, {-1, -1}, {1, 1}, &ends);
  // A view panned so far that the line misses the window takes the plane under the window's centre.
  if (ends.size() != 2) return f.Hit(centrePixel);
  std::optional<Vector> best;
  double bestDepth = -INFINITY;
  const Transform cameraFromWorld = Transform::Invert(f.eye.worldFromEye);
  for (const GridPoint& end : ends) {
    const std::optional<Vector> hit = f.Hit(f.ToPixel({end.x, end.y}));
    if (!hit) continue;
    const double depth = TransformPoint(*hit, cameraFromWorld).z;
    if (depth >= bestDepth) best = hit, bestDepth = depth;
  }
  return best;
}

/// The first point past `from` where the segment to `to` leaves the window, or `to` when it stays inside.
MvPoint ExitPoint(const MvPoint& from, const MvPoint& to) {
  const GridPoint edges[4][2] = {{{-1, -1}, {1, -1}}, {{-1, 1}, {1, 1}}, {{-1, -1}, {-1, 1}}, {{1, -1}, {1, 1}}};
  const GridPoint a{float(from.x), float(from.y)}, b{float(to.x), float(to.y)};
  for (const auto& edge : edges) {
    const std::optional<GridPoint> at = SegmentIntersect2D(a, b, edge[0], edge[1]);
    if (at && Length(MvPoint{at->x - from.x, at->y - from.y}) > 1e-6) return {at->x, at->y};
  }
  return to;
}

std::optional<GridReach> ChooseReach(const GridFrame& f) {
  if (ViewCornersOnPlane(f.eye, {f.plane.t, f.plane.row[2]}, false).Count() == 0) return std::nullopt;
  const bool horizon = std::hypot(f.normal.x, f.normal.y) >= kTiny;
  const std::optional<Vector> reference = ReferencePoint(f, horizon);
  if (!reference) return std::nullopt;
  const Vector refCamera = TransformPoint(*reference, Transform::Invert(f.eye.worldFromEye));
  const double depth = refCamera.z;
  const MvPoint r = f.ScreenOfCamera(refCamera);
  const double least = PrefInt(Pref::targetGridSpacingMin);
  GridReach reach{1, depth * 10, *reference};
  const auto spacingAt = [&](const MvPoint& s) {
    const MvPoint apart = GridLineSpacingAt(f.eye, f.axisX, f.axisY, f.cameraPlane, s);
    return std::pair{std::min(apart.x, apart.y), std::max(apart.x, apart.y)};
  };
  if (!horizon) {
    const auto [m, big] = spacingAt(r);
    reach.spacing = ChooseGridSpacing(m, big);
    reach.far = depth * m * reach.spacing / least;
    return reach;
  }
  // The in-plane direction that recedes perpendicular to the horizon, and where it vanishes.
  const Vector h{f.normal.y, -f.normal.x, 0};
  Vector recede = Cross(f.normal, h);
  if (Length(recede) == 0 || std::abs(recede.z) <= 1e-6) return reach;
  if (recede.z > 0) recede = recede * -1;
  const MvPoint v = f.ScreenOfCamera(recede);
  const MvPoint e = ExitPoint(r, v);
  const auto [m, big] = spacingAt((r + e) * 0.5);
  reach.spacing = ChooseGridSpacing(m, big);
  reach.far = depth * reach.spacing * m / least;
  // Where between the reference and the exit the more squashed family comes closer than the least spacing.
  const auto crowding = [&](double t) { return f.NarrowSpacing(r + (e - r) * t) - least / reach.spacing; };
  double lo = 0, hi = 1, fLo = crowding(0);
  if (fLo * crowding(1) > 0) return reach;
  MvPoint last = r;
  for (int i = 0; i < 20; ++i) {
    const double half = (hi - lo) / 2, t = lo + half;
    last = r + (e - r) * t;
    const double value = crowding(t);
    if (half < 0.1 || std::abs(value) < 0.1) break;
    if ((value > 0 && fLo > 0) || (value < 0 && fLo < 0)) {
      lo = t, fLo = value;
    } else {
      hi = t;
    }
  }
  const Vector ray = f.CameraRay(last);
  const double denominator = Dot(f.normal, ray);
  if (denominator != 0) {
    const double t = Dot(f.normal, f.origin) / denominator;
    if (t >= 0) reach.far = ray.z * t;
  }
  return reach;
}

/// The visible part of the plane as a polygon in the plane's coordinates, walked top-right, bottom-right,
/// bottom-left, top-left; a run of corners that look above the horizon gives two vertices at infinity.
std::optional<std::vector<Homog>> VisibleRegion(const GridFrame& f) {
  const double w = f.eye.width, hgt = f.eye.height;
  const MvPoint pixels[4] = {{w, 0}, {w, hgt}, {0, hgt}, {0, 0}};
  Vector directions[4];
  std::optional<Vector> hits[4];
  for (int i = 0; i < 4; ++i) {
    Vector from, direction;
    f.map.Ray(pixels[i], from, direction);
    directions[i] = InEye(f.eye.worldFromEye, direction);
    hits[i] = f.Hit(pixels[i]);
  }
  const Vector inside = f.CameraRay({0, 0});
  // Side i runs from corner i to corner i + 1; its plane through the eye, as a line (l1, l2, l3) of plane points.
  std::optional<std::array<double, 3>> sides[4];
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    if (!hits[i] && !hits[j]) continue;
    Vector n = Cross(directions[i], directions[j]);
    if (Dot(n, inside) < 0) n = n * -1;
    const Vector lineDirection = Cross(n, f.normal);
    if (Length(lineDirection) <= 1e-6) continue;
    const std::array<double, 3> line{Dot(n, f.axisX), Dot(n, f.axisY), Dot(n, f.origin)};
    if (std::abs(line[0]) < kTiny && std::abs(line[1]) < kTiny) continue;
    sides[i] = line;
  }
  const Transform planeFromWorld = Transform::Invert(f.plane);
  // The direction along a side line that recedes in front of the eye.
  const auto toInfinity = [&](const std::array<double, 3>& line) -> std::optional<Homog> {
    double dx = line[1], dy = -line[0];
    const double z = dx * f.axisX.z + dy * f.axisY.z;
    if (std::abs(z) < kTiny) return std::nullopt;
    if (z > 0) dx = -dx, dy = -dy;
    return Homog{dx, dy, 0};
  };
  int firstHit = 0;
  while (firstHit < 4 && !hits[firstHit]) ++firstHit;
  std::vector<Homog> polygon;
  int runs = 0;
  for (int k = 0; k < 4; ++k) {
    const int i = (firstHit + k) % 4;
    if (hits[i]) {
      const Vector local = TransformPoint(*hits[i], planeFromWorld);
      polygon.push_back({local.x, local.y, 1});
      continue;
    }
    if (hits[(i + 3) % 4] == std::nullopt) continue;  // inside a run
    ++runs;
    int end = i;
    while (!hits[(end + 1) % 4]) end = (end + 1) % 4;
    const int before = (i + 3) % 4, after = end;
    if (!sides[before] || !sides[after]) return std::nullopt;
    const std::optional<Homog> out = toInfinity(*sides[before]), back = toInfinity(*sides[after]);
    if (!out || !back) return std::nullopt;
    polygon.push_back(*out);
    polygon.push_back(*back);
  }
  if (runs > 1 || polygon.size() < 2) return std::nullopt;
  return polygon;
}

/// Cuts the polygon at the line of the plane whose points lie at camera depth `far`, keeping the part nearer the
/// reference point. Nothing when that leaves no part.
std::optional<std::vector<Homog>> ClipAtFar(const GridFrame& f, std::vector<Homog> polygon, double far,
                                            const MvPoint& reference) {
  const auto value = [&](const Homog& p) { return p.x * f.axisX.z + p.y * f.axisY.z + p.w * (f.origin.z - far); };
  const size_t n = polygon.size();
  CrossingLists lists;
  for (size_t i = 0; i < n; ++i) {
    const Homog &a = polygon[i], &b = polygon[(i + 1) % n];
    const double fa = value(a), fb = value(b);
    const bool onA = std::abs(fa) < kTiny, onB = std::abs(fb) < kTiny;
    if (onA && onB) {
      lists.onLine.push_back(static_cast<long long>(i));
    } else if (onA) {
      AddHomogCrossing(lists, static_cast<long long>(i), a.x, a.y, a.w, kTiny, 0);
    } else if (onB) {
      // Counted as the next edge's start.
    } else if ((fa > 0) != (fb > 0)) {
      const double t = fa / (fa - fb);
      AddHomogCrossing(lists, static_cast<long long>(i), (1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y,
                       (1 - t) * a.w + t * b.w, kTiny, t);
    }
  }
  if (lists.crossings.size() != 2) return polygon;
  const HomogCrossing &c1 = lists.crossings[0], &c2 = lists.crossings[1];
  const size_t i = size_t(c1.edge), j = size_t(c2.edge);
  const auto farthest = [&](size_t from, size_t to, bool wrap) {
    double largest = 0;
    for (size_t k = from; wrap ? true : k <= to; k = (k + 1) % n) {
      const Homog& p = polygon[k];
      const double d =
          p.AtInfinity() ? 3.4028235e38 : std::pow(p.x / p.w - reference.x, 2) + std::pow(p.y / p.w - reference.y, 2);
      largest = std::max(largest, d);
      if (k == to) break;
    }
    return largest;
  };
  const size_t countA = j - i;  // vertices i + 1 ... j
  const size_t countB = n - countA;
  if (countA == 0 || countB == 0) return std::nullopt;
  const double farA = farthest(i + 1, j, false), farB = farthest((j + 1) % n, i, true);
  const auto point = [](const HomogCrossing& c) {
    return c.finite ? Homog{c.point.x, c.point.y, 1} : Homog{c.point.x, c.point.y, 0};
  };
  std::vector<Homog> kept;
  if (farA < farB) {
    kept.push_back(point(c1));
    for (size_t k = i + 1; k <= j; ++k) kept.push_back(polygon[k]);
    kept.push_back(point(c2));
  } else {
    kept.push_back(point(c2));
    for (size_t k = (j + 1) % n;; k = (k + 1) % n) {
      kept.push_back(polygon[k]);
      if (k == i) break;
    }
    kept.push_back(point(c1));
  }
  return kept;
}

/// A line from `from` to `to` whose alpha goes from 1 to 0.3: through OpenGL one smoothly shaded segment, through a
/// device context pieces of one colour each.
void FadingLine(ViewCanvas& canvas, const MvPoint& from, const MvPoint& to) {
  if (canvas.IsOpenGL())
    return canvas.ShadedLine(from, canvas.ColorOf(UiColor::View3D3DAxes), to,
                             canvas.ColorOf(UiColor::View3D3DAxes, kFaded));
  constexpr int kPieces = 16;
  for (int k = 0; k < kPieces; ++k) {
    const double t0 = double(k) / kPieces, t1 = double(k + 1) / kPieces;
    canvas.SetColor(UiColor::View3D3DAxes, float(1 + (kFaded - 1) * (t0 + t1) / 2));
    canvas.Line(from + (to - from) * t0, from + (to - from) * t1);
  }
}

}  // namespace

std::optional<std::pair<double, double>> PerspGridSpacingAndFar(const Perspect& view) {
  const GridFrame frame(view);
  const std::optional<GridReach> reach = ChooseReach(frame);
  if (!reach) return std::nullopt;
  return std::pair{reach->spacing, reach->far};
}

double DrawPerspInfiniteGrid(ViewCanvas& canvas, const Perspect& view, const Map3D& map) {
  const GridFrame f(view);
  const std::optional<GridReach> reach = ChooseReach(f);
  if (!reach) return 0;
  std::optional<std::vector<Homog>> region = VisibleRegion(f);
  if (!region) return 0;
  const Vector refLocal = TransformPoint(reach->reference, Transform::Invert(f.plane));
  region = ClipAtFar(f, std::move(*region), reach->far, {refLocal.x, refLocal.y});
  if (!region) return 0;
  std::vector<GridPoint> polygon;
  for (const Homog& p : *region) {
    if (p.AtInfinity()) return 0;  // the far line did not close the region
    polygon.push_back({float(p.x / p.w), float(p.y / p.w)});
  }

  // The axes from the fade-out depth (but not past the far clipping plane) to their vanishing points.
  const double d = std::max(-f.eye.farClip, reach->far);
  std::vector<std::pair<MvPoint, MvPoint>> axes;
  for (const Vector& axis : {f.axisX, f.axisY}) {
    if (std::abs(axis.z) < kTiny) continue;
    const Vector start = f.origin + axis * ((d - f.origin.z) / axis.z);
    const Vector recede = axis.z < 0 ? axis : axis * -1;
    axes.push_back({f.map.ProjectFromCamera(start).position, f.map.ProjectFromCamera(recede).position});
  }
  const auto [a, b, c] = f.Horizon();
  if (ClipLineToRect(a, b, c, {-1, -1}, {1, 1})) {
    MvPoint from, to;
    bool draw = true;
    if (std::abs(a) > std::abs(b) && a != 0) {
      from = {(b - c) / a, -1}, to = {(-b - c) / a, 1};
    } else if (b != 0) {
      from = {-1, (a - c) / b}, to = {1, (-a - c) / b};
    } else {
      draw = false;
    }
    if (draw) {
      canvas.SetColor(UiColor::View3D3DAxes, kFaded);
      canvas.Line(f.ToPixel(from), f.ToPixel(to));
    }
  }
  for (const auto& [from, to] : axes) FadingLine(canvas, from, to);

  GridLines lines;
  lines.Build(polygon, float(reach->spacing));
  const double nearDepth = view.nearDistance * 0.1;
  DrawGridLines(canvas, view, map, lines, f.plane, nearDepth);
  return reach->spacing;
}
