// How a widget turns window messages into events.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/platform/gdi.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "widgets/button_emulation.h"
#include "widgets/cursors.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/timer.h"
#include "widgets/toolkit_host.h"
#include "widgets/widget.h"

namespace {

// Turns window messages into a widget's event calls and signals. WindowProc picks the event, with
// helpers for sizes, keys and the mouse; what no handler claims mostly goes on to DefaultMessage.
// A handler or listener may delete the widget, so members are touched after such a call only once
// the widget is known to be alive. The latest press and the emulated button are kept once for all
// widgets, while each widget remembers the cursor shape it grabbed with.
constexpr int kHoverCheckMs = 100;
constexpr double kContextClickSlop = 5;

IPoint lastPressPos, lastPressScreenPos;
bool emulatingButton = false;  // an Alt-press was turned into another button: its release is turned too

int HeldModifiers() {
  using Event = Widget::InputEvent;
  return (IsKeyDown(VK_CONTROL) ? Event::kControl : 0) | (IsKeyDown(VK_SHIFT) ? Event::kShift : 0) |
         (IsKeyDown(VK_MENU) ? Event::kAlt : 0);
}

MouseButton ButtonOf(UINT message, WPARAM held) {
  using enum MouseButton;
  // A move names no button, so the held ones decide: left before middle before right.
  if (message == WM_MOUSEMOVE)
    return held & MK_LBUTTON ? Left : held & MK_MBUTTON ? Middle : held & MK_RBUTTON ? Right : None;
  // Relies on the numeric order of the messages, left then right then middle: WM_RBUTTONUP (0x205)
  // is above WM_LBUTTONDBLCLK (0x203) but not above WM_RBUTTONDBLCLK (0x206), so it gives Right.
  return message <= WM_LBUTTONDBLCLK ? Left : message <= WM_RBUTTONDBLCLK ? Right : Middle;
}

// The limits are client sizes, while Windows wants whole window sizes. An axis of -1 in maxSize
// has no limit and keeps the value Windows filled in.
void FillTrackSizes(const Widget& widget, MINMAXINFO& info) {
  const IPoint least = WindowSizeForClient(widget.window, widget.minSize);
  const IPoint most = WindowSizeForClient(widget.window, widget.maxSize);
  info.ptMinTrackSize = {least.x, least.y};
  if (widget.maxSize.x != -1) info.ptMaxTrackSize.x = most.x;
  if (widget.maxSize.y != -1) info.ptMaxTrackSize.y = most.y;
}

}  // namespace

// With the preference on and Alt held, a left press becomes a middle one and a right press a left
// one. The release follows the remembered press, not the key, so it still matches when Alt was let
// go first.
void EmulateMiddleButton(UINT& message) {
  if (!PrefBool(Pref::nomiddle)) return;
  if ((message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) && IsKeyDown(VK_MENU)) {
    message = message == WM_LBUTTONDOWN ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
    emulatingButton = true;
  } else if ((message == WM_LBUTTONUP || message == WM_RBUTTONUP) && std::exchange(emulatingButton, false)) {
    message = message == WM_LBUTTONUP ? WM_MBUTTONUP : WM_LBUTTONUP;
  }
}

LRESULT Widget::DefaultMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

