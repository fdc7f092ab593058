// Drawing and picking constraints, for every view alike. A view supplies a callback that draws primitives (or, for
// picking, tests them against the pointer); the traversal here sets the colour, opacity and host transform of each
// constraint and hands over its solved shape. Points are in the constraint's host-object coordinates.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/math/transform.h"

class MrvI;

/// Primitive kinds, numbered as the OpenGL modes.
enum class CnsPrimitive : int { Points = 0, Segments = 1, LineLoop = 2, LineStrip = 3, Triangles = 4, Quads = 7 };

class AdvCnsDrawCallback {
 public:
  explicit AdvCnsDrawCallback(MrvI& scene) : scene(scene) {}
  virtual ~AdvCnsDrawCallback() = default;

  virtual bool IsHitTest() const { return false; }
  int CurrentConstraint() const { return currentConstraint; }
  /// The camera of the view's object; its position draws the far shapes.
  virtual int HostCamera() const;
  virtual int Frame() const;

  void SetTransform(const Transform& xf) {
    objectTransform = xf;
    hasTransform = true;
  }
  void ClearTransform() {
    objectTransform = {};
    hasTransform = false;
  }
  const Transform& GetTransform() const { return objectTransform; }
  bool HasTransform() const { return hasTransform; }
  uint32_t GetColor() const { return color; }
  virtual void SetColor(uint32_t bgr) { color = bgr; }
  double GetOpacity() const { return opacity; }
  virtual void SetOpacity(double value) { opacity = value; }

  /// Draws, or for a test answers whether the pointer is on it (non-zero).
  virtual int DrawPrimitive(CnsPrimitive kind, std::span<const Vector> points) = 0;
  int DrawPoints(std::span<const Vector> p) { return DrawPrimitive(CnsPrimitive::Points, p); }
  int DrawSegments(std::span<const Vector> p) { return DrawPrimitive(CnsPrimitive::Segments, p); }
  int DrawLineStrip(std::span<const Vector> p) { return DrawPrimitive(CnsPrimitive::LineStrip, p); }
  int DrawLineLoop(std::span<const Vector> p) { return DrawPrimitive(CnsPrimitive::LineLoop, p); }
  int DrawTriangles(std::span<const Vector> p) { return DrawPrimitive(CnsPrimitive::Triangles, p); }
  int DrawQuads(std::span<const Vector> p) { return DrawPrimitive(CnsPrimitive::Quads, p); }

  /// Every shown constraint in index order; the first that a test reports hit, or -1.
  int FindHit();
  /// One constraint in its colours; non-zero when a test hit it.
  int DrawConstraint(int constraint);
  /// Its solved shape in the present colours: the shape of its result type, read from its result attributes.
  int DrawResult(int constraint);

  // The shapes of the result types, in host coordinates; each answers non-zero when a test hit it.

  /// The line along `direction` through `point`, over the span of the constraint's solved trackers.
  int DrawLineResult(int constraint, const Vector& direction, const Vector& point);
  /// The rectangle of the plane with that normal and offset that holds the trackers, filled and outlined.
  int DrawPlaneResult(int constraint, const Vector& normal, double offset);
  /// The arc the trackers cover of the plane at infinity, drawn as a segment about the host camera.
  int DrawFarPlaneResult(int constraint, const Vector& normal);
  int DrawPointResult(int constraint, const Vector& point);
  /// `count` points `step` apart, centred on `centre`, and the segment through them.
  int DrawSpacingResult(int constraint, const Vector& step, const Vector& centre, int count);
  /// A box standing on `baseCentre`, turned by `angles`, of `size` (width, height, depth); no depth is a rectangle.
  int DrawBoxResult(int constraint, const Vector& baseCentre, const Vector& angles, const Vector& size);
  /// A circle of radius `radius.x`, or with axial `extents` (start in x, end in y) the two end circles of a cylinder.
  int DrawCircleResult(int constraint, const Vector& centre, const Vector& angles, const Vector& radius,
                       const Vector& extents);
  /// `count` directions from `k` times `s` to `r`, marked at the world size from the host camera.
  int DrawFarSpacingResult(int constraint, const Vector& s, const Vector& r, int count, double k);

  /// A primitive's point on its way to the screen: into world coordinates through the host's transform, when there is
  /// one, then at single precision.
  std::array<float, 3> ToDrawSpace(const Vector& point) const;

  MrvI& scene;
  int currentConstraint = -1;
  uint32_t color = 0x00804080;
  double opacity = 1.0;
  Transform objectTransform;
  bool hasTransform = false;
};

/// The text of a constraint under the pointer: its kind's summary; empty for an unknown kind.
std::string ConstraintTip(MrvI& scene, int constraint);

/// The colour the views draw the constraint in now: while it flashes the flash colour of the phase, else its own.
uint32_t ConstraintDrawColor(MrvI& scene, int constraint);

/// The finite pieces of infinite results, around the constraint's solved trackers.
std::vector<Vector> ConstraintLineExtent(const std::vector<Vector>& positions, const Vector& direction,
                                         const Vector& point);
std::vector<Vector> ConstraintPlaneRectangle(const std::vector<Vector>& positions, const Vector& normal, double offset);
/// For a plane at infinity: the offsets from the axis along `normal` that bound the arc the positions cover,
/// counter-clockwise about the normal from the first to the second; fewer when fewer positions lie off the axis.
std::vector<Vector> ConstraintArcGap(const std::vector<Vector>& positions, const Vector& normal);
/// Corner `i` of the block between `low` and `high`, in the box's corner order (the order of a box constraint's
/// trackers): around the base (z = low.z) from the low x and y, then around the top the same way.
Vector ConstraintBlockCorner(int i, const Vector& low, const Vector& high);
/// All eight, carried into the frame of `pose`.
std::vector<Vector> ConstraintBlockCorners(const Vector& low, const Vector& high, const Transform& pose);
/// The solved positions of a constraint's trackers, in its host's coordinates.
std::vector<Vector> ConstraintTrackerPositions(const MrvI& scene, int constraint);
