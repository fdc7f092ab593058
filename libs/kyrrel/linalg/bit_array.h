// Bit arrays: the rows of one-bit-per-pixel images and masks. Bit i lies in word i / 32 at bit i mod 32, counted
// from the least significant bit. Whenever the bit count is set the last word in use is cleared.
#pragma once

#include <cstdint>

#include "kyrrel/linalg/numerics.h"

struct Kyr_MemoryStack;

struct Kyr_BitArray {
  uint32_t* data;
  uint32_t bit_count;
  uint32_t word_count;     // (bit_count + 31) / 32
  uint32_t word_capacity;  // words in the data block
  int data_allocated;
  Kyr_MemoryStack* memory_stack;
  int record_allocated;
};

/// Forms a bit array over the given words (viewed, not owned) or over new ones; null on failure.
Kyr_BitArray* kyr_bit_array_form_data(Kyr_BitArray* array, uint32_t* data, uint32_t word_capacity, uint32_t bit_count);
Kyr_Bool kyr_bit_array_set_size(Kyr_BitArray* array, uint32_t bit_count);
void kyr_bit_array_free(Kyr_BitArray* array);
Kyr_Bool kyr_bit_array_fill(Kyr_BitArray* array, int value);
Kyr_Bool kyr_bit_array_fill_part(Kyr_BitArray* array, uint32_t first, uint32_t count, int value);
Kyr_Bool kyr_bit_array_and_i(Kyr_BitArray* array, const Kyr_BitArray* other);
Kyr_Bool kyr_bit_array_copy_q(const Kyr_BitArray* source, Kyr_BitArray* dest);
Kyr_Bool kyr_bit_array_insert(const Kyr_BitArray* source, uint32_t source_offset, Kyr_BitArray* dest,
                              uint32_t dest_offset, uint32_t count);

inline int kyr_bit_array_get(const Kyr_BitArray* array, uint32_t bit) {
  return (array->data[bit >> 5] >> (bit & 31)) & 1;
}
