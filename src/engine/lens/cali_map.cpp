/*
 * Builds and evaluates the maps between undistorted and distorted image points for each kind of
 * lens. CreateLensCaliMap picks the class from the lens values; a radial map then measures the
 * point's radius in half image heights, turns it into a factor and scales the point by it.
 * Distortion is a closed formula in the polynomial classes, while its inverse comes from a spline
 * table built in the constructor, from Newton steps or from QuarticInverter. A lens kind other
 * than kLensClassic goes through a SolverLens. Table building reads the map's own coefficients, so
 * these and maxRadius must be set first.
 */
#include "engine/lens/cali_map.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/math/spline.h"
#include "engine/lens/quartic_inverter.h"
#include "engine/lens/solver_lens.h"

// The curve holds the second derivatives that At needs beside the knots, so it must be computed
// again whenever a knot changes. With fewer than two knots it is just zeros.
void RadiusTable::Finish() {
  curve.assign(in.size(), 0);
  if (in.size() >= 2) SplineSecondDerivatives(in.data(), out.data(), static_cast<int>(in.size()), curve.data());
}

// The knots in `in` must rise strictly, since a cubic spline divides by the gaps between them.
// BuildInverseTable sees to that for the inverse.
double RadiusTable::At(double radius) const {
  return CubicSplineEval(in.data(), out.data(), curve.data(), static_cast<int>(in.size()), radius);
}

// Multiplying x by the aspect brings it to half image heights, the unit of the radius: at aspect
// 1.5 the right edge lies at radius 1.5. The factor then scales the original point, so the aspect
// doesn't have to be divided out again. DistortFactor is virtual, and a subclass may supply only
// that.
MvPoint CaliMap::Distort(const MvPoint& point, double aspect, bool* ok) const {
  if (ok) *ok = true;
  const double r = std::hypot(aspect * point.x, point.y);
  return point * DistortFactor(r);
}

// Even when UndistortFactor fails, the point is scaled by the fallback factor it left in g, so a
// caller that ignores `ok` still gets a usable position.
MvPoint CaliMap::Undistort(const MvPoint& point, double aspect, bool* ok) const {
  const double r = std::hypot(aspect * point.x, point.y);
  double g = 1;
  const bool success = UndistortFactor(r, g);
  if (ok) *ok = success;
  return point * g;
}

// Radius 0 is answered before the division. The point at the centre is zero itself, so Distort
// leaves it there whatever the factor.
double CaliMap::DistortFactor(double r) const {
  if (r <= 0) return 0;
  return forward.At(r) / r;
}

// The factor is set on every path, including those that return false. A map without any inverse
// knots counts as undistorted and succeeds with 1; a single knot means the table could not grow
// past the centre, which is a failure.
bool CaliMap::UndistortFactor(double r, double& factor) const {
  if (r <= 0) {
    factor = 1;
    return r == 0;
  }
  if (inverse.in.size() < 2) {
    factor = inverse.in.empty() ? 1 : beyondFactor;
    return inverse.in.empty();
  }
  // Past the last knot the spline would run off freely, so the ratio at that knot is kept. It
  // joins without a jump: a last knot of 2 in and 2.2 out gives 1.1 on both sides.
  if (r > inverse.in.back()) {
    factor = beyondFactor;
    return false;
  }
  factor = inverse.At(r) / r;
  return true;
}

// Samples the undistorted radius u evenly and stores the pairs with their roles swapped, distorted
// radius as input and u as output, so that no equation has to be solved later. It calls the
// virtual DistortFactor, which reaches the right formula from a constructor only in the class that
// defines it.
void CaliMap::BuildInverseTable() {
  // Extend the undistorted range until the distorted radius covers maxRadius, unless the curve turns back first.
  double a = maxRadius, c = a * DistortFactor(a), step = 0.1;
  constexpr int kMaxExtensions = 100000;  // only coefficients that are not numbers get near it
  for (int i = 0; c < maxRadius && i < kMaxExtensions; ++i) {
    const double e = a + step, t = e * DistortFactor(e);
    // Written as a negation so that a NaN also counts as turning back. The step is then halved to
    // creep up on the peak; from 0.1 it takes ten halvings to fall below 1e-4 and end the search.
    if (!(t >= c)) {
      if (step < 1e-4) break;
      step /= 2;
    } else {
      a = e;
      c = t;
    }
  }
  // About 500 knots per unit of radius, at most 2000 intervals: a range of 2 gives 1001 knots
  // 0.002 apart, and the cap takes hold from 4 on.
  const double wanted = std::isfinite(a) ? std::min(2000.0, a * 500) : 0;
  const int count = static_cast<int>(std::lround(std::max(wanted, 0.0)));
  const int n = count >= 1 ? count + 1 : 2;
  // The knot at 0 pins the centre and gives the first comparison in the loop something to rise
  // from.
  inverse.in.assign(1, 0);
  inverse.out.assign(1, 0);
  for (int i = 1; i < n; ++i) {
    const double u = i * a / (n - 1), d = u * DistortFactor(u);
    // Keeps the distorted radii strictly rising. The table ends at the first sample that fails to
    // grow, or is NaN, because beyond a fold one distorted radius would have two answers.
    if (!(d > inverse.in.back())) break;
    inverse.in.push_back(d);
    inverse.out.push_back(u);
  }
  beyondFactor = inverse.in.size() > 1 ? inverse.out.back() / inverse.in.back() : 1;
  inverse.Finish();
}

