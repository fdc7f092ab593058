/*
 * Keeps a shot's blips as one list per frame in the scene database and turns chains of linked
 * blips into trackers. Reads hand out spans into the stored lists, so bulk edits copy a list,
 * change the copy and put it back whole. To make a tracker, ShotBlips gathers the spans,
 * TrailStart walks back to the trail's first blip, and WriteTrail follows the links forward,
 * writing keys and positions and stamping the blips with the tracker's id.
 */
#include "engine/autotrack/blips/blips.h"

#include "core/os/assertion.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/db/node.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

bool HasBlipList(const MrvI& scene, int shot, int frame) {
  return frame >= 0 && Db(scene).ProbeType(BLIP, shot, frame) == DT_LIS;
}

namespace {

// The shot's channel comes from its file, a script or the command port, so a number outside the table is not a fault
// of the program: it tracks the first channel, as an unset one does.
int TrackerChannelOf(const MrvI& scene, int shot) {
  constexpr int kByShotChannel[] = {0, 4, 1, 2, 3, 5};
  // As size_t a negative number turns huge, so the one test below covers both ends: 2 gives 1,
  // while -1 and 6 give 0.
  const size_t channel = Db(scene).Get<int>(SHOT, shot, SHOT_PRECHAN);
  return channel < std::size(kByShotChannel) ? kByShotChannel[channel] : 0;
}

int TrackerTypeOf(const Blip& blip) {
  // Tested before brightness because a corner's low bits hold edge directions: 32 * 2 + 3 is odd
  // without meaning bright.
  if (blip.type & (kBlipCorner | kBlipNeural)) return PrefInt(Pref::defaultTrackerType);
  return blip.type & kBlipBright ? TKTYPE_WHITE_SPOT : TKTYPE_BLACK_SPOT;
}

void SetDefaultSize(MrvI& scene, int tracker, int attribute, MvPoint size) {
  auto key = Db(scene).GetListDefault<GenKey>(TRACKER, tracker, attribute);
  key.value[0] = size.x;
  key.value[1] = size.y;
  Db(scene).SetListDefault(key, TRACKER, tracker, attribute);
}

void WriteTrail(MrvI& scene, int tracker, const ShotBlips& blips, TrailBlip start, bool withMerit) {
  TrackerAccess& trackers = Trackers(scene);
  Scene& db = Db(scene);
  const int shot = trackers.GetTkShot(tracker);
  const Ruid id = trackers.GetTkUid(tracker);
  const int limit = db.Get<int>(SHOT, shot, SHOT_FRAMECNT) * Shots(scene).GetShotFieldFactor(shot);
  std::vector<TrailBlip> trail;
  blips.Follow(start, limit - 1, trail);

  // The tracker is enabled from the first blip and disabled one frame after the last. With blips
  // on frames 3, 4 and 6 and frame 5 skipped, frame 5 gets a history entry but no key, and the
  // disabling falls on frame 7.
  trackers.SetTkEnabled(tracker, start.frame, true);
  int frame = start.frame;
  for (const TrailBlip& at : trail) {
    for (; frame < at.frame; ++frame) db.Put(TrackerHist{TK_TRACKED}, TRACKER, tracker, TRACKER_HIST, frame);
    Blip blip = blips.At(at);
    blip.trk = id;
    // Overwrites one element and leaves the list's length alone; replacing the list here would
    // invalidate the spans that `blips` holds.
    db.Put(blip, BLIP, shot, frame, at.index);
    trackers.SetTkKey(tracker, frame, {blip.u, blip.v});
    // The increment moves past this blip, which both the gap loop and the final disabling rely on.
    trackers.SetTkPos(tracker, frame++, TK_TRACKED | TK_ENABLED | TK_VALID | TK_KEYED, {blip.u, blip.v}, false,
                      withMerit ? blip.amplitude / 65535.0 : 0);
  }
  trackers.SetTkEnabled(tracker, frame, false);
  db.Put(1, TRACKER, tracker, TRACKER_DONE);
}

}  // namespace

std::span<const Blip> FrameBlips(const MrvI& scene, int shot, int frame) {
  return HasBlipList(scene, shot, frame) ? Db(scene).List<Blip>(BLIP, shot, frame) : std::span<const Blip>();
}

std::optional<Blip> GetBlip(const MrvI& scene, int shot, int frame, int index) {
  const auto blips = FrameBlips(scene, shot, frame);
  if (size_t(index) >= blips.size() || blips[index].type < 0) return std::nullopt;
  return blips[index];
}

std::unique_ptr<ListHdr> NewBlipList(std::span<const Blip> blips) {
  const Blip empty;
  auto list = std::make_unique<ListHdr>(DT_BLIP, &empty, int(sizeof empty));
  if (!blips.empty()) list->Append(blips.data(), int(blips.size()));
  return list;
}

void PutFrameBlips(MrvI& scene, int shot, int frame, std::span<const Blip> blips) {
  if (!Db(scene).Has(BLIP, shot)) Db(scene).NewNodeTab(BLIP, shot);
  Db(scene).PutNode(NewBlipList(blips), {BLIP, shot, frame});
}

