// A left press with the Z or the quote key held navigates for that one drag, and with the C key held adds a stereo
// second tracker; the mode that was on comes back when the drag ends, is cancelled, or the mode refuses the press.
// With Maya-style navigation on, only the C key switches (Alt already navigates there).

#include <memory>
#include <optional>

#include "core/platform/input.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_modes.h"

std::unique_ptr<PerspectTool> MakeNavigateModeTool();
std::unique_ptr<PerspectTool> MakeAddStereoSecondTool();

namespace {

const PerspectModeRef kNavigate{"Navigate", 0};
const PerspectModeRef kAddStereoSecond{"Add Stereo 2nd", 0};

/// The mode the keys held ask for, if any.
std::optional<PerspectModeRef> HeldKeyMode() {
  const auto held = [](int key) { return GetAsyncKeyState(key) < 0; };
  if (!MayaNavigationOn() && (held('Z') || held(VK_OEM_7))) return kNavigate;
  if (held('C')) return kAddStereoSecond;
  return std::nullopt;
}

class TemporaryModeTool final : public PerspectTool {
 public:
  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    if (press.button != ToolButton::Left) return false;
    const std::optional<PerspectModeRef> mode = HeldKeyMode();
    return mode && !(*mode == view.activeMode);
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    const PerspectModeRef mode = HeldKeyMode().value_or(view.activeMode);
    Perspect::ReturnMode() = view.activeMode;
    view.SetMode(mode);
    inner_ = mode == kNavigate ? navigate_.get() : stereo_.get();
    if (inner_->MayStart(view, press) && inner_->Press(view, press) == ToolPress::Drag) return ToolPress::Drag;
    Restore(view);
    return ToolPress::Done;
  }
  void Drag(Perspect& view, const ToolEvent& move) override {
    if (inner_) inner_->Drag(view, move);
  }
  void Release(Perspect& view, const ToolEvent& release) override {
    if (inner_) inner_->Release(view, release);
    Restore(view);
  }
  void Cancel(Perspect& view) override {
    if (inner_) inner_->Cancel(view);
    Restore(view);
  }
  ToolButtons ButtonChange(Perspect& view, const ToolEvent& event, bool pressed) override {
    return inner_ ? inner_->ButtonChange(view, event, pressed) : ToolButtons::Usual;
  }
  void Timer(Perspect& view, int id) override {
    if (inner_) inner_->Timer(view, id);
  }

 private:
  void Restore(Perspect& view) {
    inner_ = nullptr;
    view.SetMode(Perspect::ReturnMode());
  }

  std::unique_ptr<PerspectTool> navigate_ = MakeNavigateModeTool(), stereo_ = MakeAddStereoSecondTool();
  PerspectTool* inner_ = nullptr;
};

}  // namespace

std::unique_ptr<PerspectTool> MakeTemporaryModeTool() { return std::make_unique<TemporaryModeTool>(); }
