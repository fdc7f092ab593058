/*
 * Changes which camera of a stereo pair leads and, on request, turns round the tracker links
 * between the two cameras. The reversal works on one pair of objects at a time: links and locks
 * are copied into records, the trackers are cleared, and the records are written back with the
 * roles exchanged. Copying everything before clearing lets trackers trade settings without one
 * overwriting another. No transaction is opened here, so the caller must hold one.
 */
#include "ui/solver/stereo_dominance.h"

#include <algorithm>
#include <vector>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

// A copy of one tracker's link and lock settings, held while the tracker itself is cleared. A
// target of -1 means that it has locks but no link.
struct StereoLinkRecord {
  Vector seed;
  double distance = 0;
  int tracker = -1, target = -1;
  int locks = 0;  ///< the low four bits of TRACKER_AXLOCK
  bool pegged = false;
  int polarity = 0, isSeed = 0;
};

// Values 1 and 3 lead from the right and the others from the left, so a change from 0 to 2 stays
// on the same side.
bool RightDominant(int dominance) { return dominance == 1 || dominance == 3; }

// Links to a tracker of another object go to `cross`; links within the object and plain locks go
// to `local`. `trackers` lists every tracker that has a record, so that all of them can be
// cleared.
struct Collected {
  std::vector<StereoLinkRecord> cross, local;
  std::vector<int> trackers;
};

// Appends to the collection, so that both objects of a pair can be gathered into one.
void CollectStereoLinks(MrvI& scene, int object, Collected& into) {
  Scene& db = Db(scene);
  for (const int tracker : Trackers(scene).ObjTrackers(object)) {
    const int locks = db.Get<int>(TRACKER, tracker, TRACKER_AXLOCK);
    const int target = db.Get<int>(TRACKER, tracker, TRACKER_LINK);
    // A tracker with neither an axis lock nor a link has nothing to move and is left untouched.
    if (!(locks & TKLOCK_XYZ) && target == -1) continue;
    const StereoLinkRecord record{db.Get<Vector>(TRACKER, tracker, TRACKER_SEED),
                                  db.Get<double>(TRACKER, tracker, TRACKER_DIST),
                                  tracker,
                                  target,
                                  locks & TKLOCK_ANY,
                                  (locks & TKLOCK_PEGGED) != 0,
                                  db.Get<int>(TRACKER, tracker, TRACKER_POLAR),
                                  db.Get<int>(TRACKER, tracker, TRACKER_ISSEED)};
    // The range is tested first, so that GetTkObject is asked only about existing trackers. A
    // target outside the range counts as local.
    const bool crosses = target >= 0 && target < db.Count(TRACKER) && Trackers(scene).GetTkObject(target) != object;
    (crosses ? into.cross : into.local).push_back(record);
    into.trackers.push_back(tracker);
  }
}

void ResetTracker(MrvI& scene, int tracker) {
  Scene& db = Db(scene);
  db.Put(Vector(), TRACKER, tracker, TRACKER_SEED);
  db.Put(0.0, TRACKER, tracker, TRACKER_DIST);
  // Only the bits that a record holds are cleared; the rest of the word stays.
  db.Put(db.Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & ~(TKLOCK_ANY | TKLOCK_PEGGED), TRACKER, tracker,
         TRACKER_AXLOCK);
  db.Put(0, TRACKER, tracker, TRACKER_POLAR);
  db.Put(0, TRACKER, tracker, TRACKER_ISSEED);
  db.Put(-1, TRACKER, tracker, TRACKER_LINK);
}

/// The tracker on the other camera that links to this one, or -1.
int PartnerOf(const std::vector<StereoLinkRecord>& cross, int tracker) {
  // The first match wins when several trackers link to the same one.
  for (const StereoLinkRecord& record : cross)
    if (record.target == tracker) return record.tracker;
  return -1;
}

void WriteStereoLinks(MrvI& scene, const std::vector<StereoLinkRecord>& records) {
  Scene& db = Db(scene);
  for (const StereoLinkRecord& r : records) {
    db.Put(r.seed, TRACKER, r.tracker, TRACKER_SEED);
    db.Put(r.distance, TRACKER, r.tracker, TRACKER_DIST);
    const int kept = db.Get<int>(TRACKER, r.tracker, TRACKER_AXLOCK) & ~(TKLOCK_ANY | TKLOCK_PEGGED);
    db.Put(kept | r.locks | (r.pegged ? TKLOCK_PEGGED : 0), TRACKER, r.tracker, TRACKER_AXLOCK);
    db.Put(r.polarity, TRACKER, r.tracker, TRACKER_POLAR);
    db.Put(r.isSeed, TRACKER, r.tracker, TRACKER_ISSEED);
    db.Put(r.target, TRACKER, r.tracker, TRACKER_LINK);
  }
}

// Suppose tracker 12 of one camera links to tracker 5 of the other, and 5 is locked. Afterwards 5
// links to 12 with the seed that 12 had, and 12 carries the locks of 5. The two objects also swap
// their solving modes.
void FlipPair(MrvI& scene, int object, int opposite) {
  Scene& db = Db(scene);
  const int mode = db.Get<int>(OBJECT, object, OBJ_SOLVEMD);
  db.Put(db.Get<int>(OBJECT, opposite, OBJ_SOLVEMD), OBJECT, object, OBJ_SOLVEMD);
  db.Put(mode, OBJECT, opposite, OBJ_SOLVEMD);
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
      // A record is kept only if its tracker has a partner and, when it is a link, its target has
      // one too.
      if (r.tracker >= 0 && (record->target == -1 || r.target >= 0)) moved.push_back(r);
    }
    // The records keep their order: where two land on one tracker, the later one is written last.
    std::reverse(moved.begin(), moved.end());
  }
  // Must follow the partner searches above, which need the links in their old direction.
  for (StereoLinkRecord& r : links.cross) std::swap(r.tracker, r.target);
  WriteStereoLinks(scene, links.cross);
  WriteStereoLinks(scene, moved);
}

}  // namespace

void FlipStereoLinks(MrvI& scene, int leftShot) {
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    if (Objects(scene).GetObjShot(object) != leftShot) continue;
    // An object without a partner on the other camera has nothing to trade with.
    if (const int opposite = Objects(scene).GetObjOpposite(object); opposite >= 0) FlipPair(scene, object, opposite);
  }
}

bool ChangeStereoDominance(MrvI& scene, HWND owner, int leftShot, int dominance) {
  const int before = Db(scene).Get<int>(SHOT, leftShot, SHOT_STDOMIN);
  // On the same side the value is stored without a question, as from 0 to 2; a change from 0 to 3
  // goes on to ask.
  if (RightDominant(before) == RightDominant(dominance)) {
    Db(scene).Put(dominance, SHOT, leftShot, SHOT_STDOMIN);
    return true;
  }
  const int answer = MessageBox(owner, Translate("Dominance is changing cameras, flip-flop the links?").c_str(),
                                Translate("Stereo Dominance").c_str(), MB_YESNOCANCEL);
  // Leaves before anything is written. No stores the new dominance but keeps links and solving
  // modes; Yes turns them as well.
  if (answer == IDCANCEL) return false;
  Db(scene).Put(dominance, SHOT, leftShot, SHOT_STDOMIN);
  if (answer == IDYES) FlipStereoLinks(scene, leftShot);
  return true;
}
