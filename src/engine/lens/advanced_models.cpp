// Lens types 2 to 12: one direction in closed form, the other by Newton's method, and exact derivatives.
#include <algorithm>
#include <cmath>

#include "engine/lens/solver_lens.h"

namespace {

// Maps points between ideal and image coordinates for radial, anamorphic and fisheye lenses.
// PrepareAdvanced caches the centre, the frame matrices, the expanded polynomials and the shortcut
// flags from the parameters, so it has to run again after they change and before a point is
// mapped. The radial and anamorphic types take a point into the lens frame, pass it through Core
// or its Newton inverse, and bring it out by a second matrix; CorePartials follows the same path
// and adds derivatives. The fisheye types share FisheyeProject instead, where a polynomial in the
// angle stands in for the core.
constexpr int kNewtonSteps = 25;
// Whether a type distorts by solving its core (the standard types) or by applying it.
constexpr bool kSolvedDistortion = true, kDirectDistortion = false;
// The step cap keeps a Newton step from leaping over a fold, but it also limits reach: 25 steps of
// 0.1 move a coordinate by at most 2.5 from its starting guess.
constexpr double kLongestStep = 0.1, kTiny = 1e-8;

// The order matters: each fourth-order entry sits three places after its second-order partner,
// which CoreParamPartials uses, and PrepareAdvanced scans kC2 to kV4 as one run.
enum Radial4Param { kC2, kU2, kV2, kC4, kU4, kV4 };
enum RadialSquashParam { kQuadratic, kCubic, kQuartic, kEccentricity, kVScale };
// kAngleTerms is a count and kScale an index: the four polynomial coefficients fill entries 0 to
// 3, so the scale comes right after them.
enum FisheyeParam { kAngleTerms = 4, kScale = 4, kAngFac };
// The anamorphic types keep these after their two centre parameters.
enum AnamorphicOffset { kHScl = 2, kVScl, kRot };
constexpr int kAnamorphicTerms = 9;
using Terms = std::array<double, kAnamorphicTerms>;

// Row k: the term r^n cos(m phi) of parameter k, in the monomials x2 y2 x4 x2y2 y4 x6 x4y2 x2y4 y6.
constexpr Terms kExpansion[kAnamorphicTerms] = {{1, 1},
                                                {1, -1},
                                                {0, 0, 1, 2, 1},
                                                {0, 0, 1, 0, -1},
                                                {0, 0, 1, -6, 1},
                                                {0, 0, 0, 0, 0, 1, 3, 3, 1},
                                                {0, 0, 0, 0, 0, 1, 1, -1, -1},
                                                {0, 0, 0, 0, 0, 1, -5, -5, 1},
                                                {0, 0, 0, 0, 0, 1, -15, 15, -1}};

// Turns coefficients of r^n cos(m phi) terms into coefficients of plain monomials, so that
// Evaluate needs no trigonometry. With 1 for the first term and 0.5 for the second, x2 gets 1 +
// 0.5 = 1.5 and y2 gets 1 - 0.5 = 0.5.
Terms Expand(const double* coefficients) {
  Terms poly{};
  for (int k = 0; k < kAnamorphicTerms; ++k) {
    for (int i = 0; i < kAnamorphicTerms; ++i) poly[i] += coefficients[k] * kExpansion[k][i];
  }
  return poly;
}

// The polynomial at v, and its gradient.
double Evaluate(const Terms& a, const MvPoint& v, MvPoint& gradient) {
  // From here x and y are the squares of the coordinates. The gradient is therefore taken by the
  // squares first, and the chain rule supplies the factors 2 * v.x and 2 * v.y.
  const double x = v.x * v.x, y = v.y * v.y;
  gradient = {2 * v.x * (a[0] + 2 * a[2] * x + a[3] * y + 3 * a[5] * x * x + 2 * a[6] * x * y + a[7] * y * y),
              2 * v.y * (a[1] + a[3] * x + 2 * a[4] * y + a[6] * x * x + 2 * a[7] * x * y + 3 * a[8] * y * y)};
  // The constant 1 is not among the coefficients, so all-zero coefficients leave a factor of 1 and
  // a point unchanged.
  return 1 + x * (a[0] + a[3] * y + x * (a[2] + a[5] * x + a[6] * y)) + y * (a[1] + y * (a[4] + a[7] * x + a[8] * y));
}

// The braces hold columns: the first is the derivative by x, the second the derivative by y. Every
// matrix written out in this code follows that order.
constexpr LensJacobian Diagonal(double x, double y) { return {{x, 0}, {0, y}}; }
constexpr MvPoint QuarterTurn(const MvPoint& v) { return {-v.y, v.x}; }

// The fisheye angle polynomial divided by the angle, and the polynomial's slope.
double AngleFactor(const double* c, double angle, double& slope) {
  // With c[0] = 0.1, the other terms 0 and an angle of 1, the factor is 1.1 and the slope 1 + 3 *
  // 0.1 = 1.3.
  const double t = angle * angle;
  slope = 1 + t * (3 * c[0] + t * (5 * c[1] + t * (7 * c[2] + t * 9 * c[3])));
  return 1 + t * (c[0] + t * (c[1] + t * (c[2] + t * c[3])));
}

// An image radius before the lens scale is divided out, with its derivatives by the angle and by
// the angle factor. The last stays 0 for the projections that do not use the factor.
struct Projection {
  double radius, byAngle, byAngFac = 0;
};

// Gives the radius at which a ray at this angle from the axis lands. The equidistant and
// orthographic types return before the zero test because they never divide by angFac; a type that
// is none of the three tested here is projected as stereographic.
Projection Project(int type, double angle, double angFac) {
  if (type == kLensFisheyeEquidistant) return {angle, 1};
  if (type == kLensFisheyeOrthographic) return {std::sin(angle), std::cos(angle)};
  // A zero angle factor would divide by zero below; instead the radius and its derivatives are 0
  // and every ray lands on the centre.
  if (angFac == 0) return {0, 0};
  const double half = angle / (2 * angFac), cosine = std::cos(half);
  const bool equisolid = type == kLensFisheyeEquisolid;
  const double byAngle = (equisolid ? cosine : 1 / (cosine * cosine)) / angFac;
  // The factor enters only through angle / (2 * angFac), so the derivative by it is the derivative
  // by the angle times -angle / angFac.
  return {2 * (equisolid ? std::sin(half) : std::tan(half)), byAngle, -byAngle * angle / angFac};
}

// Inverts the radius of Project. For an equisolid lens with factor 1, an angle of pi/3 gives
// radius 2 * sin(pi/6) = 1, and 2 * asin(0.5) gives pi/3 back. Past the rim, at an orthographic
// radius over 1 or an equisolid one over 2, asin yields NaN, which FisheyeUndistort reports as
// invalid.
double Unproject(int type, double radius, double angFac) {
  switch (type) {
    case kLensFisheyeOrthographic: return std::asin(radius);
    case kLensFisheyeEquisolid: return 2 * angFac * std::asin(radius / 2);
    case kLensFisheyeStereographic: return 2 * angFac * std::atan(radius / 2);
    default: return radius;
  }
}

// Solves core(v) = target for v; `core` gives the core's value, Jacobian and sign at a point.
template <typename Evaluate>
MvPoint SolveByNewton(const MvPoint& target, bool* valid, const Evaluate& core) {
  // The larger coordinate measures a step, so the cap and the convergence test hold for both axes.
  const auto size = [](const MvPoint& p) { return std::max(std::abs(p.x), std::abs(p.y)); };
  // With an identity core and target (1, 0), the search starts at (0.5, 0), takes five steps of
  // 0.1 and accepts the point on the next, practically zero step. Target (6, 0) starts at 3 and
  // gets no further than 5.5, so it ends as not converged.
  MvPoint v = target * 0.5;
  double previousError = 1e10;
  bool converged = false;
  for (int i = 0; i < kNewtonSteps && !converged; ++i) {
    const auto [value, jacobian, positive] = core(v);
    const MvPoint miss = target - value;
    // Written as a negated comparison so that a NaN miss stops the search as well as a growing
    // one. The point reached so far is still returned, with valid false.
    if (!(LengthSquared(miss) <= previousError)) break;
    previousError = LengthSquared(miss);
    converged = size(jacobian.dx) < kTiny && size(jacobian.dy) < kTiny;
    // Parallel columns have no inverse, so the search must stop before the next line divides by
    // the determinant.
    if (converged || Cross(jacobian.dx, jacobian.dy) == 0) break;
    const MvPoint step = jacobian.Inverse() * miss;
    // A long step is shortened as a whole, which keeps its direction; clamping each axis by itself
    // would turn it.
    v += size(step) > kLongestStep ? step * (kLongestStep / size(step)) : step;
    // Tested on the uncapped step and after it has been added, so the returned point includes the
    // last correction.
    converged = size(step) < kTiny;
  }
  if (valid) *valid = converged;
  return v;
}

}  // namespace

