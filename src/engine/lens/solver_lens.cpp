/*
 * Maps points between ideal and image coordinates, and boxes by sampling their outlines.
 * BuildInverse picks three member functions by lens type and prepares what they need; Distort,
 * Undistort and DistortPartials then call through those pointers. For a Classic lens the forward
 * mapping evaluates the polynomial directly and takes only its range and cubic term from the
 * inverters, while the backward one takes its ratio from them, or from QuadraticRatio when just
 * the quadratic term acts. Changing `params` or `aspect` has no consistent effect until
 * BuildInverse runs again.
 */
#include "engine/lens/solver_lens.h"

#include <algorithm>
#include <cmath>

namespace {

// The ratio that undoes r * (1 + k * r^2); near and past the fold of a negative k, the fold's radius stands in.
double QuadraticRatio(double k, double distorted) {
  // The ratio tends to 1 at the centre, where dividing by `distorted` would fail.
  if (k == 0 || distorted == 0) return 1;
  if (k < 0) {
    const double fold = std::sqrt(-1 / (3 * k));
    // The fold maps to 2/3 of its own radius. For k = -1/3 it lies at 1, so from 0.66 on this
    // branch answers, and 0.8 gives 1 / 0.8 = 1.25. The 1% margin keeps Newton's method below away
    // from the fold, where its divisor reaches zero.
    if (distorted >= 0.99 * fold * (1 + k * fold * fold)) return fold / distorted;
  }
  double r = distorted;
  for (int i = 0; i < 20; ++i) {
    const double miss = distorted - r * (1 + k * r * r);
    if (std::abs(miss) < 1e-10) break;
    r += miss / (1 + 3 * k * r * r);
  }
  return r / distorted;
}

void BuildInverter(QuarticInverter& inverter, double quadratic, double cubic, double quartic, double radius) {
  // Assigning a fresh value clears the limits and table of an earlier build. FindLimit must come
  // first, as the table's spacing is taken from `limit`; `refine` makes up for the small table.
  inverter = {.c = quadratic, .a = cubic, .b = quartic, .refine = true};
  inverter.FindLimit(radius);
  inverter.BuildTable(false);
}

template <typename Map>
void GrowByEdge(MvRectD& box, const MvPoint& from, const MvPoint& to, double aspect, Map map) {
  constexpr double kSamples = 100;
  const bool horizontal = std::abs(to.x - from.x) > 0.5;
  // An aspect of 1.78 gives 178 samples on a horizontal edge and 100 on a vertical one; 0.5 gives
  // 100 and 200. The test for aspect > 0 avoids dividing by zero.
  const double stretch = horizontal ? std::max(aspect, 1.0) : aspect > 0 && aspect < 1 ? 1 / aspect : 1;
  const long count = std::lrint(kSamples * stretch);
  for (long i = 0; i < count; ++i) {
    bool valid;
    const MvPoint p = map(Lerp(from, to, static_cast<double>(i) / count), &valid);
    if (!valid) continue;
    // The old bound has to be the first argument: std::min and std::max then keep it when the
    // sample is NaN.
    box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x), std::max(box.bottom, p.y)};
  }
}

/// The outline's edges in the order they are sampled: top, right, bottom, left, each from the corner it starts at.
template <typename GrowEdge>
MvRectD OutlineBounds(const MvRectD& rect, GrowEdge grow) {
  constexpr double kHuge = 1e30;
  const MvPoint corners[] = {
      {rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}};
  // Inside out, so that the first valid sample sets all four sides.
  MvRectD box{kHuge, kHuge, -kHuge, -kHuge};
  for (int edge = 0; edge < 4; ++edge) grow(box, corners[edge], corners[(edge + 1) % 4]);
  return box;
}

}  // namespace

double ClassicVertScale(const LensParams& lens, double focal) {
  // The scale is 1 at focal == squashRef and linear in focal: slope 0.5, reference 2 and focal 4
  // give (0.5 * -2 + 4) / 2 = 1.5. A slope of 1 never reads squashRef, which may then be zero.
  return lens.squashSlope == 1 ? 1 : (lens.squashSlope * (lens.squashRef - focal) + focal) / lens.squashRef;
}

void SolverLens::Init(const LensParams& lens, double imageAspect) {
  params = lens;
  aspect = imageAspect;
  BuildInverse();
}