namespace {

// Overrides the factors as well as the point methods, since the base versions would consult tables
// that this class leaves empty.
class NullLensCali final : public CaliMap {
 public:
  bool IsIdentity() const override { return true; }
  MvPoint Distort(const MvPoint& point, double, bool* ok) const override {
    if (ok) *ok = true;
    return point;
  }
  MvPoint Undistort(const MvPoint& point, double, bool* ok) const override {
    if (ok) *ok = true;
    return point;
  }
  double DistortFactor(double) const override { return 1; }
  bool UndistortFactor(double, double& factor) const override {
    factor = 1;
    return true;
  }
};

// f = 1 + k r^2, inverted by Newton's method. Past its peak a negative k folds over: the radius is held there.
class QuadLensCali final : public CaliMap {
 public:
  QuadLensCali(double radius, double k) : quadratic(k) {
    maxRadius = radius;
    if (k < 0) {
      // The distorted radius r(1 + k r^2) has slope 1 + 3 k r^2, which is zero at this square. For
      // k = -0.1 the peak lies at r = 1.826, where the factor is 2/3, and peakLimit is 0.99 *
      // 1.826 * 2/3 = 1.205.
      peakSquare = -1 / (3 * k);
      peakRadius = std::sqrt(peakSquare);
      peakLimit = 0.99 * peakRadius * (k * peakSquare + 1);
    }
  }
  MvPoint Distort(const MvPoint& point, double aspect, bool* ok) const override {
    if (ok) *ok = true;
    const double x = aspect * point.x;
    return point * (1 + quadratic * (x * x + point.y * point.y));
  }
  double DistortFactor(double r) const override { return 1 + quadratic * r * r; }
  bool UndistortFactor(double rd, double& factor) const override {
    if (rd == 0) {
      factor = 1;
      return true;
    }
    // Near the peak the slope goes to zero and the Newton step would blow up, hence the limit 1%
    // below it. The factor puts the undistorted radius at peakRadius, and this counts as success.
    if (quadratic < 0 && rd >= peakLimit) {
      factor = peakRadius / rd;
      return true;
    }
    // Starts from the distorted radius. With k = 0.1 and rd = 1.1 the first step goes from 1.1 to
    // about 1.002, and the next ones settle on 1, a factor of 0.909. After 20 steps without
    // convergence the last estimate is still returned, with false.
    double u = rd;
    for (int i = 0; i < 20; ++i) {
      const double d = rd - (1 + quadratic * u * u) * u;
      if (std::abs(d) < 1e-10) {
        factor = u / rd;
        return true;
      }
      u += d / (1 + 3 * quadratic * u * u);
    }
    factor = u / rd;
    return false;
  }

  double quadratic, peakSquare = 0, peakRadius = 0, peakLimit = 0;
};

// f = 1 + r^2 (quadratic + cubic r + quartic r^2), with the inverse by table. The Cube and QuartOnly kinds have one of
// the higher terms zero.
template <bool kCubic, bool kQuartic>
class PolyLensCali final : public CaliMap {
 public:
  // The coefficients and maxRadius come before BuildInverseTable, which evaluates Factor through
  // DistortFactor. A term that the template parameters switch off is stored as zero, whatever was
  // passed.
  PolyLensCali(double radius, double q, double c, double k) : quadratic(q), cubic(kCubic ? c : 0) {
    quartic = kQuartic ? k : 0;
    maxRadius = radius;
    BuildInverseTable();
  }
  MvPoint Distort(const MvPoint& point, double aspect, bool* ok) const override {
    if (ok) *ok = true;
    const double x = aspect * point.x, r2 = x * x + point.y * point.y;
    return point * Factor(r2);
  }
  double DistortFactor(double r) const override { return Factor(r * r); }

