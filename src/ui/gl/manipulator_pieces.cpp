// The manipulator's handles, built in manipulator coordinates (the centre at the origin, the unit axes of the pivot)
// and, for the mesh's rectangle, in the coordinates of its bounding box. Every length is a fraction of L, the length
// that spans the handle size in pixels at the centre, across the line of sight. One pass builds them in drawing order
// for OpenGL, for the view's pick test or as world-space pieces for a flat canvas.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/math/ray.h"
#include "ui/gl/transform_manipulator.h"
#include "ui/gl/view_canvas.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180;
using Kind = ManipulatorPiece::Kind;

Vector Unit(int axis) { return {axis == 0 ? 1.0 : 0, axis == 1 ? 1.0 : 0, axis == 2 ? 1.0 : 0}; }

ManipulatorComponent Offset(ManipulatorComponent first, int by) { return ManipulatorComponent(int(first) + by); }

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

Vector ManipulatorEyePixelOffset(const ManipulatorEye& eye, const Vector& p, double pixels, const Vector& q,
                                 const Transform* transform) {
  // A short step from p away from q, measured on the window, scales to the wanted number of pixels: the answer stays
  // on the 3-D line through q and p.
  const Vector step = (p - q) * 0.001;
  const auto world = [transform](const Vector& v) { return transform ? TransformPoint(v, *transform) : v; };
  const Vector from = world(p), to = world(p + step);
  // Both ends must lie ahead of the eye by more than a tenth of its near distance.
  const auto ahead = [&eye](const Vector& v) { return Dot(eye.eye.t - v, eye.eye.row[2]) > 0.1 * eye.nearClip; };
  if (!ahead(from) || !ahead(to)) return p;
  const std::optional<MvPoint> at = eye.toWindow(from), next = eye.toWindow(to);
  if (!at || !next) return p;
  const double d = Length(*next - *at);
  if (!(d > 0)) return p;
  return p + step * (pixels / d);
}

std::optional<ManipulatorComponent> TransformManipulator::OuterCircleOf(ManipulatorMode mode, bool sizeHandles) {
  switch (mode) {
    case ManipulatorMode::Scale: return sizeHandles ? std::optional(ManipulatorComponent::SizeAlt) : std::nullopt;
    case ManipulatorMode::Transform: return sizeHandles ? ManipulatorComponent::Size : ManipulatorComponent::Rotation;
    case ManipulatorMode::Rotation: return ManipulatorComponent::Rotation;
    default: return std::nullopt;
  }
}

ManipulatorDrawing TransformManipulator::Drawing(double sizePixels, double lineWidth) const {
  ManipulatorDrawing drawing;
  drawing.manipulatorFrame = Transform::Invert(placed_);
  drawing.sizePixels = sizePixels;
  drawing.lineWidth = lineWidth;
  drawing.mode = handles_;
  drawing.hot = Dragging() ? dragged_ : highlighted;
  drawing.faded = faded;
  drawing.axisColours = axisColours;
  drawing.frame = frame_;
  drawing.objectTransform = &placed_;
  if (meshBox) {
    // The box's own coordinates take the mesh's scale into its frame.
    drawing.boxFrame = meshBox->frame;
    for (int row = 0; row < 3; ++row) drawing.boxFrame.row[row] = meshBox->frame.row[row] * meshBox->scale[row];
    drawing.boxMin = meshBox->low;
    drawing.boxMax = meshBox->high;
  }
  drawing.flags = (sizeHandles ? kManipulatorSizeHandles : 0) | (meshHandles ? kManipulatorScaleHandles : 0);
  drawing.clickCentred = clickCentred;
  return drawing;
}

Color TransformManipulator::ColourOf(const HandlePass& pass, ManipulatorComponent component) {
  return HandleColor(int(component), pass.drawing.faded, pass.drawing.axisColours, pass.Hot(component),
                     pass.clickCentred);
}

void TransformManipulator::SetEye(HandlePass& pass, const Transform& worldFromEye) {
  const Transform& frame = pass.drawing.manipulatorFrame;
  pass.eye = TransformPoint(worldFromEye.t, frame);
  pass.right = TransformDirection(worldFromEye.row[0], frame);
  pass.up = TransformDirection(worldFromEye.row[1], frame);
  pass.back = TransformDirection(worldFromEye.row[2], frame);
  // L: how far `manipulatorSize` pixels reach from the centre toward the eye's up.
  const Vector origin;
  const auto reach = [&](const Vector& toward) {
    return pass.pixelOffset(origin, pass.drawing.sizePixels, origin - toward, pass.drawing.frame,
                            pass.drawing.objectTransform);
  };
  pass.upRadius = reach(pass.up);
  pass.rightRadius = reach(pass.right);
  pass.length = Length(pass.upRadius);
}

