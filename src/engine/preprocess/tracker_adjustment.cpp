// Moving a shot's trackers through the preprocessor's mapping, frame by frame, the trackers of a frame spread over the
// parallel server.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/base/parallel.h"
#include "engine/planar/planar_keys.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/stabilizer.h"
#include "engine/roto/splines.h"
#include "scene/db/node.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

/// How many tracker adjustments are running on the scene; only the outermost copies the trackers.
struct TrackerAdjustments final : SceneAttachment {
  int depth = 0;
};

constexpr int kTrackersPerChunk = 16;

bool IsPlanar(const MrvI& scene, int tracker) {
  const int type = Trackers(scene).GetTkType(tracker);
  return type == TKTYPE_PLANAR || type == TKTYPE_TEVRA;
}

/// The trackers of a list at one frame, each worker writing only its own trackers: their positions and keys, and a
/// planar tracker's corners and its corner and search keys.
class MoveTrackersTask final : public ParallelTask {
 public:
  MoveTrackersTask(MrvI& scene, const std::vector<int>& trackers, int frame, const PointMove& move)
      : scene_(scene), trackers_(trackers), frame_(frame), move_(move) {}

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      const int tracker = trackers_[size_t(i)];
      Adjust(tracker);
      if (IsPlanar(scene_, tracker)) AdjustPlanar(tracker);
    }
  }

 private:
  void Adjust(int tracker) const {
    TrackerAccess& trackers = Trackers(scene_);
    MvPoint position;
    double fom = 0;
    const int status = trackers.GetTkPos(tracker, frame_, position, &fom);
    std::optional<MvPoint> moved;
    if (status & TK_VALID) {
      moved = move_(position);
      trackers.SetTkPos(tracker, frame_, moved ? status : 1, moved.value_or(MvPoint{}), false, fom);
    } else if (status & TK_VALID_DISABLED) {
      // A position kept on a disabled frame was measured on the other images and would come back wrong.
      trackers.SetTkPos(tracker, frame_, 1, position, true, fom);
    }
    const int key = trackers.FindTkKey(tracker, frame_);
    if (key < 0) return;
    const MvPoint keyed = trackers.GetTkKey(tracker, key);
    if ((status & TK_VALID) && keyed == position) {
      if (moved) trackers.SetTkKey(tracker, frame_, *moved);
    } else if (const std::optional<MvPoint> mappedKey = move_(keyed)) {
      trackers.SetTkKey(tracker, frame_, *mappedKey);
    }
  }

  // The corners of a 3-D planar tracker are homogeneous: the image position is x / z, y / z, and the weight z stays.
  void AdjustPlanar(int tracker) const {
    Scene& db = Db(scene_);
    const bool is3D = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D;
    for (int corner = 0; corner < 4; ++corner) {
      const int list = TRACKER_PLANAR_CORNERS + corner;
      if (frame_ < db.CountOrZero(TRACKER, tracker, list)) {
        const Vector stored = db.Get<Vector>(TRACKER, tracker, list, frame_);
        const double weight = is3D ? stored.z : 1;
        if (!(stored == Vector{}) && weight != 0) {
          if (const auto moved = move_({stored.x / weight, stored.y / weight}))
            db.Put(is3D ? Vector(moved->x * weight, moved->y * weight, weight) : Vector(moved->x, moved->y, stored.z),
                   TRACKER, tracker, list, frame_);
        }
      }
      if (IsCornerKeyed(scene_, corner, tracker, frame_)) {
        if (const auto moved = move_(GetCornerKey(scene_, corner, tracker, frame_)))
          SetCornerKey(scene_, corner, tracker, frame_, *moved);
      }
      if (IsSearchKeyed(scene_, corner, tracker, frame_)) {
        if (const auto moved = move_(GetSearchKey(scene_, corner, tracker, frame_)))
          SetSearchKey(scene_, corner, tracker, frame_, *moved);
      }
    }
  }

  MrvI& scene_;
  const std::vector<int>& trackers_;
  const int frame_;
  const PointMove& move_;
};

std::vector<int> ShotTrackers(const MrvI& scene, int shot) {
  const Scene& db = Db(scene);
  std::vector<int> trackers;
  for (int tracker = 0; tracker < db.CountOrZero(TRACKER); ++tracker) {
    const int object = db.Get<int>(TRACKER, tracker, TRACKER_OBJ);
    if (object >= 0 && db.Get<int>(OBJECT, object, OBJ_SHOT) == shot) trackers.push_back(tracker);
  }
  return trackers;
}

// Splines hold x in units of the image's height (x runs to the aspect, y to 1); trackers run to 1 on both axes.
MvPoint FromSpline(const MvPoint& point, double aspect) { return {point.x / aspect, point.y}; }
MvPoint ToSpline(const MvPoint& point, double aspect) { return {point.x * aspect, point.y}; }

/// A spline whose every vertex lies on the frame's edge, as the whole-frame layer a new shot starts with: it stays
/// around the frame.
bool AroundTheFrame(const MrvI& scene, int spline, int frame) {
  constexpr double kEdge = 0.99;
  const double aspect = GetSplineAspect(scene, spline);
  for (int vertex = kFirstOutlineVertex; vertex < SplineVertexCount(scene, spline); ++vertex) {
    const MvPoint p = FromSpline(GetSplineVertex(scene, spline, vertex, frame), aspect);
    if (std::abs(p.x) < kEdge || std::abs(p.y) < kEdge) return false;
  }
  return true;
}

