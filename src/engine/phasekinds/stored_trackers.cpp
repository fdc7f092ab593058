/*
 * Gives the phase kinds that work on a chosen set of trackers the actions behind their store,
 * flash and reselect buttons, and a way to fail with one line of solver output. Storing copies the
 * scene's selection on the active object into the phase's own parameters; flashing and reselecting
 * read that set back through StoredTrackers. Store and reselect each wrap their changes in one
 * Begin/Accept pair, while Flash opens none and ends with a redraw.
 */
#include "engine/phasekinds/stored_trackers.h"

#include <string>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"

namespace {

const TipTable kStoreFailures{kNeedOneTracker, kNeedTwoDifferentTrackers, kNeedTwoTrackersOnObject,
                              kNeedTwoTrackersOnCamera};

}  // namespace

bool CoordinatePhase::Fail(std::string_view line) {
  WritePhaseLog(Scene(), line);
  return false;
}

void CoordinatePhase::TrackerSetAction(int action, const TrackerSetRule& rule) {
  MrvI& scene = Scene();
  if (action == 0) {
    std::vector<int> selected;
    for (const int tk : Trackers(scene).SelectedTrackers()) {
      if (Trackers(scene).GetTkObject(tk) == Focus(scene).ActiveObject()) selected.push_back(tk);
    }
    // With `exactly` at 2 and `different` set, two entries pass just when they are not the same
    // tracker. An unmet rule returns before Begin, so the earlier stored set stays as it was.
    const bool fits = (rule.exactly < 0 || std::ssize(selected) == rule.exactly) &&
                      (!rule.different || selected.size() < 2 || selected[0] != selected[1]);
    if (!fits) {
      const std::string translated = kStoreFailures.Lookup(rule.failure);
      Windows(scene).UserInterface().ShowMessage(translated.empty() ? rule.failure : translated, "Moravelle",
                                                 app::kOk | app::kIconWarning);
      return;
    }
    Db(scene).Begin();
    ClearParamTkSel();
    for (const int tk : selected) SetParamTkSelected(tk, true);
    if (rule.textParam >= 0) {
      std::string text;
      if (rule.exactly < 0) {
        text = StringPrintf("%d trackers", int(selected.size()));
      } else {
        for (size_t i = 0; i < selected.size(); ++i) {
          if (i) text += "/";
          text += Db(scene).GetS(TRACKER, selected[i], TRACKER_NAME);
        }
      }
      SetParamString(rule.textParam, text);
    }
    // The hook runs before Accept, so whatever a kind changes in it belongs to the same named step
    // as the stored set.
    StoredTrackersChanged();
    Db(scene).Accept(rule.storeName);
  } else if (action == 1) {
    Flash(StoredTrackers());
  } else if (action == 2) {
    const std::vector<int> stored = StoredTrackers();
    Db(scene).Begin();
    Trackers(scene).ClearTkSelection();
    for (const int tk : stored) Trackers(scene).SetTkSelected(tk, true);
    Db(scene).Accept(rule.reselectName);
    Flash(stored);
  }
}

std::vector<int> CoordinatePhase::StoredTrackers() const {
  std::vector<int> stored;
  for (int i = 0; i < ParamTkSelCount(); ++i) {
    if (const int tk = ParamTkSelAt(i); tk >= 0) stored.push_back(tk);
  }
  return stored;
}

void CoordinatePhase::Flash(std::vector<int> trackers) {
  MrvI& scene = Scene();
  Windows(scene).UserInterface().FlashTrackers(scene, std::move(trackers));
  Windows(scene).RedrawAll();
}