Vector TransformManipulator::OnScreen(const HandlePass& pass, const Vector& v) {
  // Where the pixels are square the radii are L along the unit axes and `v` comes back as it is.
  if (!(pass.length > 0)) return v;
  const Vector right = Normalized(pass.right), up = Normalized(pass.up), back = Normalized(pass.back);
  return (pass.rightRadius * Dot(v, right) + pass.upRadius * Dot(v, up)) / pass.length + back * Dot(v, back);
}

void TransformManipulator::DrawHandles(HandlePass& pass) const {
  const ManipulatorDrawing& drawing = pass.drawing;
  const ManipulatorMode mode = drawing.mode;
  if (mode == ManipulatorMode::None) return;
  const bool scaleHandles = drawing.flags & kManipulatorScaleHandles;
  pass.push(drawing.boxFrame);
  if (mode == ManipulatorMode::Scale && scaleHandles && !pass.clickCentred) DrawBoxEdge(pass);
  pass.pop();
  pass.push(*drawing.objectTransform);
  for (int axis = 0; axis < 3; ++axis) DrawArrow(pass, axis);
  if (scaleHandles)
    for (int axis = 0; axis < 3; ++axis) DrawScaleCube(pass, axis);
  if (pass.clickCentred) {
    DrawClickCentredGlyph(pass);
  } else {
    for (int axis = 0; axis < 3; ++axis) DrawRotationRing(pass, axis);
    DrawOuterCircle(pass);
  }
  if (pass.beforePlaneSquares) pass.beforePlaneSquares();
  // The squares YZ, ZX then XY, each in the plane of two axes.
  constexpr struct { int offset, first, second; } kSquares[3] = {{1, 1, 2}, {2, 2, 0}, {0, 0, 1}};
  if (mode == ManipulatorMode::Position)
    for (const auto& square : kSquares)
      DrawPlaneHandle(pass, Offset(ManipulatorComponent::PositionXY, square.offset), square.first, square.second);
  if (mode == ManipulatorMode::Scale && scaleHandles && !pass.clickCentred)
    for (const auto& square : kSquares)
      DrawPlaneHandle(pass, Offset(ManipulatorComponent::ScaleXY, square.offset), square.first, square.second);
  pass.pop();
}

void TransformManipulator::DrawArrow(HandlePass& pass, int axis) const {
  const ManipulatorMode mode = pass.drawing.mode;
  if (mode != ManipulatorMode::Position && mode != ManipulatorMode::Transform) return;
  // An arrow gives way to its own scale cube while that is dragged.
  if (dragged_ == Offset(ManipulatorComponent::ScaleX, axis)) return;
  const ManipulatorComponent component = Offset(ManipulatorComponent::PositionX, axis);
  const double length = pass.length;
  const Vector a = Unit(axis), p = Unit((axis + 1) % 3), q = Unit((axis + 2) % 3);
  const Color colour = ColourOf(pass, component);
  // With every handle shown, an arrow is its cone alone until it is dragged.
  if (mode == ManipulatorMode::Position || component == dragged_)
    pass.emit({Kind::Lines, component, colour, {a * (0.85 * length), Vector()}});
  // The cone: 15 facets of 24 degrees, each a side and a base triangle; rim normals point out from the axis.
  ManipulatorPiece cone{Kind::Triangles, component, colour};
  cone.solid = true;
  const Vector base = a * (0.85 * length), tip = a * length;
  const double radius = 0.15 * double(0.24f) * length;
  for (int facet = 0; facet < 15; ++facet) {
    const double from = facet * 24 * kDegree, to = (facet + 1) * 24 * kDegree;
    const Vector n0 = p * std::cos(from) + q * std::sin(from), n1 = p * std::cos(to) + q * std::sin(to);
    cone.points.insert(cone.points.end(), {tip, base + n0 * radius, base + n1 * radius});
    cone.normals.insert(cone.normals.end(), {Normalized(n0 + n1), n0, n1});
    cone.points.insert(cone.points.end(), {base, base + n1 * radius, base + n0 * radius});
    cone.normals.insert(cone.normals.end(), 3, -a);
  }
  pass.emit(std::move(cone));
}

