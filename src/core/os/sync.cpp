#include "core/os/sync.h"

#include <chrono>
#include <string>

#include "core/os/system_info.h"

uint32_t MacSema::Wait(uint32_t timeout) {
  std::unique_lock lock(mutex_);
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
  released_.notify_all();
}

void BeginThread(std::string_view name, std::function<void()> routine) {
  std::thread([name = std::string(name), routine = std::move(routine)] {
    SetThreadDescription(name);
    routine();
  }).detach();
}

HANDLE NewHandle(MacKernelObject* object) {
  object->handleCount = 1;
  return new HandleRecord{object};
}

int CloseHandle(HANDLE handle) {
  const auto value = reinterpret_cast<intptr_t>(handle);
  if (!handle || value == -1 || value == -2) return 0;
  MacObject* object = handle->object;
  delete handle;
  if (!object) return 0;
  const int closed = object->Close();
  if (--object->handleCount <= 0) delete object;
  return closed;
}

uint32_t WaitForSingleObject(HANDLE handle, uint32_t timeout) {
  if (!handle || handle == INVALID_HANDLE_VALUE || !handle->object) return WAIT_OBJECT_0;
  return handle->object->Wait(timeout);
}
