/*
 * Combines two multiplicative generators: the first fills a shuffle table, the second is
 * subtracted from the entry drawn. Seed must set up the table before Next can draw from it.
 */
#include "core/base/random.h"

#include "core/os/assertion.h"

namespace {

struct Generator {
  int32_t multiplier, modulus;

  /// Schrage's method, which keeps the product within 32 bits.
  constexpr int32_t Step(int32_t x) const {
    const int32_t quotient = modulus / multiplier, remainder = modulus % multiplier;
    // With x = 53668, the quotient of kFirst, this is 40014 * 0 - 12211 * 1; adding the modulus
    // gives 2147471352, which is 40014 * 53668.
    const int64_t next = int64_t(multiplier) * (x % quotient) - remainder * (x / quotient);
    return int32_t(next < 0 ? next + modulus : next);
  }
};
constexpr Generator kFirst = {40014, 2147483563};
constexpr Generator kSecond = {40692, 2147483399};

}  // namespace

void RRand48::Seed(int32_t seed) {
  constexpr int kWarmUpSteps = 8;
  first_ = second_ = seed == 0 ? kDefaultSeed : seed;
  // The first eight steps write slots 7 to 0, which the last eight overwrite, so only warmed-up
  // values remain.
  for (int k = SHUFFLE + kWarmUpSteps - 1; k >= 0; --k) table_[k % SHUFFLE] = first_ = kFirst.Step(first_);
  last_ = table_[0];
}

int32_t RRand48::Next() {
  constexpr int32_t kLargest = kFirst.modulus - 1;
  first_ = kFirst.Step(first_);
  second_ = kSecond.Step(second_);
  // The previous result picks the slot. The divisor is 67108862, so the largest result,
  // 2147483562, still gives 31.
  const int j = last_ / (1 + kLargest / SHUFFLE);
  MV_ASSERT(j >= 0 && j < SHUFFLE);
  last_ = table_[j] - second_;
  table_[j] = first_;
  if (last_ <= 0) last_ += kLargest;
  return last_;
}

int32_t RRand48::NextBits() {
  // The draws stand in separate statements to fix their order; within one expression it would be
  // unspecified.
  const uint32_t high = Next();
  return int32_t(high << 1 ^ uint32_t(Next()) >> 1);
}

RRand48& SharedRandom() {
  static RRand48 generator;
  return generator;
}

int32_t ColorFromCounter(int64_t counter) {
  constexpr uint32_t kSeedForZero = 0xC01DDEA1;
  const uint32_t low = uint32_t(counter);
  RRand48 random(int32_t(low ? low : kSeedForZero));
  // A counter of 0x03000005 skips three draws.
  for (int skip = int(counter >> 24 & 63); skip > 0; --skip) random.Next();
  return random.Next() & 0xFFFFFF;
}
