/*
 * Synthesises mouse, key, menu and dialog input for windows under test and reads back what they
 * show. Each mouse step goes through one sender, which tracks held buttons, the surface that was
 * pressed, the last point and a made-up clock, then pumps messages so that the program has reacted
 * before the next step. Code that blocks in a modal loop is served by timers: one-shot waits, a
 * dismisser and a message box answerer, each set up before the box opens. The fixture's tear-down
 * clears the waits, held buttons and windows, since all of that state outlives a single test.
 */
#include "support/windows/window_driver.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QColorDialog>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/gl_view.h"
#include "core/platform/qt/native_window.h"

using platform::NativeOf;
using platform::ToQt;

void WindowTest::SetUp() {
  ASSERT_EQ(InitApplication(), 0);
  // As the programs do at start-up.
  SetDialogBaseUnits(8, 15);
}

// The order matters. By now the test's locals are gone, and the later steps run the message loop,
// where a leftover wait could still fire with references to them. Buttons are let go while the
// pressed window still exists to receive the release.
void WindowTest::TearDown() {
  drive::ForgetPendingWaits();
  drive::ReleaseHeldButtons();
  // The first top-level window is looked up afresh on each turn, because destroying one can take
  // others with it. The loop ends when a destroy fails, as it does once none is left.
  while (DestroyWindow(GetWindow(GetDesktopWindow(), GW_CHILD))) {
  }
  drive::Settle();
}

namespace drive {
namespace {

// Buttons held as far as the sent events tell, shared by all the mouse functions. While it is not
// empty, the pointer belongs to `grabber`.
Qt::MouseButtons buttonsDown;
// The surface that got the last mouse event. It is a QPointer because handling an event can
// destroy the window.
QPointer<QWindow> grabber;
QPoint lastPoint;  ///< On the screen, where the last event went.
// Milliseconds on a made-up clock that only SendMouse advances, so whether two presses count as a
// double click doesn't depend on how fast the machine runs.
int eventTime = 0;

Qt::KeyboardModifiers ToModifiers(int modifiers) {
  return (modifiers & kShift ? Qt::ShiftModifier : Qt::NoModifier) |
         (modifiers & kControl ? Qt::ControlModifier : Qt::NoModifier) |
         (modifiers & kAlt ? Qt::AltModifier : Qt::NoModifier);
}

Qt::MouseButton ToButton(Button button) {
  return button == Button::Left ? Qt::LeftButton : button == Button::Right ? Qt::RightButton : Qt::MiddleButton;
}

QPoint OnScreen(HWND window, POINT at) {
  ClientToScreen(window, &at);
  return {at.x, at.y};
}

// Child windows have no surface of their own here: events go to that of the top-level window,
// which passes them on by position. Null when the window has no native side.
QWindow* SurfaceOf(HWND window) {
  return NativeOf(window) ? NativeOf(window)->view->window()->windowHandle() : nullptr;
}

/// Drops the display's own reports of the pointer, which would arrive at any time and with no button held.
class PointerEchoFilter : public QAbstractNativeEventFilter {
  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    constexpr int kMotion = 6, kEnter = 7, kLeave = 8, kInputExtension = 35;
    // The first byte of an X11 event is its type; the top bit only marks an event sent by another
    // client, so it is masked off.
    const int type = *static_cast<const unsigned char*>(message) & 0x7F;
    return type == kMotion || type == kEnter || type == kLeave || type == kInputExtension;
  }
};

/// The real pointer follows, for code that asks where it is.
void PlacePointer(QPoint point) {
  // Static because Qt keeps just the pointer. Installing the same filter again replaces its
  // earlier entry, so repeated calls don't pile up.
  static PointerEchoFilter filter;
  qApp->installNativeEventFilter(&filter);
  SetCursorPos(point.x(), point.y());
}

// Sends one mouse event and lets the program handle it. The default delay of 1000 ms keeps
// separate clicks from merging into a double click; callers pass 10 where the events belong
// together.
void SendMouse(QWindow* surface, QPoint point, QEvent::Type type, Qt::MouseButton button, int modifiers,
               int delay = 1000) {
  // While a button is held, events stay with the surface that was pressed, as on a desktop. Press
  // on A and move over B: the move goes to A. The release does too, because the held buttons are
  // looked at before the flag is cleared below.
  if (grabber && grabber->isVisible() && buttonsDown) surface = grabber;
  if (!surface) return;
  grabber = surface;
  lastPoint = point;
  // Changed before sending, since Qt expects the state after the event: a press lists its own
  // button as held, a release no longer does.
  if (type != QEvent::MouseMove) buttonsDown.setFlag(button, type == QEvent::MouseButtonPress);
  platform::ForgetPointerWarp();
  // Qt drops a move to exactly where the real pointer has just been put.
  const QPointF inside = QPointF(point) + QPointF(0.125, 0.125);
  qt_handleMouseEvent(surface, surface->mapFromGlobal(inside), inside, buttonsDown, button, type,
                      ToModifiers(modifiers), eventTime += delay);
  Settle();
}

// The point and surface are taken once, before the first event, because the press may already
// close or destroy the widget.
void ClickWidget(QWidget* widget, QPoint at) {
  const QPoint point = widget->mapToGlobal(at);
  const QPointer<QWindow> surface = widget->window()->windowHandle();
  SendMouse(surface, point, QEvent::MouseMove, Qt::NoButton, 0);
  SendMouse(surface, point, QEvent::MouseButtonPress, Qt::LeftButton, 0);
  SendMouse(surface, point, QEvent::MouseButtonRelease, Qt::LeftButton, 0);
  // A release is not sent when the surface has gone, which would leave the left button marked as
  // held for later events.
  buttonsDown = {};
}

// Compares only the part before the tab, with doubled ampersands made single: an item "Fish &&
// Chips\tCtrl+F" matches "Fish & Chips". Disabled items are passed over, and a null menu gives
// false. It returns right after the click, which may have closed the menu.
template <class MenuOrBar>
bool ClickLabel(MenuOrBar* menu, const std::string& label) {
  for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
    if (action->text().section('\t', 0, 0).replace("&&", "&") != ToQt(label) || !action->isEnabled()) continue;
    ClickWidget(menu, menu->actionGeometry(action).center());
    return true;
  }
  return false;
}

