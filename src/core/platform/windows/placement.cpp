// Creation, destruction, placement and visibility of windows.
#include <algorithm>
#include <optional>

#include "core/platform/application.h"
#include "core/platform/cascade_placement.h"
#include "core/platform/controls.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/sizing_edges.h"
#include "core/platform/windows/backend.h"

using namespace platform;

namespace {

constexpr UINT kInPlace = SWP_NOMOVE | SWP_NOSIZE;
constexpr UINT kUnchanged = kInPlace | SWP_NOZORDER;

RECT DefaultArea(HWND parent, bool child) {
  RECT area{};
  if (child) {
    area = GetClientRect(parent);
    InflateRect(&area, -1, -1);
    return area;
  }
  for (const HWND reference : {parent, GetActiveWindow(), GetFocus(), GetWindow(Desktop().handle, GW_CHILD)}) {
    if (GetWindowRect(reference, &area)) break;
  }
  GetWorkAreaAtPoint({(area.left + area.right) / 2, (area.top + area.bottom) / 2}, &area);
  return area;
}

/// Windows without a position cascade across their area.
RECT InitialFrame(int x, int y, int width, int height, HWND parent, bool child) {
  if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
    const RECT area = DefaultArea(parent, child);
    if (width == CW_USEDEFAULT) width = 3 * area.Width() / 4, height = 3 * area.Height() / 4;
    if (x == CW_USEDEFAULT) {
      static int childCount = 0, topLevelCount = 0;
      int& count = child ? childCount : topLevelCount;
      const int step = child ? 22 : 28;
      if (step * count + width > area.Width() || step * count + height > area.Height()) count = 0;
      x = area.left + step * count;
      y = area.top + step * count++;
    }
  }
  return {x, y, x + std::max(width, 0), y + std::max(height, 0)};
}

void AttachMenu(MacWindow& window, CREATESTRUCT& creation) {
  if (!window.topLevel || (window.style & WS_CHILD)) return;
  if (!window.HasCaption() && !(window.exStyle & WS_EX_APPWINDOW)) return;
  if (creation.hMenu) {
    SetMenu(window.handle, creation.hMenu);
  } else if ((creation.hMenu = LoadMenu(nullptr, int(reinterpret_cast<INT_PTR>(window.description.lpszMenuName))))) {
    SetMenu(window.handle, creation.hMenu);
    DestroyMenu(creation.hMenu);
  }
}

bool SendCreation(MacWindow& window, CREATESTRUCT& creation) {
  if (SendMessage(window.handle, WM_NCCREATE, 0, &creation) == -1 || !window.alive) return false;
  if (!SetCreationFrame(window)) return false;
  if (window.style & (WS_HSCROLL | WS_VSCROLL)) RepositionScrollBars(window.handle);
  return SendMessage(window.handle, WM_CREATE, 0, &creation) != -1 && window.alive;
}

void MoveInList(MacWindow& window, bool toFront) {
  std::vector<HWND>& siblings = SiblingsOf(window);
  std::erase(siblings, window.handle);
  siblings.insert(toFront ? siblings.begin() : siblings.end(), window.handle);
}

}  // namespace

int platform::LevelOf(const MacWindow& window) {
  if (window.exStyle & WS_EX_TOPMOST) return 25;
  if (window.exStyle & WS_EX_TOOLWINDOW) return 3;
  if (window.HasCaption()) return window.parent ? 3 : 0;
  return 101;
}

void platform::BringForward(MacWindow& window) {
  std::vector<HWND>& order = Desktop().children;
  std::erase(order, window.handle);
  const int level = LevelOf(window);
  const auto place = std::ranges::find_if(order, [level](HWND other) {
    const WindowPtr record = Find(other);
    return record && LevelOf(*record) <= level;
  });
  order.insert(place, window.handle);
}

