/*
 * Turns feature trails that belong to no tracker into new trackers with solved 3D positions. A job
 * copies the remembered settings, then fetches, selects and creates, in that order. Fetching links
 * blips into trails and triangulates them on the workers against the solved camera; selecting
 * filters and ranks the resulting candidates; creating writes the chosen ones to the scene as one
 * undo step and remembers the settings. Selection starts again from the full candidate list, so it
 * can be repeated after a change of settings, but the lostness limit acts during fetching and
 * needs a new fetch.
 */
#include "engine/autotrack/tools/add_many.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <tuple>

#include "core/base/parallel.h"
#include "core/base/random.h"
#include "core/math/matrix.h"
#include "core/prefs/prefs.h"
#include "engine/roto/roto_layers.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr int kLassoGrid = 12, kRefinementSteps = 6, kWholeTreeFrom = 20;

// One copy serves all scenes for the life of the process. It is built at the first call, which is
// when the preference colour is read.
HarvestSettings& Remembered() {
  static HarvestSettings settings;
  return settings;
}

/// A plane that one image coordinate confines a point to, and the depth that turns a miss into an image error.
struct SightPlane {
  // A point p lies on the plane when p · normal + offset is 0. Dividing that sum by p · depthAxis
  // + depthOffset gives the error in the image coordinate; the panoramic case uses a depth of 1.
  Vector normal;
  double offset = 0;
  Vector depthAxis;
  double depthOffset = 1;
};

// Adds two planes for each view, in object coordinates, whose intersection is the line of sight
// through uv.
void AddSightPlanes(const SolvedViews& views, int frame, const MvPoint& uv, std::vector<SightPlane>& planes) {
  const SolvedViews::View& view = views.At(frame);
  const Transform& m = view.cameraFromObject;
  if (views.panoramic) {
    const Vector ray = UnrotateDirection(PanoramaDirection(uv), m);
    // The helper axis changes when the ray runs close to z, since the cross product of nearly
    // parallel vectors has no dependable direction.
    const Vector first = Normalized(Cross(ray, std::abs(ray.z) > 0.7 ? Vector(1, 0, 0) : Vector(0, 0, 1)));
    for (const Vector& normal : {first, Normalized(Cross(ray, first))})
      planes.push_back({normal, -Dot(normal, view.cameraPosition), {}, 1});
    return;
  }
  const MvPoint ideal = views.Lens(frame).Undistort(uv, view.focal);
  for (int axis : {0, 1}) {
    const double scale = axis == 0 ? view.focal : -view.focal * views.aspect;
    const double depthOffset = -m.t.z + (axis == 0 ? 0 : view.anamorphicDistance);
    // This is u = focal × x / depth multiplied out, so that it is linear in the point. With an
    // identity camera, focal 2 and u = 0.5, the point (1, 0, -4) gives 2 × 1 + 0.5 × -4 = 0 and
    // lies on the plane. The vertical coordinate has its own scale and adds the anamorphic
    // distance to the depth.
    planes.push_back({m.Column(axis) * scale + m.Column(2) * ideal[axis], m.t[axis] * scale - depthOffset * ideal[axis],
                      -m.Column(2), depthOffset});
  }
}

/// The linear solution, and then Gauss-Newton steps on the image errors.
std::optional<Vector> Triangulate(std::span<const SightPlane> planes, int refinements, double tolerance) {
  Matrix a(int(planes.size()), 3), b(int(planes.size()), 1), step;
  Vector point;
  for (int pass = 0; pass <= refinements; ++pass) {
    for (int row = 0; row < a.M(); ++row) {
      const SightPlane& plane = planes[row];
      // The first pass has no point to take a depth from, so it solves the bare plane equations.
      // Later passes divide by the depth at the current point, which makes the residuals image
      // errors and stops distant views from being weighted by their distance.
      const double depth = pass == 0 ? 1 : Dot(point, plane.depthAxis) + plane.depthOffset;
      const double miss = (Dot(point, plane.normal) + plane.offset) / depth;
      // The derivative of miss with respect to the point, by the quotient rule; the depthAxis term
      // is there because moving the point changes its depth too.
      const Vector slope = pass == 0 ? plane.normal : (plane.normal - plane.depthAxis * miss) / depth;
      for (int axis = 0; axis < 3; ++axis) a(row, axis) = slope[axis];
      b[row] = -miss;
    }
    const int dropped = a.SvdSolve(step, b);
    // Only the linear pass can refuse the trail. After it there is a point to improve, and later
    // steps are applied whatever the solver returns.
    if (pass == 0 && dropped != 0) return std::nullopt;
    point += VectorFromMatrix(step);
    if (Length(VectorFromMatrix(step)) < tolerance) break;
  }
  return point;
}

