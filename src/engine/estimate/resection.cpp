#include "engine/estimate/resection.h"

#include <cmath>

#include "engine/estimate/estimate_support.h"

namespace {

struct Correspondence {
  Vector point;
  MvPoint ideal;
  bool far;
};

// The focal factor is what the resection finds, so the frame's own can't be trusted: observations are undistorted at
// a focal factor of 1 whatever the frame holds.
std::vector<Correspondence> Correspondences(const CrankObject& object, int frame) {
  const FrameUndistorter undistort(*object.lens, frame);
  std::vector<Correspondence> list;
  for (const auto& tracker : object.trackers) {
    if (!tracker->CountsAt(frame)) continue;
    list.push_back({tracker->pos, undistort.Ideal(tracker->obs[frame].Point(), 1), tracker->far});
  }
  return list;
}

// The 14 parameters: D by columns (p0..p8), the translation (p9..p11) and the focal scales fx, fy (p12, p13).
// u = (fx D0.X + p9) s and v = (fy D1.X + p10) s with s = 1 / (p11 - D2.X).
using Params = std::array<double, 14>;

Vector DRow(const Params& p, int row) { return {p[row], p[3 + row], p[6 + row]}; }

// Residual norm at p, and the Gauss-Newton step with soft rows toward a rotation and the lens's aspect.
double ProjectionPolishStep(const std::vector<Correspondence>& list, double aspect, const Params& p, Params& step) {
  const int rows = static_cast<int>(list.size()) * 2 + 7;
  Matrix jacobian(rows, 14), residual(rows, 1);
  int r = 0;
  for (const Correspondence& c : list) {
    const Vector d0 = DRow(p, 0), d1 = DRow(p, 1), d2 = DRow(p, 2);
    // A far tracker is a direction, a point at infinity: the translation moves none of its image, so it drops out of
    // both the projection and the derivatives (p9, p10, p11 have zero columns in its rows).
    const double t = c.far ? 0 : 1;
    const double a0 = Dot(d0, c.point), a1 = Dot(d1, c.point), a2 = Dot(d2, c.point);
    const double denominator = t * p[11] - a2, s = 1 / denominator;
    const double u = (p[12] * a0 + t * p[9]) * s, v = (p[13] * a1 + t * p[10]) * s;
    double* ju = jacobian.Row(r);
    double* jv = jacobian.Row(r + 1);
    for (int k = 0; k < 3; ++k) {
      ju[3 * k + 0] = p[12] * c.point[k] * s;
      ju[3 * k + 2] = u * s * c.point[k];
      jv[3 * k + 1] = p[13] * c.point[k] * s;
      jv[3 * k + 2] = v * s * c.point[k];
    }
    ju[9] = t * s;
    ju[11] = -u * s * t;
    jv[10] = t * s;
    jv[11] = -v * s * t;
    ju[12] = a0 * s;
    jv[13] = a1 * s;
    residual[r] = c.ideal.x - u;
    residual[r + 1] = c.ideal.y - v;
    r += 2;
  }
  constexpr double kSoft = 0.1;
  for (int k = 0; k < 3; ++k, ++r) {
    const Vector row = DRow(p, k);
    residual[r] = kSoft * (1 - LengthSquared(row));
    for (int j = 0; j < 3; ++j) jacobian(r, 3 * j + k) = 2 * kSoft * row[j];
  }
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& [a, b] : pairs) {
    residual[r] = -kSoft * (p[3 * a] * p[3 * b] + p[3 * a + 1] * p[3 * b + 1] + p[3 * a + 2] * p[3 * b + 2]);
    for (int j = 0; j < 3; ++j) {
      jacobian(r, 3 * a + j) = kSoft * p[3 * b + j];
      jacobian(r, 3 * b + j) = kSoft * p[3 * a + j];
    }
    ++r;
  }
  residual[r] = kSoft * (aspect * p[12] + p[13]);
  jacobian(r, 12) = -kSoft * aspect;
  jacobian(r, 13) = -kSoft;
  double norm = 0;
  for (int i = 0; i < rows; ++i) norm += residual[i] * residual[i];
  Matrix x;
  if (jacobian.SvdSolve(x, residual, nullptr, -1e-6) < 0) {
    step.fill(0);
    return 0;
  }
  for (int i = 0; i < 14; ++i) step[i] = x[i];
  return std::sqrt(norm);
}

