#include "engine/tracking/run_trackers.h"

#include <algorithm>
#include <numeric>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "engine/frames/prefetch.h"
#include "engine/tracking/track_editing.h"
#include "engine/tracking/track_frames.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_match.h"
#include "engine/tracking/track_step.h"
#include "engine/tracking/tracking_services.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_work.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

/// With fewer trackers than this, matchers that are parallel inside are better run one at a time.
constexpr size_t kSerialGroupLimit = 11;
constexpr double kRefineSearchPixels = 1;

/// The trackers of the current object, and of its stereo partner when that is shown alike; `partnerShot` becomes the
/// partner's shot when its trackers take part, else -1.
std::vector<int> TrackersToRun(MrvI& scene, TrackDirection direction, int& partnerShot) {
  const auto& isShown = Attached<TrackingState>(scene).isShotShown;
  const int object = Focus(scene).ActiveObject(), partner = Objects(scene).GetObjOpposite(object);
  const ShotImageSize size = Shots(scene).GetShotImageSize(Focus(scene).ActiveShot());
  std::vector<int> trackers;
  partnerShot = -1;
  for (const int owner : {object, partner}) {
    if (owner < 0) continue;
    const int shot = Objects(scene).GetObjShot(owner);
    const auto [width, height] = Shots(scene).GetShotImageSize(shot);
    if ((isShown && !isShown(shot)) || width != size.width || height != size.height) continue;
    if (owner == partner) partnerShot = shot;
    for (const int tracker : SceneWide(scene).GetOnlySel() ? Trackers(scene).GetOppositeTkSelection(owner)
                                                           : Trackers(scene).ObjTrackers(owner)) {
      const bool runsThatWay = direction == TrackDirection::Either ||
                               Trackers(scene).IsTkBackward(tracker) == (direction == TrackDirection::Backward);
      if (runsThatWay && !Trackers(scene).IsTkDone(tracker) && std::ranges::count(trackers, tracker) == 0)
        trackers.push_back(tracker);
    }
  }
  return trackers;
}

bool HasParallelMatcher(const MrvI& scene, int tracker) {
  const int kind = Trackers(scene).GetTkType(tracker);
  return kind == TKTYPE_NEURAL ||
         (kind == TKTYPE_MATCH && Db(scene).Get<bool>(SHOT, Trackers(scene).GetTkShot(tracker), SHOT_LI_TRACKING));
}

/// Makes what workers may use but not create.
void PrepareCaches(MrvI& scene, std::span<const int> trackers) {
  for (const int tracker : trackers) {
    Trackers(scene).TkCache(tracker);
    GetShotCache(scene, Trackers(scene).GetTkShot(tracker));
  }
}

/// A worker's context for the current shot at the frame, with the partner's shot and area when it has one.
TrackThreadContext MakeContext(MrvI& scene, int frame, int partnerShot) {
  TrackThreadContext context;
  context.shot = Focus(scene).ActiveShot();
  if (context.shot >= 0) {
    context.imageSize = Shots(scene).GetShotImageSize(context.shot);
    context.validArea = GetShotCache(scene, context.shot).GetNormROI(frame);
  }
  context.partnerShot = partnerShot;
  if (partnerShot >= 0) context.partnerValidArea = GetShotCache(scene, partnerShot).GetNormROI(frame);
  return context;
}

/// Trackers at a frame, one a chunk, each worker with its own context and automatic-key count; or, at frame -1, their
/// zero-weighted solves, without contexts.
class RunTrackerTask final : public ParallelTask {
 public:
  static constexpr int kZWTMode = -1;

  RunTrackerTask(MrvI& scene, int frame, std::span<const int> trackers, int partnerShot = -1)
      : scene_(scene), frame_(frame), trackers_(trackers), keys_(ParallelSlotCount()) {
    if (frame != kZWTMode && !trackers.empty()) contexts_.assign(keys_.size(), MakeContext(scene, frame, partnerShot));
  }

