// RectiFit's polynomial grid fit: one rational polynomial from normalised grid coordinates (p, q) to the image,
//   x = Nx(p, q) / D(p, q),  y = Ny(p, q) / D(p, q),
// Nx and Ny with the 28 monomials p^i q^j of total degree up to 6 (by degree, then by falling power of p) and D = 1 +
// the nine of degree 1 to 3; the option's bits choose the degrees. Solved linearly, Nx - x (D - 1) = x, with the rows
// reweighted by the current denominator, and then sampled into a gap-free synthetic grid.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <set>

#include "core/base/log.h"
#include "core/math/matrix.h"
#include "engine/calibration/rectifit.h"

namespace {

// Fits one rational polynomial to the grid correspondences by repeated linear least squares, then
// replaces those correspondences with nodes sampled from it. FitPolynomial drives it all: it fixes
// the normalisation, has BuildPolySystem fill the weighted system, solves it up to 50 times with
// rescaled rows, reports the errors and walks outward from node (0, 0) through EvaluatePolynomial.
// All methods share one layout of coefs: 28 for x, 28 for y, then 9 for the denominator, whose
// constant 1 is implied. Normalisation must be set before the system is built, and LinearMapping
// also needs the output plan.
constexpr int kNumeratorTerms = 28, kDenominatorTerms = 9, kColumns = 2 * kNumeratorTerms + kDenominatorTerms;

struct Power {
  int p, q, degree;
};

// The monomials in column order.
std::vector<Power> Monomials() {
  // Terms come out as 1, p, q, p², pq, q² and so on, 1 + 2 + ... + 7 = 28 in all. Other code
  // relies on this order: index 1 is p, index 2 is q, and indices 1 to 9 are exactly the terms of
  // degree 1 to 3 used by the denominator.
  std::vector<Power> terms;
  for (int d = 0; d <= 6; ++d)
    for (int i = d; i >= 0; --i) terms.push_back({i, d - i, d});
  return terms;
}
const std::vector<Power>& Terms() {
  static const std::vector<Power> terms = Monomials();
  return terms;
}

// Degrees 0 and 1 cannot be switched off; bits 1 to 5 enable numerator degrees 2 to 6, and bits 8
// to 10 denominator degrees 1 to 3. So 0x302 gives a quadratic numerator over a quadratic
// denominator.
bool NumeratorEnabled(int flags, int degree) { return degree <= 1 || (flags >> (degree - 1) & 1); }
bool DenominatorEnabled(int flags, int degree) { return flags >> (7 + degree) & 1; }

double Monomial(const Power& t, double p, double q) { return std::pow(p, t.p) * std::pow(q, t.q); }

}  // namespace

// Point k fills row 2k for x and row 2k + 1 for y. The two rows use separate numerator columns but
// the same nine denominator columns, which ties both coordinates to one denominator.
void RectiFit::BuildPolySystem() {
  const size_t n = gridPoints.size();
  design.Resize(int(2 * n), kColumns);
  targets.Resize(int(2 * n), 1);
  weights.Resize(int(2 * n), 1);
  std::fill(weights.Data(), weights.Data() + weights.Count(), 1.0);
  for (size_t k = 0; k < n; ++k) {
    const double p = (gridPoints[k].x - normOffset[0]) * normScale[0],
                 q = (gridPoints[k].y - normOffset[1]) * normScale[1];
    // GridPoint converts to MvPoint by value, so this reference binds a temporary that lives until
    // the end of the loop body.
    const MvPoint& image = imagePoints[k];
    const double radius2 = image.x * image.x + image.y * image.y;
    // Modes 1 and 2 give points far from the image centre more pull. At image point (0.3, 0.4)
    // with offset 1 the weight is 1.5 in mode 1 and 1.25 in mode 2.
    const double w = weighting == 1 ? std::sqrt(radius2) + weightOffset : weighting == 2 ? radius2 + weightOffset : 1;
    double* rx = design.Row(int(2 * k));
    double* ry = design.Row(int(2 * k + 1));
    for (int c = 0; c < kNumeratorTerms; ++c) {
      const Power& t = Terms()[size_t(c)];
      if (!NumeratorEnabled(fitEnables, t.degree)) continue;
      rx[c] = w * Monomial(t, p, q);
      ry[kNumeratorTerms + c] = w * Monomial(t, p, q);
    }
    for (int c = 0; c < kDenominatorTerms; ++c) {
      const Power& t = Terms()[size_t(c + 1)];
      if (!DenominatorEnabled(fitEnables, t.degree)) continue;
      // The known image value multiplies the denominator terms, moved to the left side with a
      // minus sign; that is what keeps the system linear in all 65 unknowns.
      rx[2 * kNumeratorTerms + c] = -w * image.x * Monomial(t, p, q);
      ry[2 * kNumeratorTerms + c] = -w * image.y * Monomial(t, p, q);
    }
    targets[2 * k] = w * image.x;
    targets[2 * k + 1] = w * image.y;
    weights[2 * k] = weights[2 * k + 1] = w;
  }
}

