// A stack of memory regions carved from fixed-size blocks. Regions are 8-byte aligned and preceded by a two-unit
// header (a marker, then the region's size in 8-byte units); freeing a region frees everything taken after it.
#pragma once

#include <cstddef>
#include <cstdint>

struct Kyr_MemoryStack {
  uint64_t** blocks;
  uint64_t block_size;  // in 8-byte units
  uint64_t total;       // units handed out, headers included
  int current_block;
  int top_offset;
  int blocks_allocated;
  int* saved_offsets;
  int max_blocks;
  int record_allocated;
};

constexpr uint32_t kKyrMemoryStackMarker = 0x2F3EE7B1;

Kyr_MemoryStack* kyr_memory_stack_form(Kyr_MemoryStack* stack, int max_blocks, size_t block_bytes);
void* kyr_ms_malloc(Kyr_MemoryStack* stack, size_t bytes);
void kyr_ms_free(Kyr_MemoryStack* stack, void* pointer);
void kyr_memory_stack_free(Kyr_MemoryStack* stack);
