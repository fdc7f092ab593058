/*
 * Converts between image positions and camera rays for several lens projections, and offers the
 * lens values to an optimiser as a parameter vector. A model registers pointers into the solver's
 * lens values together with limits; an evaluation writes the trial parameters back through them,
 * refreshes the derived values with Update and asks the solver for its error. Radial distortion is
 * a polynomial from undistorted to distorted radius, and the other direction starts from a lookup
 * table that Update rebuilds. A change to the lens values therefore needs an Update before the
 * next conversion. The anamorphic model replaces that table with its own pair of inverters. Radii
 * are in half image widths, which is why y is divided by the aspect first.
 */
#include "engine/calibration/lens_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/calibration/lens_solver.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180;
// kScanStep is a step in undistorted radius, kTableStep the spacing of the table in distorted
// radius. UndistortRadius finds its entry with a literal 100, which has to stay the inverse of
// kTableStep.
constexpr double kScanStep = 0.005, kTableStep = 0.01;

}  // namespace

// The order of the Add calls fixes the order of the parameters. The pointers refer to the solver's
// own lens, so the solver must outlive the model. Loading is left to the derived constructors,
// because Update is virtual and would not reach their versions from here.
MvLensModel::MvLensModel(MvLensSolver& solver, int flags) : solver_(solver), flags_(flags) {
  LensValues& lens = solver.lens;
  if (flags & kFitCentre) Add(&lens.centreU, -1, 1), Add(&lens.centreV, -1, 1);
  if (flags & kFitTilt) Add(&lens.tiltX, -0.1, 0.1), Add(&lens.tiltY, -0.1, 0.1);
  if (flags & kFitQuadratic) Add(&lens.quadratic, -2, 2);
  if (flags & kFitCubic) Add(&lens.cubic, -2, 2);
  if (flags & kFitQuartic) Add(&lens.quartic, -2, 2);
}

LensValues& MvLensModel::Lens() const { return solver_.lens; }
double MvLensModel::Aspect() const { return solver_.aspect; }

void MvLensModel::Add(double* value, double low, double high) {
  paramPtrs_.push_back(value);
  lowerLimits_.push_back(low);
  upperLimits_.push_back(high);
}

// Runs after the base constructor, so the field of view follows the distortion values in the
// parameter order. Limits arrive in degrees and are kept in radians, like the value itself.
void MvLensModel::Finish(double fovLow, double fovHigh) {
  if (solver_.doLens) Add(&Lens().fov, fovLow * kDegree, fovHigh * kDegree);
}

// Each evaluation overwrites the solver's lens, which afterwards holds the parameters tried last,
// not necessarily the best ones.
double MvLensModel::Objective() {
  StoreParams();
  return solver_.RMSError();
}

// The closing Update matters as much as the copy: the derived constructors rely on it to set their
// focal lengths, factors and tables.
void MvLensModel::LoadParams() {
  if (numVars != int(paramPtrs_.size())) Init(int(paramPtrs_.size()));
  for (size_t i = 0; i < paramPtrs_.size(); ++i) params[i] = *paramPtrs_[i];
  Update();
}

void MvLensModel::StoreParams() {
  for (size_t i = 0; i < paramPtrs_.size(); ++i) {
    double value = params[i];
    // Just the lower limits of 0 or more are enforced here, which keeps the field of view off
    // zero, where 1 / tan(fov / 2) has no value. A quadratic of -3 passes unchanged although its
    // limit is -2. The entry in params is not altered.
    if (lowerLimits_[i] >= 0 && value < lowerLimits_[i]) value = lowerLimits_[i];
    *paramPtrs_[i] = value;
  }
  Update();
}

double MvLensModel::DistortRadius(double r) const {
  if (!(flags_ & kUseDistortion)) return r;
  const LensValues& lens = Lens();
  return r * (1 + r * r * (lens.quadratic + lens.cubic * r + lens.quartic * r * r));
}

void MvLensModel::Update() { RebuildRadiusTable(); }

