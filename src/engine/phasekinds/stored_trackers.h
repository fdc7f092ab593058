// What the coordinate kinds share: failing with one line of solver output, taking the current frame into a parameter,
// and the buttons that store, flash and reselect the phase's own set of trackers.
#pragma once

#include <string_view>
#include <vector>

#include "engine/phasekinds/kind_phase.h"

/// What a store that does not find the trackers its kind needs says, in the loaded language when it has the text.
inline constexpr const char* kNeedOneTracker =
    "There must be exactly one tracker selected on the active object, nothing stored.";
inline constexpr const char* kNeedTwoDifferentTrackers =
    "There must be exactly two different trackers selected on the active object, nothing stored.";
inline constexpr const char* kNeedTwoTrackersOnObject =
    "There must be exactly two trackers selected on the active object, nothing stored ";
inline constexpr const char* kNeedTwoTrackersOnCamera =
    "There must be exactly two trackers selected on the active camera, nothing stored.";

struct TrackerSetRule {
  int exactly = -1;  ///< the number of selected trackers a store needs; -1 for any
  bool different = false;
  int textParam = -1;  ///< the text parameter that names the stored trackers
  std::string_view storeName, failure, reselectName;
};

/// The chooser that shows a kind's stored trackers, held as text in parameter `slot`.
constexpr PhaseParamDesc TrackerChooserRow(int slot, std::string_view group) {
  return {ParamAttribute(slot), "", "", PhaseControl::TrackerChooser, "", "", "", group};
}

/// The buttons of a kind's tracker set, which TrackerSetAction answers: store the selected trackers (action 0), flash
/// the stored ones (action 1) and select them again (action 2).
constexpr PhaseParamDesc StoreTrackersRow(std::string_view group, std::string_view label, std::string_view tooltip) {
  return {-1, "store", "0", PhaseControl::Button, label, "", tooltip, group};
}
constexpr PhaseParamDesc FlashTrackersRow(
    std::string_view group, std::string_view label,
    std::string_view tooltip = "Flash the stored trackers in the scene so you can identify them") {
  return {-1, "flash", "1", PhaseControl::Button, label, "", tooltip, group};
}
constexpr PhaseParamDesc ReselectTrackersRow(
    std::string_view group, std::string_view label,
    std::string_view tooltip = "Select the stored trackers in the scene so you can identify them") {
  return {-1, "select", "2", PhaseControl::Button, label, "", tooltip, group};
}

class CoordinatePhase : public KindPhase {
 public:
  using KindPhase::KindPhase;

 protected:
  /// Reports why the operation cannot be done; false.
  bool Fail(std::string_view line);
  /// Buttons 0 store, 1 flash, 2 reselect of the phase's tracker set.
  void TrackerSetAction(int action, const TrackerSetRule& rule);
  /// The stored trackers that still exist.
  std::vector<int> StoredTrackers() const;
  /// Has the views flash those trackers, with no step of the undo history.
  void Flash(std::vector<int> trackers);
  /// Called inside the store's transaction once the set is stored, for a kind that describes it in its own way.
  virtual void StoredTrackersChanged() {}
};