/// The modifiers are let go after the key or the mouse's action that held them, as on a keyboard, so that none stays
/// held for what comes next: the program reads them from the last input, and a later case in the same process would
/// otherwise still find them down.
void LetGoOfModifiers(int modifiers) {
  if (!modifiers) return;
  QWindow* surface = SurfaceOf(GetFocus() ? GetFocus() : GetActiveWindow());
  // Shift's release is sent whichever modifiers were held, kControl | kAlt included: it is the
  // empty modifier state it carries that counts.
  if (surface) qt_handleKeyEvent(surface, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, {});
}

void SendKey(int qtKey, const QString& text, int modifiers) {
  for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    // The target is worked out separately for press and release, because the press may close a
    // menu or move the focus. An open pop-up comes first, then a modal dialog, then the window
    // with the focus, and last the active one.
    const QWidget* desktops =
        QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
    QWindow* surface = desktops ? desktops->windowHandle() : SurfaceOf(GetFocus() ? GetFocus() : GetActiveWindow());
    if (surface) qt_handleKeyEvent(surface, type, qtKey, ToModifiers(modifiers), text);
  }
  LetGoOfModifiers(modifiers);
  Settle();
}

QImage Grab(HWND window) {
  Settle();
  // A single window is rendered from its widgets, so whatever lies over it on the screen is not in
  // the picture. The whole-screen branch below reads the display itself, and therefore waits a
  // little for it to catch up.
  if (window) return NativeOf(window) ? NativeOf(window)->frame->grab().toImage() : QImage();
  QTest::qWait(100);
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

/// The one-shot waits of WhenModal and WhenShown that have not fired yet. Their actions hold references into the
/// test that set them, so none may outlive it: a wait left over would answer the next test's window or box.
std::vector<QPointer<QTimer>>& PendingWaits() {
  static std::vector<QPointer<QTimer>> waits;
  return waits;
}

// Starts a repeating timer and lists it in PendingWaits. Entries whose timer has since been
// deleted have turned null and are cleared out first, so the list doesn't grow with each wait.
QTimer* NewWait(int milliseconds) {
  auto* poll = new QTimer(qApp);
  std::erase_if(PendingWaits(), [](const QPointer<QTimer>& wait) { return !wait; });
  PendingWaits().emplace_back(poll);
  poll->start(milliseconds);
  return poll;
}

}  // namespace

