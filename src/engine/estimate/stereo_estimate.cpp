// The stereo seed: the geometry of the rig (its six channels) and the field of view, from the tracker pairs that the
// two eyes see at the same frames, searched over a grid of candidates as the automatic seed does.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "core/base/parallel.h"
#include "core/math/varmet.h"
#include "engine/bundle/stereo.h"
#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/best_candidate.h"
#include "engine/estimate/estimate_support.h"
#include "engine/estimate/frame_estimate.h"
#include "engine/estimate/seed_frames.h"
#include "engine/estimate/two_view.h"

namespace {

using FovMode = CrankLens::FovMode;
using RigMode = StereoRig::Mode;
using enum StereoRig::Axis;

constexpr double kDegrees = std::numbers::pi / 180;
constexpr double kNormalFields[] = {30, 40, 50, 60, 70, 80, 90, 100};
constexpr double kSureFields[] = {30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 90, 100, 110, 120};
// Stands in for a channel index in DualVarMet::Variable. It is negative so that it can't collide
// with a real axis, which counts from 0.
constexpr int kRatio = -1;

/// A candidate rig and field of view. Angles are radians; `focal` is 1 / tan(fov / 2) of the lens the candidate refers
/// to, and `ratio` the other lens's focal over it.
struct StereoConfig {
  // The figure of merit is an RMS image error from EvaluateDualConfig, so lower is better.
  double fom = 0;
  // Image points alone can't tell a wide rig with distant trackers from a narrow one with near
  // trackers. The distance is therefore held constant during the search, and tracker positions
  // come out in units of it.
  double iod = 1;  ///< 1 fixes the scale
  double direction = 0, elevation = 0, vergence = 0, tilt = 0, roll = 0;
  double focal = 1, ratio = 1;

  /// The stereo channel `axis` (StereoRig::Axis, the inter-ocular distance first).
  double& Channel(int axis) { return this->*kChannels[axis]; }
  double Channel(int axis) const { return this->*kChannels[axis]; }
  void SetChannels(const StereoRig::Values& values) {
    for (int axis = 0; axis < kAxes; ++axis) Channel(axis) = values[axis];
  }

 private:
  // The order must match StereoRig::Axis, because the axis number is the index here. The loops
  // that start at kDirection or kVergence also rely on it.
  static constexpr double StereoConfig::*kChannels[kAxes] = {&StereoConfig::iod,       &StereoConfig::direction,
                                                             &StereoConfig::elevation, &StereoConfig::vergence,
                                                             &StereoConfig::tilt,      &StereoConfig::roll};
};

// An observation of a tracker pair: the image points in the left and the right camera.
struct PairSighting {
  MvPoint left, right;
  bool far = false;
};

// The measurements and the rig geometry that candidates are scored against. The search only reads
// it, so all workers share one instance, and the final seeds are triangulated with the same
// functions that scored the candidates.
struct StereoProblem {
  std::vector<PairSighting> sightings;  ///< every frame from start to end
  std::vector<PairSighting> seeds;      ///< the start frame, one a pair
  // Parallel to `seeds`: entry i of both belongs to the same tracker pair, which is how a
  // triangulated point finds its two trackers again.
  std::vector<std::array<CrankTracker*, 2>> pairs;
  // Bit 0 makes the right camera the reference. Bit 1 measures the direction from half the
  // vergence instead of from the reference camera's own axis.
  int dominance = 0;
  bool swap = false;  ///< `focal` is the right lens's
  double aspect = 1;

  bool RightReference() const { return dominance & 1; }

