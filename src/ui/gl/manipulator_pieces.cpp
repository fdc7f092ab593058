// The manipulator's handles as world-space geometry, and their drawing onto a flat canvas. Every length is a fraction
// of L, the world length that spans the handle size in pixels at the pivot, across the line of sight.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/math/ray.h"
#include "ui/gl/transform_manipulator.h"
#include "ui/gl/view_canvas.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180;
using Kind = ManipulatorPiece::Kind;

/// The point `pixels` window pixels from `p`, in the direction from `q` to `p` on the window, at `p`'s depth; `p`
/// itself when either can't be projected.
Vector PixelOffset(const ManipulatorEye& eye, const Vector& p, double pixels, const Vector& q) {
  const std::optional<MvPoint> at = eye.toWindow(p), from = eye.toWindow(q);
  if (!at || !from || !eye.ray) return p;
  const MvPoint away = *at - *from;
  const double length = Length(away);
  if (!(length > 0)) return p;
  Ray ray;
  eye.ray(*at + away / length * pixels, ray.origin, ray.direction);
  Vector moved;
  return ray.IntersectPlane(p, eye.eye.row[2], moved) ? moved : p;
}

/// A unit vector at right angles to the unit `axis`, from `hint` (another axis of the frame) where it can be.
Vector Perpendicular(const Vector& axis, const Vector& hint) {
  Vector p = hint - axis * Dot(hint, axis);
  if (Length(p) < 1e-9) p = Cross(axis, std::abs(axis.x) < 0.9 ? Vector{1, 0, 0} : Vector{0, 1, 0});
  return Normalized(p);
}

/// `n` dashes of equal length from `b` toward `a`, with `n` - 1 gaps of the same length: the line cut into 2n - 1
/// pieces, every other one drawn, starting at `b`. Pairs of points, as separate lines.
void DrawDashedLine(std::vector<Vector>& points, const Vector& a, const Vector& b, int n) {
  const Vector piece = (a - b) / double(2 * n - 1);
  for (int i = 0; i < n; ++i) {
    points.push_back(b + piece * double(2 * i));
    points.push_back(b + piece * double(2 * i + 1));
  }
}

}  // namespace

