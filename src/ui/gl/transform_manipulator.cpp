// The manipulator's handles are fractions of L, the world length that spans the handle size in pixels at the pivot:
// arrows reach L (shaft to 0.85 L, then the cone), plane squares lie between 0.66 L and 0.76 L along both of their
// axes, rotation rings have radius 0.8 L, scale cubes sit at 0.87-0.95 L (scale handles) or 0.67-0.75 L (all
// handles), and the outer circle of size and free rotation has radius L, facing the eye.

#include "ui/gl/transform_manipulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/math/ray.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;

const std::array<std::string_view, 19> kEditNames = {
    "Null 3D Transform Change", "3D X Position Edit",  "3D Y Position Edit",
    "3D Z Position Edit",       "3D XY Position Edit", "3D YZ Position Edit",
    "3D ZX Position Edit",      "3D X Rotation Edit",  "3D Y Rotation Edit",
    "3D Z Rotation Edit",       "3D X Scale Edit",     "3D Y Scale Edit",
    "3D Z Scale Edit",          "3D XY Scale Edit",    "3D YZ Scale Edit",
    "3D ZX Scale Edit",         "3D Size Edit",        "3D Size Edit",
    "3D Rotation Edit"};

// The axis that colours each kind 1 to 15; a plane takes its normal.
constexpr int kAxisOfKind[16] = {-1, 0, 1, 2, 2, 0, 1, 0, 1, 2, 0, 1, 2, 2, 0, 1};

struct HandleColors {
  Color axis[3];
  Color none;
  Color pale[3];
  Color paleNone;
};
constexpr HandleColors kFull{{{1, 0, 0.05f, 1}, {0.4f, 1, 0, 1}, {0.004f, 0.396f, 0.988f, 1}},
                             {1, 0.929f, 0.161f, 1},
                             {{1, 0.6f, 0.6f, 1}, {0.6f, 1, 0.6f, 1}, {0.6f, 0.6f, 1, 1}},
                             {0.6f, 0.6f, 0.6f, 1}};
constexpr HandleColors kDimmed{
    {{0.85f, 0, 0.0425f, 0.85f}, {0.34f, 0.85f, 0, 0.85f}, {0.0034f, 0.3366f, 0.8398f, 0.85f}},
    {0.85f, 0.7897f, 0.13685f, 0.85f},
    {{0.85f, 0.51f, 0.51f, 0.85f}, {0.51f, 0.85f, 0.51f, 0.85f}, {0.51f, 0.51f, 0.85f, 0.85f}},
    {0.51f, 0.51f, 0.51f, 0.85f}};
constexpr Color kHighlighted{0.161f, 0.651f, 1, 1};

double SegmentDistance(const MvPoint& p, const MvPoint& q, const MvPoint& m) {
  const MvPoint d = q - p;
  const double length2 = Dot(d, d);
  const double t = length2 > 0 ? std::clamp(Dot(m - p, d) / length2, 0.0, 1.0) : 0.0;
  return Length(m - (p + d * t));
}

bool InConvex(std::span<const MvPoint> corners, const MvPoint& m) {
  double sign = 0;
  for (size_t i = 0; i < corners.size(); ++i) {
    const double c = Cross(corners[(i + 1) % corners.size()] - corners[i], m - corners[i]);
    if (c == 0) continue;
    if (sign == 0) sign = c;
    if ((c > 0) != (sign > 0)) return false;
  }
  return sign != 0;
}

/// How far along the unit axis a from c lies the point of that line nearest to the ray; false when the ray and the
/// axis are nearly parallel.
bool ClosestOnAxis(const Ray& ray, const Vector& c, const Vector& a, double& t) {
  Vector onAxis;
  if (!ray.ClosestPoints({c, a}, nullptr, &onAxis)) return false;
  t = Dot(onAxis - c, a);
  return true;
}

/// A plane handle's square, between 0.66 and 0.76 of the handles' length along both axes of its plane (XY, YZ, ZX);
/// a plane scale's square moves outward by the factor's growth while it is dragged. Fewer than four corners when one
/// lies behind the eye.
constexpr std::array<std::pair<int, int>, 3> kPlaneAxes{{{0, 1}, {1, 2}, {2, 0}}};

template <class Project>
std::vector<MvPoint> PlaneSquareOf(const Project& project, const Vector& c, const Vector& a, const Vector& b,
                                   double grow) {
  std::vector<MvPoint> corners;
  for (const auto& [u, v] : {std::pair{0.66, 0.66}, {0.76, 0.66}, {0.76, 0.76}, {0.66, 0.76}})
    if (const auto p = project(c + a * (u + grow) + b * (v + grow))) corners.push_back(*p);
  return corners;
}