  // The other camera's centre and its rotation into the reference camera's axes.
  void Rig(const StereoConfig& c, Vector& centre, Matrix3& turn) const {
    // The sign mirrors the rig when the right eye is the reference, so that one set of channel
    // values serves both cases. With bit 1 set, a direction of 2 degrees and a vergence of 10 give
    // an angle of 7 degrees.
    const double s = RightReference() ? -1 : 1, k = dominance & 2 ? 0.5 : 0;
    const double angle = c.direction + k * c.vergence, elevation = c.elevation;
    // With all angles at zero the other camera lies on the x axis, at +iod from a left reference
    // and at -iod from a right one. A positive angle moves it toward -z for either reference.
    centre =
        Vector{s * std::cos(elevation) * std::cos(angle), std::sin(elevation), -std::cos(elevation) * std::sin(angle)} *
        c.iod;
    turn = Matrix3::Ry(s * c.vergence) * Matrix3::Rx(c.tilt) * Matrix3::Rz(c.roll);
  }
  // Focal values of the reference camera and of the other.
  std::array<double, 2> Focals(const StereoConfig& c) const {
    const double mine = c.focal, other = c.focal * c.ratio;
    // `focal` belongs to the right lens when `swap` is set, so it is the reference's exactly when
    // both flags agree. With `swap` false and a right reference, the result is {other, mine}.
    const bool referenceIsFocal = swap == RightReference();
    return referenceIsFocal ? std::array{mine, other} : std::array{other, mine};
  }

  Vector Triangulate(const PairSighting& o, const StereoConfig& c, const Vector& centre, const Matrix3& turn) const {
    const auto [b, d] = Focals(c);
    const MvPoint p1 = RightReference() ? o.right : o.left, p2 = RightReference() ? o.left : o.right;
    // Inverts the projection u = f x / -z, v = -f aspect y / -z at a depth of z = -1. The second
    // ray is also turned into the reference axes, since TriangulateRays needs both rays in one
    // frame.
    const Vector u{p1.x / b, -p1.y / (b * aspect), -1};
    const Vector v = turn * Vector{p2.x / d, -p2.y / (d * aspect), -1};
    return TriangulateRays(u, v, centre, o.far);
  }

  // Triangulates each sighting with the candidate rig, projects the point back into both cameras
  // and returns the RMS distance to the observed points. No tracker position is stored, so the rig
  // and the focal values are the only unknowns. Without sightings it returns 1e30, the value that
  // the search treats as no result.
  double EvaluateDualConfig(const StereoConfig& c) const {
    if (sightings.empty()) return 1e30;
    Vector centre;
    Matrix3 turn;
    Rig(c, centre, turn);
    const auto [b, d] = Focals(c);
    const auto project = [&](const Vector& q, double f) {
      // A point in the camera's own plane has no image. The default point avoids a division by
      // zero.
      return q.z == 0 ? MvPoint{} : MvPoint{f * q.x / -q.z, -f * aspect * q.y / -q.z};
    };
    double sum = 0;
    for (const PairSighting& o : sightings) {
      const MvPoint p1 = RightReference() ? o.right : o.left, p2 = RightReference() ? o.left : o.right;
      const Vector x = Triangulate(o, c, centre, turn);
      const MvPoint a = project(x, b);
      // For a far pair x is a direction, which the offset between the cameras doesn't change, so
      // only the rotation applies.
      const MvPoint e = project(turn.TransposedTimes(o.far ? x : x - centre), d);
      // Dividing by the aspect brings vertical errors to the horizontal scale, so both directions
      // weigh the same.
      const double dx1 = p1.x - a.x, dy1 = (p1.y - a.y) / aspect, dx2 = p2.x - e.x, dy2 = (p2.y - e.y) / aspect;
      sum += dx1 * dx1 + dy1 * dy1 + dx2 * dx2 + dy2 * dy2;
    }
    // Each sighting holds two image points, hence the half. One sighting that is off by 0.01 in
    // each eye sums to 0.0002, and the result is 0.01.
    return std::sqrt(0.5 * sum / sightings.size());
  }
};

// Over the channels (and the focal ratio) that a run leaves free.
class DualVarMet final : public VarMet {
 public:
  struct Variable {
    int channel;  ///< or kRatio
    double low, high;
  };
  // Keeps references to the problem and the candidate, so both must outlive this object. The
  // candidate is edited in place during the run.
  DualVarMet(const StereoProblem& problem, StereoConfig& candidate, std::vector<Variable> variables)
      : problem_(problem), candidate_(candidate), variables_(std::move(variables)) {}