// Where the distortion curve stops increasing, from a point where it still does: steps forward while it increases,
// then again from the last increasing point with half the step, down to step / 4096.
void MvLensModel::FindTurn(double from, double step) {
  // Tests the local slope by comparing with a point 1e-6 before u.
  const auto increasing = [this](double u) { return DistortRadius(u - 1e-6) < DistortRadius(u); };
  double u = from;
  for (int size = 0; size < 13; ++size, step /= 2) {
    while (increasing(u + step)) u += step;
  }
  turnUndistorted_ = u;
  turnDistorted_ = DistortRadius(u);
  turnKnown_ = true;
}

namespace {

// The step t of SolveRadius, as a fraction of the way from the near end to the far end, where the quadratic
// A t^2 + B t + c (c = d_near - target) is 0; `s` is where the probe was.
double QuadraticStep(double A, double B, double c, double s) {
  // A step outside the bracket, or on one of its ends, is replaced by its middle, so the caller
  // falls back to bisection.
  const auto single = [](double t) { return t <= 0 || t >= 1 ? 0.5 : t; };
  if (std::abs(A) < 1e-9) return single(-c / B);
  const double discriminant = B * B - 4 * A * c;
  if (discriminant < 0) return 0.5;
  if (discriminant == 0) return single(-B / (2 * A));
  const double root = std::sqrt(discriminant), ratio = -B / root;
  double minus = (-B - root) / (2 * A), plus = (root - B) / (2 * A);
  // The root whose two terms cancel comes from the product of the roots instead.
  if (std::abs(ratio - 1) < 1e-6) {
    // The product of the roots is c / A. With ratio near 1, -B and root nearly cancel in `minus`,
    // so it is derived from `plus`; near -1 it is the other way round.
    minus = c / (A * plus);
  } else if (std::abs(ratio + 1) < 1e-6) {
    plus = c / (A * minus);
  }
  const bool minusInside = minus > 0 && minus<1, plusInside = plus> 0 && plus < 1;
  // With two usable roots, the one nearer the probe wins, since the quadratic matches the real
  // curve there.
  if (minusInside && plusInside) return std::abs(minus - s) < std::abs(plus - s) ? minus : plus;
  if (plusInside) return plus;
  if (minusInside) return minus;
  return 0.5;
}

}  // namespace

// Expects target between low.d and high.d on a rising stretch of the curve. Each round replaces
// one end with the new point so that the target stays enclosed, and the search ends within 1e-9 or
// after 24 rounds with the last point.
MvLensModel::RadiusPoint MvLensModel::SolveRadius(double target, RadiusPoint low, RadiusPoint high) const {
  RadiusPoint found = low;
  for (int iteration = 0; iteration < 24; ++iteration) {
    const bool lowIsNear = low.d + high.d > 2 * target;
    const RadiusPoint near = lowIsNear ? low : high, far = lowIsNear ? high : low;
    // Linear interpolation gives the probe: from 1.00 to 1.01 with target 1.004, the low end is
    // near and s = 0.4. The exact ends return at once, which also keeps s * (s - 1) below from
    // being zero. Equal ends give no usable fraction and fall back to 0.5.
    double s = (target - near.d) / (far.d - near.d);
    if (s == 0) return near;
    if (s == 1) return far;
    if (!(s > 0 && s < 1)) s = 0.5;
    // A quadratic through the near end and a probe, with the far end's slope taken as 1.
    const double span = far.u - near.u, probe = DistortRadius(near.u + s * span);
    // The quadratic near.d + B t + A t^2 has to pass through the probe at t = s and rise by span
    // at t = 1, so A + B = span; solving both gives A.
    const double A = (probe - near.d - s * span) / (s * (s - 1)), B = span - A;
    const double u = near.u + QuadraticStep(A, B, near.d - target, s) * span;
    found = {u, DistortRadius(u)};
    if (std::abs(found.d - target) < 1e-9) return found;
    (found.d > target ? high : low) = found;
  }
  return found;
}

