#include "engine/autotrack/tools/coalesce.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "core/base/parallel.h"
#include "engine/autotrack/tools/solved_views.h"
#include "engine/tracking/combine_trackers.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

struct CoalesceCandidate {
  int tracker;
  Vector position;
  bool far;
  int validFrames = 0, first = 0, last = 0;
};

/// Adds a frame's pairs to the running list: both by kept, then merged candidate, and a pair in both once with the sum
/// of their scores.
void MergePairLists(std::vector<CoalescePair> frame, std::vector<CoalescePair>& running) {
  const auto order = [](const CoalescePair& pair) { return std::pair(pair.kept, pair.merged); };
  std::ranges::sort(frame, {}, order);
  std::vector<CoalescePair> merged;
  merged.reserve(frame.size() + running.size());
  auto a = running.begin(), b = frame.begin();
  while (a != running.end() || b != frame.end()) {
    if (b == frame.end() || (a != running.end() && order(*a) < order(*b))) {
      merged.push_back(*a++);
    } else if (a == running.end() || order(*b) < order(*a)) {
      merged.push_back(*b++);
    } else {
      merged.push_back({a->score + b->score, a->kept, a->merged});
      ++a, ++b;
    }
  }
  running = std::move(merged);
}

/// One search for the pairs of an object's trackers. The pairs hold positions in the candidate list until they are
/// selected.
class CoalesceJob {
 public:
  CoalesceJob(const MrvI& scene, int object, const CoalesceSettings& settings)
      : scene_(scene), object_(object), settings_(settings) {}

  /// How the camera saw the object on each frame.
  void PrepareCameras() { views_.emplace(scene_, object_); }

  void GatherCandidates() {
    const TrackerAccess& trackers = Trackers(scene_);
    candidates_.clear();
    for (int tracker : trackers.ObjTrackers(object_)) {
      const bool automatic = Db(scene_).Get<int>(TRACKER, tracker, TRACKER_BLIP) >= 0 || trackers.IsTkZWT(tracker);
      const bool eligible =
          settings_.onlySelected ? trackers.IsTkSelected(tracker) : settings_.includeSupervised || automatic;
      if (!eligible || trackers.GetTkSolveStatus(tracker) != TKSOLVE_STATIC) continue;
      CoalesceCandidate candidate{tracker, trackers.GetTkSolved(tracker),
                                  Db(scene_).Get<bool>(TRACKER, tracker, TRACKER_GOTFAR)};
      for (int frame = views_->first; frame <= views_->last; ++frame) {
        if (!(trackers.GetTkStatus(tracker, frame) & TK_VALID)) continue;
        if (candidate.validFrames++ == 0) candidate.first = frame;
        candidate.last = frame;
      }
      if (candidate.validFrames > 0) candidates_.push_back(candidate);
    }
  }

  /// The band and the distances are in single precision, as the projected points are kept, so a pair at the very
  /// limit falls on the same side on every machine.
  std::vector<CoalescePair> ScoreFrame(int frame) const {
    struct Seen {
      float x, y;  // y in half image widths, as x
      int candidate;
    };
    const SolvedViews& views = *views_;
    std::vector<Seen> points;
    for (int i = 0; i < int(candidates_.size()); ++i) {
      const auto uv = views.Project(frame, candidates_[i].position, candidates_[i].far);
      if (uv && IsFinite(*uv)) points.push_back({float(uv->x), float(uv->y / views.aspect), i});
    }
    std::ranges::sort(points, {}, &Seen::x);

    const double reach = settings_.distance / views.halfWidth, fall = -settings_.sharpness / (reach * reach);
    const float reachF = float(reach);
    std::vector<CoalescePair> pairs;
    for (int i = 0; i < int(candidates_.size()); ++i) {
      const auto uv = Trackers(scene_).GetTkValidUV(candidates_[i].tracker, frame);
      if (!uv) continue;
      const float u = float(uv->x), v = float(uv->y / views.aspect);
      for (auto seen = std::ranges::lower_bound(points, u - reachF, {}, &Seen::x);
           seen != points.end() && seen->x <= u + reachF; ++seen) {
        if (seen->y < v - reachF || seen->y > v + reachF || seen->candidate == i) continue;
        const double dx = u - seen->x, dy = v - seen->y, squared = dx * dx + dy * dy;
        // At no distance the score is whole, also when the reach is 0.
        if (squared <= reach * reach) pairs.push_back({squared > 0 ? 1 + fall * squared : 1, i, seen->candidate});
      }
    }
    return pairs;
  }

