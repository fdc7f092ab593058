/*
 * Answers feature queries from a processor report taken once and a mask that may change at run
 * time. DetectCpuFeatures gives the report as found, untouched by the mask. HasCpuFeature removes
 * the hidden bits at each query, so a new mask affects later calls without asking the processor
 * again.
 */
#include "core/image/cpu_features.h"

#include <atomic>

namespace {

std::atomic<uint32_t> hiddenFeatures;

uint32_t BitIf(bool supported, uint32_t bit) { return supported ? bit : 0; }

// The compiler's test also asks whether the operating system saves the wide registers.
CpuFeatures AskProcessor() {
  __builtin_cpu_init();
  return {BitIf(__builtin_cpu_supports("sse4.1"), CpuFeatures::SSE41) |
              BitIf(__builtin_cpu_supports("sse4.2"), CpuFeatures::SSE42) |
              BitIf(__builtin_cpu_supports("sse3"), CpuFeatures::SSE3) |
              BitIf(__builtin_cpu_supports("ssse3"), CpuFeatures::SSSE3) |
              BitIf(__builtin_cpu_supports("f16c"), CpuFeatures::F16C) |
              BitIf(__builtin_cpu_supports("avx"), CpuFeatures::AVX) |
              BitIf(__builtin_cpu_supports("avx2"), CpuFeatures::AVX2) |
              BitIf(__builtin_cpu_supports("fma"), CpuFeatures::FMA),
          BitIf(__builtin_cpu_supports("avx512f"), CpuFeatures::AVX512F) |
              BitIf(__builtin_cpu_supports("avx512dq"), CpuFeatures::AVX512DQ) |
              BitIf(__builtin_cpu_supports("avx512bw"), CpuFeatures::AVX512BW) |
              BitIf(__builtin_cpu_supports("avx512vl"), CpuFeatures::AVX512VL)};
}

}  // namespace

const CpuFeatures& DetectCpuFeatures() {
  static const CpuFeatures features = AskProcessor();
  return features;
}

bool HasCpuFeature(CpuFeatures::Basic feature) {
  // With AVX2 (0x40) hidden, 0xFF & ~0x40 & 0x40 gives 0. Relaxed order is enough because the mask
  // publishes no other data.
  return DetectCpuFeatures().basic & ~hiddenFeatures.load(std::memory_order_relaxed) & feature;
}

// Replaces the whole mask: hiding AVX and then FMA makes AVX visible again.
void HideCpuFeatures(uint32_t features) { hiddenFeatures = features; }
