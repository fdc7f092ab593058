// The phase view's mouse and keys. The left button moves, resizes, lassoes and wires boxes, each gesture one undo step
// from press to release; a double click on a box's run tab re-runs that phase through the solver dialog. The wheel
// and a vertical right-button drag zoom about the pointer, the middle button pans, and Ctrl with the middle button
// scrubs the current frame.
#include <strings.h>
#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/log.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/phases/phase_records.h"
#include "engine/reproject/mesh_outline.h"
#include "engine/solve/solver_output.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "ui/phases/phase_view.h"
#include "ui/viewports/viewport_edit.h"
#include "widgets/cursors.h"

namespace {

// Graph positions and sizes lie on a grid of 0.05 units.
double Snap(double v) { return std::rint(v / 0.05) * 0.05; }

WPARAM ScrubKeys(const Widget::InputEvent& event) {
  return (event.Shift() ? MK_SHIFT : 0) | (event.Control() ? MK_CONTROL : 0);
}

/// A text field keeps the keys while it is being edited.
bool TextFieldHasFocus() {
  char name[64] = {};
  const HWND focus = GetFocus();
  if (!focus || !GetClassName(focus, name, sizeof name)) return false;
  return strcasecmp(name, "REdit") == 0 || strcasecmp(name, "EDIT") == 0;
}

}  // namespace

void PhaseView::MousePressEvent(MouseEvent& event) {
  TraceMouseMessage(window, MouseMessageOf(event, true), int(mode_));
  if (mode_ != Mode::Idle) return;
  MrvI& scene = Scene();
  const bool phases = Db(scene).CountOrZero(PHASE) > 0;
  if (event.Left()) {
    const PhaseHitResult hit = HitTest(event.pos);
    hot_ = hit.phase;
    pressAt_ = wireEnd_ = event.pos;
    moved_ = false;
    switch (hit.what) {
      case PhaseHit::Body: mode_ = Mode::Move; break;
      case PhaseHit::Resize: mode_ = Mode::Resize; break;
      case PhaseHit::Input:
        mode_ = Mode::ConnectFromInput;
        pin_ = hit.pin;
        break;
      case PhaseHit::Output:
        mode_ = Mode::ConnectFromOutput;
        source_ = hit.phase;
        break;
      case PhaseHit::RunTab: return;  // the double click runs it
      case PhaseHit::None:
        if (!phases) return;
        mode_ = Mode::Band;
        break;
    }
    Db(scene).Begin();
    if (mode_ == Mode::Band) {
      ClearPhaseSelection(scene);
      bandMark_ = Db(scene).SubStart();
      band_.clear();
    }
    GrabMouse(mode_ == Mode::Move                ? CursorShape::Move
              : mode_ == Mode::Resize            ? CursorShape::SizeNWSE
              : mode_ == Mode::Band              ? CursorShape::Cross
              : mode_ == Mode::ConnectFromOutput ? CursorShape::SplitCross
                                                 : CursorShape::Arrow);
    if (mode_ == Mode::Band) Windows(scene).RedrawAll();
    Invalidate();
    return;
  }
  if (event.Middle() && event.Control()) {
    // Scrubbing needs no phases.
    mode_ = Mode::Scrub;
    BeginScrub(scene, window, Focus(scene).ActiveObject(), ScrubKeys(event), event.pos);
    return;
  }
  if (!phases) return;
  if (event.Middle()) {
    mode_ = Mode::Pan;
    pressAt_ = event.pos;
    savedPan_ = pan_;
    GrabMouse(CursorShape::Move);
  } else if (event.Right()) {
    mode_ = Mode::Zoom;
    pressAt_ = event.pos;
    GrabMouse(CursorShape::Zoom);
  }
}