namespace {

POINT ClientOrigin(HWND handle) {
  POINT origin{};
  if (handle == Desktop().handle) return origin;
  for (WindowPtr window = Find(handle); window; window = window->topLevel ? nullptr : Find(window->parent)) {
    origin.x += window->client.left;
    origin.y += window->client.top;
  }
  return origin;
}

void SetShowState(MacWindow& window, DWORD state) {
  if ((window.style & (WS_MINIMIZE | WS_MAXIMIZE)) == state) return;
  // A top-level window going to or from the dock is hidden or shown to its procedure first, as when the desktop
  // minimises it.
  if (window.topLevel && bool(state & WS_MINIMIZE) != bool(window.style & WS_MINIMIZE)) {
    SendMessage(window.handle, WM_SHOWWINDOW, !(state & WS_MINIMIZE));
    if (!window.alive) return;
  }
  const bool docked = bool(window.style & WS_MINIMIZE);
  SetWindowLong(window.handle, GWL_STYLE, LONG((window.style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | state));
  if (window.alive && window.topLevel) backend::ApplyShowState(window);
  // Then the window hears that it went to the dock (0) or came back (1).
  if (window.alive && window.topLevel && docked != bool(state & WS_MINIMIZE))
    SendMessage(window.handle, WM_QUERYOPEN, docked ? 1 : 0);
}

/// What ShowWindow hands SetWindowPos: the flags, and the rectangle when they move or size the window.
struct ShowPlacement {
  UINT flags = 0;
  RECT rect{};
};

/// Back from the dock or from filling its parent. A top-level window is put back by the desktop; a child window goes
/// back to where it was before it was maximised.
void Restore(MacWindow& window, ShowPlacement& placement) {
  const DWORD state = window.style & (WS_MINIMIZE | WS_MAXIMIZE);
  if (state == WS_MAXIMIZE && !window.topLevel) {
    placement.rect = window.restoreRect;
  } else {
    placement.flags |= kInPlace;
  }
  if (state) SetShowState(window, 0);
}

void Minimise(MacWindow& window) {
  if (window.style & WS_MINIMIZE) return;
  if (GetFocus() == window.handle) SetFocus(nullptr);
  window.restoreRect = window.frame;
  SetShowState(window, WS_MINIMIZE);
}

/// A top-level window is zoomed by the desktop; a child window fills its parent's client area.
void Maximise(MacWindow& window, ShowPlacement& placement) {
  if (window.style & WS_MAXIMIZE) {
    placement.flags = SWP_SHOWWINDOW | SWP_FRAMECHANGED | kInPlace;
    return;
  }
  window.restoreRect = window.frame;
  if (!window.topLevel) {
    const RECT area = GetClientRect(window.parent);
    placement.rect = {0, 0, area.right, area.bottom};
  }
  SetShowState(window, WS_MAXIMIZE);
}

/// The SetWindowPos flags of each ShowWindow command; minimising calls no SetWindowPos.
std::optional<UINT> ShowFlags(int command, const MacWindow& window) {
  switch (command) {
    case SW_HIDE: return SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | kInPlace;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT: return SWP_SHOWWINDOW | SWP_FRAMECHANGED;
    case SW_SHOWNOACTIVATE: return SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER;
    case SW_SHOWNA: return SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | kInPlace;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: return std::nullopt;
    case SW_MAXIMIZE: return SWP_SHOWWINDOW | SWP_FRAMECHANGED | (window.topLevel ? kInPlace : 0);
    default: return SWP_SHOWWINDOW | kInPlace;
  }
}

/// Where the focus goes when `window` can no longer hold it.
void ReturnFocusFrom(const MacWindow& window) {
  if (!IsWithin(window.handle, GetFocus())) return;
  const WindowPtr owner = window.topLevel ? Find(GetTopLevelWindow(window.parent)) : nullptr;
  SetFocus(owner && IsWindowVisible(owner->lastFocus) ? owner->lastFocus : window.parent);
}

template <class Predicate>
void DestroyEach(const std::vector<HWND>& list, Predicate wanted) {
  // A handler may add or remove windows, and one that is already on its way out refuses.
  for (bool again = true; again;) {
    again = false;
    for (const HWND handle : std::vector(list)) again |= wanted(handle) && DestroyWindow(handle);
  }
}

}  // namespace

POINT NextCascadePosition(int width, int height) {
  const RECT frame = InitialFrame(CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, false);
  return {frame.left, frame.top};
}

namespace {

/// The frame less what the layer itself draws in it: a top-level window's menu bar.
RECT ClientPart(const MacWindow& window, RECT frame) {
  if (window.topLevel && window.menu) frame.top += kMenuBarHeight;
  return frame;
}

void TakeClient(MacWindow& window, const RECT& client) {
  window.client = {client.left, client.top, std::max(client.right, client.left), std::max(client.bottom, client.top)};
  if (window.alive) backend::ApplyGeometry(window);
}

}  // namespace

void platform::SetFrame(MacWindow& window, const RECT& frame, const WINDOWPOS* placement) {
  const RECT oldFrame = window.frame, oldClient = window.client;
  window.frame = frame;
  WINDOWPOS copy = placement ? *placement : WINDOWPOS{window.handle, nullptr,        frame.left, frame.top,
                                                      frame.Width(), frame.Height(), 0};
  NCCALCSIZE_PARAMS sizes{{ClientPart(window, frame), oldFrame, oldClient}, &copy};
  SendMessage(window.handle, WM_NCCALCSIZE, TRUE, &sizes);
  TakeClient(window, sizes.rgrc[0]);
}

bool platform::SetCreationFrame(MacWindow& window) {
  RECT client = ClientPart(window, window.frame);
  if (SendMessage(window.handle, WM_NCCALCSIZE, FALSE, &client) == -1) return false;
  TakeClient(window, client);
  return window.alive;
}

namespace {

/// The edge or corner that moved between two frames of a sized window; 0 when only its position changed.
int SizingEdge(const RECT& before, const RECT& after) {
  const bool left = after.left != before.left, right = after.right != before.right;
  const bool top = after.top != before.top, bottom = after.bottom != before.bottom;
  if (left && right && top && bottom) return 0;
  if (top) return left ? WMSZ_TOPLEFT : right ? WMSZ_TOPRIGHT : WMSZ_TOP;
  if (bottom) return left ? WMSZ_BOTTOMLEFT : right ? WMSZ_BOTTOMRIGHT : WMSZ_BOTTOM;
  return left ? WMSZ_LEFT : right ? WMSZ_RIGHT : 0;
}

}  // namespace

void platform::FrameChangedByDesktop(HWND handle, const RECT& frame) {
  const WindowPtr window = Find(handle);
  if (!window || window->frame == frame) return;
  const RECT before = window->frame;
  const auto sizeChanged = [&before](const RECT& after) {
    return after.Width() != before.Width() || after.Height() != before.Height();
  };
  RECT sized = frame;
  // A sizable window may adjust what the user's drag asks for, as it goes.
  if (const int edge = SizingEdge(before, frame); sizeChanged(frame) && edge && (window->style & WS_THICKFRAME))
    SendMessage(handle, WM_SIZING, WPARAM(edge), &sized);
  SetFrame(*window, sized);
  if (!sizeChanged(sized)) return;
  SendMessage(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(window->client.Width(), window->client.Height()));
  InvalidateRect(handle);
}

HWND CreateWindowEx(DWORD exStyle, TextArg className, TextArg text, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU menu, HINSTANCE instance, void* parameter) {
  WNDCLASS description;
  if (!IsApplicationInitialised() || !FindClass(instance, className, &description)) return nullptr;
  if (parent == Desktop().handle) parent = nullptr;
  if (parent && !IsWindow(parent)) return nullptr;
  if ((style & WS_POPUP) || !parent) style &= ~WS_CHILD;
  const bool floating = (style & WS_CAPTION) == WS_CAPTION && !(style & WS_DISABLED);

  const WindowPtr window = NewWindow();
  const HWND handle = window->handle;
  window->topLevel = !(style & WS_CHILD) || floating;
  window->parent = parent;
  window->style = style & ~WS_VISIBLE;
  window->exStyle = exStyle;
  window->className = description.lpszClassName;
  window->description = description;
  window->description.lpszClassName = window->className.c_str();
  window->instance = instance;
  window->id = int(reinterpret_cast<INT_PTR>(menu));
  window->extraBytes.resize(std::max(description.cbWndExtra, 0));
  // A child window is handed its name as a message, below.
  if (window->topLevel) window->text = text;
  window->frame = window->client = InitialFrame(x, y, width, height, parent, !window->topLevel);
  MoveInList(*window, window->topLevel);
  backend::Create(*window);

  const std::string name(text);
  const RECT frame = window->frame;
  CREATESTRUCT creation{parameter,
                        instance,
                        menu,
                        parent,
                        frame.Height(),
                        frame.Width(),
                        frame.top,
                        frame.left,
                        style,
                        name.c_str(),
                        window->className.c_str(),
                        exStyle};
  AttachMenu(*window, creation);
  // Controls read their style while they are made, and expect to find it whole.
  if (!window->topLevel) window->style = style;
  if (!window->topLevel && !name.empty()) SetWindowText(handle, name);
  if (!window->alive || !SendCreation(*window, creation)) {
    DestroyWindow(handle);
    return nullptr;
  }
  if (exStyle & WS_EX_ACCEPTFILES) DragAcceptFiles(handle, true);
  if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
    SendMessage(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, window->id), handle);
  }
  if (style & WS_VISIBLE)
    ShowWindow(handle, SW_SHOW);
  else if (!window->topLevel)
    backend::ApplyVisibility(*window, false);
  SendMessage(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(frame.Width(), frame.Height()));
  SendMessage(handle, WM_MOVE, 0, MAKELPARAM(frame.left, frame.top));
  return window->alive ? handle : nullptr;
}

