// Moving about the camera view with the mouse: the right button zooms, or opens the menu when it doesn't move; the
// middle button pans, or with Control scrubs through time.

#include <cmath>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/interface_state.h"
#include "ui/camera/cam_view.h"
#include "ui/window/time_scrub.h"
#include "widgets/cursors.h"

namespace {

/// The mouse travels this far up or down, in window pixels, before the zoom changes.
constexpr double kZoomDeadZone = 3;

/// Wraps the cursor at the edge of the screen, moving the drag's anchor by the same jump so that the cursor's distance
/// from it stays the distance dragged.
void WrapForDrag(const CamView& view, const ToolEvent& move, MvPoint& anchor) {
  int jumpX = 0, jumpY = 0;
  WrapCursorForDrag(view.hwnd, MAKELPARAM(int(move.at.x), int(move.at.y)), &jumpX, &jumpY);
  anchor += MvPoint{double(jumpX), double(jumpY)};
}

class ZoomTool final : public CamTool {
 public:
  bool MayStart(const CamView&, const ToolEvent& press) const override { return press.button == ToolButton::Right; }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    moved_ = false;
    anchor_ = press_ = press.at;
    SetCapture(view.hwnd);
    ShowCursor(false);
    return ToolPress::Drag;
  }
  void Drag(CamView& view, const ToolEvent& move) override {
    if (std::abs(anchor_.y - move.at.y) < kZoomDeadZone) return;
    view.ZoomAt(anchor_.y - move.at.y, press_.x, press_.y);
    anchor_.y = move.at.y;
    WrapForDrag(view, move, anchor_);
    moved_ = true;
  }
  void Release(CamView& view, const ToolEvent& release) override {
    ReleaseCapture();
    ShowCursor(true);
    if (!moved_) view.ShowContextMenu(release.at);
  }
  void Cancel(CamView&) override { ShowCursor(true); }

 private:
  MvPoint press_, anchor_;
  bool moved_ = false;
};

class PanTool final : public CamTool {
 public:
  bool MayStart(const CamView&, const ToolEvent& press) const override {
    return press.button == ToolButton::Middle && !press.Control();
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    anchor_ = press.at;
    // While following, the pan moves the selection off the centre.
    startPan_ = Following(view) ? UiState(view.scene).followOffset : MvPoint{view.panX, view.panY};
    SetCapture(view.hwnd);
    return ToolPress::Drag;
  }
  void Drag(CamView& view, const ToolEvent& move) override {
    if (Following(view)) {
      SetFollowOffset(view, startPan_ + (move.at - anchor_));
    } else {
      view.fitted = false;
      view.panX = startPan_.x + move.at.x - anchor_.x;
      view.panY = startPan_.y + move.at.y - anchor_.y;
    }
    view.UpdateMapping();
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // The pan goes on past the screen's edge.
    WrapForDrag(view, move, anchor_);
  }
  void Release(CamView&, const ToolEvent&) override { ReleaseCapture(); }
  void Cancel(CamView& view) override {
    if (Following(view)) {
      SetFollowOffset(view, startPan_);
    } else {
      view.panX = startPan_.x;
      view.panY = startPan_.y;
    }
    view.UpdateMapping();
    InvalidateRect(view.hwnd);
  }

 private:
  static bool Following(const CamView& view) { return view.IsFollowing() && view.ShowsActiveObject(); }
  /// The offset is the scene's, shared by every view that follows: those views move with this one and show the
  /// warning border too.
  static void SetFollowOffset(CamView& view, MvPoint offset) {
    UiState(view.scene).followOffset = offset;
    for (CamView* other : FindCamViews(view.scene))
      if (other != &view && other->IsFollowing()) InvalidateRect(other->hwnd);
    view.CenterOnSelection();
  }

  MvPoint anchor_, startPan_;
};

class CamScrubTool final : public CamTool {
 public:
  bool MayStart(const CamView&, const ToolEvent& press) const override {
    return press.button == ToolButton::Middle && press.Control();
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    view.Scrubber().BeginScrub(view.scene, view.hwnd, view.objectIndex, press.keys & 0xFF,
                               {int(press.at.x), int(press.at.y)});
    return ToolPress::Drag;
  }
  void Drag(CamView& view, const ToolEvent& move) override {
    view.Scrubber().ScrubTo(move.keys, {int(move.at.x), int(move.at.y)});
  }
  void Release(CamView& view, const ToolEvent&) override { view.Scrubber().EndScrub(); }
  void Cancel(CamView& view) override { view.Scrubber().CancelScrub(); }
};

}  // namespace

std::unique_ptr<CamTool> MakeZoomTool() { return std::make_unique<ZoomTool>(); }
std::unique_ptr<CamTool> MakePanTool() { return std::make_unique<PanTool>(); }
std::unique_ptr<CamTool> MakeScrubTool() { return std::make_unique<CamScrubTool>(); }
