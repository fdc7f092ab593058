// The time axis under the mouse in a graph editor: the zoom and pan drag, the scrub, the time scroller and its
// marker, and the other buttons of the canvas.
#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "scene/items/scene_focus.h"
#include "ui/graph/gredit_mouse_internal.h"
#include "ui/graph/gredit_window.h"

namespace gredit_mouse {

void ZoomPanDrag(Gredit& e, int x, int y) {
  if (!e.dragMoved && !Moved(e, x, y)) return;
  e.dragMoved = 1;
  e.timeOffset -= x - e.pressX;
  e.pressX = x;
  if (std::abs(y - e.pressY) > 2) {
    int first, last;
    GetTimeRange(e, first, last, false);
    const double width = e.canvasRect.Width();
    const double anchorX = e.FrameToX(e.dragFrame);
    const double lowest = width / (40.0 * std::max(1, last - first + 1));
    e.timeScale = std::clamp(e.timeScale * std::pow(2.0, (y - e.pressY) / 200.0), lowest, std::max(lowest, width));
    e.timeOffset = e.dragFrame * e.timeScale - anchorX + e.canvasRect.left;
    e.pressY = y;
  }
  Redraw(e);
  WrapDragCursor(e, x, y, true, true);
}

void ZoomToolMiddlePress(Gredit& e, int x, int y) {
  StartDrag(e, kDragZoomToolPan, x, y, false);
  e.savedB = 0;
  e.savedScale = e.timeScale;
  e.savedOffset = e.timeOffset;
}

void ZoomToolPanDrag(Gredit& e, int x, int y) {
  e.timeOffset = Nearest(e.savedOffset - (x - e.pressX));
  // dragY is the pointer's y at the step before.
  const int dy = y - e.dragY;
  e.dragY = y;
  if (dy != 0) {
    e.savedB += dy;
    ShiftChannelGroups(e, dy);
  }
  Redraw(e);
  const int beforeY = e.pressY;
  WrapDragCursor(e, x, y, true, true);
  e.dragY += e.pressY - beforeY;
}

void ShiftChannelGroups(Gredit& e, double pixels) {
  const double height = std::abs(e.canvasRect.top - e.canvasRect.bottom);
  if (height <= 0) return;
  const double band = pixels * 1.04 / height;
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  ZoomChannelsToBand(e, *root, band, band + 1);
}

/// Near the canvas the frame follows the pointer; farther out a timer scrolls the view while the pointer stays there.
void Scrub(Gredit& e, int x) {
  const int frame = Nearest(e.XToFrame(x));
  if (frame < Nearest(e.XToFrame(e.canvasRect.left - 20)) || frame > Nearest(e.XToFrame(e.canvasRect.right + 20))) {
    if (!e.autoScrollTimer && e.hwnd) e.autoScrollTimer = SetTimer(e.hwnd, kAutoScrollTimer, 100) ? 1 : 0;
    return;
  }
  StopAutoScroll(e);
  Focus(e.scene).SetFrame(frame);
  ShowFrameStatus(e);
  Redraw(e);
}

/// A tick of the scrub's timer: the view moves 20 pixels toward the pointer and the frame at the edge it passed.
void AutoScrollStep(Gredit& e, int x) {
  const int L = e.canvasRect.left, R = e.canvasRect.right;
  if (x >= L && x <= R) return;
  e.timeOffset += x < L ? -20 : 20;
  ClampTimeOffset(e);
  Focus(e.scene).SetFrame(Nearest(e.XToFrame(x < L ? L : R)));
  ShowFrameStatus(e);
  Redraw(e);
}

bool NearScrollerMarker(const Gredit& e, int x) {
  return std::abs(x - ScrollerX(e, Focus(e.scene).CurrentFrame())) <= 3;
}

/// The frame at the scroller's x goes to the middle of the bar.
void CentreOnScrollerX(Gredit& e, int x) {
  const GlRect& bar = e.timeBarRect;
  int first, last;
  GetTimeRange(e, first, last, false);
  const double frame = bar.Width() > 0 ? double(last - first + 1) * (x - bar.left) / bar.Width() + first : first;
  PlaceFrameAt(e, frame, (bar.left + bar.right) / 2.0);
}

void TimeBarScrollHandler(Gredit& e, UINT message, int x, int y) {
  MrvI& scene = e.scene;
  if (message == WM_LBUTTONDBLCLK) {
    CentreOnScrollerX(e, x);
  } else if (message == WM_LBUTTONDOWN && NearScrollerMarker(e, x)) {
    e.dragFrame = Focus(scene).CurrentFrame();
    StartDrag(e, kDragTimeMarker, x, y, false);
    return;
  } else if (message == WM_LBUTTONDOWN) {
    const int g = Nearest(e.XToFrame(e.canvasRect.left)), h = Nearest(e.XToFrame(e.canvasRect.right));
    const int visible = h - g + 1;
    // Paging moves the view by as many frames as it shows.
    if (x < ScrollerX(e, g) || x >= ScrollerX(e, h + 1)) {
      e.timeOffset = Nearest(e.timeOffset + (x < ScrollerX(e, g) ? -visible : visible) * e.timeScale);
      ClampTimeOffset(e);
    } else {
      e.savedScale = e.timeScale;
      e.savedOffset = e.timeOffset;
      StartDrag(e, kDragTimeThumb, x, y, false);
      return;
    }
  } else if (message == WM_RBUTTONDOWN) {
    ResetTimeZoom(e, e.timerange_mode == 1);
  } else if (message == WM_MBUTTONDOWN) {
    e.savedScale = e.timeScale;
    e.savedOffset = e.timeOffset;
    StartDrag(e, kDragTimePan, x, y, false);
  }
  Redraw(e);
}

void TimeBarSliderHandler(Gredit& e, UINT message, int x, int y) {
  if (message == WM_LBUTTONDOWN) {
    e.dragFrame = Focus(e.scene).CurrentFrame();
    StartDrag(e, kDragScrub, x, y, false);
    // The press itself always lands on the frame under it, also on the bar's pixels left of the canvas; only the
    // later moves scroll.
    Focus(e.scene).SetFrame(Nearest(e.XToFrame(x)));
    Redraw(e);
  } else if (message == WM_RBUTTONDOWN) {
    CanvasOtherButtons(e, message, x, y);
  } else if (message == WM_MBUTTONDOWN) {
    StartDrag(e, kDragTimePan, x, y, false);
    e.savedScale = e.timeScale;
    e.savedOffset = e.timeOffset;
    Redraw(e);
  }
}

void TimeWidgetHandler(Gredit& e) {
  e.show_time_slider = !e.show_time_slider;
  // At once, the time bar and everything else in the window.
  RedrawWindow(e.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

/// Drag 9: the current-frame marker of the scroller; the view follows a frame it leaves.
void MoveScrollerMarker(Gredit& e, int x) {
  const int g = Nearest(ScrollerFrame(e, x));
  const int lo = Nearest(e.XToFrame(e.canvasRect.left)), hi = Nearest(e.XToFrame(e.canvasRect.right));
  if (g < lo) PlaceFrameAt(e, g, e.canvasRect.left);
  if (g > hi) PlaceFrameAt(e, g, e.canvasRect.right);
  Focus(e.scene).SetFrame(g);
  ShowFrameStatus(e);
  Redraw(e);
}

bool TimeLineHit(Gredit& e, int x, int y) {
  if (std::abs(x - Nearest(e.FrameToX(Focus(e.scene).CurrentFrame()))) > 2) return false;
  if (!e.graff) return true;
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  return HitsAt(e, *root, x, y).empty();
}

void CanvasOtherButtons(Gredit& e, UINT message, int x, int y) {
  if (message == WM_RBUTTONDOWN) {
    StartDrag(e, kDragZoomPan, x, y, true);
    e.dragFrame = Nearest(e.XToFrame(x));
    e.savedScale = e.timeScale;
    e.savedOffset = e.timeOffset;
  } else if (message == WM_MBUTTONDOWN) {
    StartDrag(e, e.graff || e.canvasRect.Holds(x, y, e.clientH) == false ? kDragTimePan : kDragTimePanRows, x, y,
              false);
    e.savedB = e.yOffset;
    e.savedScale = e.timeScale;
    e.savedOffset = e.timeOffset;
  }
}

}  // namespace gredit_mouse
