// The view's own mouse tools: the manipulator's handles, the time scrub and the 2-D zoom of the right button with the
// menu on a click, and the click selection of the left button.

#include <cmath>
#include <utility>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/mesh/mesh_links.h"
#include "engine/solve/spinal.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "ui/perspective/manipulator_panel.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_modes.h"
#include "widgets/widget.h"

int64_t Perspect::ConnectPanelClosed(TransformManipulatorPropertiesPanel* panel, std::function<void()> listener) {
  return panel ? Connect(panel, &Widget::Closed, std::move(listener)) : 0;
}
int64_t Perspect::ConnectResetPivot(TransformManipulatorPropertiesPanel* panel, std::function<void()> listener) {
  return panel ? Connect(panel, &TransformManipulatorPropertiesPanel::requestSelectedObjectResetPivot,
                         std::move(listener))
               : 0;
}
int64_t Perspect::ConnectToggleClickCentred(TransformManipulatorPropertiesPanel* panel,
                                            std::function<void()> listener) {
  return panel
             ? Connect(panel, &TransformManipulatorPropertiesPanel::requestToggleClickCentredMode, std::move(listener))
             : 0;
}

namespace {

// A press that moves no further than this, each way, is a click.
constexpr double kClickSlop = 3;

/// Moves the selection with the handle under the press. Every move takes the transaction back and applies the whole
/// motion from the press again, so that the drag is one undo step and a cancel restores the start exactly.
class ManipulatorTool final : public PerspectTool {
 public:
  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    // Not while another step is open (an object being created takes its next press).
    return press.button == ToolButton::Left && !Db(view.scene).IsHolding() &&
           (ClickCentredMode(view) || view.HandleAt(press.at) != ManipulatorComponent::Null);
  }
  /// The handle under the pointer is drawn highlighted; in click-centred mode the pointer shows where a press would
  /// turn or scale about.
  bool Hover(Perspect& view, const ToolEvent& move) override {
    const bool shown = view.manipulator.hoverRay.has_value();
    if (!ClickCentred(view)) {
      view.manipulator.hoverRay.reset();
      view.manipulator.hoverOnSelection = false;
      int mesh = -1;
      const ManipulatorComponent under = view.display.handles == ManipulatorMode::None || Db(view.scene).IsHolding()
                                             ? ManipulatorComponent::Null
                                             : view.HandleAt(move.at, &mesh);
      if (under != view.manipulator.highlighted || mesh != view.highlightedMesh) {
        view.manipulator.highlighted = under;
        view.highlightedMesh = mesh;
        Windows(view.scene).RedrawAll();
      } else if (shown) {
        view.Redraw();
      }
      return false;
    }
    // The sign shows only in the view under the pointer.
    for (Perspect* other : OpenPerspectViews(view.scene))
      if (other != &view && other->manipulator.hoverRay) {
        other->manipulator.hoverRay.reset();
        other->manipulator.hoverOnSelection = false;
        other->Redraw();
      }
    // Over the selected camera or object itself, the sign stands on its centre.
    MvPoint at = move.at;
    view.manipulator.hoverOnSelection = false;
    const ThingPtr selection = MakeSelectionThing(view.scene);
    const int object = selection ? selection->ObjectIndex() : -1;
    // A mesh in front of the object doesn't hide it here.
    if (const PickHit hit = view.Pick(move.at, Perspect::PickScope::NoMeshes);
        object >= 0 && hit.kind == PickClass::Object && hit.item == object)
      if (const std::optional<MvPoint> centre = view.ToWindow(selection->WorldTransform(view.Frame()).t)) {
        at = *centre;
        view.manipulator.hoverOnSelection = true;
      }
    Vector origin, direction;
    view.RayAtPixel(at, origin, direction);
    view.manipulator.hoverRay = std::pair{origin, direction};
    view.Redraw();
    return false;
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    int mesh = -1;
    const ManipulatorComponent handle = !ClickCentredMode(view) ? view.HandleAt(press.at, &mesh)
                                        : view.display.handles == ManipulatorMode::Rotation
                                            ? ManipulatorComponent::ClickRotation
                                            : ManipulatorComponent::ClickScale;
    // In click-centred mode a press anywhere is the drag, with a selection or without; without one, its first
    // step ends the mode.
    // The drag turns and scales about the pressed mesh's own pivot.
    const bool placed = view.PlaceManipulator(mesh);
    if (!placed && !ClickCentredMode(view)) return ToolPress::Done;
    // Rotations snap to the increment while Control was held at the press; moves to the grid while that is on.
    view.manipulator.snapRotations = press.Control();
    view.manipulator.rotationIncrement = UiState(view.scene).rotationSnapDegrees;
    view.manipulator.snapToGrid = UiState(view.scene).positionSnappingMode == 1;
    view.manipulator.gridStep = view.worldSize / 10;
    view.manipulator.BeginDrag(handle, press.at);
    view.manipulator.meshIndex = mesh;
    view.drag = PerspectDrag::Manipulator;
    // The viewports' OpenGL paint leaves out the selection's pivot square while its handle is held.
    const ManipulatorComponent held = view.manipulator.Dragged();
    UiState(view.scene).handleDrag = 1;
    UiState(view.scene).handleDragIndex = held == ManipulatorComponent::Null ? -1 : int(held);
    Db(view.scene).Begin();
    // With spinal editing on, a solved camera or object that is edited by a handle carries its solve along: a move as
    // a position edit, anything else but the axis scales and the sizes as an orientation edit; the click-centred
    // turn and scale are orientation edits like the handles' own. The centre handle has become the free rotation by
    // now when the rotation handles are shown. The plane moves are position edits too, since solving them as
    // orientation edits would take the move back.
    const int dragged = int(view.manipulator.Dragged());
    const auto is = [dragged](ManipulatorComponent c) { return dragged == int(c); };
    const bool noSpinal =
        dragged <= 0 ||
        (dragged >= int(ManipulatorComponent::ScaleX) && dragged <= int(ManipulatorComponent::ScaleZ)) ||
        is(ManipulatorComponent::Size) || is(ManipulatorComponent::SizeAlt);
    if (placed && !noSpinal)
      SpinalBegin(view.scene,
                  dragged <= int(ManipulatorComponent::PositionZX) ? SpinalEdit::Position : SpinalEdit::Orientation);
    // The sign follows the drag from here on.
    view.manipulator.hoverRay.reset();
    view.manipulator.hoverOnSelection = false;
    return ToolPress::Drag;
  }
  void Drag(Perspect& view, const ToolEvent& move) override {
    Db(view.scene).Cancel();
    Db(view.scene).Begin();
    view.DragManipulator(move.at);
    SpinalUpdate(view.scene);
    Windows(view.scene).RedrawAll();
  }
  void Release(Perspect& view, const ToolEvent&) override {
    // The click-centred drags are named as transform changes.
    const int component = int(view.manipulator.Dragged());
    End(view);
    SpinalEnd(view.scene);
    Db(view.scene).Accept(std::string(TransformEditName(component)));
    Focus(view.scene).SyncActiveObject();
    Windows(view.scene).RedrawAll();
  }
  void Cancel(Perspect& view) override {
    End(view);
    SpinalCancel(view.scene);
    Db(view.scene).Cancel();
    Focus(view.scene).SyncActiveObject();
    Windows(view.scene).RedrawAll();
  }