  double LowerLimit(int i) override { return variables_[i].low; }
  double UpperLimit(int i) override { return variables_[i].high; }
  double Objective() override {
    Apply();
    return problem_.EvaluateDualConfig(candidate_);
  }
  // Leaves the candidate at the minimum found, with its `fom` set. With no free variable there is
  // nothing to minimise, but the candidate still needs a score to be compared with the others.
  void Run() {
    if (variables_.empty()) {
      candidate_.fom = problem_.EvaluateDualConfig(candidate_);
      return;
    }
    Init(static_cast<int>(variables_.size()));
    // Must follow Init, which sizes the problem; the search then starts from the candidate's
    // present values.
    for (size_t i = 0; i < variables_.size(); ++i) params[i] = Value(variables_[i].channel);
    const StereoConfig start = candidate_;
    const double before = problem_.EvaluateDualConfig(start);
    Minimize();
    // The last trial of the minimiser need not be its best, so this call writes the final
    // parameters back into the candidate as well as scoring them.
    candidate_.fom = Objective();
    // Written as a negation so that a NaN score also restores the starting values. A run therefore
    // doesn't end worse than it began.
    if (!(candidate_.fom <= before)) {
      candidate_ = start;
      candidate_.fom = before;
    }
  }

 private:
  double& Value(int channel) { return channel == kRatio ? candidate_.ratio : candidate_.Channel(channel); }
  void Apply() {
    for (size_t i = 0; i < variables_.size(); ++i) Value(variables_[i].channel) = params[i];
  }

  const StereoProblem& problem_;
  StereoConfig& candidate_;
  std::vector<Variable> variables_;
};

struct StereoContext {
  StereoProblem problem;
  bool movingPair = false, separateFocal = false, sure = false;
  int fixedMask = 0;  ///< channels the user fixed: bits 1 << axis
  std::array<bool, kAxes> known{};

  // One run over the channels not in `fixed`, and the ratio when it is free.
  void OptimiseRig(StereoConfig& c, int fixed) const {
    std::vector<DualVarMet::Variable> variables;
    const double spread = (sure ? 60 : 30) * kDegrees;
    // Starts after the inter-ocular distance, which stays fixed as the unit of scale whatever the
    // mask says.
    for (int axis = kDirection; axis < kAxes; ++axis) {
      if (fixed & (1 << axis)) continue;
      // Direction and elevation may move 30 degrees either way from the candidate's own value, so
      // each grid point explores its surroundings. The other channels are bounded around zero,
      // whatever value they hold.
      const double centre = axis <= kElevation ? c.Channel(axis) : 0;
      const double reach = axis <= kElevation ? 30 * kDegrees : spread;
      variables.push_back({axis, centre - reach, centre + reach});
    }
    if (separateFocal) variables.push_back({kRatio, 0.85, 1.15});
    DualVarMet(problem, c, std::move(variables)).Run();
  }