/// The mean of the solved positions, and the diagonal of the box around them.
std::pair<Vector, double> SolvedPointExtent(const MrvI& scene, int object) {
  Vector sum, low(HUGE_VAL, HUGE_VAL, HUGE_VAL), high = -low;
  int count = 0;
  for (int tracker : Trackers(scene).ObjTrackers(object)) {
    const Vector position = Trackers(scene).GetTkSolved(tracker);
    // Written as a negated comparison so that a NaN position is skipped as well as a remote one.
    if (Trackers(scene).GetTkSolveStatus(tracker) == TKSOLVE_NONE || !(Length(position) <= 1e10)) continue;
    sum += position;
    low = ComponentMin(low, position);
    high = ComponentMax(high, position);
    ++count;
  }
  // With no usable tracker the centre stays at the origin and the object's world size stands in
  // for the diagonal.
  return count == 0 ? std::pair(sum, Objects(scene).GetObjWorldSize(object))
                    : std::pair(sum / count, Distance(low, high));
}

}  // namespace

HarvestSettings::HarvestSettings() : color(PrefColor(UiColor::CamVuZWTTrackers)) {}

// Null means that the object can be used. A tripod solve has no camera translation, so its sight
// lines cannot fix a distance.
const char* AddManyRefusal(const MrvI& scene, int object) {
  const int mode = Objects(scene).GetObjSolveMode(object);
  if (mode == SOLVEMD_TRIPOD || mode == SOLVEMD_REFINE_TRIPOD) return kAddManyTripodRefusal;
  return HasSolvedPath(scene, object) ? nullptr : kAddManyUnsolvedRefusal;
}

HarvestJob::HarvestJob(MrvI& scene, int object, int frame, std::span<const MvPoint> lasso)
    : settings(Remembered()), scene_(scene), object_(object), frame_(frame), lasso_(lasso.begin(), lasso.end()) {
  // The first point is repeated at the end to close the outline.
  if (!lasso.empty()) lasso_.push_back(lasso.front());
  PrepareCameras();
  // The playback range replaces whatever range came with the remembered settings.
  settings.interestStart = UiState(scene).playStart;
  settings.interestStop = UiState(scene).playEnd;
  MeasureScene();
}

void HarvestJob::PrepareCameras() { views_.emplace(scene_, object_); }

void HarvestJob::MeasureScene() { std::tie(centre_, sceneSize_) = SolvedPointExtent(scene_, object_); }

/// Triangulates trails on the workers; each keeps its chunk's candidates and adds them to the job's under the lock.
class HarvesterTask final : public ParallelTask {
 public:
  HarvesterTask(HarvestJob& job, std::span<const HarvestJob::BlipTrail> trails) : job_(job), trails_(trails) {}

  // Workers share the job, so Evaluate must go on leaving it unchanged. The lock is taken once for
  // each chunk, and chunks are appended in the order they finish, so the order of candidates_ can
  // differ between runs.
  void Run(int first, int count, int) override {
    std::vector<HarvestJob::HarvestCandidate> found;
    for (int trail = first; trail < first + count; ++trail) {
      if (auto candidate = job_.Evaluate(trails_[size_t(trail)])) found.push_back(*candidate);
    }
    const std::lock_guard guard(lock_);
    job_.candidates_.insert(job_.candidates_.end(), found.begin(), found.end());
  }

 private:
  HarvestJob& job_;
  std::span<const HarvestJob::BlipTrail> trails_;
  std::mutex lock_;
};