// What Core knows about a point. SolveByNewton unpacks the members by position, so their order
// matters.
struct SolverLens::CoreValue {
  MvPoint value;
  LensJacobian jacobian;
  bool positive;  // the polynomial factor has not changed sign
};

// Sets up the shared state in steps that depend on each other: the centre index before the centre,
// and the plain scales before the squash and anamorphic types replace some of the matrices built
// from them.
void SolverLens::PrepareAdvanced() {
  const int type = params.advLensType;
  const double* p = params.advParams.data();
  // Only positive zeros: a negative one changes the sign of some zero terms, which the shortcut would not.
  identityCore_ = family_ == LensFamily::Radial4 &&
                  std::all_of(p + kC2, p + kV4 + 1, [](double c) { return c == 0 && !std::signbit(c); });
  centerIndex_ = LensCenterParamIndex(type);
  center_ = {p[centerIndex_], p[centerIndex_ + 1]};

  // Scales the frame so that the point (1, 1) lies at radius 1, and flips the vertical axis. An
  // aspect of 4/3 has a diagonal of 5/3, which gives scales of 0.8 and -0.6, and (0.8, -0.6) has
  // length 1.
  const double diagonal = std::sqrt(aspect * aspect + 1);
  xScale_ = aspect / diagonal, yScale_ = -1 / diagonal;
  xUnscale_ = diagonal / aspect, yUnscale_ = -diagonal;
  frameFromIdeal_ = frameFromImage_ = Diagonal(xScale_, yScale_);
  idealFromFrame_ = imageFromFrame_ = Diagonal(xUnscale_, yUnscale_);
  if (family_ == LensFamily::RadialSquash) {
    // The vertical scale acts on the ideal side only, so it stays in the result.
    frameFromIdeal_ = Diagonal(xScale_, yScale_ / p[kVScale]);
    // Each pair of matrices has to stay exactly inverse, so the scale divided out on the way in is
    // multiplied back here.
    idealFromFrame_ = Diagonal(xUnscale_, p[kVScale] * yUnscale_);
  } else if (family_ == LensFamily::Fisheye) {
    // Without angle terms the polynomial is the angle itself, and FisheyeAngle can skip its
    // search.
    simple = std::all_of(p, p + kAngleTerms, [](double c) { return c == 0; });
  } else if (family_ == LensFamily::Anamorphic6 || family_ == LensFamily::MergedAnamorphic6) {
    PrepareAnamorphic();
  }
}

