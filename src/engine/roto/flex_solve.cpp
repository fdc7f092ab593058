// The flex solver. Unknowns are N points P_j in the flex's own frame, in units of W (the geometric mean of the world
// sizes of the curves' cameras), with a natural cubic spline through them over uniform parameters. Each step is a
// Gauss-Newton step of a least-squares problem:
//  - data: each point, seen in each usable frame of each curve, is pulled along n = r x t (r the direction from the
//    camera, t the flex's tangent) onto the viewing ray of the nearest point of the drawn curve;
//  - stretch: resists changes of segment length within a step;
//  - stiffness: the second difference of the points, across the tangent;
//  - ends: the first and last points are pulled onto their targets, or only even with them along the tangent.
// The normal equations are block-pentadiagonal (3x3 blocks), eliminated in point order, so a step is linear in N. A
// step that raises the error is halved until it doesn't; six good steps in a row lengthen it by 1.4, up to a whole
// step.
#include "engine/roto/flex_solve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/math/spline.h"
#include "core/math/transform.h"
#include "engine/lens/solver_lens.h"
#include "engine/roto/curves.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_params.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

constexpr int kMostSteps = 100;
// From 0.1, seventeen halvings in a row go below the smallest step and end the solve, and seven
// growths reach the cap of a whole step.
constexpr double kFirstStep = 0.1, kStepGrowth = 1.4, kSmallestStep = 1e-6;
constexpr int kGoodStepsBeforeGrowth = 6;
// Multiplied by the user's setting and the number of shot frames. A setting of 1 over 100 frames
// gives a weight of 2.5, which enters the normal equations squared, as 6.25.
constexpr double kTermWeight = 0.025;
// Image distances are in the metric (x, y / aspect) of normalised coordinates.
constexpr double kSearchSlack = 0.005, kCacheDistanceSquared = 2.25e-4;

// Row-major, and zero by default; the sums in operator* and in the blocks build on that zero.
struct Mat3 {
  std::array<double, 9> m{};

  static Mat3 Outer(const Vector& a, const Vector& b) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = a[i] * b[j];
    return r;
  }
  // The identity times s, not a plain identity.
  static Mat3 Identity(double s) {
    Mat3 r;
    r.m[0] = r.m[4] = r.m[8] = s;
    return r;
  }
  Mat3& operator+=(const Mat3& o) {
    for (int i = 0; i < 9; ++i) m[i] += o.m[i];
    return *this;
  }
  Mat3 operator*(double s) const {
    Mat3 r = *this;
    for (double& v : r.m) v *= s;
    return r;
  }
  Mat3 operator*(const Mat3& o) const {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r.m[i * 3 + j] += m[i * 3 + k] * o.m[k * 3 + j];
    return r;
  }
  Vector operator*(const Vector& v) const {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
  }
  /// Zero when singular.
  Mat3 Inverse() const {
    // Fills r with the transposed cofactors first; the determinant is then the first row of a
    // times the first column of r.
    const auto& a = m;
    Mat3 r;
    r.m = {a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
           a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
           a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
    const double det = a[0] * r.m[0] + a[1] * r.m[3] + a[2] * r.m[6];
    // Only an exactly zero or non-finite determinant counts as singular. SolveStep relies on the
    // zero result: a point with no equation then gets a zero step instead of NaN.
    if (det == 0 || !std::isfinite(det)) return {};
    return r * (1 / det);
  }
};

double DistanceSquared(const MvPoint& a, const MvPoint& b) { return Dot(a - b, a - b); }

// A zero vector stays zero instead of turning into NaN; the callers use that to detect a missing
// direction or to let a term vanish.
Vector Unit(const Vector& v) {
  const double length = Length(v);
  return length > 0 ? v * (1 / length) : Vector{};
}

/// A drawn curve at one frame, about one sample a pixel along it.
struct CurveSamples {
  std::vector<MvPoint> positions;  ///< (x, y / aspect), distortion removed.
  std::vector<float> gaps;         ///< From each sample to the next; 0 after the last.
};

/// One usable frame of a curve.
struct CurveFrame {
  double focal = 1;
  Transform flexFromCamera, cameraFromFlex;
  CurveSamples samples;
};

// The match found for a point at its last evaluation. `at` is where the point was seen then, so
// the distance moved since bounds the next search; sample -1 asks for a full scan.
struct NearestCache {
  int sample = -1;
  MvPoint at;
};

