#pragma once

#include "widgets/widget.h"

/// Drag and drop between widgets. Targets set `acceptsDrops` and accept the drag events of payloads they would take.
class Drag {
 public:
  Drag(Widget* source, Widget::DragEvent::IPayload* payload) : source_(source), payload_(payload) {}
  /// Returns when a mouse button is released.
  void Exec();

 private:
  void OnMove(const Widget::MouseEvent& mouse);
  void OnRelease(const Widget::MouseEvent& mouse);
  void Deliver(void (Widget::*handler)(Widget::DragEvent&), Widget::DragEvent& event);

  Widget* source_;
  Widget::DragEvent::IPayload* payload_;
  WidgetPtr<> target_;
};
