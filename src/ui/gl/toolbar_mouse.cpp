// Pressing, dragging and closing the movable toolbars.
#include <algorithm>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/gl/view_surface.h"
#include "widgets/cursors.h"

// Routes window messages to movable toolbars, front bar first, and carries a press on a bar from
// button down to release or cancel. The set offers each message to its visible bars until one
// returns true. Press stores the pressed element, the pointer's start and the bar's location, and
// takes the mouse capture; Move, Release and CancelPress work from that state, and EndPress closes
// it. A nonzero pressedId means that a press is in progress, and most handlers branch on it first.
HWND MovableToolbarSet::Window() const { return surface_.Window(); }

// The index comes from pointer arithmetic, so bar must be an element of bars, not a copy. The
// stable partition keeps the other bars in order: with {0, 1, 2} and index 2 the result is {2, 0,
// 1}.
void MovableToolbarSet::BringToFront(const MovableToolbar& bar) {
  const int index = int(&bar - bars.data());
  std::ranges::stable_partition(frontToBack_, [&](int other) { return other == index; });
}

bool MovableToolbarSet::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // A press brings its bar to the front, and a command may rebuild the set: go by a copy of the order.
  const std::vector<int> order = frontToBack_;
  for (const int index : order) {
    // The copied order can outlive a rebuild that leaves fewer bars, hence the range check.
    if (index >= int(bars.size()) || !bars[index].visible) continue;
    MovableToolbar& bar = bars[index];
    const bool used = middleButtonPresses ? bar.HandlePerspectMessage(message, wParam, lParam)
                                          : bar.HandleCamMessage(message, wParam, lParam);
    if (used) return true;
  }
  return false;
}

// Grip and close box are tested before the buttons, so they win where rectangles overlap.
int MovableToolbar::HitTest(IPoint point) const {
  if (gripRect.Contains(point.x, point.y)) return kGripId;
  if (closeRect.Contains(point.x, point.y)) return kCloseId;
  for (const MovableButton& button : buttons) {
    if (button.rect.Contains(point.x, point.y)) return button.id;
  }
  return kNothingId;
}

MovableButton* MovableToolbar::ButtonById(int id) {
  // Only positive ids name buttons; a pressedId of 0 therefore yields no button and no drag mode.
  if (id <= 0) return nullptr;
  const auto found = std::ranges::find(buttons, id, &MovableButton::id);
  return found == buttons.end() ? nullptr : &*found;
}

const MovableButton* MovableToolbar::ButtonById(int id) const {
  return const_cast<MovableToolbar*>(this)->ButtonById(id);
}

// With leavePressedId set, only the look changes: Move uses this to show the element released
// while the pointer is off it, yet keep the press alive.
void MovableToolbar::SetPressed(int element, bool on, bool leavePressedId) {
  if (element == kGripId) gripPressed = on;
  if (element == kCloseId) closePressed = on;
  if (MovableButton* button = ButtonById(element)) button->pressedLook = on;
  if (!leavePressedId) pressedId = on ? element : 0;
}

void MovableToolbar::SetHover(int element, bool on) {
  if (element == kGripId) gripHover = on;
  if (element == kCloseId) closeHover = on;
  if (MovableButton* button = ButtonById(element)) button->hover = on;
  hoverId = on ? element : 0;
}

bool MovableToolbar::IsPressed(int element) const {
  if (element == kGripId) return gripPressed;
  if (element == kCloseId) return closePressed;
  const MovableButton* button = ButtonById(element);
  return button && button->pressedLook;
}

bool MovableToolbar::IsHover(int element) const {
  if (element == kGripId) return gripHover;
  if (element == kCloseId) return closeHover;
  const MovableButton* button = ButtonById(element);
  return button && button->hover;
}

ToolbarDragMode* MovableToolbar::PressedMode() {
  const MovableButton* button = ButtonById(pressedId);
  return button ? button->dragMode.get() : nullptr;
}

void MovableToolbar::Redraw() const { InvalidateRect(set->Window()); }

