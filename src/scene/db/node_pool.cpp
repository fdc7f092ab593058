#include "scene/db/node_pool.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace node_pool {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kGranule = 16;  // also the alignment of every block
constexpr size_t kClasses = kLargestPooled / kGranule;
constexpr size_t kSlabBytes = size_t(64) << 10;
// A thread keeps at most two batches of free blocks of each size, the one it takes from and frees into and a spare.
// Beyond that a whole batch goes to the shared store, so that blocks that workers took and the main thread freed serve
// the workers again. Batches move whole, without walking their blocks.
constexpr uint32_t kBatch = 2048;

size_t ClassOf(size_t size) { return size == 0 ? 0 : (size - 1) / kGranule; }

// Every block holds at least two pointers.
struct FreeBlock {
  FreeBlock* next;
  FreeBlock* nextBatch;  // in the shared store, where a batch is known by its first block
};

struct Batch {
  FreeBlock* head = nullptr;
  uint32_t count = 0;  // may overstate a batch that came back from the shared store

  void Push(void* block) {
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = head;
    head = freed;
    ++count;
  }
  FreeBlock* Pop() {
    FreeBlock* block = head;
    if (block) {
      head = block->next;
      count -= count > 0;
    }
    return block;
  }
};

struct ClassLists {
  Batch current, spare;
};

// Batches that threads set aside or left behind when they ended. Never destroyed: threads may end after static
// destruction.
struct Shared {
  std::mutex mutex;
  std::array<FreeBlock*, kClasses> batches{};

  void Give(size_t kind, Batch& batch) {
    if (!batch.head) return;
    batch.head->nextBatch = batches[kind];
    batches[kind] = std::exchange(batch, {}).head;
  }
  Batch Take(size_t kind) {
    FreeBlock* head = batches[kind];
    if (!head) return {};
    batches[kind] = head->nextBatch;
    return {head, kBatch};
  }
};
Shared& TheShared() {
  static Shared* shared = new Shared;
  return *shared;
}

// Trivially destructible, so that it stays usable while the thread's other objects are destroyed.
struct ThreadPool {
  std::array<ClassLists, kClasses> lists;
  std::byte* next = nullptr;
  std::byte* end = nullptr;
  bool retired = false;  // the thread is ending: what it frees goes to the shared store
};
thread_local ThreadPool pool;

// Hands the thread's free blocks over when it ends.
struct Retirement {
  Retirement() = default;
  Retirement(const Retirement&) = delete;
  ~Retirement() {
    Shared& shared = TheShared();
    const std::lock_guard lock(shared.mutex);
    for (size_t kind = 0; kind < kClasses; ++kind) {
      shared.Give(kind, pool.lists[kind].current);
      shared.Give(kind, pool.lists[kind].spare);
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

}  // namespace

void* Allocate(size_t size) {
  if (!kPooled || size > kLargestPooled) return ::operator new(size);
  ClassLists& lists = pool.lists[ClassOf(size)];
  if (FreeBlock* block = lists.current.Pop()) return block;
  if (lists.spare.head) {
    std::swap(lists.current, lists.spare);
  } else {
    static_cast<void>(&retirement);  // makes sure this thread's blocks are handed over when it ends
    Shared& shared = TheShared();
    const std::lock_guard lock(shared.mutex);
    lists.current = shared.Take(ClassOf(size));
  }
  if (FreeBlock* block = lists.current.Pop()) return block;
  return Carve((ClassOf(size) + 1) * kGranule);
}

void Free(void* block, size_t size) noexcept {
  if (!block) return;
  if (!kPooled || size > kLargestPooled) return ::operator delete(block);
  const size_t kind = ClassOf(size);
  ClassLists& lists = pool.lists[kind];
  if (lists.current.count >= kBatch || pool.retired) {
    if (lists.spare.head && !pool.retired) {
      Shared& shared = TheShared();
      const std::lock_guard lock(shared.mutex);
      shared.Give(kind, lists.spare);
    }
    lists.spare = std::exchange(lists.current, {});
  }
  if (!lists.current.head) static_cast<void>(&retirement);  // a thread that only frees hands its blocks over too
  lists.current.Push(block);
  if (pool.retired) {
    Shared& shared = TheShared();
    const std::lock_guard lock(shared.mutex);
    shared.Give(kind, lists.current);
  }
}

}  // namespace node_pool
