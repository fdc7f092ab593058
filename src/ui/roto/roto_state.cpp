// What the roto panel's buttons arm for the camera view, and importing a tracker's path into a control point.
#include "core/language/language.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"
#include "ui/roto/roto_tools.h"

// Holds the armed tool and its two options in function-local statics, which the panel and the
// camera view's tools share by reference, and keys a control point along a tracker's path. These
// values belong to the running program, not to a scene, so undo does not touch them. After each
// use ReleaseRotoButton disarms the tool if it should not stay on and has the panels redraw from
// this state.
RotoCreateKind& RotoArmedCreate() {
  static RotoCreateKind armed = RotoCreateKind::None;
  return armed;
}

bool& RotoKeepMode() {
  static bool keep = false;
  return keep;
}

bool& RotoNewPointCorner() {
  static bool corner = false;
  return corner;
}

void ReleaseRotoButton(MrvI& scene) {
  if (PrefBool(Pref::singleSpline) && !RotoKeepMode()) RotoArmedCreate() = RotoCreateKind::None;
  // The button itself is not touched here: the refresh compares it with the armed kind and
  // releases it.
  Windows(scene).BroadcastPanelRefresh();
}

bool ImportTrackerToVertex(MrvI& scene, int spline, int vertex) {
  using namespace app;
  IUserInterface& ui = Windows(scene).UserInterface();
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  if (selected.size() != 1) {
    ui.ShowMessage("Pre-select exactly one tracker"_tr, "Moravelle", kOk | kIconWarning);
    return false;
  }
  // Checked before the question, so a bad index never prompts the user.
  if (spline < 0 || spline >= Db(scene).CountOrZero(SPLINE) || vertex < 0 || vertex >= SplineVertexCount(scene, spline))
    return false;
  const int answer = ui.ShowMessage("Import the tracker's relative motion (YES), or move to absolute position (NO)?"_tr,
                                    "Moravelle", kYesNoCancel | kIconQuestion);
  if (answer != kAnswerYes && answer != kAnswerNo) return false;
  const int tracker = selected[0], frame = Focus(scene).CurrentFrame();
  const int shot = Db(scene).Get<int>(SPLINE, spline, SPLINE_SHOT);
  const double aspect = shot >= 0 ? GetSplineAspect(scene, spline) : 1.0;
  MvPoint offset{};
  // Relative motion needs the tracker's position now; if that is not valid, nothing has been
  // written yet. With aspect 1.5, tracker (0.2, 0.1) and point (0.5, 0.3), the offset is (0.2,
  // 0.2), so a later tracker position of (0.4, 0.1) puts the point at (0.8, 0.3).
  if (answer == kAnswerYes) {
    MvPoint at;
    if (!(Trackers(scene).GetTkPos(tracker, frame, at) & TK_VALID)) return false;
    offset = GetSplineVertex(scene, spline, vertex, frame) - MvPoint{aspect * at.x, at.y};
  }
  const int active = Focus(scene).ActiveShot();
  for (int f = Shots(scene).GetShotStart(active); f <= Shots(scene).GetShotEnd(active); ++f) {
    MvPoint at;
    // Frames without a valid tracker position get no new key. The last frame of the shot is
    // included.
    if (!(Trackers(scene).GetTkPos(tracker, f, at) & TK_VALID)) continue;
    SetSplineVertex(scene, spline, vertex, f, MvPoint{aspect * at.x + offset.x, at.y + offset.y}, false);
  }
  // Once, after the loop, when all the keys are in place.
  RecalcVertexTrack(scene, spline, vertex);
  return true;
}
