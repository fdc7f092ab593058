/*
 * Works out, for one scene and frame range, the numbers that the solver error strip draws and
 * prints. GetErrorViewer keeps a single result in g_viewer and hands it back while its key still
 * matches; otherwise Compute fills a fresh one. Compute sizes the per-frame arrays, then Choose
 * picks the trackers and the mode, then the frames are filled by a count, a figure of merit, a
 * GeoH value or reprojection errors, and last the range is reduced to plotMax and shown. Counting
 * and reprojection may run on the parallel server, where workers read the scene and write to
 * separate entries or buffers.
 */
#include "ui/solver/error_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "core/base/parallel.h"
#include "core/image/kernels.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"

namespace {

// One result serves all scenes, so callers that alternate between two scenes or ranges recompute
// on each call.
std::unique_ptr<ErrorViewer> g_viewer;

uint64_t SceneId(MrvI& scene) { return uint64_t(Db(scene).Get<Ruid>(SCENE, SCENE_RUID)); }
uint64_t ObjectId(MrvI& scene, int object) { return uint64_t(Db(scene).Get<Ruid>(OBJECT, object, OBJ_RUID)); }

// A frame with at least goodCount trackers is shown as good, one with at least poorCount as poor,
// and one below that as bad. A tripod shot with 2 tracked is therefore poor and with 3 good; for
// mocap even 0 is poor and 1 is good.
void Thresholds(MrvI& scene, int camera, ErrorViewer& v) {
  const int mode = Db(scene).Get<int>(OBJECT, camera, OBJ_SOLVEMD);
  if (mode == SOLVEMD_TRIPOD || mode == SOLVEMD_REFINE_TRIPOD) return void((v.poorCount = 2, v.goodCount = 3));
  if (mode == SOLVEMD_MOCAP) return void((v.poorCount = 0, v.goodCount = 1));
  if (mode == SOLVEMD_GEOH) return void((v.poorCount = 0, v.goodCount = 0));
  v.poorCount = 4;
  if (mode > SOLVEMD_GEOH) {
    v.goodCount = 6;
    AssertFailed("0");
  }
  // Lens mode 2 asks for one tracker more: 6 tracked trackers are then still poor, where they are
  // good in the other lens modes.
  v.goodCount = Db(scene).Get<int>(OBJECT, camera, OBJ_LENSMODE) == 2 ? 7 : 6;
}

bool Solved(MrvI& scene, int tracker) { return Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED) != 0; }

// Path records, not solved trackers, decide whether an object counts as solved; Choose and Compute
// both rely on this test.
bool HasSolvedPath(MrvI& scene, int object) { return Db(scene).Count(OBJECT, object, OBJ_PATHHIST) > 0; }

/// The moving object of the current selection when it is tracked by GeoH, else -1.
int SelectedGeoHObject(MrvI& scene) {
  const ThingPtr selection = MakeSelectionThing(scene);
  if (!selection || selection->Kind() != THING_OBJECT) return -1;
  const int object = selection->Index();
  if (object < 0 || object >= Db(scene).Count(OBJECT) || Objects(scene).IsCamera(object)) return -1;
  return Db(scene).Get<int>(OBJECT, object, OBJ_SOLVEMD) == SOLVEMD_GEOH ? object : -1;
}

/// The trackers and the mode.
void Choose(MrvI& scene, int object, ErrorViewer& v) {
  std::vector<int> all = Trackers(scene).ObjTrackers(object), selected;
  for (const int t : all)
    if (Trackers(scene).IsTkSelected(t)) selected.push_back(t);
  // With a solved path the solved trackers are measured against it. Without one there is nothing
  // to measure against, so the trackers are counted instead, leaving out those flagged
  // TRACKER_ISZWT or TRACKER_GOTFAR.
  const auto everything = [&] {
    if (HasSolvedPath(scene, object)) {
      v.showObjectError = 1;
      for (const int t : all)
        if (Solved(scene, t)) v.trackers.push_back(t);
    } else {
      v.showCount = 1;
      for (const int t : all)
        if (!Db(scene).Get<int>(TRACKER, t, TRACKER_ISZWT) && !Db(scene).Get<int>(TRACKER, t, TRACKER_GOTFAR))
          v.trackers.push_back(t);
    }
  };
  if (PrefBool(Pref::errvuSole)) {
    if (selected.size() == 1)
      v.trackers = selected;
    else if (selected.size() == all.size())
      everything();
    else
      v.showObjectError = 1;
  } else if (!selected.empty()) {
    v.trackers = selected;
  } else if (const int geoh = SelectedGeoHObject(scene); geoh >= 0) {
    v.showGeo = 1;
    v.geoObject = geoh;
  } else {
    everything();
  }
  // A lone unsolved tracker has no solved position to compare with, so its figure of merit
  // replaces whichever mode was set above, also when it was the one tracker left to count. When
  // all four show flags are 0, the plot is the worst error of the selected trackers.
  if (v.trackers.size() == 1 && !Solved(scene, v.trackers[0])) v.showFom = 1, v.showObjectError = 0, v.showCount = 0;
  v.trackerCount = int(v.trackers.size());
  v.valid = v.trackerCount > 0 || v.geoObject >= 0;
}