// The squeeze acts between the rotations: into the lens frame the image side is unsqueezed and then turned back by
// the rotation, the ideal side turned back and then divided by the squeezed horizontal and the vertical scale.
void SolverLens::PrepareAnamorphic() {
  const double* p = params.advParams.data();
  const double* frame = p + centerIndex_;
  cosRot_ = std::cos(frame[kRot]), sinRot_ = std::sin(frame[kRot]);
  // The columns make `turn` a rotation by the angle and `unturn` its inverse. Both use the cached
  // sine and cosine.
  const LensJacobian turn{{cosRot_, sinRot_}, {-sinRot_, cosRot_}}, unturn{{cosRot_, -sinRot_}, {sinRot_, cosRot_}};
  const double squeeze = params.squeeze, hScale = squeeze * frame[kHScl], vScale = frame[kVScl];
  // Products act from right to left: this one unsqueezes first and then turns back. The line after
  // it undoes the two in reverse order, and changing one without the other breaks the round trip
  // between Distort and Undistort.
  frameFromImage_ = unturn * Diagonal(xScale_ / squeeze, yScale_);
  imageFromFrame_ = Diagonal(xUnscale_ * squeeze, yUnscale_) * turn;
  frameFromIdeal_ = Diagonal(1 / hScale, 1 / vScale) * unturn * Diagonal(xScale_, yScale_);
  idealFromFrame_ = Diagonal(xUnscale_, yUnscale_) * turn * Diagonal(hScale, vScale);
  // The separate form keeps nine coefficients for x followed by nine for y; the merged form has
  // one set, which serves both axes.
  xPoly_ = Expand(p);
  yPoly_ = family_ == LensFamily::Anamorphic6 ? Expand(p + kAnamorphicTerms) : xPoly_;
}

