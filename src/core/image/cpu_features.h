// What the processor can do, and a way to compile one loop for both the plain and the wide instruction set.
#pragma once

#include <cstdint>

enum CpuFeature : uint32_t {
  kCpuSSE41 = 0x01,
  kCpuSSE42 = 0x02,
  kCpuSSE3 = 0x04,
  kCpuSSSE3 = 0x08,
  kCpuF16C = 0x10,
  kCpuAVX = 0x20,
  kCpuAVX2 = 0x40,
  kCpuFMA = 0x80,
};
enum CpuWideFeature : uint32_t { kCpuAVX512F = 0x1, kCpuAVX512DQ = 0x2, kCpuAVX512BW = 0x4, kCpuAVX512VL = 0x8 };

struct CpuFeatures {
  uint32_t basic = 0;  // CpuFeature bits
  uint32_t wide = 0;   // CpuWideFeature bits
};

/// Asks the processor on the first call.
const CpuFeatures& DetectCpuFeatures();
bool HasCpuFeature(CpuFeature feature);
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
  return HasCpuFeature(kCpuAVX2) ? RunWithAvx2(loop) : loop();
}

/// Calls `step(i)` for i in 0 .. count - 1 as a Vectorised loop.
template <typename Step>
void VectorisedFor(int count, Step step) {
  Vectorised([count, step] {
    const Step local = step;
    for (int i = 0, end = count; i < end; ++i) local(i);
  });
}
