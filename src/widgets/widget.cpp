#include "widgets/widget.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "core/base/strings.h"
#include "core/platform/instance.h"
#include "core/platform/menu.h"
#include "core/prefs/prefs.h"
#include "widgets/cursors.h"
#include "widgets/layout/layout.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/paint/painter.h"
#include "widgets/timer.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

constexpr char kInstanceProperty[] = "WidgetInstance";
// The procedure an adopted window had before its widget came; kept on the window so that it outlives the widget.
constexpr char kAdoptedProcedureProperty[] = "WidgetAdoptedProcedure";
constexpr char kPlainClass[] = "Widget";

HWND mainWindow = nullptr;

// A widget reads its window's class name through a 64-byte buffer: at most 63 characters of it.
std::string WindowClassName(HWND window) { return GetClassNameStr(window).substr(0, 63); }

}  // namespace

HWND AppMainWindow() { return IsWindow(mainWindow) ? mainWindow : nullptr; }
void SetAppMainWindow(HWND window) { mainWindow = window; }

bool RegisterWidgetClass(const char* name, WNDPROC procedure) {
  WNDCLASS description;
  if (FindClass(nullptr, name, &description)) return true;
  description = {.style = CS_DBLCLKS,
                 .lpfnWndProc = procedure,
                 .hInstance = AppInstance(),
                 .hCursor = LoadAppCursor(IDC_ARROW),
                 .hbrBackground = GetStockObject(NULL_BRUSH),
                 .lpszClassName = name};
  return RegisterClass(&description);
}

IPoint WindowSizeForClient(HWND window, IPoint client) {
  RECT rect{0, 0, client.x, client.y};
  AdjustWindowRect(&rect, GetWindowLong(window, GWL_STYLE), GetMenu(window) != nullptr);
  return {rect.Width(), rect.Height()};
}

Widget::Widget(Widget* parent, const char* windowClass, int flags)
    : Widget(windowClass, parent ? parent->window : nullptr, flags) {}

Widget::Widget(const char* windowClass, HWND parent, int flags, HWND owner)
    : parentWindow(parent  ? parent
                   : owner ? owner
                           : AppMainWindow()) {
  DWORD style = WS_CLIPCHILDREN;
  if (parent) {
    style |= WS_CHILD | WS_VISIBLE;
  } else {
    if (parentWindow || flags & kFrameless) style |= WS_POPUP;
    if (!(flags & kFrameless)) style |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  }
  if (windowClass) SetProperty("class", windowClass);
  const char* className = windowClass ? windowClass : kPlainClass;
  if (WNDCLASS known; !FindClass(nullptr, className, &known)) {
    RegisterToolkitClasses();
    RegisterWidgetClass(className, HandleMessage<Widget>);
  }
  const DWORD exStyle = flags & kNoActivate ? WS_EX_NOACTIVATE | WS_EX_TOPMOST : 0;
  window = CreateWindowEx(exStyle, className, {}, style, 0, 0, 0, 0, parentWindow, nullptr, nullptr, this);
  Attach();
}

Widget::Widget(WindowRef ref)
    : window(ref.window), parentWindow(::GetParent(ref.window)), controlId(GetWindowLong(ref.window, GWL_ID)) {
  SetProperty("class", WindowClassName(window));
  if (ref.text) SetDescription(ref.text);
  tabStop = Style() & WS_TABSTOP;
  Attach();
}

void Widget::Attach() {
  if (Widget* parent = GetParent()) {
    doubleDensity = parent->doubleDensity;
    scale = parent->scale;
    font = parent->font;
    if (controlId == 0) SetControlId(parent->nextChildId_++);
  } else {
    doubleDensity = GetWindowBackingScale(window) > 1;
    font.size = InterfaceFontSize();
  }
  previousScale = scale;
  lastSize_ = Size();
  SetProp(window, kInstanceProperty, this);
  hoverTimer_ = std::make_unique<Timer>(window, [this] { CheckHover(); });
}

