// The phase view: the phase graph as boxes and wires. A right click offers new phases of every kind and the graph's
// actions; the left button selects and moves a box, and a drag that starts on a box's right edge wires its output to
// the input of the box it ends on. A wire that would close a cycle is undone whole, with the alert. The wheel and a
// vertical right-button drag zoom about the pointer; the middle button pans.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/platform/common_dialogs.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_clipboard.h"
#include "engine/phases/phase_records.h"
#include "engine/phases/retrieve_solve.h"
#include "engine/solve/solve_scene.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"
#include "ui/window/features.h"
#include "ui/window/pane_kinds.h"
#include "widgets/cursors.h"
#include "widgets/paint/painter.h"
#include "widgets/widget.h"

namespace {

// Commands of the view's menu: the kinds by number, then the graph's actions.
constexpr int kAddKindBase = 1000, kSetRoot = 2000, kRunRoot = 2001, kRetrieve = 2002, kDeletePhase = 2003,
              kDisconnect = 2004, kCopy = 2005, kPaste = 2006;

class PhaseView : public Widget {
 public:
  PhaseView(MrvI& scene, HWND parent) : Widget("PhaseView", parent), scene_(scene) {}

  void PaintEvent() override {
    const IPoint size = Size();
    Painter painter(this);
    painter.Fill({0, 0, size.x, size.y}, UiColor::PhaseUnreachableBkg);
    const int root = GetRootPhase(scene_);
    for (int phase = 0; phase < scene_.CountOrZero(PHASE); ++phase) {
      for (int n = 0; n < PhaseInputCount(scene_, phase); ++n) {
        const int source = GetInputPhaseIndex(scene_, phase, n);
        if (source < 0) continue;
        const MvRect from = BoxOf(source), to = BoxOf(phase);
        painter.Line({from.right, from.CenterY()}, {to.left, InputY(phase, n)}, UiColor::PhaseNormalTxt);
      }
    }
    for (int phase = 0; phase < scene_.CountOrZero(PHASE); ++phase) {
      const MvRect box = BoxOf(phase);
      const bool selected = IsPhaseSelected(scene_, phase);
      const bool done = IsPhaseDone(scene_, phase);
      const Ink fill = !FeedsRootPhase(scene_, phase) ? UiColor::PhaseUnreachableBkg
                       : done                         ? UiColor::PhaseNormalBkg
                                                      : UiColor::PhaseUnRunBkg;
      painter.Fill(box, fill);
      const int color = scene_.GetOr(kPhaseDefaultColor, PHASE, phase, A_PHASE_COLOR);
      const Ink rim = selected                      ? Ink(UiColor::PhaseSelectedRim)
                      : color == kPhaseDefaultColor ? Ink(UiColor::PhaseNormalRim)
                                                    : Ink(Color::FromPacked(PackedColor(color)));
      painter.Frame(box, rim);
      if (phase == root) painter.Fill({box.right - 4, box.top, box.right, box.bottom}, rim);
      const std::unique_ptr<Phase> made = GetPhase(scene_, phase);
      const std::string kind = made ? made->KindName() : "(unknown kind)";
      const Ink text = selected        ? UiColor::PhaseSelectedTxt
                       : phase == root ? UiColor::PhaseRootTxt
                                       : UiColor::PhaseNormalTxt;
      const int half = (box.top + box.bottom) / 2;
      painter.Text({box.left + 4, box.top, box.right - 4, half}, GetPhaseName(scene_, phase) + (done ? " *" : ""),
                   text);
      painter.Text({box.left + 4, half, box.right - 4, box.bottom}, kind, text);
    }
    if (wiring_) painter.Line(pressAt_, dragAt_, UiColor::PhaseSelectedRim);
  }

