// The perspective toolbar buttons that run a mouse mode while they are held and dragged: the five navigation
// buttons navigate as their own motion does, the zoom button zooms in 2-D and the scrub button scrubs through time.
// A click without a drag is the button's command as before; the view's mode and navigation button are the same after
// a drag as before it.

#include <functional>
#include <memory>

#include "core/platform/ids/perspective_command_ids.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_parameters.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/perspective/perspect_tools.h"

std::unique_ptr<PerspectTool> MakeNavigateModeTool();
std::unique_ptr<PerspectTool> MakeZoomModeTool();
std::unique_ptr<PerspectTool> MakeScrubTimebarTool();

namespace {

/// A mode of the view run by a held button, with the navigation button it stands for (none: -1) in force meanwhile.
class ButtonModeDrag final : public ToolbarDragMode {
 public:
  ButtonModeDrag(Perspect& view, std::unique_ptr<PerspectTool> (*make)(), int navigation)
      : view_(view), make_(make), navigation_(navigation) {}

  bool MouseDown(IPoint point, WPARAM keys) override {
    tool_ = make_();
    saved_ = view_.navigationButton;
    if (navigation_ >= 0) view_.navigationButton = navigation_;
    start_ = point;
    moved_ = false;
    view_.toolbarDrag = true;
    if (tool_->Press(view_, Event(point, keys)) == ToolPress::Drag) return true;
    Restore();
    return false;
  }
  Redraw MouseDrag(IPoint point, WPARAM keys) override {
    if (!tool_) return Redraw::Nothing;
    moved_ = moved_ || point.x != start_.x || point.y != start_.y;
    tool_->Drag(view_, Event(point, keys));
    return Redraw::Nothing;
  }
  Release MouseUp(IPoint point, WPARAM keys) override {
    if (!tool_) return Release::Done;
    // A click without a drag is the button's own command, which the toolbar sends next.
    if (moved_)
      tool_->Release(view_, Event(point, keys));
    else
      tool_->Cancel(view_);
    Restore();
    return Release::RestoreCursor;
  }
  void Cancel() override {
    if (tool_) tool_->Cancel(view_);
    Restore();
  }

 private:
  static ToolEvent Event(IPoint point, WPARAM keys) {
    return {ToolButton::Left, MvPoint(point.x, point.y), unsigned(keys)};
  }
  void Restore() {
    view_.toolbarDrag = false;
    view_.navigationButton = saved_;
    tool_.reset();
  }

  Perspect& view_;
  std::unique_ptr<PerspectTool> (*make_)();
  int navigation_;
  std::unique_ptr<PerspectTool> tool_;
  int saved_ = 0;
  IPoint start_{};
  bool moved_ = false;
};

struct ButtonMode {
  int command;
  std::unique_ptr<PerspectTool> (*make)();
  int navigation;  ///< the value of the view's navigation button while it is held, -1 to leave it
};

constexpr ButtonMode kButtonModes[] = {
    {IDM_PERSP_PANBUT, MakeNavigateModeTool, 0},    {IDM_PERSP_LOOKBUT, MakeNavigateModeTool, 1},
    {IDM_PERSP_ORBITBUT, MakeNavigateModeTool, 4},  {IDM_PERSP_DOLLYBUT, MakeNavigateModeTool, 5},
    {IDM_PERSP_PAN2DBUT, MakeNavigateModeTool, 16}, {IDM_PERSP_ZOOMBUT, MakeZoomModeTool, -1},
    {IDM_PERSP_SCRUBBUT, MakeScrubTimebarTool, -1},
};

}  // namespace

void AttachModeButtons(Perspect& view) {
  if (!view.toolbars) return;
  for (const ButtonMode& mode : kButtonModes)
    view.toolbars->set.SetDragMode(mode.command, std::make_shared<ButtonModeDrag>(view, mode.make, mode.navigation));
}
