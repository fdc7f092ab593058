// The retry of a direct heap allocation, as operator new does it: while the allocation fails, the program's
// new-handler is asked to free memory (the application installs one that evicts cached frames, then the oldest undo
// step, and halts with a message when nothing is left), and the allocation is tried again.
#pragma once

#include <new>

/// `allocate()` answers a block or null; the first block is answered, or null when no new-handler is installed or it
/// gives up by throwing std::bad_alloc.
template <typename Allocate>
auto AllocateWithRetry(Allocate allocate) -> decltype(allocate()) {
  for (;;) {
    if (auto block = allocate()) return block;
    const std::new_handler relieve = std::get_new_handler();
    if (!relieve) return nullptr;
    try {
      relieve();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
}
