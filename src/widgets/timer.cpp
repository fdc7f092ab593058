#include "widgets/timer.h"

#include <map>
#include <utility>

#include "core/platform/window.h"
#include "widgets/widget.h"

namespace {
/// The running timers that have no window, by the id that the platform gave them.
std::map<UINT_PTR, Timer*>& WindowlessTimers() {
  // Kept to the very end, for timers that are themselves destroyed at exit.
  static auto* timers = new std::map<UINT_PTR, Timer*>;
  return *timers;
}
}  // namespace

Timer::Timer(HWND owner, std::function<void()> onTimeout) : owner_(owner) {
  Connect(this, &Timeout, std::move(onTimeout));
}

void Timer::Start(int milliseconds) {
  if (milliseconds <= 0) return Stop();
  if (milliseconds == interval_) return;
  Stop();
  // A main window that is gone counts as none.
  const HWND window = owner_ ? owner_ : IsWindow(AppMainWindow()) ? AppMainWindow() : nullptr;
  const UINT_PTR id = SetTimer(window, reinterpret_cast<UINT_PTR>(this), milliseconds, Fire);
  if (!id) return;
  interval_ = milliseconds;
  runningWindow_ = window;
  id_ = id;
  if (!window) WindowlessTimers()[id] = this;
}

void Timer::Stop() {
  if (!interval_) return;
  KillTimer(runningWindow_, id_);
  if (!runningWindow_) WindowlessTimers().erase(id_);
  runningWindow_ = nullptr;
  id_ = 0;
  interval_ = 0;
}

void Timer::Fire(HWND window, UINT, UINT_PTR id, DWORD) {
  Timer* timer = reinterpret_cast<Timer*>(id);
  if (!window) {
    const auto found = WindowlessTimers().find(id);
    if (found == WindowlessTimers().end()) return;
    timer = found->second;
  }
  timer->Emit(&Timeout);
}
