// A smooth curve through 2-D or 3-D points: natural cubic splines, one for each axis, over normalised chord length
// (0 at the first point, 1 at the last).
#pragma once

#include <type_traits>
#include <vector>

#include "core/math/spline.h"
#include "core/math/vector.h"

/// Points equal to their predecessor share its parameter and are left out of the fit, so the knots used for
/// evaluation always increase strictly.
template <class Point>
struct ChordSpline {
  std::vector<Point> points;
  std::vector<double> parameters;  ///< One per point.
  std::vector<double> knots;       ///< The fit: distinct points only.
  std::vector<Point> knotPoints, second;

  void Build() {
    const int n = int(points.size());
    parameters.assign(n, 0.0);
    knots.clear();
    knotPoints.clear();
    double total = 0;
    for (int i = 0; i < n; ++i) {
      if (i > 0) total += Distance(points[i], points[i - 1]);
      parameters[i] = total;
      if (knots.empty() || total > knots.back()) {
        knots.push_back(total);
        knotPoints.push_back(points[i]);
      }
    }
    if (total > 0) {
      for (double& t : parameters) t /= total;
      for (double& t : knots) t /= total;
    }
    second.assign(knots.size(), Point{});
    if (knots.size() > 2) SplineSecondDerivatives(knots.data(), knotPoints.data(), int(knots.size()), second.data());
  }

  /// Outside the knots the end points; with one distinct point that point; with none zero.
  Point At(double u) const {
    if (knots.empty()) return {};
    if (knots.size() == 1 || u <= knots.front()) return knotPoints.front();
    if (u >= knots.back()) return knotPoints.back();
    if constexpr (std::is_same_v<Point, MvPoint>)
      return CubicSplineEval2(knots.data(), knotPoints.data(), second.data(), int(knots.size()), u);
    else
      return CubicSplineEval3(knots.data(), knotPoints.data(), second.data(), int(knots.size()), u);
  }
};
