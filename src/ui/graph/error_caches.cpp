/*
 * Measures, for each frame, how far solved trackers project from their tracked positions, and
 * writes the results into a Curve. Both caches work alike: GetCurve compares the stored scene,
 * object, edit serial and frame range with the request, recomputes what no longer matches, then
 * copies the asked frames out. Recomputing first stores the range and image size, because the
 * parallel tasks read them in MeasureFrame. ErrorCurveCache holds figures for one object at a
 * time, while TrackerErrorCache gathers an entry for each tracker asked about until one of its
 * stored facts changes.
 */
#include "ui/graph/error_caches.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/parallel.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

uint64_t SceneId(const MrvI& scene) { return uint64_t(Db(scene).Get<Ruid>(SCENE, SCENE_RUID)); }
// Gives 0 for an index outside the object table, so that a stale check can be made without reading
// a missing row.
uint64_t ObjectId(const MrvI& scene, int object) {
  return object >= 0 && object < Db(scene).CountOrZero(OBJECT) ? uint64_t(Db(scene).Get<Ruid>(OBJECT, object, OBJ_RUID))
                                                               : 0;
}

/// A viewing direction on an equirectangular image: longitude π u, latitude π/2 v.
Vector Direction(const MvPoint& p) {
  // For example, u = 0, v = 0 looks along +z, u = 0.5 along +x, and u = 1 or -1 both along -z, so
  // the image's left and right edges meet.
  const double lon = std::numbers::pi * p.x, lat = 0.5 * std::numbers::pi * p.y;
  return Vector(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
}

/// The tracker's tracked and projected positions at the frame, when both exist.
bool Measure(const MrvI& scene, const Map3DUV& map, int tracker, int frame, MvPoint& tracked, MvPoint& predicted) {
  // The tracked position may be written even when a later test fails, so callers use the two
  // outputs only after a true result.
  if (!(Trackers(scene).GetTkPos(tracker, frame, tracked) & TK_VALID)) return false;
  const auto world = Trackers(scene).GetTkSolvedWorld(tracker, frame);
  if (!world) return false;
  const Projected projected = map.ProjectNormalized(*world);
  // A point behind the camera has no place in a flat image, but a 360-degree image shows it like
  // any other.
  if (!projected.inFront && !map.Is360()) return false;
  predicted = projected.position;
  return true;
}

// With a width of 1920 and an aspect of 16:9, a difference of 0.01 is 9.6 pixels in u and 5.4 in
// v, about 11.0 together.
double PixelError(const MvPoint& tracked, const MvPoint& predicted, double width, double aspect) {
  const double du = 0.5 * width * (tracked.x - predicted.x);
  const double dv = 0.5 * width * (tracked.y - predicted.y) / aspect;
  return std::sqrt(du * du + dv * dv);
}

// A negative camera index falls back to camera 0, so Map3DUV is not given a negative one.
int CameraOf(const MrvI& scene, int object) { return std::max(Objects(scene).GetObjCamera(object), 0); }

}  // namespace

/// The frames cache.first + first .. + count - 1 of an object's RMS and largest errors.
class ErrorCurveTask : public ParallelTask {
 public:
  // The class stays outside the unnamed namespace because the header befriends the global name; a
  // class of that name inside it would have no access to MeasureFrame.
  explicit ErrorCurveTask(ErrorCurveCache& cache) : cache_(cache) {}
  void Run(int first, int count, int) override {
    for (int index = first; index < first + count; ++index) cache_.MeasureFrame(index);
  }

 private:
  ErrorCurveCache& cache_;
};

/// The frames of one tracker's entry, in the same way.
class TkErrorCacheTask : public ParallelTask {
 public:
  TkErrorCacheTask(TrackerErrorCache& cache, int entry) : cache_(cache), entry_(entry) {}
  void Run(int first, int count, int) override {
    // The reference stays good for the whole run, since entries_ grows only in GetCurve, before
    // the task starts.
    TrackerErrorCache::Entry& entry = cache_.entries_[entry_];
    for (int index = first; index < first + count; ++index) cache_.MeasureFrame(entry, index);
  }

 private:
  TrackerErrorCache& cache_;
  int entry_;
};

