#include "engine/autotrack/trails/peeling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

#include "core/base/log.h"
#include "core/os/clock.h"
#include "engine/autotrack/trails/peel_state.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

int CoverageGrid::CellOf(double u, double v) {
  // Just under a half, which keeps the far edges inside the last cells.
  constexpr double kHalf = 0.4995;
  const double column = kColumns * kHalf * (u + 1), row = kRows * kHalf * (v + 1);
  return column >= 0 && column < kColumns && row >= 0 && row < kRows ? int(row) * kColumns + int(column) : -1;
}

void CoverageGrid::Add(int cell) {
  if (cell < 0) return;
  ++counts[cell];
  ++total;
}

PeelState::PeelState(MrvI& scene, int peeled)
    : object(peeled),
      shot(Objects(scene).GetObjShot(object)),
      first(Shots(scene).GetShotStart(shot)),
      last(Shots(scene).GetShotEnd(shot)),
      maxTrackers(Db(scene).Get<int>(OBJECT, object, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT)),
      minPerFrame(Db(scene).Get<int>(OBJECT, object, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM)),
      trails(ExtractTrails(scene, object)),
      coverage_(std::max(last - first, 0)),
      weights_(coverage_.size()),
      shortBefore_(coverage_.size() + 1) {
  for (int tracker : Trackers(scene).ObjTrackers(object)) {
    for (int frame = first; frame < last; ++frame) {
      const auto uv = Trackers(scene).GetTkValidUV(tracker, frame);
      if (uv && Trackers(scene).GetTkValidUV(tracker, frame + 1))
        coverage_[frame - first].Add(CoverageGrid::CellOf(uv->x, uv->y));
    }
  }
}

int PeelState::FrameWeights(int picked) {
  const double frames = last - first + 1;
  shortfallWeight_ = picked < maxTrackers ? frames * picked / maxTrackers + 1 : 4 * frames;
  for (size_t i = 0; i < coverage_.size(); ++i) {
    const int surplus = coverage_[i].total - minPerFrame;
    weights_[i] = surplus < 0 ? shortfallWeight_ : std::exp(-double(surplus) / std::max(minPerFrame, 1));
    shortBefore_[i + 1] = shortBefore_[i] + (surplus < 0);
  }
  return shortBefore_.back();
}

double PeelState::Score(const PeelTrail& trail, double emptyCellReward) const {
  double score = 0;
  for (size_t point = 0, at = trail.start.frame - first; point + 1 < trail.cells.size(); ++point, ++at) {
    if (trail.cells[point] < 0) continue;
    const int count = coverage_[at].counts[trail.cells[point]];
    score += weights_[at] * (count == 0 ? emptyCellReward : 1.0 / (count + 1));
  }
  return score;
}

bool PeelState::IsCovering(const PeelTrail& trail) const {
  return shortBefore_[trail.start.frame - first] < shortBefore_[trail.endFrame - first];
}

void PeelState::Cover(const PeelTrail& trail) {
  for (size_t point = 0; point + 1 < trail.cells.size(); ++point)
    coverage_[trail.start.frame - first + point].Add(trail.cells[point]);
}

namespace {

/// Picks the group with the best score, again and again.
///
/// Added coverage only lowers scores. They rise only with the reward of an empty cell and the weight of a frame that
/// is short of trackers, and by no more than those do. So an old score divided by the product of these bounds the new
/// one, and each pick scores only the few groups whose bound reaches the best so far.
class GroupPicker {
 public:
  GroupPicker(std::span<PeelState> eyes, std::span<const PeelGroup> groups) : eyes_(eyes) {
    for (const PeelGroup& group : groups) heap_.push_back({HUGE_VAL, &group});
    std::ranges::make_heap(heap_, Ranked::Worse);
  }

