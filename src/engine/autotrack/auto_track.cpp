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
#include "scene/items/mrvi.h"

namespace {

/// The shot, and its other eye if it has one.
std::vector<int> EyesOf(const MrvI& scene, int shot) {
  if (!scene.IsStereoShot(shot)) return {shot};
  return {scene.GetStereoLeft(shot), scene.GetStereoRight(shot)};
}

void SetStereoModes(MrvI& scene, int shot, StereoModes modes) {
  if (modes == StereoModes::Unchanged || !scene.IsStereoShot(shot)) return;
  const std::vector<int> eyes = EyesOf(scene, shot);
  const int dominant = eyes[scene.Get<int>(SHOT, eyes[0], SHOT_STDOMIN) % 2 == 1];
  for (int eye : eyes) {
    int mode = modes == StereoModes::TripodIndirect ? SOLVEMD_TRIPOD : SOLVEMD_AUTOMATIC;
    if (eye != dominant) mode = SOLVEMD_INDIRECT;
    if (modes == StereoModes::StereoStereo) mode = SOLVEMD_STEREO;
    scene.Put(mode, OBJECT, scene.GetShotCamera(eye), OBJ_SOLVEMD);
    scene.Put(true, OBJECT, scene.GetShotCamera(eye), OBJ_NO_FAR_CONVERT);
  }
}

void ClearSplinesChanged(MrvI& scene) {
  if (scene.GetOr(false, SCENE, SCENE_SPLCHG)) scene.Put(false, SCENE, SCENE_SPLCHG);
}

AutoTrackResult FineTuneShot(MrvI& scene, int shot, const WorkRunner& run) {
  bool finished = true;
  for (int object : ObjectsOfShot(scene, shot))
    run([&](Progress& progress) { finished &= RunFineTune(scene, object, {}, progress); });
  return finished ? AutoTrackResult::Done : AutoTrackResult::FineTuneCancelled;
}

}  // namespace

WorkRunner RunInline(Progress& progress) {
  return [&progress](const std::function<void(Progress&)>& work) { work(progress); };
}

AutoTrackResult RunAutoTrack(MrvI& scene, const AutoTrackOptions& options) {
  const int shot = scene.ActiveShot();
  scene.MondoBegin();
  for (int eye : EyesOf(scene, shot)) {
    ClearBlips(scene, eye);
    DeleteAutoTrackers(scene, eye);
  }
  scene.RedrawAll();
  SetStereoModes(scene, shot, options.stereo);

  bool linked = false;
  options.runBlips([&](Progress& progress) {
    linked = FindAndLinkBlips(scene, shot, scene.GetShotStart(shot), scene.GetShotEnd(shot), progress);
  });
  ClearSplinesChanged(scene);
  scene.RedrawAll();

  AutoTrackResult result = linked ? AutoTrackResult::Done : AutoTrackResult::Stopped;
  if (linked) PeelShot(scene, shot);
  if (linked && scene.Get<bool>(SCENE, SCENE_FTUNE_AUTO)) result = FineTuneShot(scene, shot, options.runFineTune);
  scene.MondoAccept("Auto-Track");
  scene.RedrawAll();
  return result;
}

bool RunFineTune(MrvI& scene, int object, const FineTuneOptions& options, Progress& progress) {
  std::optional<SceneTransaction> transaction;
  if (!scene.IsHolding()) transaction.emplace(scene);
  if (!FineTuneTrackers(scene, object, options.selectedOnly, options.makeGolden, progress)) return false;
  if (transaction) transaction->Accept("Fine Tune");
  return true;
}

bool FindAndLinkBlips(MrvI& scene, int shot, int first, int last, Progress& progress) {
  if (last < first) return false;
  Stopwatch clock;
  clock.Restart();
  progress.SetStage("Computing Blips");
  if (!FindBlips(scene, shot, first, last, progress)) return false;
  const double blipping = clock.Elapsed();
  progress.SetStage("Linking");
  LinkShot(scene, shot, first, last, progress);
  ReportBlipTimes(scene, last - first + 1, blipping, clock.Elapsed() - blipping);
  return !progress.Cancelled();
}

void RelinkShot(MrvI& scene, int shot) {
  const int first = scene.GetShotStart(shot), last = scene.GetShotEnd(shot);
  for (int eye : EyesOf(scene, shot)) AssignBlipObjects(scene, eye, first, last);
  ClearSplinesChanged(scene);
  if (first <= last) LinkShot(scene, shot, first, last);
}

void PeelShot(MrvI& scene, int shot) {
  for (int object : ObjectsOfShot(scene, shot)) PeelTrackers(scene, object);
}

void ToggleSkipFrame(MrvI& scene, int shot, int frame) {
  const bool skip = !scene.IsShotSkipFrame(shot, frame);
  scene.Put(char(skip), SHOT, shot, SHOT_SKIPFRAME, frame);
  int next = frame + 1;
  while (next <= scene.GetShotEnd(shot) && scene.IsShotSkipFrame(shot, next)) ++next;
  const bool hasNext = next <= scene.GetShotEnd(shot);
  if (skip) {
    ClearFrameLinks(scene, shot, frame);
  } else {
    if (hasNext && !FrameBlips(scene, shot, next).empty() && FrameBlips(scene, shot, frame).empty())
      FindFrameBlips(scene, shot, frame);
    LinkShot(scene, shot, frame, frame);
  }
  if (hasNext) LinkShot(scene, shot, next, next);
}

void ClearSkipFrames(MrvI& scene, int shot, int first) {
  const int count = scene.Count(SHOT, shot, SHOT_SKIPFRAME);
  for (int frame = first; frame < count; ++frame) {
    if (scene.IsShotSkipFrame(shot, frame)) ToggleSkipFrame(scene, shot, frame);
  }
  if (first < count) scene.Delete(count - first, SHOT, shot, SHOT_SKIPFRAME, first);
}

void MakeSelectedTrackersGolden(MrvI& scene) {
  for (int tracker : scene.SelectedTrackers()) {
    scene.Put(-1, TRACKER, tracker, TRACKER_BLIP);
    scene.Put(-1, TRACKER, tracker, TRACKER_BLFRM);
  }
}

void ResetFineTuneSettings(MrvI& scene) {
  scene.Put(false, SCENE, SCENE_FTUNE_AUTO);
  scene.Put(8, SCENE, SCENE_FTUNE_KSPACE);
  scene.Put(0.02, SCENE, SCENE_FTUNE_TSIZE);
  scene.Put(1.0, SCENE, SCENE_FTUNE_TASP);
  scene.Put(0.01, SCENE, SCENE_FTUNE_USRCH);
  scene.Put(0.01, SCENE, SCENE_FTUNE_VSRCH);
}