/// The shot's roto splines that are drawn on its images.
std::vector<int> ShotSplines(const MrvI& scene, int shot) {
  std::vector<int> splines;
  const int first = std::max(Shots(scene).GetShotStart(shot), 0);
  for (int i = 0; i < Db(scene).CountOrZero(SHOT, shot, SHOT_SPLINES); ++i) {
    const int spline = Shots(scene).GetShotSpline(shot, i);
    if (spline >= 0 && Db(scene).GetOr(0, SPLINE, spline, SPLINE_KIND) == 0 && SplineVertexCount(scene, spline) > 0 &&
        !AroundTheFrame(scene, spline, first))
      splines.push_back(spline);
  }
  return splines;
}

/// Every tracker of the shot, locked ones too, frame by frame; the outermost adjustment replaces each tracker by a
/// copy of itself, which is all that undo needs: the rewritten positions and keys then go into the copies unrecorded,
/// in place of a change record apiece.
void MoveShotTrackers(MrvI& scene, int shot, const ImageMove& move) {
  Scene& db = Db(scene);
  const std::vector<int> trackers = ShotTrackers(scene, shot);
  TrackerAdjustments& running = Attached<TrackerAdjustments>(scene);
  const bool outermost = running.depth == 0;
  if (outermost) {
    for (const int tracker : trackers)
      if (const NodeHdr* node = db.Lookup(TRACKER, tracker)) db.PutNode(node->Clone(), {TRACKER, tracker});
  }
  const NestedTrackerAdjustment nested(scene);
  std::optional<Scene::Unrecorded> unrecorded;
  if (outermost) unrecorded.emplace(db);

  std::vector<int> locked;
  for (const int tracker : trackers)
    if (db.Get<int>(TRACKER, tracker, TRACKER_DONE) != 0) {
      locked.push_back(tracker);
      db.Put(0, TRACKER, tracker, TRACKER_DONE);
    }
  for (int frame = std::max(Shots(scene).GetShotStart(shot), 0); frame <= Shots(scene).GetShotEnd(shot); ++frame) {
    const PointMove moveAtFrame = move(frame);
    MoveTrackersTask task(scene, trackers, frame, moveAtFrame);
    RunParallel(task, int(trackers.size()), kTrackersPerChunk);
  }
  for (const int tracker : locked) db.Put(1, TRACKER, tracker, TRACKER_DONE);
}

}  // namespace

NestedTrackerAdjustment::NestedTrackerAdjustment(MrvI& scene) : depth_(Attached<TrackerAdjustments>(scene).depth) {
  ++depth_;
}

NestedTrackerAdjustment::~NestedTrackerAdjustment() { --depth_; }

void AdjustTrackers(MrvI& scene, int shot, int flags) {
  MoveShotTrackers(scene, shot, [&](int frame) -> PointMove {
    return [mapper = PrepMapper::ForShot(scene, shot, frame), flags](const MvPoint& point) {
      return mapper.MapPoint(flags, point);
    };
  });
}

ShotImageItems CountShotImageItems(const MrvI& scene, int shot) {
  ShotImageItems items;
  for (const int tracker : ShotTrackers(scene, shot)) ++(IsPlanar(scene, tracker) ? items.planar : items.trackers);
  items.splines = int(ShotSplines(scene, shot).size());
  return items;
}

ShotImageItems CarryShotImageItems(MrvI& scene, int shot, const ImageMove& move) {
  MoveShotTrackers(scene, shot, move);
  const int first = std::max(Shots(scene).GetShotStart(shot), 0), last = Shots(scene).GetShotEnd(shot);
  for (const int spline : ShotSplines(scene, shot)) {
    const int locked = Db(scene).GetOr(0, SPLINE, spline, SPLINE_LOCK);
    if (locked) Db(scene).Put(0, SPLINE, spline, SPLINE_LOCK);
    // The keys move; the frames between them follow as the track is interpolated again.
    const double aspect = GetSplineAspect(scene, spline);
    for (int vertex = 0; vertex < SplineVertexCount(scene, spline); ++vertex) {
      for (int frame = first; frame <= last; ++frame) {
        if (!IsVertexKeyed(scene, spline, vertex, frame)) continue;
        if (const auto moved = move(frame)(FromSpline(GetSplineVertex(scene, spline, vertex, frame), aspect)))
          SetSplineVertex(scene, spline, vertex, frame, ToSpline(*moved, aspect), false);
      }
      RecalcVertexTrack(scene, spline, vertex);
    }
    if (locked) Db(scene).Put(locked, SPLINE, spline, SPLINE_LOCK);
  }
  return CountShotImageItems(scene, shot);
}

std::string DescribeShotImageItems(const ShotImageItems& items) {
  std::vector<std::string> parts;
  const auto add = [&](int count, const char* one, const char* many) {
    if (count > 0) parts.push_back(count == 1 ? std::string("1 ") + one : std::to_string(count) + " " + many);
  };
  add(items.trackers, "tracker", "trackers");
  add(items.planar, "planar tracker", "planar trackers");
  add(items.splines, "roto spline", "roto splines");
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}