void TransformManipulator::DrawScaleCube(HandlePass& pass, int axis) const {
  const ManipulatorMode mode = pass.drawing.mode;
  if (mode != ManipulatorMode::Scale && mode != ManipulatorMode::Transform) return;
  const ManipulatorComponent component = Offset(ManipulatorComponent::ScaleX, axis);
  const double length = pass.length, end = mode == ManipulatorMode::Scale ? 0.95 : 0.75;
  const Vector a = Unit(axis);
  const Color colour = ColourOf(pass, component);
  // While dragged, the cube and its line's end move out with the factor.
  const double grow = component == dragged_ ? (scaleFactor_ - 1) * end : 0;
  pass.emit({Kind::Lines, component, colour, {a * ((end - 0.08 + grow) * length), Vector()}});
  ManipulatorPiece cube{Kind::Triangles, component, colour};
  cube.solid = true;
  const Vector middle = a * ((end - 0.04 + grow) * length);
  const double half = 0.04 * length;
  for (int k = 0; k < 3; ++k)
    for (const double sign : {1.0, -1.0}) {
      // Each face wound counter-clockwise seen from outside: u x v is its normal.
      const Vector n = Unit(k) * sign, u = Unit((k + 1) % 3), v = Cross(n, u);
      const auto corner = [&](double i, double j) { return middle + (n + u * i + v * j) * half; };
      cube.points.insert(cube.points.end(),
                         {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, -1), corner(1, 1), corner(-1, 1)});
      cube.normals.insert(cube.normals.end(), 6, n);
    }
  pass.emit(std::move(cube));
}

void TransformManipulator::DrawRotationRing(HandlePass& pass, int axis) const {
  const ManipulatorMode mode = pass.drawing.mode;
  if (mode != ManipulatorMode::Rotation && mode != ManipulatorMode::Transform) return;
  const ManipulatorComponent component = Offset(ManipulatorComponent::RotationX, axis);
  const double length = pass.length;
  // The X ring lies in the YZ plane, and so on; its front is the part nearest the eye.
  const Vector u = Unit((axis + 1) % 3), v = Unit((axis + 2) % 3);
  const double front = std::atan2(Dot(pass.eye, v), Dot(pass.eye, u));
  const auto ringAt = [&](int step) {
    const double angle = front + step * 5 * kDegree;
    return (u * std::cos(angle) + v * std::sin(angle)) * (0.8 * length);
  };
  ManipulatorPiece near{Kind::LineStrip, component, ColourOf(pass, component)};
  for (int step = -20; step <= 20; ++step) near.points.push_back(ringAt(step));
  const Color colour = near.color;
  pass.emit(std::move(near));
  if (pass.drawing.pickPass) return;
  // The back arc is grey, and can't be picked.
  ManipulatorPiece back{Kind::LineStrip, ManipulatorComponent::Null,
                        pass.Hot(component) ? Color{0.8f, 0.8f, 0.8f, 0.8f} : Color{0.68f, 0.68f, 0.68f, 0.68f}};
  for (int step = 20; step <= 52; ++step) back.points.push_back(ringAt(step));
  pass.emit(std::move(back));
  if (component == dragged_) {
    const Transform& frame = pass.drawing.manipulatorFrame;
    const Vector centre = TransformPoint(wedgeCentre_, frame);
    ManipulatorPiece wedge{Kind::Lines, component, colour};
    wedge.widthScale = 0.5;
    wedge.points = {centre, centre + TransformDirection(wedgeStart_, frame) * (0.8 * length), centre,
                    centre + TransformDirection(wedgeNow_, frame) * (0.8 * length)};
    pass.emit(std::move(wedge));
  }
}