LRESULT Widget::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Copied because the member cannot be read once a handler has deleted the widget.
  const HWND self = window;
  const auto alive = [&] { return Bound(self) == this; };  // any handler may delete the widget
  switch (message) {
    case WM_MOVE: MoveEvent(); return 0;
    case WM_SIZE: HandleSize(); return 0;
    case WM_ACTIVATE:
      // Only activation by a mouse click is reported; switching by keyboard is not.
      if (wParam == WA_CLICKACTIVE) {
        ActivateEvent();
        if (alive()) Emit(&Activated);
      }
      return 0;
    case WM_SETFOCUS: FocusInEvent(); break;
    case WM_KILLFOCUS:
      FocusOutEvent();
      if (alive()) RestoreCursor(CursorShape::Arrow);
      break;
    case WM_ENABLE: EnableEvent(); return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      paintDC = BeginPaint(self, &paint);
      PaintEvent();
      // Uses the local handle, so the paint is ended even if PaintEvent deleted the widget.
      EndPaint(self, &paint);
      if (alive()) paintDC = nullptr, painted = true;
      return 0;
    }
    case WM_CLOSE: {
      Event event;
      Emit(&Closed);
      if (alive()) CloseEvent(event);
      // The event lives on the stack, so this holds after a deletion too; an unclaimed close goes
      // on to the default, which destroys the window.
      if (event.accepted) return 0;
      break;
    }
    // Nonzero says the background is done, so nothing is erased before PaintEvent draws.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
      if (const HCURSOR cursor =
              CursorForShape(popupMenu_ && popupMenu_->IsShowing() ? CursorShape::Arrow : CursorAt())) {
        SetCursor(cursor);
        return 0;
      }
      break;
    case WM_GETMINMAXINFO: FillTrackSizes(*this, *reinterpret_cast<MINMAXINFO*>(lParam)); return 0;
    case WM_GETDLGCODE: {
      const auto* key = reinterpret_cast<const MSG*>(lParam);
      // During a capture the widget asks for every key, or a dialog would take Tab, Return and
      // Escape for itself. The message pointer may be null.
      return key && HasCapture() && (key->message == WM_KEYDOWN || key->message == WM_KEYUP) ? DLGC_WANTALLKEYS : 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (HandleKeyDown(message, int(wParam))) return 0;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      KeyEvent event{{{}, HeldModifiers()}, int(wParam)};
      KeyReleaseEvent(event);
      if (event.accepted && message == WM_KEYUP) return 0;
      break;
    }
    case WM_SYSCHAR: return 0;
    case WM_COMMAND: {
      // A control's notification carries its window, and its id may equal a menu entry's by chance.
      if (lParam) {
        // A control sends its parent only what it has no listeners for, so one that has them was not the sender.
        if (Widget* control = Bound(HWND(lParam)); control && control->parentWindow == window)
          control->NotifiedToParent(HIWORD(wParam));
        return 0;
      }
      const MenuItems actions = GetActions(kKeep);
      if (const MenuItem* item = FindMenuAction(actions, LOWORD(wParam)); item && item->action) item->action();
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // At most one notch per message: a delta of 240 becomes 120.
      const int delta = std::clamp(GET_WHEEL_DELTA_WPARAM(wParam), -WHEEL_DELTA, WHEEL_DELTA);
      // Wheel messages carry screen coordinates, unlike the button and move messages.
      const IPoint screen = MessagePoint(lParam);
      WheelEvent event{
          {{}, HeldModifiers()}, PrefBool(Pref::reverseWheel) ? -delta : delta, screen, FromScreen(screen)};
      MouseWheelEvent(event);
      if (event.accepted) return 0;
      break;
    }
    case WM_MOUSELEAVE:
      hoverTimer_->Stop();
      hovering = false;
      MouseLeaveEvent();
      return 0;
    case kMsgBuildContextMenu: ContextMenu().SetItems(GetActions(MessagePoint(lParam))); [[fallthrough]];
    case kMsgLastContextMenu: return reinterpret_cast<LRESULT>(ContextMenu().Handle());
    default:
      // The message goes by reference, so an emulated button that nobody claims reaches
      // DefaultMessage as the button it was turned into.
      if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK && HandleMouse(message, wParam, lParam)) return 0;
  }
  return alive() ? DefaultMessage(message, wParam, lParam) : 0;
}

void Widget::HandleSize() {
  const WidgetPtr alive(this);
  // The layout runs first, so that listeners and ResizeEvent find the children in place.
  UpdateLayout();
  SizeEvent event{{true}, Size(), std::exchange(lastSize_, Size())};
  Emit(&Resized, event.size);
  if (alive) ResizeEvent(event);
  if (alive && painted) Invalidate();
}

bool Widget::HandleKeyDown(UINT message, int key) {
  const WidgetPtr alive(this);
  KeyEvent event{{{}, HeldModifiers()}, key};
  KeyPressEvent(event);
  // True ends the message, which a deleted widget needs as well.
  if (!alive || (event.accepted && message == WM_KEYDOWN)) return true;
  // A widget holding the mouse keeps its keys from the dialog.
  if (key != VK_TAB) return !HasCapture() && PassKeyToDialog(key);
  // In a template dialog, Tab is the dialog's business.
  if (!IsChild() || !GetParent()) return false;
  FocusNextSibling(event.Shift());
  return true;
}

bool Widget::PassKeyToDialog(int key) {
  const HWND top = GetTopLevelWindow(window);
  Widget* dialog = Bound(top);
  // A dialog made from a template presses its default button for Return, as it would from any other control. A
  // dialog that names a default id no control of it has takes that id as a command of its own.
  if (!dialog && key == VK_RETURN && GetClassNameStr(top) == "DIALOG") {
    const LRESULT answer = SendMessage(top, DM_GETDEFID);
    if (HIWORD(answer) != DC_HASDEFID) return false;
    const HWND button = GetDlgItem(top, LOWORD(answer));
    if (!button) return SendMessage(top, WM_COMMAND, MAKEWPARAM(LOWORD(answer), BN_CLICKED)), true;
    // A disabled or hidden default button is not pressed, and the key stays unused.
    if (!IsWindowEnabled(button) || !IsWindowVisible(button)) return false;
    SendMessage(button, BM_CLICK);
    return true;
  }
  // Without the test for this widget, a dialog would pass its own key to itself endlessly.
  if (!dialog || dialog == this || dialog->window == AppMainWindow()) return false;
  // The key counts as used whatever the dialog does with it, and arrives as WM_KEYDOWN even if it
  // came with Alt.
  dialog->ProcessMessage(WM_KEYDOWN, key, 0);
  return true;
}