Widget::~Widget() {
  Emit(&Destroyed);
  if (cursorShape_ == CursorShape::Hidden) ShowCursor(true);
  if (Bound(window) != this) return;
  Unbind();
  DestroyWindow(window);
}

void Widget::Unbind() { RemoveProp(window, kInstanceProperty); }

Widget* Widget::Bound(HWND window) { return static_cast<Widget*>(GetProp(window, kInstanceProperty)); }

namespace {

// Stands before the own procedure of a window adopted by Widget::FromWindow, to free its widget at the window's end.
LRESULT AdoptedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto own = reinterpret_cast<WNDPROC>(GetProp(window, kAdoptedProcedureProperty));
  const LRESULT result =
      own ? CallWindowProc(own, window, message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
  if (message != WM_NCDESTROY) return result;
  RemoveProp(window, kAdoptedProcedureProperty);
  if (auto* widget = static_cast<Widget*>(RemoveProp(window, kInstanceProperty)); widget && widget->deleteWithWindow)
    delete widget;
  return result;
}

}  // namespace

// The window owns the widget made here: it goes when the window does, unless `deleteWithWindow` is cleared.
Widget* Widget::FromWindow(HWND window) {
  if (Widget* widget = Bound(window)) return widget;
  if (!IsWindow(window)) return nullptr;
  auto* widget = new Widget(WindowRef{window});
  const LONG_PTR own = SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AdoptedProcedure));
  SetProp(window, kAdoptedProcedureProperty, reinterpret_cast<void*>(own));
  return widget;
}

LRESULT Widget::Dispatch(Widget* (*make)(WindowRef), HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    // With a creation parameter a widget's constructor is making the window, and binds itself afterwards.
    const auto* creation = reinterpret_cast<const CREATESTRUCT*>(lParam);
    if (creation->lpCreateParams) return 0;
    return make({window, creation->lpszName})->ProcessMessage(message, wParam, lParam);
  }
  Widget* widget = Bound(window);
  if (!widget) return DefWindowProc(window, message, wParam, lParam);
  const LRESULT result = widget->ProcessMessage(message, wParam, lParam);
  if (message != WM_DESTROY) return result;
  if (Bound(window) == widget) {
    widget->Unbind();
    if (widget->deleteWithWindow) delete widget;
  }
  return 0;
}

LRESULT Widget::ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT) SetDescription(MessageText(lParam));
  // A native field reports Return to its parent instead of passing the key through its own procedure.
  if (Widget* field = message == WM_COMMAND && HIWORD(wParam) == EN_RETURN ? Bound(HWND(lParam)) : nullptr)
    return field->ProcessMessage(WM_KEYDOWN, VK_RETURN, 0);
  if (const auto [first, last] = messageHooks_.equal_range(message); first != last) {
    const WidgetPtr alive(this);
    for (const auto& [number, hook] : std::vector<std::pair<UINT, MessageHandler>>(first, last))
      if (hook(wParam, lParam) || !alive) return 0;
  }
  return WindowProc(message, wParam, lParam);
}

void Widget::AddMessageHandler(UINT message, MessageHandler handler) {
  messageHooks_.emplace(message, std::move(handler));
}

void Widget::RunReported(int code, const std::function<void()>& call) {
  const UIEventScope scope(*this, code);
  call();
}

void Widget::SendCommand(int code) { SendMessage(parentWindow, WM_COMMAND, MAKEWPARAM(controlId, code), window); }

LRESULT Widget::AnswerText(std::string_view text, UINT message, WPARAM capacity, LPARAM buffer) {
  if (message == WM_GETTEXT && buffer && capacity) CopyStringN(reinterpret_cast<char*>(buffer), text, int(capacity));
  return LRESULT(text.size());
}

std::string_view Widget::MessageText(LPARAM text) { return TextArg(reinterpret_cast<const char*>(text)); }