std::vector<ManipulatorPiece> TransformManipulator::Pieces(const ManipulatorEye& eye) const {
  std::vector<ManipulatorPiece> pieces;
  if (handles_ == ManipulatorMode::None) return pieces;
  const Vector c = pivot_.t;
  const double length = HandleLength(eye);
  const bool position = handles_ == ManipulatorMode::Position || handles_ == ManipulatorMode::Transform;
  const bool rotation =
      (handles_ == ManipulatorMode::Rotation || handles_ == ManipulatorMode::Transform) && !ClickCentredApplies();
  const auto hot = [&](ManipulatorComponent component) { return component == highlighted || component == dragged_; };
  const auto add = [&](Kind kind, ManipulatorComponent component, const Color& color) -> ManipulatorPiece& {
    ManipulatorPiece& piece = pieces.emplace_back();
    piece.kind = kind, piece.component = component, piece.color = color;
    return piece;
  };
  const auto handle = [&](Kind kind, ManipulatorComponent component) -> ManipulatorPiece& {
    return add(kind, component, HandleColor(int(component), faded, axisColours, hot(component), false));
  };

  // The mesh's rectangle, each corner moved a pixel away from both of its neighbours so that it lies just outside the
  // mesh's own edges.
  if (ScaleSquares() && meshBox) {
    const std::array<Vector, 4> corners = meshBox->Corners();
    std::array<Vector, 4> outside;
    for (int i = 0; i < 4; ++i)
      outside[i] = PixelOffset(eye, PixelOffset(eye, corners[i], 1, corners[(i + 3) % 4]), 1, corners[(i + 1) % 4]);
    constexpr int kEnds[4][2] = {{0, 1}, {3, 2}, {0, 3}, {1, 2}};
    for (int side = 0; side < 4; ++side)
      handle(Kind::LineStrip, ManipulatorComponent(int(ManipulatorComponent::SideLowX) + side)).points = {
          outside[kEnds[side][0]], outside[kEnds[side][1]]};
  }

  for (int axis = 0; axis < 3; ++axis) {
    const Vector a = Axis(axis);
    // An arrow gives way to its own scale cube while that is dragged.
    if (!position || dragged_ == ManipulatorComponent(int(ManipulatorComponent::ScaleX) + axis)) continue;
    const auto component = ManipulatorComponent(int(ManipulatorComponent::PositionX) + axis);
    // With every handle shown, an arrow is its cone alone until it is dragged.
    if (handles_ == ManipulatorMode::Position || component == dragged_)
      handle(Kind::Lines, component).points = {c + a * (0.85 * length), c};
    // The cone: 15 facets of 24 degrees, each a side and a base triangle; rim normals point out from the axis.
    ManipulatorPiece& cone = handle(Kind::Triangles, component);
    cone.solid = true;
    const Vector p = Perpendicular(a, Axis((axis + 1) % 3)), q = Cross(a, p);
    const Vector base = c + a * (0.85 * length), tip = c + a * length;
    const double radius = 0.15 * double(0.24f) * length;
    for (int facet = 0; facet < 15; ++facet) {
      const double from = facet * 24 * kDegree, to = (facet + 1) * 24 * kDegree;
      const Vector n0 = p * std::cos(from) + q * std::sin(from), n1 = p * std::cos(to) + q * std::sin(to);
      cone.points.insert(cone.points.end(), {tip, base + n0 * radius, base + n1 * radius});
      cone.normals.insert(cone.normals.end(), {Normalized(n0 + n1), n0, n1});
      cone.points.insert(cone.points.end(), {base, base + n1 * radius, base + n0 * radius});
      cone.normals.insert(cone.normals.end(), 3, -a);
    }
  }

  if (ScaleCubes())
    for (int axis = 0; axis < 3; ++axis) {
      const Vector a = Axis(axis);
      const auto component = ManipulatorComponent(int(ManipulatorComponent::ScaleX) + axis);
      // While dragged, the cube and its line's end move out with the factor.
      const double grow = component == dragged_ ? (scaleFactor_ - 1) * CubeEnd() : 0;
      handle(Kind::Lines, component).points = {c + a * ((CubeEnd() - 0.08 + grow) * length), c};
      ManipulatorPiece& cube = handle(Kind::Triangles, component);
      cube.solid = true;
      const Vector middle = c + a * ((CubeEnd() - 0.04 + grow) * length);
      const double half = 0.04 * length;
      for (int k = 0; k < 3; ++k)
        for (const double sign : {1.0, -1.0}) {
          // Each face wound counter-clockwise seen from outside: u x v is its normal.
          const Vector n = Axis(k) * sign, u = Perpendicular(n, Axis((k + 1) % 3)), v = Cross(n, u);
          const auto corner = [&](double i, double j) { return middle + (n + u * i + v * j) * half; };
          cube.points.insert(cube.points.end(), {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, -1),
                                                 corner(1, 1), corner(-1, 1)});
          cube.normals.insert(cube.normals.end(), 6, n);
        }
    }

  if (rotation)
    for (int axis = 0; axis < 3; ++axis) {
      const auto component = ManipulatorComponent(int(ManipulatorComponent::RotationX) + axis);
      // The X ring lies in the YZ plane, and so on; its front is the part nearest the eye.
      const Vector u = Axis((axis + 1) % 3), v = Axis((axis + 2) % 3);
      const Vector toward = eye.orthographic ? eye.eye.row[2] : eye.eye.t - c;
      const double front = std::atan2(Dot(toward, v), Dot(toward, u));
      const auto ringAt = [&](int step) {
        const double angle = front + step * 5 * kDegree;
        return c + (u * std::cos(angle) + v * std::sin(angle)) * (0.8 * length);
      };
      ManipulatorPiece& near = handle(Kind::LineStrip, component);
      for (int step = -20; step <= 20; ++step) near.points.push_back(ringAt(step));
      // The back arc is grey, and can't be picked.
      ManipulatorPiece& back = add(Kind::LineStrip, ManipulatorComponent::Null,
                                   hot(component) ? Color{0.8f, 0.8f, 0.8f, 0.8f} : Color{0.68f, 0.68f, 0.68f, 0.68f});
      for (int step = 20; step <= 52; ++step) back.points.push_back(ringAt(step));
      if (component == dragged_) {
        ManipulatorPiece& wedge = handle(Kind::Lines, component);
        wedge.widthScale = 0.5;
        wedge.points = {c, c + wedgeStart_ * (0.8 * length), c, c + wedgeNow_ * (0.8 * length)};
      }
    }

  if (ClickCentredApplies()) {
    AddClickSign(pieces, eye);
  } else if (const std::optional<ManipulatorComponent> outer = OuterCircle()) {
    const ManipulatorComponent component = *outer;
    // Bright while a size, uniform scale or free rotation is highlighted or dragged.
    const bool bright =
        hot(ManipulatorComponent::Size) || hot(ManipulatorComponent::SizeAlt) || hot(ManipulatorComponent::Rotation);
    const Color colour = faded ? (bright ? Color{0.6f, 0.6f, 0.6f, 1} : Color{0.51f, 0.51f, 0.51f, 0.85f})
                               : (bright ? Color{1, 0.929f, 0.161f, 1} : Color{0.85f, 0.78965f, 0.13685f, 0.85f});
    ManipulatorPiece& circle = add(Kind::LineStrip, component, colour);
    const double radius = length * (dragged_ == ManipulatorComponent::SizeAlt ? scaleFactor_ : 1);
    for (int step = 0; step <= 72; ++step) {
      const double angle = step * 5 * kDegree;
      circle.points.push_back(c + (eye.eye.row[0] * std::cos(angle) + eye.eye.row[1] * std::sin(angle)) * radius);
    }
    if (dragged_ == ManipulatorComponent::Rotation) {
      ManipulatorPiece& wedge = add(Kind::Lines, component, circle.color);
      wedge.widthScale = 0.5;
      wedge.points = {c, c + wedgeStart_ * length, c, c + wedgeNow_ * length};
    }
  }

  // Plane squares between 0.66 L and 0.76 L along both axes of their plane, YZ, ZX then XY; a plane scale's square
  // moves out with the factor while it is dragged, its size kept.
  if (handles_ == ManipulatorMode::Position || ScaleSquares()) {
    const ManipulatorComponent first =
        handles_ == ManipulatorMode::Position ? ManipulatorComponent::PositionXY : ManipulatorComponent::ScaleXY;
    constexpr std::pair<int, int> kPlaneAxes[3] = {{0, 1}, {1, 2}, {2, 0}};
    for (const int plane : {1, 2, 0}) {
      const auto component = ManipulatorComponent(int(first) + plane);
      const Vector a = Axis(kPlaneAxes[plane].first) * length, b = Axis(kPlaneAxes[plane].second) * length;
      const double grow = SquareGrow(component);
      const auto corner = [&](double i, double j) { return c + a * (i + grow) + b * (j + grow); };
      ManipulatorPiece& square = handle(Kind::Triangles, component);
      square.points = {corner(0.76, 0.76), corner(0.76, 0.66), corner(0.66, 0.66),
                       corner(0.76, 0.76), corner(0.66, 0.66), corner(0.66, 0.76)};
      square.normals.assign(6, Normalized(Cross(a, b)));
    }
  }
  return pieces;
}