bool Widget::HandleMouse(UINT& message, WPARAM wParam, LPARAM lParam) {
  const WidgetPtr alive(this);
  // Comes before the filter and the press test, so both see the emulated button.
  EmulateMiddleButton(message);
  if (const auto& filter = TheToolkitHost().filterMouse; filter && !filter(window, message, wParam, lParam))
    return true;
  // A middle double-click only reaches the filter, which may end a held drag with it.
  if (message == WM_MBUTTONDBLCLK) return false;
  const int modifiers = (wParam & MK_CONTROL ? InputEvent::kControl : 0) | (wParam & MK_SHIFT ? InputEvent::kShift : 0);
  const IPoint pos = MessagePoint(lParam), screenPos = ToScreen(pos);
  const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
  // Stored before the event is built, so a press reports itself as the latest press.
  if (press) lastPressPos = pos, lastPressScreenPos = screenPos;
  MouseEvent event{{{}, modifiers}, ButtonOf(message, wParam), screenPos, pos, lastPressScreenPos, lastPressPos};

  if (press) {
    MousePressEvent(event);
  } else if (message == WM_MOUSEMOVE) {
    if (!std::exchange(hovering, true)) {
      hoverTimer_->Start(kHoverCheckMs);
      MouseEnterEvent();
    }
    if (alive) MouseMoveEvent(event);
  } else if (message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK) {
    if (doubleClicks) {
      MouseDoubleClickEvent(event);
    } else {
      // The second press of a double click arrives as this message instead of a button-down, so a
      // widget without double clicks would otherwise miss it.
      MousePressEvent(event);
      if (alive) MouseReleaseEvent(event);
    }
  } else {
    // With the mouse captured, a release can land outside the window, so hovering is worked out
    // again from the position.
    hovering = pos.x >= 0 && pos.y >= 0 && pos.x <= ClientRect().right && pos.y <= ClientRect().bottom;
    if (hovering) hoverTimer_->Start(kHoverCheckMs);
    MouseReleaseEvent(event);
    // A right click opens the menu only if the pointer stayed within the slop: a travel of (3, 4)
    // is 5 and opens it, (4, 4) is about 5.7 and does not.
    const IPoint travel = pos - lastPressPos;
    if (alive && message == WM_RBUTTONUP && !(wParam & (MK_LBUTTON | MK_MBUTTON)) &&
        std::hypot(travel.x, travel.y) <= kContextClickSlop) {
      // Starts out accepted, so an override has to clear the flag to let the release go on to
      // default handling.
      ShowMenuEvent menu{{{true}, HeldModifiers()}, screenPos, pos};
      ContextMenuEvent(menu);
      event.accepted |= menu.accepted;
    }
  }
  return event.accepted;
}

void Widget::CheckHover() {
  // A captured pointer still counts as hovering, even outside the window.
  if (HasCapture() || Contains(PointerPos())) return;
  hoverTimer_->Stop();
  hovering = false;
  MouseLeaveEvent();
}

void Widget::CaptureMouse() {
  if (!HasCapture()) SetCapture(window);
}

bool Widget::HasCapture() const { return GetCapture() == window; }

void Widget::GrabMouse(CursorShape shape) {
  CaptureMouse();
  // ShowCursor keeps a count, so it is called only on a change between hidden and shown. Grabbing
  // twice with Hidden lowers the count once, and one restore brings the cursor back.
  if ((shape == CursorShape::Hidden) != (cursorShape_ == CursorShape::Hidden)) ShowCursor(shape != CursorShape::Hidden);
  if (shape != CursorShape::Hidden) SetCursor(CursorForShape(shape));
  cursorShape_ = shape;
}

void Widget::ReleaseMouse() {
  // Without the capture nothing happens, so a second release is harmless.
  if (!HasCapture()) return;
  RestoreCursor(CursorAt());
  ReleaseCapture();
}

void Widget::RestoreCursor(CursorShape shape) {
  // Arrow stands for no grabbed shape, so there is nothing to undo.
  if (cursorShape_ == CursorShape::Arrow) return;
  SetCursor(CursorForShape(shape == CursorShape::Default ? CursorShape::Arrow : shape));
  if (std::exchange(cursorShape_, CursorShape::Arrow) == CursorShape::Hidden) ShowCursor(true);
}