// The bit tested in GetTkPos's result; without it the frame is skipped for that tracker and the
// position it returned is not used.
constexpr int kTracked = 4;

/// Adds 1 at each frame of the range on which the tracker is tracked, on that frame and the next, within its enabled
/// spans.
void CountTrackerFrames(MrvI& scene, const ErrorViewer& v, int t, int32_t* counts) {
  const int records = Db(scene).Count(TRACKER, t, TRACKER_HIST);
  const int end = std::min(v.lastFrame + 1, records - 1);
  for (const FrameSpan& span : Trackers(scene).GetTkEnabledSpans(t, v.firstFrame, end + 1)) {
    // Spans exclude their end frame. The bounds keep the index into counts between 0 and
    // frameCount - 1: for a range of 10 to 12, f takes 10 to 12 and the index 0 to 2, although
    // spans are asked for beyond the last frame.
    for (int f = std::max(span.first, v.firstFrame); f < std::min(span.end, end + 1) && f <= v.lastFrame; ++f) {
      // The records' own status words: the next frame counts when it was tracked, also where it is disabled.
      if ((Db(scene).Get<TrackerHist>(TRACKER, t, TRACKER_HIST, f).status & TK_VALID) &&
          (Db(scene).Get<TrackerHist>(TRACKER, t, TRACKER_HIST, f + 1).status & TK_VALID))
        ++counts[f - v.firstFrame];
    }
  }
}

/// Runs a task over `n` items on the parallel server, about four chunks a worker, or here when the server has no
/// workers or is busy with a job of its own.
void RunOverItems(ParallelTask& task, int n) {
  if (n <= 0) return;
  const ParallelServer* server = GetParallelServer();
  // The direct run passes worker number 0, so a task with a buffer for each worker uses its first
  // one.
  if (server && server->WorkerCount() > 0 && !server->IsBusy())
    RunParallel(task, n, ParallelChunk(n, 4));
  else
    task.Run(0, n, 0);
}

/// Count mode over the trackers: each worker counts into a buffer of its own, padded to 16 frames, and the buffers
/// are added together afterwards.
class CountViewTask final : public ParallelTask {
 public:
  // The stride rounds the frame count up to a multiple of 16: 100 frames give 115 / 16 = 7, so 112
  // entries for each worker. The buffers start at zero.
  CountViewTask(MrvI& scene, const ErrorViewer& viewer)
      : scene_(scene),
        viewer_(viewer),
        stride_((viewer.frameCount + 15) / 16 * 16),
        counts_(size_t(stride_) * size_t(ParallelSlotCount())) {}
  // One worker may get several chunks, so counts are added to its buffer and never reset here.
  void Run(int first, int count, int thread) override {
    int32_t* counts = counts_.data() + size_t(thread) * size_t(stride_);
    for (int i = first; i < first + count; ++i)
      CountTrackerFrames(scene_, viewer_, viewer_.trackers[size_t(i)], counts);
  }
  /// The counts of every worker, added.
  void Sum(std::vector<int>& out) {
    // Starts at 1 because buffer 0 is the destination. It is changed in place, so a second call
    // would add the other workers' counts again.
    for (size_t worker = 1; worker * size_t(stride_) < counts_.size(); ++worker)
      AddInts(counts_.data(), counts_.data() + worker * size_t(stride_), stride_);
    for (size_t i = 0; i < out.size(); ++i) out[i] = counts_[i];
  }

 private:
  MrvI& scene_;
  const ErrorViewer& viewer_;
  // Must stay declared before counts_, whose size is computed from it during construction.
  int stride_;
  std::vector<int32_t> counts_;
};