/// What one curve of the flex shows: its usable frames, with a nearest-sample cache for each point on each.
struct FlexCurveObs {
  double aspect = 1;
  int imageWidth = 0;
  int frameCount = 0;  ///< Every frame of the shot, usable or not.
  std::vector<CurveFrame> frames;
  // Indexed by position in `frames`, not by shot frame number, since unusable frames are left out.
  std::vector<std::vector<NearestCache>> cache;  ///< [frame][point]
};

/// World from an object at a frame, in world units divided by `scale`.
std::optional<Transform> ScaledWorldFromObject(const MrvI& scene, int object, int frame, double scale) {
  Transform worldFromObject;
  if (!Objects(scene).GetObjTransform(object, frame, worldFromObject)) return std::nullopt;
  // Only the translation carries units: with scale 10, a camera 50 units away ends up 5 away, its
  // rotation unchanged.
  worldFromObject.t = worldFromObject.t * (1 / scale);
  return worldFromObject;
}

std::optional<double> FieldOfView(const MrvI& scene, int camera, int frame) {
  // The choice is made once for the whole list: an unusable entry in a non-empty OBJ_FOVHIST
  // doesn't fall back to OBJ_FOVSEED.
  const int attribute = Db(scene).CountOrZero(OBJECT, camera, OBJ_FOVHIST) > 0 ? OBJ_FOVHIST : OBJ_FOVSEED;
  const int count = Db(scene).CountOrZero(OBJECT, camera, attribute);
  if (count == 0) return std::nullopt;
  // Frames past the end read the last entry: with 10 entries, frame 25 uses entry 9.
  const FOVKey key = Db(scene).Get<FOVKey>(OBJECT, camera, attribute, std::min(frame, count - 1));
  if (key.status == KEY_NONE || !(key.fov > 0)) return std::nullopt;
  return key.fov;
}

// Call Setup, then HasCurves, then Solve, then WorldPoints. Setup copies what the solve needs out
// of the scene, in units of scale_; Solve works on that copy and writes back just FLEX_ERR,
// leaving the points for the caller to store. Without curves Setup returns before the points are
// allocated, so Solve must not run.
class FlexSolver {
 public:
  FlexSolver(MrvI& scene, int flex) : scene_(scene), flex_(flex) {}

  /// False, with the reason, when the flex can't be solved; with no curves it succeeds with nothing to do.
  bool Setup(std::string& error);
  bool HasCurves() const { return !curves_.empty(); }
  void Solve();
  std::vector<Vector> WorldPoints() const {
    std::vector<Vector> points = points_;
    for (Vector& p : points) p = p * scale_;
    return points;
  }

 private:
  bool SetupCurve(int curve, FlexCurveObs& obs, std::string& error);
  void SetupPoints();
  void RebuildSpline();
  // Valid only while second_ matches points_, so RebuildSpline has to follow a change of the
  // points before this is used.
  Vector SplineAt(double u) const {
    return CubicSplineEval3(parameters_.data(), points_.data(), second_.data(), count_, u);
  }
  bool Iterate();
  double Evaluate();
  void AddDataTerms(std::vector<Vector>& tangents);
  void AddStretchTerms();
  void AddStiffnessTerms(const std::vector<Vector>& tangents);
  void AddEndTerm(int j, const Vector& target, int mode, const Vector& tangent);
  void SolveStep();
  // The column may differ from the row by at most 2; beyond that the index lands in another row's
  // blocks. Block(4, 3) is entry 4 * 5 + 1 = 21.
  Mat3& Block(int row, int column) { return blocks_[row * 5 + (column - row + 2)]; }

  MrvI& scene_;
  const int flex_;
  double scale_ = 1;
  int count_ = 0;
  std::vector<double> parameters_;
  // step_ holds the full step from the last accepted points, previous_ the points to return to
  // when a trial fails, and second_ the spline's second derivatives.
  std::vector<Vector> points_, previous_, step_, second_;
  std::vector<Mat3> blocks_;  ///< Five for each point: columns j-2 .. j+2.
  std::vector<Vector> rhs_;
  std::vector<FlexCurveObs> curves_;
  Vector startTarget_, endTarget_;
  int startMode_ = 1, endMode_ = 1;
  double stiffWeight_ = 0, stretchWeight_ = 0, endWeight_ = 0;
  // beta_ is the fraction of step_ that gets applied; bestError_ is the error of the last accepted
  // points.
  double beta_ = 0, bestError_ = 1e10;
  int goodSteps_ = 0;
  double errorSum_ = 0, imageErrorSum_ = 0;
  // terms_ divides the weighted error that steers the solve, observations_ the image error that is
  // only reported.
  int terms_ = 0, observations_ = 0;
  double imageRms_ = 0;
};

