#pragma once

#include <array>
#include <optional>
#include <vector>

/// Inverts the radial polynomial f(r) = r + c r^3 + a r^4 + b r^5 up to where it folds over. Set the coefficients,
/// call FindLimit and then BuildTable; after that any thread may call Invert.
struct QuarticInverter {
  double c = 0, a = 0, b = 0;
  bool refine = false;  ///< polish the table's answers with Newton's method

  double limit = 0;                     ///< the largest usable undistorted radius
  double limit2 = 0, limitSquared = 0;  ///< that radius and its square, or 1e10 when f never folds
  double limitValue = 0;                ///< f(limit)
  double edgeRatio = 1;                 ///< undistorted / distorted at the end of the table
  bool limited = false;
  std::vector<double> distorted, undistorted, secondDerivatives;

  double Value(double r) const { return r * (1 + r * r * (c + r * (a + r * b))); }
  double Slope(double r) const { return 1 + r * r * (3 * c + r * (4 * a + r * 5 * b)); }

  /// Covers radii a little past `radius` (10 for 0) unless f folds sooner. Returns limitValue.
  double FindLimit(double radius);
  /// 2000 entries when large, else 50.
  void BuildTable(bool large);
  /// ratio = undistorted / distorted radius. Beyond the table it is edgeRatio, and the answer false.
  bool Invert(double distortedRadius, double& ratio) const;
  /// Invert's ratio, whether in range or not.
  double Factor(double distortedRadius) const;
};

/// Coefficients from the constant term up.
using QuarticPolynomial = std::array<double, 5>;

/// By Descartes' rule, an upper bound on the roots in (u, v); exact when 0 or 1.
int CountRootsInInterval(const QuarticPolynomial& p, double u, double v);
/// An interval that holds the first root in [lo, hi].
std::optional<std::array<double, 2>> IsolateRoot(const QuarticPolynomial& p, double lo, double hi);