void TransformManipulator::DrawOuterCircle(HandlePass& pass) const {
  const ManipulatorDrawing& drawing = pass.drawing;
  const std::optional<ManipulatorComponent> outer =
      OuterCircleOf(drawing.mode, drawing.flags & kManipulatorSizeHandles);
  if (!outer) return;
  // Bright while a size, uniform scale or free rotation is hot.
  const bool bright = pass.Hot(ManipulatorComponent::Size) || pass.Hot(ManipulatorComponent::SizeAlt) ||
                      pass.Hot(ManipulatorComponent::Rotation);
  const Color colour = drawing.faded ? (bright ? Color{0.6f, 0.6f, 0.6f, 1} : Color{0.51f, 0.51f, 0.51f, 0.85f})
                                     : (bright ? Color{1, 0.929f, 0.161f, 1} : Color{0.85f, 0.78965f, 0.13685f, 0.85f});
  ManipulatorPiece circle{Kind::LineStrip, *outer, colour};
  // A uniform scale's circle follows the drag.
  const double factor = dragged_ == ManipulatorComponent::SizeAlt ? scaleFactor_ : 1;
  const Vector right = pass.rightRadius * factor, up = pass.upRadius * factor;
  for (int step = 0; step <= 72; ++step) {
    const double angle = step * 5 * kDegree;
    circle.points.push_back(right * std::cos(angle) + up * std::sin(angle));
  }
  pass.emit(std::move(circle));
  if (dragged_ == ManipulatorComponent::Rotation && !drawing.pickPass) {
    const Transform& frame = drawing.manipulatorFrame;
    const Vector centre = TransformPoint(wedgeCentre_, frame);
    ManipulatorPiece wedge{Kind::Lines, *outer, colour};
    wedge.widthScale = 0.5;
    wedge.points = {centre, centre + TransformDirection(wedgeStart_, frame) * pass.length, centre,
                    centre + TransformDirection(wedgeNow_, frame) * pass.length};
    pass.emit(std::move(wedge));
  }
}

void TransformManipulator::DrawPlaneHandle(HandlePass& pass, ManipulatorComponent component, int first,
                                           int second) const {
  const Vector a = Unit(first) * pass.length, b = Unit(second) * pass.length;
  // While dragged, a plane scale's square moves out with the factor, its size kept.
  const double grow = component == dragged_ ? (scaleFactor_ - 1) * 0.71 : 0;
  const auto corner = [&](double i, double j) { return a * (i + grow) + b * (j + grow); };
  ManipulatorPiece square{Kind::Triangles, component, ColourOf(pass, component)};
  square.points = {corner(0.76, 0.76), corner(0.76, 0.66), corner(0.66, 0.66),
                   corner(0.76, 0.76), corner(0.66, 0.66), corner(0.66, 0.76)};
  square.normals.assign(6, Normalized(Cross(a, b)));
  pass.emit(std::move(square));
}

void TransformManipulator::DrawBoxEdge(HandlePass& pass) const {
  const ManipulatorDrawing& drawing = pass.drawing;
  const Vector& low = drawing.boxMin;
  const Vector& high = drawing.boxMax;
  // No box, no sides to resize it by.
  if (low == high) return;
  const std::array<Vector, 4> corners = {Vector{low.x, low.y, low.z}, Vector{low.x, high.y, low.z},
                                         Vector{high.x, high.y, low.z}, Vector{high.x, low.y, low.z}};
  // Drawn, each corner moves a pixel away from both of its neighbours so that the rectangle lies just outside the
  // mesh's own edges; picked, the corners stay.
  std::array<Vector, 4> shown = corners;
  if (!drawing.pickPass)
    for (int i = 0; i < 4; ++i) {
      const Vector once = pass.pixelOffset(corners[i], 1, corners[(i + 3) % 4], drawing.frame, &drawing.boxFrame);
      shown[i] = pass.pixelOffset(once, 1, corners[(i + 1) % 4], drawing.frame, &drawing.boxFrame);
    }
  constexpr int kEnds[4][2] = {{0, 1}, {3, 2}, {0, 3}, {1, 2}};
  for (int side = 0; side < 4; ++side) {
    const ManipulatorComponent component = Offset(ManipulatorComponent::SideLowX, side);
    pass.emit({Kind::LineStrip, component, ColourOf(pass, component), {shown[kEnds[side][0]], shown[kEnds[side][1]]}});
  }
}

