// Merges solved trackers that follow the same feature. Merging works inside the caller's transaction, deletes the
// merged-away trackers and leaves the survivors selected.
#pragma once

#include <vector>

class MrvI;

struct CoalesceSettings {
  double distance = 3;       ///< Hpix.
  double sharpness = 0.3;    ///< How much less a match at that distance counts than an exact one.
  double consistency = 0.9;  ///< The least average score of a frame.
  bool includeSupervised = false, onlySelected = false, nonOverlappingOnly = true;
};
/// Kept for the run of the program.
CoalesceSettings& RememberedCoalesceSettings();

/// The track of `kept` stays near where the solved position of `merged` is seen.
struct CoalescePair {
  double score = 0;
  int kept = 0, merged = 0;
};

inline constexpr char kCoalesceCaption[] = "Moravelle: Coalesce nearby trackers";
inline constexpr char kCoalesce360Refusal[] =
    "360VR shots are not supported for Coalesce nearby trackers. Use 'Coalesce closest in 3-D' instead. ";
inline constexpr char kCoalesceUnsolvedRefusal[] = "Current camera/object must already be solved, stopping.";
/// Why the object's trackers can't be coalesced by their tracks; null when they can.
const char* CoalesceRefusal(const MrvI& scene, int object);
/// Best first.
std::vector<CoalescePair> FindCoalescePairs(const MrvI& scene, int object, const CoalesceSettings& settings);
/// The pairs that can be merged in turn: those whose trackers are both still there.
std::vector<CoalescePair> PlanCoalesce(const std::vector<CoalescePair>& pairs);
void SelectCoalescePairs(MrvI& scene, const std::vector<CoalescePair>& pairs);
/// Returns the number of trackers merged away.
int MergeCoalescePairs(MrvI& scene, const std::vector<CoalescePair>& pairs);
/// The whole command, as the undo step "Coalesce trackers". Does nothing where it is refused.
int CoalesceNearbyTrackers(MrvI& scene, int object, const CoalesceSettings& settings = RememberedCoalesceSettings());

struct CoalesceClosestSettings {
  double maxDistance = 1e-5;  ///< Scene units.
  int maxMerges = 100;
  bool ignoreColor = false;
};
/// Merges by 3-D distance alone, closest first, inside the caller's transaction; the survivors are selected. Returns
/// the number of trackers merged away.
int MergeClosestTrackers(MrvI& scene, int object, const CoalesceClosestSettings& settings);
