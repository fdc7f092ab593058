// Flexes: 3-D curves in space, each solved from the 2-D curves drawn for it over the footage of one or more cameras.
//
// A flex (class FLEX) holds seed points placed by hand and, once solved or resampled, solved points that take their
// place everywhere. Points are in the flex's own frame: the coordinates of the moving object that carries it, or the
// world when it has none. Nothing here opens a transaction: callers wrap the operations in their own.
#pragma once

#include <string_view>
#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"
#include "engine/roto/chord_spline.h"

class MrvI;

/// The curve through a flex's points.
using FlexSpline = ChordSpline<Vector>;

/// Arc length along a flex's spline: the spline parameter at each fraction of the length.
struct ArcLengthTable {
  FlexSpline spline;
  std::vector<double> s, u, second;  ///< s normalised to 0..1; `second` fits u(s).
  double length = 0;

  /// Returns the total length; 0, and nothing else built, with fewer than two points.
  double Build(const MrvI& scene, int flex);
  /// The parameter at the fraction s of the length.
  double ParameterAt(double fraction) const;
};

/// The colour value that stands for the flex colour preference.
inline constexpr int kDefaultFlexColor = 8487555;

int FlexCount(const MrvI& scene);
/// Named Flex1, Flex2 ... by the first free number; returns its index.
int NewFlex(MrvI& scene);
void SetFlexName(MrvI& scene, int flex, std::string_view name);
/// Exact comparison.
bool FlexNameUsed(const MrvI& scene, std::string_view name);
/// A deep copy with a fresh id, named from the source as Wire_3 gives Wire_1; its curves are not copied.
int CloneFlex(MrvI& scene, int flex);
/// With its curves; later curves are renumbered to the flexes that remain.
void DeleteFlex(MrvI& scene, int flex);
/// Refused with the locked warning on a locked flex: returns false and changes nothing.
bool SetFlexSeedPoint(MrvI& scene, int flex, int index, const Vector& point);
bool IsFlexLocked(const MrvI& scene, int flex);
/// The solved points when there are any, else the seed points.
std::vector<Vector> FlexPoints(const MrvI& scene, int flex);
bool FlexIsSolved(const MrvI& scene, int flex);
Vector GetFlexCentroid(const MrvI& scene, int flex);
double GetFlexError(const MrvI& scene, int flex);
/// World from the carrying object at the frame; the identity without one, or past the end of its shot.
Transform GetFlexTransform(const MrvI& scene, int flex, int frame);
/// Colour preference 107 in place of the default value.
int GetFlexNetColor(const MrvI& scene, int flex);
/// The curves drawn for the flex, in index order.
std::vector<int> FlexCurves(const MrvI& scene, int flex);

/// Through the flex's points as stored.
FlexSpline NewFlexLocalSpline(const MrvI& scene, int flex);
/// Through the points placed in the world at the frame.
FlexSpline NewFlexSpline(const MrvI& scene, int flex, int frame);

/// A cubic spline through the flex's points parametrised by point index: 0 at the first, k at point k.
struct FlexPointSpline {
  std::vector<double> index;
  std::vector<Vector> points, second;
  Vector At(double u) const;
};
FlexPointSpline NewFlexPointSpline(const MrvI& scene, int flex);

/// The length of the flex's spline; 0 with fewer than two points.
double FlexArcLength(const MrvI& scene, int flex);
/// Replaces the solved points by n points evenly spaced by arc length; nothing for n < 2.
void EquiSpaceFlex(MrvI& scene, int flex, int n);
/// Replaces the solved points by points `step` apart by arc length, ending at the curve's end; nothing for step <= 0.
void EquiStepFlex(MrvI& scene, int flex, double step);
