#include "engine/calibration/strait.h"

#include <cmath>

#include "core/base/parallel.h"
#include "core/math/mat_view.h"
#include "core/math/matrix.h"
#include "core/math/varmet.h"
#include "scene/items/tracker_access.h"

namespace {

// The image point nearest a target along the great circle cos(theta) a + sin(theta) b of one line's plane.
class StraitClose final : public VarMet {
 public:
  StraitClose(const MvLensSolver& solver, const Vector& a, const Vector& b, const MvPoint& target)
      : solver_(solver), a_(a), b_(b), target_(target) {}
  double LowerLimit(int) override { return -1; }
  double UpperLimit(int) override { return 1; }
  int DifferenceKind(int) override { return kCentral; }
  double DiffStep() override { return 2.5e-7; }
  double Objective() override {
    const double theta = params[0];
    const MvPoint p = solver_.FromLens(solver_.model->RayToImage(nullptr, std::cos(theta) * a_ + std::sin(theta) * b_));
    const double dx = p.x - target_.x, dy = (p.y - target_.y) * solver_.invAspect;
    return dx * dx + dy * dy;
  }

 private:
  const MvLensSolver& solver_;
  Vector a_, b_;
  MvPoint target_;
};

// Pairwise sums, for accuracy over many terms.
double PairwiseSum(std::vector<double> values) {
  size_t n = values.size();
  if (n == 0) return 0;
  while (n > 1) {
    size_t half = 1;
    while (half * 2 < n) half *= 2;
    AddDoubles(values.data(), values.data() + half, int(n - half));
    n = half;
  }
  return values[0];
}

}  // namespace

Strait::Strait(MrvI& scene, int object) : MvLensSolver(scene, object) {}

std::vector<int> Strait::GetTrackers() const { return Trackers(scene).ObjTrackers(object); }

void Strait::AddPoint(const MvPoint& point) {
  if (!lines_.empty()) lines_.back().push_back(point);
}

void Strait::CullLine() {
  if (!lines_.empty() && lines_.back().size() <= 2) lines_.pop_back();
}

double Strait::LineSum(const std::vector<MvPoint>& line, double& dof) const {
  const int n = int(line.size());
  if (n < 3 || !model) return 0;
  Matrix rays(n, 3);
  std::vector<Vector> list(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    const Vector r = ImageToRay(line[size_t(j)]);
    list[size_t(j)] = r;
    rays(j, 0) = r.x, rays(j, 1) = r.y, rays(j, 2) = r.z;
  }
  Matrix normal;
  if (rays.SvdNullVector(normal) < 0) return 0;
  const Vector N = Normalized(Vector{normal[0], normal[1], normal[2]});
  double sum = 0;
  for (int j = 0; j < n; ++j) {
    const Vector& r = list[size_t(j)];
    const Vector a = Normalized(r - N * Dot(N, r)), b = Normalized(Cross(a, N));
    StraitClose close(*this, a, b, line[size_t(j)]);
    close.Init(1);
    std::vector<double> x{0};
    close.Minimize(x);
    close.params[0] = close.centre[0] + close.halfRange[0] * x[0];
    sum += close.Objective();
  }
  dof += n - 2;
  return sum;
}

double Strait::RMSError() {
  if (lines_.empty() || !model) return 0;
  std::vector<double> errors(lines_.size(), 0), dofs(lines_.size(), 0);
  ParallelFor(
      int(lines_.size()), [&](int i) { errors[size_t(i)] = LineSum(lines_[size_t(i)], dofs[size_t(i)]); }, 1);
  const double error = PairwiseSum(std::move(errors)), dof = PairwiseSum(std::move(dofs));
  if (dof == 0) return 0;
  return std::sqrt(error / dof) * imageWidth * 0.5;
}

std::optional<double> Strait::LineError(int line) {
  if (line < 0 || line >= LineCount()) return std::nullopt;
  double dof = 0;
  const double sum = LineSum(lines_[size_t(line)], dof);
  return dof == 0 ? 0 : std::sqrt(sum / dof);
}
