/*
 * Changes the selected and shown flags of trackers for the menu commands. Selecting by colour and
 * hiding go through the active object's trackers. Revealing and the test for hidden trackers share
 * RevealCandidates, so the test answers for exactly the trackers that the command would change.
 */
#include "engine/tracking/selection_edits.h"

#include <algorithm>
#include <vector>

#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"

namespace {

// The default of 1 makes a tracker with no stored flag count as shown.
bool Shown(const MrvI& scene, int tracker) { return Db(scene).GetOr(1, TRACKER, tracker, TRACKER_SHOWN) != 0; }

void SetShown(MrvI& scene, int tracker, bool shown) {
  // Writes on a real change alone, so hiding a hidden tracker adds nothing to the transaction.
  if (Shown(scene, tracker) != shown) Db(scene).Put(shown ? 1 : 0, TRACKER, tracker, TRACKER_SHOWN);
}

/// The trackers that revealing would show: the selection, or every tracker.
std::vector<int> RevealCandidates(const MrvI& scene, bool all) {
  if (!all) return Trackers(scene).SelectedTrackers();
  std::vector<int> trackers(size_t(Db(scene).CountOrZero(TRACKER)));
  for (int tracker = 0; tracker < int(trackers.size()); ++tracker) trackers[size_t(tracker)] = tracker;
  return trackers;
}

}  // namespace

void SelectTrackersOfSameColor(MrvI& scene) {
  TrackerAccess& trackers = Trackers(scene);
  std::vector<PackedColor> colors;
  // An empty selection yields no colours, and the function then ends without a change.
  for (const int tracker : trackers.SelectedTrackers()) colors.push_back(trackers.GetTkColor(tracker));
  if (colors.empty()) return;
  for (const int tracker : trackers.ObjTrackers(Focus(scene).ActiveObject()))
    if (!trackers.IsTkSelected(tracker) && std::ranges::find(colors, trackers.GetTkColor(tracker)) != colors.end())
      trackers.SetTkSelected(tracker);
}

void HideTrackers(MrvI& scene, bool selected) {
  for (const int tracker : Trackers(scene).ObjTrackers(Focus(scene).ActiveObject()))
    if (Trackers(scene).IsTkSelected(tracker) == selected) SetShown(scene, tracker, false);
}

void RevealTrackers(MrvI& scene, bool all) {
  for (const int tracker : RevealCandidates(scene, all)) SetShown(scene, tracker, true);
}

bool AnyTrackerHidden(const MrvI& scene, bool all) {
  return std::ranges::any_of(RevealCandidates(scene, all), [&](int tracker) { return !Shown(scene, tracker); });
}