void MovableToolbar::SendCommand(int id, int click) const {
  // SendMessage returns only after the command has run. The id travels in the low word and the
  // click kind in the high word.
  SendMessage(set->Window(), WM_COMMAND, MAKEWPARAM(id, click));
}

void MovableToolbar::BringToFront() { set->BringToFront(*this); }

void MovableToolbar::PutCursorBack() const {
  // pressPoint is in client coordinates, while SetCursorPos takes screen coordinates.
  POINT point{pressPoint.x, pressPoint.y};
  ClientToScreen(set->Window(), &point);
  SetCursorPos(point.x, point.y);
}

bool MovableToolbar::HandleCamMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return HandleMessage(message, wParam, lParam, false);
}

bool MovableToolbar::HandlePerspectMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return HandleMessage(message, wParam, lParam, true);
}

bool MovableToolbar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool middlePresses) {
  // The capture test below also silences the other bars while one bar holds a press, since they
  // share the window and their own pressedId is 0.
  const IPoint point = MessagePoint(lParam);
  // The view is in the middle of a drag of its own.
  if (!pressedId && GetCapture() == set->Window()) return false;
  switch (message) {
    case WM_MOUSEMOVE: return Move(point, wParam);
    case WM_LBUTTONDOWN: return Press(point, wParam, kToolbarLeftClick);
    case WM_LBUTTONUP: return Release(point, wParam, kToolbarLeftClick);
    case WM_MBUTTONDOWN: return middlePresses && Press(point, wParam, kToolbarMiddleClick);
    case WM_MBUTTONUP: return middlePresses && Release(point, wParam, kToolbarMiddleClick);
    // CancelPress returns false for a plain button press; Press then swallows the right click
    // because pressedId is still set.
    case WM_RBUTTONDOWN: return CancelPress() || Press(point, wParam, kToolbarRightClick);
    case WM_RBUTTONUP: return Release(point, wParam, kToolbarRightClick);
    case WM_LBUTTONDBLCLK: return DoubleClick(point);
    case WM_KEYDOWN: return wParam == VK_ESCAPE && CancelPress();
    case WM_CAPTURECHANGED:
      // A drag mode is cancelled as by a right press, not only let go: otherwise it would stay in the middle of its
      // drag with no release left to end it.
      CancelPress();
      EndPress();
      return false;
  }
  return false;
}

