/*
 * Builds semaphores, events, recursive locks and detached threads on the C++ standard library and
 * pthreads. Semaphores and events both come down to one count guarded by a mutex: a release raises
 * it and a successful wait lowers it. Callers reach them through a HANDLE, a heap record that
 * NewHandle points at a reference-counted object. CloseHandle frees the record, and the object
 * once its count runs out, so a handle must stay open while a wait or signal uses it.
 */
#include "core/os/sync.h"

#include <pthread.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/os/assertion.h"
#include "core/os/system_info.h"

uint32_t MacSema::Wait(uint32_t timeout) {
  std::unique_lock lock(mutex_);
  // Testing the count under the lock covers spurious wake-ups and signals that came before the
  // wait. A timed wait tests it once more at the deadline, so a late signal is still taken.
  const auto signalled = [this] { return count_ > 0; };
  if (timeout == INFINITE) {
    released_.wait(lock, signalled);
  } else if (!released_.wait_for(lock, std::chrono::milliseconds(timeout), signalled)) {
    return WAIT_TIMEOUT;
  }
  --count_;
  return WAIT_OBJECT_0;
}

void MacSema::Release(int count) {
  if (count <= 0) return;
  const std::lock_guard lock(mutex_);
  count_ += count;
  // Notifying under the lock keeps a waiter from returning, and perhaps destroying the semaphore,
  // while the condition variable is still in use here. With a count of 2 and three sleepers, all
  // wake, two return and the third sleeps on.
  released_.notify_all();
}

void CRITICAL_SECTION::lock() { EnterCriticalSection(this); }
void CRITICAL_SECTION::unlock() { LeaveCriticalSection(this); }

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  if (section) section->mutex = new std::recursive_mutex;
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  if (!section) return;
  delete section->mutex;
  section->mutex = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex->lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex->unlock(); }

int32_t InterlockedIncrement(std::atomic<int32_t>* counter) { return counter->fetch_add(1) + 1; }
int32_t InterlockedDecrement(std::atomic<int32_t>* counter) { return counter->fetch_sub(1) - 1; }

HANDLE CreateSemaphore(SECURITY_ATTRIBUTES*, int32_t initialCount, int32_t, const char*) {
  if (initialCount < 0) return nullptr;
  return NewHandle(new MacSema(initialCount));
}

bool ReleaseSemaphore(HANDLE semaphore, int32_t count, int32_t* previousCount) {
  MV_ASSERT(previousCount == nullptr);
  // An event wraps a MacSema instead of deriving from it, so the cast gives null for an event's
  // handle.
  auto* signalled = semaphore ? dynamic_cast<MacSema*>(semaphore->object) : nullptr;
  MV_ASSERT(signalled != nullptr);
  signalled->Release(count);
  return true;
}

HANDLE CreateEvent(SECURITY_ATTRIBUTES*, bool manualReset, bool initiallySignalled, const char*) {
  MV_ASSERT(!manualReset);
  return NewHandle(new MacEvent(initiallySignalled));
}

bool SetEvent(HANDLE event) {
  MV_ASSERT(event && event->object && event->object->Kind() == MacObject::kEvent);
  static_cast<MacEvent*>(event->object)->Set();
  return true;
}

uintptr_t _beginthread(void (*routine)(void*), unsigned stackSize, void* argument) {
  struct Start {
    void (*routine)(void*);
    void* argument;
  };
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize != 0) pthread_attr_setstacksize(&attributes, stackSize);
  auto start = std::make_unique<Start>(routine, argument);
  pthread_t thread;
  const auto run = [](void* given) -> void* {
    const std::unique_ptr<Start> start(static_cast<Start*>(given));
    start->routine(start->argument);
    return nullptr;
  };
  // A started thread owns the record and may have freed it already, so release() merely forgets
  // the pointer. On failure the record is freed here, but `argument` is not.
  if (pthread_create(&thread, &attributes, run, start.get()) == 0) start.release();
  pthread_attr_destroy(&attributes);
  return 0;
}

void BeginThread(std::string_view name, std::function<void()> routine) {
  struct Named {
    std::string name;
    std::function<void()> routine;
  };
  // The thread owns the closure from its first instruction; one that never starts leaves it behind.
  _beginthread(
      [](void* given) {
        const std::unique_ptr<Named> named(static_cast<Named*>(given));
        SetThreadDescription(named->name);
        named->routine();
      },
      0, new Named{std::string(name), std::move(routine)});
}

ourThreadID GetCurrentThreadId() { return {std::this_thread::get_id()}; }
bool ThreadIdEqual(const ourThreadID* a, const ourThreadID* b) { return a->id == b->id; }
bool ThreadIdDiffers(const ourThreadID* a, const ourThreadID* b) { return !ThreadIdEqual(a, b); }

HANDLE NewHandle(MacKernelObject* object) {
  object->handleCount = 1;
  return new HandleRecord{object};
}

int CloseHandle(HANDLE handle) {
  const auto value = reinterpret_cast<intptr_t>(handle);
  // -1 and -2 are marker values, not records, so they are turned away before the dereference.
  if (!handle || value == -1 || value == -2) return 0;
  MacObject* object = handle->object;
  delete handle;
  if (!object) return 0;
  // Close runs for every handle closed, not just the last, and must come before the object can be
  // deleted.
  const int closed = object->Close();
  if (--object->handleCount <= 0) delete object;
  return closed;
}

uint32_t WaitForSingleObject(HANDLE handle, uint32_t timeout) {
  MV_ASSERT(timeout == INFINITE);
  // A handle with nothing behind it counts as signalled, so the caller goes on at once.
  if (!handle || handle == INVALID_HANDLE_VALUE || !handle->object) return WAIT_OBJECT_0;
  return handle->object->Wait(timeout);
}