// Evaluates the map in the lens frame, with the centre at the origin, together with its exact
// Jacobian. The coefficients are read from params on each call, but the anamorphic polynomials
// come from PrepareAnamorphic.
template <LensFamily F>
SolverLens::CoreValue SolverLens::Core(const MvPoint& v) const {
  const double* p = params.advParams.data();
  if constexpr (F == LensFamily::Radial4) {
    if (identityCore_) {
      // The general form below with every coefficient +0 gives exactly this for every finite r2: the terms that
      // vanish are positive zeros, so only v + 0 remains (which turns -0 into +0), and the Jacobian is exactly the
      // identity.
      if (std::isfinite(Dot(v, v))) return {{v.x + 0.0, v.y + 0.0}, {}, true};
    }
    // With the decentring vector t, the map is v * (k + 2 t.v) + t * r2.
    const double r2 = Dot(v, v), k = 1 + r2 * (p[kC2] + r2 * p[kC4]);
    // The decentring vector itself grows with r2, which is why its derivatives below carry
    // additional t4 terms.
    const MvPoint t4{p[kU4], p[kV4]}, t = MvPoint{p[kU2], p[kV2]} + t4 * r2;
    const double along = k + 2 * Dot(t, v);
    // dAlong is the gradient of `along`; dSide times a coordinate is the derivative of t * r2 by
    // that coordinate. Together they give the two Jacobian columns by the product rule.
    const MvPoint dAlong = 2 * (v * (p[kC2] + 2 * r2 * p[kC4] + 2 * Dot(t4, v)) + t), dSide = 2 * (t + t4 * r2);
    return {v * along + t * r2,
            {MvPoint{along, 0} + v * dAlong.x + dSide * v.x, MvPoint{0, along} + v * dAlong.y + dSide * v.y},
            k > 0};
  } else {
    MvPoint gx, gy;
    double px, py;
    if constexpr (F == LensFamily::RadialSquash) {
      // A negative eccentricity can make s negative, so the root is taken only of a positive s.
      const double s = v.x * v.x + p[kEccentricity] * v.y * v.y, root = s > 0 ? std::sqrt(s) : 0;
      // At v = (0.3, 0.4) with eccentricity 1, s is 0.25 and its root 0.5; with 0.1 quadratic, 0.2
      // cubic and no quartic term the factor is 1 + 0.25 * (0.1 + 0.1) = 1.05.
      px = py = 1 + s * (p[kQuadratic] + p[kCubic] * root + p[kQuartic] * s);
      gx = gy = MvPoint{v.x, p[kEccentricity] * v.y} * (2 * p[kQuadratic] + 3 * p[kCubic] * root + 4 * p[kQuartic] * s);
    } else {
      px = Evaluate(xPoly_, v, gx);
      py = Evaluate(yPoly_, v, gy);
    }
    // Each axis is scaled by its own factor, and both factors must be above zero for the point to
    // count as positive.
    return {{v.x * px, v.y * py}, {{px + v.x * gx.x, v.y * gy.x}, {v.x * gx.y, py + v.y * gy.y}}, px > 0 && py > 0};
  }
}