// A range inside the stored one is served as it is: with 10 to 50 stored, 20 to 40 is fresh, while
// 5 to 40 is stale. While the scene database reports that it is holding, every request counts as
// stale.
bool ErrorCurveCache::IsStale(int object, int first, int last, bool selectedOnly) const {
  return SceneId(scene_) != sceneId_ || Db(scene_).EditSerial() != editSerial_ || Db(scene_).IsHolding() ||
         ObjectId(scene_, object) != objectId_ || object != object_ || int(selectedOnly) != selectedOnly_ ||
         first < first_ || last > last_;
}

// The new range replaces the old one and is not joined to it. The identifying facts are stored
// before the early returns, so an object without a path or solved trackers is remembered as empty
// and not examined again on the next request.
void ErrorCurveCache::Fill(int object, int first, int last, bool selectedOnly) {
  ++fills_;
  sceneId_ = SceneId(scene_);
  objectId_ = ObjectId(scene_, object);
  object_ = object;
  selectedOnly_ = selectedOnly;
  editSerial_ = Db(scene_).EditSerial();
  first_ = first;
  last_ = last;
  const int frames = std::max(0, last - first + 1);
  maxError_.assign(frames, 0);
  rmsError_.assign(frames, 0);
  errorCount_.assign(frames, 0);
  trackers_.clear();
  const int shot = Objects(scene_).GetObjShot(object);
  aspect_ = Shots(scene_).GetShotAspect(shot);
  const ShotImageSize size = Shots(scene_).GetShotImageSize(shot);
  imageW_ = size.width;
  imageH_ = size.height;
  if (Db(scene_).CountOrZero(OBJECT, object, OBJ_PATHHIST) == 0) return;
  const std::vector<int> candidates =
      selectedOnly ? Trackers(scene_).SelectedTrackers() : Trackers(scene_).ObjTrackers(object);
  // The selection can include trackers of other objects, so the object is checked for either list
  // of candidates.
  for (const int t : candidates)
    if (Trackers(scene_).GetTkObject(t) == object && Db(scene_).Get<int>(TRACKER, t, TRACKER_ISSOLVED) != 0)
      trackers_.push_back(t);
  if (trackers_.empty()) return;
  // About four chunks a worker; without workers the task runs here, frame by frame.
  const int threads = GetParallelThreadCount();
  // The division rounds up: 100 frames on 8 workers give (100 + 31) / 32 = 4 frames a chunk.
  const int chunk = threads > 0 ? std::max(1, (frames + 4 * threads - 1) / (4 * threads)) : frames;
  ErrorCurveTask task(*this);
  RunParallel(task, frames, chunk);
}

// Runs on a worker, so the projection map is local to the call, and only the three array slots at
// index are written.
void ErrorCurveCache::MeasureFrame(int index) {
  const int frame = first_ + index;
  Map3DUV map(scene_, CameraOf(scene_, object_));
  map.Setup({}, frame);
  // A 360-degree image spreads its width over a full turn, so 3600 pixels make about 573 pixels a
  // radian.
  const double w = imageW_, radian = w / (2 * std::numbers::pi);
  double largest = 0, sum = 0;
  int n = 0;
  for (const int t : trackers_) {
    MvPoint tracked, predicted;
    if (!Measure(scene_, map, t, frame, tracked, predicted)) continue;
    if (map.Is360()) {
      const Vector a = Direction(tracked), b = Direction(predicted), cross = Cross(a, b);
      const double s = Dot(cross, cross) / (Dot(a, a) * Dot(b, b));
      largest = std::max(largest, std::sqrt(s) * radian);
      sum += s * radian * radian;
    } else {
      const double e = PixelError(tracked, predicted, w, aspect_);
      largest = std::max(largest, e);
      sum += e * e;
    }
    ++n;
  }
  maxError_[index] = largest;
  // Errors of 1 and 7 pixels give an RMS of sqrt(50 / 2) = 5 and a largest error of 7. A count of
  // 0 tells GetCurve that the frame has no value, which a zero error alone could not.
  rmsError_[index] = n ? std::sqrt(sum / n) : 0;
  errorCount_[index] = n;
}

void ErrorCurveCache::GetCurve(int object, int first, int last, bool selectedOnly, int which, Curve& out) {
  if (object < 0 || object >= Db(scene_).CountOrZero(OBJECT)) return;
  if (IsStale(object, first, last, selectedOnly)) Fill(object, first, last, selectedOnly);
  if (trackers_.empty()) return;
  for (int f = first; f <= last; ++f) {
    // The caller sizes the curve beforehand with Reset; frames outside it are skipped, because Set
    // does not check its index.
    if (!out.Covers(f)) continue;
    const int i = f - first_;
    if (errorCount_[i] != 0)
      out.Set(f, which == 0 ? rmsError_[i] : maxError_[i], kValue);
    else
      out.Set(f, 0, kNoValue);
  }
}

