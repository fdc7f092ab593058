/*
 * Hashes a byte string to 128 bits in two 64-bit lanes. Whole 16-byte blocks are mixed in first,
 * then the up to 15 bytes left over, and last the length and a final stir in which each lane
 * affects the other. The archive writer stores the result with each sample, so a change to any
 * constant or step changes the files.
 */
#include "engine/interchange/alembic/murmur_hash.h"

#include <cstring>

namespace {

constexpr uint64_t kC1 = 0x87c37b91114253d5ULL, kC2 = 0x4cf5ad432745937fULL;

// r must lie between 1 and 63, since a shift by 64 is undefined.
uint64_t Rotate(uint64_t x, int r) { return x << r | x >> (64 - r); }

uint64_t Mix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

}  // namespace

std::array<uint64_t, 2> MurmurHash3x64(std::span<const uint8_t> bytes) {
  const size_t length = bytes.size(), blocks = length / 16;
  uint64_t h1 = 0, h2 = 0;
  for (size_t i = 0; i < blocks; ++i) {
    uint64_t k1, k2;
    // memcpy reads the words without needing aligned input, in the machine's byte order.
    std::memcpy(&k1, bytes.data() + 16 * i, 8);
    std::memcpy(&k2, bytes.data() + 16 * i + 8, 8);
    k1 *= kC1;
    k1 = Rotate(k1, 31);
    k1 *= kC2;
    h1 ^= k1;
    h1 = Rotate(h1, 27);
    h1 += h2;
    h1 = h1 * 5 + 0x52dce729;
    k2 *= kC2;
    k2 = Rotate(k2, 33);
    k2 *= kC1;
    h2 ^= k2;
    h2 = Rotate(h2, 31);
    h2 += h1;
    h2 = h2 * 5 + 0x38495ab5;
  }
  const uint8_t* tail = bytes.data() + 16 * blocks;
  uint64_t k1 = 0, k2 = 0;
  // Cases fall through from the last byte to the first: a tail of 10 bytes fills k2 from bytes 9
  // and 8, then k1 from bytes 7 to 0.
  switch (length & 15) {
    case 15: k2 ^= uint64_t(tail[14]) << 48; [[fallthrough]];
    case 14: k2 ^= uint64_t(tail[13]) << 40; [[fallthrough]];
    case 13: k2 ^= uint64_t(tail[12]) << 32; [[fallthrough]];
    case 12: k2 ^= uint64_t(tail[11]) << 24; [[fallthrough]];
    case 11: k2 ^= uint64_t(tail[10]) << 16; [[fallthrough]];
    case 10: k2 ^= uint64_t(tail[9]) << 8; [[fallthrough]];
    case 9:
      k2 ^= uint64_t(tail[8]);
      k2 *= kC2;
      k2 = Rotate(k2, 33);
      k2 *= kC1;
      h2 ^= k2;
      [[fallthrough]];
    case 8: k1 ^= uint64_t(tail[7]) << 56; [[fallthrough]];
    case 7: k1 ^= uint64_t(tail[6]) << 48; [[fallthrough]];
    case 6: k1 ^= uint64_t(tail[5]) << 40; [[fallthrough]];
    case 5: k1 ^= uint64_t(tail[4]) << 32; [[fallthrough]];
    case 4: k1 ^= uint64_t(tail[3]) << 24; [[fallthrough]];
    case 3: k1 ^= uint64_t(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= uint64_t(tail[1]) << 8; [[fallthrough]];
    case 1:
      k1 ^= uint64_t(tail[0]);
      k1 *= kC1;
      k1 = Rotate(k1, 31);
      k1 *= kC2;
      h1 ^= k1;
      break;
    default: break;
  }
  // The length tells apart tails that differ only by zero bytes at the end. Empty input gives 0 in
  // both lanes.
  h1 ^= length;
  h2 ^= length;
  h1 += h2;
  h2 += h1;
  h1 = Mix(h1);
  h2 = Mix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}