HWND MakeHost(int width, int height, WNDPROC procedure) {
  const WNDCLASS description{.style = CS_DBLCLKS, .lpfnWndProc = procedure, .lpszClassName = "TestHost"};
  RegisterClass(&description);
  const HWND host =
      CreateWindowEx(0, "TestHost", "Test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, width, height, nullptr);
  // Keys are sent by focus and active window, so the host must be active before a test goes on.
  // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
  EXPECT_TRUE(QTest::qWaitForWindowActive(SurfaceOf(host), 20000));
  Settle();
  return host;
}

// Several passes, because handling one message can post another, such as a repaint. For anything
// that takes time, use WaitUntil.
void Settle() {
  for (int round = 0; round < 3; ++round) PumpMessages();
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  return QTest::qWaitFor(condition, milliseconds);
}

bool WaitUntilExposed(HWND window, int milliseconds) {
  QWindow* surface = SurfaceOf(window);
  return surface && QTest::qWaitForWindowExposed(surface, milliseconds);
}

// Sits on the application object and so sees events before their receivers do. Once the condition
// has held, `seen` stays true and the condition is not asked again. The condition must not send
// events itself, as each would come back here and ask it again.
struct Watch::Filter : QObject {
  explicit Filter(std::function<bool()> condition) : condition(std::move(condition)) {}
  bool eventFilter(QObject*, QEvent*) override {
    if (!seen) seen = condition();
    // False lets the event go on to its receiver; the filter only looks.
    return false;
  }
  std::function<bool()> condition;
  bool seen = false;
};

Watch::Watch(std::function<bool()> condition) : filter_(std::make_unique<Filter>(std::move(condition))) {
  // Asked once at the start, so a state that already holds counts even if it ends with the next
  // event.
  filter_->seen = filter_->condition();
  QCoreApplication::instance()->installEventFilter(filter_.get());
}

// Defined here rather than in the class, because the unique_ptr can only destroy Filter where that
// type is complete.
Watch::~Watch() { QCoreApplication::instance()->removeEventFilter(filter_.get()); }

bool Watch::WaitUntilSeen(int milliseconds) {
  return QTest::qWaitFor(
      [&] {
        // Asked here as well, for a change that no further event follows.
        if (!filter_->seen) filter_->seen = filter_->condition();
        return filter_->seen;
      },
      milliseconds);
}

void WhenModal(std::function<void()> action) {
  QTimer* poll = NewWait(5);
  // The depth is taken when the wait is set, so a call made inside a dialog at depth 1 waits for
  // depth 2 and doesn't answer the dialog already up. A pop-up menu counts at any depth, even one
  // that is open already.
  QObject::connect(poll, &QTimer::timeout, [=, depth = platform::ModalDepth()] {
    if (platform::ModalDepth() <= depth && !QApplication::activePopupWidget()) return;
    // Stopped before Settle and the action run the loop, so the wait fires once. The timer is
    // deleted later because this code runs from its own signal.
    poll->stop();
    Settle();
    action();
    poll->deleteLater();
  });
}

void WhenShown(const std::string& title, std::function<void(HWND)> action) {
  QTimer* poll = NewWait(10);
  QObject::connect(poll, &QTimer::timeout, [=] {
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT)) {
      // Part of a title is enough: "Save" also finds "Save As".
      if (!IsWindowVisible(window) || GetWindowText(window).find(title) == std::string::npos) continue;
      poll->stop();
      Settle();
      action(window);
      poll->deleteLater();
      // The walk ends here, since the action may have destroyed `window` and the next one can't be
      // asked of it.
      return;
    }
  });
}

