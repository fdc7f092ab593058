// The three fits of the lens-grid analysis: a frame's polynomial lens with its pose, a frame's pose alone under its
// rational lens, and the rational lens that all frames share.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/math/varmet.h"
#include "engine/calibration/lens_grid.h"

namespace {

// Refines the lens and the poses by minimising the distance between projected grid points and the
// tracked positions. Each fit wraps its unknowns in a VarMet class: Trial turns the variables into
// a FrameFit, and Objective measures that trial against the observations. The fits share one
// course: set the start, measure it, minimise in scaled variables, write the final point back into
// params, measure again and accept it only if the error fell. A frame's polynomial fit changes
// lens and pose together, the pose fit leaves the lens alone, and the shared fit leaves the poses
// alone.
constexpr double kFiveDegrees = 0.08726646259971647;

// The squared distances of one frame's observations from the model, weighted; `weights` gets the sum of weight^2.
// `polynomial` uses only n2 .. n4, with dist 0. Either radial factor counts as 0 when negative.
double FrameObjective(const LensGridAnalysis& context, const FrameFit& fit, bool polynomial, double& weights) {
  double sum = 0;
  weights = 0;
  const GridView view(fit, polynomial ? 0 : fit.dist);
  for (int k = 0; k < context.TrackerCount(); ++k) {
    // `fit.index` is the row of the chosen frame in the observation tables, not the scene frame
    // number, so it must be set before a fit starts.
    if (!context.Observed(fit.index, k)) continue;
    const GridTracker& g = context.trackers[size_t(k)];
    const MvPoint seen = view(g.i, g.j);
    const double r = std::hypot(seen.x, seen.y);
    // A negative factor would fold the picture over; it counts as 0.
    const double factor =
        std::max(0.0, polynomial ? 1 + r * r * (fit.n2 + fit.n3 * r + fit.n4 * r * r) : RationalFactor(fit, r));
    const MvPoint p{fit.u0 + factor * seen.x, fit.v0 + factor * seen.y};
    const MvPoint& o = context.Observation(fit.index, k);
    // The weight counts squared in both sums, so sqrt(sum / weights) is a root mean square: a miss
    // of 0.01 at weight 2 adds 0.0004 to one and 4 to the other, which gives 0.01 again.
    const double w2 = g.weight * g.weight;
    sum += w2 * ((o.x - p.x) * (o.x - p.x) + (o.y - p.y) * (o.y - p.y));
    weights += w2;
  }
  return sum;
}

// The final point of a minimisation, in real units.
void TakeFinalPoint(VarMet& metric, std::span<const double> x) {
  // Objective and Trial read params, so this has to run after Minimize and before either is asked
  // about the result. With centre 0.25 and half range 0.25, x = 0.2 becomes 0.3.
  for (int i = 0; i < metric.numVars; ++i)
    metric.params[size_t(i)] = metric.centre[size_t(i)] + metric.halfRange[size_t(i)] * x[size_t(i)];
}

// The inverse of TakeFinalPoint. A variable with no range gets 0 instead of a division by zero,
// and TakeFinalPoint then returns its centre.
std::vector<double> ScaledStart(const VarMet& metric) {
  std::vector<double> x(size_t(metric.numVars));
  for (int i = 0; i < metric.numVars; ++i)
    x[size_t(i)] = metric.halfRange[size_t(i)] != 0
                       ? (metric.params[size_t(i)] - metric.centre[size_t(i)]) / metric.halfRange[size_t(i)]
                       : 0;
  return x;
}

/// The minimiser's settings that every fit of the grid uses.
class GridFit : public VarMet {
 public:
  int MaxIterations() override { return 120; }
  int MaxRestarts() override { return 5; }
  double DiffStep() override { return 5e-6; }
};

// Variables: u0, v0, n2 / rc^-2, n3 / rc^-3, n4 / rc^-4, gu, gv, logF, i0, j0, tilt, pan, roll.
class LensGridVarMetPoly final : public GridFit {
 public:
  LensGridVarMetPoly(const LensGridAnalysis& context, FrameFit& fit, int fixed) : context_(context), fit_(fit) {
    // The order is that of the variables above. GridView takes the exponential of logF, so its
    // limits let the perspective factor run from 0.001 to 10.
    lower_ = {-0.3,          -0.2,          -1,           -1, -1, 0, 0, -6.907755278982137, -2.1, -2.1,
              -kFiveDegrees, -kFiveDegrees, -kFiveDegrees};
    upper_ = {0.3, 0.2, 1, 1, 1, 0.5, 0.5, 2.302585092994046, 2.1, 2.1, kFiveDegrees, kFiveDegrees, kFiveDegrees};
    kinds_.fill(kCentral);
    // The first entry covers both u0 and v0, so from there on entry k belongs to variable k + 1.
    // The quartic term is also held whenever the higher order is off, whatever the mask says.
    const bool options[7] = {(fixed & kShareCentre) || context.options.fixCentre,
                             (fixed & kShareN2) != 0,
                             (fixed & kShareN3) != 0,
                             (fixed & kShareN4) || !context.options.higherOrder,
                             (fixed & kShareSpacingU) != 0,
                             (fixed & kShareSpacingV) != 0,
                             (fixed & kSharePerspective) != 0};
    if (options[0]) kinds_[0] = kinds_[1] = kHeld;
    if (options[1]) kinds_[2] = kHeld;
    if (options[2]) kinds_[3] = kHeld;
    if (options[3]) kinds_[4] = kHeld;
    if (options[4]) kinds_[5] = kHeld;
    if (options[5]) kinds_[6] = kHeld;
    if (options[6]) kinds_[7] = kHeld;
  }

