// Mouse and key events as window messages; key state and cursors.
#include "core/platform/input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QWindow>
#include <algorithm>
#include <chrono>

#include "core/platform/application.h"
#include "core/platform/controls.h"
#include "core/platform/ignored_calls.h"
#include "core/platform/qt/drawing.h"
#include "core/platform/qt/native_window.h"

using namespace platform;

struct MacCursor : MacUserObject {
  explicit MacCursor(std::function<QCursor()> make) : make(std::move(make)) { handleCount = 1; }
  int Kind() const override { return kCursor; }
  std::function<QCursor()> make;  // Cursors can be described before there is a display.
  std::optional<QCursor> cursor = {};
};

namespace {

struct KeyRow {
  int key;
  int qtKey;
  const char* name;
  int shiftedQtKey = 0;
};

constexpr KeyRow kKeys[] = {
    {VK_SHIFT, Qt::Key_Shift, "Shift"},
    {VK_CONTROL, Qt::Key_Control, "Ctrl"},
    {VK_MENU, Qt::Key_Alt, "Alt"},
    {VK_OPTION, Qt::Key_Meta, "Super", Qt::Key_Super_L},
    {VK_NUMLOCK, Qt::Key_NumLock, "Num Lock"},
    {VK_BACK, Qt::Key_Backspace, "Delete"},
    {VK_TAB, Qt::Key_Tab, "Tab", Qt::Key_Backtab},
    {VK_CLEAR, Qt::Key_Clear, "Clear"},
    {VK_RETURN, Qt::Key_Return, "Return", Qt::Key_Enter},
    {VK_PAUSE, Qt::Key_Pause, "Pause"},
    {VK_CAPITAL, Qt::Key_CapsLock, "Caps Lock"},
    {VK_SPACE, Qt::Key_Space, "Space"},
    {VK_PRIOR, Qt::Key_PageUp, "Page Up"},
    {VK_NEXT, Qt::Key_PageDown, "Page Down"},
    {VK_END, Qt::Key_End, "End"},
    {VK_HOME, Qt::Key_Home, "Home"},
    {VK_LEFT, Qt::Key_Left, "Left"},
    {VK_UP, Qt::Key_Up, "Up"},
    {VK_RIGHT, Qt::Key_Right, "Right"},
    {VK_DOWN, Qt::Key_Down, "Down"},
    {VK_SELECT, Qt::Key_Select, "Select"},
    {VK_CANCEL, Qt::Key_Cancel, "Cancel"},
    {VK_ESCAPE, Qt::Key_Escape, "Escape"},
    {VK_EXECUTE, Qt::Key_Execute, "Execute"},
    {VK_INSERT, Qt::Key_Insert, "Insert"},
    {VK_DELETE, Qt::Key_Delete, "Del"},
    {VK_HELP, Qt::Key_Help, "Help"},
    {VK_SCROLL, Qt::Key_ScrollLock, "Scroll Lock"},
    {VK_SNAPSHOT, Qt::Key_Print, "Print"},
    {VK_OEM_1, ';', ";", ':'},
    {VK_OEM_PLUS, '=', "=", '+'},
    {VK_OEM_COMMA, ',', ",", '<'},
    {VK_OEM_MINUS, '-', "-", '_'},
    {VK_OEM_PERIOD, '.', ".", '>'},
    {VK_OEM_2, '/', "/", '?'},
    {VK_OEM_3, '`', "`", '~'},
    {VK_OEM_4, '[', "[", '{'},
    {VK_OEM_5, '\\', "\\", '|'},
    {VK_OEM_6, ']', "]", '}'},
    {VK_OEM_7, '\'', "'", '"'},
};
constexpr KeyRow kKeypadKeys[] = {{VK_MULTIPLY, '*', "*"}, {VK_ADD, '+', "+"},     {VK_SEPARATOR, ',', "Separator"},
                                  {VK_SUBTRACT, '-', "-"}, {VK_DECIMAL, '.', "."}, {VK_DIVIDE, '/', "/"}};
constexpr int kFunctionKeys = 16, kNoKey = 255;

Qt::KeyboardModifiers modifiers;
std::set<int> keysDown;
std::string keyText;
HCURSOR currentCursor;
bool cursorHidden;
int keyPresses;
std::optional<std::chrono::steady_clock::time_point> lastInput;
QPointer<QWidget> hoveredWidget;
std::optional<QPoint> warpTarget;

int KeyFromEvent(const QKeyEvent& event) {
  const int key = event.key();
  const bool keypad = event.modifiers() & Qt::KeypadModifier;
  if (key >= '0' && key <= '9') return keypad ? VK_NUMPAD0 + key - '0' : key;
  if (key >= 'A' && key <= 'Z') return key;
  if (key >= Qt::Key_F1 && key < Qt::Key_F1 + kFunctionKeys) return VK_F1 + key - Qt::Key_F1;
  for (const KeyRow& row : kKeypadKeys) {
    if (keypad && row.qtKey == key) return row.key;
  }
  for (const KeyRow& row : kKeys) {
    if (row.qtKey == key || (row.shiftedQtKey && row.shiftedQtKey == key)) return row.key;
  }
  const size_t digit = key < 128 ? std::string_view(")!@#$%^&*(").find(char(key)) : std::string_view::npos;
  return digit == std::string_view::npos ? kNoKey : '0' + int(digit);
}

Qt::KeyboardModifier ModifierOf(int key) {
  switch (key) {
    case VK_SHIFT: return Qt::ShiftModifier;
    case VK_CONTROL: return Qt::ControlModifier;
    case VK_MENU: return Qt::AltModifier;
    case VK_OPTION: return Qt::MetaModifier;
    default: return Qt::NoModifier;
  }
}

void ShowCurrentCursor() {
  if (!hoveredWidget) return;
  if (currentCursor && !currentCursor->cursor) currentCursor->cursor = currentCursor->make();
  const QCursor cursor = cursorHidden ? QCursor(Qt::BlankCursor) : currentCursor ? *currentCursor->cursor : QCursor();
  if (hoveredWidget->cursor() != cursor || !hoveredWidget->testAttribute(Qt::WA_SetCursor))
    hoveredWidget->setCursor(cursor);
}

HCURSOR KeepCursor(std::function<QCursor()> make) {
  static auto* cursors = new std::deque<MacCursor>;
  return &cursors->emplace_back(std::move(make));
}

/// A disabled window shields everything inside it.
bool TakesInput(HWND handle) {
  for (WindowPtr window = Find(handle); window && !(window->style & WS_DISABLED); window = Find(window->parent)) {
    if (window->topLevel) return !BlockingModalWindow(handle);
  }
  return false;
}

WORD KeyState(const QSinglePointEvent& event) {
  return (event.buttons() & Qt::LeftButton ? MK_LBUTTON : 0) | (event.buttons() & Qt::RightButton ? MK_RBUTTON : 0) |
         (event.buttons() & Qt::MiddleButton ? MK_MBUTTON : 0) | (modifiers & Qt::ShiftModifier ? MK_SHIFT : 0) |
         (modifiers & Qt::ControlModifier ? MK_CONTROL : 0);
}

POINT ScreenPoint(const QSinglePointEvent& event) {
  return {int(std::floor(event.globalPosition().x())), int(std::floor(event.globalPosition().y()))};
}

UINT MouseMessage(const QMouseEvent& event, const MacWindow& target) {
  if (event.type() == QEvent::MouseMove) return WM_MOUSEMOVE;
  const UINT down = event.button() == Qt::LeftButton    ? WM_LBUTTONDOWN
                    : event.button() == Qt::RightButton ? WM_RBUTTONDOWN
                                                        : WM_MBUTTONDOWN;
  if (event.type() == QEvent::MouseButtonRelease) return down + (WM_LBUTTONUP - WM_LBUTTONDOWN);
  const bool twice = event.type() == QEvent::MouseButtonDblClick && (target.description.style & CS_DBLCLKS);
  return twice ? down + (WM_LBUTTONDBLCLK - WM_LBUTTONDOWN) : down;
}

void FocusByClick(HWND handle) {
  const HWND top = GetTopLevelWindow(handle);
  if ((GetWindowLong(handle, GWL_EXSTYLE) | GetWindowLong(top, GWL_EXSTYLE)) & WS_EX_NOACTIVATE) return;
  if (!Find(top)->IsTransientPopup()) ActivationChanged(top, true);
  SetFocus(handle);
}

bool RouteMouse(QWidget* receiver, HWND under, QMouseEvent& event) {
  const bool press = event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick;
  const bool move = event.type() == QEvent::MouseMove;
  if (move && warpTarget == event.globalPosition().toPoint()) return true;
  warpTarget.reset();
  if (event.button() & ~(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) return true;
  const bool onView = dynamic_cast<WindowWidget*>(receiver);
  if (onView) hoveredWidget = receiver;

  const HWND capture = GetCapture();
  const WindowPtr target = Find(capture ? capture : under);
  if (!target) return true;
  if (!capture && !TakesInput(under)) {
    if (move) SetCursor(LoadCursor(nullptr, IDC_ARROW));
    if (const HWND modal = press ? BlockingModalWindow(under) : nullptr) SetForegroundWindow(modal);
    return true;
  }
  // Built-in controls work their own mouse, but a window procedure put before theirs may watch it.
  const NativeWindow* native = target->native.get();
  const bool toControl = !onView && !capture;
  if (toControl && !(native->control && (native->control == receiver || native->control->isAncestorOf(receiver))))
    return false;

  if (press && !capture) FocusByClick(under);
  if (move && !capture && onView) {
    SendMessage(under, WM_SETCURSOR, WPARAM(under), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  }
  if (move && onView) ShowCurrentCursor();
  POINT point = ScreenPoint(event);
  ScreenToClient(target->handle, &point);
  SendMessage(target->handle, MouseMessage(event, *target), KeyState(event), MAKELPARAM(point.x, point.y));
  return !toControl;
}

bool RouteWheel(QWidget* receiver, HWND under, QWheelEvent& event) {
  if (BlockingModalWindow(under)) return true;
  if (!GetCapture() && !dynamic_cast<WindowWidget*>(receiver) && !receiver->inherits("QLineEdit")) return false;
  // Holding Alt turns the wheel sideways.
  const int delta =
      event.angleDelta().y() || !(modifiers & Qt::AltModifier) ? event.angleDelta().y() : event.angleDelta().x();
  // Touch pads report fractions of a notch; the views count whole ones.
  static int unspent = 0;
  unspent = (unspent * delta < 0 ? 0 : unspent) + delta;
  const int whole = unspent / WHEEL_DELTA * WHEEL_DELTA;
  unspent -= whole;
  const POINT point = ScreenPoint(event);
  if (whole)
    SendMessage(GetCapture() ? GetCapture() : under, WM_MOUSEWHEEL, MAKEWPARAM(KeyState(event), whole),
                MAKELPARAM(point.x, point.y));
  return true;
}

/// The window that takes the keys which the desktop gives to `under`'s top-level window. A key pressed while none
/// of its windows has the focus gives the focus back to the last one that had it. A key let go while no window at
/// all has the focus does not, so that a field that gave up the focus on the key's press keeps it given up.
HWND KeyTarget(HWND under, bool press) {
  const HWND modal = BlockingModalWindow(under);
  const WindowPtr top = Find(modal ? modal : GetTopLevelWindow(under));
  if (!top) return nullptr;
  const WindowPtr focusTop = Find(GetTopLevelWindow(GetFocus()));
  if (focusTop && (focusTop == top || (focusTop->IsTransientPopup() && (focusTop->style & WS_VISIBLE))))
    return GetFocus();
  if (!press && !GetFocus()) return nullptr;
  SetFocus(IsWindowVisible(top->lastFocus) && TakesInput(top->lastFocus) ? top->lastFocus : top->handle);
  return GetFocus();
}

bool SendToControl(QWidget* control, QKeyEvent& event) {
  static_cast<QObject*>(control)->event(&event);
  return true;
}

/// A key with Control or Alt that the control has no use for (Ctrl+S in a text field, where Ctrl+A and Ctrl+C are the
/// field's own) is a shortcut: it goes past the control, to the menus.
bool IsShortcutPastControl(QWidget& control, const QKeyEvent& event) {
  if (!(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
  QKeyEvent override(QEvent::ShortcutOverride, event.key(), event.modifiers(), event.text(), event.isAutoRepeat());
  override.ignore();
  static_cast<QObject&>(control).event(&override);
  return !override.isAccepted();
}

bool RouteKey(HWND under, QKeyEvent& event) {
  const int key = KeyFromEvent(event);
  const bool press = event.type() == QEvent::KeyPress;
  if (press) keysDown.insert(key);
  if (!press && !event.isAutoRepeat()) keysDown.erase(key);
  if (ModifierOf(key)) {
    modifiers.setFlag(ModifierOf(key), press);
    // A window that takes every key (the key assignment field) sees a modifier pressed alone; the shortcut
    // table and the views never do.
    if (!press) return true;
    const HWND target = KeyTarget(under, press);
    if (NativeOf(target) && (SendMessage(target, WM_GETDLGCODE, key) & DLGC_WANTALLKEYS) &&
        !(SendMessage(target, WM_GETDLGCODE, key) & DLGC_NATIVEKEYS))
      CallWindowProc(Find(target)->description.lpfnWndProc, target, WM_KEYDOWN, key, event.isAutoRepeat());
    return true;
  }
  keyPresses += press;
  const HWND target = KeyTarget(under, press);
  if (!NativeOf(target)) return true;
  const QPointer<QWidget> control = NativeOf(target)->control;
  if (!press) return !control || SendToControl(control, event);

  const QScopedValueRollback typed(
      keyText, event.text().isEmpty() || !event.text()[0].isPrint() ? "" : event.text().toStdString());
  if (key == VK_RETURN && !(modifiers & ~Qt::KeypadModifier) && PressDefaultButton(target)) return true;
  const LRESULT code = SendMessage(target, WM_GETDLGCODE, key);
  const bool wanted = (code & DLGC_WANTALLKEYS) && !(code & DLGC_NATIVEKEYS);
  if (!control) {
    // A window that claims the key (a list's Delete) has it before the shortcut table.
    if (key == kNoKey) return true;
    if (wanted)
      CallWindowProc(Find(target)->description.lpfnWndProc, target, WM_KEYDOWN, key, event.isAutoRepeat());
    else
      SendMessage(target, WM_KEYDOWN, key, event.isAutoRepeat());
    return true;
  }
  const bool steps = (key == VK_UP || key == VK_DOWN) && control->inherits("QLineEdit");
  if (!steps && !wanted && key != VK_TAB && key != VK_ESCAPE) {
    if (!IsShortcutPastControl(*control, event)) return SendToControl(control, event);
    // The menus' shortcuts are the top-level window's: the field's own window would keep the key to itself.
    SendMessage(GetTopLevelWindow(target), WM_KEYDOWN, key, event.isAutoRepeat());
    return true;
  }
  // Past the shortcut table, which must not see what is typed into a field.
  CallWindowProc(Find(target)->description.lpfnWndProc, target, WM_KEYDOWN, key, event.isAutoRepeat());
  return true;
}

void OnActiveWindowChanged() {
  const WindowPtr window = Find(WindowOfWidget(QApplication::activeWindow()));
  if (!window || window->IsTransientPopup() || !(window->style & WS_VISIBLE)) return;
  if (!BlockingModalWindow(window->handle))
    ActivationChanged(window->handle, QGuiApplication::mouseButtons() & Qt::LeftButton);
}

/// A list or drag left open would float over the other program's windows.
void OnApplicationStateChanged(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive) return;
  keysDown.clear();
  modifiers = {};
  const WindowPtr top = Find(GetTopLevelWindow(GetFocus()));
  if (top && top->IsTransientPopup()) ChangeFocus(top->parent);
  if (!QApplication::activeModalWidget()) ActivationChanged(nullptr, false);
}

}  // namespace

namespace {

// Inside EscapePressedWhileBusy: input is left out, and an Escape remembered.
int busyPumps = 0;
bool escapeWhileBusy = false;

}  // namespace

bool EscapePressedWhileBusy() {
  if (!OnMainThread() || busyPumps > 0) return false;
  ++busyPumps;
  escapeWhileBusy = false;
  PumpMessages(true);
  --busyPumps;
  return std::exchange(escapeWhileBusy, false);
}

bool platform::RouteInput(QWidget* receiver, QEvent* event) {
  if (event->isInputEvent()) lastInput = std::chrono::steady_clock::now();
  if (busyPumps > 0 && event->isInputEvent()) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
      escapeWhileBusy = true;
    return true;
  }
  if (!event->isInputEvent() || event->type() == QEvent::ShortcutOverride) return false;
  const HWND under = WindowOfWidget(receiver);
  if (!under) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      modifiers = static_cast<QInputEvent*>(event)->modifiers();
      return RouteMouse(receiver, under, *static_cast<QMouseEvent*>(event));
    case QEvent::Wheel:
      modifiers = static_cast<QInputEvent*>(event)->modifiers();
      return RouteWheel(receiver, under, *static_cast<QWheelEvent*>(event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      modifiers = static_cast<QInputEvent*>(event)->modifiers();
      return !(receiver->inherits("QMenuBar") && receiver->hasFocus()) &&
             RouteKey(under, *static_cast<QKeyEvent*>(event));
    default: return false;
  }
}

void platform::WatchFocusChanges() {
  // Queued, so that Qt has finished changing its own idea of the active window.
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, OnActiveWindowChanged, Qt::QueuedConnection);
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, OnApplicationStateChanged);
}

short GetKeyState(int key) { return ModifierOf(key) && modifiers.testFlag(ModifierOf(key)) ? SHRT_MIN : 0; }
short GetAsyncKeyState(int key) {
  if (key == VK_LBUTTON) return QGuiApplication::mouseButtons() & Qt::LeftButton ? SHRT_MIN : 0;
  if (ModifierOf(key)) return GetKeyState(key);
  // Beside the modifiers, only the keys that the tools hold down to change what a click or drag does are followed:
  // any other key answers 0, down or not.
  constexpr int kFollowed[] = {VK_SPACE, 'C', 'Z', VK_OEM_7};
  return std::ranges::find(kFollowed, key) != std::end(kFollowed) && keysDown.contains(key) ? SHRT_MIN : 0;
}
int KeyPressCount() { return keyPresses; }
double SecondsSinceLastInput() {
  if (!lastInput) return 1e9;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - *lastInput).count();
}
std::string CurrentKeyText() { return keyText; }
bool IsNaturalScrolling() { return false; }  // The desktop has already turned the wheel's direction.