// Needs design, targets and scales to be in the same state of weighting, and at least one point.
void RectiFit::ReportFitErrors(const Matrix& scales, const char* which) {
  const size_t n = gridPoints.size();
  std::vector<double> squares(n);
  for (size_t k = 0; k < n; ++k) {
    double residual[2];
    for (int r = 0; r < 2; ++r) {
      const double* row = design.Row(int(2 * k) + r);
      double value = 0;
      for (int c = 0; c < kColumns; ++c) value += row[c] * coefs[size_t(c)];
      // Row and target both carry the row's scale, so dividing by it takes the weighting out of
      // the reported figure.
      residual[r] = (value - targets[2 * k + size_t(r)]) / scales[2 * k + size_t(r)];
    }
    // Image coordinates run to ±aspect in x, so dividing by the aspect makes half the image width
    // the unit, for y as well; multiplying by srcWidth / 2 below then yields horizontal pixels.
    squares[k] = (residual[0] * residual[0] + residual[1] * residual[1]) / (srcAspect * srcAspect);
  }
  double sum = 0;
  for (const double s : squares) sum += s;
  std::vector<double> sorted = squares;
  std::sort(sorted.begin(), sorted.end());
  // Drops the worst floor(sqrt(n) / 2) points from the percentile: with 100 points 5 are dropped,
  // and the value reported at 95% is sorted[94].
  const size_t kept = n - size_t(std::floor(std::sqrt(double(n)) / 2));
  rmsError = std::sqrt(sum / double(n)) * srcWidth / 2;
  maxError = std::sqrt(sorted.back()) * srcWidth / 2;
  errorPercent = double(kept) * 100 / double(n);
  percentileError = std::sqrt(sorted[std::max<size_t>(kept, 1) - 1]) * srcWidth / 2;
  char line[200];
  std::snprintf(line, sizeof line, "RectiFit %s errors: RMS: %.3f, %.2f%%: %.3f, max: %.3f hpix\n", which, rmsError,
                errorPercent, percentileError, maxError);
  LogInfo(std::string(line, std::strlen(line) - 1));
  report += line;
}

void RectiFit::EvaluatePolynomial(double p, double q, MvPoint& image, double& dxdp, double& dydq) const {
  double nx = 0, ny = 0, den = 1, nxp = 0, nyq = 0, denp = 0, denq = 0;
  for (int c = 0; c < kNumeratorTerms; ++c) {
    const Power& t = Terms()[size_t(c)];
    const double m = Monomial(t, p, q);
    // The exponent test avoids pow(0, -1), which would turn the product into 0 times infinity, a
    // NaN, on the axes.
    const double mp = t.p > 0 ? t.p * std::pow(p, t.p - 1) * std::pow(q, t.q) : 0;
    const double mq = t.q > 0 ? t.q * std::pow(p, t.p) * std::pow(q, t.q - 1) : 0;
    nx += coefs[size_t(c)] * m, nxp += coefs[size_t(c)] * mp;
    ny += coefs[size_t(kNumeratorTerms + c)] * m, nyq += coefs[size_t(kNumeratorTerms + c)] * mq;
    if (c >= 1 && c <= kDenominatorTerms) {
      const double d = coefs[size_t(2 * kNumeratorTerms + c - 1)];
      den += d * m, denp += d * mp, denq += d * mq;
    }
  }
  image = {nx / den, ny / den};
  // Quotient rule, with the already divided image value standing in for N / D. A zero denominator
  // is not caught here; FitPolynomial's node test rejects the resulting infinities and NaNs.
  dxdp = (nxp - image.x * denp) / den;
  dydq = (nyq - image.y * denq) / den;
}

