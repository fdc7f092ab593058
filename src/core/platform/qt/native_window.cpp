/*
 * Gives each window its Qt widgets and carries changes both ways between them and the window's
 * record. A top-level window gets a frame with a view inside it, while a child has one widget in
 * both roles, so code that acts on the frame serves either kind. The backend functions push the
 * record's geometry, visibility, title and flags out to the widgets; the widgets' event handlers
 * turn paints, drops, moves and close requests into messages or updates of the record. A message
 * sent on the way can end the window, so handles are looked up again, or the native record is
 * held, across it.
 */
#include "core/platform/qt/native_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>

#include "core/platform/application.h"

namespace platform {
namespace {

// True while a view sends WM_PAINT. PaintPendingNow tests it, so that a paint handler which asks
// for pending paints does not start one inside another.
bool painting = false;

class View : public WindowWidget {
 public:
  View(HWND window, QWidget* parent) : WindowWidget(window, parent) {
    setMouseTracking(true);
    // Clicks and tabs then leave Qt's focus alone; backend::Focus still sets it, since setFocus
    // works under this policy.
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const WindowPtr window = Find(handle);
    if (!window || window->destroying) return;
    // Held for the whole paint: the rollback below writes to native->painter as it ends, even if
    // the handler has destroyed the window.
    const std::shared_ptr<NativeWindow> native = window->native;
    QPainter painter(this);
    if (native->glView && PaintUnchangedGLView(native->glView, painter)) return;
    const QScopedValueRollback target(native->painter, &painter);
    const QScopedValueRollback busy(painting, true);
    SendMessage(handle, WM_PAINT);
  }

  void dragEnterEvent(QDragEnterEvent* event) override {
    // Qt delivers a drop only after the enter event was accepted, so this is the one place where a
    // drag without a local file, or one over a window blocked by a modal one, is turned away.
    if (!DroppedPath(*event).isEmpty() && !BlockingModalWindow(handle)) event->acceptProposedAction();
  }

  void dropEvent(QDropEvent* event) override {
    // Copying is forced because the source of a move may delete its file afterwards.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    PostMessage(handle, WM_DROPFILES, WPARAM(MakeFileDrop(DroppedPath(*event).toStdString())));
  }

 private:
  // Only the first dropped item counts. An empty list yields an empty URL, and a URL that is no
  // local file yields an empty path.
  static QString DroppedPath(const QDropEvent& event) { return event.mimeData()->urls().value(0).toLocalFile(); }
};

class Frame : public WindowWidget {
 public:
  using WindowWidget::WindowWidget;

 protected:
  void moveEvent(QMoveEvent*) override { ReportGeometry(); }
  void resizeEvent(QResizeEvent*) override { ReportGeometry(); }

  bool event(QEvent* event) override {
    if (event->type() == QEvent::ScreenChangeInternal) ReportScaleChange();
    return WindowWidget::event(event);
  }

  void closeEvent(QCloseEvent* event) override {
    // Qt must not hide the frame by itself: the window decides when it handles WM_CLOSE. A blocked
    // or disabled window does not hear of the request.
    event->ignore();
    if (!BlockingModalWindow(handle) && IsWindowEnabled(handle)) PostMessage(handle, WM_CLOSE);
  }

  void changeEvent(QEvent* event) override {
    const WindowPtr window = Find(handle);
    if (!window || event->type() != QEvent::WindowStateChange) return;
    // Read before the bits are rewritten, to tell below whether the minimised state changed. A
    // frame both minimised and maximised keeps only WS_MINIMIZE.
    const bool wasMinimized = window->style & WS_MINIMIZE;
    window->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    window->style |= isMinimized() ? WS_MINIMIZE : isMaximized() ? WS_MAXIMIZE : 0;
    // The desktop's full screen has no caption; the window gets it back as it leaves.
    const bool wasFullScreen = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowFullScreen;
    if (wasFullScreen != isFullScreen())
      window->style = isFullScreen() ? window->style & ~WS_CAPTION : window->style | WS_CAPTION;
    if (wasMinimized != isMinimized()) {
      // The old state serves as the new visibility: restoring sends 1, minimising sends 0.
      SendMessage(handle, WM_SHOWWINDOW, wasMinimized);
      // The desktop's own minimise and restore are told as the program's are.
      if (Find(handle)) SendMessage(handle, WM_QUERYOPEN, wasMinimized);
    }
  }