bool FlexSolver::Setup(std::string& error) {
  // At least two points, because the parameters are divided by count_ - 1. Five points get 0,
  // 0.25, 0.5, 0.75 and 1.
  count_ = std::max(2, Db(scene_).GetOr(32, FLEX, flex_, FLEX_POINT_COUNT));
  parameters_.resize(count_);
  for (int i = 0; i < count_; ++i) parameters_[i] = double(i) / (count_ - 1);
  const std::vector<int> curves = FlexCurves(scene_, flex_);
  // Tested before the seeds, so a flex with neither curves nor seeds is no error.
  if (curves.empty()) return true;
  if (Db(scene_).CountOrZero(FLEX, flex_, FLEX_SEED) == 0) {
    error = Db(scene_).GetS(FLEX, flex_, FLEX_NAME) + " has no seed points to start from.";
    return false;
  }
  double logSum = 0;
  for (const int curve : curves) {
    const int camera = Db(scene_).GetOr(-1, CURVE, curve, CURVE_OBJ);
    const double size = camera < 0 ? 1 : Db(scene_).GetOr(1.0, OBJECT, camera, OBJ_WLDSZ);
    // A size of zero or less counts as 1, since it has no usable logarithm.
    logSum += std::log(size > 0 ? size : 1.0);
  }
  // Sizes 1 and 100 give 10. This has to be known before SetupCurve, which divides the camera
  // poses by it.
  scale_ = std::exp(logSum / double(curves.size()));
  curves_.resize(curves.size());
  int totalFrames = 0;
  for (size_t k = 0; k < curves.size(); ++k) {
    if (!SetupCurve(curves[k], curves_[k], error)) return false;
    totalFrames += curves_[k].frameCount;
  }
  SetupPoints();
  const bool hasStart = Db(scene_).GetOr(0, FLEX, flex_, FLEX_HAS_START) != 0;
  const bool hasEnd = Db(scene_).GetOr(0, FLEX, flex_, FLEX_HAS_END) != 0;
  // An end without a target of its own is held to where the seed curve puts it, so SetupPoints has
  // to come first.
  startTarget_ = hasStart ? Db(scene_).Get<Vector>(FLEX, flex_, FLEX_START) * (1 / scale_) : points_.front();
  endTarget_ = hasEnd ? Db(scene_).Get<Vector>(FLEX, flex_, FLEX_END) * (1 / scale_) : points_.back();
  startMode_ = Db(scene_).GetOr(1, FLEX, flex_, FLEX_START_MODE);
  endMode_ = Db(scene_).GetOr(1, FLEX, flex_, FLEX_END_MODE);
  // The weights grow with the frame count because each usable frame adds data terms of its own; a
  // fixed weight would fade on long shots.
  stiffWeight_ = Db(scene_).GetOr(1.0, FLEX, flex_, FLEX_STIFFNESS) * kTermWeight * totalFrames;
  stretchWeight_ = Db(scene_).GetOr(1.0, FLEX, flex_, FLEX_STRETCH) * kTermWeight * totalFrames;
  endWeight_ = Db(scene_).GetOr(1.0, FLEX, flex_, FLEX_ENDISHNESS) * kTermWeight * totalFrames;
  return true;
}