  void Run(int first, int count, int thread) override {
    for (int i = first; i < first + count; ++i) {
      if (frame_ == kZWTMode)
        SolveTrackerZWT(scene_, trackers_[i]);
      else
        RunTrackerAtFrame(scene_, trackers_[i], frame_, &keys_[thread], &contexts_[thread]);
    }
  }
  /// On the parallel server when it has workers and there is more than one tracker, else in order on this thread.
  void RunAll() {
    if (GetParallelThreadCount() > 0 && trackers_.size() > 1)
      RunParallel(*this, int(trackers_.size()), 1);
    else
      Run(0, int(trackers_.size()), 0);
  }
  int Keys() const { return std::reduce(keys_.begin(), keys_.end()); }

 private:
  MrvI& scene_;
  const int frame_;
  std::span<const int> trackers_;
  std::vector<int> keys_;
  std::vector<TrackThreadContext> contexts_;
};

/// Matches the keyed, valid positions of spot, symmetric and neural trackers again within a small search.
class RefineTrackerTask final : public ParallelTask {
 public:
  RefineTrackerTask(MrvI& scene, int frame, std::span<const int> trackers, double searchSize)
      : scene_(scene), frame_(frame), trackers_(trackers), searchSize_(searchSize) {}

  void Run(int first, int count, int) override {
    TrackerAccess& trackers = Trackers(scene_);
    for (int i = first; i < first + count; ++i) {
      const int tracker = trackers_[i];
      MvPoint position;
      const int status = trackers.GetTkPos(tracker, frame_, position, nullptr, true);
      if (!(status & TK_VALID) || !(status & TK_KEYED)) continue;
      const PatternMatch match = MatchTrackerAtFrame(scene_, tracker, frame_, position, searchSize_);
      if (!match) continue;
      const std::lock_guard lock(trackers.trackerLock);
      trackers.SetTkKey(tracker, frame_, match.position, true);
      trackers.SetTkPos(tracker, frame_, status, match.position, true, match.fom);
    }
  }

 private:
  MrvI& scene_;
  const int frame_;
  std::span<const int> trackers_;
  const double searchSize_;
};

/// On the parallel server one tracker a chunk, or on this thread without workers.
void RunEach(ParallelTask& task, size_t trackers) {
  if (GetParallelThreadCount() > 0)
    RunParallel(task, int(trackers), 1);
  else
    task.Run(0, int(trackers), 0);
}

void TakeFineTuneSizes(MrvI& scene, int tracker) {
  TrackerAccess& trackers = Trackers(scene);
  const auto setting = [&](int attribute) { return Db(scene).Get<double>(SCENE, attribute); };
  trackers.DeleteTkPatternSizeKeys(tracker, 0, kDeleteAllKeys);
  trackers.SetTkSizeAspectKey(tracker, 0, setting(SCENE_FTUNE_TSIZE), setting(SCENE_FTUNE_TASP));
  trackers.DeleteTkSearchSizeKeys(tracker, 0, kDeleteAllKeys);
  trackers.SetTkSearchSizeKey(tracker, 0, {setting(SCENE_FTUNE_USRCH), setting(SCENE_FTUNE_VSRCH)});
}

/// Of each run of keys, keeps every `spacing`th and the last.
void ThinKeys(MrvI& scene, int tracker, int first, int last, int spacing) {
  for (int frame = first; frame <= last;) {
    int end = frame + 1;
    if (Trackers(scene).FindTkKey(tracker, frame) >= 0) {
      while (end <= last && end - frame <= spacing && Trackers(scene).FindTkKey(tracker, end) >= 0) ++end;
      if (end - frame > 2) DeleteTkKeyRange(scene, tracker, frame + 1, end - 2, true);
    }
    frame = std::max(end - 1, frame + 1);
  }
}

template <class Work>
bool ForEachFrame(MrvI& scene, int shot, Progress& progress, Work&& work) {
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  FramePrefetchWindow prefetch;
  prefetch.Start(scene, shot, first, last);
  for (int frame = first; frame <= last && !progress.Cancelled(); ++frame) {
    work(frame);
    prefetch.FrameDone(frame);
    progress.Step(frame - first, last - first);
  }
  return !progress.Cancelled();
}