double Norm(const Params& p) {
  double sum = 0;
  for (const double v : p) sum += v * v;
  return std::sqrt(sum);
}

}  // namespace

bool ResectFromTrackers(const CrankObject& object, int frame, Matrix& projection) {
  const std::vector<Correspondence> list = Correspondences(object, frame);
  const int n = static_cast<int>(list.size());
  if (n < 6) return false;
  Matrix system(2 * n, 12);
  for (int i = 0; i < n; ++i) {
    const Vector& x = list[i].point;
    const MvPoint& p = list[i].ideal;
    const double h[4] = {x.x, x.y, x.z, 1};
    for (int k = 0; k < 4; ++k) {
      system(2 * i, k) = h[k];
      system(2 * i, 8 + k) = -p.x * h[k];
      system(2 * i + 1, 4 + k) = h[k];
      system(2 * i + 1, 8 + k) = -p.y * h[k];
    }
  }
  Matrix null;
  if (system.SvdNullVector(null) < 0) return false;
  const Vector& last = list.back().point;
  const double sign = null[8] * last.x + null[9] * last.y + null[10] * last.z + null[11] < 0 ? -1 : 1;
  projection.Resize(3, 4);
  for (int i = 0; i < 12; ++i) projection[i] = sign * null[i];
  return true;
}

double DecomposeProjection(const CrankObject& object, int frame, Matrix& projection, Matrix3& rotation,
                           Vector& position) {
  const auto rowLength = [&](int i) { return std::hypot(projection(i, 0), projection(i, 1), projection(i, 2)); };
  const double scale = rowLength(2);
  if (scale > 0) {
    for (size_t i = 0; i < projection.Count(); ++i) projection[i] /= scale;
  }
  const double t0 = projection(0, 3), t1 = projection(1, 3), t2 = projection(2, 3);
  const double rho0 = rowLength(0), rho1 = rowLength(1), rho2 = rowLength(2);
  const double factors[3] = {1 / rho0, -1 / rho1, -1 / rho2};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) projection(i, j) *= factors[i];
  }
  Params p{};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) p[3 * col + row] = projection(row, col);
  }
  p[9] = t0;
  p[10] = t1;
  p[11] = t2;
  p[12] = rho0;
  p[13] = -rho1;

  const std::vector<Correspondence> list = Correspondences(object, frame);
  const double aspect = object.lens->aspect;
  Params step{}, trialStep{};
  double cost = ProjectionPolishStep(list, aspect, p, step), h = 1;
  constexpr int kMaxPolish = 10000;  // the step shrinks geometrically, so this is only a guard against NaN
  for (int pass = 0; pass < kMaxPolish && h * Norm(step) > 1e-6; ++pass) {
    Params trial;
    for (int i = 0; i < 14; ++i) trial[i] = p[i] + h * step[i];
    const double trialCost = ProjectionPolishStep(list, aspect, trial, trialStep);
    if (!(trialCost <= cost)) {
      h *= 0.3;
      continue;
    }
    p = trial;
    step = trialStep;
    cost = trialCost;
    h = std::min(1.0, 1.8 * h);
  }
  // An exact rotation from D, by its angles.
  const Vector d0 = DRow(p, 0), d1 = DRow(p, 1), d2 = DRow(p, 2);
  const double alpha = std::atan2(-d1.z, d2.z), beta = std::atan2(d0.z, std::hypot(d0.x, d0.y));
  const double gamma = std::atan2(-d0.y, d0.x);
  rotation = Matrix3::Rx(alpha) * Matrix3::Ry(beta) * Matrix3::Rz(gamma);
  const Vector t{p[9] / p[12], p[10] / p[13], -p[11]};
  position = -rotation.TransposedTimes(t);
  return p[12];
}
