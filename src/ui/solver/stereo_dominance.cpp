#include "ui/solver/stereo_dominance.h"

#include <algorithm>
#include <vector>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"

namespace {

struct StereoLinkRecord {
  Vector seed;
  double distance = 0;
  int tracker = -1, target = -1;
  int locks = 0;  ///< the low four bits of TRACKER_AXLOCK
  bool pegged = false;
  int polarity = 0, isSeed = 0;
};

bool RightDominant(int dominance) { return dominance == 1 || dominance == 3; }

struct Collected {
  std::vector<StereoLinkRecord> cross, local;
  std::vector<int> trackers;
};

void CollectStereoLinks(MrvI& scene, int object, Collected& into) {
  for (const int tracker : scene.ObjTrackers(object)) {
    const int locks = scene.Get<int>(TRACKER, tracker, TRACKER_AXLOCK);
    const int target = scene.Get<int>(TRACKER, tracker, TRACKER_LINK);
    if (!(locks & TKLOCK_XYZ) && target == -1) continue;
    const StereoLinkRecord record{scene.Get<Vector>(TRACKER, tracker, TRACKER_SEED),
                                  scene.Get<double>(TRACKER, tracker, TRACKER_DIST),
                                  tracker,
                                  target,
                                  locks & TKLOCK_ANY,
                                  (locks & TKLOCK_PEGGED) != 0,
                                  scene.Get<int>(TRACKER, tracker, TRACKER_POLAR),
                                  scene.Get<int>(TRACKER, tracker, TRACKER_ISSEED)};
    const bool crosses = target >= 0 && target < scene.Count(TRACKER) && scene.GetTkObject(target) != object;
    (crosses ? into.cross : into.local).push_back(record);
    into.trackers.push_back(tracker);
  }
}

void ResetTracker(MrvI& scene, int tracker) {
  scene.Put(Vector(), TRACKER, tracker, TRACKER_SEED);
  scene.Put(0.0, TRACKER, tracker, TRACKER_DIST);
  scene.Put(scene.Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & ~(TKLOCK_ANY | TKLOCK_PEGGED), TRACKER, tracker,
            TRACKER_AXLOCK);
  scene.Put(0, TRACKER, tracker, TRACKER_POLAR);
  scene.Put(0, TRACKER, tracker, TRACKER_ISSEED);
  scene.Put(-1, TRACKER, tracker, TRACKER_LINK);
}

/// The tracker on the other camera that links to this one, or -1.
int PartnerOf(const std::vector<StereoLinkRecord>& cross, int tracker) {
  for (const StereoLinkRecord& record : cross)
    if (record.target == tracker) return record.tracker;
  return -1;
}

void WriteStereoLinks(MrvI& scene, const std::vector<StereoLinkRecord>& records) {
  for (const StereoLinkRecord& r : records) {
    scene.Put(r.seed, TRACKER, r.tracker, TRACKER_SEED);
    scene.Put(r.distance, TRACKER, r.tracker, TRACKER_DIST);
    const int kept = scene.Get<int>(TRACKER, r.tracker, TRACKER_AXLOCK) & ~(TKLOCK_ANY | TKLOCK_PEGGED);
    scene.Put(kept | r.locks | (r.pegged ? TKLOCK_PEGGED : 0), TRACKER, r.tracker, TRACKER_AXLOCK);
    scene.Put(r.polarity, TRACKER, r.tracker, TRACKER_POLAR);
    scene.Put(r.isSeed, TRACKER, r.tracker, TRACKER_ISSEED);
    scene.Put(r.target, TRACKER, r.tracker, TRACKER_LINK);
  }
}

void FlipPair(MrvI& scene, int object, int opposite) {
  const int mode = scene.Get<int>(OBJECT, object, OBJ_SOLVEMD);
  scene.Put(scene.Get<int>(OBJECT, opposite, OBJ_SOLVEMD), OBJECT, object, OBJ_SOLVEMD);
  scene.Put(mode, OBJECT, opposite, OBJ_SOLVEMD);
  Collected links;
  CollectStereoLinks(scene, object, links);
  CollectStereoLinks(scene, opposite, links);
  for (const int tracker : links.trackers) ResetTracker(scene, tracker);
  // Locks and links within a camera move to the partners of their trackers on the other camera.
  std::vector<StereoLinkRecord> moved;
  if (!links.cross.empty()) {
    for (auto record = links.local.rbegin(); record != links.local.rend(); ++record) {
      StereoLinkRecord r = *record;
      r.tracker = PartnerOf(links.cross, r.tracker);
      if (r.target != -1) r.target = PartnerOf(links.cross, r.target);
      if (r.tracker >= 0 && (record->target == -1 || r.target >= 0)) moved.push_back(r);
    }
    // The records keep their order: where two land on one tracker, the later one is written last.
    std::reverse(moved.begin(), moved.end());
  }
  for (StereoLinkRecord& r : links.cross) std::swap(r.tracker, r.target);
  WriteStereoLinks(scene, links.cross);
  WriteStereoLinks(scene, moved);
}

}  // namespace

void FlipStereoLinks(MrvI& scene, int leftShot) {
  for (int object = 0; object < scene.Count(OBJECT); ++object) {
    if (scene.GetObjShot(object) != leftShot) continue;
    // An object without a partner on the other camera has nothing to trade with.
    if (const int opposite = scene.GetObjOpposite(object); opposite >= 0) FlipPair(scene, object, opposite);
  }
}

bool ChangeStereoDominance(MrvI& scene, HWND owner, int leftShot, int dominance) {
  const int before = scene.Get<int>(SHOT, leftShot, SHOT_STDOMIN);
  if (RightDominant(before) == RightDominant(dominance)) {
    scene.Put(dominance, SHOT, leftShot, SHOT_STDOMIN);
    return true;
  }
  const int answer = MessageBox(owner, Translate("Dominance is changing cameras, flip-flop the links?").c_str(),
                                Translate("Stereo Dominance").c_str(), MB_YESNOCANCEL);
  if (answer == IDCANCEL) return false;
  scene.Put(dominance, SHOT, leftShot, SHOT_STDOMIN);
  if (answer == IDYES) FlipStereoLinks(scene, leftShot);
  return true;
}
