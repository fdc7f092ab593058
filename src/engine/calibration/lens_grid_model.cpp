// The lens-grid camera model, its error and the closed-form first estimate of a frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/math/matrix.h"
#include "core/math/varmet.h"
#include "engine/calibration/lens_grid.h"

namespace {

// Projects grid cells into the image through a pose and a lens, measures the error over all
// frames, and derives a first estimate of one frame without a search over the whole model.
// EstimateFrame starts from polynomials through the centre row and column, which give the origin,
// the spacings and the roll. Unless the centre is fixed, it then looks for the column and the row
// that the lens leaves straight, since those pass through the lens centre. Last, it fits the
// radial terms to how far the trackers lie from their undistorted radius. NaN stands for a result
// that could not be computed.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Least squares of y against the given powers of t; false when there are fewer points than terms.
bool FitPowers(const std::vector<double>& t, const std::vector<double>& y, std::initializer_list<int> powers,
               std::vector<double>& coefficients, double* rms = nullptr) {
  const int terms = int(powers.size()), count = int(t.size());
  // The coefficients begin as NaN, so a caller that ignores the return value gets NaN rather than
  // old numbers; FitGridLine relies on this in its last check.
  coefficients.assign(size_t(terms), kNaN);
  if (count < terms || terms == 0) {
    if (rms) *rms = kNaN;
    return false;
  }
  Matrix a(count, terms), b(count, 1), x;
  for (int i = 0; i < count; ++i) {
    int c = 0;
    // Columns follow the order of `powers`, and so do the coefficients: {3, 2, 1, 0} puts the
    // cubic term first and the constant last.
    for (int p : powers) a(i, c++) = std::pow(t[size_t(i)], p);
    b(i, 0) = y[size_t(i)];
  }
  if (a.SvdSolve(x, b) < 0) return false;
  for (int c = 0; c < terms; ++c) coefficients[size_t(c)] = x[size_t(c)];
  if (rms) {
    double sum = 0;
    for (int i = 0; i < count; ++i) {
      double fitted = 0;
      int c = 0;
      for (int p : powers) fitted += x[size_t(c++)] * std::pow(t[size_t(i)], p);
      sum += (y[size_t(i)] - fitted) * (y[size_t(i)] - fitted);
    }
    *rms = std::sqrt(sum / count);
  }
  return true;
}

// The polynomial's variable t is a cell number divided by gridRadius. `centre` is back in cells,
// `value` is an image position and `spacing` is image distance per cell, while `slope` and
// `intercept` describe the line within the image.
struct GridLineFit {
  double a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0;  ///< a0 t^4 + a1 t^3 + a2 t^2 + a3 t + a4
  double lineRms = 0, centre = 0, value = 0, spacing = 0, slope = 0, intercept = 0;

  double At(double t) const { return (((a0 * t + a1) * t + a2) * t + a3) * t + a4; }
  double Slope(double t) const { return ((4 * a0 * t + 3 * a1) * t + 2 * a2) * t + a3; }
};

// A root of a grid line's polynomial near a first guess, by minimising its size.
class QuinticRootVarMet final : public VarMet {
 public:
  QuinticRootVarMet(const GridLineFit& line, double limit, double scale) : line_(line), limit_(limit), scale_(scale) {}
  double LowerLimit(int) override { return -limit_; }
  double UpperLimit(int) override { return limit_; }
  int DifferenceKind(int) override { return kCentral; }
  // The absolute value turns the root into a minimum of 0, which a minimiser can find; the scale
  // only sets the units of the error.
  double Objective() override { return std::abs(line_.At(params[0])) * scale_; }
  int MaxIterations() override { return 120; }
  int MaxRestarts() override { return 5; }
  double DiffStep() override { return 5e-6; }