// Gives nothing when the trail is too short, touches a frame without a valid view, cannot be
// triangulated, lies too far out or has no error value in one of its frames.
std::optional<HarvestJob::HarvestCandidate> HarvestJob::Evaluate(const BlipTrail& trail) const {
  const SolvedViews& views = *views_;
  if (trail.count < 2) return std::nullopt;
  std::vector<SightPlane> planes;
  for (const BlipTrail::Point& point : trail.points) {
    if (!views.At(point.frame).valid) return std::nullopt;
    AddSightPlanes(views, point.frame, {point.u, point.v}, planes);
  }
  // Panoramic planes have a constant depth, so the linear solution is already final and refining
  // would change nothing. The tolerance follows the object's size: 100 units give 1e-6.
  const auto position =
      Triangulate(planes, views.panoramic ? 0 : kRefinementSteps, Objects(scene_).GetObjWorldSize(object_) * 1e-8);
  if (!position) return std::nullopt;
  // With a scene size of 50 and a lostness of 2, points more than 100 units from the centre are
  // dropped.
  if (!views.panoramic && Distance(*position, centre_) > sceneSize_ * settings.lostness) return std::nullopt;

  HarvestCandidate candidate;
  double squares = 0;
  for (const BlipTrail::Point& point : trail.points) {
    const auto error = views.Error(point.frame, *position, false, {point.u, point.v});
    if (!error) return std::nullopt;
    squares += *error * *error;
    candidate.peakError = std::max(candidate.peakError, *error);
  }
  candidate.start = {trail.points.front().frame, trail.firstBlip};
  candidate.lastFrame = trail.points.back().frame;
  candidate.length = trail.count;
  candidate.amplitude = trail.amplitude;
  candidate.isCorner = trail.kind & kBlipCorner;
  candidate.position = *position;
  // This is a root mean square, so large errors weigh more: 0.003 and 0.004 give about 0.0035.
  candidate.averageError = std::sqrt(squares / candidate.length);
  if (!lasso_.empty()) PlaceInLasso(candidate);
  return candidate;
}

// Tests where the solved point falls in the job's own frame, which need not be one that the trail
// covers.
void HarvestJob::PlaceInLasso(HarvestCandidate& candidate) const {
  const auto uv = views_->Project(frame_, candidate.position);
  candidate.inLasso = uv && PolygonWinding(lasso_, uv->x, uv->y) != 0;
  if (!candidate.inLasso) return;
  for (int axis : {1, 0}) {
    const auto [low, high] = std::ranges::minmax(lasso_, {}, [axis](const MvPoint& p) { return p[axis]; });
    const int cell = int(((*uv)[axis] - low[axis]) * kLassoGrid / (high[axis] - low[axis]));
    // The vertical axis comes first, so the cell is row × 12 + column: row 2, column 5 is 29. The
    // clamp keeps a point on the far edge, which would give 12, in the last cell.
    candidate.lassoCell = candidate.lassoCell * kLassoGrid + std::clamp(cell, 0, kLassoGrid - 1);
  }
}

int HarvestJob::FetchCandidates() {
  candidates_.clear();
  const ShotBlips blips(scene_, views_->shot);
  std::vector<BlipTrail> trails;
  std::vector<TrailBlip> walked;
  for (int frame = views_->first; frame < views_->last; ++frame) {
    if (blips.IsSkipped(frame)) continue;
    for (int index = 0; index < int(blips.Frame(frame).size()); ++index) {
      const Blip& blip = blips.At({frame, index});
      // Only a blip with no predecessor starts a trail; the later ones are reached by following
      // it, so a trail is not collected again from its middle.
      if (blip.obj != object_ || blip.trk > 0 || blip.previous >= 0) continue;
      blips.Follow({frame, index}, views_->last, walked);
      if (walked.size() < 2) continue;
      BlipTrail& trail = trails.emplace_back();
      int64_t amplitudes = 0;
      for (const TrailBlip& at : walked) {
        trail.points.push_back({blips.At(at).u, blips.At(at).v, at.frame});
        amplitudes += blips.At(at).amplitude;
      }
      trail.count = int(walked.size());
      trail.firstBlip = index;
      // The sum is 64 bits wide so that long trails cannot overflow it; the mean is truncated, 101
      // and 104 giving 102.
      trail.amplitude = int(amplitudes / trail.count);
      trail.kind = blips.At(walked.back()).type;
    }
  }
  HarvesterTask task(*this, trails);
  const int count = int(trails.size()), workers = GetParallelThreadCount();
  // About four chunks for each worker even out trails of different lengths: 1000 trails and 8
  // workers give chunks of 32. Without workers, all trails form one chunk.
  RunParallel(task, count, workers > 0 ? (count + 4 * workers - 1) / (4 * workers) : count);
  return int(candidates_.size());
}