  void MousePressEvent(MouseEvent& event) override {
    if (mode_ != Mode::Idle) return;
    const bool phases = scene_.CountOrZero(PHASE) > 0;
    if (event.Right()) {
      rightAt_ = event.pos;
      if (!phases) return;
      mode_ = Mode::Zoom;
      lastAt_ = event.pos;
      GrabMouse(CursorShape::Zoom);
      return;
    }
    if (event.Middle() && !event.Control()) {
      if (!phases) return;
      mode_ = Mode::Pan;
      lastAt_ = event.pos;
      savedPan_ = pan_;
      GrabMouse(CursorShape::Move);
      return;
    }
    if (!event.Left()) return;
    const int hit = HitPhase(event.pos);
    scene_.Begin();
    ClearPhaseSelection(scene_);
    if (hit >= 0) SetPhaseSelected(scene_, hit, true);
    scene_.Accept("Select phases");
    pressed_ = hit;
    pressAt_ = dragAt_ = event.pos;
    if (hit >= 0) {
      const MvRect box = BoxOf(hit);
      wiring_ = event.pos.x >= box.right - box.Width() / 4;
      grabbed_ = GetPhasePosition(scene_, hit);
      SetCapture(window);
    }
    scene_.RedrawAll();
  }

  void MouseMoveEvent(MouseEvent& event) override {
    if (mode_ == Mode::Pan) {
      pan_ = {savedPan_.x + event.pos.x - lastAt_.x, savedPan_.y + event.pos.y - lastAt_.y};
      Invalidate();
      return;
    }
    if (mode_ == Mode::Zoom) {
      // Upward movement zooms in: 120 pixels of it change the zoom by the square root of two.
      const int dy = event.pos.y - lastAt_.y;
      if (std::abs(dy) < 5) return;
      lastAt_.y = event.pos.y;
      ZoomAbout(event.pos, -dy);
      const IPoint jump = WrapCursorAtScreenEdge(window, event.pos);
      lastAt_.y += jump.y;
      rightAt_ = {rightAt_.x + jump.x, rightAt_.y + jump.y};
      return;
    }
    if (pressed_ < 0) return;
    dragAt_ = event.pos;
    Invalidate();
  }

  void MouseReleaseEvent(MouseEvent& event) override {
    if (event.Right()) {
      if (mode_ == Mode::Zoom) EndMode();
      // A right click that did not travel is the context menu.
      if (std::abs(event.pos.x - rightAt_.x) <= 5 && std::abs(event.pos.y - rightAt_.y) <= 5)
        ShowMenu(event.pos, HitPhase(event.pos));
      return;
    }
    if (event.Middle()) {
      if (mode_ == Mode::Pan) EndMode();
      return;
    }
    if (pressed_ < 0) return;
    ReleaseCapture();
    const int source = pressed_;
    pressed_ = -1;
    if (wiring_) {
      wiring_ = false;
      const int target = HitPhase(event.pos);
      if (target >= 0 && target != source) Connect(source, target);
    } else if (event.pos.x != pressAt_.x || event.pos.y != pressAt_.y) {
      scene_.Begin();
      const double unit = Scale();
      SetPhasePosition(
          scene_, source,
          {Snap(grabbed_.x + (event.pos.x - pressAt_.x) / unit), Snap(grabbed_.y + (event.pos.y - pressAt_.y) / unit)});
      scene_.Accept("Move phase");
    }
    scene_.RedrawAll();
  }

  // The graph point under the pointer stays under it; one notch of 120 multiplies the zoom by the square root of two.
  void MouseWheelEvent(WheelEvent& event) override {
    if (scene_.CountOrZero(PHASE) > 0) ZoomAbout(PointerPos(), event.delta);
  }

  // A drag that loses the focus ends; a pan goes back to where it started.
  void FocusOutEvent() override {
    if (mode_ == Mode::Pan) pan_ = savedPan_;
    if (mode_ != Mode::Idle) EndMode();
  }

  void ResizeEvent(SizeEvent& event) override {
    if (!filled_) {
      filled_ = true;
      FillView(event.size);
    } else if (event.oldSize.x > 0 && event.oldSize.y > 0) {
      // The graph point at the centre stays there, and the scale follows the smaller dimension.
      const double zoom = zoom_ / std::min(event.oldSize.x, event.oldSize.y) * std::min(event.size.x, event.size.y);
      pan_ = {int(std::lrint(event.size.x / 2.0 - (event.oldSize.x / 2.0 - pan_.x) / zoom_ * zoom)),
              int(std::lrint(event.size.y / 2.0 - (event.oldSize.y / 2.0 - pan_.y) / zoom_ * zoom))};
      zoom_ = zoom;
    }
    Invalidate();
  }

 private:
  enum class Mode { Idle, Zoom, Pan };

  double Scale() const { return zoom_; }