  double quadratic, cubic, quartic;

 private:
  // Takes the squared radius so that the kind without a cubic term needs no square root.
  double Factor(double r2) const {
    double inner = quadratic;
    if constexpr (kCubic) inner += cubic * std::sqrt(r2);
    if constexpr (kQuartic) inner += quartic * r2;
    return 1 + r2 * inner;
  }
};
using CubeLensCali = PolyLensCali<true, false>;
using QuartLensCali = PolyLensCali<true, true>;
using QuartOnlyLensCali = PolyLensCali<false, true>;

class VScaleLensCali final : public CaliMap {
 public:
  // The vertical is divided by the scale on distortion and multiplied by it on undistortion; the
  // other classes that take a scale use the same direction.
  explicit VScaleLensCali(double s) : verticalScale(s), invVerticalScale(1 / s) {}
  MvPoint Distort(const MvPoint& point, double, bool* ok) const override {
    if (ok) *ok = true;
    return {point.x, point.y * invVerticalScale};
  }
  MvPoint Undistort(const MvPoint& point, double, bool* ok) const override {
    if (ok) *ok = true;
    return {point.x, point.y * verticalScale};
  }
  double DistortFactor(double) const override { return 1; }
  bool UndistortFactor(double, double& factor) const override {
    factor = 1;
    return true;
  }

  double verticalScale, invVerticalScale;
};

// The radius weighs the vertical by the eccentricity term E, after the vertical scale.
class FullLensCali final : public CaliMap {
 public:
  FullLensCali(double radius, double q, double c, double k, double s, double e)
      : quadratic(q), cubic(c), quartic(k), verticalScale(s), invVerticalScale(1 / s), eccentricity(e) {
    maxRadius = radius;
    BuildInverseTable();
  }
  // The vertical scale is undone before the radius is measured, so the radius and the inverse
  // table know nothing of it.
  MvPoint Distort(const MvPoint& point, double aspect, bool* ok) const override {
    if (ok) *ok = true;
    const double x = aspect * point.x, y = point.y * invVerticalScale;
    const double r2 = x * x + eccentricity * y * y;
    const double f =
        cubic == 0 ? 1 + r2 * (quadratic + quartic * r2) : 1 + r2 * (quadratic + cubic * std::sqrt(r2) + quartic * r2);
    return {point.x * f, y * f};
  }
  // The steps of Distort in reverse: the incoming y is already free of the scale, so it enters the
  // radius as it is, and the scale is applied last.
  MvPoint Undistort(const MvPoint& point, double aspect, bool* ok) const override {
    const double x = aspect * point.x;
    double g = 1;
    const bool success = UndistortFactor(std::sqrt(x * x + eccentricity * point.y * point.y), g);
    if (ok) *ok = success;
    return {point.x * g, point.y * g * verticalScale};
  }
  double DistortFactor(double r) const override { return 1 + r * r * (quadratic + cubic * r + quartic * r * r); }

  double quadratic, cubic, quartic, verticalScale, invVerticalScale, eccentricity;
};

// E < 0: the squared radius may be negative, and each sign has its own inverse. The cubic term plays no part.
class NegEccLensCali final : public CaliMap {
 public:
  NegEccLensCali(double radius, double q, double k, double s, double e)
      : quadratic(q), quartic(k), verticalScale(s), invVerticalScale(1 / s), eccentricity(e) {
    Prepare(posInverter, q, k, radius);
    Prepare(negInverter, -q, k, std::sqrt(-e));
  }
  MvPoint Distort(const MvPoint& point, double aspect, bool* ok) const override {
    if (ok) *ok = true;
    const double x = aspect * point.x, y = point.y * invVerticalScale;
    const double q = x * x + eccentricity * y * y, a = std::abs(q);
    // Flipping the sign of the quadratic term makes this the same polynomial in the signed square.
    // With q = -0.5 and a coefficient of 0.2 the factor is 1 + 0.5 * -0.2 = 0.9.
    const double c2 = q < 0 ? -quadratic : quadratic;
    const double f = 1 + a * (c2 + quartic * a);
    return {point.x * f, y * f};
  }
  // Scaling both coordinates by one factor keeps the sign of q, so the sign at the distorted point
  // tells which inverter applies. At q = 0 the factor is 1 in both directions.
  MvPoint Undistort(const MvPoint& point, double aspect, bool* ok) const override {
    const double x = aspect * point.x, q = x * x + eccentricity * point.y * point.y;
    double g = 1;
    bool success = true;
    if (q > 0) {
      success = posInverter.Invert(std::sqrt(q), g);
    } else if (q < 0) {
      success = negInverter.Invert(std::sqrt(-q), g);
    }
    if (ok) *ok = success;
    return {point.x * g, point.y * g * verticalScale};
  }

