/*
 * Builds the residuals of geometric constraints together with their derivatives. An Add call sums
 * its relation into the value and queues one slope per unknown; a commit then hands the queued
 * slopes and the negated value to the rows. Slopes are dropped for fixed unknowns and while the
 * rows are not building, but the value is still summed, so the same calls also measure the error.
 * Each equation must be committed before it is destroyed.
 */
#include "engine/constraints/cns_equations.h"

#include <cmath>

#include "core/os/assertion.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/crank_object.h"
#include "engine/constraints/cns_trace.h"

namespace {

// The matrix u v', whose entry (i, j) is u_i v_j; the order of the arguments matters wherever u
// and v differ.
Matrix3 Outer(const Vector& u, const Vector& v) { return Matrix3::FromColumns(u * v.x, u * v.y, u * v.z); }

}  // namespace

// A pegged tracker is held where it is pegged: its observations may not move its locked axes, and no constraint moves
// it either.
CnsUnknown TrackerUnknown(const CrankTracker& tracker) {
  // One locked axis is enough to hold all three columns. The -1 makes Slope skip the tracker,
  // while its position still counts in the residual.
  return {tracker.linkAxisLock != 0 ? -1 : tracker.pCol, TrackerUnit(tracker)};
}

Matrix3 NormalizeJacobian(const Vector& v) {
  const double length = Length(v);
  // Written as a negation so that a NaN length also gives the zero matrix. For v = (0, 0, 2) the
  // result is diag(1/2, 1/2, 0): a change along v does not turn it.
  if (!(length > 0)) return {};
  return Matrix3::Identity() * (1 / length) - Outer(v, v) * (1 / (length * length * length));
}

void CnsEqn::Slope(CnsUnknown unknown, const Vector& gradient) {
  if (unknown.column < 0 || !rows_.Building()) return;
  // The gradient is per unit of the quantity, the slope per unit of its column: a gradient of 0.5
  // with a unit of 200 gives 100.
  Vector slope = gradient * unknown.unit;
  // This needs `along` at unit length. A slope of (3, 4, 0) along (1, 0, 0) becomes (0, 4, 0), so
  // the solve is not credited with a stretch that renormalising would undo.
  if (unknown.unitDirection) slope -= unknown.along * Dot(unknown.along, slope);
  terms_.push_back({unknown.column, slope});
}

// Where a value depends on several unknowns, pass it once and add the other gradients with a value
// of 0, or it is counted twice.
void CnsEqn::AddTerm(double value, CnsUnknown unknown, const Vector& gradient) {
  value_ += value;
  Slope(unknown, gradient);
}

// A constant A with a default unknown picks out components of B: A = (1, 0, 0) with x = -1
// subtracts B.x and adds no slope for A.
void CnsEqn::AddDot(const Vector& A, CnsUnknown a, const Vector& B, CnsUnknown b, double x) {
  value_ += x * Dot(A, B);
  Slope(a, B * x);
  Slope(b, A * x);
}

void CnsEqn::AddOffsetDot(const Vector& P, CnsUnknown a, const Vector& Q, CnsUnknown b, const Vector& n, CnsUnknown c) {
  value_ += Dot(P - Q, n);
  Slope(a, n);
  Slope(b, -n);
  Slope(c, P - Q);
}

void CnsEqn::AddPlaneHeight(const Vector& P, CnsUnknown a, CnsUnknown b, const Transform& pose, CnsUnknown c,
                            Vector O) {
  const Vector k = pose.row[1], delta = P - O;
  value_ += Dot(delta, k);
  Slope(a, k);
  Slope(b, -k);
  // k turns to k + d x k, so (P - O).k changes by (k x (P - O)).d.
  Slope(c, Cross(k, delta));
}

void CnsEqn::SetUnitLength(const Vector& v, CnsUnknown index) {
  // The value is assigned while slopes queued earlier stay, so this belongs on a fresh equation. A
  // |v|^2 of 1.21 gives 0.21.
  value_ = Dot(v, v) - 1;
  Slope(index, v * 2);
}

void CnsEqn::AddDistanceRatio(const Vector& A, CnsUnknown a, const Vector& B, CnsUnknown b, const Vector& U, double x,
                              CnsUnknown c, const Vector& V, CnsUnknown d) {
  const Vector d1 = A - B, d2 = U - V;
  const double l1 = Length(d1), l2 = Length(d2);
  // Lengths 6 and 3 with x = 2 give 6 / (2 * 3) - 1 = 0. Being a ratio, the residual does not
  // depend on the scale of the scene.
  value_ += l1 / (x * l2) - 1;
  const Vector g1 = l1 > 0 ? d1 * (1 / (l1 * l2 * x)) : Vector{};
  const Vector g2 = d2 * (l1 / (x * l2 * l2 * l2));
  Slope(a, g1);
  Slope(b, -g1);
  Slope(c, -g2);
  Slope(d, g2);
}

