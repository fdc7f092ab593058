// A frame's pose from solved trackers with no starting guess: the three-point pose problem solved by Newton's method
// from many starting centres spread over a sphere around the normalised points, for one or 32 fields of view, the
// distinct solutions polished against every observation and the best one kept.
//
// Here a point X is seen at (xc, yc, zc) = R (X - Q) and imaged at (u, v) = (-d xc / zc, d yc / zc), v being the
// ideal vertical coordinate divided by the aspect and d the focal value.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "core/base/parallel.h"
#include "core/math/matrix.h"
#include "engine/estimate/estimate_support.h"
#include "engine/estimate/frame_estimate.h"

namespace {

constexpr double kDegrees = std::numbers::pi / 180;

struct Candidate {
  double error = 0, d = 0;
  Vector q;
  Matrix3 r;
  int direction = 0;
  bool endOfRange = false;
  int iteration = 0;  ///< > 0 when the three-point solve converged to a proper rotation
  int copies = 0;
};

struct ResectContext {
  std::vector<MvPoint> image;
  std::vector<Vector> points;
  std::vector<double> weights;

  void MoveCorrespondence(int from, int to) {
    if (to >= from) return;
    std::rotate(image.begin() + to, image.begin() + from, image.begin() + from + 1);
    std::rotate(points.begin() + to, points.begin() + from, points.begin() + from + 1);
    std::rotate(weights.begin() + to, weights.begin() + from, weights.begin() + from + 1);
  }
};

Vector ImageRay(const MvPoint& p, double d) { return Normalized(Vector{p.x / d, -p.y / d, -1}); }

MvPoint Project(const Candidate& c, const Vector& x) {
  const Vector q = c.r * (x - c.q);
  return q.z == 0 ? MvPoint{1e10, 1e10} : MvPoint{-c.d * q.x / q.z, c.d * q.y / q.z};
}

double CandidateError(const ResectContext& context, const Candidate& c) {
  double sum = 0, weights = 0;
  for (size_t i = 0; i < context.points.size(); ++i) {
    const double w2 = context.weights[i] * context.weights[i];
    sum += w2 * LengthSquared(context.image[i] - Project(c, context.points[i]));
    weights += w2;
  }
  return std::sqrt(sum / weights);
}

// Newton's method on the centre, so that the angles between the three points seen from it match their rays.
void ThreePointPose(const ResectContext& context, Candidate& c) {
  const Vector rays[3] = {ImageRay(context.image[0], c.d), ImageRay(context.image[1], c.d),
                          ImageRay(context.image[2], c.d)};
  constexpr int kPairs[3][2] = {{1, 2}, {0, 1}, {0, 2}};
  double cosines[3];
  for (int k = 0; k < 3; ++k) cosines[k] = Dot(rays[kPairs[k][0]], rays[kPairs[k][1]]);
  Vector p = c.q;
  for (int iteration = 0; iteration < 16; ++iteration) {
    Matrix3 jacobian;
    Vector value;
    for (int k = 0; k < 3; ++k) {
      const Vector a = context.points[kPairs[k][0]] - p, b = context.points[kPairs[k][1]] - p;
      const double la = Length(a), lb = Length(b), f = Dot(a, b) / (la * lb);
      value[k] = f - cosines[k];
      jacobian[k] = -((b / (la * lb) - a * (f / (la * la))) + (a / (la * lb) - b * (f / (lb * lb))));
    }
    const double det = jacobian.Determinant();
    if (det == 0 || !std::isfinite(det)) break;
    // Cramer's rule for J step = -value.
    Vector step;
    for (int k = 0; k < 3; ++k) {
      Matrix3 m = jacobian;
      for (int row = 0; row < 3; ++row) m[row][k] = -value[row];
      step[k] = m.Determinant() / det;
    }
    // Far from the points the angles change slowly and a full step overshoots wildly: never go more than half way
    // toward them or away from them at once.
    const double reach = 0.5 * std::max(Length(p), 1.0);
    if (Length(step) > reach) step = step * (reach / Length(step));
    p += step;
    if (Length(step) < 1e-9) {
      c.q = p;
      const Matrix3 world = Matrix3::FromColumns(Normalized(context.points[0] - p), Normalized(context.points[1] - p),
                                                 Normalized(context.points[2] - p));
      const Matrix3 camera = Matrix3::FromColumns(rays[0], rays[1], rays[2]);
      if (std::abs(world.Determinant()) < 1e-300) break;
      c.r = camera * world.Inverse();
      const bool proper = c.r.Determinant() > 0;
      c.iteration = proper ? iteration : 0;
      c.copies = 1;
      return;
    }
  }
  c.iteration = -1;
}

// Gauss-Newton on small turns about the camera axes, the centre and, when asked, the focal value.
void PolishCandidate(const ResectContext& context, Candidate& c, bool withFocal) {
  const int n = static_cast<int>(context.points.size()), unknowns = withFocal ? 7 : 6;
  double previous = CandidateError(context, c), lambda = 1;
  for (int iteration = 0; iteration < 1000; ++iteration) {
    if (2 * n < unknowns) break;
    Matrix jacobian(2 * n, unknowns), residual(2 * n, 1);
    for (int i = 0; i < n; ++i) {
      const double w = context.weights[i];
      const Vector q = c.r * (context.points[i] - c.q);
      const MvPoint p = Project(c, context.points[i]);
      residual[2 * i] = w * (context.image[i].x - p.x);
      residual[2 * i + 1] = w * (context.image[i].y - p.y);
      const Vector du{-c.d / q.z, 0, c.d * q.x / (q.z * q.z)}, dv{0, c.d / q.z, -c.d * q.y / (q.z * q.z)};
      for (int k = 0; k < 3; ++k) {
        Vector axis;
        axis[k] = 1;
        const Vector byTurn = Cross(axis, q), byMove = -c.r.Column(k);
        jacobian(2 * i, k) = w * Dot(du, byTurn);
        jacobian(2 * i + 1, k) = w * Dot(dv, byTurn);
        jacobian(2 * i, 3 + k) = w * Dot(du, byMove);
        jacobian(2 * i + 1, 3 + k) = w * Dot(dv, byMove);
      }
      if (withFocal) {
        jacobian(2 * i, 6) = w * -q.x / q.z;
        jacobian(2 * i + 1, 6) = w * q.y / q.z;
      }
    }
    Matrix step;
    if (jacobian.SvdSolve(step, residual, nullptr, -1e-6) < 0) break;
    const Candidate before = c;
    double largest = 0;
    for (int k = 0; k < unknowns; ++k) largest = std::max(largest, std::abs(lambda * step[k]));
    c.q += Vector{step[3], step[4], step[5]} * lambda;
    c.r = Matrix3::Rx(lambda * step[0]) * Matrix3::Ry(lambda * step[1]) * Matrix3::Rz(lambda * step[2]) * c.r;
    if (withFocal) c.d += lambda * step[6];
    if (largest < 1e-6 || !std::isfinite(largest)) break;
    const double error = CandidateError(context, c);
    if (!(error <= previous)) {
      lambda *= 0.3;
      c = before;
      if (lambda < 1e-5) break;
      continue;
    }
    lambda = std::min(1.0, 2 * lambda);
    const bool stalled = iteration > 20 && (previous - error) / previous < 1e-8;
    previous = error;
    if (stalled) break;
  }
  c.error = CandidateError(context, c);
}

// Two solutions are one when their fields of view and centres agree this closely; centres that are one differ by
// less than kSameCentre along x.
constexpr double kSameCentre = 2e-7;
bool SameSolution(const Candidate& a, const Candidate& b) {
  return std::abs(a.d - b.d) < 0.001 && LengthSquared(a.q - b.q) <= 1e-14;
}

// Keeps one copy of each distinct solution, counting how often it was found.
void AddSolution(std::vector<Candidate>& list, const Candidate& c) {
  for (Candidate& other : list) {
    if (SameSolution(other, c)) {
      other.copies += c.copies;
      return;
    }
  }
  list.push_back(c);
}

// The basis triangle: the point furthest from the centroid, the one furthest along a direction turned by 60 degrees
// from it, and the one furthest from the line through the first and the centroid. False when they are in line.
bool ChooseBasis(ResectContext& context, const MvPoint& centroid) {
  const int n = static_cast<int>(context.image.size());
  const auto pickFrom = [&](int from, auto score) {
    int best = from;
    double bestScore = -1e300;
    for (int i = from; i < n; ++i) {
      const double s = score(context.image[i]);
      if (s > bestScore) {
        bestScore = s;
        best = i;
      }
    }
    context.MoveCorrespondence(best, from);
  };
  pickFrom(0, [&](const MvPoint& p) { return Distance(p, centroid); });
  const MvPoint toCentre = centroid - context.image[0];
  const double c60 = 0.5, s60 = std::sqrt(3.0) / 2;
  const MvPoint turned{toCentre.x * c60 - toCentre.y * s60, toCentre.x * s60 + toCentre.y * c60};
  pickFrom(1, [&](const MvPoint& p) { return Dot(p - centroid, turned); });
  const MvPoint line = Normalized(centroid - context.image[0]);
  pickFrom(2, [&](const MvPoint& p) { return std::abs(Cross(line, p - context.image[0])); });
  const double area = Cross(context.image[1] - context.image[0], context.image[2] - context.image[0]);
  if (area == 0) return false;
  if (area < 0) {
    std::swap(context.image[1], context.image[2]);
    std::swap(context.points[1], context.points[2]);
    std::swap(context.weights[1], context.weights[2]);
  }
  return true;
}

// Orders the solutions by starting direction, and within one direction from the narrowest field of view.
bool CompareCandidates(const Candidate& a, const Candidate& b) {
  return a.direction != b.direction ? a.direction < b.direction : a.d > b.d;
}

struct FieldOfView {
  double d;
  bool end;
};

// Carries each starting centre through the fields of view in turn, each solve starting where the last one of this
// direction converged; each starting centre keeps its own list of the distinct solutions it found, so that what is
// found does not depend on which worker took which centres.
class EvalSanctuaryTask : public ParallelTask {
 public:
  EvalSanctuaryTask(const ResectContext& context, const std::vector<FieldOfView>& fields,
                    const std::vector<Vector>& starts)
      : context_(context), fields_(fields), starts_(starts), found_(starts.size()) {}

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      std::vector<Candidate>& own = found_[size_t(i)];
      Candidate work;
      work.q = starts_[i];
      work.direction = i;
      // The one record goes through every field of view: a solve that converged, to a proper rotation or not, leaves
      // its centre there for the next.
      for (const FieldOfView& field : fields_) {
        work.d = field.d;
        work.endOfRange = field.end;
        ThreePointPose(context_, work);
        if (work.iteration > 0) AddSolution(own, work);
      }
    }
  }

  /// The starting centres' lists merged in their order, whichever workers took them: as AddSolution over one list,
  /// each candidate joins the first kept solution it matches, which the kept ones' x coordinates find quickly.
  std::vector<Candidate> Solutions() const {
    std::vector<Candidate> solutions;
    std::multimap<double, size_t> byX;
    for (const auto& own : found_) {
      for (const Candidate& c : own) {
        size_t first = solutions.size();
        // A centre that is not a number matches none, and must not enter the ordered index.
        if (!std::isfinite(c.q.x)) {
          solutions.push_back(c);
          continue;
        }
        const auto end = byX.upper_bound(c.q.x + kSameCentre);
        for (auto it = byX.lower_bound(c.q.x - kSameCentre); it != end; ++it) {
          if (it->second < first && SameSolution(solutions[it->second], c)) first = it->second;
        }
        if (first < solutions.size()) {
          solutions[first].copies += c.copies;
        } else {
          byX.emplace(c.q.x, solutions.size());
          solutions.push_back(c);
        }
      }
    }
    return solutions;
  }

 private:
  const ResectContext& context_;
  const std::vector<FieldOfView>& fields_;
  const std::vector<Vector>& starts_;
  std::vector<std::vector<Candidate>> found_;
};

