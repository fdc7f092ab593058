#include "core/os/large_block.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

uintptr_t RoundUp(uintptr_t value, uintptr_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

void* AllocateLargeBlock(size_t size) {
  if (size == 0 || size > SIZE_MAX / 2) return nullptr;
  // A huge page more than asked, so that a boundary lies within the first; the slack on both sides goes back.
  const size_t mapped = size + kHugePage;
  void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(start), end = first + mapped;
  const uintptr_t aligned = RoundUp(first, kHugePage), used = RoundUp(aligned + size, uintptr_t(sysconf(_SC_PAGESIZE)));
  if (aligned > first) munmap(start, aligned - first);
  if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
  // Only advice: without huge pages the block is as good in small ones.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeLargeBlock(void* block, size_t size) {
  if (block) munmap(block, size);
}

size_t UsableBlockSize(void* block) { return block ? malloc_usable_size(block) : 0; }