// The test depends on the tracker's object, not on the tracker, so trackers of one object share
// the cache, and asking for one of another object empties it.
bool TrackerErrorCache::IsStale(int tracker, int first, int last) const {
  const int object = Trackers(scene_).GetTkObject(tracker);
  return SceneId(scene_) != sceneId_ || Db(scene_).EditSerial() != editSerial_ || Db(scene_).IsHolding() ||
         ObjectId(scene_, object) != objectId_ || object != object_ || first < first_ || last > last_;
}

// Drops every entry, since all of them are indexed from the same first_. The fill count restarts
// too, so it tells how many trackers were computed since the last clearing.
void TrackerErrorCache::Clear(int tracker, int first, int last) {
  entries_.clear();
  fills_ = 0;
  sceneId_ = SceneId(scene_);
  editSerial_ = Db(scene_).EditSerial();
  object_ = Trackers(scene_).GetTkObject(tracker);
  objectId_ = ObjectId(scene_, object_);
  first_ = first;
  last_ = last;
  const int shot = Objects(scene_).GetObjShot(object_);
  vr360_ = Db(scene_).GetOr(0, SHOT, shot, SHOT_VRMODE) & 1;
  aspect_ = Shots(scene_).GetShotAspect(shot);
  const ShotImageSize size = Shots(scene_).GetShotImageSize(shot);
  imageW_ = size.width;
  imageH_ = size.height;
  pixelsPerRadian_ = imageW_ / (2 * std::numbers::pi);
}

void TrackerErrorCache::MeasureFrame(Entry& entry, int index) {
  const int frame = first_ + index;
  Map3DUV map(scene_, CameraOf(scene_, object_));
  map.Setup({}, frame);
  MvPoint tracked, predicted;
  // Leaving early keeps the -1 that Compute put there, which GetCurve reads as no value; a
  // measured error cannot be negative.
  if (!Measure(scene_, map, entry.tracker, frame, tracked, predicted)) return;
  if (vr360_ || map.Is360()) {
    const Vector a = Direction(tracked), b = Direction(predicted);
    // The arctangent of cross length over dot product needs no unit vectors and stays exact for
    // very small angles. On an image 3600 pixels wide, one degree comes to 10 pixels.
    entry.errors[index] = std::atan2(Length(Cross(a, b)), Dot(a, b)) * pixelsPerRadian_;
  } else {
    entry.errors[index] = PixelError(tracked, predicted, imageW_, aspect_);
  }
}

void TrackerErrorCache::Compute(int entry) {
  const int frames = std::max(0, last_ - first_ + 1);
  entries_[entry].errors.assign(frames, -1);
  // At least 64 frames a chunk, about two chunks a worker.
  const int threads = GetParallelThreadCount();
  // 1000 frames on 8 workers would make 63 a chunk and are raised to 64; 3000 frames make 188.
  const int chunk = threads > 0 ? std::max(64, (frames + 2 * threads - 1) / (2 * threads)) : frames;
  TkErrorCacheTask task(*this, entry);
  RunParallel(task, frames, chunk);
  ++fills_;
}

void TrackerErrorCache::GetCurve(int tracker, int first, int last, Curve& out) {
  if (tracker < 0 || tracker >= Db(scene_).CountOrZero(TRACKER)) return;
  // Must come before the lookup, because clearing empties the list that is searched.
  if (IsStale(tracker, first, last)) Clear(tracker, first, last);
  const uint64_t id = uint64_t(Db(scene_).Get<Ruid>(TRACKER, tracker, TRACKER_RUID));
  auto found = std::ranges::find(entries_, id, &Entry::id);
  if (found == entries_.end()) {
    entries_.push_back({tracker, id, {}});
    Compute(static_cast<int>(entries_.size()) - 1);
    // Adding an entry may move the vector's storage, so the iterator is taken afresh.
    found = entries_.end() - 1;
  }
  for (int f = first; f <= last; ++f) {
    if (!out.Covers(f)) continue;
    const double e = found->errors[f - first_];
    if (e < 0)
      out.Set(f, 0, kNoValue);
    else
      out.Set(f, e, kValue);
  }
}
