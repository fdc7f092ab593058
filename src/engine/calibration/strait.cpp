/*
 * Scores a lens by how far the points picked along straight world lines fall from straightness
 * under it. Lines are collected point by point; RMSError then gives each line to a worker, which
 * turns its points into rays, fits a plane through the camera centre and searches that plane for
 * the image point nearest each pick. Workers only read the lines and the model, and write to
 * separate result slots. A scratch record must exist for each worker slot before the parallel run
 * starts.
 */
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
  explicit StraitClose(const MvLensSolver& solver) : solver_(solver) { Init(1); }
  /// The great circle and the target of the next point.
  void Aim(const Vector& a, const Vector& b, const MvPoint& target) { a_ = a, b_ = b, target_ = target; }
  // Radians either side of a, about 57 degrees; a is the point's own ray dropped onto the plane,
  // so the search starts close to the answer.
  double LowerLimit(int) override { return -1; }
  double UpperLimit(int) override { return 1; }
  int DifferenceKind(int) override { return kCentral; }
  double DiffStep() override { return 2.5e-7; }
  double Objective() override {
    const double theta = params[0];
    const MvPoint p = solver_.FromLens(solver_.model->RayToImage(nullptr, std::cos(theta) * a_ + std::sin(theta) * b_));
    // Scaling y by invAspect puts both axes in the same unit, half image widths.
    const double dx = p.x - target_.x, dy = (p.y - target_.y) * solver_.invAspect;
    return dx * dx + dy * dy;
  }

 private:
  const MvLensSolver& solver_;
  Vector a_, b_;
  MvPoint target_;
};

}  // namespace

struct Strait::Scratch {
  explicit Scratch(const MvLensSolver& solver) : close(solver) {}
  Matrix rays, normal;
  std::vector<Vector> list;
  StraitClose close;
};

// The lines' sums, one line a chunk, each worker with its own scratch record.
class StraitRMSTask final : public ParallelTask {
 public:
  StraitRMSTask(const Strait& solver, std::vector<double>& errors, std::vector<double>& dofs)
      : solver_(solver), errors_(errors), dofs_(dofs) {}
  void Run(int first, int count, int worker) override {
    Strait::Scratch& scratch = *solver_.scratch_[size_t(worker)];
    for (int i = first; i < first + count; ++i)
      errors_[size_t(i)] = solver_.LineSum(solver_.lines_[size_t(i)], scratch, dofs_[size_t(i)]);
  }

 private:
  const Strait& solver_;
  std::vector<double>& errors_;
  std::vector<double>& dofs_;
};

Strait::Strait(MrvI& scene, int object) : MvLensSolver(scene, object) { EnsureScratch(GetParallelThreadCount()); }

// Defaulted here because Scratch is incomplete in the header, and destroying its unique_ptr needs
// the full type.
Strait::~Strait() = default;

void Strait::EnsureScratch(int count) {
  while (int(scratch_.size()) < std::max(count, 1)) scratch_.push_back(std::make_unique<Scratch>(*this));
}

std::vector<int> Strait::GetTrackers() const { return Trackers(scene).ObjTrackers(object); }

void Strait::AddPoint(const MvPoint& point) {
  if (!lines_.empty()) lines_.back().push_back(point);
}

void Strait::CullLine() {
  if (!lines_.empty() && lines_.back().size() <= 2) lines_.pop_back();
}

double Strait::LineSum(const std::vector<MvPoint>& line, Scratch& scratch, double& dof) const {
  const int n = int(line.size());
  if (n < 3 || !model) return 0;
  Matrix& rays = scratch.rays;
  std::vector<Vector>& list = scratch.list;
  rays = Matrix(n, 3);
  list.resize(size_t(n));
  for (int j = 0; j < n; ++j) {
    const Vector r = ImageToRay(line[size_t(j)]);
    list[size_t(j)] = r;
    rays(j, 0) = r.x, rays(j, 1) = r.y, rays(j, 2) = r.z;
  }
  Matrix& normal = scratch.normal;
  // The plane's normal is the direction most nearly perpendicular to all the rays. A negative
  // result drops the line from both sums.
  if (rays.SvdNullVector(normal) < 0) return 0;
  const Vector N = Normalized(Vector{normal[0], normal[1], normal[2]});
  StraitClose& close = scratch.close;
  double sum = 0;
  for (int j = 0; j < n; ++j) {
    const Vector& r = list[size_t(j)];
    // With N = (0, 0, 1) and r = (0.6, 0, 0.8), a is (1, 0, 0) and b is (0, -1, 0).
    const Vector a = Normalized(r - N * Dot(N, r)), b = Normalized(Cross(a, N));
    close.Aim(a, b, line[size_t(j)]);
    double x[1] = {0};
    close.Minimize(x);
    // Minimize leaves its answer in scaled form, so it is mapped back to an angle before the
    // distance is taken there.
    close.params[0] = close.centre[0] + close.halfRange[0] * x[0];
    sum += close.Objective();
  }
  // A plane through the centre has two free angles, so 5 points leave 3 degrees of freedom.
  dof += n - 2;
  return sum;
}

double Strait::RMSError() {
  if (lines_.empty() || !model) return 0;
  std::vector<double> errors(lines_.size(), 0), dofs(lines_.size(), 0);
  // A server made since the solver was knows more workers.
  EnsureScratch(ParallelSlotCount());
  StraitRMSTask task(*this, errors, dofs);
  RunParallel(task, int(lines_.size()), 1);
  const double error = PairwiseSum(errors.data(), int(errors.size())), dof = PairwiseSum(dofs.data(), int(dofs.size()));
  if (dof == 0) return 0;
  // From half widths to pixels: a sum of 0.0004 over 4 degrees of freedom gives 0.01, or 9.6
  // pixels at width 1920.
  return std::sqrt(error / dof) * imageWidth * 0.5;
}

std::optional<double> Strait::LineError(int line) {
  if (line < 0 || line >= LineCount()) return std::nullopt;
  double dof = 0;
  EnsureScratch(1);
  const double sum = LineSum(lines_[size_t(line)], *scratch_[0], dof);
  return dof == 0 ? 0 : std::sqrt(sum / dof);
}