// Polishes each solution against every correspondence, at its own field of view.
class PolishSacredTask : public ParallelTask {
 public:
  PolishSacredTask(const ResectContext& context, std::vector<Candidate>& solutions)
      : context_(context), solutions_(solutions) {}

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) PolishCandidate(context_, solutions_[i], false);
  }

 private:
  const ResectContext& context_;
  std::vector<Candidate>& solutions_;
};

}  // namespace

std::vector<Vector> ResectionStartDirections() {
  std::vector<Vector> directions;
  for (double theta = 0, phi = 0; theta < 90 * kDegrees;) {
    directions.push_back({std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta)});
    // Both steps from the elevation of this ring, so that the directions keep about the same spacing up to the pole.
    const double across = std::cos(theta);
    theta += 15 * kDegrees / (24 * across);
    phi += 360 * kDegrees / (24 * across);
  }
  return directions;
}

bool ResectFrame(CrankModel& model, int object, int f, bool solveFocal) {
  CrankObject& o = *model.obj[object];
  const CrankLens& lens = *o.lens;
  const double d0 = solveFocal ? 1 : lens.FocalAt(f);
  const FrameUndistorter undistort(lens, f);
  ResectContext context;
  for (const auto& tracker : o.trackers) {
    if (!tracker->CountsAt(f) || tracker->far || !IsFinite(tracker->pos)) continue;
    const MvPoint p = tracker->obs[f].Point();
    if (!IsFinite(p)) continue;
    const MvPoint ideal = undistort.Ideal(p, d0);
    context.image.push_back({ideal.x, ideal.y / lens.aspect});
    context.points.push_back(tracker->pos);
    context.weights.push_back(tracker->obs[f].weight);
  }
  std::vector<FieldOfView> fields;
  if (solveFocal) {
    for (int i = 0; i < 32; ++i) fields.push_back({1 / std::tan((5 + i * 40.0 / 31) * kDegrees), i == 0 || i == 31});
  } else {
    fields.push_back({d0, false});
  }
  const int n = static_cast<int>(context.points.size());
  if (n < 3) return false;

  MvPoint centroid;
  for (const MvPoint& p : context.image) centroid = centroid + p / n;
  Vector centre;
  for (const Vector& p : context.points) centre += p / n;
  double scale = 0;
  for (const Vector& p : context.points) scale = std::max(scale, Distance(p, centre));
  if (scale == 0) return false;
  for (Vector& p : context.points) p = (p - centre) / scale;
  if (!ChooseBasis(context, centroid)) return false;

  int offPlane = 0;
  if (n > 3) {
    const Vector normal =
        Normalized(Cross(context.points[1] - context.points[0], context.points[2] - context.points[0]));
    for (int i = 3; i < n; ++i) offPlane += std::abs(Dot(context.points[i] - context.points[0], normal)) > 0.002;
  }
  std::vector<Vector> starts;
  for (const Vector& direction : ResectionStartDirections()) {
    starts.push_back(direction * 6);
    if (offPlane > 0) starts.push_back(direction * -6);
  }

  EvalSanctuaryTask evaluation(context, fields, starts);
  RunParallel(evaluation, static_cast<int>(starts.size()), ParallelChunk(static_cast<int>(starts.size()), 4));
  std::vector<Candidate> solutions = evaluation.Solutions();
  PolishSacredTask polish(context, solutions);
  RunParallel(polish, static_cast<int>(solutions.size()), ParallelChunk(static_cast<int>(solutions.size()), 4));
  std::stable_sort(solutions.begin(), solutions.end(), CompareCandidates);
  const Candidate* best = nullptr;
  for (size_t i = 0; i < solutions.size();) {
    size_t j = i;
    const Candidate* lowest = &solutions[i];
    for (; j < solutions.size() && solutions[j].direction == solutions[i].direction; ++j) {
      if (solutions[j].error < lowest->error) lowest = &solutions[j];
    }
    if (!lowest->endOfRange && std::isfinite(lowest->error) && (!best || lowest->error < best->error)) best = lowest;
    i = j;
  }
  if (!best) return false;
  Candidate chosen = *best;
  if (solveFocal) PolishCandidate(context, chosen, true);
  const std::optional<Matrix3> rotation = NearestRotation(chosen.r);
  o.SetRotation(f, rotation && rotation->Determinant() > 0 ? *rotation : chosen.r);
  o.pos[f] = chosen.q * scale + centre;
  o.UpdateWorldRotations(f);
  if (solveFocal) o.lens->focalAt[f] = chosen.d / o.lens->focal;
  return true;
}