bool SolverLens::HasDistortion() const {
  switch (LensFamilyOf(params.advLensType)) {
    case LensFamily::Classic:
      // Eccentricity is left out because it acts only through the squared radius, which has no
      // effect while the three coefficients are zero.
      return params.quadratic != 0 || params.cubic != 0 || params.quartic != 0 || params.centerU != 0 ||
             params.centerV != 0 || params.squashSlope != 1;
    case LensFamily::Fisheye: return true;
    default: return !IsLensIdentity(params.advLensType, params.advParams);
  }
}

void SolverLens::BuildInverse() {
  struct Operations {
    Mapping distort, undistort;
    PartialsMapping partials;
  };
  // By lens type, from 1.
  static constexpr Operations kOperations[kLensTypeCount] = {
      {&SolverLens::ClassicDistort, &SolverLens::ClassicUndistort, &SolverLens::ClassicPartials},
      {&SolverLens::Radial4Distort, &SolverLens::Radial4Undistort, &SolverLens::Radial4Partials},
      {&SolverLens::Anamorphic6Distort, &SolverLens::Anamorphic6Undistort, &SolverLens::Anamorphic6Partials},
      {&SolverLens::RadialSquashDistort, &SolverLens::RadialSquashUndistort, &SolverLens::RadialSquashPartials},
      {&SolverLens::MergedAnamorphic6Distort, &SolverLens::MergedAnamorphic6Undistort,
       &SolverLens::MergedAnamorphic6Partials},
      {&SolverLens::StdRadial4Distort, &SolverLens::StdRadial4Undistort, &SolverLens::StdRadial4Partials},
      {&SolverLens::StdAnamorphic6Distort, &SolverLens::StdAnamorphic6Undistort, &SolverLens::StdAnamorphic6Partials},
      {&SolverLens::StdMergedAnamorphic6Distort, &SolverLens::StdMergedAnamorphic6Undistort,
       &SolverLens::StdMergedAnamorphic6Partials},
      {&SolverLens::FisheyeDistort, &SolverLens::FisheyeUndistort, &SolverLens::FisheyePartials},
      {&SolverLens::FisheyeDistort, &SolverLens::FisheyeUndistort, &SolverLens::FisheyePartials},
      {&SolverLens::FisheyeDistort, &SolverLens::FisheyeUndistort, &SolverLens::FisheyePartials},
      {&SolverLens::FisheyeDistort, &SolverLens::FisheyeUndistort, &SolverLens::FisheyePartials}};

  family_ = LensFamilyOf(params.advLensType);
  noDistortion = !HasDistortion();
  isAdvanced = family_ != LensFamily::Classic;
  // PrepareClassic sets these only for its own family, so a rebuild with another type must not
  // inherit them.
  simple = simpleCentred = negEccentricity = false;
  // The type indexes the table directly and must lie in 1 to kLensTypeCount.
  const Operations& chosen = kOperations[params.advLensType - 1];
  distort_ = chosen.distort, undistort_ = chosen.undistort, partials_ = chosen.partials;
  isAdvanced ? PrepareAdvanced() : PrepareClassic();
}

void SolverLens::PrepareClassic() {
  const LensParams& p = params;
  center_ = {p.centerU, p.centerV};
  simple = p.cubic == 0 && p.quartic == 0 && p.eccentricity == 1 && p.squashSlope == 1;
  simpleCentred = simple && center_ == MvPoint{};
  negEccentricity = p.eccentricity < 0 && (p.quadratic != 0 || p.cubic != 0 || p.quartic != 0);
  // The inverters may hold an earlier build's data after this return; neither the simple path nor
  // an undistorted lens reads them.
  if (simple || noDistortion) return;
  // A negative eccentricity makes some squared radii negative, where an odd power has no meaning.
  const double corner = std::sqrt(aspect * aspect + std::max(0.0, p.eccentricity));
  // `corner` is the largest radius over the image: aspect 2 and eccentricity 1 give sqrt(5), about
  // 2.24, which FindLimit extends by 5%.
  BuildInverter(inverter, p.quadratic, negEccentricity ? 0 : p.cubic, p.quartic, corner);
  // For s < 0 the radius is sqrt(-s), so the term in s changes sign and the one in s^2 doesn't.
  if (negEccentricity) BuildInverter(negInverter, -p.quadratic, 0, p.quartic, std::sqrt(-p.eccentricity));
}