// The index of an entry is its distorted radius: with 37 entries stored, the next is for 0.37.
// Pushing an entry is what advances the fill loops.
double MvLensModel::NextTarget() const { return double(radiusTable_.size()) * kTableStep; }

// Completes the table when the curve stops rising. Targets up to previous.d are already stored, so
// previous and the turn enclose the remaining ones.
void MvLensModel::FillToTurn(RadiusPoint previous) {
  FindTurn(previous.u, kScanStep);
  const RadiusPoint turn{turnUndistorted_, turnDistorted_};
  for (double target = NextTarget(); target < turnDistorted_; target = NextTarget())
    radiusTable_.push_back(SolveRadius(target, previous, turn).u);
}

void MvLensModel::RebuildRadiusTable() {
  radiusTable_.clear();
  turnKnown_ = false;
  turnUndistorted_ = turnDistorted_ = 1e10;
  if (!(flags_ & kUseDistortion)) return;
  // Twice the corner radius, in half widths.
  const double reach = 2 * std::sqrt(1 + 1 / (Aspect() * Aspect()));
  radiusTable_.reserve(size_t(std::lround(reach / kTableStep)) + 2);
  radiusTable_.push_back(0);
  RadiusPoint previous{0, 0}, current{kScanStep, DistortRadius(kScanStep)};
  for (;;) {
    const RadiusPoint next{current.u + kScanStep, DistortRadius(current.u + kScanStep)};
    // One point of lookahead: the interval from previous to current is used only once next is
    // higher still. Otherwise the maximum may lie on either side of current, so the turn search
    // starts from previous.
    if (!(next.d > current.d)) return FillToTurn(previous);
    for (double target = NextTarget(); target <= current.d; target = NextTarget())
      radiusTable_.push_back(SolveRadius(target, previous, current).u);
    if (NextTarget() > reach) return;
    previous = current;
    current = next;
  }
}

// Radii at or past the turn have no inverse and get the undistorted radius of the turn. The scan
// beyond the table can discover that turn and record it, so this call may change the model's
// state.
double MvLensModel::UndistortRadius(double distorted) {
  if (!(flags_ & kUseDistortion)) return distorted;
  if (turnKnown_ && distorted >= turnDistorted_) return turnUndistorted_;
  const long index = std::lround(100 * distorted);
  if (index < 0) return distorted;
  if (size_t(index) >= radiusTable_.size() && !turnKnown_) {
    // Beyond the table: scan on from its end, as the table was built, until the curve reaches the radius or turns.
    const double last = radiusTable_.empty() ? 0 : radiusTable_.back();
    RadiusPoint previous{last, DistortRadius(last)}, current{last + kScanStep, DistortRadius(last + kScanStep)};
    while (current.u < 1e6) {
      const RadiusPoint next{current.u + kScanStep, DistortRadius(current.u + kScanStep)};
      if (!(next.d > current.d)) {
        FindTurn(previous.u, kScanStep);
        if (distorted >= turnDistorted_) return turnUndistorted_;
        return SolveRadius(distorted, previous, {turnUndistorted_, turnDistorted_}).u;
      }
      if (current.d >= distorted) return SolveRadius(distorted, previous, current).u;
      previous = current;
      current = next;
    }
    return previous.u;
  }
  // A radius of 0.734 starts from entry 73. The index is capped because a table that ends at a
  // turn can be one short: with the turn at 0.737, the last entry is 73 but 0.736 rounds to 74.
  double u = radiusTable_[std::min(size_t(index), radiusTable_.size() - 1)];
  for (int step = 0; step < 23; ++step) {
    const double e = DistortRadius(u) - distorted;
    if (std::abs(e) <= 1e-9) break;
    // The slope is taken backwards, away from the turn, and forwards only where the probe would
    // become negative.
    const double probe = u - 1e-6 < 0 ? u + 1e-6 : u - 1e-6;
    const double slope = (DistortRadius(u) - DistortRadius(probe)) / (u - probe);
    if (slope == 0) break;
    u -= e / slope;
  }
  return u;
}