void RectiFit::LogCoefficients() const {
  std::string text;
  char line[96];
  for (const char* name : {"X", "Y"}) {
    const int base = name[0] == 'X' ? 0 : kNumeratorTerms;
    for (int c = 0; c < kNumeratorTerms; ++c) {
      const Power& t = Terms()[size_t(c)];
      std::snprintf(line, sizeof line, "%s coef for x^%d * y^%d : %.10g\n", name, t.p, t.q, coefs[size_t(base + c)]);
      text += line;
    }
  }
  for (int c = 0; c < kDenominatorTerms; ++c) {
    const Power& t = Terms()[size_t(c + 1)];
    std::snprintf(line, sizeof line, "DEN coef for x^%d * y^%d : %.10g\n", t.p, t.q,
                  coefs[size_t(2 * kNumeratorTerms + c)]);
    text += line;
  }
  text += "DENOM";
  for (int c = 0; c < kDenominatorTerms; ++c) {
    std::snprintf(line, sizeof line, " %.10g", coefs[size_t(2 * kNumeratorTerms + c)]);
    text += line;
  }
  LogQuietText(text);
}

std::string RectiFit::LinearMapping() const {
  char line[160];
  std::string text;
  // Composes the pixel-to-grid map with the normalisation. With pixel scale 0.01 and offset 2,
  // normOffset 5 and normScale 0.1, the line reads Xp = 0.001 Xe - 0.3.
  std::snprintf(line, sizeof line, "Xp = Xe * %.8e + %.8e (Xe in edge-edge pixels)\n",
                normScale[0] * pixelToGridScale[0], normScale[0] * (pixelToGridOffset[0] - normOffset[0]));
  text += line;
  std::snprintf(line, sizeof line, "Yp = Ye * %.8e + %.8e (Ye in edge-edge pixels)\n",
                normScale[1] * pixelToGridScale[1], normScale[1] * (pixelToGridOffset[1] - normOffset[1]));
  return text + line;
}

void RectiFit::LogLinearMapping() const { LogQuietText(LinearMapping()); }