void TransformManipulator::AddClickSign(std::vector<ManipulatorPiece>& pieces, const ManipulatorEye& eye) const {
  const Vector c = pivot_.t, n = eye.eye.row[2];
  const double length = HandleLength(eye);
  const bool dragging = dragged_ == ManipulatorComponent::ClickRotation || dragged_ == ManipulatorComponent::ClickScale;
  // The sign stands where the resting pointer's ray meets the plane through the pivot facing the eye, or during a
  // drag at the point pressed.
  Vector anchor;
  if (dragging) {
    anchor = clickPoint_;
  } else if (!hoverRay || !Ray{hoverRay->first, hoverRay->second}.IntersectPlane(c, n, anchor)) {
    return;
  }
  Vector d = dragging ? clickToward_ : c - anchor;
  if (!dragging) {
    d = d - n * Dot(d, n);
    // Within a pixel of the pivot, the view's up.
    d = Length(d) * eye.sizePixels < length ? eye.eye.row[1] : d / Length(d);
  }
  const Vector across = Cross(n, d);
  std::vector<Vector> lines, arc;
  if (!dragging) {
    // A cross of dashes at the pointer: two over a sixteenth of L, four over a quarter.
    DrawDashedLine(lines, anchor + d * (length / 32), anchor - d * (length / 32), 2);
    DrawDashedLine(lines, anchor + across * (length / 8), anchor - across * (length / 8), 4);
  }
  const double r = length / 12;
  const bool rotate = handles_ == ManipulatorMode::Rotation;
  if (rotate) {
    // A circular arrow beside the anchor, its head at the 310-degree end.
    const Vector o = anchor + across * (0.75 * length / 4 + r);
    const auto at = [&](double degrees, double radius) {
      const double a = degrees * kDegree;
      return o + (d * std::cos(a) + across * std::sin(a)) * radius;
    };
    for (int step = 0; step <= 62; ++step) arc.push_back(at(step * 5.0, r));
    lines.insert(lines.end(), {at(285, 0.7 * r), at(310, r), at(310, r), at(285, 1.3 * r)});
  } else if (!dragging) {
    // A scale sign: a stroke across, a stem along the direction and a box at its end.
    const Vector o = anchor + across * (length / 8 + r);
    const Vector b0 = o + d * (1.4 * r), b1 = o + d * (2 * r), half = across * (0.025 * length);
    lines.insert(lines.end(), {o - across * (0.05 * length), o + across * (0.05 * length), o, b0, b0 - half, b0 + half,
                               b0 + half, b1 + half, b1 + half, b1 - half, b1 - half, b0 - half});
  }
  if (dragging) {
    // From the press to where the pointer now is along the direction; a scale marks its box and the unit length.
    const Vector now = anchor + d * Dot(clickNow_ - anchor, d);
    lines.insert(lines.end(), {anchor, now});
    if (!rotate) {
      const Vector half = across * (0.025 * length), along = d * (0.025 * length);
      const Vector tick = anchor + d * (scaleFactor_ >= 1 ? length : -length);
      lines.insert(lines.end(),
                   {now - half - along, now + half - along, now + half - along, now + half + along, now + half + along,
                    now - half + along, now - half + along, now - half - along, tick - half * 2, tick + half * 2});
    }
  }
  // At half the line width, in light blue; orange (red and blue exchanged) over the selection itself.
  for (auto& [kind, points] : {std::pair{Kind::Lines, &lines}, std::pair{Kind::LineStrip, &arc}}) {
    if (points->empty()) continue;
    ManipulatorPiece& piece = pieces.emplace_back();
    piece.kind = kind;
    piece.color = hoverOnSelection && !dragging ? Color{1, 0.651f, 0.161f, 1} : Color{0.161f, 0.651f, 1, 1};
    piece.widthScale = 0.5;
    piece.points = std::move(*points);
  }
}