bool Retrack(MrvI& scene, int shot, std::span<const int> trackers, int spacing, Progress& progress) {
  ShotAccess& shots = Shots(scene);
  Scene& db = Db(scene);
  for (const int tracker : trackers) {
    db.Put(TKTYPE_MATCH, TRACKER, tracker, TRACKER_TYPE);
    db.Put(spacing, TRACKER, tracker, TRACKER_MIX);
    db.Put(0, TRACKER, tracker, TRACKER_AUTOKEY);
    ThinKeys(scene, tracker, shots.GetShotStart(shot), shots.GetShotEnd(shot), spacing);
  }
  const int prediction = db.Get<int>(SHOT, shot, SHOT_HANDHELD);
  shots.SetShotHandHeld(shot, kPredictRetrack);
  const bool finished = ForEachFrame(scene, shot, progress,
                                     [&](int frame) { RunTrackers(scene, TrackDirection::Either, frame, trackers); });
  shots.SetShotHandHeld(shot, prediction);
  for (const int tracker : trackers) db.Put(spacing, TRACKER, tracker, TRACKER_AUTOKEY);
  return finished;
}

/// The trackers that held their feature on the frame before this one, in each tracker's own direction.
std::vector<int> TrackedBefore(const MrvI& scene, int frame, std::span<const int> trackers) {
  std::vector<int> tracked;
  for (const int tracker : trackers) {
    const int before = frame + (Trackers(scene).IsTkBackward(tracker) ? 1 : -1);
    const int shot = Trackers(scene).GetTkShot(tracker);
    if (before < Shots(scene).GetShotStart(shot) || before > Shots(scene).GetShotEnd(shot)) continue;
    if (Trackers(scene).GetTkStatus(tracker, before) & TK_VALID) tracked.push_back(tracker);
  }
  return tracked;
}

/// What became of a tracker that held its feature on the frame before and holds none now; empty while it still does.
/// A lost frame may be followed by found ones (the next frame's guess reaches further); a tracker shut off at the
/// image's edge stays off.
std::string WhatBecameOf(const MrvI& scene, int tracker, int frame) {
  const int status = Trackers(scene).GetTkStatus(tracker, frame);
  if (status & TK_VALID) return {};
  // The edge test is made where the tracker was expected on this frame, which a poor guess can put far off.
  if (!(status & TK_ENABLED))
    return "stopped: where it was expected on this frame, its pattern would reach the edge of the image (a "
           "cliffhanger tracker goes on)";
  return "lost its feature: nothing in its search area matched its pattern well enough (key it there, or widen its "
         "search area)";
}

/// Tells the user, in the status line and the log, which trackers lost their feature at this frame and why: a
/// tracker that loses it shows nothing else but a coloured preview.
void ReportLostTrackers(const MrvI& scene, int frame, std::span<const int> trackedBefore) {
  std::vector<std::string> lines;
  for (const int tracker : trackedBefore)
    if (const std::string what = WhatBecameOf(scene, tracker, frame); !what.empty())
      lines.push_back(Trackers(scene).GetTkName(tracker) + " " + what);
  if (lines.empty()) return;
  const int shot = Focus(scene).ActiveShot();
  const int shown = frame + (shot >= 0 && shot < Db(scene).CountOrZero(SHOT) ? Shots(scene).GetFrameUIOffset(shot) : 0);
  std::string text = StringPrintf("Frame %d: %s", shown, lines.front().c_str());
  if (lines.size() > 1) text += StringPrintf("; and %d more trackers", int(lines.size()) - 1);
  LogInfo(text);
}

}  // namespace

bool TrackModeOn(MrvI& scene) {
  const auto& isOn = Attached<TrackingState>(scene).isTrackModeOn;
  return !isOn || isOn();
}