bool DestroyWindow(HWND handle) {
  const WindowPtr window = Find(handle);
  if (!window || window->destroying || handle == Desktop().handle) return false;
  window->destroying = true;
  ReturnFocusFrom(*window);
  ShowWindow(handle, SW_HIDE);
  if (GetCapture() == handle) SetCapture(nullptr);
  ForgetActive(handle);
  KillAllTimers(handle);
  SendMessage(handle, WM_DESTROY);
  DestroyEach(Desktop().children, [handle](HWND other) { return GetParent(other) == handle; });
  DestroyEach(window->children, [](HWND) { return true; });
  SendMessage(handle, WM_NCDESTROY);
  KillAllTimers(handle);
  if (window->menu) SetMenu(handle, nullptr);
  backend::Destroy(*window);
  ForgetFocus(handle);
  ReleaseWindow(*window);
  return true;
}

HWND SetParent(HWND child, HWND parent) {
  const WindowPtr window = Find(child);
  if (!window || window->topLevel || !IsWindow(parent) || IsWithin(child, parent)) return nullptr;
  std::erase(SiblingsOf(*window), child);
  const HWND old = std::exchange(window->parent, parent);
  MoveInList(*window, false);
  backend::ApplyParent(*window);
  return old;
}

bool ShowWindow(HWND handle, int command) {
  const WindowPtr window = Find(handle);
  if (!window) return false;
  const bool wasVisible = window->style & WS_VISIBLE;
  const bool show = command != SW_HIDE;
  if (!show && !wasVisible) return false;
  const std::optional<UINT> flags = ShowFlags(command, *window);
  ShowPlacement placement{flags.value_or(0)};
  switch (command) {
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
    case SW_SHOWNOACTIVATE: Restore(*window, placement); break;
    case SW_MAXIMIZE: Maximise(*window, placement); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: Minimise(*window); break;
  }
  if (!window->alive) return wasVisible;
  if (show != wasVisible) SendMessage(handle, WM_SHOWWINDOW, show);
  if (!window->alive) return wasVisible;
  if (flags) {
    if (!window->topLevel && !(window->exStyle & WS_EX_MDICHILD)) placement.flags |= SWP_NOACTIVATE | SWP_NOZORDER;
    const RECT& r = placement.rect;
    SetWindowPos(handle, HWND_TOP, r.left, r.top, r.Width(), r.Height(), placement.flags);
  }
  if (!show && window->alive) ReturnFocusFrom(*window);
  return wasVisible;
}

