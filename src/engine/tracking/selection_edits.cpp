#include "engine/tracking/selection_edits.h"

#include <algorithm>
#include <vector>

#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"

namespace {

bool Shown(const MrvI& scene, int tracker) { return scene.GetOr(1, TRACKER, tracker, TRACKER_SHOWN) != 0; }

void SetShown(MrvI& scene, int tracker, bool shown) {
  if (Shown(scene, tracker) != shown) scene.Put(shown ? 1 : 0, TRACKER, tracker, TRACKER_SHOWN);
}

/// The trackers that revealing would show: the selection, or every tracker.
std::vector<int> RevealCandidates(const MrvI& scene, bool all) {
  if (!all) return scene.SelectedTrackers();
  std::vector<int> trackers(size_t(scene.CountOrZero(TRACKER)));
  for (int tracker = 0; tracker < int(trackers.size()); ++tracker) trackers[size_t(tracker)] = tracker;
  return trackers;
}

}  // namespace

void SelectTrackersOfSameColor(MrvI& scene) {
  std::vector<PackedColor> colors;
  for (const int tracker : scene.SelectedTrackers()) colors.push_back(scene.GetTkColor(tracker));
  if (colors.empty()) return;
  for (const int tracker : scene.ObjTrackers(scene.ActiveObject()))
    if (!scene.IsTkSelected(tracker) && std::ranges::find(colors, scene.GetTkColor(tracker)) != colors.end())
      scene.SetTkSelected(tracker);
}

void HideTrackers(MrvI& scene, bool selected) {
  for (const int tracker : scene.ObjTrackers(scene.ActiveObject()))
    if (scene.IsTkSelected(tracker) == selected) SetShown(scene, tracker, false);
}

void RevealTrackers(MrvI& scene, bool all) {
  for (const int tracker : RevealCandidates(scene, all)) SetShown(scene, tracker, true);
}

bool AnyTrackerHidden(const MrvI& scene, bool all) {
  return std::ranges::any_of(RevealCandidates(scene, all), [&](int tracker) { return !Shown(scene, tracker); });
}
