// The automatic seed. A grid of candidate geometries of the second view (direction of travel and field of view) is
// refined candidate by candidate, first over the rotation alone, then with the direction too when it looks right.
#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/frame_estimate.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "core/base/parallel.h"
#include "core/math/varmet.h"
#include "engine/bundle/sphere.h"
#include "engine/estimate/best_candidate.h"
#include "engine/estimate/estimate_support.h"
#include "engine/estimate/seed_frames.h"
#include "engine/estimate/two_view.h"

namespace {

using FovMode = CrankLens::FovMode;

constexpr double kMaxTurn = 1.3962634015954636;  // 80 degrees
constexpr double kDegrees = std::numbers::pi / 180;

// Rows by direction hint: normal effort, Slow/Sure or 360, and both.
constexpr Range kHeadings[3][7] = {
    {{0, 340, 20}, {135, 225, 15}, {-45, 45, 15}, {45, 135, 15}, {225, 315, 15}, {225, 315, 15}, {45, 135, 15}},
    {{0, 345, 15}, {132, 228, 12}, {-48, 48, 12}, {42, 138, 12}, {222, 318, 12}, {222, 318, 12}, {42, 138, 12}},
    {{0, 350, 10}, {132, 228, 8}, {-48, 48, 8}, {42, 138, 8}, {222, 318, 8}, {222, 318, 8}, {42, 138, 8}},
};
// Degrees, in row order: normal effort, Slow/Sure, 360, and both together. This differs from
// kHeadings, where Slow/Sure and 360 share a row, so SearchRanges computes the two row numbers
// separately.
constexpr Range kElevations[4] = {{-45, 45, 15}, {-48, 48, 12}, {-60, 60, 12}, {-60, 60, 10}};
// Horizontal fields of view in degrees. The grid is multiplied by their number: 18 headings, 7
// elevations and these 8 fields already make 1008 candidates at normal effort with the full circle
// of headings.
constexpr double kNormalFields[] = {10, 15, 20, 30, 40, 50, 60, 80};
constexpr double kSureFields[] = {2.5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80};

// Over the rotation (and the zoom) with the direction held, or over the direction and the rotation.
class AutoMet : public VarMet {
 public:
  // The problem is held by reference and has to outlive the optimiser. The start is copied, so the
  // caller may overwrite its candidate while the optimiser still exists.
  AutoMet(const EstimContext& problem, const EstimConfig& start, bool withDirection)
      : problem_(problem), fixed_(start), withDirection_(withDirection) {}

  // Between 3 and 6 parameters, laid out as heading and elevation if searched, then rotX, rotY,
  // rotZ, then the zoom if free. Start, Assemble and Limit all rely on this order and have to
  // change together.
  int Count() const { return (withDirection_ ? 5 : 3) + (problem_.zoom ? 1 : 0); }
  double LowerLimit(int i) override { return Limit(i, -1); }
  double UpperLimit(int i) override { return Limit(i, +1); }
  double Objective() override { return EvaluateConfig(problem_, Assemble(), points_); }

  // Has to run before Minimize: it sizes the parameter array and loads the starting values, which
  // Assemble later reads back.
  void Start() {
    Init(Count());
    int i = 0;
    if (withDirection_) {
      params[i++] = fixed_.heading;
      params[i++] = fixed_.elevation;
    }
    params[i++] = fixed_.rotX;
    params[i++] = fixed_.rotY;
    params[i++] = fixed_.rotZ;
    if (problem_.zoom) params[i] = fixed_.zoom;
  }
  // Begins from the fixed start so that whatever is not searched, such as the focal value, or the
  // direction in the first pass, is carried through unchanged.
  EstimConfig Assemble() const {
    EstimConfig c = fixed_;
    int i = 0;
    if (withDirection_) {
      c.heading = params[i++];
      c.elevation = params[i++];
    }
    c.rotX = params[i++];
    c.rotY = params[i++];
    c.rotZ = params[i++];
    if (problem_.zoom) c.zoom = params[i];
    return c;
  }

