// What the processor can do, and a way to compile one loop for both the plain and the wide instruction set.
#pragma once

#include <cstdint>

struct CpuFeatures {
  /// The bits of `basic`.
  enum Basic : uint32_t {
    SSE41 = 0x01,
    SSE42 = 0x02,
    SSE3 = 0x04,
    SSSE3 = 0x08,
    F16C = 0x10,
    AVX = 0x20,
    AVX2 = 0x40,
    FMA = 0x80,
  };
  /// The bits of `wide`.
  enum Wide : uint32_t { AVX512F = 0x1, AVX512DQ = 0x2, AVX512BW = 0x4, AVX512VL = 0x8 };

  uint32_t basic = 0;
  uint32_t wide = 0;
};

/// Asks the processor on the first call.
const CpuFeatures& DetectCpuFeatures();
bool HasCpuFeature(CpuFeatures::Basic feature);
/// Hides features from HasCpuFeature, so that the plain code paths can be run on any machine. 0 hides none.
void HideCpuFeatures(uint32_t features);

template <typename Loop>
[[gnu::target("avx2"), gnu::flatten]] auto RunWithAvx2(Loop loop) {
  return loop();
}

/// Calls `loop`, in a copy compiled for AVX2 when the processor has that. Fused multiply-add stays off, so both forms
/// give the same bits. Capture by value: the compiler must see that stores cannot change the loop's bounds.
template <typename Loop>
auto Vectorised(Loop loop) {
  return HasCpuFeature(CpuFeatures::AVX2) ? RunWithAvx2(loop) : loop();
}

/// Calls `step(i)` for i in 0 .. count - 1 as a Vectorised loop.
template <typename Step>
void VectorisedFor(int count, Step step) {
  Vectorised([count, step] {
    const Step local = step;
    for (int i = 0, end = count; i < end; ++i) local(i);
  });
}