void CnsEqn::AddLineCosine(const Vector& A, CnsUnknown a, const Vector& B, CnsUnknown b, const Vector& U, CnsUnknown c,
                           const Vector& V, CnsUnknown d) {
  const Vector d1 = A - B, d2 = U - V;
  // A line of zero length gets a zero direction: it adds 0 to the cosine, and all four slopes
  // vanish with it.
  const double f1 = Length(d1) > 0 ? 1 / Length(d1) : 0, f2 = Length(d2) > 0 ? 1 / Length(d2) : 0;
  const Vector u1 = d1 * f1, u2 = d2 * f2;
  value_ += Dot(u1, u2);
  // By the symmetric Jacobians of the normalisations: d(u1.u2)/dA = J1 u2.
  const Vector g1 = NormalizeJacobian(d1) * u2, g2 = NormalizeJacobian(d2) * u1;
  Slope(a, g1);
  Slope(b, -g1);
  Slope(c, g2);
  Slope(d, -g2);
}

// The children's Jacobians are already taken by their columns, world size included for a spacing,
// so the unknowns below keep a unit of 1; another factor would scale them twice.
void CnsEqn::AddAxisDot(const CnsTrace& X1, const CnsTrace& X2, double x) {
  int c1, c2;
  Vector e1, e2;
  Matrix3 J1, J2;
  X1.AxisAndJacobian(&c1, &e1, &J1);
  X2.AxisAndJacobian(&c2, &e2, &J2);
  value_ += x * Dot(e1, e2);
  // d(e1.e2) = e2' J1 d1 + e1' J2 d2.
  Slope({c1}, J1.Transposed() * e2 * x);
  Slope({c2}, J2.Transposed() * e1 * x);
}

CnsEqn::~CnsEqn() {
  // Without this check a forgotten commit would drop the relation from the solve unnoticed.
  if (!committed_) AssertFailed("committed");
}

void CnsEqn::Commit() {
  committed_ = true;
  std::vector<int> cols;
  std::vector<Vector> grads;
  for (const Term& term : terms_) cols.push_back(term.column), grads.push_back(term.slope);
  // The right side is -r because the step d should satisfy r + J d = 0: a residual of 0.2 with
  // slope 1 asks for a step of -0.2. The value is kept, so Value() can still be read afterwards.
  rows_.Gradient(cols, grads, -value_, weight_);
  terms_.clear();
}

void CnsEqn::CommitSteering() {
  committed_ = true;
  // Slopes go in one column at a time and EndSteering closes the row, so no other row may be
  // started in between.
  for (const Term& term : terms_) rows_.Columns(term.column, term.slope);
  rows_.EndSteering(-value_, weight_);
  terms_.clear();
}

void CnsEqn3::Slope(CnsUnknown unknown, const Matrix3& jacobian) {
  if (unknown.column < 0 || !rows_.Building()) return;
  Matrix3 slope = jacobian * unknown.unit;
  if (unknown.unitDirection) {
    // Row i of the Jacobian is the gradient of residual i, so each row loses its part along the
    // direction, as the scalar slope does.
    for (Vector& row : slope.row) row -= unknown.along * Dot(unknown.along, row);
  }
  terms_.push_back({unknown.column, slope});
}

void CnsEqn3::AddTerm(const Vector& value, CnsUnknown unknown, const Matrix3& jacobian) {
  value_ += value;
  Slope(unknown, jacobian);
}

void CnsEqn3::AddPointPlusScaled(const Vector& P, CnsUnknown a, const Vector& Q, CnsUnknown b, double x) {
  value_ += P + Q * x;
  Slope(a, Matrix3::Identity());
  Slope(b, Matrix3::Identity() * x);
}

void CnsEqn3::AddAxisSum(const CnsTrace& X1, const CnsTrace& X2, double alpha, double beta) {
  int c1, c2;
  Vector e1, e2;
  Matrix3 J1, J2;
  X1.AxisAndJacobian(&c1, &e1, &J1);
  X2.AxisAndJacobian(&c2, &e2, &J2);
  // The sign makes lines of opposite sense cancel: e1 = (1, 0, 0) and e2 = (-1, 0, 0) with alpha =
  // beta = 1 sum to zero. It is chosen anew on each call and treated as constant in the slopes.
  const double second = Dot(e1, e2) < 0 ? beta : -beta;
  value_ += e1 * alpha + e2 * second;
  Slope({c1}, J1 * alpha);
  Slope({c2}, J2 * second);
}

