#include "core/image/cpu_features.h"

#include <atomic>

namespace {

std::atomic<uint32_t> hiddenFeatures;

uint32_t BitIf(bool supported, uint32_t bit) { return supported ? bit : 0; }

// The compiler's test also asks whether the operating system saves the wide registers.
CpuFeatures AskProcessor() {
  __builtin_cpu_init();
  return {BitIf(__builtin_cpu_supports("sse4.1"), kCpuSSE41) | BitIf(__builtin_cpu_supports("sse4.2"), kCpuSSE42) |
              BitIf(__builtin_cpu_supports("sse3"), kCpuSSE3) | BitIf(__builtin_cpu_supports("ssse3"), kCpuSSSE3) |
              BitIf(__builtin_cpu_supports("f16c"), kCpuF16C) | BitIf(__builtin_cpu_supports("avx"), kCpuAVX) |
              BitIf(__builtin_cpu_supports("avx2"), kCpuAVX2) | BitIf(__builtin_cpu_supports("fma"), kCpuFMA),
          BitIf(__builtin_cpu_supports("avx512f"), kCpuAVX512F) |
              BitIf(__builtin_cpu_supports("avx512dq"), kCpuAVX512DQ) |
              BitIf(__builtin_cpu_supports("avx512bw"), kCpuAVX512BW) |
              BitIf(__builtin_cpu_supports("avx512vl"), kCpuAVX512VL)};
}

}  // namespace

const CpuFeatures& DetectCpuFeatures() {
  static const CpuFeatures features = AskProcessor();
  return features;
}

bool HasCpuFeature(CpuFeature feature) {
  return DetectCpuFeatures().basic & ~hiddenFeatures.load(std::memory_order_relaxed) & feature;
}

void HideCpuFeatures(uint32_t features) { hiddenFeatures = features; }