  /// Sums the scores of each pair over the frames, about four chunks of frames a worker.
  void ScoreAllFrames();

  /// Adds a worker's running list to the job's.
  void AddPairs(std::vector<CoalescePair> running) {
    const std::lock_guard lock(pairsLock_);
    MergePairLists(std::move(running), pairs_);
  }

  /// The consistent pairs, best first, as trackers.
  std::vector<CoalescePair> SelectPairs() const {
    std::vector<CoalescePair> kept;
    for (const CoalescePair& pair : pairs_) {
      const CoalesceCandidate &a = candidates_[pair.kept], &b = candidates_[pair.merged];
      if (settings_.nonOverlappingOnly && std::min(a.last, b.last) >= std::max(a.first, b.first)) continue;
      if (pair.score / a.validFrames >= settings_.consistency) kept.push_back({pair.score, a.tracker, b.tracker});
    }
    std::ranges::stable_sort(kept, std::greater(), &CoalescePair::score);
    return kept;
  }

  int FrameCount() const { return std::max(views_->last - views_->first + 1, 0); }
  int FirstFrame() const { return views_->first; }

 private:
  const MrvI& scene_;
  const int object_;
  const CoalesceSettings settings_;
  std::optional<SolvedViews> views_;
  std::vector<CoalesceCandidate> candidates_;
  std::mutex pairsLock_;
  std::vector<CoalescePair> pairs_;
};

/// Scores a run of frames into a list of its own, then adds that to the job's.
class CoalesceTask final : public ParallelTask {
 public:
  explicit CoalesceTask(CoalesceJob& job) : job_(job) {}
  void Run(int first, int count, int) override {
    std::vector<CoalescePair> running;
    for (int i = first; i < first + count; ++i) MergePairLists(job_.ScoreFrame(job_.FirstFrame() + i), running);
    job_.AddPairs(std::move(running));
  }

 private:
  CoalesceJob& job_;
};

void CoalesceJob::ScoreAllFrames() {
  pairs_.clear();
  CoalesceTask task(*this);
  const int workers = GetParallelThreadCount();
  if (workers == 0) return task.Run(0, FrameCount(), 0);
  // About four chunks a worker: (end - start + 4T) / 4T frames each.
  const int span = views_->last - views_->first;
  RunParallel(task, FrameCount(), (span + 4 * workers) / (4 * workers));
}

void DeleteAndSelect(MrvI& scene, std::vector<int> doomed, std::span<const int> selected) {
  TrackerAccess& trackers = Trackers(scene);
  std::vector<Ruid> ids;
  for (int tracker : selected) ids.push_back(trackers.GetTkUid(tracker));
  std::ranges::sort(doomed);
  trackers.ClearTkSelection();
  DeleteTrackers(scene, doomed);
  for (Ruid id : ids) {
    if (const int tracker = trackers.FindTkByUid(id); tracker >= 0) trackers.SetTkSelected(tracker);
  }
}

std::vector<int> TrackersOf(const std::vector<CoalescePair>& pairs) {
  std::vector<int> trackers;
  for (const CoalescePair& pair : pairs) trackers.insert(trackers.end(), {pair.merged, pair.kept});
  return trackers;
}

/// One eligible tracker of a closest-in-3-D merge.
struct BuddyEntry {
  static constexpr int kNoPartner = -1, kMergedAway = -2;
  static constexpr double kNoDistance = 1e20;

  int tracker = 0;
  int partner = 0;  ///< the nearest compatible entry; the entry takes part while this is not negative
  unsigned kind = 0, color = 0;
  double distance2 = kNoDistance;
  Vector position;
  bool mergedAway = false;  ///< set between searches, when `partner` becomes kMergedAway
};