void PhaseView::MouseMoveEvent(MouseEvent& event) {
  TraceMouseMessage(window, WM_MOUSEMOVE, int(mode_));
  // Keys go to the view under the pointer, but not away from a text being edited.
  if (!HasFocus() && !TextFieldHasFocus()) SetFocus();
  switch (mode_) {
    case Mode::Zoom: {
      // Upward movement zooms in: 120 pixels of it change the zoom by the square root of two.
      const int dy = event.pos.y - pressAt_.y;
      if (std::abs(dy) < 5) return;
      pressAt_.y = event.pos.y;
      ZoomAbout(event.pos, -dy);
      const IPoint jump = WrapCursorAtScreenEdge(window, event.pos);
      pressAt_ = {pressAt_.x + jump.x, pressAt_.y + jump.y};
      return;
    }
    case Mode::Pan:
      pan_ = {savedPan_.x + event.pos.x - pressAt_.x, savedPan_.y + event.pos.y - pressAt_.y};
      Invalidate();
      return;
    case Mode::Move: return MoveSelection(event.pos);
    case Mode::Resize: return ResizeHot(event.pos);
    case Mode::Band: return ExtendBand(event.pos);
    case Mode::ConnectFromInput:
    case Mode::ConnectFromOutput: {
      // The rubber wire snaps to a pin it could end on.
      wireEnd_ = event.pos;
      const PhaseHitResult hit = HitTest(event.pos);
      if (mode_ == Mode::ConnectFromInput && hit.what == PhaseHit::Output) wireEnd_ = OutputPoint(hit.phase);
      if (mode_ == Mode::ConnectFromOutput && hit.what == PhaseHit::Input) wireEnd_ = InputPinPos(hit.phase, hit.pin);
      Invalidate();
      return;
    }
    case Mode::Scrub: ScrubTo(ScrubKeys(event), event.pos); return;
    case Mode::Idle:
      // The phase that the keys' commands take as the one under the pointer.
      hot_ = HitTest(event.pos).phase;
      return;
  }
}

// Every step starts again from the state at the press, so the selection keeps its shape up to the grid.
void PhaseView::MoveSelection(IPoint at) {
  const int dx = at.x - pressAt_.x, dy = at.y - pressAt_.y;
  if (!moved_ && std::abs(dx) + std::abs(dy) < 5) return;
  moved_ = true;
  MrvI& scene = Scene();
  Db(scene).Cancel();
  Db(scene).Begin();
  if (!IsPhaseSelected(scene, hot_)) {
    ClearPhaseSelection(scene);
    SetPhaseSelected(scene, hot_, true);
  }
  for (int phase = 0; phase < Db(scene).CountOrZero(PHASE); ++phase) {
    if (!IsPhaseSelected(scene, phase)) continue;
    const MvPoint was = GetPhasePosition(scene, phase);
    SetPhasePosition(scene, phase, {Snap(was.x + dx / zoom_), Snap(was.y + dy / zoom_)});
  }
  Invalidate();
}

// The box grows or shrinks about its centre so that its corner follows the pointer; a size of 0 is allowed.
void PhaseView::ResizeHot(IPoint at) {
  MrvI& scene = Scene();
  Db(scene).Cancel();
  Db(scene).Begin();
  const MvPoint centre = GetPhasePosition(scene, hot_), pointer = ToGraph(at);
  Db(scene).Put(MvPoint{2 * std::abs(Snap(pointer.x - centre.x)), 2 * std::abs(Snap(pointer.y - centre.y))}, PHASE,
                hot_, A_PHASE_SIZE);
  Invalidate();
}

// The band is the rectangle from its first point to the pointer; what it holds is selected afresh on every move.
void PhaseView::ExtendBand(IPoint at) {
  const MvPoint p{double(at.x), double(at.y)};
  band_.push_back(p);
  if (band_.size() == 2 || band_.size() == 5) {
    const MvPoint first = band_.front();
    band_ = {first, {first.x, p.y}, p, {p.x, first.y}};
  }
  if (band_.size() < 2) return;
  MrvI& scene = Scene();
  Db(scene).SubCancel(bandMark_);
  std::vector<MvPoint> outline = band_;
  outline.push_back(band_.front());
  for (int phase = 0; phase < Db(scene).CountOrZero(PHASE); ++phase) {
    const MvRect box = BoxOf(phase);
    const MvPoint centre{double(box.left + box.right) / 2, double(box.top + box.bottom) / 2};
    if (InsidePolygon(outline, centre)) SetPhaseSelected(scene, phase, true);
  }
  Windows(scene).RedrawAll();
}

void PhaseView::ContextMenuEvent(ShowMenuEvent& event) {
  hot_ = HitTest(event.pos).phase;
  ShowActions(event.pos);
  event.accepted = true;
}

void PhaseView::MouseReleaseEvent(MouseEvent& event) {
  TraceMouseMessage(window, MouseMessageOf(event, false), int(mode_));
  MrvI& scene = Scene();
  if (event.Right()) {
    // A right click that did not travel is the context menu, which the toolkit asks for next.
    if (mode_ == Mode::Zoom) EndMode();
    return;
  }
  if (event.Middle()) {
    if (mode_ == Mode::Scrub) {
      mode_ = Mode::Idle;
      EndScrub();
    } else if (mode_ == Mode::Pan) {
      EndMode();
    }
    return;
  }
  if (!event.Left()) return;
  switch (mode_) {
    case Mode::Move:
      if (moved_) {
        Db(scene).Accept("Drag phase");
      } else if (event.Shift()) {
        SetPhaseSelected(scene, hot_, !IsPhaseSelected(scene, hot_));
        Db(scene).Accept("Toggle phase selection");
      } else {
        ClearPhaseSelection(scene);
        SetPhaseSelected(scene, hot_, true);
        Db(scene).Accept("Select phase");
      }
      break;
    case Mode::Resize: Db(scene).Accept("Change phase size"); break;
    case Mode::Band:
      Db(scene).Accept(band_.size() > 1 ? "Lasso phases" : "Clear phase selection");
      band_.clear();
      break;
    case Mode::ConnectFromInput:
    case Mode::ConnectFromOutput: FinishConnect(event.pos); break;
    default: return;
  }
  EndMode();
  Windows(scene).RedrawAll();
}