 private:
  static bool ClickCentredMode(const Perspect& view) {
    return UiState(view.scene).click_centered_rotation &&
           (view.display.handles == ManipulatorMode::Rotation || view.display.handles == ManipulatorMode::Scale);
  }
  /// The mode with something to turn or scale about, which the pointer's sign shows.
  static bool ClickCentred(const Perspect& view) { return ClickCentredMode(view) && view.ManipulatorPivot(); }
  static void End(Perspect& view) {
    view.manipulator.EndDrag();
    view.drag = PerspectDrag::None;
    UiState(view.scene).handleDrag = 0;
    UiState(view.scene).handleDragIndex = -1;
    if (view.window && GetCapture() == view.window) ReleaseCapture();
  }
};

/// In click-centred mode (with rotation or scale handles) a right press, asked before the other tools, only turns the
/// mode off.
class LeaveClickCentredTool final : public PerspectTool {
 public:
  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Right && UiState(view.scene).click_centered_rotation &&
           (view.display.handles == ManipulatorMode::Rotation || view.display.handles == ManipulatorMode::Scale);
  }
  ToolPress Press(Perspect& view, const ToolEvent&) override {
    view.LeaveClickCentredMode();
    return ToolPress::Done;
  }
};

/// A right press on a handle opens the manipulator's properties panel.
class ManipulatorPanelTool final : public PerspectTool {
 public:
  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Right && view.HandleAt(press.at) != ManipulatorComponent::Null;
  }
  ToolPress Press(Perspect& view, const ToolEvent&) override {
    // Opening it closes the panel of every view first.
    TransformManipulatorPropertiesPanel* panel = OpenManipulatorPanel(view.scene);
    view.manipulatorPanel = panel;
    Perspect* target = &view;
    view.ConnectPanelClosed(panel, [target] { target->manipulatorPanel = nullptr; });
    view.ConnectResetPivot(panel, [target] { ResetSelectedPivot(target->scene); });
    view.ConnectToggleClickCentred(panel, [target] { ToggleClickCentred(*target); });
    return ToolPress::Done;
  }

 private:
  static void ResetSelectedPivot(MrvI& scene) {
    const ThingPtr selection = MakeSelectionThing(scene);
    if (!selection || !selection->Can(TC_PIVOT) || Db(scene).IsHolding()) return;
    Db(scene).Begin();
    selection->SetChannel(ThingChannel::Pivot, Focus(scene).CurrentFrame(), {0.0, 0.0, 0.0});
    Db(scene).Accept("Reset pivot");
    Windows(scene).RedrawAll();
  }
  static void ToggleClickCentred(Perspect& view) {
    MrvI& scene = view.scene;
    UiState(scene).click_centered_rotation = !UiState(scene).click_centered_rotation;
    if (UiState(scene).click_centered_rotation) {
      UiState(scene).edit_pivots = 0;
      if (view.display.handles != ManipulatorMode::Rotation && view.display.handles != ManipulatorMode::Scale) {
        view.display.handles = ManipulatorMode::Rotation;
        UpdatePerspectiveToolbars(scene);
      }
    }
    Windows(scene).RedrawAll();
  }
};

