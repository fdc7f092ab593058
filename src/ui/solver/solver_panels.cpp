/*
 * Decides what happens to an object's far trackers when it leaves tripod mode. The message
 * constants are both entries of the text table and the keys used to look them up, so a prompt's
 * wording is written in one place. The user's answer settles two things: whether the trackers are
 * rewritten, and whether the caller is told to go on.
 */
#include "ui/solver/solver_panels.h"

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"
#include "ui/window/scene_window.h"

namespace {

constexpr const char* kMakeNormal =
    "Make this object's trackers normal? They are \rall currently 'far' trackers, as "
    "required for \rtripod-mode solves, which you are exiting.";
constexpr const char* kNoLongerFar =
    "They are no longer far. You should still look to see\rif any should manually be made far, "
    "however---\rif they are far away on the horizon.";
constexpr const char* kLeavingTripod = "Leaving Tripod Solving Mode";

}  // namespace

const TipTable kSolverMessageTexts{"Clear seed fov as well as seed path?",
                                   "Clear seed path",
                                   kMakeNormal,
                                   kNoLongerFar,
                                   kLeavingTripod,
                                   "Get solved path and save as seed path?",
                                   "Get solved FOV and save as seed FOV?",
                                   "Get solved distance and save as constraint?"};

bool ConfirmLeaveTripod(MrvI& scene, int object) {
  const auto trackers = Trackers(scene).ObjTrackers(object);
  if (trackers.empty()) return true;
  // One tracker that is not far ends the check without a question: far flags 1, 0, 1 return true
  // and leave the scene untouched.
  for (const int tracker : trackers)
    if (Db(scene).Get<int>(TRACKER, tracker, TRACKER_WANTFAR) == 0) return true;
  const int answer = MessageBox(MainWindowOf(scene), kSolverMessageTexts.Lookup(kMakeNormal),
                                kSolverMessageTexts.Lookup(kLeavingTripod), MB_YESNOCANCEL);
  // Cancel returns before any write, so the trackers stay far. No also keeps them far, but returns
  // true just as Yes does.
  if (answer == IDCANCEL) return false;
  if (answer == IDYES) {
    for (const int tracker : trackers) Db(scene).Put(0, TRACKER, tracker, TRACKER_WANTFAR);
    MessageBox(MainWindowOf(scene), kSolverMessageTexts.Lookup(kNoLongerFar),
               kSolverMessageTexts.Lookup(kLeavingTripod));
  }
  return true;
}