/// The two ends of a side of a mesh's rectangle (19 minimum X to 22 maximum Y), in the world.
std::pair<Vector, Vector> SideEnds(const TransformManipulator::MeshBox& box, int side) {
  const std::array<Vector, 4> corners = box.Corners();
  constexpr int kEnds[4][2] = {{0, 1}, {3, 2}, {0, 3}, {1, 2}};
  return {corners[kEnds[side - 19][0]], corners[kEnds[side - 19][1]]};
}

double WrapAngle(double a) {
  if (a > kPi) a -= 2 * kPi;
  if (a < -kPi) a += 2 * kPi;
  return a;
}

}  // namespace

std::array<Vector, 4> TransformManipulator::MeshBox::Corners() const {
  const auto at = [&](double x, double y) {
    return TransformPoint({x * scale.x, y * scale.y, low.z * scale.z}, frame);
  };
  return {at(low.x, low.y), at(low.x, high.y), at(high.x, high.y), at(high.x, low.y)};
}

std::string_view TransformEditName(int kind) {
  return kind >= 0 && kind < int(kEditNames.size()) ? kEditNames[kind] : "3D Transform Change";
}

bool IsRotationEdit(int kind, bool freeRotation) { return (kind >= 7 && kind <= 9) || (kind == 18 && freeRotation); }

Color HandleColor(int kind, bool pale, bool axisFlag, bool full, bool highlight) {
  const HandleColors& set = full ? kFull : kDimmed;
  const int axis = kind >= 1 && kind <= 15 ? kAxisOfKind[kind] : -1;
  if (axis < 0) return highlight ? kHighlighted : pale ? set.paleNone : set.none;
  // Without the axis flag, Y and Z trade colours.
  const int shown = axis == 0 || axisFlag ? axis : 3 - axis;
  return pale ? set.pale[shown] : set.axis[shown];
}

Vector TransformManipulator::Axis(int index) const {
  const Vector a = pivot_.row[index];
  const double length = Length(a);
  return length > 0 ? a / length : a;
}

double TransformManipulator::SnapRotation(double angle) const {
  if (!snapRotations || rotationIncrement <= 0) return angle;
  const double s = rotationIncrement * kDegree;
  return s * std::trunc((angle >= 0 ? angle + 0.5 * s : angle - 0.5 * s) / s);
}

namespace {

/// The window polyline of the world points, broken where a point lies behind the eye.
struct Projector {
  const ManipulatorEye& eye;
  std::optional<MvPoint> operator()(const Vector& p) const { return eye.toWindow(p); }
};

}  // namespace