// Returns how many candidates pass the filters, before the cut to the wanted number.
int HarvestJob::SelectCandidates() {
  // Counts shared frames with both ends included: a range of 10 to 50 and a trail of 40 to 80
  // share 11. Separate ranges give 0.
  const auto overlap = [&](const HarvestCandidate& c) {
    return std::max(0,
                    std::min(settings.interestStop, c.lastFrame) - std::max(settings.interestStart, c.start.frame) + 1);
  };
  chosen_.clear();
  std::ranges::copy_if(candidates_, std::back_inserter(chosen_), [&](const HarvestCandidate& c) {
    // Errors are stored relative to half the image width and the limits are in pixels: 0.001 at a
    // half width of 960 is 0.96.
    return c.averageError * views_->halfWidth < settings.maxAverageError &&
           c.peakError * views_->halfWidth < settings.maxPeakError && c.amplitude >= settings.minAmplitude &&
           overlap(c) >= settings.minOverlap && c.length >= settings.minLength && (c.inLasso || !settings.useLasso) &&
           settings.kind != (c.isCorner ? HarvestSettings::kSpots : HarvestSettings::kCorners);
  });
  // Longest overlap first, then smallest error. Spreading over the lasso relies on this order, and
  // the cut must come last or it would remove candidates before the cells had their turns.
  std::ranges::stable_sort(chosen_, {},
                           [&](const HarvestCandidate& c) { return std::pair(-overlap(c), c.averageError); });
  if (settings.useLasso && !lasso_.empty()) SpreadOverLasso();
  const int available = ChosenCount();
  chosen_.resize(std::clamp(settings.wanted, 0, available));
  return available;
}

// The cells take turns, in a random order, to give their best remaining candidate.
void HarvestJob::SpreadOverLasso() {
  static RRand48 random(98493238);
  std::array<int, kLassoGrid * kLassoGrid> order, taken{};
  for (int& key : order) key = random.Next();
  std::vector<std::pair<std::pair<int, int>, HarvestCandidate>> turns;
  // The key is the candidate's rank within its cell, then the cell's random number. If one cell
  // holds three candidates and another holds one, both give their first before the fuller cell
  // gives its second and third.
  for (const HarvestCandidate& c : chosen_) turns.push_back({{taken[c.lassoCell]++, order[c.lassoCell]}, c});
  std::ranges::sort(turns, {}, [](const auto& turn) { return turn.first; });
  for (size_t i = 0; i < turns.size(); ++i) chosen_[i] = turns[i].second;
}

void HarvestJob::CreateTrackers() {
  constexpr std::string_view kStep = "Add many more trackers";
  const bool wholeTree = ChosenCount() >= kWholeTreeFrom;
  // Twenty or more trackers use the Mondo pair of calls; the flag is fixed beforehand so that the
  // beginning and the end match.
  wholeTree ? Db(scene_).MondoBegin() : Db(scene_).Begin();
  Trackers(scene_).ClearTkSelection();
  for (const HarvestCandidate& candidate : chosen_) {
    const int tracker = TrackerFromBlip(scene_, object_, candidate.start.frame, candidate.start.index);
    if (!settings.makeRegular) Db(scene_).Put(true, TRACKER, tracker, TRACKER_ISZWT);
    if (settings.setColor) Trackers(scene_).SetTkColor(tracker, settings.color);
    Trackers(scene_).SetTkSolved(tracker, candidate.position, TKSOLVE_STATIC);
    // Stored unscaled, not in the pixels that the selection limits use.
    Db(scene_).Put(candidate.averageError, TRACKER, tracker, TRACKER_ERR);
    if (settings.selectNew) Trackers(scene_).SetTkSelected(tracker);
  }
  wholeTree ? Db(scene_).MondoAccept(kStep) : Db(scene_).Accept(kStep);
  Remembered() = settings;
}

namespace {

// The outline is kept with its scene and emptied when the scene is replaced, so it is not offered
// for different footage.
struct LastLassoOfScene : SceneAttachment {
  void OnSceneReplaced() override { outline.clear(); }
  std::vector<MvPoint> outline;
};

}  // namespace

std::vector<MvPoint>& LastLasso(MrvI& scene) { return Attached<LastLassoOfScene>(scene).outline; }

// Runs the whole job with the remembered settings. The result is 0 both when the object is refused
// and when no candidate passes.
int AddManyTrackers(MrvI& scene, int object, int frame, std::span<const MvPoint> lasso) {
  if (AddManyRefusal(scene, object)) return 0;
  HarvestJob job(scene, object, frame, lasso);
  job.FetchCandidates();
  job.SelectCandidates();
  job.CreateTrackers();
  return job.ChosenCount();
}