int AppendBlip(MrvI& scene, int shot, int frame, const Blip& blip) {
  // Appending needs an existing list, so a frame without one first gets an empty list.
  if (!HasBlipList(scene, shot, frame)) PutFrameBlips(scene, shot, frame, {});
  return Db(scene).Append(blip, BLIP, shot, frame);
}

void ClearBlips(MrvI& scene, int shot, int frame) {
  if (frame < 0)
    Db(scene).NewNodeTab(BLIP, shot);
  else if (HasBlipList(scene, shot, frame))
    Db(scene).Clear(BLIP, shot, frame);
}

void ClearFrameLinks(MrvI& scene, int shot, int frame) {
  const auto stored = FrameBlips(scene, shot, frame);
  if (stored.empty()) return;
  // The copy is needed because `stored` points into the very list that the put replaces.
  std::vector<Blip> blips(stored.begin(), stored.end());
  for (Blip& blip : blips) blip.previous = blip.following = -1;
  PutFrameBlips(scene, shot, frame, blips);
}

std::vector<int> ObjectsOfShot(const MrvI& scene, int shot) {
  std::vector<int> objects;
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    if (Objects(scene).GetObjShot(object) == shot) objects.push_back(object);
  }
  return objects;
}

int ShotMotionProfile(const MrvI& scene, int shot) {
  const int camera = Shots(scene).GetShotCamera(shot);
  return camera < 0 ? 0 : Db(scene).Get<int>(OBJECT, camera, OBJ_COCO);
}

ShotBlips::ShotBlips(const MrvI& scene, int shot) {
  for (int frame = 0, count = Db(scene).CountOrZero(BLIP, shot); frame < count; ++frame) {
    frames_.push_back(FrameBlips(scene, shot, frame));
    skipped_.push_back(Shots(scene).IsShotSkipFrame(shot, frame));
  }
}

TrailBlip ShotBlips::TrailStart(TrailBlip blip) const {
  if (size_t(blip.index) >= Frame(blip.frame).size()) return blip;
  for (int frame = blip.frame - 1; frame >= 0; --frame) {
    if (IsSkipped(frame)) continue;
    const int previous = At(blip).previous;
    // A step back counts only if both links agree. If blips 4 and 7 both name 2 as previous but 2
    // is followed by 7, the trail of 4 starts at 4 itself. A previous of -1 fails the size test.
    if (size_t(previous) >= Frame(frame).size() || Frame(frame)[previous].following != blip.index) break;
    blip = {frame, previous};
  }
  return blip;
}

void ShotBlips::Follow(TrailBlip from, int last, std::vector<TrailBlip>& trail) const {
  trail.clear();
  for (; from.frame <= last; ++from.frame) {
    // The index is kept across a skipped frame, since links lead to the next frame that isn't
    // skipped.
    if (IsSkipped(from.frame)) continue;
    if (size_t(from.index) >= Frame(from.frame).size()) break;
    trail.push_back(from);
    from.index = At(from).following;
  }
}

int TrackerFromBlip(MrvI& scene, int object, int frame, int index) {
  Scene& db = Db(scene);
  MV_ASSERT(frame >= 0);
  const int shot = Objects(scene).GetObjShot(object), tracker = Trackers(scene).NewTracker(object);
  const ShotBlips blips(scene, shot);
  const TrailBlip start = blips.TrailStart({frame, index});
  // Records the trail's first blip, which may lie frames before the one passed in.
  db.Put(start.index, TRACKER, tracker, TRACKER_BLIP);
  db.Put(start.frame, TRACKER, tracker, TRACKER_BLFRM);
  db.PutS(db.GetS(SHOT, shot, SHOT_NN_MODEL), TRACKER, tracker, TRACKER_NN_MODEL);
  db.Put(TrackerChannelOf(scene, shot), TRACKER, tracker, TRACKER_CHANNEL);
  if (const auto blip = GetBlip(scene, shot, start.frame, start.index))
    db.Put(TrackerTypeOf(*blip), TRACKER, tracker, TRACKER_TYPE);
  // Image coordinates run from -1 to 1, hence the 2: a 16 pixel blip in a 1600 pixel wide image
  // gives 0.02. Multiplying by the aspect gives the height in the vertical scale.
  const double width = 2.0 * Shots(scene).GetShotSmallBlipSize(shot) / Shots(scene).GetShotImageSize(shot).width;
  SetDefaultSize(scene, tracker, TRACKER_SIZE, {width, width * Shots(scene).GetShotAspect(shot)});
  SetDefaultSize(scene, tracker, TRACKER_XSRCH, {});
  WriteTrail(scene, tracker, blips, start, true);
  return tracker;
}

void ExtendTrackerWithTrail(MrvI& scene, int tracker, TrailBlip start) {
  // Cleared while the trail is added; WriteTrail sets it again at its end. The added positions get
  // a merit of 0.
  Db(scene).Put(0, TRACKER, tracker, TRACKER_DONE);
  WriteTrail(scene, tracker, ShotBlips(scene, Trackers(scene).GetTkShot(tracker)), start, false);
}