ManipulatorComponent TransformManipulator::HitTest(const ManipulatorEye& eye, const MvPoint& at) const {
  // In click-centred mode a press anywhere is the drag; no handle is picked.
  if (handles_ == ManipulatorMode::None || ClickCentredApplies()) return ManipulatorComponent::Null;
  const Projector project{eye};
  const Vector c = pivot_.t;
  const double length = HandleLength(eye);
  const std::optional<MvPoint> centre = project(c);
  if (!centre) return ManipulatorComponent::Null;
  const bool position = handles_ == ManipulatorMode::Position || handles_ == ManipulatorMode::Transform;
  const bool rotation = handles_ == ManipulatorMode::Rotation || handles_ == ManipulatorMode::Transform;
  const bool scale = ScaleCubes();
  double best = eye.tolerance;
  ManipulatorComponent found = ManipulatorComponent::Null;
  const auto consider = [&](double distance, ManipulatorComponent component) {
    if (distance < best) best = distance, found = component;
  };
  // Solid handles first: a press inside a plane square or near a cone counts at distance zero.
  if (handles_ == ManipulatorMode::Position || ScaleSquares()) {
    const ManipulatorComponent first =
        handles_ == ManipulatorMode::Position ? ManipulatorComponent::PositionXY : ManipulatorComponent::ScaleXY;
    for (int plane = 0; plane < 3; ++plane) {
      const auto component = ManipulatorComponent(int(first) + plane);
      const std::vector<MvPoint> corners =
          PlaneSquareOf(project, c, Axis(kPlaneAxes[plane].first) * length, Axis(kPlaneAxes[plane].second) * length,
                        SquareGrow(component));
      if (corners.size() == 4 && InConvex(corners, at)) return component;
    }
  }
  if (ScaleSquares() && meshBox)
    for (int side = 19; side <= 22; ++side) {
      const auto [from, to] = SideEnds(*meshBox, side);
      if (const auto a = project(from), b = project(to); a && b)
        consider(SegmentDistance(*a, *b, at), ManipulatorComponent(side));
    }
  for (int axis = 0; axis < 3; ++axis) {
    const Vector a = Axis(axis);
    if (scale) {
      // The cube: its span along the axis, 0.08 of the handles' length on each side.
      const std::optional<MvPoint> from = project(c + a * ((CubeEnd() - 0.08) * length)),
                                   to = project(c + a * (CubeEnd() * length));
      if (from && to)
        consider(std::max(0.0, SegmentDistance(*from, *to, at) - 0.04 * eye.sizePixels),
                 ManipulatorComponent(int(ManipulatorComponent::ScaleX) + axis));
    }
    if (position) {
      const std::optional<MvPoint> p = project(c), tip = project(c + a * length);
      if (p && tip) {
        // The cone's base is 0.036 L across each way.
        const std::optional<MvPoint> base = project(c + a * (0.85 * length));
        const double coneRadius = base ? 0.036 * eye.sizePixels : 0;
        // With every handle shown an arrow has no shaft, so only its cone is picked.
        const bool shaft = handles_ != ManipulatorMode::Transform;
        const double toShaft = shaft ? SegmentDistance(*centre, *tip, at) : INFINITY;
        const double toCone = base ? SegmentDistance(*base, *tip, at) - coneRadius : INFINITY;
        consider(std::max(0.0, std::min(toShaft, toCone)),
                 ManipulatorComponent(int(ManipulatorComponent::PositionX) + axis));
      }
    }
    if (rotation) {
      // The front half of the ring, the part nearest the eye.
      const Vector u = Axis((axis + 1) % 3), v = Axis((axis + 2) % 3);
      const Vector toward = eye.orthographic ? eye.eye.row[2] : eye.eye.t - c;
      const double front = std::atan2(Dot(toward, v), Dot(toward, u));
      std::optional<MvPoint> previous;
      for (int step = -20; step <= 20; ++step) {
        const double angle = front + step * 5 * kDegree;
        const std::optional<MvPoint> p = project(c + (u * std::cos(angle) + v * std::sin(angle)) * (0.8 * length));
        if (p && previous)
          consider(SegmentDistance(*previous, *p, at),
                   ManipulatorComponent(int(ManipulatorComponent::RotationX) + axis));
        previous = p;
      }
    }
  }
  if (const std::optional<ManipulatorComponent> circle = OuterCircle()) {
    const Vector right = eye.eye.row[0], up = eye.eye.row[1];
    std::optional<MvPoint> previous;
    for (int step = 0; step <= 72; ++step) {
      const double angle = step * 5 * kDegree;
      const std::optional<MvPoint> p = project(c + (right * std::cos(angle) + up * std::sin(angle)) * length);
      if (p && previous) consider(SegmentDistance(*previous, *p, at), *circle);
      previous = p;
    }
  }
  return found;
}

bool TransformManipulator::BeginDrag(const ManipulatorEye& eye, const MvPoint& at) {
  const ManipulatorComponent component = HitTest(eye, at);
  if (component == ManipulatorComponent::Null) return false;
  BeginDrag(component, at);
  return true;
}

void TransformManipulator::BeginDrag(ManipulatorComponent component, const MvPoint& at) {
  dragged_ = component;
  pressAt_ = at;
  decided_ = false;
  scaleFactor_ = 1;
  clickAcross_.reset();
  clickSecond_ = {};
  // The outer circle is a size handle with scale handles and a free rotation with rotation handles.
  if (component == ManipulatorComponent::Size && handles_ == ManipulatorMode::Scale)
    dragged_ = ManipulatorComponent::SizeAlt;
  if (component == ManipulatorComponent::Size && handles_ == ManipulatorMode::Rotation)
    dragged_ = ManipulatorComponent::Rotation;
  if (dragged_ == ManipulatorComponent::SizeAlt || dragged_ == ManipulatorComponent::Rotation) decided_ = true;
}

TransformChangeList MakeTransformChangeList(const TransformChange& change) { return {change}; }

Transform TurnAbout(const Vector& pivot, const Vector& rotation) {
  const double angle = Length(rotation);
  if (angle == 0) return Transform();
  return Transform::Translation(pivot) * (RotationAboutAxis(rotation / angle, angle) * Transform::Translation(-pivot));
}