  // Refines one candidate in two stages, the second starting from the result of the first. The
  // angles that place the other camera are freed only once the rest fits reasonably, which spares
  // hopeless grid points the larger search.
  void OptimiseDualConfig(StereoConfig& c) const {
    if (movingPair) {
      // A moving pair takes its rig from the solved cameras. The mask ~0 fixes every channel, so
      // only the focal ratio can still move, and only when it is free.
      OptimiseRig(c, ~0);
      return;
    }
    int knownMask = 1 << kDistance;
    for (int axis = kVergence; axis < kAxes; ++axis) knownMask |= known[axis] ? 1 << axis : 0;
    // Direction and elevation stay at their grid values while vergence, tilt, roll and the ratio
    // settle, except those already known.
    OptimiseRig(c, knownMask | fixedMask | 1 << kDirection | 1 << kElevation);
    // Frees direction and elevation unless the user fixed them. A candidate above the threshold
    // keeps its first-stage score and still takes part in the comparison.
    if (c.fom <= 0.025) OptimiseRig(c, knownMask | fixedMask);
  }
};

// A varying channel counts as known only on frames whose flag bit for that axis is set. Frames
// past the end of the flags count as unknown.
bool Known(const StereoRig& rig, int axis, int frame) {
  if (rig.mode[axis] == RigMode::Known) return true;
  return rig.mode[axis] == RigMode::Varying && !rig.flags.empty() && frame < static_cast<int>(rig.flags.size()) &&
         (rig.flags[frame] & (1 << axis));
}

double RigValue(const StereoRig& rig, int axis, int frame) {
  const std::vector<double>& values = rig.value[axis];
  return frame < static_cast<int>(values.size()) ? values[frame] : 0;
}

// The solver frame of a shot frame, by binary search; -1 when the shot frame is not solved.
int FrameIndex(const CrankLens& lens, int shotFrame) {
  // The binary search needs lens.frames in ascending order. For frames 10, 12, 15 a shot frame of
  // 12 gives 1 and 13 gives -1.
  const auto found = std::lower_bound(lens.frames.begin(), lens.frames.end(), shotFrame);
  return found != lens.frames.end() && *found == shotFrame ? static_cast<int>(found - lens.frames.begin()) : -1;
}

// The tracker pairs of the two eyes, as (left, right), scanning the eye the dominance names.
std::vector<std::array<CrankTracker*, 2>> TrackerPairs(CrankObject& left, CrankObject& right, bool fromLeft) {
  std::vector<std::array<CrankTracker*, 2>> pairs;
  CrankObject& scanned = fromLeft ? left : right;
  const CrankObject& other = fromLeft ? right : left;
  for (const auto& t : scanned.trackers) {
    // Links that lead anywhere but to the other eye, such as to another object, are left out. A
    // link held only by a tracker of the eye that isn't scanned is not found either.
    if (!t->linkTracker || t->linkTracker->owner != &other) continue;
    pairs.push_back(fromLeft ? std::array{t.get(), t->linkTracker} : std::array{t->linkTracker, t.get()});
  }
  return pairs;
}

bool SeenByBoth(const std::array<CrankTracker*, 2>& pair, int f) {
  return pair[0]->SeenAt(f) && pair[1]->SeenAt(f) && IsFinite(pair[0]->obs[f].Point()) &&
         IsFinite(pair[1]->obs[f].Point());
}

void SetLens(CrankLens& lens, double focal, int frame) {
  const bool locked = !lens.fovLock.empty() && lens.fovLock[frame] != 0;
  // A known lens, or a zoom locked on this frame, keeps its value. Otherwise `focal` takes the
  // whole value and the frame's factor becomes 1. The frame is marked valid in both cases.
  if (lens.fovMode == FovMode::Fixed || lens.fovMode == FovMode::Estimate ||
      (lens.fovMode == FovMode::Zoom && !locked)) {
    lens.focal = focal;
    lens.focalAt[frame] = 1;
  }
  lens.MarkValid(frame);
}

/// The stereo search: each worker keeps its own best; the best of all is the lowest of them, taken in worker order so
/// that the lowest worker wins a tie. `fom` 1e30 means that no candidate was finished.
class EvalDualConfigTask final : public CandidateSearchTask<StereoConfig> {
 public:
  // The callback holds `search` by reference, so the context must outlive the task. There is one
  // result slot for each parallel slot, and each starts at 1e30 so that any finished candidate
  // with a lower score replaces it.
  EvalDualConfigTask(const StereoContext& search, const std::vector<StereoConfig>& candidates, const CrankModel& model)
      : CandidateSearchTask(candidates, model, [&search](StereoConfig& c) { search.OptimiseDualConfig(c); }),
        slots_(ParallelSlotCount()) {
    for (StereoConfig& slot : slots_) slot.fom = 1e30;
  }
  StereoConfig Best() const {
    StereoConfig best;
    best.fom = 1e30;
    for (const StereoConfig& slot : slots_)
      if (slot.fom < best.fom) best = slot;
    return best;
  }

 private:
  void Keep(const StereoConfig& own, int thread) override {
    // Writes only the slot of the given thread, so no lock is taken here. A NaN score fails the
    // comparison and is dropped.
    if (own.fom < slots_[thread].fom) slots_[thread] = own;
  }

  std::vector<StereoConfig> slots_;
};

}  // namespace

