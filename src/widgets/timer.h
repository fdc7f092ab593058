#pragma once

#include <functional>

#include "core/base/signaller.h"
#include "core/platform/types.h"

/// A repeating timer of the main thread. It keeps running inside modal loops and stops when destroyed. It runs on its
/// owner's window, or on the main window when it has no owner; before there is a main window it runs on no window.
class Timer : public Signaller {
 public:
  static void Timeout() {}

  explicit Timer(HWND owner = nullptr) : owner_(owner) {}
  Timer(HWND owner, std::function<void()> onTimeout);
  ~Timer() override { Stop(); }

  /// 0 stops it. Starting with the running interval keeps the phase.
  void Start(int milliseconds);
  void Stop();
  int Interval() const { return interval_; }
  bool IsRunning() const { return interval_ != 0; }

 private:
  static void Fire(HWND window, UINT message, UINT_PTR id, DWORD time);

  HWND owner_;
  HWND runningWindow_ = nullptr;
  UINT_PTR id_ = 0;
  int interval_ = 0;
};