 private:
  void ReportGeometry() {
    const NativeWindow* native = NativeOf(handle);
    // Moves made under `placing` come from the record itself, and reporting them would feed the
    // program's own change back to it.
    if (native && !native->placing && isVisible()) FrameChangedByDesktop(handle, FromQt(geometry()));
  }

  // On another display the window may be drawn at another scale. Its size in points is unchanged, but what keys its
  // buffers on a size change hears of it as of one; posted, since the desktop tells of it in the middle of a move.
  void ReportScaleChange() {
    ReportGeometry();
    RECT client;
    if (GetClientRect(handle, &client))
      PostMessage(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.Width(), client.Height()));
  }
};

// Picks among three kinds of frame, the transient pop-up first. A tool window without a caption
// still reaches the titled kind at the end, where CustomizeWindowHint drops Qt's default buttons
// so that the style bits decide on them.
Qt::WindowFlags FrameFlags(const MacWindow& window) {
  if (window.IsTransientPopup())
    return Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint;
  if (!window.HasCaption() && !(window.exStyle & WS_EX_TOOLWINDOW)) return Qt::Window | Qt::FramelessWindowHint;
  Qt::WindowFlags flags = (window.parent ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  flags.setFlag(Qt::WindowMinimizeButtonHint, window.style & WS_MINIMIZEBOX);
  flags.setFlag(Qt::WindowMaximizeButtonHint, window.style & WS_MAXIMIZEBOX);
  flags.setFlag(Qt::WindowStaysOnTopHint, window.exStyle & WS_EX_TOPMOST);
  return flags;
}

/// Tells the desktop how far the user may size the window. The program's own size always passes.
void LimitSize(MacWindow& window, NativeWindow& native) {
  const QSize size = ToQt(window.frame).size().expandedTo({1, 1});
  // Without WS_THICKFRAME both limits stay at the current size, which keeps the user from sizing
  // the window.
  QSize least = size, most = size;
  if (window.style & WS_THICKFRAME) {
    // Minus one marks a limit that the window did not answer: no upper bound, and a lower bound
    // left to minimumSize.
    MINMAXINFO limits{.ptMinTrackSize = {-1, -1}, .ptMaxTrackSize = {-1, -1}};
    if (window.style & WS_VISIBLE) SendMessage(window.handle, WM_GETMINMAXINFO, 0, &limits);
    const auto upper = [](int limit) { return limit < 0 ? QWIDGETSIZE_MAX : std::min(limit, QWIDGETSIZE_MAX); };
    // With a minimumSize of 200x100, an answer of 300x50 and a window of 250x400, the two minimums
    // join to 300x100 and are cut to 250x100, so the present size stays allowed.
    least = native.minimumSize.expandedTo({limits.ptMinTrackSize.x, limits.ptMinTrackSize.y}).boundedTo(size);
    most = QSize(upper(limits.ptMaxTrackSize.x), upper(limits.ptMaxTrackSize.y)).expandedTo(size);
  }
  // WM_GETMINMAXINFO may have ended the window and its frame.
  if (!native.frame) return;
  // Three steps keep the minimum within the maximum throughout. Going from a fixed 300x200 to a
  // fixed 400x300, the minimum first stays at 300x200, then the maximum rises, then the minimum
  // follows.
  native.frame->setMinimumSize(least.boundedTo(native.frame->maximumSize()));
  native.frame->setMaximumSize(most);
  native.frame->setMinimumSize(least);
}

}  // namespace

// The pointer is borrowed: code that sends messages while using it should hold the window's shared
// native record. A live view implies a live frame, which is its parent or the view itself.
NativeWindow* NativeOf(HWND handle) {
  const WindowPtr window = Find(handle);
  return window && window->native && window->native->view ? window->native.get() : nullptr;
}

// Climbs the parents but stops after a top-level widget, so a menu or dialog owned by a frame is
// not taken for part of that frame's window.
HWND WindowOfWidget(const QWidget* widget) {
  for (; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
    if (const auto* own = dynamic_cast<const WindowWidget*>(widget)) return own->handle;
  }
  return nullptr;
}

// The native record is stored in the window before any widget is made, since ApplyTitle finds it
// through NativeOf. A child window needs a parent that already has its view.
void backend::Create(MacWindow& window) {
  const auto native = window.native = std::make_shared<NativeWindow>();
  const NativeWindow* parent = NativeOf(window.parent);
  if (window.topLevel) {
    native->frame = new Frame(window.handle, parent ? parent->view->window() : nullptr, FrameFlags(window));
    native->frame->setAutoFillBackground(true);
    native->frame->setMouseTracking(true);
    native->view = new View(window.handle, native->frame);
    ApplyTitle(window);
  } else {
    native->frame = native->view = new View(window.handle, parent->view);
    native->view->hide();
    native->view->setAttribute(Qt::WA_TransparentForMouseEvents, window.exStyle & WS_EX_TRANSPARENT);
  }
}

void backend::Destroy(MacWindow& window) {
  // Once moved out, NativeOf answers null, so calls that arrive during the teardown find no
  // widgets.
  const auto native = std::move(window.native);
  DestroyGLView(native->glView);
  // The bars are the view's siblings, so for a child window they would outlive its frame if not
  // retired here.
  for (QScrollBar* bar : native->scrollBars) Retire(bar);
  Retire(native->frame);
}

void backend::ApplyGeometry(MacWindow& window) {
  if (!NativeOf(window.handle)) return;
  const auto native = window.native;
  QRect client = ToQt(window.client);
  if (window.topLevel) {
    const QScopedValueRollback placing(native->placing, true);
    LimitSize(window, *native);
    // LimitSize sends a message, whose handler may have destroyed the window.
    if (!window.alive) return;
    if (native->frame->geometry() != ToQt(window.frame)) native->frame->setGeometry(ToQt(window.frame));
    if (native->menuBar) native->menuBar->setGeometry(0, 0, window.frame.Width(), kMenuBarHeight);
    // A top-level client area is in screen coordinates and the view needs the frame's: a frame at
    // (100, 50) with its client at (100, 72) puts the view at (0, 22).
    client.translate(-window.frame.left, -window.frame.top);
  }
  native->view->setGeometry(client);
  if (native->control) native->control->setGeometry(native->view->rect());
  PlaceScrollBars(window);
}

void backend::ApplyVisibility(MacWindow& window, bool activate) {
  if (!NativeOf(window.handle)) return;
  const auto native = window.native;
  const bool visible = window.style & WS_VISIBLE;
  if (window.topLevel && visible) {
    // LimitSize asks for the window's limits only once WS_VISIBLE is set, so the geometry is
    // applied anew before the frame appears.
    ApplyGeometry(window);
    native->frame->setAttribute(Qt::WA_ShowWithoutActivating, !activate || window.IsTransientPopup());
  }
  if (!window.alive) return;
  const QScopedValueRollback placing(native->placing, true);
  native->frame->setVisible(visible);
  PlaceScrollBars(window);
}

void backend::ApplyShowState(MacWindow& window) {
  if (const NativeWindow* native = NativeOf(window.handle)) {
    native->frame->setWindowState(window.style & WS_MINIMIZE   ? Qt::WindowMinimized
                                  : window.style & WS_MAXIMIZE ? Qt::WindowMaximized
                                                               : Qt::WindowNoState);
  }
}

void backend::ApplyTitle(MacWindow& window) {
  const NativeWindow* native = window.topLevel ? NativeOf(window.handle) : nullptr;
  if (native) native->frame->setWindowTitle(ToQt(window.text) + (window.modified ? " *" : ""));
}

void backend::ApplyParent(MacWindow& window) {
  const NativeWindow *native = NativeOf(window.handle), *parent = NativeOf(window.parent);
  if (!native || !parent) return;
  // Qt hides a widget given a new parent, hence the visibility applied again at the end, which
  // also brings back the bars.
  native->frame->setParent(parent->view);
  for (QScrollBar* bar : native->scrollBars) {
    if (bar) bar->setParent(parent->view);
  }
  ApplyGeometry(window);
  ApplyVisibility(window, false);
}

void backend::Restack(MacWindow& window, bool toFront) {
  if (const NativeWindow* native = NativeOf(window.handle)) toFront ? native->frame->raise() : native->frame->lower();
}

void backend::ApplyFloating(MacWindow& window) {
  const NativeWindow* native = NativeOf(window.handle);
  const bool floating = window.exStyle & WS_EX_TOPMOST;
  if (!native || !window.topLevel || native->frame->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floating)
    return;
  // A change of flags hides the frame: one that was showing is shown again.
  const bool shown = native->frame->isVisible();
  native->frame->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
  if (shown) native->frame->show();
}

void backend::Activate(MacWindow& window) {
  if (const NativeWindow* native = NativeOf(window.handle)) native->frame->activateWindow();
}

// A built-in control takes the focus in its view's place. Transient pop-ups are shown without
// being activated, so one is activated here once a control in it needs the keyboard.
void backend::Focus(MacWindow& window) {
  const NativeWindow* native = NativeOf(window.handle);
  if (!native) return;
  (native->control ? native->control : native->view)->setFocus(Qt::OtherFocusReason);
  // A field shows its caret only in the desktop's active window.
  if (native->control && native->view->isVisible() && Find(GetTopLevelWindow(window.handle))->IsTransientPopup())
    native->view->activateWindow();
}

void backend::Invalidate(MacWindow& window) {
  if (!window.native || !window.native->view) return;
  InvalidateGLViews(window);
  window.native->view->update();
}

HWND backend::WindowAt(MacWindow& topLevel, POINT point) {
  const NativeWindow* native = NativeOf(topLevel.handle);
  const QWidget* child =
      native ? native->frame->childAt(point.x - topLevel.frame.left, point.y - topLevel.frame.top) : nullptr;
  // Bare frame and menu bar lead to the top-level window. A retired widget can outlast its window,
  // hence the check on the handle.
  const HWND found = WindowOfWidget(child);
  return IsWindow(found) ? found : topLevel.handle;
}

}  // namespace platform

using platform::NativeOf;

void SetWindowMinSize(HWND handle, int width, int height) {
  if (!NativeOf(handle)) return;
  // Takes effect at once through LimitSize, but does not enlarge a window that is smaller already.
  NativeOf(handle)->minimumSize = {width, height};
  platform::backend::ApplyGeometry(*platform::Find(handle));
}

// Zero means that the handle has no widgets; test for it before dividing by the scale.
double GetWindowBackingScale(HWND window) { return NativeOf(window) ? NativeOf(window)->view->devicePixelRatioF() : 0; }

void DragAcceptFiles(HWND window, bool accept) {
  if (NativeOf(window)) NativeOf(window)->view->setAcceptDrops(accept);
}

// Delivers the update request of the whole top-level widget, so other windows in the same frame
// with pending updates are painted too.
void PaintPendingNow(HWND window) {
  if (NativeOf(window) && !platform::painting)
    QCoreApplication::sendPostedEvents(NativeOf(window)->view->window(), QEvent::UpdateRequest);
}