  void ZoomAbout(IPoint m, int delta) {
    const double zoom = zoom_ * std::exp(delta * 0.3465735614299774 / 120);
    pan_ = {pan_.x + m.x - int(std::lrint(zoom * (m.x - pan_.x) / zoom_ + pan_.x)),
            pan_.y + m.y - int(std::lrint(zoom * (m.y - pan_.y) / zoom_ + pan_.y))};
    zoom_ = zoom;
    Invalidate();
  }

  void EndMode() {
    mode_ = Mode::Idle;
    ReleaseMouse();
    Invalidate();
  }

  // Every box in view with at least 18 pixels of margin, never magnified beyond 72 pixels a unit.
  void FillView(IPoint client) {
    zoom_ = 72;
    pan_ = {0, 0};
    const int count = scene_.CountOrZero(PHASE);
    if (!count || client.x <= 36 || client.y <= 36) return;
    double left = 1e30, top = 1e30, right = -1e30, bottom = -1e30;
    for (int phase = 0; phase < count; ++phase) {
      const MvPoint at = GetPhasePosition(scene_, phase), size = GetPhaseSize(scene_, phase);
      left = std::min(left, at.x), top = std::min(top, at.y);
      right = std::max(right, at.x + size.x), bottom = std::max(bottom, at.y + size.y);
    }
    const double width = std::max(right - left, 1e-9), height = std::max(bottom - top, 1e-9);
    zoom_ = std::min({(client.x - 36) / width, (client.y - 36) / height, 72.0});
    pan_ = {client.x / 2 - int(std::lrint((left + right) / 2 * zoom_)),
            client.y / 2 - int(std::lrint((top + bottom) / 2 * zoom_))};
  }
  static double Snap(double v) { return std::round(v / 0.05) * 0.05; }

  MvRect BoxOf(int phase) const {
    const MvPoint at = GetPhasePosition(scene_, phase), size = GetPhaseSize(scene_, phase);
    const double unit = Scale();
    const auto x = [&](double v) { return int(std::lrint(v * unit + pan_.x)); };
    const auto y = [&](double v) { return int(std::lrint(v * unit + pan_.y)); };
    return {x(at.x), y(at.y), x(at.x + size.x), y(at.y + size.y)};
  }
  int InputY(int phase, int n) const {
    const MvRect box = BoxOf(phase);
    const int count = std::max(PhaseInputCount(scene_, phase), 1);
    return box.top + (box.bottom - box.top) * (2 * n + 1) / (2 * count);
  }
  int HitPhase(IPoint at) const {
    for (int phase = scene_.CountOrZero(PHASE) - 1; phase >= 0; --phase) {
      const MvRect box = BoxOf(phase);
      if (box.Contains(at.x, at.y)) return phase;
    }
    return -1;
  }

  // The source feeds the target's first unconnected input, or a new one.
  void Connect(int source, int target) {
    scene_.Begin();
    int n = 0;
    while (n < PhaseInputCount(scene_, target) && GetInputPhaseIndex(scene_, target, n) >= 0) ++n;
    ConnectPhaseInput(scene_, target, n, GetPhaseUniqueId(scene_, source));
    if (HasPhaseCycle(scene_)) {
      scene_.Cancel();
      scene_.UserInterface().PlayAlert();
      return;
    }
    scene_.Accept("Connect phases");
  }

