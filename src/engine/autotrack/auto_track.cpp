/*
 * Replaces a shot's automatic trackers in stages that hand their results on through the scene
 * database: old blips and trackers go, new blips are found and linked, and the trails are peeled
 * and perhaps fine-tuned. RunAutoTrack holds one transaction open around all of this, and
 * RunFineTune opens its own only when none is held. The long stages go through the caller's
 * WorkRunner, which must not return before the work has ended, because their outcome is read from
 * captured locals straight afterwards. The smaller edits, such as toggling a skipped frame, link
 * again only the frames they affect.
 */
#include "engine/autotrack/auto_track.h"

#include "core/os/clock.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/blips/find_blips.h"
#include "engine/autotrack/trails/linking.h"
#include "engine/autotrack/trails/peeling.h"
#include "engine/tracking/run_trackers.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

/// The shot, and its other eye if it has one.
std::vector<int> EyesOf(const MrvI& scene, int shot) {
  if (!Shots(scene).IsStereoShot(shot)) return {shot};
  // Left comes first whichever eye was passed in; SetStereoModes picks the dominant eye by this
  // order.
  return {Shots(scene).GetStereoLeft(shot), Shots(scene).GetStereoRight(shot)};
}

void SetStereoModes(MrvI& scene, int shot, StereoModes modes) {
  if (modes == StereoModes::Unchanged || !Shots(scene).IsStereoShot(shot)) return;
  const std::vector<int> eyes = EyesOf(scene, shot);
  // The setting is read from the left eye, and an odd value picks the right one: 0 or 2 gives
  // eyes[0], 1 gives eyes[1].
  const int dominant = eyes[Db(scene).Get<int>(SHOT, eyes[0], SHOT_STDOMIN) % 2 == 1];
  for (int eye : eyes) {
    int mode = modes == StereoModes::TripodIndirect ? SOLVEMD_TRIPOD : SOLVEMD_AUTOMATIC;
    if (eye != dominant) mode = SOLVEMD_INDIRECT;
    // Comes last because it overrides both choices above: in this mode the dominant and the other
    // camera are solved alike.
    if (modes == StereoModes::StereoStereo) mode = SOLVEMD_STEREO;
    Db(scene).Put(mode, OBJECT, Shots(scene).GetShotCamera(eye), OBJ_SOLVEMD);
    Db(scene).Put(true, OBJECT, Shots(scene).GetShotCamera(eye), OBJ_NO_FAR_CONVERT);
  }
}

void ClearSplinesChanged(MrvI& scene) {
  if (Db(scene).GetOr(false, SCENE, SCENE_SPLCHG)) Db(scene).Put(false, SCENE, SCENE_SPLCHG);
}

AutoTrackResult FineTuneShot(MrvI& scene, int shot, const WorkRunner& run) {
  bool finished = true;
  // A cancel does not end the loop: each remaining object still gets its run, and a single false
  // makes the whole result FineTuneCancelled.
  for (int object : ObjectsOfShot(scene, shot))
    run([&](Progress& progress) { finished &= RunFineTune(scene, object, {}, progress); });
  return finished ? AutoTrackResult::Done : AutoTrackResult::FineTuneCancelled;
}

}  // namespace

namespace {

/// A link to a tracker of the same object; the links between the eyes of a stereo pair are the automatic tracker's.
bool LinkedWithin(MrvI& scene, int object, int tracker) {
  // The range is checked before the link is followed, so a negative link or one past the last
  // tracker counts as no link.
  const int link = Db(scene).Get<int>(TRACKER, tracker, TRACKER_LINK);
  return link >= 0 && link < Db(scene).Count(TRACKER) && Trackers(scene).GetTkObject(link) == object;
}

}  // namespace

bool IsUsersCoordinateSystem(MrvI& scene, int object) {
  for (const int tracker : Trackers(scene).ObjTrackers(object)) {
    // Auto-place locks its plane's trackers in all three axes and links none.
    const int lock = Db(scene).Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_ANY;
    if ((lock != 0 && lock != TKLOCK_XYZ) || LinkedWithin(scene, object, tracker)) return true;
  }
  return false;
}

void AdoptSetUpTrackers(MrvI& scene, int shot) {
  for (const int object : ObjectsOfShot(scene, shot)) {
    if (!IsUsersCoordinateSystem(scene, object)) continue;
    for (const int tracker : Trackers(scene).ObjTrackers(object)) {
      // Once the object has qualified, any lock is enough, the full one included, so the point
      // locks of a mixed set-up are kept along with its partial ones.
      const bool locked = Db(scene).Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_ANY;
      if (!locked && !LinkedWithin(scene, object, tracker)) continue;
      Db(scene).Put(-1, TRACKER, tracker, TRACKER_BLIP);
      Db(scene).Put(-1, TRACKER, tracker, TRACKER_BLFRM);
    }
  }
}

WorkRunner RunInline(Progress& progress) {
  // The runner keeps a reference, so the progress object must outlive it.
  return [&progress](const std::function<void(Progress&)>& work) { work(progress); };
}