// Runs from the left eye and writes seeds for both. It checks the pair, settles the frames, fields
// of view and known channels, gathers the shared sightings, searches a grid of candidates, and
// then stores the best rig as tracker positions, focal values and two camera poses. Failures
// return false before any of these seeds are written.
bool StereoEstimate(CrankModel& model, int object, const EstimateSettings& settings) {
  CrankObject& left = *model.obj[object];
  CrankObject* partner = left.Partner();
  if (left.stereo != CRSTEREO_LEFT || !partner || partner->stereo != CrankObject::Eye::Right) return false;
  CrankObject& right = *partner;
  const ObjectEstimateSettings& own = settings.For(object);
  const char* name = left.name.c_str();
  // AnnounceSeed looks only at the left eye's trackers, so an empty right eye is reported here.
  if (right.trackers.empty() && !left.trackers.empty()) {
    SolverLogf(model, "%s: No trackers, please fix or set its solving mode to Disabled", name);
    return false;
  }
  if (!AnnounceSeed(model, left, "stereo")) return false;
  CrankLens &leftLens = *left.lens, &rightLens = *right.lens;
  // StereoProblem holds a single aspect for both cameras, so a real difference can't be
  // represented.
  if (std::abs(leftLens.aspect - rightLens.aspect) > 0.0005) {
    SolverLogf(model, "%s: Aspect ratios must match", name);
    return false;
  }
  const StereoRig& rig = leftLens.rig;
  const bool fromLeft = rig.RightIsDominant();
  std::vector<std::array<CrankTracker*, 2>> pairs = TrackerPairs(left, right, fromLeft);

  // Start and end frames.
  const int last = left.nframe - 1;
  int start = FrameIndex(leftLens, own.startFrame), end = FrameIndex(leftLens, own.endFrame);
  // A start outside the solved frames falls back to the first one. The end is clamped separately
  // below, so it can still lie before the start.
  if (start < 0 || start > last) start = 0;
  if (end < 0) end = 0;
  if (end > last) end = last;
  // When just one end is automatic it copies the other, which reduces the range to the frame the
  // user chose.
  if (own.autoStart && !own.autoEnd) start = end;
  if (own.autoEnd && !own.autoStart) end = start;
  if (own.autoStart && own.autoEnd) {
    // Links from either eye count, whichever eye the pairs below are taken from.
    std::vector<std::array<CrankTracker*, 2>> linked = TrackerPairs(left, right, true);
    // A pair whose trackers link to each other appears in both lists and so counts twice.
    for (const auto& pair : TrackerPairs(left, right, false)) linked.push_back(pair);
    int best = -1, most = 0;
    for (int f = 0; f <= last; ++f) {
      int count = 0;
      for (const auto& pair : linked) count += SeenByBoth(pair, f);
      // Strictly greater, so the earliest frame wins a tie, and `best` stays -1 if no frame shows
      // a pair in both eyes.
      if (count > most) {
        most = count;
        best = f;
      }
    }
    if (best < 0) {
      SolverLogf(model, "%s: Can't locate satisfactory initial frames", name);
      return false;
    }
    start = end = best;
    if (settings.storeSeedFrames) settings.storeSeedFrames(object, leftLens.frames[start], leftLens.frames[end]);
  }

  if (SolverLens(leftLens.ParamsAt(start), leftLens.aspect).HasDistortion() ||
      SolverLens(rightLens.ParamsAt(start), rightLens.aspect).HasDistortion()) {
    SolverLogf(model, "%s: Existing lens distortion will be ignored during Stereo/Stereo seeding.", name);
  }
  const auto fixedLike = [](const CrankLens& l) {
    return l.fovMode == FovMode::Fixed || l.fovMode == FovMode::Estimate;
  };
  if ((fixedLike(leftLens) && rightLens.fovMode == FovMode::Zoom) ||
      (fixedLike(rightLens) && leftLens.fovMode == FovMode::Zoom)) {
    SolverLogf(model, "%s: both lenses must be either fixed or zooming.", name);
    return false;
  }

  // Fields of view.
  const bool identical = rig.identiWeight != 0;
  const auto knownLens = [&](const CrankLens& l) {
    // A lens counts as known by its mode, by a lock on the start frame, or because it already has
    // valid frames from an earlier result.
    return l.fovMode == FovMode::Known || (!l.fovLock.empty() && l.fovLock[start] != 0) || l.lensValidCount > 0;
  };
  bool leftKnown = knownLens(leftLens), rightKnown = knownLens(rightLens);
  double leftFocal = leftLens.FocalAt(start), rightFocal = rightLens.FocalAt(start);
  // Identical lenses share one focal value, so knowing either is enough. The known value is copied
  // across, which makes the ratio below 1.
  if (identical && leftKnown != rightKnown) {
    (leftKnown ? rightFocal : leftFocal) = leftKnown ? leftFocal : rightFocal;
    leftKnown = rightKnown = true;
  }
  StereoContext search;
  search.problem.dominance = rig.dominance;
  search.problem.aspect = leftLens.aspect;
  search.sure = own.sureEffort;
  search.movingPair = !left.IsCamera();
  std::vector<double> fields;
  double ratio = 1;
  // The inverse of focalOf below: a focal of 1 gives 90 degrees.
  const auto fieldOf = [](double focal) { return 2 * std::atan(1 / focal) / kDegrees; };
  if (leftKnown && rightKnown) {
    fields = {fieldOf(leftFocal)};
    // `swap` is still false here, so the candidate's focal is the left lens's and the ratio is
    // right over left. A left focal of 2 and a right of 2.2 give 1.1.
    ratio = rightFocal / leftFocal;
  } else if (leftKnown) {
    fields = {fieldOf(leftFocal)};
  } else if (rightKnown) {
    fields = {fieldOf(rightFocal)};
    // The field now describes the right lens, so `swap` must be set or the focal values would go
    // to the wrong eyes.
    search.problem.swap = true;
  } else if (leftLens.fovMode == FovMode::Estimate) {
    fields = {fieldOf(leftLens.startFocal)};
  } else if (rightLens.fovMode == FovMode::Estimate) {
    fields = {fieldOf(rightLens.startFocal)};
    search.problem.swap = true;
  } else if (own.sureEffort) {
    fields.assign(std::begin(kSureFields), std::end(kSureFields));
  } else {
    fields.assign(std::begin(kNormalFields), std::end(kNormalFields));
  }
  // The ratio is searched only when the lenses may differ and at least one of them is unknown.
  search.separateFocal = !identical && !(leftKnown && rightKnown);

  // Channels.
  Range directions = own.sureEffort ? Range{-40, 40, 5} : Range{-10, 10, 5};
  Range elevations = own.sureEffort ? Range{-35, 35, 5} : Range{-8, 8, 4};
  for (int axis = 0; axis < kAxes; ++axis) search.known[axis] = Known(rig, axis, start);
  if (search.known[kDirection]) {
    const double value = RigValue(rig, kDirection, start) / kDegrees;
    // Equal limits make the loop below run once. The step must still be above zero, or that loop
    // would not end.
    directions = {value, value, 5};
    search.fixedMask |= 1 << kDirection;
  }
  if (search.known[kElevation]) {
    const double value = RigValue(rig, kElevation, start) / kDegrees;
    elevations = {value, value, 5};
    search.fixedMask |= 1 << kElevation;
  }
  SolverLogf(model, "%s: Using frames %d and %d for starters", name, DisplayFrame(left, start, own.frameDisplayOffset),
             DisplayFrame(left, end, own.frameDisplayOffset));
  model.progress->FlushLog();

  // Tracker pairs.
  for (const auto& pair : pairs) {
    // Each pair needs a sighting on the start frame, because its seed position is triangulated
    // there. Pairs that are seen only on later frames are left out altogether.
    if (!SeenByBoth(pair, start)) continue;
    search.problem.pairs.push_back(pair);
    const bool far = pair[0]->far;
    search.problem.seeds.push_back({pair[0]->obs[start].Point(), pair[1]->obs[start].Point(), far});
    // The end may lie before the start, so the range is put in order first.
    for (int f = std::min(start, end); f <= std::max(start, end); ++f) {
      if (SeenByBoth(pair, f))
        search.problem.sightings.push_back({pair[0]->obs[f].Point(), pair[1]->obs[f].Point(), far});
    }
  }
  if (search.problem.pairs.empty()) return false;

  // Candidates.
  std::vector<StereoConfig> candidates;
  // Takes the full field in degrees; pi / 360 halves it and converts to radians in one step. A
  // field of 90 gives a focal of 1.
  const auto focalOf = [](double field) { return 1 / std::tan(field * std::numbers::pi / 360); };
  if (search.movingPair) {
    const CrankObject& leftCamera = left.Camera();
    const CrankObject& rightCamera = right.Camera();
    // The cameras must already be solved at the start frame, since their poses supply all six
    // channels. The candidates then differ only in their field of view.
    const StereoRig::Values values = CalcSolverStereoValues(leftCamera, rightCamera, start);
    for (const double field : fields) {
      StereoConfig c;
      c.SetChannels(values);
      c.focal = focalOf(field);
      c.ratio = ratio;
      candidates.push_back(c);
    }
  } else {
    // With nothing known, the normal grid has 5 directions, 5 elevations and 8 fields, or 200
    // candidates. The sure effort has 17, 15 and 15, or 3825.
    for (double d = directions.start; d <= directions.end; d += directions.step) {
      for (double e = elevations.start; e <= elevations.end; e += elevations.step) {
        for (const double field : fields) {
          StereoConfig c;
          c.direction = d * kDegrees;
          c.elevation = e * kDegrees;
          for (int axis = kVergence; axis < kAxes; ++axis) {
            // Rig values are already in radians, unlike the grid angles. Channels that aren't
            // known start at zero.
            if (search.known[axis]) c.Channel(axis) = RigValue(rig, axis, start);
          }
          c.focal = focalOf(field);
          c.ratio = ratio;
          candidates.push_back(c);
        }
      }
    }
  }

  EvalDualConfigTask task(search, candidates, model);
  task.Search();
  StereoConfig best = task.Best();
  // A search stopped before its first candidate finished seeds from that candidate as it stands.
  if (model.Stopped() && !(best.fom < 1e30) && !candidates.empty()) best = candidates.front();
  // A stop is not a failure here: the code goes on to write seeds, whatever the score of `best`.
  if (model.Stopped()) {
    // A stopped search still seeds, from the best candidate it reached, and the stop request then ends the solve.
    SolverLogf(model, "%s: Aborted estimation", name);
  } else if (!(best.fom < 1e30)) {
    SolverLogf(model, "%s: Can't locate satisfactory initial frames", name);
    return false;
  } else {
    SolverLogf(model, "%s: Completed point estimation, best fom %lg", name, best.fom);
  }

  // Seeds, in the reference camera's axes.
  Vector centre;
  Matrix3 turn;
  // Recomputed for the winner, because the candidates keep only channel values and not the derived
  // centre and rotation.
  search.problem.Rig(best, centre, turn);
  for (size_t i = 0; i < search.problem.pairs.size(); ++i) {
    Vector x = search.problem.Triangulate(search.problem.seeds[i], best, centre, turn);
    // Both trackers of a pair get the same point, so the two eyes agree from the start. A far
    // tracker instead gets the direction at its own object's world size.
    for (CrankTracker* tracker : search.problem.pairs[i]) {
      tracker->pos = tracker->far ? Normalized(x) * tracker->owner->worldSize : x;
      // A point that isn't finite leaves the tracker unsolved and no seed.
      tracker->solved = tracker->isSeed = IsFinite(tracker->pos);
    }
  }
  const double mine = best.focal, other = best.focal * best.ratio;
  // `mine` belongs to the right lens when `swap` is set. This depends on which lens the field
  // described and not on which camera is the reference.
  SetLens(leftLens, search.problem.swap ? other : mine, start);
  SetLens(rightLens, search.problem.swap ? mine : other, start);

  CrankObject& reference = search.problem.RightReference() ? right : left;
  CrankObject& secondary = search.problem.RightReference() ? left : right;
  // The reference camera defines the axes in which the points were triangulated, so it sits at the
  // origin without rotation.
  reference.pos[start] = {};
  reference.SetRotation(start, Matrix3::Identity());
  secondary.pos[start] = centre;
  // `turn` leads from the secondary camera's axes to the reference's, while a stored rotation
  // leads from the world to the camera, hence the transpose.
  secondary.SetRotation(start, turn.Transposed());
  for (CrankObject* eye : {&left, &right}) {
    eye->SetValid(start);
    // The world rotations are derived from the poses just set, so this must come after both
    // cameras have been written.
    eye->UpdateWorldRotations(start);
    // A moving pair's rig was taken from its cameras' solved poses, which a turn would leave behind.
    if (!search.movingPair) TurnFrameAxes(model, eye->object, start);
  }
  return true;
}
