// Geometry that the perspective view's infinite grids share: where the view's corner rays meet a plane, segment and
// line clipping in 2-D, a polygon edge's crossing with a line (which may lie at infinity), and how large a step on the
// plane looks on the screen.
//
// Frames: planes and rays are in the world unless a name says otherwise; "camera coordinates" are the eye's, looking
// along -Z with +Y up; normalised screen coordinates span -1 ... 1 across the window after the 2-D zoom and pan.
#pragma once

#include <optional>
#include <vector>

#include "core/math/vector.h"
#include "ui/gl/grid_lines.h"

struct PerspEye;

/// A point on a plane and its normal, which need not be of unit length.
struct PlaneDef {
  Vector point, normal;
};

/// Where the rays through the window's corners meet a plane; a corner whose ray runs along the plane (or, unless
/// `allowBehind`, meets it behind the eye) has none.
struct ViewCorners {
  std::optional<Vector> topLeft, topRight, bottomLeft, bottomRight;
  int Count() const { return bool(topLeft) + bool(topRight) + bool(bottomLeft) + bool(bottomRight); }
};
ViewCorners ViewCornersOnPlane(const PerspEye& eye, const PlaneDef& plane, bool allowBehind);

/// Where two segments meet, when they do; parallel segments (also overlapping ones) have no single point.
std::optional<GridPoint> SegmentIntersect2D(GridPoint a0, GridPoint a1, GridPoint b0, GridPoint b1);

/// Where the line a x + b y + c = 0 meets the edges of a rectangle, bottom, top, left and right in that order (a line
/// through a corner meets it twice). False for a = b = 0. Without `hits`, true at the first one.
bool ClipLineToRect(double a, double b, double c, GridPoint low, GridPoint high,
                    std::vector<GridPoint>* hits = nullptr);

/// A polygon edge's crossing with a line in homogeneous coordinates: an ordinary point, or a direction when the
/// crossing lies at infinity.
struct HomogCrossing {
  bool finite = true;
  /// The point (x / w, y / w), or the unit direction of (x, y) at infinity.
  MvPoint point;
  /// (x, y) as given when finite; at infinity the unit direction again, or (0, 0) when (x, y) is within tolerance.
  MvPoint raw;
  /// The edge, and the position along it from 0 at its start to 1 at its end.
  long long edge = 0;
  double param = 0;
};
struct CrossingLists {
  std::vector<HomogCrossing> crossings;
  /// The edges found lying on the line.
  std::vector<long long> onLine;
};
/// Adds the crossing (x, y, w); it lies at infinity when |w| is below `tolerance`.
void AddHomogCrossing(CrossingLists& lists, long long edge, double x, double y, double w, double tolerance,
                      double param);

/// How far, in window pixels, the projection of a point in camera coordinates moves when it moves by `offset`.
MvPoint PixelDisplacement(const PerspEye& eye, const Vector& point, const Vector& offset);
/// The on-screen distance, in pixels, between neighbouring unit-spaced lines of the two families of a grid (along its
/// axes `u` and `v`, in camera coordinates) where the plane (in camera coordinates) lies under a screen point; (0, 0)
/// where the point looks above the plane's horizon.
MvPoint GridLineSpacingAt(const PerspEye& eye, const Vector& u, const Vector& v, const PlaneDef& plane,
                          const MvPoint& screen);
/// The distances between neighbouring unit-spaced lines of the families along `du` and `dv`, given the pixel steps of
/// one unit along each: across the lines, not along them.
MvPoint UnitLineSpacings(const MvPoint& du, const MvPoint& dv);