int RunTrackers(MrvI& scene, TrackDirection direction, int frame, std::optional<std::span<const int>> trackers) {
  if (frame < 0) frame = Focus(scene).CurrentFrame();
  const TrackDirection playback = UiState(scene).pbrate < 0 ? TrackDirection::Backward : TrackDirection::Forward;
  if (direction != TrackDirection::Either && !(TrackModeOn(scene) && direction == playback)) return 0;

  std::vector<int> together, serial, planar;
  int partnerShot = -1;
  for (const int tracker :
       trackers ? std::vector(trackers->begin(), trackers->end()) : TrackersToRun(scene, direction, partnerShot))
    (Trackers(scene).IsTkPlanar(tracker)  ? planar
     : HasParallelMatcher(scene, tracker) ? serial
                                          : together)
        .push_back(tracker);
  if (serial.size() >= kSerialGroupLimit) {
    together.insert(together.end(), serial.begin(), serial.end());
    serial.clear();
  }
  // A plane in front masks those behind it, so it must be in place first.
  std::ranges::stable_sort(planar, std::greater(),
                           [&](int tracker) { return Db(scene).Get<Ruid>(TRACKER, tracker, TRACKER_PLANAR_LAYER); });

  std::vector<int> running = together;
  running.insert(running.end(), serial.begin(), serial.end());
  running.insert(running.end(), planar.begin(), planar.end());
  const std::vector<int> trackedBefore = TrackedBefore(scene, frame, running);

  PrepareCaches(scene, together);
  RunTrackerTask group(scene, frame, together, partnerShot);
  group.RunAll();
  int keys = group.Keys();
  for (const int tracker : serial) RunTrackerAtFrame(scene, tracker, frame, &keys);
  for (const int tracker : planar) RunTrackerAtFrame(scene, tracker, frame, &keys);
  if (!planar.empty()) FlushPlanarAnalytics();
  RunGeoHAtFrame(scene, frame, static_cast<int>(direction));
  ReportLostTrackers(scene, frame, trackedBefore);
  return keys;
}

bool FineTuneTrackers(MrvI& scene, int object, bool selectedOnly, bool makeGolden, Progress& progress) {
  const std::vector<int> trackers =
      selectedOnly ? Trackers(scene).SelectedTrackers() : Trackers(scene).ObjTrackers(object);
  if (trackers.empty()) return true;
  const int shot = Trackers(scene).GetTkShot(trackers[0]), spacing = Db(scene).Get<int>(SCENE, SCENE_FTUNE_KSPACE);
  PrepareCaches(scene, trackers);
  for (const int tracker : trackers) {
    PutTkDone(scene, tracker, false);
    if (makeGolden && spacing > 1) ClearTkLinks(scene, tracker);
    TakeFineTuneSizes(scene, tracker);
  }
  const auto refineKeys = [&](int frame) {
    RefineTrackerTask refine(scene, frame, trackers, kRefineSearchPixels);
    RunEach(refine, trackers.size());
  };
  const bool finished =
      spacing > 1 ? Retrack(scene, shot, trackers, spacing, progress) : ForEachFrame(scene, shot, progress, refineKeys);
  for (const int tracker : trackers) PutTkDone(scene, tracker, true);
  return finished;
}

namespace {

// The scene's own UpdateObjZWTs.
void UpdateObjZWTs(MrvI& scene, int object) {
  std::vector<int> trackers = Trackers(scene).ObjTrackers(object);
  std::erase_if(trackers, [&](int tracker) { return !Trackers(scene).IsTkZWT(tracker); });
  // A tracker drawn to another that is solved in this call waits for it, so that what it reads of its target does
  // not depend on which worker gets there first. A loop of such links is solved in one wave.
  std::vector<bool> pending(Db(scene).Count(TRACKER));
  for (const int tracker : trackers) pending[tracker] = true;
  while (!trackers.empty()) {
    std::vector<int> wave, later;
    for (const int tracker : trackers) {
      const int target = Db(scene).Get<int>(TRACKER, tracker, TRACKER_LINK);
      const bool waits = target != tracker && target >= 0 && target < std::ssize(pending) && pending[target];
      (waits ? later : wave).push_back(tracker);
    }
    if (wave.empty()) std::swap(wave, later);
    RunTrackerTask solve(scene, RunTrackerTask::kZWTMode, wave);
    solve.RunAll();
    for (const int tracker : wave) pending[tracker] = false;
    trackers = std::move(later);
  }
  if (!Objects(scene).IsCamera(object)) return;
  for (int other = 0; other < Db(scene).Count(OBJECT); ++other) {
    if (other != object && Objects(scene).GetObjCamera(other) == object) UpdateObjZWTs(scene, other);
  }
}

const bool kInstalled = (InstalledSceneWork().updateObjZWTs = UpdateObjZWTs, true);

}  // namespace