bool FlexSolver::SetupCurve(int curve, FlexCurveObs& obs, std::string& error) {
  const int camera = Db(scene_).GetOr(-1, CURVE, curve, CURVE_OBJ);
  const int shot = camera < 0 ? -1 : Db(scene_).GetOr(-1, OBJECT, camera, OBJ_SHOT);
  // A curve without a camera or shot isn't an error; it contributes no frames and no weight.
  if (shot < 0) return true;
  const int object = Db(scene_).GetOr(-1, FLEX, flex_, FLEX_OBJ);
  const int first = Shots(scene_).GetShotStart(shot), last = Shots(scene_).GetShotEnd(shot);
  obs.frameCount = std::max(0, last - first + 1);
  obs.aspect = Shots(scene_).GetShotAspect(shot);
  if (!(obs.aspect > 0)) obs.aspect = 1;
  obs.imageWidth = Shots(scene_).GetShotImageSize(shot).width;
  // A project file may hold any number here; the lens tables accept only the known types.
  if (const int type = Objects(scene_).GetObjAdvLensType(camera); !IsLensType(type)) {
    error = Db(scene_).GetS(FLEX, flex_, FLEX_NAME) + ": the camera of " + Db(scene_).GetS(CURVE, curve, CURVE_NAME) +
            " has an unknown lens type " + std::to_string(type) + ".";
    return false;
  }
  const bool hasSkips = Db(scene_).CountOrZero(SHOT, shot, SHOT_SKIPFRAME) > 0;
  for (int frame = first; frame <= last; ++frame) {
    const std::optional<double> fov = FieldOfView(scene_, camera, frame);
    std::optional<Transform> cameraPose = ScaledWorldFromObject(scene_, camera, frame, scale_);
    // A frame without a field of view or pose is dropped, yet it stays in frameCount and so in the
    // weights.
    if (!fov || !cameraPose) continue;
    if (object >= 0) {
      const std::optional<Transform> objectPose = ScaledWorldFromObject(scene_, object, frame, scale_);
      if (!objectPose) continue;
      // Takes the camera into the flex's own frame, so a moving object needs no further handling
      // in the solve.
      cameraPose = Transform::Invert(*objectPose) * *cameraPose;
    }
    // The skip list may be shorter than the shot; frames past its end aren't skipped.
    if (hasSkips && frame < Db(scene_).Count(SHOT, shot, SHOT_SKIPFRAME) &&
        Db(scene_).Get<uint8_t>(SHOT, shot, SHOT_SKIPFRAME, frame) != 0)
      continue;
    if (!IsCurveEnabled(scene_, curve, frame)) continue;
    const SolverLens lens(Objects(scene_).GetObjLensParams(camera, frame), obs.aspect);
    const bool undistort = lens.HasDistortion();

    CurveFrame view;
    // The focal length in half image widths: a field of view of 90 degrees gives 1 / tan(45
    // degrees) = 1.
    view.focal = 1 / std::tan(*fov / 2);
    view.flexFromCamera = *cameraPose;
    view.cameraFromFlex = Transform::Invert(*cameraPose);
    const CurveSpline spline = NewCurveSpline(scene_, curve, frame);
    const int n = int(spline.points.size());
    // A rough first pass along straight chords, used only to choose the sample count below; 6
    // control points give 40 chords.
    const int chords = 4 * n + 16;
    double length = 0;
    MvPoint previous = spline.At(0);
    previous.y /= obs.aspect;
    for (int i = 1; i <= chords; ++i) {
      MvPoint p = spline.At(double(i) / chords);
      p.y /= obs.aspect;
      length += Distance(p, previous);
      previous = p;
    }
    // The width spans 2 units, so a length of 1 in an image 1920 wide gives 960 samples. Two is
    // the least that keeps the division by samples - 1 valid.
    const int samples = std::max(2, int(std::lround(length / 2 * obs.imageWidth)));
    for (int i = 0; i < samples; ++i) {
      MvPoint p = spline.At(double(i) / (samples - 1));
      // The lens takes coordinates not yet divided by the aspect, so the distortion goes first and
      // the change to the metric second.
      if (undistort) p = lens.Undistort(p, view.focal);
      view.samples.positions.push_back({p.x, p.y / obs.aspect});
    }
    std::vector<float>& gaps = view.samples.gaps;
    const std::vector<MvPoint>& positions = view.samples.positions;
    // Kept as long as the positions, with the last gap 0, so that both lists share one index.
    gaps.resize(samples, 0.0f);
    for (int i = 0; i + 1 < samples; ++i) gaps[i] = float(Distance(positions[i], positions[i + 1]));
    obs.frames.push_back(std::move(view));
  }
  // Done after the loop, when the number of usable frames is known.
  obs.cache.assign(obs.frames.size(), std::vector<NearestCache>(count_));
  return true;
}