void Widget::SetGeometry(IPoint size, IPoint position) {
  size = ConstrainSize(size);
  // The repaint is left to the size event, which invalidates a widget that has painted.
  UINT flags = SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE;
  if (position == kKeep) flags |= SWP_NOMOVE;
  if (size == kKeep) {
    flags |= SWP_NOSIZE;
  } else if (!IsChild()) {
    size = WindowSizeForClient(window, size);
  }
  SetWindowPos(window, HWND_TOP, position.x, position.y, size.x, size.y, flags);
}

IPoint Widget::SizeHint() { return layout ? layout->SizeHint() : IPoint{}; }

IPoint Widget::ConstrainSize(IPoint size) const {
  if (size == kKeep) return size;
  const auto limit = [](int value, int least, int most) {
    return most == -1 ? std::max(value, least) : std::min(std::max(value, least), most);
  };
  return {limit(size.x, minSize.x, maxSize.x), limit(size.y, minSize.y, maxSize.y)};
}

IPoint Widget::NaturalSize() {
  if (minSize.x && minSize.y) return minSize;
  const IPoint hint = SizeHint();
  return {minSize.x ? minSize.x : hint.x, minSize.y ? minSize.y : hint.y};
}

void Widget::SetFixedSize(IPoint size) {
  minSize = maxSize = size;
  Resize(size);
}

void Widget::SetFixedWidth(int width) {
  minSize.x = maxSize.x = width;
  SetWidth(width);
}

void Widget::SetWidth(int width) {
  if (width != Width()) Resize({width, ClientRect().Height()});
}

void Widget::SetHeight(int height) {
  if (height != Height()) Resize({ClientRect().Width(), height});
}

void Widget::EqualizeWidths(const std::vector<Widget*>& widgets) {
  int width = 0;
  for (Widget* widget : widgets) width = std::max({width, widget->Width(), widget->NaturalSize().x});
  for (Widget* widget : widgets) widget->SetFixedWidth(width);
}

void Widget::CenterOnDisplay() {
  const MvRect display = DisplayRectAt(ToScreen({}));
  SetGeometry(kKeep, {display.left + (display.Width() - Width()) / 2, display.top + (display.Height() - Height()) / 2});
}

IPoint Widget::Size() const {
  const MvRect rect = Bounds();
  return {rect.Width(), rect.Height()};
}

MvRect Widget::ClientRect() const { return ToMvRect(GetClientRect(window)); }
MvRect Widget::Bounds() const { return ToMvRect(GetRectInParent(window)); }

MvRect Widget::ScreenRect() const {
  RECT rect{};
  GetWindowRect(window, &rect);
  return ToMvRect(rect);
}

IPoint Widget::ToScreen(IPoint client) const {
  POINT point{client.x, client.y};
  ClientToScreen(window, &point);
  return {point.x, point.y};
}

IPoint Widget::FromScreen(IPoint screen) const { return screen - ToScreen({}); }
IPoint Widget::PointerPos() const { return FromScreen(PointerScreenPos()); }

void Widget::SetScale(float newScale) {
  previousScale = std::exchange(scale, newScale);
  font.size = Scaled(InterfaceFontSize());
}

void Widget::SetLayout(std::shared_ptr<WidgetLayout> newLayout) {
  layout = std::move(newLayout);
  UpdateLayout();
}

void Widget::UpdateLayout() {
  if (const auto current = layout) {
    current->area = ClientRect();
    current->Layout();
  }
}

void Widget::SetEnabled(bool enabled) { EnableWindow(window, enabled); }

void Widget::SetVisible(bool visible) {
  if (visible == IsVisible()) return;
  if (visible) UpdateLayout();
  ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
}

Color Widget::GetBackgroundColor() const { return background.IsSet() ? background : ThemeColor(UiColor::UIBackground); }

void Widget::SetFocus() {
  if (!HasFocus()) ::SetFocus(window);
}

bool Widget::HasFocus() const { return GetFocus() == window; }

void Widget::SetToolTip(const WidgetToolTip& tip) {
  toolTip = tip;
  SetWindowToolTip(window, toolTip.text.c_str(), toolTip.detail.c_str());
}