/// A right press on a tracker link's dot deletes the link: its tracker is unlinked from every mesh.
class DeleteLinkTool final : public PerspectTool {
 public:
  // Links are drawn, and so picked, on the view's target mesh only (`LinkTargetMesh`): without one there is none.
  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Right && view.targetMeshId && view.Pick(press.at).kind == PickClass::Link;
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const PickHit hit = view.Pick(press.at);
    const int tracker = LinkedTracker(scene, hit.item, hit.part);
    if (tracker < 0) return ToolPress::Done;
    Db(scene).Begin();
    UnlinkTracker(Db(scene), tracker);
    Db(scene).Accept("Delete link");
    Windows(scene).RedrawAll();
    return ToolPress::Done;
  }
};

/// Control with the right button moves through time, or with the middle button while Maya navigation, which takes
/// Control with the right button, is on.
class PerspectScrubTool final : public PerspectTool {
 public:
  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    if (!press.Control() || !view.window) return false;
    const bool maya = MayaNavigationOn();
    return press.button == (maya ? ToolButton::Middle : ToolButton::Right);
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    const int object = view.IsLocked() ? view.lockedObject : Focus(view.scene).ActiveObject();
    view.BeginScrub(view.scene, view.window, object, press.keys,
                    IPoint{int(std::lround(press.at.x)), int(std::lround(press.at.y))});
    view.drag = PerspectDrag::Scrub;
    return ToolPress::Drag;
  }
  void Drag(Perspect& view, const ToolEvent& move) override {
    view.ScrubTo(move.keys, IPoint{int(std::lround(move.at.x)), int(std::lround(move.at.y))});
  }
  void Release(Perspect& view, const ToolEvent&) override {
    view.drag = PerspectDrag::None;
    view.EndScrub();
  }
  void Cancel(Perspect& view) override {
    view.drag = PerspectDrag::None;
    view.CancelScrub();
  }
};