 private:
  // The direction is bounded around its start, the rotation around zero. A heading starting at 340
  // degrees may run from 260 to 420; passing 360 does no harm because only its sine and cosine are
  // used.
  double Limit(int i, int side) const {
    if (withDirection_ && i < 2) return (i == 0 ? fixed_.heading : fixed_.elevation) + side * kMaxTurn;
    // The zoom is the last parameter when it is free, so the second view's focal value stays
    // between half and double the first's.
    if (i == Count() - 1 && problem_.zoom) return side < 0 ? 0.5 : 2.0;
    return side * kMaxTurn;
  }

  const EstimContext& problem_;
  EstimConfig fixed_;
  bool withDirection_;
  // Scratch space for the triangulated points, reused from one evaluation to the next. Each
  // optimiser has its own, so candidates refined in parallel do not write to the same vector.
  mutable std::vector<Vector> points_;
};

/// The rotation (and the zoom), the direction held.
class AutoRotMet final : public AutoMet {
 public:
  AutoRotMet(const EstimContext& context, const EstimConfig& start) : AutoMet(context, start, false) {}
};

/// The direction's heading and elevation with the rotation (and the zoom).
class AutoVarMet final : public AutoMet {
 public:
  AutoVarMet(const EstimContext& context, const EstimConfig& start) : AutoMet(context, start, true) {}
};

}  // namespace

// Works in two passes because the direction is only worth freeing once the rotation alone nearly
// explains the tracks. The candidate is updated in place, with a fom that matches its final
// parameters.
void OptimiseConfig(const EstimContext& problem, EstimConfig& candidate) {
  candidate.rotX = candidate.rotY = candidate.rotZ = 0;
  AutoRotMet rotation(problem, candidate);
  rotation.Start();
  rotation.Minimize();
  candidate = rotation.Assemble();
  // Evaluated again at the parameters just assembled, so the stored figure belongs to the stored
  // angles.
  candidate.fom = rotation.Objective();
  // In half image widths: for an image 2000 pixels wide, 0.025 is 25 pixels RMS. A NaN compares
  // false here and goes on to the second pass.
  if (candidate.fom > 0.025) return;
  AutoVarMet full(problem, candidate);
  full.Start();
  full.Minimize();
  const EstimConfig refined = full.Assemble();
  const double fom = full.Objective();
  // The second pass is kept only if it is no worse than the first. The finiteness test lets it
  // replace a NaN, against which the first comparison would always fail.
  if (fom <= candidate.fom || !std::isfinite(candidate.fom)) {
    candidate = refined;
    candidate.fom = fom;
  }
}

namespace {

/// The search of the two-view configurations: each call's best goes to the one shared best under its lock, the first
/// call to reach it winning a tie. `fom` 1e30 means that no candidate was finished.
class EvalConfigTask final : public CandidateSearchTask<EstimConfig> {
 public:
  EvalConfigTask(const EstimContext& problem, const std::vector<EstimConfig>& candidates, const CrankModel& model)
      : CandidateSearchTask(candidates, model, [&problem](EstimConfig& c) { OptimiseConfig(problem, c); }) {
    best_.fom = 1e30;
  }
  // Read without the lock, so call it only after Search has returned.
  const EstimConfig& Best() const { return best_; }

 private:
  void Keep(const EstimConfig& own, int) override {
    const std::lock_guard hold(lock_);
    // The strict comparison also turns away a NaN and the 1e30 of a call that was stopped before
    // finishing a candidate.
    if (own.fom < best_.fom) best_ = own;
  }

  std::mutex lock_;
  EstimConfig best_;
};

}  // namespace

EstimConfig SearchConfigs(const EstimContext& problem, const std::vector<EstimConfig>& candidates,
                          const CrankModel& model, bool& aborted) {
  EvalConfigTask search(problem, candidates, model);
  search.Search();
  aborted = model.Stopped();
  return search.Best();
}