void FlexSolver::SetupPoints() {
  FlexSpline seed;
  for (const Vector& p : Db(scene_).List<Vector>(FLEX, flex_, FLEX_SEED)) seed.points.push_back(p * (1 / scale_));
  seed.Build();
  points_.resize(count_);
  // Even in the seed spline's parameter, which crowds the points where seeds are close together;
  // the arc length pass below corrects that.
  for (int i = 0; i < count_; ++i) points_[i] = seed.At(parameters_[i]);
  RebuildSpline();
  // Even spacing by arc length, ends kept.
  const int samples = 12 * (count_ - 1) + 1;
  // A table of parameter u against arc length s, twelve steps for each segment: 5 points give 49
  // samples.
  std::vector<double> u(samples), s(samples, 0.0);
  Vector previous = points_.front();
  for (int k = 0; k < samples; ++k) {
    u[k] = double(k) / (samples - 1);
    const Vector p = SplineAt(u[k]);
    if (k > 0) s[k] = s[k - 1] + Distance(p, previous);
    previous = p;
  }
  const double total = s.back();
  // With all points in one place there is no length to divide up, and they are left as they are.
  if (total > 0) {
    // The new points go into a copy because SplineAt still reads points_; writing in place would
    // bend the curve being measured.
    std::vector<Vector> spaced = points_;
    // k carries on from one point to the next, as the wanted lengths only grow.
    int k = 1;
    for (int i = 1; i + 1 < count_; ++i) {
      const double wanted = i * total / (count_ - 1);
      while (k < samples - 1 && s[k] < wanted) ++k;
      const double span = s[k] - s[k - 1];
      // Linear between two table entries: a wanted length of 5 between 4 and 6 gives f = 0.5,
      // halfway in u.
      const double f = span > 0 ? (wanted - s[k - 1]) / span : 0;
      spaced[i] = SplineAt(u[k - 1] + f * (u[k] - u[k - 1]));
    }
    points_ = spaced;
  }
  RebuildSpline();
  step_.assign(count_, Vector{});
  blocks_.assign(size_t(count_) * 5, Mat3{});
  rhs_.assign(count_, Vector{});
}

void FlexSolver::RebuildSpline() {
  second_.assign(count_, Vector{});
  // With two points the second derivatives stay zero, which makes the spline a straight line.
  if (count_ > 2) SplineSecondDerivatives(parameters_.data(), points_.data(), count_, second_.data());
}

void FlexSolver::Solve() {
  bestError_ = 1e10;
  beta_ = 0;
  std::fill(step_.begin(), step_.end(), Vector{});
  // With beta_ at 0 nothing moves: this call measures the starting error and computes the first
  // step. The count of good steps is reset afterwards so that it doesn't include this one.
  Iterate();
  beta_ = kFirstStep;
  goodSteps_ = 0;
  // Ends after kMostSteps accepted steps, or sooner when no fraction of the step worth trying
  // avoids a higher error.
  for (int i = 0; i < kMostSteps && Iterate(); ++i) {
  }
  int widest = 0;
  for (const FlexCurveObs& obs : curves_) widest = std::max(widest, obs.imageWidth);
  Db(scene_).Put(imageRms_ * widest, FLEX, flex_, FLEX_ERR);
}

// Tries fractions of step_ until one is accepted, then computes the next step from the equations
// Evaluate has just built there. Returns false with the last accepted points restored.
bool FlexSolver::Iterate() {
  for (;;) {
    previous_ = points_;
    for (int j = 0; j < count_; ++j) points_[j] = points_[j] + step_[j] * beta_;
    RebuildSpline();
    const double error = Evaluate();
    if (error > bestError_) {
      points_ = previous_;
      RebuildSpline();
      // The same step_ is tried again at half length. It isn't solved for anew, since the
      // equations now in blocks_ belong to the rejected points.
      beta_ /= 2;
      goodSteps_ = 0;
      if (beta_ < kSmallestStep) return false;
      continue;
    }
    bestError_ = error;
    imageRms_ = observations_ > 0 ? std::sqrt(imageErrorSum_ / observations_) : imageErrorSum_;
    SolveStep();
    // Counts accepted steps since the last growth or rejection, so one halving delays the next
    // growth by six good steps.
    if (++goodSteps_ == kGoodStepsBeforeGrowth) {
      goodSteps_ = 0;
      beta_ = std::min(1.0, beta_ * kStepGrowth);
    }
    return true;
  }
}