void CnsEqn3::AddLineOffset(const Vector& P, CnsUnknown a, const Vector& n, CnsUnknown b, const Vector& Q,
                            CnsUnknown c) {
  const Vector d = P - Q;
  const double k = Dot(n, d);
  // Only the part across the line remains: d = (3, 4, 0) and n = (1, 0, 0) give k = 3 and (0, 4,
  // 0).
  value_ += d - n * k;
  const Matrix3 across = Matrix3::Identity() - Outer(n, n);
  Slope(a, across);
  Slope(b, (Outer(n, d) + Matrix3::Identity() * k) * -1);
  Slope(c, across * -1);
}

void CnsEqn3::AddLineOffsetFree(const Vector& P, CnsUnknown a, const Vector& v, CnsUnknown b, const Vector& Q,
                                CnsUnknown c) {
  const double length = Length(v);
  // With a zero v, n is zero and `across` is the identity, so the residual becomes the whole of P
  // - Q and v gets no slope.
  const Vector n = length > 0 ? v * (1 / length) : Vector{}, d = P - Q;
  const double k = Dot(n, d);
  value_ += d - n * k;
  const Matrix3 across = Matrix3::Identity() - Outer(n, n);
  Slope(a, across);
  // Through n = v / |v|: the slope by n times the normalisation's derivative.
  Slope(b, (Outer(n, d) + Matrix3::Identity() * k) * -1 * NormalizeJacobian(v));
  Slope(c, across * -1);
}

void CnsEqn3::AddPointMinusLine(const Vector& A, CnsUnknown a, const Vector& B, CnsUnknown b, const Vector& E, double x,
                                CnsUnknown c) {
  value_ += A - (B * x + E);
  Slope(a, Matrix3::Identity());
  Slope(b, Matrix3::Identity() * -x);
  Slope(c, Matrix3::Identity() * -1);
}

void CnsEqn3::AddBoxCorner(const Vector& P, CnsUnknown a, const Vector& L, const Transform& pose, CnsUnknown move,
                           CnsUnknown turn, const Vector& S, CnsUnknown size) {
  // u leaves out the translation, because the turn acts about pose.t. Its slope is -[u]x since d x
  // u = -(u x d).
  const Vector u = TransformDirection({L.x * S.x, L.y * S.y, L.z * S.z}, pose);
  value_ += u + pose.t - P;
  Slope(a, Matrix3::Identity() * -1);
  Slope(move, Matrix3::Identity());
  Slope(turn, Matrix3::Skew(u) * -1);
  // Component i of u is sum_j L_j S_j R[j][i].
  Slope(size, Matrix3::FromColumns(pose.row[0] * L.x, pose.row[1] * L.y, pose.row[2] * L.z));
}

void CnsEqn3::AddScaledLocalPoint(const Vector& P, CnsUnknown a, const Vector& v, const Transform& pose,
                                  CnsUnknown move, CnsUnknown turn, double s, CnsUnknown scale) {
  // g is kept unscaled as the derivative by s, while the turn needs the scaled u. The scale's
  // second and third columns get zero slopes; PinUnusedColumns can hold such columns.
  const Vector g = TransformDirection(v, pose), u = g * s;
  value_ += u + pose.t - P;
  Slope(a, Matrix3::Identity() * -1);
  Slope(move, Matrix3::Identity());
  Slope(turn, Matrix3::Skew(u) * -1);
  Slope(scale, Matrix3::FromColumns(g, {}, {}));
}

void CnsEqn3::AddCirclePoint(const Vector& P, CnsUnknown a, const Vector& Q, CnsUnknown b, const Transform& pose,
                             CnsUnknown turn, double radius, CnsUnknown radiusUnknown) {
  AddRoundPoint(P, a, Q, b, pose, turn, radius, radiusUnknown, false);
}

void CnsEqn3::AddCylinderPoint(const Vector& P, CnsUnknown a, const Vector& Q, CnsUnknown b, const Transform& pose,
                               CnsUnknown turn, double radius, CnsUnknown radiusUnknown) {
  AddRoundPoint(P, a, Q, b, pose, turn, radius, radiusUnknown, true);
}

