// The time bar widget. ShowTimeBar and the scale functions are in main_window.h.
#pragma once

#include <optional>

#include "ui/window/time_scrub.h"
#include "widgets/widget.h"

class MrvI;
class Painter;

/// Window class "TimeBar". A click or drag goes to a frame, the middle button pans, the wheel zooms, and Control with
/// the middle button scrubs.
class TimeBar : public Widget, public TimeScrub {
 public:
  TimeBar(MrvI& scene, HWND parent, const RECT& rect);

  double X(int frame) const;
  int FrameAt(int x) const;

  IPoint SizeHint() override;
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseWheelEvent(WheelEvent& event) override;
  void ResizeEvent(SizeEvent& event) override;
  void FocusOutEvent() override;
  void ContextMenuEvent(ShowMenuEvent& event) override;
  MenuItems GetActions(IPoint point) override;

 private:
  void PaintTicks(Painter& painter, int first, int last, int markerWidth);
  void GoToX(int x);
  MenuItems ShotRangeActions(int shot, int clicked);

  MrvI& scene_;
  bool dragging_ = false;
  std::optional<int> panFrom_;
  int panOffset_ = 0;
};

HWND OpenTimeBar(MrvI& scene, HWND parent, const RECT& rect);