/// The right button: upward travel zooms the view in 2-D about the press (100 pixels double it; Shift five times
/// faster, Control ten times slower); a press that doesn't move opens the menu.
class Zoom2DTool final : public PerspectTool {
 public:
  bool MayStart(const Perspect&, const ToolEvent& press) const override { return press.button == ToolButton::Right; }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    start_ = press.at;
    startZoom_ = view.zoom2D;
    moved_ = false;
    view.drag = PerspectDrag::Zoom2D;
    ShowCursor(false);
    return ToolPress::Drag;
  }
  void Drag(Perspect& view, const ToolEvent& move) override {
    // A press that strays sideways is no longer a click for the menu, though only upward travel zooms.
    if (std::abs(move.at.x - start_.x) > 3) moved_ = true;
    if (!moved_ && std::abs(move.at.y - start_.y) <= 2) return;
    moved_ = true;
    double k = (start_.y - move.at.y) * 0.6931471805599453 / 100;
    if (move.Shift())
      k *= 5;
    else if (move.Control())
      k *= 0.1;
    const double before = view.zoom2D, after = startZoom_ * std::exp(k);
    const double w = std::max(view.Eye().width, 1), h = std::max(view.Eye().height, 1);
    const MvPoint n{2 * start_.x / w - 1, 2 * start_.y / h - 1};
    view.offset2D = view.offset2D + MvPoint{n.x, -n.y} * (1 / before - 1 / after);
    view.zoom2D = after;
    view.SetupView(view.Frame());
    view.RefreshToolbarStates();
    view.Redraw();
  }
  void Release(Perspect& view, const ToolEvent&) override {
    view.drag = PerspectDrag::None;
    ShowCursor(true);
    if (!moved_ && view.openMenu) view.openMenu(start_);
    moved_ = false;
    view.RefreshToolbarStates();
    view.Redraw();
  }
  // A lost capture or Escape ends the drag where it is: the zoom and the offset that keeps the press point stay
  // together, and no menu opens.
  void Cancel(Perspect& view) override {
    view.drag = PerspectDrag::None;
    ShowCursor(true);
    moved_ = false;
    view.SetupView(view.Frame());
    view.RefreshToolbarStates();
    view.Redraw();
  }

 private:
  MvPoint start_{};
  double startZoom_ = 1;
  bool moved_ = false;
};

/// A left click that no mode took selects what lies under it.
class ClickSelectTool final : public PerspectTool {
 public:
  bool MayStart(const Perspect&, const ToolEvent& press) const override { return press.button == ToolButton::Left; }
  ToolPress Press(Perspect&, const ToolEvent& press) override {
    start_ = press.at;
    moved_ = false;
    return ToolPress::Drag;
  }
  void Drag(Perspect&, const ToolEvent& move) override {
    if (std::abs(move.at.x - start_.x) > kClickSlop || std::abs(move.at.y - start_.y) > kClickSlop) moved_ = true;
  }
  void Release(Perspect& view, const ToolEvent& release) override {
    if (!moved_) view.ClickSelect(release.at, release.Shift());
  }

 private:
  MvPoint start_{};
  bool moved_ = false;
};

}  // namespace

std::unique_ptr<PerspectTool> MakeManipulatorTool() { return std::make_unique<ManipulatorTool>(); }
std::unique_ptr<PerspectTool> MakeManipulatorPanelTool() { return std::make_unique<ManipulatorPanelTool>(); }
std::unique_ptr<PerspectTool> MakeLeaveClickCentredTool() { return std::make_unique<LeaveClickCentredTool>(); }
std::unique_ptr<PerspectTool> MakeDeleteLinkTool() { return std::make_unique<DeleteLinkTool>(); }
std::unique_ptr<PerspectTool> MakePerspectScrubTool() { return std::make_unique<PerspectScrubTool>(); }
std::unique_ptr<PerspectTool> MakeZoom2DTool() { return std::make_unique<Zoom2DTool>(); }
std::unique_ptr<PerspectTool> MakeClickSelectTool() { return std::make_unique<ClickSelectTool>(); }