void CountFrames(MrvI& scene, ErrorViewer& v) {
  CountViewTask task(scene, v);
  RunOverItems(task, int(v.trackers.size()));
  task.Sum(v.count);
  for (int i = 0; i < v.frameCount; ++i) v.sumSq[i] = v.count[i];
}

// Projects each chosen tracker's solved point through the camera at this frame and measures how
// far it lands from the tracked position. Trackers that are untracked here, have no solved point
// or lie behind an ordinary camera add nothing, not even to the count.
void FrameErrors(MrvI& scene, int camera, ErrorViewer& v, int index) {
  const int frame = v.firstFrame + index;
  // The map is local to the call, so frames worked on in parallel share no projection state.
  Map3DUV map(scene, camera);
  map.Setup({}, frame);
  const double w = v.imageWidth;
  double largest = 0, sum = 0, largestSine = 0;
  int n = 0;
  for (const int t : v.trackers) {
    MvPoint tracked;
    if (!(Trackers(scene).GetTkPos(t, frame, tracked) & kTracked)) continue;
    const auto world = Trackers(scene).GetTkSolvedWorld(t, frame);
    if (!world) continue;
    const Projected predicted = map.ProjectNormalized(*world);
    if (!predicted.inFront && !map.Is360()) continue;
    if (map.Is360()) {
      // Normalized x and y run from -1 to 1 and become longitude and latitude, so that a miss
      // across the image's left and right seam measures as the small angle it is.
      const auto direction = [](const MvPoint& p) {
        const double lon = std::numbers::pi * p.x, lat = 0.5 * std::numbers::pi * p.y;
        return Vector(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
      };
      const Vector a = direction(tracked), b = direction(predicted.position);
      const Vector cross = Cross(a, b);
      // The squared sine of the angle between the two directions. At w / 2π pixels a radian, an
      // image 3600 wide has about 573, so a sine of 0.01 counts as 5.73 pixels.
      const double s = Dot(cross, cross) / (Dot(a, a) * Dot(b, b));
      largestSine = std::max(largestSine, s);
      sum += s * std::pow(w / (2 * std::numbers::pi), 2);
      largest = std::sqrt(largestSine) * w / (2 * std::numbers::pi);
    } else {
      // A normalized unit is half the image's width: at 1920 wide, 0.01 in x is 9.6 pixels.
      // Dividing by the aspect scales y to the image's height, so at aspect 1.6 the same 0.01 in y
      // is 6 pixels.
      const double du = 0.5 * w * (tracked.x - predicted.position.x);
      const double dv = 0.5 * w * (tracked.y - predicted.position.y) / v.aspect;
      const double e = std::sqrt(du * du + dv * dv);
      largest = std::max(largest, e);
      sum += e * e;
    }
    ++n;
  }
  v.peak[index] = std::max(v.peak[index], largest);
  v.sumSq[index] += sum;
  v.count[index] += n;
}

/// The error modes over the frames: each chunk writes only its own frames' entries.
class ErrorViewerTask final : public ParallelTask {
 public:
  ErrorViewerTask(MrvI& scene, int camera, ErrorViewer& viewer) : scene_(scene), camera_(camera), viewer_(viewer) {}
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) FrameErrors(scene_, camera_, viewer_, i);
  }

 private:
  MrvI& scene_;
  int camera_;
  ErrorViewer& viewer_;
};

