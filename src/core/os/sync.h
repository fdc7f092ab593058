// Locks and signals between threads. The locks work with std::lock_guard.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/os/mac_object.h"

inline constexpr uint32_t INFINITE = 0xFFFFFFFF;
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;

/// The thread that holds a critical section may enter it again.
using CRITICAL_SECTION = std::recursive_mutex;

/// For sections of a few instructions.
class SpinLock {
 public:
  void lock() {
    while (held_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { held_.clear(std::memory_order_release); }

 private:
  std::atomic_flag held_;
};

/// A counting semaphore without a maximum. A waiter may destroy it as soon as its wait returns.
class MacSema : public MacKernelObject {
 public:
  explicit MacSema(int initialCount = 0) : count_(initialCount) {}
  int Kind() const override { return kSemaphore; }
  /// Takes one signal, waiting at most `timeout` milliseconds. Answers WAIT_OBJECT_0 or WAIT_TIMEOUT.
  uint32_t Wait(uint32_t timeout = INFINITE) override;
  /// Nothing to release before deletion: closing answers 0, as for every kernel object without a file.
  int Close() override { return 0; }
  void Release(int count = 1);

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  int count_;
};

/// An auto-reset event whose signals add up: two Sets let two waits through.
class MacEvent : public MacKernelObject {
 public:
  explicit MacEvent(bool signalled = false) : signals_(signalled) {}
  int Kind() const override { return kEvent; }
  /// Takes one signal, waiting at most `timeout` milliseconds. Answers WAIT_OBJECT_0 or WAIT_TIMEOUT.
  uint32_t Wait(uint32_t timeout = INFINITE) override { return signals_.Wait(timeout); }
  int Close() override { return 0; }
  void Set() { signals_.Release(); }

 private:
  MacSema signals_;
};

/// Runs `routine` on a named thread that nobody joins.
void BeginThread(std::string_view name, std::function<void()> routine);
