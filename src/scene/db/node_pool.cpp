#include "scene/db/node_pool.h"

#include <array>
#include <mutex>
#include <new>
#include <utility>

namespace node_pool {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPooled = true;
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kGranule = 16;  // also the alignment of every block
constexpr size_t kClasses = kLargestPooled / kGranule;
constexpr size_t kSlabBytes = size_t(64) << 10;

struct FreeBlock {
  FreeBlock* next;
};
using FreeLists = std::array<FreeBlock*, kClasses>;

size_t ClassOf(size_t size) { return size == 0 ? 0 : (size - 1) / kGranule; }

void Push(FreeBlock*& head, void* block) {
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = head;
  head = freed;
}

// Where the blocks of threads that have ended wait. Never destroyed: threads may end after static destruction.
struct Orphans {
  std::mutex mutex;
  FreeLists lists{};
};
Orphans& TheOrphans() {
  static Orphans* orphans = new Orphans;
  return *orphans;
}

// Trivially destructible, so that it stays usable while the thread's other objects are destroyed.
struct ThreadPool {
  FreeLists lists{};
  std::byte* next = nullptr;
  std::byte* end = nullptr;
  bool retired = false;  // the thread is ending: what it frees goes to the orphans
};
thread_local ThreadPool pool;

// Hands the thread's free blocks over when it ends.
struct Retirement {
  Retirement() = default;
  Retirement(const Retirement&) = delete;
  ~Retirement() {
    Orphans& orphans = TheOrphans();
    const std::lock_guard lock(orphans.mutex);
    for (size_t kind = 0; kind < kClasses; ++kind) {
      FreeBlock* const first = std::exchange(pool.lists[kind], nullptr);
      if (!first) continue;
      // Usually there are no orphans yet, and the whole list moves at once.
      if (FreeBlock* const waiting = orphans.lists[kind]) {
        FreeBlock* last = first;
        while (last->next) last = last->next;
        last->next = waiting;
      }
      orphans.lists[kind] = first;
    }
    pool.retired = true;
  }
};
thread_local Retirement retirement;

void* Carve(size_t blockBytes) {
  if (pool.end - pool.next < std::ptrdiff_t(blockBytes)) {
    // The rest of the old slab, less than one block, is left unused.
    pool.next = static_cast<std::byte*>(::operator new(kSlabBytes, std::align_val_t(kGranule)));
    pool.end = pool.next + kSlabBytes;
  }
  return std::exchange(pool.next, pool.next + blockBytes);
}

void* TakeOrphans(size_t kind) {
  Orphans& orphans = TheOrphans();
  const std::lock_guard lock(orphans.mutex);
  FreeBlock* block = orphans.lists[kind];
  if (!block) return nullptr;
  orphans.lists[kind] = block->next;
  // Adopt the rest too, so that the lock is taken once for many blocks.
  if (!pool.retired) pool.lists[kind] = std::exchange(orphans.lists[kind], pool.lists[kind]);
  return block;
}

}  // namespace

void* Allocate(size_t size) {
  if (!kPooled || size > kLargestPooled) return ::operator new(size);
  const size_t kind = ClassOf(size);
  if (FreeBlock* block = pool.lists[kind]) {
    pool.lists[kind] = block->next;
    return block;
  }
  static_cast<void>(&retirement);  // makes sure this thread's blocks are handed over when it ends
  if (void* block = TakeOrphans(kind)) return block;
  return Carve((kind + 1) * kGranule);
}

void Free(void* block, size_t size) noexcept {
  if (!block) return;
  if (!kPooled || size > kLargestPooled) return ::operator delete(block);
  const size_t kind = ClassOf(size);
  if (!pool.retired) return Push(pool.lists[kind], block);
  Orphans& orphans = TheOrphans();
  const std::lock_guard lock(orphans.mutex);
  Push(orphans.lists[kind], block);
}

}  // namespace node_pool