bool SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  const WindowPtr window = Find(handle);
  if (!window || !window->native) return false;
  // A window with neither parent nor owner keeps its place.
  if (!(flags & SWP_NOZORDER) && window->parent && (insertAfter == HWND_TOP || insertAfter == HWND_BOTTOM)) {
    MoveInList(*window, insertAfter == HWND_TOP);
    backend::Restack(*window, insertAfter == HWND_TOP);
  }
  const RECT old = window->frame;
  if (!(flags & SWP_FORCEMOVE) && x == old.left && y == old.top) flags |= SWP_NOMOVE;
  if (!(flags & SWP_FORCESIZE) && width == old.Width() && height == old.Height()) flags |= SWP_NOSIZE;
  if (flags & SWP_NOMOVE) x = old.left, y = old.top;
  if (flags & SWP_NOSIZE) width = old.Width(), height = old.Height();

  WINDOWPOS to{handle, insertAfter, x, y, std::max(width, 0), std::max(height, 0), flags};
  const bool changes = (flags & kUnchanged) != kUnchanged;
  if (changes && !(flags & SWP_NOSENDCHANGING)) SendMessage(handle, WM_WINDOWPOSCHANGING, 0, &to);
  const RECT moved{to.x, to.y, to.x + to.cx, to.y + to.cy};
  if ((to.flags & SWP_FRAMECHANGED) || !(to.flags & SWP_NOSIZE)) {
    SetFrame(*window, moved, &to);
  } else if (!(to.flags & SWP_NOMOVE)) {
    // A move alone keeps the frame's margins, and asks the procedure nothing.
    const RECT client = window->client;
    const int dx = moved.left - window->frame.left, dy = moved.top - window->frame.top;
    window->frame = moved;
    TakeClient(*window, {client.left + dx, client.top + dy, client.right + dx, client.bottom + dy});
  }
  if (!window->alive) return false;

  const bool activate = !(flags & SWP_NOACTIVATE) && !(window->exStyle & WS_EX_NOACTIVATE);
  if (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) {
    window->style = flags & SWP_SHOWWINDOW ? window->style | WS_VISIBLE : window->style & ~WS_VISIBLE;
    if (window->topLevel && (flags & SWP_SHOWWINDOW)) BringForward(*window);
    backend::ApplyVisibility(*window, activate);
  }
  if (activate && !window->topLevel) SendMessage(handle, WM_CHILDACTIVATE);
  if (activate && window->topLevel && (window->style & WS_VISIBLE)) SetForegroundWindow(handle);
  if (changes || (flags & SWP_FRAMECHANGED)) SendMessage(handle, WM_WINDOWPOSCHANGED, 0, &to);
  if (!(flags & SWP_NOREDRAW)) InvalidateRect(handle);
  return true;
}