// Triangulates each pair of image points, projects the result back into both views and returns the
// RMS distance from the observations. `points` is overwritten with the positions in camera A's
// axes, indexed like the context's arrays.
double EvaluateConfig(const EstimContext& context, const EstimConfig& c, std::vector<Vector>& points) {
  const std::vector<MvPoint>&first = context.first, &second = context.second;
  const std::vector<uint8_t>& far = context.far;
  const bool headingConvention = context.headingConvention, vr360 = context.vr360;
  const double aspect = context.aspect;
  const int n = static_cast<int>(first.size());
  points.resize(n);
  // A unit vector, so the distance from A to B is the unit of length for the points. Heading 90
  // degrees with elevation 0 gives +Z under the heading convention, which is backwards for a
  // camera looking along -Z, and +Y otherwise.
  const Vector travel = headingConvention ? Vector{std::cos(c.heading) * std::cos(c.elevation), std::sin(c.elevation),
                                                   std::sin(c.heading) * std::cos(c.elevation)}
                                          : Vector{std::cos(c.heading) * std::cos(c.elevation),
                                                   std::sin(c.heading) * std::cos(c.elevation), std::sin(c.elevation)};
  // The 360 branch uses no focal value; the pose holds only direction and rotation.
  if (vr360) {
    const VRTrialPose pose{c.heading, c.elevation, {c.rotX, c.rotY, c.rotZ}, headingConvention};
    return VRTwoFrameError(first, second, far, pose, false, points);
  }
  const Matrix3 turn = Matrix3::Ry(c.rotY) * Matrix3::Rx(c.rotX) * Matrix3::Rz(c.rotZ);
  const double fa = c.focal, fb = c.focal * c.zoom;
  double sum = 0;
  // The inverse of the ray construction below: image y runs opposite to camera y and is scaled by
  // the aspect. A point at zero depth gives a default image point instead of a division by zero.
  const auto project = [&](const Vector& q, double f) {
    return q.z == 0 ? MvPoint{} : MvPoint{f * q.x / -q.z, -f * aspect * q.y / -q.z};
  };
  for (int i = 0; i < n; ++i) {
    const Vector u = Vector{first[i].x / fa, -first[i].y / (fa * aspect), -1};
    // `turn` takes A's axes to B's, so its transpose brings the second ray into A's axes, where
    // both rays are intersected.
    const Vector v = turn.TransposedTimes(Vector{second[i].x / fb, -second[i].y / (fb * aspect), -1});
    const Vector x = TriangulateRays(u, v, travel, far[i]);
    points[i] = x;
    const MvPoint a = project(x, fa);
    // A far point is a direction only, so the travel between the cameras is not subtracted from
    // it.
    const MvPoint b = project(far[i] ? turn * x : turn * (x - travel), fb);
    // Dividing by the aspect puts vertical errors in half image widths, the same unit as
    // horizontal ones.
    const double dx1 = first[i].x - a.x, dy1 = (first[i].y - a.y) / aspect;
    const double dx2 = second[i].x - b.x, dy2 = (second[i].y - b.y) / aspect;
    sum += dx1 * dx1 + dy1 * dy1 + dx2 * dx2 + dy2 * dy2;
  }
  // Each point contributes two views, hence the half. One point off by 0.01 in each view sums to
  // 0.0002 and gives 0.01. No points give 0, a perfect score, so AutoEstimate tests for an empty
  // list itself.
  return n == 0 ? 0 : std::sqrt(0.5 * sum / n);
}

std::vector<EstimConfig> CandidateGrid(const Range& headings, const Range& elevations,
                                       const std::vector<double>& fields, double zoom) {
  std::vector<EstimConfig> grid;
  // Both ends are included. The full-circle headings therefore stop one step short of 360, or 0
  // would be tried twice.
  for (double h = headings.start; h <= headings.end; h += headings.step) {
    for (double e = elevations.start; e <= elevations.end; e += elevations.step) {
      for (const double field : fields) {
        EstimConfig c;
        c.heading = h * kDegrees;
        c.elevation = e * kDegrees;
        // Half the field in radians: 90 degrees gives a focal value of 1, 60 degrees about 1.73.
        c.focal = 1 / std::tan(field * std::numbers::pi / 360);
        c.zoom = zoom;
        grid.push_back(c);
      }
    }
  }
  return grid;
}