bool RectiFit::FitPolynomial() {
  const size_t n = gridPoints.size();
  // Four points give eight equations, against the six numerator unknowns that are always enabled.
  if (n < 4) return false;
  const bool fromFile = !dataFile.empty();
  if (fromFile) {
    normOffset[0] = normOffset[1] = 0, normScale[0] = normScale[1] = 1;
  } else {
    normOffset[0] = (gridRange[0] + gridRange[2]) / 2.0, normOffset[1] = (gridRange[1] + gridRange[3]) / 2.0;
    // One scale serves both axes, the geometric mean of the two that would fit each range to ±1. A
    // 20 by 10 cell range gives about 0.141, so p reaches ±1.41 and q ±0.71. The max keeps a
    // single row or column from dividing by zero.
    normScale[0] = normScale[1] =
        std::sqrt((2.0 / std::max(1, gridRange[2] - gridRange[0])) * (2.0 / std::max(1, gridRange[3] - gridRange[1])));
  }
  BuildPolySystem();
  coefs.assign(kColumns, 0);
  if (fromFile) {
    // Starts from the identity, so the "initial" report shows how far the file's two sides differ
    // before any fit.
    coefs[1] = 1;                    // p in Nx
    coefs[kNumeratorTerms + 2] = 1;  // q in Ny
    ReportFitErrors(weights, "initial");
  }
  std::vector<double> remembered = coefs;
  rowScales = weights;
  for (int k = 0; k < 50; ++k) {
    // Each pass multiplies the rows in place, so every fifth pass starts again from freshly built
    // ones to shed accumulated rounding.
    if (k % 5 == 4) {
      BuildPolySystem();
      rowScales = weights;
    }
    // Each row is weighted by its base weight over the current denominator.
    for (size_t r = 0; r < 2 * n; ++r) {
      double* row = design.Row(int(r));
      double dot = 0;
      for (int c = 0; c < kDenominatorTerms; ++c)
        dot += row[2 * kNumeratorTerms + c] * coefs[size_t(2 * kNumeratorTerms + c)];
      const double fresh = weights[r] / (1 + dot / rowScales[r]), factor = fresh / rowScales[r];
      // The row still carries its previous scale, so the factor replaces that scale instead of
      // compounding it. Row and target change together, which leaves the equation itself intact
      // and alters only its pull on the solution.
      for (int c = 0; c < kColumns; ++c) row[c] *= factor;
      targets[r] *= factor;
      rowScales[r] = fresh;
    }
    // The solve works on copies: the system is weighted again in the next pass.
    Matrix system = design, rhs = targets, x;
    // A failed solve ends the loop with the coefficients of the pass before.
    if (system.SvdSolve(x, rhs, nullptr, -1e-6) < 0) break;
    std::copy(x.Data(), x.Data() + kColumns, coefs.begin());
    LogCoefficients();
    double change = 0;
    for (int c = 0; c < kColumns; ++c) change += std::pow(coefs[size_t(c)] - remembered[size_t(c)], 2);
    remembered = coefs;
    if (std::sqrt(change) < 5e-12 || !(fitEnables & 0x300)) break;
  }
  ReportFitErrors(rowScales, "final");
  if (fromFile) {
    // The count is forced odd, so 18 becomes 19 and p steps by 2/19 per node, putting nodes -9 to
    // 9 within ±1. This must wait until the loop is over, because BuildPolySystem reads the same
    // normalisation.
    const int lines = (fileGridSize < 0 ? fileGridSize + 1 : fileGridSize) | 1;
    normOffset[0] = normOffset[1] = 0, normScale[0] = normScale[1] = 2.0 / lines;
  }

  // The synthetic grid: from node (0, 0) outward while the model stays increasing and inside the picture.
  ClearGrid();
  std::deque<std::pair<int, int>> queue{{0, 0}};
  std::set<std::pair<int, int>> taken;
  while (!queue.empty()) {
    const auto [X, Y] = queue.front();
    queue.pop_front();
    // Nodes are marked before they are tested, so a rejected one is not evaluated again when
    // another neighbour queues it.
    if (!taken.insert({X, Y}).second) continue;
    if (X < gridLimits[0] || X > gridLimits[2] || Y < gridLimits[1] || Y > gridLimits[3]) continue;
    MvPoint image;
    double dxdp, dydq;
    EvaluatePolynomial((X - normOffset[0]) * normScale[0], (Y - normOffset[1]) * normScale[1], image, dxdp, dydq);
    // Written as a negated conjunction so that NaN fails too. A rejected node queues no
    // neighbours, so the result is one connected patch around (0, 0), and it is empty if that node
    // fails.
    if (!(dxdp > 0 && dydq > 0 && std::abs(image.x * invAspect) <= 1 && std::abs(image.y) <= 1)) continue;
    gridPoints.push_back({double(X), double(Y)});
    imagePoints.push_back(image);
    for (const auto& [dx, dy] : {std::pair{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}})
      queue.emplace_back(X + dx, Y + dy);
  }
  BuildGridIndex();
  std::string enables = "Rectifit enables: ";
  for (int d = 2; d <= 6; ++d)
    if (NumeratorEnabled(fitEnables, d)) enables += char('0' + d);
  if (fitEnables & 0x700) {
    enables += 'D';
    for (int d = 1; d <= 3; ++d)
      if (DenominatorEnabled(fitEnables, d)) enables += char('0' + d);
  }
  char line[96];
  // Printed as X low, X high, Y low, Y high, the order of the option, whereas gridRange stores
  // both lows first.
  std::snprintf(line, sizeof line, "  grid %d %d %d %d\n", gridRange[0], gridRange[2], gridRange[1], gridRange[3]);
  report += enables + line;
  return true;
}
