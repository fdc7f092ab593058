// The application object, its loops, the hand-over between threads, and timers.
#include "core/platform/application.h"

#include <unistd.h>

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

#include "core/base/refused_action.h"
#include "core/os/sync.h"
#include "core/platform/qt/native_window.h"

using namespace platform;

namespace {

std::vector<QPointer<QWidget>> pinnedWidgets;

class Application : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (!OnMainThread() || !receiver->isWidgetType()) return QApplication::notify(receiver, event);
    auto* widget = static_cast<QWidget*>(receiver);
    const Pinned pinned(widget);
    return RouteInput(widget, event) || QApplication::notify(receiver, event);
  }

  void Retire(QWidget* widget) {
    widget->hide();
    if (retired_.empty()) QTimer::singleShot(0, this, [this] { Sweep(); });
    retired_.emplace_back(widget);
  }

  void StartTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure) {
    StopTimers(window, id);
    timers_[startTimer(int(milliseconds), Qt::PreciseTimer)] = {window, id, procedure};
  }

  bool StopTimers(HWND window, std::optional<UINT_PTR> id) {
    return std::erase_if(timers_, [&](const auto& entry) {
      const bool matches = entry.second.window == window && id.value_or(entry.second.id) == entry.second.id;
      if (matches) killTimer(entry.first);
      return matches;
    });
  }

 protected:
  void timerEvent(QTimerEvent* event) override {
    const auto found = timers_.find(event->timerId());
    if (found == timers_.end()) return;
    const WindowTimer timer = found->second;
    if (!timer.procedure) {
      SendMessage(timer.window, WM_TIMER, timer.id);
    } else if (!timer.window || IsWindow(timer.window)) {
      try {
        timer.procedure(timer.window, 0, timer.id, 0);
      } catch (const RefusedAction& refusal) {
        platform::ReportRefusedAction(refusal);
      }
    }
  }

 private:
  struct WindowTimer {
    HWND window;
    UINT_PTR id;
    TIMERPROC procedure;
  };

  bool IsBusy(const QWidget* widget) const {
    for (const QWidget* inner : pinnedWidgets) {
      for (; inner; inner = inner->parentWidget()) {
        if (inner == widget) return true;
      }
    }
    return false;
  }

  void Sweep() {
    constexpr int kRetryMilliseconds = 200;
    std::vector<QPointer<QWidget>> waiting;
    for (const QPointer<QWidget>& widget : std::exchange(retired_, {})) {
      if (IsBusy(widget)) {
        waiting.push_back(widget);
      } else {
        delete widget.data();
      }
    }
    if (!waiting.empty()) QTimer::singleShot(kRetryMilliseconds, this, [this] { Sweep(); });
    retired_.insert(retired_.end(), waiting.begin(), waiting.end());
  }

  std::vector<QPointer<QWidget>> retired_;
  std::map<int, WindowTimer> timers_;
};

std::mutex applicationMutex;  // Keeps the application alive while another thread posts to it.
// Qt's event queue hands a posted task over under a lock inside Qt, which the thread sanitizer cannot see, as Qt is
// not built with it. The poster holds this lock too, and the main thread takes it before it touches the task, so
// that the order Qt gives is visible. Recursive: a post that Qt refuses drops the task while the poster holds it.
std::recursive_mutex handOverMutex;

/// A task on its way from the thread that posts it to the main thread.
class HandedOverTask {
 public:
  explicit HandedOverTask(std::function<void()> task)
      : task_(std::make_shared<std::function<void()>>(std::move(task))) {}
  HandedOverTask(const HandedOverTask& other) : task_((ReceiveHandOver(), other.task_)) {}
  HandedOverTask& operator=(const HandedOverTask&) = delete;
  ~HandedOverTask() { ReceiveHandOver(); }

  void operator()() const {
    ReceiveHandOver();
    try {
      (*task_)();
    } catch (const RefusedAction& refusal) {
      platform::ReportRefusedAction(refusal);
    }
  }

 private:
  static void ReceiveHandOver() { const std::lock_guard lock(handOverMutex); }

  std::shared_ptr<std::function<void()>> task_;
};
std::atomic<Application*> application;
std::atomic<ourThreadID> mainThread;  // names no thread before the application is set up
// A quit ends the message loop that runs, and every loop inside it. One asked while none runs waits for the next:
// left standing, it would end every dialog's loop of an application that is set up again in the same process.
std::atomic<bool> quitting, quitRequested;
std::atomic<int> messageLoops;

void SayNoDisplay() {
  std::fprintf(stderr, "%s needs a display, and none could be opened.\n",
               qPrintable(QCoreApplication::applicationName()));
}

/// Qt stops the process with a page of advice when the display refuses it.
void OnStartUpMessage(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  SayNoDisplay();
  _exit(1);
}