 private:
  const GridLineFit& line_;
  double limit_, scale_;
};

// The smaller root of a t^2 + b t + c, if real.
std::optional<double> SmallerRoot(double a, double b, double c) {
  // Without a quadratic term the equation is linear, and the formula below would divide by zero.
  if (a == 0) return b != 0 ? std::optional(-c / b) : std::nullopt;
  const double d = b * b - 4 * a * c;
  if (d < 0) return std::nullopt;
  const double r1 = (-b - std::sqrt(d)) / (2 * a), r2 = (-b + std::sqrt(d)) / (2 * a);
  // The root nearer 0 is the one nearer the grid's centre cell. For t^2 - 2.5 t + 1 the roots are
  // 0.5 and 2, and 0.5 is returned.
  return std::abs(r1) < std::abs(r2) ? r1 : r2;
}

// Direction 0 fits the grid row j = 0 (x against i), direction 1 the column i = 0 (y against j).
bool FitGridLine(const LensGridAnalysis& context, int direction, int chosen, GridLineFit& fit) {
  std::vector<double> t, primary, cross;
  for (int k = 0; k < context.TrackerCount(); ++k) {
    const GridTracker& g = context.trackers[size_t(k)];
    if ((direction == 0 ? g.j : g.i) != 0 || !context.Observed(chosen, k)) continue;
    const MvPoint& p = context.Observation(chosen, k);
    // With 81 trackers gridRadius is 4.5, so cell 3 becomes 0.667.
    t.push_back((direction == 0 ? g.i : g.j) / context.gridRadius);
    primary.push_back(direction == 0 ? p.x : p.y);
    cross.push_back(direction == 0 ? p.y : p.x);
  }
  std::vector<double> c;
  if (context.options.higherOrder) {
    FitPowers(t, primary, {4, 3, 2, 1, 0}, c, &fit.lineRms);
    fit.a0 = c[0], fit.a1 = c[1], fit.a2 = c[2], fit.a3 = c[3], fit.a4 = c[4];
  } else {
    FitPowers(t, primary, {3, 2, 1, 0}, c, &fit.lineRms);
    fit.a0 = 0, fit.a1 = c[0], fit.a2 = c[1], fit.a3 = c[2], fit.a4 = c[3];
  }
  std::vector<double> line;
  // Fits one image coordinate against the other, so the slope is the tilt of the line in the
  // picture.
  FitPowers(primary, cross, {1, 0}, line);
  fit.slope = line[0];
  fit.intercept = line[1];

  double at = 0;
  if (context.options.fixCentre) {
    // With the lens centre at the image centre, the origin is the cell seen at 0. The first guess
    // drops the cubic and quartic terms; if the rest has no real root, the linear part alone gives
    // the guess.
    std::optional<double> guess = SmallerRoot(fit.a2, fit.a3, fit.a4);
    if (!guess) {
      if (fit.a3 == 0) return false;
      guess = -fit.a4 / fit.a3;
    }
    QuinticRootVarMet root(fit, context.aspect, context.width);
    root.Init(1);
    // The minimiser takes scaled variables, and the limits of plus and minus the aspect make the
    // aspect the scale in both directions.
    std::vector<double> x{*guess / context.aspect};
    root.Minimize(x);
    at = x[0] * context.aspect;
  } else if (context.options.higherOrder) {
    // Radial distortion is symmetric about the lens centre, so along a line through it the image
    // position has no curvature there. These are the coefficients of the quartic's second
    // derivative, 12 a0 t^2 + 6 a1 t + 2 a2.
    const std::optional<double> inflection = SmallerRoot(12 * fit.a0, 6 * fit.a1, 2 * fit.a2);
    if (!inflection) return false;
    at = *inflection;
  } else {
    if (fit.a1 == 0) return false;
    // The cubic has a single inflection: a1 = 0.1 and a2 = -0.03 put it at t = 0.1, which is
    // column 0.45 when gridRadius is 4.5.
    at = -fit.a2 / (3 * fit.a1);
  }
  fit.centre = at * context.gridRadius;
  fit.value = fit.At(at);
  // Slope is per unit of t; dividing by gridRadius makes it per cell.
  fit.spacing = fit.Slope(at) / context.gridRadius;
  return std::isfinite(fit.centre) && std::isfinite(fit.value) && std::isfinite(fit.spacing);
}

double Bow(const MvPoint& m, const MvPoint& f, const MvPoint& b) {
  const double dx = b.x - f.x, dy = b.y - f.y, length = std::hypot(dx, dy);
  const double scale = length > 0 ? 1 / length : 0;
  // The cross product over the chord's length is the signed distance of m from the chord. For f =
  // (1, 0), b = (-1, 0) and m = (0, 0.1) it is -0.1. Swapping the ends flips the sign, so bows
  // compare only when the ends are walked in the same order. A chord without length gives 0.
  return (dx * (m.y - f.y) - dy * (m.x - f.x)) * scale;
}

// From `start` towards 0 in steps of `step`, the last line whose bow has not changed sign (or the first with none).
std::optional<int> StraightLine(const LensGridAnalysis& context, int start, int step, bool columns, int sceneFrame) {
  const auto through = [&](int k) { return columns ? IPoint{k, 0} : IPoint{0, k}; };
  const IPoint along = columns ? IPoint{0, 1} : IPoint{1, 0};
  int k = start;
  std::optional<double> first;
  for (; k != 0; k += step) {
    if ((first = LineBow(context, through(k), along, sceneFrame))) break;
  }
  if (!first) return std::nullopt;
  if (*first == 0) return k;
  for (int next = k + step;; next += step) {
    const auto bow = LineBow(context, through(next), along, sceneFrame);
    if (!bow) return std::nullopt;
    if (*bow == 0) return next;
    // The walk ends by itself where the grid does: past its edge the line has no trackers and no bow.
    if ((*bow > 0) != (*first > 0)) return next - step;
  }
}

}  // namespace

