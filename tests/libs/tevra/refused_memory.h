// Makes operator new fail on the current thread as on an exhausted heap (not with the sanitizers, which keep their
// own operator new).
#pragma once

#include <cstddef>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TEVRA_TEST_REFUSES_MEMORY 1
#endif

namespace tevra_test {

/// Every request fails while `all` is set; otherwise requests of `from` to `to` bytes fail (none while `to` is 0).
struct RefusedMemory {
  bool all = false;
  size_t from = 0, to = 0;
};
extern thread_local RefusedMemory refusedMemory;

}  // namespace tevra_test