void EndSession() {
  const std::vector<HWND> windows = Desktop().children;
  const auto main =
      std::find_if(windows.rbegin(), windows.rend(), [](HWND window) { return Find(window)->HasCaption(); });
  if (main != windows.rend()) SendMessage(*main, WM_ENDSESSION, TRUE);
}

}  // namespace

bool platform::OffMainThread() {
  const ourThreadID main = mainThread.load(), current = GetCurrentThreadId(), none;
  return ThreadIdDiffers(&main, &current) && ThreadIdDiffers(&main, &none);
}

bool platform::OnMainThread() {
  const ourThreadID main = mainThread.load(), current = GetCurrentThreadId(), none;
  return ThreadIdEqual(&main, &current) || ThreadIdEqual(&main, &none);
}

Pinned::Pinned(QWidget* widget) { pinnedWidgets.emplace_back(widget); }
Pinned::~Pinned() { pinnedWidgets.pop_back(); }

void platform::Retire(QWidget* widget) {
  if (widget) application.load()->Retire(widget);
}

int InitApplication(TextArg applicationName) {
  if (application) return 0;
  QCoreApplication::setApplicationName(ToQt(applicationName));
  const bool hasX = !qEnvironmentVariableIsEmpty("DISPLAY"), chosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (!hasX && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && (!chosen || qgetenv("QT_QPA_PLATFORM") == "xcb")) {
    SayNoDisplay();
    return 1;
  }
  // The program places its own windows and moves the pointer, which only X allows.
  if (hasX && !chosen) qputenv("QT_QPA_PLATFORM", "xcb");
  mainThread = GetCurrentThreadId();

  static std::string name(applicationName);
  static int argumentCount = 1;
  static char* arguments[] = {name.data(), nullptr};
  QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
  // The application's share context, through which the GPU tracker learns which device drives the display.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  const QtMessageHandler usual = qInstallMessageHandler(OnStartUpMessage);
  application = new Application(argumentCount, arguments);
  qInstallMessageHandler(usual);
  std::setlocale(LC_NUMERIC, "C");  // Qt adopts the user's locale; files and scripts need the decimal point.
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(application.load(), &QGuiApplication::commitDataRequest, EndSession);

  ApplyTheme();
  WatchFocusChanges();
  RegisterDialogClass();
  RegisterControlClasses();
  RegisterScrollBarClass();
  RegisterListBoxClass();
  RegisterEditClass();
  RegisterMessageBoxIconClass();
  return 0;
}

bool IsApplicationInitialised() { return application != nullptr; }

void ShutDownApplication() {
  if (!application) return;
  for (const HWND window : std::vector(Desktop().children)) DestroyWindow(window);
  std::unique_lock lock(applicationMutex);
  const Application* ending = application.exchange(nullptr);
  lock.unlock();
  delete ending;
}

bool RunMessageLoop() {
  ++messageLoops;
  if (quitRequested) quitting = true;
  RunLoopUntil([] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return false;
  });
  quitting = false;
  quitRequested = false;
  --messageLoops;
  return true;
}

void QuitMessageLoop() {
  // In this order, against RunMessageLoop's: either it sees the request or this sees the loop.
  quitRequested = true;
  if (messageLoops > 0) quitting = true;
  PostToMainThread([] {});
}

void PumpMessages(bool includeInput) {
  if (application && OnMainThread())
    QCoreApplication::processEvents(includeInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void RunLoopUntil(const std::function<bool()>& done) {
  while (application && !quitting && !done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void PostToMainThread(std::function<void()> function) {
  const std::lock_guard lock(applicationMutex);
  const std::lock_guard handOver(handOverMutex);
  if (application)
    QMetaObject::invokeMethod(application.load(), HandedOverTask(std::move(function)), Qt::QueuedConnection);
}

void CallOnMainThread(const std::function<void()>& function) {
  if (OnMainThread()) return function();
  // The caller goes on when the request is dropped, whether it ran or the application ended.
  const auto finished = std::make_shared<std::atomic_flag>();
  std::shared_ptr<void> request(nullptr, [finished](void*) {
    finished->test_and_set();
    finished->notify_all();
  });
  PostToMainThread([request = std::move(request), &function] { function(); });
  finished->wait(false);
}

bool AddIdleObserver(std::function<void()> function) {
  PostToMainThread([function] {
    // A timer of no length fires once the pending events, painting among them, are done.
    QTimer::singleShot(0, qApp, function);
  });
  return application != nullptr;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure) {
  // A timer of a window that is gone, or one without a window or procedure, never starts: say so.
  if (!(window ? IsWindow(window) : procedure && application)) return 0;
  CallOnMainThread([&] { application.load()->StartTimer(window, id, milliseconds, procedure); });
  return id;
}

bool KillTimer(HWND window, UINT_PTR id) {
  bool found = false;
  if (application) CallOnMainThread([&] { found = application.load()->StopTimers(window, id); });
  return found;
}

void KillAllTimers(HWND window) {
  if (application) application.load()->StopTimers(window, std::nullopt);
}