TransformChangeList TransformManipulator::Drag(const ManipulatorEye& eye, const MvPoint& at) {
  TransformChange edit{dragged_, {}};
  // The move that keeps a point other than the pivot in place, after a scale or turn.
  std::optional<Vector> keep;
  const int kind = int(dragged_);
  Vector startOrigin, startDirection, origin, direction;
  eye.ray(pressAt_, startOrigin, startDirection);
  eye.ray(at, origin, direction);
  const Ray pressRay{startOrigin, startDirection}, pointerRay{origin, direction};
  const Vector c = pivot_.t;
  const auto axisMove = [&](int axis, double& move) {
    const Vector a = Axis(axis);
    double t1, t2;
    if (!ClosestOnAxis(pressRay, c, a, t1) || !ClosestOnAxis(pointerRay, c, a, t2)) return false;
    move = t2 - t1;
    if (snapToGrid && gridStep > 0) {
      // From the selection's own position, which may stand apart from the handles' centre.
      const double reference = Dot(reference_, a);
      move = gridStep * std::trunc((reference + move) / gridStep) - reference;
    }
    return true;
  };
  if (kind >= 1 && kind <= 3) {
    double move;
    if (!axisMove(kind - 1, move)) return {};
    edit.value = Axis(kind - 1) * move;
  } else if (kind >= 4 && kind <= 6) {
    constexpr int kFirst[3] = {0, 1, 2}, kSecond[3] = {1, 2, 0};
    double first, second;
    if (!axisMove(kFirst[kind - 4], first) || !axisMove(kSecond[kind - 4], second)) return {};
    edit.value = Axis(kFirst[kind - 4]) * first + Axis(kSecond[kind - 4]) * second;
  } else if (kind >= 7 && kind <= 9) {
    const int k = kind - 7;
    const Vector n = Axis(k);
    Vector p1, p2;
    if (!pressRay.IntersectPlane(c, n, p1) || !pointerRay.IntersectPlane(c, n, p2)) return {};
    const Vector u = Axis((k + 1) % 3), v = Axis((k + 2) % 3);
    const auto angleOf = [&](const Vector& p) { return std::atan2(Dot(p - c, v), Dot(p - c, u)); };
    const double d = WrapAngle(angleOf(p2) - angleOf(p1));
    const auto unit = [](const Vector& w) {
      const double l = Length(w);
      return l > 0 ? w / l : w;
    };
    wedgeCentre_ = c, wedgeStart_ = unit(p1 - c), wedgeNow_ = unit(p2 - c);
    // A turn of the ring's points by d about the axis; row vectors turn the other way round.
    edit.value = n * SnapRotation(-d);
  } else if (kind >= 10 && kind <= 12) {
    const Vector a = Axis(kind - 10);
    double t1, t2;
    if (!ClosestOnAxis(pressRay, c, a, t1) || !ClosestOnAxis(pointerRay, c, a, t2) || t1 == 0) return {};
    const double s = 1 + (t2 - t1) / t1;
    scaleFactor_ = s;
    edit.value = a * (s - 1);
  } else if (kind >= 13 && kind <= 15) {
    // In the handle's plane: the factor is how far the pointer has gone along the line from the pivot through the
    // press, against the press's own distance.
    constexpr int kFirst[] = {0, 1, 2}, kSecond[] = {1, 2, 0}, kNormal[] = {2, 0, 1};
    const int plane = kind - 13;
    const Vector normal = Axis(kNormal[plane]);
    Vector p1, hit;
    if (!pressRay.IntersectPlane(c, normal, p1) || !pointerRay.IntersectPlane(c, normal, hit) || Length(p1 - c) == 0)
      return {};
    const Vector u = (p1 - c) / Length(p1 - c);
    double t2;
    if (!ClosestOnAxis(pointerRay, c, u, t2)) return {};
    const double s = 1 + (t2 - Dot(p1 - c, u)) / Dot(p1 - c, u);
    scaleFactor_ = s;
    edit.value = (Axis(kFirst[plane]) + Axis(kSecond[plane])) * (s - 1);
  } else if (kind >= 19 && kind <= 22) {
    // The side goes to where the pointer meets the rectangle's plane; the opposite side stays. A side dragged past
    // the opposite one changes nothing.
    if (!meshBox) return {};
    const MeshBox& box = *meshBox;
    Vector hit;
    if (!pointerRay.IntersectPlane(box.frame.t, box.frame.row[2], hit)) return {};
    const Vector local = TransformPoint(hit, Transform::Invert(box.frame));
    const Vector q = box.scale;
    const bool alongX = kind <= 20;
    const double lo = alongX ? box.low.x : box.low.y, hi = alongX ? box.high.x : box.high.y;
    const double scale = alongX ? q.x : q.y, x = alongX ? local.x : local.y;
    double factor = scale, shift = 0;
    if (hi - lo != 0) {
      const bool high = kind == 20 || kind == 22;
      factor = high ? (x - lo * scale) / (hi - lo) : (hi * scale - x) / (hi - lo);
      shift = x - (high ? hi : lo) * factor;
    }
    if (factor < 0 || scale == 0) return {};
    edit = {ManipulatorComponent::SizeAlt,
            alongX ? Vector(factor / scale - 1, 0, 0) : Vector(0, factor / scale - 1, 0)};
    keep = box.frame.row[alongX ? 0 : 1] * shift;
  } else if (kind >= 16 && kind <= 18) {
    // In the plane through the pivot facing the eye: the turn about the pivot and the ratio of distances.
    const Vector n = eye.eye.row[2];
    Vector p1, p2;
    if (!pressRay.IntersectPlane(c, n, p1) || !pointerRay.IntersectPlane(c, n, p2)) return {};
    const Vector right = eye.eye.row[0], up = eye.eye.row[1];
    const MvPoint a{Dot(p1 - c, right), Dot(p1 - c, up)}, b{Dot(p2 - c, right), Dot(p2 - c, up)};
    if (Length(a) == 0) return {};
    const double d = WrapAngle(std::atan2(b.y, b.x) - std::atan2(a.y, a.x));
    const double r = Length(b) / Length(a);
    // With every handle shown the outer circle is a uniform scale until the pointer has either turned past 10
    // degrees about the pivot (a free rotation from then on) or scaled past 1.2 either way (a scale for good).
    if (handles_ == ManipulatorMode::Transform && !decided_ &&
        (dragged_ == ManipulatorComponent::Size || dragged_ == ManipulatorComponent::SizeAlt)) {
      if (std::abs(d) > 10 * kDegree) {
        dragged_ = ManipulatorComponent::Rotation;
        decided_ = true;
      } else {
        dragged_ = ManipulatorComponent::SizeAlt;
        decided_ = std::max(r, 1 / std::max(r, 1e-12)) > 1.2;
      }
    }
    edit.kind = dragged_;
    if (dragged_ == ManipulatorComponent::Size) return {};
    if (dragged_ == ManipulatorComponent::Rotation) {
      wedgeCentre_ = c;
      wedgeStart_ = (right * a.x + up * a.y) / Length(a);
      wedgeNow_ = Length(b) > 0 ? (right * b.x + up * b.y) / Length(b) : wedgeStart_;
      const Vector toward = eye.orthographic ? eye.eye.row[2] : eye.eye.t - c;
      edit.value = toward / std::max(Length(toward), 1e-300) * SnapRotation(-d);
    } else {
      scaleFactor_ = r;
      edit = {ManipulatorComponent::SizeAlt, {r - 1, r - 1, r - 1}};
    }
  } else if (dragged_ == ManipulatorComponent::ClickRotation || dragged_ == ManipulatorComponent::ClickScale) {
    // On the plane through the selection that faces the eye, about the point pressed.
    const Vector n = eye.eye.row[2];
    Vector press, now;
    if (!pressRay.IntersectPlane(c, n, press) || !pointerRay.IntersectPlane(c, n, now)) return {};
    const double length = HandleLength(eye);
    if (!(length > 0)) return {};
    Vector toward = c - press;
    toward = toward - n * Dot(toward, n);
    // Within a pixel of the selection, the view's up.
    if (Length(toward) * eye.sizePixels < length) toward = eye.eye.row[1];
    clickToward_ = toward / Length(toward);
    clickPoint_ = press, clickNow_ = now;
    if (dragged_ == ManipulatorComponent::ClickScale) {
      // Toward the selection enlarges it, away shrinks it: by the handles' length for each doubling. Scaled about
      // the pivot, the press moves by (f - 1) (press - pivot); the move takes it back.
      const double f = 1 + Dot(now - press, clickToward_) / length;
      scaleFactor_ = f;
      edit = {ManipulatorComponent::SizeAlt, {f - 1, f - 1, f - 1}};
      keep = (press - c) * (1 - f);
    } else {
      // Across that direction, the handles' length is half a turn; about the line of sight through the press.
      if (!clickAcross_) {
        clickAcross_ = Cross(n, clickToward_);
        clickSecond_ = *clickAcross_ * length;
      }
      const double angle = WrapAngle(180 * kDegree * Dot(now - press, *clickAcross_) / length);
      edit = {ManipulatorComponent::Rotation, -startDirection * SnapRotation(angle)};
      keep = press - TransformPoint(press, TurnAbout(c, edit.value));
    }
  } else {
    return {};
  }
  TransformChangeList changes = MakeTransformChangeList(edit);
  if (keep) changes.push_back({ManipulatorComponent::PositionX, *keep});
  return changes;
}