void TransformManipulator::DrawClickCentredGlyph(HandlePass& pass) const {
  const ManipulatorDrawing& drawing = pass.drawing;
  const Transform& frame = drawing.manipulatorFrame;
  const Vector n = pass.back;
  double length = pass.length;
  const bool dragging = dragged_ == ManipulatorComponent::ClickRotation || dragged_ == ManipulatorComponent::ClickScale;
  // The sign stands where the resting pointer's ray meets the plane through the centre facing the eye, or during a
  // drag at the point pressed.
  Vector anchor;
  if (dragging) {
    anchor = TransformPoint(clickPoint_, frame);
  } else if (!hoverRay ||
             !Ray{TransformPoint(hoverRay->first, frame), TransformDirection(hoverRay->second, frame)}.IntersectPlane(
                 Vector(), n, anchor)) {
    return;
  }
  Vector d = dragging ? TransformDirection(clickToward_, frame) : -anchor;
  if (dragging && clickAcross_) {
    // A turn under way keeps the direction it measures along and the size it started with.
    d = Normalized(TransformDirection(*clickAcross_, frame));
    length = Length(TransformDirection(clickSecond_, frame));
  } else if (!dragging) {
    d = d - n * Dot(d, n);
    // Within a pixel of the centre, the view's up.
    d = Length(d) * drawing.sizePixels < length ? pass.up : d / Length(d);
  }
  const Vector unitD = d;
  // The strokes are laid out in L along d and across it, then stretched as the pixels are.
  const Vector across = OnScreen(pass, Cross(n, d));
  d = OnScreen(pass, d);
  std::vector<Vector> lines, arc;
  if (!dragging) {
    // A cross of dashes at the pointer: two over a sixteenth of L, four over a quarter.
    DrawDashedLine(lines, anchor + d * (length / 32), anchor - d * (length / 32), 2);
    DrawDashedLine(lines, anchor + across * (length / 8), anchor - across * (length / 8), 4);
  }
  const double r = length / 12;
  const bool rotate = drawing.mode == ManipulatorMode::Rotation;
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
    // From the press to where the pointer now is along the direction; a scale marks its box and, on the side of the
    // factor's sign, the handles' length.
    const Vector now = anchor + unitD * Dot(TransformPoint(clickNow_, frame) - anchor, unitD);
    lines.insert(lines.end(), {anchor, now});
    if (!rotate) {
      const Vector half = across * (0.025 * length), along = d * (0.025 * length);
      const Vector tick = anchor + d * (scaleFactor_ < 0 ? -length : length);
      lines.insert(lines.end(),
                   {now - half - along, now + half - along, now + half - along, now + half + along, now + half + along,
                    now - half + along, now - half + along, now - half - along, tick - half, tick + half});
    }
  }
  // At half the line width, in light blue; orange (red and blue exchanged) while the pointer rests on the selection.
  const Color colour = hoverOnSelection ? Color{1, 0.651f, 0.161f, 1} : Color{0.161f, 0.651f, 1, 1};
  for (auto& [kind, points] : {std::pair{Kind::Lines, &lines}, std::pair{Kind::LineStrip, &arc}}) {
    if (points->empty()) continue;
    ManipulatorPiece piece{kind, ManipulatorComponent::Null, colour, std::move(*points)};
    piece.widthScale = 0.5;
    pass.emit(std::move(piece));
  }
}

std::vector<ManipulatorPiece> TransformManipulator::Pieces(const ManipulatorEye& eye) const {
  std::vector<ManipulatorPiece> pieces;
  const ManipulatorDrawing drawing = Drawing(eye.sizePixels, eye.lineWidth);
  const ManipulatorPixelOffset offset = [&eye](const Vector& p, double pixels, const Vector& q, int,
                                               const Transform* transform) {
    return ManipulatorEyePixelOffset(eye, p, pixels, q, transform);
  };
  // World from the coordinates the handles are built in.
  std::vector<Transform> placed;
  const ManipulatorPushTransform push = [&placed](const Transform& transform) {
    placed.push_back(placed.empty() ? transform : placed.back() * transform);
  };
  const ManipulatorPopTransform pop = [&placed] { placed.pop_back(); };
  HandlePass pass{drawing, offset, push, pop, [&](ManipulatorPiece&& piece) {
                    const Transform& world = placed.back();
                    for (Vector& p : piece.points) p = TransformPoint(p, world);
                    for (Vector& n : piece.normals) n = Normalized(TransformDirection(n, world));
                    pieces.push_back(std::move(piece));
                  }};
  pass.clickCentred = ClickCentredApplies();
  SetEye(pass, eye.eye);
  DrawHandles(pass);
  return pieces;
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