void CnsEqn3::AddRoundPoint(const Vector& P, CnsUnknown a, const Vector& Q, CnsUnknown b, const Transform& pose,
                            CnsUnknown turn, double radius, CnsUnknown radiusUnknown, bool cylinder) {
  // Local coordinates l = M' (P - Q), M's columns being the pose's axes (its rows).
  const Vector delta = P - Q;
  const Matrix3 toLocal = Matrix3::RowsOf(pose);
  const Vector l = toLocal * delta;
  const double rho = std::hypot(l.x, l.y);
  // The in-plane residual points radially and is as long as the distance to the circle: l = (3, 4,
  // 2) with radius 4 has rho = 5 and shrink = 0.8, giving (0.6, 0.8, 2), or 0 for z on a cylinder.
  // On the axis there is no radial direction, and the substitutes avoid dividing by zero.
  const double shrink = rho > 0 ? radius / rho : 0, rho3 = rho > 0 ? rho * rho * rho : 1;
  value_ += {l.x * (1 - shrink), l.y * (1 - shrink), cylinder ? 0 : l.z};
  // K is the derivative of the residual by l. For a cylinder its last row is zero, which leaves
  // sliding along the axis free.
  Matrix3 K{{{1 - radius * l.y * l.y / rho3, radius * l.x * l.y / rho3, 0},
             {radius * l.x * l.y / rho3, 1 - radius * l.x * l.x / rho3, 0},
             {0, 0, cylinder ? 0.0 : 1.0}}};
  if (!(rho > 0)) K = Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, cylinder ? 0.0 : 1.0}}};
  const Matrix3 G = K * toLocal;
  Slope(a, G);
  Slope(b, G * -1);
  // The axes turn as e -> e + d x e, so l_i = e_i . delta changes by (e_i x delta) . d: row i of M' [delta]x.
  Slope(turn, G * Matrix3::Skew(delta));
  Slope(radiusUnknown, Matrix3::FromColumns(rho > 0 ? Vector{-l.x / rho, -l.y / rho, 0} : Vector{}, {}, {}));
}

void CnsEqn3::AddAxisLinePoint(const Vector& P, CnsUnknown a, CnsUnknown b, const Transform& pose, CnsUnknown c,
                               Vector O) {
  const Vector delta = P - O;
  const Matrix3 toLocal = Matrix3::RowsOf(pose);
  const Vector l = toLocal * delta;
  value_ += {0, l.y, l.z};
  // The zero first row matches the zero residual: a point at l = (5, 0.1, -0.2) is pulled by the
  // last two only, wherever it lies along the line.
  const Matrix3 G = Matrix3{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}} * toLocal;
  Slope(a, G);
  Slope(b, G * -1);
  // As for a round point: the axes turn as e -> e + d x e.
  Slope(c, G * Matrix3::Skew(delta));
}

void CnsEqn3::AddParallelLines(const Vector& A, CnsUnknown a, const Vector& B, CnsUnknown b, const Vector& U,
                               CnsUnknown c, const Vector& V, CnsUnknown d) {
  const Vector d1 = A - B, d2 = U - V;
  const Vector u1 = Length(d1) > 0 ? d1 * (1 / Length(d1)) : Vector{};
  const Vector u2 = Length(d2) > 0 ? d2 * (1 / Length(d2)) : Vector{};
  // The second line is turned to face the first.
  const double t = Dot(u1, u2) < 0 ? 1 : -1;
  // For lines at an angle a below 90 degrees the residual has length 2 sin(a / 2), about 0.174 at
  // 10 degrees, so it acts nearly as the angle in radians.
  value_ += u1 + u2 * t;
  const Matrix3 j1 = NormalizeJacobian(d1), j2 = NormalizeJacobian(d2);
  Slope(a, j1);
  Slope(b, j1 * -1);
  Slope(c, j2 * t);
  Slope(d, j2 * -t);
}

void CnsEqn3::AddFarBlend(const Vector& T, CnsUnknown a, const Vector& S, CnsUnknown b, const Vector& H, double f,
                          CnsUnknown c, double k, CnsUnknown e) {
  const Vector X = H * f + S * ((1 - f) * k);
  // N is (I - n n') / |X|, the derivative of X / |X|.
  const Matrix3 N = NormalizeJacobian(X);
  // Normalising removes the length of X, so only its direction matters. At f = 0, X is k S and N S
  // is zero, so k then has no slope; f itself is a fixed number here.
  value_ += Normalized(X) - T;
  Slope(a, Matrix3::Identity() * -1);
  Slope(b, N * ((1 - f) * k));
  Slope(c, N * f);
  Slope(e, Matrix3::FromColumns(N * S * (1 - f), {}, {}));
}

CnsEqn3::~CnsEqn3() {
  if (!committed_) AssertFailed("committed");
}

void CnsEqn3::Commit() {
  committed_ = true;
  std::vector<int> cols;
  std::vector<Matrix3> jacs;
  for (const Term& term : terms_) cols.push_back(term.column), jacs.push_back(term.slope);
  // The three residuals go in as one block under a single weight, with the sign as in the scalar
  // commit.
  rows_.Block(cols, jacs, -value_, weight_);
  terms_.clear();
}