/// Black spots never pair with white ones; every other kind pairs with both.
unsigned KindMask(int type) { return type == TKTYPE_BLACK_SPOT ? 1 : type == TKTYPE_WHITE_SPOT ? 2 : 3; }

/// The entries of one merge, and what the merging did.
class BuddyList {
 public:
  BuddyList(MrvI& scene, int object, const CoalesceClosestSettings& settings)
      : scene_(scene), maxDistance2_(settings.maxDistance * settings.maxDistance), maxMerges_(settings.maxMerges) {
    TrackerAccess& trackers = Trackers(scene);
    for (int tracker : trackers.ObjTrackers(object)) {
      if (trackers.IsTkPlanar(tracker) || trackers.GetTkSolveStatus(tracker) == TKSOLVE_NONE ||
          trackers.IsTkFar(tracker))
        continue;
      BuddyEntry& entry = entries_.emplace_back();
      entry.tracker = tracker;
      entry.partner = int(entries_.size()) - 1;
      entry.kind = KindMask(trackers.GetTkType(tracker));
      entry.color = settings.ignoreColor ? 0 : trackers.GetTkOwnColor(tracker);
      entry.position = trackers.GetTkSolved(tracker);
    }
    active_ = int(entries_.size());
  }

  /// Returns the number of trackers merged away.
  int MergeClosest();

  /// The nearest compatible entry of entry `i`, the lowest index among equals. Only the entry itself is written, so
  /// several can be searched at once. An entry without a partner has nothing compatible, so whether it is seen as
  /// taking part makes no difference; only the merged-away ones, marked between searches, are passed over.
  void FindPartner(int i) {
    BuddyEntry& entry = entries_[i];
    if (entry.partner < 0) return;
    int partner = BuddyEntry::kNoPartner;
    double nearest = BuddyEntry::kNoDistance;
    for (int j = 0; j < int(entries_.size()); ++j) {
      const BuddyEntry& other = entries_[j];
      if (j == i || other.mergedAway || other.color != entry.color || !(other.kind & entry.kind)) continue;
      const double distance2 = LengthSquared(other.position - entry.position);
      if (partner < 0 || distance2 < nearest) {
        partner = j;
        nearest = distance2;
      }
    }
    entry.partner = partner;
    entry.distance2 = partner < 0 ? BuddyEntry::kNoDistance : nearest;
  }

  std::vector<int> research;  ///< entries whose partners are searched again

 private:
  void SearchPartners();
  void Finish();

  MrvI& scene_;
  const double maxDistance2_;
  const int maxMerges_;
  int active_ = 0;
  std::vector<BuddyEntry> entries_;
  std::vector<int> mergedAway_, survivors_, madeZeroWeighted_;
};

/// Searches the partners of the entries on the re-search list.
class CoaBuddyTask final : public ParallelTask {
 public:
  explicit CoaBuddyTask(BuddyList& list) : list_(list) {}
  void Run(int first, int count, int) override {
    for (int item = first; item < first + count; ++item) list_.FindPartner(list_.research[item]);
  }

 private:
  BuddyList& list_;
};

void BuddyList::SearchPartners() {
  CoaBuddyTask task(*this);
  if (research.size() > 1)
    RunParallel(task, int(research.size()), 1);
  else
    task.Run(0, int(research.size()), 0);
  research.clear();
}

