/*
 * Serves temporary memory in last-in, first-out order from a limited number of equal blocks.
 * kyr_ms_malloc advances top_offset in the current block and moves to the next block when a region
 * does not fit; kyr_ms_free moves back the same way. Blocks are allocated on first need and kept
 * for reuse until kyr_memory_stack_free.
 */
#include "kyrrel/linalg/memory_stack.h"

#include <cstdlib>

#include "kyrrel/linalg/kyr_err.h"

namespace {
constexpr const char* kFile = "memory_stack";
constexpr uint64_t kHeaderUnits = 2;

uint64_t* block_top(Kyr_MemoryStack* s) { return s->blocks[s->current_block] + s->top_offset; }

// Writes the header and returns the address just past it; the stored size includes the header, so
// kyr_ms_free can subtract it from total unchanged.
void* hand_out(Kyr_MemoryStack* s, uint64_t* region, uint64_t units) {
  *reinterpret_cast<uint32_t*>(region) = kKyrMemoryStackMarker;
  region[1] = units;
  s->total += units;
  return region + kHeaderUnits;
}

uint64_t* allocate_block(Kyr_MemoryStack* s, int index) {
  uint64_t bytes = s->block_size * 8;
  auto* block = static_cast<uint64_t*>(std::malloc(bytes));
  if (!block) {
    KYR_ERR_NEW("kyr_ms_malloc", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(bytes));
    return nullptr;
  }
  s->blocks[index] = block;
  ++s->blocks_allocated;
  return block;
}
}  // namespace

Kyr_MemoryStack* kyr_memory_stack_form(Kyr_MemoryStack* stack, int max_blocks, size_t block_bytes) {
  bool allocated = false;
  if (!stack) {
    stack = static_cast<Kyr_MemoryStack*>(std::malloc(sizeof(Kyr_MemoryStack)));
    if (!stack) {
      KYR_ERR_NEW("kyr_memory_stack_form", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(sizeof(Kyr_MemoryStack)));
      return nullptr;
    }
    allocated = true;
  }
  stack->record_allocated = allocated;
  if (max_blocks <= 0) {
    KYR_ERR_NEW("kyr_memory_stack_form", KYR_ERR_ILLEGAL_ARG, kFile, "", 0);
    if (allocated) std::free(stack);
    return nullptr;
  }
  stack->blocks = static_cast<uint64_t**>(std::calloc(static_cast<size_t>(max_blocks), sizeof(uint64_t*)));
  stack->saved_offsets = static_cast<int*>(std::calloc(static_cast<size_t>(max_blocks), sizeof(int)));
  if (!stack->blocks || !stack->saved_offsets) {
    std::free(stack->blocks);
    std::free(stack->saved_offsets);
    KYR_ERR_NEW("kyr_memory_stack_form", KYR_ERR_NO_MEMORY, kFile, "", max_blocks * 8);
    if (allocated) std::free(stack);
    return nullptr;
  }
  stack->max_blocks = max_blocks;
  // Rounds up to whole units, so 100 bytes give 13. Zero is split off because block_bytes - 1
  // would wrap round.
  stack->block_size = block_bytes ? (block_bytes - 1) / 8 + 1 : 0;
  stack->total = 0;
  stack->current_block = 0;
  stack->top_offset = 0;
  stack->blocks_allocated = 0;
  return stack;
}

void* kyr_ms_malloc(Kyr_MemoryStack* s, size_t bytes) {
  // An empty request takes no space and gets no header, so its pointer must not be passed to
  // kyr_ms_free.
  if (bytes == 0) return s->blocks_allocated ? block_top(s) : nullptr;
  // For 20 bytes this gives 3 data units plus 2 header units, 5 in all.
  uint64_t units = (bytes - 1) / 8 + 1 + kHeaderUnits;
  if (units > s->block_size) {
    KYR_ERR_NEW("kyr_ms_malloc", KYR_ERR_FAILED, kFile, "requested size too big", 0);
    return nullptr;
  }
  if (s->blocks_allocated == 0) {
    uint64_t* block = allocate_block(s, 0);
    if (!block) return nullptr;
    s->saved_offsets[0] = 0;
    s->current_block = 0;
    s->top_offset = static_cast<int>(units);
    return hand_out(s, block, units);
  }
  if (static_cast<uint64_t>(s->top_offset) + units > s->block_size) {
    int next = s->current_block + 1;
    // A block left over from earlier use is taken again before a new one is allocated.
    if (next >= s->blocks_allocated) {
      if (s->blocks_allocated >= s->max_blocks) {
        KYR_ERR_NEW("kyr_ms_malloc", KYR_ERR_FAILED, kFile, "too many blocks allocated", 0);
        return nullptr;
      }
      if (!allocate_block(s, next)) return nullptr;
    }
    // Saved only after the next block is secured, so a failure leaves the stack unchanged. With
    // 10-unit blocks and the top at 8, a 5-unit region goes to the next block and 8 is saved.
    s->saved_offsets[s->current_block] = s->top_offset;
    s->current_block = next;
    s->top_offset = static_cast<int>(units);
    return hand_out(s, s->blocks[next], units);
  }
  uint64_t* region = block_top(s);
  s->top_offset += static_cast<int>(units);
  return hand_out(s, region, units);
}

// The region must lie in the current block, since the new top is its header's distance from that
// block's start.
void kyr_ms_free(Kyr_MemoryStack* s, void* pointer) {
  if (!pointer) return;
  uint64_t* header = static_cast<uint64_t*>(pointer) - kHeaderUnits;
  s->total -= header[1];
  uint64_t* block = s->blocks[s->current_block];
  if (header != block) {
    s->top_offset = static_cast<int>(header - block);
  } else if (s->current_block == 0) {
    s->top_offset = 0;
  } else {
    // The freed region was the first in its block, so the previous block becomes current at its
    // saved top. The emptied block stays allocated.
    --s->current_block;
    s->top_offset = s->saved_offsets[s->current_block];
  }
}

void kyr_memory_stack_free(Kyr_MemoryStack* s) {
  if (!s) return;
  for (int i = 0; i < s->blocks_allocated; ++i) std::free(s->blocks[i]);
  std::free(s->blocks);
  std::free(s->saved_offsets);
  if (s->record_allocated) std::free(s);
}