// Each wait fires once, so the action sets a new one after closing its window. A window that stays
// visible after the close event is therefore found and counted again. `count` is held by reference
// and must live until the waits are forgotten.
void CloseEachShown(const std::string& title, int& count) {
  WhenShown(title, [title, &count](HWND window) {
    ++count;
    CloseWindow(window);
    CloseEachShown(title, count);
  });
}

void ForgetPendingWaits() {
  // The list is emptied before the timers are deleted. Those that have already gone are null,
  // which delete accepts.
  for (const QPointer<QTimer>& wait : std::exchange(PendingWaits(), {})) delete wait.data();
}

// The timer shares ownership of the counter and keeps its own note of the dialog last tried. The
// dismisser must end before the application object, which is the timer's parent and would delete
// it too.
ModalDismisser::ModalDismisser() {
  auto* poll = new QTimer(qApp);
  // A dialog that is still up a while after its Escape ignores the key, and is closed through its close box.
  struct Tried {
    HWND window = nullptr;
    int ticks = 0;
  };
  QObject::connect(poll, &QTimer::timeout, [dismissed = dismissed_, tried = std::make_shared<Tried>()] {
    // Pop-ups come first, because a menu can be open above a modal dialog and would take the
    // Escape.
    if (QWidget* popup = QApplication::activePopupWidget()) {
      ++*dismissed;
      popup->close();
    } else if (platform::ModalDepth() > 0) {
      const HWND active = platform::NewestModalWindow();
      if (active && active == tried->window) {
        // With a look every 10 ms, a dialog that got Escape has about 200 ms to go away: looks 1
        // to 19 after the key return here, and the 20th closes it. That close is not counted, as
        // the dialog was counted with its Escape.
        if (++tried->ticks < 20) return;
        *tried = {};
        CloseWindow(active);
        return;
      }
      ++*dismissed;
      *tried = {active, 0};
      Key(VK_ESCAPE);
    } else {
      *tried = {};
    }
  });
  poll->start(10);
  timer_ = poll;
}

// The cast back is needed for the destructor to run: deleting through a void pointer would be
// undefined.
ModalDismisser::~ModalDismisser() { delete static_cast<QTimer*>(timer_); }

