/*
 * Turns path text into a list of move, line, cubic and close steps, which can also be built by
 * calling the methods directly. Parse gives the text to a PathReader, which takes one command at a
 * time, tracks the current point and calls those same methods. Quadratics, arcs and circles become
 * cubics on the way. A cubic stores no start, so it continues from where the step before it ended.
 */
#include "core/platform/vector_path.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace {

using Point = VectorPath::Point;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double factor) { return {a.x * factor, a.y * factor}; }
Point Rotated(Point p, double angle) {
  return {p.x * std::cos(angle) - p.y * std::sin(angle), p.x * std::sin(angle) + p.y * std::cos(angle)};
}

/// Continues the path along an ellipse with one cubic for each quarter turn or less.
void AppendArc(VectorPath& path, Point center, Point radius, double tilt, double start, double sweep) {
  // The 1e-9 keeps rounding from adding a piece to an exact quarter turn; the minimum of 1 avoids
  // dividing by zero.
  const int pieces = std::max(int(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)), 1);
  // For a quarter turn the handle is 4/3 x tan(22.5 degrees) = 0.552 of the radius. A negative
  // sweep makes it negative, which reverses the tangents.
  const double step = sweep / pieces, handle = 4.0 / 3 * std::tan(step / 4);
  const auto at = [&](double angle) {
    return center + Rotated({radius.x * std::cos(angle), radius.y * std::sin(angle)}, tilt);
  };
  const auto tangent = [&](double angle) {
    return Rotated({-radius.x * std::sin(angle), radius.y * std::cos(angle)}, tilt) * handle;
  };
  for (int i = 0; i < pieces; ++i) {
    const double from = start + i * step, to = from + step;
    path.CubicTo(at(from) + tangent(from), at(to) - tangent(to), at(to));
  }
}

/// An arc given by its end points, converted to its centre and angles.
void AppendEndpointArc(VectorPath& path, Point from, Point to, Point radius, double tilt, bool large, bool clockwise) {
  const Point half = Rotated((from - to) * 0.5, -tilt);
  Point unit{half.x / radius.x, half.y / radius.y};
  double length = std::hypot(unit.x, unit.y);
  // A zero radius gives infinity or NaN and equal ends give 0; neither leaves a centre to find.
  if (!std::isfinite(length) || length == 0) {
    path.LineTo(to.x, to.y);
    return;
  }
  // Radii too short to span the ends grow until the chord is a diameter: ends 10 apart with radius
  // 2 give length 2.5 and radius 5.
  if (length > 1) radius = radius * length, unit = unit * (1 / length), length = 1;
  // The flags pick the side of the chord. From (0, 0) to (10, 0) with radius 10, small and
  // clockwise, unit is (-0.5, 0), offset (0, 0.866) and the centre (5, 8.66).
  const Point offset =
      Point{unit.y, -unit.x} * ((large == clockwise ? -1 : 1) * std::sqrt(1 - length * length) / length);
  const double start = std::atan2(unit.y - offset.y, unit.x - offset.x);
  double sweep = std::atan2(-unit.y - offset.y, -unit.x - offset.x) - start;
  // With the large flag that arc runs from 120 to 60 degrees, a sweep of -60; the added turn makes
  // it 300.
  if (clockwise != (sweep > 0)) sweep += (clockwise ? 2 : -2) * std::numbers::pi;
  AppendArc(path, (from + to) * 0.5 + Rotated({offset.x * radius.x, offset.y * radius.y}, tilt), radius, tilt, start,
            sweep);
}

// Good for one Read: it consumes rest_, and failed_ stays set.
class PathReader {
 public:
  explicit PathReader(std::string_view data) : rest_(data) {}

  VectorPath Read() {
    char command = 0;
    while (SkipSeparators()) {
      if (std::isalpha(BYTE(rest_[0]))) {
        command = rest_[0];
        rest_.remove_prefix(1);
      } else if (command == 'Z' || command == 'z') {
        // Z reads no numbers, so repeating it for those that follow would never end.
        break;
      }
      // The copy drops the steps of a command whose numbers fail: "M0 0 L5" yields the move alone.
      const VectorPath before = path_;
      Apply(command);
      if (failed_) return before;
      if (command == 'M' || command == 'm') command = command == 'M' ? 'L' : 'l';
    }
    return path_;
  }

 private:
  bool SkipSeparators() {
    rest_.remove_prefix(std::min(rest_.find_first_not_of(" ,+\t\r\n"), rest_.size()));
    return !rest_.empty();
  }

