// The program's own operator new: a request of 10 GiB or more is taken for a fault and stops the program through the
// failed-check handler, which offers to save the scene first; any other request that fails is retried while the
// out-of-memory handler frees cached frames or old undo steps. The sanitizer builds keep their own allocator.
#include <cstdlib>
#include <new>

#include "core/os/allocation_retry.h"
#include "core/os/assertion.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

namespace {
constexpr size_t kLargestRequest = size_t(10 * 1024) * size_t(1024 * 1024);
}  // namespace

void* operator new(size_t size) {
  if (!(size < kLargestRequest)) AssertFailed("sz < (size_t)(10*1024)*(size_t)(1024*1024)");
  void* block = AllocateWithRetry([size] { return std::malloc(size > 0 ? size : 1); });
  // Callers rely on a plain new never giving back null, so a request that can't be met throws.
  if (!block) throw std::bad_alloc();
  return block;
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

#endif
