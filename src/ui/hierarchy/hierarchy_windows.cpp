// Where a hierarchy view lives: docked in a pane, floating, or in the Hierarchy panel. The docked and floating views
// remember their scroll position ("pan", in unscaled pixels) in the view-state cache; the panel's starts at the top.
#include <cmath>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/preset_undo.h"
#include "scene/items/interface_state.h"
#include "ui/hierarchy/hierarchy_view.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/panels.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/label.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/paint/painter.h"

namespace {

// Three constructors build the same view for three kinds of host, and the registration function
// offers each of them to the rest of the interface. A docked or floating view opens its view-state
// entry, takes its geometry, reads the stored pan and commits; its destructor writes the pan back.
// The panel's view skips that exchange and sits below a title inside a wrapper widget, so a window
// handle may belong to the view or to its wrapper, and HierarchyViewOfWindow resolves both.
constexpr int kDockedInstance = 0, kFloatingInstance = 1;

/// The panel's title: a group title one seventh taller.
class PanelTitle : public WidgetGroupTitle {
 public:
  using WidgetGroupTitle::WidgetGroupTitle;
  IPoint SizeHint() override {
    const IPoint hint = WidgetGroupTitle::SizeHint();
    // Multiplying before dividing keeps the fraction in integer arithmetic: a hint of 21 becomes
    // 168 / 7 = 24, while 8 / 7 taken first would be 1 and change nothing.
    return {hint.x, hint.y * 8 / 7};
  }
};

class HierarchyViewPanel : public Widget {
 public:
  HierarchyViewPanel(MrvI& scene, HWND host) : Widget("HierPanel", host) {
    auto layout = std::make_shared<RelativeLayout>(this);
    const int margin = Unit() / 2;
    layout->margins = {margin, margin, margin, margin};
    auto* title = Add<PanelTitle>("Hierarchy"_tr);
    layout->Append(title, RelativeLayout::Position::Top, RelativeLayout::Stretch::Horizontal);
    view_ = new HierarchyView(scene, static_cast<Widget*>(this));
    layout->AddRelativeTo(view_, RelativeLayout::Side::Below, RelativeLayout::Align::Left, -1, title,
                          {RelativeLayout::Stretch::Both, 1.0f});
    SetLayout(layout);
    // A refresh sent to the panel's window is passed on as an invalidation of the view and its
    // children, because the view is a separate child window.
    AddMessageHandler(kMsgRefresh, [this](WPARAM, LPARAM) {
      RedrawWindow(view_->window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
      return true;
    });
  }
  void PaintEvent() override {
    Painter painter(this);
    painter.Fill(ClientRect(), UiColor::UIBackground);
  }

  HierarchyView* view_ = nullptr;
};

HWND CreateHierarchyPane(const PaneRequest& request) {
  auto* view = new HierarchyView(request.scene, request.parent, request.rect);
  ShowWindow(view->window, SW_SHOW);
  return view->window;
}

void RegisterHierarchyInterface() {
  RegisterPaneView({PaneKind::Hierarchy}, CreateHierarchyPane);
  RegisterPanel(PANEL_HIERARCHY, CreateHierarchyPanel);
  RegisterFloatingLauncher(IDM_LAUNCH_HIERVIEW, kHierViewClass, [](MrvI& scene) { LaunchHierView(scene); });
}

}  // namespace

const Feature kHierarchyFeature(RegisterHierarchyInterface);

void HierarchyView::Initialize() {
  SetProperty("class", kHierViewClass);
  SetDescription("Hierarchy View");
  SetMetrics();
}

// Without a stored pan the view keeps its zero pan and starts at the top. A stored one is in
// unscaled pixels, so it is multiplied by the current scale, and mPanScale notes the scale that
// mPan now belongs to.
void HierarchyView::ReadPan(ViewStateEdit& edit) {
  if (!edit.Find("pan", WFVT_pnt)) return;
  const MvPoint stored = edit.GetPoint("pan");
  mPan = {int(std::lround(stored.x) * scale + 0.5), int(std::lround(stored.y) * scale + 0.5)};
  mPanScale = scale;
}

HierarchyView::HierarchyView(MrvI& scene, HWND parent, const RECT& rect)
    : Widget(kHierViewClass, parent), RScroll(this) {
  SetScene(&scene);
  Initialize();
  // Declared before `edit`, so it is destroyed after it and also covers the commit.
  const WFPUndoBase::Suppress quiet(PresetStore());
  ViewStateEdit edit;
  registered_ = VuCache::OpenView(edit, IDM_LAUNCH_HIERVIEW, kDockedInstance, false, window);
  SetGeometry({rect.right - rect.left, rect.bottom - rect.top}, {rect.left, rect.top});
  ReadPan(edit);
  edit.Commit();
}

HierarchyView::HierarchyView(MrvI& scene) : Widget(kHierViewClass, nullptr), RScroll(this) {
  SetScene(&scene);
  Initialize();
  const WFPUndoBase::Suppress quiet(PresetStore());
  ViewStateEdit edit;
  registered_ = VuCache::OpenView(edit, IDM_LAUNCH_HIERVIEW, kFloatingInstance, true, window);
  const int unit = Unit();
  RECT display{};
  GetDisplayRectAtPoint({0, 0}, &display);
  // The default is 14 by 30 units, centred: with a unit of 20 on a 1920 by 1080 display that is
  // 280 by 600 at (820, 240).
  const int width = 14 * unit, height = 30 * unit;
  MvRect placement{(display.left + display.right - width) / 2, (display.top + display.bottom - height) / 2, 0, 0};
  placement.right = placement.left + width, placement.bottom = placement.top + height;
  // A stored rectangle without width is ignored, which leaves the centred default in force.
  if (const std::optional<MvRect> stored = edit.GetRect("placement"); stored && stored->left < stored->right)
    placement = *stored;
  ChangeStyle(0, WS_MAXIMIZEBOX);
  SetTitle("Hierarchy View"_tr);
  // Adjusting an empty rectangle gives the frame's own thickness. It is subtracted because
  // `placement` is the outer rectangle; the style must therefore be final before this point.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRect(&frame, Style(), false);
  SetGeometry({placement.Width() - (frame.right - frame.left), placement.Height() - (frame.bottom - frame.top)},
              {placement.left, placement.top});
  ReadPan(edit);
  edit.Commit();
}

HierarchyView::HierarchyView(MrvI& scene, Widget* panel) : Widget(panel, kHierViewClass), RScroll(this) {
  SetScene(&scene);
  // registered_ stays false for a panel's view, so the destructor stores no pan for it.
  mCompact = true;
  SetMetrics();
}

HierarchyView::~HierarchyView() {
  if (registered_ && window) {
    const WFPUndoBase::Suppress quiet(PresetStore());
    // Dividing by the scale stores the pan in unscaled pixels, so it can be restored at another
    // scale.
    VuCache::CloseViewWithValues(
        window, {{"pan", MvPoint{double(int(mPan.x / scale + 0.5)), double(int(mPan.y / scale + 0.5))}}});
  }
  // Only a view without WS_CHILD, a floating one, is on the floating-window list. This has to
  // precede SetScene(nullptr), which ends the access to the scene.
  if (SceneClient::scene_ && window && !(Style() & WS_CHILD)) RemoveFloatingWindow(*SceneClient::scene_, window);
  mRoot.reset();
  SceneClient::SetScene(nullptr);
}

LRESULT HierarchyView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HandleScrollMessage(message, wParam, lParam)) return 0;
  if (message == kMsgRefresh) {
    Redraw();
    return 0;
  }
  return Widget::WindowProc(message, wParam, lParam);
}

HWND LaunchHierView(MrvI& scene) {
  return LaunchFloatingView(scene, kHierViewClass, [](MrvI& scene) { return (new HierarchyView(scene))->window; });
}

HWND CreateHierarchyPanel(MrvI& scene, HWND host) {
  auto* panel = new HierarchyViewPanel(scene, host);
  const int unit = panel->Unit();
  panel->SetGeometry({14 * unit, 30 * unit}, {0, 0});
  ShowWindow(panel->window, SW_SHOW);
  return panel->window;
}

// Docked and floating windows are the view itself; a panel's window belongs to the wrapper, which
// holds the view in view_.
HierarchyView* HierarchyViewOfWindow(HWND window) {
  if (auto* view = Widget::Find<HierarchyView>(window)) return view;
  if (auto* panel = Widget::Find<HierarchyViewPanel>(window)) return panel->view_;
  return nullptr;
}