std::optional<double> LineBow(const LensGridAnalysis& context, IPoint p, IPoint d, int sceneFrame) {
  const std::optional<MvPoint> middle = context.LabelledPosition(p, sceneFrame);
  if (!middle) return std::nullopt;
  // The ends move one at a time, the forward one first, so a line that runs on farther forward than backward ends a
  // step farther on that side.
  std::optional<MvPoint> forward, backward;
  for (int k = 1;; ++k) {
    const auto f = context.LabelledPosition({p.x + k * d.x, p.y + k * d.y}, sceneFrame);
    if (!f) break;
    forward = f;
    const auto b = context.LabelledPosition({p.x - k * d.x, p.y - k * d.y}, sceneFrame);
    if (!b) break;
    backward = b;
  }
  if (!forward || !backward) return std::nullopt;
  return Bow(*middle, *forward, *backward);
}

bool StraightLineCrossing(const LensGridAnalysis& context, IPoint p1, IPoint p2, IPoint d, MvPoint& grid,
                          MvPoint& image, int sceneFrame) {
  const auto m1 = context.LabelledPosition(p1, sceneFrame), m2 = context.LabelledPosition(p2, sceneFrame);
  if (!m1 || !m2) return false;
  // Forward and backward on the first line, then on the second, each end moving as soon as it is found.
  std::array<std::optional<MvPoint>, 4> ends;
  const auto walk = [&] {
    for (int k = 1;; ++k) {
      const std::array<IPoint, 4> at{IPoint{p1.x + k * d.x, p1.y + k * d.y}, IPoint{p1.x - k * d.x, p1.y - k * d.y},
                                     IPoint{p2.x + k * d.x, p2.y + k * d.y}, IPoint{p2.x - k * d.x, p2.y - k * d.y}};
      for (size_t e = 0; e < at.size(); ++e) {
        const auto found = context.LabelledPosition(at[e], sceneFrame);
        // The first missing tracker ends the walk for all four ends, which keeps the two chords of
        // similar length so that their bows can be compared.
        if (!found) return;
        ends[e] = found;
      }
    }
  };
  walk();
  if (!std::all_of(ends.begin(), ends.end(), [](const auto& end) { return end.has_value(); })) return false;
  const double s1 = Bow(*m1, *ends[0], *ends[1]), s2 = Bow(*m2, *ends[2], *ends[3]);
  if (s2 == s1) return false;
  // The bow is taken as linear between the two lines, and t is where it reaches 0. Bows of 0.01 on
  // column -3 and -0.03 on column -2 give t = 0.25, so column -2.75; the image point uses the same
  // t.
  const double t = -s1 / (s2 - s1);
  grid = {p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y)};
  image = {m1->x + t * (m2->x - m1->x), m1->y + t * (m2->y - m1->y)};
  return true;
}