namespace {

/// What the answerer's poll keeps between its looks at the modal box.
/// The message box up now: the modal one, else a box that blocks nothing (an unasked question).
QMessageBox* ShownMessageBox() {
  if (auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return modal;
  // Another kind of modal dialog blocks any message box behind it, so none is reported.
  if (QApplication::activeModalWidget()) return nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
  return nullptr;
}

struct BoxAnswer {
  std::function<std::string(const std::string& text)> choose;
  QPointer<QMessageBox> answered;
  std::string label;
  QDeadlineTimer again;

  // A box is asked about once, even while it is still closing; the next one may come at the same address, but the
  // guard forgets a box that is gone. A press that the display's own events overtook (a busy machine maps the box
  // late) leaves the box up, so it is pressed again after a while, with the answer already chosen.
  void Look() {
    QMessageBox* box = ShownMessageBox();
    if (!box || !box->isVisible()) return;
    if (box == answered) {
      if (!again.hasExpired()) return;
    } else {
      label = choose(box->text().toStdString());
      // Nothing is recorded for an empty answer, so `choose` is asked about the same box again at
      // each look and must put up with repeated calls.
      if (label.empty()) return;
      answered = box;
    }
    // Set anew at every press, so a box that stays up is pressed about twice a second.
    again.setRemainingTime(500);
    PressMessageBoxButton(label);
  }
};

}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(std::function<std::string(const std::string& text)> choose) {
  auto* poll = new QTimer(qApp);
  // The answer's state lives inside the connected lambda and goes when the timer is deleted;
  // `mutable` lets Look change it between ticks.
  QObject::connect(poll, &QTimer::timeout, [answer = BoxAnswer{std::move(choose)}]() mutable { answer.Look(); });
  poll->start(10);
  timer_ = poll;
}

MessageBoxAnswerer::~MessageBoxAnswerer() { delete static_cast<QTimer*>(timer_); }

POINT CenterOf(HWND window) { return {GetClientRect(window).right / 2, GetClientRect(window).bottom / 2}; }

// Each held button is released at the last point, on the surface that has the pointer. If that
// surface is hidden or gone, nothing is sent and only the bookkeeping is reset.
void ReleaseHeldButtons() {
  for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
    if (buttonsDown.testFlag(button) && grabber && grabber->isVisible())
      SendMouse(grabber, lastPoint, QEvent::MouseButtonRelease, button, 0, 10);
  buttonsDown = {};
  grabber = nullptr;
}

void MouseMove(HWND window, POINT at, int modifiers) {
  PlacePointer(OnScreen(window, at));
  SendMouse(SurfaceOf(window), OnScreen(window, at), QEvent::MouseMove, Qt::NoButton, modifiers);
}

void MouseDown(HWND window, POINT at, Button button, int modifiers) {
  // The pointer arrives first, so that hover state and cursor are up to date when the press comes.
  MouseMove(window, at, modifiers);
  SendMouse(SurfaceOf(window), OnScreen(window, at), QEvent::MouseButtonPress, ToButton(button), modifiers);
}

// Doesn't move the real pointer: the release just carries `at`. Callers that release elsewhere
// move there first, as Drag does.
void MouseUp(HWND window, POINT at, Button button, int modifiers) {
  SendMouse(SurfaceOf(window), OnScreen(window, at), QEvent::MouseButtonRelease, ToButton(button), modifiers, 10);
  // Needed when there was no surface to send to, since SendMouse then returns without clearing the
  // flag.
  buttonsDown.setFlag(ToButton(button), false);
  LetGoOfModifiers(modifiers);
  Settle();
}

void Click(HWND window, POINT at, Button button, int modifiers) {
  MouseDown(window, at, button, modifiers);
  MouseUp(window, at, button, modifiers);
}

void Click(HWND window) { Click(window, CenterOf(window)); }

void DoubleClick(HWND window, POINT at, Button button) {
  Click(window, at, button);
  // With the first press at time 2000, its release comes at 2010, this press at 2020 and the last
  // release at 2030. The 20 ms between the presses make a double click.
  SendMouse(SurfaceOf(window), OnScreen(window, at), QEvent::MouseButtonPress, ToButton(button), 0, 10);
  MouseUp(window, at, button);
}

void Drag(HWND window, POINT from, POINT to, Button button, int modifiers) {
  constexpr int kSteps = 4;
  MouseDown(window, from, button, modifiers);
  for (int step = 1; step <= kSteps; ++step) {
    // Multiplying before dividing makes the last step land exactly on `to`. From x = 10 to 13 the
    // moves go to 10, 11, 12 and 13; the window sees all of them with the button held.
    MouseMove(window, {from.x + (to.x - from.x) * step / kSteps, from.y + (to.y - from.y) * step / kSteps}, modifiers);
  }
  MouseUp(window, to, button, modifiers);
}

void Wheel(HWND window, POINT at, int notches, int modifiers) {
  MouseMove(window, at, modifiers);
  const QPoint point = OnScreen(window, at);
  // The window must have a surface, as it is used unchecked. Two notches send twice WHEEL_DELTA;
  // positive ones turn the wheel away from the user.
  QWheelEvent event(SurfaceOf(window)->mapFromGlobal(point), point, {}, {0, notches * WHEEL_DELTA}, buttonsDown,
                    ToModifiers(modifiers), Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(SurfaceOf(window), &event);
  LetGoOfModifiers(modifiers);
  Settle();
}

// Goes by focus alone and, unlike SendKey, doesn't look for an open pop-up or modal dialog. Each
// call with `down` needs a second one to let the key go.
void HoldKey(int key, bool down) {
  const int qtKey = platform::QtKeyOf(key);
  QWindow* surface = SurfaceOf(GetFocus() ? GetFocus() : GetActiveWindow());
  if (surface) qt_handleKeyEvent(surface, down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier, {});
  Settle();
}

void Key(int key, int modifiers) {
  const int qtKey = platform::QtKeyOf(key);
  // Qt's codes below 128 are ASCII characters, while keys such as the arrows lie far above. With
  // Control or Alt the key is a command and carries no text. For the A key the text is "a", or "A"
  // with kShift; a digit stays the digit even with kShift.
  const bool types = qtKey < 128 && !(modifiers & (kControl | kAlt));
  SendKey(qtKey,
          !types               ? QString()
          : modifiers & kShift ? QString(QChar(qtKey))
                               : QString(QChar(qtKey).toLower()),
          modifiers);
}

void Type(std::string_view text) {
  for (const QChar letter : ToQt(text)) {
    if (letter == '\n' || letter == '\t') {
      Key(letter == '\n' ? VK_RETURN : VK_TAB);
    } else {
      // Key codes go by the capital letter, so 'a' and 'A' send the same key and differ in text
      // and Shift.
      SendKey(letter.toUpper().unicode(), letter, letter.isUpper() ? kShift : 0);
    }
  }
}

void DropFile(HWND window, const std::string& path) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(ToQt(path))});
  const QPoint point = SurfaceOf(window)->mapFromGlobal(OnScreen(window, CenterOf(window)));
  QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, {});
  QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(SurfaceOf(window), &enter);
  // As on a desktop, a window that turns down the drag gets no drop.
  if (enter.isAccepted()) QCoreApplication::sendEvent(SurfaceOf(window), &drop);
  Settle();
}

