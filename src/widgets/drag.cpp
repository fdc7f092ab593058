/*
 * Runs a drag as a nested message loop that lasts as long as a temporary widget holds the mouse
 * capture. That widget turns mouse events into signals: a move looks up the target under the
 * pointer and sends leave, enter and move events, and a release sends the drop. `target_` carries
 * the current target from one event to the next.
 */
#include "widgets/drag.h"

#include "core/platform/application.h"
#include "widgets/cursors.h"

namespace {

/// A window of no size that holds the mouse for the length of a drag.
class MouseGrabber : public Widget {
 public:
  static void Moved(const MouseEvent&) {}
  static void Released(const MouseEvent&) {}

  explicit MouseGrabber(Widget* source) : Widget(source) {
    deleteWithWindow = false;
    CaptureMouse();
  }
  ~MouseGrabber() override { ReleaseMouse(); }
  void MouseMoveEvent(MouseEvent& event) override { Emit(&Moved, event); }
  void MouseReleaseEvent(MouseEvent& event) override { Emit(&Released, event); }
};

Widget* DropTargetAt(IPoint screen) {
  Widget* widget = Widget::Find(WindowFromPoint({screen.x, screen.y}));
  while (widget && !widget->acceptsDrops) widget = widget->IsChild() ? widget->GetParent() : nullptr;
  return widget;
}

}  // namespace

void Drag::Exec() {
  MouseGrabber grabber(source_);
  bool released = false;
  Connect(&grabber, &MouseGrabber::Moved, [this](const Widget::MouseEvent& mouse) { OnMove(mouse); });
  Connect(&grabber, &MouseGrabber::Released, [&](const Widget::MouseEvent& mouse) {
    // Set before the capture goes, because losing it ends the loop: with the flag unset, the
    // target would get a leave event after its drop.
    released = true;
    grabber.ReleaseMouse();  // a target may ask a question
    OnRelease(mouse);
  });
  RunLoopUntil([&] { return !grabber.HasCapture(); });
  // Capture lost without a release breaks the drag off, so the target is told to leave instead of
  // receiving a drop.
  if (Widget::DragEvent cancelled{{}, {}, source_, payload_}; !released) Deliver(&Widget::DragLeaveEvent, cancelled);
  SetCursor(LoadAppCursor(IDC_ARROW));
}

void Drag::Deliver(void (Widget::*handler)(Widget::DragEvent&), Widget::DragEvent& event) {
  if (!target_) return;
  // Worked out anew for each delivery, since one event may go to the old target and then to the
  // new one.
  event.mouse.pos = target_->FromScreen(event.mouse.screenPos);
  (target_.get()->*handler)(event);
}

void Drag::OnMove(const Widget::MouseEvent& mouse) {
  Widget::DragEvent event{{}, mouse, source_, payload_};
  if (const WidgetPtr under(DropTargetAt(mouse.screenPos)); under.get() != target_.get()) {
    Deliver(&Widget::DragLeaveEvent, event);
    target_ = under;
    Deliver(&Widget::DragEnterEvent, event);
  }
  Deliver(&Widget::DragMoveEvent, event);
  SetCursor(LoadAppCursor(event.accepted ? IDC_ARROW : IDC_NO));
}

void Drag::OnRelease(const Widget::MouseEvent& mouse) {
  Widget::DragEvent event{{}, mouse, source_, payload_};
  Deliver(&Widget::DropEvent, event);
}