GridView::GridView(const FrameFit& fit, double dist)
    : gu_(fit.gu),
      gv_(fit.gv),
      i0_(fit.i0),
      j0_(fit.j0),
      focal_(std::exp(fit.logF)),
      dist_(dist),
      cosTilt_(std::cos(fit.tilt)),
      sinTilt_(std::sin(fit.tilt)),
      cosPan_(std::cos(fit.pan)),
      sinPan_(std::sin(fit.pan)),
      cosRoll_(std::cos(fit.roll)),
      sinRoll_(std::sin(fit.roll)) {}

MvPoint GridView::operator()(double i, double j) const {
  // The spacings stretch the plane before it is turned, so rotation acts on image units and not on
  // cells.
  const double X = gu_ * (i - i0_), Y = gv_ * (j - j0_);
  // Rz(roll), then Rx(tilt), then Ry(pan), of (X, Y, 0).
  const double x1 = cosRoll_ * X - sinRoll_ * Y, y1 = sinRoll_ * X + cosRoll_ * Y;
  const double y2 = cosTilt_ * y1, z2 = sinTilt_ * y1;
  const double xc = cosPan_ * x1 + sinPan_ * z2, yc = y2, zc = -sinPan_ * x1 + cosPan_ * z2;
  // With tilt and pan at zero zc is 0, so the perspective has no effect and the grid is merely
  // scaled by 1 / (1 + dist).
  const double q = 1 / (focal_ * zc + 1 + dist_);
  return {xc * q, yc * q};
}

MvPoint ProjectGrid(const FrameFit& fit, double i, double j) { return ProjectGrid(fit, GridView(fit), i, j); }

double RationalFactor(const FrameFit& fit, double r) {
  // Both polynomials are 1 at the lens centre, so the factor is too.
  if (r == 0) return 1;
  const double r2 = r * r, r3 = r2 * r, r4 = r3 * r, r5 = r4 * r, r6 = r5 * r;
  return (1 + fit.n2 * r2 + fit.n3 * r3 + fit.n4 * r4 + fit.n5 * r5) /
         (1 + fit.d2 * r2 + fit.d3 * r3 + fit.d4 * r4 + fit.d5 * r5 + fit.d6 * r6);
}

MvPoint ProjectGrid(const FrameFit& fit, const GridView& view, double i, double j) {
  const MvPoint seen = view(i, j);
  const double factor = RationalFactor(fit, std::hypot(seen.x, seen.y));
  return {fit.u0 + factor * seen.x, fit.v0 + factor * seen.y};
}

double GridRms(const LensGridAnalysis& context, const FrameFit& lens) {
  if (context.fits.empty()) return kNaN;
  double sum = 0;
  long count = 0;
  for (size_t f = 0; f < context.fits.size(); ++f) {
    // Works on a copy, so a trial lens can be measured without changing the stored fits. The
    // position in `fits` must equal the frame's row in the observation tables.
    FrameFit fit = context.fits[f];
    fit.TakeLens(lens);
    const GridView view(fit);
    for (int k = 0; k < context.TrackerCount(); ++k) {
      if (!context.Observed(int(f), k)) continue;
      const GridTracker& g = context.trackers[size_t(k)];
      const MvPoint p = ProjectGrid(fit, view, g.i, g.j), &o = context.Observation(int(f), k);
      sum += (p.x - o.x) * (p.x - o.x) + (p.y - o.y) * (p.y - o.y);
      ++count;
    }
  }
  return count > 0 ? std::sqrt(sum / double(count)) : kNaN;
}