bool MovableToolbar::Move(IPoint point, WPARAM keys) {
  const int hit = HitTest(point);
  if (!pressedId) {
    // Nothing is redrawn while the pointer stays on the same element or stays off the bar.
    if (hoverId == hit || (!hoverId && hit == kNothingId)) return false;
    if (hoverId) SetHover(hoverId, false);
    if (hit != kNothingId) SetHover(hit, true);
    Redraw();
    return false;
  }
  if (dragging) {
    // Measured from the start of the drag, so clamping builds up no error. Pressed at x 500 with
    // the bar at 580, a pointer at 620 gives 700; with a surface 800 wide and a bar 200 wide that
    // becomes 600. A bar wider than the surface stays at 0.
    const IPoint to = point - pressPoint + dragOrigin;
    const IPoint moved{std::max(0, std::min(to.x, set->nominalSize.x - barRect.Width())),
                       std::max(0, std::min(to.y, set->nominalSize.y - barRect.Height()))};
    if (moved != location) {
      location = moved;
      Layout();
      // Painted at once, so that the bar keeps up with the mouse.
      RedrawWindow(set->Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    // The view sees the move too.
    return false;
  }
  using Wish = ToolbarDragMode::Redraw;
  const Wish wish = PressedMode() ? PressedMode()->MouseDrag(point, keys) : Wish::Nothing;
  const bool over = hit == pressedId;
  const bool changed = IsPressed(pressedId) != over;
  SetPressed(pressedId, over, true);
  if (changed || wish == Wish::View) Redraw();
  if (wish == Wish::Scene) Windows(set->Scene()).RedrawAll();
  return true;
}

bool MovableToolbar::Press(IPoint point, WPARAM keys, int click) {
  if (pressedId) return true;
  const int hit = HitTest(point);
  const MovableButton* button = ButtonById(hit);
  // A press on a disabled button is not used, so it passes on to the bars behind.
  if (hit == kNothingId || (button && button->enabled == 0)) return false;
  ToolbarDragMode* mode = button ? button->dragMode.get() : nullptr;
  if (mode && click == kToolbarRightClick) {
    SendCommand(button->id, click);
    return true;
  }
  if (hoverId) SetHover(hoverId, false);
  // When the mode declines the press, the click is still used up, but no capture is taken and
  // pressedId stays 0.
  if (mode && !mode->MouseDown(point, keys)) {
    Redraw();
    return true;
  }
  SetCapture(set->Window());
  SetPressed(hit, true);
  capture = click == kToolbarRightClick ? Capture::RightPress : Capture::Press;
  pressClick = click;
  pressPoint = point;
  dragOrigin = location;
  dragging = hit == kGripId && click != kToolbarRightClick;
  // Read before RefreshButtons() below, so that CancelPress can put back the state from before the
  // press.
  wasChecked = button && button->checked;
  cursorHidden = mode && mode->HidesCursor();
  if (mode) set->RefreshButtons();
  if (cursorHidden) ShowCursor(false);
  BringToFront();
  Redraw();
  return true;
}

bool MovableToolbar::Release(IPoint point, WPARAM keys, int click) {
  // Releasing a different mouse button does not end the press, but the message is swallowed while
  // one is in progress.
  if (!pressedId || click != pressClick) return pressedId != 0;
  if (ToolbarDragMode* mode = PressedMode()) {
    const ToolbarDragMode::Release outcome = mode->MouseUp(point, keys);
    if (outcome == ToolbarDragMode::Release::KeepPressed) return true;
    if (outcome == ToolbarDragMode::Release::RestoreCursor) PutCursorBack();
  }
  // A click counts only if the pointer is back on the pressed element and it still looks pressed.
  // Worked out before EndPress, which clears pressedId.
  const int clicked = HitTest(point) == pressedId && IsPressed(pressedId) ? pressedId : kNothingId;
  EndPress();
  if (clicked == kCloseId) visible = false;
  // The command may rebuild the set, and this bar with it.
  if (clicked > 0) SendCommand(clicked, click);
  return true;
}

bool MovableToolbar::DoubleClick(IPoint point) {
  if (pressedId) return true;
  const int hit = HitTest(point);
  if (const MovableButton* button = ButtonById(hit)) {
    SendCommand(button->id, kToolbarDoubleClick);
    return true;
  }
  if (hit != kGripId) return false;
  // Double-clicking the grip toggles stacked, and the bar is laid out again.
  stacked = !stacked;
  Layout();
  BringToFront();
  Redraw();
  return true;
}

bool MovableToolbar::CancelPress() {
  if (dragging) {
    location = dragOrigin;
    Layout();
    EndPress();
    return true;
  }
  // Fetched before EndPress, because PressedMode() finds the mode through pressedId.
  ToolbarDragMode* mode = PressedMode();
  if (!mode) return false;
  ButtonById(pressedId)->checked = wasChecked;
  EndPress();
  mode->Cancel();
  PutCursorBack();
  Focus(set->Scene()).SyncActiveObject();
  Windows(set->Scene()).RedrawAll();
  return true;
}

void MovableToolbar::EndPress() {
  if (!pressedId) return;
  // pressedId must be cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this
  // window at once: the nested CancelPress and EndPress then find nothing to do.
  SetPressed(pressedId, false);
  capture = Capture::None;
  dragging = false;
  // ShowCursor keeps a counter, so the hide in Press must be matched by exactly one show; the
  // exchange ensures that.
  if (std::exchange(cursorHidden, false)) ShowCursor(true);
  if (GetCapture() == set->Window()) ReleaseCapture();
  Redraw();
}
