// The base of every control, panel and dialog. Main thread only.
//
// A widget is bound to one window. Deleting the widget destroys the window, and destroying the window deletes the
// widget, so children are made with Add<T>() or new and never deleted by hand:
//
//   auto* go = Add<PushButton>("Go"_tr);
//   Connect(go, &PushButton::Clicked, [this] { Solve(); });
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/signaller.h"
#include "core/math/color.h"
#include "core/math/ipoint.h"
#include "core/math/rect.h"
#include "core/platform/controls.h"
#include "core/platform/input.h"
#include "widgets/menus/menu_item.h"
#include "widgets/paint/font.h"

class PopupMenu;
class Timer;
class WidgetLayout;

// Messages of the application's own.
inline constexpr UINT kMsgEditorChanged = 1471;   ///< to the parent of an Editor that nobody listens to
inline constexpr UINT kMsgForwardedWheel = 3840;  ///< the wheel, sent on to the window under the pointer
inline constexpr UINT kMsgEnterText = 3860;       ///< sets a field's text as if the user had typed it
inline constexpr UINT kMsgBuildContextMenu = 3872;
inline constexpr UINT kMsgLastContextMenu = 3881;

enum class MouseButton { None, Left, Middle, Right };

enum class CursorShape {
  Default,
  Hidden,
  Arrow,
  Move,
  SizeWE,
  SizeNS,
  SizeNWSE,
  SizeNESW,
  Text,
  Up,
  SplitCross,
  Zoom,
  Cross,
  ItemDrag,
  PaneDrag
};

enum class TextAlign { Left, Center, Right };

/// A window that exists already, such as a dialog template's control, and the text it was created with.
struct WindowRef {
  HWND window;
  const char* text = nullptr;
};

struct WidgetToolTip {
  std::string text;
  std::string detail = {};  ///< shown instead while Shift or Control is held
};

constexpr RECT ToRECT(const MvRect& r) { return {r.left, r.top, r.right, r.bottom}; }
constexpr MvRect ToMvRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

/// The application's main window, which owns top-level widgets; null until it exists.
HWND AppMainWindow();
void SetAppMainWindow(HWND window);

class Widget : public Signaller {
 public:
  struct Event {
    bool accepted = false;  ///< set by a handler that claims the event
  };
  struct InputEvent : Event {
    enum Modifier { kControl = 1, kShift = 2, kAlt = 4 };
    int modifiers = 0;
    bool Control() const { return modifiers & kControl; }
    bool Shift() const { return modifiers & kShift; }
    bool Alt() const { return modifiers & kAlt; }  ///< never set in mouse button and move events
  };
  struct MouseEvent : InputEvent {
    MouseButton button = MouseButton::None;
    IPoint screenPos, pos;
    IPoint pressScreenPos, pressPos;  ///< of the latest button press
    bool Left() const { return button == MouseButton::Left; }
    bool Middle() const { return button == MouseButton::Middle; }
    bool Right() const { return button == MouseButton::Right; }
  };
  struct WheelEvent : InputEvent {
    int delta = 0;  ///< -120 to 120
    IPoint screenPos, pos;
  };
  struct KeyEvent : InputEvent {
    int key = 0;  ///< VK_ code
  };
  struct ShowMenuEvent : InputEvent {
    IPoint screenPos, pos;
  };
  struct SizeEvent : Event {
    IPoint size, oldSize;
  };
  struct DragEvent : Event {
    struct IPayload {
      virtual ~IPayload() = default;
    };
    MouseEvent mouse;
    Widget* source = nullptr;
    IPayload* payload = nullptr;
  };
  /// Returns true to consume the message.
  using MessageHandler = std::function<bool(WPARAM, LPARAM)>;

  enum Flags { kNoActivate = 1, kFrameless = 2 };
  /// As a size or position: keep the present one. As a maximum: no limit.
  static constexpr IPoint kKeep{-1, -1};

  // Signals.
  static void Destroyed() {}
  static void Closed() {}
  static void Activated() {}
  static void Resized(const IPoint&) {}

  /// Without a parent the widget is a hidden top-level window owned by the main window.
  explicit Widget(Widget* parent = nullptr, const char* windowClass = nullptr, int flags = 0);
  /// For a parent that is a plain window. A null class is "Widget". Without a parent, `owner` replaces the main window.
  Widget(const char* windowClass, HWND parent, int flags = 0, HWND owner = nullptr);
  explicit Widget(WindowRef ref);
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;
  ~Widget() override;

