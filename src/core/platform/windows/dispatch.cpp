// Message delivery and the default window procedure.
#include "core/base/log.h"
#include "core/base/refused_action.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/windows/backend.h"

using namespace platform;

namespace {

// While this is null, no key is a shortcut and OfferKeyToShortcuts answers false.
bool (*shortcutHook)(HWND, UINT, WPARAM, LPARAM) = nullptr;

// The question climbs to the parents first, and a nonzero answer from above ends it there. wParam
// stays the handle of the window under the pointer at each level, so that window alone sets a
// cursor here, once its ancestors have declined.
LRESULT ChooseCursor(const MacWindow& window, WPARAM wParam, LPARAM lParam) {
  if (!window.topLevel && SendMessage(window.parent, WM_SETCURSOR, wParam, lParam)) return 1;
  // An ancestor that has no say of its own leaves the choice to the window under the pointer.
  if (reinterpret_cast<HWND>(wParam) != window.handle) return 0;
  // The class cursor counts only over the client area. Over the frame, or when the class has no
  // cursor, the arrow is shown.
  const bool own = LOWORD(lParam) == HTCLIENT && window.description.hCursor;
  SetCursor(own ? window.description.hCursor : LoadCursor(nullptr, IDC_ARROW));
  return 1;
}

// Splits one WM_WINDOWPOSCHANGED into WM_MOVE and WM_SIZE. A window procedure that handles that
// message without passing it to DefWindowProc gets neither of them from here.
void ReportPlacement(const MacWindow& window, const WINDOWPOS& position) {
  if (!(position.flags & SWP_NOMOVE)) SendMessage(window.handle, WM_MOVE, 0, MAKELPARAM(position.x, position.y));
  // A changed frame can alter the client area while the outer size stays, so SWP_FRAMECHANGED
  // sends WM_SIZE even along with SWP_NOSIZE.
  if ((position.flags & SWP_NOSIZE) && !(position.flags & SWP_FRAMECHANGED)) return;
  const UINT state = window.style & WS_MAXIMIZE   ? SIZE_MAXIMIZED
                     : window.style & WS_MINIMIZE ? SIZE_MINIMIZED
                                                  : SIZE_RESTORED;
  SendMessage(window.handle, WM_SIZE, state, MAKELPARAM(position.cx, position.cy));
}

}  // namespace

void SetKeyShortcutHook(bool (*hook)(HWND, UINT, WPARAM, LPARAM)) { shortcutHook = hook; }

bool platform::OfferKeyToShortcuts(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  return shortcutHook && shortcutHook(handle, message, wParam, lParam);
}

LRESULT SendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (OffMainThread()) {
    LRESULT result = 0;
    // The lambda writes into this stack frame, so CallOnMainThread must not return before it has
    // run. A dead handle is not sent across and answers 0.
    if (IsWindow(handle)) CallOnMainThread([&] { result = SendMessage(handle, message, wParam, lParam); });
    return result;
  }
  const WindowPtr window = Find(handle);
  if (!window || !window->native) return 0;
  // Shortcuts see the key before the window does. One that declines the key may still have
  // destroyed the window, so alive is tested after the offer, not before.
  if (message == WM_KEYDOWN && (OfferKeyToShortcuts(handle, message, wParam, lParam) || !window->alive)) return 0;
  return CallWindowProc(window->description.lpfnWndProc, handle, message, wParam, lParam);
}

// The arguments are copied and the handle is looked up only on delivery, so a window that dies in
// between just misses the message. Whatever lParam points to must live until then. The answer is
// true even for a dead handle.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PostToMainThread([=] { SendMessage(window, message, wParam, lParam); });
  return true;
}

namespace {
// Each thread has its own count, so a caller that compares the count before and after some work
// must do both on the thread that does the work.
thread_local int refusedActions = 0;
}  // namespace

int platform::RefusedActionCount() { return refusedActions; }

void platform::ReportRefusedAction(const RefusedAction& refusal) {
  ++refusedActions;
  // An action that a command port client's word ran is the client's to be told of.
  if (ErrorReportsToCaller::Keep("Moravelle", refusal.what())) return;
  // A window that captured the mouse keeps it until the button goes up, so that the release reaches what began there.
  MessageBeep(MB_ICONEXCLAMATION);
  LogInfo(refusal.what());
}

// A RefusedAction ends at the innermost procedure that lets it out: it is reported, that message
// answers 0, and the procedures further out carry on. Exceptions of other types pass through.
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!procedure) return 0;
  try {
    return procedure(window, message, wParam, lParam);
  } catch (const RefusedAction& refusal) {
    ReportRefusedAction(refusal);
    return 0;
  }
}

LRESULT DefWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  const WindowPtr window = Find(handle);
  if (!window) return 0;
  switch (message) {
    case WM_SETTEXT:
      window->text = std::string(TextOf(lParam));
      backend::ApplyTitle(*window);
      InvalidateRect(handle);
      return 1;
    case WM_GETTEXT: return CopyText(window->text, reinterpret_cast<char*>(lParam), wParam);
    case WM_GETTEXTLENGTH: return LRESULT(window->text.size());
    case WM_CLOSE: DestroyWindow(handle); return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(handle, &paint);
      EndPaint(handle, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      const RECT client = GetClientRect(handle);
      FillRect(reinterpret_cast<HDC>(wParam), &client, window->description.hbrBackground);
      return 1;
    }
    case WM_SETCURSOR: return ChooseCursor(*window, wParam, lParam);
    case WM_WINDOWPOSCHANGED: ReportPlacement(*window, *reinterpret_cast<WINDOWPOS*>(lParam)); return 0;
    case WM_NCCREATE: return 1;
    // Shrinks the proposed rectangle in place to leave room for the bars. With both styles the
    // bottom and the right edge each move in by kScrollBarSize, so the corner between the bars is
    // outside the client area too.
    case WM_NCCALCSIZE: {
      RECT& rect = *reinterpret_cast<RECT*>(lParam);
      if (window->style & WS_HSCROLL) rect.bottom -= kScrollBarSize;
      if (window->style & WS_VSCROLL) rect.right -= kScrollBarSize;
      return 0;
    }
    case WM_KEYDOWN: HandleDialogKey(handle, int(wParam)); return 0;
    // Each window that leaves these to the default hands them to its parent, so a scrolling
    // ancestor can take the wheel over a child that ignores it.
    case WM_MOUSEWHEEL:
    case WM_DROPFILES: return SendMessage(window->parent, message, wParam, lParam);
    default: return 0;
  }
}

// The rectangle is ignored and the whole window is invalidated. Off the main thread the handle is
// posted rather than the record, so it is looked up again when the call runs.
bool InvalidateRect(HWND handle, const RECT*, bool) {
  const WindowPtr window = Find(handle);
  if (!window) return false;
  if (OnMainThread()) {
    backend::Invalidate(*window);
  } else {
    PostToMainThread([handle] { InvalidateRect(handle); });
  }
  return true;
}

bool RedrawWindow(HWND window, const RECT*, void*, UINT flags) {
  return flags & (RDW_INVALIDATE | RDW_UPDATENOW) ? InvalidateRect(window) : IsWindow(window);
}

bool UpdateWindow(HWND window) { return InvalidateRect(window); }