// Fills the entries before the centre parameters.
template <LensFamily F>
void SolverLens::CoreParamPartials(const MvPoint& v, std::span<MvPoint> out) const {
  const double* p = params.advParams.data();
  const double x = v.x * v.x, y = v.y * v.y, r2 = x + y;
  if constexpr (F == LensFamily::Radial4) {
    out[kC2] = v * r2;
    out[kU2] = {r2 + 2 * x, 2 * v.x * v.y};
    out[kV2] = {2 * v.x * v.y, r2 + 2 * y};
    // The fourth-order columns are the second-order ones times r2, so those must be filled first.
    for (int k = kC2; k <= kV2; ++k) out[k + kC4] = out[k] * r2;
  } else if constexpr (F == LensFamily::RadialSquash) {
    const double s = x + p[kEccentricity] * y, root = s > 0 ? std::sqrt(s) : 0;
    out[kQuadratic] = v * s;
    out[kCubic] = v * (s * root);
    out[kQuartic] = v * (s * s);
    out[kEccentricity] = v * (y * (p[kQuadratic] + 1.5 * p[kCubic] * root + 2 * p[kQuartic] * s));
    // CorePartials multiplies this entry along with the other core entries before it writes the
    // real derivative, so it has to hold a value.
    out[kVScale] = {};
  } else {
    // Builds r^2 cos(2 phi), r^4 cos(4 phi) and r^6 cos(6 phi) by multiple-angle formulas from the
    // squares alone. The basis must list the terms in the row order of kExpansion, or the
    // derivatives belong to the wrong parameters.
    const double cos2 = x - y, cos4 = 2 * cos2 * cos2 - r2 * r2, cos6 = cos2 * (2 * cos4 - r2 * r2);
    const Terms basis{r2, cos2, r2 * r2, r2 * cos2, cos4, r2 * r2 * r2, r2 * r2 * cos2, r2 * cos4, cos6};
    for (int k = 0; k < kAnamorphicTerms; ++k) {
      out[k] = v * basis[k];
      if constexpr (F == LensFamily::Anamorphic6) {
        // With separate sets, coefficient k moves only x and coefficient k + 9 only y. The y part
        // is copied out before it is cleared.
        out[k + kAnamorphicTerms] = {0, out[k].y};
        out[k].y = 0;
      }
    }
  }
}

// A point is past the fold when moving it outward moves its image inward: in the lens frame for the radial types, in
// the output's coordinates for the anamorphic ones.
template <LensFamily F>
MvPoint SolverLens::ApplyCore(const MvPoint& v, const LensJacobian& outputFrame, bool* valid) const {
  // A positive factor alone does not rule out a fold. For a radial core with only kC2 = -0.5,
  // radius 0.9 has factor 0.595, yet the image radius changes there at 1 - 1.5 * 0.81 = -0.215, so
  // the point is reported invalid. At the origin both vectors are zero and the test passes.
  const CoreValue here = Core<F>(v);
  if (valid) {
    constexpr bool kAnamorphic = F == LensFamily::Anamorphic6 || F == LensFamily::MergedAnamorphic6;
    const LensJacobian frame = kAnamorphic ? outputFrame : LensJacobian{};
    *valid = here.positive && Dot(frame * (Core<F>(v * 1.0001).value - here.value), frame * here.value) >= 0;
  }
  return here.value;
}

// Finds the point that Core maps to the target; valid may be null.
template <LensFamily F>
MvPoint SolverLens::SolveCore(const MvPoint& target, bool* valid) const {
  if constexpr (F == LensFamily::Radial4) {
    // From half the target, Newton's steps move v towards it without passing it, so no r2 on the way exceeds the
    // target's: where that is finite the identity core's shortcut holds at every step, and its Jacobian is a constant.
    if (identityCore_ && Dot(target, target) < 1e300) {
      // Answers as Core would for an identity map, without testing r2 for overflow at every step;
      // the bound on the target has settled that.
      return SolveByNewton(target, valid, [](const MvPoint& v) { return CoreValue{{v.x + 0.0, v.y + 0.0}, {}, true}; });
    }
  }
  return SolveByNewton(target, valid, [this](const MvPoint& v) { return Core<F>(v); });
}

template <LensFamily F, bool kSolved>
MvPoint SolverLens::CoreDistort(const MvPoint& ideal, bool* valid) const {
  // The centre belongs to the image side alone: it is added here after the frame matrix and
  // subtracted in CoreUndistort before it.
  const MvPoint u = frameFromIdeal_ * ideal;
  return center_ + imageFromFrame_ * (kSolved ? SolveCore<F>(u, valid) : ApplyCore<F>(u, imageFromFrame_, valid));
}

template <LensFamily F, bool kSolved>
MvPoint SolverLens::CoreUndistort(const MvPoint& image, bool* valid) const {
  const MvPoint d = frameFromImage_ * (image - center_);
  // ApplyCore gets the matrix of the side it writes to, here the ideal one, because the anamorphic
  // fold test is made in output coordinates.
  return idealFromFrame_ * (kSolved ? ApplyCore<F>(d, idealFromFrame_, valid) : SolveCore<F>(d, valid));
}