  /// Makes a child: `T(args..., this)`.
  template <typename T, typename... Args>
  T* Add(Args&&... args) {
    return new T(std::forward<Args>(args)..., this);
  }
  /// The widget of a window, or of its control `id`, when it is a T; otherwise null.
  template <typename T = Widget>
  static T* Find(HWND window, int id = -1) {
    return dynamic_cast<T*>(Bound(id == -1 ? window : GetDlgItem(window, id)));
  }
  /// Binds a plain widget to a window that has none.
  static Widget* FromWindow(HWND window);
  /// The procedure of a window class whose template controls become T(WindowRef).
  template <typename T>
  static LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Dispatch([](WindowRef ref) -> Widget* { return new T(ref); }, window, message, wParam, lParam);
  }
  LRESULT ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void AddMessageHandler(UINT message, MessageHandler handler);

  // Geometry. Sizes given to a top-level widget are client sizes.
  virtual void Resize(IPoint size) { SetGeometry(size, kKeep); }
  virtual void SetGeometry(IPoint size, IPoint position);
  virtual IPoint SizeHint();
  virtual IPoint ConstrainSize(IPoint size) const;
  /// The minimum size where there is one, else the hint.
  IPoint NaturalSize();
  void SetBounds(const MvRect& r) { SetGeometry({r.Width(), r.Height()}, {r.left, r.top}); }
  void SetFixedSize(IPoint size);
  void SetFixedWidth(int width);
  void SetWidth(int width);
  void SetHeight(int height);
  static void EqualizeWidths(const std::vector<Widget*>& widgets);
  /// For top-level widgets.
  void CenterOnDisplay();
  IPoint Size() const;
  int Width() const { return Size().x; }
  int Height() const { return Size().y; }
  MvRect ClientRect() const;
  MvRect ScreenRect() const;
  /// In the parent's client coordinates.
  MvRect Bounds() const;
  IPoint ToScreen(IPoint client) const;
  IPoint FromScreen(IPoint screen) const;
  /// The pointer, in client coordinates.
  IPoint PointerPos() const;
  bool Contains(IPoint p) const { return ClientRect().Contains(p.x, p.y); }
  int Scaled(double pixels) const { return int(pixels * scale + 0.5); }
  /// The layout unit: the height of a button or a row.
  int Unit() const { return Scaled(20); }
  void SetScale(float newScale);
  /// Takes over the layout and lays it out.
  void SetLayout(std::shared_ptr<WidgetLayout> newLayout);
  void UpdateLayout();

  // State.
  virtual FontSpec Font() const { return font; }
  virtual void SetEnabled(bool enabled);
  virtual void SetVisible(bool visible);
  virtual void SetBackgroundColor(Color color) { background = color; }
  virtual Color GetBackgroundColor() const;
  virtual void SetFocus();
  virtual bool HasFocus() const;
  virtual void SetToolTip(const WidgetToolTip& tip);
  void SetToolTip(std::string_view text, std::string_view detail = {});
  virtual WidgetToolTip GetToolTip(IPoint) { return toolTip; }
  virtual WidgetToolTip GetChildToolTip(Widget* child, IPoint pos) { return child->GetToolTip(pos); }
  bool IsEnabled() const;
  bool IsVisible() const;
  bool IsChild() const;
  DWORD Style() const;
  void ChangeStyle(DWORD remove, DWORD add);
  void SetControlId(int id);
  Widget* GetParent() const { return Bound(parentWindow); }
  void SetProperty(std::string_view name, std::string_view value);
  std::string GetProperty(std::string_view name) const;
  /// What the command port calls this widget.
  void SetDescription(std::string_view text) { SetProperty("description", text); }
  std::string GetClassName() const;
  /// The window text; for a top-level widget, the title.
  std::string GetText() const;
  void SetTitle(std::string_view title);
  void FocusNextSibling(bool backwards);

  /// Paints at once, unless nothing is on screen yet; the whole window, or only `area`.
  void Repaint();
  void Repaint(const MvRect& area);
  /// Paints soon.
  void Invalidate();

  void CaptureMouse();
  bool HasCapture() const;
  void GrabMouse(CursorShape shape);
  void ReleaseMouse();
  static HCURSOR CursorForShape(CursorShape shape);

  PopupMenu& ContextMenu();
  /// Shows GetActions(pos) at the pointer: all that most ContextMenuEvent overrides need do.
  void ShowActions(IPoint pos);

  // Events.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefaultMessage(UINT message, WPARAM wParam, LPARAM lParam);
  virtual CursorShape CursorAt() { return CursorShape::Default; }
  virtual void ResizeEvent(SizeEvent&) {}
  virtual void MoveEvent() {}
  virtual void PaintEvent();
  virtual void MouseWheelEvent(WheelEvent&) {}
  virtual void MousePressEvent(MouseEvent&) {}
  virtual void MouseReleaseEvent(MouseEvent&) {}
  virtual void MouseMoveEvent(MouseEvent&) {}
  virtual void MouseDoubleClickEvent(MouseEvent&) {}
  virtual void KeyPressEvent(KeyEvent&) {}
  virtual void KeyReleaseEvent(KeyEvent&) {}
  virtual void MouseEnterEvent() {}
  virtual void MouseLeaveEvent() {}
  virtual void DragEnterEvent(DragEvent&) {}
  virtual void DragMoveEvent(DragEvent&) {}
  virtual void DragLeaveEvent(DragEvent&) {}
  virtual void DropEvent(DragEvent&) {}
  virtual void EnableEvent();
  virtual void FocusInEvent() {}
  virtual void FocusOutEvent() {}
  virtual void CloseEvent(Event&) {}
  virtual void ActivateEvent() {}
  virtual void ContextMenuEvent(ShowMenuEvent&) {}
  /// The context menu for a point; kKeep asks for every action.
  virtual MenuItems GetActions(IPoint) { return {}; }
  /// A notification of this control's that its parent was sent by another, as a Win32 dialog is sent one once a
  /// control was set for the user (the command port does so): a control that tells its listeners instead of its
  /// parent tells them, as when the user chose. Never called for one that the control sent itself.
  virtual void NotifiedToParent(int /*code*/) {}

  HWND window = nullptr;
  HWND parentWindow = nullptr;  ///< the parent, or a top-level widget's owner
  int controlId = 0;
  float scale = 1, previousScale = 1;
  IPoint minSize{0, 0}, maxSize = kKeep;  ///< client sizes
  FontSpec font;
  Color background = Color::Unset();
  WidgetToolTip toolTip;
  std::shared_ptr<WidgetLayout> layout;
  HDC paintDC = nullptr;  ///< during PaintEvent
  bool doubleDensity = false;
  bool hovering = false;
  bool painted = false;
  bool doubleClicks = true;  ///< when off, a double click is a press and a release
  bool tabStop = false;
  bool acceptsDrops = false;
  bool deleteWithWindow = true;  ///< clear it for a widget on the stack or held by a smart pointer

 protected:
  /// Reports a user action: emits the signal, told to the command port too, or without listeners sends the parent
  /// WM_COMMAND with `code`. A listener may delete this widget.
  template <typename... Params, typename... Args>
  void Notify(int code, void (*signal)(Params...), Args&&... args) {
    if (!HasListeners(signal)) return SendCommand(code);
    EmitReported(code, signal, std::forward<Args>(args)...);
  }
  /// Emits a signal that stands for the notification `code`: the command port is told when each listener starts and
  /// when it ends. A listener may delete this widget; the listeners after it are then not called.
  template <typename... Params, typename... Args>
  void EmitReported(int code, void (*signal)(Params...), Args&&... args) {
    EmitThrough(
        signal, [this, code](const std::function<void()>& call) { RunReported(code, call); }, args...);
  }
  void RunReported(int code, const std::function<void()>& call);
  void SendCommand(int code);
  /// Offers a key to the dialog widget that holds this one; false when there is none.
  bool PassKeyToDialog(int key);
  /// The answer to WM_GETTEXT or WM_GETTEXTLENGTH for a widget that keeps its own text.
  static LRESULT AnswerText(std::string_view text, UINT message, WPARAM capacity, LPARAM buffer);
  /// The text of WM_SETTEXT and the like; empty for null.
  static std::string_view MessageText(LPARAM text);

 private:
  static Widget* Bound(HWND window);
  static LRESULT Dispatch(Widget* (*make)(WindowRef), HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Attach();
  void Unbind();
  void HandleSize();
  bool HandleKeyDown(UINT message, int key);
  bool HandleMouse(UINT& message, WPARAM wParam, LPARAM lParam);
  void CheckHover();
  void RestoreCursor(CursorShape shape);

  int nextChildId_ = 1;
  CursorShape cursorShape_ = CursorShape::Arrow;
  IPoint lastSize_;
  std::map<std::string, std::string, std::less<>> properties_;
  std::multimap<UINT, MessageHandler> messageHooks_;
  std::unique_ptr<Timer> hoverTimer_;
  std::unique_ptr<PopupMenu> popupMenu_;
};

/// A pointer that becomes null when its widget goes. Hold one across any call that may delete the widget.
template <typename T = Widget>
class WidgetPtr {
 public:
  WidgetPtr(T* widget = nullptr) : widget_(widget), window_(widget ? widget->window : nullptr) {}
  T* get() const { return widget_ && Widget::Find<T>(window_) == widget_ ? widget_ : nullptr; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get(); }

 private:
  T* widget_;
  HWND window_;
};

/// Registers a window class; `procedure` is usually Widget::HandleMessage<T>. Doing so again changes nothing.
bool RegisterWidgetClass(const char* name, WNDPROC procedure);

/// Registers the classes that dialog templates name: "Textr", "Chekr", "Lister", "Boxer", "REdit", "Butt" and the rest.
/// The first widget made in code does it too.
void RegisterToolkitClasses();

IPoint WindowSizeForClient(HWND window, IPoint client);

/// Turns wheel deltas into whole notches, keeping the rest for next time.
struct WheelSteps {
  int Add(int delta) {
    const int steps = (remainder += delta) / 120;
    remainder %= 120;
    return steps;
  }
  int remainder = 0;
};