int BuddyList::MergeClosest() {
  if (entries_.size() < 2 || maxMerges_ <= 0) return 0;
  for (int i = 0; i < int(entries_.size()); ++i) research.push_back(i);
  SearchPartners();
  TrackerAccess& trackers = Trackers(scene_);
  int merges = 0;
  while (merges < maxMerges_ && active_ >= 2) {
    int kept = -1;
    for (int i = 0; i < int(entries_.size()); ++i) {
      if (entries_[i].partner >= 0 && (kept < 0 || entries_[i].distance2 < entries_[kept].distance2)) kept = i;
    }
    if (kept < 0 || entries_[kept].distance2 > maxDistance2_) break;
    BuddyEntry& survivor = entries_[kept];
    const int merged = survivor.partner;
    MergeTracker(scene_, entries_[merged].tracker, survivor.tracker);
    // The survivor is placed from its merged track alone, as a zero-weighted tracker, until the merging is over.
    if (!trackers.IsTkZWT(survivor.tracker)) {
      Db(scene_).Put(true, TRACKER, survivor.tracker, TRACKER_ISZWT);
      madeZeroWeighted_.push_back(survivor.tracker);
    }
    if (UiState(scene_).enable_zwt_calc) SolveTrackerZWT(scene_, survivor.tracker);
    survivor.position = trackers.GetTkSolved(survivor.tracker);
    survivors_.push_back(survivor.tracker);
    entries_[merged].partner = BuddyEntry::kMergedAway;
    entries_[merged].mergedAway = true;
    mergedAway_.push_back(entries_[merged].tracker);
    --active_;
    research.push_back(kept);
    for (int i = 0; i < int(entries_.size()); ++i) {
      if (i != kept && (entries_[i].partner == kept || entries_[i].partner == merged)) research.push_back(i);
    }
    SearchPartners();
    ++merges;
  }
  Finish();
  return int(mergedAway_.size());
}

void BuddyList::Finish() {
  if (mergedAway_.empty()) return;
  TrackerAccess& trackers = Trackers(scene_);
  std::vector<Ruid> zeroWeighted;
  for (int tracker : madeZeroWeighted_) zeroWeighted.push_back(trackers.GetTkUid(tracker));
  DeleteAndSelect(scene_, mergedAway_, survivors_);
  for (Ruid id : zeroWeighted) {
    if (const int tracker = trackers.FindTkByUid(id); tracker >= 0)
      Db(scene_).Put(false, TRACKER, tracker, TRACKER_ISZWT);
  }
}

}  // namespace

CoalesceSettings& RememberedCoalesceSettings() {
  static CoalesceSettings settings;
  return settings;
}

const char* CoalesceRefusal(const MrvI& scene, int object) {
  if (Shots(scene).IsShot360(Objects(scene).GetObjShot(object))) return kCoalesce360Refusal;
  return HasSolvedPath(scene, object) ? nullptr : kCoalesceUnsolvedRefusal;
}

std::vector<CoalescePair> FindCoalescePairs(const MrvI& scene, int object, const CoalesceSettings& settings) {
  CoalesceJob job(scene, object, settings);
  job.PrepareCameras();
  job.GatherCandidates();
  job.ScoreAllFrames();
  return job.SelectPairs();
}

std::vector<CoalescePair> PlanCoalesce(const std::vector<CoalescePair>& pairs) {
  std::vector<CoalescePair> plan;
  std::set<int> gone;
  for (const CoalescePair& pair : pairs) {
    if (!gone.contains(pair.kept) && gone.insert(pair.merged).second) plan.push_back(pair);
  }
  return plan;
}

void SelectCoalescePairs(MrvI& scene, const std::vector<CoalescePair>& pairs) {
  Trackers(scene).ClearTkSelection();
  for (int tracker : TrackersOf(pairs)) Trackers(scene).SetTkSelected(tracker);
}

int MergeCoalescePairs(MrvI& scene, const std::vector<CoalescePair>& pairs) {
  std::vector<int> doomed;
  for (const CoalescePair& pair : PlanCoalesce(pairs)) {
    MergeTracker(scene, pair.merged, pair.kept);
    doomed.push_back(pair.merged);
  }
  DeleteAndSelect(scene, doomed, TrackersOf(pairs));
  return int(doomed.size());
}

int CoalesceNearbyTrackers(MrvI& scene, int object, const CoalesceSettings& settings) {
  if (CoalesceRefusal(scene, object)) return 0;
  const auto pairs = FindCoalescePairs(scene, object, settings);
  SceneTransaction transaction(Db(scene));
  const int merged = MergeCoalescePairs(scene, pairs);
  transaction.Accept("Coalesce trackers");
  return merged;
}

int MergeClosestTrackers(MrvI& scene, int object, const CoalesceClosestSettings& settings) {
  return BuddyList(scene, object, settings).MergeClosest();
}