const char* KeyNameOf(int key) {
  static const std::map<int, std::string> names = [] {
    std::map<int, std::string> all;
    for (const KeyRow& row : kKeys) all[row.key] = row.name;
    for (const KeyRow& row : kKeypadKeys) all[row.key] = row.name;
    for (char letter = 'A'; letter <= 'Z'; ++letter) all[letter] = letter;
    for (int i = 0; i < 10; ++i) all['0' + i] = std::to_string(i), all[VK_NUMPAD0 + i] = "Num " + std::to_string(i);
    for (int i = 0; i < kFunctionKeys; ++i) all[VK_F1 + i] = "F" + std::to_string(i + 1);
    return all;
  }();
  const auto found = names.find(key);
  return found == names.end() ? nullptr : found->second.c_str();
}

HCURSOR LoadCursor(HINSTANCE, int id) {
  // The system gives the arrow, the text cursor, the busy cursor and the refusal; the program draws every other
  // cursor itself.
  static const std::map<int, HCURSOR> cursors = [] {
    const std::pair<int, Qt::CursorShape> shapes[] = {{IDC_ARROW, Qt::ArrowCursor},
                                                      {IDC_IBEAM, Qt::IBeamCursor},
                                                      {IDC_WAIT, Qt::WaitCursor},
                                                      {IDC_NO, Qt::ForbiddenCursor}};
    std::map<int, HCURSOR> all;
    for (const auto& entry : shapes) all[entry.first] = KeepCursor([shape = entry.second] { return QCursor(shape); });
    return all;
  }();
  const auto found = cursors.find(id);
  return found == cursors.end() ? nullptr : found->second;
}

