#include "engine/autotrack/tools/coalesce.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/base/parallel.h"
#include "engine/autotrack/tools/solved_views.h"
#include "engine/tracking/combine_trackers.h"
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

std::vector<CoalesceCandidate> GatherCandidates(const MrvI& scene, int object, const SolvedViews& views,
                                                const CoalesceSettings& settings) {
  const TrackerAccess& trackers = Trackers(scene);
  std::vector<CoalesceCandidate> candidates;
  for (int tracker : trackers.ObjTrackers(object)) {
    const bool automatic = Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) >= 0 || trackers.IsTkZWT(tracker);
    const bool eligible =
        settings.onlySelected ? trackers.IsTkSelected(tracker) : settings.includeSupervised || automatic;
    if (!eligible || trackers.GetTkSolveStatus(tracker) != TKSOLVE_STATIC) continue;
    CoalesceCandidate candidate{tracker, trackers.GetTkSolved(tracker),
                                Db(scene).Get<bool>(TRACKER, tracker, TRACKER_GOTFAR)};
    for (int frame = views.first; frame <= views.last; ++frame) {
      if (!(trackers.GetTkStatus(tracker, frame) & TK_VALID)) continue;
      if (candidate.validFrames++ == 0) candidate.first = frame;
      candidate.last = frame;
    }
    if (candidate.validFrames > 0) candidates.push_back(candidate);
  }
  return candidates;
}

/// The pairs hold positions in `candidates`. The band and the distances are in single precision, as the projected
/// points are kept, so a pair at the very limit falls on the same side on every machine.
std::vector<CoalescePair> ScoreFrame(const MrvI& scene, const SolvedViews& views, int frame,
                                     std::span<const CoalesceCandidate> candidates, const CoalesceSettings& settings) {
  struct Seen {
    float x, y;  // y in half image widths, as x
    int candidate;
  };
  std::vector<Seen> points;
  for (int i = 0; i < int(candidates.size()); ++i) {
    const auto uv = views.Project(frame, candidates[i].position, candidates[i].far);
    if (uv && IsFinite(*uv)) points.push_back({float(uv->x), float(uv->y / views.aspect), i});
  }
  std::ranges::sort(points, {}, &Seen::x);

  const double reach = settings.distance / views.halfWidth, fall = -settings.sharpness / (reach * reach);
  const float reachF = float(reach);
  std::vector<CoalescePair> pairs;
  for (int i = 0; i < int(candidates.size()); ++i) {
    const auto uv = Trackers(scene).GetTkValidUV(candidates[i].tracker, frame);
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

struct BuddyEntry {
  int tracker, type;
  PackedColor color;
  Vector position;
  bool mergedAway = false;
  int partner = -1;
  double distance = HUGE_VAL;

  bool Suits(const BuddyEntry& other) const {
    const auto isSpot = [](int kind) { return kind == TKTYPE_BLACK_SPOT || kind == TKTYPE_WHITE_SPOT; };
    return !other.mergedAway && &other != this && color == other.color &&
           (type == other.type || !isSpot(type) || !isSpot(other.type));
  }
  void FindPartner(std::span<const BuddyEntry> entries) {
    partner = -1;
    distance = HUGE_VAL;
    for (int i = 0; i < int(entries.size()); ++i) {
      if (!Suits(entries[i]) || Distance(position, entries[i].position) >= distance) continue;
      partner = i;
      distance = Distance(position, entries[i].position);
    }
  }
};

void SolveFromTrack(MrvI& scene, int tracker) {
  const bool wasZeroWeighted = Trackers(scene).IsTkZWT(tracker);
  Db(scene).Put(true, TRACKER, tracker, TRACKER_ISZWT);
  Trackers(scene).UpdateObjZWTs(Trackers(scene).GetTkObject(tracker));
  Db(scene).Put(wasZeroWeighted, TRACKER, tracker, TRACKER_ISZWT);
}

}  // namespace

CoalesceSettings& RememberedCoalesceSettings() {
  static CoalesceSettings settings;
  return settings;
}

const char* CoalesceRefusal(const MrvI& scene, int object) {
  if (Shots(scene).IsShot360(Objects(scene).GetObjShot(object)))
    return "360VR shots are not supported for Coalesce nearby trackers. Use 'Coalesce closest in 3-D' instead. ";
  return HasSolvedPath(scene, object) ? nullptr : "Current camera/object must already be solved, stopping.";
}

std::vector<CoalescePair> FindCoalescePairs(const MrvI& scene, int object, const CoalesceSettings& settings) {
  const SolvedViews views(scene, object);
  const auto candidates = GatherCandidates(scene, object, views, settings);
  std::vector<std::vector<CoalescePair>> byFrame(std::max(views.last - views.first + 1, 0));
  ParallelFor(int(byFrame.size()),
              [&](int i) { byFrame[i] = ScoreFrame(scene, views, views.first + i, candidates, settings); });
  std::map<std::pair<int, int>, double> scores;
  for (const auto& pairs : byFrame) {
    for (const CoalescePair& pair : pairs) scores[{pair.kept, pair.merged}] += pair.score;
  }

  std::vector<CoalescePair> kept;
  for (const auto& [pair, score] : scores) {
    const CoalesceCandidate &a = candidates[pair.first], &b = candidates[pair.second];
    if (settings.nonOverlappingOnly && std::min(a.last, b.last) >= std::max(a.first, b.first)) continue;
    if (score / a.validFrames >= settings.consistency) kept.push_back({score, a.tracker, b.tracker});
  }
  std::ranges::stable_sort(kept, std::greater(), &CoalescePair::score);
  return kept;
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

int CoalesceClosest(MrvI& scene, int object, const CoalesceClosestSettings& settings) {
  TrackerAccess& trackers = Trackers(scene);
  std::vector<BuddyEntry> entries;
  for (int tracker : trackers.ObjTrackers(object)) {
    if (trackers.IsTkPlanar(tracker) || trackers.GetTkSolveStatus(tracker) == TKSOLVE_NONE || trackers.IsTkFar(tracker))
      continue;
    entries.push_back({tracker, trackers.GetTkType(tracker), settings.ignoreColor ? 0 : trackers.GetTkOwnColor(tracker),
                       trackers.GetTkSolved(tracker)});
  }
  ParallelFor(int(entries.size()), [&](int i) { entries[i].FindPartner(entries); });

  std::vector<int> doomed, survivors;
  while (int(doomed.size()) < settings.maxMerges) {
    const auto kept = std::ranges::min_element(entries, {}, &BuddyEntry::distance);
    if (kept == entries.end() || kept->partner < 0 || kept->distance > settings.maxDistance) break;
    const int keptIndex = int(kept - entries.begin()), mergedIndex = kept->partner;
    BuddyEntry& merged = entries[mergedIndex];
    MergeTracker(scene, merged.tracker, kept->tracker);
    if (UiState(scene).enable_zwt_calc) SolveFromTrack(scene, kept->tracker);
    kept->position = trackers.GetTkSolved(kept->tracker);
    merged.mergedAway = true;
    merged.distance = HUGE_VAL;
    doomed.push_back(merged.tracker);
    survivors.push_back(kept->tracker);
    for (BuddyEntry& entry : entries) {
      if (!entry.mergedAway && (entry.partner == keptIndex || entry.partner == mergedIndex)) entry.FindPartner(entries);
    }
  }
  if (!doomed.empty()) DeleteAndSelect(scene, doomed, survivors);
  return int(doomed.size());
}
