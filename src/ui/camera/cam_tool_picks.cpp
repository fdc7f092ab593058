// Clicks that a panel waits for: the screen keying panel's eyedropper, a feature's trail peeled into a tracker, the
// trackers of a three-point coordinate set-up and of a light's ray.

#include <algorithm>
#include <cmath>

#include "core/platform/application.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/screen/green_screen.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/mesh/light_panel.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/tracking/green_screen_panel.h"
#include "ui/window/main_window.h"

namespace {

/// The Screen Keying panel's eyedropper: the click only picks the key colour.
class EyedropperTool final : public CamTool {
 public:
  bool MayStart(const CamView&, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && GreenScreenEyedropperOn();
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    if (view.shotIndex < 0 || view.shotIndex >= Db(scene).Count(SHOT) || Focus(scene).ActiveShot() < 0)
      return ToolPress::Done;
    const ImgPtr image = GetShotCache(scene, view.shotIndex).GetImage(view.Frame());
    const MvPoint uv = view.FromWindow(press.at);
    if (const auto color = SampleImageAt(*image, uv.x, uv.y)) {
      const auto byte = [](double value) { return std::clamp(int(std::lround(value * 255)), 0, 255); };
      Db(scene).Begin();
      SetGreenScreenKeyFromColor(scene, Focus(scene).ActiveShot(),
                                 PackColor(byte((*color)[0]), byte((*color)[1]), byte((*color)[2])));
      Db(scene).Accept("Set screen matte color");
      EndGreenScreenEyedropper();
      Windows(scene).RedrawAll();
    }
    return ToolPress::Done;
  }
};

/// In peel mode, the trail through a detected feature becomes a tracker of the shown object.
class PeelTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && UiState(view.scene).peel_mode &&
           BlipAt(view, press.at, view.shotIndex, view.Frame()) >= 0;
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const int frame = view.Frame();
    Db(scene).Begin();
    view.MakeObjectActive();
    const int tracker = TrackerFromBlip(scene, view.objectIndex, frame, BlipAt(view, press.at, view.shotIndex, frame));
    Trackers(scene).UpdateTkCache();
    Db(scene).Accept("Peel blip to tracker");
    FlashItem(scene, tracker);
    return ToolPress::Done;
  }
};

/// A three-point coordinate set-up takes the clicked tracker as its next point.
class CoordinatePickTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && CoordSetupStep(view.scene) != CoordinateStep::Off &&
           TrackerAt(view, press.at, PickTrackers::TrackedOnly) >= 0;
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    if (!view.ShowsActiveObject()) {
      MessageBeep();
      return ToolPress::Done;
    }
    // Only what the image shows on this frame: a solved point of a tracker hidden here may lie over another feature.
    const int tracker = TrackerAt(view, press.at, PickTrackers::TrackedOnly);
    PickCoordinateTracker(view.scene, tracker);
    FlashItem(view.scene, tracker);
    return ToolPress::Done;
  }
};

/// The Light panel waits for the source or the target of its ray.
class LightRayPickTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && LightPickMode() != LightPick::None && TrackerAt(view, press.at) >= 0;
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    const int tracker = TrackerAt(view, press.at);
    Db(view.scene).Begin();
    view.MakeObjectActive();
    PickLightRayTracker(view.scene, tracker);
    Db(view.scene).Accept("Set ray to tracker");
    FlashItem(view.scene, tracker);
    return ToolPress::Done;
  }
};

}  // namespace

std::unique_ptr<CamTool> MakeEyedropperTool() { return std::make_unique<EyedropperTool>(); }
std::unique_ptr<CamTool> MakePeelTool() { return std::make_unique<PeelTool>(); }
std::unique_ptr<CamTool> MakeCoordinatePickTool() { return std::make_unique<CoordinatePickTool>(); }
std::unique_ptr<CamTool> MakeLightRayPickTool() { return std::make_unique<LightRayPickTool>(); }