  double LowerLimit(int i) override { return lower_[size_t(i)]; }
  double UpperLimit(int i) override { return upper_[size_t(i)]; }
  int DifferenceKind(int i) override { return kinds_[size_t(i)]; }
  double Objective() override { return FrameObjective(context_, Trial(), true, weights); }

  FrameFit Trial() const {
    // What is not a variable here, such as dist and the rational terms, comes along from the frame
    // unchanged.
    FrameFit f = fit_;
    const double* p = params.data();
    f.u0 = p[0], f.v0 = p[1];
    // The variable is the term's share at the image corner. With aspect 4/3, -0.1 gives n2 =
    // -0.036, and at r = 5/3 the term n2 r^2 is -0.1 again. This keeps the three variables in the
    // same range of -1 to 1.
    f.n2 = p[2] * context_.invCorner[2], f.n3 = p[3] * context_.invCorner[3], f.n4 = p[4] * context_.invCorner[4];
    f.gu = p[5], f.gv = p[6], f.logF = p[7], f.i0 = p[8], f.j0 = p[9], f.tilt = p[10], f.pan = p[11], f.roll = p[12];
    return f;
  }
  void Start() {
    const FrameFit& f = fit_;
    // Divides by the same powers that Trial multiplies by, in the same order; a change to one
    // needs the same change in the other. params must already have room for 13 values.
    const double values[13] = {f.u0,
                               f.v0,
                               f.n2 / context_.invCorner[2],
                               f.n3 / context_.invCorner[3],
                               f.n4 / context_.invCorner[4],
                               f.gu,
                               f.gv,
                               f.logF,
                               f.i0,
                               f.j0,
                               f.tilt,
                               f.pan,
                               f.roll};
    std::copy(values, values + 13, params.begin());
  }

  /// Minimises from the frame's values and keeps the result only when the error falls; both errors and the
  /// iteration and restart counts are added to the frame either way. Whether the minimiser converged.
  bool Run() {
    Init(13);
    Start();
    // Each evaluation overwrites `weights`, so the sum that belongs to the starting error is kept
    // apart.
    const double before = Objective(), startWeights = weights;
    std::vector<double> x = ScaledStart(*this);
    const bool converged = Minimize(x);
    TakeFinalPoint(*this, x);
    const double after = Objective();
    FrameFit& fit = fit_;
    fit.rmsBefore = std::sqrt(before / startWeights);
    const double e = std::sqrt(after / weights);
    // A frame without observations gives 0 / 0, and a comparison with NaN is false, so the frame
    // then keeps its values.
    if (fit.rmsBefore > e) {
      const FrameFit trial = Trial();
      const int index = fit.index, frame = fit.frame, doneIterations = fit.iterations, doneRestarts = fit.restarts;
      fit = trial;
      fit.index = index, fit.frame = frame, fit.iterations = doneIterations, fit.restarts = doneRestarts;
      fit.rmsBefore = std::sqrt(before / startWeights);
      fit.rmsAfter = e;
    } else {
      fit.rmsAfter = fit.rmsBefore;
    }
    fit.iterations += iteration - 1;
    fit.restarts += restarts;
    return converged;
  }

  double weights = 0;

 private:
  const LensGridAnalysis& context_;
  FrameFit& fit_;
  std::array<double, 13> lower_, upper_;
  std::array<int, 13> kinds_;
};

// Variables: dist, i0, j0, tilt, pan, roll.
class PerFrameVarMetPoly final : public GridFit {
 public:
  PerFrameVarMetPoly(const LensGridAnalysis& context, const FrameFit& fit) : context_(context), fit_(fit) {}
  // Variable 0 is the distance offset, 1 and 2 are the grid origin in cells, and 3 to 5 are the
  // angles in radians.
  double LowerLimit(int i) override { return i == 0 ? -0.5 : i < 3 ? -2.1 : -kFiveDegrees; }
  double UpperLimit(int i) override { return i == 0 ? 0.5 : i < 3 ? 2.1 : kFiveDegrees; }
  int DifferenceKind(int) override { return kCentral; }
  double Objective() override { return FrameObjective(context_, Trial(), false, weights); }

  FrameFit Trial() const {
    // The lens comes from the frame as it stands; only the six pose values are replaced.
    FrameFit f = fit_;
    f.dist = params[0], f.i0 = params[1], f.j0 = params[2], f.tilt = params[3], f.pan = params[4], f.roll = params[5];
    return f;
  }