  // A length of 1 reads arc flags that run into the next number: 0110 gives 0, 1 and 10.
  double Number(size_t maxLength = std::string_view::npos) {
    double value = 0;
    SkipSeparators();
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + std::min(rest_.size(), maxLength), value);
    failed_ |= error != std::errc();
    rest_.remove_prefix(end - rest_.data());
    return value;
  }

  // Braces evaluate left to right, so x is read before y.
  Point Pair() { return {Number(), Number()}; }

  void Apply(char command) {
    const Point origin = std::islower(BYTE(command)) ? at_ : Point{}, from = at_;
    const char verb = char(std::toupper(BYTE(command)));
    // At (10, 0) with control (8, 3) this is (12, -3). After a line or move it is the current
    // point.
    const Point mirrored = from + from - control_;
    switch (verb) {
      case 'M':
        start_ = at_ = origin + Pair();
        path_.MoveTo(at_.x, at_.y);
        break;
      case 'L': LineTo(origin + Pair()); break;
      case 'H': LineTo({origin.x + Number(), at_.y}); break;
      case 'V': LineTo({at_.x, origin.y + Number()}); break;
      case 'Z':
        path_.Close();
        at_ = start_;
        break;
      case 'C':
      case 'S': {
        const Point first = verb == 'C' ? origin + Pair() : mirrored;
        control_ = origin + Pair();
        path_.CubicTo(first, control_, at_ = origin + Pair());
        // Skips the reset below the switch, which would lose the control point for a following S
        // or T.
        return;
      }
      case 'Q':
      case 'T':
        control_ = verb == 'Q' ? origin + Pair() : mirrored;
        at_ = origin + Pair();
        // Points (0, 0) and (6, 0) with control (3, 3) give the cubic controls (2, 2) and (4, 2).
        path_.CubicTo(from + (control_ - from) * (2.0 / 3), at_ + (control_ - at_) * (2.0 / 3), at_);
        return;
      case 'A': {
        const Point radius = Pair();
        const double tilt = Number() * std::numbers::pi / 180;
        const bool large = Number(1) != 0, clockwise = Number(1) != 0;
        AppendEndpointArc(path_, from, at_ = origin + Pair(), {std::abs(radius.x), std::abs(radius.y)}, tilt, large,
                          clockwise);
        break;
      }
      // Like R, this leaves the current point where it was for later relative commands.
      case 'O': {
        const Point center = origin + Pair();
        const double radius = Number();
        path_.AddEllipse(center.x, center.y, radius, radius);
        break;
      }
      case 'R': {
        const Point corner = origin + Pair(), size = Pair();
        path_.AddBox(corner.x, corner.y, size.x, size.y, Number());
        break;
      }
      default: failed_ = true;
    }
    control_ = at_;
  }

  void LineTo(Point to) {
    at_ = to;
    path_.LineTo(to.x, to.y);
  }

  std::string_view rest_;
  VectorPath path_;
  Point at_, start_, control_;
  bool failed_ = false;
};

}  // namespace

VectorPath VectorPath::Parse(std::string_view data) { return PathReader(data).Read(); }

VectorPath& VectorPath::MoveTo(double x, double y) {
  steps_.push_back({Verb::Move, {x, y}});
  return *this;
}

VectorPath& VectorPath::LineTo(double x, double y) {
  steps_.push_back({steps_.empty() ? Verb::Move : Verb::Line, {x, y}});
  return *this;
}

VectorPath& VectorPath::CubicTo(Point control1, Point control2, Point to) {
  steps_.push_back({Verb::Cubic, to, control1, control2});
  return *this;
}

VectorPath& VectorPath::Close() {
  steps_.push_back({Verb::Close});
  return *this;
}

VectorPath& VectorPath::AddEllipse(double centerX, double centerY, double radiusX, double radiusY) {
  AppendArc(MoveTo(centerX + radiusX, centerY), {centerX, centerY}, {radiusX, radiusY}, 0, 0, 2 * std::numbers::pi);
  return Close();
}

VectorPath& VectorPath::AddBox(double x, double y, double width, double height, double radius) {
  constexpr double kQuarter = std::numbers::pi / 2;
  // Keeps corners from overlapping: a 20 x 10 box with radius 8 gets 5.
  radius = std::min({radius, width / 2, height / 2});
  const double left = x + radius, top = y + radius, right = x + width - radius, bottom = y + height - radius;
  MoveTo(left, y);
  double angle = -kQuarter;
  // Clockwise from the top right; the last corner ends at the starting point.
  for (const Point center : {Point{right, top}, Point{right, bottom}, Point{left, bottom}, Point{left, top}}) {
    LineTo(center.x + radius * std::cos(angle), center.y + radius * std::sin(angle));
    if (radius > 0) AppendArc(*this, center, {radius, radius}, 0, angle, kQuarter);
    angle += kQuarter;
  }
  return Close();
}

VectorPath& VectorPath::Transform(double scale, double dx, double dy) {
  // Changes only the steps added so far: scale 2 and dx 5 take x = 10 to 25.
  for (Step& step : steps_) {
    for (Point* point : {&step.to, &step.control1, &step.control2}) *point = *point * scale + Point{dx, dy};
  }
  return *this;
}