void CloseWindow(HWND window) {
  QCloseEvent event;
  // Only the event is sent, without QWidget::close, so the window's own handling decides whether
  // it goes.
  QCoreApplication::sendEvent(NativeOf(window)->view->window(), &event);
  Settle();
}

void MoveToAnotherDisplay(HWND window) {
  QEvent event(QEvent::ScreenChangeInternal);
  QCoreApplication::sendEvent(NativeOf(window)->view->window(), &event);
}

bool ChooseMenuItem(HWND window, const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    // Compares addresses, not text, so for {"View", "View"} the second label is still looked up in
    // the open menu. Each click opens the menu in which the next label is sought.
    const bool onBar = window && &label == &labels.front();
    if (onBar ? ClickLabel(NativeOf(window)->menuBar.data(), label)
              : ClickLabel(qobject_cast<QMenu*>(QApplication::activePopupWidget()), label))
      continue;
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    // By now the menus opened on the way have been closed, so a failed choice leaves none up to
    // catch later input.
    return false;
  }
  return true;
}

std::vector<std::string> OpenMenuTexts() {
  std::vector<std::string> texts;
  const auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  for (const QAction* action : menu ? menu->actions() : QList<QAction*>())
    if (!action->isSeparator()) texts.push_back(action->text().replace("&&", "&").toStdString());
  return texts;
}

std::string MessageBoxText() {
  const QMessageBox* box = ShownMessageBox();
  return box ? box->text().toStdString() : "";
}

