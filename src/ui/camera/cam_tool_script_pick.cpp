// A pick that a script waits for: a graphic is picked at the press, a point or a rectangle at the release. A right
// click or Escape ends the wait as cancelled.

#include <algorithm>

#include "core/platform/application.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_windows.h"
#include "scene/items/script_graphics.h"
#include "script/objects/script_camera.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/view_canvas.h"
#include "widgets/cursors.h"

namespace {

bool IsRectanglePick(const ScriptPick* pick) { return pick && pick->kind == ScriptPickKind::Rectangle; }

/// The two opposite corners, least first.
ScriptPickResult RectanglePick(const CamView& view, const MvPoint& a, const MvPoint& b) {
  return {.shot = view.shotIndex,
          .first = {std::min(a.x, b.x), std::min(a.y, b.y)},
          .second = {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

/// The camera view's side of a script's pick.
class TesselCamOverlay final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && ScriptCamera(view.scene).pick;
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    ScriptCameraState& state = ScriptCamera(view.scene);
    const std::shared_ptr<ScriptPick> pick = state.pick;
    if (pick->kind == ScriptPickKind::Graphic) {
      // A miss keeps waiting.
      const int group = LineOverlayAt(view, press.at);
      const auto& groups = Attached<ScriptGraphics>(view.scene).Groups();
      if (group < 0 || group >= int(groups.size())) return ToolPress::Done;
      state.CompletePick({.shot = view.shotIndex, .group = groups[group].name});
      Windows(view.scene).RedrawAll();
      return ToolPress::Done;
    }
    start_ = view.FromWindow(press.at);
    SetCapture(view.hwnd);
    hidCursor_ = IsRectanglePick(pick.get());
    if (hidCursor_)
      ShowCursor(false);
    else
      savedCursor_ = SetCursor(LoadAppCursor(kCursorMove));
    Windows(view.scene).RedrawAll();
    return ToolPress::Drag;
  }
  void Drag(CamView& view, const ToolEvent& move) override {
    // A rectangle shows its outline as the lasso's, in every view that draws the lasso.
    if (!IsRectanglePick(ScriptCamera(view.scene).pick.get())) return;
    const ScriptPickResult box = RectanglePick(view, start_, view.FromWindow(move.at));
    DrawnLasso(view.scene) = {box.first, {box.second.x, box.first.y}, box.second, {box.first.x, box.second.y}};
    DrawnLassoObject(view.scene) = view.objectIndex;
    Windows(view.scene).RedrawAll();
  }
  void Release(CamView& view, const ToolEvent& release) override {
    if (GetCapture() == view.hwnd) ReleaseCapture();
    ScriptCameraState& state = ScriptCamera(view.scene);
    const MvPoint at = view.FromWindow(release.at);
    ScriptPickResult result{.shot = view.shotIndex, .first = at};
    // The outline goes with the drag, whatever pick waits now.
    DrawnLasso(view.scene).clear();
    // A rectangle shows the cursor again; a point pick's stays until the view next sets its cursor.
    if (std::exchange(hidCursor_, false)) ShowCursor(true);
    savedCursor_ = nullptr;
    if (IsRectanglePick(state.pick.get())) result = RectanglePick(view, start_, at);
    state.CompletePick(result);
    Windows(view.scene).RedrawAll();
  }
  void Cancel(CamView& view) override {
    ScriptCameraState& state = ScriptCamera(view.scene);
    RestoreCursor();
    DrawnLasso(view.scene).clear();
    if (GetCapture() == view.hwnd) ReleaseCapture();
    state.CancelPick();
    Windows(view.scene).RedrawAll();
  }
  std::optional<int> Cursor(const CamView&, const MvPoint&, bool holding) const override {
    return holding ? std::optional(kCursorMove) : std::nullopt;
  }

 private:
  /// As the press left it, whatever pick is waiting now: the script may end or replace its pick during the drag.
  void RestoreCursor() {
    if (std::exchange(hidCursor_, false))
      ShowCursor(true);
    else
      SetCursor(std::exchange(savedCursor_, nullptr));
  }

  MvPoint start_;
  /// The cursor that a point pick replaced while the button is down.
  HCURSOR savedCursor_ = nullptr;
  /// The press of a rectangle pick hid the cursor.
  bool hidCursor_ = false;
};

}  // namespace

std::unique_ptr<CamTool> MakeScriptPickTool() { return std::make_unique<TesselCamOverlay>(); }