// Where distorting means solving core(d) = u, the implicit-function rule gives the derivatives of d.
template <LensFamily F, bool kSolved>
MvPoint SolverLens::CorePartials(const MvPoint& q, LensJacobian& dPoint, std::span<MvPoint> dParams) const {
  // `input` is the argument of the core in either direction: the solved, distorted point for the
  // standard types and the ideal point for the plain ones. Convergence is not reported from here.
  const MvPoint u = frameFromIdeal_ * q, input = kSolved ? SolveCore<F>(u, nullptr) : u;
  const CoreValue core = Core<F>(input);
  const MvPoint d = kSolved ? input : core.value;
  // The core's Jacobian leads from d to u when distortion is solved, so its inverse is needed to
  // get the change of the image by u.
  const LensJacobian byU = imageFromFrame_ * (kSolved ? core.jacobian.Inverse() : core.jacobian);
  dPoint = byU * frameFromIdeal_;

  CoreParamPartials<F>(input, dParams);
  // For a solved core, core(d) = u stays fixed while a coefficient changes, so d has to move by
  // minus the inverse Jacobian times the core's own change. The entries of the centre are not
  // written here.
  for (MvPoint& column : dParams.first(centerIndex_)) column = kSolved ? -(byU * column) : imageFromFrame_ * column;
  if constexpr (F == LensFamily::RadialSquash) {
    // u.y is divided by the vertical scale, so its derivative by that scale is -u.y over the
    // scale. This replaces the placeholder from CoreParamPartials.
    dParams[kVScale] = byU.dy * (-u.y / params.advParams[kVScale]);
  } else if constexpr (F != LensFamily::Radial4) {
    const double* frame = &params.advParams[centerIndex_];
    const double stretch = params.squeeze * frame[kHScl] / frame[kVScl];
    dParams[centerIndex_ + kHScl] = byU.dx * (-u.x / frame[kHScl]);
    dParams[centerIndex_ + kVScl] = byU.dy * (-u.y / frame[kVScl]);
    // The rotation acts twice: the first term turns d on its way out, the second turns the ideal
    // point the opposite way on its way in. That turn comes before the division by the two scales,
    // so `stretch` converts between the scaled axes.
    dParams[centerIndex_ + kRot] = imageFromFrame_ * QuarterTurn(d) + byU * MvPoint{u.y / stretch, -u.x * stretch};
  }
  return center_ + imageFromFrame_ * d;
}

// Each type's three operations. The plain types distort through the core and undistort by solving it; the standard
// types undistort through it and distort by solving it.
MvPoint SolverLens::Radial4Distort(const MvPoint& ideal, double, bool* valid) const {
  return CoreDistort<LensFamily::Radial4, kDirectDistortion>(ideal, valid);
}
// The unnamed double is the focal length, which the fisheye types use; the types built on the core
// ignore it, and the shared parameter keeps the signatures alike.
MvPoint SolverLens::Radial4Undistort(const MvPoint& image, double, bool* valid) const {
  return CoreUndistort<LensFamily::Radial4, kDirectDistortion>(image, valid);
}
MvPoint SolverLens::Radial4Partials(const MvPoint& ideal, double, LensJacobian& dPoint,
                                    std::span<MvPoint> dParams) const {
  return CorePartials<LensFamily::Radial4, kDirectDistortion>(ideal, dPoint, dParams);
}

MvPoint SolverLens::StdRadial4Distort(const MvPoint& ideal, double, bool* valid) const {
  return CoreDistort<LensFamily::Radial4, kSolvedDistortion>(ideal, valid);
}
MvPoint SolverLens::StdRadial4Undistort(const MvPoint& image, double, bool* valid) const {
  return CoreUndistort<LensFamily::Radial4, kSolvedDistortion>(image, valid);
}
MvPoint SolverLens::StdRadial4Partials(const MvPoint& ideal, double, LensJacobian& dPoint,
                                       std::span<MvPoint> dParams) const {
  return CorePartials<LensFamily::Radial4, kSolvedDistortion>(ideal, dPoint, dParams);
}

MvPoint SolverLens::Anamorphic6Distort(const MvPoint& ideal, double, bool* valid) const {
  return CoreDistort<LensFamily::Anamorphic6, kDirectDistortion>(ideal, valid);
}
MvPoint SolverLens::Anamorphic6Undistort(const MvPoint& image, double, bool* valid) const {
  return CoreUndistort<LensFamily::Anamorphic6, kDirectDistortion>(image, valid);
}
MvPoint SolverLens::Anamorphic6Partials(const MvPoint& ideal, double, LensJacobian& dPoint,
                                        std::span<MvPoint> dParams) const {
  return CorePartials<LensFamily::Anamorphic6, kDirectDistortion>(ideal, dPoint, dParams);
}