void SearchRanges(DirectionHint hint, bool sure, bool vr360, Range& headings, Range& elevations) {
  const int h = static_cast<int>(hint);
  const int row = (sure ? 1 : 0) + (vr360 ? 1 : 0);
  headings = kHeadings[row][std::clamp(h, 0, 6)];
  elevations = kElevations[(sure ? 1 : 0) + (vr360 ? 2 : 0)];
}

void SeedFromPoints(CrankObject& o, const EstimContext& problem, const EstimConfig& best,
                    const std::vector<Vector>& points) {
  const Vector travel = problem.headingConvention
                            ? Vector{std::cos(best.heading) * std::cos(best.elevation), std::sin(best.elevation),
                                     std::sin(best.heading) * std::cos(best.elevation)}
                            : Vector{std::cos(best.heading) * std::cos(best.elevation),
                                     std::sin(best.heading) * std::cos(best.elevation), std::sin(best.elevation)};
  struct Reset {
    double score;
    int index;
  };
  std::vector<Reset> resets;
  const int n = static_cast<int>(problem.trackers.size());
  for (int i = 0; i < n; ++i) {
    CrankTracker& tracker = *o.trackers[problem.trackers[i]];
    // A far tracker has no meaningful distance, so its direction is placed at the world size.
    tracker.pos = tracker.far ? Normalized(points[i]) * o.worldSize : points[i];
    tracker.solved = tracker.isSeed = IsFinite(tracker.pos);
    if (!tracker.solved) continue;
    if (tracker.far || (tracker.axisLock & CrankTracker::kAllAxes) || tracker.linkTracker) continue;
    const double along = std::abs(Dot(Normalized(points[i]), travel)), distance = Length(points[i]);
    if (along < 0.1) {
      resets.push_back({1 / (along + 1e-4), problem.trackers[i]});
    } else if (distance > std::min(80.0, 4 * o.worldSize)) {
      resets.push_back({distance, problem.trackers[i]});
    }
  }
  // At most half the trackers may lose their seed, and 12 are spared from this step: 20 trackers
  // allow 8 resets, 30 allow 15, and 12 or fewer allow none.
  const int allowed = std::min(static_cast<int>(std::nearbyint(n * 0.5)), std::max(n - 12, 0));
  std::stable_sort(resets.begin(), resets.end(), [](const Reset& a, const Reset& b) { return a.score > b.score; });
  for (int i = 0; i < std::min(allowed, static_cast<int>(resets.size())); ++i) {
    CrankTracker& tracker = *o.trackers[resets[i].index];
    // The position stays in place; only the flags that mark it as solved and as a seed are
    // cleared.
    tracker.solved = tracker.isSeed = false;
  }
}

void SeedPoseAt(CrankObject& o, int frame) {
  o.pos[frame] = {};
  o.SetRotation(frame, Matrix3::Identity());
  o.SetValid(frame);
  o.UpdateWorldRotations(frame);
  // Taken last, so that it records the pose just set.
  o.seedPose = o.GetPose(frame);
}