void TransformManipulator::Draw(ViewCanvas& canvas, const ManipulatorEye& eye) const {
  if (!eye.toWindow(pivot_.t)) return;
  const double width = canvas.LineWidth();
  for (const ManipulatorPiece& piece : Pieces(eye)) {
    canvas.SetColor(piece.color);
    canvas.SetLineWidth(std::max(1.0, eye.lineWidth * piece.widthScale));
    std::vector<std::optional<MvPoint>> at;
    at.reserve(piece.points.size());
    for (const Vector& p : piece.points) at.push_back(eye.toWindow(p));
    switch (piece.kind) {
      case Kind::LineStrip: {
        // Broken where a point lies behind the eye.
        std::vector<MvPoint> run;
        for (const auto& p : at) {
          if (p) run.push_back(*p);
          if ((!p || &p == &at.back()) && run.size() > 1) canvas.Polyline(run);
          if (!p) run.clear();
        }
        break;
      }
      case Kind::Lines:
        for (size_t i = 0; i + 1 < at.size(); i += 2)
          if (at[i] && at[i + 1]) canvas.Line(*at[i], *at[i + 1]);
        break;
      case Kind::Triangles:
        for (size_t i = 0; i + 2 < at.size(); i += 3)
          if (at[i] && at[i + 1] && at[i + 2]) canvas.FillTriangle(*at[i], *at[i + 1], *at[i + 2]);
        break;
    }
  }
  canvas.SetLineWidth(width);
}
