// The camera view's movable toolbars: their definitions, how their buttons stand, and the buttons that change the
// gamma, exposure and roto overlay opacity of the view by dragging.

#include <algorithm>
#include <memory>

#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/window/commands.h"
#include "widgets/cursors.h"

namespace {

/// The value a drag on a button sets, and the range it keeps to.
struct DragTarget {
  double CamView::*setting;
  double low, high;
  int CamView::*switchedOn = nullptr;  ///< a display that a press on the button turns on
};

/// Dragging right or up raises the setting by 0.002 a pixel, five times as fast with Shift and a tenth with Control.
/// Every camera view repaints, as the views of one scene share nothing else that this changes.
class CamSettingMode final : public ToolbarDragMode {
 public:
  CamSettingMode(CamView& view, DragTarget target) : view_(view), target_(target) {}

  bool MouseDown(IPoint point, WPARAM) override {
    start_ = view_.*target_.setting;
    anchor_ = point;
    if (target_.switchedOn) view_.*target_.switchedOn = 1;
    return true;
  }

  Redraw MouseDrag(IPoint point, WPARAM) override {
    anchor_ = anchor_ + WrapCursorAtScreenEdge(view_.hwnd, point);
    double d = (point.x - anchor_.x) - (point.y - anchor_.y);
    if (IsKeyDown(VK_SHIFT))
      d *= 5;
    else if (IsKeyDown(VK_CONTROL))
      d *= 0.1;
    view_.*target_.setting = std::clamp(start_ + d * kPerPixel, target_.low, target_.high);
    return Redraw::Scene;
  }

  Release MouseUp(IPoint, WPARAM) override { return Release::RestoreCursor; }
  void Cancel() override { view_.*target_.setting = start_; }

 private:
  static constexpr double kPerPixel = 0.002;
  CamView& view_;
  DragTarget target_;
  double start_ = 0;
  IPoint anchor_;
};

/// What the buttons of bars in icon mode show; the rest keep their labels.
const std::vector<std::pair<int, std::string>> kCamToolbarIcons = {
    {IDM_CAM_RESETZOOM, "fit"},       {IDM_CAM_FILL50, "zoom-out"},     {IDM_CAM_FILL200, "zoom-in"},
    {IDM_CAM_VIEWRGB, "channel-rgb"}, {IDM_CAM_VIEWR, "channel-red"},   {IDM_CAM_VIEWG, "channel-green"},
    {IDM_CAM_VIEWB, "channel-blue"},  {IDM_CAM_VIEWA, "channel-alpha"}, {IDM_CAM_EXPOSE, "sun"},
    {IDM_CAM_VIEWROTO, "mask"},       {IDM_VIEW_IMAGE, "image"},        {IDM_VIEW_TRACKERS, "tracker"},
    {IDM_VIEW_TRAILS, "path"},        {IDM_VIEW_MESHES, "mesh"},
};

}  // namespace

CamToolbars::CamToolbars(CamView& view) : view(view), set(view.scene, view.Surface(), *this) {}
CamToolbars::~CamToolbars() = default;

void CamView::LoadToolbars() {
  toolbars.reset();
  toolbars = std::make_unique<CamToolbars>(*this);
  toolbars->set.UseIcons(kCamToolbarIcons);
  toolbars->set.Load("Camera View Toolbars", "camtool14.xml", "Cam");
  toolbars->AttachDragModes();
  toolbars->set.Resize({clientWidth, clientHeight});
}

void CamToolbars::AttachDragModes() {
  set.SetDragMode(IDM_CAM_GAMMA, std::make_shared<CamSettingMode>(view, DragTarget{&CamView::gamma, 0.01, 10}));
  set.SetDragMode(IDM_CAM_EXPOSE, std::make_shared<CamSettingMode>(view, DragTarget{&CamView::exposure, -10, 10}));
  set.SetDragMode(IDM_CAM_VIEWROTO,
                  std::make_shared<CamSettingMode>(view, DragTarget{&CamView::rotoAlpha, 0, 1, &CamView::rotoOverlay}));
}

ToolbarButtonState CamToolbars::Query(int id) {
  switch (id) {
    case IDM_CAM_VIEWRGB: return {.checked = view.channel == 0};
    case IDM_CAM_VIEWR:
    case IDM_CAM_VIEWG:
    case IDM_CAM_VIEWB:
    case IDM_CAM_VIEWA: return {.checked = view.channel == 2 + (id - IDM_CAM_VIEWR)};
    // Lit while the setting is away from its neutral value, which a right click puts back.
    case IDM_CAM_GAMMA: return {.checked = view.gamma != 1};
    case IDM_CAM_EXPOSE: return {.checked = view.exposure != 0};
    case IDM_CAM_VIEWROTO: return {.checked = view.rotoOverlay != 0};
    default: return {.checked = IsCommandChecked(view.scene, id)};
  }
}
