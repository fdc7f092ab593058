// Pressing, dragging and closing the movable toolbars.
#include <algorithm>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/gl/view_surface.h"
#include "widgets/cursors.h"

MovableToolbarSet::Element MovableToolbarSet::HitTest(IPoint point) const {
  for (const int index : frontToBack_) {
    const MovableToolbar& bar = bars[index];
    if (!bar.visible) continue;
    if (bar.gripRect.Contains(point.x, point.y)) return {index, Element::kGrip};
    if (bar.closeRect.Contains(point.x, point.y)) return {index, Element::kClose};
    for (int i = 0; i < int(bar.buttons.size()); ++i) {
      if (bar.buttons[i].rect.Contains(point.x, point.y)) return {index, i};
    }
  }
  return {};
}

MovableButton* MovableToolbarSet::ButtonOf(Element element) {
  return element && element.part >= 0 ? &bars[element.bar].buttons[element.part] : nullptr;
}

ToolbarDragMode* MovableToolbarSet::PressedMode() {
  const MovableButton* button = ButtonOf(pressed_);
  return button ? button->dragMode.get() : nullptr;
}

void MovableToolbarSet::Redraw() const { InvalidateRect(surface_.Window()); }

void MovableToolbarSet::SendCommand(int id, int click) const {
  SendMessage(surface_.Window(), WM_COMMAND, MAKEWPARAM(id, click));
}

void MovableToolbarSet::BringToFront(int bar) {
  std::ranges::stable_partition(frontToBack_, [&](int index) { return index == bar; });
}

void MovableToolbarSet::PutCursorBack() const {
  POINT point{pressPoint_.x, pressPoint_.y};
  ClientToScreen(surface_.Window(), &point);
  SetCursorPos(point.x, point.y);
}

bool MovableToolbarSet::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const IPoint point = MessagePoint(lParam);
  // The view is in the middle of a drag of its own.
  if (!pressed_ && GetCapture() == surface_.Window()) return false;
  switch (message) {
    case WM_MOUSEMOVE: return Move(point, wParam);
    case WM_LBUTTONDOWN: return Press(point, wParam, kToolbarLeftClick);
    case WM_LBUTTONUP: return Release(point, wParam, kToolbarLeftClick);
    case WM_MBUTTONDOWN: return middleButtonPresses && Press(point, wParam, kToolbarMiddleClick);
    case WM_MBUTTONUP: return middleButtonPresses && Release(point, wParam, kToolbarMiddleClick);
    case WM_RBUTTONDOWN: return CancelPress() || Press(point, wParam, kToolbarRightClick);
    case WM_RBUTTONUP: return Release(point, wParam, kToolbarRightClick);
    case WM_LBUTTONDBLCLK: return DoubleClick(point);
    case WM_KEYDOWN: return wParam == VK_ESCAPE && CancelPress();
    case WM_CAPTURECHANGED:
      CancelPress();
      EndPress();
      return false;
  }
  return false;
}

bool MovableToolbarSet::Move(IPoint point, WPARAM keys) {
  const Element hit = HitTest(point);
  if (!pressed_) {
    if (std::exchange(hover_, hit) != hit) Redraw();
    return false;
  }
  if (dragging_) {
    MovableToolbar& bar = bars[pressed_.bar];
    const IPoint to = point - pressPoint_ + dragOrigin_;
    bar.location = {std::max(0, std::min(to.x, nominalSize.x - bar.barRect.Width())),
                    std::max(0, std::min(to.y, nominalSize.y - bar.barRect.Height()))};
    Layout(bar);
    Redraw();
    return true;
  }
  using Wish = ToolbarDragMode::Redraw;
  const Wish wish = PressedMode() ? PressedMode()->MouseDrag(point, keys) : Wish::Nothing;
  const bool over = hit == pressed_;
  if (std::exchange(pressedLook_, over) != over || wish == Wish::View) Redraw();
  if (wish == Wish::Scene) Windows(scene_).RedrawAll();
  return true;
}

bool MovableToolbarSet::Press(IPoint point, WPARAM keys, int click) {
  if (pressed_) return true;
  const Element hit = HitTest(point);
  const MovableButton* button = ButtonOf(hit);
  if (!hit || (button && button->enabled == 0)) return false;
  ToolbarDragMode* mode = button ? button->dragMode.get() : nullptr;
  if (mode && click == kToolbarRightClick) {
    SendCommand(button->id, click);
    return true;
  }
  if (mode && !mode->MouseDown(point, keys)) return true;
  SetCapture(surface_.Window());
  pressed_ = hit;
  hover_ = {};
  pressClick_ = click;
  pressedLook_ = true;
  pressPoint_ = point;
  dragOrigin_ = bars[hit.bar].location;
  dragging_ = hit.part == Element::kGrip && click != kToolbarRightClick;
  wasChecked_ = button && button->checked;
  cursorHidden_ = mode && mode->HidesCursor();
  if (cursorHidden_) ShowCursor(false);
  BringToFront(hit.bar);
  Redraw();
  return true;
}

bool MovableToolbarSet::Release(IPoint point, WPARAM keys, int click) {
  if (!pressed_ || click != pressClick_) return bool(pressed_);
  if (ToolbarDragMode* mode = PressedMode()) {
    const ToolbarDragMode::Release outcome = mode->MouseUp(point, keys);
    if (outcome == ToolbarDragMode::Release::KeepPressed) return true;
    if (outcome == ToolbarDragMode::Release::RestoreCursor) PutCursorBack();
  }
  const Element clicked = HitTest(point) == pressed_ && pressedLook_ ? pressed_ : Element();
  EndPress();
  if (clicked && clicked.part == Element::kClose) bars[clicked.bar].visible = false;
  if (const MovableButton* button = ButtonOf(clicked)) SendCommand(button->id, click);
  return true;
}

bool MovableToolbarSet::DoubleClick(IPoint point) {
  if (pressed_) return true;
  const Element hit = HitTest(point);
  if (const MovableButton* button = ButtonOf(hit)) {
    if (button->enabled != 0) SendCommand(button->id, kToolbarDoubleClick);
    return true;
  }
  if (hit.part != Element::kGrip) return false;
  bars[hit.bar].stacked = !bars[hit.bar].stacked;
  Layout(bars[hit.bar]);
  BringToFront(hit.bar);
  Redraw();
  return true;
}

bool MovableToolbarSet::CancelPress() {
  if (dragging_) {
    bars[pressed_.bar].location = dragOrigin_;
    Layout(bars[pressed_.bar]);
    EndPress();
    return true;
  }
  ToolbarDragMode* mode = PressedMode();
  if (!mode) return false;
  ButtonOf(pressed_)->checked = wasChecked_;
  EndPress();
  mode->Cancel();
  PutCursorBack();
  Focus(scene_).SyncActiveObject();
  Windows(scene_).RedrawAll();
  return true;
}

void MovableToolbarSet::EndPress() {
  if (!std::exchange(pressed_, {})) return;
  dragging_ = false;
  if (std::exchange(cursorHidden_, false)) ShowCursor(true);
  if (GetCapture() == surface_.Window()) ReleaseCapture();
  Redraw();
}