MvPoint SolverLens::StdAnamorphic6Distort(const MvPoint& ideal, double, bool* valid) const {
  return CoreDistort<LensFamily::Anamorphic6, kSolvedDistortion>(ideal, valid);
}
MvPoint SolverLens::StdAnamorphic6Undistort(const MvPoint& image, double, bool* valid) const {
  return CoreUndistort<LensFamily::Anamorphic6, kSolvedDistortion>(image, valid);
}
MvPoint SolverLens::StdAnamorphic6Partials(const MvPoint& ideal, double, LensJacobian& dPoint,
                                           std::span<MvPoint> dParams) const {
  return CorePartials<LensFamily::Anamorphic6, kSolvedDistortion>(ideal, dPoint, dParams);
}

MvPoint SolverLens::MergedAnamorphic6Distort(const MvPoint& ideal, double, bool* valid) const {
  return CoreDistort<LensFamily::MergedAnamorphic6, kDirectDistortion>(ideal, valid);
}
MvPoint SolverLens::MergedAnamorphic6Undistort(const MvPoint& image, double, bool* valid) const {
  return CoreUndistort<LensFamily::MergedAnamorphic6, kDirectDistortion>(image, valid);
}
MvPoint SolverLens::MergedAnamorphic6Partials(const MvPoint& ideal, double, LensJacobian& dPoint,
                                              std::span<MvPoint> dParams) const {
  return CorePartials<LensFamily::MergedAnamorphic6, kDirectDistortion>(ideal, dPoint, dParams);
}

MvPoint SolverLens::StdMergedAnamorphic6Distort(const MvPoint& ideal, double, bool* valid) const {
  return CoreDistort<LensFamily::MergedAnamorphic6, kSolvedDistortion>(ideal, valid);
}
MvPoint SolverLens::StdMergedAnamorphic6Undistort(const MvPoint& image, double, bool* valid) const {
  return CoreUndistort<LensFamily::MergedAnamorphic6, kSolvedDistortion>(image, valid);
}
MvPoint SolverLens::StdMergedAnamorphic6Partials(const MvPoint& ideal, double, LensJacobian& dPoint,
                                                 std::span<MvPoint> dParams) const {
  return CorePartials<LensFamily::MergedAnamorphic6, kSolvedDistortion>(ideal, dPoint, dParams);
}

MvPoint SolverLens::RadialSquashDistort(const MvPoint& ideal, double, bool* valid) const {
  return CoreDistort<LensFamily::RadialSquash, kDirectDistortion>(ideal, valid);
}
// The search runs with the vertical scale already left out; idealFromFrame_ puts it back into the
// solved point.
MvPoint SolverLens::RadialSquashUndistort(const MvPoint& image, double, bool* valid) const {
  return CoreUndistort<LensFamily::RadialSquash, kDirectDistortion>(image, valid);
}
MvPoint SolverLens::RadialSquashPartials(const MvPoint& ideal, double, LensJacobian& dPoint,
                                         std::span<MvPoint> dParams) const {
  return CorePartials<LensFamily::RadialSquash, kDirectDistortion>(ideal, dPoint, dParams);
}

// Solves angle * AngleFactor(angle) = viewAngle for the angle. With c[0] = 0.1 and a view angle of
// 1.1 it starts at 0.66, where the wanted step of about 0.36 is cut to 0.1, and goes on towards 1.
double SolverLens::FisheyeAngle(double viewAngle, bool& valid) const {
  valid = simple;
  if (simple) return viewAngle;
  double angle = 0.6 * viewAngle, previousError = 1e10;
  for (int i = 0; i < kNewtonSteps && !valid; ++i) {
    double slope;
    const double miss = viewAngle - angle * AngleFactor(params.advParams.data(), angle, slope);
    // Stops when the miss grows or is NaN, leaving valid false and returning the last angle.
    if (!(std::abs(miss) <= previousError)) break;
    previousError = std::abs(miss);
    const double step = std::abs(slope) < kTiny ? 0 : std::clamp(miss / slope, -kLongestStep, kLongestStep);
    angle += step;
    valid = std::abs(step) < kTiny;
  }
  return angle;
}