void Widget::SetToolTip(std::string_view text, std::string_view detail) {
  SetToolTip(WidgetToolTip{std::string(text), std::string(detail)});
}

bool Widget::IsEnabled() const { return IsWindowEnabled(window); }
bool Widget::IsVisible() const { return Style() & WS_VISIBLE; }
bool Widget::IsChild() const { return Style() & WS_CHILD; }
DWORD Widget::Style() const { return GetWindowLong(window, GWL_STYLE); }
void Widget::ChangeStyle(DWORD remove, DWORD add) { SetWindowLong(window, GWL_STYLE, LONG((Style() & ~remove) | add)); }

void Widget::SetControlId(int id) {
  controlId = id;
  if (IsChild()) SetWindowLong(window, GWL_ID, id);
}

void Widget::SetProperty(std::string_view name, std::string_view value) { properties_[std::string(name)] = value; }

std::string Widget::GetProperty(std::string_view name) const {
  const auto found = properties_.find(name);
  return found == properties_.end() ? "" : found->second;
}

std::string Widget::GetClassName() const {
  if (std::string name = GetProperty("class"); !name.empty()) return name;
  if (std::string name = WindowClassName(window); name != kPlainClass) return name;
  const std::unique_ptr<char, void (*)(void*)> type(
      abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, nullptr), std::free);
  return type ? type.get() : kPlainClass;
}

std::string Widget::GetText() const {
  std::string text(SendMessage(window, WM_GETTEXTLENGTH), '\0');
  SendMessage(window, WM_GETTEXT, text.size() + 1, text.data());
  return text;
}

void Widget::SetTitle(std::string_view title) { SendMessage(window, WM_SETTEXT, 0, std::string(title).c_str()); }

// A sibling window without a widget ends a walk: first the siblings after this one (before it, backwards), then from
// the first (last) sibling round to this one. The focus stays where it is when neither finds an eligible widget.
void Widget::FocusNextSibling(bool backwards) {
  const auto eligible = [](const Widget* widget) {
    return widget->tabStop && widget->IsEnabled() && widget->IsVisible();
  };
  for (HWND sibling = GetWindow(window, backwards ? GW_HWNDPREV : GW_HWNDNEXT); sibling;
       sibling = GetWindow(sibling, backwards ? GW_HWNDPREV : GW_HWNDNEXT)) {
    Widget* widget = Bound(sibling);
    if (!widget) break;
    if (eligible(widget)) return widget->SetFocus();
  }
  for (HWND sibling = GetWindow(window, backwards ? GW_HWNDLAST : GW_HWNDFIRST); sibling && sibling != window;
       sibling = GetWindow(sibling, backwards ? GW_HWNDPREV : GW_HWNDNEXT)) {
    Widget* widget = Bound(sibling);
    if (!widget) return;
    if (eligible(widget)) return widget->SetFocus();
  }
}

void Widget::Repaint() {
  const Widget* parent = GetParent();
  const bool now = painted || !parent || parent->painted;
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | (now ? RDW_UPDATENOW : 0));
}

void Widget::Repaint(const MvRect& area) {
  const Widget* parent = GetParent();
  const bool now = painted || !parent || parent->painted;
  const RECT rect = ToRECT(area);
  RedrawWindow(window, &rect, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | (now ? RDW_UPDATENOW : 0));
}

void Widget::Invalidate() { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN); }

PopupMenu& Widget::ContextMenu() {
  if (!popupMenu_) popupMenu_ = std::make_unique<PopupMenu>(this);
  return *popupMenu_;
}

void Widget::ShowActions(IPoint pos) {
  const MenuItems actions = GetActions(pos);
  ContextMenu().SetItems(actions);
  if (!actions.empty()) ContextMenu().Show();
}

void Widget::PaintEvent() { Painter(this).Fill(ClientRect(), GetBackgroundColor()); }

void Widget::EnableEvent() {
  if (IsChild()) Repaint();
}