  void ShowMenu(IPoint at, int hit) {
    const HMENU menu = CreatePopupMenu();
    const HMENU kinds = CreatePopupMenu();
    for (const PhaseKindEntry& entry : PhaseKindCatalogue())
      AppendMenu(kinds, MF_STRING, kAddKindBase + entry.kind, entry.category + ": " + entry.name);
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(kinds), "Add Phase");
    const UINT onPhase = hit >= 0 ? MF_STRING : MF_STRING | MF_GRAYED;
    AppendMenu(menu, onPhase, kSetRoot, "Set as Root");
    AppendMenu(menu, onPhase, kDisconnect, "Disconnect Inputs");
    AppendMenu(menu, onPhase, kDeletePhase, "Delete Phase");
    AppendMenu(menu, SelectedPhaseCount(scene_) ? MF_STRING : MF_STRING | MF_GRAYED, kCopy, "Copy Phases");
    AppendMenu(menu, MF_STRING, kPaste, "Paste Phases");
    AppendMenu(menu, MF_SEPARATOR);
    AppendMenu(menu, GetRootPhase(scene_) >= 0 ? MF_STRING : MF_STRING | MF_GRAYED, kRunRoot, "Run from Root");
    AppendMenu(menu, onPhase, kRetrieve, "Retrieve Phase's Solve");
    POINT screen{at.x, at.y};
    ClientToScreen(window, &screen);
    const int chosen = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, window);
    DestroyMenu(menu);
    if (chosen) Act(chosen, at, hit);
    scene_.RedrawAll();
  }

  void Act(int command, IPoint at, int hit) {
    if (command >= kAddKindBase && command < kSetRoot) {
      scene_.Begin();
      const int phase = CreatePhase(scene_, command - kAddKindBase);
      if (phase < 0) return scene_.Cancel();
      const double unit = Scale();
      SetPhasePosition(scene_, phase, {Snap((at.x - pan_.x) / unit), Snap((at.y - pan_.y) / unit)});
      ClearPhaseSelection(scene_);
      SetPhaseSelected(scene_, phase, true);
      if (GetRootPhase(scene_) < 0) SetRootPhase(scene_, phase);
      scene_.Accept("Add phase");
      return;
    }
    switch (command) {
      case kSetRoot:
        scene_.Begin();
        SetRootPhase(scene_, hit);
        scene_.Accept("Set root phase");
        break;
      case kDisconnect:
        scene_.Begin();
        while (PhaseInputCount(scene_, hit) > 1) RemovePhaseInput(scene_, hit, PhaseInputCount(scene_, hit) - 1);
        if (PhaseInputCount(scene_, hit) == 1) ConnectPhaseInput(scene_, hit, 0, 0);
        scene_.Accept("Disconnect phase inputs");
        break;
      case kCopy: SetClipboardData(WritePhaseClipboardText(scene_, true)); break;
      case kPaste: {
        // Text that is no phase document changes nothing.
        const std::optional<std::string> text = GetClipboardData();
        const double unit = Scale();
        scene_.Begin();
        if (text && ReadPhaseClipboardText(scene_, *text, {Snap((at.x - pan_.x) / unit), Snap((at.y - pan_.y) / unit)}))
          scene_.Accept("Paste Phases");
        else
          scene_.Cancel();
        break;
      }
      case kDeletePhase:
        scene_.Begin();
        DeletePhase(scene_, hit);
        scene_.Accept("Delete phase");
        break;
      case kRunRoot: {
        // The run and its retrieval are one step of the undo history.
        scene_.Begin();
        const bool solved = SolveScene(scene_, SolveOptions{});
        scene_.Accept(solved ? "Solve phases" : "Solve phases (failed)");
        if (!solved) scene_.UserInterface().ShowMessage("Scene not solved.");
        break;
      }
      case kRetrieve: {
        std::unique_ptr<Phase> phase = GetPhase(scene_, hit);
        if (!phase) break;
        scene_.Begin();
        if (!IsPhaseDone(scene_, hit) && !phase->Run()) {
          scene_.Cancel();
          scene_.UserInterface().ShowMessage("Scene not solved.");
          break;
        }
        RetrievePhaseSolve(*GetPhase(scene_, hit));
        scene_.Accept("Retrieve phase's solve");
        break;
      }
      default: break;
    }
  }

  MrvI& scene_;
  double zoom_ = 72;  ///< pixels per graph unit
  IPoint pan_{0, 0};  ///< where the graph's origin lies
  Mode mode_ = Mode::Idle;
  IPoint lastAt_, savedPan_, rightAt_;
  bool filled_ = false;
  int pressed_ = -1;
  bool wiring_ = false;
  IPoint pressAt_, dragAt_;
  MvPoint grabbed_;
};

HWND CreatePhasePane(const PaneRequest& request) {
  auto* view = new PhaseView(request.scene, request.parent);
  const RECT& r = request.rect;
  view->SetGeometry({r.right - r.left, r.bottom - r.top}, {r.left, r.top});
  ShowWindow(view->window, SW_SHOW);
  return view->window;
}

void RegisterPhaseView() { RegisterPaneView({PaneKind::Phases}, CreatePhasePane); }
const Feature kPhaseViewFeature(RegisterPhaseView);

}  // namespace