// True means that a button with this label was found and pressed, not that the box has closed.
// Both pointers are guarded, because the click can destroy the box along with its buttons.
bool PressMessageBoxButton(const std::string& label) {
  const QPointer<QMessageBox> box = ShownMessageBox();
  for (QAbstractButton* button : box ? box->buttons() : QList<QAbstractButton*>()) {
    if (button->text() != ToQt(label)) continue;
    const QPointer<QAbstractButton> pressed = button;
    ClickWidget(button, button->rect().center());
    // A box closes as its button is let go. When a busy display has only just mapped the box, pointer events of its
    // own can overtake the press and the press is lost: the button is then clicked as the press would have.
    if (box && box->isVisible() && pressed && box->buttons().contains(pressed.data())) pressed->click();
    return true;
  }
  return false;
}

std::vector<std::string> MessageBoxButtons() {
  const QMessageBox* box = ShownMessageBox();
  QList<QAbstractButton*> buttons = box ? box->buttons() : QList<QAbstractButton*>();
  // The box lists its buttons in an order that needn't match its layout, so they are sorted by
  // their left edge on the screen.
  std::ranges::sort(buttons, {}, [](const QAbstractButton* button) { return button->mapToGlobal(QPoint()).x(); });
  std::vector<std::string> labels;
  for (const QAbstractButton* button : buttons) labels.push_back(button->text().toStdString());
  return labels;
}

bool ChooseFile(const std::string& path) {
  const auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  // This is the object name of the field in Qt's own file dialog. A native one has no such child,
  // and the result is false.
  QLineEdit* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
  if (!name) return false;
  name->setText(ToQt(path));
  // QFileDialog makes accept() protected, so it is called through QDialog, where it is public.
  static_cast<QDialog*>(QApplication::activeModalWidget())->accept();
  return true;
}

std::string ChooserFileName() {
  const auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  const QLineEdit* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
  return name ? name->text().toStdString() : std::string();
}

bool DismissFileChooser() {
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (!dialog) return false;
  dialog->reject();
  return true;
}

std::string ChooserFolder() {
  const auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  return dialog ? dialog->directory().absolutePath().toStdString() : std::string();
}