void SetWindowFloating(HWND handle) {
  const WindowPtr window = Find(handle);
  if (!window || !window->topLevel) return;
  window->exStyle |= WS_EX_TOPMOST;
  if (window->native) backend::ApplyFloating(*window);
}

bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint) {
  return SetWindowPos(window, HWND_TOP, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

RECT GetRectInParent(HWND handle) {
  const WindowPtr window = Find(handle);
  return window ? window->frame : RECT{};
}

bool GetWindowRect(HWND handle, RECT* rect) {
  if (!rect) return false;
  *rect = GetRectInParent(handle);
  const WindowPtr window = Find(handle);
  if (window && !window->topLevel) {
    const POINT origin = ClientOrigin(window->parent);
    OffsetRect(rect, origin.x, origin.y);
  }
  return window != nullptr;
}

RECT GetClientRect(HWND handle) {
  const WindowPtr window = Find(handle);
  return window ? RECT{0, 0, window->client.Width(), window->client.Height()} : RECT{};
}

bool GetClientRect(HWND window, RECT* rect) {
  if (rect) *rect = GetClientRect(window);
  return rect && IsWindow(window);
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  const POINT source = ClientOrigin(from), target = ClientOrigin(to);
  for (UINT i = 0; i < count; ++i) points[i] = {points[i].x + source.x - target.x, points[i].y + source.y - target.y};
  return 0;
}

bool ClientToScreen(HWND window, POINT* point) {
  MapWindowPoints(window, nullptr, point, 1);
  return IsWindow(window);
}

bool ScreenToClient(HWND window, POINT* point) {
  MapWindowPoints(nullptr, window, point, 1);
  return IsWindow(window);
}

bool AdjustWindowRect(RECT* rect, DWORD style, bool hasMenu) {
  if (rect && hasMenu && !(style & WS_CHILD)) rect->top -= kMenuBarHeight;
  return rect != nullptr;
}

bool AdjustWindowRectEx(RECT* rect, DWORD style, bool hasMenu, DWORD) { return AdjustWindowRect(rect, style, hasMenu); }

HWND WindowFromPoint(POINT point) {
  // Pop-ups float above the rest, and an owned window above its owner, whatever was activated last.
  HWND best = nullptr;
  for (const HWND handle : Desktop().children) {
    const WindowPtr window = Find(handle);
    if ((window->style & (WS_VISIBLE | WS_MINIMIZE | WS_DISABLED)) != WS_VISIBLE) continue;
    if ((window->exStyle & WS_EX_TRANSPARENT) || !PtInRect(&window->frame, point)) continue;
    if (!best || IsChild(best, handle) || (window->IsTransientPopup() && !Find(best)->IsTransientPopup()))
      best = handle;
  }
  if (!best) return nullptr;
  HWND found = backend::WindowAt(*Find(best), point);
  for (HWND up = found; up && up != best; up = GetParent(up)) {
    if (!IsWindowEnabled(up)) found = GetParent(up);
  }
  return found;
}

bool EnableWindow(HWND handle, bool enable) {
  const WindowPtr window = Find(handle);
  if (!window) return false;
  const bool wasDisabled = window->style & WS_DISABLED;
  if (wasDisabled != enable) return wasDisabled;
  if (!enable) SendMessage(handle, WM_CANCELMODE);
  SetWindowLong(handle, GWL_STYLE, LONG(window->style ^ WS_DISABLED));
  const auto holds = [&](HWND other) {
    return IsWithin(handle, other) && GetTopLevelWindow(other) == GetTopLevelWindow(handle);
  };
  if (!enable && holds(GetFocus())) SetFocus(nullptr);
  if (!enable && holds(GetCapture())) ReleaseCapture();
  SendMessage(handle, WM_ENABLE, enable);
  if (!window->topLevel) InvalidateRect(handle);
  return wasDisabled;
}

void SetWindowModified(HWND handle, bool modified) {
  const WindowPtr window = Find(handle);
  if (window && std::exchange(window->modified, modified) != modified) backend::ApplyTitle(*window);
}

void RaiseToModalLevel(HWND handle) {
  if (const WindowPtr window = Find(handle); window && window->topLevel) backend::Restack(*window, true);
}