MvPoint SolverLens::ClassicDistort(const MvPoint& ideal, double focal, bool* validOut) const {
  bool unwanted;
  bool& valid = validOut ? *validOut : unwanted;
  MvPoint q = ideal;
  // The vertical scale comes off before the radius is measured; ClassicUndistort puts it back as
  // its last step.
  q.y /= ClassicVertScale(params, focal);
  double s = aspect * aspect * q.x * q.x + params.eccentricity * q.y * q.y;
  // Ideal coordinates grow with focal, so dividing by its square ties the radius to the viewing
  // direction instead of the image position.
  if (params.zoomingDistortion) s /= focal * focal;
  double factor = 1 + s * (params.quadratic + s * params.quartic);
  if (simple) {
    // At the fold quadratic * s is -1/3, which makes the factor 2/3; anything smaller lies beyond
    // it.
    valid = !(params.quadratic < 0 && factor < 2.0 / 3);
  } else if (negEccentricity && s < 0) {
    valid = -s <= negInverter.limitSquared;
  } else {
    // This reads the inverter's cubic, not the one in `params`, because PrepareClassic zeroes it
    // for a negative eccentricity and both directions must use the same polynomial.
    if (inverter.a != 0) factor += inverter.a * s * std::sqrt(s);
    valid = s <= inverter.limitSquared;
  }
  return q * factor + center_;
}

// `valid` is left as Undistort set it, so beyond the table the point is scaled by edgeRatio and
// still counts in UndistortBounds.
MvPoint SolverLens::ClassicUndistort(const MvPoint& image, double focal, bool*) const {
  MvPoint p = image - center_;
  double s = aspect * aspect * p.x * p.x + params.eccentricity * p.y * p.y;
  if (params.zoomingDistortion) s /= focal * focal;
  // No vertical scale is due here, since `simple` requires squashSlope == 1.
  if (simple) return p * QuadraticRatio(params.quadratic, std::sqrt(s));
  p *= s > 0 ? inverter.Factor(std::sqrt(s)) : s < 0 && negEccentricity ? negInverter.Factor(std::sqrt(-s)) : 1;
  return {p.x, p.y * ClassicVertScale(params, focal)};
}

MvPoint SolverLens::Distort(const MvPoint& ideal, double focal, bool* valid) const {
  // Set before dispatch, because an early return or an operation that ignores the flag leaves it
  // as it is.
  if (valid) *valid = true;
  if (noDistortion) return ideal;
  return (this->*distort_)(ideal, focal, valid);
}

MvPoint SolverLens::Undistort(const MvPoint& image, double focal, bool* valid) const {
  if (valid) *valid = true;
  if (noDistortion) return image;
  return (this->*undistort_)(image, focal, valid);
}

MvPoint SolverLens::DistortPartials(const MvPoint& ideal, double focal, LensJacobian& dPoint,
                                    std::span<MvPoint> dParams) const {
  // Moving the centre moves the image point by the same amount. A Classic lens skips this, and its
  // `dPoint` and `dParams` stay as the caller passed them.
  if (isAdvanced) {
    dParams[centerIndex_] = {1, 0};
    dParams[centerIndex_ + 1] = {0, 1};
  }
  return (this->*partials_)(ideal, focal, dPoint, dParams);
}

MvPoint SolverLens::ClassicPartials(const MvPoint& ideal, double focal, LensJacobian&, std::span<MvPoint>) const {
  // Going through Distort keeps the shortcut for a lens without distortion, which DistortPartials
  // itself doesn't take.
  return Distort(ideal, focal);
}

void SolverLens::UndistortEdgeBounds(MvRectD& box, const MvPoint& from, const MvPoint& to, double focal) const {
  GrowByEdge(box, from, to, aspect, [&](const MvPoint& p, bool* valid) { return Undistort(p, focal, valid); });
}

void SolverLens::DistortEdgeBounds(MvRectD& box, const MvPoint& from, const MvPoint& to, double focal) const {
  // Samples past the fold come back invalid and are skipped, so they can't pull the box inward or
  // outward.
  GrowByEdge(box, from, to, aspect, [&](const MvPoint& p, bool* valid) { return Distort(p, focal, valid); });
}

MvRectD SolverLens::UndistortBounds(double focal, const MvRectD& rect) const {
  return OutlineBounds(
      rect, [&](MvRectD& box, const MvPoint& from, const MvPoint& to) { UndistortEdgeBounds(box, from, to, focal); });
}

MvRectD SolverLens::DistortBounds(double focal, const MvRectD& rect) const {
  return OutlineBounds(
      rect, [&](MvRectD& box, const MvPoint& from, const MvPoint& to) { DistortEdgeBounds(box, from, to, focal); });
}