  double weights = 0;

 private:
  const LensGridAnalysis& context_;
  const FrameFit& fit_;
};

// Variables: u0, v0, n2 .. n5 and d2 .. d6 over rc^-2 .., gu, gv.
class LensMasterPVarMet final : public GridFit {
 public:
  LensMasterPVarMet(const LensGridAnalysis& context, const FrameFit& lens) : context_(context), lens_(lens) {}
  // Variables 0 and 1 are the centre, 2 to 10 the nine coefficients as shares at the image corner,
  // and 11 and 12 the spacings.
  double LowerLimit(int i) override { return i == 0 ? -0.3 : i == 1 ? -0.2 : i < 11 ? -1 : 0; }
  double UpperLimit(int i) override { return i == 0 ? 0.3 : i == 1 ? 0.2 : i < 11 ? 1 : 0.5; }
  int DifferenceKind(int i) override {
    if (i < 2 && context_.options.fixCentre) return kHeld;
    // Variables 4 to 10 are n4, n5 and d2 to d6. Without the higher order the fit moves just n2,
    // n3, the spacings and, unless it is fixed, the centre.
    if (i >= 4 && i <= 10 && !context_.options.higherOrder) return kHeld;
    return kCentral;
  }
  // GridRms already returns a root mean square over all frames and ignores tracker weights, so
  // there is no weight sum to divide by. It is NaN when the context has no fits.
  double Objective() override { return GridRms(context_, Trial()); }

  FrameFit Trial() const {
    FrameFit f = lens_;
    const double* p = params.data();
    const double* s = context_.invCorner;
    f.u0 = p[0], f.v0 = p[1];
    f.n2 = p[2] * s[2], f.n3 = p[3] * s[3], f.n4 = p[4] * s[4], f.n5 = p[5] * s[5];
    f.d2 = p[6] * s[2], f.d3 = p[7] * s[3], f.d4 = p[8] * s[4], f.d5 = p[9] * s[5], f.d6 = p[10] * s[6];
    f.gu = p[11], f.gv = p[12];
    return f;
  }
  void Start() {
    const FrameFit& f = lens_;
    const double* s = context_.invCorner;
    const double values[13] = {f.u0,        f.v0,        f.n2 / s[2], f.n3 / s[3], f.n4 / s[4],
                               f.n5 / s[5], f.d2 / s[2], f.d3 / s[3], f.d4 / s[4], f.d5 / s[5],
                               f.d6 / s[6], f.gu,        f.gv};
    std::copy(values, values + 13, params.begin());
  }

 private:
  const LensGridAnalysis& context_;
  const FrameFit& lens_;
};

}  // namespace

bool LensGridPolyFit(const LensGridAnalysis& context, FrameFit& fit, int fixed) {
  return LensGridVarMetPoly(context, fit, fixed).Run();
}

bool FitFramePose(const LensGridAnalysis& context, FrameFit& fit) {
  PerFrameVarMetPoly metric(context, fit);
  metric.Init(6);
  // The search begins at the frame's grid origin with no distance offset and no rotation, so
  // `before` is the error of that start.
  const double start[6] = {0, fit.i0, fit.j0, 0, 0, 0};
  std::copy(start, start + 6, metric.params.begin());
  const double before = std::sqrt(metric.Objective() / metric.weights);
  std::vector<double> x = ScaledStart(metric);
  const bool converged = metric.Minimize(x);
  TakeFinalPoint(metric, x);
  const double after = std::sqrt(metric.Objective() / metric.weights);
  fit.rmsBefore = before;
  if (before > after) {
    const FrameFit trial = metric.Trial();
    // Only the pose is written back, so frames that share a lens still share it afterwards.
    fit.dist = trial.dist, fit.i0 = trial.i0, fit.j0 = trial.j0;
    fit.tilt = trial.tilt, fit.pan = trial.pan, fit.roll = trial.roll;
    fit.rmsAfter = after;
  } else {
    fit.rmsAfter = before;
  }
  fit.iterations += metric.iteration - 1;
  fit.restarts += metric.restarts;
  return converged;
}

bool FitLensMaster(const LensGridAnalysis& context, FrameFit& lens) {
  LensMasterPVarMet metric(context, lens);
  metric.Init(13);
  metric.Start();
  const double before = metric.Objective();
  std::vector<double> x = ScaledStart(metric);
  const bool converged = metric.Minimize(x);
  TakeFinalPoint(metric, x);
  const double after = metric.Objective();
  lens.rmsBefore = before;
  if (before > after) {
    const FrameFit trial = metric.Trial();
    // The perspective is not a variable of this fit, but TakeLens copies it too, so the lens's own
    // value is put back.
    const double logF = lens.logF;
    lens.TakeLens(trial);
    lens.logF = logF;
    lens.rmsAfter = after;
  } else {
    lens.rmsAfter = before;
  }
  lens.iterations += metric.iteration - 1;
  lens.restarts += metric.restarts;
  return converged;
}