// Needs at least one object, which GetErrorViewer checks first; the clamp below would have an
// upper bound of -1 without it.
void Compute(MrvI& scene, ErrorViewer& v) {
  const int object = std::clamp(Focus(scene).ActiveObject(), 0, Db(scene).Count(OBJECT) - 1);
  const int camera = std::max(Objects(scene).GetObjCamera(object), 0), shot = Objects(scene).GetObjShot(object);
  v.aspect = Shots(scene).GetShotAspect(shot);
  const ShotImageSize size = Shots(scene).GetShotImageSize(shot);
  v.imageWidth = size.width;
  v.imageHeight = size.height;
  v.objectError = Db(scene).Get<double>(OBJECT, object, OBJ_SCNERR);
  // A range whose last frame precedes its first gives no frames and empty arrays. The arrays must
  // be sized and zeroed before any mode runs, since the modes write by index or add to what is
  // there.
  v.frameCount = std::max(0, v.lastFrame - v.firstFrame + 1);
  v.peak.assign(v.frameCount, 0);
  v.sumSq.assign(v.frameCount, 0);
  v.count.assign(v.frameCount, 0);
  Thresholds(scene, camera, v);
  Choose(scene, object, v);
  if (v.showGeo) {
    for (int i = 0; i < v.frameCount; ++i)
      v.peak[i] =
          std::max(0.0, double(Db(scene).Get<float>(OBJECT, v.geoObject, OBJ_GEO_FRAME_ERROR, v.firstFrame + i)));
  } else if (v.showFom) {
    for (int i = 0; i < v.frameCount; ++i) {
      MvPoint at;
      double fom = 0;
      // Frames where the tracker isn't tracked keep a peak of 0.
      if (Trackers(scene).GetTkPos(v.trackers[0], v.firstFrame + i, at, &fom) & kTracked) v.peak[i] = fom;
    }
  } else if (v.showCount) {
    CountFrames(scene, v);
  } else {
    ErrorViewerTask task(scene, camera, v);
    RunOverItems(task, v.frameCount);
  }
  // Ends early because sumSq holds plain counts in this mode, not squared errors. The highest
  // count becomes shown; the box tests it for zero but prints the current frame's count.
  if (v.showCount) {
    for (int i = 0; i < v.frameCount; ++i) v.plotMax = std::max(v.plotMax, double(v.count[i]));
    v.shown = v.plotMax;
    return;
  }
  double squares = 0;
  long counted = 0;
  for (int i = 0; i < v.frameCount; ++i) {
    v.maxPeak = std::max(v.maxPeak, v.peak[i]);
    squares += v.sumSq[i];
    counted += v.count[i];
  }
  // Weighted by measurement, not by frame: one miss of 3 on one frame and three misses of 1 on
  // another give sqrt(12 / 4) = 1.73, not the mean 2 of the two frames' RMS values.
  v.overallRms = counted ? std::sqrt(squares / double(counted)) : 0;
  if (v.showObjectError) {
    for (int i = 0; i < v.frameCount; ++i)
      if (v.count[i] > 0) v.plotMax = std::max(v.plotMax, std::sqrt(v.sumSq[i] / v.count[i]));
    // The number is the error stored with the object, not overallRms, while the plot is scaled by
    // its own highest frame RMS.
    v.shown = v.objectError;
  } else {
    v.plotMax = v.shown = v.maxPeak;
    // Beside a solve, the worst error of the trackers that happen to be selected (after a solve, those it set aside)
    // read as the solve's own; the plot keeps showing theirs.
    if (!v.showFom && v.objectError != 0 && HasSolvedPath(scene, object)) {
      v.shown = v.objectError;
      v.shownIsSolveError = true;
    }
  }
}

}  // namespace

double ErrorViewer::ValueAt(int index) const {
  if (index < 0 || index >= frameCount) return std::numeric_limits<double>::quiet_NaN();
  // A frame without a measured tracker gives NaN rather than a division by zero.
  if (showObjectError && valid)
    return count[index] > 0 ? std::sqrt(sumSq[index] / count[index]) : std::numeric_limits<double>::quiet_NaN();
  if (showGeo || showFom) return peak[index];
  return std::numeric_limits<double>::quiet_NaN();
}

// The result belongs to g_viewer and is borrowed: a later call that recomputes destroys it, so
// callers should fetch it anew rather than keep the pointer. Null when the scene has no objects.
ErrorViewer* GetErrorViewer(MrvI& scene, int first, int last) {
  Scene& db = Db(scene);
  if (db.Count(OBJECT) == 0) return nullptr;
  const int object = std::clamp(Focus(scene).ActiveObject(), 0, db.Count(OBJECT) - 1);
  // The ids are compared besides the scene's address, since another scene could come to lie at the
  // same address, and another object can become the active one without the range changing.
  if (ErrorViewer* v = g_viewer.get(); v && v->scene == &scene && v->editSerial == db.EditSerial() && !db.IsHolding() &&
                                       v->firstFrame == first && v->lastFrame == last &&
                                       v->objectId == ObjectId(scene, object) && v->sceneId == SceneId(scene))
    return v;
  auto fresh = std::make_unique<ErrorViewer>();
  fresh->scene = &scene;
  fresh->sceneId = SceneId(scene);
  fresh->objectId = ObjectId(scene, object);
  fresh->editSerial = db.EditSerial();
  fresh->firstFrame = first;
  fresh->lastFrame = last;
  Compute(scene, *fresh);
  // Replaced only after Compute has finished, so g_viewer never holds a half-filled result.
  g_viewer = std::move(fresh);
  return g_viewer.get();
}