  double quadratic, quartic, verticalScale, invVerticalScale, eccentricity;
  QuarticInverter posInverter, negInverter;

 private:
  static void Prepare(QuarticInverter& inverter, double c, double b, double radius) {
    inverter.c = c;
    inverter.a = 0;
    inverter.b = b;
    inverter.refine = false;
    inverter.FindLimit(radius);
    inverter.BuildTable(true);
  }
};

// Goes through the solver's lens evaluator; radii are in the evaluator's units, with the focal factor of the field
// of view the map was made for.
class SolverLensEngCali final : public CaliMap {
 public:
  SolverLensEngCali(const LensParams& params, double fov) : lensParams(params), focalFactor(1 / std::tan(fov * 0.5)) {}
  bool IsIdentity() const override { return !evaluator || !evaluator->HasDistortion(); }
  // Without an evaluator nothing is known of the point, and the flag is left as it is.
  MvPoint Distort(const MvPoint& point, double, bool* ok) const override {
    if (!evaluator) return {};
    if (!evaluator->HasDistortion()) {
      if (ok) *ok = true;
      return point;
    }
    return evaluator->Distort(point, focalFactor, ok);
  }
  MvPoint Undistort(const MvPoint& point, double, bool* ok) const override {
    if (ok) *ok = true;
    if (!evaluator) return {};
    if (!evaluator->HasDistortion()) return point;
    return evaluator->Undistort(point, focalFactor, ok);
  }
  // Must run before the map is used: until then IsIdentity is true and both directions give a zero
  // point. The aspect is fixed here, and the one passed to Distort or Undistort is ignored.
  void Prepare(double aspect) { evaluator = std::make_unique<SolverLens>(lensParams, aspect); }

  LensParams lensParams;
  std::unique_ptr<SolverLens> evaluator;
  double focalFactor;
};

}  // namespace

CaliMapPtr IdentityLensCaliMap() {
  static const CaliMapPtr identity = std::make_shared<NullLensCali>();
  return identity;
}

CaliMapPtr CreateLensCaliMap(const PrepLens& lens, double fov, double aspect) {
  if (lens.imageMap) return lens.imageMap;
  if (lens.lensKind != kLensClassic) {
    LensParams params;
    params.advLensType = IsLensType(lens.lensKind) ? lens.lensKind : kLensClassic;
    // The smaller of both sizes keeps the copy inside both arrays; parameters not supplied keep
    // their defaults.
    const size_t count = std::min(lens.lensParms.size(), params.advParams.size());
    std::copy_n(lens.lensParms.begin(), count, params.advParams.begin());
    params.squeeze = lens.squeeze;
    auto map = std::make_shared<SolverLensEngCali>(params, fov);
    map->Prepare(aspect);
    return map;
  }
  const double s = lens.vertScale, e = lens.eccentricity;
  // The corner is `aspect` across and 1 down, the latter weighted by the eccentricity. At 16:9
  // with e = 1 that is 2.040, and 5% more gives 2.142. A negative e only shortens the radius, so
  // it counts as 0.
  const double cornerRadius = std::sqrt(aspect * aspect + std::max(0.0, e));
  const double r = cornerRadius * 1.05;
  // A NaN counts as a difference and as a non-zero coefficient.
  const auto nonZero = [](double v) { return !(v == 0); };
  const double q = lens.quadratic, c = lens.cubic, k = lens.quartic;
  if (!(s == 1) || !(e == 1)) {
    // Without coefficients the radius has no effect, and neither has e, which only enters through
    // it. The vertical scale is all that remains.
    if (!nonZero(q) && !nonZero(c) && !nonZero(k)) return std::make_shared<VScaleLensCali>(s);
    if (e < 0) return std::make_shared<NegEccLensCali>(r, q, k, s, e);
    return std::make_shared<FullLensCali>(r, q, c, k, s, e);
  }
  if (nonZero(k)) {
    if (nonZero(c)) return std::make_shared<QuartLensCali>(r, q, c, k);
    return std::make_shared<QuartOnlyLensCali>(r, q, c, k);
  }
  if (nonZero(c)) return std::make_shared<CubeLensCali>(r, q, c, k);
  if (nonZero(q)) return std::make_shared<QuadLensCali>(r, q);
  return IdentityLensCaliMap();
}