// Builds the normal equations and the error together at the current points. The error is a root
// mean square over the terms counted, because their number changes as points enter or leave the
// images. The tangents come first, as all but the stretch terms use them.
double FlexSolver::Evaluate() {
  std::fill(blocks_.begin(), blocks_.end(), Mat3{});
  std::fill(rhs_.begin(), rhs_.end(), Vector{});
  errorSum_ = imageErrorSum_ = 0;
  terms_ = observations_ = 0;
  std::vector<Vector> tangents(count_);
  for (int j = 0; j < count_; ++j) {
    // The direction between the two neighbours; at the ends, where one is missing, the point
    // itself stands in for it.
    const int a = std::max(0, j - 1), b = std::min(count_ - 1, j + 1);
    tangents[j] = Unit(points_[b] - points_[a]);
  }
  AddDataTerms(tangents);
  AddStretchTerms();
  AddStiffnessTerms(tangents);
  AddEndTerm(0, startTarget_, startMode_, tangents.front());
  AddEndTerm(count_ - 1, endTarget_, endMode_, tangents.back());
  return terms_ > 0 ? std::sqrt(errorSum_ / terms_) : 0;
}

/// The index of the sample nearest to q: from a cached index, within the distance the point may have moved.
int NearestSample(const CurveSamples& samples, const MvPoint& q, const NearestCache& cache) {
  const int count = int(samples.positions.size());
  auto distance = [&](int i) { return DistanceSquared(samples.positions[i], q); };
  int best = 0, low = 0, high = count - 1;
  if (cache.sample >= 0 && cache.sample < count) {
    // Starts from how far the point has moved in the image since the match was cached. The window
    // is then widened on both sides until the length along the curve passes this reach.
    const double reach = Distance(q, cache.at) + kSearchSlack;
    low = high = best = cache.sample;
    double along = 0;
    while (low > 0 && along <= reach) along += samples.gaps[--low];
    along = 0;
    while (high < count - 1 && along <= reach) along += samples.gaps[high++];
  }
  double bestDistance = std::numeric_limits<double>::max();
  for (int i = low; i <= high; ++i) {
    if (const double d = distance(i); d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  // A best sample on the window's edge may not be the true minimum, so the search walks on from
  // there while the distance falls.
  if (best == low)
    while (best > 0 && distance(best - 1) < distance(best)) --best;
  if (best == high)
    while (best < count - 1 && distance(best + 1) < distance(best)) ++best;
  return best;
}

/// The foot of the perpendicular from q on segment a-b, when it lies within it.
std::optional<MvPoint> FootOn(const MvPoint& a, const MvPoint& b, const MvPoint& q) {
  const MvPoint ab = b - a;
  const double lengthSquared = Dot(ab, ab);
  // Coincident samples have no direction and would divide by zero.
  if (lengthSquared == 0) return std::nullopt;
  // The position along the segment: with a = (0, 0), b = (2, 0) and q = (0.5, 1), t is 0.25 and
  // the foot (0.5, 0).
  const double t = Dot(q - a, ab) / lengthSquared;
  if (t < 0 || t > 1) return std::nullopt;
  return a + ab * t;
}

/// Where on the drawn curve q is matched; nothing when it lies beyond either end.
std::optional<MvPoint> MatchedPoint(const CurveSamples& samples, int nearest, const MvPoint& q) {
  const int count = int(samples.positions.size());
  const MvPoint& s = samples.positions[nearest];
  const std::optional<MvPoint> before = nearest > 0 ? FootOn(samples.positions[nearest - 1], s, q) : std::nullopt;
  const std::optional<MvPoint> after =
      nearest + 1 < count ? FootOn(s, samples.positions[nearest + 1], q) : std::nullopt;
  // An end sample has one segment. No foot on it means the point overhangs the drawn curve, and it
  // is left alone instead of being dragged to the end.
  if (nearest == 0 || nearest == count - 1) {
    if (count == 1) return s;
    return nearest == 0 ? after : before;
  }
  if (before && after) return DistanceSquared(*before, q) <= DistanceSquared(*after, q) ? before : after;
  if (before) return before;
  if (after) return after;
  // At an outward corner neither segment has a foot, and the corner sample itself is the nearest
  // place.
  return s;
}

// For each view, projects the points into the image, matches them to the drawn curve, and turns
// the image mismatch back into a signed distance in the flex's frame.
void FlexSolver::AddDataTerms(std::vector<Vector>& tangents) {
  for (FlexCurveObs& obs : curves_) {
    for (size_t f = 0; f < obs.frames.size(); ++f) {
      const CurveFrame& view = obs.frames[f];
      if (view.samples.positions.empty()) continue;
      const Vector centre = view.flexFromCamera.t;
      for (int j = 0; j < count_; ++j) {
        const Vector v = TransformPoint(points_[j], view.cameraFromFlex);
        // The camera looks along its negative z, so points behind it have a negative depth.
        const double depth = -v.z;
        if (depth < 0) continue;
        // Image y runs downwards, opposite to the camera's. With focal 1, aspect 1.5 and v = (0.5,
        // 0.25, -1), the image point is (0.5, -0.375) and q is (0.5, -0.25).
        const MvPoint image{view.focal * v.x / depth, -view.focal * obs.aspect * v.y / depth};
        // Written as a negated test so that the infinities or NaN from a depth of zero are
        // rejected too.
        if (!(std::abs(image.x) <= 1 && std::abs(image.y) <= 1)) continue;
        const MvPoint q{image.x, image.y / obs.aspect};
        NearestCache& cache = obs.cache[f][j];
        const int nearest = NearestSample(view.samples, q, cache);
        // Only a match within 0.015 (its square is 2.25e-4) is remembered; a point farther off
        // gets a full scan next time, as another stretch of the curve may have become nearest.
        if (DistanceSquared(view.samples.positions[nearest], q) < kCacheDistanceSquared)
          cache = {nearest, q};
        else
          cache.sample = -1;
        const std::optional<MvPoint> matched = MatchedPoint(view.samples, nearest, q);
        if (!matched) continue;
        // The viewing ray through the matched point: in the metric, the ideal point (x, y) looks along
        // (x / focal, -y / focal, -1) in the camera's frame.
        const Vector ray =
            Unit(TransformDirection({matched->x / view.focal, -matched->y / view.focal, -1}, view.flexFromCamera));
        const Vector toPoint = points_[j] - centre;
        const Vector r = Unit(toPoint);
        // Square to both the line of sight and the tangent, so this view says nothing about depth
        // or about sliding along the flex. It is zero when the flex runs straight at the camera,
        // and the view is then skipped.
        const Vector n = Unit(Cross(r, tangents[j]));
        const double along = Dot(r, ray);
        if (along <= 0 || n == Vector{}) continue;
        // Dividing by the cosine between the two directions puts onRay in the plane through the
        // point square to its line of sight, so the offset measured is purely sideways.
        const Vector onRay = centre + ray * (Length(toPoint) / along);
        const double e = Dot(n, onRay - points_[j]);
        // One scalar equation, n . step = e, adds n n^T to the block and n e to the right side.
        Block(j, j) += Mat3::Outer(n, n);
        rhs_[j] = rhs_[j] + n * e;
        errorSum_ += e * e;
        ++terms_;
        imageErrorSum_ += DistanceSquared(q, *matched);
        ++observations_;
      }
    }
  }
}

// Penalises the difference between two neighbours' steps along their segment, so moving both alike
// costs nothing. There is no right side and no error to add, because a zero step changes no
// length. A segment of zero length adds nothing.
void FlexSolver::AddStretchTerms() {
  for (int j = 1; j < count_; ++j) {
    const Vector s = Unit(points_[j] - points_[j - 1]) * stretchWeight_;
    const Mat3 m = Mat3::Outer(s, s);
    Block(j, j) += m;
    Block(j - 1, j - 1) += m;
    // The two off-diagonal blocks go in together to keep the matrix symmetric.
    Block(j, j - 1) += m * -1;
    Block(j - 1, j) += m * -1;
  }
}

void FlexSolver::AddStiffnessTerms(const std::vector<Vector>& tangents) {
  constexpr double kStencil[3] = {-0.5, 1, -0.5};
  for (int j = 1; j + 1 < count_; ++j) {
    const Vector& t = tangents[j];
    // How far the point stands off the midpoint of its neighbours: (0, 0, 0), (1, 1, 0), (2, 0, 0)
    // give (0, 1, 0).
    const Vector bend = points_[j] - (points_[j - 1] + points_[j + 1]) * 0.5;
    // Crosses the tangent with whichever of the x and z axes it is less aligned with, so the
    // product can't come near zero for a unit tangent.
    const Vector v = Unit(std::abs(t.x) <= std::abs(t.z) ? Cross(t, {1, 0, 0}) : Cross(t, {0, 0, 1}));
    if (v == Vector{}) continue;
    // Two directions square to the tangent; leaving the tangent out lets points slide along the
    // flex without resistance.
    for (const Vector& g : {v, Unit(Cross(t, v))}) {
      const double residual = stiffWeight_ * Dot(g, bend);
      const Mat3 gg = Mat3::Outer(g, g) * (stiffWeight_ * stiffWeight_);
      for (int a = 0; a < 3; ++a) {
        // The residual already carries the weight once, so the right side ends up with its square,
        // like the blocks. The sign is negative because the step has to cancel the bend.
        rhs_[j - 1 + a] = rhs_[j - 1 + a] - g * (kStencil[a] * stiffWeight_ * residual);
        // Couples points j - 1 and j + 1, two apart; this is what makes the band five blocks wide.
        for (int b = 0; b < 3; ++b) Block(j - 1 + a, j - 1 + b) += gg * (kStencil[a] * kStencil[b]);
      }
    }
  }
}

void FlexSolver::AddEndTerm(int j, const Vector& target, int mode, const Vector& tangent) {
  const double w2 = endWeight_ * endWeight_;
  const Vector miss = target - points_[j];
  // Mode 0 pulls in all three axes and counts as three terms. Other modes use one: with tangent
  // (1, 0, 0) and miss (3, 4, 0) only the 3 is pulled, and the 4 sideways stays free.
  if (mode == 0) {
    Block(j, j) += Mat3::Identity(w2);
    rhs_[j] = rhs_[j] + miss * w2;
    errorSum_ += w2 * Dot(miss, miss);
    terms_ += 3;
  } else {
    const double along = Dot(tangent, miss);
    Block(j, j) += Mat3::Outer(tangent, tangent) * w2;
    rhs_[j] = rhs_[j] + tangent * (w2 * along);
    errorSum_ += w2 * along * along;
    terms_ += 1;
  }
}

// Overwrites blocks_ while eliminating, so it can run only once after each Evaluate, which fills
// them again.
void FlexSolver::SolveStep() {
  // Forward elimination: each pivot clears the two rows below it, which stay inside the band.
  std::vector<Mat3> inverses(count_);
  std::vector<Vector> b = rhs_;
  for (int j = 0; j < count_; ++j) {
    // Kept for the back substitution. A zero inverse leaves the rows below untouched and gives
    // this point a zero step.
    inverses[j] = Block(j, j).Inverse();
    for (int i = j + 1; i <= std::min(count_ - 1, j + 2); ++i) {
      const Mat3 factor = Block(i, j) * inverses[j];
      for (int k = j; k <= std::min(count_ - 1, j + 2); ++k) {
        Mat3 change = factor * Block(j, k);
        Block(i, k) += change * -1;
      }
      b[i] = b[i] - factor * b[j];
    }
  }
  // Runs backwards because row j needs the steps of points j + 1 and j + 2; the last row needs
  // none.
  for (int j = count_ - 1; j >= 0; --j) {
    Vector sum = b[j];
    for (int k = j + 1; k <= std::min(count_ - 1, j + 2); ++k) sum = sum - Block(j, k) * step_[k];
    step_[j] = inverses[j] * sum;
  }
}

}  // namespace

// A negative flex means all of them, and with no flexes the loop doesn't run. One failure doesn't
// stop the rest: the first reason is kept, and the failed flex keeps its earlier points, since
// FLEX_WAY is written only after a solve.
FlexSolveResult SolveFlexes(MrvI& scene, int flex) {
  Scene& db = Db(scene);
  FlexSolveResult result;
  const int first = flex < 0 ? 0 : flex, last = flex < 0 ? FlexCount(scene) - 1 : flex;
  for (int each = first; each <= last; ++each) {
    FlexSolver solver(scene, each);
    std::string error;
    if (!solver.Setup(error)) {
      if (result.error.empty()) result.error = error;
      continue;
    }
    // Skipped without counting as solved, and any points it already has stay.
    if (!solver.HasCurves()) continue;
    solver.Solve();
    const std::vector<Vector> points = solver.WorldPoints();
    if (!db.Has(FLEX, each, FLEX_WAY)) db.NewList(Vector{}, FLEX, each, FLEX_WAY);
    // Cleared first so that a shorter result leaves no old points behind, as when the point count
    // goes from 32 to 20.
    db.Clear(FLEX, each, FLEX_WAY);
    for (size_t i = 0; i < points.size(); ++i) db.Put(points[i], FLEX, each, FLEX_WAY, int(i));
    ++result.solved;
  }
  return result;
}

FlexSolveResult SolveAllFlexes(MrvI& scene) { return SolveFlexes(scene, -1); }
