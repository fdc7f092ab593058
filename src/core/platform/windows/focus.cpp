// Who gets the input: the active window, the focus, the mouse capture and modal loops.
#include <algorithm>
#include <ranges>

#include "core/platform/application.h"
#include "core/platform/input.h"
#include "core/platform/windows/backend.h"

using namespace platform;

namespace {

// These may still name a window that is gone. Read them through the getters, which turn a dead
// handle into null by way of IfLive.
HWND focusWindow, captureWindow, activeWindow, foregroundWindow;
// Ordered from oldest to newest and not owned: each scope enters its own address when built and
// removes it when destroyed.
std::vector<ModalScope*> modalScopes;

HWND IfLive(HWND window) { return IsWindow(window) ? window : nullptr; }

}  // namespace

// The new focus is recorded before any message goes out, so a handler that calls GetFocus sees it.
// If the WM_KILLFOCUS handler moves the focus again, the nested call has told the newer window,
// and WM_SETFOCUS is not sent to this one.
void platform::ChangeFocus(HWND handle) {
  const HWND old = GetFocus();
  if (old == handle) return;
  focusWindow = handle;
  if (const WindowPtr top = Find(GetTopLevelWindow(handle))) top->lastFocus = handle;
  SendMessage(old, WM_KILLFOCUS, WPARAM(handle));
  if (focusWindow == handle) SendMessage(handle, WM_SETFOCUS, WPARAM(old));
}

HWND GetFocus() { return IfLive(focusWindow); }

HWND SetFocus(HWND handle) {
  const HWND old = GetFocus();
  WindowPtr window = Find(handle);
  // A disabled or dying window is treated like no window: the focus is taken from its holder
  // rather than left there.
  if (window && ((window->style & WS_DISABLED) || window->destroying)) window = nullptr;
  if (window && handle == old) return old;
  if (window) {
    const WindowPtr top = Find(GetTopLevelWindow(handle));
    if (top) top->lastFocus = handle;
    ChangeFocus(handle);
    // The focus messages may have destroyed the window or moved the focus on. Going further would
    // pull the backend's focus back to the wrong window.
    if (!window->alive || GetFocus() != handle) return old;
    backend::Focus(*window);
    // A window behind a modal one can hold the focus, but its top-level window is not activated.
    if (top && !top->IsTransientPopup() && !BlockingModalWindow(handle)) SetActiveWindow(top->handle);
  } else if (const WindowPtr top = Find(GetTopLevelWindow(old))) {
    backend::Focus(*top);
    ChangeFocus(nullptr);
  }
  return old;
}

void ForgetFocus(HWND window) {
  if (focusWindow == window) focusWindow = nullptr;
}

void platform::ForgetActive(HWND window) {
  if (activeWindow == window) activeWindow = nullptr;
}

HWND GetCapture() { return IfLive(captureWindow); }

// The new holder is stored first, so the old one sees it while handling WM_CAPTURECHANGED. A
// window that captures again while holding the capture gets that message as well.
HWND SetCapture(HWND window) {
  const HWND old = GetCapture();
  captureWindow = IfLive(window);
  SendMessage(old, WM_CAPTURECHANGED, 0, captureWindow);
  return old;
}

bool ReleaseCapture() {
  SetCapture(nullptr);
  return true;
}

void platform::ActivationChanged(HWND handle, bool byClick, bool requested) {
  const HWND old = GetActiveWindow();
  if (old == handle) return;
  activeWindow = handle;
  // Only an activation the program asked for names the other window; the desktop's own name none.
  SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)), requested ? handle : nullptr);
  const WindowPtr window = Find(handle);
  // The WM_ACTIVATE handler of the old window may have activated another one, whose own call has
  // then done the rest. A null handle also stops here and leaves foregroundWindow as it was.
  if (!window || activeWindow != handle) return;
  foregroundWindow = handle;
  BringForward(*window);
  SendMessage(handle, WM_NCACTIVATE, TRUE);
  SendMessage(handle, WM_ACTIVATE, MAKEWPARAM(byClick ? WA_CLICKACTIVE : WA_ACTIVE, IsIconic(handle)),
              requested ? old : nullptr);
}