  std::vector<const PeelGroup*> Pick() {
    const int wanted = eyes_[0].maxTrackers, step = std::max(1, wanted / 10);
    std::vector<const PeelGroup*> picked;
    for (int count = 0; wanted > 0 && !heap_.empty(); ++count) {
      if (count % step == 0) emptyCellReward_ = 3 + 10.0 * std::min(count, wanted) / wanted;
      double scale = emptyCellReward_;
      int shortFrames = 0;
      for (PeelState& eye : eyes_) {
        shortFrames += eye.FrameWeights(count);
        scale *= eye.ShortfallWeight();
      }
      if (count >= wanted && (shortFrames == 0 || !AnyCovering())) break;
      picked.push_back(TakeBest(scale));
      ForMembers(*picked.back(), [](PeelState& eye, const PeelTrail& trail) { eye.Cover(trail); });
    }
    return picked;
  }

 private:
  struct Ranked {
    double bound;
    const PeelGroup* group;

    static bool Worse(const Ranked& a, const Ranked& b) {
      return std::tuple(a.bound, TieError(*b.group), b.group) < std::tuple(b.bound, TieError(*a.group), a.group);
    }
    /// An error that is not a number loses every tie.
    static double TieError(const PeelGroup& group) { return std::isnan(group.error) ? HUGE_VAL : group.error; }
  };

  template <class Visit>
  void ForMembers(const PeelGroup& group, Visit visit) const {
    for (size_t eye = 0; eye < eyes_.size(); ++eye) {
      for (const PeelTrail* trail : group.members[eye]) visit(eyes_[eye], *trail);
    }
  }

  bool AnyCovering() const {
    return std::ranges::any_of(heap_, [&](const Ranked& ranked) {
      bool covering = false;
      ForMembers(*ranked.group, [&](PeelState& eye, const PeelTrail& trail) { covering |= eye.IsCovering(trail); });
      return covering;
    });
  }

  const PeelGroup* TakeBest(double scale) {
    for (;;) {
      std::ranges::pop_heap(heap_, Ranked::Worse);
      Ranked& top = heap_.back();
      double score = 0;
      ForMembers(*top.group,
                 [&](PeelState& eye, const PeelTrail& trail) { score += eye.Score(trail, emptyCellReward_); });
      top.bound = score / scale;
      if (!Ranked::Worse(top, heap_.front())) break;
      std::ranges::push_heap(heap_, Ranked::Worse);
    }
    const PeelGroup* best = heap_.back().group;
    heap_.pop_back();
    return best;
  }

  std::span<PeelState> eyes_;
  std::vector<Ranked> heap_;
  double emptyCellReward_ = 0;
};

int MakeTracker(MrvI& scene, int object, std::span<const PeelTrail* const> trails) {
  const int tracker = TrackerFromBlip(scene, object, trails[0]->start.frame, trails[0]->start.index);
  for (const PeelTrail* trail : trails.subspan(1)) ExtendTrackerWithTrail(scene, tracker, trail->start);
  return tracker;
}

int PeelMono(MrvI& scene, int object) {
  PeelState state(scene, object);
  std::vector<PeelGroup> groups;
  for (const PeelTrail& trail : state.trails) groups.push_back({{{{&trail}, {}}}, trail.error});
  auto picked = GroupPicker({&state, 1}, groups).Pick();
  std::ranges::stable_sort(picked, {}, [](const PeelGroup* group) {
    return std::pair(group->members[0][0]->start.frame, group->members[0][0]->endFrame);
  });
  for (const PeelGroup* group : picked) MakeTracker(scene, object, group->members[0]);
  return int(picked.size());
}

int HighestTrackerNumber(const MrvI& scene) {
  int highest = 0;
  for (int tracker = 0; tracker < Db(scene).Count(TRACKER); ++tracker) {
    int number = 0;
    if (std::sscanf(Trackers(scene).GetTkName(tracker).c_str(), "Tracker%9d", &number) == 1)
      highest = std::max(highest, number);
  }
  return highest;
}

int PeelStereo(MrvI& scene, int left, int right) {
  Scene& db = Db(scene);
  PeelState eyes[] = {{scene, left}, {scene, right}};
  const std::vector<PeelGroup> groups = GroupStereoTrails(scene, eyes[0], eyes[1]);
  const auto picked = GroupPicker(eyes, groups).Pick();
  // The tracker of the other eye links to that of the dominant one.
  const int linking = db.Get<int>(SHOT, eyes[0].shot, SHOT_STDOMIN) % 2 == 1 ? 0 : 1;
  int number = HighestTrackerNumber(scene);
  for (const PeelGroup* group : picked) {
    const int pair[] = {MakeTracker(scene, left, group->members[0]), MakeTracker(scene, right, group->members[1])};
    const std::string name = "Tracker" + std::to_string(++number);
    Trackers(scene).SetTkName(pair[0], name + "L");
    Trackers(scene).SetTkName(pair[1], name + "R");
    db.Put(pair[1 - linking], TRACKER, pair[linking], TRACKER_LINK);
    const int otherLocks = db.Get<int>(TRACKER, pair[linking], TRACKER_AXLOCK) & ~TKLOCK_ANY;
    db.Put(otherLocks | TKLOCK_XYZ | TKLOCK_PEGGED, TRACKER, pair[linking], TRACKER_AXLOCK);
  }
  return int(picked.size());
}

struct LastBlipRun : SceneAttachment {
  AutoTrackStatistics times;
  std::string line;
};

}  // namespace

