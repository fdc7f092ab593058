#include "core/base/unique_id.h"

#include <algorithm>
#include <atomic>

#include "core/os/clock.h"

int64_t NewUniqueId() {
  static std::atomic<int64_t> lastId;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  int64_t last = lastId, id;
  do {
    id = std::max(now.Ticks(), last + 1);
  } while (!lastId.compare_exchange_weak(last, id));
  return id;
}