namespace {

// Rectilinear; the inverse kind applies the radial polynomial in the other direction.
class MvLinearLens : public MvLensModel {
 public:
  MvLinearLens(MvLensSolver& solver, int flags) : MvLinearLens(solver, flags, false) {}
  // The camera looks along -z and image y points down, hence the two signs. With a 90 degree field
  // tanHalf_ is 1, and x = 1, y = 0 gives a ray 45 degrees off the axis.
  Vector ImageToRay(double x, double y) override {
    double yw = y / Aspect();
    const double r = std::hypot(x, yw);
    if (r != 0) {
      const double scale = (inverse_ ? DistortRadius(r) : UndistortRadius(r)) / r;
      x *= scale, yw *= scale;
    }
    return Normalized(Vector{x * tanHalf_, -yw * tanHalf_, -1});
  }
  MvPoint RayToImage(bool* valid, const Vector& ray) override {
    const double k = -focal_ / ray.z;
    double a = k * ray.x, b = -k * ray.y;
    const double r = std::hypot(a, b);
    if (r != 0) {
      const double scale = (inverse_ ? UndistortRadius(r) : DistortRadius(r)) / r;
      a *= scale, b *= scale;
    }
    if (valid) {
      // The limit belongs to the input side of whichever function was applied. The check has to
      // follow the scaling, because UndistortRadius may have found the turn just then. Rays with z
      // of 0 or more are reported invalid.
      const double limit = inverse_ ? TurnDistorted() : TurnUndistorted();
      *valid = TurnKnown() && r > limit ? false : ray.z < 0;
    }
    return {a, b * Aspect()};
  }
  void Update() override {
    focal_ = 1 / std::tan(Lens().fov / 2);
    tanHalf_ = 1 / focal_;
    MvLensModel::Update();
  }

 protected:
  MvLinearLens(MvLensSolver& solver, int flags, bool inverse) : MvLensModel(solver, flags), inverse_(inverse) {
    Finish(0.5, 140);
    LoadParams();
  }

 private:
  bool inverse_;
  double focal_ = 1, tanHalf_ = 1;
};

class MvInvLinearLens final : public MvLinearLens {
 public:
  MvInvLinearLens(MvLensSolver& solver, int flags) : MvLinearLens(solver, flags, true) {}
};

// The four fisheye projections differ only in how the angle off the axis follows from the undistorted radius.
class FisheyeModel : public MvLensModel {
 protected:
  // kind_ is set before LoadParams, whose Update reads it. The orthographic field stops at 180
  // degrees because sin(fov / 2) has its maximum there.
  FisheyeModel(MvLensSolver& solver, int flags, int kind) : MvLensModel(solver, flags), kind_(kind) {
    Finish(1, kind == kLensOrthographic ? 180 : 360);
    LoadParams();
  }

