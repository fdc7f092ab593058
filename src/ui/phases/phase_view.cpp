// The phase view: the phase graph as boxes and wires. The right button offers new phases of every kind and the
// graph's actions; the left button selects and moves a box, and a drag that starts on a box's right edge wires its
// output to the input of the box it ends on. A wire that would close a cycle is undone whole, with the alert.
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
    const int hit = HitPhase(event.pos);
    if (event.Right()) return ShowMenu(event.pos, hit);
    if (!event.Left()) return;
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
    if (pressed_ < 0) return;
    dragAt_ = event.pos;
    Invalidate();
  }

  void MouseReleaseEvent(MouseEvent& event) override {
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

 private:
  double Scale() const { return Unit() * 2.5; }
  static double Snap(double v) { return std::round(v / 0.05) * 0.05; }

  MvRect BoxOf(int phase) const {
    const MvPoint at = GetPhasePosition(scene_, phase), size = GetPhaseSize(scene_, phase);
    const double unit = Scale();
    const int left = int(std::lround(at.x * unit)) + origin_, top = int(std::lround(at.y * unit)) + origin_;
    return {left, top, left + int(std::lround(size.x * unit)), top + int(std::lround(size.y * unit))};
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
      SetPhasePosition(scene_, phase, {Snap((at.x - origin_) / unit), Snap((at.y - origin_) / unit)});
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
        if (text &&
            ReadPhaseClipboardText(scene_, *text, {Snap((at.x - origin_) / unit), Snap((at.y - origin_) / unit)}))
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
  int origin_ = 20;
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