HWND GetActiveWindow() { return IfLive(activeWindow); }

// Answers the previously active window whether or not the request was granted, so the result does
// not tell success.
HWND SetActiveWindow(HWND handle) {
  const HWND old = GetActiveWindow();
  const WindowPtr window = Find(handle);
  if (!window || handle == old || !window->topLevel || !(window->style & WS_VISIBLE)) return old;
  if (window->IsTransientPopup()) return old;
  backend::Activate(*window);
  ActivationChanged(handle, false, true);
  return old;
}

HWND GetForegroundWindow() { return IfLive(foregroundWindow); }

bool SetForegroundWindow(HWND handle) {
  const WindowPtr window = Find(handle);
  if (handle && (!window || !window->topLevel)) return false;
  const bool changed = std::exchange(foregroundWindow, handle) != handle;
  // No window in front: none is active either.
  if (!window) {
    ActivationChanged(nullptr, false);
    return true;
  }
  backend::Restack(*window, true);
  SetActiveWindow(handle);
  // SetActiveWindow turns transient popups away, so a popup gets the focus directly, unless it
  // declines activation or already contains the focus.
  if (window->IsTransientPopup() && !(window->exStyle & WS_EX_NOACTIVATE) && !IsWithin(handle, GetFocus()))
    SetFocus(handle);
  return changed;
}

// Remembers the highest top-level handle of this moment. BlockingModalWindow takes a greater
// handle for a window opened later, so this relies on handles growing: with 0x30 as the highest, a
// window opened later as 0x40 stays usable.
ModalScope::ModalScope(HWND modal) : window(modal), newestAtStart(Desktop().handle) {
  for (const HWND other : Desktop().children) newestAtStart = std::max(newestAtStart, other);
  modalScopes.push_back(this);
  // The release that would end a drag goes to the modal window.
  if (GetCapture() && !IsWithin(modal, GetCapture())) ReleaseCapture();
}

ModalScope::~ModalScope() { std::erase(modalScopes, this); }

HWND platform::BlockingModalWindow(HWND handle) {
  const WindowPtr top = Find(GetTopLevelWindow(handle));
  if (!top || top->IsTransientPopup()) return nullptr;
  for (const ModalScope* scope : modalScopes | std::views::reverse) {
    if (scope->ended || !IsWindowVisible(scope->window)) continue;
    // The newest scope that is running and visible decides alone. Its own windows and those opened
    // after it began are free, even if an older scope would have blocked them.
    return IsWithin(scope->window, top->handle) || top->handle > scope->newestAtStart ? nullptr : scope->window;
  }
  return nullptr;
}

// Counts a scope until it is destroyed, so one that has ended but whose loop has not yet returned
// is still included.
int platform::ModalDepth() { return int(modalScopes.size()); }

HWND platform::NewestModalWindow() {
  for (const ModalScope* scope : modalScopes | std::views::reverse)
    if (!scope->ended && scope->window && IsWindowVisible(scope->window)) return scope->window;
  return nullptr;
}
bool IsModalSessionActive() { return !modalScopes.empty(); }

void RunWindowModal(HWND window) {
  if (!IsWindow(window)) return;
  // The scope must exist before the window is shown, so that the other windows are already blocked
  // by then. They are released when this function returns.
  const ModalScope scope(window);
  if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
  RunLoopUntil([&] { return scope.ended || !IsWindow(window); });
}

// A given window ends its newest scope; null ends the newest scope that is still running and has a
// window, so two null calls in a row end two nested ones. This only sets the mark: RunWindowModal
// returns once its loop looks at it.
void EndWindowModal(HWND window) {
  for (ModalScope* scope : modalScopes | std::views::reverse) {
    if (window ? scope->window != window : scope->ended || !scope->window) continue;
    scope->ended = true;
    PostToMainThread([] {});  // Wakes the loop.
    return;
  }
}