std::vector<std::string> ChooserFileTypes() {
  std::vector<std::string> types;
  if (const auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
    for (const QString& type : dialog->nameFilters()) types.push_back(type.toStdString());
  return types;
}

bool CloseModal() {
  QWidget* dialog = QApplication::activeModalWidget();
  // Also false when the dialog refuses to close.
  return dialog && dialog->close();
}

// The flag is shared with the connection, so it stays valid whichever side ends first. Without a
// modal dialog it never turns true.
std::shared_ptr<bool> NoteWhenModalGoes() {
  auto gone = std::make_shared<bool>(false);
  if (QWidget* modal = QApplication::activeModalWidget())
    QObject::connect(modal, &QObject::destroyed, [gone] { *gone = true; });
  return gone;
}

std::vector<std::string> ModalLabels() {
  std::vector<std::string> texts;
  if (const QWidget* dialog = QApplication::activeModalWidget()) {
    for (const QLabel* label : dialog->findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
  }
  return texts;
}

bool SetChooserColour(COLORREF colour) {
  auto* chooser = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
  if (chooser) chooser->setCurrentColor(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
  return chooser != nullptr;
}

COLORREF ReplaceChooserCustomColour(int index, COLORREF colour) {
  if (!qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) return 0;
  // Qt keeps the custom colours for all colour dialogs together, so the change carries over to the
  // next chooser unless the test puts the returned colour back.
  const QColor before = QColorDialog::customColor(index);
  QColorDialog::setCustomColor(index, QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
  return RGB(before.red(), before.green(), before.blue());
}

int ModalWidth() {
  const QWidget* dialog = QApplication::activeModalWidget();
  return dialog ? dialog->frameGeometry().width() : 0;
}

std::string ModalOwnerTitle() {
  const QWidget* dialog = QApplication::activeModalWidget();
  const QWidget* owner = dialog ? dialog->parentWidget() : nullptr;
  // The parent may be a control, so the title is taken from its top-level window.
  return owner ? owner->window()->windowTitle().toStdString() : std::string();
}

RECT ModalFrame() {
  const QWidget* dialog = QApplication::activeModalWidget();
  if (!dialog) return {};
  const QRect frame = dialog->frameGeometry();
  // RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel.
  // For left 100 and width 200 this gives 300, not 299.
  return {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

HWND FindTopLevel(std::string_view title) {
  for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT)) {
    // The whole title must match, unlike in WhenShown.
    if (IsWindowVisible(window) && GetWindowText(window) == title) return window;
  }
  return nullptr;
}

HWND FindDescendant(HWND parent, std::string_view className) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetClassNameStr(child) == className) return child;
    // A child's whole subtree is searched before its next sibling. `parent` itself is never a
    // match.
    if (const HWND found = FindDescendant(child, className)) return found;
  }
  return nullptr;
}

// Takes a new picture on every call; for several points of the same moment use PixelsAt.
COLORREF PixelAt(HWND window, POINT at) { return PixelsAt(window, {at}).front(); }

int GLViewAlphaAt(HWND window, POINT at) {
  Settle();
  GLView* view = NativeOf(window) ? NativeOf(window)->glView : nullptr;
  int width = 0, height = 0;
  GetGLViewBackingSize(window, &width, &height);
  const int scale = std::max(1, static_cast<int>(GetWindowBackingScale(window)));
  at = {at.x * scale, at.y * scale};
  if (!view || at.x < 0 || at.y < 0 || at.x >= width || at.y >= height) return -1;
  MakeGLViewCurrent(view);
  unsigned char pixel[4] = {};
  // OpenGL counts rows from the bottom. At scale 2 the point (10, 20) becomes (20, 40), and in a
  // view 400 pixels high it is read from row 359.
  glReadPixels(at.x, height - 1 - at.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return pixel[3];
}

COLORREF ShownCursorPixel(HWND window, POINT at) {
  Settle();
  const QImage picture = NativeOf(window) ? NativeOf(window)->view->cursor().pixmap().toImage() : QImage();
  // A cursor without a picture gives a null image, in which no position is valid.
  if (!picture.valid(at.x, at.y)) return RGB(0, 0, 0);
  const QColor color = picture.pixelColor(at.x, at.y);
  return RGB(color.red(), color.green(), color.blue());
}

POINT ShownCursorHotSpot(HWND window) {
  Settle();
  if (!NativeOf(window) || NativeOf(window)->view->cursor().pixmap().isNull()) return {-1, -1};
  const QPoint hot = NativeOf(window)->view->cursor().hotSpot();
  return {hot.x(), hot.y()};
}

std::vector<COLORREF> PixelsAt(HWND window, const std::vector<POINT>& points) {
  const HWND top = GetTopLevelWindow(window);
  const QImage picture = Grab(top);
  std::vector<COLORREF> colors;
  for (const POINT& at : points) {
    const QColor color =
        picture.pixelColor((OnScreen(window, at) - ToQt(GetRectInParent(top)).topLeft()) * picture.devicePixelRatio());
    colors.push_back(RGB(color.red(), color.green(), color.blue()));
  }
  return colors;
}

bool SaveScreenshot(HWND window, const std::string& path) { return Grab(window).save(ToQt(path), "PNG"); }

void Screenshot(HWND window, const std::string& name) {
  if (const char* folder = std::getenv("MORAVELLE_SCREENSHOTS")) {
    // The brackets make a std::string first, since two C strings can't be added. The folder must
    // exist already, otherwise saving fails and so does the test.
    EXPECT_TRUE(SaveScreenshot(window, folder + ("/" + name) + ".png"));
  }
}

}  // namespace drive
