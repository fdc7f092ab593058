// Moving a shot's trackers through the preprocessor's mapping, frame by frame, the trackers of a frame spread over the
// parallel server.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/base/parallel.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/stabilizer.h"
#include "scene/db/node.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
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
      MoveKey(tracker, TRACKER_PLANAR_CORNER_KEYS + corner);
      MoveKey(tracker, TRACKER_PLANAR_SEARCH_KEYS + corner);
    }
  }

  /// A corner or search key of a planar tracker at the frame, when it has one there.
  void MoveKey(int tracker, int list) const {
    const std::span<const GenKey> keys = Db(scene_).List<GenKey>(TRACKER, tracker, list);
    const int index = GenKeyTrack::FindKey(keys, frame_);
    if (index < 0) return;
    const GenKey key = keys[size_t(index)];
    if (const auto moved = move_({key.value[0], key.value[1]}))
      TrackAt(scene_, TRACKER, tracker, list).SetKey2(frame_, *moved);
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

}  // namespace

// The outermost adjustment replaces each tracker by a copy of itself, which is all that undo needs: the rewritten
// positions and keys then go into the copies unrecorded, in place of a change record apiece.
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

int CountShotTrackers(const MrvI& scene, int shot, bool planar) {
  const std::vector<int> trackers = ShotTrackers(scene, shot);
  return int(std::ranges::count_if(trackers, [&](int tracker) { return IsPlanar(scene, tracker) == planar; }));
}
