#include "widgets/timer.h"

#include <utility>

#include "core/platform/window.h"

Timer::Timer(HWND owner, std::function<void()> onTimeout) : owner_(owner) {
  Connect(this, &Timeout, std::move(onTimeout));
}

void Timer::Start(int milliseconds) {
  if (milliseconds == interval_) return;
  Stop();
  if (milliseconds > 0 && SetTimer(owner_, reinterpret_cast<UINT_PTR>(this), milliseconds, Fire))
    interval_ = milliseconds;
}

void Timer::Stop() {
  if (std::exchange(interval_, 0)) KillTimer(owner_, reinterpret_cast<UINT_PTR>(this));
}

void Timer::Fire(HWND, UINT, UINT_PTR id, DWORD) { reinterpret_cast<Timer*>(id)->Emit(&Timeout); }
