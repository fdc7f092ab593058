// Navigation with the mouse: the middle button in every mode, and the left button in "Navigate". A drag that moves a
// render camera the view is locked to is one undo step; a right press or Escape puts everything back.

#include <cmath>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/mrvi.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_modes.h"

namespace {

// A press that moves no further than this, each way, is a click.
constexpr double kClickSlop = 3;

bool CommandKey() { return GetAsyncKeyState(VK_MENU) < 0; }

class NavigationTool final : public PerspectTool {
 public:
  explicit NavigationTool(ToolButton button) : button_(button) {}

  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    if (press.button != button_) return false;
    return button_ == ToolButton::Middle || view.InMode("Navigate");
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    if (!NavBegin(view, nav_, press.at, press.keys, CommandKey())) return ToolPress::Done;
    start_ = press.at;
    moved_ = false;
    view.drag = PerspectDrag::Navigation;
    return ToolPress::Drag;
  }
  void Drag(Perspect& view, const ToolEvent& move) override {
    if (std::abs(move.at.x - start_.x) > kClickSlop || std::abs(move.at.y - start_.y) > kClickSlop) moved_ = true;
    if (NavMove(view, nav_, move.at, move.keys, CommandKey()))
      view.scene.RedrawAll();
    else
      view.Redraw();
  }
  void Release(Perspect& view, const ToolEvent& release) override {
    view.drag = PerspectDrag::None;
    // A left click that doesn't move selects, as in every mode.
    if (button_ == ToolButton::Left && !moved_) {
      NavCancel(view, nav_);
      view.ClickSelect(start_, release.Shift());
      return;
    }
    NavEnd(view, nav_);
    view.scene.RedrawAll();
  }
  void Cancel(Perspect& view) override {
    view.drag = PerspectDrag::None;
    NavCancel(view, nav_);
    view.scene.RedrawAll();
  }
  std::optional<int> Cursor(const Perspect&, const MvPoint&, bool holding) const override {
    return holding ? std::optional<int>(IDC_SIZEALL) : std::nullopt;
  }

 private:
  ToolButton button_;
  PerspectNavigation nav_;
  MvPoint start_{};
  bool moved_ = false;
};

}  // namespace

std::unique_ptr<PerspectTool> MakeMiddleNavigationTool() {
  return std::make_unique<NavigationTool>(ToolButton::Middle);
}
std::unique_ptr<PerspectTool> MakeNavigateModeTool() { return std::make_unique<NavigationTool>(ToolButton::Left); }
