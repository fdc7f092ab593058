// The views' mouse filter: a middle button made from Alt and a click for mice without one (for the views that are not
// widgets), and the click-on/click-off way of dragging, in which a press holds the button down until the next press.

#include "ui/window/mouse_filter.h"

#include <string>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "widgets/button_emulation.h"
#include "widgets/widget.h"

namespace {

bool g_leftHeld = false, g_middleHeld = false;
bool g_sendingRelease = false;  // The release that a double-click sends ends the drag: it must not be dropped.

std::string ClassOf(HWND window) {
  // A widget made in code has the plain window class: its own class name tells what it is.
  const Widget* widget = Widget::Find(window);
  return widget ? widget->GetClassName() : GetClassNameStr(window);
}

bool ServesClickOn(HWND window) {
  const std::string name = ClassOf(window);
  for (const char* served : {"CamVu", "TrackerView", "Viewport", "Perspect", "Spinner"})
    if (name == served) return true;
  return false;
}

/// False when the message is to be dropped.
bool ClickOn(HWND window, UINT& message, WPARAM& wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: break;
    default: return true;
  }
  if (!ServesClickOn(window)) {
    g_leftHeld = g_middleHeld = false;
    return true;
  }
  const auto press = [&](bool& held, UINT release) {
    if (held && GetCapture() == window) {
      message = release;
      held = false;
    } else {
      held = true;
    }
    return true;
  };
  const auto doubleClick = [&](bool& held, UINT release) {
    if (held) {
      held = false;
      g_sendingRelease = true;
      SendMessage(window, release, wParam, lParam);
      g_sendingRelease = false;
    }
    return true;
  };
  switch (message) {
    case WM_MOUSEMOVE:
      if (g_leftHeld) wParam |= MK_LBUTTON;
      if (g_middleHeld) wParam |= MK_MBUTTON;
      return true;
    case WM_LBUTTONDOWN: return press(g_leftHeld, WM_LBUTTONUP);
    case WM_MBUTTONDOWN: return press(g_middleHeld, WM_MBUTTONUP);
    case WM_LBUTTONDBLCLK: return doubleClick(g_leftHeld, WM_LBUTTONUP);
    case WM_MBUTTONDBLCLK: return doubleClick(g_middleHeld, WM_MBUTTONUP);
    default:
      // A real release doesn't end a drag in this mode.
      return false;
  }
}

bool PassesClickOn(HWND window, UINT& message, WPARAM& wParam, LPARAM lParam) {
  return !PrefBool(Pref::clickon) || ClickOn(window, message, wParam, lParam);
}

}  // namespace

bool FilterMouseMessage(HWND window, UINT& message, WPARAM& wParam, LPARAM lParam) {
  if (g_sendingRelease) return true;
  EmulateMiddleButton(message);
  return PassesClickOn(window, message, wParam, lParam);
}

bool FilterViewMouse(HWND window, UINT& message, WPARAM& wParam, LPARAM lParam) {
  // The camera view, the graph editor and the perspective view filter in their own procedures. A widget has made
  // its middle button of an Alt-click already.
  if (g_sendingRelease) return true;
  const std::string name = ClassOf(window);
  for (const char* view : {"TrackerView", "Viewport", "Spinner", "Rivada"})
    if (name == view) return PassesClickOn(window, message, wParam, lParam);
  return true;
}
