// Navigation with the mouse: the middle button in every mode, and the left button in "Navigate". A drag that moves a
// render camera the view is locked to is one undo step; a right press or Escape puts everything back.

#include <cmath>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/mrvi.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_modes.h"

namespace {

// A press that moves no further than this, each way, is a click.
constexpr double kClickSlop = 3;

bool CommandKey() { return GetAsyncKeyState(VK_MENU) < 0; }

/// What every navigation drag does: the step, its ending and taking it back.
class NavigationDrag : public PerspectTool {
 public:
  void Cancel(Perspect& view) override {
    view.drag = PerspectDrag::None;
    NavCancel(view, nav_);
    view.scene.RedrawAll();
  }
  std::optional<int> Cursor(const Perspect&, const MvPoint&, bool holding) const override {
    return holding ? std::optional<int>(IDC_SIZEALL) : std::nullopt;
  }

 protected:
  void Step(Perspect& view, const ToolEvent& move, bool command, std::optional<NavMotion> motion) {
    if (NavMove(view, nav_, move.at, move.keys, command, motion))
      view.scene.RedrawAll();
    else
      view.Redraw();
  }
  void End(Perspect& view) {
    view.drag = PerspectDrag::None;
    NavEnd(view, nav_);
    view.scene.RedrawAll();
  }

  PerspectNavigation nav_;
};

class NavigationTool final : public NavigationDrag {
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
    Step(view, move, CommandKey(), std::nullopt);
  }
  void Release(Perspect& view, const ToolEvent& release) override {
    view.drag = PerspectDrag::None;
    // A left click that doesn't move selects, as in every mode.
    if (button_ == ToolButton::Left && !moved_) {
      NavCancel(view, nav_);
      view.ClickSelect(start_, release.Shift());
      return;
    }
    End(view);
  }

 private:
  ToolButton button_;
  MvPoint start_{};
  bool moved_ = false;
};

/// Maya-style navigation, while its preference is on: with Alt (Option) held, the left button tumbles (orbits, or looks
/// around with "mayaTumble"), the middle pans and the right dollies. A render camera's move is one undo step.
class MayaNavigationTool final : public NavigationDrag {
 public:
  bool MayStart(const Perspect&, const ToolEvent&) const override { return PrefBool(Pref::mayaNav) && CommandKey(); }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    // Control is no refusal here: the keys are handed on without it.
    if (!NavBegin(view, nav_, press.at, press.keys & ~unsigned(MK_CONTROL), false)) return ToolPress::Done;
    motion_ = press.button == ToolButton::Middle  ? NavMotion::Pan
              : press.button == ToolButton::Right ? NavMotion::Dolly
              : PrefBool(Pref::mayaTumble)        ? NavMotion::Look
                                                  : NavMotion::Orbit;
    view.drag = press.button == ToolButton::Left     ? PerspectDrag::MayaOrbit
                : press.button == ToolButton::Middle ? PerspectDrag::MayaPan
                                                     : PerspectDrag::MayaDolly;
    return ToolPress::Drag;
  }
  void Drag(Perspect& view, const ToolEvent& move) override { Step(view, move, false, motion_); }
  void Release(Perspect& view, const ToolEvent&) override { End(view); }

 private:
  NavMotion motion_ = NavMotion::Orbit;
};

}  // namespace

std::unique_ptr<PerspectTool> MakeMayaNavigationTool() { return std::make_unique<MayaNavigationTool>(); }
std::unique_ptr<PerspectTool> MakeMiddleNavigationTool() {
  return std::make_unique<NavigationTool>(ToolButton::Middle);
}
std::unique_ptr<PerspectTool> MakeNavigateModeTool() { return std::make_unique<NavigationTool>(ToolButton::Left); }