std::function<void(const AutoTrackStatistics&)>& AutoTrackRecorder() {
  static std::function<void(const AutoTrackStatistics&)> recorder;
  return recorder;
}

std::vector<std::pair<std::string, std::string>> AutoTrackRecordProperties(const AutoTrackStatistics& statistics) {
  std::vector<std::pair<std::string, std::string>> properties = {{"NFrames", std::to_string(statistics.frames)},
                                                                 {"NTrackers", std::to_string(statistics.trackers)}};
  if (statistics.blippingSeconds > 0 || statistics.linkingSeconds > 0) {
    properties.emplace_back("BlippingSec", StringPrintf("%.10g", statistics.blippingSeconds));
    properties.emplace_back("FramesPerSec", StringPrintf("%.10g", statistics.framesPerSecond));
    properties.emplace_back("LinkingSec", StringPrintf("%.10g", statistics.linkingSeconds));
  }
  properties.emplace_back("PeelSec", StringPrintf("%.3lf", statistics.peelSeconds));
  return properties;
}

void ReportBlipTimes(MrvI& scene, int frames, double blippingSeconds, double linkingSeconds) {
  auto& run = Attached<LastBlipRun>(scene);
  run.times = {frames, 0, blippingSeconds, blippingSeconds > 0 ? frames / blippingSeconds : 0, linkingSeconds, 0};
  run.line = StringPrintf("Blipping: %.3lf sec (%.1lf fps), Linking: %.3lf sec", blippingSeconds,
                          run.times.framesPerSecond, linkingSeconds);
  LogInfo(run.line);
}

int PeelTrackers(MrvI& scene, int object) {
  Stopwatch clock;
  clock.Restart();
  const int shot = Objects(scene).GetObjShot(object), opposite = Objects(scene).GetObjOpposite(object);
  const bool isLeft = Db(scene).Get<int>(SHOT, shot, SHOT_STEREO) == STEREO_LEFT;
  const int made = opposite < 0 ? PeelMono(scene, object)
                                : PeelStereo(scene, isLeft ? object : opposite, isLeft ? opposite : object);

  auto& run = Attached<LastBlipRun>(scene);
  AutoTrackStatistics statistics = std::exchange(run.times, {});
  statistics.frames = Shots(scene).GetShotEnd(shot) - Shots(scene).GetShotStart(shot) + 1;
  statistics.trackers = made;
  statistics.peelSeconds = clock.Elapsed();
  LogInfof("%s%sPeel: %.3lf sec", run.line.c_str(), run.line.empty() ? "" : ", ", statistics.peelSeconds);
  run.line.clear();
  if (AutoTrackRecorder()) AutoTrackRecorder()(statistics);
  return made;
}
