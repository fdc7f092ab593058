#pragma once

#include <array>
#include <cstdint>

/// L'Ecuyer's combined generator with a shuffle table: the same sequence on every machine. Copying copies the sequence.
class RRand48 {
 public:
  /// The seed that 0 stands for.
  static constexpr int32_t kDefaultSeed = 123459876;

  explicit RRand48(int32_t seed = 0) { Seed(seed); }
  /// 0 stands for a fixed default seed.
  void Seed(int32_t seed);
  /// 1 .. 2147483562.
  int32_t Next();
  /// 32 random bits from two draws.
  int32_t NextBits();
  /// Uniform in (0, 1).
  double NextUniform() { return Next() * 0x1p-31; }

 private:
  static constexpr int SHUFFLE = 32;
  int32_t first_, second_, last_;
  std::array<int32_t, SHUFFLE> table_;
};

/// The process-wide generator. It has no lock.
RRand48& SharedRandom();

/// A colour of 24 random bits (0x00BBGGRR) from a reading of a fast-running counter: a generator seeded with its low
/// 32 bits (a fixed seed for zero) skips as many draws as its bits 24 to 29 say, and the next draw's low bits are the
/// colour. Readings close in time still give unrelated colours.
int32_t ColorFromCounter(int64_t counter);
