// The window table, the class registry and the values that a window carries.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/platform/application.h"
#include "core/platform/controls.h"
#include "core/platform/windows/backend.h"

namespace platform {
namespace {

constexpr UINT_PTR kDesktopHandle = 0x10000;
constexpr UINT_PTR kHandleStep = 16;

struct WindowTable {
  WindowTable() {
    desktop->handle = reinterpret_cast<HWND>(kDesktopHandle);
    desktop->topLevel = true;
    desktop->style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    windows[desktop->handle] = desktop;
  }

  std::mutex mutex;  // Other threads ask whether a handle is live.
  std::unordered_map<HWND, WindowPtr> windows;
  WindowPtr desktop = std::make_shared<MacWindow>();
  UINT_PTR lastHandle = kDesktopHandle;
};

// Never destroyed: the destructors of static objects may still ask about their windows.
WindowTable& Table() {
  static auto* table = new WindowTable;
  return *table;
}

std::string UpperCase(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = char(std::toupper(BYTE(c)));
  return upper;
}

struct RegisteredClass {
  std::string name;
  WNDCLASS description;
};

std::map<std::string, RegisteredClass>& Classes() {
  static auto* classes = new std::map<std::string, RegisteredClass>;
  return *classes;
}

template <class T>
T ExtraValue(MacWindow& window, int offset, const T* replacement) {
  T old = 0;
  if (offset < 0 || offset + sizeof(T) > window.extraBytes.size()) return old;
  std::memcpy(&old, &window.extraBytes[offset], sizeof(T));
  if (replacement) std::memcpy(&window.extraBytes[offset], replacement, sizeof(T));
  return old;
}

LONG_PTR AccessValue(HWND handle, int index, const LONG_PTR* replacement) {
  const WindowPtr window = Find(handle);
  if (!window) return 0;
  const auto access = [&]<class T>(T& field) {
    const T old = field;
    if (replacement) field = T(*replacement);
    return LONG_PTR(old);
  };
  switch (index) {
    case GWLP_WNDPROC: return access(window->description.lpfnWndProc);
    case GWLP_HINSTANCE: return access(window->instance);
    case GWLP_HWNDPARENT: return LONG_PTR(window->parent);
    case GWLP_ID: return access(window->id);
    case GWL_STYLE: return access(window->style);
    case GWL_EXSTYLE: return access(window->exStyle);
    case GWLP_USERDATA: return access(window->userData);
    case GWLP_CONTROLDATA: return access(window->controlData);
    default: return ExtraValue(*window, index, replacement);
  }
}

bool IsNarrowValue(int index) { return index == GWL_ID || index == GWL_STYLE || index == GWL_EXSTYLE; }

}  // namespace

WindowPtr Find(HWND handle) {
  if (!handle) return nullptr;
  const std::lock_guard lock(Table().mutex);
  const auto found = Table().windows.find(handle);
  return found == Table().windows.end() ? nullptr : found->second;
}

MacWindow& Desktop() { return *Table().desktop; }

WindowPtr NewWindow() {
  auto window = std::make_shared<MacWindow>();
  const std::lock_guard lock(Table().mutex);
  window->handle = reinterpret_cast<HWND>(Table().lastHandle += kHandleStep);
  return Table().windows[window->handle] = window;
}

void ReleaseWindow(MacWindow& window) {
  std::erase(SiblingsOf(window), window.handle);
  window.alive = false;
  const std::lock_guard lock(Table().mutex);
  Table().windows.erase(window.handle);
}

std::vector<HWND>& SiblingsOf(const MacWindow& window) {
  const WindowPtr parent = window.topLevel ? nullptr : Find(window.parent);
  return parent ? parent->children : Desktop().children;
}

bool IsWithin(HWND ancestor, HWND window) { return window && (ancestor == window || IsChild(ancestor, window)); }

bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](BYTE x, BYTE y) { return std::toupper(x) == std::toupper(y); });
}

int CopyText(std::string_view text, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  const size_t count = text.copy(buffer, size - 1);
  buffer[count] = 0;
  return int(count);
}

void RegisterBuiltInClass(const char* name, WNDPROC procedure, UINT style, HBRUSH background) {
  constexpr UINT kBuiltInClassSize = 72;
  const WNDCLASS description{.cbSize = kBuiltInClassSize,
                             .style = style,
                             .lpfnWndProc = procedure,
                             .hbrBackground = background,
                             .lpszClassName = name};
  RegisterClass(&description);
}

}  // namespace platform

using platform::Find;

bool RegisterClass(const WNDCLASS* description) {
  auto& entry = platform::Classes()[platform::UpperCase(description->lpszClassName)];
  entry = {description->lpszClassName, *description};
  entry.description.lpszClassName = entry.name.c_str();
  return true;
}

bool FindClass(HINSTANCE, TextArg name, WNDCLASS* description) {
  const auto found = platform::Classes().find(platform::UpperCase(name));
  if (found == platform::Classes().end()) return false;
  if (description) *description = found->second.description;
  return true;
}

std::string GetClassNameStr(HWND handle) {
  // A class name is read through a 256-byte buffer, so callers never see more than 255 bytes of it.
  constexpr size_t kLongestClassName = 255;
  const auto window = Find(handle);
  return window ? window->className.substr(0, kLongestClassName) : "";
}

int GetClassName(HWND window, char* buffer, int size) {
  return platform::CopyText(GetClassNameStr(window), buffer, std::max(size, 0));
}

bool IsWindow(HWND window) { return Find(window) != nullptr; }
bool IsOnWindowThread(HWND window) { return IsWindow(window) && platform::OnMainThread(); }

LONG_PTR GetWindowLongPtr(HWND window, int index) { return platform::AccessValue(window, index, nullptr); }
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  return platform::AccessValue(window, index, &value);
}

