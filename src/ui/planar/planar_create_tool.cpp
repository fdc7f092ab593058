// Four clicks in the camera view make a planar tracker: the first places all four corners, and then corner 1, corner
// 3 and corner 2 follow the mouse in turn, each click leaving the one that moved. The four clicks are one undo step,
// and a right click before the last takes the whole creation back. It starts with C held over the view while the
// selected tracker is planar, or while the tracker panel's type is "Planar", or after the planar panel's "Create".

#include "core/platform/ids/tracking_control_ids.h"
#include "engine/planar/planar_keys.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "ui/camera/cam_tools.h"
#include "ui/camera/cam_view.h"
#include "ui/planar/planar_panel.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/push_button.h"

namespace {

/// The corner that follows the mouse after each click, in Z order.
constexpr int kFollowing[4] = {-1, 1, 3, 2};

int SelectedPlanar(const MrvI& scene) {
  const std::vector<int> selected = scene.SelectedTrackers();
  return selected.size() == 1 && scene.IsTkPlanar(selected[0]) ? selected[0] : -1;
}

bool PanelAsksPlanar(const MrvI& scene) {
  if (!MainWindowOf(scene)) return false;
  const HWND panel = WindowState(const_cast<MrvI&>(scene)).panelWindows[PANEL_TRACKER];
  const PushButton* type = panel ? PushButton::Find(panel, IDC_TRK_TYPE) : nullptr;
  return type && type->currentItem == TKTYPE_PLANAR;
}

class PlanarCreateTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (clicks_ > 0) return true;
    if (press.button != ToolButton::Left) return false;
    return PlanarCreateArmed() || (KeyHeld('C') && (SelectedPlanar(view.scene) >= 0 || PanelAsksPlanar(view.scene)));
  }

  ToolPress Press(CamView& view, const ToolEvent& press) override {
    if (press.button != ToolButton::Left) {
      Cancel(view);
      return ToolPress::Done;
    }
    if (clicks_ == 0) Start(view, press.at);
    Place(view, press.at);
    return ToolPress::Drag;
  }

  void Drag(CamView& view, const ToolEvent& move) override { Place(view, move.at); }

  bool Hover(CamView& view, const ToolEvent& move) override {
    if (clicks_ == 0) return false;
    Place(view, move.at);
    return true;
  }

  void Release(CamView& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    if (++clicks_ < 4) {
      scene.SubStart();  // the corner just placed stays
      return;
    }
    clicks_ = 0;
    const int frame = view.Frame();
    if (GetCornerKey(scene, 2, tracker_, frame) == GetCornerKey(scene, 0, tracker_, frame)) {
      scene.Cancel();
    } else {
      RunPlanarAtFrame(scene, tracker_, frame, nullptr);
      scene.Accept("Create planar tracker");
    }
    SetPlanarCreateArmed(false);
    scene.RedrawAll();
  }

  void Cancel(CamView& view) override {
    if (clicks_ == 0 && tracker_ < 0) return;
    clicks_ = 0;
    tracker_ = -1;
    view.scene.Cancel();
    view.scene.RedrawAll();
  }

 private:
  void Start(CamView& view, const MvPoint& at) {
    MrvI& scene = view.scene;
    const int like = SelectedPlanar(scene);
    scene.Begin();
    view.MakeObjectActive();
    const int frame = view.Frame();
    tracker_ = scene.NewTracker(view.objectIndex);
    scene.Put(TKTYPE_PLANAR, TRACKER, tracker_, TRACKER_TYPE);
    scene.Put(scene.pbrate < 0 ? 1 : 0, TRACKER, tracker_, TRACKER_BWD);
    if (like >= 0)
      for (const int attribute : {TRACKER_PLANAR_MOTION, TRACKER_CHANNEL, TRACKER_PLANAR_DETAIL,
                                  TRACKER_PLANAR_LIGHTING, TRACKER_PLANAR_AUTOMASK})
        scene.Put(scene.GetOr(0, TRACKER, like, attribute), TRACKER, tracker_, attribute);
    scene.SetTkEnabled(tracker_, frame, true);
    SetPlanarRefFrame(scene, tracker_, frame);
    scene.ClearTkSelection();
    scene.SetTkSelected(tracker_);
    scene.view_flags |= VIEW_TRACKERS;
    for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker_, frame, view.FromWindow(at));
    scene.SubStart();
  }

  /// The corner that follows the mouse now; before the first release, all four.
  void Place(CamView& view, const MvPoint& at) {
    MrvI& scene = view.scene;
    const int frame = view.Frame();
    scene.SubCancel();
    const MvPoint uv = view.FromWindow(at);
    if (clicks_ == 0) {
      for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker_, frame, uv);
    } else {
      SetCornerKey(scene, kFollowing[clicks_], tracker_, frame, uv);
    }
    RunPlanarAtFrame(scene, tracker_, frame, nullptr);
    scene.RedrawAll();
  }

  int clicks_ = 0;
  int tracker_ = -1;
};

}  // namespace

std::unique_ptr<CamTool> MakePlanarCreateTool() { return std::make_unique<PlanarCreateTool>(); }
