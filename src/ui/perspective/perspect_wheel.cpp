// The perspective view's scroll wheel: brush sizes in the brush modes, the 2-D zoom while the view is zoomed or
// panned in 2-D, the free eye's dolly or orthographic width, and, locked, a step through the shot that tracks GeoH
// hierarchies frame by frame while the GeoH panel is open.

#include <algorithm>
#include <cmath>

#include "core/platform/messages.h"
#include "engine/geoh/geoh_track.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_geoh.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"

namespace {

// One notch scales by the square root of two.
constexpr double kPerClick = 0.3465735902799727;
// A notch dollies the free eye by this many pixels' worth of world at the navigation pivot.
constexpr double kDollyPixels = 40;

/// Whether a scroll over a locked view tracks GeoH: the GeoH panel is open, the scroll runs the way both playback and
/// GeoH tracking go, the view shows the active shot and an enabled GeoH object is on it.
bool ScrollTracksGeoH(const MrvI& scene, int shot, bool backward) {
  if (!GeoHPanelOpen(scene) || shot < 0 || shot != Focus(scene).ActiveShot()) return false;
  if ((UiState(scene).pbrate < 0) != backward || (Db(scene).Get<int>(SCENE, SCENE_GEO_BACKWARD) == 1) != backward)
    return false;
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
    if (Objects(scene).GetObjShot(object) == shot && Objects(scene).GetObjSolveMode(object) == SOLVEMD_GEOH &&
        !Db(scene).Get<int>(OBJECT, object, OBJ_GEO_DONE))
      return true;
  return false;
}

}  // namespace

void Perspect::OnMouseWheel(int delta, const MvPoint& at, bool control, bool shift) {
  // Deltas are summed until they make whole notches of 120.
  const int sum = wheelRemainder + delta;
  const int clicks = sum / 120;
  wheelRemainder = sum % 120;
  if (clicks == 0) return;
  // A brush mode sizes its brush with the wheel.
  if (tools.Wheel(*this, clicks,
                  {ToolButton::Left, at, (control ? unsigned(MK_CONTROL) : 0u) | (shift ? unsigned(MK_SHIFT) : 0u)}))
    return;
  const double speed = shift ? 5 : control ? 0.1 : 1;
  const double step = clicks * kPerClick * speed;
  const int frame = Frame();
  SetupView(frame);
  const double w = std::max(Eye().width, 1), h = std::max(Eye().height, 1);
  const MvPoint mouse{(at.x + 0.5) * 2 / w - 1, (at.y + 0.5) * 2 / h - 1};
  if (zoom2D != 1 || offset2D.x != 0 || offset2D.y != 0) {
    // About the point under the mouse, which stays where it is.
    const double before = zoom2D, after = zoom2D * std::exp(step);
    offset2D = offset2D + MvPoint{mouse.x, -mouse.y} * (1 / before - 1 / after);
    zoom2D = after;
  } else if (!IsLocked()) {
    if (Eye().orthographic) {
      const double before = orthoWidth, after = std::max(1.0, orthoWidth * std::exp(-step));
      viewTransform.t = viewTransform.t + viewTransform.row[0] * (mouse.x / 2 * (before - after)) +
                        viewTransform.row[1] * (-(mouse.y / 2) * (before - after) * h / w);
      orthoWidth = after;
    } else {
      viewTransform.t =
          viewTransform.t - viewTransform.row[2] * (clicks * speed * kDollyPixels * NavPixelScale(*this, false));
    }
  } else {
    // Locked, the wheel steps through the shot; not while an undo step is open.
    if (Db(scene).IsHolding()) return;
    const int shot = Objects(scene).GetObjShot(LockedCamera());
    const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
    int next = std::clamp(frame + clicks, first, last);
    const bool backward = clicks < 0;
    const bool tracks = ScrollTracksGeoH(scene, shot, backward);
    // Tracking goes one frame a notch-run, and a run of notches is one undo step.
    if (tracks) next = std::clamp(frame + (backward ? -1 : 1), first, last);
    if (frozenFrame >= 0) {
      frozenFrame = next;
    } else {
      Focus(scene).SetFrame(next);
      // The main time bar keeps the new frame's cell in sight.
      if (MainWindowOf(scene) && WindowState(scene).timeBarWindow) ScrollTimeBarToFrame(scene, next, -1);
    }
    if (tracks) {
      Db(scene).Continue("GeoH scroll tracking");
      TrackGeoH(scene, next, kGeoSceneDirection);
      Db(scene).Accept("GeoH scroll tracking");
    }
    Windows(scene).RedrawAll();
    return;
  }
  SetupView(frame);
  Redraw();
}