void EstimateFrame(const LensGridAnalysis& context, FrameFit& fit) {
  // The counters and everything from rmsAfter on start afresh; the frame and the error before the fit stay.
  const int index = fit.index, frame = fit.frame;
  const double rmsBefore = fit.rmsBefore;
  fit = FrameFit{};
  fit.index = index;
  fit.frame = frame;
  fit.rmsBefore = rmsBefore;
  GridLineFit row, column;
  // A failure here leaves the cleared values and `estimated` false, which marks the frame as one
  // that averages must not include.
  if (!FitGridLine(context, 0, index, row) || !FitGridLine(context, 1, index, column)) return;
  fit.estimated = true;
  fit.i0 = row.centre, fit.j0 = column.centre;
  fit.u0 = row.value, fit.v0 = column.value;
  fit.gu = row.spacing, fit.gv = column.spacing;
  // The slope is used as the angle itself, which is close for small ones: a slope of 0.05 is an
  // angle of 0.04996.
  fit.roll = row.slope;

  if (context.options.fixCentre) {
    fit.u0 = fit.v0 = 0;
  } else {
    // A grid line through the lens centre stays straight: find where the bow changes sign, columns then rows.
    const IPoint lo = context.minIJ, hi = context.maxIJ;
    // The search for columns starts halfway to the grid's edge, and the division drops the
    // fraction: a lowest column of -9 starts it at -4.
    const auto iLo = StraightLine(context, lo.x / 2, 1, true, frame),
               iHi = StraightLine(context, hi.x / 2, -1, true, frame);
    MvPoint columnGrid, columnImage, rowGrid, rowImage;
    if (iLo && iHi && StraightLineCrossing(context, {*iLo, 0}, {*iHi, 0}, {0, 1}, columnGrid, columnImage, frame)) {
      const auto jLo = StraightLine(context, lo.y, 1, false, frame),
                 jHi = StraightLine(context, hi.y, -1, false, frame);
      if (jLo && jHi && StraightLineCrossing(context, {0, *jLo}, {0, *jHi}, {1, 0}, rowGrid, rowImage, frame)) {
        // The straight column fixes the horizontal position and the straight row the vertical one.
        // They are written together, so if either search fails all four values from the
        // polynomials stay.
        fit.u0 = columnImage.x, fit.v0 = rowImage.y;
        fit.i0 = columnGrid.x, fit.j0 = rowGrid.y;
      }
    }
  }

  // The radial profile: seen radius against ideal radius.
  std::vector<double> r, excess;
  for (int k = 0; k < context.TrackerCount(); ++k) {
    if (!context.Observed(index, k)) continue;
    const GridTracker& g = context.trackers[size_t(k)];
    // This radius leaves out rotation and perspective, so their effect goes into the radial terms
    // until a later fit separates them.
    const double ideal = std::hypot(fit.gu * (g.i - fit.i0), fit.gv * (g.j - fit.j0));
    const MvPoint& o = context.Observation(index, k);
    r.push_back(ideal);
    excess.push_back(std::hypot(o.x - fit.u0, o.y - fit.v0) - ideal);
  }
  std::vector<double> c;
  // The lens sees a radius r at r + n2 r^3 + n3 r^4 + n4 r^5, so the excess has powers one higher
  // than the factor's. With n2 = -0.1 a point at 0.5 is seen 0.0125 nearer the centre.
  if (context.options.higherOrder) {
    FitPowers(r, excess, {3, 4, 5}, c);
    fit.n2 = c[0], fit.n3 = c[1], fit.n4 = c[2];
  } else {
    FitPowers(r, excess, {3, 4}, c);
    fit.n2 = c[0], fit.n3 = c[1], fit.n4 = 0;
  }
  double sum = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    const double e = excess[i] - (fit.n2 * std::pow(r[i], 3) + fit.n3 * std::pow(r[i], 4) + fit.n4 * std::pow(r[i], 5));
    sum += e * e;
  }
  // This error is purely radial: a tracker at the right distance from the centre but in the wrong
  // direction adds nothing.
  fit.rmsAfter = r.empty() ? kNaN : std::sqrt(sum / double(r.size()));
}