 public:
  Vector ImageToRay(double x, double y) override {
    const double yw = y / Aspect(), r = std::hypot(x, yw);
    const double cx = r != 0 ? x / r : x, cy = r != 0 ? yw / r : yw;
    const double u = UndistortRadius(r) * angleFactor_;
    if (kind_ == kLensOrthographic) {
      const double s = u;
      // Here u is the sine of the angle, so z follows from the unit length; past 1 it is set to
      // -0.0 instead of taking the root of a negative number.
      return {s * cx, -s * cy, s > 1 ? -0.0 : -std::sqrt(1 - s * s)};
    }
    const double theta = kind_ == kLensFisheye ? u : kind_ == kLensEquiSolid ? 2 * std::asin(u) : 2 * std::atan(u);
    return {std::sin(theta) * cx, -std::sin(theta) * cy, -std::cos(theta)};
  }
  MvPoint RayToImage(bool* valid, const Vector& ray) override {
    // atan2 gives angles from 0 to pi, so rays behind the camera can be projected too. The
    // orthographic kind rejects them, as its sine repeats beyond 90 degrees.
    const double rxy = std::hypot(ray.x, ray.y), theta = std::atan2(rxy, -ray.z);
    const double u = kind_ == kLensFisheye        ? theta / angleFactor_
                     : kind_ == kLensEquiSolid    ? std::sin(theta / 2) / angleFactor_
                     : kind_ == kLensOrthographic ? std::sin(theta) / angleFactor_
                                                  : std::tan(theta / 2) / angleFactor_;
    const double d = DistortRadius(u);
    if (valid) *valid = kind_ == kLensOrthographic ? ray.z < 0 : true;
    if (rxy == 0) return {d * ray.x, -d * ray.y * Aspect()};
    return {d * ray.x / rxy, -d * ray.y / rxy * Aspect()};
  }
  void Update() override {
    const LensValues& lens = Lens();
    // Scales the radius so that lens.radius corresponds to half the field of view. For 180 degrees
    // and radius 1 the factors are pi / 2, 0.707, 1 and 1 in the order of the cases. lens.radius
    // must not be zero.
    angleFactor_ = kind_ == kLensFisheye        ? (lens.fov / 2) / lens.radius
                   : kind_ == kLensEquiSolid    ? std::sin(lens.fov / 4) / lens.radius
                   : kind_ == kLensOrthographic ? std::sin(lens.fov / 2) / lens.radius
                                                : std::tan(lens.fov / 4) / lens.radius;
    MvLensModel::Update();
  }