LONG GetWindowLong(HWND handle, int index) {
  if (platform::IsNarrowValue(index)) return LONG(GetWindowLongPtr(handle, index));
  const auto window = Find(handle);
  return window ? platform::ExtraValue<LONG>(*window, index, nullptr) : 0;
}

LONG SetWindowLong(HWND handle, int index, LONG value) {
  const auto window = Find(handle);
  if (!window) return 0;
  if (!platform::IsNarrowValue(index)) return platform::ExtraValue(*window, index, &value);
  const LONG old = LONG(SetWindowLongPtr(handle, index, value));
  if (index == GWL_ID) return old;
  if (index == GWL_STYLE && window->topLevel && ((old ^ value) & WS_THICKFRAME))
    platform::backend::ApplyGeometry(*window);
  const STYLESTRUCT change{DWORD(old), DWORD(value)};
  SendMessage(handle, WM_STYLECHANGED, WPARAM(index), &change);
  return old;
}

void* GetProp(HWND handle, TextArg name) {
  const auto window = Find(handle);
  if (!window) return nullptr;
  const auto found = window->properties.find(std::string_view(name));
  return found == window->properties.end() ? nullptr : found->second;
}

bool SetProp(HWND handle, TextArg name, void* value) {
  const auto window = Find(handle);
  if (window) window->properties[std::string(name)] = value;
  return window != nullptr;
}

void* RemoveProp(HWND handle, TextArg name) {
  void* value = GetProp(handle, name);
  if (const auto window = Find(handle)) window->properties.erase(std::string(name));
  return value;
}

void RemoveAllProps(HWND handle) {
  if (const auto window = Find(handle)) window->properties.clear();
}

bool SetWindowText(HWND window, TextArg text) {
  return SendMessage(window, WM_SETTEXT, 0, std::string(text).c_str()) != 0;
}

int GetWindowText(HWND window, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  SendMessage(window, WM_GETTEXT, size, buffer);
  return int(std::strlen(buffer));
}

std::string GetWindowText(HWND window) {
  std::string text(std::max<LRESULT>(SendMessage(window, WM_GETTEXTLENGTH), 0) + 1, 0);
  text.resize(GetWindowText(window, text.data(), int(text.size())));
  return text;
}

std::string GetDlgItemStr(HWND window, int id) { return GetWindowText(id > 0 ? GetDlgItem(window, id) : window); }
void SetDlgItemStr(HWND window, int id, TextArg text) { SetWindowText(id > 0 ? GetDlgItem(window, id) : window, text); }

HWND GetDesktopWindow() {
  platform::MacWindow& desktop = platform::Desktop();
  GetDisplayUnionRect(&desktop.frame, true);
  desktop.client = desktop.frame;
  return desktop.handle;
}

HWND GetParent(HWND handle) {
  const auto window = Find(handle);
  return window ? window->parent : nullptr;
}

HWND GetWindow(HWND handle, UINT relation) {
  const auto window = Find(handle);
  if (!window) return nullptr;
  if (relation == GW_OWNER) return window->parent;
  if (relation == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
  const std::vector<HWND>& siblings = platform::SiblingsOf(*window);
  const auto place = std::ranges::find(siblings, handle);
  if (place == siblings.end()) return nullptr;
  switch (relation) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return place + 1 == siblings.end() ? nullptr : place[1];
    case GW_HWNDPREV: return place == siblings.begin() ? nullptr : place[-1];
    default: return nullptr;
  }
}

HWND GetTopWindow(HWND window) { return window ? GetWindow(window, GW_CHILD) : GetDesktopWindow(); }

HWND GetTopLevelWindow(HWND handle) {
  auto window = Find(handle);
  while (window && !window->topLevel) window = Find(window->parent);
  return window ? window->handle : nullptr;
}

HWND GetDlgItem(HWND parent, int id) {
  const auto window = Find(parent);
  if (!window) return nullptr;
  const auto found = std::ranges::find(window->children, id, GetDlgCtrlID);
  return found == window->children.end() ? nullptr : *found;
}

int GetDlgCtrlID(HWND window) { return GetWindowLong(window, GWL_ID); }

bool IsChild(HWND parent, HWND window) {
  while ((window = GetParent(window))) {
    if (window == parent) return true;
  }
  return false;
}

// Up through parents and owners alike: a window owned by a hidden window is hidden with it.
bool IsWindowVisible(HWND handle) {
  for (auto window = Find(handle); window && (window->style & WS_VISIBLE);) {
    auto up = Find(window->parent);
    if (!up) return true;
    window = std::move(up);
  }
  return false;
}

bool IsWindowEnabled(HWND window) { return IsWindow(window) && !(GetWindowLong(window, GWL_STYLE) & WS_DISABLED); }
bool IsIconic(HWND window) { return GetWindowLong(window, GWL_STYLE) & WS_MINIMIZE; }
bool IsZoomed(HWND window) { return GetWindowLong(window, GWL_STYLE) & WS_MAXIMIZE; }

LRESULT NotifyParent(HWND control, int code) {
  return SendMessage(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), control);
}

HDROP MakeFileDrop(TextArg path) { return reinterpret_cast<HDROP>(new std::string(path)); }
void DragFinish(HDROP drop) { delete reinterpret_cast<std::string*>(drop); }
std::string DragQueryFile(HDROP drop) { return drop ? *reinterpret_cast<std::string*>(drop) : ""; }

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
  constexpr UINT kAskCount = 0xFFFFFFFF;
  if (index == kAskCount) return 1;
  const std::string path = DragQueryFile(drop);
  return buffer ? platform::CopyText(path, buffer, size) : UINT(path.size()) + 1;
}
