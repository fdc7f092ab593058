#include "kyrrel/linalg/bit_array.h"

#include <cstdlib>
#include <cstring>

#include "kyrrel/linalg/kyr_err.h"
#include "kyrrel/linalg/memory_stack.h"

namespace {
constexpr const char* kFile = "bit_array";
uint32_t words_for(uint32_t bits) { return static_cast<uint32_t>((uint64_t{bits} + 31) / 32); }
}  // namespace

Kyr_BitArray* kyr_bit_array_form_data(Kyr_BitArray* array, uint32_t* data, uint32_t word_capacity, uint32_t bit_count) {
  bool allocated_record = false;
  if (!array) {
    array = static_cast<Kyr_BitArray*>(std::malloc(sizeof(Kyr_BitArray)));
    if (!array) {
      KYR_ERR_NEW("kyr_bit_array_form_data", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(sizeof(Kyr_BitArray)));
      return nullptr;
    }
    allocated_record = true;
  }
  array->record_allocated = allocated_record;
  array->bit_count = bit_count;
  array->word_count = words_for(bit_count);
  if (data) {
    if (word_capacity < array->word_count) {
      KYR_ERR_NEW("kyr_bit_array_form_data", KYR_ERR_MISMATCH, kFile, "", 0);
      if (allocated_record) std::free(array);
      return nullptr;
    }
    array->data = data;
    array->word_capacity = word_capacity;
    array->data_allocated = 0;
  } else {
    array->data = nullptr;
    if (array->word_count) {
      array->data = static_cast<uint32_t*>(std::malloc(array->word_count * sizeof(uint32_t)));
      if (!array->data) {
        KYR_ERR_NEW("kyr_bit_array_form_data", KYR_ERR_NO_MEMORY, kFile, "",
                    static_cast<int>(array->word_count * sizeof(uint32_t)));
        if (allocated_record) std::free(array);
        return nullptr;
      }
    }
    array->word_capacity = array->word_count;
    array->data_allocated = 1;
  }
  if (array->word_count) array->data[array->word_count - 1] = 0;
  array->memory_stack = nullptr;
  return array;
}

Kyr_Bool kyr_bit_array_set_size(Kyr_BitArray* array, uint32_t bit_count) {
  uint32_t words = words_for(bit_count);
  if (words > array->word_capacity) {
    if (!array->data_allocated || array->memory_stack) {
      KYR_ERR_NEW("kyr_bit_array_set_size", KYR_ERR_GROW, kFile, "", 0);
      return 0;
    }
    auto* grown = static_cast<uint32_t*>(std::realloc(array->data, words * sizeof(uint32_t)));
    if (!grown) {
      KYR_ERR_NEW("kyr_bit_array_set_size", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(words * sizeof(uint32_t)));
      return 0;
    }
    array->data = grown;
    array->word_capacity = words;
  }
  array->word_count = words;
  array->bit_count = bit_count;
  if (words) array->data[words - 1] = 0;
  return 1;
}

void kyr_bit_array_free(Kyr_BitArray* array) {
  if (!array) return;
  if (array->memory_stack) {
    Kyr_MemoryStack* stack = array->memory_stack;
    if (array->data_allocated) kyr_ms_free(stack, array->data);
    if (array->record_allocated) kyr_ms_free(stack, array);
    return;
  }
  if (array->data_allocated) std::free(array->data);
  if (array->record_allocated) std::free(array);
}

Kyr_Bool kyr_bit_array_fill(Kyr_BitArray* array, int value) {
  uint32_t word = value ? 0xFFFFFFFFu : 0u;
  for (uint32_t i = 0; i < array->word_count; ++i) array->data[i] = word;
  return 1;
}

Kyr_Bool kyr_bit_array_fill_part(Kyr_BitArray* array, uint32_t first, uint32_t count, int value) {
  if (count == 0) return 1;
  uint64_t end = uint64_t{first} + count;  // one past the last bit
  // Bits past the words in use are refused rather than written (an empty array has none).
  if (end > uint64_t{array->word_count} * 32) {
    KYR_ERR_NEW("kyr_bit_array_fill_part", KYR_ERR_OUT_OF_RANGE, kFile, "", 0);
    return 0;
  }
  uint32_t first_word = first >> 5;
  uint32_t last_word = static_cast<uint32_t>((end - 1) >> 5);
  auto mask_from = [](uint32_t bit) { return 0xFFFFFFFFu << bit; };
  auto mask_below = [](uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; };
  for (uint32_t w = first_word; w <= last_word; ++w) {
    uint32_t mask = 0xFFFFFFFFu;
    if (w == first_word) mask &= mask_from(first & 31);
    if (w == last_word) mask &= mask_below(static_cast<uint32_t>(end - uint64_t{w} * 32));
    if (value)
      array->data[w] |= mask;
    else
      array->data[w] &= ~mask;
  }
  return 1;
}

Kyr_Bool kyr_bit_array_and_i(Kyr_BitArray* array, const Kyr_BitArray* other) {
  if (array->bit_count != other->bit_count) {
    KYR_ERR_NEW("kyr_bit_array_and_i", KYR_ERR_MISMATCH, kFile, "", 0);
    return 0;
  }
  for (uint32_t i = 0; i < array->word_count; ++i) array->data[i] &= other->data[i];
  return 1;
}

Kyr_Bool kyr_bit_array_copy_q(const Kyr_BitArray* source, Kyr_BitArray* dest) {
  if (!kyr_bit_array_set_size(dest, source->bit_count)) {
    KYR_ERR("kyr_bit_array_copy_q", KYR_ERR_FAILED, kFile, "", 0);
    return 0;
  }
  if (source->word_count) std::memcpy(dest->data, source->data, source->word_count * sizeof(uint32_t));
  return 1;
}

Kyr_Bool kyr_bit_array_insert(const Kyr_BitArray* source, uint32_t source_offset, Kyr_BitArray* dest,
                              uint32_t dest_offset, uint32_t count) {
  // Whole destination words where the run covers them, reading 32 source bits across a word boundary.
  uint32_t done = 0;
  while (done < count) {
    uint32_t d = dest_offset + done;
    uint32_t s = source_offset + done;
    uint32_t bit = d & 31;
    uint32_t take = 32 - bit;
    if (take > count - done) take = count - done;
    uint32_t sw = s >> 5, sb = s & 31;
    uint64_t bits = source->data[sw] >> sb;
    if (sb && sb + take > 32) bits |= uint64_t{source->data[sw + 1]} << (32 - sb);
    uint32_t mask = (take == 32 ? 0xFFFFFFFFu : ((1u << take) - 1)) << bit;
    uint32_t& word = dest->data[d >> 5];
    word = (word & ~mask) | ((static_cast<uint32_t>(bits) << bit) & mask);
    done += take;
  }
  return 1;
}
