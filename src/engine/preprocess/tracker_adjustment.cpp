// Moving a shot's trackers through the preprocessor's mapping, frame by frame, the trackers of a frame spread over the
// parallel server.
#include <algorithm>
#include <optional>
#include <vector>

#include "core/base/parallel.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/stabilizer.h"
#include "scene/db/node.h"
#include "scene/items/attributes/object.h"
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

/// The trackers of a list at one frame, each worker writing only its own trackers.
class ApplyGyroTask final : public ParallelTask {
 public:
  ApplyGyroTask(MrvI& scene, const std::vector<int>& trackers, int flags, int frame, const PrepMapper& mapper)
      : scene_(scene), trackers_(trackers), flags_(flags), frame_(frame), mapper_(mapper) {}

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) Adjust(trackers_[size_t(i)]);
  }

 private:
  void Adjust(int tracker) const {
    TrackerAccess& trackers = Trackers(scene_);
    MvPoint position;
    double fom = 0;
    const int status = trackers.GetTkPos(tracker, frame_, position, &fom);
    std::optional<MvPoint> moved;
    if (status & TK_VALID) {
      moved = mapper_.MapPoint(flags_, position);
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
    } else if (const std::optional<MvPoint> mappedKey = mapper_.MapPoint(flags_, keyed)) {
      trackers.SetTkKey(tracker, frame_, *mappedKey);
    }
  }

  MrvI& scene_;
  const std::vector<int>& trackers_;
  const int flags_, frame_;
  const PrepMapper& mapper_;
};

}  // namespace

NestedTrackerAdjustment::NestedTrackerAdjustment(MrvI& scene) : depth_(Attached<TrackerAdjustments>(scene).depth) {
  ++depth_;
}

NestedTrackerAdjustment::~NestedTrackerAdjustment() { --depth_; }

void AdjustTrackers(MrvI& scene, int shot, int flags) {
  Scene& db = Db(scene);
  std::vector<int> trackers;
  for (int tracker = 0; tracker < db.CountOrZero(TRACKER); ++tracker) {
    const int object = db.Get<int>(TRACKER, tracker, TRACKER_OBJ);
    if (object >= 0 && db.Get<int>(OBJECT, object, OBJ_SHOT) == shot) trackers.push_back(tracker);
  }
  // The outermost adjustment replaces each tracker by a copy of itself, which is all that undo needs: the rewritten
  // positions and keys then go into the copies unrecorded, in place of a change record apiece.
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
    const PrepMapper mapper = PrepMapper::ForShot(scene, shot, frame);
    ApplyGyroTask task(scene, trackers, flags, frame, mapper);
    RunParallel(task, int(trackers.size()), kTrackersPerChunk);
  }
  for (const int tracker : locked) db.Put(1, TRACKER, tracker, TRACKER_DONE);
}
