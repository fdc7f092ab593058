#include "engine/bundle/matrix_pool.h"

#include <cstdint>
#include <new>

namespace {

// Blocks are this many doubles unless a request needs more; not a power of two, so that the blocks' rows don't all
// fall on the same cache sets.
constexpr size_t kBlockDoubles = 262100;
constexpr size_t kLineDoubles = 8;
constexpr std::align_val_t kLineAlignment{64};

}  // namespace

void MatrixPool::MakeBlock(int index, size_t size) {
  double* block = static_cast<double*>(::operator new[](size * sizeof(double), kLineAlignment));
  if (index == held) {
    blocks.push_back(block);
    sizes.push_back(size);
    ++held;
    return;
  }
  ::operator delete[](blocks[size_t(index)], kLineAlignment);
  blocks[size_t(index)] = block;
  sizes[size_t(index)] = size;
}

void MatrixPool::Enter(int index) {
  current = index;
  next = blocks[size_t(index)];
  left = sizes[size_t(index)];
  // The blocks come aligned; a block that didn't would start at its first whole line.
  const size_t skipped =
      (kLineDoubles - reinterpret_cast<uintptr_t>(next) / sizeof(double) % kLineDoubles) % kLineDoubles;
  next += skipped;
  left -= skipped;
}

double* MatrixPool::Alloc(size_t count) {
  const size_t need = (count + kLineDoubles - 1) & ~(kLineDoubles - 1);
  if (need > left) {
    // What is left of the current block waits for the next rewind.
    if (current < held) ++current;
    if (current >= held) {
      current = held;
      MakeBlock(held, need + 7 > kBlockDoubles ? need + 7 : kBlockDoubles);
    }
    Enter(current);
    if (need > left) {
      MakeBlock(current, need + 7);
      Enter(current);
    }
  }
  double* taken = next;
  next += need;
  left -= need;
  return taken;
}

void MatrixPool::Rewind() {
  current = 0;
  if (held > 0) {
    Enter(0);
  } else {
    next = nullptr;
    left = 0;
  }
}

void MatrixPool::Release() {
  for (double* block : blocks)
    if (block) ::operator delete[](block, kLineAlignment);
  blocks = {};
  sizes = {};
  next = nullptr;
  left = 0;
  current = held = 0;
}
