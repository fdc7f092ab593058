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

/// A recursive lock: the thread that holds it may enter again, and leaves as often as it entered. Usable from
/// InitializeCriticalSection to DeleteCriticalSection; it works with std::lock_guard in between.
struct CRITICAL_SECTION {
  std::recursive_mutex* mutex = nullptr;  // null before initialisation and after deletion

  void lock();
  void unlock();
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
/// Harmless for a section that was never initialised or was deleted already.
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

/// Atomic steps of a shared counter. They answer the new value.
int32_t InterlockedIncrement(std::atomic<int32_t>* counter);
int32_t InterlockedDecrement(std::atomic<int32_t>* counter);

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

/// Null when the initial count is negative. There is no maximum; the count given and the name are not used.
HANDLE CreateSemaphore(SECURITY_ATTRIBUTES* security, int32_t initialCount, int32_t maximumCount, const char* name);
/// Signals `count` times (none for 0 or less) and answers 1. The previous count is not kept: pass null.
bool ReleaseSemaphore(HANDLE semaphore, int32_t count, int32_t* previousCount);
/// Only auto-reset events exist: asking for manual reset stops the process. The name is not used.
HANDLE CreateEvent(SECURITY_ATTRIBUTES* security, bool manualReset, bool initiallySignalled, const char* name);
/// Adds one signal and answers 1. A handle of anything but an event stops the process.
bool SetEvent(HANDLE event);

/// Starts a detached thread that runs `routine(argument)`, with `stackSize` bytes of stack (0: the system's
/// default). Always answers 0; a thread that can't be started is not reported.
uintptr_t _beginthread(void (*routine)(void*), unsigned stackSize, void* argument);
/// Runs `routine` on a named thread that nobody joins.
void BeginThread(std::string_view name, std::function<void()> routine);

/// Which thread is running. The default value names no thread.
struct ourThreadID {
  std::thread::id id;
};
ourThreadID GetCurrentThreadId();
bool ThreadIdEqual(const ourThreadID* a, const ourThreadID* b);
bool ThreadIdDiffers(const ourThreadID* a, const ourThreadID* b);