MvPoint SolverLens::FisheyeDistort(const MvPoint& ideal, double focal, bool* valid) const {
  bool unwanted;
  // The null derivative pointer makes FisheyeProject skip the block that writes dParams, so the
  // empty span is never indexed.
  return FisheyeProject(ideal, focal, valid ? *valid : unwanted, nullptr, {});
}

MvPoint SolverLens::FisheyePartials(const MvPoint& ideal, double focal, LensJacobian& dPoint,
                                    std::span<MvPoint> dParams) const {
  bool valid;
  return FisheyeProject(ideal, focal, valid, &dPoint, dParams);
}

MvPoint SolverLens::FisheyeProject(const MvPoint& q, double focal, bool& valid, LensJacobian* dPoint,
                                   std::span<MvPoint> dParams) const {
  const double* p = params.advParams.data();
  // Dividing by the focal length turns the point into the tangent of its view angle; the vertical
  // axis also loses the aspect and is flipped. FisheyeUndistort writes out the inverse in its
  // return.
  const LensJacobian tangentFromIdeal = Diagonal(1 / focal, -1 / (focal * aspect));
  const MvPoint v = tangentFromIdeal * q, outward = Normalized(v);
  const double tangent = Length(v), angle = FisheyeAngle(std::atan(tangent), valid);
  const Projection projection = Project(params.advLensType, angle, p[kAngFac]);
  // A zero scale gives a reciprocal of 0, which puts every point on the centre rather than at
  // infinity.
  const double unscale = p[kScale] == 0 ? 0 : 1 / p[kScale], radius = projection.radius * unscale;
  const MvPoint byRadius = imageFromFrame_ * outward;
  if (dPoint) {
    double slope;
    AngleFactor(p, angle, slope);
    const double byViewAngle = slope == 0 ? 0 : projection.byAngle * unscale / slope;
    // A point moves at one rate along its radius and at another around the centre, where the rate
    // is radius over tangent. On the axis that ratio is 0/0, so its limit, the radial rate, is
    // used and `extra` becomes zero.
    const double along = byViewAngle / (1 + tangent * tangent), across = tangent == 0 ? along : radius / tangent;
    const MvPoint extra = outward * (along - across);
    *dPoint = imageFromFrame_ *
              LensJacobian{MvPoint{across, 0} + extra * outward.x, MvPoint{0, across} + extra * outward.y} *
              tangentFromIdeal;
    // `power` is multiplied before each use, so the four terms get angle^3, ^5, ^7 and ^9. The
    // sign is negative because the view angle is fixed: a larger coefficient needs a smaller
    // angle.
    double power = angle;
    for (int k = 0; k < kAngleTerms; ++k) dParams[k] = byRadius * (-byViewAngle * (power *= angle * angle));
    dParams[kScale] = byRadius * (-radius * unscale);
    dParams[kAngFac] = byRadius * (projection.byAngFac * unscale);
  }
  return center_ + byRadius * radius;
}

// Needs no search, since the polynomial gives the view angle directly from the lens angle.
MvPoint SolverLens::FisheyeUndistort(const MvPoint& image, double focal, bool* validOut) const {
  bool unwanted;
  bool& valid = validOut ? *validOut : unwanted;
  const double* p = params.advParams.data();
  const MvPoint d = frameFromImage_ * (image - center_);
  const double radius = Length(d), angle = Unproject(params.advLensType, radius * p[kScale], p[kAngFac]);
  double slope;
  const double factor = AngleFactor(p, angle, slope), viewAngle = angle * factor;
  // At pi/2 and beyond the ray has no point on the ideal plane, and a falling polynomial means the
  // angle is past the fold. A NaN angle fails these comparisons too. The point is computed and
  // returned even when invalid.
  valid = factor > 0 && std::abs(viewAngle) < kPi / 2 && slope >= 0;
  // Rescales d so that its length becomes focal * tan(viewAngle). An equidistant lens with scale
  // 1, no angle terms and radius 0.5 gets tan(0.5) / 0.5, about 1.09 times the focal length. The
  // centre itself gives (0, 0) without a division by zero.
  const double k = radius == 0 ? 0 : focal * std::tan(viewAngle) / radius;
  return {k * d.x, -k * d.y * aspect};
}