bool AutoEstimate(CrankModel& model, int object, const EstimateSettings& settings) {
  CrankObject& o = *model.obj[object];
  CrankLens& lens = *o.lens;
  const ObjectEstimateSettings& own = settings.For(object);
  const char* name = o.name.c_str();
  if (!AnnounceSeed(model, o, "automatic")) return false;
  const std::optional<SeedFramePair> frames = StartingFrames(model, object, settings, "initial frames", true);
  if (!frames) return false;
  const int a = frames->first, b = frames->second;
  const auto locked = [&](int f) { return !lens.fovLock.empty() && lens.fovLock[f] != 0; };

  EstimContext problem;
  // With both frames locked the ratio of their focal values is already given, so it is not
  // searched.
  problem.zoom = lens.fovMode == FovMode::Zoom && !(locked(a) && locked(b));
  problem.headingConvention = own.direction != DirectionHint::Upwards && own.direction != DirectionHint::Downwards;
  problem.aspect = lens.aspect;
  problem.vr360 = lens.vr360;
  Range headings, elevations;
  SearchRanges(own.direction, own.sureEffort, lens.vr360, headings, elevations);

  std::vector<double> fields;
  double zoom = 1;
  double focalA = lens.FocalAt(a), focalB = lens.FocalAt(b);
  const bool hasEstimate = lens.lensValidCount > 0;
  if (lens.vr360) {
    // One entry keeps the grid from being multiplied by fields that a 360 evaluation ignores.
    fields = {45};
  } else if (lens.fovMode == FovMode::Known || locked(a) || hasEstimate) {
    // Converted to degrees because CandidateGrid expects them; it turns the angle back into the
    // same focal value.
    fields = {2 * std::atan(1 / focalA) / kDegrees};
    if (lens.fovLock.empty() || locked(b)) {
      zoom = lens.focalAt[b] / lens.focalAt[a];
    } else {
      focalB = focalA;
    }
  } else if (lens.fovMode == FovMode::Estimate) {
    fields = {2 * std::atan(1 / lens.startFocal) / kDegrees};
  } else if (own.sureEffort) {
    fields.assign(std::begin(kSureFields), std::end(kSureFields));
  } else {
    fields.assign(std::begin(kNormalFields), std::end(kNormalFields));
  }
  const FrameUndistorter undistortA(SeedLensParams(lens, a), lens.aspect, focalA);
  const FrameUndistorter undistortB(SeedLensParams(lens, b), lens.aspect, focalB);
  for (int i = 0; i < static_cast<int>(o.trackers.size()); ++i) {
    const CrankTracker& tracker = *o.trackers[i];
    if (!tracker.SeenAt(a) || !tracker.SeenAt(b)) continue;
    const MvPoint pa = tracker.obs[a].Point(), pb = tracker.obs[b].Point();
    if (!IsFinite(pa) || !IsFinite(pb)) continue;
    // Lens distortion is removed once, before the search, at the focal values set above; the
    // candidates all share these points.
    problem.first.push_back(lens.vr360 ? pa : undistortA.Ideal(pa, focalA));
    problem.second.push_back(lens.vr360 ? pb : undistortB.Ideal(pb, focalB));
    problem.far.push_back(tracker.far);
    // The four lists grow together, so one index names the same tracker in each, and in the points
    // computed from them.
    problem.trackers.push_back(i);
  }
  const std::vector<EstimConfig> grid = CandidateGrid(headings, elevations, fields, zoom);
  bool aborted = false;
  EstimConfig best = SearchConfigs(problem, grid, model, aborted);
  // A search stopped before its first candidate finished seeds from that candidate as it stands.
  if (aborted && !(best.fom < 1e30) && !grid.empty()) best = grid.front();
  std::vector<Vector> points;
  // The search keeps only configurations, so the winner is evaluated once more to obtain its
  // points.
  const double fom = EvaluateConfig(problem, best, points);
  if (aborted) {
    // A stopped search still seeds, from the best candidate it reached, and the stop request then ends the solve.
    SolverLogf(model, "%s: Aborted estimation", name);
  } else if (!std::isfinite(fom) || problem.first.empty()) {
    SolverLogf(model, "%s: Can't locate satisfactory initial frames", name);
    return false;
  } else {
    SolverLogf(model, "%s: Completed point estimation, best fom %lg", name, fom);
  }
  SeedFromPoints(o, problem, best, points);
  if (lens.fovMode == FovMode::Fixed || lens.fovMode == FovMode::Estimate ||
      (lens.fovMode == FovMode::Zoom && !locked(a))) {
    // focalAt holds factors on the lens's focal value, so frame a takes 1. Known lenses and a zoom
    // locked at a keep their own values.
    lens.focal = best.focal;
    lens.focalAt[a] = 1;
  }
  lens.MarkValid(a);
  SeedPoseAt(o, a);
  // The world becomes Z up around the seed camera, which is then re-solved among the fresh points and set at the
  // origin on the nearest axes. A failed refinement leaves the turned seed, which the growth refines in its turn.
  TurnFrameAxes(model, object, a);
  RebaseAtFrame(model, object, a);
  // Taken again because the turn and the rebase come after SeedPoseAt stored its copy.
  o.seedPose = o.GetPose(a);
  return true;
}