 private:
  int kind_;
  double angleFactor_ = 1;
};

/// Equidistant.
class MvFisheyeLens final : public FisheyeModel {
 public:
  MvFisheyeLens(MvLensSolver& solver, int flags) : FisheyeModel(solver, flags, kLensFisheye) {}
};

class MvEquiSolidLens final : public FisheyeModel {
 public:
  MvEquiSolidLens(MvLensSolver& solver, int flags) : FisheyeModel(solver, flags, kLensEquiSolid) {}
};

class MvOrthoLens final : public FisheyeModel {
 public:
  MvOrthoLens(MvLensSolver& solver, int flags) : FisheyeModel(solver, flags, kLensOrthographic) {}
};

class MvStereographicLens final : public FisheyeModel {
 public:
  MvStereographicLens(MvLensSolver& solver, int flags) : FisheyeModel(solver, flags, kLensStereographic) {}
};

class MvAnamorphicLens : public MvLensModel {
 public:
  // The anamode bits decide which extra values are fitted. They are added after the field of view
  // and before LoadParams, which sizes the parameter vector.
  MvAnamorphicLens(MvLensSolver& solver, int flags) : MvLensModel(solver, flags) {
    Finish(0.5, 140);
    LensValues& lens = Lens();
    if (solver.anamode & 1) Add(&lens.anarot, -10 * kDegree, 10 * kDegree);
    if (solver.anamode & 2) Add(&lens.anavsqz, 0.5, 1.5);
    if (solver.anamode & 4) Add(&lens.anavradadj, -10, 10);
    LoadParams();
  }
  Vector ImageToRay(double x, double y) override {
    const LensValues& lens = Lens();
    const double squeeze = solver_.squeeze, xs = x / squeeze, ys = y / Aspect();
    const double a = cosRot_ * xs + sinRot_ * ys, b = cosRot_ * ys - sinRot_ * xs, a2 = a * squeeze;
    // q is a squared radius in the rotated axes, with b weighted by anavradadj, so a negative
    // weight can make it negative. The sign selects the inverter, and at q = 0 the factor stays 1.
    const double q = a2 * a2 + lens.anavradadj * b * b;
    double g = 1;
    if (q > 0) g = posInverter_.Factor(std::sqrt(q));
    if (q < 0) g = negInverter_.Factor(std::sqrt(-q));
    const double a3 = a2 * g, b3 = b * g / lens.anavsqz;
    const double x0 = cosRot_ * a3 - sinRot_ * b3, y0 = sinRot_ * a3 + cosRot_ * b3;
    return Normalized(Vector{x0 * tanHalf_, -y0 * tanHalf_, -1});
  }
  MvPoint RayToImage(bool* valid, const Vector& ray) override {
    const LensValues& lens = Lens();
    const double k = -focal_ / ray.z, a = k * ray.x, b = -k * ray.y;
    const double A = cosRot_ * a + sinRot_ * b, B = (cosRot_ * b - sinRot_ * a) * lens.anavsqz;
    double q = A * A + lens.anavradadj * B * B, f;
    bool ok;
    if (negActive_ && q < 0) {
      q = -q;
      ok = q <= negInverter_.limitSquared;
      // With q negated, the quadratic term changes sign while the quartic one, which depends on q
      // squared, does not.
      f = 1 + q * (-lens.quadratic + lens.quartic * q);
    } else {
      ok = q <= posInverter_.limitSquared;
      f = 1 + q * (lens.quadratic + (lens.cubic != 0 ? lens.cubic * std::sqrt(q) : 0) + lens.quartic * q);
    }
    if (valid) *valid = ok && ray.z < 0;
    const double squeeze = solver_.squeeze;
    return {cosRot_ * A * f - sinRot_ * B * f * squeeze, Aspect() * (cosRot_ * B * f + sinRot_ * A * f / squeeze)};
  }
  // Does not call the base version: this model takes its inverse from the two inverters, so the
  // radius table stays empty.
  void Update() override {
    const LensValues& lens = Lens();
    focal_ = 1 / std::tan(lens.fov / 2);
    tanHalf_ = 1 / focal_;
    cosRot_ = std::cos(lens.anarot);
    sinRot_ = std::sin(lens.anarot);
    // The largest weighted radius in the unrotated picture, at x = 1 and y = 1 / aspect: a weight
    // of 1 and an aspect of 2 give sqrt(1.25), about 1.118.
    const double reach = std::sqrt(1 + std::max(0.0, lens.anavradadj / (Aspect() * Aspect())));
    negActive_ = lens.anavradadj < 0 && (lens.quadratic != 0 || lens.cubic != 0 || lens.quartic != 0);
    const auto build = [](QuarticInverter& inverter, double c2, double c3, double c4, double range) {
      inverter.c = c2, inverter.a = c3, inverter.b = c4;
      inverter.refine = true;
      inverter.FindLimit(range);
      inverter.BuildTable(false);
    };
    if (negActive_) {
      build(posInverter_, lens.quadratic, 0, lens.quartic, reach);
      build(negInverter_, -lens.quadratic, 0, lens.quartic, std::sqrt(-lens.anavradadj));
    } else {
      build(posInverter_, lens.quadratic, lens.cubic, lens.quartic, reach);
    }
  }

 private:
  double focal_ = 1, tanHalf_ = 1, cosRot_ = 1, sinRot_ = 0;
  bool negActive_ = false;
  QuarticInverter posInverter_, negInverter_;
};

}  // namespace

// An unknown type gives a null pointer, which the caller has to check. The model keeps a reference
// to the solver and is usable on return, as the constructors have already loaded the parameters.
std::unique_ptr<MvLensModel> MakeLensModel(MvLensSolver& solver, int type, int flags) {
  switch (type) {
    case kLensLinear: return std::make_unique<MvLinearLens>(solver, flags);
    case kLensInverseLinear: return std::make_unique<MvInvLinearLens>(solver, flags);
    case kLensAnamorphic: return std::make_unique<MvAnamorphicLens>(solver, flags);
    case kLensFisheye: return std::make_unique<MvFisheyeLens>(solver, flags);
    case kLensEquiSolid: return std::make_unique<MvEquiSolidLens>(solver, flags);
    case kLensOrthographic: return std::make_unique<MvOrthoLens>(solver, flags);
    case kLensStereographic: return std::make_unique<MvStereographicLens>(solver, flags);
    default: return nullptr;
  }
}