HICON LoadIcon(HINSTANCE, int) { return nullptr; }

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR previous = currentCursor;
  if (!OnMainThread() || cursor == previous) return previous;
  currentCursor = cursor;
  // No cursor leaves the shown one until a window next sets its own, so that putting back a null previous cursor
  // ends a busy one.
  if (cursor) ShowCurrentCursor();
  return previous;
}

int ShowCursor(bool show) {
  cursorHidden = !show;
  ShowCurrentCursor();
  return 1;
}

bool IsCursorShown() { return !cursorHidden; }

bool GetCursorPos(POINT* point) {
  if (!point) return false;
  const QPoint position = IsApplicationInitialised() ? QCursor::pos() : QPoint();
  *point = {position.x(), position.y()};
  return true;
}

bool SetCursorPos(int x, int y) {
  if (!IsApplicationInitialised()) return false;
  warpTarget = QPoint(x, y);
  QCursor::setPos(x, y);
  return true;
}

HCURSOR CreateIconIndirect(const ICONINFO* icon, const void* hiResPixels) {
  BITMAP bitmap;
  if (!icon || !GetObject(icon->hbmColor, sizeof bitmap, &bitmap) || !bitmap.bmBits || bitmap.bmBitsPixel != 32 ||
      bitmap.bmWidth <= 0 || bitmap.bmHeight <= 0)
    return nullptr;
  // Bitmaps are kept bottom row first, and so are the double-size pixels that go with them.
  const int width = bitmap.bmWidth, height = bitmap.bmHeight;
  const QImage image =
      QImage(static_cast<const uchar*>(bitmap.bmBits), width, height, bitmap.bmWidthBytes, QImage::Format_RGBA8888)
          .mirrored(false, true);
  const QImage hiRes = hiResPixels ? QImage(static_cast<const uchar*>(hiResPixels), 2 * width, 2 * height, 8 * width,
                                            QImage::Format_RGBA8888)
                                         .mirrored(false, true)
                                   : QImage();
  // The hot spot of a double-size picture is given in its pixels; the cursor's is in points.
  const int scale = hiResPixels ? 2 : 1;
  return KeepCursor([image, hiRes, hot = QPoint(icon->xHotspot / scale, icon->yHotspot / scale)] {
    const double ratio = qApp->devicePixelRatio();
    // The double-size picture serves high-density displays; the bitmap's own pixels serve the others.
    const QImage& source = ratio > 1 && !hiRes.isNull() ? hiRes : image;
    const QSize shown = image.size() * ratio;
    QPixmap picture = QPixmap::fromImage(
        source.size() == shown ? source : source.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    picture.setDevicePixelRatio(ratio);
    return QCursor(picture, hot.x(), hot.y());
  });
}

HCURSOR CreatePathCursor(TextArg strokes, TextArg fills, int hotX, int hotY) {
  return KeepCursor([strokes = std::string(strokes), fills = std::string(fills), hotX, hotY] {
    constexpr int kSize = 24;
    QPixmap picture(QSize(kSize, kSize) * qApp->devicePixelRatio());
    picture.setDevicePixelRatio(qApp->devicePixelRatio());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    const QRect box(0, 0, kSize, kSize);
    PaintIcon(painter, {strokes, "", kSize, 3.4}, box, Qt::black);
    PaintIcon(painter, {fills, "", kSize, 2}, box, Qt::black);
    PaintIcon(painter, {strokes, fills, kSize, 1.4}, box, Qt::white);
    painter.end();
    return QCursor(picture, hotX, hotY);
  });
}

void platform::ForgetPointerWarp() { warpTarget.reset(); }

int platform::QtKeyOf(int key) {
  if (key >= VK_F1 && key < VK_F1 + kFunctionKeys) return Qt::Key_F1 + key - VK_F1;
  const auto row = std::ranges::find(kKeys, key, &KeyRow::key);
  return row == std::end(kKeys) ? key : row->qtKey;
}