void PhaseView::FinishConnect(IPoint at) {
  MrvI& scene = Scene();
  wireEnd_ = at;
  const PhaseHitResult hit = HitTest(at);
  if (mode_ == Mode::ConnectFromInput) {
    // Any part of a phase makes it the source of the dragged input.
    if (hit.phase < 0) return Db(scene).Cancel();
    SetPhaseDone(scene, hot_, false);
    ConnectPhaseInput(scene, hot_, pin_, GetPhaseUniqueId(scene, hit.phase));
    AcceptConnection("Connect phases");
  } else {
    if (hit.what != PhaseHit::Input || hit.phase == source_) return Db(scene).Cancel();
    ConnectPhaseInput(scene, hit.phase, hit.pin, GetPhaseUniqueId(scene, source_));
    FinishOutputConnect();
  }
}

void PhaseView::FinishOutputConnect() { AcceptConnection("Connect to input"); }

void PhaseView::AcceptConnection(std::string_view undoName) {
  MrvI& scene = Scene();
  // A wire that closes a loop is taken back with the alert.
  if (HasPhaseCycle(scene)) {
    Db(scene).Cancel();
    Windows(scene).UserInterface().PlayAlert();
    return;
  }
  Db(scene).Accept(undoName);
}

void PhaseView::MouseDoubleClickEvent(MouseEvent& event) {
  TraceMouseMessage(window, MouseMessageOf(event, true, true), int(mode_));
  if (!event.Left() || mode_ != Mode::Idle) return;
  const PhaseHitResult hit = HitTest(event.pos);
  hot_ = hit.phase;
  // The phase runs again even when it is done, its inputs only as far as they are not.
  if (hit.what == PhaseHit::RunTab) RunPhase(hit.phase, DoneFlagMode::ClearChosen);
}

// The graph point under the pointer stays under it; one notch of 120 multiplies the zoom by the square root of two.
void PhaseView::MouseWheelEvent(WheelEvent& event) {
  if (Db(Scene()).CountOrZero(PHASE) > 0) ZoomAbout(PointerPos(), event.delta);
}

void PhaseView::ZoomAbout(IPoint m, int delta) {
  const double zoom = zoom_ * std::exp(delta * 0.3465735614299774 / 120);
  pan_ = {pan_.x + m.x - int(std::lrint(zoom * (m.x - pan_.x) / zoom_ + pan_.x)),
          pan_.y + m.y - int(std::lrint(zoom * (m.y - pan_.y) / zoom_ + pan_.y))};
  zoom_ = zoom;
  Invalidate();
}

// Escape lets go of the mouse in mid-gesture: the gesture goes on while the pointer is over the view, and losing the
// focus still undoes it. Other keys are the main window's commands.
void PhaseView::KeyPressEvent(KeyEvent& event) {
  if (event.key == VK_ESCAPE && mode_ != Mode::Idle && HasCapture()) {
    ReleaseMouse();
    event.accepted = true;
  }
}

void PhaseView::FocusOutEvent() {
  ShowStatus("");
  if (mode_ != Mode::Idle) AbandonGesture();
}

void PhaseView::AbandonGesture() {
  MrvI& scene = Scene();
  const Mode was = mode_;
  switch (was) {
    case Mode::Pan: pan_ = savedPan_; break;
    case Mode::Scrub: CancelScrub(); break;
    case Mode::Zoom:
    case Mode::Idle: break;
    case Mode::Band: band_.clear(); [[fallthrough]];
    default:
      if (Db(scene).IsHolding()) Db(scene).Cancel();
      break;
  }
  if (was == Mode::Scrub) {
    mode_ = Mode::Idle;
  } else {
    EndMode();
  }
  // A step of the gesture may have changed the active object before it was undone: the copies are read again.
  Focus(scene).SyncActiveObject();
  Windows(scene).RedrawAll();
}

void PhaseView::EndMode() {
  mode_ = Mode::Idle;
  moved_ = false;
  ReleaseMouse();
  Invalidate();
}
