#include "widgets/timer.h"

#include <map>

#include "widgets/widget.h"

namespace {

/// The platform picks the ids of timers without a window.
std::map<UINT_PTR, Timer*>& WindowlessTimers() {
  static auto* timers = new std::map<UINT_PTR, Timer*>;  // static timers may stop after statics are gone
  return *timers;
}

}  // namespace

Timer::Timer(HWND owner, std::function<void()> onTimeout) : owner_(owner) {
  Connect(this, &Timeout, std::move(onTimeout));
}

void Timer::Start(int milliseconds) {
  if (milliseconds == interval_) return;
  Stop();
  if (milliseconds <= 0) return;
  runningWindow_ = owner_ ? owner_ : AppMainWindow();
  id_ = SetTimer(runningWindow_, reinterpret_cast<UINT_PTR>(this), milliseconds, Fire);
  if (!id_) return;
  interval_ = milliseconds;
  if (!runningWindow_) WindowlessTimers()[id_] = this;
}

void Timer::Stop() {
  if (!std::exchange(interval_, 0)) return;
  KillTimer(runningWindow_, id_);
  if (!runningWindow_) WindowlessTimers().erase(id_);
}

void Timer::Fire(HWND window, UINT, UINT_PTR id, DWORD) {
  if (window) {
    reinterpret_cast<Timer*>(id)->Emit(&Timeout);
  } else if (const auto found = WindowlessTimers().find(id); found != WindowlessTimers().end()) {
    found->second->Emit(&Timeout);
  }
}