AutoTrackResult RunAutoTrack(MrvI& scene, const AutoTrackOptions& options) {
  const int shot = Focus(scene).ActiveShot();
  Db(scene).MondoBegin();
  for (int eye : EyesOf(scene, shot)) {
    ClearBlips(scene, eye);
    // Must come before the deletion, which would otherwise take the trackers that carry the user's
    // coordinate system.
    AdoptSetUpTrackers(scene, eye);
    DeleteAutoTrackers(scene, eye);
  }
  Windows(scene).RedrawAll();
  SetStereoModes(scene, shot, options.stereo);

  bool linked = false;
  options.runBlips([&](Progress& progress) {
    linked = FindAndLinkBlips(scene, shot, Shots(scene).GetShotStart(shot), Shots(scene).GetShotEnd(shot), progress);
  });
  ClearSplinesChanged(scene);
  Windows(scene).RedrawAll();

  AutoTrackResult result = linked ? AutoTrackResult::Done : AutoTrackResult::Stopped;
  if (linked) PeelShot(scene, shot);
  if (linked && Db(scene).Get<bool>(SCENE, SCENE_FTUNE_AUTO)) result = FineTuneShot(scene, shot, options.runFineTune);
  // Reached after a stop or a cancelled fine-tuning too, so the clearing and whatever was tracked
  // by then form one undo step.
  Db(scene).MondoAccept("Auto-Track");
  Windows(scene).RedrawAll();
  return result;
}

bool RunFineTune(MrvI& scene, int object, const FineTuneOptions& options, Progress& progress) {
  std::optional<SceneTransaction> transaction;
  if (!Db(scene).IsHolding()) transaction.emplace(Db(scene), std::source_location::current());
  // Leaving here destroys an own transaction without accepting it, which undoes the changes;
  // inside a caller's transaction they stay for the caller to settle.
  if (!FineTuneTrackers(scene, object, options.selectedOnly, options.makeGolden, progress)) return false;
  if (transaction) transaction->Accept("Fine Tune");
  return true;
}

bool FindAndLinkBlips(MrvI& scene, int shot, int first, int last, Progress& progress) {
  if (last < first) return false;
  Stopwatch clock;
  clock.Restart();
  progress.SetStage("Computing Blips");
  const bool found = FindBlips(scene, shot, first, last, progress);
  // A stop does not skip the linking stage, which ends at once by itself; the times are logged all the same.
  if (!found && !progress.Cancelled()) return false;
  const double blipping = clock.Elapsed();
  progress.SetStage("Linking");
  LinkShot(scene, shot, first, last, progress);
  // Both ends of the range count: frames 10 to 19 are 10 frames.
  ReportBlipTimes(last - first + 1, blipping, clock.Elapsed() - blipping);
  return found && !progress.Cancelled();
}

void RelinkShot(MrvI& scene, int shot) {
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  // The blips of both eyes get their objects before the one LinkShot call for the pair.
  for (int eye : EyesOf(scene, shot)) AssignBlipObjects(scene, eye, first, last);
  ClearSplinesChanged(scene);
  if (first <= last) LinkShot(scene, shot, first, last);
}

void PeelShot(MrvI& scene, int shot) {
  for (int object : ObjectsOfShot(scene, shot)) PeelTrackers(scene, object);
}

void ToggleSkipFrame(MrvI& scene, int shot, int frame) {
  ShotAccess& shots = Shots(scene);
  const bool skip = !shots.IsShotSkipFrame(shot, frame);
  Db(scene).Put(char(skip), SHOT, shot, SHOT_SKIPFRAME, frame);
  // Finds the next frame in use, whose links the change affects: with 11 and 12 skipped, toggling
  // 10 gives 13. Past the shot's end there is none to link.
  int next = frame + 1;
  while (next <= shots.GetShotEnd(shot) && shots.IsShotSkipFrame(shot, next)) ++next;
  const bool hasNext = next <= shots.GetShotEnd(shot);
  if (skip) {
    ClearFrameLinks(scene, shot, frame);
  } else {
    // Blips are sought only if the next used frame has some and this one has none, so a shot
    // without blips there is not started on.
    if (hasNext && !FrameBlips(scene, shot, next).empty() && FrameBlips(scene, shot, frame).empty())
      FindFrameBlips(scene, shot, frame);
    LinkShot(scene, shot, frame, frame);
  }
  if (hasNext) LinkShot(scene, shot, next, next);
}

void ClearSkipFrames(MrvI& scene, int shot, int first) {
  const int count = Db(scene).Count(SHOT, shot, SHOT_SKIPFRAME);
  for (int frame = first; frame < count; ++frame) {
    // Toggled one by one before the flags are deleted, because toggling also mends the links.
    if (Shots(scene).IsShotSkipFrame(shot, frame)) ToggleSkipFrame(scene, shot, frame);
  }
  // With 50 flags and a first frame of 20, this removes the 30 from 20 to 49.
  if (first < count) Db(scene).Delete(count - first, SHOT, shot, SHOT_SKIPFRAME, first);
}

void MakeSelectedTrackersGolden(MrvI& scene) {
  for (int tracker : Trackers(scene).SelectedTrackers()) {
    // The same pair of -1 values that AdoptSetUpTrackers writes.
    Db(scene).Put(-1, TRACKER, tracker, TRACKER_BLIP);
    Db(scene).Put(-1, TRACKER, tracker, TRACKER_BLFRM);
  }
}

void ResetFineTuneSettings(MrvI& scene) {
  Scene& db = Db(scene);
  // With this off, RunAutoTrack ends after peeling.
  db.Put(false, SCENE, SCENE_FTUNE_AUTO);
  db.Put(8, SCENE, SCENE_FTUNE_KSPACE);
  db.Put(0.02, SCENE, SCENE_FTUNE_TSIZE);
  db.Put(1.0, SCENE, SCENE_FTUNE_TASP);
  db.Put(0.01, SCENE, SCENE_FTUNE_USRCH);
  db.Put(0.01, SCENE, SCENE_FTUNE_VSRCH);
}
